// The menu state's rules without its movie and scene: the camera moves
// between the sections, the music layers, the score look, the continue
// selection, the state after start or quit, and the script numbers that
// fall outside their tables.
#include "jx_app/frontend/game_front_states.h"
#include "jx_app/game/game.h"
#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "tests/support/game_menu_doubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using EAnim = game::IMenuCameraAnimations::EAnim;

// Animations whose times the test sets; every call is recorded.
class CCameraAnimsDouble : public game::IMenuCameraAnimations
{
public:
    s32 GetTime(EAnim anim) override { return m_Time[anim]; }
    bool IsFinished(EAnim anim) override { return m_Finished[anim]; }
    // Only the call is recorded. The time and the finished flag keep their values, so after a stop
    // the double still reports the move as unfinished.
    void StopNow(EAnim anim) override { m_Calls.push_back("stop " + Name(anim)); }
    // Besides recording the call, this puts the animation in the state a real start would leave:
    // at startMs and not finished. Time does not advance by itself; the tests write m_Time to move
    // it on.
    void Play(EAnim anim, s32 startMs) override
    {
        m_Calls.push_back("play " + Name(anim) + " " + std::to_string(startMs));
        m_Time[anim] = startMs;
        m_Finished[anim] = false;
    }
    void Finish(EAnim anim, s32 timeMs) override
    {
        m_Calls.push_back("finish " + Name(anim) + " " + std::to_string(timeMs));
        m_Finished[anim] = true;
        m_Time[anim] = timeMs;
    }
    static std::string Name(EAnim anim) { return anim == eLeftToRight ? "ltr" : anim == eRightToLeft ? "rtl" : "-"; }

    // One slot for each direction and one for the remaining value, since the enum value is the
    // index.
    s32 m_Time[3] = {};
    // All start as finished, which is how the menu sees that no camera move is running.
    bool m_Finished[3] = {true, true, true};
    std::vector<std::string> m_Calls;
};

class MenuState : public ::testing::Test
{
protected:
    // The menu gets a pointer to the double, not ownership. m_Anims is declared before m_Menu, so
    // it outlives the menu that uses it.
    void SetUp() override { m_Menu.SetCameraAnimations(&m_Anims); }

    gametest::CMenuServicesDouble m_Services;
    std::unique_ptr<game::CDefaultSaveObject> m_Save = std::make_unique<game::CDefaultSaveObject>();
    std::unique_ptr<game::CGameSettings> m_Settings = std::make_unique<game::CGameSettings>();
    CCameraAnimsDouble m_Anims;
    game::CMenuState m_Menu;
};

TEST_F(MenuState, CameraMovesBetweenSections)
{
    // 2 from section 0 with nothing running: left to right from 0, to the end.
    m_Menu.PlayBackgroundAnim(2);
    EXPECT_EQ((std::vector<std::string>{"play ltr 0"}), m_Anims.m_Calls);
    // A stop time of -1 means that the move plays to its end instead of being held on the way.
    EXPECT_EQ(-1, m_Menu.GetCameraMoves().GetStopTime());
    // The section itself changes only through the music.
    EXPECT_EQ(0, m_Menu.GetCurrentSection());
    // The current section is still 0, so asking for section 0 is no move at all and adds no call,
    // although the left to right move was started.
    m_Menu.PlayBackgroundAnim(0);
    EXPECT_EQ(1u, m_Anims.m_Calls.size());
}

TEST_F(MenuState, CameraStopsAtTheMiddleSection)
{
    m_Menu.PlayBackgroundAnim(1);
    // The middle section lies at 1000 ms of a move, so the move towards it is given a stop time
    // that Update watches.
    EXPECT_EQ(1000, m_Menu.GetCameraMoves().GetStopTime());
    // 900 is short of the stop time and the move runs on. 1016 has overshot it, as a frame step
    // will, and the finish call puts the camera back to exactly 1000.
    m_Anims.m_Time[EAnim::eLeftToRight] = 900;
    m_Menu.Update(16);
    EXPECT_FALSE(m_Anims.m_Finished[EAnim::eLeftToRight]);
    m_Anims.m_Time[EAnim::eLeftToRight] = 1016;
    m_Menu.Update(16);
    EXPECT_EQ((std::vector<std::string>{"play ltr 0", "finish ltr 1000"}), m_Anims.m_Calls);
    // Held: no further finish.
    m_Menu.Update(16);
    EXPECT_EQ(2u, m_Anims.m_Calls.size());
}

TEST_F(MenuState, ReversingStartsTheOppositeFromTheMirroredTime)
{
    m_Menu.PlayBackgroundAnim(2);
    // The direction is chosen from the current section, and only the music changes that. Without
    // this call the section would still be 0 and the request for 0 below would do nothing.
    m_Menu.StartMusic(2);
    // Both moves cover the same 2000 ms path in opposite directions, so a position at 1500 one way
    // is 2000 - 1500 = 500 the other way. Starting there keeps the camera from jumping.
    m_Anims.m_Time[EAnim::eLeftToRight] = 1500;
    m_Menu.PlayBackgroundAnim(0);
    EXPECT_EQ((std::vector<std::string>{"play ltr 0", "stop ltr", "play rtl 500"}), m_Anims.m_Calls);
    EXPECT_EQ(EAnim::eRightToLeft, m_Menu.GetCameraMoves().GetRunning());

    // To the middle while past 1000 ms of the running move: the opposite.
    m_Anims.m_Calls.clear();
    // At 1200 the right to left move has already passed the middle, so it must turn round: 2000 -
    // 1200 = 800 of the left to right move, which then has 200 ms to go to the middle.
    m_Anims.m_Time[EAnim::eRightToLeft] = 1200;
    m_Menu.PlayBackgroundAnim(1);
    EXPECT_EQ((std::vector<std::string>{"stop rtl", "play ltr 800"}), m_Anims.m_Calls);
    // Before 1000 ms the running one goes on.
    m_Anims.m_Calls.clear();
    m_Menu.StartMusic(0);
    // At 300 the middle is still ahead, so the direction stays. The move is nevertheless stopped
    // and played again from the same 300, so two calls are recorded.
    m_Anims.m_Time[EAnim::eLeftToRight] = 300;
    m_Menu.PlayBackgroundAnim(1);
    EXPECT_EQ((std::vector<std::string>{"stop ltr", "play ltr 300"}), m_Anims.m_Calls);
}

TEST_F(MenuState, FirstUpdateStartsTheLoopsSilentAndRaisesTwo)
{
    // The loops are not started by the constructor but by the first update, all four at volume 0,
    // so that the layers run together and later changes are only fades.
    m_Menu.Update(16);
    ASSERT_EQ(4u, m_Services.m_Sounds.size());
    const u32 ids[] = {'COLO', 'ELLO', 'DBLO', 'DCLO'};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ids[i], m_Services.m_Sounds[m_Menu.GetLoopHandle(i)].m_Id);
        EXPECT_TRUE(m_Services.m_Sounds[m_Menu.GetLoopHandle(i)].m_Loop);
        EXPECT_FLOAT_EQ(0.0f, m_Services.m_Sounds[m_Menu.GetLoopHandle(i)].m_Volume);
    }
    // Only layers 0 and 1 are raised, which is the mix for section 0; the other two go on
    // silently.
    ASSERT_EQ(2u, m_Services.m_Fades.size());
    EXPECT_EQ(m_Menu.GetLoopHandle(0), m_Services.m_Fades[0].m_Handle);
    EXPECT_EQ(m_Menu.GetLoopHandle(1), m_Services.m_Fades[1].m_Handle);
    EXPECT_EQ(500u, m_Services.m_Fades[1].m_FadeMs);
    EXPECT_EQ(0, m_Services.m_BloomEnabled);
    EXPECT_EQ(1u, m_Services.m_ChainSelected);
    // Each layer's bank is made sure of before its loop starts ("COLO" is in
    // a bank the menu does not load otherwise).
    EXPECT_EQ(std::vector<u32>(ids, ids + 4), m_Services.m_BankLoads);
    EXPECT_EQ(0u, m_Services.m_LateBankLoads);
}

TEST_F(MenuState, MusicLayersSwitchWithFades)
{
    m_Menu.Update(16);
    // The two fades of the first update are dropped, so the counts below belong to StartMusic
    // alone.
    m_Services.m_Fades.clear();
    m_Menu.StartMusic(0); // the current section: volumes untouched
    EXPECT_TRUE(m_Services.m_Fades.empty());
    // From section 0 to 2, layer 1 goes down to 0 and layer 3 comes up to 1. Layer 0 gets no fade,
    // so it sounds through the change.
    m_Menu.StartMusic(2);
    ASSERT_EQ(2u, m_Services.m_Fades.size());
    EXPECT_EQ(m_Menu.GetLoopHandle(1), m_Services.m_Fades[0].m_Handle);
    EXPECT_FLOAT_EQ(0.0f, m_Services.m_Fades[0].m_Target);
    EXPECT_EQ(m_Menu.GetLoopHandle(3), m_Services.m_Fades[1].m_Handle);
    EXPECT_FLOAT_EQ(1.0f, m_Services.m_Fades[1].m_Target);
    EXPECT_EQ(2, m_Menu.GetCurrentSection());
}

TEST_F(MenuState, ScoreLookSetsItsBloom)
{
    m_Menu.ActivateBloom(true);
    EXPECT_TRUE(m_Menu.IsScoreLook());
    EXPECT_EQ(1, m_Services.m_BloomEnabled);
    EXPECT_FLOAT_EQ(10.0f, m_Services.m_Bloom.m_BloomIntensity);
    EXPECT_FLOAT_EQ(1.0f, m_Services.m_Bloom.m_BaseIntensity);
    EXPECT_FLOAT_EQ(0.25f, m_Services.m_Bloom.m_BloomThreshold);
    EXPECT_FLOAT_EQ(0.0078f, m_Services.m_Bloom.m_BloomColor[0]);
    EXPECT_FLOAT_EQ(0.1411f, m_Services.m_Bloom.m_BloomColor[1]);
    EXPECT_FLOAT_EQ(0.8196f, m_Services.m_Bloom.m_BloomColor[2]);
    m_Menu.ActivateBloom(false);
    // Leaving the look does more than switch bloom off: the intensity, threshold and colour are
    // also written back, so the score values do not linger.
    EXPECT_EQ(0, m_Services.m_BloomEnabled);
    EXPECT_FLOAT_EQ(6.0f, m_Services.m_Bloom.m_BloomIntensity);
    EXPECT_FLOAT_EQ(0.6f, m_Services.m_Bloom.m_BloomThreshold);
    EXPECT_FLOAT_EQ(1.0f, m_Services.m_Bloom.m_BloomColor[0]);
    // Pass 3 of the score look draws the overlay with its own bloom.
    m_Menu.ActivateBloom(true);
    // The overlay's bloom differs in its alpha, 0.8, and is written during the pass itself, so the
    // pass changes the services' bloom settings as well as drawing.
    m_Menu.Render(3);
    EXPECT_FLOAT_EQ(0.8f, m_Services.m_Bloom.m_BloomColor[3]);
    EXPECT_EQ(1u, m_Services.m_PostProcessRuns);
}

TEST_F(MenuState, ContinueSelectsTheStoryLevelOfTheProgress)
{
    struct SCase
    {
        s32 m_Progress;
        char m_Letter;
        s32 m_Level;
    };
    // The worlds do not follow the alphabet: progress 1 is already world C. 25 and -4 give the
    // same start as progress 0. The case of 25 comes after D, level 3, so it also shows that both
    // settings are overwritten and not just left alone.
    for (const SCase& c : {SCase{12, 'D', 3}, SCase{25, 'A', 0}, SCase{0, 'A', 0}, SCase{1, 'C', 0}, SCase{-4, 'A', 0}})
    {
        m_Save->SetStoryProgress(c.m_Progress);
        m_Menu.SetContinueWorldLevel();
        EXPECT_EQ(c.m_Letter, m_Settings->GetThemeLetter()) << c.m_Progress;
        EXPECT_EQ(c.m_Level, m_Settings->m_CurrentLevel) << c.m_Progress;
    }
}

TEST_F(MenuState, NewGameClearsFirstLaunchAndSavesProgression)
{
    // A progress other than 0 gives the new game something to reset.
    m_Save->SetStoryProgress(7);
    m_Menu.NewGame();
    EXPECT_FALSE(m_Save->IsFirstLaunch());
    EXPECT_EQ(0, m_Save->GetStoryProgress());
    EXPECT_EQ(1u, m_Services.m_ProgressionSaves);
}

TEST_F(MenuState, ScriptNumbersOutsideTheirTablesAreIgnored)
{
    m_Settings->SetThemeLetter('B');
    m_Settings->m_GameMode = game::eGameModeTimeAttack;
    // -1 and the smallest s32 are outside every table, but the upper ends differ. 26 is the first
    // number past the letters, so in that round 3 stands in for modes and sections and 100 for
    // levels.
    for (s32 n : {-1, 26, 1000, std::numeric_limits<s32>::min()})
    {
        m_Menu.SetWorld(n);
        m_Menu.SetGameMode(n == 26 ? 3 : n);
        m_Menu.StartMusic(n == 26 ? 3 : n);
        // A level number outside the table has no setting to protect, so it is answered instead of
        // ignored, and the answer is locked.
        EXPECT_TRUE(m_Menu.IsLevelLocked(n == 26 ? 100 : n)) << n;
    }
    EXPECT_EQ('B', m_Settings->GetThemeLetter());
    EXPECT_EQ(game::eGameModeTimeAttack, m_Settings->m_GameMode);
    EXPECT_EQ(0, m_Menu.GetCurrentSection());
    // World numbers are offsets from A, so 25 is the last one and gives Z.
    m_Menu.SetWorld(25);
    m_Menu.SetGameMode(0);
    EXPECT_EQ('Z', m_Settings->GetThemeLetter());
    EXPECT_EQ(game::eGameModeStory, m_Settings->m_GameMode);
    // Completing level 99 makes it available; level 0, not completed here, still reads as locked.
    m_Save->SetLevelCompleted(99, true);
    EXPECT_FALSE(m_Menu.IsLevelLocked(99));
    EXPECT_TRUE(m_Menu.IsLevelLocked(0));
}

TEST_F(MenuState, ApplyVideoModeUsesTheChosenModeAndFitsTheMovie)
{
    m_Services.m_Modes = {{1280, 720, 32}, {1600, 1200, 32}};
    m_Services.m_Desktop = {2560, 1600, 32};
    // The menu takes the chosen mode from this interface, so it has to stay alive across both
    // ApplyVideoMode calls.
    game::CDefaultLuaInterface lua;
    lua.SetResolutionIdx(1);
    lua.SetWindowedMode(true);
    m_Menu.ApplyVideoMode();
    // Width, height and the full screen flag, which is 0 because windowed was chosen.
    EXPECT_EQ((std::vector<std::vector<u32>>{{1600, 1200, 0}}), m_Services.m_Applied);
    lua.SetResolutionIdx(2); // past the list: nothing applied
    m_Menu.ApplyVideoMode();
    EXPECT_EQ(1u, m_Services.m_Applied.size());

    f32 v[4];
    // A 16:9 picture 1600 wide is 900 high, which leaves 300 rows and so 150 above it. The height
    // comes back as 901, one more than the picture needs.
    game::CMenuState::FitViewport(1600, 1200, v); // taller: bars above and below
    EXPECT_FLOAT_EQ(0.0f, v[0]);
    EXPECT_FLOAT_EQ(150.0f, v[1]);
    EXPECT_FLOAT_EQ(1600.0f, v[2]);
    EXPECT_FLOAT_EQ(901.0f, v[3]);
    // Here the height decides: 1080 x 16 / 9 is 1920, and half of the remaining 640 gives 320 on
    // the left. The extra row is added here too.
    game::CMenuState::FitViewport(2560, 1080, v); // wider: centred
    EXPECT_NEAR(320.0f, v[0], 0.01f);
    EXPECT_NEAR(1920.0f, v[2], 0.01f);
    EXPECT_FLOAT_EQ(1081.0f, v[3]);
    // Even an exact 16:9 size gets the additional row, 720 + 1.
    game::CMenuState::FitViewport(1280, 720, v);
    EXPECT_FLOAT_EQ(721.0f, v[3]);
}

TEST_F(MenuState, ScriptFlagsAndArgumentPage)
{
    game::CMenuState::GetPendingArgument().SetPage("main_result");
    game::CMenuState::GetPendingArgument().m_QuitAtEnd = 1;
    // The pending argument is shared by the whole class and must be filled before this call.
    // Resetting it right afterwards shows that the menu kept its own copy, and leaves nothing for
    // the next test.
    m_Menu.TakeArgument();
    game::CMenuState::GetPendingArgument() = game::CMenuStateArgument();
    EXPECT_STREQ("main_result", m_Menu.GetMenuPageJump());
    EXPECT_TRUE(m_Menu.QuitAtEnd());
    m_Menu.SetQuitAtEnd(false);
    EXPECT_FALSE(m_Menu.QuitAtEnd());
    m_Menu.ActivateKonamiCode();
    m_Menu.SetOnlineSection(true);
    EXPECT_TRUE(m_Menu.IsCodeEntered());
    EXPECT_TRUE(m_Menu.IsOnlineSection());
    EXPECT_TRUE(game::CMenuState::IsBackgroundAnimComplete());
    EXPECT_FALSE(game::CMenuState::CanShowAdditionalContent());
    EXPECT_EQ(&m_Menu, game::CMenuState::GetInstance());
    // A page too long for the argument is cut, never run past.
    std::string longPage(2000, 'p');
    game::CMenuStateArgument argument;
    argument.SetPage(longPage.c_str());
    // Reading the page as a string ends at its terminator, so the length of 1022 also shows that
    // the cut text was terminated.
    EXPECT_EQ(1022u, std::string(argument.m_Page).size());
}

// The state after start or quit, through a game object's request.
class MenuRequests : public MenuState
{
protected:
    // The base set-up comes first so that the camera double is in place before the first update.
    // That update also starts the loops, so the ones in the tests have only the request to deal
    // with.
    void SetUp() override
    {
        MenuState::SetUp();
        m_Game = std::make_unique<game::CGame>();
        // The factory is global and not owned by the game, so TearDown has to clear it again.
        game::SetLevelStateFactory(&CreateLevelDouble);
        m_Menu.Update(16); // the first update
    }
    // Members of this class are destroyed before those of the base, so m_Game would go while the
    // base pointers still held the save and the settings. Both would then be deleted twice;
    // releasing them here prevents it.
    void TearDown() override
    {
        game::SetLevelStateFactory(nullptr);
        // Before the game object, which deletes the instances it finds.
        m_Settings.reset();
        m_Save.reset();
    }
    // Returning no state is enough, as the tests look only at which state was requested.
    static game::CGameStateBase* CreateLevelDouble() { return nullptr; }

    std::unique_ptr<game::CGame> m_Game;
};

TEST_F(MenuRequests, StartGoesToTheIntroOnlyForAFreshStoryStart)
{
    struct SCase
    {
        char m_Letter;
        s32 m_Level;
        game::EGameMode m_Mode;
        bool m_FirstLaunch;
        bool m_Level_;
    };
    // The last column is true when a level comes next and false for the intro. The intro needs
    // story mode, level 0 and a cleared first-launch flag; the world letter does not matter, as Z
    // shows.
    const SCase cases[] = {
        {'A', 0, game::eGameModeStory, false, false},     {'Z', 0, game::eGameModeStory, false, false},
        {'A', 0, game::eGameModeStory, true, true},       {'A', 1, game::eGameModeStory, false, true},
        {'A', 0, game::eGameModeTimeAttack, false, true},
    };
    m_Services.m_LoggedOn = true;
    for (const SCase& c : cases)
    {
        m_Settings->SetThemeLetter(c.m_Letter);
        m_Settings->m_CurrentLevel = c.m_Level;
        m_Settings->m_GameMode = c.m_Mode;
        m_Save->SetFirstLaunch(c.m_FirstLaunch);
        // This only notes the request. The next update turns it into a pending state and clears
        // it.
        m_Menu.OnGameStart();
        EXPECT_TRUE(m_Menu.IsStartRequested());
        m_Menu.Update(16);
        EXPECT_FALSE(m_Menu.IsStartRequested());
        EXPECT_TRUE(m_Game->HasPendingState());
        EXPECT_EQ(c.m_Level_, m_Game->IsNextLevel()) << c.m_Letter << c.m_Level << c.m_Mode << c.m_FirstLaunch;
    }
    // The logon state set above was stored with the game at the start.
    EXPECT_TRUE(m_Game->GetConnectedAtGameStart());
    // One music stop for each of the five starts.
    EXPECT_EQ(5u, m_Services.m_MusicStops);
}

TEST_F(MenuRequests, QuitRequestsTheClosingStateWithItsQuitByte)
{
    // The argument is static and outlives a test, so it is zeroed here to make the 1 below the
    // work of Quit, and again at the end for the tests that follow.
    game::COutroState::GetPendingArgument().m_Quit = 0;
    m_Menu.Quit();
    m_Menu.Update(16);
    EXPECT_FALSE(m_Menu.IsQuitRequested());
    EXPECT_TRUE(m_Game->HasPendingState());
    EXPECT_FALSE(m_Game->IsNextLevel());
    EXPECT_EQ(1, game::COutroState::GetPendingArgument().m_Quit);
    game::COutroState outro;
    outro.TakeArgument();
    EXPECT_TRUE(outro.m_Quit);
    game::COutroState::GetPendingArgument().m_Quit = 0;
}

TEST_F(MenuRequests, DestructorStopsTheLoops)
{
    m_Menu.StartMusic(1);
    // Only the stops made by the destructor should be counted.
    m_Services.m_Stops.clear();
    // The handles are read now because the menu that knows them is about to be destroyed.
    const u32 colo = m_Menu.GetLoopHandle(0), ello = m_Menu.GetLoopHandle(1), dblo = m_Menu.GetLoopHandle(2),
              dclo = m_Menu.GetLoopHandle(3);
    // Calling the destructor by hand lets the stops be checked while the services double is still
    // alive.
    m_Menu.~CMenuState();
    // The fixture will destroy m_Menu once more at its end, so a new object has to be built in the
    // same place; otherwise the destructor would run on a dead one.
    new (&m_Menu) game::CMenuState();
    ASSERT_EQ(4u, m_Services.m_Stops.size());
    EXPECT_EQ(colo, m_Services.m_Stops[0].m_Handle);
    // The stops come in layer order. With section 1 playing, layers 0 and 2 fade out over 2000 ms,
    // while 1 and 3 end at once.
    EXPECT_EQ(2000u, m_Services.m_Stops[0].m_FadeMs);
    EXPECT_EQ(ello, m_Services.m_Stops[1].m_Handle);
    EXPECT_EQ(0u, m_Services.m_Stops[1].m_FadeMs);
    EXPECT_EQ(dblo, m_Services.m_Stops[2].m_Handle);
    EXPECT_EQ(2000u, m_Services.m_Stops[2].m_FadeMs);
    EXPECT_EQ(dclo, m_Services.m_Stops[3].m_Handle);
    EXPECT_EQ(0u, m_Services.m_Stops[3].m_FadeMs);
}

} // namespace
