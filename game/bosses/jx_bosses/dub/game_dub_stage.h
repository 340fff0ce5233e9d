// What the dub boss reaches of the running level: its clock and beat
// period, its camera and its sounds. Outside a level every call does
// nothing (or answers null, or a beat period of 500 ms).
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

class CAssetCamera;
class CBeatClock;

namespace DubStage
{

CBeatClock* Clock();
CAssetCamera* Camera();
// The float beat period, and truncated to whole ms.
f32 BeatPeriod();
u32 WholeBeatPeriod();
// A shake of the camera at the amplitude.
void Shake(f32 amplitude);
// A one-shot sound of the level by its four-character text, volume 1.0.
void PlaySfx(const char* code);
void StopAmbients(u32 fadeMs);
// The music transition from one loop to another on the next beat.
void StartTransition(const char* from, const char* to);

} // namespace DubStage
} // namespace game
