-- The demo level: the music starts through a transition on step 0 or 8.
level = game.CLevel.GetInstance()
if level ~= nil then
    level:StartTransitionWithTempoLua("MUA0", "TNA0", 0, 8)
end
-- The intro cut-scene plays from the start.
rtc = game.CRTCPlayer.GetInstance()
if rtc ~= nil then
    rtc:Play("intro")
end
