/*
 * Keeps the player's options and level progression in memory and stores them as two separate
 * blocks of a save. Setters change a field and raise the dirty flag of its block only when the
 * value differs; Write clears the flag of each block it writes. Reading takes a whole block into a
 * byte buffer before any field changes, then replaces unusable values. The write and read
 * functions of a block must keep the same field order and sizes, since the data carries no field
 * names.
 */
#include "jx_app/save/game_save_object.h"

#include "jx_app/audio/game_audio_manager.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/stream/jx_stream.h"

#include <cmath>
#include <cstring>

namespace game
{
namespace
{

// Little-endian on a native stream, big-endian otherwise.
class CBlockReader
{
public:
    // The bytes are not copied and the offset is not checked, so the buffer must outlive the
    // reader and hold everything taken from it.
    CBlockReader(const u8* bytes, bool native) : m_Bytes(bytes), m_Native(native) {}
    u8 Byte() { return m_Bytes[m_Offset++]; }
    u32 U32() { return u32(Take(4)); }
    u64 U64() { return Take(8); }
    f32 Float()
    {
        const u32 bits = U32();
        f32 value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    u64 Take(u32 size)
    {
        u64 value = 0;
        for (u32 i = 0; i < size; ++i)
        {
            // The bytes 01 02 00 00 give 513 on a native stream (1 + 2 * 256) and 0x01020000 on
            // the other.
            const u32 shift = m_Native ? 8 * i : 8 * (size - 1 - i);
            // Widened before the shift, which reaches 56 bits for an eight-byte value.
            value |= u64(m_Bytes[m_Offset + i]) << shift;
        }
        m_Offset += size;
        return value;
    }

    const u8* m_Bytes;
    bool m_Native;
    u32 m_Offset = 0;
};

f32 VolumeOr(f32 value, f32 fallback)
{
    // A value out of range is replaced, not clamped: 1.2 gives the fallback, as does NaN.
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f ? value : fallback;
}

// Flags are kept as exactly 0 or 1, so that the setters' comparison does not take 2 and 1 for a
// change.
u8 Flag(u8 byte)
{
    return byte != 0 ? 1 : 0;
}

// The stream's next size bytes, or false when it holds fewer.
bool ReadWhole(CKStream* stream, u8* bytes, u32 size)
{
    return stream != nullptr && stream->Read(bytes, size);
}

} // namespace

CDefaultSaveObject::CDefaultSaveObject() : CKSingletonParent(1u, 0u, 0u, 5u)
{
    // The fields are usable before any Read, and a block that cannot be read leaves these values
    // in place.
    ResetToDefaults();
}

CDefaultSaveObject::CDefaultSaveObject(u32 payloadSize) : CKSingletonParent(payloadSize, 1u, 0u, 0u, 5u)
{
    ResetToDefaults();
}

// The result depends on whether the audio manager exists yet: its user volume for the effects
// channel if so, else 0.8.
f32 CDefaultSaveObject::DefaultEffectsVolume()
{
    const CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->GetUserVolume(CAudioManager::eChannelEffects) : 0.8f;
}

// Writes the fields directly, not through the setters, so both dirty flags end up clear and the
// audio manager is not told of the volumes.
void CDefaultSaveObject::ResetToDefaults()
{
    m_EffectsVolume = DefaultEffectsVolume();
    m_MainVolume = 1.0f;
    m_CharacterVolume = 1.0f;
    m_EnvironmentVolume = 1.0f;
    for (u32 i = 0; i < LEVEL_SLOTS; ++i)
    {
        m_Completed[i] = 0;
        m_BestTime[i] = NO_TIME;
        m_BestScore[i] = 0;
        m_FailCount[i] = NO_FAILS;
    }
    m_StoryProgress = 0;
    m_OptionsDirty = 0;
    m_ProgressionDirty = 0;
    m_FirstLaunch = 1;
    m_HelpAtStart = 0;
    m_UseVibrations = 1;
    m_HelpUsesVibrations = 1;
    m_HelpUsesVisual = 1;
    // 2 is the highest quality that ReadOptions accepts.
    m_ImageQuality = 2;
}

// Goes through the setters, so the progression becomes dirty if either value changes. The results
// of the single levels are kept.
void CDefaultSaveObject::ResetProgression()
{
    SetFirstLaunch(true);
    SetStoryProgress(0);
}

// ---- blocks -------------------------------------------------------------------------

bool CDefaultSaveObject::WriteOptions(CKStream* stream) const
{
    // ReadOptions takes the fields in this same order: three floats, four bytes and an integer, 20
    // bytes in all. The chain stops at the first write that fails.
    return KStreamWriteFloat(stream, m_EffectsVolume) && KStreamWriteFloat(stream, m_CharacterVolume) &&
           KStreamWriteFloat(stream, m_EnvironmentVolume) && KStreamWriteU8(stream, m_HelpAtStart) &&
           KStreamWriteU8(stream, m_UseVibrations) && KStreamWriteU8(stream, m_HelpUsesVibrations) &&
           KStreamWriteU8(stream, m_HelpUsesVisual) && KStreamWriteS32(stream, m_ImageQuality);
}

bool CDefaultSaveObject::WriteProgression(CKStream* stream) const
{
    // Each level takes 17 bytes: 1 for completed, 4 for time, 4 for fails and 8 for score. The
    // story index and first-launch flag add 5 after the last level, so changing LEVEL_SLOTS moves
    // them.
    for (u32 i = 0; i < LEVEL_SLOTS; ++i)
    {
        if (!KStreamWriteU8(stream, m_Completed[i]) || !KStreamWriteU32(stream, m_BestTime[i]) ||
            !KStreamWriteS32(stream, m_FailCount[i]) || !KStreamWriteS64(stream, m_BestScore[i]))
        {
            return false;
        }
    }
    return KStreamWriteS32(stream, m_StoryProgress) && KStreamWriteU8(stream, m_FirstLaunch);
}

bool CDefaultSaveObject::ReadOptions(CKStream* stream)
{
    u8 bytes[OPTION_BLOCK_SIZE];
    // A short block is refused here, before any field is touched, so old and new options never
    // mix.
    if (!ReadWhole(stream, bytes, sizeof bytes))
    {
        return false;
    }
    CBlockReader in(bytes, stream->IsNativeByteOrder());
    m_EffectsVolume = VolumeOr(in.Float(), DefaultEffectsVolume());
    m_CharacterVolume = VolumeOr(in.Float(), 1.0f);
    m_EnvironmentVolume = VolumeOr(in.Float(), 1.0f);
    m_HelpAtStart = Flag(in.Byte());
    m_UseVibrations = Flag(in.Byte());
    m_HelpUsesVibrations = Flag(in.Byte());
    m_HelpUsesVisual = Flag(in.Byte());
    const s32 quality = s32(in.U32());
    // Clamped to the nearest valid quality: 7 becomes 2 and -1 becomes 0.
    m_ImageQuality = quality < 0 ? 0 : (quality > 2 ? 2 : quality);
    return true;
}

bool CDefaultSaveObject::ReadProgression(CKStream* stream)
{
    u8 bytes[PROGRESSION_BLOCK_SIZE];
    if (!ReadWhole(stream, bytes, sizeof bytes))
    {
        return false;
    }
    CBlockReader in(bytes, stream->IsNativeByteOrder());
    for (u32 i = 0; i < LEVEL_SLOTS; ++i)
    {
        m_Completed[i] = Flag(in.Byte());
        m_BestTime[i] = in.U32();
        const s32 fails = s32(in.U32());
        // Nothing below NO_FAILS is accepted, so a negative count beyond it cannot enter the
        // fields.
        m_FailCount[i] = fails < NO_FAILS ? NO_FAILS : fails;
        m_BestScore[i] = s64(in.U64());
    }
    const s32 story = s32(in.U32());
    // An index outside the level slots restarts the story at 0 instead of moving to the nearest
    // slot; LEVEL_SLOTS itself is already outside.
    m_StoryProgress = story < 0 || story >= s32(LEVEL_SLOTS) ? 0 : story;
    m_FirstLaunch = Flag(in.Byte());
    return true;
}

// Part 0 writes both blocks, 1 the options and 2 the progression; any other value writes nothing
// and returns true.
bool CDefaultSaveObject::Write(s32 part)
{
    bool written = true;
    if (part == 0 || part == 1)
    {
        if (CKFile* block = BeginBlock(OPTION_BLOCK))
        {
            m_OptionsDirty = 0;
            written = WriteOptions(block) && written;
        }
        // EndBlock follows BeginBlock even when no block was given; Read keeps the same pairing.
        EndBlock();
    }
    if (part == 0 || part == 2)
    {
        if (CKFile* block = BeginBlock(PROGRESSION_BLOCK))
        {
            m_ProgressionDirty = 0;
            // The write stands left of the &&, so the progression is written even after the
            // options failed, while that failure still makes the result false.
            written = WriteProgression(block) && written;
        }
        EndBlock();
    }
    return written;
}

// Takes the same part numbers as Write. A block that is absent or short is no error: its fields
// keep what they held and the result is still true.
bool CDefaultSaveObject::Read(s32 part)
{
    if (part == 0 || part == 1)
    {
        if (CKFile* block = BeginBlock(OPTION_BLOCK))
        {
            ReadOptions(block);
        }
        EndBlock();
        // Done whether or not a block was read, so the audio manager matches the field in either
        // case.
        if (CAudioManager* audio = CAudioManager::GetInstance())
        {
            audio->SetFxVolume(m_EffectsVolume);
        }
    }
    if (part == 0 || part == 2)
    {
        if (CKFile* block = BeginBlock(PROGRESSION_BLOCK))
        {
            ReadProgression(block);
        }
        EndBlock();
    }
    return true;
}

// ---- setters ------------------------------------------------------------------------

template <class T> void CDefaultSaveObject::SetOption(T* field, T value)
{
    // Setting the value already held leaves the flag alone, so it does not mark the options for
    // saving.
    if (*field != value)
    {
        *field = value;
        m_OptionsDirty = 1;
    }
}

// Has its own flag, so a change of progression does not mark the options as changed.
template <class T> void CDefaultSaveObject::SetProgression(T* field, T value)
{
    if (*field != value)
    {
        *field = value;
        m_ProgressionDirty = 1;
    }
}

void CDefaultSaveObject::SetEffectsVolume(f32 volume)
{
    SetOption(&m_EffectsVolume, volume);
    // The audio manager is told even when the stored value did not change.
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->SetFxVolume(volume);
    }
}

void CDefaultSaveObject::SetMainVolumeOption(f32 volume)
{
    SetOption(&m_MainVolume, volume);
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->SetMainVolume(volume);
    }
}

void CDefaultSaveObject::SetCharacterVolume(f32 volume)
{
    // Only stored; unlike the effects and main volumes, it is not passed to the audio manager
    // here.
    SetOption(&m_CharacterVolume, volume);
}

void CDefaultSaveObject::SetEnvironmentVolume(f32 volume)
{
    SetOption(&m_EnvironmentVolume, volume);
}

void CDefaultSaveObject::SetHelpAtStart(bool on)
{
    SetOption(&m_HelpAtStart, Flag(on));
}

void CDefaultSaveObject::SetUseVibrations(bool on)
{
    SetOption(&m_UseVibrations, Flag(on));
}

void CDefaultSaveObject::SetHelpUsesVibrations(bool on)
{
    SetOption(&m_HelpUsesVibrations, Flag(on));
}

void CDefaultSaveObject::SetHelpUsesVisual(bool on)
{
    SetOption(&m_HelpUsesVisual, Flag(on));
}

void CDefaultSaveObject::SetImageQuality(s32 quality)
{
    // Stored as given; the range 0 to 2 is applied when the options are read back.
    SetOption(&m_ImageQuality, quality);
}

void CDefaultSaveObject::SetLevelCompleted(u32 level, bool completed)
{
    // A level outside the slots is ignored without a sign to the caller, as in the other setters
    // for a single level.
    if (level < LEVEL_SLOTS)
    {
        SetProgression(&m_Completed[level], Flag(completed));
    }
}

void CDefaultSaveObject::SetBestTime(u32 level, u32 ms)
{
    if (level < LEVEL_SLOTS)
    {
        // Replaces the stored time without comparing, so the caller decides whether ms is really
        // better; the score setter works the same way.
        SetProgression(&m_BestTime[level], ms);
    }
}

void CDefaultSaveObject::SetBestScore(u32 level, s64 score)
{
    if (level < LEVEL_SLOTS)
    {
        SetProgression(&m_BestScore[level], score);
    }
}

void CDefaultSaveObject::SetFailCount(u32 level, s32 count)
{
    if (level < LEVEL_SLOTS)
    {
        SetProgression(&m_FailCount[level], count);
    }
}

void CDefaultSaveObject::SetStoryProgress(s32 index)
{
    // The index is not checked here; ReadProgression turns one outside the level slots into 0.
    SetProgression(&m_StoryProgress, index);
}

void CDefaultSaveObject::SetFirstLaunch(bool first)
{
    SetProgression(&m_FirstLaunch, Flag(first));
}

} // namespace game
