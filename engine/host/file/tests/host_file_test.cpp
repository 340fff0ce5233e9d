// POSIX file services: path forms, case-insensitive lookup, replacing
// writes and folder listing.
#include "host/file/host_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

// Gives each test a fresh temporary folder in two spellings: m_Engine goes to the calls under
// test, m_Os to the standard library that prepares and checks the files. Names are appended
// without a separator, so the folder has to come back with a trailing slash.
class HostFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[512];
        ASSERT_TRUE(JxHost::CreateTempFolder(folder, sizeof(folder)));
        m_Engine = folder;
        // Checked before the prefix is cut: substr(2) drops only the "Z:", so "Z:/tmp/x/" becomes
        // "/tmp/x/".
        ASSERT_EQ(m_Engine.compare(0, 3, "Z:/"), 0);
        m_Os = m_Engine.substr(2);
    }
    void TearDown() override
    {
        // The error_code overload reports failure through its argument, so a clean-up problem does
        // not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_Os, ignored);
    }
    void Write(const std::string& name, const std::string& content)
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the next call looks at it.
        std::ofstream(m_Os + name, std::ios::binary) << content;
    }
    // A file that cannot be opened yields "<missing>", which keeps it apart from an empty file,
    // whose result is "".
    std::string Read(const std::string& name)
    {
        std::ifstream in(m_Os + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return in ? s.str() : "<missing>";
    }
    std::string m_Engine, m_Os;
};

TEST(HostFilePath, OsForm)
{
    // Each row pairs an engine path with its POSIX form. The second one reads z:\tmp\\a\b once the
    // C escapes are resolved, so it covers a lower-case drive, backslashes and a doubled separator
    // together.
    struct
    {
        const char* in;
        const char* out;
    } rows[] = {
        {"Z:/home/ana/x.sav", "/home/ana/x.sav"},
        {"z:\\tmp\\\\a\\b", "/tmp/a/b"},
        {".\\common\\audio\\config.xmc", "./common/audio/config.xmc"},
        {"Zebra/x", "Zebra/x"}, // a name beginning with Z is no drive
        {"", ""},
    };
    for (const auto& row : rows)
    {
        char out[64];
        ASSERT_TRUE(JxHost::ToOsPath(row.in, out, sizeof(out)));
        EXPECT_STREQ(out, row.out);
    }
    // "/long/path" needs 11 bytes with its terminator. A buffer of 4 must give false and an empty
    // string, not a truncated path.
    char tiny[4];
    EXPECT_FALSE(JxHost::ToOsPath("Z:/long/path", tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "");
}

TEST_F(HostFile, CaseInsensitiveLookupPrefersTheExactName)
{
    fs::create_directories(m_Os + "Data/Sub");
    // Two names that differ only in case need a case-sensitive file system. The exact spelling has
    // to win for the file even though the folders above it match only without case.
    Write("Data/Sub/File.TXT", "upper");
    Write("Data/Sub/file.txt", "lower");
    Write("Data/Sub/Other.Bin", "other");
    char out[512];
    ASSERT_TRUE(JxHost::ResolveExisting((m_Engine + "data\\sub\\file.txt").c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), m_Os + "Data/Sub/file.txt");
    ASSERT_TRUE(JxHost::ResolveExisting((m_Engine + "DATA/SUB/OTHER.BIN").c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), m_Os + "Data/Sub/Other.Bin");
    EXPECT_FALSE(JxHost::ResolveExisting((m_Engine + "data/nothing.bin").c_str(), out, sizeof(out)));

    // New names keep their case under folders found without case.
    ASSERT_TRUE(JxHost::ResolveForCreate((m_Engine + "DATA/New.txt").c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), m_Os + "Data/New.txt");

    EXPECT_TRUE(JxHost::FileExists((m_Engine + "data/sub/other.bin").c_str()));
    // The path resolves, but to a folder, and FileExists answers for files only.
    EXPECT_FALSE(JxHost::FileExists((m_Engine + "data/sub").c_str()));
    EXPECT_TRUE(JxHost::FolderExists((m_Engine + "DATA/SUB").c_str()));

    int error = 0;
    JxHost::File* f = JxHost::FileOpen((m_Engine + "data/SUB/other.BIN").c_str(), JxHost::eFileRead, &error);
    ASSERT_NE(f, nullptr);
    // Five bytes is the length of "other", so the handle really belongs to Other.Bin.
    EXPECT_EQ(JxHost::FileGetSize(f, &error), 5);
    EXPECT_TRUE(JxHost::FileClose(f, true, &error));
    // POSIX open accepts a folder for reading, so the EISDIR expected here has to be produced by
    // FileOpen.
    EXPECT_EQ(JxHost::FileOpen((m_Engine + "data").c_str(), JxHost::eFileRead, &error), nullptr);
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(JxHost::FileOpen((m_Engine + "none").c_str(), JxHost::eFileRead, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

// Takes one target through an abandoned write and a committed one. The bool given to FileClose
// picks the outcome, and until that call the target path still shows the old content.
TEST_F(HostFile, ReplacingWriteCommitsOrKeepsTheOldFile)
{
    Write("cfg.xml", "old");
    ::chmod((m_Os + "cfg.xml").c_str(), 0600);
    int error = 0;
    std::string path = m_Engine + "cfg.xml";

    // Without commit the old file stays and the temporary file is gone.
    JxHost::File* f = JxHost::FileOpen(path.c_str(), JxHost::eFileWrite, &error);
    ASSERT_NE(f, nullptr);
    size_t written = 0;
    ASSERT_TRUE(JxHost::FileWrite(f, "half", 4, &written, &error));
    EXPECT_EQ(written, 4u);
    EXPECT_TRUE(JxHost::FileClose(f, false, &error));
    EXPECT_EQ(Read("cfg.xml"), "old");

    f = JxHost::FileOpen(path.c_str(), JxHost::eFileReadWrite, &error);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(JxHost::FileWrite(f, "brand new", 9, &written, &error));
    // The position stands behind the nine bytes just written, so it goes back to 0 before the
    // handle reads its own uncommitted data.
    ASSERT_TRUE(JxHost::FileSeek(f, 0, &error));
    char back[5] = {};
    size_t got = 0;
    ASSERT_TRUE(JxHost::FileRead(f, back, 5, &got, &error));
    // back has no room for a terminator, so the string is built from the count that was read.
    EXPECT_EQ(std::string(back, got), "brand");
    EXPECT_EQ(Read("cfg.xml"), "old");
    EXPECT_TRUE(JxHost::FileClose(f, true, &error));
    EXPECT_EQ(Read("cfg.xml"), "brand new");
    struct stat st;
    ASSERT_EQ(::stat((m_Os + "cfg.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // permissions kept

    // Counting entries exposes a temporary left by either close. It has to happen before "dir" is
    // created below, which would add a second entry.
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(m_Os))
        (void)e, ++entries;
    EXPECT_EQ(entries, 1u);

    // Writing where a folder is fails.
    fs::create_directories(m_Os + "dir");
    EXPECT_EQ(JxHost::FileOpen((m_Engine + "dir").c_str(), JxHost::eFileWrite, &error), nullptr);
    EXPECT_EQ(error, EISDIR);
}

TEST_F(HostFile, NextWriteRemovesTemporariesOfDeadWritersOnly)
{
    Write("slot.sav", "old");
    // What a killed writer leaves: an unlocked temporary of the same target,
    // beside names that only look alike.
    Write("jx_slot.sav.aB3xY9", "stale");
    // Each look-alike breaks one part of the name pattern: a suffix of five characters instead of
    // six, text after the suffix, and a different target name.
    Write("jx_slot.sav.aB3xY", "other");
    Write("jx_slot.sav.aB3xY9.bak", "other");
    Write("jx_other.sav.aB3xY9", "other");
    int error = 0;
    const std::string path = m_Engine + "slot.sav";
    // Opening the target for writing is what triggers the clean-up; the stale file must be gone
    // before anything is written or closed.
    JxHost::File* live = JxHost::FileOpen(path.c_str(), JxHost::eFileWrite, &error);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(Read("jx_slot.sav.aB3xY9"), "<missing>");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_Os))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 5u); // the target, the three look-alikes, the live temporary

    // A second writer of the same target leaves the live one's file alone.
    JxHost::File* second = JxHost::FileOpen(path.c_str(), JxHost::eFileWrite, &error);
    ASSERT_NE(second, nullptr);
    size_t written = 0;
    // The first writer goes on after the second has opened the same target. Each commit replaces
    // the whole file, so the content follows the order of closing: "first", then "second".
    ASSERT_TRUE(JxHost::FileWrite(live, "first", 5, &written, &error));
    EXPECT_TRUE(JxHost::FileClose(live, true, &error));
    EXPECT_EQ(Read("slot.sav"), "first");
    ASSERT_TRUE(JxHost::FileWrite(second, "second", 6, &written, &error));
    EXPECT_TRUE(JxHost::FileClose(second, true, &error));
    EXPECT_EQ(Read("slot.sav"), "second");
    for (const char* kept : {"jx_slot.sav.aB3xY", "jx_slot.sav.aB3xY9.bak", "jx_other.sav.aB3xY9"})
        EXPECT_EQ(Read(kept), "other") << kept;
    // The target and three look-alikes make four, so both writers' temporaries are gone.
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(m_Os))
        (void)e, ++entries;
    EXPECT_EQ(entries, 4u);
}

TEST_F(HostFile, FolderListingInNameOrder)
{
    fs::create_directories(m_Os + "f/zeta");
    Write("f/beta.txt", "12345");
    Write("f/Alpha.txt", "1");
    Write("f/_last.txt", "");
    struct Item
    {
        std::string name;
        bool folder;
        u64 size;
    };
    std::vector<Item> items;
    int error = 0;
    ASSERT_TRUE(
        JxHost::FolderList((m_Engine + "F").c_str(),
                           [](const JxHost::FolderEntry& e, void* ctx) {
                               // The lambda captures nothing; the vector reaches it through the
                               // ctx argument.
                               static_cast<std::vector<Item>*>(ctx)->push_back({e.m_Name, e.m_IsFolder, e.m_Size});
                           },
                           &items, &error));
    // Letters compare upper-cased, so '_' sorts after them.
    ASSERT_EQ(items.size(), 4u);
    // '_' is 0x5F, between 'Z' (0x5A) and 'a' (0x61): it follows "ZETA" but would come before
    // "zeta".
    EXPECT_EQ(items[3].name, "_last.txt");
    EXPECT_EQ(items[0].name, "Alpha.txt");
    EXPECT_EQ(items[1].name, "beta.txt");
    EXPECT_EQ(items[1].size, 5u);
    EXPECT_EQ(items[2].name, "zeta");
    EXPECT_TRUE(items[2].folder);
    // A missing folder has no entries to report, so no callback is supplied.
    EXPECT_FALSE(JxHost::FolderList((m_Engine + "missing").c_str(), nullptr, nullptr, &error));

    EXPECT_TRUE(JxHost::FolderCreate((m_Engine + "F/new").c_str(), &error));
    EXPECT_TRUE(fs::is_directory(m_Os + "f/new"));
    EXPECT_TRUE(JxHost::FolderCreate((m_Engine + "f/new").c_str(), &error)); // already there
    // An existing folder counts as success, an existing file of that name does not.
    EXPECT_FALSE(JxHost::FolderCreate((m_Engine + "f/beta.txt").c_str(), &error));
    EXPECT_TRUE(JxHost::FileDelete((m_Engine + "F/BETA.TXT").c_str(), &error));
    EXPECT_FALSE(fs::exists(m_Os + "f/beta.txt"));
    // zeta is empty, so the refusal is about it being a folder, not about its contents.
    EXPECT_FALSE(JxHost::FileDelete((m_Engine + "f/zeta").c_str(), &error));
}
