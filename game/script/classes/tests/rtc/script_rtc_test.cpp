// game.CRTCPlayer against the level's real cut-scene player, in a test level
// with two sequences ("Opening" activates the activable "3:1" once
// complete): the class table, the live player only, Play by name in any
// letter case, replays, the activation once per run, and the refusals of a
// missing name and of an instance kept after its level.
#include "jx_script_classes/rtc/script_rtc.h"
#include "tests/support/script_level_fixture.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/rtc/game_rtc_player.h"

#include "jx_app/ops/game_ops.h"

namespace
{

using namespace game;
using ScriptClassesTest::ScriptLevel;

// The smallest player a level accepts: its hooks are empty and both queries answer false, so
// nothing the player does can influence the cut-scene timing checked here.
class CAssetPlayer : public CAsset, public ILevelPlayer
{
    JX_ASSET_CLASS(CAssetPlayer, CAsset)

public:
    void SetLevelCamera(CAsset*) override {}
    void ResetBeatTracking() override {}
    void EnableSpecialMoves() override {}
    void CreateActionSounds() override {}
    void FadeOutRunLoop() override {}
    void SelectUniverseSoundSet(u8) override {}
    void ApplySoundSet() override {}
    void StartSquash() override {}
    bool IsScriptedControl() const override { return false; }
    bool IsInputBlocked() const override { return false; }
};
JX_REGISTER_ASSET_CLASS(CAssetPlayer);

class CAssetCamera : public CAsset, public ILevelCamera
{
    JX_ASSET_CLASS(CAssetCamera, CAsset)

public:
    void SetLevelTarget(CAsset*) override {}
};
JX_REGISTER_ASSET_CLASS(CAssetCamera);

// "Opening" is sequence 0 and lasts 200 ms, two waits of 100 in one track; "second" is sequence 1
// with a single wait of 1000. The door 3:1 appears twice in the first: as an asset it holds while
// playing, and as the target it activates on completion.
const char* const kSequences =
    "<rtc>"
    "<sequence name=\"Opening\"><asset id=\"3:1\" name=\"door\"/><track>"
    "<action type=\"wait\" duration=\"100\"/><action type=\"wait\" duration=\"100\"/></track>"
    "<lua_to_activate asset_id=\"3:1\"/></sequence>"
    "<sequence name=\"second\"><track><action type=\"wait\" duration=\"1000\"/></track></sequence>"
    "</rtc>";

class RtcClass : public ScriptLevel
{
protected:
    // The sequence file must be written before EnterLevel, which loads it. The object list
    // supplies 3:1 as an activable, the id that "Opening" refers to.
    CLevel& EnterCutSceneLevel(const std::string& script = "")
    {
        m_World.WriteCompiled(test_assets::CLevelWorld::MapFile('A', "map0", "rtc_sequences.xmc"), kSequences);
        CLevel& level = EnterLevel(Asset("CAssetActivable", "3:1"), script);
        return level;
    }
    CRTCPlayer& Player() { return *m_Level->GetCutScenePlayer(); }
    // The unchecked cast relies on EnterCutSceneLevel having made 3:1 a CAssetActivable. The door
    // is looked up on every call, so no pointer outlives its level.
    CAssetActivable* Door()
    {
        return static_cast<CAssetActivable*>(m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId("3:1"), 0));
    }
    // Each frame is 17 ms: 7 frames make 119 ms, past the first wait of "Opening", and 12 or more
    // pass its full 200.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_Level->Update(17);
        }
    }
};

TEST_F(RtcClass, TableAndTheLivePlayerOnly)
{
    for (const char* field : {"GetInstance", "IsComplete", "Play"})
    {
        EXPECT_EQ(Text(std::string("type(game__CRTCPlayer.") + field + ")"), "function") << field;
    }
    EXPECT_EQ(Text("game__CRTCPlayer.__ParentName"), "");
    EXPECT_TRUE(IsNil("game.CRTCPlayer.GetInstance()"));
    EnterCutSceneLevel();
    ASSERT_NE(m_Level->GetCutScenePlayer(), nullptr);
    EXPECT_EQ(CRTCPlayer::GetInstance(), m_Level->GetCutScenePlayer());
    // Every GetInstance call hands out a new Lua value, yet entry 1 is equal in both, so scripts
    // cannot compare players with rawequal.
    EXPECT_TRUE(Bool("not rawequal(game.CRTCPlayer.GetInstance(), game.CRTCPlayer.GetInstance())"));
    EXPECT_TRUE(Bool("game.CRTCPlayer.GetInstance()[1] == game.CRTCPlayer.GetInstance()[1]"));
    EXPECT_EQ(Player().GetSequences().GetCount(), 2u);
    Run("kept = game.CRTCPlayer.GetInstance() kept:Play('second')");
    EXPECT_EQ(Player().GetCurrent(), 1);
    // The level goes, the kept instance is refused: nil, no call.
    m_Level.reset();
    EXPECT_EQ(CRTCPlayer::GetInstance(), nullptr);
    EXPECT_TRUE(IsNil("game.CRTCPlayer.GetInstance()"));
    EXPECT_TRUE(IsNil("kept:IsComplete()"));
    Run("kept:Play('Opening')");
}

TEST_F(RtcClass, PlayAndIsCompleteAsAScriptSeesThem)
{
    CLevel& level = EnterCutSceneLevel();
    (void)level;
    Run("rtc = game.CRTCPlayer.GetInstance()");
    struct SRow
    {
        const char* m_Call;
        s32 m_Current;
        bool m_Complete;
    };
    // The rows share one player, and each starts from the state the row before left. The refused
    // calls therefore keep sequence 1 running, while an unknown name stops it and leaves -1, which
    // counts as complete. The number 7 is accepted as the text "7", which names no sequence.
    const SRow rows[] = {
        {"rtc:Play('OPENING')", 0, false},
        {"rtc:Play('Second')", 1, false},
        {"rtc:Play('nothing')", -1, true},
        {"rtc:Play('second')", 1, false},
        // A missing name is refused: no change.
        {"rtc:Play()", 1, false},
        {"rtc:Play(nil)", 1, false},
        {"rtc:Play({})", 1, false},
        {"rtc:Play(7)", -1, true},
    };
    for (const SRow& row : rows)
    {
        Run(row.m_Call);
        EXPECT_EQ(Player().GetCurrent(), row.m_Current) << row.m_Call;
        EXPECT_EQ(Bool("rtc:IsComplete()"), row.m_Complete) << row.m_Call;
    }
    // The current one again starts from its first action.
    Run("rtc:Play('opening')");
    // 119 ms finish the first wait but not the second, so the track stands at action 1 before the
    // replay puts it back to 0.
    Frames(7);
    EXPECT_EQ(Player().GetCurrentSequence()->GetTrack(0)->m_Current, 1);
    Run("rtc:Play('opening')");
    EXPECT_EQ(Player().GetCurrentSequence()->GetTrack(0)->m_Current, 0);
    EXPECT_TRUE(Door()->IsHeld());
}

TEST_F(RtcClass, EveryTrueAnswerOfOneRunActivatesOnce)
{
    EnterCutSceneLevel();
    Run("rtc = game.CRTCPlayer.GetInstance() rtc:Play('Opening')");
    // Complete, not stopped yet by the level's update: the script polls.
    Player().GetCurrentSequence()->UpdateTracks(100);
    // Advancing the tracks directly brings the sequence to its 200 ms without the level's update,
    // which would stop it at once. This keeps a finished sequence current while the script asks.
    Player().GetCurrentSequence()->UpdateTracks(100);
    EXPECT_TRUE(Bool("rtc:IsComplete()"));
    EXPECT_TRUE(Door()->IsActive());
    // Switched off by hand so that a second activation would show: the two further true answers
    // must leave the door inactive.
    Door()->Deactivate();
    EXPECT_TRUE(Bool("rtc:IsComplete() and rtc:IsComplete()"));
    EXPECT_FALSE(Door()->IsActive());
    // The level's update stops it; a new run activates again.
    Frames(1);
    EXPECT_EQ(Player().GetCurrent(), -1);
    EXPECT_FALSE(Door()->IsHeld());
    Run("rtc:Play('opening')");
    EXPECT_FALSE(Bool("rtc:IsComplete()"));
    // 238 ms run the new sequence to its end inside the level's update. The door becoming active
    // again shows that the once-only rule is renewed by each Play.
    Frames(14);
    EXPECT_TRUE(Bool("rtc:IsComplete()"));
    EXPECT_TRUE(Door()->IsActive());
}

TEST_F(RtcClass, TheLevelScriptPlaysTheOpeningThroughTheClass)
{
    EnterCutSceneLevel("game.CRTCPlayer.GetInstance():Play('opening')");
    EXPECT_EQ(Player().GetCurrent(), 0);
    EXPECT_TRUE(Door()->IsHeld());
    // 85 ms, still within the first wait, so the door is held but not yet activated.
    Frames(5);
    EXPECT_FALSE(Door()->IsActive());
    // Now 255 ms in total, past the 200. No script asks IsComplete here, so the level's update
    // alone has to activate the door, release it and clear the current sequence.
    Frames(10);
    EXPECT_EQ(Player().GetCurrent(), -1);
    EXPECT_TRUE(Door()->IsActive());
    EXPECT_FALSE(Door()->IsHeld());
}

} // namespace
