// Records shared by the sound world, its instances and its device: play
// parameters, per-instance mix levels, reverb and echo presets.
#pragma once

#include "jx_core/base/jx_types.h"

constexpr u32 KSOUND_INSTANCE_SLOTS = 64;
constexpr u32 KSOUND_DATA_CAPACITY = 128;
constexpr u32 KSOUND_DATA_MAXIMUM = 2048;
constexpr u32 KSOUND_PRESET_SLOTS = 4;
constexpr s32 KSOUND_SLOT_DEFAULT = -2;
constexpr s32 KSOUND_SLOT_NONE = -1;
constexpr f32 KSOUND_SILENCE = 0.00001f;

enum EKSoundDataKind : s32
{
    eSoundDataMemory = 1,
    eSoundDataStream = 2,
    eSoundDataDirect = 3,
};

enum EKSoundSpeakerMode : s32
{
    eSpeakerFront = 0,
    eSpeakerCentre = 1,
    eSpeakerSurround = 2,
};

// Device flags of the world.
enum : u32
{
    KSOUND_DEVICE_EFFECTS = 1,  // reverb (and echo) submixes
    KSOUND_DEVICE_FILTERED = 2, // the low-pass filtered submix
};

class CKSoundPlayParams
{
public:
    u8 m_Loop = 0;
    u8 m_EffectSends = 1;
    u8 m_StopWhenSilent = 0;
    s8 m_Priority = -1; // negative: highest, never stolen
    f32 m_Pitch = 1.0f;
    f32 m_Volume = 1.0f;
    f32 m_MinDistance = -1.0f; // negative: the world's attenuation min
    f32 m_MaxDistance = -1.0f; // below 1: the world's attenuation scale
    s32 m_ReverbSlot = KSOUND_SLOT_DEFAULT;
    s32 m_EchoSlot = KSOUND_SLOT_DEFAULT;
};

// Speaker levels in the order front left, front right, centre, low
// frequency, rear left, rear right; then the effect send and the frequency ratio.
class CKSoundMixLevels
{
public:
    enum
    {
        eFL,
        eFR,
        eC,
        eLFE,
        eRL,
        eRR,
        eSpeakers,
    };
    f32 m_Speakers[eSpeakers] = {};
    f32 m_Send = 0.0f;
    f32 m_Ratio = 1.0f;
};

class CKSoundReverbPreset
{
public:
    f32 m_Room = 0.5f;
    f32 m_RoomHF = 0.7f;
    f32 m_RoomRolloff = 0.0f;
    f32 m_DecayTime = 1.3f;
    f32 m_DecayHFRatio = 0.75f;
    f32 m_Reflections = 0.09f;
    f32 m_ReflectionsDelay = 0.05f;
    f32 m_Reverb = 0.2f;
    f32 m_ReverbDelay = 0.08f;
    f32 m_Diffusion = 40.0f;
    f32 m_Density = 100.0f;
    f32 m_LFReference = 100.0f;
    f32 m_HFReference = 10000.0f;
    f32 m_RoomLF = 0.0f;
    f32 m_Dry = 0.0f;
    f32 m_EarlyReflectionScalar = 0.0f;
    u32 m_EarlyReflectionPatternLeft = 0;
    u32 m_EarlyReflectionPatternRight = 0;
};

class CKSoundEchoPreset
{
public:
    f32 m_Delay = 500.0f; // ms
    f32 m_Feedback = 0.5f;
    f32 m_WetDryMix = 0.5f;
};

void ClampReverbPreset(CKSoundReverbPreset& preset);
void ClampEchoPreset(CKSoundEchoPreset& preset);

// 2000 × log10(gain) truncated toward zero, at most 0 and at least -10000.
s32 KSoundGainToMillibels(f32 gain);
// 10^(mB / 2000), limited to 0..1.
f32 KSoundMillibelsToGain(s32 millibels);
