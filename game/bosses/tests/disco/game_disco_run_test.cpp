// A replayed run through the disco arena D3, headless: its level list and
// the boss's description from the game data's texts, the boss's model and
// animations as the build writes them, the player's body in the physics
// world, an input recording replayed over scripted pads at fixed 10 ms
// frames.
#include "tests/support/game_disco_level.h"
#include "tests/support/game_run_doubles.h"

#include "jx_player/movement/game_player_movement.h"
#include "jx_player/tuning/game_player_tuning.h"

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

// Plays a recorded fight from the first phase to the open exit and checks when things happened.
// The fixture pins down what could vary between runs: the level, the tuning, the input devices and
// this constant counter, handed to the player as its counter source. Play runs the recording
// through the level while a list of named conditions notes the time at which each is met. The test
// then compares these times with a table and checks the hit counts around the one death.
u64 DiscoRunCounter()
{
    return 0x0004000300020001ull;
}

class DiscoRun : public test_disco::DiscoBossLevel
{
protected:
    DiscoRun()
    {
        test_objects::LinkRunClasses();
        Rocks();
        // The player reads the pads through the input manager.
        SetPlayerActionHost(nullptr);
        std::string level = test_objects::WithRunPlayer(
            test_disco::DiscoData("packages/data/themes/theme_D/maps/demo_disco_boss/level.xml"));
        // The demo map's text is compiled as the bosses level of theme A, and that theme is the
        // one Select picks below.
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "bosses", "level.xmc"), level);
        m_World.m_Data.AddDescriptions(test_disco::DiscoData("common/assets/descriptions/bosses_disco.xml"));
        m_World.m_Data.AddDescriptions(test_objects::RUN_PLAYER_DESCRIPTION);
        m_World.Select('A', 0);
        // The tuning is shared by the whole program, so values left by an earlier test would shift
        // the replayed run.
        CPlayerTuning::Get().ResetToProgramStart();
        auto input = std::make_unique<CRunInput>();
        m_Devices = input.get();
        // The manager owns the devices from here on; m_Devices is a plain pointer for feeding them
        // and is valid only while m_Input lives.
        m_Input = std::make_unique<CInputManager>(std::move(input));
        SetPlayerCounterSource(&DiscoRunCounter);
    }
    ~DiscoRun() override
    {
        // The level belongs to the base class and would outlive m_Input, a member of this class,
        // although its player reads the pads through it. So it is destroyed here by hand.
        m_Level.reset();
        SetPlayerCounterSource(nullptr);
    }

    std::vector<SRunFrame> Play(const std::string& recording, u32 tailMs, std::vector<SRunEvent>& events)
    {
        // Any value of the variable, even an empty one, turns the dump on.
        const bool dump = std::getenv("JX_DISCO_RUN_DUMP") != nullptr;
        if (dump)
        {
            // The dump rides along as a condition that is asked while the run plays and answers
            // false, so it never counts as having happened.
            events.push_back({"dump", [this]
                              {
                                  Dump();
                                  return false;
                              }});
        }
        std::vector<SRunFrame> frames = test_objects::PlayRun(
            *m_Level, test_objects::ParseRecording(recording), tailMs, m_FrameMs, *m_Input,
            [this](const SInputEvent& e) { test_objects::ApplyRunInput(e, *m_Devices, *m_Input); }, events,
            dump ? 250 : 0);
        if (dump)
        {
            // Taken off again, because the caller removes its own last event and then matches the
            // list with its table.
            events.pop_back();
        }
        return frames;
    }
    void Dump()
    {
        m_DumpMs += m_FrameMs;
        if (m_DumpMs % 100 != 0)
            return;
        CAssetBossDisco& boss = Boss();
        const CPhysicBody* body = boss.GetPhysic()->FindBody("dummy_colision_body");
        const CKVector3 at = Player().GetWorldPosition();
        std::printf("  %6u beat %3d | boss ph %d p1 %2d hits %u | body %6.2f %5.2f | p2 st %d pos %u left %u | "
                    "player st %2d %7.2f %6.2f fails %u\n",
                    m_DumpMs, Clock().GetBeatCounter(), boss.GetPhase(), Phase1().GetState(),
                    u32(Phase1().GetHitCount()), body->m_Body->GetPosition().x, body->m_Body->GetPosition().y,
                    Phase2().GetState(), u32(Phase2().GetPosition()), Phase2().GetHitsLeft(), s32(Player().GetState()),
                    at.x, at.z, Player().m_FailCount);
    }

    CRunInput* m_Devices = nullptr;
    std::unique_ptr<CInputManager> m_Input;
    u32 m_DumpMs = 0;
};

TEST_F(DiscoRun, PoundsDodgesTheWebAndDashesThroughPhaseTwoToTheOpenExit)
{
    m_Level = std::make_unique<CLevel>();
    m_Level->Enter();
    ASSERT_TRUE(m_Level->IsLoaded());
    m_Level->OnLoaded();
    ASSERT_NE(nullptr, AssetAs<test_objects::CAssetRunPlayer>(m_Level->GetPlayer()));
    CAssetBossDisco& boss = Boss();
    CDiscoBossPhase1& phase1 = Phase1();
    CDiscoBossPhase2& phase2 = Phase2();
    auto* wall = Find<CAssetWallNoWallJump>("40:40");
    ASSERT_NE(nullptr, wall);
    ASSERT_NE(nullptr, Exit());
    const CAssetPlayer& player = Player();
    // The hits left on the frames before and after the death.
    u32 leftBeforeDeath = 0;
    u32 leftAfterDeath = 0;
    u32 lastLeft = 0;
    // Keeps whatever count phase two holds before its entry from passing as the first hit.
    bool inPhase2 = false;
    std::vector<SRunEvent> events = {
        {"phase 1", [&] { return boss.GetPhase() == CAssetBossDisco::ePhaseOne; }},
        {"hit 1", [&] { return phase1.GetHitCount() >= 1; }},
        {"hit 2", [&] { return phase1.GetHitCount() >= 2; }},
        {"hit 3", [&] { return phase1.GetHitCount() >= 3; }},
        {"web", [&] { return phase1.GetState() == CDiscoBossPhase1::eWebLeft; }},
        {"phase 2", [&] { return boss.GetPhase() == CAssetBossDisco::ePhaseTwo; }},
        {"walls on", [&] { return wall->IsBoxOn(); }},
        {"first phase-2 hit", [&] { return inPhase2 && phase2.GetHitsLeft() < 30; }},
        {"death", [&] { return player.m_FailCount > 0; }},
        {"defeated", [&] { return boss.GetPhase() == CAssetBossDisco::ePhaseDefeated; }},
        {"exit", [&] { return m_Level->IsExitActive(); }},
        {"phase 2 sample",
         [&]
         {
             inPhase2 = boss.GetPhase() == CAssetBossDisco::ePhaseTwo;
             const u32 left = inPhase2 ? phase2.GetHitsLeft() : 0;
             // At the first sample with a death, lastLeft still has the previous sample's count. A
             // leftAfterDeath of 0 means not yet taken, which works because the count after this
             // death is 28.
             if (player.m_FailCount == 1 && leftAfterDeath == 0)
             {
                 leftBeforeDeath = lastLeft;
                 leftAfterDeath = left;
             }
             lastLeft = left;
             return false;
         }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/d3_disco_boss.rec");
    ASSERT_FALSE(recording.empty());
    const std::vector<SRunFrame> frames = Play(recording, 2000, events);
    events.pop_back();
    ASSERT_FALSE(frames.empty());

    // Each step of the fight on the beat (of its phase's clock) it falls on.
    const struct
    {
        const char* m_Name;
        // The hits lie 8000 ms apart, one bar of sixteen 500 ms steps. The web at 28000 and phase
        // two at 32000 are steps 0 and 8, so hit 1, 5430 ms after the bar start at 4000, falls
        // into the stun between steps 8 and 12. The walls' boxes follow phase two by one frame.
        s32 m_Ms;
    } expected[] = {
        {"phase 1", 4000}, {"hit 1", 9430},      {"hit 2", 17430},    {"hit 3", 25430},
        {"web", 28000},    {"phase 2", 32000},   {"walls on", 32010}, {"first phase-2 hit", 36160},
        {"death", 48250},  {"defeated", 282160}, {"exit", 282160},
    };
    ASSERT_EQ(std::size(expected), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(events[i].m_Name);
        EXPECT_STREQ(expected[i].m_Name, events[i].m_Name);
        EXPECT_GE(events[i].m_Ms, 0) << "never happened";
        // 60 ms is six frames and far less than a 500 ms step, so an event that slips by one step
        // fails.
        EXPECT_NEAR(expected[i].m_Ms, events[i].m_Ms, 60);
    }
    // The one death, under a landing in phase 2, gave exactly one hit back.
    EXPECT_EQ(1u, player.m_FailCount);
    EXPECT_EQ(27u, leftBeforeDeath);
    EXPECT_EQ(28u, leftAfterDeath);
    // Won: no hits left, no phase on, the exit reached.
    EXPECT_EQ(0u, phase2.GetHitsLeft());
    EXPECT_FALSE(phase1.IsEnabled() || phase2.IsEnabled());
    EXPECT_FLOAT_EQ(433.0f, boss.GetGaugeTarget());
    EXPECT_TRUE(m_Level->IsExitActive());
    EXPECT_EQ(CLevel::eEnding, m_Level->GetPlayState()) << "the exit ends the level";
    EXPECT_TRUE(player.IsHeld());
}

} // namespace
