local co = coroutine.wrap(function()
  while true do coroutine.yield(game.CTestCircle(1)) end
end)
for i = 1, 100 do co().n = i end
while true do pcall(function() while true do end end) end
