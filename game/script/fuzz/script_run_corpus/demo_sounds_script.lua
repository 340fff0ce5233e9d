-- The sounds demo: the video actor behind the end of the way waves once when
-- the Lua object that the crate's video activates at its end calls
-- WaveActor, then idles again.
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
