print("a", 1, nil, game.CTestCircle(1))
print(setmetatable({}, { __tostring = function() return {} end }))
