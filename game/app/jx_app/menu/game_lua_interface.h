// game::CDefaultLuaInterface: the object through which the Flash menus
// reach the game's services that belong to no state: menu sounds, volumes
// and options, the records, the display-mode list, game variables,
// achievements and web links. One per process, made by the game-data
// loading after "menus/flash/init.lua" has run; its Lua class calls the
// methods below by the same names. Main thread only.
//
// Numbers from scripts are checked here: an index outside its table gives
// the "none" answer of its getter, and a setter outside its range does
// nothing.
#pragma once

#include "jx_app/menu/game_menu_services.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"

namespace game
{

class CDefaultLuaInterface : public CKSingleton<CDefaultLuaInterface>
{
public:
    static constexpr u32 NAME_SIZE = 256;
    static constexpr u32 MAX_ADAPTER_MODES = 100;
    static constexpr u32 LEVEL_RECORDS = 100;
    static constexpr u32 TEXT_QUALITY_LOW = 0x2806004;
    static constexpr u32 TEXT_QUALITY_MEDIUM = 0x2806005;
    static constexpr u32 TEXT_QUALITY_HIGH = 0x2806006;

    enum EWebPage : u32
    {
        eWebFacebook,
        eWebTwitter,
        eWebGreenlight,
        eWebBuy,
        eWebHome,
        WEB_PAGE_COUNT,
    };

    CDefaultLuaInterface();
    ~CDefaultLuaInterface() override;
    CDefaultLuaInterface(const CDefaultLuaInterface&) = delete;
    CDefaultLuaInterface& operator=(const CDefaultLuaInterface&) = delete;

    // The init state's choice: the first listed mode of the back buffer's
    // size, windowed when the display is not full screen.
    void InitFromDisplay(u32 width, u32 height, bool fullScreen);

    // ---- sounds ------------------------------------------------------------------
    void PlaySelectSFX();
    void PlayBackSFX();
    void PlayMoveSFX();
    void PlayMoveLeftSFX();
    void PlayMoveRightSFX();
    void PlayMoveUpSFX();
    void PlayMoveDownSFX();
    void PlayLeftRight();
    void PlayNewRecordSFX();
    void StartScoreSFX();
    void StopScoreSFX();
    u32 GetScoreSoundHandle() const { return m_ScoreSound; }

    // ---- volumes and options (save object) ---------------------------------------
    void SetMainVolume(f32 volume);
    void SetMainMusicVolume(f32 volume);
    void SetCharacterMusicVolume(f32 volume);
    void SetEnvMusicVolume(f32 volume);
    f32 GetMainVolume() const;
    f32 GetMainMusicVolume() const;
    f32 GetCharacterMusicVolume() const;
    f32 GetEnvMusicVolume() const;
    void SetActivateHelpAtStart(bool on);
    bool GetActivateHelpAtStart() const;
    void SetUseVibrations(bool on);
    bool GetUseVibrations() const;
    void SetHelpUseVibrations(bool on);
    bool GetHelpUseVibrations() const;
    void SetHelpUseVisual(bool on);
    bool GetHelpUseVisual() const;
    void SetImageQualityIdx(s32 quality);
    s32 GetCurrentImageQualityIdx() const;
    // The localised name of the stored quality (the number is not used);
    // valid until the next call.
    const char* GetImageQualityName(s32 ignored);

    // ---- display -----------------------------------------------------------------
    u32 GetResolutionCount() const;
    // "%d x %d" of mode n of the list, valid until the next call; "" for an
    // index outside the list.
    const char* GetResolutionName(s32 n);
    // Mode n of the list; false for an index outside it.
    bool FindResolution(s32 n, SMenuDisplayMode* mode) const;
    void SetResolutionIdx(s32 index) { m_ResolutionIndex = index; }
    s32 GetCurrentResolutionIdx() const { return m_ResolutionIndex; }
    // Stores the choice and the game's full-screen flag; the screen changes
    // when the video mode is applied.
    void SetWindowedMode(bool windowed);
    bool GetWindowedMode() const { return m_Windowed != 0; }
    void SetVSync(bool on);
    bool GetVSync() const;

    // ---- records (level record index 0..99; a time of "none" reads as 0) --------
    u32 GetBestTimeMn(s32 level) const;
    u32 GetBestTimeSec(s32 level) const;
    u32 GetBestTimeMSec(s32 level) const;
    // 4294967295 for a level without a record (or outside the table).
    u32 GetFailCount(s32 level) const;
    // 0 outside the table.
    u64 GetBestScore(s32 level) const;
    u32 GetLastTimeMn() const;
    u32 GetLastTimeSec() const;
    u32 GetLastTimeMSec() const;
    u32 GetLastFailCount() const;
    // The split of a time in ms (all bits set: none, which reads 0, 0, 0).
    static u32 TimeMinutes(u32 ms);
    static u32 TimeSeconds(u32 ms);
    static u32 TimeMilliseconds(u32 ms);

    // ---- variables and miscellany ------------------------------------------------
    s32 GetInt(const char* name) const;
    bool GetBool(const char* name) const;
    // The number truncated toward zero; NaN and values outside 32 bits store
    // nothing.
    void SetInt(const char* name, f64 value);
    static bool IsForRelease() { return true; }
    u32 GetControllerCount() const;
    // Achievement numbers from 1; others do nothing.
    void UnlockAchievementLua(s32 number);
    void SetLastLevelLaunched(s32 level) { m_LastLevelLaunched = level; }
    u32 GetLastLevelLaunched() const { return u32(m_LastLevelLaunched); }

    // ---- web links (our settings; an empty address opens nothing) -----------------
    void ShowFacebookPage();
    void ShowTwitterPage();
    void ShowGreenlightPage();
    void ShowBuyPage();
    void ShowQuorlanPage();
    void SetWebAddress(EWebPage page, const char* url);
    const char* GetWebAddress(EWebPage page) const;

private:
    void OpenPage(EWebPage page, bool minimize);

    s32 m_ResolutionIndex = 0;
    s32 m_LastLevelLaunched = 0;
    char m_ResolutionName[NAME_SIZE] = {};
    char m_ImageQualityName[NAME_SIZE] = {};
    u8 m_Windowed = 0;
    u32 m_ScoreSound = 0;
    char m_WebAddresses[WEB_PAGE_COUNT][NAME_SIZE] = {};
};

} // namespace game
