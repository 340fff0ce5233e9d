/*
 * Turns the menu scripts' calls into reads and writes on the save object, the game settings and
 * the text manager, and into requests to the services from GetMenuServices(). Those first three
 * are looked up on each call and may be absent: getters then give a fixed fallback and setters
 * store nothing. Resolution lookups share one filtered mode list, rebuilt on each use, and a
 * resolution index is a position in that list. The time getters split one millisecond value into
 * three parts, with NO_TIME carried through as the mark for "none".
 */
#include "jx_app/menu/game_lua_interface.h"

#include "jx_app/game/game.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"

#include "host/process/host_process.h"
#include "jx_core/base/jx_critical_section.h"
#include "jx_core/string/jx_string_utf8.h"
#include "ui/text/jx_text_manager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace game
{

namespace
{

// Multi-character constants: the usual compilers put the first letter in the highest byte, so
// 'MEVA' is 0x4D455641 and the order of the letters is part of the id.
constexpr u32 kSoundSelect = 'MEVA';
constexpr u32 kSoundMove = 'MEMO';
constexpr u32 kSoundLeftRight = 'MDWN';
constexpr u32 kSoundNewRecord = 'TARE';
constexpr u32 kSoundScore = 'TASC';
constexpr u32 kScoreStopFadeMs = 100;

void PlayMenuSound(u32 id)
{
    GetMenuServices()->PlaySfx(id, 1.0f);
}

// The kept modes: 32 bits per pixel, no larger than the desktop.
std::vector<SMenuDisplayMode> SelectableModes()
{
    CMenuServices* services = GetMenuServices();
    std::vector<SMenuDisplayMode> all;
    services->GetAdapterModes(&all, CDefaultLuaInterface::MAX_ADAPTER_MODES);
    // Without a display the default services answer 0 x 0 here, so the size test below rejects
    // every real mode and the list comes out empty.
    const SMenuDisplayMode desktop = services->GetDesktopMode();
    std::vector<SMenuDisplayMode> kept;
    // The limit is tested again although it was passed to the services, because a replacement set
    // through SetMenuServices may return a longer list.
    for (u32 i = 0; i < all.size() && i < CDefaultLuaInterface::MAX_ADAPTER_MODES; ++i)
    {
        const SMenuDisplayMode& mode = all[i];
        // Width and height are compared separately: on a 1920 x 1080 desktop 1280 x 720 is kept,
        // while 1280 x 1200 is dropped for its height alone.
        if (mode.m_BitsPerPixel == 32 && mode.m_Width <= desktop.m_Width && mode.m_Height <= desktop.m_Height)
        {
            kept.push_back(mode);
        }
    }
    return kept;
}

CDefaultSaveObject* Save()
{
    return CDefaultSaveObject::GetInstance();
}

// Accepts 0 to 99. The record getters test this before they index the save object's tables.
bool ValidRecord(s32 level)
{
    return level >= 0 && u32(level) < CDefaultLuaInterface::LEVEL_RECORDS;
}

u32 BestTimeOf(s32 level)
{
    const CDefaultSaveObject* save = Save();
    // A missing save object and a bad level both become NO_TIME, which the Time functions turn
    // into 0, so callers need no check of their own.
    return save != nullptr && ValidRecord(level) ? save->GetBestTime(u32(level)) : CDefaultSaveObject::NO_TIME;
}

u32 LastRunTime()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr ? u32(settings->m_LastRunTime) : CDefaultSaveObject::NO_TIME;
}

} // namespace

CDefaultLuaInterface::CDefaultLuaInterface() = default;
CDefaultLuaInterface::~CDefaultLuaInterface() = default;

// Selects the entry that matches the back buffer. When no kept mode has that size,
// m_ResolutionIndex stays as it was, which is 0 on a new object.
void CDefaultLuaInterface::InitFromDisplay(u32 width, u32 height, bool fullScreen)
{
    const std::vector<SMenuDisplayMode> modes = SelectableModes();
    for (u32 i = 0; i < modes.size(); ++i)
    {
        if (modes[i].m_Width == width && modes[i].m_Height == height)
        {
            // Modes carry no refresh rate here, so one size can be listed more than once; stopping
            // at the first match gives the lowest index.
            m_ResolutionIndex = s32(i);
            break;
        }
    }
    // Written directly instead of through SetWindowedMode, so the game's full-screen flag is left
    // alone.
    m_Windowed = fullScreen ? 0 : 1;
}

// ---- sounds -----------------------------------------------------------------------------------

void CDefaultLuaInterface::PlaySelectSFX()
{
    PlayMenuSound(kSoundSelect);
}

void CDefaultLuaInterface::PlayBackSFX()
{
    PlayMenuSound(kSoundSelect);
}

void CDefaultLuaInterface::PlayMoveSFX()
{
    PlayMenuSound(kSoundMove);
}

void CDefaultLuaInterface::PlayMoveLeftSFX()
{
    PlayMenuSound(kSoundMove);
}

void CDefaultLuaInterface::PlayMoveRightSFX()
{
    PlayMenuSound(kSoundMove);
}

void CDefaultLuaInterface::PlayMoveUpSFX()
{
    PlayMenuSound(kSoundMove);
}

void CDefaultLuaInterface::PlayMoveDownSFX()
{
    PlayMenuSound(kSoundMove);
}

void CDefaultLuaInterface::PlayLeftRight()
{
    PlayMenuSound(kSoundLeftRight);
}

void CDefaultLuaInterface::PlayNewRecordSFX()
{
    PlayMenuSound(kSoundNewRecord);
}

void CDefaultLuaInterface::StartScoreSFX()
{
    // Only the latest handle is kept, so StopScoreSFX acts on the loop started last. A result of 0
    // means that nothing is playing.
    m_ScoreSound = GetMenuServices()->PlayLoop(kSoundScore);
}

void CDefaultLuaInterface::StopScoreSFX()
{
    CMenuServices* services = GetMenuServices();
    // The handle is not cleared after a stop, so the IsSoundAlive test is what turns away a later
    // call once the sound has ended.
    if (m_ScoreSound != 0 && services->IsSoundAlive(m_ScoreSound))
    {
        services->StopSound(m_ScoreSound, kScoreStopFadeMs);
    }
}

// ---- volumes and options --------------------------------------------------------------------------

void CDefaultLuaInterface::SetMainVolume(f32 volume)
{
    // Despite the method's name this is the effects volume, in the save object as well as in the
    // audio manager. The live volume is applied even when there is no save object to keep it.
    if (CDefaultSaveObject* save = Save())
    {
        save->SetEffectsVolume(volume);
    }
    GetMenuServices()->ApplyEffectsVolume(volume);
}

void CDefaultLuaInterface::SetMainMusicVolume(f32 volume)
{
    // The counterpart of SetMainVolume: this one stores and applies the main channel, not a music
    // channel.
    if (CDefaultSaveObject* save = Save())
    {
        save->SetMainVolumeOption(volume);
    }
    GetMenuServices()->ApplyMainVolume(volume);
}

void CDefaultLuaInterface::SetCharacterMusicVolume(f32 volume)
{
    // Only stored: unlike the two setters above, this one and SetEnvMusicVolume pass nothing on to
    // the menu services.
    if (CDefaultSaveObject* save = Save())
    {
        save->SetCharacterVolume(volume);
    }
}

void CDefaultLuaInterface::SetEnvMusicVolume(f32 volume)
{
    if (CDefaultSaveObject* save = Save())
    {
        save->SetEnvironmentVolume(volume);
    }
}

f32 CDefaultLuaInterface::GetMainVolume() const
{
    // With no save object the volume reads as 0, which a menu slider cannot tell from a stored 0.
    return Save() != nullptr ? Save()->GetEffectsVolume() : 0.0f;
}

f32 CDefaultLuaInterface::GetMainMusicVolume() const
{
    return Save() != nullptr ? Save()->GetMainVolume() : 0.0f;
}

f32 CDefaultLuaInterface::GetCharacterMusicVolume() const
{
    return Save() != nullptr ? Save()->GetCharacterVolume() : 0.0f;
}

f32 CDefaultLuaInterface::GetEnvMusicVolume() const
{
    return Save() != nullptr ? Save()->GetEnvironmentVolume() : 0.0f;
}

void CDefaultLuaInterface::SetActivateHelpAtStart(bool on)
{
    if (CDefaultSaveObject* save = Save())
    {
        save->SetHelpAtStart(on);
    }
}

bool CDefaultLuaInterface::GetActivateHelpAtStart() const
{
    return Save() != nullptr && Save()->GetHelpAtStart();
}

void CDefaultLuaInterface::SetUseVibrations(bool on)
{
    if (CDefaultSaveObject* save = Save())
    {
        save->SetUseVibrations(on);
    }
}

bool CDefaultLuaInterface::GetUseVibrations() const
{
    return Save() != nullptr && Save()->GetUseVibrations();
}

void CDefaultLuaInterface::SetHelpUseVibrations(bool on)
{
    if (CDefaultSaveObject* save = Save())
    {
        save->SetHelpUsesVibrations(on);
    }
}

bool CDefaultLuaInterface::GetHelpUseVibrations() const
{
    return Save() != nullptr && Save()->GetHelpUsesVibrations();
}

void CDefaultLuaInterface::SetHelpUseVisual(bool on)
{
    if (CDefaultSaveObject* save = Save())
    {
        save->SetHelpUsesVisual(on);
    }
}

bool CDefaultLuaInterface::GetHelpUseVisual() const
{
    return Save() != nullptr && Save()->GetHelpUsesVisual();
}

void CDefaultLuaInterface::SetImageQualityIdx(s32 quality)
{
    if (CDefaultSaveObject* save = Save())
    {
        save->SetImageQuality(quality);
    }
}

s32 CDefaultLuaInterface::GetCurrentImageQualityIdx() const
{
    // The fallback 0 is also the low quality, so GetImageQualityName gives the low text when there
    // is no save object.
    return Save() != nullptr ? Save()->GetImageQuality() : 0;
}

const char* CDefaultLuaInterface::GetImageQualityName(s32 ignored)
{
    (void)ignored;
    const s32 quality = GetCurrentImageQualityIdx();
    // Only 0 and 1 are tested, so 2 and any other stored value, negatives included, get the
    // high-quality text.
    const u32 id = quality == 0 ? TEXT_QUALITY_LOW : quality == 1 ? TEXT_QUALITY_MEDIUM : TEXT_QUALITY_HIGH;
    // Emptied first so that each failure below returns "" and not the name left by an earlier
    // call.
    m_ImageQualityName[0] = 0;
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return m_ImageQualityName;
    }
    // Held until the method returns, so the lookup and the copy into the member buffer both happen
    // under the text manager's lock.
    KSystem::CMutexScope guard(text->GetLock());
    CKStrUTF8 out;
    if (text->GetText(out, id, 0) && out.GetText() != nullptr)
    {
        // The text goes through "%s" so that a percent sign in a translation is not read as a
        // format. It is cut at 255 bytes plus the terminator.
        std::snprintf(m_ImageQualityName, sizeof m_ImageQualityName, "%s", out.GetText());
    }
    return m_ImageQualityName;
}

// ---- display ----------------------------------------------------------------------------------

u32 CDefaultLuaInterface::GetResolutionCount() const
{
    return u32(SelectableModes().size());
}

bool CDefaultLuaInterface::FindResolution(s32 n, SMenuDisplayMode* mode) const
{
    const std::vector<SMenuDisplayMode> modes = SelectableModes();
    // The negative test comes before the cast, and on failure *mode is left untouched, so callers
    // must look at the result before using it.
    if (n < 0 || u32(n) >= modes.size())
    {
        return false;
    }
    *mode = modes[u32(n)];
    return true;
}

const char* CDefaultLuaInterface::GetResolutionName(s32 n)
{
    SMenuDisplayMode mode;
    m_ResolutionName[0] = 0;
    if (FindResolution(n, &mode))
    {
        std::snprintf(m_ResolutionName, sizeof m_ResolutionName, "%d x %d", s32(mode.m_Width), s32(mode.m_Height));
    }
    return m_ResolutionName;
}

void CDefaultLuaInterface::SetWindowedMode(bool windowed)
{
    // The two flags have opposite senses: windowed true stores 1 here and clears the game's
    // full-screen flag.
    m_Windowed = windowed ? 1 : 0;
    SetFullScreenFlag(!windowed);
}

void CDefaultLuaInterface::SetVSync(bool on)
{
    if (CGameSettings* settings = CGameSettings::GetInstance())
    {
        settings->SetVSync(on);
    }
}

bool CDefaultLuaInterface::GetVSync() const
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr && settings->GetVSync();
}

// ---- records ----------------------------------------------------------------------------------

u32 CDefaultLuaInterface::TimeMinutes(u32 ms)
{
    // Worked example for the three parts: 83456 ms gives 1 minute, 23 seconds and 456
    // milliseconds. NO_TIME must be caught first, or its all-ones value would read as 71582
    // minutes.
    return ms == CDefaultSaveObject::NO_TIME ? 0 : ms / 60000u;
}

u32 CDefaultLuaInterface::TimeSeconds(u32 ms)
{
    return ms == CDefaultSaveObject::NO_TIME ? 0 : (ms % 60000u) / 1000u;
}

u32 CDefaultLuaInterface::TimeMilliseconds(u32 ms)
{
    return ms == CDefaultSaveObject::NO_TIME ? 0 : (ms % 60000u) % 1000u;
}

u32 CDefaultLuaInterface::GetBestTimeMn(s32 level) const
{
    return TimeMinutes(BestTimeOf(level));
}

u32 CDefaultLuaInterface::GetBestTimeSec(s32 level) const
{
    return TimeSeconds(BestTimeOf(level));
}

u32 CDefaultLuaInterface::GetBestTimeMSec(s32 level) const
{
    return TimeMilliseconds(BestTimeOf(level));
}

u32 CDefaultLuaInterface::GetFailCount(s32 level) const
{
    const CDefaultSaveObject* save = Save();
    // The fallback has all bits set because 0 is a real count, a level with no fails.
    return save != nullptr && ValidRecord(level) ? u32(save->GetFailCount(u32(level))) : 0xFFFFFFFFu;
}

u64 CDefaultLuaInterface::GetBestScore(s32 level) const
{
    const CDefaultSaveObject* save = Save();
    return save != nullptr && ValidRecord(level) ? u64(save->GetBestScore(u32(level))) : 0;
}

u32 CDefaultLuaInterface::GetLastTimeMn() const
{
    return TimeMinutes(LastRunTime());
}

u32 CDefaultLuaInterface::GetLastTimeSec() const
{
    return TimeSeconds(LastRunTime());
}

u32 CDefaultLuaInterface::GetLastTimeMSec() const
{
    return TimeMilliseconds(LastRunTime());
}

u32 CDefaultLuaInterface::GetLastFailCount() const
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr ? u32(settings->m_LastRunFailCount) : 0xFFFFFFFFu;
}

// ---- variables and miscellany ---------------------------------------------------------------------

s32 CDefaultLuaInterface::GetInt(const char* name) const
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    // A null name from a script is passed on as an empty string, so GetInt receives a valid
    // pointer.
    return settings != nullptr ? settings->GetInt(name != nullptr ? name : "") : 0;
}

bool CDefaultLuaInterface::GetBool(const char* name) const
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr && settings->GetBool(name != nullptr ? name : "");
}

void CDefaultLuaInterface::SetInt(const char* name, f64 value)
{
    CGameSettings* settings = CGameSettings::GetInstance();
    const f64 truncated = std::trunc(value);
    // Written as a negated range test because NaN fails both comparisons and so is rejected too.
    // It must come before the cast, since converting an out-of-range double to s32 is undefined.
    // Truncation comes first, so 2147483647.9 is still accepted and -2.7 becomes -2.
    if (settings == nullptr || !(truncated >= -2147483648.0 && truncated <= 2147483647.0))
    {
        return;
    }
    settings->SetInt(name != nullptr ? name : "", s32(truncated));
}

u32 CDefaultLuaInterface::GetControllerCount() const
{
    return GetMenuServices()->GetConnectedPadCount();
}

void CDefaultLuaInterface::UnlockAchievementLua(s32 number)
{
    // Scripts count from 1 and the services from 0: number 25 goes on as index 24, and 0 or 26
    // does nothing.
    if (number < 1 || number > 25)
    {
        return;
    }
    CMenuServices* services = GetMenuServices();
    if (!services->IsAchievementUnlocked(number - 1))
    {
        services->UnlockAchievement(number - 1);
    }
}

// ---- web links --------------------------------------------------------------------------------

void CDefaultLuaInterface::SetWebAddress(EWebPage page, const char* url)
{
    // The enum is unsigned, so this one comparison covers every value outside the table.
    if (page >= WEB_PAGE_COUNT)
    {
        return;
    }
    // Copies the address, so the caller's string need not live on. A null url empties the slot,
    // and anything past 255 characters is cut off.
    std::snprintf(m_WebAddresses[page], NAME_SIZE, "%s", url != nullptr ? url : "");
}

const char* CDefaultLuaInterface::GetWebAddress(EWebPage page) const
{
    return page < WEB_PAGE_COUNT ? m_WebAddresses[page] : "";
}

void CDefaultLuaInterface::OpenPage(EWebPage page, bool minimize)
{
    const char* url = GetWebAddress(page);
    // Tested before anything else, so a page with no usable address does not minimise the game for
    // nothing.
    if (!JxHost::IsWebAddress(url))
    {
        return;
    }
    CMenuServices* services = GetMenuServices();
    if (minimize)
    {
        services->MinimizeWindow();
    }
    services->OpenWebPage(url);
}

void CDefaultLuaInterface::ShowFacebookPage()
{
    OpenPage(eWebFacebook, false);
}

void CDefaultLuaInterface::ShowTwitterPage()
{
    OpenPage(eWebTwitter, false);
}

void CDefaultLuaInterface::ShowGreenlightPage()
{
    // This page, the buy page and the home page minimise the window first; the two social pages
    // leave it as it is.
    OpenPage(eWebGreenlight, true);
}

void CDefaultLuaInterface::ShowBuyPage()
{
    OpenPage(eWebBuy, true);
}

void CDefaultLuaInterface::ShowQuorlanPage()
{
    OpenPage(eWebHome, true);
}

} // namespace game
