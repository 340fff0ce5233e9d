#!/usr/bin/env python3
# Writes the script_run seeds of the game's bound classes: each class's
# methods called with wrong kinds and counts on an instance, through the
# class table (as a movie's Menu), as dot calls and on another class's
# instance. Run from this folder: python3 script_run_game_seeds.py
import os

# Method names as the scripts call them (the classes' tables).
CLASSES = {
    "CGame": "LoadOrCreate SaveOption SaveProgression IsInMenu IsInLevel ChangeBinding ResetBindings GetBinding "
             "GetBindingIdFont AreAllKeysAssigned SaveKeyBindings UseDefaultButtons IsAchievementUnlocked "
             "ResetProgression FirstLaunch GetPlatform StartCredits StopCredits IsParentalLocked "
             "SetConnectedAtGameStart GetConnectedAtGameStart IsConnected SignIn",
    "CMenuState": "OnGameStart SetWorld SetLevel SetGameMode GetMenuPageJump SetOnlineSection CanShowAdditionalContent "
                  "Quit PlayBackgroundAnim IsBackgroundAnimComplete QuitAtEnd SetQuitAtEnd ActivateKonamiCode "
                  "ApplyVideoMode SetFlashMouseActive IsLevelLocked StartMusic ActivateBloom SetContinueWorldLevel NewGame",
    "CDefaultLuaInterface": "PlaySelectSFX PlayBackSFX PlayMoveSFX PlayMoveLeftSFX PlayMoveRightSFX PlayMoveUpSFX "
                            "PlayMoveDownSFX PlayLeftRight PlayNewRecordSFX StartScoreSFX StopScoreSFX SetMainVolume "
                            "SetMainMusicVolume SetCharacterMusicVolume SetEnvMusicVolume GetMainVolume "
                            "GetMainMusicVolume GetCharacterMusicVolume GetEnvMusicVolume IsForRelease "
                            "GetControllerCount ShowFacebookPage ShowTwitterPage ShowGreenlightPage ShowBuyPage "
                            "ShowQuorlanPage SetResolutionIdx SetImageQualityIdx GetCurrentResolutionIdx "
                            "GetCurrentImageQualityIdx GetActivateHelpAtStart SetActivateHelpAtStart GetBestTimeMn "
                            "GetBestTimeSec GetBestTimeMSec GetFailCount GetBestScore GetLastTimeMn GetLastTimeSec "
                            "GetLastTimeMSec GetLastFailCount GetUseVibrations SetUseVibrations GetHelpUseVibrations "
                            "SetHelpUseVibrations GetHelpUseVisual SetHelpUseVisual GetResolutionCount "
                            "GetResolutionName GetImageQualityName SetWindowedMode GetWindowedMode SetVSync GetVSync "
                            "GetInt GetBool SetInt UnlockAchievementLua SetLastLevelLaunched GetLastLevelLaunched",
    "COutroVideoState": "SetFlashMouseActive PlaySelectSFX PlayBackSFX PlayMoveSFX PlayMoveLeftSFX PlayMoveRightSFX "
                        "PlayMoveUpSFX PlayMoveDownSFX ShowGreenlightPage ShowBuyPage Quit",
    "COutroState": "",
}
ARGUMENTS = ["'x', {}", "nil, true", "0/0, 1e300, -1e300", "-2147483649, 2^53", "'12', -2.9, 99, 100"]


def seed(name, methods):
    lines = [f"-- game.{name}: every method with wrong kinds and counts, on an instance,",
             "-- through the class table and as a dot call.",
             f"local c = game.{name}", "local i = c.GetInstance()", "local j = c:GetInstance(1, 2)", "Menu = c",
             "local foreign = game.CTestRegistry.GetCircle(0)"]
    for k, m in enumerate(methods):
        a = ARGUMENTS[k % len(ARGUMENTS)]
        lines.append(f"pcall(c.{m}, i, {a}) pcall(c.{m}, c, {a}) pcall(c.{m}) pcall(c.{m}, foreign, 1)")
    lines.append("pcall(c) pcall(c, 1) c.__ParentName = 5 i.field = 1 pcall(function() return i + i, -i, i == j end)")
    return "\n".join(lines) + "\n"


for name, methods in CLASSES.items():
    path = os.path.join("script_run_corpus", f"game_{name}.lua")
    with open(path, "w") as out:
        out.write(seed(name, methods.split()))
