/*
 * Brings effect presets into their allowed ranges and converts between linear gain and hundredths
 * of a decibel. The clamps rewrite the caller's preset in place through Limit, while the two
 * conversions keep no state.
 */
#include "jx_platform/sound/jx_sound_types.h"

#include <cmath>

namespace
{
f32 Limit(f32 v, f32 lo, f32 hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace

void ClampReverbPreset(CKSoundReverbPreset& p)
{
    p.m_Room = Limit(p.m_Room, 0, 1);
    p.m_RoomHF = Limit(p.m_RoomHF, 0, 1);
    p.m_RoomRolloff = Limit(p.m_RoomRolloff, 0, 10);
    p.m_DecayTime = Limit(p.m_DecayTime, 0.1f, 20);
    p.m_DecayHFRatio = Limit(p.m_DecayHFRatio, 0.1f, 2);
    p.m_Reflections = Limit(p.m_Reflections, 0, 1);
    p.m_ReflectionsDelay = Limit(p.m_ReflectionsDelay, 0, 0.3f);
    p.m_Reverb = Limit(p.m_Reverb, 0, 1);
    p.m_ReverbDelay = Limit(p.m_ReverbDelay, 0, 0.1f);
    p.m_Diffusion = Limit(p.m_Diffusion, 0, 100);
    p.m_Density = Limit(p.m_Density, 0, 100);
    p.m_LFReference = Limit(p.m_LFReference, 20, 20000);
    p.m_HFReference = Limit(p.m_HFReference, 20, 20000);
    p.m_RoomLF = Limit(p.m_RoomLF, 0, 1);
    p.m_Dry = Limit(p.m_Dry, 0, 1);
    p.m_EarlyReflectionScalar = Limit(p.m_EarlyReflectionScalar, 0, 100);
    // The patterns are unsigned, so only the top needs a limit: -1 cast to u32 arrives as
    // 4294967295 and ends as 5.
    p.m_EarlyReflectionPatternLeft = p.m_EarlyReflectionPatternLeft > 5 ? 5 : p.m_EarlyReflectionPatternLeft;
    p.m_EarlyReflectionPatternRight = p.m_EarlyReflectionPatternRight > 5 ? 5 : p.m_EarlyReflectionPatternRight;
}

void ClampEchoPreset(CKSoundEchoPreset& p)
{
    p.m_Delay = Limit(p.m_Delay, 1, 2000);
    p.m_Feedback = Limit(p.m_Feedback, 0, 1);
    p.m_WetDryMix = Limit(p.m_WetDryMix, 0, 1);
}

s32 KSoundGainToMillibels(f32 gain)
{
    // The negated test also sends NaN here, along with zero and negative gain.
    if (!(gain > 0.0f))
        return -10000;
    f64 mb = 2000.0 * std::log10(f64(gain));
    if (mb <= -10000.0)
        return -10000;
    if (mb >= 0.0)
        return 0;
    // A gain of 0.5 gives -602.06 and so returns -602.
    return s32(mb);
}

f32 KSoundMillibelsToGain(s32 millibels)
{
    // The floor of -10000 comes back as 0.00001, not 0; a positive input is cut to 1.
    return Limit(f32(std::pow(10.0, millibels / 2000.0)), 0, 1);
}
