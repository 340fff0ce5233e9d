-- The mixing demo: three stems a universe, only the current universe's
-- heard; the level switches between them with the grid platform and the
-- sound emitter.
level = game.CLevel.GetInstance()
if level ~= nil then
    for universe = 0, 2 do
        for stem = 1, 3 do
            level:AddAmbientUniverse(universe, "U" .. universe .. "S" .. stem, 500, 500)
        end
    end
end
-- The bass: its round button tunes it from the start; the Lua object that
-- the trigger in front of it activates sets it to half its throw.
function TuneBass(to)
    local activables = game.CActivableManager.GetInstance()
    if activables == nil then
        return
    end
    local bass = Cast(activables:GetActivable("117:1"), "game__CAssetTunable")
    if bass ~= nil then
        bass:ChangeLevel(to)
    end
end
