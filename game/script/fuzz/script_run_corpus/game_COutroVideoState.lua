-- game.COutroVideoState: every method with wrong kinds and counts, on an instance,
-- through the class table and as a dot call.
local c = game.COutroVideoState
local i = c.GetInstance()
local j = c:GetInstance(1, 2)
Menu = c
local foreign = game.CTestRegistry.GetCircle(0)
pcall(c.SetFlashMouseActive, i, 'x', {}) pcall(c.SetFlashMouseActive, c, 'x', {}) pcall(c.SetFlashMouseActive) pcall(c.SetFlashMouseActive, foreign, 1)
pcall(c.PlaySelectSFX, i, nil, true) pcall(c.PlaySelectSFX, c, nil, true) pcall(c.PlaySelectSFX) pcall(c.PlaySelectSFX, foreign, 1)
pcall(c.PlayBackSFX, i, 0/0, 1e300, -1e300) pcall(c.PlayBackSFX, c, 0/0, 1e300, -1e300) pcall(c.PlayBackSFX) pcall(c.PlayBackSFX, foreign, 1)
pcall(c.PlayMoveSFX, i, -2147483649, 2^53) pcall(c.PlayMoveSFX, c, -2147483649, 2^53) pcall(c.PlayMoveSFX) pcall(c.PlayMoveSFX, foreign, 1)
pcall(c.PlayMoveLeftSFX, i, '12', -2.9, 99, 100) pcall(c.PlayMoveLeftSFX, c, '12', -2.9, 99, 100) pcall(c.PlayMoveLeftSFX) pcall(c.PlayMoveLeftSFX, foreign, 1)
pcall(c.PlayMoveRightSFX, i, 'x', {}) pcall(c.PlayMoveRightSFX, c, 'x', {}) pcall(c.PlayMoveRightSFX) pcall(c.PlayMoveRightSFX, foreign, 1)
pcall(c.PlayMoveUpSFX, i, nil, true) pcall(c.PlayMoveUpSFX, c, nil, true) pcall(c.PlayMoveUpSFX) pcall(c.PlayMoveUpSFX, foreign, 1)
pcall(c.PlayMoveDownSFX, i, 0/0, 1e300, -1e300) pcall(c.PlayMoveDownSFX, c, 0/0, 1e300, -1e300) pcall(c.PlayMoveDownSFX) pcall(c.PlayMoveDownSFX, foreign, 1)
pcall(c.ShowGreenlightPage, i, -2147483649, 2^53) pcall(c.ShowGreenlightPage, c, -2147483649, 2^53) pcall(c.ShowGreenlightPage) pcall(c.ShowGreenlightPage, foreign, 1)
pcall(c.ShowBuyPage, i, '12', -2.9, 99, 100) pcall(c.ShowBuyPage, c, '12', -2.9, 99, 100) pcall(c.ShowBuyPage) pcall(c.ShowBuyPage, foreign, 1)
pcall(c.Quit, i, 'x', {}) pcall(c.Quit, c, 'x', {}) pcall(c.Quit) pcall(c.Quit, foreign, 1)
pcall(c) pcall(c, 1) c.__ParentName = 5 i.field = 1 pcall(function() return i + i, -i, i == j end)
