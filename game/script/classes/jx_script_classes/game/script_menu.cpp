/*
 * Exposes the menu state and the default Lua interface to the menus' scripts. Nearly all entries
 * bind a member function directly, so arguments and results pass with no code of this file in
 * between. Two go through a thunk in MenuThunks instead: starting the score sound, which has to
 * stop a running one first, and reading an image quality name, which has to end on a whole UTF-8
 * character. Both classes offer a static GetInstance, from which a script gets the object to call.
 */
#include "jx_script_classes/game/script_menu.h"

#include <cstring>
#include <string>

namespace KScript
{
namespace MenuThunks
{

using game::CDefaultLuaInterface;

// A second start would leave the first loop playing with nothing left to
// stop it: the running one stops first (its 100 ms fade).
void StartScoreSFX(CDefaultLuaInterface* m)
{
    // Called without asking whether a loop is running, so StopScoreSFX must accept a call when
    // nothing plays. The order matters: stopping after the start would end the new loop.
    m->StopScoreSFX();
    m->StartScoreSFX();
}

// A name cut to its buffer may end inside a UTF-8 sequence: that sequence
// goes.
std::string ImageQualityName(CDefaultLuaInterface* m, s32 index)
{
    // The name must be a non-null, zero-terminated string, as strlen reads it at once. The index
    // is passed on unchecked, so its range is for GetImageQualityName to handle.
    const char* name = m->GetImageQualityName(index);
    size_t size = std::strlen(name);
    size_t start = size;
    // Steps back over the continuation bytes (binary 10xxxxxx, 0x80 to 0xBF) at the end.
    // Afterwards start - 1 is the index of the last byte that is no continuation. For 'a', 'b',
    // 0xE2, 0x82 the size is 4 and start stops at 3, just behind 0xE2.
    while (start > 0 && (u8(name[start - 1]) & 0xC0) == 0x80)
    {
        --start;
    }
    // Only a lead byte needs the test below. An empty name leaves start at 0, and a name ending in
    // plain ASCII has a byte under 0x80 here; both keep their full size.
    if (start > 0 && u8(name[start - 1]) >= 0xC0)
    {
        const u8 lead = u8(name[start - 1]);
        // The lead byte tells how long its sequence should be: 0xF0 and up four bytes, 0xE0 to
        // 0xEF three, 0xC0 to 0xDF two.
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Compares the bytes present, lead included, with that length. In the example 4 - 2 = 2 is
        // less than 3, so the sequence is cut short; with its third byte 0xAC there it would be 5
        // - 2 = 3 and the name would stay whole.
        if (size - (start - 1) < length)
        {
            // Ends the name before the lead byte, so that no part of the sequence is left: the
            // example becomes "ab". Characters further left need no look, since a cut harms only
            // the last one.
            size = start - 1;
        }
    }
    // The size is given explicitly because it may be less than strlen found. The result is a copy,
    // so it no longer depends on the interface's buffer.
    return std::string(name, size);
}

} // namespace MenuThunks

// These entries bind members of CMenuState itself, so a changed signature there changes what
// scripts must pass.
void LuaClass<game::CMenuState>::Declare(LuaDeclarer<game::CMenuState>& d)
{
    using game::CMenuState;
    d.StaticMethod<&CMenuState::GetInstance>("GetInstance");
    d.Method<&CMenuState::OnGameStart>("OnGameStart");
    d.Method<&CMenuState::SetWorld>("SetWorld");
    d.Method<&CMenuState::SetLevel>("SetLevel");
    d.Method<&CMenuState::SetGameMode>("SetGameMode");
    d.Method<&CMenuState::GetMenuPageJump>("GetMenuPageJump");
    d.Method<&CMenuState::SetOnlineSection>("SetOnlineSection");
    d.ServiceMethod<&CMenuState::CanShowAdditionalContent>("CanShowAdditionalContent");
    d.Method<&CMenuState::Quit>("Quit");
    d.Method<&CMenuState::PlayBackgroundAnim>("PlayBackgroundAnim");
    d.ServiceMethod<&CMenuState::IsBackgroundAnimComplete>("IsBackgroundAnimComplete");
    d.Method<&CMenuState::QuitAtEnd>("QuitAtEnd");
    d.Method<&CMenuState::SetQuitAtEnd>("SetQuitAtEnd");
    d.Method<&CMenuState::ActivateKonamiCode>("ActivateKonamiCode");
    d.Method<&CMenuState::ApplyVideoMode>("ApplyVideoMode");
    d.Method<&CMenuState::SetFlashMouseActive>("SetFlashMouseActive");
    d.Method<&CMenuState::IsLevelLocked>("IsLevelLocked");
    d.Method<&CMenuState::StartMusic>("StartMusic");
    d.Method<&CMenuState::ActivateBloom>("ActivateBloom");
    d.Method<&CMenuState::SetContinueWorldLevel>("SetContinueWorldLevel");
    d.Method<&CMenuState::SetStoryLevel>("SetStoryLevel");
    d.Method<&CMenuState::NewGame>("NewGame");
}

// StaticMethod is for the call without an object, Method and ServiceMethod take member functions,
// and ObjectMethod takes a free function whose first parameter is the object. A call that needs
// extra work before reaching the interface belongs in MenuThunks and is bound the last way.
void LuaClass<game::CDefaultLuaInterface>::Declare(LuaDeclarer<game::CDefaultLuaInterface>& d)
{
    using game::CDefaultLuaInterface;
    d.StaticMethod<&CDefaultLuaInterface::GetInstance>("GetInstance");
    d.Method<&CDefaultLuaInterface::PlaySelectSFX>("PlaySelectSFX");
    d.Method<&CDefaultLuaInterface::PlayBackSFX>("PlayBackSFX");
    d.Method<&CDefaultLuaInterface::PlayMoveSFX>("PlayMoveSFX");
    d.Method<&CDefaultLuaInterface::PlayMoveLeftSFX>("PlayMoveLeftSFX");
    d.Method<&CDefaultLuaInterface::PlayMoveRightSFX>("PlayMoveRightSFX");
    d.Method<&CDefaultLuaInterface::PlayMoveUpSFX>("PlayMoveUpSFX");
    d.Method<&CDefaultLuaInterface::PlayMoveDownSFX>("PlayMoveDownSFX");
    d.Method<&CDefaultLuaInterface::PlayLeftRight>("PlayLeftRight");
    d.Method<&CDefaultLuaInterface::PlayNewRecordSFX>("PlayNewRecordSFX");
    // Bound to the thunk, not to the member of the same name: binding the member directly would
    // let a script start a second loop over the first.
    d.ObjectMethod<&MenuThunks::StartScoreSFX>("StartScoreSFX");
    d.Method<&CDefaultLuaInterface::StopScoreSFX>("StopScoreSFX");
    d.Method<&CDefaultLuaInterface::SetMainVolume>("SetMainVolume");
    d.Method<&CDefaultLuaInterface::SetMainMusicVolume>("SetMainMusicVolume");
    d.Method<&CDefaultLuaInterface::SetCharacterMusicVolume>("SetCharacterMusicVolume");
    d.Method<&CDefaultLuaInterface::SetEnvMusicVolume>("SetEnvMusicVolume");
    d.Method<&CDefaultLuaInterface::GetMainVolume>("GetMainVolume");
    d.Method<&CDefaultLuaInterface::GetMainMusicVolume>("GetMainMusicVolume");
    d.Method<&CDefaultLuaInterface::GetCharacterMusicVolume>("GetCharacterMusicVolume");
    d.Method<&CDefaultLuaInterface::GetEnvMusicVolume>("GetEnvMusicVolume");
    d.ServiceMethod<&CDefaultLuaInterface::IsForRelease>("IsForRelease");
    d.Method<&CDefaultLuaInterface::GetControllerCount>("GetControllerCount");
    d.Method<&CDefaultLuaInterface::ShowFacebookPage>("ShowFacebookPage");
    d.Method<&CDefaultLuaInterface::ShowTwitterPage>("ShowTwitterPage");
    d.Method<&CDefaultLuaInterface::ShowGreenlightPage>("ShowGreenlightPage");
    d.Method<&CDefaultLuaInterface::ShowBuyPage>("ShowBuyPage");
    d.Method<&CDefaultLuaInterface::ShowQuorlanPage>("ShowQuorlanPage");
    d.Method<&CDefaultLuaInterface::SetResolutionIdx>("SetResolutionIdx");
    d.Method<&CDefaultLuaInterface::SetImageQualityIdx>("SetImageQualityIdx");
    d.Method<&CDefaultLuaInterface::GetCurrentResolutionIdx>("GetCurrentResolutionIdx");
    d.Method<&CDefaultLuaInterface::GetCurrentImageQualityIdx>("GetCurrentImageQualityIdx");
    d.Method<&CDefaultLuaInterface::GetActivateHelpAtStart>("GetActivateHelpAtStart");
    d.Method<&CDefaultLuaInterface::SetActivateHelpAtStart>("SetActivateHelpAtStart");
    d.Method<&CDefaultLuaInterface::GetBestTimeMn>("GetBestTimeMn");
    d.Method<&CDefaultLuaInterface::GetBestTimeSec>("GetBestTimeSec");
    d.Method<&CDefaultLuaInterface::GetBestTimeMSec>("GetBestTimeMSec");
    d.Method<&CDefaultLuaInterface::GetFailCount>("GetFailCount");
    d.Method<&CDefaultLuaInterface::GetBestScore>("GetBestScore");
    d.Method<&CDefaultLuaInterface::GetLastTimeMn>("GetLastTimeMn");
    d.Method<&CDefaultLuaInterface::GetLastTimeSec>("GetLastTimeSec");
    d.Method<&CDefaultLuaInterface::GetLastTimeMSec>("GetLastTimeMSec");
    d.Method<&CDefaultLuaInterface::GetLastFailCount>("GetLastFailCount");
    d.Method<&CDefaultLuaInterface::GetUseVibrations>("GetUseVibrations");
    d.Method<&CDefaultLuaInterface::SetUseVibrations>("SetUseVibrations");
    d.Method<&CDefaultLuaInterface::GetHelpUseVibrations>("GetHelpUseVibrations");
    d.Method<&CDefaultLuaInterface::SetHelpUseVibrations>("SetHelpUseVibrations");
    d.Method<&CDefaultLuaInterface::GetHelpUseVisual>("GetHelpUseVisual");
    d.Method<&CDefaultLuaInterface::SetHelpUseVisual>("SetHelpUseVisual");
    d.Method<&CDefaultLuaInterface::GetResolutionCount>("GetResolutionCount");
    d.Method<&CDefaultLuaInterface::GetResolutionName>("GetResolutionName");
    // The thunk has a shorter name than the member, but scripts still call it as
    // GetImageQualityName and receive the trimmed text.
    d.ObjectMethod<&MenuThunks::ImageQualityName>("GetImageQualityName");
    d.Method<&CDefaultLuaInterface::SetWindowedMode>("SetWindowedMode");
    d.Method<&CDefaultLuaInterface::GetWindowedMode>("GetWindowedMode");
    d.Method<&CDefaultLuaInterface::SetVSync>("SetVSync");
    d.Method<&CDefaultLuaInterface::GetVSync>("GetVSync");
    d.Method<&CDefaultLuaInterface::GetInt>("GetInt");
    d.Method<&CDefaultLuaInterface::GetBool>("GetBool");
    d.Method<&CDefaultLuaInterface::SetInt>("SetInt");
    // The Lua suffix is part of the name scripts call, so it has to stay in the string even if the
    // member is renamed.
    d.Method<&CDefaultLuaInterface::UnlockAchievementLua>("UnlockAchievementLua");
    d.Method<&CDefaultLuaInterface::SetLastLevelLaunched>("SetLastLevelLaunched");
    d.Method<&CDefaultLuaInterface::GetLastLevelLaunched>("GetLastLevelLaunched");
}

} // namespace KScript
