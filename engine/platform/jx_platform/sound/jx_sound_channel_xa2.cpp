/*
 * Plays streamed files and pushed audio by splitting the work between a caller and a sound thread.
 * An instance writes its wishes into the channel's request record under the channel lock; Pass
 * copies the record, turns it into an action and steps the state machine from opening through
 * buffering to playing. The same pass then refills a ring of buffers, from the file or from the
 * pushed data, and submits them in order to the mixer voice. The state goes back through the
 * record, where the instance reads it. File, voice and ring belong to the sound thread and are
 * used without the lock.
 */
#include "jx_platform/sound/jx_sound_channel_xa2.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_async.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/system/jx_time.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_math_private.h"

#include <cmath>
#include <cstring>

using namespace JxHost::Audio;

namespace
{
constexpr u32 kStreamOpenFlags = KFILE_FLAG_ASYNC | KFILE_FLAG_NO_CACHE | KFILE_FLAG_RETRY;
constexpr u32 kBufferFirst = 1;
constexpr u32 kBufferLast = 2;
constexpr int kMaxSteps = 8;

s32 Reported(s32 state)
{
    return state == eChannelOpening || state == eChannelHeader ? s32(eChannelBuffering) : state;
}
} // namespace

CKSoundChannelXA2::CKSoundChannelXA2()
    : m_SeenSerial(0), m_State(eChannelIdle), m_Action(eActionNone), m_File(nullptr), m_Voice(nullptr)
{
    m_Lock.Create();
    // One block of 4 * 0x10000 = 262144 bytes holds the whole ring. Reset leaves it alone, so it
    // is reused from one sound to the next.
    m_Block.AllocateZeroed(KSOUND_STREAM_BUFFERS * KSOUND_STREAM_BUFFER_SIZE);
    Reset();
}

CKSoundChannelXA2::~CKSoundChannelXA2()
{
    // The file goes first because a read may still be writing into m_Block, which is freed after
    // this body. A voice is not destroyed here: Close must have run before.
    delete m_File;
    m_Lock.Destroy();
}

void CKSoundChannelXA2::Open(CKSoundData* data)
{
    KSystem::CMutexScope guard(m_Lock);
    SRequest& r = m_Request;
    r.m_Data = data;
    r.m_Direct = data->GetKind() == eSoundDataDirect;
    r.m_Path[0] = '\0';
    r.m_SampleRate = 0.0f;
    // The path is copied, so the sound thread can open the file without touching the data object.
    if (data->GetKind() == eSoundDataStream)
        std::snprintf(r.m_Path, sizeof(r.m_Path), "%s", static_cast<CKSoundStreamData*>(data)->GetPath());
    else if (r.m_Direct)
        r.m_SampleRate = static_cast<CKSoundDirectData*>(data)->GetSampleRate();
    // The new serial, not the request value, tells the sound thread to open. A play or stop may
    // therefore overwrite m_Request before the next pass without losing the open.
    ++r.m_OpenSerial;
    // Set at once, so that the caller does not take the previous sound's ready or finished state
    // for this one's.
    r.m_ReportedState = eChannelBuffering;
    r.m_Loop = false;
    r.m_DataFlags = data->GetFlags();
    r.m_SpeakerMode = data->GetSpeakerMode();
    r.m_ReverbSlot = KSOUND_SLOT_DEFAULT;
    r.m_EchoSlot = KSOUND_SLOT_DEFAULT;
    r.m_EffectSends = true;
    r.m_Request = eChannelRequestOpen;
}

// Needs both sides to be done: the instance has let go of the data, and the sound thread has
// reported the channel closed. After a stop the first holds up to a pass earlier than the second.
bool CKSoundChannelXA2::IsFree()
{
    KSystem::CMutexScope guard(m_Lock);
    return m_Request.m_Data == nullptr &&
           (m_Request.m_ReportedState == eChannelIdle || m_Request.m_ReportedState == eChannelFinished);
}

s32 CKSoundChannelXA2::GetReportedState()
{
    KSystem::CMutexScope guard(m_Lock);
    return m_Request.m_ReportedState;
}

CKSoundData* CKSoundChannelXA2::GetData()
{
    KSystem::CMutexScope guard(m_Lock);
    return m_Request.m_Data;
}

u32 CKSoundChannelXA2::GetVoiceQueued() const
{
    return m_Voice != nullptr ? m_Voice->GetState().m_Queued : 0;
}

bool CKSoundChannelXA2::IsWaitingForFile() const
{
    if (m_Copy.m_Direct)
        return false;
    if (m_State == eChannelOpening || m_State == eChannelHeader || m_State == eChannelBuffering)
        return true;
    return m_State == eChannelPlaying && !m_EndSubmitted && GetVoiceQueued() < 2;
}

// Only forgets the file and the voice. The caller must have released them first, as Close does.
void CKSoundChannelXA2::Reset()
{
    m_File = nullptr;
    m_DataSize = 0;
    m_DataOffset = 0;
    m_Position = 0;
    std::memset(m_BufferBytes, 0, sizeof(m_BufferBytes));
    std::memset(m_BufferFlags, 0, sizeof(m_BufferFlags));
    m_ChunkSize = 0;
    m_MinChunk = 0;
    m_ReadIndex = 0;
    m_SubmitIndex = 0;
    m_Filled = 0;
    m_InVoice = 0;
    m_Reading = false;
    m_HeaderPending = false;
    m_End = false;
    m_EndSubmitted = false;
    m_DirectFilled = false;
    m_HeaderCount = 0;
    m_FormatParsed = false;
    m_Format = SKWaveFormat();
    m_Voice = nullptr;
    m_VoiceChannels = 0;
}

void CKSoundChannelXA2::Close(CKSoundWorldXA2* world)
{
    // The voice plays straight out of m_Block, so it has to be gone before the ring counters are
    // reset and the buffers are filled again.
    if (m_Voice != nullptr)
    {
        m_Voice->Stop();
        if (Mixer* mixer = world->GetMixer())
            mixer->Destroy(m_Voice);
    }
    // Closing waits for a read the worker is carrying out into our buffers.
    delete m_File;
    Reset();
    m_State = eChannelFinished;
    m_Action = eActionNone;
}

void CKSoundChannelXA2::TakeRequest(CKSoundWorldXA2* world)
{
    KSystem::CMutexScope guard(m_Lock);
    // A new serial ends whatever the channel was still playing before the next sound is taken up.
    if (m_Request.m_OpenSerial != m_SeenSerial)
    {
        if (m_State != eChannelIdle && m_State != eChannelFinished)
            Close(world);
        m_State = eChannelOpening;
        m_Action = eActionOpen;
    }
    // The pass works from this copy, so a caller changing the record midway cannot mix two
    // requests in one pass.
    m_Copy = m_Request;
    m_SeenSerial = m_Request.m_OpenSerial;
}

void CKSoundChannelXA2::Pass(CKSoundWorldXA2* world)
{
    TakeRequest(world);
    switch (m_Copy.m_Request)
    {
    case eChannelRequestNone:
        if (m_State != eChannelIdle && m_State != eChannelFinished)
            Close(world);
        m_State = eChannelIdle;
        m_Action = eActionNone;
        break;
    case eChannelRequestStop:
        // Replaces a pending open as well: a sound started and stopped between two passes never
        // opens its file.
        m_Action = eActionClose;
        break;
    case eChannelRequestPlay:
        // A play that comes while the channel is still buffering is not lost; the prefetch step
        // looks at the request again when it is done.
        if (m_State == eChannelReady || m_State == eChannelPaused)
            m_Action = eActionPlay;
        break;
    case eChannelRequestPause:
        if (m_State == eChannelPlaying)
            m_Action = eActionPause;
        break;
    default:
        break;
    }
    // Runs on while the state changes, so prefetched to ready to playing takes one pass. A step
    // that must wait, or that fails and sets eActionClose, leaves the state alone and ends the
    // loop; the next pass goes on from there.
    for (int i = 0; i < kMaxSteps && Step(world); ++i)
    {
    }
    {
        KSystem::CMutexScope guard(m_Lock);
        // An open that came during this pass is reported by the next one.
        if (m_Request.m_OpenSerial == m_SeenSerial)
            m_Request.m_ReportedState = Reported(m_State);
        // Volume and bleed are fetched again, since they may have changed while the steps ran.
        m_Copy.m_Volume = m_Request.m_Volume;
        std::memcpy(m_Copy.m_Bleed, m_Request.m_Bleed, sizeof(m_Copy.m_Bleed));
    }
    if (m_Voice != nullptr)
        ApplyLevels(world);
    if (m_State == eChannelIdle || m_State == eChannelFinished)
        return;
    if (m_Copy.m_Direct)
    {
        FillDirect(false);
        if (m_Voice != nullptr)
            Submit();
        return;
    }
    ReadStream();
    // The end is reached only when no read is out, no filled buffer waits and the voice has played
    // its queue. The close itself happens in the next pass.
    if (m_Voice != nullptr && m_End && !m_Reading && m_Filled == 0 && GetVoiceQueued() == 0)
        m_Action = eActionClose;
}

bool CKSoundChannelXA2::Step(CKSoundWorldXA2* world)
{
    const s32 before = m_State;
    switch (m_Action)
    {
    case eActionOpen:
        OpenStream();
        break;
    case eActionHeader:
        ReadHeader();
        break;
    case eActionPrefetch:
        if (IsPrefetched())
        {
            m_State = eChannelReady;
            m_Action = m_Copy.m_Request == eChannelRequestPlay    ? eActionPlay
                       : m_Copy.m_Request == eChannelRequestPause ? eActionPause
                                                                  : eActionNone;
        }
        break;
    case eActionPause:
        // Also reached straight from ready, before any voice exists. The filled buffers are then
        // kept, and a later play creates the voice.
        if (m_State == eChannelPlaying || m_State == eChannelPaused)
        {
            if (m_Voice != nullptr)
                m_Voice->Stop();
            m_State = eChannelPaused;
        }
        m_Action = eActionNone;
        break;
    case eActionPlay:
        if (StartVoice(world))
        {
            m_State = eChannelPlaying;
            m_Action = eActionNone;
        }
        else
            m_Action = eActionClose;
        break;
    case eActionClose:
        Close(world);
        break;
    default:
        break;
    }
    return m_State != before;
}

void CKSoundChannelXA2::OpenStream()
{
    if (m_Copy.m_Direct)
    {
        // The rate is cut to whole samples per millisecond: 44100 Hz stereo gives 44 * 2 * 2 = 176
        // bytes, a portion of 2640 and a minimum of 1760. A rate below 1000 Hz gives 0 and is
        // refused below.
        const u32 bytesPerMs =
            (u32(m_Copy.m_SampleRate) / 1000) * 2 * ((m_Copy.m_DataFlags & KSOUND_DATA_STEREO) ? 2 : 1);
        m_ChunkSize = bytesPerMs * 15;
        m_MinChunk = bytesPerMs * 10;
        if (m_ChunkSize == 0 || m_ChunkSize > KSOUND_STREAM_BUFFER_SIZE)
        {
            m_Action = eActionClose;
            return;
        }
        m_State = eChannelBuffering;
        m_Action = eActionPrefetch;
        return;
    }
    CKFile* file = KFileOpen(m_Copy.m_Path, eRead, kStreamOpenFlags, nullptr, 0, nullptr, -1);
    // Only an asynchronous file will do, because the passes poll its state instead of blocking.
    // Any other kind is deleted, and the channel closes.
    m_File = dynamic_cast<CKAsyncFile*>(file);
    if (m_File == nullptr)
    {
        delete file;
        m_Action = eActionClose;
        return;
    }
    m_State = eChannelHeader;
    m_Action = eActionHeader;
}

bool CKSoundChannelXA2::HasGivenUp()
{
    CKAsyncFileManager* manager = m_File->GetManager();
    return manager != nullptr && m_File->GetHandle() != CKAsyncFileManager::INVALID_HANDLE &&
           manager->GetRetryCount(m_File->GetHandle()) >= KSOUND_STREAM_RETRY_LIMIT;
}

void CKSoundChannelXA2::ReadHeader()
{
    const u32 state = m_File->GetAsyncState();
    if (state == eAsyncStateFailed || (state == eAsyncStateBusy && HasGivenUp()))
    {
        m_Action = eActionClose;
        return;
    }
    // Not open yet: the action stays as it is, and the next pass asks again.
    if (state != eAsyncStateSucceed || !m_File->IsOpen())
        return;
    const u32 size = m_File->GetFileSize();
    m_HeaderCount = size < KSOUND_STREAM_HEADER_SIZE ? size : KSOUND_STREAM_HEADER_SIZE;
    if (m_HeaderCount == 0 || !m_File->ReadAt(m_Header, m_HeaderCount, 0))
    {
        m_Action = eActionClose;
        return;
    }
    // The read has only been started. ReadStream parses the header once it completes, and it skips
    // eChannelHeader, so the state has to move on here.
    m_HeaderPending = true;
    m_State = eChannelBuffering;
    m_Action = eActionPrefetch;
}

// A stream starts with three of its four buffers filled, or with fewer when the whole file is
// already in. A looping stream never sets m_End, so a short one is read repeatedly until three are
// filled. Pushed audio needs two portions, about 30 ms.
bool CKSoundChannelXA2::IsPrefetched() const
{
    if (m_Copy.m_Direct)
        return m_DirectFilled && m_Filled > 1;
    return m_FormatParsed && (m_Filled > 2 || (m_End && !m_Reading));
}

bool CKSoundChannelXA2::CreateVoice(CKSoundWorldXA2* world)
{
    Mixer* mixer = world->GetMixer();
    if (mixer == nullptr)
        return false;
    WaveFormat format;
    if (m_Copy.m_Direct)
    {
        format.m_Encoding = Encoding::Pcm;
        format.m_Channels = (m_Copy.m_DataFlags & KSOUND_DATA_STEREO) ? 2 : 1;
        format.m_Rate = int(std::lround(m_Copy.m_SampleRate));
        format.m_Bits = 16;
        format.m_BlockAlign = 2 * format.m_Channels;
    }
    else if (!KSoundToMixerFormat(m_Format, format))
        return false;
    world->BuildSends(m_Copy.m_EchoSlot, m_Copy.m_ReverbSlot, m_Copy.m_EffectSends, m_Sends);
    std::vector<Send> sends;
    for (u32 i = 0; i < m_Sends.m_Count; ++i)
        sends.push_back(Send{m_Sends.m_Targets[i], (m_Sends.m_Flags[i] & 0x80) != 0});
    const bool music = (m_Copy.m_DataFlags & KSOUND_DATA_BACKGROUND_MUSIC) != 0;
    m_Voice = mixer->CreateSource(format, KSoundMath::kMaxFrequencyRatio, sends, music);
    if (m_Voice == nullptr)
        return false;
    m_VoiceChannels = format.m_Channels;
    m_Voice->SetVolume(1.0f);
    // Levels and first buffers are in place before StartVoice starts the voice, so it begins at
    // the right volume and with data to play. ApplyLevels needs m_VoiceChannels set above.
    ApplyLevels(world);
    Submit();
    return true;
}

bool CKSoundChannelXA2::StartVoice(CKSoundWorldXA2* world)
{
    // After a pause the voice still exists and goes on with the buffers queued on it.
    if (m_Voice == nullptr && !CreateVoice(world))
        return false;
    m_Voice->Start();
    return true;
}

// The source's own volume stays at 1.0; the sound's volume goes into the levels of the output
// matrices.
void CKSoundChannelXA2::ApplyLevels(CKSoundWorldXA2* world)
{
    world->Compute2DLevels(m_Copy.m_SpeakerMode, m_VoiceChannels, m_Copy.m_Volume, 1.0f, m_Copy.m_Bleed,
                           m_Sends.m_Levels);
    world->ApplyOutputMatrices(m_Voice, m_VoiceChannels, m_Sends);
}

bool CKSoundChannelXA2::ParseHeader()
{
    CKMemoryFile header;
    CKWaveReader reader;
    SKWaveFormat format = {};
    WaveFormat mixerFormat;
    if (!header.OpenMemory(m_Header, m_HeaderCount, m_HeaderCount, eRead, 0, "header") || !reader.OpenStream(&header) ||
        !reader.ReadFormat(&format))
        return false;
    // Streams play one or two channels of PCM or MS-ADPCM.
    if ((format.m_FormatTag != KWAVE_FORMAT_PCM && format.m_FormatTag != KWAVE_FORMAT_ADPCM) || format.m_Channels > 2 ||
        !KSoundToMixerFormat(format, mixerFormat))
        return false;
    m_Format = format;
    m_DataOffset = reader.GetDataOffset();
    // The data chunk's claim is cut to what the file holds.
    const u32 fileSize = m_File->GetFileSize();
    // In a file of 1000 bytes with data at offset 44, a claim of 2000 bytes is cut to 956. An
    // offset at or past the end gives 0, which fails the parse.
    const u32 held = m_DataOffset < fileSize ? fileSize - m_DataOffset : 0;
    m_DataSize = reader.GetDataSize() < held ? reader.GetDataSize() : held;
    // Whole frames (PCM) or whole blocks (ADPCM) per buffer.
    m_ChunkSize = KSOUND_STREAM_BUFFER_SIZE / format.m_BlockAlign * format.m_BlockAlign;
    m_FormatParsed = true;
    return m_DataSize != 0;
}

// Starts one read into the next free buffer. With 150000 data bytes and chunks of 65536, the reads
// are 65536, 65536 and 18928 bytes; the last one sets m_End, or goes back to position 0 when
// looping. m_End is set when that read starts, not when it completes, which is why it is tested
// together with m_Reading.
bool CKSoundChannelXA2::ReadBuffer()
{
    const u32 k = m_ReadIndex;
    const u32 n = m_ChunkSize < m_DataSize - m_Position ? m_ChunkSize : m_DataSize - m_Position;
    m_BufferFlags[k] = m_Position == 0 ? kBufferFirst : 0;
    m_BufferBytes[k] = n;
    if (!m_File->ReadAt(BufferData(k), n, m_DataOffset + m_Position))
        return false;
    m_Reading = true;
    m_Position += n;
    if (m_Position >= m_DataSize)
    {
        m_BufferFlags[k] |= kBufferLast;
        if (m_Copy.m_Loop)
            m_Position = 0;
        else
            m_End = true;
    }
    return true;
}

// Keeps at most one read in flight. A completed header goes straight on to the first data read in
// the same pass.
void CKSoundChannelXA2::ReadStream()
{
    if (m_File == nullptr || m_State == eChannelHeader)
        return;
    if (m_HeaderPending || m_Reading)
    {
        const u32 state = m_File->GetAsyncState();
        if (state == eAsyncStateFailed || (state == eAsyncStateBusy && HasGivenUp()))
        {
            m_Action = eActionClose;
            return;
        }
        if (state != eAsyncStateSucceed)
            return;
        if (m_HeaderPending)
        {
            m_HeaderPending = false;
            if (!ParseHeader())
            {
                m_Action = eActionClose;
                return;
            }
        }
        else
        {
            m_Reading = false;
            ++m_Filled;
            // The buffer counts as filled only now that its read has completed; submitting it
            // earlier would play stale bytes.
            m_ReadIndex = (m_ReadIndex + 1) % KSOUND_STREAM_BUFFERS;
        }
    }
    if (m_Voice != nullptr)
        ReleaseFinishedBuffers();
    // Buffers still in the voice count as taken, so a read never overwrites one that is being
    // played.
    if (!m_End && m_Filled + m_InVoice < KSOUND_STREAM_BUFFERS && !ReadBuffer())
    {
        m_Action = eActionClose;
        return;
    }
    if (m_Voice != nullptr)
        Submit();
}

void CKSoundChannelXA2::ReleaseFinishedBuffers()
{
    // The ring is played in the order submitted, so a shorter queue means the oldest buffers are
    // free: with two handed over and one still queued, one comes back.
    const u32 queued = GetVoiceQueued();
    if (queued < m_InVoice)
        m_InVoice = queued;
}

void CKSoundChannelXA2::FillDirect(bool starving)
{
    CKSoundDirectData* data = nullptr;
    // Held for the whole fill, because VoiceStop clears m_Data under this lock and the data may
    // not be used after that.
    KSystem::CMutexScope guard(m_Lock);
    if (m_Request.m_Data == nullptr)
    {
        m_Action = eActionClose;
        // Reported at once, so the channel can be given out again. If an open arrives before the
        // close has run, TakeRequest closes the old sound first.
        m_Request.m_ReportedState = eChannelFinished;
        return;
    }
    data = static_cast<CKSoundDirectData*>(m_Request.m_Data);
    if (m_Voice != nullptr)
        ReleaseFinishedBuffers();
    const bool stereo = data->IsStereo();
    const u32 frame = stereo ? 4 : 2;
    while (m_Filled + m_InVoice < KSOUND_STREAM_BUFFERS)
    {
        const u32 queued = data->GetQueuedBytes();
        u32 n = m_ChunkSize;
        // A short portion is taken when the voice is starving, or while playing once the minimum
        // is there. With portions of 2640 and a minimum of 1760, 2002 queued stereo bytes give n =
        // 2000, cut to whole frames; 1000 bytes are taken only when starving.
        if (queued < m_ChunkSize && ((m_State == eChannelPlaying && queued >= m_MinChunk) || starving))
            n = queued / frame * frame;
        if (n == 0)
            return;
        u8* buffer = BufferData(m_ReadIndex);
        if (!(stereo ? data->PopFrames(buffer, n) : data->PopBytes(buffer, n)))
            return;
        // The rest of a short portion is silence, so each buffer submitted has the full length.
        if (n < m_ChunkSize)
            std::memset(buffer + n, 0, m_ChunkSize - n);
        m_BufferBytes[m_ReadIndex] = m_ChunkSize;
        m_ReadIndex = (m_ReadIndex + 1) % KSOUND_STREAM_BUFFERS;
        ++m_Filled;
        m_DirectFilled = true;
        // One padded portion is enough to bridge the gap; filling more would only add silence and
        // delay.
        if (starving)
            return;
    }
}

// Tops the voice up to two buffers, so that one is queued while the other plays. For pushed audio
// with nothing filled, it asks for a short portion rather than let the voice run dry.
void CKSoundChannelXA2::Submit()
{
    ReleaseFinishedBuffers();
    while (m_InVoice < 2)
    {
        if (m_Filled == 0 && m_Copy.m_Direct)
            FillDirect(true);
        if (m_Filled == 0)
            return;
        Buffer buffer;
        buffer.m_Data = BufferData(m_SubmitIndex);
        buffer.m_Bytes = m_BufferBytes[m_SubmitIndex];
        // Marks only the last buffer of a stream that does not loop: everything has been read and
        // nothing else is waiting.
        buffer.m_EndOfStream = m_End && !m_Reading && m_Filled == 1;
        // When the voice refuses a buffer the counters stay unchanged, so the same one is offered
        // again later.
        if (!m_Voice->Submit(buffer))
            return;
        m_EndSubmitted = m_EndSubmitted || buffer.m_EndOfStream;
        m_SubmitIndex = (m_SubmitIndex + 1) % KSOUND_STREAM_BUFFERS;
        --m_Filled;
        ++m_InVoice;
    }
}

// ---------------------------------------------------------------------------

CKSoundChannelUpdaterXA2::CKSoundChannelUpdaterXA2(CKSoundWorldXA2* world) : m_World(world), m_Passes(0)
{
    m_Wake.Create();
}

CKSoundChannelUpdaterXA2::~CKSoundChannelUpdaterXA2()
{
    // The thread has to end before the event is closed, since Run waits on it and OnStopRequest
    // sets it.
    Stop(true);
    m_Wake.Close();
}

bool CKSoundChannelUpdaterXA2::Start()
{
    // Processor 4 is the affinity mask 0x10; the system raises a small stack
    // to its minimum.
    return CThread::Start(4, "SoundThread", 0x8000, PRIORITY_HIGHEST);
}

void CKSoundChannelUpdaterXA2::OnStopRequest()
{
    // Cuts the wait between two passes short, so a stop does not have to sit out the period.
    m_Wake.Set();
}

void CKSoundChannelUpdaterXA2::Run(u32)
{
    const s64 frequency = KSystem::GetTimerFrequency();
    while (!IsStopRequested())
    {
        const s64 start = KSystem::GetTicks();
        m_World->RunChannelPass();
        m_Passes.fetch_add(1, std::memory_order_relaxed);
        // In whole milliseconds: a pass that took 3 ms waits 6 more, and one that took 9 or more
        // is followed at once by the next.
        const s64 elapsed = (KSystem::GetTicks() - start) * 1000 / frequency;
        if (elapsed < s64(KSOUND_THREAD_PERIOD_MS))
            m_Wake.Wait(u32(KSOUND_THREAD_PERIOD_MS - elapsed));
    }
    // Closed on this thread, which owns the files and voices, after its last pass.
    m_World->CloseChannels();
}

// ---------------------------------------------------------------------------

CKSoundInstanceStreamXA2::CKSoundInstanceStreamXA2(CKSoundWorldXA2* world, CKSoundData* data,
                                                   CKSoundChannelXA2* channel)
    : CKSoundInstance(world, data), m_Channel(channel)
{
}

CKSoundInstanceStreamXA2::~CKSoundInstanceStreamXA2()
{
    VoiceStop();
}

// Pause, resume, update and stop ask here first, so that an instance whose channel was given to
// another sound does not disturb that sound.
bool CKSoundInstanceStreamXA2::HoldsChannel()
{
    if (m_Channel != nullptr && m_Channel->GetData() != m_Data)
        m_Channel = nullptr;
    return m_Channel != nullptr;
}

void CKSoundInstanceStreamXA2::SetRequest(s32 request)
{
    KSystem::CMutexScope guard(m_Channel->GetLock());
    m_Channel->Request().m_Request = request;
}

bool CKSoundInstanceStreamXA2::VoiceStart()
{
    // A prepared sound was opened earlier and may already be buffered, so opening it again would
    // throw that work away.
    if (!m_Prepared && m_Channel != nullptr)
        m_Channel->Open(m_Data);
    else if (!HoldsChannel())
        return false;
    if (m_Channel == nullptr)
        return false;
    KSystem::CMutexScope guard(m_Channel->GetLock());
    CKSoundChannelXA2::SRequest& r = m_Channel->Request();
    // Written after Open, which resets these fields to their defaults.
    r.m_Loop = m_Params.m_Loop != 0;
    r.m_ReverbSlot = m_Params.m_ReverbSlot;
    r.m_EchoSlot = m_Params.m_EchoSlot;
    r.m_EffectSends = m_Params.m_EffectSends != 0;
    r.m_Request = eChannelRequestPlay;
    return true;
}

void CKSoundInstanceStreamXA2::VoiceStop()
{
    if (!HoldsChannel())
        return;
    {
        KSystem::CMutexScope guard(m_Channel->GetLock());
        m_Channel->Request().m_Request = eChannelRequestStop;
        // Cleared in the same lock as the stop, so the sound thread cannot reach the data
        // afterwards and the channel can become free.
        m_Channel->Request().m_Data = nullptr;
    }
    m_Channel = nullptr;
}

bool CKSoundInstanceStreamXA2::VoicePause()
{
    if (!HoldsChannel())
        return false;
    SetRequest(eChannelRequestPause);
    return true;
}

bool CKSoundInstanceStreamXA2::VoiceResume()
{
    if (!HoldsChannel())
        return false;
    SetRequest(eChannelRequestPlay);
    return true;
}

void CKSoundInstanceStreamXA2::UpdateVoice()
{
    if (!HoldsChannel())
        return;
    KSystem::CMutexScope guard(m_Channel->GetLock());
    CKSoundChannelXA2::SRequest& r = m_Channel->Request();
    // Stays at 0 until the channel reports playing; the first update after that brings in the real
    // volume.
    r.m_Volume = r.m_ReportedState == eChannelPlaying ? m_FinalVolume : 0.0f;
    r.m_Bleed[0] = m_World->GetBleedFront();
    r.m_Bleed[1] = m_World->GetBleedRear();
    r.m_Bleed[2] = m_World->GetBleedLFE();
}

bool CKSoundInstanceStreamXA2::VoiceIsRunning()
{
    return HoldsChannel() && m_Channel->GetReportedState() == eChannelPlaying;
}

bool CKSoundInstanceStreamXA2::VoiceIsAlive()
{
    return HoldsChannel();
}

void CKSoundInstanceStreamXA2::VoicePrepare()
{
    // Pushed audio has no file to read ahead, so it is not opened here.
    if (m_Channel != nullptr && m_Data->GetKind() == eSoundDataStream)
        m_Channel->Open(m_Data);
}

bool CKSoundInstanceStreamXA2::VoiceIsReady()
{
    // For the same reason pushed audio counts as ready as soon as it holds a channel, while a
    // stream has to finish its prefetch.
    return HoldsChannel() && (m_Data->GetKind() != eSoundDataStream || m_Channel->GetReportedState() == eChannelReady);
}
