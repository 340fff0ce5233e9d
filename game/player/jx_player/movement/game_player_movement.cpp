/*
 * Supplies what the movement handlers read: beat figures, a seed counter, ground contact and the
 * held directions. Each helper copes with a missing level, input manager or physics body by
 * returning a neutral value, so the handlers can run outside a level. Direction input comes from
 * one of two places, the player's input record under scripted control or the live devices
 * otherwise, with the same threshold for both.
 */
#include "jx_player/movement/game_player_movement.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/game/game.h"
#include "jx_app/input/game_input_manager.h"

#include <algorithm>
#include <chrono>

namespace game
{

namespace
{

PlayerCounterSource s_PlayerCounterSource = nullptr;

// The comparison is strict: a stick at exactly 0.1 does not count as held.
constexpr f32 MOVE_STICK_DEAD_ZONE = 0.1f;

f32 FirstStickX()
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr ? input->GetStickOfFirstController().m_X : 0.0f;
}

bool IsInputActionDown(u32 action)
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->IsActionDown(action);
}

} // namespace

CBeatClock* PlayerBeatClock()
{
    CLevelRuntime* running = CLevelRuntime::GetInstance();
    return running != nullptr ? &running->GetClock() : nullptr;
}

u32 PlayerBeatPeriod()
{
    const CBeatClock* clock = PlayerBeatClock();
    return clock != nullptr ? clock->GetBeatPeriod() : 500u;
}

f32 PlayerDivisorMs(u32 periodMs, f32 coeff)
{
    // Example: 500 ms x 0.4 gives 200 ms, while a coefficient of 0 gives 1 ms, so a division by
    // the result stays finite.
    const f32 ms = f32(periodMs) * coeff;
    // Also NaN: the comparison fails and 1 ms is kept.
    return ms > 1.0f ? ms : 1.0f;
}

void SetPlayerCounterSource(PlayerCounterSource source)
{
    s_PlayerCounterSource = source;
}

u64 PlayerCounter()
{
    if (s_PlayerCounterSource != nullptr)
    {
        return s_PlayerCounterSource();
    }
    // A run on the game's fixed frame time replays alike: the count follows
    // the current state's time (how many frames a load or the states before
    // took follows their threads), spread over both halves for the seeds.
    const CGame* game = CGame::GetInstance();
    if (game != nullptr && game->GetFixedFrameTime() != 0)
    {
        // One is added so that state time 0 does not give 0. The product wraps in 64 bits, and as
        // the factor is odd, different times still give different counts.
        return (u64(game->GetStateTime()) + 1) * 0x9E3779B97F4A7C15ull;
    }
    return u64(std::chrono::steady_clock::now().time_since_epoch().count());
}

// A player without a physics component counts as airborne.
bool CAssetPlayer::IsGrounded() const
{
    const CComponentPhysic* physic = GetPhysic();
    return physic != nullptr && physic->HasGroundContact();
}

// Right and left can both be held; the run and air handlers ask for right first, so right wins.
bool CAssetPlayer::IsRightHeld() const
{
    if (m_Hold.m_ScriptedControl)
    {
        // The getter is called on a non-const player, hence the cast; the record is only read
        // here.
        const PlayerInputRecord& record = const_cast<CAssetPlayer*>(this)->GetInputRecord();
        return record.m_LeftStick.x > MOVE_STICK_DEAD_ZONE || record.IsDown(eActionMoveRight);
    }
    return FirstStickX() > MOVE_STICK_DEAD_ZONE || IsInputActionDown(eActionMoveRight);
}

bool CAssetPlayer::IsLeftHeld() const
{
    if (m_Hold.m_ScriptedControl)
    {
        const PlayerInputRecord& record = const_cast<CAssetPlayer*>(this)->GetInputRecord();
        return record.m_LeftStick.x < -MOVE_STICK_DEAD_ZONE || record.IsDown(eActionMoveLeft);
    }
    return FirstStickX() < -MOVE_STICK_DEAD_ZONE || IsInputActionDown(eActionMoveLeft);
}

} // namespace game
