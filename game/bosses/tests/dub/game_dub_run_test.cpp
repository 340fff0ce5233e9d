// A replayed run through the dub arena D2, headless: its level, camera and
// sound lists and the bosses' descriptions from the game data's texts, the
// player's body in the physics world, an input recording replayed over
// scripted pads at fixed 10 ms frames. No model is loaded: the hatch and
// drop animations count as ended at once, and without the grid's model its
// zones are armed right after each power-up.
#include "jx_bosses/dub/game_boss_dub.h"
#include "jx_bosses/dub/game_dub_eggs.h"
#include "jx_bosses/dub/game_dub_laser.h"

#include "jx_objects/remaining/game_death_zone.h"

#include "tests/support/game_run_doubles.h"

#include "jx_player/movement/game_player_movement.h"
#include "jx_player/tuning/game_player_tuning.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_assets::CLevelWorld;
using test_objects::CRunInput;
using test_objects::SInputEvent;
using test_objects::SRunEvent;
using test_objects::SRunFrame;

constexpr u32 DUB_RUN_FRAME_MS = 10;
constexpr const char* DUB_RUN_MAP = "packages/data/themes/theme_D/maps/demo_dub_boss";

u64 DubRunCounter()
{
    return 0x0001000300050007ull;
}

std::string PhaseName(s32 phase)
{
    switch (phase)
    {
    case CAssetBossDub::ePhaseIntro:
        return "intro";
    case CAssetBossDub::ePhaseLaser:
        return "laser";
    case CAssetBossDub::ePhaseEggs:
        return "eggs";
    default:
        return "defeated";
    }
}

class DubRun : public ::testing::Test
{
protected:
    DubRun()
    {
        test_objects::LinkRunClasses();
        LinkDubBossClasses();
        const std::string map = std::string(JX_DATA_DIR) + "/" + DUB_RUN_MAP;
        for (const char* list : {"level", "cameras", "sound"})
        {
            std::string text = test_objects::ReadRunFile(map + "/" + list + ".xml");
            EXPECT_FALSE(text.empty()) << list;
            if (std::string(list) == "level")
                text = test_objects::WithRunPlayer(text);
            m_World.WriteCompiled(CLevelWorld::MapFile('D', "demo_dub_boss", std::string(list) + ".xmc"), text);
        }
        for (const char* file : {"common.xml", "bosses_dub.xml"})
        {
            const std::string text =
                test_objects::ReadRunFile(std::string(JX_DATA_DIR) + "/common/assets/descriptions/" + file);
            EXPECT_FALSE(text.empty()) << file;
            m_World.m_Data.AddDescriptions(text);
        }
        m_World.m_Data.AddDescriptions(test_objects::RUN_PLAYER_DESCRIPTION);
        m_World.Select('D', 2);
        CPlayerTuning::Get().ResetToProgramStart();
        auto input = std::make_unique<CRunInput>();
        m_Devices = input.get();
        m_Input = std::make_unique<CInputManager>(std::move(input));
        m_World.m_Services.m_FrameSource = [] { return DUB_RUN_FRAME_MS / 1000.0; };
        SetPlayerCounterSource(&DubRunCounter);
    }
    ~DubRun() override
    {
        m_World.m_Services.m_FrameSource = nullptr;
        SetPlayerCounterSource(nullptr);
    }

    template <class T> T* Find(CLevel& level, const char* id) const
    {
        return AssetAs<T>(level.GetAssetManager()->FindByNetworkId(ParseAssetId(id), 0));
    }
    std::vector<SRunFrame> Play(CLevel& level, const std::string& recording, u32 tailMs, std::vector<SRunEvent>& events)
    {
        return test_objects::PlayRun(
            level, test_objects::ParseRecording(recording), tailMs, DUB_RUN_FRAME_MS, *m_Input,
            [this](const SInputEvent& e) { test_objects::ApplyRunInput(e, *m_Devices, *m_Input); }, events,
            std::getenv("JX_DUB_RUN_DUMP") != nullptr ? 500 : 0);
    }

    CLevelWorld m_World{{{'D', {"map4_1", "demo_qte_boss", "demo_dub_boss"}}}};
    CRunInput* m_Devices = nullptr;
    std::unique_ptr<CInputManager> m_Input;
};

TEST_F(DubRun, LaserAndEggPhasesWonByDashesWithOneDeathGivingOneHitBack)
{
    CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    auto* player = AsPlayer(level.GetPlayer());
    auto* boss = Find<CAssetBossDub>(level, "30:30");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(boss, nullptr);
    ASSERT_EQ(boss->GetDeathZones().GetCount(), 2u);
    CDubBossPhase1& laser = *boss->GetPhase1();
    CDubBossPhase3& eggs = *boss->GetPhase3();
    auto hitsLeft = [&]
    { return boss->GetPhase() == CAssetBossDub::ePhaseLaser ? laser.GetHitsLeft() : eggs.GetHitsLeft(); };

    const std::string recording = test_objects::ReadRunFile(std::string(JX_DUB_RUN_DATA_DIR) + "/d2_dub_boss.rec");
    ASSERT_FALSE(recording.empty());
    std::vector<SRunEvent> events = {
        {"first sweep", [&] { return laser.GetState() == CDubBossPhase1::eSweepLeft; }},
        {"first laser stun", [&] { return laser.GetState() == CDubBossPhase1::eStunned; }},
        {"first laser hit", [&] { return laser.GetHitsLeft() == 3; }},
        {"second sweep", [&] { return laser.GetState() == CDubBossPhase1::eSweepLeft && laser.GetHitsLeft() == 3; }},
        {"death", [&] { return player->GetState() == PlayerState::Dead; }},
        {"egg phase", [&] { return boss->GetPhase() == CAssetBossDub::ePhaseEggs; }},
        {"first egg", [&] { return eggs.GetEggs().CountActive() > 0; }},
        {"first spider", [&] { return eggs.GetSpiders().CountActive() > 0; }},
        {"egg stun", [&] { return eggs.GetState() == CDubBossPhase3::eStunned; }},
        {"grid down", [&] { return eggs.IsStunReached() && !boss->IsGridActive(); }},
        {"defeated", [&] { return boss->GetPhase() == CAssetBossDub::ePhaseDefeated; }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    // Each change of the phase or of the hits left, each death with the hits
    // left before and after it, the gauge's target after the death and the
    // small spiders' explosions, while the level's objects live.
    std::vector<std::string> hits;
    std::vector<std::string> deaths;
    const bool dump = std::getenv("JX_DUB_RUN_DUMP") != nullptr;
    u32 ms = 0;
    u32 explosions = 0;
    u32 lastHits = hitsLeft();
    PlayerState lastState = player->GetState();
    f32 gaugeAfterDeath = 0.0f;
    std::vector<f32> refill;
    std::string last;
    events.push_back({"trace", [&]
                      {
                          const u32 now = hitsLeft();
                          const std::string line = PhaseName(boss->GetPhase()) + (" " + std::to_string(now));
                          if (player->GetState() == PlayerState::Dead && lastState != PlayerState::Dead)
                          {
                              deaths.push_back(line + " (was " + std::to_string(lastHits) + ", laser state " +
                                               std::to_string(laser.GetState()) + ")");
                              gaugeAfterDeath = boss->GetGaugeTarget();
                          }
                          if (!deaths.empty() && boss->GetPhase() == CAssetBossDub::ePhaseLaser && now == 4)
                              refill.push_back(boss->GetGaugeShown());
                          if (hits.empty() || hits.back() != line)
                              hits.push_back(line);
                          if (dump && line + std::to_string(int(player->GetState())) != last)
                              std::printf("%6u beat %3d boss %6.2f px %7.2f pz %5.2f | laser %d eggs %d player %d %s\n",
                                          ms, level.GetClock().GetBeatCounter(), boss->GetWorldPosition().x,
                                          player->GetWorldPosition().x, player->GetWorldPosition().z, laser.GetState(),
                                          eggs.GetState(), int(player->GetState()), line.c_str());
                          last = line + std::to_string(int(player->GetState()));
                          u32 exploded = 0;
                          for (u32 i = 0; i < eggs.GetSpiders().GetCount(); ++i)
                              exploded += eggs.GetSpiders().Get(i)->GetExplosions();
                          explosions = exploded;
                          lastHits = now;
                          lastState = player->GetState();
                          ms += DUB_RUN_FRAME_MS;
                          return false;
                      }});
    // Played until just after the last hit: the exit ends the level soon
    // after.
    const std::vector<SRunFrame> frames = Play(level, recording, 200, events);
    events.pop_back();
    ASSERT_FALSE(level.IsUnloaded());
    if (dump)
        std::printf("explosions %u\n", explosions);

    // Each change on the beat the recording aims at.
    const struct
    {
        const char* m_Name;
        s32 m_Beat;
    } expected[] = {
        {"first sweep", 9}, {"first laser stun", 25}, {"first laser hit", 27}, {"second sweep", 46},
        {"death", 57},      {"egg phase", 71},        {"first egg", 2},        {"first spider", 3},
        {"egg stun", 27},   {"grid down", 31},        {"defeated", 42},        {"exit", 42},
    };
    ASSERT_EQ(std::size(expected), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(events[i].m_Name);
        EXPECT_STREQ(expected[i].m_Name, events[i].m_Name);
        EXPECT_EQ(expected[i].m_Beat, events[i].m_Beat);
    }
    // A hit in the first stun, the one death (a laser ball while the boss
    // drops them, not the beam: it was dodged both times) gives exactly that
    // hit back, then four dashes in the second stun; four in the egg phase's
    // stun, with no death among the eggs and spiders.
    const std::vector<std::string> expectedHits = {"intro 4", "laser 4", "laser 3", "laser 4", "laser 3", "laser 2",
                                                   "laser 1", "eggs 4",  "eggs 3",  "eggs 2",  "eggs 1",  "defeated 0"};
    EXPECT_EQ(hits, expectedHits);
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0], "laser 4 (was 3, laser state 4)");
    // Respawned on the other side of the arena from the ball.
    EXPECT_NEAR(test_objects::RunFrameAt(frames, 29000, DUB_RUN_FRAME_MS).m_X, 12.0f, 0.05f);
    // The gauge's target is the full bar again at once; the bar shown grows
    // back one eighth (51.75 px) at 32 px/s, about 1617 ms.
    EXPECT_FLOAT_EQ(gaugeAfterDeath, CAssetBossDub::GAUGE_FULL);
    ASSERT_FALSE(refill.empty());
    EXPECT_NEAR(refill.front(), CAssetBossDub::GAUGE_FULL - CAssetBossDub::GAUGE_EIGHTH, 0.5f);
    EXPECT_FLOAT_EQ(refill.back(), CAssetBossDub::GAUGE_FULL);
    const size_t growing = size_t(std::count_if(refill.begin(), refill.end(),
                                                [](f32 shown) { return shown < CAssetBossDub::GAUGE_FULL - 0.001f; }));
    EXPECT_NEAR(f32(growing * DUB_RUN_FRAME_MS), 1617.0f, 20.0f);
    // The seven eggs of the cycle hatched seven small spiders, each gone in
    // its explosion.
    EXPECT_EQ(explosions, 7u);
}

} // namespace
