// The template keys of the player's one-shot effects by theme and level:
// the action, death, pulse, slam-impact and offset effects, the key the
// super power takes instead and whether the mirror copy gets one as well.
#pragma once

#include "jx_core/base/jx_types.h"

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

SPlayerEffectKey PlayerEffectKey(EPlayerEffect effect, SPlayerEffectTheme theme, bool superPower);

} // namespace game
