/*
 * Connects the platform layer's callbacks to the running game. The free functions hold the
 * decisions (icon placement, language filter, file-error policy, when to pause) and take what they
 * need as arguments, while the classes below fetch the singletons and act on the results. For the
 * save icon, Show restarts the blink clock, Update advances it, and DrawStorageIndicator turns it
 * into a sprite using the texture that LoadIcon fetched. Deactivation and controller loss share
 * one pause function.
 */
#include "jx_app/platform/game_platform_hooks.h"

#include "jx_app/entry/game_entry.h"
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "jx_app/game/game_screen.h"
#include "jx_app/settings/game_settings.h"

#include "jx_core/file/jx_file_path.h"
#include "jx_core/string/jx_string_utf8.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "ui/text/jx_text_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace game
{
namespace
{

constexpr u32 SAVE_WARNING_TEXT = 6;
constexpr const char* SAVE_BUTTON_MARK = "_button_save_";
constexpr const char* SAVE_BUTTON_GLYPH = "<font face=\"buttons\">R</font>";

// The extension is given in lower case and without its dot, since only the path's characters are
// lowered: "jxp" matches "data.JXP".
bool HasExtension(const char* path, const char* extension)
{
    const char* dot = std::strrchr(path, '.');
    // A separator after the last dot means the dot belongs to a folder, as in "data.v1/readme", so
    // the file itself has no extension.
    if (dot == nullptr || std::strpbrk(dot, "/\\") != nullptr)
    {
        return false;
    }
    const size_t length = std::strlen(extension);
    if (std::strlen(dot + 1) != length)
    {
        return false;
    }
    for (size_t i = 0; i < length; ++i)
    {
        if (std::tolower(static_cast<unsigned char>(dot[1 + i])) != extension[i])
        {
            return false;
        }
    }
    return true;
}

// Clamps before converting, because turning a negative or too large float into an unsigned value
// is undefined. The fraction is cut off: 0.5 gives 127.5 and so 127.
u32 AlphaOf(f32 value)
{
    const f32 alpha = 255.0f * value;
    return alpha <= 0.0f ? 0u : (alpha >= 255.0f ? 255u : u32(alpha));
}

} // namespace

// Position and size scale with the display: 1280 by 720 gives about x 1088, y 576 and size 96. The
// size follows the width alone, so the icon stays square at any aspect ratio.
SSaveIconSprite PlaceSaveIcon(u32 blinkMs, f32 displayWidth, f32 displayHeight)
{
    SSaveIconSprite sprite;
    sprite.m_X = 0.85f * displayWidth;
    sprite.m_Y = 0.8f * displayHeight;
    sprite.m_Size = 96.0f * displayWidth / 1280.0f;
    const f32 t = f32(blinkMs % SAVE_ICON_BLINK_PERIOD);
    // A triangle wave over the 2000 ms period: alpha is 0 at 0 ms, 127 at 500, 255 at 1000 and 127
    // again at 1500.
    sprite.m_Alpha = AlphaOf(t < 1000.0f ? t / 1000.0f : 1.0f - (t - 1000.0f) / 1000.0f);
    return sprite;
}

const char* SaveIconFolder(s32 imageQuality)
{
    switch (imageQuality)
    {
    case 0:
        return "common/basic/low_textures";
    case 1:
        return "common/basic/medium_textures";
    default:
        return "common/basic/textures";
    }
}

std::string FormatSaveWarning(const char* text)
{
    std::string out = text != nullptr ? text : "";
    const size_t markLength = std::strlen(SAVE_BUTTON_MARK);
    // Each search resumes behind the glyph just inserted, so every mark is replaced and inserted
    // text is not scanned again. A null text gives an empty string.
    for (size_t at = out.find(SAVE_BUTTON_MARK); at != std::string::npos;
         at = out.find(SAVE_BUTTON_MARK, at + std::strlen(SAVE_BUTTON_GLYPH)))
    {
        out.replace(at, markLength, SAVE_BUTTON_GLYPH);
    }
    return out;
}

s32 FilterPlatformLanguage(s32 code)
{
    // The accepted ranges have gaps: 6, 10, 11 and 12 give 0, just like codes below 1 or above 18.
    const bool known = (code >= 1 && code <= 5) || (code >= 7 && code <= 9) || (code >= 13 && code <= 18);
    return known ? code : 0;
}

s32 FileErrorFatalCode(const char* path, bool accessFlag)
{
    // Tested before the path, so an access error is fatal for any file, even one under "Saves" or
    // with a null name.
    if (accessFlag)
    {
        return eFatalFileAccess;
    }
    const char* name = path != nullptr ? path : "";
    // The package files are the game; the platform's own files and the
    // saves may be missing.
    if (HasExtension(name, "jxp") && std::strstr(name, "platform_utility") == nullptr &&
        std::strstr(name, "Saves") == nullptr)
    {
        return eFatalMissingFile;
    }
    return -1;
}

bool PauseLevelOnDeactivation(CGame* game)
{
    // A game in the middle of a switch is left alone, and its current state is not even asked for.
    if (game == nullptr || game->IsSwitching())
    {
        return false;
    }
    CGameStateBase* state = game->GetCurrentState();
    // The already-paused test makes repeated calls harmless: if deactivation and controller loss
    // both arrive, the second returns false without calling PauseLevel again.
    if (state == nullptr || state->GetTypeId() != eStateLevel || state->IsLevelPaused())
    {
        return false;
    }
    state->PauseLevel();
    return true;
}

// ---- platform UI --------------------------------------------------------------------

CPlatformUI::~CPlatformUI()
{
    m_Icon.Release();
}

void CPlatformUI::Show(s32 kind)
{
    if (kind == KPlatformUtility::eDialogKindStorageIndicator)
    {
        // Restarting at 0 makes the icon fade in from fully transparent. Other kinds leave the
        // blink clock as it is.
        m_BlinkTime = 0;
    }
}

void CPlatformUI::Update(u32 elapsedMs)
{
    // The elapsed time is reduced first, so the sum stays below 4000 and cannot overflow however
    // long the frame was. From 1900, a step of 4300 adds 300 and wraps to 200.
    m_BlinkTime = (m_BlinkTime + elapsedMs % SAVE_ICON_BLINK_PERIOD) % SAVE_ICON_BLINK_PERIOD;
}

void CPlatformUI::LoadIcon()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    // Without settings the quality counts as 2, which SaveIconFolder maps to its default folder.
    m_IconFolder = SaveIconFolder(settings != nullptr ? settings->GetImageQuality() : 2);
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (textures == nullptr)
    {
        return;
    }
    char path[260];
    std::snprintf(path, sizeof path, "%s/icon_save", m_IconFolder);
    textures->LoadTexture(path, &m_Icon);
}

void CPlatformUI::DrawStorageIndicator(s32 state)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    // The icon is drawn in state 2 only.
    if (state != 2 || display == nullptr)
    {
        return;
    }
    const SSaveIconSprite place = PlaceSaveIcon(m_BlinkTime, f32(display->GetWidth()), f32(display->GetHeight()));
    Kavu::CSprite2D icon;
    icon.SetTexture(m_Icon);
    icon.SetSize(place.m_Size, place.m_Size);
    icon.SetPosition(CKVector2(place.m_X, place.m_Y));
    // The alpha goes in the top byte over white, so the blink changes the icon's opacity and not
    // its tint.
    icon.SetColour((place.m_Alpha << 24) | 0x00FFFFFFu);
    icon.SetBlendingMode(1);
    display->Begin2D();
    display->DrawSprite(icon);
    display->End2D();
}

void CPlatformUI::DrawTimedNotice(f32 visibility)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    CKTextManager* text = CKTextManager::GetInstance();
    if (display == nullptr || text == nullptr)
    {
        return;
    }
    CKStrUTF8 warning;
    if (const KPlatformUtility::CPlatformTexts* texts = KPlatformUtility::CPlatformTexts::GetInstance())
    {
        texts->GetText(SAVE_WARNING_TEXT, warning);
    }
    else
    {
        warning = CKStrUTF8("__NoText");
    }
    const SScreenSize screen = GetScreenSize();
    const f32 scale = GetScreenScale(screen);
    // The text is centred in virtual coordinates and its box is scaled by the same screen, so the
    // layout follows the display size.
    const CKVector2 centre = VirtualToScreen(screen, CKVector2(VIRTUAL_WIDTH / 2, VIRTUAL_HEIGHT / 2));
    CKTextStyle style;
    style.m_HorizontalAlign = CKTextStyle::ALIGN_CENTRE;
    style.m_VerticalAlign = CKTextStyle::ALIGN_MIDDLE;
    style.m_BoxWidth = 0.8f * VIRTUAL_WIDTH * scale;
    style.m_BoxHeight = 0.8f * VIRTUAL_HEIGHT * scale;
    display->Begin2D();
    CKTextRect drawn;
    text->DrawText(&drawn, FormatSaveWarning(warning.GetText()).c_str(), &style, centre.x, centre.y);
    // Drawn after the text so that it covers it: a full-screen quad with zero colour whose alpha
    // rises as visibility falls. Visibility 1 gives alpha 0, 0.25 gives 191 and 0 gives 255.
    display->DrawTexture(Kavu::TTextureHandle(), 0, 0, screen.m_Width, screen.m_Height,
                         AlphaOf(1.0f - visibility) << 24, 4);
    display->End2D();
}

// ---- synchronous process ------------------------------------------------------------

void CSyncPlatformProcess::UpdateWait(u32 elapsedMs, s32 kind, s32 param)
{
    (void)kind;
    (void)param;
    CGame* game = CGame::GetInstance();
    // A true result from Update means the game wants to go on, so the wait simply continues.
    if (game == nullptr || game->Update(elapsedMs))
    {
        return;
    }
    // The game asked to end while the platform waited: saves are written
    // whole or not at all, so ending here loses nothing stored.
    ShutdownGame();
    // _Exit skips destructors and exit handlers and need not flush open streams, so buffered
    // output is written out here first.
    std::fflush(nullptr);
    std::_Exit(0);
}

void CSyncPlatformProcess::RenderWait(s32 kind, s32 param)
{
    (void)kind;
    (void)param;
    if (CGame* game = CGame::GetInstance())
    {
        game->Render();
    }
}

// ---- system callbacks ---------------------------------------------------------------

s32 CSystemCallbacks::GetLanguage()
{
    return FilterPlatformLanguage(KPlatformUtility::CSystemCallbacks::GetLanguage());
}

bool CSystemCallbacks::OnFileError(const char* fileName, u32 operation, u32 systemError)
{
    (void)systemError;
    const s32 code = FileErrorFatalCode(fileName, operation != 0);
    // Fatal codes are reported; -1 means the error is ignored. The return value is false in either
    // case.
    if (code >= 0)
    {
        ReportFatalError(code);
    }
    return false;
}

void CSystemCallbacks::OnApplicationDeactivated()
{
    PauseLevelOnDeactivation(CGame::GetInstance());
}

void CSystemCallbacks::OnControllerLost(s32 profile)
{
    (void)profile;
    PauseLevelOnDeactivation(CGame::GetInstance());
}

} // namespace game
