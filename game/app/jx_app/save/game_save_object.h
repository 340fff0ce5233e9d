// game::CDefaultSaveObject: the player's options and progression, stored by
// the platform's save tasks as the payload blocks "option" (20 bytes) and
// "progression" (1705 bytes: 100 level records of 17 bytes, the story
// progress, the first-launch flag), in the byte order of the block stream.
// A block is taken whole or not at all; values out of their range take
// their defaults. The main volume is the session's only (never stored).
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "jx_platform/save/jx_save_object.h"

class CKStream;

namespace game
{

class CDefaultSaveObject : public CKSingletonParent<CDefaultSaveObject, KPlatformUtility::CSaveObject>
{
public:
    static constexpr u32 LEVEL_SLOTS = 100;
    static constexpr u32 OPTION_BLOCK_SIZE = 20;
    static constexpr u32 LEVEL_RECORD_SIZE = 17;
    static constexpr u32 PROGRESSION_BLOCK_SIZE = LEVEL_SLOTS * LEVEL_RECORD_SIZE + 5;
    static constexpr u32 NO_TIME = 0xFFFFFFFFu;
    static constexpr s32 NO_FAILS = -1;
    static constexpr const char* OPTION_BLOCK = "option";
    static constexpr const char* PROGRESSION_BLOCK = "progression";

    CDefaultSaveObject();
    // An explicit payload size (tests, tools).
    explicit CDefaultSaveObject(u32 payloadSize);

    // The platform's serialise slots: part 0 both blocks, 1 the options, 2
    // the progression; other parts touch nothing.
    bool Serialize(s32 part) override { return Write(part); }
    bool Deserialize(s32 part) override { return Read(part); }
    bool Write(s32 part);
    bool Read(s32 part);

    // The blocks' bytes over any stream (its byte order decides).
    bool WriteOptions(CKStream* stream) const;
    bool WriteProgression(CKStream* stream) const;
    // False, and nothing changed, when the stream holds less than the block.
    bool ReadOptions(CKStream* stream);
    bool ReadProgression(CKStream* stream);

    void ResetToDefaults();
    void ResetProgression();

    // ---- options (each marks the options dirty when the value changes) ----
    void SetEffectsVolume(f32 volume);
    void SetMainVolumeOption(f32 volume);
    void SetCharacterVolume(f32 volume);
    void SetEnvironmentVolume(f32 volume);
    void SetHelpAtStart(bool on);
    void SetUseVibrations(bool on);
    void SetHelpUsesVibrations(bool on);
    void SetHelpUsesVisual(bool on);
    void SetImageQuality(s32 quality);
    f32 GetEffectsVolume() const { return m_EffectsVolume; }
    f32 GetMainVolume() const { return m_MainVolume; }
    f32 GetCharacterVolume() const { return m_CharacterVolume; }
    f32 GetEnvironmentVolume() const { return m_EnvironmentVolume; }
    bool GetHelpAtStart() const { return m_HelpAtStart != 0; }
    bool GetUseVibrations() const { return m_UseVibrations != 0; }
    bool GetHelpUsesVibrations() const { return m_HelpUsesVibrations != 0; }
    bool GetHelpUsesVisual() const { return m_HelpUsesVisual != 0; }
    s32 GetImageQuality() const { return m_ImageQuality; }

    // ---- progression (indexed by story index; others are ignored) ----------
    void SetLevelCompleted(u32 level, bool completed);
    void SetBestTime(u32 level, u32 ms);
    void SetBestScore(u32 level, s64 score);
    void SetFailCount(u32 level, s32 count);
    void SetStoryProgress(s32 index);
    void SetFirstLaunch(bool first);
    bool IsLevelCompleted(u32 level) const { return level < LEVEL_SLOTS && m_Completed[level] != 0; }
    u32 GetBestTime(u32 level) const { return level < LEVEL_SLOTS ? m_BestTime[level] : NO_TIME; }
    s64 GetBestScore(u32 level) const { return level < LEVEL_SLOTS ? m_BestScore[level] : 0; }
    s32 GetFailCount(u32 level) const { return level < LEVEL_SLOTS ? m_FailCount[level] : NO_FAILS; }
    s32 GetStoryProgress() const { return m_StoryProgress; }
    bool IsFirstLaunch() const { return m_FirstLaunch != 0; }

    bool AreOptionsDirty() const { return m_OptionsDirty != 0; }
    bool IsProgressionDirty() const { return m_ProgressionDirty != 0; }

private:
    template <class T> void SetOption(T* field, T value);
    template <class T> void SetProgression(T* field, T value);
    static f32 DefaultEffectsVolume();

    f32 m_EffectsVolume = 0.8f;
    f32 m_MainVolume = 1.0f;
    f32 m_CharacterVolume = 1.0f;
    f32 m_EnvironmentVolume = 1.0f;
    u8 m_Completed[LEVEL_SLOTS] = {};
    u32 m_BestTime[LEVEL_SLOTS] = {};
    s64 m_BestScore[LEVEL_SLOTS] = {};
    s32 m_FailCount[LEVEL_SLOTS] = {};
    s32 m_StoryProgress = 0;
    u8 m_OptionsDirty = 0;
    u8 m_ProgressionDirty = 0;
    u8 m_FirstLaunch = 1;
    u8 m_HelpAtStart = 0;
    u8 m_UseVibrations = 1;
    u8 m_HelpUsesVibrations = 1;
    u8 m_HelpUsesVisual = 1;
    s32 m_ImageQuality = 2;
};

} // namespace game
