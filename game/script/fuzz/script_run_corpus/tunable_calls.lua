local a = game.CActivableManager.GetInstance()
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
