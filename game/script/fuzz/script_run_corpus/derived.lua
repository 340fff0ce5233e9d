KLUA_REGISTER_LUA_CLASS("Wheel", "game__CTestCircle")
function Wheel:Diameter() return 2 * self:GetRadius() end
local w = Wheel(5)
KLUA_REGISTER_LUA_CLASS("Plain", "")
function Plain.Plain(self) self.made = true end
local o = CreateLuaObject(Plain, {})
return w:Diameter(), o.made, getmetatable(w) == Wheel.__instmetatable
