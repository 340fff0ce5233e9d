local r = game.CMetronomeManager.GetInstance()
local m = r and (r:GetMetronome(0) or r:GetMetronome('7:1'))
local c = game.CAssetMetronome
if m then m:IsActivated() m:IsActivated(1, 'x', {}) m:GetAssetID() m.__dummy = 3 end
local a = game.CActivableManager.GetInstance()
local pulse = Cast and a and Cast(a:GetActivable('3:1'), 'game__CAssetMetronome')
pcall(c.IsActivated, pulse) pcall(c.IsActivated) pcall(c.IsActivated, c, 0/0) pcall(c.IsActivated, 'x')
pcall(c) pcall(c, 1) c.__ParentName = 5
local l = game.CLevel.GetInstance()
if l then
  l:ResetElevator('7:1') l:ResetElevator('1:1') l:ResetElevator('-1:4294967296') l:ResetElevator(':')
  l:ResetElevator('') l:ResetElevator(2^53) l:ResetElevator({}) l:ResetElevator('3:1', 'x')
end
