-- The sounds demo's snippets as its Lua objects run them, each after the
-- line that sets thisScript (the timer's update after "TimeIncrement"), with
-- the level's WaveActor beside them.
function WaveActor(id)
    local actors = game.CVideoSpriteActorManager.GetInstance()
    if actors == nil then
        return
    end
    local actor = actors:GetVideoSpriteActor(id)
    if actor ~= nil then
        actor:StartAnimation("wave", false)
    end
end
thisScript = game.CLevel.GetInstance():GetThisScript()
WaveActor('40:5')
thisScript = game.CLevel.GetInstance():GetThisScript()
timerElapsed = 0
for frame = 1, 120 do
    thisScript = game.CLevel.GetInstance():GetThisScript()
    TimeIncrement = 10;
    timerElapsed = timerElapsed + TimeIncrement if timerElapsed >= 1000 then thisScript:Deactivate() end
end
