local r = game.CMetronomeManager.GetInstance()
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
