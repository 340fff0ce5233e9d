// What the prompt, kung-fu, call-and-response and arena bosses reach of the
// running level: its clock, camera, sounds, cut-scenes, HUD drawing and the
// player's input and rumble. Outside a level every call does nothing (or
// answers null, 0 or false).
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

#include "kavu/texture/kavu_texture_manager.h"

#include <string>

namespace game
{

class CAssetCamera;
class CBeatClock;
class CLevel;

namespace QteStage
{

CLevel* Level();
CBeatClock* Clock();
CAssetCamera* Camera();

// The beat period (float and whole ms; 500 without a clock), the beat
// window in whole ms, and whether the level is on the beat.
f32 BeatPeriod();
u32 WholeBeatPeriod();
u32 BeatWindow();
bool IsOnBeat();
// The level's beat counter after each window end (0 without a clock).
s32 TickedBeat();

// A one-shot sound of the level by its four-character text, volume 1.0.
u32 PlaySfx(const char* code);
void StartAmbient(const char* code, u32 fadeMs);
void StopAmbient(const char* code, u32 fadeMs);
void StopAmbients(u32 fadeMs);
void ResetBeatClock();
// The music transition from one ambient loop to another on the next beat.
void StartTransition(const char* from, const char* to);
void PlayVideo(const char* name);
// The game's desaturation (the post-process manager's, when there is one).
// Tests replace where it goes; null restores the manager.
void SetDesaturated(bool on);
using DesaturateSink = void (*)(bool on);
void SetDesaturateSink(DesaturateSink sink);

// The level's cut-scene player: a sequence by name, and whether one runs.
void PlayCutScene(const char* name);
bool IsCutSceneRunning();

// The player's input and the pad's rumble.
bool WasActionPressed(u32 action);
bool IsKeyboardLast();
void Rumble(u32 ms, f32 motor0, f32 motor1);

// HUD, on the 1280 x 720 virtual screen: a sprite (centre and size), a text
// of the "Bad Mofo_black" face at a scale of its size 70, and a localised text.
void DrawSprite(const char* name, const Kavu::TTextureHandle* texture, const CKVector2& centre, const CKVector2& size,
                u32 colour);
void DrawText(const char* text, const CKVector2& at, f32 scale, u32 colour);
std::string Text(u32 textId);

// Particle effects by instance id (0: none, every call skipped).
u32 CreateEffect(u32 key);
// Every emitter of the effect active at the point, emitting at the scale,
// infinite emission on or off, shown or hidden.
void DriveEffect(u32 id, const CKVector3& at, f32 emission, bool infinite, bool shown);
void ResetEffect(u32 id);

// White with the alpha (0..255).
constexpr u32 White(u32 alpha)
{
    return (alpha << 24) | 0x00FFFFFFu;
}

} // namespace QteStage
} // namespace game
