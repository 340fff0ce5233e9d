// The player's movement tuning: one record per process that each player
// variant fills from its own settings when it initialises, and that the
// movement code reads every frame. Values are stored exactly as read; a
// level never restores them, so the last player's values hold across levels.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

struct SPlayerMoveSet
{
    float m_RunSpeed;
    float m_RunAcceleration;
    float m_RunTurnAcceleration;
    float m_RunDeceleration;
    float m_TopJumpDeceleration;
    float m_TopJumpAcceleration;
    float m_TopJumpGravity;
    float m_TopJumpSpeedX;
    float m_TopJumpTurnAcceleration;
    float m_AirAcceleration;
    float m_AirTurnAcceleration;
    float m_AirDeceleration;
    float m_AirSpeedX;
    float m_JumpHeight;
    float m_DashLength;
    float m_JumpStartDurationCoeff;
    float m_JumpHighDurationCoeff;
};

class CPlayerTuning
{
public:
    // The one record of the process.
    static CPlayerTuning& Get();

    // The values a fresh process starts with.
    void ResetToProgramStart();

    // Reads a set through source.GetSettingFloat(keyHash, default), the
    // settings chain of the player asset (its list settings, its description,
    // the default blocks, then the default given here).
    template <class TSource> void ReadBaseSet(const TSource& source);
    template <class TSource> void ReadPowerSet(const TSource& source);
    template <class TSource> void ReadDiscoValue(const TSource& source);

    // The base set; the top-of-jump turn acceleration has no key.
    SPlayerMoveSet m_Base;
    float m_Gravity;
    float m_WallJumpSpeed;
    float m_GroundPoundSpeed;
    float m_DashDurationCoeff;
    // Replaces the base set while the player's super power is on.
    SPlayerMoveSet m_Power;
    // Upward speed of a pound bouncing off an armed dancing ground.
    float m_ReboundDiscoGround;

private:
    CPlayerTuning() { ResetToProgramStart(); }
};

template <class TSource> void CPlayerTuning::ReadBaseSet(const TSource& source)
{
    using KCRC32::Hash;
    m_Base.m_RunSpeed = source.GetSettingFloat(Hash("speed_run"), 12.0f);
    m_Base.m_RunAcceleration = source.GetSettingFloat(Hash("acceleration_run"), 64.0f);
    m_Base.m_RunTurnAcceleration = source.GetSettingFloat(Hash("turn_acceleration_run"), 110.0f);
    m_Base.m_RunDeceleration = source.GetSettingFloat(Hash("decceleration_run"), 53.0f);
    m_Gravity = source.GetSettingFloat(Hash("gravity"), 110.0f);
    m_Base.m_TopJumpGravity = source.GetSettingFloat(Hash("top_jump_gravity"), 15.0f);
    m_Base.m_TopJumpSpeedX = source.GetSettingFloat(Hash("top_jump_speed_x"), 10.0f);
    m_Base.m_TopJumpDeceleration = source.GetSettingFloat(Hash("top_jump_air_decceleration"), 34.0f);
    // One key feeds both the air acceleration and the air turn acceleration;
    // only their defaults differ.
    m_Base.m_AirAcceleration = source.GetSettingFloat(Hash("air_acceleration"), 30.0f);
    m_Base.m_TopJumpAcceleration = source.GetSettingFloat(Hash("top_jump_air_acceleration"), 62.0f);
    m_Base.m_AirTurnAcceleration = source.GetSettingFloat(Hash("air_acceleration"), 112.0f);
    m_Base.m_AirDeceleration = source.GetSettingFloat(Hash("air_decceleration"), 32.0f);
    m_Base.m_AirSpeedX = source.GetSettingFloat(Hash("air_speed_x"), 12.0f);
    m_Base.m_JumpHeight = source.GetSettingFloat(Hash("jump_height"), 5.25f);
    m_Base.m_DashLength = source.GetSettingFloat(Hash("dash_length"), 8.0f);
    m_WallJumpSpeed = source.GetSettingFloat(Hash("wall_jump_speed"), 5.25f);
    m_GroundPoundSpeed = source.GetSettingFloat(Hash("ground_pound_speed"), 180.0f);
    m_Base.m_JumpStartDurationCoeff = source.GetSettingFloat(Hash("jump_start_duration_coeff"), 0.4f);
    m_Base.m_JumpHighDurationCoeff = source.GetSettingFloat(Hash("jump_high_duration_coeff"), 1.0f);
    m_DashDurationCoeff = source.GetSettingFloat(Hash("dash_duration_coeff"), 1.0f);
}

template <class TSource> void CPlayerTuning::ReadPowerSet(const TSource& source)
{
    using KCRC32::Hash;
    m_Power.m_RunSpeed = source.GetSettingFloat(Hash("power_speed_run"), 12.0f);
    m_Power.m_RunAcceleration = source.GetSettingFloat(Hash("power_acceleration_run"), 64.0f);
    m_Power.m_RunTurnAcceleration = source.GetSettingFloat(Hash("power_turn_acceleration_run"), 110.0f);
    m_Power.m_RunDeceleration = source.GetSettingFloat(Hash("power_decceleration_run"), 53.0f);
    m_Power.m_TopJumpDeceleration = source.GetSettingFloat(Hash("power_top_jump_air_decceleration"), 34.0f);
    m_Power.m_TopJumpAcceleration = source.GetSettingFloat(Hash("power_top_jump_air_acceleration"), 62.0f);
    m_Power.m_TopJumpGravity = source.GetSettingFloat(Hash("power_top_jump_gravity"), 15.0f);
    m_Power.m_TopJumpSpeedX = source.GetSettingFloat(Hash("power_top_jump_speed_x"), 10.0f);
    m_Power.m_TopJumpTurnAcceleration = source.GetSettingFloat(Hash("power_top_jump_air_turn_acceleration"), 34.0f);
    m_Power.m_AirAcceleration = source.GetSettingFloat(Hash("power_air_acceleration"), 30.0f);
    m_Power.m_AirTurnAcceleration = source.GetSettingFloat(Hash("power_air_acceleration"), 112.0f);
    m_Power.m_AirDeceleration = source.GetSettingFloat(Hash("power_air_decceleration"), 32.0f);
    m_Power.m_AirSpeedX = source.GetSettingFloat(Hash("power_air_speed_x"), 12.0f);
    m_Power.m_JumpHeight = source.GetSettingFloat(Hash("power_jump_height"), 5.25f);
    m_Power.m_DashLength = source.GetSettingFloat(Hash("power_dash_length"), 8.0f);
    m_Power.m_JumpStartDurationCoeff = source.GetSettingFloat(Hash("power_jump_start_duration_coeff"), 0.4f);
    m_Power.m_JumpHighDurationCoeff = source.GetSettingFloat(Hash("power_jump_high_duration_coeff"), 1.0f);
}

template <class TSource> void CPlayerTuning::ReadDiscoValue(const TSource& source)
{
    m_ReboundDiscoGround = source.GetSettingFloat(KCRC32::Hash("rebound_disco_ground"), 42.0f);
}

} // namespace game
