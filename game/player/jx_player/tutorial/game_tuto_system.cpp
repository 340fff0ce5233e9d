/*
 * Runs the tutorial: it owns the nine steps, the HUD line, the Flash popup and the screen fade.
 * Init prepares the Lua functions and the movie, Start enters step 1, and from then on the steps
 * and the next-step switch call SetStep. Steps show text through ShowText and ShowPopupTexts;
 * popup texts travel through the Lua global tutoText, and the end of a popup comes back through
 * the level clock's m_FlashPopupComplete, which Update polls. Update also advances the fade timer
 * that the steps wait on, and DrawHud draws text, fade and movie in that order.
 */
#include "jx_player/tutorial/game_tuto_system.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tutorial/game_tuto_next_step.h"
#include "jx_player/tutorial/game_tuto_steps.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/game/game.h"
#include "jx_app/game/game_screen.h"
#include "jx_app/input/game_input_manager.h"

#include "jx_script/state/jx_script_state.h"

#include "jx_platform/input/jx_controller.h"

#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "ui/flash/jx_flash_player.h"
#include "ui/flash_text/jx_flash_text.h"
#include "ui/text/jx_text_manager.h"

#include <lua.hpp>

#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetTutoSystemV2);
JX_REGISTER_ASSET_CLASS(CAssetTutoNextStep);

namespace
{

// When set, this state is used in place of the game's own; setting it to null returns to the
// game's. It is a plain pointer and is not deleted here.
KScript::CScriptState* s_TutoLuaStateOverride = nullptr;

// Both functions read the global tutoText when they are called, so they are defined once while
// SetPopupTexts replaces the table. The index counts from 0 and Lua tables from 1: GetTutoText(0)
// returns tutoText[1].
constexpr const char* kTutoGetText = "function GetTutoText(idx)\nreturn tutoText[idx + 1];\nend";
constexpr const char* kTutoGetCount = "function GetTutoTextCount()\nreturn #tutoText;\nend";
constexpr u32 kTutoHintKeyboard = 0x280E047;
constexpr u32 kTutoHintPad = 0x280E046;
constexpr f32 kTutoTextScale = 0.55f;
constexpr f32 kTutoHintScale = 0.6666667f;

// Pad keys sent as the same Flash key, without repeat.
constexpr u8 kTutoPadSame[] = {13, 14, 15, 16, 19, 22, 18};
// (engine key, Flash key) pairs with the 500/150 repeat.
constexpr u8 kTutoPad0Arrows[][2] = {{7, 3}, {8, 4}, {5, 1}, {6, 2}, {7, 7}, {8, 8}, {5, 5}, {6, 6}};
constexpr u8 kTutoPad1Keys[][2] = {{200, 1}, {201, 2}, {202, 4},  {203, 3},  {200, 5},  {201, 6},
                                   {202, 8}, {203, 7}, {204, 13}, {205, 14}, {206, 19}, {207, 22}};
// Keyboard: ranges sent as the same key, then (engine key, Flash key) pairs.
constexpr u8 kTutoKeyRanges[][2] = {{29, 74}, {87, 91}, {94, 97}, {99, 104}, {105, 108}, {109, 114}, {116, 118}};
constexpr u8 kTutoKeyPairs[][2] = {{7, 105}, {8, 106}, {5, 107}, {6, 108}, {13, 109}, {18, 109}, {14, 115}};

// Second argument of AddBinding: 0 for the first pad, 1 for the second and 2 for the keyboard,
// matching the SetController calls at the end. If there is no CKInput the bindings are still
// added, but no controllers are attached.
void AddTutoKeyBindings(CKFlashKeyBindings& bindings)
{
    for (u8 key : kTutoPadSame)
    {
        bindings.AddBinding(key, 0, key, 0, 0);
    }
    for (const auto& pair : kTutoPad0Arrows)
    {
        bindings.AddBinding(pair[1], 0, pair[0], 500, 150);
    }
    for (const auto& pair : kTutoPad1Keys)
    {
        bindings.AddBinding(pair[1], 1, pair[0], 500, 150);
    }
    for (const auto& range : kTutoKeyRanges)
    {
        // Both ends are included: the range 29 to 74 adds 46 bindings.
        for (u32 key = range[0]; key <= range[1]; ++key)
        {
            bindings.AddBinding(u8(key), 2, s32(key), 0, 0);
        }
    }
    for (const auto& pair : kTutoKeyPairs)
    {
        bindings.AddBinding(pair[1], 2, pair[0], 0, 0);
    }
    if (CKInput* input = CKInput::GetInstance())
    {
        // Controllers 0 and 1 are the first pad and the first non-XInput pad.
        bindings.SetController(0, input->GetPad(0));
        bindings.SetController(1, input->GetPad(4));
        bindings.SetController(2, input->GetKeyboard(0));
    }
}

// Returns the id of a font, loading it only if it is not known yet, since InitFonts runs again
// after each successful movie load. Id 0 means no font, and it is also what a failed load returns.
u32 EnsureTutoFont(CKTextManager& text, const char* name, s32 size)
{
    const u32 id = text.GetFontId(name, size, nullptr);
    if (id != 0)
    {
        return id;
    }
    const u32 loaded = text.LoadFont(name, size, nullptr);
    // Becomes the default only when there is none, so a default chosen elsewhere is kept.
    if (loaded != 0 && text.GetDefaultFontId() == 0)
    {
        text.SetDefaultFontId(loaded);
    }
    return loaded;
}

void RunTutoScript(KScript::CScriptState* state, const char* text)
{
    if (state == nullptr)
    {
        return;
    }
    // The script's result is thrown away; these scripts only define functions.
    KScript::CScriptValue ignored;
    KScript::RunScriptString(text, state, ignored);
}

// Null when no level runtime exists, so callers test the result before they touch the clock's
// flags.
CBeatClock* TutoClock()
{
    CLevelRuntime* runtime = CLevelRuntime::GetInstance();
    return runtime != nullptr ? &runtime->GetClock() : nullptr;
}

} // namespace

CAssetTutoSystemV2::CAssetTutoSystemV2()
{
    m_NeverCulled = true;
    m_RefreshBoundsBeforeCulling = false;
    m_StaticBody = true;
    m_DrawsHud = true;
    // The order of the component list; each step starts disabled, so only
    // SetStep enters one.
    CComponentBehavior* dash = AddComponent<CTutoSystemV2Dash>();
    CComponentBehavior* intro = AddComponent<CTutoSystemV2Intro>();
    CComponentBehavior* jump = AddComponent<CTutoSystemV2Jump>();
    CComponentBehavior* jumpDash = AddComponent<CTutoSystemV2JumpDash>();
    CComponentBehavior* jumpSlam = AddComponent<CTutoSystemV2JumpSlam>();
    CComponentBehavior* move = AddComponent<CTutoSystemV2Move>();
    CComponentBehavior* outro = AddComponent<CTutoSystemV2Outro>();
    CComponentBehavior* walljump = AddComponent<CTutoSystemV2Walljump>();
    CComponentBehavior* enigma = AddComponent<CTutoSystemV2Enigma>();
    // The components were added in another order than the steps are numbered, so this table sorts
    // them: slot i holds step i + 1. Dash, the first component added, is step 5 and goes to slot
    // 4.
    CComponentBehavior* const byIndex[STEP_COUNT] = {intro,    move,     jump,   walljump, dash,
                                                     jumpDash, jumpSlam, enigma, outro};
    for (s32 i = 0; i < STEP_COUNT; ++i)
    {
        m_Steps[i] = byIndex[i];
        if (m_Steps[i] != nullptr)
        {
            m_Steps[i]->m_Enabled = false;
            m_Steps[i]->m_EnabledLastFrame = false;
        }
    }
}

CAssetTutoSystemV2::~CAssetTutoSystemV2()
{
    // The movie is unloaded while its player still exists; only then is the player destroyed.
    if (m_FlashPlayer != nullptr && m_HasMovie)
    {
        m_FlashPlayer->UnloadMovie();
    }
    m_FlashPlayer.reset();
}

CComponentBehavior* CAssetTutoSystemV2::GetStep(s32 index) const
{
    // Steps count from 1. Index 0, the value Init sets, and numbers above STEP_COUNT give null,
    // which SetStep takes as no step to switch.
    return index >= 1 && index <= STEP_COUNT ? m_Steps[index - 1] : nullptr;
}

KScript::CScriptState* CAssetTutoSystemV2::GetMovieLuaState()
{
    if (s_TutoLuaStateOverride != nullptr)
    {
        return s_TutoLuaStateOverride;
    }
    CGame* game = CGame::GetInstance();
    return game != nullptr ? game->GetScriptState() : nullptr;
}

void CAssetTutoSystemV2::SetMovieLuaState(KScript::CScriptState* state)
{
    s_TutoLuaStateOverride = state;
}

std::string CAssetTutoSystemV2::Text(u32 offset)
{
    CKTextManager* text = CKTextManager::GetInstance();
    CKStrUTF8 out;
    // A missing text manager or an unknown id gives an empty string, so callers can pass the
    // result on without a test.
    if (text == nullptr || !text->GetText(out, TEXT_BASE + offset, 0))
    {
        return std::string();
    }
    return out.GetText();
}

CAssetPlayer* CAssetTutoSystemV2::FindPlayer()
{
    CAssetManager* manager = CAssetManager::GetInstance();
    if (manager == nullptr)
    {
        return nullptr;
    }
    // Walks the whole asset list and returns the first player found.
    for (CAsset* asset : manager->GetAssets())
    {
        if (CAssetPlayer* player = AsPlayer(asset))
        {
            return player;
        }
    }
    return nullptr;
}

void CAssetTutoSystemV2::Init()
{
    // The rhythmic base's Init is not called: the controller takes no tempo.
    m_CurrentStep = 0;
    m_TextStyle = CKTextStyle();
    m_TextStyle.m_HorizontalAlign = 1;
    m_TextStyle.m_VerticalAlign = 1;
    m_TextStyle.m_ScaleX = GetScreenScale() * kTutoTextScale;
    m_TextStyle.m_ScaleY = m_TextStyle.m_ScaleX;
    if (CKTextManager* text = CKTextManager::GetInstance())
    {
        m_TextStyle.m_FontId = text->GetFontId("Bad Mofo_black", 70, nullptr);
    }
    KScript::CScriptState* state = GetMovieLuaState();
    m_FlashPlayer = std::make_unique<CKFlashPlayer>();
    // The functions and an empty tutoText are in place before the movie loads, so a movie that
    // asks for the count at once gets 0 instead of an error on a nil table.
    RunTutoScript(state, kTutoGetText);
    RunTutoScript(state, kTutoGetCount);
    SetPopupTexts({});
    m_FlashPlayer->Init(MOVIE_FOLDER, state);
    m_FlashPlayer->SetFolder(MOVIE_FOLDER);
    // The movie can only be loaded after the player has its folder and Lua state. This call also
    // sets up the fonts if the load succeeds.
    ReloadMovie();
    AddTutoKeyBindings(m_FlashPlayer->GetKeyBindings());
    const CKVector2 origin = VirtualToScreen(CKVector2(0.0f, 0.0f));
    m_FlashPlayer->SetViewport(origin.x, origin.y, ScaleScreenX(f32(VIRTUAL_WIDTH)),
                               ScaleScreenY(f32(VIRTUAL_HEIGHT)) + 1.0f);
}

// Called after each successful load. Fonts already known to the text manager are reused, but they
// are handed to the Flash player each time.
void CAssetTutoSystemV2::InitFonts()
{
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr || m_FlashPlayer == nullptr)
    {
        return;
    }
    const u32 buttons = EnsureTutoFont(*text, "buttons", 30);
    if (CKFlashGlyphProvider* glyphs = CKFlashPlayer::GetGlyphProvider())
    {
        glyphs->SetLoadFonts(false);
    }
    m_FlashPlayer->AddEngineFont(buttons);
    m_FlashPlayer->AddEngineFont(EnsureTutoFont(*text, "buttons_pc", 60));
}

void CAssetTutoSystemV2::Start()
{
    SetStep(1);
    if (CBeatClock* clock = TutoClock())
    {
        // Beat help stays on from here until SetStep enters the outro. DrawHud shows its hint line
        // only while it is off.
        clock->m_BeatHelp = true;
    }
}

// Disables the old step before enabling the new one, so two steps do not run side by side. Passing
// the current index disables and re-enables the same step. An index with no step is stored all the
// same and leaves none enabled.
void CAssetTutoSystemV2::SetStep(s32 index)
{
    if (CComponentBehavior* current = GetStep(m_CurrentStep))
    {
        if (current->IsEnabled())
        {
            current->SetEnabled(false);
        }
    }
    if (index == STEP_OUTRO)
    {
        if (CBeatClock* clock = TutoClock())
        {
            clock->m_BeatHelp = false;
        }
    }
    if (CComponentBehavior* next = GetStep(index))
    {
        if (!next->IsEnabled())
        {
            next->SetEnabled(true);
        }
    }
    m_CurrentStep = index;
}

void CAssetTutoSystemV2::ShowText(const char* text, u32 durationMs)
{
    // Duration 0 sets a HUD line that stays until another text replaces it. The zero
    // m_TextDuration also makes Update stop watching for the end of a popup.
    if (durationMs == 0)
    {
        // The "%s" format keeps percent signs in the text from being read as format codes. A text
        // longer than the buffer is cut and still ends in a zero.
        std::snprintf(m_HudText, sizeof(m_HudText), "%s", text != nullptr ? text : "");
        m_PopupDismissed = false;
        m_TextTimer = 0;
        m_TextDuration = 0;
        return;
    }
    // The texts must be stored before the reload, so that the restarted movie finds the new ones.
    SetPopupTexts({text != nullptr ? text : ""});
    m_HudText[0] = '\0';
    ReloadMovie();
    m_TextDuration = durationMs;
    m_PopupDismissed = false;
    if (CBeatClock* clock = TutoClock())
    {
        // A flag left over from the previous popup would make the next Update dismiss this one at
        // once.
        clock->m_FlashPopupComplete = false;
    }
}

void CAssetTutoSystemV2::ShowPopupTexts(const std::vector<std::string>& texts)
{
    SetPopupTexts(texts);
    m_HudText[0] = '\0';
    ReloadMovie();
    // Must not be 0, because Update ignores the completion flag while the duration is 0.
    m_TextDuration = POPUP_LIST_MS;
    m_PopupDismissed = false;
    if (CBeatClock* clock = TutoClock())
    {
        clock->m_FlashPopupComplete = false;
    }
}

void CAssetTutoSystemV2::SetPopupTexts(const std::vector<std::string>& texts)
{
    KScript::CScriptState* state = GetMovieLuaState();
    lua_State* L = state != nullptr ? state->GetLuaState() : nullptr;
    // Without a Lua state the texts are dropped silently and tutoText keeps its former value.
    if (L == nullptr)
    {
        return;
    }
    // Through the C API: each text is a Lua string, whatever it holds.
    lua_createtable(L, int(texts.size()), 0);
    for (size_t i = 0; i < texts.size(); ++i)
    {
        lua_pushlstring(L, texts[i].data(), texts[i].size());
        // The new string is on top of the stack, so the table is at -2. Rawseti pops the string
        // and setglobal pops the table, which leaves the stack as it was found. Slot i + 1 keeps
        // the table starting at 1.
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_setglobal(L, "tutoText");
}

void CAssetTutoSystemV2::ReloadMovie()
{
    ++m_PopupCount;
    if (m_FlashPlayer == nullptr)
    {
        return;
    }
    // The old movie goes before the new one is loaded. m_HasMovie records whether the load worked,
    // so a failed load is not unloaded later.
    if (m_HasMovie)
    {
        m_FlashPlayer->UnloadMovie();
    }
    m_HasMovie = m_FlashPlayer->LoadMovie(MOVIE) != nullptr;
    if (m_HasMovie)
    {
        InitFonts();
    }
}

void CAssetTutoSystemV2::StartFadeIn()
{
    // The two fade flags exclude each other, and the timer restarts from 0: a fade begun during
    // another one does not continue from its level.
    m_FadingIn = true;
    m_FadingOut = false;
    m_FadeTimer = 0;
}

void CAssetTutoSystemV2::StartFadeOut()
{
    m_FadingIn = false;
    m_FadingOut = true;
    m_FadeTimer = 0;
}

void CAssetTutoSystemV2::Update(u32 dtMs)
{
    if (m_TextTimer < m_TextDuration)
    {
        m_TextTimer += dtMs;
    }
    if (m_FadeTimer < FADE_MS)
    {
        m_FadeTimer += dtMs;
        // Clamped to exactly FADE_MS, so DrawFade's ratio does not pass 1 and the steps' test for
        // a finished fade holds until the next fade starts.
        if (m_FadeTimer >= FADE_MS)
        {
            // A fade-out stays black until the next fade-in.
            m_FadeTimer = FADE_MS;
            m_FadingIn = false;
        }
    }
    if (m_FlashPlayer != nullptr && !m_PopupDismissed)
    {
        // The movie runs before the flag is read below, so a popup that completes during this call
        // is noticed in the same Update. A dismissed popup no longer advances.
        m_FlashPlayer->Update(dtMs);
    }
    if (m_TextDuration == 0 || m_PopupDismissed)
    {
        return;
    }
    const CBeatClock* clock = TutoClock();
    // Only the completion flag ends a popup. The text timer running out does not, and without a
    // clock the popup is never dismissed.
    m_PopupDismissed = clock != nullptr && clock->m_FlashPopupComplete;
    if (m_PopupDismissed)
    {
        m_TextDuration = 0;
        if (CInputManager* input = CInputManager::GetInstance())
        {
            input->Update(0);
        }
    }
}

// Draws the HUD line first, the fade over it and the movie last, so a popup stays readable on a
// black screen.
void CAssetTutoSystemV2::DrawHud()
{
    const f32 w = ScaleScreenX(f32(VIRTUAL_WIDTH));
    const f32 h = ScaleScreenY(f32(VIRTUAL_HEIGHT));
    const CKVector2 origin = VirtualToScreen(CKVector2(0.0f, 0.0f));
    CKTextManager* text = CKTextManager::GetInstance();
    if (text != nullptr && (m_TextDuration == 0 || m_TextTimer < m_TextDuration))
    {
        const u32 half = m_TextDuration / 2;
        u32 alpha = 255;
        if (m_TextDuration != 0 && m_TextTimer > half)
        {
            // Full for the first half, then a straight fall to 0. With a duration of 3000, half is
            // 1500; at 2250 the sum is 255 - 750 / 1500 * 255 = 127.5, cut to 127. The test on
            // m_TextTimer above keeps the value from going below 0 before the cast.
            alpha = u32(255.0f - f32(m_TextTimer - half) / f32(half) * 255.0f);
        }
        m_TextStyle.m_Colour = (alpha << 24) | 0x00FFFFFFu;
        // Worked out again on each draw, so the text follows a change of screen scale after Init.
        m_TextStyle.m_ScaleX = GetScreenScale() * kTutoTextScale;
        m_TextStyle.m_ScaleY = m_TextStyle.m_ScaleX;
        CKTextRect rect;
        text->DrawText(&rect, m_HudText, &m_TextStyle, origin.x + w * 0.5f, origin.y + h * 0.25f);
        const CBeatClock* clock = TutoClock();
        if (clock != nullptr && !clock->m_BeatHelp && clock->m_FlashPopupComplete)
        {
            // The hint borrows the shared style, at two thirds of its size. Scale is recomputed on
            // each draw but alignment is not, so without the restore the next HUD line would keep
            // the hint's alignment.
            const CKTextStyle saved = m_TextStyle;
            m_TextStyle.m_ScaleX *= kTutoHintScale;
            m_TextStyle.m_ScaleY *= kTutoHintScale;
            m_TextStyle.m_HorizontalAlign = 0;
            const CInputManager* input = CInputManager::GetInstance();
            const bool keyboard = input != nullptr && input->IsKeyboardUsedLast();
            text->DrawTextById(&rect, keyboard ? kTutoHintKeyboard : kTutoHintPad, &m_TextStyle, origin.x + w * 0.15f,
                               origin.y + h / 1.15f);
            m_TextStyle = saved;
        }
    }
    DrawFade();
    if (m_FlashPlayer != nullptr)
    {
        m_FlashPlayer->Render();
    }
}

void CAssetTutoSystemV2::DrawFade()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    // With neither flag set there is no overlay. Update clears m_FadingIn at the end of a fade-in
    // but leaves m_FadingOut set, which is what keeps the screen black.
    if (display == nullptr || (!m_FadingIn && !m_FadingOut))
    {
        return;
    }
    const f32 fade = f32(m_FadeTimer) / f32(FADE_MS);
    Kavu::CSprite2D overlay;
    if (m_FadingIn)
    {
        const f32 w = ScaleScreenX(f32(VIRTUAL_WIDTH));
        const f32 h = ScaleScreenY(f32(VIRTUAL_HEIGHT));
        const CKVector2 origin = VirtualToScreen(CKVector2(0.0f, 0.0f));
        overlay.SetSize(w, h);
        // The sprite is placed by its centre, hence the half sizes added to the origin.
        overlay.SetPosition(CKVector2(origin.x + w / 2, origin.y + h / 2));
        // Only the top byte, the alpha, is set; the colour stays black. Halfway through, fade is
        // 0.5 and the alpha 127, on its way from 255 down to 0.
        overlay.SetColour(u32(255.0f - fade * 255.0f) << 24);
    }
    else
    {
        const f32 w = f32(display->GetWidth());
        const f32 h = f32(display->GetHeight());
        const CKVector2 origin = VirtualToScreen(CKVector2(0.0f, 0.0f));
        overlay.SetSize(w, h);
        overlay.SetPosition(CKVector2(origin.x + w / 2, origin.y + h / 2));
        // The reverse of the fade-in: alpha climbs from 0 to 255 and stays there, since the timer
        // stops at FADE_MS.
        overlay.SetColour(u32(fade * 255.0f) << 24);
    }
    overlay.SetBlendingMode(1);
    display->DrawSprite(overlay);
}

u32 LinkTutorialClasses()
{
    // The value itself carries no meaning. Calling this from elsewhere ties this object file into
    // the link, and with it the two class registrations at the top, which a linker could otherwise
    // leave out of a static library.
    return CAssetTutoSystemV2::CLASS_ID ^ CAssetTutoNextStep::CLASS_ID;
}

} // namespace game
