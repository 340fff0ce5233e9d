local r = game.CVideoSpriteActorManager.GetInstance()
local c = game.CAssetVideoSpriteActor
local v = r and r:GetVideoSpriteActor(0)
if v then
  v:StartAnimation('idle', true) v:StartAnimation(1, false) v:StartAnimation('wave', 1) v:StartAnimation('x', nil)
  v:StartAnimation() v:StartAnimation({}, true) v:StartAnimation(nil, false) v:StartAnimation(0/0, true)
  v:StartAnimation(string.rep('a', 300), true) v:StartAnimation('idle', true, 'extra') v:StopAnimation(1, 'x')
  v:StopAnimation() v:GetAssetID() v.__dummy = 3 pcall(function() return v:__dummy() end)
end
local other = r and r:GetVideoSpriteActor('8:1')
if other then other:StartAnimation('idle', true) other:StopAnimation() end
pcall(c.StartAnimation) pcall(c.StartAnimation, c, 'idle', true) pcall(c.StopAnimation, 'x')
pcall(c.StartAnimation, r, 'idle', false) pcall(c) pcall(c, 1) c.__ParentName = 5
