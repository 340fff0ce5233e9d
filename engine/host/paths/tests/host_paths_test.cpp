/*
 * Checks the path functions against the real file system, in a scratch folder made under /tmp for
 * each test. The fixture points HOME at that folder and clears the XDG variables and TMPDIR, so
 * the settings of the person running the tests cannot change the expected paths. In the documents
 * test each step adds a source that outranks the ones before it, so the order of the steps
 * matters.
 */
#include "host/paths/host_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A scratch HOME with the XDG variables cleared; everything is put back.
class ScratchHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/jx_home_XXXXXX";
        ASSERT_TRUE(mkdtemp(templ));
        m_Home = templ;
        for (const char* name : {"HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "TMPDIR"})
        {
            const char* v = std::getenv(name);
            // The value is copied because the pointer from getenv may not outlive the unsetenv
            // below. The flag tells an unset variable from one set to an empty text, so that
            // TearDown can restore either.
            m_Saved.push_back({name, v ? v : "", v != nullptr});
            unsetenv(name);
        }
        setenv("HOME", m_Home.c_str(), 1);
    }
    void TearDown() override
    {
        for (const Saved& s : m_Saved)
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        std::string cmd = "rm -rf '" + m_Home + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << cmd;
    }
    // Turns a refusal into "(failed)", which matches no expected path and shows up readably in a
    // failed comparison.
    std::string Documents()
    {
        char out[4096];
        if (!JxHost::GetDocumentsFolderPath(out, sizeof out))
            return "(failed)";
        return out;
    }
    void WriteFile(const std::string& path, const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f) << path;
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    struct Saved
    {
        // Points at the string literals of the list in SetUp, which live as long as the program,
        // so no copy is needed.
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> m_Saved;
    std::string m_Home;
};

} // namespace

TEST_F(ScratchHome, DocumentsFolderFollowsTheXdgRulesAndIsCreated)
{
    // Fallback: $HOME/Documents, created.
    EXPECT_EQ(Documents(), "Z:" + m_Home + "/Documents/");
    EXPECT_TRUE(IsFolder(m_Home + "/Documents"));

    // The user-dirs file of ~/.config, with $HOME expanded.
    ASSERT_EQ(mkdir((m_Home + "/.config").c_str(), 0700), 0);
    WriteFile(m_Home + "/.config/user-dirs.dirs",
              "# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n");
    // The comment and the music line come first in the file, so this also shows that lines with
    // other keys are passed over.
    EXPECT_EQ(Documents(), "Z:" + m_Home + "/Papiers/");
    EXPECT_TRUE(IsFolder(m_Home + "/Papiers"));

    // $XDG_CONFIG_HOME names another file; an absolute value is used as is.
    ASSERT_EQ(mkdir((m_Home + "/cfg").c_str(), 0700), 0);
    WriteFile(m_Home + "/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + m_Home + "/abs/docs\"\n");
    setenv("XDG_CONFIG_HOME", (m_Home + "/cfg").c_str(), 1);
    EXPECT_EQ(Documents(), "Z:" + m_Home + "/abs/docs/");
    // Neither "abs" nor "docs" existed, so this covers the creation of missing parents.
    EXPECT_TRUE(IsFolder(m_Home + "/abs/docs"));

    // The variable wins over every file.
    setenv("XDG_DOCUMENTS_DIR", (m_Home + "/env/").c_str(), 1);
    // The variable ends in '/', yet the answer has just one.
    EXPECT_EQ(Documents(), "Z:" + m_Home + "/env/");

    // An answer that does not fit is no answer.
    char small[8];
    // "Z:/tmp/" alone takes eight bytes with its zero, so the longer scratch path cannot fit.
    EXPECT_FALSE(JxHost::GetDocumentsFolderPath(small, sizeof small));
}

TEST_F(ScratchHome, TemporaryFolderNamesAndFiles)
{
    setenv("TMPDIR", m_Home.c_str(), 1);
    char folder[4096];
    ASSERT_TRUE(JxHost::GetTempFolderPath(folder, sizeof folder));
    EXPECT_EQ(std::string(folder), "Z:" + m_Home + "/");

    char file[4096];
    ASSERT_TRUE(JxHost::CreateTempFile("jx_", file, sizeof file));
    std::string os = std::string(file).substr(2);
    // The + 4 covers the four characters of "/jx_"; the unique part after them is not compared.
    EXPECT_EQ(os.compare(0, m_Home.size() + 4, m_Home + "/jx_"), 0) << os;
    struct stat st;
    ASSERT_EQ(stat(os.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    // A TMPDIR that names no existing folder is passed over in favour of "/tmp".
    setenv("TMPDIR", "/no/such/folder", 1);
    ASSERT_TRUE(JxHost::GetTempFolderPath(folder, sizeof folder));
    EXPECT_STREQ(folder, "Z:/tmp/");

    char a[32], b[32];
    ASSERT_TRUE(JxHost::MakeUniqueName("jx_", a, sizeof a));
    ASSERT_TRUE(JxHost::MakeUniqueName("jx_", b, sizeof b));
    // Three characters of prefix and eight random ones.
    EXPECT_EQ(std::string(a).size(), 11u);
    EXPECT_STRNE(a, b);

    char out[16];
    EXPECT_TRUE(JxHost::ToEngineAbsolutePath("/x/y", out, sizeof out));
    EXPECT_STREQ(out, "Z:/x/y");
    EXPECT_FALSE(JxHost::ToEngineAbsolutePath("rel/y", out, sizeof out));
}
