local l = game.CLevel.GetInstance()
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
