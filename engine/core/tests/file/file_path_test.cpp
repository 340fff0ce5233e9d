/*
 * Checks the path functions and the folder object CKFilePath, mostly with tables that pair an
 * input with the exact text expected. The plain functions come first: roots, normalisation,
 * comparison, taking apart and changing extensions. CKFilePath follows, joining a path to a folder
 * or removing the folder from it, with results in normalised form. One test carries such results
 * through JxHost::ToOsPath to real files, for which it changes the working directory of the
 * process and puts it back. The rest use text alone, and two rules run through them: a result
 * needs room for its terminator, and one that does not fit comes out empty.
 */
#include "jx_core/file/jx_file_path.h"

#include "host/file/host_file.h"

#include "tests/support/file_path_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

using JxTestSupport::ExpectNormalizes;
using JxTestSupport::NormalizedPath;

} // namespace

TEST(FilePath, Roots)
{
    // A drive needs a letter before the colon, so "1:\\x" has no root, and "C:x" has none because
    // text follows the colon directly. Two leading separators and a name make a network root; one
    // or three do not.
    struct Case
    {
        const char* path;
        int rootLength; // -1: no root
        bool rootOnly;
    } cases[] = {
        {"C:", 2, true},    {"c:\\", 3, true},         {"C:/x", 3, false},
        {"C:x", -1, false}, {"1:\\x", -1, false},      {"\\\\srv\\share", 6, false},
        {"//srv", 5, true}, {"\\x", -1, false},        {"///x", -1, false},
        {"", -1, false},    {"Z:/home/ana", 3, false}, {"common/a", -1, false},
    };
    for (const Case& c : cases)
    {
        // The result points into the same string, just behind the root, or is null without one.
        // The subtraction thus gives the root's length: for "\\\\srv\\share" it is 2 + 3 + 1 = 6,
        // the separator after the name included.
        const char* rest = KPathSkipRoot(c.path);
        EXPECT_EQ(rest ? int(rest - c.path) : -1, c.rootLength) << c.path;
        EXPECT_EQ(KPathHasRoot(c.path), c.rootLength >= 0) << c.path;
        EXPECT_EQ(KPathIsRootOnly(c.path), c.rootOnly) << c.path;
    }
    EXPECT_TRUE(KPathIsSeparator('/'));
    EXPECT_TRUE(KPathIsSeparator('\\'));
    // The colon is no separator here, although KPathFindLastSeparator stops at the one in "C:".
    EXPECT_FALSE(KPathIsSeparator(':'));
}

TEST(FilePath, Normalization)
{
    // A relative path may climb above its start and keeps the ".." that find nothing to remove: in
    // "a/b/../../../c" two of them remove b and a, and the third stays. A path with a root cannot
    // climb above it and gives an empty result. A leading "." stays and is not removed by "..", so
    // "./x/../../y" becomes ".\\..\\y".
    struct Case
    {
        const char* path;
        const char* result;
    } cases[] = {
        {"a/b/../c", "a\\c"},
        {"b/../c", "c"},
        {"a//b/./c", "a\\b\\c"},
        {"./x/../../y", ".\\..\\y"},
        {"C:/../x", ""},
        {"dir/.cfg", "dir\\.cfg"},
        {"a\\b\\..\\..\\c", "c"}, // each ".." removes one component
        {"a/b/../../../c", "..\\c"},
        {"../../a/../b", "..\\..\\b"},
        {"C:\\a\\..\\x", "C:\\x"},
        {"C:\\a/..\\../x", ""},
        {"\\\\srv\\share\\..\\x", "\\\\srv\\x"}, // the network root keeps both separators
        {"//srv/../x", ""},
        {"/common/audio/config.xmc", "\\common\\audio\\config.xmc"},
        {"///x", "\\x"},
        {"/../a", "\\..\\a"},
        {"a/./b/.", "a\\b\\."}, // a final "." or ".." stays
        {"a/b/..", "a\\b\\.."},
        {"Mixed\\Case/PATH.Txt", "Mixed\\Case\\PATH.Txt"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        ExpectNormalizes(c.path, c.result);
    }
    // The same rules apply with '/' as the separator of the result.
    EXPECT_EQ(NormalizedPath("a\\b\\..\\c", '/'), "a/c");
    // The terminator must fit too.
    EXPECT_EQ(NormalizedPath("abcd", '\\', 4), "");
    EXPECT_EQ(NormalizedPath("abc", '\\', 4), "abc");
    // Seven characters need eight bytes, and the separators count like other characters.
    EXPECT_EQ(NormalizedPath("a/b/c/d", '\\', 7), "");
    // Filled beforehand, so that the empty string below proves that the failing call cleared the
    // buffer.
    char out[4] = "zzz";
    EXPECT_FALSE(KPathNormalize("C:/../x", out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST(FilePath, SeparatorsAndComparison)
{
    char buffer[32] = "a/b\\c/";
    KPathSetSeparators(buffer, '/');
    EXPECT_STREQ(buffer, "a/b/c/");
    // Seven bytes take the first copy, which needs 5 + 1, but not the second.
    char out[7];
    EXPECT_TRUE(KPathCopySeparators(out, "a/b\\c", sizeof out, '\\'));
    EXPECT_STREQ(out, "a\\b\\c");
    EXPECT_FALSE(KPathCopySeparators(out, "a/b\\cd/", sizeof out, '\\')); // 8 bytes with the terminator
    EXPECT_STREQ(out, "");

    // Both sides are normalised and compared without regard to case: "A/b/../C.txt" becomes
    // "A\\C.txt", which matches "a\\c.TXT".
    EXPECT_TRUE(KPathEqual("A/b/../C.txt", "a\\c.TXT"));
    EXPECT_TRUE(KPathEqual("common//audio/./x", "COMMON\\AUDIO\\X"));
    EXPECT_FALSE(KPathEqual("a/b", "a/c"));
    // A shared beginning is not enough; the lengths must agree too.
    EXPECT_FALSE(KPathEqual("a/b", "a/bc"));
}

TEST(FilePath, TakingPathsApart)
{
    struct Case
    {
        const char* path;
        // Ends with its separator, and a run is cut to its first one, as "a//b" gives "a/".
        // Without a separator it is the whole path, so "file.txt" is its own directory here;
        // callers cannot expect an empty string.
        const char* directory;
        const char* fileName;
        // Differs from fileName when the path ends in a separator: for "a\\b\\" the file name is
        // empty, while the last component is "b".
        const char* last;
        const char* base;
        // The text after the last dot, without the dot, and only if no separator follows that dot:
        // "a.b\\c" has none. For ".cfg" the extension is "cfg" and the base name is empty.
        const char* extension;
        const char* stripped;
    } cases[] = {
        {"a\\b\\c.txt", "a\\b\\", "c.txt", "c.txt", "c", "txt", "a\\b\\c"},
        {"file.txt", "file.txt", "file.txt", "file.txt", "file", "txt", "file"},
        {"a.b\\c", "a.b\\", "c", "c", "c", "", "a.b\\c"},
        {"c.tar.gz", "c.tar.gz", "c.tar.gz", "c.tar.gz", "c.tar", "gz", "c.tar"},
        {"a\\b\\", "a\\b\\", "", "b", "", "", "a\\b\\"},
        {"a//b", "a/", "b", "b", "b", "", "a//b"},
        {"C:\\", "C:\\", "", "", "", "", "C:\\"},
        {"C:", "C:", "", "", "", "", "C:"},
        {"dir/.cfg", "dir/", ".cfg", ".cfg", "", "cfg", "dir/"},
        {"Z:/home/ana/x.sav", "Z:/home/ana/", "x.sav", "x.sav", "x", "sav", "Z:/home/ana/x"},
        {"\\\\", "\\", "", "", "", "", "\\\\"},
    };
    for (const Case& c : cases)
    {
        char out[KPATH_MAX];
        KPathGetDirectory(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.directory) << c.path;
        KPathGetFileName(c.path, out);
        EXPECT_STREQ(out, c.fileName) << c.path;
        KPathGetLastComponent(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.last) << c.path;
        KPathGetBaseName(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.base) << c.path;
        KPathGetExtension(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.extension) << c.path;
        KPathStripExtension(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.stripped) << c.path;

        // The in-place forms agree.
        struct InPlace
        {
            // These take no size: the result is written over the input and in these cases is not
            // longer than it.
            void (*fn)(char*);
            const char* expected;
        } inPlace[] = {{KPathCutToDirectory, c.directory}, {KPathToFileName, c.fileName},
                       {KPathToLastComponent, c.last},     {KPathToBaseName, c.base},
                       {KPathToExtension, c.extension},    {KPathRemoveExtension, c.stripped}};
        for (const InPlace& p : inPlace)
        {
            // The previous function overwrote the buffer, so the path is copied in afresh before
            // the next one.
            std::strcpy(out, c.path);
            p.fn(out);
            EXPECT_STREQ(out, p.expected) << c.path;
        }
    }
    // Results that do not fit are empty, never cut.
    char small[4];
    // "long" needs five bytes with its terminator, one more than there are.
    KPathGetExtension("x.long", small, sizeof small);
    EXPECT_STREQ(small, "");
    // Three characters and the terminator fill the four bytes exactly; the next path is one longer
    // and fails.
    KPathGetDirectory("ab\\c", small, sizeof small);
    EXPECT_STREQ(small, "ab\\");
    KPathGetDirectory("abc\\d", small, sizeof small);
    EXPECT_STREQ(small, "");
}

TEST(FilePath, ExtensionsAndSeparatorEnds)
{
    char out[KPATH_MAX];
    // An extension is replaced, not added: a path without one is copied as it is.
    KPathSetExtension("png", "tex\\stone", out, sizeof out);
    EXPECT_STREQ(out, "tex\\stone");
    KPathSetExtension("png", "tex\\stone.jxt", out, sizeof out);
    EXPECT_STREQ(out, "tex\\stone.png");
    // The dot belongs to the folder, so the path counts as having no extension.
    KPathSetExtension("png", "a.b\\c", out, sizeof out);
    EXPECT_STREQ(out, "a.b\\c");
    KPathSetExtension("jpeg", "a.png", out, 6); // "a.jpeg" needs 7
    EXPECT_STREQ(out, "");

    char path[16] = "a\\b.png";
    EXPECT_TRUE(KPathSetExtensionInPlace(path, sizeof path, "xmc"));
    EXPECT_STREQ(path, "a\\b.xmc");
    // "a\\b.long" needs nine bytes and eight are allowed. Unlike the copying form, which empties
    // its output, this one leaves the path as it was.
    EXPECT_FALSE(KPathSetExtensionInPlace(path, 8, "long"));
    EXPECT_STREQ(path, "a\\b.xmc");
    char bare[16] = "a.b\\c";
    // With no extension to replace, the in-place form reports failure and changes nothing, where
    // the copying form passes the path through.
    EXPECT_FALSE(KPathSetExtensionInPlace(bare, sizeof bare, "png"));
    EXPECT_STREQ(bare, "a.b\\c");

    struct Case
    {
        const char* path;
        // Characters from this index on are not looked at: in "a/b/c" with length 3 the separator
        // at 3 is outside, so the answer is 1.
        s32 length;
        // Chooses which end of a run is reported. The two separators of "a\\\\b" stand at 1 and 2:
        // false gives 2, true gives 1.
        bool skipRuns;
        s32 index;
    } seps[] = {
        {"a\\\\b", 4, false, 2}, {"a\\\\b", 4, true, 1}, {"C:\\", 3, false, 2},
        {"C:", 2, false, 1},     {"abc", 3, false, -1},  {"a/b/c", 3, false, 1},
    };
    for (const Case& c : seps)
        EXPECT_EQ(KPathFindLastSeparator(c.path, c.length, c.skipRuns), c.index) << c.path;
    // The separator at 3 comes after the dot at 1, so the dot is not an extension's. With length 3
    // the separator is out of sight and the dot counts.
    EXPECT_EQ(KPathFindExtensionDot("a.b/c", 5), -1);
    EXPECT_EQ(KPathFindExtensionDot("a.b/c", 3), 1);

    char trim[32] = "a\\b//";
    KPathTrimSeparators(trim);
    EXPECT_STREQ(trim, "a\\b");
    // Trimming works on the end alone; the leading separator stays.
    KPathCopyTrimmed("/common/audio/voices/en/", out);
    EXPECT_STREQ(out, "/common/audio/voices/en");
    char add[KPATH_MAX] = "a/b//";
    // The run at the end is replaced by a single backslash, while the '/' inside the path is left
    // alone.
    EXPECT_TRUE(KPathAddSeparator(add));
    EXPECT_STREQ(add, "a/b\\");
    EXPECT_TRUE(KPathCopyWithSeparator(out, "x"));
    EXPECT_STREQ(out, "x\\");

    // 258 characters and a separator fill the 260 bytes; one more does not fit.
    std::string full(258, 'p');
    std::strcpy(add, full.c_str());
    EXPECT_TRUE(KPathAddSeparator(add));
    EXPECT_EQ(std::strlen(add), 259u);
    full += 'q';
    std::strcpy(add, full.c_str());
    // 259 characters, a separator and the terminator would need 261 bytes. The in-place form keeps
    // its text on failure; the copying form below returns an empty one.
    EXPECT_FALSE(KPathAddSeparator(add));
    EXPECT_EQ(std::string(add), full);
    EXPECT_FALSE(KPathCopyWithSeparator(out, full.c_str()));
    EXPECT_STREQ(out, "");
}

TEST(FilePath, FolderObjectJoinsAndStrips)
{
    CKFilePath root("./");
    EXPECT_STREQ(root.GetPath(), ".\\");
    EXPECT_EQ(root.GetLength(), 2u);

    struct Case
    {
        const char* path;
        const char* full;
    } cases[] = {
        {"C:\\x.txt", "C:\\x.txt"},
        {"sub/x.txt", ".\\sub\\x.txt"},
        {"\\x.txt", ".\\x.txt"},
        {"/common/audio/config.xmc", ".\\common\\audio\\config.xmc"},
        {"Z:/home/ana/Documents/x.sav", "Z:\\home\\ana\\Documents\\x.sav"},
        {"../up.txt", ".\\..\\up.txt"},
        {"a/../b/./c.txt", ".\\b\\c.txt"},
    };
    for (const Case& c : cases)
    {
        char out[KPATH_MAX];
        root.GetFullPath(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.full) << c.path;
    }

    char out[KPATH_MAX];
    root.GetRelativePath(".\\COMMON\\a.xmc", out, sizeof out);
    EXPECT_STREQ(out, "COMMON\\a.xmc");
    // The path is normalised before the folder is removed, so the mixed and doubled separators do
    // not hide the match.
    root.GetRelativePath("./common//x.png", out, sizeof out);
    EXPECT_STREQ(out, "common\\x.png");
    root.GetRelativePath("other/a.xmc", out, sizeof out);
    EXPECT_STREQ(out, "other\\a.xmc"); // outside the folder: whole
    // The remaining "common\\long_name.xmc" is far longer than 8 bytes, so nothing is returned
    // instead of a cut name.
    root.GetRelativePath(".\\common\\long_name.xmc", out, 8);
    EXPECT_STREQ(out, "");

    CKFilePath data("Data\\Levels");
    EXPECT_STREQ(data.GetPath(), "Data\\Levels\\");
    // The folder is recognised despite different case and separators.
    data.GetRelativePath("data/levels/one.xmc", out, sizeof out);
    EXPECT_STREQ(out, "one.xmc");

    CKFilePath slash;
    EXPECT_EQ(slash.GetLength(), 0u);
    // Chosen before Set, so that the separator added to "data" is already '/'.
    slash.SetSeparator('/');
    slash.Set("data");
    EXPECT_STREQ(slash.GetPath(), "data/");
    slash.GetFullPath("x\\y.txt", out, sizeof out);
    EXPECT_STREQ(out, "data/x/y.txt");
    slash.GetRelativePath("data\\x\\y.txt", out, sizeof out);
    EXPECT_STREQ(out, "x/y.txt");

    // 259 characters with a separator and the terminator come to 261 bytes. The object stays
    // empty, with length 0, and does not hold a shortened folder.
    CKFilePath tooLong(std::string(259, 'f').c_str()); // no room for the separator
    EXPECT_EQ(tooLong.GetLength(), 0u);
    EXPECT_STREQ(tooLong.GetPath(), "");
}

// The data root "./" keeps a leading '/' path under it, while a "Z:" path
// reaches the OS where it says.
TEST(FilePath, DataPathsAndOsAbsolutePathsResolveWhereTheySay)
{
    char folderName[KPATH_MAX];
    ASSERT_TRUE(KGetTempFolderName(folderName, sizeof folderName));
    char osFolder[KPATH_MAX];
    // The temporary name is in the engine's "Z:" form; std::filesystem needs the system's own
    // form.
    ASSERT_TRUE(JxHost::ToOsPath(folderName, osFolder, sizeof osFolder));
    namespace fs = std::filesystem;
    // Returns false if the folder already exists, so passing also shows that remove_all at the end
    // deletes nothing that was there before.
    ASSERT_TRUE(fs::create_directory(osFolder)) << osFolder;
    // The working directory belongs to the whole process, and "./" below is resolved against it.
    // It is remembered here so that later tests run where they did before.
    const fs::path oldCwd = fs::current_path();
    fs::current_path(osFolder);
    ASSERT_TRUE(fs::create_directories("common/audio"));
    FILE* f = std::fopen("common/audio/config.xmc", "w");
    ASSERT_TRUE(f);
    std::fclose(f);

    CKFilePath root("./");
    char full[KPATH_MAX], os[KPATH_MAX];
    root.GetFullPath("/common/audio/config.xmc", full, sizeof full);
    ASSERT_TRUE(JxHost::ToOsPath(full, os, sizeof os));
    EXPECT_STREQ(os, "./common/audio/config.xmc");
    EXPECT_TRUE(fs::exists(os));

    // An OS-absolute path, made by the temporary-name service.
    char temp[KPATH_MAX];
    ASSERT_TRUE(KGetTempFileName(sizeof temp, temp));
    root.GetFullPath(temp, full, sizeof full);
    // The temporary path has a root, so the "./" folder is not put in front of it.
    EXPECT_EQ(std::strncmp(full, "Z:\\", 3), 0) << full;
    ASSERT_TRUE(JxHost::ToOsPath(full, os, sizeof os));
    EXPECT_EQ(os[0], '/') << os;
    EXPECT_TRUE(fs::exists(os)) << os; // the empty file it made
    EXPECT_EQ(std::string(os).find("/jx_") != std::string::npos, true) << os;
    fs::remove(os);

    // Leave the folder first, then delete it, so that the process is not left in a directory that
    // no longer exists.
    fs::current_path(oldCwd);
    fs::remove_all(osFolder);
}

TEST(FilePath, TemporaryNames)
{
    char a[KPATH_MAX], b[KPATH_MAX];
    ASSERT_TRUE(KGetTempFolderName(a, sizeof a));
    ASSERT_TRUE(KGetTempFolderName(b, sizeof b));
    // The names differ although no folder was created between the two calls, so uniqueness does
    // not depend on the caller using the first name.
    EXPECT_STRNE(a, b);
    std::string s = a;
    EXPECT_EQ(s.compare(0, 2, "Z:"), 0) << s;
    // The name mixes separators: '/' before "jx_" but a backslash at the end. Code that takes it
    // apart must accept both.
    EXPECT_NE(s.find("/jx_"), std::string::npos) << s;
    EXPECT_EQ(s.back(), '\\');

    char small[8];
    EXPECT_FALSE(KGetTempFolderName(small, sizeof small));
    EXPECT_FALSE(KGetTempFileName(sizeof small, small));
}

// A ".." that removes the first component of a relative path takes the
// whole run of separators after it with it: the result stays relative and
// equals the one without the run.
TEST(FilePath, DotDotAfterTheFirstComponentSkipsTheWholeSeparatorRun)
{
    // If one separator of the run were left, "a/..//b" would turn into "\\b", a path with a
    // leading separator. When nothing follows the run, as in "a/..//", the result is empty.
    struct Case
    {
        const char* path;
        const char* result;
    } cases[] = {
        {"a/..//b", "b"}, {"a\\..\\\\\\b\\c", "b\\c"}, {"a/..//", ""}, {"a/b/..//c", "a\\c"}, {"a/..//../b", "..\\b"},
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
TEST(FilePath, LongInputsGiveEmptyResultsInsideTheBuffer)
{
    const std::string longName(5000, 'n');
    const std::string longPath = "dir/" + longName + ".ext";
    const std::string longDir = longName + "/x.txt";

    // The guard lies directly behind the output, so a write past KPATH_MAX bytes changes it. Both
    // members are char arrays, which leaves no gap between them.
    struct Guarded
    {
        char out[KPATH_MAX];
        char guard[16];
        // The value 0x5A is positive whether char is signed or not, so the comparison in Intact()
        // works on both kinds of platform.
        Guarded() { std::memset(guard, 0x5A, sizeof guard); }
        bool Intact() const
        {
            for (char c : guard)
                if (c != 0x5A)
                    return false;
            return true;
        }
    };

    // One object serves the whole test. The guard is not refilled between calls, so the single
    // check near the end covers the calls made before it.
    Guarded g;
    EXPECT_FALSE(KPathNormalize(longPath.c_str(), g.out, KPATH_MAX));
    EXPECT_STREQ(g.out, "");
    // No size is passed: this function relies on the caller's buffer having KPATH_MAX bytes.
    KPathGetFileName(longPath.c_str(), g.out);
    EXPECT_STREQ(g.out, "");
    KPathGetBaseName(longPath.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    KPathGetDirectory(longDir.c_str(), g.out, KPATH_MAX);
    EXPECT_STREQ(g.out, "");
    // The separators at the end are skipped, so the last component is the 5004-character name and
    // not an empty string.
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
    // With a root the path is not joined to the folder, so this checks the length on the other
    // route through GetFullPath.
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
TEST(FilePath, PathsTooLongToCompareAreNotEqual)
{
    const std::string a(2000, 'a'), b(2000, 'b');
    EXPECT_FALSE(KPathEqual(a.c_str(), b.c_str()));
    // The case where comparing normalised results alone would go wrong: the long path gives an
    // empty result, the same text as the other side.
    EXPECT_FALSE(KPathEqual(a.c_str(), ""));
    EXPECT_FALSE(KPathEqual("C:/../x", "D:/../y")); // both climb above their roots
    EXPECT_TRUE(KPathEqual(a.c_str(), a.c_str()));  // the same text is the same path
    // An empty normalised result is not a failure by itself; the empty path is valid and equals
    // itself.
    EXPECT_TRUE(KPathEqual("", ""));
}
