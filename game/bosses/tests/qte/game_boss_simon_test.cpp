// The call-and-response boss and its battle in the bosses' test level: the
// intro's quake, a bar's demonstration and repetition, the progress and its
// stages, the outro that hands over to the kung-fu boss, and the generator.
#include "jx_bosses/qte/game_boss_kungfu.h"
#include "jx_bosses/qte/game_boss_simon.h"
#include "jx_bosses/qte/game_simon_battle.h"

#include "tests/support/game_qte_level.h"

#include "jx_player/movement/game_player_movement.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/settings/game_settings_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_bosses::QteLevel;
using test_bosses::QteObject;
using test_bosses::QteSetting;

u64 SimonTestCounter()
{
    return 0x0000000100000001ull;
}

u32 SimonActionOfKind(s32 kind)
{
    switch (kind)
    {
    case 1:
        return eActionJump;
    case 2:
        return eActionDash;
    case 4:
        return eActionSlam;
    default:
        return eActionPulse;
    }
}

class SimonBoss : public QteLevel
{
protected:
    SimonBoss()
    {
        SetPlayerCounterSource(&SimonTestCounter);
        m_Notifications = std::make_unique<CHudNotificationManager>();
    }
    ~SimonBoss() override { SetPlayerCounterSource(nullptr); }

    CAssetBossSimon& LoadBoss(const char* next = "30:30")
    {
        Load(QteObject("CAssetBossKungfu", "30:30") +
             QteObject("CAssetBossSimon", "31:31", QteSetting("boss_kung_fu", "asset", next)));
        return *Find<CAssetBossSimon>("31:31");
    }
    // The boss in its battle, right after the beat of a bar's step 0.
    CAssetBossSimon& InBattle()
    {
        CAssetBossSimon& boss = LoadBoss();
        boss.Activate();
        EXPECT_TRUE(RunUntil([&] { return boss.m_Phase == CAssetBossSimon::ePhaseBattle; }));
        ToBarStart();
        return boss;
    }
    CSimonBossBattle& Battle(CAssetBossSimon& boss) { return *boss.m_Battle; }
    // Frames to the bar's judgement, pressing what the pattern asks on the
    // beat (press(slot, step) may change it: 0 presses nothing).
    void PlayBar(CAssetBossSimon& boss, const std::function<u32(u32, s32)>& press)
    {
        CSimonBossBattle& battle = Battle(boss);
        ASSERT_TRUE(RunUntil([&] { return battle.m_PlayerTurn == 1; }));
        std::vector<bool> done(8, false);
        for (u32 i = 0; i < 1000 && battle.m_PlayerTurn == 1; ++i)
        {
            const s32 slot = (Clock().GetTickedBeat() & 15) - 7;
            if (slot >= 0 && slot < 8 && Clock().IsOnBeat() && !done[slot])
            {
                done[slot] = true;
                const u32 action = press(u32(slot), battle.PatternStep(u32(slot)));
                Frame(action != 0 ? std::set<u32>{action} : std::set<u32>{});
                continue;
            }
            Frame();
        }
    }
    static u32 AsAsked(u32, s32 step) { return step != 0 ? SimonActionOfKind(step) : 0; }
    std::string LastNotification() const
    {
        const u32 n = m_Notifications->GetCount();
        return n != 0 ? m_Notifications->Get(n - 1).m_Text : "";
    }

    std::unique_ptr<CHudNotificationManager> m_Notifications;
};

TEST_F(SimonBoss, PhasesAreBuiltActiveAndTheDescriptionDisablesThem)
{
    CAssetBossSimon built;
    EXPECT_TRUE(built.m_Intro->m_Enabled && built.m_Battle->m_Enabled && built.m_Outro->m_Enabled);
    EXPECT_TRUE(built.IsA(CAssetActivable::CLASS_ID));
    CAssetBossSimon& boss = LoadBoss();
    EXPECT_FALSE(boss.m_Intro->m_Enabled || boss.m_Battle->m_Enabled || boss.m_Outro->m_Enabled);
    EXPECT_EQ(Find<CAssetBossKungfu>("30:30"), boss.m_NextBoss);
    EXPECT_EQ(CAssetBossSimon::ePhaseNone, boss.m_Phase);
}

TEST_F(SimonBoss, TheIntroQuakesForFourBeatsThenTheBattleStarts)
{
    CAssetBossSimon& boss = LoadBoss();
    ToBarStart();
    CAssetCamera* camera = AssetAs<CAssetCamera>(m_Level->GetCamera());
    ASSERT_NE(nullptr, camera);
    boss.Activate();
    EXPECT_TRUE(boss.m_Intro->m_Enabled);
    // The behaviour runs from the frame after it was switched on.
    ASSERT_TRUE(RunUntil([&] { return m_World.m_Services.Count("sfx TRA1") == 1; }, 3));
    EXPECT_FLOAT_EQ(0.2f, camera->GetRig().m_ShakeScale);
    const u32 start = m_Elapsed;
    ASSERT_TRUE(RunUntil([&] { return boss.m_Phase == CAssetBossSimon::ePhaseBattle; }));
    EXPECT_NEAR(2000.0, double(m_Elapsed - start), 30.0);
    EXPECT_FLOAT_EQ(0.3f, camera->GetRig().m_ShakeScale);
    EXPECT_FALSE(boss.m_Intro->m_Enabled);
    EXPECT_TRUE(boss.m_Battle->m_Enabled);
    EXPECT_EQ(1u, m_World.m_Services.Count("loop ZIC1"));

    // A second intro plays neither "TRA1" nor the quake again; the wait follows.
    const size_t sounds = SoundCount();
    boss.SetPhase(CAssetBossSimon::ePhaseIntro);
    RunUntil([&] { return boss.m_Phase == CAssetBossSimon::ePhaseBattle; });
    EXPECT_EQ(1u, m_World.m_Services.Count("sfx TRA1"));
    // Only the battle's first pattern sound follows.
    ASSERT_EQ(sounds + 1, SoundCount());
    EXPECT_EQ("SQ", Sounds(sounds).front().substr(0, 2));
}

TEST_F(SimonBoss, ABarIsDemonstratedThenRepeatedOnTheBeat)
{
    CAssetBossSimon& boss = InBattle();
    CSimonBossBattle& battle = Battle(boss);
    // The bar's step 0 has just played the pattern's sound and step.
    const std::vector<std::string> atStart = Sounds();
    ASSERT_FALSE(atStart.empty());
    EXPECT_EQ(std::string("SQ0") + char('1' + battle.m_Pattern), atStart.back());
    const size_t rumbles = m_Keys.m_Rumbles.size();
    // Steps 1..7: the pattern's glyphs appear one by one; a rumble per action.
    ASSERT_TRUE(RunUntil([&] { return (Clock().GetBeatCounter() & 15) == 7; }));
    const auto shown = std::vector<s32>(battle.m_Shown, battle.m_Shown + 8);
    std::vector<s32> pattern;
    u32 actions = 0;
    for (u32 i = 0; i < 8; ++i)
    {
        pattern.push_back(battle.PatternStep(i));
        actions += i > 0 && pattern.back() != 0 ? 1 : 0;
    }
    EXPECT_EQ(pattern, shown);
    EXPECT_EQ(actions, m_Keys.m_Rumbles.size() - rumbles);
    EXPECT_EQ("150 1.0 0.2", m_Keys.m_Rumbles.back());
    EXPECT_EQ(0, battle.m_PlayerTurn);

    // Glyphs on the timeline, the keyboard's key texts otherwise.
    const auto draws = Hud(boss);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ("timeline", draws.front().m_Name);
    const u32 glyphs = u32(std::count_if(shown.begin(), shown.end(), [](s32 k) { return k != 0; }));
    EXPECT_EQ(1 + glyphs + 2, draws.size());

    PlayBar(boss, &SimonBoss::AsAsked);
    EXPECT_EQ(10, battle.m_Progress);
    EXPECT_EQ("SUCC", Sounds().back());
    EXPECT_EQ("text#" + std::to_string(0x2814009), LastNotification());
}

TEST_F(SimonBoss, PressesOnTheTimelineAreJudgedStepByStep)
{
    CAssetBossSimon& boss = InBattle();
    CSimonBossBattle& battle = Battle(boss);
    // A pattern with rests and a jump: 0 1 0 5 0 1 0 0 (stage 0, pattern 0).
    ASSERT_TRUE(RunUntil([&] { return battle.m_PlayerTurn == 1; }));
    battle.m_Stage = 0;
    battle.m_Pattern = 0;
    const size_t sounds = SoundCount();
    std::vector<bool> done(8, false);
    while (battle.m_PlayerTurn == 1)
    {
        const s32 slot = (Clock().GetTickedBeat() & 15) - 7;
        if (slot < 0 || slot >= 8 || !Clock().IsOnBeat() || done[slot])
        {
            Frame();
            continue;
        }
        done[slot] = true;
        switch (slot)
        {
        case 0: // a dash on a rest
            Frame({eActionDash});
            break;
        case 1: // jump asked: the jump counts, the dash with it is not handled
            Frame({eActionJump, eActionDash});
            break;
        case 3: // pulse asked, nothing pressed: a miss
            Frame();
            break;
        case 5: // jump asked, dash pressed: a failure
            Frame({eActionDash});
            break;
        default:
            Frame();
            break;
        }
        if (slot == 3)
        {
            // The miss is judged at the window's end.
            RunUntil([&] { return battle.m_CrossTimers[3] > 0; }, 80);
            EXPECT_GT(battle.m_CrossTimers[3], 900);
            bool cross = false;
            for (const auto& draw : Hud(boss))
            {
                cross = cross || draw.m_Name == "cross";
            }
            EXPECT_TRUE(cross);
        }
    }
    const std::vector<std::string> played = Sounds(sounds);
    EXPECT_EQ((std::vector<std::string>{"DAS3", "JUMP", "FAIL", "FAIL", "ECHC"}), played);
    EXPECT_EQ(0, battle.m_Progress);
    EXPECT_EQ("text#" + std::to_string(0x2814008), LastNotification());
}

TEST_F(SimonBoss, ProgressStagesAndFloors)
{
    CAssetBossSimon& boss = InBattle();
    CSimonBossBattle& battle = Battle(boss);
    battle.m_Progress = 30;
    PlayBar(boss, &SimonBoss::AsAsked);
    EXPECT_EQ(40, battle.m_Progress);
    EXPECT_EQ("text#" + std::to_string(0x281400E), LastNotification());
    EXPECT_EQ(0, battle.m_Stage);
    ASSERT_TRUE(RunUntil([&] { return battle.m_PlayerTurn == 0 && (Clock().GetBeatCounter() & 15) == 0; }));
    EXPECT_EQ(1, battle.m_Stage);
    EXPECT_FLOAT_EQ(0.4f, boss.m_Redness);
    // A failed bar in stage 1 stops at its floor.
    PlayBar(boss, [](u32, s32) { return u32(eActionSlam); });
    EXPECT_EQ(33, battle.m_Progress);
    EXPECT_EQ(1, battle.m_Stage);
}

TEST_F(SimonBoss, AtAHundredTheOutroHandsOverToTheKungfuBoss)
{
    CAssetBossSimon& boss = InBattle();
    auto* kungfu = Find<CAssetBossKungfu>("30:30");
    CSimonBossBattle& battle = Battle(boss);
    // After this bar's judgement, the last stage at a hundred.
    ASSERT_TRUE(RunUntil([&] { return battle.m_PlayerTurn == 1; }));
    ASSERT_TRUE(RunUntil([&] { return battle.m_PlayerTurn == 0; }));
    battle.m_Stage = 2;
    battle.m_Progress = 100;
    const size_t sounds = SoundCount();
    ASSERT_TRUE(RunUntil([&] { return !boss.IsActive(); }));
    EXPECT_EQ(CAssetBossSimon::ePhaseOutro, boss.m_Phase);
    const std::vector<std::string> played = Sounds(sounds);
    ASSERT_GE(played.size(), 2u);
    EXPECT_EQ("FX01", played[played.size() - 2]);
    EXPECT_EQ("FX02", played.back());
    EXPECT_FALSE(boss.m_Battle->m_Enabled || boss.m_Outro->m_Enabled);
    EXPECT_TRUE(kungfu->IsActive());
    EXPECT_EQ(CAssetBossKungfu::eRunning, kungfu->m_State);
    EXPECT_EQ(1u, m_World.m_Services.Count("loop ZIC2"));
}

TEST_F(SimonBoss, TheNextBossMustBeAnActivableAsset)
{
    const struct
    {
        const char* m_Next;
        bool m_Found;
    } rows[] = {{"30:30", true}, {"2:2", false}, {"0", false}, {"77:77", false}};
    for (const auto& row : rows)
    {
        m_Level.reset();
        CAssetBossSimon& boss = LoadBoss(row.m_Next);
        EXPECT_EQ(row.m_Found, boss.m_NextBoss != nullptr) << row.m_Next;
        boss.Activate();
        // Ends without a model ("body" material skipped) and without a next boss.
        boss.EndFight();
        EXPECT_FALSE(boss.IsActive());
        boss.SetRedness(0.5f);
        EXPECT_FLOAT_EQ(0.5f, boss.m_Redness);
    }
}

TEST_F(SimonBoss, SoundsOfPatternsAndActions)
{
    CAssetBossSimon& boss = LoadBoss();
    size_t sounds = SoundCount();
    boss.PlayPatternSound(2, 1);
    boss.PlayPatternSound(0, 0);
    boss.PlayPatternSound(6, 2);
    EXPECT_EQ((std::vector<std::string>{"SQ11", "SQ01", "SQ23"}), Sounds(sounds));
    // "DAS2" holds the action sounds back until the cool-down reaches the window.
    sounds = SoundCount();
    boss.PlayActionSound(CAssetBossSimon::eDash);
    boss.PlayActionSound(CAssetBossSimon::eJump);
    boss.Update(899);
    boss.PlayActionSound(CAssetBossSimon::eJump);
    boss.Update(1);
    boss.PlayActionSound(CAssetBossSimon::ePulse);
    EXPECT_EQ((std::vector<std::string>{"DAS2", "DAS1"}), Sounds(sounds));
    // Slam shows the slam face, any other reaction the normal one.
    boss.React(CAssetBossSimon::eSlam);
    EXPECT_TRUE(boss.m_SlamFace);
    boss.React(CAssetBossSimon::eFailure);
    EXPECT_FALSE(boss.m_SlamFace);
}

TEST_F(SimonBoss, PatternsComeFromTheGenerator)
{
    CSimonBossBattle& battle = Battle(LoadBoss());
    battle.m_Random.Seed(1, 5);
    EXPECT_EQ(65541u, battle.NextRandom());
    EXPECT_EQ(65546u, battle.m_Random.GetS1());
    // Whatever the counter, the first pattern after entering is not pattern 0.
    for (u64 counter : {0ull, 1ull, 0x5174A3C9ull, 123456789ull, 0xFFFFFFFFull})
    {
        static u64 s_Counter;
        s_Counter = counter;
        SetPlayerCounterSource([] { return s_Counter; });
        battle.m_Progress = 0;
        battle.OnEnter();
        EXPECT_NE(0, battle.m_Pattern) << counter;
    }
}

TEST_F(SimonBoss, BeatsOutsideTheEightSlotsChangeNothing)
{
    CSimonBossBattle& battle = Battle(LoadBoss());
    battle.m_Demonstrating = true;
    battle.m_PlayerTurn = 0;
    const size_t rumbles = m_Keys.m_Rumbles.size();
    std::fill(std::begin(battle.m_Shown), std::end(battle.m_Shown), 9);
    for (u8 step = 8; step < 15; ++step)
    {
        battle.OnBeat(step);
    }
    EXPECT_EQ(std::vector<s32>(8, 9), std::vector<s32>(battle.m_Shown, battle.m_Shown + 8));
    EXPECT_EQ(rumbles, m_Keys.m_Rumbles.size());
    battle.RecordStep(CAssetBossSimon::eFailure, 8);
    EXPECT_EQ(std::vector<s32>(8, 0), std::vector<s32>(battle.m_CrossTimers, battle.m_CrossTimers + 8));
}

} // namespace
