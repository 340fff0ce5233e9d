-- A Lua-script object as its snippets see it: thisScript set as the object
-- sets it, "TimeIncrement", the placeholder, the parent chain, kept and
-- compared instances, and the class table misused.
local a = game.CActivableManager.GetInstance()
local l = game.CLevel.GetInstance()
local s = a and a:GetActivable('8:5')
if s then s:Activate() s:Activate() end
thisScript = l and l:GetThisScript()
TimeIncrement = 16;
if thisScript then
  thisScript.__dummy = 5 local d = thisScript.__dummy thisScript:GetAssetID() thisScript:IsActive()
  pcall(function() return thisScript:__dummy() end)
  local same = rawequal(thisScript, l:GetThisScript())
  local c = Cast(thisScript, 'game__CAssetLuaScript') if c then c:Deactivate() c:Activate() c:IsActive(1, 'x') end
  local t = Cast(thisScript, 'game__CAssetTunable') if t then t:ChangeLevel(1) end
end
local c = game.CAssetLuaScript
pcall(c) pcall(c, 1) local x = c.__dummy c.__ParentName = 5
if l then pcall(l.GetThisScript) pcall(l.GetThisScript, l, 1) pcall(game.CLevel.GetThisScript, s) end
local other = Cast and a and Cast(a:GetActivable('8:4'), 'game__CAssetLuaScript')
if other then other:Activate() other:GetAssetID() end
if s then s:Deactivate() s:Deactivate() end
thisScript = l and l:GetThisScript() TimeIncrement = 2^53;
