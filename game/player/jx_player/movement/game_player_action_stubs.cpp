// Placeholders of the beat-judged actions until their own room gives the
// bodies: no press is judged, the gauge and the help stay as they are.
#include "jx_player/record/game_asset_player.h"

namespace game
{

void CAssetPlayer::CheckJumpInput() {}
void CAssetPlayer::CheckDashInput() {}
void CAssetPlayer::CheckSlamInput() {}
void CAssetPlayer::CheckPulseInput() {}
void CAssetPlayer::TuneCheck() {}
void CAssetPlayer::UpdateFever(u32 dt)
{
    (void)dt;
}
void CAssetPlayer::UpdateMusicCutoff(u32 dt)
{
    (void)dt;
}
void CAssetPlayer::UpdateBeatHelp(u32 dt)
{
    (void)dt;
}
void CAssetPlayer::KillPlayer() {}

} // namespace game
