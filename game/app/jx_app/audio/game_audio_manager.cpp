/*
 * Stands between the game and the sound world it owns. An id is started as an effect or, when no
 * effect is found, as a music stream, and the handle from either path can be stopped, faded or
 * queried through the same methods. LoadConfig reads the documents and takes the base volumes from
 * them; a channel's volume is that base times the user's setting. Update moves the listener, steps
 * the world and forgets a voice that has ended. Voices play one at a time, chosen by priority from
 * a table of file names.
 */
#include "jx_app/audio/game_audio_manager.h"

#include "jx_app/fatal/game_fatal.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/math/jx_random.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_stream.h"
#include "jx_platform/sound/jx_sound_voice.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/scene/kavu_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game
{
namespace
{

constexpr s32 SLOT_NONE = -2;
constexpr u32 MUSIC_FADE_MS = 1000;

// An id's four characters for the log, a byte that does not print as '?'.
struct SIdText
{
    explicit SIdText(u32 id)
    {
        for (u32 i = 0; i < 4; ++i)
        {
            // The highest byte comes first: 0x41420043 reads "AB?C".
            const u8 c = u8(id >> (24 - 8 * i));
            m_Text[i] = c >= 0x20 && c < 0x7F ? char(c) : '?';
        }
    }
    // The fifth byte stays zero and terminates the text.
    char m_Text[5] = {};
};

} // namespace

CKSoundWorld* GameSoundWorld()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->GetWorld() : nullptr;
}

CAudioManager::CAudioManager(const JxHost::Audio::MixerOptions* options, bool soundThread)
    : m_World(new CKSoundWorldXA2())
{
    m_DebugSounds.Init(DEBUG_SOUND_ROOM, MAX_DEBUG_SOUNDS);
    // The thread switch and the mixer options are handed over ahead of Init, so the world is
    // initialised with both in place.
    m_World->SetSoundThreadEnabled(soundThread);
    if (options != nullptr)
    {
        m_World->SetMixerOptions(*options);
    }
    if (!m_World->Init())
    {
        ReportFatalError(eFatalAudio);
    }
}

CAudioManager::~CAudioManager()
{
    // The instance is stopped without a fade before its data is released, and both calls need the
    // world, so they come before Shutdown.
    if (m_MusicData != nullptr)
    {
        m_World->StopSound(m_MusicHandle, 0);
        m_World->ReleaseSoundData(m_MusicData, true);
        m_MusicData = nullptr;
    }
    m_World->Shutdown();
    m_World.reset();
}

// Works out the distance given to an effect as its minimum from its range. The part of the range
// up to the listener's height counts in full and the part beyond it is scaled by h; a range
// shorter than the height is scaled as a whole. With h = 1 both branches return the range itself.
f32 CAudioManager::DerivedMinDistance(f32 range, f32 attenuationMin, f32 attenuationScale, f32 listenerHeight)
{
    // A scale that is not positive would divide by zero: no attenuation step.
    const f32 h = attenuationScale > 0.0f ? attenuationMin / attenuationScale : 1.0f;
    const f32 y = std::fabs(listenerHeight);
    // With minimum 0.25 and scale 0.5, h is 0.5. At height 4 a range of 2 gives 1, and a range of
    // 10 gives 4 + 6 * 0.5 = 7.
    return range < y ? range * h : y + (range - y) * h;
}

f32 CAudioManager::DerivedMinDistance(f32 range) const
{
    return DerivedMinDistance(range, m_World->GetAttenuationMin(), m_World->GetAttenuationScale(),
                              m_World->GetListenerHeight());
}

u32 CAudioManager::Play(u32 id, f32 volume, bool loop, const CKVector3* position, f32 range, const char* caller)
{
    CKSoundFXManager* effects = m_World->GetFXManager();
    CKSoundFX* fx = effects != nullptr ? effects->FindFX(id, m_SoundContext) : nullptr;
    if (fx == nullptr)
    {
        // The fallback to a stream drops loop, position and range, which apply to effects only.
        return PlayStream(id, volume, caller);
    }
    CKSoundPlayParams params;
    params.m_Loop = loop ? 1 : 0;
    params.m_EffectSends = 1;
    params.m_Priority = -1;
    params.m_Pitch = 1.0f;
    params.m_Volume = volume;
    // A null position means a sound without a place: both distances are then -1 and the range is
    // not read.
    params.m_MinDistance = position != nullptr ? DerivedMinDistance(range) : -1.0f;
    params.m_MaxDistance = position != nullptr ? range : -1.0f;
    params.m_EchoSlot = SLOT_NONE;
    params.m_ReverbSlot = effects->HasReverbOverride() ? effects->GetOverrideReverbSlot() : SLOT_NONE;
    return fx->Play(params, position);
}

// Searches the categories directly instead of asking FindFX, so it also finds an effect whose bank
// is not loaded. PlayStream uses that to word its warning and LoadBankOf to find the bank. Null
// when no category lists the id.
const CKSoundCategory* CAudioManager::FindCategoryOf(u32 id) const
{
    const CKSoundFXManager* effects = m_World->GetFXManager();
    for (u32 c = 0; effects != nullptr && c < effects->GetCategoryCount(); ++c)
    {
        const CKSoundCategory& category = effects->GetCategory(c);
        for (const CKSoundFX& fx : category.m_Effects)
        {
            if (fx.GetId() == id)
            {
                return &category;
            }
        }
    }
    return nullptr;
}

u32 CAudioManager::PlayStream(u32 id, f32 volume, const char* caller)
{
    CKSoundStreamManager* streams = m_World->GetStreamManager();
    CKSoundStream* stream = streams != nullptr ? streams->FindStream(id) : nullptr;
    if (stream == nullptr)
    {
        // The effects of a bank that is not loaded are not found either.
        ReportUnplayable(
            id, FindCategoryOf(id) != nullptr ? "an effect whose bank is not loaded" : "neither an effect nor a stream",
            caller);
        return 0;
    }
    // A stream already on a channel is played there again; a free channel is sought only when it
    // has none.
    s32 channel = streams->FindChannelOf(stream);
    channel = channel >= 0 ? channel : streams->FindFreeChannel();
    if (channel < 0)
    {
        KTrace(0, KDebug::eTypeWarning, "sound %s (asked by %s): every music channel is taken\n", SIdText(id).m_Text,
               caller);
        return 0;
    }
    // Prepared first, the stream has its handle even when its channel
    // starts it later.
    stream->Prepare();
    streams->PlayStreamOnChannel(u32(channel), id, volume, 0, 0);
    // A stream that is neither playing nor prepared yields 0, the value callers read as no sound.
    return stream->IsPlaying() || stream->IsPrepared() ? stream->GetHandle() : 0;
}

// Logs an id once, however often it is asked for, so a sound requested every frame does not flood
// the log. Only the first caller and reason are reported.
void CAudioManager::ReportUnplayable(u32 id, const char* what, const char* caller)
{
    if (std::find(m_Unresolved.begin(), m_Unresolved.end(), id) != m_Unresolved.end())
    {
        return;
    }
    m_Unresolved.push_back(id);
    KTrace(0, KDebug::eTypeWarning, "sound %s (asked by %s): %s\n", SIdText(id).m_Text,
           caller != nullptr ? caller : "?", what);
}

u32 CAudioManager::PlaySfx(u32 id, f32 volume, const char* caller)
{
    return Play(id, volume, false, nullptr, 0, caller);
}

u32 CAudioManager::PlaySfx3D(u32 id, const CKVector3& position, f32 range, f32 volume, const char* caller)
{
    return Play(id, volume, false, &position, range, caller);
}

u32 CAudioManager::PlayLoop(u32 id, const char* caller)
{
    return Play(id, 1.0f, true, nullptr, 0, caller);
}

u32 CAudioManager::PlayLoopAtVolume(u32 id, f32 volume, const char* caller)
{
    return Play(id, volume, true, nullptr, 0, caller);
}

u32 CAudioManager::PlayLoopAndSetVolume(u32 id, f32 volume, const char* caller)
{
    const u32 handle = Play(id, volume, true, nullptr, 0, caller);
    if (handle != 0)
    {
        // The handle may belong to an effect or to a stream; SetSoundVolume finds out which and
        // sets the volume without a fade.
        SetSoundVolume(handle, volume, 0);
    }
    return handle;
}

u32 CAudioManager::PlayLoop3D(u32 id, const CKVector3& position, f32 range, const char* caller)
{
    return Play(id, 1.0f, true, &position, range, caller);
}

u32 CAudioManager::PlayLoop3DAtVolume(u32 id, const CKVector3& position, f32 range, f32 volume, const char* caller)
{
    return Play(id, volume, true, &position, range, caller);
}

// Null means the handle is not a stream's. The methods below rely on that to choose between the
// stream and the world's sound instances.
CKSoundStream* CAudioManager::FindMusic(u32 handle) const
{
    const CKSoundStreamManager* streams = m_World->GetStreamManager();
    return streams != nullptr ? streams->FindStreamByHandle(handle) : nullptr;
}

void CAudioManager::StopSound(u32 handle, u32 fadeMs)
{
    if (handle == 0)
    {
        return;
    }
    CKSoundStream* stream = FindMusic(handle);
    if (stream == nullptr)
    {
        m_World->StopSound(handle, fadeMs);
        return;
    }
    CKSoundStreamManager* streams = m_World->GetStreamManager();
    // A stream held by a channel is stopped through that channel; it is stopped directly only when
    // no channel has it.
    const s32 channel = streams->FindChannelOf(stream);
    if (channel >= 0)
    {
        streams->StopChannel(u32(channel), fadeMs);
    }
    else
    {
        stream->Stop(fadeMs);
    }
}

// Tries the stream first, then the instance's effect, then the bare instance. A handle that
// matches nothing is ignored. Mind the argument order: FadeTo takes the fade time before the
// volume, the other two calls take it after.
void CAudioManager::SetSoundVolume(u32 handle, f32 volume, u32 fadeMs)
{
    if (CKSoundStream* stream = FindMusic(handle))
    {
        stream->SetVolume(volume, fadeMs);
        return;
    }
    CKSoundInstance* instance = handle != 0 ? m_World->GetInstance(handle) : nullptr;
    if (instance == nullptr)
    {
        return;
    }
    if (CKSoundFX* fx = instance->GetSoundFX())
    {
        fx->SetInstanceVolume(instance, volume, fadeMs);
        return;
    }
    instance->FadeTo(fadeMs, volume);
}

f32 CAudioManager::GetSoundBaseVolume(u32 handle) const
{
    if (const CKSoundStream* stream = FindMusic(handle))
    {
        return stream->GetBaseVolume();
    }
    const CKSoundInstance* instance = handle != 0 ? m_World->GetInstance(handle) : nullptr;
    // A handle without an instance answers 1.0, which leaves a caller that multiplies by it
    // unaffected.
    return instance != nullptr ? instance->GetRequestedVolume() : 1.0f;
}

void CAudioManager::StopAllMusic(u32 fadeMs)
{
    CKSoundStreamManager* streams = m_World->GetStreamManager();
    if (streams == nullptr)
    {
        return;
    }
    if (fadeMs == 0)
    {
        streams->StopAll();
        return;
    }
    for (u32 channel = 0; channel < KSOUND_MUSIC_CHANNELS; ++channel)
    {
        streams->StopChannel(channel, fadeMs);
    }
}

void CAudioManager::SetSoundPosition(u32 handle, const CKVector3& position)
{
    m_World->SetSoundPosition(handle, position);
}

void CAudioManager::ResumeSound(u32 handle)
{
    m_World->ResumeSound(handle);
}

// A stream counts as stopped whenever it is not playing, even if it is prepared and still waiting
// to start. Any other sound counts as stopped once its handle has no instance.
bool CAudioManager::IsSoundStopped(u32 handle) const
{
    if (const CKSoundStream* stream = FindMusic(handle))
    {
        return !stream->IsPlaying();
    }
    return m_World->GetInstance(handle) == nullptr;
}

// Opens a document and passes its root to the given reader. If the file is absent or does not
// parse, the reader is not called and the earlier state stays. The tree lives only for this call,
// so a reader must copy what it wants to keep.
void CAudioManager::LoadDocument(const char* path, void (CAudioManager::*read)(const CKXmlNode*))
{
    CKFile* file = KFileOpen(path, eRead, KFILE_FLAG_QUIET);
    if (file == nullptr)
    {
        return;
    }
    CKXmlNodeLite root;
    if (root.Load(file))
    {
        (this->*read)(&root);
    }
    file->Close();
    delete file;
}

void CAudioManager::ReadWorldConfig(const CKXmlNode* root)
{
    m_World->LoadConfig(root);
}

void CAudioManager::ReadStreams(const CKXmlNode* root)
{
    if (CKSoundStreamManager* streams = m_World->GetStreamManager())
    {
        streams->Load(root);
    }
}

void CAudioManager::ReadEffects(const CKXmlNode* root)
{
    if (CKSoundFXManager* effects = m_World->GetFXManager())
    {
        effects->Load(root);
    }
}

void CAudioManager::LoadConfig()
{
    if (!m_World->IsReady())
    {
        return;
    }
    LoadDocument(CONFIG, &CAudioManager::ReadWorldConfig);
    m_World->EnableEffects(true);
    LoadDocument(STREAMS, &CAudioManager::ReadStreams);
    LoadDocument(SFX, &CAudioManager::ReadEffects);
    LoadDocument(VOICES, &CAudioManager::LoadVoices);
    // The base volumes are taken after the documents above are read, since those set them.
    m_BaseVolume[eChannelMain] = m_World->GetMasterVolume();
    // The music's and the effects' defaults are their files' volumes
    // (streams.xml "volume", sfx.xml "master"); the voices' is the world
    // configuration's, which the voice manager already holds.
    m_BaseVolume[eChannelMusic] = m_World->GetStreamManager()->GetFileVolume();
    m_BaseVolume[eChannelEffects] = m_World->GetFXManager()->GetFileVolume();
    m_BaseVolume[eChannelVoices] = m_World->GetVoiceManager()->GetVolume();
    // Written directly, so ApplyChannel has to follow: a file volume of 0.5 becomes 0.5 * 0.8 =
    // 0.4.
    m_UserVolume[eChannelEffects] = 0.8f;
    ApplyChannel(eChannelMusic);
    ApplyChannel(eChannelEffects);
    LoadDocument(DEBUG_AUDIO, &CAudioManager::LoadDebugSounds);
}

// Fills the table in two passes, the first counting voices and names to size both containers. All
// names share one array, and an entry marks its own run in it by first index and count. Both
// containers are emptied at the start, so a null root or a document without voices leaves them
// empty.
void CAudioManager::ReadVoiceTable(const CKXmlNode* root, CKHashMap<u32, SVoiceEntry>& voices, CKArray<u32>& names)
{
    voices.Init(0, 0);
    names.Free();
    if (root == nullptr)
    {
        return;
    }
    u32 voiceCount = 0, nameCount = 0;
    for (const CKXmlNode* voice = root->GetChild("voice"); voice != nullptr; voice = voice->GetNextSiblingSameName())
    {
        ++voiceCount;
        nameCount += voice->GetAttributeHex("name", 0) != 0 ? 1 : 0;
        nameCount += voice->GetChildCount("variant");
    }
    if (voiceCount == 0)
    {
        return;
    }
    // The name array is indexed by 16 bits and a line counts its names in 8.
    constexpr u32 MAX_NAMES = 0xFFFF;
    voices.Init(voiceCount, voiceCount);
    names.Init(nameCount < MAX_NAMES ? nameCount : MAX_NAMES, MAX_NAMES);
    for (const CKXmlNode* voice = root->GetChild("voice"); voice != nullptr; voice = voice->GetNextSiblingSameName())
    {
        SVoiceEntry entry;
        const s32 priority = voice->GetAttributeInt("priority", 0);
        // Clamped before the cast: 200 becomes 127, whereas a bare cast would give -56, and
        // PlayVoice treats a negative priority as one that cannot be interrupted.
        entry.m_Priority = s8(priority < -128 ? -128 : priority > 127 ? 127 : priority);
        // Taken before this voice's names are appended, so they form one unbroken run from here.
        // The array's limit keeps the index within 16 bits.
        entry.m_First = u16(names.GetCount());
        auto append = [&](u32 name)
        {
            // A zero name means the attribute is absent. The count is tested before the push, so a
            // voice with 255 names adds nothing more to the array.
            if (name != 0 && entry.m_Count < 0xFF && names.PushBack(name) != nullptr)
            {
                ++entry.m_Count;
            }
        };
        append(voice->GetAttributeHex("name", 0));
        for (const CKXmlNode* variant = voice->GetChild("variant"); variant != nullptr;
             variant = variant->GetNextSiblingSameName())
        {
            append(variant->GetAttributeHex("name", 0));
        }
        // An entry is stored even when it got no names; PlayVoice refuses one whose count is 0.
        voices.Insert(voice->GetAttributeFourCC("id", 0), entry);
    }
}

void CAudioManager::LoadVoices(const CKXmlNode* root)
{
    if (CKSoundVoiceManager* voices = m_World->GetVoiceManager())
    {
        voices->Init();
    }
    // The current voice is forgotten because the table its entry came from is being replaced.
    m_CurrentVoice = 0;
    m_CurrentEntry = SVoiceEntry();
    ReadVoiceTable(root, m_Voices, m_VoiceNames);
}

// Appends to the array without clearing it, and stops at the first sound that no longer fits.
void CAudioManager::ReadDebugSounds(const CKXmlNode* root, CKArray<SDebugSound>& sounds)
{
    if (root == nullptr)
    {
        return;
    }
    for (const CKXmlNode* sound = root->GetChild("sound"); sound != nullptr; sound = sound->GetNextSiblingSameName())
    {
        SDebugSound entry;
        entry.m_Id = sound->GetAttributeFourCC("id", 0);
        entry.m_Enabled = 1;
        if (sounds.PushBack(entry) == nullptr)
        {
            KTrace(0, KDebug::eTypeWarning, "debug_audio: more than %u sounds, the rest is left out\n",
                   MAX_DEBUG_SOUNDS);
            return;
        }
    }
}

void CAudioManager::LoadDebugSounds(const CKXmlNode* root)
{
    ReadDebugSounds(root, m_DebugSounds);
}

void CAudioManager::Update(u32 elapsedMs)
{
    if (m_DebugPending)
    {
        for (u32 i = 0; i < m_DebugSounds.GetCount(); ++i)
        {
            // Only the low byte of the handle is kept, so 0x1234 is stored as 0x34;
            // ToggleDebugSound compares the same byte.
            m_DebugSounds[i].m_Handle = u8(PlayLoop(m_DebugSounds[i].m_Id));
        }
        m_DebugPending = false;
    }
    // Used as they are when no listener node is set: at the origin, facing +x with +y up.
    CKVector3 position(0, 0, 0), front(1, 0, 0), top(0, 1, 0);
    if (m_ListenerNode != nullptr)
    {
        const CKMatrix4x3& world = m_ListenerNode->GetWorldMatrix();
        position = world.GetTranslation();
        // The front is the node's third matrix row and the top its negated first row.
        front = CKVector3(world.m[6], world.m[7], world.m[8]);
        top = CKVector3(-world.m[0], -world.m[1], -world.m[2]);
    }
    // This node replaces the position only; the orientation still comes from the listener node.
    if (m_ListenerPositionNode != nullptr)
    {
        position = m_ListenerPositionNode->GetWorldPosition();
    }
    m_ListenerPosition = position;
    m_World->Update(position, front, top, elapsedMs);
    // Tested after the world's step, so a voice that ended in it no longer blocks the next
    // PlayVoice by its priority.
    if (m_CurrentVoice != 0 && !m_World->GetVoiceManager()->IsVoiceValid(m_CurrentVoice))
    {
        m_CurrentVoice = 0;
        m_CurrentEntry = SVoiceEntry();
    }
}

void CAudioManager::SetChannelVolume(EChannel channel, f32 volume)
{
    // An unchanged value does nothing, so after a change of base volume ApplyChannel must be
    // called directly.
    if (m_UserVolume[channel] == volume)
    {
        return;
    }
    m_UserVolume[channel] = volume;
    ApplyChannel(channel);
}

void CAudioManager::ApplyChannel(EChannel channel)
{
    const f32 volume = m_UserVolume[channel] * m_BaseVolume[channel];
    switch (channel)
    {
    case eChannelMain:
        // Only the main channel is clamped to 0..1; the others pass the product on as it is.
        m_World->SetMasterVolume(volume < 0 ? 0 : volume > 1 ? 1 : volume);
        break;
    case eChannelMusic:
        m_World->GetStreamManager()->SetVolume(volume);
        // File music plays as an instance of its own outside the stream manager, so it is given
        // the new volume separately.
        if (m_MusicData != nullptr)
        {
            if (CKSoundInstance* instance = m_World->GetInstance(m_MusicHandle))
            {
                instance->FadeTo(0, volume);
            }
        }
        break;
    case eChannelEffects:
        m_World->GetFXManager()->SetVolume(volume);
        break;
    case eChannelVoices:
        m_World->GetVoiceManager()->SetVolume(volume);
        break;
    default:
        break;
    }
}

void CAudioManager::LoadThemeBank(char letter)
{
    // The letter is recorded even when a theme bank is already held, but the bank is not
    // exchanged: ReleaseThemeBank has to come first.
    m_ThemeBank = letter;
    CKSoundFXManager* effects = m_World->GetFXManager();
    if (effects == nullptr || m_ThemeBankIndex >= 0)
    {
        return;
    }
    char name[8];
    KStrFormatN(name, sizeof name, "THEME%c", letter);
    const s32 bank = effects->FindBank(name);
    // A failed load leaves -1, so a later call tries again.
    m_ThemeBankIndex = effects->LoadBank(bank) ? bank : -1;
}

void CAudioManager::ReleaseThemeBank()
{
    m_ThemeBank = 'Z';
    CKSoundFXManager* effects = m_World->GetFXManager();
    if (effects != nullptr && m_ThemeBankIndex >= 0)
    {
        // A bank held once is unloaded, one held more often loses a reference.
        effects->ReleaseBank(m_ThemeBankIndex, false);
    }
    m_ThemeBankIndex = -1;
}

// Loads the bank that holds an effect and returns its index, which the caller needs for releasing
// it. The answer -1 covers an unknown id, a category whose data is already loaded, a category in
// no bank and a failed load, so it does not by itself mean an error.
s32 CAudioManager::LoadBankOf(u32 id)
{
    CKSoundFXManager* effects = m_World->GetFXManager();
    const CKSoundCategory* category = FindCategoryOf(id);
    if (category == nullptr || category->m_DataCount > 0)
    {
        return -1;
    }
    for (u32 i = 0; i < effects->GetBankCount(); ++i)
    {
        const CKSoundBank* bank = effects->GetBank(s32(i));
        for (const CKSoundCategory* held : bank->m_Categories)
        {
            if (held == category)
            {
                return effects->LoadBank(s32(i)) ? s32(i) : -1;
            }
        }
    }
    return -1;
}

bool CAudioManager::PlayVoice(u32 id)
{
    const SVoiceEntry* entry = m_Voices.FindValue(id);
    if (entry == nullptr || entry->m_Count == 0)
    {
        return false;
    }
    CKSoundVoiceManager* voices = m_World->GetVoiceManager();
    if (m_CurrentVoice != 0)
    {
        // A voice of negative priority plays to its end. Otherwise an equal or higher priority
        // takes over: against a current 5, a new 5 replaces it and a 4 is refused.
        if (m_CurrentEntry.m_Priority < 0 || entry->m_Priority < m_CurrentEntry.m_Priority)
        {
            return false;
        }
        voices->StopVoice(m_CurrentVoice);
        m_CurrentVoice = 0;
    }
    // The count is not 0 here. With first index 10 and count 3 the name is one of entries 10 to
    // 12.
    const u32 name = m_VoiceNames[entry->m_First + KRandomNext(entry->m_Count)];
    // Eight upper-case digits: 0x1A2B asks for "00001A2B".
    KStrFormatN(m_VoiceFileName, sizeof m_VoiceFileName, "%.8X", name);
    const u32 handle = voices->PlayVoice(m_VoiceFileName);
    // The earlier voice has been stopped by now, so a failure here leaves none playing.
    if (handle == 0)
    {
        return false;
    }
    m_CurrentVoice = handle;
    m_CurrentEntry = *entry;
    return true;
}

void CAudioManager::PlayMusicFile(const char* name)
{
    // The old music fades out over a second and is given up before the new path is even built, so
    // a failure below leaves silence.
    if (m_MusicData != nullptr)
    {
        m_World->StopSound(m_MusicHandle, MUSIC_FADE_MS);
        m_World->ReleaseSoundData(m_MusicData, false);
        m_MusicData = nullptr;
        m_MusicHandle = 0;
    }
    char path[KFILE_MAX_PATH];
    // A result of at least the buffer's size means the path was cut short.
    if (KStrFormatN(path, sizeof path, "common/audio/streams/%s.wav", name != nullptr ? name : "") >= sizeof path)
    {
        return;
    }
    m_MusicData = m_World->LoadSoundData(path, eSoundDataStream);
    if (m_MusicData != nullptr)
    {
        m_MusicHandle = m_World->PlaySoundData(m_MusicData, m_World->GetStreamManager()->GetVolume(), true);
    }
}

void CAudioManager::ToggleDebugSound(const char* id)
{
    u32 code = 0;
    // Packs up to four characters, the first ending up highest: "AB" gives 0x4142. A null id
    // leaves 0.
    for (u32 i = 0; i < 4 && id != nullptr && id[i] != 0; ++i)
    {
        code = (code << 8) | u8(id[i]);
    }
    for (u32 i = 0; i < m_DebugSounds.GetCount(); ++i)
    {
        SDebugSound& sound = m_DebugSounds[i];
        if (sound.m_Id != code)
        {
            continue;
        }
        // The loop was kept by the low byte of its handle: find it again.
        for (u32 slot = 0; slot < KSOUND_INSTANCE_SLOTS; ++slot)
        {
            CKSoundInstance* instance = m_World->GetSlot(slot);
            if (instance != nullptr && u8(instance->GetHandle()) == sound.m_Handle)
            {
                // The flag still holds the state before the toggle, so an enabled loop fades to 0
                // and a disabled one back to 1. The loop keeps running at volume 0 and is not
                // restarted.
                instance->FadeTo(0, sound.m_Enabled != 0 ? 0.0f : 1.0f);
            }
        }
        sound.m_Enabled = sound.m_Enabled != 0 ? 0 : 1;
    }
}

} // namespace game
