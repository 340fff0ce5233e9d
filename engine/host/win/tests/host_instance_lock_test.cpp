// The single-instance lock: held against a second holder until released,
// not kept by a program started while it is held, refused on a planted
// link, and named after the user in the temporary folder.
#include "host/process/host_process.h"
#include "host/win/host_instance_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using JxHost::Win::InstanceLock;
using JxHost::Win::LockResult;

// Gives each test a fresh folder through TMPDIR and takes XDG_RUNTIME_DIR away, so the lock files
// land there and not beside those of a running program. SetUp saves both variables before it
// changes them; TearDown puts them back and then deletes the folder with all that the test left in
// it. The tests take and release locks through TryAcquire and Release, and use PathFor to predict
// or occupy the lock's path.
class LockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the six X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/jx_lock_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        Save("TMPDIR");
        Save("XDG_RUNTIME_DIR");
        setenv("TMPDIR", m_Folder.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        for (const auto& saved : m_Saved)
        {
            if (saved.m_Had)
                setenv(saved.m_Name.c_str(), saved.m_Value.c_str(), 1);
            else
                unsetenv(saved.m_Name.c_str());
        }
        std::system(("rm -rf '" + m_Folder + "'").c_str());
    }
    void Save(const char* name)
    {
        const char* value = std::getenv(name);
        // An unset variable is marked with m_Had false, because restoring it as an empty one would
        // leave it set.
        m_Saved.push_back({name, value != nullptr ? value : "", value != nullptr});
    }

    struct SSaved
    {
        std::string m_Name, m_Value;
        bool m_Had;
    };
    std::vector<SSaved> m_Saved;
    std::string m_Folder;
};

TEST_F(LockTest, SecondHolderIsRefusedUntilTheFirstReleases)
{
    EXPECT_EQ(m_Folder + "/game_launch_lock-" + std::to_string(getuid()) + ".lock",
              InstanceLock::PathFor("game_launch_lock"));
    InstanceLock first, second;
    EXPECT_EQ(LockResult::Acquired, first.TryAcquire("game_launch_lock"));
    // Both locks belong to this process, so the refusal has to work between two objects as well as
    // between two programs.
    EXPECT_EQ(LockResult::HeldElsewhere, second.TryAcquire("game_launch_lock"));
    EXPECT_FALSE(second.IsHeld());
    first.Release();
    EXPECT_EQ(LockResult::Acquired, second.TryAcquire("game_launch_lock"));
}

TEST_F(LockTest, ProgramStartedWhileHeldDoesNotKeepTheLock)
{
    InstanceLock lock;
    ASSERT_EQ(LockResult::Acquired, lock.TryAcquire("game_launch_lock"));
    int pid = -1;
    ASSERT_EQ(JxHost::StartResult::Started, JxHost::StartProgram("/bin", "sleep", nullptr, &pid, nullptr));
    lock.Release();
    InstanceLock again;
    EXPECT_EQ(LockResult::Acquired, again.TryAcquire("game_launch_lock"));
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie.
    waitpid(pid, nullptr, 0);
}

TEST_F(LockTest, PlantedLinkIsRefusedAndItsTargetLeftAlone)
{
    const std::string target = m_Folder + "/target";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the link is made. Opening the link for writing with truncation would lose it.
    std::ofstream(target) << "keep";
    ASSERT_EQ(0, symlink(target.c_str(), InstanceLock::PathFor("game_launch_lock").c_str()));
    InstanceLock lock;
    EXPECT_EQ(LockResult::Unavailable, lock.TryAcquire("game_launch_lock"));
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ("keep", text);
}

TEST_F(LockTest, NamesThatCouldLeaveTheFolderMakeNoLock)
{
    InstanceLock lock;
    EXPECT_EQ(LockResult::Unavailable, lock.TryAcquire("../escape"));
    EXPECT_EQ(LockResult::Unavailable, lock.TryAcquire(""));
}

TEST_F(LockTest, PrivateRuntimeFolderIsUsedWhenThereIsOne)
{
    const std::string runtime = m_Folder + "/runtime";
    ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(runtime + "/game_launch_lock.lock", InstanceLock::PathFor("game_launch_lock"));
    chmod(runtime.c_str(), 0755); // shared with others: not private
    // The variable still names the folder; the changed mode alone sends the path back to TMPDIR,
    // where the user id joins the file name.
    EXPECT_EQ(m_Folder + "/game_launch_lock-" + std::to_string(getuid()) + ".lock",
              InstanceLock::PathFor("game_launch_lock"));
}

} // namespace
