-- The universes demo: one stem a universe, only the current one heard; the
-- sound CD's stems come and go with the music laser's beam on top of them.
level = game.CLevel.GetInstance()
if level ~= nil then
    level:AddAmbientUniverse(0, "U6S0", 500, 500)
    level:AddAmbientUniverse(1, "U6S1", 500, 500)
    level:AddAmbientUniverse(2, "U6S2", 500, 500)
end
