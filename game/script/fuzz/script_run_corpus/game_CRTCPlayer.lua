-- game.CRTCPlayer: every method with wrong kinds and counts, on an instance,
-- through the class table and as a dot call.
local c = game.CRTCPlayer
local i = c.GetInstance()
local j = c:GetInstance(1, 2)
Menu = c
local foreign = game.CTestRegistry.GetCircle(0)
pcall(c.IsComplete, i, 'x', {}) pcall(c.IsComplete, c, 'x', {}) pcall(c.IsComplete) pcall(c.IsComplete, foreign, 1)
pcall(c.Play, i, nil, true) pcall(c.Play, c, nil, true) pcall(c.Play) pcall(c.Play, foreign, 1)
pcall(c) pcall(c, 1) c.__ParentName = 5 i.field = 1 pcall(function() return i + i, -i, i == j end)
