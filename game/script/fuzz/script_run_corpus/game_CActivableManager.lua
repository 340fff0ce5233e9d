-- game.CActivableManager: every method with wrong kinds and counts, on an instance,
-- through the class table and as a dot call.
local c = game.CActivableManager
local i = c.GetInstance()
local j = c:GetInstance(1, 2)
Menu = c
local foreign = game.CTestRegistry.GetCircle(0)
pcall(c.GetActivable, i, 'x', {}) pcall(c.GetActivable, c, 'x', {}) pcall(c.GetActivable) pcall(c.GetActivable, foreign, 1)
pcall(c.GetCount, i, nil, true) pcall(c.GetCount, c, nil, true) pcall(c.GetCount) pcall(c.GetCount, foreign, 1)
pcall(c) pcall(c, 1) c.__ParentName = 5 i.field = 1 pcall(function() return i + i, -i, i == j end)
