// The roles that level objects play for the level, one small interface each.
// The object classes live in a library above this one and implement the
// roles they have; the level walks its per-class lists and calls the role
// of each entry that has it (an entry without the role is skipped).
#pragma once

#include "jx_assets/asset/game_asset.h"

#include "jx_core/base/jx_types.h"

namespace game
{

// The music restarts (the count-in's end, ResetBeatClock): ambient sounds,
// stick-player sound triggers, metronomes and basses restart their loops;
// pulsable cursors and rotary faders that are not disabled stop their loop
// handle and start the loop again; loader activating spots clear their
// beat count.
class ILevelMusicRestart
{
public:
    virtual void OnLevelMusicRestart() = 0;

protected:
    ~ILevelMusicRestart() = default;
};

// The level restores its last checkpoint: rockers reset, step sequencers
// clear their stop flag, timer and step, destroyable obstacles come back
// (visible, physics on, intact), universes reset.
class ILevelCheckpointRestore
{
public:
    virtual void OnLevelCheckpointRestore() = 0;

protected:
    ~ILevelCheckpointRestore() = default;
};

// The level switches the colour universe (0..2).
class ILevelUniverseSwitch
{
public:
    virtual void OnLevelUniverseSwitch(u8 universe) = 0;

protected:
    ~ILevelUniverseSwitch() = default;
};

// Called after each pulse tick (the bosses: the memory-sequence boss acts
// only while its battle runs).
class ILevelPulseTickHook
{
public:
    virtual void OnLevelPulseTicked() = 0;

protected:
    ~ILevelPulseTickHook() = default;
};

// A piano key's quantised sound: when one is pending it plays at volume 1
// and the pending flag clears.
class ILevelPendingSound
{
public:
    virtual void PlayPendingSound() = 0;

protected:
    ~ILevelPendingSound() = default;
};

// The player died: elevators clear their running flags, electric spiders
// explode.
class ILevelPlayerDeath
{
public:
    virtual void OnLevelPlayerDeath() = 0;

protected:
    ~ILevelPlayerDeath() = default;
};

// An elevator that the level's script "ResetElevator" sends back down.
class ILevelElevator
{
public:
    virtual void ResetElevator() = 0;

protected:
    ~ILevelElevator() = default;
};

// A metronome as the level's script asks it whether pulses have filled it
// (game.CAssetMetronome's "IsActivated").
class ILevelMetronome
{
public:
    virtual bool IsActivated() const = 0;

protected:
    ~ILevelMetronome() = default;
};

// A video-sprite actor as the level's script plays its video's frame ranges
// (game.CAssetVideoSpriteActor's "StartAnimation" and "StopAnimation").
class ILevelVideoSpriteActor
{
public:
    virtual void StartAnimation(const char* name, bool loop) = 0;
    virtual void StopAnimation() = 0;

protected:
    ~ILevelVideoSpriteActor() = default;
};

// A tunable object as the level's script sets and reads its level
// (game.CAssetTunable's "ChangeLevel" and "GetCurrentLevel").
class ILevelTunable
{
public:
    virtual void ChangeLevel(f32 level) = 0;
    virtual f32 GetCurrentLevel() const = 0;

protected:
    ~ILevelTunable() = default;
};

// The level camera asset: the level gives it the player to follow right
// after it made it.
class ILevelCamera
{
public:
    virtual void SetLevelTarget(CAsset* player) = 0;

protected:
    ~ILevelCamera() = default;
};

// A mixing volume as the level's "M1_1" .. "M4_2" codes and the mixing
// table's sum read it: its level, its fader, its two loops (instance handle
// and own volume factor; right: the "_2" loop) and its four target flags.
class ILevelMixingVolume
{
public:
    virtual f32 GetMixingLevel() const = 0;
    virtual f32 GetFaderValue() const = 0;
    virtual u32 GetLoopHandle(bool right) const = 0;
    virtual f32 GetLoopVolume(bool right) const = 0;
    virtual bool HasAllTargets() const = 0;

protected:
    ~ILevelMixingVolume() = default;
};

// A checkpoint that a newer one replaces (the plain checkpoint runs its
// leave operation, the activable one plays its animation 0xC86DCFFC).
class ILevelCheckpoint
{
public:
    virtual void OnCheckpointReplaced() = 0;

protected:
    ~ILevelCheckpoint() = default;
};

// A flash panel draws its movie in the scene pass while it is active.
class ILevelFlashPanel
{
public:
    virtual void DrawPanel() = 0;

protected:
    ~ILevelFlashPanel() = default;
};

// The player at the end of a level: the failed actions of the run (the
// song-selection and story records), and the two values of its end-of-level
// view (1, 0 in some levels, else the virtual screen corner).
class ILevelPlayerResults
{
public:
    virtual s32 GetFailCount() const = 0;
    virtual void SetEndOfLevelView(f32 x, f32 y) = 0;

protected:
    ~ILevelPlayerResults() = default;
};

// The green-screen mini game's stage as the level's script shows or hides
// it ("SetVisibleGreenScreenMiniGame").
class ILevelGreenScreenStage
{
public:
    virtual void SetStageVisible(bool visible) = 0;

protected:
    ~ILevelGreenScreenStage() = default;
};

// The musical spider web as the level's script fades its notes
// ("SetVolumeSpiderWeb").
class ILevelSpiderWeb
{
public:
    virtual void FadeVolume(f32 volume, u32 durationMs) = 0;

protected:
    ~ILevelSpiderWeb() = default;
};

// The role of an asset, null when it has none (or for null).
template <class TRole> TRole* LevelRoleOf(CAsset* asset)
{
    return dynamic_cast<TRole*>(asset);
}

} // namespace game
