// The save manager asked from the loading thread, as the game's first state
// starts its load task there, while the main thread runs the manager's
// per-frame update. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include "jx_platform/save/jx_profile.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/system/jx_platform_system_win.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/save_doubles.h"
#include "xmlc/xmlc.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace KPlatformUtility;

namespace
{

class SaveManagerThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SaveTest::WriteSaveConfig(m_Docs);
        m_System = new KPlatformUtilityWin::CPlatformSystem();
        m_System->Init((m_Docs.Engine() + "config.xmc").c_str(), &m_Callbacks, &m_Sync, new SaveTest::ScriptedUI(),
                       nullptr);
        m_Saves = dynamic_cast<KPlatformUtilityWin::CSaveManager*>(CSaveManager::GetInstance());
        ASSERT_NE(m_Saves, nullptr);
    }
    void TearDown() override { DestroyPlatformManagers(); }

    // LoadOrCreate on a thread of its own while this thread keeps updating
    // the manager (with no time passing, so the request's indicator waits);
    // then the frames that finish the task. Answers the request's result.
    s32 LoadOrCreateFromAnotherThread(SaveTest::GameSave& object)
    {
        std::atomic<bool> requested{false};
        s32 result = 0;
        std::thread loader(
            [&]
            {
                result = m_Saves->LoadOrCreate(&object, 0, 0, true);
                // Relaxed: the updates below must not be ordered after the request.
                requested.store(true, std::memory_order_relaxed);
            });
        do
        {
            m_Saves->Update(0);
        } while (!requested.load(std::memory_order_relaxed));
        loader.join();
        for (int i = 0; i < 50 && m_Saves->IsTaskRunning(); ++i)
        {
            m_System->Update(100);
            m_System->UpdateDialogs();
        }
        return result;
    }

    SaveTest::DocumentsFolder m_Docs;
    std::vector<std::string> m_Log;
    PlatformTest::Callbacks m_Callbacks{&m_Log};
    PlatformTest::SyncProcess m_Sync{&m_Log};
    KPlatformUtilityWin::CPlatformSystem* m_System = nullptr;
    KPlatformUtilityWin::CSaveManager* m_Saves = nullptr;
};

TEST_F(SaveManagerThreads, LoadOrCreateFromTheLoadingThreadCreatesThenLoadsWhileTheMainThreadUpdates)
{
    SaveTest::GameSave first;
    first.m_Progression = "level=9";
    EXPECT_EQ(eResultPending, LoadOrCreateFromAnotherThread(first));
    EXPECT_FALSE(m_Saves->IsTaskRunning());
    EXPECT_EQ(eResultSuccess, m_Saves->GetTaskResult());
    EXPECT_TRUE(std::filesystem::exists(m_Docs.Os() + "QuorlanStudio/Game Saves/Default/_Saves.sav"));
    EXPECT_EQ(0, first.m_Deserialized);

    // The second start finds the save and decodes it once its indicator ends.
    SaveTest::GameSave second;
    EXPECT_EQ(eResultPending, LoadOrCreateFromAnotherThread(second));
    EXPECT_FALSE(m_Saves->IsTaskRunning());
    EXPECT_EQ(eResultSuccess, m_Saves->GetTaskResult());
    EXPECT_EQ(1, second.m_Deserialized);
    EXPECT_EQ("level=9", second.m_Progression);
    EXPECT_EQ(KPlatformUtilityWin::CSaveManager::eIdle, m_Saves->GetState());
}

} // namespace
