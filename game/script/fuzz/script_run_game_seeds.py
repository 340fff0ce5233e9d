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
                  "ApplyVideoMode SetFlashMouseActive IsLevelLocked StartMusic ActivateBloom SetContinueWorldLevel SetStoryLevel NewGame",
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
    "CLevel": "GetCurrentLevelName SetFlashMouseActive Resume Quit RestartLevel ApplyVideoMode "
              "SetFlashTutoCommandStartAnim SetFlashTutoCommandEndAnim GetFlashTutoCommandStartAnim "
              "GetFlashTutoCommandEndAnim SetFlashTutoEndAnimComplete GetAssetPlayer GetAssetBossElectro GetThisScript "
              "StartTransitionLua StartTransitionWithTempoLua StartCrossFade ChangeAmbientVolume ChangeCategoryVolume "
              "PlaySound AddAmbientSound StopAmbientSound PlaySoundOneShotOnTempo PlaySoundOnTempo StopSoundOnTempo "
              "DeactiveCamera EnableOffsetsCamera SetDistToMaxSpeed SetCoeffSpeedCamY AddAmbientUniverse "
              "StopAmbientUniverse StopAmbientsUniverse SetFlashPopupComplete DontEnableSpecialMovesAfterTransition "
              "StartFadeToBlack SetVisibleGreenScreenMiniGame DeactiveGreenScreenMinigame "
              "GetMixingTableCumulatedVolume ResetElevator PlayVideoFullScreen PlayFxOneShot SetSeeThroughWalls "
              "StartOutro SetVolumeSpiderWeb StopSoundSequencer DisableLowPassFilter StopIncInGameTime",
    "CActivableManager": "GetActivable GetCount",
    "CMetronomeManager": "GetMetronome GetCount",
    "CVideoSpriteActorManager": "GetVideoSpriteActor GetCount",
    "CRTCPlayer": "IsComplete Play",
}
# Calls of the level as its scripts make them: right kinds, on its objects.
LEVEL_CALLS = """local l = game.CLevel.GetInstance()
local r = game.CActivableManager.GetInstance()
if l then
  l:StartTransitionWithTempoLua('MUS2', 'TRN1', 4, 12) l:StartTransitionWithTempoLua('A', 'B', 'C', 1, 2, 3, 4)
  l:AddAmbientSound('AMB1', 0, 1.0) l:AddAmbientSound('AMB2', 10, 0.5, false) l:StopAmbientSound('AMB2', 5)
  l:PlaySoundOneShotOnTempo('SWAP', 260) l:PlaySoundOnTempo('LOOP', 2, 6) l:StopSoundOnTempo('LOOP', 10)
  l:AddAmbientUniverse(1, 'UNI1', 10, 20) l:StopAmbientUniverse(1, 'UNI1', 5) l:StopAmbientsUniverse(7, 1)
  l:DeactiveCamera('5:1') l:ResetElevator('3:1') l:DeactiveGreenScreenMinigame() l:StartFadeToBlack(-1)
  for i = 1, 120 do l:AddAmbientUniverse(0, 'U' .. i, 0, 0) l:PlaySoundOnTempo('T' .. i, 255) end
end
if r then
  for i = -1, r:GetCount() do local a = r:GetActivable(i) if a then a:Activate() a:IsActive() a:GetAssetID() end end
  local a = r:GetActivable('6:1') if a then a:Activate() a:Deactivate() a.__dummy = 1 end
  local p = Cast and Cast(r:GetActivable('7:1'), 'game__CAssetPulse')
end
"""
# The level's cut-scenes as its scripts play and poll them.
RTC_CALLS = """local p = game.CRTCPlayer.GetInstance()
if p then
  p:Play('OPENING') local done = p:IsComplete() p:Play('Second') p:Play('opening') p:Play('none') p:Play(7)
  p:Play() p:Play(nil) p:Play({}) p:Play('opening', 'second')
  for i = 1, 20 do if p:IsComplete() then p:Play('second') end end
  kept = p
end
"""
# The level's player through game.CLevel, as level scripts call it: every
# method with right and wrong kinds and counts, the pulse lists past their
# room, and the instance used after the level is gone (kept in a global).
PLAYER_METHODS = ("BlockInputsPlayer DisableSpecialMoves ActiveSuperPower ActivateMirror DisableMirror "
                  "IsSpecialMovesDisabled EnableFeverSystem AddPulseId ResetPulseIds BlockPlayerInput Hide "
                  "ForcePosition SetPositionRespawn ChangeFadeInFadeOutLoops ChangeActionsSoundsUniverse1 "
                  "ChangeActionsSoundsUniverse2 ChangeActionsSoundsUniverse3 ResetPulseUniverseIds AddPulseIdUniverse")
PLAYER_CALLS = """local l = game.CLevel.GetInstance()
local p = l and l:GetAssetPlayer()
keptPlayer = keptPlayer or p
if p then
  p:BlockInputsPlayer(500) p:BlockInputsPlayer(0.9) p:BlockInputsPlayer() p:BlockPlayerInput(false)
  p:EnableFeverSystem(false) p:DisableSpecialMoves(true) p:IsSpecialMovesDisabled() p:GetAssetID()
  for i = 1, 14 do p:AddPulseId('P' .. i) p:AddPulseIdUniverse(i % 5, 'U' .. i) end
  p:ResetPulseUniverseIds(4) p:AddPulseIdUniverse(0, 'SWAP') p:ResetPulseIds()
  local n = 'NOTO' p:ChangeActionsSoundsUniverse2(n, n, n, n, n, n, n, n, n, n, n)
  p:ChangeActionsSoundsUniverse1('J1', 'J2', 'D1', 'D2', 'G1', 'R1', 'W1', 'A1', 'L1', 'WJ', 'IM')
  p:ChangeFadeInFadeOutLoops(1, 2, 3, 4, 5, 6, 7, 8, 9, 10) p:ForcePosition(3, 4) p:SetPositionRespawn(1, 2)
  p:ActivateMirror(1, 5) p:DisableMirror() p:ActiveSuperPower(true, 2) p:Hide(true) p:Hide(false)
end
""" + "\n".join(f"pcall(game.CAssetPlayer.{m}, keptPlayer, 'x', {{}}) pcall(game.CAssetPlayer.{m}, keptPlayer, 0/0, -1e300) "
                 f"pcall(game.CAssetPlayer.{m}) pcall(game.CAssetPlayer.{m}, game.CLevel.GetInstance(), 1)"
                 for m in PLAYER_METHODS.split()) + "\n"
# Metronomes as the registry and Cast hand them out, "IsActivated" with odd
# arguments and on objects of other classes; the elevator's reset with odd
# references; the spider web's fade with odd volumes and durations.
METRONOME_CALLS = """local r = game.CMetronomeManager.GetInstance()
local m = r and (r:GetMetronome(0) or r:GetMetronome('7:1'))
local c = game.CAssetMetronome
if m then m:IsActivated() m:IsActivated(1, 'x', {}) m:GetAssetID() m.__dummy = 3 end
if r then
  for i = -1, r:GetCount() + 1 do local e = r:GetMetronome(i) if e then e:IsActivated(i, nil) end end
  local other = r:GetMetronome('7:1') if other then other:IsActivated() other:IsActivated(0/0) end
  local gone = r:GetMetronome('8:9') pcall(c.IsActivated, r) pcall(c.IsActivated, gone, m)
end
local a = game.CActivableManager.GetInstance()
local pulse = Cast and a and Cast(a:GetActivable('3:1'), 'game__CAssetMetronome')
pcall(c.IsActivated, pulse) pcall(c.IsActivated) pcall(c.IsActivated, c, 0/0) pcall(c.IsActivated, 'x')
pcall(c) pcall(c, 1) c.__ParentName = 5
local l = game.CLevel.GetInstance()
if l then
  l:ResetElevator('7:1') l:ResetElevator('1:1') l:ResetElevator('-1:4294967296') l:ResetElevator(':')
  l:ResetElevator('') l:ResetElevator(2^53) l:ResetElevator({}) l:ResetElevator('3:1', 'x')
  l:ResetElevator('8:3') l:ResetElevator('8:3', 1) l:ResetElevator('8:1') l:ResetElevator(8.3)
  l:SetVolumeSpiderWeb(0.5, 2000) l:SetVolumeSpiderWeb(0, 0) l:SetVolumeSpiderWeb(1, -1)
  l:SetVolumeSpiderWeb(0/0, 0) l:SetVolumeSpiderWeb(1e300, 2^53) l:SetVolumeSpiderWeb(-1e300, 4294967296)
  l:SetVolumeSpiderWeb('0.25', '100') l:SetVolumeSpiderWeb(1) l:SetVolumeSpiderWeb() l:SetVolumeSpiderWeb({}, 'x')
  l:SetVolumeSpiderWeb(-0.5, 0.5) l:SetVolumeSpiderWeb(true, nil) l:SetVolumeSpiderWeb(1, 2, 3)
  pcall(game.CLevel.SetVolumeSpiderWeb, m, 1, 1) pcall(game.CLevel.ResetElevator, m, '8:3')
end
"""
# A tunable object through Cast, "ChangeLevel" and "GetCurrentLevel" with odd
# arguments and on objects of other classes.
TUNABLE_CALLS = """local a = game.CActivableManager.GetInstance()
local c = game.CAssetTunable
local t = Cast and a and Cast(a:GetActivable('8:4'), 'game__CAssetTunable')
if t then
  t:ChangeLevel(0.5) t:ChangeLevel('0.25') t:ChangeLevel('x') t:ChangeLevel() t:ChangeLevel(true, 1)
  t:ChangeLevel(0/0) t:ChangeLevel(1e300) t:ChangeLevel(-1e300) t:ChangeLevel({}, 'x') t:GetCurrentLevel(1, 'x')
  t:GetAssetID() t.__dummy = 3 pcall(function() return t:__dummy() end)
end
local other = Cast and a and Cast(a:GetActivable('8:1'), 'game__CAssetTunable')
if other then other:ChangeLevel(1) other:GetCurrentLevel() end
pcall(c.ChangeLevel) pcall(c.ChangeLevel, c, 1) pcall(c.GetCurrentLevel, 'x') pcall(c.ChangeLevel, a, 0.5)
pcall(c) pcall(c, 1) c.__ParentName = 5
"""
# A video-sprite actor from its registry, "StartAnimation" and
# "StopAnimation" with odd arguments and on objects of other classes.
VIDEO_SPRITE_ACTOR_CALLS = """local r = game.CVideoSpriteActorManager.GetInstance()
local c = game.CAssetVideoSpriteActor
local v = r and r:GetVideoSpriteActor(0)
if v then
  v:StartAnimation('idle', true) v:StartAnimation(1, false) v:StartAnimation('wave', 1) v:StartAnimation('x', nil)
  v:StartAnimation() v:StartAnimation({}, true) v:StartAnimation(nil, false) v:StartAnimation(0/0, true)
  v:StartAnimation(string.rep('a', 300), true) v:StartAnimation('idle', true, 'extra') v:StopAnimation(1, 'x')
  v:StopAnimation() v:GetAssetID() v.__dummy = 3 pcall(function() return v:__dummy() end)
end
local other = r and r:GetVideoSpriteActor('8:1')
if other then other:StartAnimation('idle', true) other:StopAnimation() end
pcall(c.StartAnimation) pcall(c.StartAnimation, c, 'idle', true) pcall(c.StopAnimation, 'x')
pcall(c.StartAnimation, r, 'idle', false) pcall(c) pcall(c, 1) c.__ParentName = 5
"""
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


with open(os.path.join("script_run_corpus", "level_calls.lua"), "w") as out:
    out.write(LEVEL_CALLS)
with open(os.path.join("script_run_corpus", "game_CAssetPlayer.lua"), "w") as out:
    out.write(PLAYER_CALLS)

with open(os.path.join("script_run_corpus", "rtc_calls.lua"), "w") as out:
    out.write(RTC_CALLS)
with open(os.path.join("script_run_corpus", "metronome_calls.lua"), "w") as out:
    out.write(METRONOME_CALLS)
with open(os.path.join("script_run_corpus", "tunable_calls.lua"), "w") as out:
    out.write(TUNABLE_CALLS)
with open(os.path.join("script_run_corpus", "video_sprite_actor_calls.lua"), "w") as out:
    out.write(VIDEO_SPRITE_ACTOR_CALLS)

for name, methods in CLASSES.items():
    path = os.path.join("script_run_corpus", f"game_{name}.lua")
    with open(path, "w") as out:
        out.write(seed(name, methods.split()))
