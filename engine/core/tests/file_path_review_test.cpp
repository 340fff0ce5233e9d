#include "jx_core/jx_file_path.h"

#include "tests/support/file_path_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using JxTestSupport::ExpectNormalizes;

} // namespace

// A ".." that removes the first component of a relative path takes the
// whole run of separators after it with it: the result stays relative and
// equals the one without the run.
TEST(FilePathReview, DotDotAfterTheFirstComponentSkipsTheWholeSeparatorRun)
{
    struct Case
    {
        const char* path;
        const char* result;
    } cases[] = {
        {"a/..//b", "b"},
        {"a\\..\\\\\\b\\c", "b\\c"},
        {"a/..//", ""},
        {"a/b/..//c", "a\\c"},
        {"a/..//../b", "..\\b"},
    };
    for (const Case& c : cases)
    {
        ExpectNormalizes(c.path, c.result);
    }
    CKFilePath root("./");
    char out[KPATH_MAX];
    root.GetFullPath("x/..//common/a.xmc", out, sizeof out);
    EXPECT_STREQ(out, ".\\common\\a.xmc");
}

// Inputs far longer than the 260-byte buffers never write past them: every
// result that does not fit is empty.
TEST(FilePathReview, LongInputsGiveEmptyResultsInsideTheBuffer)
{
    const std::string longName(5000, 'n');
    const std::string longPath = "dir/" + longName + ".ext";
    const std::string longDir = longName + "/x.txt";

    struct Guarded
    {
        char out[KPATH_MAX];
        char guard[16];
        Guarded() { std::memset(guard, 0x5A, sizeof guard); }
        bool Intact() const
        {
            for (char c : guard)
                if (c != 0x5A)
                    return false;
            return true;
        }
    };

    Guarded g;
    EXPECT_FALSE(KPathNormalize(longPath.c_str(), g.out, KPATH_MAX));
    EXPECT_STREQ(g.out, "");
    KPathGetFileName(longPath.c_str(), g.out);
    EXPECT_STREQ(g.out, "");
    KPathGetBaseName(longPath.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    KPathGetDirectory(longDir.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    KPathGetLastComponent((longPath + "//").c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    KPathStripExtension(longPath.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    KPathSetExtension("png", longPath.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    KPathCopyTrimmed(longPath.c_str(), g.out);
    EXPECT_STREQ(g.out, "");
    EXPECT_FALSE(KPathCopyWithSeparator(g.out, longPath.c_str()));
    EXPECT_STREQ(g.out, "");
    EXPECT_FALSE(KPathCopySeparators(g.out, longPath.c_str(), KPATH_MAX, '/'));
    EXPECT_STREQ(g.out, "");
    // The short parts of a long path still come out.
    KPathGetExtension(longPath.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "ext");
    KPathGetFileName(longDir.c_str(), g.out);
    EXPECT_STREQ(g.out, "x.txt");

    CKFilePath root("./");
    root.GetFullPath(longPath.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    root.GetFullPath(("C:/" + longPath).c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    root.GetRelativePath(longPath.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    // Longer than the 4096-byte joining buffer, but resolving to a short
    // path: the joined text is cut, so the result is not that short path.
    const std::string climb = longName + "/../x.txt";
    root.GetFullPath(climb.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    EXPECT_TRUE(g.Intact());

    CKFilePath tooLong(longPath.c_str());
    EXPECT_EQ(tooLong.GetLength(), 0u);
    EXPECT_STREQ(tooLong.GetPath(), "");
}

// Paths too long to normalise cannot be compared: they are not equal just
// because both normalised results are empty.
TEST(FilePathReview, PathsTooLongToCompareAreNotEqual)
{
    const std::string a(2000, 'a'), b(2000, 'b');
    EXPECT_FALSE(KPathEqual(a.c_str(), b.c_str()));
    EXPECT_FALSE(KPathEqual(a.c_str(), ""));
    EXPECT_FALSE(KPathEqual("C:/../x", "D:/../y")); // both climb above their roots
    EXPECT_TRUE(KPathEqual(a.c_str(), a.c_str())); // the same text is the same path
    EXPECT_TRUE(KPathEqual("", ""));
}
