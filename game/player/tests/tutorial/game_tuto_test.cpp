// The tutorial controller, its steps and the next-step trigger over a live
// asset manager and level runtime, with the real player, a Lua state for the
// movie and scripted input devices: SetStep's leave-and-enter, the outro's
// beat help, pop-ups replaced while pending, the fade that stays black, the
// workshop names, the trigger that works once, the step flow of the move,
// jump and dash workshops, and texts that reach Lua whole as data.
#include "jx_player/record/game_asset_player.h"
#include "jx_player/tutorial/game_tuto_next_step.h"
#include "jx_player/tutorial/game_tuto_steps.h"
#include "jx_player/tutorial/game_tuto_system.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_tutorial.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/settings/game_settings.h"

#include "jx_platform/input/jx_controller.h"
#include "jx_script/state/jx_script_state.h"

#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

namespace
{

using game::CAssetPlayer;
using game::CAssetTutoSystemV2;

// A pad whose stick stays where the test puts it: Update does nothing, so frames cannot overwrite
// the value given to SetStickX.
class CTutoPad : public CKPadController
{
public:
    CTutoPad() { InitKeys(32, 32); }
    u32 GetPadKind() const override { return 2; }
    void Update(u32 elapsed) override { (void)elapsed; }
    void SetStickX(f32 x) { m_Left = {x, 0.0f}; }
};

class CTutoInput : public CKInput
{
public:
    CTutoInput()
    {
        for (CTutoPad& pad : m_Pads)
        {
            pad.SetConnected(true);
        }
    }
    CKController* GetController(u32 index, u32 kind) const override
    {
        // The interface is const but hands out a controller that can be changed, hence the cast.
        // The object itself is created non-const, so writing through the pointer is valid. An
        // index of 8 or more, or a kind other than a pad, gives null.
        auto* self = const_cast<CTutoInput*>(this);
        return kind == KCONTROLLER_PAD && index < 8 ? &self->m_Pads[index] : nullptr;
    }
    void Update(u32 elapsed) override { (void)elapsed; }
    CTutoPad m_Pads[8];
};

class Tutorial : public ::testing::Test
{
protected:
    Tutorial()
    {
        auto input = std::make_unique<CTutoInput>();
        // The address is taken before the input object is moved into the manager. The move hands
        // over the unique_ptr and not the object, so the pointer stays valid for as long as the
        // input object lives.
        m_Pad = &input->m_Pads[0];
        m_Input = std::make_unique<game::CInputManager>(std::move(input));
        // The Lua state is set before the tutorial asset is created, through a static function
        // that takes the address of a fixture member.
        CAssetTutoSystemV2::SetMovieLuaState(&m_Lua);
        m_Player = game::AsPlayer(m_Manager.CreateAsset("CAssetPlayer", CKVector3(), CKQuaternion(), true));
        // The steps read the player's state and move flags, which these
        // tests set: its own movement (here without ground under it) stays
        // out of the frames.
        m_Manager.UnregisterFromUpdate(m_Player);
        // The player was unregistered directly on the manager, so its own flag is cleared here to
        // agree with that.
        m_Player->m_OnUpdateList = false;
        m_Tuto = static_cast<CAssetTutoSystemV2*>(
            m_Manager.CreateAsset("CAssetTutoSystemV2", CKVector3(), CKQuaternion(), true));
    }
    // The static pointer has to be cleared here, because m_Lua is destroyed with the other members
    // straight after this body and the pointer would outlive it.
    ~Tutorial() override { CAssetTutoSystemV2::SetMovieLuaState(nullptr); }

    game::CBeatClock& Clock() { return m_Runtime.GetClock(); }
    // 20 ms frames for the given time.
    void Play(u32 ms)
    {
        // The time is rounded up to whole frames: 260 gives 13 frames, 250 would also give 13 and
        // so run 260 ms, and 0 gives none.
        for (u32 t = 0; t < ms; t += 20)
        {
            m_Manager.Update(20);
            m_Manager.PostUpdate(20);
        }
    }
    // What the movie does when its pop-up is closed; a step entered outside
    // a frame runs from the frame after next.
    void ClosePopup()
    {
        Clock().m_FlashPopupComplete = true;
        Play(40);
    }
    // Steps are numbered from 1 to 9. The cast is not checked and the result is used at once, so
    // only those numbers may be passed.
    s32 Phase(s32 step) const { return static_cast<game::CTutoSystemV2Step*>(m_Tuto->GetStep(step))->GetPhase(); }
    std::string LuaText(const char* expression)
    {
        KScript::CScriptValue v;
        // The expression is run behind "return " so that its value comes back in v. Anything but a
        // Lua string becomes a marker text that no test expects, so a nil or a number fails with a
        // readable message.
        KScript::RunScriptString((std::string("return ") + expression).c_str(), &m_Lua, v);
        return v.GetType() == KScript::CScriptValue::eString ? v.GetString() : std::string("<not a text>");
    }
    f64 LuaNumber(const char* expression)
    {
        KScript::CScriptValue v;
        KScript::RunScriptString((std::string("return ") + expression).c_str(), &m_Lua, v);
        // The tests expect counts of 2 and 3, so -1 cannot be mistaken for a right answer when the
        // value is not a number.
        return v.GetType() == KScript::CScriptValue::eNumber ? v.GetNumber() : -1.0;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse: the runtime takes the manager's address and so comes after it, and the manager is
    // destroyed while the input and the Lua state still exist.
    test_assets::CAssetDataScope m_Data;
    game::CGameSettings m_Settings;
    KScript::CScriptState m_Lua{KMemory::GetCurrentAllocator()};
    std::unique_ptr<game::CInputManager> m_Input;
    // This and the two asset pointers below own nothing. The pad belongs to the input object, and
    // the player and the tutorial are created through the manager.
    CTutoPad* m_Pad = nullptr;
    game::CAssetManager m_Manager;
    game::CLevelRuntime m_Runtime{&m_Manager, nullptr};
    CAssetPlayer* m_Player = nullptr;
    CAssetTutoSystemV2* m_Tuto = nullptr;
};

TEST_F(Tutorial, StepsAnswerTheirOwnClassesAndStartDisabledInTheirComponentOrder)
{
    ASSERT_NE(m_Tuto, nullptr);
    const char* byIndex[] = {"CTutoSystemV2Intro",    "CTutoSystemV2Move",   "CTutoSystemV2Jump",
                             "CTutoSystemV2Walljump", "CTutoSystemV2Dash",   "CTutoSystemV2JumpDash",
                             "CTutoSystemV2JumpSlam", "CTutoSystemV2Enigma", "CTutoSystemV2Outro"};
    for (s32 i = 1; i <= CAssetTutoSystemV2::STEP_COUNT; ++i)
    {
        game::CComponentBehavior* step = m_Tuto->GetStep(i);
        ASSERT_NE(step, nullptr);
        // GetStep counts from 1 and the array from 0, hence i - 1.
        EXPECT_STREQ(step->GetClassName(), byIndex[i - 1]);
        EXPECT_EQ(step->GetClassId(), KCRC32String(byIndex[i - 1]));
        EXPECT_TRUE(step->IsA(game::CComponentBehavior::CLASS_ID) && step->IsA(game::CComponent::CLASS_ID));
        EXPECT_FALSE(step->IsEnabled());
    }
    // The component order is not the step order: the dash is step 5 but behaviour 0, and the
    // enigma is step 8 but comes last. A step number must not be used as a behaviour index.
    const char* listed[] = {"CTutoSystemV2Dash",     "CTutoSystemV2Intro",    "CTutoSystemV2Jump",
                            "CTutoSystemV2JumpDash", "CTutoSystemV2JumpSlam", "CTutoSystemV2Move",
                            "CTutoSystemV2Outro",    "CTutoSystemV2Walljump", "CTutoSystemV2Enigma"};
    ASSERT_EQ(m_Tuto->GetBehaviourCount(), 9u);
    for (u32 i = 0; i < 9; ++i)
    {
        EXPECT_STREQ(m_Tuto->GetBehaviour(i)->GetClassName(), listed[i]);
    }
    EXPECT_TRUE(m_Tuto->IsA(game::CAssetRhythmic::CLASS_ID) && m_Tuto->IsA(game::CAssetNeedToFollow::CLASS_ID));
    EXPECT_TRUE(m_Tuto->m_DrawsHud && m_Tuto->m_StaticBody && !m_Tuto->m_RefreshBoundsBeforeCulling);
    // Creating the asset enters no step. The number stays 0 until StartAllAssets or SetStep is
    // called.
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 0);
    EXPECT_EQ(game::CurrentTutorialStep(m_Manager), 0);
}

TEST_F(Tutorial, StartEntersTheIntroWithBeatHelpAndOnlyTheEnabledStepRuns)
{
    // Beat help is switched off first, so finding it on after the start shows that entering the
    // intro did it.
    Clock().m_BeatHelp = false;
    m_Manager.StartAllAssets();
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 1);
    EXPECT_EQ(game::CurrentTutorialStep(m_Manager), 1);
    EXPECT_TRUE(Clock().m_BeatHelp);
    EXPECT_TRUE(m_Tuto->GetStep(1)->IsEnabled());
    EXPECT_EQ(m_Player->m_ActionMask, 0u);
    EXPECT_TRUE(m_Tuto->IsPopupPending());
    EXPECT_EQ(m_Tuto->GetTextDuration(), CAssetTutoSystemV2::POPUP_LIST_MS);
    // ClosePopup dismisses a pop-up by setting this flag, so it must be clear while a new one is
    // waiting.
    EXPECT_FALSE(Clock().m_FlashPopupComplete);
    EXPECT_EQ(LuaText("type(GetTutoText)"), "function");
    // Fifty frames without the flag leave the intro in place: time alone does not dismiss it.
    Play(1000);
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 1);
    ClosePopup();
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 2);
    EXPECT_EQ(m_Tuto->GetTextDuration(), 0u);
    EXPECT_FALSE(m_Tuto->GetStep(1)->IsEnabled());
    EXPECT_EQ(m_Player->m_ActionMask, game::ActionMask::MOVE);
    // Step 1 is checked above and step 2 is the running one, so the loop covers the other seven.
    for (s32 i = 3; i <= 9; ++i)
    {
        EXPECT_FALSE(m_Tuto->GetStep(i)->IsEnabled()) << i;
    }
}

TEST_F(Tutorial, SetStepOfTheCurrentStepLeavesAndEntersItAgain)
{
    m_Tuto->SetStep(3);
    ClosePopup();
    EXPECT_EQ(Phase(3), 2);
    EXPECT_EQ(m_Player->m_ActionMask, game::ActionMask::JUMP);
    // The step number is the same before and after the second SetStep, so the pop-up count, the
    // phase falling from 2 to 1 and the cleared action mask are what prove a real new entry.
    const u32 popups = m_Tuto->GetPopupCount();
    m_Tuto->SetStep(3);
    EXPECT_TRUE(m_Tuto->GetStep(3)->IsEnabled());
    EXPECT_EQ(Phase(3), 1);
    EXPECT_EQ(m_Player->m_ActionMask, 0u);
    EXPECT_EQ(m_Tuto->GetPopupCount(), popups + 1);
    // Leaving gives every move back.
    m_Tuto->SetStep(0);
    EXPECT_FALSE(m_Tuto->GetStep(3)->IsEnabled());
    EXPECT_EQ(m_Player->m_ActionMask, game::ActionMask::ALL);
}

TEST_F(Tutorial, OutroTurnsBeatHelpOffAndGivesEveryMoveBackOnceDismissed)
{
    Clock().m_BeatHelp = true;
    m_Tuto->SetStep(9);
    EXPECT_FALSE(Clock().m_BeatHelp);
    EXPECT_EQ(m_Player->m_ActionMask, 0u);
    // SetStep itself places the player. No frame has run yet, so the position is already set when
    // the call returns.
    EXPECT_EQ(m_Player->GetWorldPosition().x, 756.27f);
    // Ten frames carry the outro to phase 3 with no input. It goes no further until the pop-up is
    // closed, and only then are the moves given back.
    Play(200);
    EXPECT_EQ(Phase(9), 3);
    ClosePopup();
    EXPECT_EQ(Phase(9), 4);
    EXPECT_EQ(m_Player->m_ActionMask, game::ActionMask::ALL);
}

TEST_F(Tutorial, PopupShownWhilePendingRestartsTheMovieWithTheNewTextsAndKeepsWaiting)
{
    m_Tuto->ShowText("first", 3000);
    EXPECT_EQ(LuaText("GetTutoText(0)"), "first");
    // 400 of the 3000 ms are used up before the texts are replaced, so the first pop-up is still
    // running when the second arrives.
    Play(400);
    const u32 popups = m_Tuto->GetPopupCount();
    m_Tuto->ShowPopupTexts({"one", "two"});
    EXPECT_EQ(m_Tuto->GetPopupCount(), popups + 1);
    EXPECT_EQ(LuaText("GetTutoText(1)"), "two");
    EXPECT_EQ(LuaNumber("GetTutoTextCount()"), 2.0);
    // The new duration is 2000, not what was left of the first text's 3000 and not the two added
    // together.
    EXPECT_EQ(m_Tuto->GetTextDuration(), 2000u);
    // This is twice the 2000 ms duration, and the pop-up is still pending afterwards. What ends it
    // is the movie's completion flag, not the clock.
    Play(4000);
    EXPECT_TRUE(m_Tuto->IsPopupPending());
    ClosePopup();
    EXPECT_FALSE(m_Tuto->IsPopupPending());
    EXPECT_EQ(m_Tuto->GetTextDuration(), 0u);

    // A HUD text stays: no duration, so no fading and no pop-up.
    m_Tuto->ShowText("stay", 0);
    Play(5000);
    EXPECT_STREQ(m_Tuto->GetHudText(), "stay");
    EXPECT_EQ(m_Tuto->GetTextDuration(), 0u);
}

TEST_F(Tutorial, TextsReachTheMovieWholeAndRunNothing)
{
    // If the text were pasted between Lua long brackets, the ]] would end the string, the
    // assignment would run as code and --[[ would comment out the rest. It has to arrive unchanged
    // instead.
    const std::string closing = "Jump]] injected = 1 --[[";
    // Both kinds of quote and the closing bracket ]=] are included, so changing to another way of
    // quoting would not be enough to pass.
    const std::string quotes = "say \"]]\" and ']]' then ]=] end";
    // The text is 400 characters long and only the last is a Z, so a copy cut short anywhere would
    // compare unequal.
    const std::string long400 = std::string(399, 'a') + "Z";
    m_Tuto->ShowText(closing.c_str(), 3000);
    EXPECT_EQ(LuaText("GetTutoText(0)"), closing);
    m_Tuto->ShowPopupTexts({quotes, long400, closing});
    EXPECT_EQ(LuaText("GetTutoText(0)"), quotes);
    EXPECT_EQ(LuaText("GetTutoText(1)"), long400);
    EXPECT_EQ(LuaText("GetTutoText(2)"), closing);
    EXPECT_EQ(LuaNumber("GetTutoTextCount()"), 3.0);
    // The global would hold 1 if any of the texts had run. tostring is needed because LuaText
    // returns only strings, and a bare nil would come back as the marker text.
    EXPECT_EQ(LuaText("tostring(injected)"), "nil");
}

TEST_F(Tutorial, FadeOutStaysBlackUntilAFadeIn)
{
    m_Tuto->StartFadeOut();
    // 13 frames make 260 ms, so the timer is still short of its end at 500.
    Play(260);
    EXPECT_LT(m_Tuto->GetFadeTimer(), 500u);
    Play(2000);
    // 2260 ms have gone by, yet the timer stands at 500 and the fade still counts as running. That
    // is what keeps the screen black: a fade-out does not end by itself.
    EXPECT_EQ(m_Tuto->GetFadeTimer(), 500u);
    EXPECT_TRUE(m_Tuto->IsFadingOut());
    m_Tuto->StartFadeIn();
    EXPECT_FALSE(m_Tuto->IsFadingOut());
    EXPECT_EQ(m_Tuto->GetFadeTimer(), 0u);
    // A fade-in does end by itself: after 600 ms, which is past 500, neither fade is active.
    Play(600);
    EXPECT_FALSE(m_Tuto->IsFadingIn());
    EXPECT_FALSE(m_Tuto->IsFadingOut());
}

TEST_F(Tutorial, WorkshopNamesSelectTheirStepsAndAnythingElseTheOutro)
{
    const struct
    {
        const char* m_Name;
        s32 m_Step;
    } rows[] = {{"move", 2}, {"jump", 3}, {"walljump", 4}, {"dash", 5},   {"jump_dash", 6}, {"jump_slam", 7},
                {"", 9},     {"Move", 9}, {"jump ", 9},    {"enigma", 9}, {"intro", 9},     {"jump_slam2", 9}};
    for (const auto& row : rows)
    {
        // The name must match in full: a capital letter, a trailing space or an extra character
        // leads to 9. So do "enigma" and "intro", although steps of those names exist.
        EXPECT_EQ(game::CAssetTutoNextStep::StepOfWorkshop(row.m_Name), row.m_Step) << '"' << row.m_Name << '"';
    }
}

TEST_F(Tutorial, NextStepWorksOnceAndSwitchesInTheFirstUpdateOfTheBlackScreen)
{
    auto* next = static_cast<game::CAssetTutoNextStep*>(
        m_Manager.CreateAsset("CAssetTutoNextStep", CKVector3(), CKQuaternion(), true));
    ASSERT_NE(next, nullptr);
    // The trigger gets no updates until it is activated, and it is off the list again after the
    // switch.
    EXPECT_FALSE(next->m_OnUpdateList);
    m_Tuto->SetStep(4);
    // SetStep(4) comes first and beat help is switched on after it, so finding it off later shows
    // that the outro was entered.
    Clock().m_BeatHelp = true;
    // A step's own fade-out is running: the trigger restarts it.
    m_Tuto->StartFadeOut();
    Play(300);
    next->Activate();
    EXPECT_EQ(m_Tuto->GetFadeTimer(), 0u);
    EXPECT_TRUE(next->IsActive());
    // Activate put the timer back to 0, so the 300 ms already faded do not count. After 480 ms the
    // screen is not yet black at 500 and step 4 remains. The next 40 ms pass that point and the
    // switch happens.
    Play(480);
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 4);
    Play(40);
    // The empty workshop name sends the tutorial to the outro.
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 9);
    EXPECT_FALSE(Clock().m_BeatHelp);
    EXPECT_TRUE(m_Tuto->IsFadingIn());
    EXPECT_FALSE(next->m_OnUpdateList);

    m_Tuto->SetStep(4);
    // The trigger is already used up, so this call does nothing: even a whole second, well past a
    // full fade to black, leaves the tutorial at step 4.
    next->Activate();
    m_Tuto->StartFadeOut();
    Play(1000);
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 4);
}

TEST_F(Tutorial, MoveStepNeedsBothDirectionsAndAStandingPlayer)
{
    m_Tuto->SetStep(2);
    EXPECT_EQ(m_Player->m_ActionMask, game::ActionMask::MOVE);
    m_Pad->SetStickX(1.0f);
    // Three seconds in one direction alone do not finish the step, however long the stick is held.
    Play(3000);
    EXPECT_EQ(Phase(2), 1);
    m_Pad->SetStickX(-1.0f);
    // Both directions have now been held, yet the phase stays at 1, here and in the Run state. It
    // advances only below, once the stick is centred and the player is Idle.
    Play(400);
    EXPECT_EQ(Phase(2), 1);
    m_Player->SetState(game::PlayerState::Run);
    Play(200);
    EXPECT_EQ(Phase(2), 1);
    m_Pad->SetStickX(0.0f);
    m_Player->SetState(game::PlayerState::Idle);
    Play(20);
    EXPECT_EQ(Phase(2), 2);
    EXPECT_EQ(m_Player->m_ActionMask, 0u);
    EXPECT_TRUE(m_Tuto->IsFadingOut());
    // The step's own fade-out needs 500 ms to reach black. The change to step 3 comes at that
    // point, together with the fade-in and the player's new position.
    Play(500);
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 3);
    EXPECT_TRUE(m_Tuto->IsFadingIn());
    EXPECT_EQ(m_Player->GetWorldPosition().x, 98.5f);
}

TEST_F(Tutorial, JumpStepCountsFiveJumpsAndWaitsForTheStandingPlayer)
{
    m_Tuto->SetStep(3);
    ClosePopup();
    // One jump as the steps see it: the flag is up for exactly one Update and down again before
    // PostUpdate. The player is off the update list, so nothing else in the frame clears it, and a
    // flag left up would be seen again by the next Update.
    auto jump = [&]()
    {
        m_Player->m_Jumped = true;
        m_Manager.Update(20);
        m_Player->m_Jumped = false;
        m_Manager.PostUpdate(20);
    };
    m_Player->SetState(game::PlayerState::Jump);
    jump();
    // The first jump moves the phase from 2 to 3 and takes the moves away. The player has to be
    // standing before phase 4 gives some of them back.
    EXPECT_EQ(Phase(3), 3);
    EXPECT_EQ(m_Player->m_ActionMask, 0u);
    m_Player->SetState(game::PlayerState::Idle);
    Play(20);
    EXPECT_EQ(Phase(3), 4);
    EXPECT_EQ(m_Player->m_ActionMask, 35u);
    m_Player->SetState(game::PlayerState::Jump);
    // More jumps are made than the step needs. The phase climbs from 4 to 8 and stops there, so
    // the surplus cannot carry it past the wait for landing.
    for (int i = 0; i < 6; ++i)
    {
        jump();
    }
    EXPECT_EQ(Phase(3), 8);
    // Ten more frames in the Jump state change nothing. A single frame in Idle then brings phase
    // 9, and the next step follows 500 ms later.
    Play(200);
    EXPECT_EQ(Phase(3), 8);
    m_Player->SetState(game::PlayerState::Idle);
    Play(20);
    EXPECT_EQ(Phase(3), 9);
    Play(500);
    EXPECT_EQ(m_Tuto->GetCurrentStep(), 4);
}

TEST_F(Tutorial, DashStepTurningEndsOnReleaseOfAShortTapOrAfterHalfASecond)
{
    // Both passes use the same fixture. SetStep(5) at the top starts the step afresh, so the
    // second pass does not begin in the phase where the first one ended.
    for (const bool hold : {false, true})
    {
        SCOPED_TRACE(hold ? "held" : "tapped");
        m_Tuto->SetStep(5);
        ClosePopup();
        EXPECT_EQ(Phase(5), 3);
        EXPECT_EQ(m_Player->m_ActionMask, game::ActionMask::DASH);
        // The dash is shown for a single Update, in the same way as a jump in the test above.
        m_Player->m_Dashed = true;
        m_Manager.Update(20);
        m_Player->m_Dashed = false;
        m_Manager.PostUpdate(20);
        Play(20);
        EXPECT_EQ(Phase(5), 4);
        m_Pad->SetStickX(-1.0f);
        // 540 ms is 27 frames, just past the half second, so the held stick ends the turning by
        // itself in phase 5. 100 ms is too short for that, and the phase stays at 4 until release.
        Play(hold ? 540 : 100);
        EXPECT_EQ(Phase(5), hold ? 5 : 4);
        // For the tap, this release is what moves the phase from 4 to 5. For the hold, the phase
        // is already 5 and must not move on again.
        m_Pad->SetStickX(0.0f);
        Play(20);
        EXPECT_EQ(Phase(5), 5);
        EXPECT_EQ(m_Player->m_ActionMask, game::ActionMask::DASH);
    }
}

} // namespace
