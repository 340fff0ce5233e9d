// game::CAudioManager: the game's front to the sound world. It creates the
// world (a world that cannot start is fatal), loads the audio configuration
// at game-data loading time, places the listener every frame, plays sounds
// by four-character id (2-D and 3-D, once or looping), keeps the four user
// volume channels, plays voice lines by priority and starts the debug sounds
// listed in the configuration.
//
// A sound id names an effect of "sfx.xmc" or, failing that, a music stream of
// "streams.xmc": a stream plays on a free music channel of the stream manager
// (or the one it already has), its loop and base volume from the file, and
// its handle is the handle of the stream's instance. The handle operations
// below take either kind, so the callers fade, re-level and stop music as
// they do effects. An id that names neither is reported once in the log,
// with the function that asked for it.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"

#include <memory>
#include <vector>

class CKSoundWorld;
class CKSoundWorldXA2;
class CKSoundCategory;
class CKSoundData;
class CKSoundStream;
class CKXmlNode;
namespace JxHost::Audio
{
struct MixerOptions;
}
namespace Kavu
{
class CNode;
}

namespace game
{

struct SVoiceEntry
{
    u8 m_Count = 0;
    s8 m_Priority = 0;
    u16 m_First = 0; // index of the first name id
};

struct SDebugSound
{
    u32 m_Id = 0;
    u8 m_Enabled = 0;
    u8 m_Handle = 0; // low byte of the playing loop's handle
};

class CAudioManager : public CKSingleton<CAudioManager>
{
public:
    enum EChannel : u32
    {
        eChannelMain,
        eChannelMusic,
        eChannelEffects,
        eChannelVoices,
        CHANNEL_COUNT,
    };
    static constexpr u32 DEBUG_SOUND_ROOM = 5;
    static constexpr u32 MAX_DEBUG_SOUNDS = 200;
    static constexpr const char* CONFIG = "/common/audio/config.xmc";
    static constexpr const char* STREAMS = "/common/audio/streams.xmc";
    static constexpr const char* SFX = "/common/audio/sfx.xmc";
    static constexpr const char* VOICES = "/common/audio/voices.xmc";
    static constexpr const char* DEBUG_AUDIO = "/common/audio/debug_audio.xmc";

    // Creates and starts the sound world (options: how the mixer runs; null
    // for the sound device; without the sound thread whoever pulls the output
    // runs the stream channels' passes). A world that does not start is fatal
    // error 6.
    explicit CAudioManager(const JxHost::Audio::MixerOptions* options = nullptr, bool soundThread = true);
    ~CAudioManager() override;
    CAudioManager(const CAudioManager&) = delete;
    CAudioManager& operator=(const CAudioManager&) = delete;

    CKSoundWorldXA2* GetWorld() const { return m_World.get(); }

    // Play operations: the handle, 0 when neither an effect nor a stream has
    // the id (or it cannot play). The caller is named in the report of an id
    // that resolves to nothing; it defaults to the calling function.
    u32 PlaySfx(u32 id, f32 volume, const char* caller = __builtin_FUNCTION());
    u32 PlaySound(u32 id, f32 volume, const char* caller = __builtin_FUNCTION()) { return PlaySfx(id, volume, caller); }
    u32 PlaySfx3D(u32 id, const CKVector3& position, f32 range, f32 volume, const char* caller = __builtin_FUNCTION());
    u32 PlayLoop(u32 id, const char* caller = __builtin_FUNCTION());
    u32 PlayLoopAtVolume(u32 id, f32 volume, const char* caller = __builtin_FUNCTION());
    u32 PlayLoopAndSetVolume(u32 id, f32 volume, const char* caller = __builtin_FUNCTION());
    u32 PlayLoop3D(u32 id, const CKVector3& position, f32 range, const char* caller = __builtin_FUNCTION());
    u32 PlayLoop3DAtVolume(u32 id, const CKVector3& position, f32 range, f32 volume,
                           const char* caller = __builtin_FUNCTION());

    void SetSoundPosition(u32 handle, const CKVector3& position);
    void ResumeSound(u32 handle);
    bool IsSoundStopped(u32 handle) const;

    // Handle operations for effects and streams alike (0 and stale handles
    // do nothing). The volume is the caller's: an effect's is scaled by its
    // category, variant and the effects volume, a stream's by its base volume
    // and the music volume.
    void StopSound(u32 handle, u32 fadeMs);
    void SetSoundVolume(u32 handle, f32 volume, u32 fadeMs);
    // The instance's base volume (an effect's variant times its category, a
    // stream's base volume); 1 when the handle names nothing.
    f32 GetSoundBaseVolume(u32 handle) const;
    // The stream that plays under the handle, null for effects and stale
    // handles.
    CKSoundStream* FindMusic(u32 handle) const;
    // Every music channel: stopped with the fade (at once with 0).
    void StopAllMusic(u32 fadeMs);
    // How many ids were reported as resolving to nothing.
    u32 GetUnresolvedCount() const { return u32(m_Unresolved.size()); }

    // The minimum distance of a 3-D sound of a range: with h = min / scale
    // (1 when the scale is not positive) and y = |listener height|, r × h
    // below y, else y + (r − y) × h.
    static f32 DerivedMinDistance(f32 range, f32 attenuationMin, f32 attenuationScale, f32 listenerHeight);
    f32 DerivedMinDistance(f32 range) const;

    // The audio files; files that do not open or read are skipped.
    void LoadConfig();
    // The voice table and the debug list from documents already read.
    void LoadVoices(const CKXmlNode* root);
    void LoadDebugSounds(const CKXmlNode* root);
    // The readers alone: a voices document into a table and its name ids, a
    // debug document appended to a list (refused beyond its maximum).
    static void ReadVoiceTable(const CKXmlNode* root, CKHashMap<u32, SVoiceEntry>& voices, CKArray<u32>& names);
    static void ReadDebugSounds(const CKXmlNode* root, CKArray<SDebugSound>& sounds);
    void Update(u32 elapsedMs);

    void SetMainVolume(f32 volume) { SetChannelVolume(eChannelMain, volume); }
    void SetMusicVolume(f32 volume) { SetChannelVolume(eChannelMusic, volume); }
    void SetFxVolume(f32 volume) { SetChannelVolume(eChannelEffects, volume); }
    void SetVoiceVolume(f32 volume) { SetChannelVolume(eChannelVoices, volume); }
    f32 GetUserVolume(EChannel channel) const { return m_UserVolume[channel]; }
    f32 GetBaseVolume(EChannel channel) const { return m_BaseVolume[channel]; }

    // The bank "THEME<letter>" when the effects have one (every letter is
    // remembered); the release gives back only what the load took.
    void LoadThemeBank(char letter);
    void ReleaseThemeBank();
    char GetThemeBankLetter() const { return m_ThemeBank; }
    // The first bank that holds the effect's category, loaded (one more
    // reference) when the category has no data yet: its index, -1 when
    // nothing was loaded. The caller releases what it got.
    s32 LoadBankOf(u32 id);
    // Plays a line of the voice by the priority rule; false when refused or
    // when it cannot play.
    bool PlayVoice(u32 id);
    void PlayMusicFile(const char* name);
    void ToggleDebugSound(const char* id);

    Kavu::CNode* m_ListenerNode = nullptr;
    Kavu::CNode* m_ListenerPositionNode = nullptr;

    // Reads.
    const SVoiceEntry* FindVoice(u32 id) const { return m_Voices.FindValue(id); }
    u32 GetVoiceNameCount() const { return m_VoiceNames.GetCount(); }
    u32 GetVoiceName(u32 index) const { return m_VoiceNames[index]; }
    u32 GetCurrentVoice() const { return m_CurrentVoice; }
    s8 GetCurrentVoicePriority() const { return m_CurrentEntry.m_Priority; }
    const char* GetVoiceFileName() const { return m_VoiceFileName; }
    u32 GetDebugSoundCount() const { return m_DebugSounds.GetCount(); }
    const SDebugSound& GetDebugSound(u32 index) const { return m_DebugSounds[index]; }
    const CKVector3& GetListenerPosition() const { return m_ListenerPosition; }
    // The context the effects are looked up in (a level sets its own; 0 clears).
    void SetSoundContext(u32 context) { m_SoundContext = context; }

private:
    u32 Play(u32 id, f32 volume, bool loop, const CKVector3* position, f32 range, const char* caller);
    u32 PlayStream(u32 id, f32 volume, const char* caller);
    // The category that has an effect of the id, loaded or not.
    const CKSoundCategory* FindCategoryOf(u32 id) const;
    // Once per id: what it lacks and who asked.
    void ReportUnplayable(u32 id, const char* what, const char* caller);
    void SetChannelVolume(EChannel channel, f32 volume);
    void ApplyChannel(EChannel channel);
    void LoadDocument(const char* path, void (CAudioManager::*read)(const CKXmlNode*));
    void ReadWorldConfig(const CKXmlNode* root);
    void ReadStreams(const CKXmlNode* root);
    void ReadEffects(const CKXmlNode* root);

    std::unique_ptr<CKSoundWorldXA2> m_World;
    u32 m_SoundContext = 0;
    f32 m_BaseVolume[CHANNEL_COUNT] = {1, 1, 1, 1};
    f32 m_UserVolume[CHANNEL_COUNT] = {1, 1, 1, 1};
    CKSoundData* m_MusicData = nullptr;
    u32 m_MusicHandle = 0;
    CKHashMap<u32, SVoiceEntry> m_Voices;
    CKArray<u32> m_VoiceNames;
    u32 m_CurrentVoice = 0;
    SVoiceEntry m_CurrentEntry;
    char m_VoiceFileName[9] = {};
    CKVector3 m_ListenerPosition;
    char m_ThemeBank = 'A';
    s32 m_ThemeBankIndex = -1; // the bank the theme's load took, -1 = none
    std::vector<u32> m_Unresolved;
    CKArray<SDebugSound> m_DebugSounds;
    bool m_DebugPending = true;
};

// The running audio manager's sound world, null without an audio manager.
CKSoundWorld* GameSoundWorld();

} // namespace game
