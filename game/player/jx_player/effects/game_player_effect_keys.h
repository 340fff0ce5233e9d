// The template keys of the player's one-shot effects by theme and level:
// the action, death, pulse, slam-impact and offset effects, the key the
// super power takes instead and whether the mirror copy gets one as well.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

enum EPlayerEffect : u32
{
    eEffectAction,
    eEffectDeath,
    eEffectPulse,
    eEffectImpact,
    eEffectOffset,
};

struct SPlayerEffectTheme
{
    char m_Theme = 'A';
    s32 m_Level = 0;
};

struct SPlayerEffectKey
{
    u32 m_Key = 0;
    bool m_Mirror = false;
};

// The super power's two textures, by the key the texture manager knows them
// under (the theme's texture folder holds their files): one for the first
// mesh of each wall model, one for the afterimage copies and the mirror's
// mesh list.
constexpr u32 PLAYER_POWER_WALL_TEXTURE = KCRC32::Hash("pl_power_wall");
constexpr u32 PLAYER_POWER_GHOST_TEXTURE = KCRC32::Hash("pl_power_ghost");

SPlayerEffectKey PlayerEffectKey(EPlayerEffect effect, SPlayerEffectTheme theme, bool superPower);

} // namespace game
