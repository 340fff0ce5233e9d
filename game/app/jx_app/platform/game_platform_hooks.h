// The game's side of the platform layer: the platform UI (blinking save icon,
// save-warning screen), the synchronous process that keeps the game running
// while the platform blocks, and the system callbacks (language filter,
// file-error policy, pause on deactivation). The game object creates them in
// its platform start-up; they live until shutdown.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_platform/system/jx_platform_ui.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <string>

namespace game
{

class CGame;

constexpr u32 SAVE_ICON_BLINK_PERIOD = 2000;

// The save icon's place and colour for a blink time (ms) on a display.
struct SSaveIconSprite
{
    f32 m_X = 0, m_Y = 0, m_Size = 0;
    u32 m_Alpha = 0;
};
SSaveIconSprite PlaceSaveIcon(u32 blinkMs, f32 displayWidth, f32 displayHeight);

// The texture folder of the save icon for an image quality.
const char* SaveIconFolder(s32 imageQuality);

// The platform text of the save warning with the save button's glyph.
std::string FormatSaveWarning(const char* text);

// The platform language codes the game has texts for (others give 0).
s32 FilterPlatformLanguage(s32 code);

// The fatal error a file error is (eFatalMissingFile, eFatalFileAccess), or
// -1 when it is ignored.
s32 FileErrorFatalCode(const char* path, bool accessFlag);

// Pauses the level when the game is in a level that is running and not
// paused; true when it did.
bool PauseLevelOnDeactivation(CGame* game);

class CPlatformUI : public KPlatformUtility::CPlatformUI
{
public:
    ~CPlatformUI() override;
    void Show(s32 kind) override;
    void Hide(s32 kind) override { (void)kind; }
    bool IsClosed() override { return true; }
    bool CanShow(s32 kind) override
    {
        (void)kind;
        return true;
    }
    void Update(u32 elapsedMs) override;
    void DrawNotice(const char* text) override { (void)text; }
    void DrawStorageIndicator(s32 state) override;
    void DrawTimedNotice(f32 visibility) override;

    void LoadIcon();
    u32 GetBlinkTime() const { return m_BlinkTime; }

private:
    u32 m_BlinkTime = 0;
    Kavu::TTextureHandle m_Icon;
    const char* m_IconFolder = nullptr;
};

class CSyncPlatformProcess : public KPlatformUtility::CSyncPlatformProcess
{
public:
    void UpdateWait(u32 elapsedMs, s32 kind, s32 param) override;
    void RenderWait(s32 kind, s32 param) override;
};

class CSystemCallbacks : public KPlatformUtility::CSystemCallbacks
{
public:
    s32 GetLanguage() override;
    void OnNotify3(s32) override {}
    void OnNotify4(s32) override {}
    void OnNotify5(s32) override {}
    // An open that fails is a missing file; a failed read, write, seek or
    // close is an access error.
    bool OnFileError(const char* fileName, u32 operation, u32 systemError) override;
    void OnApplicationDeactivated() override;
    void OnNotify8(s32) override {}
    void OnControllerLost(s32 profile) override;
    void OnControllerRestored(s32) override {}
    bool AcceptSaveHeader(KPlatformUtility::CSaveObject*, const u32[4]) override { return true; }
};

} // namespace game
