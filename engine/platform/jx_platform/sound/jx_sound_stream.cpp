/*
 * Plays music by keeping, for each channel, the stream asked for and the stream now sounding, and
 * by bringing the second in line with the first. A play request starts its stream at once if the
 * channel is empty; otherwise the old stream fades out and the manager's Update starts the new one
 * when the old no longer plays. Update looks at the channels before the streams, so a stream that
 * ends in one update is replaced in the next. Streams hold their instance only as a handle and
 * look it up in the world before using it, since it may be gone by then.
 */
#include "jx_platform/sound/jx_sound_stream.h"

#include "jx_core/xml/jx_xml_node.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_math_private.h"
#include "jx_platform/sound/jx_sound_world.h"

#include <cstdio>

namespace
{

constexpr const char* kStreamFolder = "common/audio/streams";
} // namespace

CKSoundStream::CKSoundStream(CKSoundStreamManager* manager, CKSoundData* data)
    : m_Manager(manager), m_Loop(false), m_Paused(false), m_Started(false), m_Playing(false), m_Prepared(false),
      m_Stopping(false), m_Pausing(false), m_Data(data), m_Handle(0), m_BaseVolume(1.0f), m_Volume(1.0f), m_Id(0)
{
}

CKSoundStream::~CKSoundStream()
{
    // The sound is stopped before the data it plays is given back. The world is reached through
    // the manager, so both must still exist when a stream is deleted.
    CKSoundWorld* world = World();
    world->StopSound(m_Handle, 0);
    world->ReleaseSoundData(m_Data, true);
}

CKSoundWorld* CKSoundStream::World() const
{
    return m_Manager->GetWorld();
}

f32 CKSoundStream::GetEffectiveVolume() const
{
    // For example, volume 0.8, base volume 0.5 and music volume 0.5 give 0.2.
    return KSoundMath::Clamp01(m_Volume * m_BaseVolume * m_Manager->GetVolume());
}

void CKSoundStream::FadeInstance(u32 fadeMs, f32 target)
{
    if (CKSoundInstance* instance = World()->GetInstance(m_Handle))
        instance->FadeTo(fadeMs, target);
}

bool CKSoundStream::Play(f32 volume, u32 fadeMs)
{
    CKSoundWorld* world = World();
    m_Volume = KSoundMath::Clamp01(volume);
    const f32 target = GetEffectiveVolume();
    if (CKSoundInstance* instance = world->GetInstance(m_Handle))
    {
        // A prepared instance was made without play parameters from here, so it is restarted with
        // loop and volume. With a fade it begins at 0 and FadeInstance below raises it to the
        // target.
        if (instance->IsPrepared())
        {
            CKSoundPlayParams params;
            params.m_Loop = m_Loop ? 1 : 0;
            params.m_Volume = fadeMs > 0 ? 0.0f : target;
            m_Started = world->RestartSound(m_Handle, params) || m_Started;
        }
        else if (fadeMs > 0 && instance->IsPaused())
        {
            // Paused at once: come back in from silence.
            instance->SetVolume(0.0f);
        }
        world->ResumeSound(m_Handle);
        // Does more than set the volume: the new fade also replaces a fade-out still running on
        // the instance, so a stream that was stopping or pausing comes back.
        FadeInstance(fadeMs, target);
        m_Paused = m_Pausing = m_Stopping = m_Prepared = false;
        m_Playing = true;
    }
    else
    {
        m_Playing = true;
        m_Pausing = m_Prepared = false;
        m_Handle = world->PlaySoundData(m_Data, fadeMs > 0 ? 0.0f : target, m_Loop);
        if (world->IsSoundAlive(m_Handle))
        {
            m_Stopping = m_Paused = false;
            m_Started = true;
            if (fadeMs > 0)
                FadeInstance(fadeMs, target);
        }
    }
    // Whichever way was taken, the world has the last word. On failure the handle is dropped, so
    // later calls find no instance and the manager may try again.
    if (world->IsSoundAlive(m_Handle))
        return true;
    m_Playing = false;
    m_Handle = 0;
    return false;
}

void CKSoundStream::Pause(u32 fadeMs)
{
    if (m_Paused || (m_Pausing && fadeMs > 0))
        return;
    if (fadeMs > 0)
    {
        FadeInstance(fadeMs, 0.0f);
        // Only a mark: Update pauses the sound once the fade has brought it below KSOUND_SILENCE.
        // m_Playing stays true during the fade and the pause, so the stream keeps its channel.
        m_Pausing = true;
        return;
    }
    World()->PauseSound(m_Handle);
    m_Paused = true;
    m_Pausing = false;
}

void CKSoundStream::Stop(u32 fadeMs)
{
    if (m_Handle == 0)
        return;
    CKSoundWorld* world = World();
    CKSoundInstance* instance = world->GetInstance(m_Handle);
    if (fadeMs > 0 && instance != nullptr && world->IsSoundAlive(m_Handle))
    {
        // A paused voice would never fade: let it run out audibly.
        if (instance->IsPaused())
            world->ResumeSound(m_Handle);
        m_Paused = m_Pausing = false;
        // m_Playing stays true until Update finds the fade finished; that is what makes a waiting
        // stream on the same channel hold back.
        m_Stopping = true;
        m_Started = false;
        // A fade of 50 ms is lengthened to 200, one of 800 ms is kept.
        instance->FadeTo(fadeMs > KSOUND_STREAM_STOP_FADE_MS ? fadeMs : KSOUND_STREAM_STOP_FADE_MS, 0.0f);
        return;
    }
    world->StopSound(m_Handle, 0);
    if (world->GetInstance(m_Handle) == nullptr)
        m_Prepared = false;
    m_Volume = 1.0f;
    m_Playing = false;
}

void CKSoundStream::Reset()
{
    // Stop returns early without a handle, so m_Started is cleared here in either case.
    Stop(0);
    m_Started = false;
}

void CKSoundStream::CancelFade()
{
    if (!m_Stopping && !m_Pausing)
        return;
    // A stop undone: the instance is this stream's own again, so its end is
    // the stream's end.
    if (m_Stopping && World()->IsSoundAlive(m_Handle))
        m_Started = true;
    m_Stopping = m_Pausing = false;
    // The fade-out moved only the volume of the instance; m_Volume still holds the one asked for,
    // so the effective volume is the level to return to.
    FadeInstance(KSOUND_STREAM_CANCEL_FADE_MS, GetEffectiveVolume());
}

void CKSoundStream::Prepare()
{
    if (m_Playing || m_Prepared)
        return;
    m_Handle = World()->PrepareStream(m_Data);
    // A zero handle means that nothing was prepared; Play then takes its other branch and creates
    // the sound itself.
    m_Prepared = m_Handle != 0;
}

void CKSoundStream::SetVolume(f32 volume, u32 fadeMs)
{
    m_Volume = KSoundMath::Clamp01(volume);
    // In the other states only the value is kept: a paused stream must not be touched, and a new
    // fade would undo the fade-out of a stopping one.
    if (m_Playing && !m_Paused && !m_Stopping)
        FadeInstance(fadeMs, GetEffectiveVolume());
}

bool CKSoundStream::IsFading() const
{
    const CKSoundInstance* instance = World()->GetInstance(m_Handle);
    return instance != nullptr && instance->IsFading();
}

void CKSoundStream::Update()
{
    if (m_Paused && !m_Stopping)
        return;
    CKSoundWorld* world = World();
    CKSoundInstance* instance = world->GetInstance(m_Handle);
    if (instance != nullptr && world->IsSoundAlive(m_Handle))
    {
        // A fade-in also begins below this level. With neither stopping nor pausing set, nothing
        // happens here and the fade goes on.
        if (instance->GetVolume() < KSOUND_SILENCE)
        {
            if (m_Stopping)
            {
                world->StopSound(m_Handle, 0);
                m_Handle = 0;
                m_Playing = false;
                m_Volume = 1.0f;
            }
            else if (m_Pausing)
            {
                world->PauseSound(m_Handle);
                m_Paused = true;
                m_Volume = 1.0f;
            }
            m_Stopping = m_Pausing = false;
            if (!m_Playing || m_Paused)
                return;
        }
        // Written in each update, so a change of base or music volume is taken up without a call
        // of its own. Not during a fade, because the instance's SetVolume would end it.
        if (!instance->IsFading())
            instance->SetVolume(GetEffectiveVolume());
        return;
    }
    // The instance is gone. For a stream that had started or was stopping this is its end, and
    // with m_Playing false the channel becomes free.
    if (m_Started || m_Stopping)
    {
        m_Volume = 1.0f;
        m_Playing = false;
        m_Handle = 0;
        return;
    }
    // Still meant to play but without a live instance: it is begun anew, at the effective volume
    // and with no fade.
    m_Handle = world->PlaySoundData(m_Data, GetEffectiveVolume(), m_Loop);
    if (world->IsSoundAlive(m_Handle))
    {
        m_Playing = m_Started = true;
        m_Paused = false;
    }
}

CKSoundStreamManager::CKSoundStreamManager(CKSoundWorld* world)
    : m_World(world), m_Paused(false), m_MusicVolume(1.0f), m_FileVolume(1.0f), m_ChannelCount(KSOUND_MUSIC_CHANNELS)
{
}

CKSoundStreamManager::~CKSoundStreamManager()
{
    DestroyStreams();
}

void CKSoundStreamManager::DestroyStreams()
{
    // The channels hold plain pointers to the streams, so they are emptied before the streams are
    // deleted.
    for (CKSoundStreamChannel& channel : m_Channels)
        channel = CKSoundStreamChannel();
    for (auto& node : m_Streams)
        delete node.m_Value;
    m_Streams.Release();
}

bool CKSoundStreamManager::Load(const CKXmlNode* root)
{
    if (root == nullptr)
        return false;
    // Comes after the null test: a missing root leaves the present streams as they are, any other
    // call replaces them all.
    DestroyStreams();
    m_FileVolume = KSoundMath::Clamp01(root->GetAttributeFloat("volume", m_FileVolume));
    const u32 count = root->GetChildCount("stream");
    m_Streams.Init(count, count);
    bool complete = true;
    for (const CKXmlNode* node = root->GetChild("stream"); node != nullptr; node = node->GetNextSiblingSameName())
    {
        char file[KSOUND_PATH_SIZE] = "";
        char path[KSOUND_PATH_SIZE];
        node->GetAttributeText("filename", file, sizeof(file));
        // snprintf returns the length the whole path needs, so a path that was cut off is
        // recognised and skipped. Folder, slash and extension take 25 characters, which leaves 234
        // for the name in a buffer of 260.
        const int length = std::snprintf(path, sizeof(path), "%s/%s.wav", kStreamFolder, file);
        CKSoundData* data =
            length > 0 && length < int(sizeof(path)) ? m_World->LoadSoundData(path, eSoundDataStream) : nullptr;
        if (data == nullptr)
        {
            complete = false;
            continue;
        }
        const u32 id = node->GetAttributeFourCC("id", 0);
        if (m_Streams.Contains(id))
        {
            // No stream owns this data yet, so it is given back by hand. The first stream with the
            // id stays.
            m_World->ReleaseSoundData(data, true);
            complete = false;
            continue;
        }
        if (node->GetAttributeBool("bg_music", false))
            data->SetFlags(data->GetFlags() | KSOUND_DATA_BACKGROUND_MUSIC);
        CKSoundStream* stream = new CKSoundStream(this, data);
        stream->SetId(id);
        stream->SetBaseVolume(KSoundMath::Clamp01(node->GetAttributeFloat("volume", 1.0f)));
        stream->SetLoop(node->GetAttributeBool("loop", false));
        CKSoundStream** slot = m_Streams.Insert(id);
        if (slot == nullptr)
        {
            // The stream already owns the data, and its destructor gives it back.
            delete stream;
            complete = false;
            continue;
        }
        *slot = stream;
    }
    return complete;
}

CKSoundStream* CKSoundStreamManager::FindStream(u32 id) const
{
    CKSoundStream* const* stream = m_Streams.FindValue(id);
    return stream != nullptr ? *stream : nullptr;
}

CKSoundStream* CKSoundStreamManager::FindStreamByHandle(u32 handle) const
{
    // Streams without an instance have handle 0 too, so the search would return one of those.
    if (handle == 0)
        return nullptr;
    for (const auto& node : m_Streams)
    {
        if (node.m_Value->GetHandle() == handle)
            return node.m_Value;
    }
    return nullptr;
}

s32 CKSoundStreamManager::FindChannelOf(const CKSoundStream* stream) const
{
    // The null test belongs to the loop condition because a null stream would match the empty
    // pointers of an idle channel.
    for (u32 i = 0; i < m_ChannelCount && stream != nullptr; ++i)
    {
        if (m_Channels[i].m_Requested == stream || m_Channels[i].m_Current == stream)
            return s32(i);
    }
    return -1;
}

s32 CKSoundStreamManager::FindFreeChannel() const
{
    for (u32 i = 0; i < m_ChannelCount; ++i)
    {
        const CKSoundStreamChannel& channel = m_Channels[i];
        if (channel.m_Requested == nullptr && (channel.m_Current == nullptr || !channel.m_Current->IsPlaying()))
            return s32(i);
    }
    return -1;
}

void CKSoundStreamManager::StopChannel(u32 index, u32 fadeMs)
{
    if (index >= m_ChannelCount)
        return;
    CKSoundStreamChannel& channel = m_Channels[index];
    // Withdrawn before the stop, so that Update finds nothing to start when the fade-out is over.
    // With a fade, m_Current stays set until then.
    Request(channel, nullptr);
    if (channel.m_Current != nullptr)
    {
        channel.m_Current->Stop(fadeMs);
        if (!channel.m_Current->IsPlaying())
            channel.m_Current = nullptr;
    }
}

void CKSoundStreamManager::Update()
{
    // While the manager is paused no channel changes its stream. The loop over the streams below
    // still runs, so that fades towards a pause or a stop can finish.
    for (u32 i = 0; i < m_ChannelCount && !m_Paused; ++i)
    {
        CKSoundStreamChannel& channel = m_Channels[i];
        if (channel.m_Requested != channel.m_Current)
        {
            if (channel.m_Current != nullptr && channel.m_Current->IsPlaying())
                continue;
            channel.m_Current = nullptr;
            // When Play fails, the request is kept and tried again in the next update.
            if (channel.m_Requested != nullptr && channel.m_Requested->Play(channel.m_Volume, channel.m_FadeInMs))
                channel.m_Current = channel.m_Requested;
        }
        else if (channel.m_Current == nullptr || !channel.m_Current->IsPlaying())
        {
            // The stream has ended. The request must go as well, or asking for the same stream
            // again would be taken for a repeat and ignored.
            channel.m_Requested = channel.m_Current = nullptr;
        }
    }
    for (auto& node : m_Streams)
    {
        if (node.m_Value->IsPlaying())
            node.m_Value->Update();
    }
}

bool CKSoundStreamManager::StartOnChannel(CKSoundStreamChannel& channel, CKSoundStream* stream, u32 fadeOutMs,
                                          bool prepare)
{
    if (channel.m_Current != nullptr && !channel.m_Current->IsPlaying())
        channel.m_Current = nullptr;
    if (stream != nullptr && stream == channel.m_Current)
    {
        // Asked for again while it fades out: it is faded back in rather than started over.
        stream->CancelFade();
        return false;
    }
    // Done before the old stream is stopped, so the new one can get ready during the fade-out.
    if (prepare && stream != nullptr)
        stream->Prepare();
    if (channel.m_Current != nullptr)
    {
        channel.m_Current->Stop(fadeOutMs);
        if (fadeOutMs == 0 || !channel.m_Current->IsPlaying())
            channel.m_Current = nullptr;
    }
    // If the old stream is still fading, the new one is left to Update, so its fade-in follows the
    // fade-out and does not overlap it.
    if (stream == nullptr || channel.m_Current != nullptr || !stream->Play(channel.m_Volume, channel.m_FadeInMs))
        return false;
    channel.m_Current = stream;
    return true;
}

void CKSoundStreamManager::Request(CKSoundStreamChannel& channel, CKSoundStream* stream)
{
    // A stream prepared for this channel that will not play now gives its
    // stream channel back.
    CKSoundStream* previous = channel.m_Requested;
    if (previous != nullptr && previous != channel.m_Current && previous->IsPrepared())
        previous->Stop(0);
    channel.m_Requested = stream;
}

void CKSoundStreamManager::PlayStreamOnChannel(u32 index, u32 id, f32 volume, u32 fadeOutMs, u32 fadeInMs)
{
    if (index >= m_ChannelCount)
        return;
    CKSoundStreamChannel& channel = m_Channels[index];
    CKSoundStream* stream = FindStream(id);
    // Stored before the test for a repeat, so a stream still waiting starts with the newest volume
    // and fade time. A repeat does not change one that already plays.
    channel.m_Volume = volume;
    channel.m_FadeInMs = fadeInMs;
    if (stream == channel.m_Requested)
        return;
    // An unknown id gives null here: it takes the place of a request that was held, and the
    // current stream fades out with nothing to follow.
    Request(channel, stream);
    if (!m_Paused)
        StartOnChannel(channel, stream, fadeOutMs, false);
}

void CKSoundStreamManager::PlayStream(u32 id, f32 volume, u32 fadeInMs)
{
    CKSoundStream* stream = FindStream(id);
    if (stream == nullptr)
        return;
    CKSoundStreamChannel& channel = m_Channels[0];
    channel.m_Volume = volume;
    channel.m_FadeInMs = fadeInMs;
    if (stream == channel.m_Requested)
        return;
    Request(channel, stream);
    if (!m_Paused && StartOnChannel(channel, stream, KSOUND_STREAM_STOP_FADE_MS, true))
        channel.m_Requested = nullptr;
}

void CKSoundStreamManager::StopMusic(u32 fadeMs)
{
    // Stops only the current stream. One that waits on the channel still starts afterwards;
    // StopChannel drops it too.
    if (CKSoundStream* stream = m_Channels[0].m_Current)
        stream->Stop(fadeMs);
}

void CKSoundStreamManager::PauseMusic(u32 fadeMs)
{
    if (CKSoundStream* stream = m_Channels[0].m_Current)
        stream->Pause(fadeMs);
}

void CKSoundStreamManager::ResumeMusic(u32 fadeMs)
{
    // Play continues a paused stream with the volume it already has.
    if (CKSoundStream* stream = m_Channels[0].m_Current)
        stream->Play(stream->GetVolume(), fadeMs);
}

bool CKSoundStreamManager::IsMusicBusy() const
{
    // Also true for a paused stream and for one that waits.
    return m_Channels[0].m_Current != nullptr || m_Channels[0].m_Requested != nullptr;
}

f32 CKSoundStreamManager::GetMusicVolume() const
{
    const CKSoundStreamChannel& channel = m_Channels[0];
    // A request counts before the current stream, so during a change this is already the volume of
    // the stream to come.
    if (channel.m_Requested != nullptr)
        return channel.m_Volume;
    return channel.m_Current != nullptr ? channel.m_Current->GetVolume() : 0.0f;
}

bool CKSoundStreamManager::IsChannelPlaying(u32 channel) const
{
    return channel < m_ChannelCount && m_Channels[channel].m_Current != nullptr &&
           m_Channels[channel].m_Current->IsPlaying();
}

void CKSoundStreamManager::Pause(u32 fadeMs)
{
    if (m_Paused)
        return;
    m_Paused = true;
    // Without a fade there must be silence at once, so streams on their way out are cut off,
    // including those no longer on a channel.
    if (fadeMs == 0)
    {
        for (auto& node : m_Streams)
        {
            if (node.m_Value->IsStopping())
                node.m_Value->Stop(0);
        }
    }
    for (u32 i = 0; i < m_ChannelCount; ++i)
    {
        CKSoundStream* stream = m_Channels[i].m_Current;
        // A stopping stream is left to finish its fade. One already pausing keeps its fade too,
        // unless the new pause is immediate.
        if (stream != nullptr && !stream->IsStopping() && (fadeMs == 0 || !stream->IsPausing()))
            stream->Pause(fadeMs);
    }
}

void CKSoundStreamManager::Resume(u32 fadeMs)
{
    if (!m_Paused)
        return;
    m_Paused = false;
    for (u32 i = 0; i < m_ChannelCount; ++i)
    {
        // Acts on every current stream, also on one that PauseMusic had paused before.
        if (CKSoundStream* stream = m_Channels[i].m_Current)
            stream->Play(stream->GetVolume(), fadeMs);
    }
}

void CKSoundStreamManager::StopAll()
{
    for (u32 i = 0; i < m_ChannelCount; ++i)
    {
        if (CKSoundStream* stream = m_Channels[i].m_Current)
        {
            stream->Stop(0);
            stream->Reset();
        }
        m_Channels[i].m_Current = m_Channels[i].m_Requested = nullptr;
    }
    // Cleared as well, so that the next request starts at once and does not wait for Resume.
    m_Paused = false;
}

void CKSoundStreamManager::StopStream(u32 id)
{
    CKSoundStream* stream = FindStream(id);
    if (stream == nullptr)
        return;
    stream->Stop(0);
    stream->Reset();
    for (CKSoundStreamChannel& channel : m_Channels)
    {
        // Otherwise Update could start the stream again. m_Current may stay, as Update clears it
        // once the stream no longer plays.
        if (channel.m_Requested == stream)
            channel.m_Requested = nullptr;
    }
}

void CKSoundStreamManager::SetVolume(f32 volume)
{
    volume = KSoundMath::Clamp01(volume);
    // More than a saving: the call below has fade time 0 and ends a running fade, which an
    // unchanged volume must not do.
    if (volume == m_MusicVolume)
        return;
    m_MusicVolume = volume;
    for (u32 i = 0; i < m_ChannelCount; ++i)
    {
        // The stream's own volume stays the same; passing it again makes the stream multiply it
        // with the new music volume, which is why that is stored first.
        if (CKSoundStream* stream = m_Channels[i].m_Current)
            stream->SetVolume(stream->GetVolume(), 0);
    }
}
