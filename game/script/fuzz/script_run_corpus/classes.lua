local c = game.CTestCircle(3, "rim")
local r = c:GetRadius() + c.radius + c.value.x
c.radius = 4
c.extra = { 1, 2, 3 }
c[5] = "five"
local s = game.CTestRegistry.GetShape(1)
return r, s:GetKind(), c:Pick(1), c:Pick("a", true), c:Pick(), s == game.CTestRegistry.GetShape(1)
