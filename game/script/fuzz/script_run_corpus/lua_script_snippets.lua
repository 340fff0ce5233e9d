-- The snippets of a pair of Lua-script objects that switch each other, each
-- run after the line that sets thisScript, and an update snippet reading
-- "TimeIncrement".
function Obj(id) return game.CActivableManager.GetInstance():GetActivable(id) end
thisScript = game.CLevel.GetInstance():GetThisScript()
local a, b = Obj('8:5'), Obj('3:1')
if a and b then
  a:Activate() thisScript = game.CLevel.GetInstance():GetThisScript() b:Activate()
  b:Deactivate() thisScript = game.CLevel.GetInstance():GetThisScript() a:Deactivate()
  for i = 1, 20 do if i % 2 == 0 then a:Activate() b:Deactivate() else a:Deactivate() b:Activate() end end
end
TimeIncrement = 17;
if thisScript ~= nil then
  local elapsed = (elapsed or 0) + TimeIncrement
  if elapsed > 1000 then thisScript:Deactivate() end
end
