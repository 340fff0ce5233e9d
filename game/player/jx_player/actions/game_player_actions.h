// What the player's beat-judged actions reach outside the player: sounds,
// achievements, rumble, the music low-pass, input, the hint text, the
// counter that seeds the pulse-sound choice and the time-attack feed. The
// default host talks to the game's managers; tests put a recording host in
// its place. The level objects the actions act on (tuners, universe
// changers, the power station) live in a library above the player and
// implement the small roles declared here.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

class CAsset;

// Five failed actions in a row: the game's achievement number 12 (index 11).
constexpr s32 FAIL_STREAK_ACHIEVEMENT = 12;
// More than 19 pulses: index 13 of the achievement manager (number 14).
constexpr u32 PULSE_ACHIEVEMENT_INDEX = 13;

// The six values of the level's time-attack settings the actions use.
struct STimeAttackActionValues
{
    s32 m_JumpPoints = 10;
    s32 m_DashPoints = 10;
    s32 m_SlamPoints = 10;
    s32 m_PulsePoints = 10;
    s32 m_FailedActionMs = 1000;
    s32 m_DeathMs = 1000;
};

// Implemented by the time-attack settings asset.
class ITimeAttackActionValues
{
public:
    virtual STimeAttackActionValues GetActionValues() const = 0;

protected:
    ~ITimeAttackActionValues() = default;
};

// A tuner as the tune keys drive it.
class IPlayerTuner
{
public:
    // The tuning flag: only such a tuner takes the tune call.
    virtual bool IsTuneEnabled() const = 0;
    virtual void TunePlayer(bool up) = 0;
    virtual void ReleasePlayerTune() = 0;

protected:
    ~IPlayerTuner() = default;
};

// A universe changer the player pulses at: switches the level from its
// universe.
class IPlayerUniverseChanger
{
public:
    virtual void SwitchUniverseFrom(u8 levelUniverse) = 0;

protected:
    ~IPlayerUniverseChanger() = default;
};

// A pulse target that reacts to an off-beat pulse of a grounded player.
class IPlayerPulseFailure
{
public:
    virtual void OnPlayerPulseFailed() = 0;

protected:
    ~IPlayerPulseFailure() = default;
};

// What the actions keep beyond the record's fields.
struct SPlayerActionsState
{
    // The dash sound playing (stopped with a fade by the next dash).
    u32 m_DashSound = 0;
};

class IPlayerActionHost
{
public:
    virtual ~IPlayerActionHost() = default;

    // ---- sounds ----
    // A one-shot sound; its handle (0 when it did not start).
    virtual u32 PlaySound(u32 code, f32 volume);
    virtual void StopSound(u32 handle, u32 fadeMs);
    // The frequency of the music's low-pass filter.
    virtual void SetMusicLowPass(u32 hz);

    // ---- achievements, by the game's 1-based number ----
    virtual bool IsAchievementUnlocked(s32 number);
    virtual void UnlockAchievement(s32 number);

    // ---- input ----
    virtual bool WasActionPressed(u32 action);
    virtual bool IsActionDown(u32 action);
    virtual bool IsPadUsedLast();
    virtual void StartVibration(u32 ms, f32 motor0, f32 motor1);

    // ---- the pulse-sound choice ----
    // The performance counter the choice's generator is seeded from.
    virtual u64 ReadCounter();

    // ---- time attack ----
    // Game mode 2 with a settings object: its values in out.
    virtual bool GetTimeAttack(STimeAttackActionValues& out);
    virtual void AddComboScore(s32 points);
    virtual void AddTimeAttackTime(s32 ms);

    // ---- fever ----
    // The strength of the theme's fever post-process ('A' the first game
    // post-process, 'C' the second; other themes none).
    virtual void SetFeverPostStrength(char theme, f32 strength);
    virtual void AddDebugLine(const char* text);

    // ---- the beat-help hint ----
    // The localised text, right-aligned at (x, y), at the scale, white with
    // the alpha (0..255).
    virtual void DrawHintText(u32 textId, f32 x, f32 y, f32 scale, u32 alpha);
};

// The host the actions use; null puts the default back.
void SetPlayerActionHost(IPlayerActionHost* host);
IPlayerActionHost& GetPlayerActionHost();

// The index among count ids that the pulse sound takes: one drawn from a
// generator seeded with the counter, never the last index when there are
// more than one.
u32 ChoosePulseIndex(u64 counter, u32 count, u32 last);

// The roles of an asset (null when it has none).
IPlayerTuner* PlayerTunerOf(CAsset* asset);
IPlayerUniverseChanger* PlayerUniverseChangerOf(CAsset* asset);
IPlayerPulseFailure* PlayerPulseFailureOf(CAsset* asset);

} // namespace game
