// What the disco boss and its phases do the same way: the player's death at
// a respawn point (answering whether it died of it), its launch, and the
// steps on the boss model's layer 0. Outside a level, without a player or a
// model, every call does nothing (or answers false, 0 or the default).
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

class CAsset;
class CAssetCamera;
class CAssetPlayer;

namespace DiscoStage
{

CAssetPlayer* Player();
CAssetCamera* Camera();
// The player's world position (x, height); 0 without a player.
f32 PlayerX();
f32 PlayerHeight();
bool IsPlayerIn(s32 state);

// The level's respawn point (x, 0, z) and the kill; true only when the
// player was alive and could be killed, so a dead player earns nothing.
bool KillAt(f32 x, f32 z = 0.5f);
// Kills without touching the respawn point (same answer).
bool Kill();
void Launch(f32 vx, f32 vy);
void SetActionMask(u32 mask);

// Layer 0: play (or blend to) an animation, stop it with a fade (0: at once),
// the layer's finish, its current animation and an animation's length.
void Play(CAsset& boss, u32 nameHash, bool loop = false, s32 startMs = 0);
void StopLayer(CAsset& boss, s32 fadeMs);
bool IsLayerFinished(const CAsset& boss);
u32 CurrentAnimation(const CAsset& boss);
s32 AnimationLength(const CAsset& boss, u32 nameHash);
// Speed of the layer's current animation and of the layer.
void SetLayerSpeed(CAsset& boss, f32 speed);

// The ambient loop's volume (the level's music layer of that code).
void SetAmbientVolume(const char* code, f32 volume, u32 fadeMs);
// The game frame timer's frame time in milliseconds, the rocks' seed.
u32 FrameTimeMs();

} // namespace DiscoStage
} // namespace game
