local r = game.CTestRegistry
r.scale = 2
local p = r.scaleProxy
p.x = 3
local n = r:GetCount() + r.GetCount() + r.scale + p.y
local a, b = r.GetCircle(0), r.GetCircle(0)
local c = r.GetCircle(1) + r.GetCircle(2)
local d = -r.GetCircle(1)
return n, a == b, rawequal(a, b), r.Describe(a), r.Describe(nil), r.Describe({}), r.IsStateRegistered()
