// What the level asks of its player. The player class lives in a library
// above this one and implements the interface; the level finds it on its
// player asset (LevelPlayerOf), so a plain asset standing in for the player
// answers null and the level skips these calls.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAsset;

class ILevelPlayer
{
public:
    // ---- loading ----
    // The level camera the player reports to (the level gives the camera the
    // player as its target at the same time).
    virtual void SetLevelCamera(CAsset* camera) = 0;

    // ---- music ----
    // The music cycle restarts (count-in end, ResetBeatClock).
    virtual void ResetBeatTracking() = 0;
    virtual void EnableSpecialMoves() = 0;
    virtual void CreateActionSounds() = 0;
    // A transition was scheduled: the current loop fades out over the
    // player's own fade time when it still plays.
    virtual void FadeOutRunLoop() = 0;
    // The universe switch: the universe's action sounds, then applied.
    virtual void SelectUniverseSoundSet(u8 universe) = 0;
    virtual void ApplySoundSet() = 0;

    // ---- beat ----
    // After each beat's dispatch: the squash starts (time 0, active).
    virtual void StartSquash() = 0;
    // The beat rumble is due only while neither is set.
    virtual bool IsScriptedControl() const = 0;
    virtual bool IsInputBlocked() const = 0;

    // ---- HUD and the level's services (defaults: nothing) ----
    // The beat squash's scale of the metronome marks.
    virtual f32 GetSquashScale() const { return 1.0f; }
    virtual void SetRespawnPosition(const CKVector3& position) { (void)position; }
    // A full-screen video blocks the input (and clears the idle time and
    // the input-block timer) while it plays; its end shows the player again.
    virtual void SetVideoInputBlock(bool blocked) { (void)blocked; }
    virtual void SetHidden(bool hidden) { (void)hidden; }
    virtual void SetActionSounds(const u32 codes[16]) { (void)codes; }
    // The level's own player sounds (jump, jump24, dash, dash after jump,
    // ground pound, pulse, walk, wall jump, jump loop, dash loop, wall-jump
    // one-shot, ground-pound impact, red, green and yellow loops).
    virtual void ApplyLevelSoundSet(const u32 codes[15]) { (void)codes; }
    // Theme 'B': the sphere masking of the walls.
    virtual bool GetSeeThrough() const { return false; }
    virtual void SetSeeThrough(bool on) { (void)on; }

protected:
    ~ILevelPlayer() = default;
};

// The player interface of an asset (null when the asset has none).
ILevelPlayer* LevelPlayerOf(CAsset* asset);

} // namespace game
