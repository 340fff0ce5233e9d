// The demo level (theme A, level 0) as the game loads it, headless: its
// lists compiled from the game's data texts, entered and started, then run
// frame by frame with the level's frame timer replaced by a schedule while a
// mixer model plays its music. The counted beat stays with the music's
// played position over half an hour.
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/registry/game_class_registry.h"
#include "tests/support/game_beat_mixer_model.h"
#include "tests/support/game_level_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace
{

using game::CLevel;
using test_assets::CLevelWorld;
using test_assets::SMixerModel;

std::string ReadDemoFile(const char* name)
{
    std::ifstream in(std::string(JX_DEMO_LEVEL_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The player of the list when no player class is linked: a plain asset
// that answers to the player's class id.
class CDemoPlayer : public game::CAsset
{
public:
    static game::CAsset* Create() { return new CDemoPlayer(); }
    u32 GetClassId() const override { return game::AssetClass::kPlayer; }
    bool IsA(u32 classId) const override { return classId == game::AssetClass::kPlayer || CAsset::IsA(classId); }
};

class DemoLevel : public ::testing::Test
{
protected:
    DemoLevel()
    {
        // The list names the electro variant of the player.
        for (const u32 id : {game::AssetClass::kPlayer, KCRC32::Hash("CAssetPlayerElectro")})
        {
            if (game::CClassRegistry::Get().Find(id) == nullptr)
            {
                game::CClassRegistry::Get().Insert(id, &CDemoPlayer::Create);
            }
        }
        for (const char* list : {"level", "cameras", "sound"})
        {
            const std::string text = ReadDemoFile((std::string(list) + ".xml").c_str());
            EXPECT_FALSE(text.empty()) << list;
            m_World.WriteCompiled(CLevelWorld::MapFile('A', "demo_beat", std::string(list) + ".xmc"), text);
        }
        m_World.WriteText(CLevelWorld::MapFile('A', "demo_beat", "script.lua"), ReadDemoFile("script.lua"));
        m_World.Select('A', 0);
    }

    CLevelWorld m_World{{{'A', {"demo_beat"}}}};
};

TEST_F(DemoLevel, LoadsStartsItsMusicAndKeepsTheTempo)
{
    CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    EXPECT_NE(level.GetPlayer(), nullptr);
    EXPECT_EQ(level.GetLevelName(), "demo_beat");
    const game::CBeatClock& clock = level.GetClock();
    EXPECT_FLOAT_EQ(clock.GetBeatPeriodMs(), 468.75f);
    EXPECT_EQ(clock.GetBeatWindow(), 110u);
    EXPECT_EQ(clock.GetRhythmicCount(), 2u);
    EXPECT_EQ(clock.GetPulseCount(), 1u);
    EXPECT_EQ(m_World.m_Services.Of("loop "), (std::vector<std::string>{"loop MUA0"}));
    EXPECT_TRUE(level.IsLayerPresent(0));
    EXPECT_TRUE(level.IsLayerPresent(1));
    EXPECT_FALSE(level.IsLayerPresent(2));
}

TEST_F(DemoLevel, CountedBeatStaysWithTheMusicOverHalfAnHour)
{
    using namespace test_assets;
    for (const SSchedule& s : kDriftSchedules)
    {
        SCOPED_TRACE(s.m_Name);
        SMixerModel mixer;
        mixer.m_Ppm = s.m_Ppm;
        double dt = 0.0;
        CRecordingLevelServices& services = m_World.m_Services;
        services.m_FrameSource = [&] { return dt; };
        services.m_OnLoop = [&](u32) { mixer.StartLoopAtClock(); };
        services.m_OnLoopRestart = [&] { mixer.RestartLoopingSounds(); };
        auto level = std::make_unique<CLevel>();
        level->Enter();
        ASSERT_TRUE(level->IsLoaded());
        level->OnLoaded();
        const game::CBeatClock& clock = level->GetClock();
        auto step = [&](double seconds)
        {
            dt = seconds;
            mixer.m_RealSeconds += seconds;
            level->Update(u32(seconds * 1000.0));
            level->PostUpdate(u32(seconds * 1000.0));
        };
        const std::string report = RunDriftSchedule(s, mixer, clock, step);
        EXPECT_GT(clock.GetBeatCounter(), 0);
        ::testing::Test::RecordProperty(std::string("demo gap ") + s.m_Name, report);
        std::printf("demo %s\n", report.c_str());
        level.reset();
        services.m_FrameSource = nullptr;
        services.m_OnLoop = nullptr;
        services.m_OnLoopRestart = nullptr;
    }
}

} // namespace
