// Theora video playback: Ogg demuxing, Theora pictures converted to BGRX
// frames, Vorbis sound handed to an audio sink, all decoded ahead of time on
// one worker thread ("VideoDecode") into a fixed ring of frames per clip.
//
// Threads: every operation of Manager, Clip and the sinks runs on the one
// updating thread (the game's main thread); the worker touches only a clip's
// decoder, its ring and its sound queue. Audio reaches AudioSink::Insert on
// the updating thread, from Manager::Update or Clip::Update, never more than
// kAudioLead seconds ahead of the clip's clock.
//
// Ogg, Theora and Vorbis data are outside input: creation fails (null) for a
// source without a usable Theora stream, a bad header or a picture larger
// than kMaxPicture in either direction; a codec error or a cut-off stream
// later on ends the clip as at its end, and the total shrinks to the frames
// that were produced, so "displayed + dropped >= total" still comes true.
#pragma once

#include "host/base/host_types.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace JxHost
{
namespace Video
{

constexpr int kMaxPicture = 4096;
constexpr double kAudioLead = 0.5;  // seconds of sound delivered beyond the clock
constexpr double kDueSlack = 0.001; // a frame is due this early
constexpr double kAudioQueueSeconds = 2.0;

class Clip;
struct Decoder;
class SetupCache;
class StreamPool;

// Playback time. By default Update adds dt x speed unless paused; the
// engine's audio interface derives from it and drives it from the sound
// actually played.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual void Update(float seconds);
    virtual void Pause() { m_Paused = true; }
    virtual void Play() { m_Paused = false; }
    virtual void Seek(double seconds) { m_Time = seconds; }
    virtual double Time() const { return m_Time; }
    virtual bool IsPaused() const { return m_Paused; }

protected:
    double m_Time = 0.0;
    float m_Speed = 1.0f;
    bool m_Paused = false;
};

// Receives a clip's sound: interleaved floats in [-1, 1], mono or stereo
// (streams of more channels are mixed down to stereo). count is the number
// of floats (frames x channels).
class AudioSink
{
public:
    AudioSink(Clip* clip, int channels, int rate) : m_Clip(clip), m_Channels(channels), m_Rate(rate) {}
    virtual ~AudioSink() = default;
    virtual void Insert(const float* interleaved, int count) = 0;
    Clip* GetClip() const { return m_Clip; }
    int Channels() const { return m_Channels; }
    int Rate() const { return m_Rate; }

protected:
    Clip* m_Clip;
    int m_Channels;
    int m_Rate;
};

// Called once per clip that has a Vorbis stream, during its creation; the
// clip owns (and deletes) the sink. The sink may make itself the clip's
// clock with Clip::SetClock.
class AudioSinkFactory
{
public:
    virtual ~AudioSinkFactory() = default;
    virtual AudioSink* Create(Clip* clip, int channels, int rate) = 0;
};

// A seekable byte source. Read answers the bytes read (0 at the end, -1 on
// an error, which ends the clip as at its end).
class DataSource
{
public:
    virtual ~DataSource() = default;
    virtual int Read(void* out, int bytes) = 0;
    virtual bool Seek(u64 position) = 0;
    virtual u64 Size() const = 0;
    virtual u64 Tell() const = 0;
    virtual std::string Name() const = 0;
};

// A source over memory that the caller keeps alive (and owns).
class MemorySource : public DataSource
{
public:
    MemorySource(const void* data, std::size_t size, std::string name);
    int Read(void* out, int bytes) override;
    bool Seek(u64 position) override;
    u64 Size() const override { return m_Size; }
    u64 Tell() const override { return m_Position; }
    std::string Name() const override { return m_Name; }

private:
    const u8* m_Data;
    std::size_t m_Size;
    std::size_t m_Position = 0;
    std::string m_Name;
};

// A disk file opened with the host file layer (data paths, case-insensitive
// fallback). Null when the file cannot be opened.
std::unique_ptr<DataSource> OpenFileSource(const char* path);

// One decoded picture: B, G, R, 255 per pixel, rows packed (stride width x 4).
class Frame
{
public:
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int BytesPerPixel() const { return 4; }
    const u8* Pixels() const { return m_Pixels.get(); }
    // The frame's number in the stream (0 = first picture).
    int Number() const { return m_Number; }
    // Presentation time on the clip's clock; keeps increasing across
    // automatic restarts.
    double Time() const { return m_Time; }

private:
    friend class Clip;
    friend class Manager;
    friend struct Decoder;
    // Made by (or kept for) the first picture converted into the frame,
    // every byte of which the conversion writes: never filled before.
    std::unique_ptr<u8[]> m_Pixels;
    std::size_t m_Capacity = 0;
    int m_Width = 0;
    int m_Height = 0;
    int m_Number = 0;
    double m_Time = 0.0;
};

enum class OutputMode
{
    Bgrx,
};

struct ClipOptions
{
    int m_Precache = 16; // frames in the ring, 1..64
    OutputMode m_Output = OutputMode::Bgrx;
    bool m_DropLateFrames = true; // NextFrame skips frames whose successor is due too
};

class Manager;

class Clip
{
public:
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    double Fps() const { return m_Fps; }
    double Duration() const { return m_Fps > 0 ? TotalFrames() / m_Fps : 0.0; }
    const std::string& Name() const { return m_Name; }
    bool HasAudio() const { return m_AudioChannels > 0; }

    int ReadyCount() const;
    // The head frame once its time is at most clock time + kDueSlack, else
    // null. With dropLateFrames, head frames whose successor is due too are
    // popped first, each counted as dropped.
    Frame* NextFrame();
    void PopFrame();

    void Play() { m_Clock->Play(); }
    void Pause() { m_Clock->Pause(); }
    bool IsPaused() const { return m_Clock->IsPaused(); }
    // Pause, clock to 0, ring flushed, decoding again from frame 0.
    void Stop();
    void Restart();
    // Flushes; the next frame produced is frame n (clamped to 0..last) and
    // the clock moves to n / fps.
    void SeekToFrame(int n);
    // Delivers due sound, then advances the clip's clock (for clips that the
    // manager does not advance: those made from a data source).
    void Update(float seconds);
    void SetAutoRestart(bool on);
    bool AutoRestart() const;
    // Decoding reached the end (no automatic restart) and no frame is left.
    bool IsDone() const;
    // Decoding reached the end: a clip shorter than the precache count never
    // fills its ring, and may start once this is true.
    bool DecodingEnded() const;
    // Decoding has ended and every sample of the sound has gone to the sink.
    bool AudioDrained() const;
    // Blocks until a frame is ready or decoding has ended, for at most the
    // given seconds, without spinning (a loading screen, a tool that decodes
    // every frame); answers whether a frame is ready.
    bool WaitForFrame(double seconds) const;
    int Dropped() const;
    int Displayed() const;
    int TotalFrames() const;
    // Null: the clip's own clock.
    void SetClock(Clock* clock) { m_Clock = clock ? clock : &m_OwnClock; }
    Clock* GetClock() const { return m_Clock; }

private:
    friend class Manager;
    Clip(Manager* manager, std::unique_ptr<DataSource> owned, DataSource* source, const ClipOptions& options);
    bool Open();
    void Flush(int target, double time);
    void DeliverAudio();

    // Worker side.
    bool NeedsWork() const;    // under m_Mutex
    bool AudioStarved() const; // under m_Mutex
    void Step();
    void DecodeAudio(u32 generation);
    void ProduceFrame(u32 generation);
    void EndOfStream(u32 generation);

    Manager* m_Manager;
    std::unique_ptr<DataSource> m_OwnedSource;
    DataSource* m_Source;
    std::unique_ptr<Decoder> m_Decoder;
    std::unique_ptr<AudioSink> m_Sink;
    ClipOptions m_Options;
    std::string m_Name;
    int m_Width = 0;
    int m_Height = 0;
    double m_Fps = 0.0;
    int m_AudioChannels = 0; // after the down-mix
    int m_AudioRate = 0;
    Clock m_OwnClock;
    Clock* m_Clock = &m_OwnClock;
    bool m_FromPath = false;

    // Under m_Mutex: the ring, the counters, the pending request and the
    // sound queue. The worker fills slot (head + count) % N outside the
    // lock; only it adds frames, so that slot stays free until it publishes.
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_FrameOrEnd; // a frame published or decoding ended
    std::vector<Frame> m_Ring;
    int m_Head = 0;
    int m_Count = 0;
    u32 m_Generation = 0;
    int m_RequestFrame = 0; // where decoding resumes when m_RequestPending
    bool m_RequestPending = false;
    bool m_Ended = false;
    bool m_AutoRestart = false;
    bool m_AudioWanted = false; // the decoder holds sound the queue has no room for
    bool m_ReadAhead = true;    // the sound may be found further on in the source
    int m_Dropped = 0;
    int m_Displayed = 0;
    int m_Total = 0;
    // Left unfilled when made: only the floats that m_AudioFill covers are read.
    std::unique_ptr<float[]> m_AudioQueue;
    std::size_t m_AudioCapacity = 0; // floats
    std::size_t m_AudioRead = 0;     // floats, ring positions
    std::size_t m_AudioFill = 0;

    // Updating thread only.
    s64 m_AudioDelivered = 0; // frames handed to the sink since the last flush, plus its start
    std::vector<float> m_AudioScratch;
};

class Manager
{
public:
    // One worker thread serves every clip, whatever the count asked for.
    explicit Manager(int workers = 1);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The manager made last (null once it is gone).
    static Manager* Instance();

    void SetAudioFactory(AudioSinkFactory* factory) { m_AudioFactory = factory; }
    using FileOpener = std::function<std::unique_ptr<DataSource>(const char* path)>;
    void SetFileOpener(FileOpener opener);

    // Null for a missing file, no Theora stream, a bad header or a picture
    // over kMaxPicture.
    Clip* CreateClip(const char* path, const ClipOptions& options = ClipOptions());
    // The source must outlive the clip.
    Clip* CreateClip(DataSource& source, const ClipOptions& options = ClipOptions());
    // Waits until the worker has let go of the clip, then deletes it.
    void DestroyClip(Clip* clip);
    // For every clip made from a path: due sound, then its clock.
    void Update(float seconds);

    // The pictures of destroyed clips are kept, up to this many bytes, for
    // the clips made after them: opening a clip again then touches no fresh
    // memory. They go with the manager.
    static constexpr std::size_t kKeptPictureBytes = std::size_t(64) << 20;

private:
    friend class Clip;
    struct Pixels
    {
        std::unique_ptr<u8[]> m_Bytes;
        std::size_t m_Size = 0;
    };
    // A kept picture of at least size bytes for the frame, when there is one.
    void TakePixels(Frame& frame, std::size_t size);
    void KeepPixels(Clip& clip);
    Clip* Register(std::unique_ptr<Clip> clip);
    void Wake();
    void WorkerMain();
    Clip* PickClip(); // under m_Mutex

    AudioSinkFactory* m_AudioFactory = nullptr;
    FileOpener m_Opener;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Released;
    std::vector<Clip*> m_Clips;
    Clip* m_Busy = nullptr;
    u64 m_Epoch = 0;
    bool m_Stopping = false;
    std::unique_ptr<SetupCache> m_SetupCache; // parsed setup headers of recent clips
    std::unique_ptr<StreamPool> m_StreamPool; // stream states of closed clips
    std::mutex m_KeptMutex;
    std::vector<Pixels> m_Kept;
    std::size_t m_KeptBytes = 0;
    std::thread m_Worker;
};

} // namespace Video
} // namespace JxHost
