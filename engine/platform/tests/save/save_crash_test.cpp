// Saves under crashes and full disks: a child killed at many points of a
// save leaves the old save or the new one, never a damaged file, and its
// unfinished temporary file goes at the next save; a write the disk refuses
// is reported and keeps the old save.
#include <gtest/gtest.h>

#include "jx_platform/save/jx_profile.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/save/jx_secured_file.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/save_doubles.h"

#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KPlatformUtility;
using SaveTest::GameSave;
using SaveTest::ScriptedUI;
using SaveTest::TempFolder;

namespace
{

struct QuietCallbacks : CSystemCallbacks
{
    bool OnFileError(const char*, u32, u32) override { return false; }
};

// A save whose every byte tells its generation: the option block repeats
// the generation's low byte, the progression block names it.
struct GenerationSave : GameSave
{
    explicit GenerationSave(u32 size) : GameSave(size) {}
    void SetGeneration(u32 generation, u32 optionBytes)
    {
        m_Option.assign(optionBytes, char(generation & 0xFF));
        m_Progression = "generation=" + std::to_string(generation);
    }
    // The generation a payload holds, or -1 when it does not hold together.
    long Generation()
    {
        if (!Load(0) || m_Progression.compare(0, 11, "generation=") != 0)
            return -1;
        const long generation = std::stol(m_Progression.substr(11));
        for (char c : m_Option)
            if (u8(c) != u8(generation & 0xFF))
                return -1;
        return generation;
    }
};

class SaveCrash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_System = new CPlatformSystem();
        m_UI = new ScriptedUI();
        m_System->Init("", &m_Callbacks, nullptr, m_UI, nullptr);
        m_Profiles = new KPlatformUtilityWin::CProfileManager();
        m_Profiles->InitSaveFolder(m_Docs.Engine().c_str(), "Crash", true);
        m_Saves = new KPlatformUtilityWin::CSaveManager();
        m_Path = m_Docs.Os() + "QuorlanStudio/Crash/Default/_Saves.sav";
    }
    void TearDown() override { DestroyPlatformManagers(); }
    void Frame(u32 elapsed)
    {
        m_System->Update(elapsed);
        m_Saves->Update(elapsed);
        m_System->UpdateDialogs();
    }
    bool SaveAndWait(CSaveObject& save)
    {
        if (m_Saves->SaveObject(&save, 0, 0, true) != eResultPending)
            return false;
        for (int i = 0; i < 100 && m_Saves->IsTaskRunning(); ++i)
            Frame(100);
        return m_Saves->GetTaskResult() == eResultSuccess;
    }
    // The generation of the save on disk, -1 when it is damaged or missing.
    long StoredGeneration(u32 size)
    {
        GenerationSave reader(size);
        std::vector<u8> stored = SaveTest::ReadBytes(m_Path);
        std::vector<u8> payload;
        if (!KPlatformUtilityWin::CSecuredFile::Unprotect(stored.data(), u32(stored.size()), payload) ||
            !reader.SetPayload(payload.data(), u32(payload.size())))
            return -1;
        return reader.Generation();
    }
    size_t LeftoverTemporaries() const
    {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_Docs.Os() + "QuorlanStudio/Crash/Default/"))
            count += entry.path().filename().string().compare(0, 3, "jx_") == 0 ? 1 : 0;
        return count;
    }

    TempFolder m_Docs;
    QuietCallbacks m_Callbacks;
    CPlatformSystem* m_System = nullptr;
    ScriptedUI* m_UI = nullptr;
    KPlatformUtilityWin::CProfileManager* m_Profiles = nullptr;
    KPlatformUtilityWin::CSaveManager* m_Saves = nullptr;
    std::string m_Path;
};

void SpinFor(std::chrono::microseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
    }
}

} // namespace

TEST_F(SaveCrash, KilledMidSaveLeavesTheOldOrTheNewSave)
{
    constexpr u32 kSize = 1u << 20;
    constexpr u32 kOption = kSize - 256;
    GenerationSave save(kSize);
    save.SetGeneration(0, kOption);
    ASSERT_TRUE(SaveAndWait(save));
    ASSERT_EQ(StoredGeneration(kSize), 0);

    // How long one save takes here, to spread the kills over saves.
    const auto start = std::chrono::steady_clock::now();
    save.SetGeneration(1, kOption);
    ASSERT_TRUE(SaveAndWait(save));
    const auto saveTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    // At least kKills kills, spread over four saves' time; on a loaded
    // machine the child's saves take longer than the one measured here, so
    // the kills go on (to a bound) until one has landed inside a save.
    constexpr int kKills = 40;
    constexpr int kMaxKills = 400;
    size_t interrupted = 0;
    long generation = 1;
    for (int kill = 0; kill < kMaxKills && (kill < kKills || interrupted == 0); ++kill)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            close(fds[0]);
            for (u32 next = u32(generation) + 1;; ++next)
            {
                // "Starting" is reported before the save, so the parent's
                // delay counts from the start of a save.
                ssize_t ignored = write(fds[1], &next, sizeof(next));
                (void)ignored;
                save.SetGeneration(next, kOption);
                if (!SaveAndWait(save))
                    _exit(3);
            }
        }
        close(fds[1]);
        u32 started = 0;
        ASSERT_EQ(read(fds[0], &started, sizeof(started)), ssize_t(sizeof(started)));
        // A forked child starts slower (its pages are copied as it writes):
        // the delays cover several saves.
        SpinFor(saveTime * 4 * (kill % kKills) / kKills * (1 + kill / kKills));
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed on its own";
        u32 last = started;
        while (read(fds[0], &started, sizeof(started)) == ssize_t(sizeof(started)))
            last = started;
        close(fds[0]);

        const long stored = StoredGeneration(kSize);
        // The last save begun, or the one before it (finished or not).
        EXPECT_TRUE(stored == long(last) || stored == long(last) - 1)
            << "kill " << kill << ": stored " << stored << ", last begun " << last;
        // A kill inside a save leaves its unfinished temporary file behind;
        // the next save of the file removes it, so they never pile up.
        const size_t temporaries = LeftoverTemporaries();
        EXPECT_LE(temporaries, 1u) << "kill " << kill;
        interrupted += temporaries;
        generation = stored > 0 ? stored : generation;
    }
    RecordProperty("interrupted_saves", int(interrupted));
    EXPECT_GT(interrupted, 0u) << "no kill landed inside a save";
    save.SetGeneration(u32(generation) + 1, kOption);
    ASSERT_TRUE(SaveAndWait(save));
    EXPECT_EQ(LeftoverTemporaries(), 0u);

    // Unfinished writes are no saves: the list holds the one save.
    std::vector<CSaveInfo> infos;
    m_Saves->ListSaves("", infos, 0);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_STREQ(infos[0].m_Name.GetText(), "Saves");
}

TEST_F(SaveCrash, FullDiskIsReportedAndKeepsTheOldSave)
{
    struct Case
    {
        const char* m_Name;
        s32 m_Answer; // 0 retry, 1 give up
        s32 m_Result;
        long m_Stored;
    } const cases[] = {
        {"retry once there is room", 0, eResultSuccess, 2},
        {"give up", 1, eResultSaveNameInvalid, 1},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        GenerationSave save(4096);
        save.SetGeneration(1, 3000);
        ASSERT_TRUE(SaveAndWait(save)) << c.m_Name;

        // Files may not grow beyond 1000 bytes: the disk is full.
        struct rlimit old = {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 1000;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        save.SetGeneration(2, 3000);
        const s32 started = m_Saves->SaveObject(&save, 0, 0, true);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);

        ASSERT_EQ(started, eResultPending) << c.m_Name;
        EXPECT_EQ(m_Saves->GetState(), KPlatformUtilityWin::CSaveManager::eReportingWriteFailure) << c.m_Name;
        EXPECT_EQ(m_Saves->GetStorageState(), eStorageNone) << c.m_Name; // no "Saving"
        EXPECT_EQ(StoredGeneration(4096), 1) << c.m_Name;
        EXPECT_EQ(LeftoverTemporaries(), 0u) << c.m_Name;

        m_UI->m_Answers = {c.m_Answer};
        for (int i = 0; i < 50 && m_Saves->IsTaskRunning(); ++i)
            Frame(100);
        EXPECT_EQ(m_UI->m_Messages.size(), 1u) << c.m_Name;
        EXPECT_EQ(m_Saves->GetTaskResult(), c.m_Result) << c.m_Name;
        EXPECT_EQ(StoredGeneration(4096), c.m_Stored) << c.m_Name;
        EXPECT_EQ(m_Saves->IsEnabled(), c.m_Answer == 0) << c.m_Name;
    }
}
