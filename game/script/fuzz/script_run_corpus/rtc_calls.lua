local p = game.CRTCPlayer.GetInstance()
if p then
  p:Play('OPENING') local done = p:IsComplete() p:Play('Second') p:Play('opening') p:Play('none') p:Play(7)
  p:Play() p:Play(nil) p:Play({}) p:Play('opening', 'second')
  for i = 1, 20 do if p:IsComplete() then p:Play('second') end end
  kept = p
end
