-- The electro demo: the ledge's Lua object sends the elevator back down.
function SendBackElevator()
    level = game.CLevel.GetInstance()
    if level ~= nil then
        level:ResetElevator("87:1")
    end
end
