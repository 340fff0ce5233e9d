/*
 * Plays movie clips whose frames and sound are decoded ahead by one worker thread, while the
 * updating thread takes them as a clock makes them due. Each clip keeps a frame ring and a
 * circular sound queue under its own mutex; the manager's mutex guards the clip list, the wake
 * epoch and the busy mark. The worker picks a clip, runs one step without the manager's lock and
 * picks again. Pops, drops, flushes and sound delivery wake it. A flush raises the clip's
 * generation, and results decoded for an older one are discarded.
 */
#include "host/video/video.h"

#include "host/file/host_file.h"
#include "host/thread/host_thread.h"
#include "host/video/video_decoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace JxHost
{
namespace Video
{
namespace
{

constexpr int kMaxPrecache = 64;
// Bounds one audio decoding call, and Register sizes the decoder's scratch buffer to match.
constexpr int kAudioStepFrames = 4096;

std::atomic<Manager*> g_Instance{nullptr};

class FileSource : public DataSource
{
public:
    FileSource(File* file, u64 size, std::string name) : m_File(file), m_Size(size), m_Name(std::move(name)) {}
    ~FileSource() override { FileClose(m_File, false, nullptr); }
    int Read(void* out, int bytes) override
    {
        std::size_t got = 0;
        if (bytes <= 0)
            return 0;
        // -1 tells a failed read from the 0 at the end of the file.
        if (!FileRead(m_File, out, std::size_t(bytes), &got, nullptr))
            return -1;
        m_Position += got;
        return int(got);
    }
    bool Seek(u64 position) override
    {
        // Seeking to the size itself is allowed, and the next read then gives 0; anything beyond
        // is refused.
        if (position > m_Size || !FileSeek(m_File, position, nullptr))
            return false;
        m_Position = position;
        return true;
    }
    u64 Size() const override { return m_Size; }
    u64 Tell() const override { return m_Position; }
    std::string Name() const override { return m_Name; }

private:
    File* m_File;
    u64 m_Size;
    u64 m_Position = 0;
    std::string m_Name;
};

} // namespace

// At speed 2, half a second moves the time by a whole one; while paused the step is lost, not
// saved up.
void Clock::Update(float seconds)
{
    if (!m_Paused)
        m_Time += double(seconds) * m_Speed;
}

MemorySource::MemorySource(const void* data, std::size_t size, std::string name)
    : m_Data(static_cast<const u8*>(data)), m_Size(data ? size : 0), m_Name(std::move(name))
{
}

int MemorySource::Read(void* out, int bytes)
{
    if (bytes <= 0)
        return 0;
    // Seek and Read both keep the position within the size, so this subtraction cannot wrap.
    const std::size_t n = std::min(std::size_t(bytes), m_Size - m_Position);
    // An empty source may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (n)
        std::memcpy(out, m_Data + m_Position, n);
    m_Position += n;
    return int(n);
}

bool MemorySource::Seek(u64 position)
{
    if (position > m_Size)
        return false;
    m_Position = std::size_t(position);
    return true;
}

std::unique_ptr<DataSource> OpenFileSource(const char* path)
{
    if (!path)
        return nullptr;
    File* file = FileOpen(path, eFileRead, nullptr);
    if (!file)
        return nullptr;
    const s64 size = FileGetSize(file, nullptr);
    if (size < 0)
    {
        // No FileSource owns the file yet, so it has to be closed here.
        FileClose(file, false, nullptr);
        return nullptr;
    }
    return std::make_unique<FileSource>(file, u64(size), path);
}

// ---- Clip, updating thread ----

Clip::Clip(Manager* manager, std::unique_ptr<DataSource> owned, DataSource* source, const ClipOptions& options)
    : m_Manager(manager), m_OwnedSource(std::move(owned)), m_Source(source), m_Options(options)
{
    // At least one slot, since ring indexes are taken modulo the ring's size: 0 becomes 1, and 100
    // becomes 64.
    m_Options.m_Precache = std::max(1, std::min(kMaxPrecache, options.m_Precache));
    m_Name = m_Source->Name();
}

Clip::~Clip()
{
    m_Clock = &m_OwnClock; // the sink may be the clock
    m_Sink.reset();
}

// Runs before Register puts the clip on the manager's list. The worker cannot see it yet, so
// nothing here takes the lock.
bool Clip::Open()
{
    m_Decoder = std::make_unique<Decoder>(m_Source);
    if (!m_Decoder->Open(m_Manager->m_SetupCache.get(), m_Manager->m_StreamPool.get()))
        return false;
    const th_info& info = m_Decoder->m_Info;
    m_Width = int(info.pic_width);
    m_Height = int(info.pic_height);
    m_Fps = double(info.fps_numerator) / double(info.fps_denominator);
    m_Total = m_Decoder->ScanTotalFrames();
    m_Ring.resize(std::size_t(m_Options.m_Precache));
    for (Frame& f : m_Ring)
    {
        f.m_Width = m_Width;
        f.m_Height = m_Height;
    }
    if (m_Decoder->m_VorbisReady)
    {
        m_AudioChannels = m_Decoder->m_OutChannels;
        m_AudioRate = int(m_Decoder->m_VorbisInfo.rate);
    }
    return true;
}

int Clip::ReadyCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Count;
}

Frame* Clip::NextFrame()
{
    const double now = m_Clock->Time() + kDueSlack;
    bool dropped = false;
    Frame* head = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const int n = int(m_Ring.size());
        // The returned pointer leads into the ring. The worker writes only to the slot behind the
        // last ready frame, so the head stays untouched until it is popped, dropped or flushed.
        if (!m_Count || m_Ring[m_Head].m_Time > now)
            return nullptr;
        // Needs two ready frames, so the last one is never dropped and there is something to show
        // even when decoding lags behind.
        while (m_Options.m_DropLateFrames && m_Count >= 2 && m_Ring[(m_Head + 1) % n].m_Time <= now)
        {
            m_Head = (m_Head + 1) % n;
            --m_Count;
            ++m_Dropped;
            dropped = true;
        }
        head = &m_Ring[m_Head];
    }
    // Wake takes the manager's lock, and PickClip takes a clip's lock while holding that one.
    // Calling it with this clip's lock held could deadlock, so it waits until the lock is
    // released.
    if (dropped)
        m_Manager->Wake();
    return head;
}

void Clip::PopFrame()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Count)
            return;
        m_Head = (m_Head + 1) % int(m_Ring.size());
        --m_Count;
        ++m_Displayed;
    }
    m_Manager->Wake();
}

// Seeks, stops and restarts all come through here. It empties the ring and the sound queue and
// leaves a request that the worker serves in its next step.
void Clip::Flush(int target, double time)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Marks whatever the worker is decoding right now as stale.
        ++m_Generation;
        m_Count = 0;
        m_RequestPending = true;
        m_RequestFrame = target;
        m_Ended = false;
        m_AudioWanted = false;
        m_ReadAhead = true;
        m_AudioRead = 0;
        m_AudioFill = 0;
    }
    // Counts sound from the new position, so that DeliverAudio does not ask for the stretch that
    // was skipped. Only the updating thread uses it, hence no lock.
    m_AudioDelivered = m_AudioRate ? SampleAt(time, m_AudioRate) : 0;
    m_Clock->Seek(time);
    m_Manager->Wake();
}

void Clip::Stop()
{
    m_Clock->Pause();
    Flush(0, 0.0);
}

void Clip::Restart()
{
    Flush(0, 0.0);
}

void Clip::SeekToFrame(int n)
{
    // With a total of 0 the last frame is taken as 0, which keeps the clamp below valid.
    const int last = std::max(0, TotalFrames() - 1);
    n = std::max(0, std::min(n, last));
    Flush(n, n / m_Fps);
}

void Clip::Update(float seconds)
{
    DeliverAudio();
    m_Clock->Update(seconds);
}

void Clip::SetAutoRestart(bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_AutoRestart = on;
}

bool Clip::AutoRestart() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_AutoRestart;
}

bool Clip::IsDone() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Ended && !m_Count;
}

bool Clip::DecodingEnded() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Ended;
}

bool Clip::AudioDrained() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Three things must hold: decoding is over, the decoder holds back no sound, and the queue is
    // empty.
    return m_Ended && !m_AudioWanted && !m_AudioFill;
}

bool Clip::WaitForFrame(double seconds) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The condition is checked under the lock, so neither an early wake-up nor a signal sent
    // before the wait matters. A timeout, or an end with an empty ring, gives false.
    m_FrameOrEnd.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_Count > 0 || m_Ended; });
    return m_Count > 0;
}

int Clip::Dropped() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Dropped;
}

int Clip::Displayed() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Displayed;
}

int Clip::TotalFrames() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Total;
}

void Clip::DeliverAudio()
{
    if (!m_Sink)
        return;
    // Sound is handed over up to a fixed lead ahead of the clock. If 2400 sample frames are wanted
    // and 2000 are queued, 2000 go out and the rest stays due for the next call.
    const s64 limit = SampleAt(m_Clock->Time() + kAudioLead, m_AudioRate);
    const s64 want = limit - m_AudioDelivered;
    if (want <= 0)
        return;
    const std::size_t ch = std::size_t(m_AudioChannels);
    std::size_t frames = 0;
    bool wanted = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        frames = std::min<std::size_t>(std::size_t(want), m_AudioFill / ch);
        const std::size_t floats = frames * ch;
        m_AudioScratch.resize(floats);
        const std::size_t cap = m_AudioCapacity;
        // The stretch may wrap round the end of the queue: with a capacity of 100, a read position
        // of 90 and 30 floats, 10 come from the end and 20 from the start.
        const std::size_t first = std::min(floats, cap - m_AudioRead);
        std::copy_n(m_AudioQueue.get() + m_AudioRead, first, m_AudioScratch.begin());
        std::copy_n(m_AudioQueue.get(), floats - first, m_AudioScratch.begin() + std::ptrdiff_t(first));
        m_AudioRead = (m_AudioRead + floats) % cap;
        m_AudioFill -= floats;
        wanted = m_AudioWanted;
    }
    if (frames)
    {
        m_AudioDelivered += s64(frames);
        // Called without the lock, so a slow sink does not hold up the worker.
        m_Sink->Insert(m_AudioScratch.data(), int(frames * ch));
    }
    if (wanted)
        m_Manager->Wake();
}

// ---- Clip, worker thread ----

bool Clip::NeedsWork() const
{
    // The caller holds the clip's lock; this and AudioStarved read shared state without taking it.
    if (m_RequestPending)
        return true;
    if (!m_Ended && m_Count < int(m_Ring.size()))
        return true;
    if (AudioStarved())
        return true;
    // Waits for a quarter of the queue to be free, so that the worker is not called for every few
    // samples taken.
    return m_AudioWanted && m_AudioCapacity - m_AudioFill >= m_AudioCapacity / 4;
}

bool Clip::AudioStarved() const
{
    // With a full ring no frame is decoded, and so no further sound is met on the way; below half
    // a queue the worker reads ahead for sound alone. m_ReadAhead turns false when that finds no
    // more, which keeps the worker from trying again and again.
    return m_Decoder->m_DecodeAudio && m_ReadAhead && !m_Ended && !m_AudioWanted && m_Count == int(m_Ring.size()) &&
           m_AudioFill < m_AudioCapacity / 2;
}

void Clip::Step()
{
    u32 generation;
    bool request;
    int target;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Generation and request are taken under one lock. A flush that comes later raises the
        // generation and sets the request again, so it is not lost by clearing it here.
        generation = m_Generation;
        request = m_RequestPending;
        target = m_RequestFrame;
        m_RequestPending = false;
    }
    if (request)
        m_Decoder->ResumeAt(target, m_Fps);
    DecodeAudio(generation);
    ProduceFrame(generation);
    bool starved;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        starved = generation == m_Generation && AudioStarved();
    }
    if (!starved)
        return;
    const bool more = m_Decoder->ReadAheadForAudio();
    DecodeAudio(generation);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (generation == m_Generation)
        m_ReadAhead = more;
}

void Clip::DecodeAudio(u32 generation)
{
    if (!m_Decoder->m_DecodeAudio)
        return;
    const std::size_t ch = std::size_t(m_AudioChannels);
    std::vector<float>& scratch = m_Decoder->m_AudioScratch;
    for (;;)
    {
        std::size_t room;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (generation != m_Generation)
                return;
            // Until the lock is taken again this room can only grow, since within one generation
            // the other thread only removes sound.
            room = (m_AudioCapacity - m_AudioFill) / ch;
        }
        const int maxFrames = int(std::min<std::size_t>(room, kAudioStepFrames));
        bool more = false;
        const int got = maxFrames ? m_Decoder->DecodeAudio(scratch.data(), maxFrames, &more) : 0;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (generation != m_Generation)
            return;
        const std::size_t floats = std::size_t(got) * ch;
        const std::size_t at = (m_AudioRead + m_AudioFill) % m_AudioCapacity;
        const std::size_t first = std::min(floats, m_AudioCapacity - at);
        std::copy_n(scratch.data(), first, m_AudioQueue.get() + at);
        std::copy_n(scratch.data() + first, floats - first, m_AudioQueue.get());
        m_AudioFill += floats;
        // Stays set while the decoder has sound the queue could not take, which makes DeliverAudio
        // wake the worker after it has drained some.
        m_AudioWanted = more || (!maxFrames && m_Decoder->AudioPending());
        if (!more || !maxFrames)
            return;
    }
}

void Clip::ProduceFrame(u32 generation)
{
    int slot;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (generation != m_Generation || m_Ended || m_Count >= int(m_Ring.size()))
            return;
        // The first free slot: head 3 and count 4 in a ring of 6 give slot 1. Pops in the meantime
        // raise the head and lower the count alike, so the slot stays the same.
        slot = (m_Head + m_Count) % int(m_Ring.size());
    }
    Frame& frame = m_Ring[std::size_t(slot)];
    // Pixels are fetched when a slot is first used and then stay with it. If no kept buffer is
    // large enough, the frame goes to the decoder without one.
    if (!frame.m_Pixels)
        m_Manager->TakePixels(frame, std::size_t(m_Width) * std::size_t(m_Height) * 4);
    int number = 0;
    double time = 0.0;
    const Decoder::Result result = m_Decoder->DecodeFrame(frame, m_Fps, &number, &time);
    if (result == Decoder::Result::End)
    {
        EndOfStream(generation);
        return;
    }
    // Sound read on the way is queued before the frame shows, so that a
    // frame never waits for its own sound.
    DecodeAudio(generation);
    // The ring's pixels were written outside the lock; the numbers are set
    // under it, as the frame becomes visible.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (generation != m_Generation || slot != (m_Head + m_Count) % int(m_Ring.size()))
        return;
    frame.m_Number = number;
    frame.m_Time = time;
    ++m_Count;
    m_ReadAhead = true;
    m_FrameOrEnd.notify_all();
}

void Clip::EndOfStream(u32 generation)
{
    // Sound read on the way to the end still goes out.
    DecodeAudio(generation);
    const int produced = m_Decoder->FramesThisPass();
    bool restart = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (generation != m_Generation)
            return;
        // Corrects the scanned total when it was unknown or too high, as with a broken or cut-off
        // file.
        if (!m_Total || produced < m_Total)
            m_Total = produced;
        // A pass that produced nothing (a broken stream) is not repeated.
        restart = m_AutoRestart && m_Decoder->m_Converted > 0 && !m_Decoder->m_ReadError;
        m_Ended = !restart;
        if (m_Ended)
            m_FrameOrEnd.notify_all();
    }
    // The generation stays as it is, so the frames still in the ring remain valid and the new pass
    // follows them.
    if (restart)
        m_Decoder->ContinueFromStart();
}

// ---- Manager ----

Manager::Manager(int /*workers*/)
    : m_Opener(OpenFileSource), m_SetupCache(std::make_unique<SetupCache>()),
      m_StreamPool(std::make_unique<StreamPool>())
{
    g_Instance.store(this);
    // Started last, once the members it works with are built.
    m_Worker = std::thread([this] { WorkerMain(); });
}

Manager::~Manager()
{
    // The clips go first, while the worker still runs, because DestroyClip may have to wait for it
    // to leave one.
    while (!m_Clips.empty())
        DestroyClip(m_Clips.back());
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
    m_Worker.join();
    Manager* self = this;
    // Clears the instance only if it is still this manager; a newer one is left in place.
    g_Instance.compare_exchange_strong(self, nullptr);
}

Manager* Manager::Instance()
{
    return g_Instance.load();
}

void Manager::SetFileOpener(FileOpener opener)
{
    // An empty opener brings back the default one.
    m_Opener = opener ? std::move(opener) : FileOpener(OpenFileSource);
}

Clip* Manager::CreateClip(const char* path, const ClipOptions& options)
{
    std::unique_ptr<DataSource> source = m_Opener(path);
    if (!source)
        return nullptr;
    DataSource* raw = source.get();
    std::unique_ptr<Clip> clip(new Clip(this, std::move(source), raw, options));
    clip->m_FromPath = true;
    return Register(std::move(clip));
}

Clip* Manager::CreateClip(DataSource& source, const ClipOptions& options)
{
    return Register(std::unique_ptr<Clip>(new Clip(this, nullptr, &source, options)));
}

Clip* Manager::Register(std::unique_ptr<Clip> clip)
{
    if (!clip->Open())
        return nullptr;
    if (clip->m_AudioChannels && m_AudioFactory)
        clip->m_Sink.reset(m_AudioFactory->Create(clip.get(), clip->m_AudioChannels, clip->m_AudioRate));
    // Without a sink no queue is allocated and sound decoding is not switched on.
    if (clip->m_Sink)
    {
        const std::size_t ch = std::size_t(clip->m_AudioChannels);
        // A multiple of the channel count, so the queue holds whole sample frames.
        clip->m_AudioCapacity = std::size_t(kAudioQueueSeconds * clip->m_AudioRate) * ch;
        clip->m_AudioQueue.reset(new float[clip->m_AudioCapacity]);
        clip->m_Decoder->m_AudioScratch.assign(std::size_t(kAudioStepFrames) * ch, 0.0f);
        clip->m_Decoder->m_DecodeAudio = true;
    }
    Clip* raw = clip.release();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // From here on the worker can pick the clip; the setup above needed no lock because it
        // came first. The list now owns the raw pointer, and DestroyClip frees it.
        m_Clips.push_back(raw);
        ++m_Epoch;
    }
    m_Wake.notify_all();
    return raw;
}

void Manager::DestroyClip(Clip* clip)
{
    if (!clip)
        return;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        auto it = std::find(m_Clips.begin(), m_Clips.end(), clip);
        // A pointer that is not on the list is ignored.
        if (it == m_Clips.end())
            return;
        // Taken off the list before the wait, so the worker cannot pick the clip again once it has
        // let go of it.
        m_Clips.erase(it);
        m_Released.wait(lock, [&] { return m_Busy != clip; });
    }
    KeepPixels(*clip);
    delete clip;
}

void Manager::TakePixels(Frame& frame, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_KeptMutex);
    for (std::size_t i = 0; i < m_Kept.size(); ++i)
    {
        // Takes the first kept buffer that is large enough, not the best fit; with none, the frame
        // is left as it was.
        if (m_Kept[i].m_Size < size)
            continue;
        frame.m_Pixels = std::move(m_Kept[i].m_Bytes);
        frame.m_Capacity = m_Kept[i].m_Size;
        m_KeptBytes -= m_Kept[i].m_Size;
        m_Kept.erase(m_Kept.begin() + std::ptrdiff_t(i));
        return;
    }
}

void Manager::KeepPixels(Clip& clip)
{
    std::lock_guard<std::mutex> lock(m_KeptMutex);
    for (Frame& frame : clip.m_Ring)
    {
        // Buffers beyond the byte limit stay in the ring and are freed with the clip.
        if (!frame.m_Pixels || m_KeptBytes + frame.m_Capacity > kKeptPictureBytes)
            continue;
        m_KeptBytes += frame.m_Capacity;
        m_Kept.push_back(Pixels{std::move(frame.m_Pixels), frame.m_Capacity});
        frame.m_Capacity = 0;
    }
}

void Manager::Update(float seconds)
{
    // Walks the list without the manager's lock, since DeliverAudio may call Wake, which takes it.
    // Clips must therefore be created and destroyed on the thread that updates.
    for (Clip* clip : m_Clips)
    {
        // Clips on a caller's own source move only through Clip::Update.
        if (!clip->m_FromPath)
            continue;
        clip->DeliverAudio();
        clip->m_Clock->Update(seconds);
    }
}

void Manager::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Raising the epoch makes a wake-up stick: a worker that found no work just before sees a
        // different number and looks again.
        ++m_Epoch;
    }
    m_Wake.notify_all();
}

Clip* Manager::PickClip()
{
    Clip* best = nullptr;
    int bestReady = 0;
    for (Clip* clip : m_Clips)
    {
        std::lock_guard<std::mutex> lock(clip->m_Mutex);
        if (!clip->NeedsWork())
            continue;
        // The clip with the fewest ready frames goes first, being the closest to running dry; on a
        // tie the earlier one on the list wins.
        if (!best || clip->m_Count < bestReady)
        {
            best = clip;
            bestReady = clip->m_Count;
        }
    }
    return best;
}

void Manager::WorkerMain()
{
    ThreadSetName(ThreadCurrentId(), "VideoDecode");
    ThreadSetPriority(kThreadPriorityAboveNormal);
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Stopping)
    {
        const u64 epoch = m_Epoch;
        Clip* clip = PickClip();
        if (!clip)
        {
            m_Wake.wait(lock, [&] { return m_Stopping || m_Epoch != epoch; });
            continue;
        }
        // Set under the same hold of the lock as the pick, so DestroyClip cannot slip in between
        // and delete the clip.
        m_Busy = clip;
        lock.unlock();
        clip->Step();
        lock.lock();
        m_Busy = nullptr;
        m_Released.notify_all();
    }
}

} // namespace Video
} // namespace JxHost
