/*
 * Runs the main menu's logic: script calls become changes to settings, music, bloom and camera,
 * and a start or quit becomes a request for the next state. Enter prepares the movie and the
 * background, the first Update starts animation and sound, and an Update with no pending request
 * advances the movie. Start and quit calls only raise flags, which Update acts on before it
 * touches the movie. Music and camera share m_CurrentSection: PlayBackgroundAnim compares its
 * target with it and StartMusic moves it, so for one section the camera call has to come before
 * the music call.
 */
#include "jx_app/menu/game_menu_state.h"

#include "jx_app/frontend/game_front_states.h"
#include "jx_app/game/game.h"
#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"

#include <cstdio>
#include <cstring>

namespace game
{

namespace
{

FStateFactory s_LevelStateFactory = nullptr;

// The order is a contract with m_Loops: slot 0 is the base loop that keeps playing, and slot 1 + n
// is the layer of section n.
constexpr u32 kMenuLoops[CMenuState::LOOP_COUNT] = {'COLO', 'ELLO', 'DBLO', 'DCLO'};

// eNone maps to itself, so Play's test against the opposite of a real move cannot match when
// nothing was running.
IMenuCameraAnimations::EAnim OppositeOf(IMenuCameraAnimations::EAnim anim)
{
    if (anim == IMenuCameraAnimations::eLeftToRight)
    {
        return IMenuCameraAnimations::eRightToLeft;
    }
    return anim == IMenuCameraAnimations::eRightToLeft ? IMenuCameraAnimations::eLeftToRight
                                                       : IMenuCameraAnimations::eNone;
}

} // namespace

void CMenuStateArgument::SetPage(const char* page)
{
    // snprintf cuts the text to the buffer and still terminates it; a null page becomes the empty
    // string, which stands for the default page.
    std::snprintf(m_Page, sizeof m_Page, "%s", page != nullptr ? page : "");
}

CGameStateBase* CreateMenuState()
{
    return new CMenuState();
}

void SetLevelStateFactory(FStateFactory factory)
{
    s_LevelStateFactory = factory;
}

FStateFactory GetLevelStateFactory()
{
    return s_LevelStateFactory;
}

// ---- camera moves -----------------------------------------------------------------------------

void CMenuCameraMoves::Reset()
{
    m_Running = IMenuCameraAnimations::eNone;
    m_StopTime = -1;
}

// The two clips cover the same path in opposite directions, so time t in one is the same camera
// place as LENGTH_MS - t in the other. A new target picks a clip and a start time from that, and
// the camera turns round without a jump.
void CMenuCameraMoves::Play(IMenuCameraAnimations& anims, s32 section, s32 currentSection)
{
    if (section == currentSection)
    {
        return;
    }
    const IMenuCameraAnimations::EAnim running = m_Running;
    s32 b = 0;
    if (running != IMenuCameraAnimations::eNone)
    {
        // m_Running stays set after a move has ended or been held, so this may be the time of a
        // resting clip. Held in the middle, it gives 1000, and the next move starts from 1000 in
        // either direction.
        b = anims.GetTime(running);
        anims.StopNow(running);
    }
    IMenuCameraAnimations::EAnim next;
    s32 start;
    if (section == 1)
    {
        // Already past the middle, so the camera has to turn back: at 1400 the opposite clip
        // starts at 600 and reaches the middle 400 ms later. At 1000 or less the same clip goes on
        // from where it was.
        if (running != IMenuCameraAnimations::eNone && b > MIDDLE_MS)
        {
            next = OppositeOf(running);
            start = LENGTH_MS - b;
        }
        else if (running != IMenuCameraAnimations::eNone)
        {
            next = running;
            start = b;
        }
        else
        {
            next = IMenuCameraAnimations::eLeftToRight;
            start = 0;
        }
        m_StopTime = MIDDLE_MS;
    }
    else
    {
        // An end section has no stop time, as the clip's own end is the target. A reversal mirrors
        // the time: right-to-left at 700 becomes left-to-right from 1300. With nothing running, b
        // is 0 and the clip starts at its beginning.
        next = currentSection < section ? IMenuCameraAnimations::eLeftToRight : IMenuCameraAnimations::eRightToLeft;
        start = running == OppositeOf(next) ? LENGTH_MS - b : b;
        m_StopTime = -1;
    }
    anims.Play(next, start);
    m_Running = next;
}

// Only moves to the middle section are watched here. Finish marks the clip finished, so once a
// move is held the following calls return false.
bool CMenuCameraMoves::Update(IMenuCameraAnimations& anims, s32* time)
{
    if (m_Running == IMenuCameraAnimations::eNone || m_StopTime == -1 || anims.IsFinished(m_Running))
    {
        return false;
    }
    *time = anims.GetTime(m_Running);
    // Frames rarely land on the stop time exactly: a reading of 1016 is set back to 1000, while
    // *time still reports 1016.
    if (*time >= m_StopTime)
    {
        anims.Finish(m_Running, m_StopTime);
    }
    return true;
}

// ---- state ------------------------------------------------------------------------------------

void CMenuState::StopLoops()
{
    CMenuServices* services = GetMenuServices();
    services->StopSound(m_Loops[0], STOP_FADE_MS);
    for (u32 layer = 0; layer < LAYER_COUNT; ++layer)
    {
        // Only the audible layer needs a fade; the others were never raised or have been faded
        // towards 0, and stop at once.
        services->StopSound(m_Loops[1 + layer], s32(layer) == m_CurrentSection ? STOP_FADE_MS : 0);
    }
}

void CMenuState::Enter()
{
    EnterFlash();
    EnterBackground();
}

void CMenuState::Update(u32 elapsedMs)
{
    if (m_FirstUpdate != 0)
    {
        m_FirstUpdate = 0;
        FirstUpdate();
    }
    // A start takes precedence over a quit raised in the same frame. The flag is cleared first so
    // that one press makes one request, and the return leaves the movie alone once a request was
    // made.
    if (m_StartRequested != 0)
    {
        m_StartRequested = 0;
        RequestNext();
        return;
    }
    if (m_QuitRequested != 0)
    {
        m_QuitRequested = 0;
        // The outro's pending argument is filled before the request is made, so the flag is in
        // place when that state is asked for.
        COutroState::GetPendingArgument().m_Quit = 1;
        if (CGame* game = CGame::GetInstance())
        {
            game->RequestState(CreateOutroState, 0, false);
        }
        return;
    }
    UpdateFlash(elapsedMs);
    s32 time = 0;
    if (m_Anims != nullptr && m_CameraMoves.Update(*m_Anims, &time))
    {
        char line[32];
        std::snprintf(line, sizeof line, "currentTime: %d", time);
        if (CGame* game = CGame::GetInstance())
        {
            game->AddDebugLine(line);
        }
    }
}

void CMenuState::FirstUpdate()
{
    StartBackground();
    CMenuServices* services = GetMenuServices();
    services->SelectBloomChain();
    services->SetBloomEnabled(false);
    for (u32 i = 0; i < LOOP_COUNT; ++i)
    {
        // A layer's bank that is not loaded yet ("COLO" lives in the outro's)
        // is loaded here, and stays like the menu's own bank: releasing it
        // would cut the loop's fade-out when the menu ends.
        services->LoadBankOf(kMenuLoops[i]);
        // All the loops start together at volume 0 and keep running, so changing layer is only a
        // matter of volume and the layers stay in step.
        m_Loops[i] = services->PlayLoopAtVolume(kMenuLoops[i], 0.0f);
    }
    services->FadeSound(m_Loops[0], FADE_MS, 1.0f);
    // Slot 1 is the layer of section 0, the initial value of m_CurrentSection; the two have to
    // agree or StartMusic would fade out the wrong layer.
    services->FadeSound(m_Loops[1], FADE_MS, 1.0f);
}

void CMenuState::RequestNext()
{
    CGame* game = CGame::GetInstance();
    const CGameSettings* settings = CGameSettings::GetInstance();
    const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    if (game == nullptr || settings == nullptr)
    {
        return;
    }
    const char letter = settings->GetThemeLetter();
    // A missing save object counts as a first launch, which rules out the intro below. NewGame
    // clears the first-launch mark, so a new game can pass this test.
    const bool firstLaunchClear = save != nullptr && !save->IsFirstLaunch();
    if ((letter == 'A' || letter == 'Z') && settings->m_CurrentLevel == 0 && settings->m_GameMode == eGameModeStory &&
        firstLaunchClear)
    {
        game->RequestState(CreateIntroState, 0, false);
        return;
    }
    FStateFactory level = s_LevelStateFactory != nullptr ? s_LevelStateFactory : CreateOutroState;
    game->RequestState(level, 0, true);
}

// ---- script -----------------------------------------------------------------------------------

void CMenuState::OnGameStart()
{
    CMenuServices* services = GetMenuServices();
    services->StopAllMusic();
    if (CGame* game = CGame::GetInstance())
    {
        // The log-on state is recorded at the moment of starting, before the state change that
        // Update requests later.
        game->SetConnectedAtGameStart(services->IsUserLoggedOn());
    }
    m_StartRequested = 1;
}

void CMenuState::SetWorld(s32 n)
{
    CGameSettings* settings = CGameSettings::GetInstance();
    if (settings == nullptr || n < 0 || n >= s32(THEMES))
    {
        return;
    }
    settings->SetThemeLetter(char('A' + n));
}

void CMenuState::SetLevel(s32 level)
{
    if (CGameSettings* settings = CGameSettings::GetInstance())
    {
        settings->m_CurrentLevel = level;
    }
}

void CMenuState::SetGameMode(s32 mode)
{
    CGameSettings* settings = CGameSettings::GetInstance();
    if (settings == nullptr || mode < eGameModeStory || mode > eGameModeTimeAttack)
    {
        return;
    }
    // The cast is valid because the range test above has already limited mode to the enumerators
    // from story to time attack.
    settings->m_GameMode = EGameMode(mode);
}

void CMenuState::PlayBackgroundAnim(s32 section)
{
    if (m_Anims != nullptr)
    {
        m_CameraMoves.Play(*m_Anims, section, m_CurrentSection);
    }
}

bool CMenuState::IsLevelLocked(s32 i) const
{
    const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    // Without a save, or with an index outside its slots, the level is reported as locked; the
    // range test also protects the unsigned cast below.
    if (save == nullptr || i < 0 || i >= s32(CDefaultSaveObject::LEVEL_SLOTS))
    {
        return true;
    }
    return !save->IsLevelCompleted(u32(i));
}

void CMenuState::StartMusic(s32 k)
{
    // The current layer is refused because the code below would fade the same sound down and then
    // up again.
    if (k == m_CurrentSection || k < 0 || k >= s32(LAYER_COUNT))
    {
        return;
    }
    CMenuServices* services = GetMenuServices();
    services->FadeSound(m_Loops[1 + m_CurrentSection], FADE_MS, 0.0f);
    if (services->IsSoundAlive(m_Loops[1 + k]))
    {
        services->FadeSound(m_Loops[1 + k], FADE_MS, 1.0f);
    }
    // The section moves even when the new layer's sound is no longer alive, since the camera moves
    // depend on it too.
    m_CurrentSection = k;
}

SBloomLook CMenuState::ScoreLookBloom()
{
    SBloomLook look;
    look.m_BloomIntensity = 10.0f;
    look.m_BloomThreshold = 0.25f;
    const f32 colour[4] = {0.0078f, 0.1411f, 0.8196f, 1.0f};
    std::memcpy(look.m_BloomColor, colour, sizeof colour);
    return look;
}

SBloomLook CMenuState::PlainBloom()
{
    return SBloomLook();
}

SBloomLook CMenuState::ScoreOverlayBloom()
{
    SBloomLook look;
    const f32 colour[4] = {0.8f, 0.8f, 0.8f, 0.8f};
    std::memcpy(look.m_BloomColor, colour, sizeof colour);
    return look;
}

// m_ScoreLook also steers Render, which leaves out the 3-D scene and adds the score overlay while
// it is set.
void CMenuState::ActivateBloom(bool on)
{
    m_ScoreLook = on ? 1 : 0;
    CMenuServices* services = GetMenuServices();
    services->SetBloomEnabled(on);
    services->SetBloomLook(on ? ScoreLookBloom() : PlainBloom());
}

void CMenuState::SetContinueWorldLevel()
{
    CGameSettings* settings = CGameSettings::GetInstance();
    const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    if (settings == nullptr)
    {
        return;
    }
    const s32 progress = save != nullptr ? save->GetStoryProgress() : 0;
    // Progress outside the story table, such as 20 with 20 levels, falls back to the first level,
    // as does a missing save.
    const u32 index = progress >= 1 && progress < s32(CGameSettings::STORY_LEVELS) ? u32(progress) : 0;
    const SStoryLevel& level = CGameSettings::GetStoryLevel(index);
    settings->SetThemeLetter(level.m_Letter);
    settings->m_CurrentLevel = level.m_Level;
}

bool CMenuState::SetStoryLevel(s32 i)
{
    CGameSettings* settings = CGameSettings::GetInstance();
    if (settings == nullptr || i < 0 || i >= s32(CGameSettings::STORY_LEVELS))
    {
        return false;
    }
    const SStoryLevel& level = CGameSettings::GetStoryLevel(u32(i));
    // An empty name means the catalogue lacks the level. The test comes before the writes, so a
    // false result leaves the selection untouched.
    if (settings->GetLevelName(level.m_Letter, level.m_Level)[0] == 0)
    {
        return false;
    }
    settings->SetThemeLetter(level.m_Letter);
    settings->m_CurrentLevel = level.m_Level;
    return true;
}

void CMenuState::NewGame()
{
    if (CDefaultSaveObject* save = CDefaultSaveObject::GetInstance())
    {
        save->SetFirstLaunch(false);
        save->SetStoryProgress(0);
    }
    // Requested after both values are reset, so that the save can pick up the new ones.
    GetMenuServices()->RequestProgressionSave();
}

void CMenuState::FitViewport(f32 width, f32 height, f32 out[4])
{
    // e is the height left over once a 16:9 picture fills the width: negative on a wider display,
    // positive on a taller one. Differences within 0.00001 count as an exact fit.
    const f32 e = height - width / 1.7777778f;
    if (e < -0.00001f)
    {
        // Bars at the sides: 2560 by 1080 gives e = -360 and a fitted width of 1920, so the result
        // is 320, 0, 1920, 1081.
        const f32 fitted = height * 1.7777778f;
        out[0] = (width - fitted) / 2.0f;
        out[1] = 0.0f;
        out[2] = fitted;
        out[3] = height + 1.0f;
        return;
    }
    if (e > 0.00001f)
    {
        // Bars above and below: 1280 by 1024 gives e = 304, so the result is 0, 152, 1280, 721.
        out[0] = 0.0f;
        out[1] = e / 2.0f;
        out[2] = width;
        out[3] = height - e + 1.0f;
        return;
    }
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = width;
    out[3] = height + 1.0f;
}

void CMenuState::ApplyVideoMode()
{
    const CDefaultLuaInterface* lua = CDefaultLuaInterface::GetInstance();
    SMenuDisplayMode mode;
    // FindResolution fills mode, so nothing may use it unless the call succeeds; on failure both
    // display and viewport stay as they were.
    if (lua == nullptr || !lua->FindResolution(lua->GetCurrentResolutionIdx(), &mode))
    {
        return;
    }
    GetMenuServices()->ApplyVideoMode(mode.m_Width, mode.m_Height, !lua->GetWindowedMode());
    f32 viewport[4];
    FitViewport(f32(mode.m_Width), f32(mode.m_Height), viewport);
    SetFlashViewport(viewport);
}

} // namespace game
