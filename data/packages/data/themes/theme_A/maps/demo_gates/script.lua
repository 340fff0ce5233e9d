-- The gates demo: one stem a universe, only the current one heard; the
-- level switches between them with the changer.
level = game.CLevel.GetInstance()
if level ~= nil then
    level:AddAmbientUniverse(0, "GST0", 500, 500)
    level:AddAmbientUniverse(1, "GST1", 500, 500)
    level:AddAmbientUniverse(2, "GST2", 500, 500)
end
-- The third door is open from the start.
activables = game.CActivableManager.GetInstance()
if activables ~= nil then
    door = activables:GetActivable("62:62")
    if door ~= nil then
        door:Activate()
    end
end
