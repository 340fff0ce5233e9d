// A software mixer with a voice graph: a master voice, submix voices with
// processing stages, send lists and output matrices, a low-pass filter and a
// reverb effect, and source voices playing queued buffers of PCM, float or
// MS-ADPCM data. Output goes to an SDL audio device, or is pulled by the
// caller (Output::Pull), or runs silent on a clock when no device opens.
//
// Every operation may be called from any thread. One mutex guards the graph;
// it is innermost (the mixer calls nothing outside itself while holding it)
// and nothing allocates while it is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/audio_format.h"
#include "host/audio/reverb.h"
#include "host/base/host_types.h"

namespace JxHost::Audio
{

// A count or rate of 0 means unknown.
struct DeviceInfo
{
    int m_Channels = 0;
    int m_Rate = 0;
    bool m_HasLfe = false;
};

enum class Output
{
    Sdl,
    Pull
};

struct MixerOptions
{
    Output m_Output = Output::Sdl;
    DeviceInfo m_PullDevice;
    int m_FramesPerPass = 480;
};

// Low-pass coefficient for a cut-off in Hz at the device rate: 1.0 (open)
// unless 0.00001 < hz < 20000; then c = (rate / 6) · (hz / 20000) with the
// rate divided as an integer, and f = 2·sin(π·c / rate), or 1.0 when 6·c >= rate.
float LowPassCoefficient(float hz, int rate);

class Voice;
class SourceVoice;
class Mixer;

struct Send
{
    Voice* m_Target = nullptr;
    bool m_UseFilter = false;
};

struct Buffer
{
    const u8* m_Data = nullptr;
    u32 m_Bytes = 0;
    bool m_EndOfStream = false;
    u32 m_PlayBegin = 0, m_PlayLength = 0; // frames; length 0 = to the end
    u32 m_LoopBegin = 0, m_LoopLength = 0; // length 0 = to the play end
    u8 m_LoopCount = 0;                    // kLoopForever = endless
};
inline constexpr u8 kLoopForever = 255;
inline constexpr int kMaxQueued = 64;

struct SourceState
{
    u32 m_Queued = 0;
    u64 m_FramesPlayed = 0;
    u32 m_Ended = 0;
};

struct SubmixDesc
{
    int m_InChannels = 2;
    int m_Rate = 0;
    bool m_UseFilter = false;
    int m_Stage = 0;
    std::vector<Send> m_Sends; // empty = the master
    bool m_Reverb = false;     // carries the reverb effect (2 in, 2 out)
    bool m_EffectEnabled = true;
    int m_EffectOutChannels = 2;
};

class Voice
{
public:
    enum class Kind
    {
        Master,
        Submix,
        Source
    };
    virtual ~Voice();
    Kind GetKind() const { return m_Kind; }
    int GetChannels() const { return m_Channels; } // input channels
    int GetOutChannels() const { return m_OutChannels; }

    void SetVolume(float v);
    float GetVolume() const;
    // m has dst_ch rows of src_ch values (row per destination channel).
    // dest may be null when the voice has exactly one send.
    bool SetOutputMatrix(Voice* dest, int srcCh, int dstCh, const float* m);
    // State-variable low-pass on a voice created with the filter; f >= 1 bypasses.
    bool SetLowPass(float f, float oneOverQ);
    bool SetEffectEnabled(bool on);
    bool SetReverbParams(const ReverbParams& p);

protected:
    friend class Mixer;
    Voice(Mixer* m, Kind k) : m_Mixer(m), m_Kind(k) {}

    struct SendSlot
    {
        Voice* m_Target = nullptr;
        bool m_UseFilter = false;
        int m_DstCh = 0;
        float m_Matrix[64] = {}; // dst × src
        float m_Prev[64] = {};   // gains (volume × matrix) of the last pass
    };

    Mixer* m_Mixer;
    Kind m_Kind;
    int m_Channels = 0, m_OutChannels = 0;
    int m_Stage = -1; // sources -1, submixes 0.., master INT_MAX
    u64 m_Order = 0;
    Voice* m_Prev = nullptr;
    Voice* m_Next = nullptr;
    float m_Volume = 1.0f;
    bool m_Primed = false; // has run one pass: gains ramp from then on
    std::vector<SendSlot> m_Sends;
    std::vector<float> m_In;   // input bus (submix/master), channels × pass
    std::vector<float> m_Work; // processed frames, max(channels, out) × pass
    // Filter.
    bool m_HasFilter = false;
    float m_FiltF = 1.0f, m_FiltQ = 1.0f;
    float m_FiltLow[8] = {}, m_FiltBand[8] = {};
    // Effect.
    std::unique_ptr<Reverb> m_Reverb;
    bool m_EffectOn = false;
};

class SourceVoice : public Voice
{
public:
    bool Submit(const Buffer& b);
    void Start();
    void Stop();
    void ExitLoop();
    void SetFrequencyRatio(float r);
    float GetFrequencyRatio() const;
    SourceState GetState() const;
    bool IsMusic() const { return m_Music; }

private:
    friend class Mixer;
    SourceVoice(Mixer* m) : Voice(m, Kind::Source) {}

    struct Entry
    {
        Buffer m_Buffer;
        u32 m_Frames = 0, m_PlayEnd = 0, m_LoopBegin = 0, m_LoopEnd = 0;
        u32 m_Cur = 0;
        int m_LoopsLeft = 0;
        bool m_Exit = false;
    };
    bool Fetch(float* frame); // next frame of the queue; false when none
    void PopFront();
    template <int C> bool FetchFast(float* frame);
    template <int C> void ProduceT(int frames);
    template <int C> int FastRun(int n, int frames, float* out);
    void Produce(int frames); // into work_

    WaveFormat m_Fmt;
    bool m_Music = false;
    bool m_Pcm16 = false;
    float m_MaxRatio = 2.0f;
    float m_Ratio = 1.0f;
    u64 m_Step = 0, m_One = 0; // position step per output frame, and one frame
    u64 m_Frac = 0;
    bool m_Running = false;
    Entry m_Queue[kMaxQueued];
    int m_Head = 0, m_Count = 0;
    u64 m_Played = 0;
    u32 m_Ended = 0;
    bool m_AfterEos = false;
    float m_A[8] = {}, m_B[8] = {};
    bool m_HasA = false, m_HasB = false, m_PhantomB = false;
    bool m_LastInHead = false; // the last frame read sits at head entry's cur - 1
    // Loop jumps taken by the last read and by the read that gave B
    // (ExitLoop takes back a jump made only to read ahead).
    bool m_FetchedWrap = false, m_WrapB = false;
    u64 m_Skip = 0;
    // ADPCM block cache.
    std::vector<s16> m_Cache;
    const u8* m_CacheData = nullptr;
    s64 m_CacheBlock = -1;
    int m_CacheFrames = 0;
};

// The master's peak limiter. Where a frame's peak would pass full scale the
// gain drops at once to what holds it there; it is held while peaks keep
// reaching full scale and for the hold time after, then comes back to 1
// with the release time constant. Below full scale at gain 1 it changes
// nothing.
struct Limiter
{
    static constexpr float kHoldSeconds = 0.02f;
    static constexpr float kReleaseSeconds = 0.05f;

    void Reset(int rate);

    float m_Reduction = 0.0f; // the gain's distance below 1
    int m_Hold = 0;           // frames left before the gain recovers
    int m_HoldFrames = 0;     // the hold time in frames
    float m_Release = 0;      // the share of the way back to 1 taken per frame
};

class Mixer
{
public:
    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Sdl: initialises SDL audio (false only when that fails and no silent
    // clock can run either; a missing device still gives a silent mixer).
    bool Open(const MixerOptions& o);
    // Device 0: channels, rate, LFE; unknown fields become 2 channels, 48 kHz.
    DeviceInfo QueryDevice();
    // Opens the output with exactly this count and rate. Null when the
    // arguments are invalid or a master exists. No device → runs silent.
    Voice* CreateMaster(int channels, int rate);
    Voice* CreateSubmix(const SubmixDesc& d);
    SourceVoice* CreateSource(const WaveFormat& f, float maxRatio, const std::vector<Send>& sends, bool music);
    // Returns when no pass reads the voice or its buffers any more.
    void Destroy(Voice* v);
    // Pull mode: mixes `frames` interleaved master frames on the caller's
    // thread. The master's output is limited to full scale, not clipped.
    bool Render(float* out, int frames);
    void Close();

    bool HasDevice() const { return m_Device != 0; }
    bool IsSilent() const { return m_SilentThread.joinable(); }
    int GetRate() const { return m_Rate; }
    int GetFramesPerPass() const { return m_Pass; }
    u64 GetPasses() const { return m_Passes.load(std::memory_order_relaxed); }

private:
    friend class Voice;
    friend class SourceVoice;
    static void SdlCallback(void* user, u8* stream, int len);
    void Link(Voice* v);
    void Unlink(Voice* v);
    void PassLocked(); // one pass into out_
    void RenderLocked(float* out, int frames);
    void ProcessVoice(Voice* v);
    static bool MixFixed(Voice::SendSlot& s, float vol, bool primed, int sc, int dc, const float* x, float* y,
                         int frames);
    void StopOutput();
    bool HasVoice(const Voice* v) const;

    mutable std::mutex m_Mu;
    MixerOptions m_Opt;
    bool m_Open = false, m_SdlAudio = false;
    u32 m_Device = 0;
    std::thread m_SilentThread;
    std::mutex m_SilentMu;
    std::condition_variable m_SilentCv;
    bool m_SilentStop = false;
    int m_Pass = 480;
    int m_Rate = 0, m_Channels = 0;
    Voice* m_Master = nullptr;
    Voice* m_Head = nullptr; // sorted by stage, then creation
    u64 m_NextOrder = 0;
    std::vector<float> m_Out; // last pass, interleaved master frames
    int m_OutLeft = 0;        // frames of out_ not yet handed out
    std::atomic<u64> m_Passes{0};
    Limiter m_Limiter;
};

float LimitFrames(const float* in, float* out, std::size_t frames, int channels, Limiter& limiter);

} // namespace JxHost::Audio
