// game::CMenuState: the main menu. A Flash movie ("menus/flash/main.swf")
// whose ActionScript calls Lua, over a 3-D background ("menu.kwo") seen
// through a camera that glides between three sections, four looping music
// layers and a score look with a tinted bloom. The methods under "script"
// are those the menu scripts call through the Lua class CMenuState; the
// state decides which state follows when the player starts or quits.
//
// Enter runs on the loading thread; the rest on the main thread.
#pragma once

#include "jx_app/menu/game_menu_services.h"
#include "jx_app/state/game_state.h"

#include "jx_core/base/jx_types.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>

class CKFlashPlayer;
class CKFlashKeyBindings;
namespace Kavu
{
class CActor;
class CAnimation;
class CCamera;
class CTextureDictionary;
} // namespace Kavu

namespace game
{

// The menus' Flash keys: keyboard keys and pad buttons to the movie's key
// codes, with the first pad, the keyboard and the mouse attached (the pause
// menu uses the same table).
void AddMenuKeyBindings(CKFlashKeyBindings& bindings);

// Byte 0: quit at end; bytes 1..1023: the page to open (NUL-terminated, empty
// for the default page); byte 1024: a further byte, copied and not used.
struct CMenuStateArgument
{
    static constexpr u32 PAGE_SIZE = 1023;
    u8 m_QuitAtEnd = 0;
    char m_Page[PAGE_SIZE] = {};
    u8 m_Spare = 0;

    // The page, cut to fit (always terminated).
    void SetPage(const char* page);
};
static_assert(sizeof(CMenuStateArgument) == 1025, "the menu argument's layout");

CGameStateBase* CreateMenuState();
// The factory requested for the level state (the assets' level sets it;
// null: the closing state stands in).
void SetLevelStateFactory(FStateFactory factory);
FStateFactory GetLevelStateFactory();

// What the camera moves need of the background's animations.
class IMenuCameraAnimations
{
public:
    enum EAnim : u32
    {
        eNone,
        eLeftToRight, // "left_to_right1": section 0 -> 1 (1000 ms) -> 2 (2000 ms)
        eRightToLeft, // "right_to_left1": the other way
    };
    virtual ~IMenuCameraAnimations() = default;
    virtual s32 GetTime(EAnim anim) = 0;
    virtual bool IsFinished(EAnim anim) = 0;
    virtual void StopNow(EAnim anim) = 0;
    // Weight 1, from start (ms).
    virtual void Play(EAnim anim, s32 startMs) = 0;
    // Marks it finished and sets its time.
    virtual void Finish(EAnim anim, s32 timeMs) = 0;
};

// The camera between the three sections.
class CMenuCameraMoves
{
public:
    static constexpr s32 LENGTH_MS = 2000;
    static constexpr s32 MIDDLE_MS = 1000;

    void Play(IMenuCameraAnimations& anims, s32 section, s32 currentSection);
    // Holds a move at its stop time; true when it is running with a stop
    // time (its time is then in *time).
    bool Update(IMenuCameraAnimations& anims, s32* time);
    IMenuCameraAnimations::EAnim GetRunning() const { return m_Running; }
    s32 GetStopTime() const { return m_StopTime; }
    void Reset();

private:
    IMenuCameraAnimations::EAnim m_Running = IMenuCameraAnimations::eNone;
    s32 m_StopTime = -1;
};

class CMenuState : public CGameState<CMenuState, CMenuStateArgument>
{
public:
    static constexpr const char* MOVIE_FOLDER = "/menus/flash/";
    static constexpr const char* MOVIE = "main.swf";
    static constexpr const char* ACTOR = "common/assets/menus/menu.kwo";
    static constexpr const char* CAMERA_NODE = "dummy_cam";
    static constexpr const char* SCORE_BACKDROP = "bg_score";
    static constexpr u32 LOOP_COUNT = 4; // "COLO", then the layers "ELLO", "DBLO", "DCLO"
    static constexpr u32 LAYER_COUNT = 3;
    static constexpr u32 FADE_MS = 500;
    static constexpr u32 STOP_FADE_MS = 2000;
    static constexpr u32 COVERED_FRAMES = 3;
    static constexpr f32 STICK_THRESHOLD = 0.8f;
    static constexpr f32 FIELD_OF_VIEW = 0.6981317f;
    static constexpr s32 SECTIONS = 3;
    static constexpr u32 THEMES = 26;
    // The background's animation files (loaded as .ani) and the names the
    // camera moves play, by IMenuCameraAnimations::EAnim.
    static constexpr const char* CAMERA_ANIM_FILES[] = {"common/assets/menus/anims/loop.dae",
                                                        "common/assets/menus/anims/left_to_right1.dae",
                                                        "common/assets/menus/anims/right_to_left1.dae"};
    static constexpr const char* CAMERA_ANIM_NAMES[] = {"", "left_to_right1", "right_to_left1"};

    CMenuState();
    ~CMenuState() override;
    u32 GetTypeId() const override { return eStateMenu; }
    void Enter() override;
    void Update(u32 elapsedMs) override;
    void Render(u32 pass) override;

    // ---- script ----------------------------------------------------------------------
    void OnGameStart();
    // Theme letter 'A' + n; n outside 0..25 is ignored.
    void SetWorld(s32 n);
    void SetLevel(s32 level);
    // 0 story, 1 song selection, 2 time attack; others are ignored.
    void SetGameMode(s32 mode);
    const char* GetMenuPageJump() const { return m_Argument.m_Page; }
    void SetOnlineSection(bool on) { m_OnlineSection = on ? 1 : 0; }
    static bool CanShowAdditionalContent() { return false; }
    void Quit() { m_QuitRequested = 1; }
    void PlayBackgroundAnim(s32 section);
    static bool IsBackgroundAnimComplete() { return true; }
    bool QuitAtEnd() const { return m_Argument.m_QuitAtEnd != 0; }
    void SetQuitAtEnd(bool on) { m_Argument.m_QuitAtEnd = on ? 1 : 0; }
    void ActivateKonamiCode() { m_CodeEntered = 1; }
    void ApplyVideoMode();
    void SetFlashMouseActive(bool on) { m_FlashMouseActive = on ? 1 : 0; }
    // True while story index i is not completed; i outside 0..99: true.
    bool IsLevelLocked(s32 i) const;
    // Music layer k (0..2) over the current one; others are ignored.
    void StartMusic(s32 k);
    void ActivateBloom(bool on);
    void SetContinueWorldLevel();
    // The story's level at index i (0..19) becomes the selection when the
    // catalogue holds it; false, and nothing changed, otherwise.
    bool SetStoryLevel(s32 i);
    void NewGame();

    // ---- reads ------------------------------------------------------------------------
    bool IsStartRequested() const { return m_StartRequested != 0; }
    bool IsQuitRequested() const { return m_QuitRequested != 0; }
    bool IsOnlineSection() const { return m_OnlineSection != 0; }
    bool IsCodeEntered() const { return m_CodeEntered != 0; }
    bool IsScoreLook() const { return m_ScoreLook != 0; }
    s32 GetCurrentSection() const { return m_CurrentSection; }
    u32 GetCoveredFrames() const { return m_CoveredFrames; }
    u32 GetLoopHandle(u32 index) const { return m_Loops[index]; }
    const CMenuCameraMoves& GetCameraMoves() const { return m_CameraMoves; }
    CKFlashPlayer* GetFlashPlayer() const { return m_Player.get(); }
    Kavu::CActor* GetActor() const { return m_Actor; }
    Kavu::CCamera* GetCamera() const { return m_Camera; }
    // The Flash viewport for a display (x, y, width, height): 16:9 fitted.
    static void FitViewport(f32 width, f32 height, f32 out[4]);
    // The looks' bloom values.
    static SBloomLook ScoreLookBloom();
    static SBloomLook PlainBloom();
    static SBloomLook ScoreOverlayBloom();

    // The background's animations (the actor's unless a test sets its own).
    void SetCameraAnimations(IMenuCameraAnimations* anims) { m_Anims = anims; }

private:
    class CActorCameraAnimations;

    void EnterFlash();
    void EnterBackground();
    void FirstUpdate();
    void StartBackground();
    void UpdateFlash(u32 elapsedMs);
    void SetFlashViewport(const f32 viewport[4]);
    void RequestNext();
    void RenderCover();
    void ReleaseEngineSide();
    void StopLoops();

    std::unique_ptr<CKFlashPlayer> m_Player;
    Kavu::CTextureDictionary* m_TextureFolder = nullptr;
    u8 m_OnlineSection = 0;
    u8 m_StartRequested = 0;
    u8 m_QuitRequested = 0;
    u8 m_FirstUpdate = 1;
    u8 m_FlashMouseActive = 1;
    Kavu::CCamera* m_Camera = nullptr;
    Kavu::CActor* m_Actor = nullptr;
    std::unique_ptr<CActorCameraAnimations> m_ActorAnims;
    IMenuCameraAnimations* m_Anims = nullptr;
    CMenuCameraMoves m_CameraMoves;
    u32 m_Loops[LOOP_COUNT] = {};
    Kavu::TTextureHandle m_ScoreBackdrop;
    u8 m_CodeEntered = 0;
    u8 m_ScoreLook = 0;
    s32 m_CurrentSection = 0;
    u32 m_CoveredFrames = 0;
};

} // namespace game
