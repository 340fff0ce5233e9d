#pragma once

// Small helpers shared by the sound sources. Internal to jx_platform.

#include "jx_platform/sound/jx_sound_types.h"

namespace KSoundMath
{

inline f32 Clamp01(f32 v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

inline bool IsPresetSlot(s32 slot)
{
    return slot >= 0 && slot < s32(KSOUND_PRESET_SLOTS);
}

// The highest frequency ratio a sound's voice is created for.
constexpr f32 kMaxFrequencyRatio = 2.0f;

} // namespace KSoundMath
