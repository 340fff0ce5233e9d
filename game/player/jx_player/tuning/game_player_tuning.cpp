#include "jx_player/tuning/game_player_tuning.h"

namespace game
{

CPlayerTuning& CPlayerTuning::Get()
{
    static CPlayerTuning s_Tuning;
    return s_Tuning;
}

void CPlayerTuning::ResetToProgramStart()
{
    const SPlayerMoveSet start = {
        12.0f,  // run speed
        64.0f,  // run acceleration
        110.0f, // run turn acceleration
        53.0f,  // run deceleration
        34.0f,  // top-of-jump deceleration
        60.0f,  // top-of-jump acceleration
        15.0f,  // top-of-jump gravity
        10.0f,  // top-of-jump top speed
        60.0f,  // top-of-jump turn acceleration
        32.0f,  // air acceleration
        112.0f, // air turn acceleration
        32.0f,  // air deceleration
        12.0f,  // air top speed
        5.25f,  // jump height
        8.0f,   // dash length
        0.4f,   // jump start coefficient
        1.0f,   // jump high coefficient
    };
    m_Base = start;
    m_Power = start;
    m_Gravity = 110.0f;
    m_WallJumpSpeed = 16.0f;
    m_GroundPoundSpeed = 180.0f;
    m_DashDurationCoeff = 1.0f;
    m_ReboundDiscoGround = 42.0f;
}

} // namespace game
