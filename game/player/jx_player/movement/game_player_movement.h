// What the player's movement shares with its actions and with the level
// objects that act on it: the running level's beat clock and the beat
// figures the handlers divide by, the counter the random choices are seeded
// from, and the small roles of level objects the player reaches without
// knowing their classes.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

class CBeatClock;

// The movement's own bookkeeping beyond the record's fields.
struct SPlayerMoveState
{
    // How long the player has been Dead (the death animation's time).
    u32 m_DeadMs = 0;
};

// The running level's clock, or null outside a level.
CBeatClock* PlayerBeatClock();

// The whole part of the beat period in ms (500 without a clock).
u32 PlayerBeatPeriod();

// periodMs x coeff as a duration that is divided by: at least 1 ms (a beat
// under 1 ms or a coefficient of 0 or less would give infinite speeds).
f32 PlayerDivisorMs(u32 periodMs, f32 coeff);

// The performance counter the idle variants and the pulse choice are seeded
// from; tests set a source of their own (null: the steady clock).
using PlayerCounterSource = u64 (*)();
void SetPlayerCounterSource(PlayerCounterSource source);
u64 PlayerCounter();

// The bumper that last bounced the player: its count of bounces in a row
// starts again once the player stands on other ground.
class IPlayerBumper
{
public:
    virtual void ResetBouncesInARow() = 0;

protected:
    ~IPlayerBumper() = default;
};

// A wall a dash breaks when it hits its front.
class IPlayerDashBreakable
{
public:
    virtual void BreakByDash() = 0;

protected:
    ~IPlayerDashBreakable() = default;
};

// Told when a ground pound lands in the level whose balls it throws (the
// physics-ball spawner of theme 'B' level 1).
class IPlayerPoundLanding
{
public:
    virtual void OnGroundPoundLanding() = 0;

protected:
    ~IPlayerPoundLanding() = default;
};

} // namespace game
