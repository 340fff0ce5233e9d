-- The tutorial level: the music starts through a transition on step 0 or 8.
level = game.CLevel.GetInstance()
if level ~= nil then
    level:StartTransitionWithTempoLua("MUZ0", "TNZ0", 0, 8)
end
