// The running level's lists over a loaded level list: the background asset
// sets the tempo and starts the music, the rhythmic and pulse objects join
// the clock's registries, and a deleted asset leaves them.
#include "jx_assets/background/game_asset_background_physic.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_runtime.h"

#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace game;

// Builds a level of four assets in which only the tempo varies. The text goes into the attribute
// as it is, so a test can pass a number the clock will refuse.
std::string LevelText(const char* bpm)
{
    return std::string("<level>"
                       "<asset type=\"CAssetBackgroundPhysic\"><settings>"
                       "<setting name=\"bpm\" type=\"int\" value=\"") +
           bpm +
           "\"/><setting name=\"beat_marging\" type=\"int\" value=\"110\"/>"
           "<setting name=\"music_id\" type=\"string\" value=\"DMUS\"/></settings></asset>"
           "<asset type=\"CAssetRhythmic\"/><asset type=\"CAssetPulse\"/><asset type=\"CAssetActivable\"/>"
           "</level>";
}

class LevelRuntime : public ::testing::Test
{
protected:
    // Takes the level through the manager's stages in order, up to the start of the assets.
    // Collecting assets and creating registries is left to the tests that need it.
    void Load(const char* bpm)
    {
        m_List = test_assets::Compile(LevelText(bpm));
        m_Manager.LoadAssets(m_List.Root());
        m_Manager.BuildCategoryLists();
        m_Manager.InitAllAssets();
        m_Manager.StartAllAssets();
    }
    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
    // Declared after the manager whose address it takes, so it is also destroyed before it.
    CLevelRuntime m_Runtime{&m_Manager, nullptr};
    test_assets::SDocument m_List;
};

TEST_F(LevelRuntime, BackgroundSetsTheTempoAndStartsTheMusic)
{
    Load("128");
    // No test sets the instance: constructing the fixture's runtime is enough to make it the
    // current one.
    EXPECT_EQ(CLevelRuntime::GetInstance(), &m_Runtime);
    EXPECT_FLOAT_EQ(m_Runtime.GetClock().GetBeatPeriodMs(), 468.75f);
    EXPECT_EQ(m_Runtime.GetClock().GetBeatWindow(), 110u);
    // Fatal on failure, because the checks below index entry 0.
    ASSERT_EQ(m_Runtime.GetAmbient().GetCount(), 1u);
    EXPECT_EQ(m_Runtime.GetAmbient().GetCode(0), u32('DMUS'));
    // Silent here: recorded with handle 0 and base volume 1.
    EXPECT_EQ(m_Runtime.GetAmbient().GetHandle(0), 0u);
    EXPECT_FLOAT_EQ(m_Runtime.GetAmbient().GetBaseVolume(0), 1.0f);
}

TEST_F(LevelRuntime, ZeroTempoLeavesTheDefaultPeriod)
{
    Load("0");
    // A tempo of 0 has no period (60000 / 0), so the clock refuses it and stays at 500 ms.
    EXPECT_FLOAT_EQ(m_Runtime.GetClock().GetBeatPeriodMs(), 500.0f);
}

TEST_F(LevelRuntime, CollectedObjectsLeaveEveryListWhenDeleted)
{
    Load("120");
    EXPECT_EQ(m_Runtime.CollectAssets(), 0u);
    // The counts below hold only after both calls. Three rhythmic entries are the plain rhythmic
    // asset, the pulse and the activable; the background is not among them.
    m_Runtime.CreateRegistries();
    // The pulse object is rhythmic too; the activable joins its registry.
    EXPECT_EQ(m_Runtime.GetClock().GetRhythmicCount(), 3u);
    EXPECT_EQ(m_Runtime.GetClock().GetPulseCount(), 1u);
    ASSERT_EQ(m_Runtime.GetActivables()->GetCount(), 1u);
    EXPECT_EQ(m_Runtime.GetMetronomes()->GetCount(), 0u);

    CAsset* pulse = nullptr;
    CAsset* activable = nullptr;
    // The two assets are only looked up here; destruction is requested after the loop, when the
    // list is no longer being walked.
    for (CAsset* a : m_Manager.GetAssets())
    {
        if (a->GetClassId() == CAssetPulse::CLASS_ID)
            pulse = a;
        if (a->GetClassId() == CAssetActivable::CLASS_ID)
            activable = a;
    }
    ASSERT_TRUE(pulse && activable);
    m_Manager.RequestDestroy(pulse);
    m_Manager.RequestDestroy(activable);
    // A destroy request is carried out by the manager's frame, so the lists are checked only after
    // both update calls.
    m_Manager.Update(16);
    m_Manager.PostUpdate(16);
    EXPECT_EQ(m_Runtime.GetClock().GetRhythmicCount(), 1u);
    EXPECT_EQ(m_Runtime.GetClock().GetPulseCount(), 0u);
    EXPECT_EQ(m_Runtime.GetActivables()->GetCount(), 0u);
    // The clock keeps running over what is left.
    for (int i = 0; i < 40; ++i)
    {
        // 625 ms at a 500 ms period gives one beat, at frame 32. That beat calls the registered
        // objects, so an entry left behind for a deleted asset would be called here.
        m_Runtime.GetClock().AdvanceFrame(1.0 / 64.0, 15, false);
        m_Runtime.GetClock().Update();
        m_Runtime.GetClock().FinishFrame();
    }
    EXPECT_EQ(m_Runtime.GetClock().GetBeatCounter(), 1);
    m_Runtime.DeleteRegistries();
    // The activable registry is also reachable through its static instance, which has to be null
    // once the registries are gone.
    EXPECT_EQ(CActivableManager::GetInstance(), nullptr);
}

} // namespace
