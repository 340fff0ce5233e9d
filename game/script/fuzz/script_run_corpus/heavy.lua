local s = string.rep("ab", 50000)
local n = 0
for i = 1, 1e7 do n = n + #(s .. s .. i) end
return n
