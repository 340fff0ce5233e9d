// game.CLevel over a level entered by its own loading: the table's shape,
// the live level only, the overload choice of the transition and the tempo
// methods, quantised ambient loops, the unsigned milliseconds, the flags,
// the camera calls with and without a level camera, the refusals of
// missing texts, absent objects and full lists, and a script.lua whose
// transition and ambient loop the beat clock carries out on their steps.
#include "jx_script_classes/level/script_level.h"
#include "tests/support/script_level_fixture.h"

#include "jx_bosses/disco/game_boss_disco.h"
#include "jx_bosses/electro/game_boss_electro.h"

#include "jx_assets/camera/game_asset_camera_objects.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/settings/game_settings_block.h"

#include <set>
#include <vector>

namespace
{

using namespace game;
using ScriptClassesTest::ScriptLevel;

// The player is the game's own (the class binding links it).

class CAssetCamera : public CAsset, public ILevelCamera
{
    // A minimal level camera. It ignores its target, because the camera tests read their results
    // from the camera rig and not from this object.
    JX_ASSET_CLASS(CAssetCamera, CAsset)

public:
    void SetLevelTarget(CAsset*) override {}
};
JX_REGISTER_ASSET_CLASS(CAssetCamera);

// Counts its resets, so a test can tell a call that reached the elevator from one that was
// refused. The reset does nothing else; in particular it stops no sound.
class CAssetElevator : public CAssetActivable, public ILevelElevator
{
    JX_ASSET_CLASS(CAssetElevator, CAssetActivable)

public:
    void ResetElevator() override { ++m_Resets; }

    int m_Resets = 0;
};
JX_REGISTER_ASSET_CLASS(CAssetElevator);

// Records what the script calls do to it: how often it was deactivated, and each visibility value
// in the order received.
class CAssetGreenScreenMiniGame : public CAssetActivable, public ILevelGreenScreenStage
{
    JX_ASSET_CLASS(CAssetGreenScreenMiniGame, CAssetActivable)

public:
    void Deactivate() override
    {
        ++m_Deactivations;
        // The base call is still needed after counting, since the test also expects m_Active to
        // have been cleared.
        CAssetActivable::Deactivate();
    }
    void SetStageVisible(bool visible) override { m_Shown.push_back(visible); }
    int m_Deactivations = 0;
    std::vector<bool> m_Shown;
};
JX_REGISTER_ASSET_CLASS(CAssetGreenScreenMiniGame);

// A Lua-script object without snippets: the class binding knows it by its
// class id only.
class CAssetLuaScript : public CAssetActivable
{
    JX_ASSET_CLASS(CAssetLuaScript, CAssetActivable)
};
JX_REGISTER_ASSET_CLASS(CAssetLuaScript);

// Adds a readable form of the clock's transition request, so a whole request can be compared as
// one string.
class LevelClass : public ScriptLevel
{
protected:
    // The transition request the clock holds, as "music second sound s1 s2 s3 s4".
    std::string Transition()
    {
        // Four characters and the terminator; the buffer is reused for each of the three codes.
        char text[5];
        std::string out;
        for (u32 code : {Clock().GetMusicCode(), Clock().GetSecondMusicCode(), Clock().GetTransitionSoundCode()})
        {
            FourCCToText(code, text);
            // The space is added even for an empty code, so a request without second music shows
            // two spaces in a row, as in "LOOP  SWAP".
            out += std::string(text) + " ";
        }
        for (u32 i = 0; i < 4; ++i)
        {
            // All four step slots are printed, with a space only between them; a slot that was not
            // given reads 255.
            out += std::to_string(Clock().GetStartSteps()[i]) + (i < 3 ? " " : "");
        }
        return out;
    }
};

TEST_F(LevelClass, TableHoldsOneStaticAndSixtyFiveRegistrationsUnderFortySevenNames)
{
    const auto& counts = KScript::LuaBinding<CLevel>::GetCounts();
    EXPECT_EQ(counts.m_StaticMethods, 1u);
    EXPECT_EQ(counts.m_Methods, 65u);
    EXPECT_EQ(counts.m_Properties, 0u);
    const std::vector<std::string> names = MethodNames<CLevel>();
    ASSERT_EQ(names.size(), 65u);
    // The set drops repeated names. The four names counted below take 8 + 4 + 2 + 2 = 16 of the 65
    // registrations, which leaves 49 under the other 43 names, so some of those are overloaded
    // too. Adding an overload changes the 65 but not the 47; adding a new name changes both.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 47u);
    // The first and last names pin the two ends of the registration order.
    EXPECT_EQ(names.front(), "GetCurrentLevelName");
    EXPECT_EQ(names.back(), "StopIncInGameTime");
    std::map<std::string, int> overloads;
    for (const std::string& n : names)
        ++overloads[n];
    EXPECT_EQ(overloads["StartTransitionWithTempoLua"], 8);
    EXPECT_EQ(overloads["PlaySoundOnTempo"], 4);
    EXPECT_EQ(overloads["AddAmbientSound"], 2);
    EXPECT_EQ(overloads["StopAmbientSound"], 2);
    EXPECT_EQ(std::vector<std::string>{"GetInstance"}, StaticNames<CLevel>());
    EXPECT_EQ(Text("game.CLevel.__ParentName"), "");
    EXPECT_TRUE(IsNil("game.CLevel()"));
}

TEST_F(LevelClass, OnlyTheLiveLevelAnswers)
{
    EXPECT_TRUE(IsNil("game.CLevel.GetInstance()"));
    CLevel& level = EnterLevel("");
    // Each call wraps the level anew, so scripts cannot compare two results by raw identity.
    EXPECT_TRUE(Bool("not rawequal(game.CLevel.GetInstance(), game.CLevel.GetInstance())"));
    EXPECT_TRUE(Bool("game.CLevel.GetInstance()[1] ~= nil"));
    // Two routes to the same level: a wrapper kept in a global and the class table itself. The
    // flag set through Menu and read back through kept shows that both reach one object.
    Run("kept = game.CLevel.GetInstance() Menu = game.CLevel");
    Run("Menu:SetFlashTutoCommandStartAnim(true)");
    EXPECT_TRUE(Bool("kept:GetFlashTutoCommandStartAnim()"));
    // The pause menu's "Quit" then "Resume": the quit request stays and the
    // level plays again.
    level.Pause();
    ASSERT_TRUE(level.IsLevelPaused());
    Run("kept:Quit() kept:Resume()");
    EXPECT_TRUE(level.IsQuitRequested());
    EXPECT_FALSE(level.IsLevelPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::ePlaying);
    Run("kept:RestartLevel()");
    EXPECT_TRUE(level.IsRestartRequested());
    // A level without them hands out none of its objects.
    EXPECT_TRUE(IsNil("kept:GetAssetPlayer()"));
    EXPECT_TRUE(IsNil("kept:GetAssetBossElectro()"));
    EXPECT_TRUE(IsNil("kept:GetThisScript()"));
    // Destroys the level while the Lua globals still refer to it; from here on the kept wrapper
    // has to be refused.
    m_Level.reset();
    EXPECT_TRUE(IsNil("game.CLevel.GetInstance()"));
    EXPECT_TRUE(IsNil("kept:GetFlashTutoCommandStartAnim()"));
    Run("kept:Quit() Menu:StartFadeToBlack(5)");
}

TEST_F(LevelClass, ElectroBossComesAsItsOwnClassAndTheActivableMethodsChangeNothing)
{
    // Done before EnterLevel, which is asked for an object of this class by its name.
    LinkElectroBossClasses();
    EXPECT_TRUE(Bool("game.CAssetBossElectro == game__CAssetBossElectro"));
    EXPECT_EQ(Text("game__CAssetBossElectro.__ParentName"), "game__CAssetActivable");
    CLevel& level = EnterLevel(Asset("CAssetBossElectro", "5:5"));
    auto* boss = static_cast<CAssetBossElectro*>(level.GetBossElectro());
    ASSERT_NE(boss, nullptr);
    Run("boss = game.CLevel.GetInstance():GetAssetBossElectro()");
    EXPECT_TRUE(Bool("boss ~= nil and not rawequal(boss, game.CLevel.GetInstance():GetAssetBossElectro())"));
    EXPECT_EQ(Number("boss:GetAssetID()"), f64(boss->GetAssetId()));
    EXPECT_EQ(Text("boss.__dummy"), "__dummy");
    // A rhythmic object: the guard refuses the activable methods.
    const s32 phase = boss->GetPhase();
    const bool intro = boss->GetIntro()->IsEnabled();
    Run("boss:Activate() boss:Deactivate()");
    EXPECT_FALSE(Bool("boss:IsActive()"));
    EXPECT_EQ(boss->GetPhase(), phase);
    EXPECT_EQ(boss->GetIntro()->IsEnabled(), intro);
    m_Level.reset();
    EXPECT_TRUE(IsNil("boss:GetAssetID()")) << "the boss went with its level";
}

TEST_F(LevelClass, DiscoBossIsReachedByCastAndTheActivableMethodsChangeNothing)
{
    LinkDiscoBossClasses();
    EXPECT_TRUE(Bool("game.CAssetBossDisco == game__CAssetBossDisco"));
    EXPECT_EQ(Text("game__CAssetBossDisco.__ParentName"), "game__CAssetActivable");
    CLevel& level = EnterLevel(Asset("CAssetBossDisco", "6:6"));
    CAsset* asset = level.GetAssetManager()->FindByNetworkId(ParseAssetId("6:6"), 0);
    // The class is checked first because the static_cast below does no check of its own at run
    // time.
    ASSERT_TRUE(asset != nullptr && asset->IsA(CAssetBossDisco::CLASS_ID));
    auto* boss = static_cast<CAssetBossDisco*>(asset);
    // No level method hands it out: a script has it as a plain asset.
    lua_State* L = m_State->GetLuaState();
    // Pushes the object onto the Lua stack as a plain CAsset; lua_setglobal then pops it into the
    // global "seen", which leaves the stack as it was.
    KScript::LuaBinding<CAsset>::PushAddress(L, boss);
    lua_setglobal(L, "seen");
    // Cast takes the class by its registered "game__" name and gives a value on which the boss
    // class's methods can be called.
    Run("boss = Cast(seen, 'game__CAssetBossDisco')");
    EXPECT_TRUE(Bool("boss ~= nil"));
    EXPECT_EQ(Number("boss:GetAssetID()"), f64(boss->GetAssetId()));
    EXPECT_EQ(Text("boss.__dummy"), "__dummy");
    const s32 phase = boss->GetPhase();
    const bool intro = boss->GetIntro()->IsEnabled();
    Run("boss:Activate() boss:Deactivate()");
    EXPECT_FALSE(Bool("boss:IsActive()"));
    EXPECT_EQ(boss->GetPhase(), phase);
    EXPECT_EQ(boss->GetIntro()->IsEnabled(), intro);
}

TEST_F(LevelClass, ThisScriptComesAsItsOwnClassOnlyWhileTheObjectExists)
{
    // Two activable objects, of which only 7:7 is a Lua-script object; 7:8 is there to be refused
    // later.
    CLevel& level = EnterLevel(Asset("CAssetLuaScript", "7:7") + Asset("CAssetActivable", "7:8"));
    CAssetManager& manager = *level.GetAssetManager();
    CAsset* script = manager.FindByNetworkId(ParseAssetId("7:7"), 0);
    CAsset* other = manager.FindByNetworkId(ParseAssetId("7:8"), 0);
    ASSERT_TRUE(script != nullptr && script->IsA(AssetClass::kLuaScript));
    ASSERT_NE(other, nullptr);
    level.SetThisScript(script);
    Run("l = game.CLevel.GetInstance() s = l:GetThisScript()");
    // Comparing metatables proves the exact class: a value wrapped as the parent
    // game__CAssetActivable would also answer GetAssetID.
    EXPECT_TRUE(Bool("getmetatable(s) == game__CAssetLuaScript.__instmetatable"));
    EXPECT_TRUE(Bool("not rawequal(s, l:GetThisScript())"));
    EXPECT_EQ(Number("s:GetAssetID()"), f64(script->GetAssetId()));
    EXPECT_EQ(Text("game__CAssetLuaScript.__ParentName"), "game__CAssetActivable");
    // Unlike with the bosses, the inherited activable methods do take effect on this object.
    Run("s:Activate()");
    EXPECT_TRUE(static_cast<CAssetActivable*>(script)->IsActive());
    // Only a Lua-script object is handed out as one.
    level.SetThisScript(other);
    EXPECT_TRUE(IsNil("l:GetThisScript()"));
    // The script object is set again so that the level holds it when it is destroyed; otherwise
    // the null expected below would prove nothing about the deletion notice.
    level.SetThisScript(script);
    manager.RequestDestroy(script);
    // RequestDestroy only asks for the deletion; the level has to run a beat before it is carried
    // out.
    PlayBeats(1);
    EXPECT_EQ(level.GetThisScript(), nullptr) << "forgotten at its deletion notice";
    EXPECT_TRUE(IsNil("l:GetThisScript()"));
    EXPECT_TRUE(IsNil("s:GetAssetID()"));
}

TEST_F(LevelClass, TransitionOverloadChosenByCountAndTheThirdArgument)
{
    EnterLevel("");
    struct SRow
    {
        const char* m_Call;
        const char* m_Request;
    };
    // The argument count picks the group and the third argument splits it: a number there is a
    // step, any other text is the transition sound after a second music. With four arguments,
    // 'SWAP' in third place makes 'SEC2' the second music, while '12' converts to a number and
    // becomes the first step. Codes keep four characters, so 'MUSICLONG' gives MUSI, and the
    // number 12 is taken as the text "12". Steps keep their low eight bits: 260 - 256 = 4, and -1
    // becomes 255, the same as a step not given.
    const SRow rows[] = {
        {"StartTransitionWithTempoLua('LOOP', 'SWAP', 4)", "LOOP  SWAP 4 255 255 255"},
        {"StartTransitionWithTempoLua('LOOP', 'SEC2', 'SWAP', 4)", "LOOP SEC2 SWAP 4 255 255 255"},
        {"StartTransitionWithTempoLua('LOOP', 'SWAP', '12', 4)", "LOOP  SWAP 12 4 255 255"},
        {"StartTransitionWithTempoLua('LOOP', 'SWAP', 1, 2, 3)", "LOOP  SWAP 1 2 3 255"},
        {"StartTransitionWithTempoLua('LOOP', 'SEC2', 'SWAP', 1, 2)", "LOOP SEC2 SWAP 1 2 255 255"},
        {"StartTransitionWithTempoLua('LOOP', 'SWAP', 1, 2, 3, 4)", "LOOP  SWAP 1 2 3 4"},
        {"StartTransitionWithTempoLua('LOOP', 'SEC2', 'SWAP', 1, 2, 3)", "LOOP SEC2 SWAP 1 2 3 255"},
        {"StartTransitionWithTempoLua('LOOP', 'SEC2', 'SWAP', 1, 2, 3, 4)", "LOOP SEC2 SWAP 1 2 3 4"},
        {"StartTransitionLua('MUSICLONG', 'T')", "MUSI  T 255 255 255 255"},
        {"StartTransitionWithTempoLua(12, 'SWAP', 260)", "12  SWAP 4 255 255 255"},
        {"StartTransitionWithTempoLua('LOOP', 'SWAP', -1)", "LOOP  SWAP 255 255 255 255"},
    };
    for (const SRow& row : rows)
    {
        // Each call overwrites the request of the row before, so it has to be read back before the
        // next row runs.
        Run(std::string("game.CLevel.GetInstance():") + row.m_Call);
        EXPECT_EQ(Transition(), row.m_Request) << row.m_Call;
    }
    // A missing text reaches no level operation: the request stays.
    const std::string before = Transition();
    Run("l = game.CLevel.GetInstance() l:StartTransitionWithTempoLua(nil, 'SWAP', 4)");
    Run("l:StartTransitionWithTempoLua('LOOP', nil, 'SWAP', 4) l:StartTransitionLua('LOOP') l:StartTransitionLua()");
    EXPECT_EQ(Transition(), before);
}

TEST_F(LevelClass, TempoSoundsPlayOnlyOnTheirSteps)
{
    EnterLevel("");
    PlayBeats(2);
    // The pieces join into a single Lua chunk, which is why the later ones begin with a space.
    // Steps 255 and 16 are never reached, so NONE and SIXT stay silent, and 260 wraps to step 4.
    // LOOP is asked to start on step 6 and to stop on step 10.
    Run("l = game.CLevel.GetInstance()"
        " l:PlaySoundOneShotOnTempo('NONE', 255) l:PlaySoundOneShotOnTempo('SIXT', 16)"
        " l:PlaySoundOneShotOnTempo('SWAP', 260) l:PlaySoundOneShotOnTempo('TWO_', 2, 9)"
        " l:PlaySoundOnTempo('LOOP', 6) l:StopSoundOnTempo('LOOP', 10)");
    // Eighteen beats pass every step from 0 to 15 at least once, so a sound missing from the log
    // was not merely waiting for its step.
    const auto sounds = PlayBeats(18);
    EXPECT_TRUE(StepsOf(sounds, "sfx NONE").empty());
    EXPECT_TRUE(StepsOf(sounds, "sfx SIXT").empty());
    EXPECT_EQ(StepsOf(sounds, "sfx SWAP"), std::vector<s32>{4});
    // Two steps were given, 2 and 9, but the request is used up by whichever comes first.
    EXPECT_EQ(StepsOf(sounds, "sfx TWO_").size(), 1u);
    EXPECT_EQ(StepsOf(sounds, "loop LOOP"), std::vector<s32>{6});
    // Zero means that no such loop is playing: the stop on step 10 has been carried out.
    EXPECT_EQ(m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("LOOP")), 0u);
}

TEST_F(LevelClass, QuantisedAmbientLoopsWaitForStepZeroOrEight)
{
    EnterLevel("");
    // Step 3 lies between the two quantising points, so a loop asked for now has to wait for step
    // 8.
    PlayToStep(3);
    Run("l = game.CLevel.GetInstance() l:AddAmbientSound('AMB1', 0, 1.0)");
    // The fourth argument false turns quantising off; the form with three arguments leaves it on.
    Run("l:AddAmbientSound('AMB2', 0, 1.0, false)");
    // Looked up before another beat is played, which shows that the unquantised loop started
    // within the call.
    EXPECT_NE(m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("AMB2")), 0u);
    ASSERT_FALSE(m_World.m_Services.m_Log.empty());
    EXPECT_EQ(m_World.m_Services.m_Log.back(), "loop AMB2");
    // Moves the read mark past the "loop AMB2" entry, so that the beats below report only what is
    // logged after it.
    m_Logged = m_World.m_Services.m_Log.size();
    // Six beats from step 3 cover steps 4 to 9, which takes in step 8 but not the next step 0.
    const auto sounds = PlayBeats(6);
    EXPECT_EQ(StepsOf(sounds, "loop AMB1"), std::vector<s32>{8});
    EXPECT_TRUE(StepsOf(sounds, "loop AMB2").empty());
    // A quantised stop leaves the list at once and stops on the next 0 or 8.
    Run("l:StopAmbientSound('AMB1', 0)");
    EXPECT_EQ(m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("AMB1")), 0u);
    Run("l:StopAmbientSound('AMB2', 20, false)");
    EXPECT_EQ(m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("AMB2")), 0u);
}

TEST_F(LevelClass, FlagsFadesAndUnsignedMilliseconds)
{
    CLevel& level = EnterLevel("", "", 'B');
    const SLevelScriptState& state = level.m_ScriptState;
    // Milliseconds are unsigned with 32 bits, so -1 arrives as 4294967296 - 1 = 4294967295, a very
    // long fade rather than a refused one.
    Run("l = game.CLevel.GetInstance() l:StartFadeToBlack(-1)");
    EXPECT_TRUE(state.m_FadeRunning);
    EXPECT_EQ(state.m_FadeDurationMs, 4294967295u);
    // The order matters: the second SetFlashTutoCommandEndAnim(true) comes after the completion
    // mark was set and clears it again, so a new end animation does not start out as complete.
    Run("l:SetFlashTutoCommandEndAnim(true) l:SetFlashTutoEndAnimComplete(true) l:SetFlashTutoCommandEndAnim(true)");
    EXPECT_TRUE(Bool("l:GetFlashTutoCommandEndAnim()"));
    EXPECT_FALSE(state.m_TutoEndAnimComplete);
    Run("l:SetFlashPopupComplete(false) l:DontEnableSpecialMovesAfterTransition(true) l:StopIncInGameTime(true)");
    EXPECT_FALSE(level.GetClock().m_FlashPopupComplete);
    EXPECT_TRUE(level.GetClock().m_DontEnableSpecialMovesAfterTransition);
    EXPECT_TRUE(state.m_InGameTimeStopped);
    Run("l:SetFlashMouseActive(true) l:StopSoundSequencer(300) l:StartOutro() l:DisableLowPassFilter()");
    EXPECT_EQ(state.m_SequencerStopMs, 300u);
    EXPECT_TRUE(state.m_OutroRequested);
    EXPECT_FALSE(state.m_OutroInThemeZ);
    // See-through walls in theme B: a change turns the 500 ms blend around.
    Run("l:SetSeeThroughWalls(true)");
    EXPECT_TRUE(state.m_SeeThroughWalls);
    EXPECT_EQ(state.m_SeeThroughElapsedMs, 0u);
    // The same value again is no change, so the blend is not turned around a second time and the
    // elapsed time stays at 0.
    Run("l:SetSeeThroughWalls(true)");
    EXPECT_EQ(state.m_SeeThroughElapsedMs, 0u);
    EXPECT_EQ(Number("l:GetMixingTableCumulatedVolume()"), 0.0);
    // The title of A0 in the theme catalogue (id 1), through the text database.
    EXPECT_EQ(Text("l:GetCurrentLevelName()"), "text#1");
}

TEST_F(LevelClass, CameraCallsNeedTheLevelCamera)
{
    CLevel& level = EnterLevel(Asset("CAssetFixedCamera", "5:1"));
    CCameraRig& rig = level.GetRuntime()->GetCameraRig();
    // The script calls write to the rig but are let through only while the level has a camera, so
    // this has to hold first.
    ASSERT_NE(level.GetCamera(), nullptr);
    Run("l = game.CLevel.GetInstance() l:EnableOffsetsCamera(false) l:SetDistToMaxSpeed(7.5) l:SetCoeffSpeedCamY(0.5)");
    EXPECT_FALSE(rig.m_OffsetsEnabled);
    // 7.5 and 0.5 are exact in binary floating point, so comparing for equality is sound here.
    EXPECT_EQ(rig.m_DistToMaxSpeed, 7.5f);
    EXPECT_EQ(rig.m_CoeffSpeedY, 0.5f);
    auto* fixed = static_cast<CAssetFixedCamera*>(FindFirst(*level.GetAssetManager(), CAssetFixedCamera::CLASS_ID));
    ASSERT_NE(fixed, nullptr);
    fixed->Activate();
    // Without the fixed camera as current target, the refusals and the deactivation below would
    // prove nothing.
    ASSERT_EQ(rig.GetCurrentTarget(), CameraTargetOf(fixed));
    // An id that matches no object and a missing id both leave the current target alone.
    Run("l:DeactiveCamera('9:9') l:DeactiveCamera()");
    EXPECT_EQ(rig.GetCurrentTarget(), CameraTargetOf(fixed));
    Run("l:DeactiveCamera('5:1')");
    EXPECT_NE(rig.GetCurrentTarget(), CameraTargetOf(fixed));

    // Without a level camera every camera call is a no-op.
    level.GetAssetManager()->RequestDestroy(level.GetCamera());
    // The camera goes only when the level runs on, so one beat has to pass before it is gone.
    PlayBeats(1);
    ASSERT_EQ(level.GetCamera(), nullptr);
    // Sampled after the camera is gone, so that nothing the destruction itself did to the rig is
    // blamed on the script calls.
    const bool offsets = rig.m_OffsetsEnabled;
    const f32 distance = rig.m_DistToMaxSpeed;
    const f32 coefficient = rig.m_CoeffSpeedY;
    // Asks for values that differ from the present ones, so a call that got through would show:
    // the flag is sent negated ("not false" gives true), and the distance and coefficient are 1
    // and 2 after the 7.5 and 0.5 set earlier.
    Run("l:EnableOffsetsCamera(not " + std::string(offsets ? "true" : "false") +
        ") l:SetDistToMaxSpeed(1) l:SetCoeffSpeedCamY(2) l:DeactiveCamera('5:1')");
    EXPECT_EQ(rig.m_OffsetsEnabled, offsets);
    EXPECT_EQ(rig.m_DistToMaxSpeed, distance);
    EXPECT_EQ(rig.m_CoeffSpeedY, coefficient);
}

TEST_F(LevelClass, ObjectCallsRefuseAbsentOrWrongObjects)
{
    // 7:1 exists but is no elevator, 7:2 is one, and the mini game carries no id because it is
    // looked up by its class.
    CLevel& level = EnterLevel(Asset("CAssetActivable", "7:1") + Asset("CAssetElevator", "7:2") +
                               Asset("CAssetGreenScreenMiniGame"));
    // Both loops are unquantised and start at once. Starting COL1 also marks the first column as
    // started, and that is the mark the elevator reset has to clear.
    Run("l = game.CLevel.GetInstance() l:AddAmbientSound('ASS9', 0, 1.0, false) l:AddAmbientSound('COL1', 0, 1.0, "
        "false)");
    ASSERT_TRUE(level.m_ScriptState.m_ColumnsStarted[0]);
    auto* elevator = static_cast<CAssetElevator*>(level.GetAssetManager()->FindByNetworkId(ParseAssetId("7:2"), 0));
    ASSERT_NE(elevator, nullptr);
    // No match, and a match that is no elevator: nothing changes.
    Run("l:ResetElevator('9:9') l:ResetElevator('7:1') l:ResetElevator()");
    EXPECT_EQ(elevator->m_Resets, 0);
    EXPECT_TRUE(level.m_ScriptState.m_ColumnsStarted[0]);
    // The elevator's own reset (which stops its loop), then the stem marks.
    Run("l:ResetElevator('7:2')");
    EXPECT_EQ(elevator->m_Resets, 1);
    // The loop plays on because this elevator's reset only counts: stopping the loop is the
    // elevator's work, not that of the level method.
    EXPECT_NE(level.GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("ASS9")), 0u);
    EXPECT_FALSE(level.m_ScriptState.m_ColumnsStarted[0]);

    auto* miniGame = static_cast<CAssetGreenScreenMiniGame*>(FindFirstGreenScreenMiniGame(*level.GetAssetManager()));
    ASSERT_NE(miniGame, nullptr);
    // Set directly, so that the deactivation has something to clear without an activation running
    // first.
    miniGame->m_Active = true;
    // The hide comes after the deactivation and still has to reach the object, so visibility does
    // not depend on the mini game being active.
    Run("l:SetVisibleGreenScreenMiniGame(true) l:DeactiveGreenScreenMinigame() l:SetVolumeSpiderWeb(0.5, 100)"
        " l:SetVisibleGreenScreenMiniGame(false)");
    EXPECT_EQ(miniGame->m_Shown, (std::vector<bool>{true, false}));
    EXPECT_EQ(miniGame->m_Deactivations, 1);
    EXPECT_FALSE(miniGame->m_Active);
    // Missing texts are refused before any operation.
    Run("l:PlaySound() l:StartCrossFade(nil, 5) l:ChangeAmbientVolume(nil, 1, 1) l:PlayFxOneShot(nil, 1, 2, 3)"
        " l:AddAmbientUniverse(0, nil, 1, 1) l:PlayVideoFullScreen() l:PlaySoundOnTempo(nil, 4)");
    // Zero means no cross-fade was recorded; the missing code was refused before the duration was
    // looked at.
    EXPECT_EQ(level.m_ScriptState.m_CrossFadeCode, 0u);
    EXPECT_TRUE(level.m_ScriptState.m_UniverseLoops[0].empty());
}

TEST_F(LevelClass, UniverseLoopsAndFullListsRefuseExtras)
{
    CLevel& level = EnterLevel("");
    // Universes run from 0 to 2, so the first two calls are accepted and the third is out of
    // range.
    Run("l = game.CLevel.GetInstance() l:AddAmbientUniverse(0, 'UNI0', 10, 20) l:AddAmbientUniverse(1, 'UNI1', 10, 20)"
        " l:AddAmbientUniverse(3, 'UNI3', 10, 20)");
    EXPECT_EQ(level.m_ScriptState.m_UniverseLoops[0].size(), 1u);
    EXPECT_EQ(level.m_ScriptState.m_UniverseLoops[1].size(), 1u);
    // Universe 3 does not exist: nothing is recorded nor started.
    EXPECT_EQ(level.GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("UNI3")), 0u);
    Run("l:StopAmbientUniverse(0, 'UNI0', 5)");
    EXPECT_EQ(level.GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("UNI0")), 0u);
    // Stopping a loop ends its sound but keeps its entry in the universe's list, so a stopped loop
    // still counts towards that list's limit.
    EXPECT_EQ(level.m_ScriptState.m_UniverseLoops[0].size(), 1u);
    // Stops every loop of one universe without naming a code.
    Run("l:StopAmbientsUniverse(1, 5)");
    EXPECT_EQ(level.GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("UNI1")), 0u);

    // 100 entries a universe, 100 tempo requests a queue, 100 playing loops.
    Run("for i = 1, 150 do l:AddAmbientUniverse(2, 'U' .. i, 0, 0) end");
    EXPECT_EQ(level.m_ScriptState.m_UniverseLoops[2].size(), 100u);
    // UNI0 and UNI1 were stopped above and hold no place any more, so all 100 playing loops come
    // from universe 2.
    EXPECT_EQ(level.GetRuntime()->GetAmbient().GetCount(), 100u);
    // Taken as a baseline, so the check measures only the requests added by the loop below.
    const u32 pending = level.GetClock().GetPendingRequestCount();
    // Step 255 never comes, and no beat is played here anyway, so the requests stay in the queue
    // and only its limit decides how many are held: 100 of 150.
    Run("for i = 1, 150 do l:PlaySoundOneShotOnTempo('T' .. i, 255) end");
    EXPECT_EQ(level.GetClock().GetPendingRequestCount(), pending + 100u);
    // The form with three arguments is quantised, so these go to the clock's waiting list, even
    // though the list of playing loops is already full. Only the upper bound is checked.
    Run("for i = 1, 150 do l:AddAmbientSound('Q' .. i, 0, 1.0) end");
    EXPECT_LE(level.GetClock().GetQueuedAmbientCount(), CBeatClock::kMaxQueuedAmbient);
}

TEST_F(LevelClass, ScriptTransitionAndAmbientLoopPlayOnTheirSteps)
{
    // Passed to the level as its script, so both requests come from the level's own loading and
    // not from a later Run.
    const std::string script = "local level = game.CLevel.GetInstance()\n"
                               "level:StartTransitionWithTempoLua('MUS2', 'TRN1', 4, 12)\n"
                               "level:AddAmbientSound('AMB1', 0, 1.0)\n";
    EnterLevel(Asset("CAssetActivable", "3:1"), script);
    // Twenty-four beats are more than one round of the sixteen steps, so steps 4, 12, 0 and 8 all
    // come by, wherever the clock stands after loading.
    const auto sounds = PlayBeats(24);
    const std::vector<s32> transition = StepsOf(sounds, "sfx TRN1");
    ASSERT_EQ(transition.size(), 1u);
    // Either step is right: the transition takes the first of the two that the clock reaches, and
    // the size check above shows that it is not played again on the other.
    EXPECT_TRUE(transition[0] == 4 || transition[0] == 12) << transition[0];
    ASSERT_FALSE(StepsOf(sounds, "loop MUS2").empty());
    const std::vector<s32> ambient = StepsOf(sounds, "loop AMB1");
    // Once only, although steps 0 and 8 pass several times in 24 beats.
    ASSERT_EQ(ambient.size(), 1u);
    EXPECT_TRUE(ambient[0] == 0 || ambient[0] == 8) << ambient[0];
    // Each activable is listed once in its registry.
    EXPECT_EQ(Number("game.CActivableManager.GetInstance():GetCount()"), 1.0);
    // The id found through the script's registry has to be that of the object the asset manager
    // holds; both sides are doubles because Lua returns its numbers that way.
    EXPECT_EQ(Number("game.CActivableManager.GetInstance():GetActivable('3:1'):GetAssetID()"),
              double(FindFirst(*m_Level->GetAssetManager(), CAssetActivable::CLASS_ID)->GetAssetId()));
}

} // namespace
