/*
 * Mixes a graph of voices into interleaved float output. Source voices read frames from queued
 * buffers, resample them by linear interpolation and add them to the inputs of their targets;
 * submixes filter and reverberate what has gathered there and send it on; the master scales the
 * sum and limits it. The voice list is sorted by stage, so one walk reaches a voice after those
 * that feed it. Work is done in passes of fixed length, driven by the SDL callback, by Render or
 * by a silent timer thread. One mutex keeps passes apart from changes to voices and queues.
 */
#include "host/audio/mixer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define JX_HOST_AUDIO_MXCSR 1
#endif

namespace JxHost::Audio
{

namespace
{

// Ratios are fixed point with 20 fractional bits, so 1.5 is held as 1572864.
constexpr u64 kRatioOne = 1u << 20; // frequency ratio resolution

// Flushes denormals to zero for the duration of a pass.
class DenormalGuard
{
public:
    DenormalGuard()
    {
#ifdef JX_HOST_AUDIO_MXCSR
        // The control register belongs to the thread, and Render runs on its caller's thread, so
        // the old mode is put back at the end. Decaying filter and reverb tails would otherwise
        // reach denormals, which are slow to compute with.
        m_Saved = _mm_getcsr();
        _mm_setcsr(m_Saved | 0x8040u); // FTZ | DAZ
#endif
    }
    ~DenormalGuard()
    {
#ifdef JX_HOST_AUDIO_MXCSR
        _mm_setcsr(m_Saved);
#endif
    }

private:
    unsigned m_Saved = 0;
};

// One row per destination channel, one column per source channel. Mono goes at full gain to the
// first two destinations; other layouts map channel to channel, so 6 into 2 keeps only channels 0
// and 1, and 2 into 6 leaves four silent.
void DefaultMatrix(int src, int dst, float* m)
{
    std::fill(m, m + 64, 0.0f);
    if (src == 1)
    {
        m[0] = 1.0f;
        if (dst > 1)
            m[1 * src + 0] = 1.0f;
        return;
    }
    for (int i = 0; i < src && i < dst; ++i)
        m[i * src + i] = 1.0f;
}

// Whole-matrix mixing for the common channel pairs when no gain ramps:
// every frame once, all destination channels together.
template <int SC, int DC> void MixDense(const float* g, const float* __restrict x, float* __restrict y, int frames)
{
    // Both channel counts are compile-time constants, so the two inner loops have fixed lengths
    // that the compiler can unroll.
    for (int n = 0; n < frames; ++n)
    {
        const float* xn = x + n * SC;
        float* yn = y + n * DC;
        for (int d = 0; d < DC; ++d)
        {
            float acc = 0.0f;
            for (int c = 0; c < SC; ++c)
                acc += xn[c] * g[d * SC + c];
            yn[d] += acc;
        }
    }
}

} // namespace

// Handles a send whose gains are the same as in the last pass. On false neither the output nor
// m_Prev has been touched, so the caller's general path can still ramp from the old gains; on true
// the send is finished.
bool Mixer::MixFixed(Voice::SendSlot& s, float vol, bool primed, int sc, int dc, const float* x, float* y, int frames)
{
    float g[64];
    const int n = sc * dc;
    for (int k = 0; k < n; ++k)
    {
        // The exact comparison works because the general path stores the very same product, so
        // unchanged settings give bit-equal gains.
        g[k] = vol * s.m_Matrix[k];
        if (primed && g[k] != s.m_Prev[k])
            return false; // ramps take the general path
    }
    using Fn = void (*)(const float*, const float*, float*, int);
    Fn fn = nullptr;
    if (sc == 1 && dc == 1)
        fn = &MixDense<1, 1>;
    else if (sc == 1 && dc == 2)
        fn = &MixDense<1, 2>;
    else if (sc == 1 && dc == 6)
        fn = &MixDense<1, 6>;
    else if (sc == 2 && dc == 2)
        fn = &MixDense<2, 2>;
    else if (sc == 2 && dc == 6)
        fn = &MixDense<2, 6>;
    else if (sc == 6 && dc == 2)
        fn = &MixDense<6, 2>;
    else if (sc == 6 && dc == 6)
        fn = &MixDense<6, 6>;
    if (!fn)
        return false;
    bool any = false;
    for (int k = 0; k < n; ++k)
    {
        // Stored even when the mixing below is skipped for all-zero gains, so that a later rise
        // ramps up from zero.
        s.m_Prev[k] = g[k];
        any |= g[k] != 0.0f;
    }
    if (any)
        fn(g, x, y, frames);
    return true;
}

namespace
{
} // namespace

// Turns a cutoff into the coefficient 2 * sin(pi * c / rate) that the submix filter uses; a result
// of 1 means no filtering.
float LowPassCoefficient(float hz, int rate)
{
    // Written as a negated range so that a NaN cutoff also ends up as no filtering.
    if (!(hz > 0.00001f && hz < 20000.0f) || rate <= 0)
        return 1.0f;
    // Maps 20000 Hz to a sixth of the rate, where the coefficient reaches 1. At a rate of 48000,
    // 10000 Hz gives c = 4000 and a coefficient of about 0.518.
    const float c = static_cast<float>(rate / 6) * (hz / 20000.0f);
    if (6.0f * c >= static_cast<float>(rate))
        return 1.0f;
    return 2.0f * std::sin(3.14159265358979f * c / static_cast<float>(rate));
}

// ---------------------------------------------------------------- Voice

Voice::~Voice() = default;

// The lock makes the change land between two passes. The gain does not jump: the next pass that
// processes the voice ramps to the new value from the one it last used.
void Voice::SetVolume(float v)
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    m_Volume = v;
}

float Voice::GetVolume() const
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    return m_Volume;
}

bool Voice::SetOutputMatrix(Voice* dest, int srcCh, int dstCh, const float* m)
{
    // Eight by eight is the most a send's matrix is cleared and filled for.
    if (!m || srcCh < 1 || dstCh < 1 || srcCh > 8 || dstCh > 8)
        return false;
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    SendSlot* slot = nullptr;
    if (!dest)
    {
        // Without a destination the call is accepted only when exactly one send still has a
        // target; sends whose target was destroyed do not count.
        int live = 0;
        for (auto& s : m_Sends)
            if (s.m_Target)
            {
                slot = &s;
                ++live;
            }
        if (live != 1)
            return false;
    }
    else
    {
        for (auto& s : m_Sends)
            if (s.m_Target == dest)
            {
                slot = &s;
                break;
            }
    }
    // The matrix must match the channel counts fixed at creation, since mixing indexes it by them.
    // A mismatch leaves the old matrix in place.
    if (!slot || srcCh != m_OutChannels || dstCh != slot->m_DstCh)
        return false;
    std::copy(m, m + srcCh * dstCh, slot->m_Matrix);
    return true;
}

bool Voice::SetLowPass(float f, float oneOverQ)
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    if (!m_HasFilter)
        return false;
    // Values of 1 and above, and NaN, switch the filter off, as ProcessVoice skips it at 1.
    // Clearing its memory lets a later cutoff start from silence instead of from an old signal.
    if (!(f < 1.0f))
    {
        f = 1.0f;
        std::fill(m_FiltLow, m_FiltLow + 8, 0.0f);
        std::fill(m_FiltBand, m_FiltBand + 8, 0.0f);
    }
    if (f < 0.0f)
        f = 0.0f;
    m_FiltF = f;
    m_FiltQ = oneOverQ;
    return true;
}

bool Voice::SetEffectEnabled(bool on)
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    if (!m_Reverb)
        return false;
    // Only a change from off to on clears the reverb, dropping a tail left from before; enabling
    // it again while it runs leaves the tail sounding.
    if (on && !m_EffectOn)
        m_Reverb->Clear();
    m_EffectOn = on;
    return true;
}

bool Voice::SetReverbParams(const ReverbParams& p)
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    if (!m_Reverb)
        return false;
    m_Reverb->SetParams(p);
    return true;
}

// ---------------------------------------------------------------- SourceVoice

bool SourceVoice::Submit(const Buffer& b)
{
    // The checks run before the lock is taken, as they need only the arguments and the fixed
    // format. The queue stores the data pointer, not the samples, so the caller must keep the
    // bytes alive until the entry has left the queue.
    if (!b.m_Data || b.m_Bytes == 0)
        return false;
    const u32 frames = FrameCount(m_Fmt, b.m_Bytes);
    if (frames == 0 || b.m_PlayBegin >= frames)
        return false;
    // A length of zero means up to the end. With 1000 frames and a begin of 200, length 0 ends at
    // 1000, while length 900 would end at 1100 and is refused. The 64-bit sum cannot wrap.
    const u64 end64 = b.m_PlayLength ? static_cast<u64>(b.m_PlayBegin) + b.m_PlayLength : frames;
    if (end64 > frames)
        return false;
    Entry e;
    e.m_Buffer = b;
    e.m_Frames = frames;
    e.m_PlayEnd = static_cast<u32>(end64);
    e.m_Cur = b.m_PlayBegin;
    if (b.m_LoopCount > 0)
    {
        const u64 le = b.m_LoopLength ? static_cast<u64>(b.m_LoopBegin) + b.m_LoopLength : e.m_PlayEnd;
        // The loop must hold at least one frame, end within the played range and end after the
        // play begin; it may start before the play begin, which the first jump back then reaches.
        if (b.m_LoopBegin >= le || le > e.m_PlayEnd || le <= b.m_PlayBegin)
            return false;
        e.m_LoopBegin = b.m_LoopBegin;
        e.m_LoopEnd = static_cast<u32>(le);
        e.m_LoopsLeft = b.m_LoopCount;
    }
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    if (m_Count >= kMaxQueued)
        return false;
    // The queue is a ring: m_Head is the entry being played and new ones go m_Count places after
    // it.
    m_Queue[(m_Head + m_Count) % kMaxQueued] = e;
    ++m_Count;
    // With new data queued, running dry again means waiting for more, not the end of a stream.
    m_AfterEos = false;
    return true;
}

void SourceVoice::Start()
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    m_Running = true;
}

void SourceVoice::Stop()
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    m_Running = false;
}

void SourceVoice::ExitLoop()
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    if (m_Count == 0)
        return;
    Entry& e = m_Queue[m_Head];
    // Nothing to leave when the passes are used up or an exit is already under way.
    if (e.m_LoopsLeft == 0 || e.m_Exit)
        return;
    e.m_Exit = true;
    // The frame being played (A) may still be the last of a loop pass while
    // the interpolation has already read the loop start ahead (B). The next
    // pass through the loop has not begun: take the jump back, so play leaves
    // the loop at the end of this one.
    if (m_HasB && m_WrapB && !m_PhantomB)
    {
        m_HasB = m_WrapB = false;
        m_LastInHead = true; // A is the loop's last frame, just before cur
        // Play goes on with the frame after the loop. If the loop ends where play ends, the next
        // Fetch pops this entry and moves to the following buffer.
        e.m_Cur = e.m_LoopEnd;
        // Gives back the pass that Fetch took off when it jumped.
        if (e.m_LoopsLeft != kLoopForever)
            ++e.m_LoopsLeft;
    }
}

void SourceVoice::SetFrequencyRatio(float r)
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    // The negated test also turns NaN into the lowest ratio.
    if (!(r >= 1.0f / 1024.0f))
        r = 1.0f / 1024.0f;
    if (r > m_MaxRatio)
        r = m_MaxRatio;
    m_Ratio = r;
    // A source frame is m_One units long, which is kRatioOne times the output rate, so the step is
    // the ratio times the source rate. A 44100 Hz source on a 48000 Hz master moves 0.91875 frames
    // per output frame at ratio 1, in exact integers that do not drift.
    m_Step = static_cast<u64>(static_cast<double>(r) * kRatioOne + 0.5) * static_cast<u64>(m_Fmt.m_Rate);
}

float SourceVoice::GetFrequencyRatio() const
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    return m_Ratio;
}

// The played count follows the play position, not the reading, so it can lag behind frames already
// fetched for interpolation. The queued count includes the buffer being played.
SourceState SourceVoice::GetState() const
{
    std::lock_guard<std::mutex> l(m_Mixer->m_Mu);
    SourceState s;
    s.m_Queued = static_cast<u32>(m_Count);
    s.m_FramesPlayed = m_Played;
    s.m_Ended = m_Ended;
    return s;
}

void SourceVoice::PopFront()
{
    if (m_Queue[m_Head].m_Buffer.m_EndOfStream)
    {
        ++m_Ended;
        m_AfterEos = true;
    }
    m_Head = (m_Head + 1) % kMaxQueued;
    --m_Count;
    m_LastInHead = false;
    // The cached ADPCM block is dropped because a later buffer may use the same address and block
    // number with other contents.
    m_CacheBlock = -1;
    m_CacheData = nullptr;
}

// Reads the next source frame, following loops and crossing from one buffer to the next. Returns
// false only when the queue is empty.
bool SourceVoice::Fetch(float* frame)
{
    const int ch = m_Fmt.m_Channels;
    m_FetchedWrap = false;
    while (m_Count > 0)
    {
        Entry& e = m_Queue[m_Head];
        const bool looping = e.m_LoopsLeft != 0 && !e.m_Exit;
        // The jump waits until the frame after the loop end is asked for, so an ExitLoop in
        // between can still prevent it. A loop over 100..200 with a count of 2 plays frames 100 to
        // 199 three times: two jumps back, then on to frame 200.
        if (looping && e.m_Cur == e.m_LoopEnd)
        {
            e.m_Cur = e.m_LoopBegin;
            if (e.m_LoopsLeft != kLoopForever)
                --e.m_LoopsLeft;
            m_FetchedWrap = true;
        }
        if (e.m_Cur >= e.m_PlayEnd)
        {
            PopFront();
            continue;
        }
        const u32 f = e.m_Cur++;
        if (m_Fmt.m_Encoding == Encoding::MsAdpcm)
        {
            const s64 block = f / static_cast<u32>(m_Fmt.m_FramesPerBlock);
            // Neighbouring frames share a block, so it is decoded once and kept until the block
            // number or the data pointer changes.
            if (block != m_CacheBlock || m_CacheData != e.m_Buffer.m_Data)
            {
                const u64 off = static_cast<u64>(block) * m_Fmt.m_BlockAlign;
                const u64 left = e.m_Buffer.m_Bytes - off;
                // The last block may be short: with 600 bytes and a block align of 256, block 2
                // starts at 512 and has 88 bytes left.
                const u32 bytes = static_cast<u32>(std::min<u64>(left, static_cast<u64>(m_Fmt.m_BlockAlign)));
                m_CacheFrames = DecodeAdpcmBlock(m_Fmt, e.m_Buffer.m_Data + off, bytes, m_Cache.data());
                m_CacheBlock = block;
                m_CacheData = e.m_Buffer.m_Data;
            }
            const int idx = static_cast<int>(f % static_cast<u32>(m_Fmt.m_FramesPerBlock));
            for (int c = 0; c < ch; ++c)
                frame[c] = idx < m_CacheFrames ? m_Cache[idx * ch + c] * (1.0f / 32768.0f) : 0.0f;
        }
        else if (m_Fmt.m_Encoding == Encoding::Pcm && m_Fmt.m_Bits == 16)
        {
            const u8* p = e.m_Buffer.m_Data + static_cast<std::size_t>(f) * m_Fmt.m_BlockAlign;
            for (int c = 0; c < ch; ++c)
            {
                const auto v = static_cast<s16>(static_cast<u16>(p[2 * c] | (p[2 * c + 1] << 8)));
                frame[c] = v * (1.0f / 32768.0f);
            }
        }
        else
        {
            ConvertPcmFrame(m_Fmt, e.m_Buffer.m_Data, f, frame);
        }
        // The buffer is done once its last frame is read and no loop jump follows.
        const bool wrap = e.m_LoopsLeft != 0 && !e.m_Exit && e.m_Cur == e.m_LoopEnd;
        // Popping right after the last read, and not at the next one, lets the queue count and the
        // ended count show it at once. A pending loop jump keeps the entry.
        if (!wrap && e.m_Cur >= e.m_PlayEnd)
            PopFront();
        else
            m_LastInHead = true;
        return true;
    }
    return false;
}

template <int C> __attribute__((always_inline)) inline bool SourceVoice::FetchFast(float* frame)
{
    // Common case: 16-bit PCM inside a buffer, away from its loop and play ends.
    if (m_Pcm16 && m_Count > 0)
    {
        Entry& e = m_Queue[m_Head];
        const u32 lim = (e.m_LoopsLeft != 0 && !e.m_Exit) ? e.m_LoopEnd : e.m_PlayEnd;
        // The last frame before the limit is left to Fetch, which alone does the loop jumps and
        // pops. The stride of 2 * C below relies on valid PCM having no padding.
        if (e.m_Cur + 1 < lim)
        {
            const u8* p = e.m_Buffer.m_Data + static_cast<std::size_t>(e.m_Cur) * (2 * C);
            for (int c = 0; c < C; ++c)
                frame[c] = static_cast<s16>(static_cast<u16>(p[2 * c] | (p[2 * c + 1] << 8))) * (1.0f / 32768.0f);
            ++e.m_Cur;
            m_LastInHead = true;
            m_FetchedWrap = false;
            return true;
        }
    }
    return Fetch(frame);
}

template <int C> int SourceVoice::FastRun(int n, int frames, float* out)
{
    // Reads 16-bit frames straight from the head buffer while the position
    // stays clear of its loop or play end; A is the frame last fetched.
    Entry& e = m_Queue[m_Head];
    const u32 lim = (e.m_LoopsLeft != 0 && !e.m_Exit) ? e.m_LoopEnd : e.m_PlayEnd;
    // m_Cur has already moved past A, so A lies one frame before it.
    u32 ia = e.m_Cur - 1;
    if (ia + 2 >= lim)
        return n;
    const u8* base = e.m_Buffer.m_Data;
    const double invOne = 1.0 / static_cast<double>(m_One);
    u64 frac = m_Frac, played = m_Played;
    const u64 step = m_Step, one = m_One;
    auto sample = [](const u8* p, int c)
    { return static_cast<s16>(static_cast<u16>(p[2 * c] | (p[2 * c + 1] << 8))) * (1.0f / 32768.0f); };
    // Interpolation reads ia and ia + 1, and one more frame is kept in reserve: with a limit of
    // 100 the run goes on up to ia = 97, reading 98, and frame 99 is left to the general path.
    while (n < frames && ia + 2 < lim)
    {
        const u8* p = base + static_cast<std::size_t>(ia) * (2 * C);
        float* o = out + n * C;
        if (frac == 0)
        {
            for (int c = 0; c < C; ++c)
                o[c] = sample(p, c);
        }
        else
        {
            const float t = static_cast<float>(static_cast<double>(frac) * invOne);
            for (int c = 0; c < C; ++c)
            {
                const float a = sample(p, c), b = sample(p + 2 * C, c);
                o[c] = a + (b - a) * t;
            }
        }
        frac += step;
        while (frac >= one)
        {
            frac -= one;
            ++played;
            ++ia;
        }
        ++n;
    }
    m_Frac = frac;
    m_Played = played;
    // Hand the window back to the general path: the next frame to fetch is A
    // (frames past a loop or play end are skipped after the jump or pop).
    e.m_Cur = ia < lim ? ia : lim;
    // One large step can carry ia past the limit. With a limit of 100 and ia at 105, m_Cur stops
    // at 100 and the other 5 frames are skipped through Fetch, which follows the loop or the next
    // buffer.
    m_Skip = ia - e.m_Cur;
    m_HasA = m_HasB = m_PhantomB = false;
    m_WrapB = false;
    m_LastInHead = false;
    return n;
}

// Fills the work buffer with resampled frames. A is the frame at or just before the play position,
// B the one after it, m_Frac the distance from A in units of m_One, and m_Skip the frames still to
// be passed over. They all last from pass to pass, so a run goes on seamlessly.
template <int C> void SourceVoice::ProduceT(int frames)
{
    const int ch = C;
    float* out = m_Work.data();
    const double invOne = 1.0 / static_cast<double>(m_One);
    for (int n = 0; n < frames; ++n)
    {
        // The fast run finds A at m_Cur - 1, which holds only when A came from the head entry and
        // no B has been read ahead of it.
        if (m_Pcm16 && m_HasA && !m_HasB && m_Skip == 0 && m_LastInHead && m_Count > 0)
        {
            n = FastRun<C>(n, frames, out);
            if (n >= frames)
                break;
        }
        float* o = out + n * ch;
        if (!m_HasA)
        {
            float tmp[8];
            // Skipped frames are really fetched, so that loops and buffer ends on the way are
            // followed. If data runs out, the remaining count waits for the next pass.
            while (m_Skip > 0 && FetchFast<C>(tmp))
                --m_Skip;
            if (m_Skip > 0 || !FetchFast<C>(m_A))
            {
                if (m_AfterEos && m_Count == 0)
                {
                    // Ended: steps past the last frame consumed nothing, and a new
                    // stream starts on its own first frame.
                    m_Played -= m_Skip;
                    m_Frac = m_Skip = 0;
                }
                std::fill(o, out + frames * ch, 0.0f); // starved or ended: silence
                return;
            }
            m_HasA = true;
        }
        // B is read only when the position lies between two frames. When the step equals m_One,
        // m_Frac stays zero and nothing is read ahead.
        if (m_Frac != 0 && !m_HasB)
        {
            if (FetchFast<C>(m_B))
            {
                m_HasB = true;
                m_WrapB = m_FetchedWrap;
            }
            else if (m_AfterEos && m_Count == 0)
            {
                // After the end of a stream a made-up frame of zeros serves as B, so the last
                // frame fades to silence instead of breaking off.
                for (int c = 0; c < ch; ++c)
                    m_B[c] = 0.0f;
                m_HasB = m_PhantomB = true;
            }
            else
            {
                // The position has not moved, so play resumes between the same two frames once
                // more data arrives.
                std::fill(o, out + frames * ch, 0.0f); // starved: wait for data
                return;
            }
        }
        if (m_Frac == 0)
        {
            for (int c = 0; c < ch; ++c)
                o[c] = m_A[c];
        }
        else
        {
            const float t = static_cast<float>(static_cast<double>(m_Frac) * invOne);
            for (int c = 0; c < ch; ++c)
                o[c] = m_A[c] + (m_B[c] - m_A[c]) * t;
        }
        m_Frac += m_Step;
        // One round per whole source frame. From zero with a step of 2.5 frames and no B, the
        // first round drops A, the second raises m_Skip to 1, and 0.5 remains for the next output
        // frame.
        while (m_Frac >= m_One)
        {
            m_Frac -= m_One;
            if (m_HasB && m_PhantomB)
            {
                // The last frame is consumed; the silence after it is not a frame.
                ++m_Played;
                m_HasA = m_HasB = m_PhantomB = false;
                // The rest of the step is thrown away, so a following stream begins exactly on its
                // first frame.
                m_Frac = 0;
                break;
            }
            ++m_Played;
            if (m_HasB)
            {
                for (int c = 0; c < ch; ++c)
                    m_A[c] = m_B[c];
                m_HasB = false;
                m_WrapB = false;
            }
            else if (m_HasA)
            {
                m_HasA = false;
            }
            else
            {
                ++m_Skip;
            }
        }
    }
}

// Turns the channel count into a template argument, which gives the sample loops fixed lengths.
// Valid formats have 1 to 8 channels, so the default case is 8.
void SourceVoice::Produce(int frames)
{
    switch (m_Fmt.m_Channels)
    {
    case 1:
        ProduceT<1>(frames);
        break;
    case 2:
        ProduceT<2>(frames);
        break;
    case 3:
        ProduceT<3>(frames);
        break;
    case 4:
        ProduceT<4>(frames);
        break;
    case 5:
        ProduceT<5>(frames);
        break;
    case 6:
        ProduceT<6>(frames);
        break;
    case 7:
        ProduceT<7>(frames);
        break;
    default:
        ProduceT<8>(frames);
        break;
    }
}

// ---------------------------------------------------------------- Mixer

Mixer::Mixer() = default;

Mixer::~Mixer()
{
    Close();
}

bool Mixer::Open(const MixerOptions& o)
{
    if (m_Open)
        return false;
    m_Opt = o;
    // The pass length sizes the buffers of the voices made from here on, so it is settled before
    // any voice exists.
    m_Pass = std::clamp(o.m_FramesPerPass, 16, 4096);
    // A failed audio start does not fail Open; CreateMaster then runs the silent thread in place
    // of a device.
    if (o.m_Output == Output::Sdl)
        m_SdlAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    m_Open = true;
    return true;
}

DeviceInfo Mixer::QueryDevice()
{
    if (m_Opt.m_Output == Output::Pull)
        return m_Opt.m_PullDevice;
    DeviceInfo d;
    if (m_SdlAudio)
    {
        SDL_AudioSpec spec;
        std::memset(&spec, 0, sizeof spec);
        if (SDL_GetAudioDeviceSpec(0, 0, &spec) == 0)
        {
            d.m_Channels = spec.channels;
            d.m_Rate = spec.freq;
        }
    }
    // Stereo at 48000 Hz stands in for whatever the query could not tell.
    if (d.m_Channels <= 0)
        d.m_Channels = 2;
    if (d.m_Rate <= 0)
        d.m_Rate = 48000;
    d.m_HasLfe = d.m_Channels >= 6;
    return d;
}

// Keeps the list sorted by stage, then by order of creation. Sources have stage -1 and come first,
// the master has INT_MAX and comes last, so inputs are complete by the time a voice is processed.
void Mixer::Link(Voice* v)
{
    v->m_Order = m_NextOrder++;
    Voice* prev = nullptr;
    Voice* cur = m_Head;
    while (cur && (cur->m_Stage < v->m_Stage || (cur->m_Stage == v->m_Stage && cur->m_Order < v->m_Order)))
    {
        prev = cur;
        cur = cur->m_Next;
    }
    v->m_Prev = prev;
    v->m_Next = cur;
    if (cur)
        cur->m_Prev = v;
    if (prev)
        prev->m_Next = v;
    else
        m_Head = v;
}

void Mixer::Unlink(Voice* v)
{
    if (v->m_Prev)
        v->m_Prev->m_Next = v->m_Next;
    else
        m_Head = v->m_Next;
    if (v->m_Next)
        v->m_Next->m_Prev = v->m_Prev;
    v->m_Prev = v->m_Next = nullptr;
    // Sends that point at the voice are cut here, or a later pass would write into freed memory.
    for (Voice* o = m_Head; o; o = o->m_Next)
        for (auto& s : o->m_Sends)
            if (s.m_Target == v)
                s.m_Target = nullptr;
    if (v == m_Master)
        m_Master = nullptr;
}

// Compares addresses only and does not look into v, so it can be asked about a pointer whose voice
// is already gone.
bool Mixer::HasVoice(const Voice* v) const
{
    for (Voice* o = m_Head; o; o = o->m_Next)
        if (o == v)
            return true;
    return false;
}

Voice* Mixer::CreateMaster(int channels, int rate)
{
    if (!m_Open || channels < 1 || channels > 8 || rate < 8000 || rate > 200000)
        return nullptr;
    {
        std::lock_guard<std::mutex> l(m_Mu);
        if (m_Master)
            return nullptr;
    }
    auto* v = new Voice(this, Voice::Kind::Master);
    v->m_Channels = v->m_OutChannels = channels;
    v->m_Stage = INT_MAX;
    v->m_In.assign(static_cast<std::size_t>(channels) * m_Pass, 0.0f);
    // Allocated before the lock is taken, to keep the locked part short. That leaves a gap in
    // which another thread may create a master, hence the second check below.
    std::vector<float> out(static_cast<std::size_t>(channels) * m_Pass, 0.0f);
    {
        std::lock_guard<std::mutex> l(m_Mu);
        if (m_Master)
        {
            delete v;
            return nullptr;
        }
        m_Channels = channels;
        m_Rate = rate;
        m_Limiter.Reset(rate);
        // The old buffer moves into the local vector and is freed after the lock is released.
        m_Out.swap(out);
        m_OutLeft = 0;
        m_Master = v;
        Link(v);
    }
    if (m_Opt.m_Output == Output::Sdl)
    {
        if (m_SdlAudio)
        {
            SDL_AudioSpec want, have;
            std::memset(&want, 0, sizeof want);
            want.freq = rate;
            want.format = AUDIO_F32SYS;
            want.channels = static_cast<Uint8>(channels);
            want.samples = static_cast<Uint16>(m_Pass);
            want.callback = &Mixer::SdlCallback;
            want.userdata = this;
            // No allow-change flags: SDL converts to whatever the hardware takes.
            m_Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
        if (m_Device)
        {
            // SDL opens a device paused, so callbacks begin only here, with the master already
            // linked.
            SDL_PauseAudioDevice(m_Device, 0);
        }
        else
        {
            m_SilentStop = false;
            // Without a device this thread runs passes at real-time pace and discards their
            // output, so queues still drain and played counts still advance.
            m_SilentThread = std::thread(
                [this]
                {
                    using clock = std::chrono::steady_clock;
                    const auto period = std::chrono::nanoseconds(1000000000LL * m_Pass / m_Rate);
                    auto next = clock::now();
                    for (;;)
                    {
                        // Each deadline builds on the previous one, so a late wake-up does not add
                        // up over time. A pass of 480 frames at 48000 Hz is due every 10 ms.
                        next += period;
                        {
                            std::unique_lock<std::mutex> l(m_SilentMu);
                            if (m_SilentCv.wait_until(l, next, [this] { return m_SilentStop; }))
                                break;
                        }
                        const auto now = clock::now();
                        if (now - next > std::chrono::milliseconds(200))
                            next = now; // fell far behind
                        std::lock_guard<std::mutex> l(m_Mu);
                        PassLocked();
                        m_OutLeft = 0;
                    }
                });
        }
    }
    return v;
}

Voice* Mixer::CreateSubmix(const SubmixDesc& d)
{
    if (d.m_InChannels < 1 || d.m_InChannels > 8 || d.m_Stage < 0 || d.m_Stage == INT_MAX)
        return nullptr;
    // The reverb is only accepted on a submix with stereo input and output.
    if (d.m_Reverb && (d.m_InChannels != 2 || d.m_EffectOutChannels != 2))
        return nullptr;
    int rate;
    {
        std::lock_guard<std::mutex> l(m_Mu);
        if (!m_Master)
            return nullptr;
        // The rate is copied out so that the reverb can be built without holding the lock; the
        // master is therefore checked again below.
        rate = m_Rate;
    }
    auto* v = new Voice(this, Voice::Kind::Submix);
    v->m_Channels = d.m_InChannels;
    v->m_OutChannels = d.m_InChannels;
    v->m_Stage = d.m_Stage;
    v->m_HasFilter = d.m_UseFilter;
    v->m_In.assign(static_cast<std::size_t>(d.m_InChannels) * m_Pass, 0.0f);
    if (d.m_Reverb)
    {
        v->m_Reverb = std::make_unique<Reverb>(rate);
        v->m_EffectOn = d.m_EffectEnabled;
    }
    // An empty list of sends means a single send to the master.
    v->m_Sends.resize(d.m_Sends.empty() ? 1 : d.m_Sends.size());
    std::lock_guard<std::mutex> l(m_Mu);
    bool ok = m_Master != nullptr;
    for (std::size_t i = 0; ok && i < v->m_Sends.size(); ++i)
    {
        Voice* t = d.m_Sends.empty() ? m_Master : d.m_Sends[i].m_Target;
        // HasVoice comes before the first look into the target. A submix target must have a
        // strictly later stage, which rules out cycles and makes sure its input is complete before
        // it is processed.
        if (!t || !HasVoice(t) || t->m_Kind == Voice::Kind::Source ||
            (t->m_Kind == Voice::Kind::Submix && t->m_Stage <= d.m_Stage))
        {
            ok = false;
            break;
        }
        auto& s = v->m_Sends[i];
        s.m_Target = t;
        s.m_UseFilter = d.m_Sends.empty() ? false : d.m_Sends[i].m_UseFilter;
        s.m_DstCh = t->m_Channels;
        DefaultMatrix(v->m_OutChannels, s.m_DstCh, s.m_Matrix);
    }
    if (!ok)
    {
        delete v; // never linked; frees outside any pass (no pass can see it)
        return nullptr;
    }
    Link(v);
    return v;
}

SourceVoice* Mixer::CreateSource(const WaveFormat& f, float maxRatio, const std::vector<Send>& sends, bool music)
{
    if (!IsValidFormat(f))
        return nullptr;
    auto* v = new SourceVoice(this);
    v->m_Fmt = f;
    v->m_Music = music;
    v->m_Pcm16 = f.m_Encoding == Encoding::Pcm && f.m_Bits == 16;
    v->m_Channels = v->m_OutChannels = f.m_Channels;
    // Below the lowest submix stage, so a source may feed any submix without a check of stages.
    v->m_Stage = -1;
    v->m_MaxRatio = std::clamp(maxRatio, 1.0f / 1024.0f, 1024.0f);
    v->m_Work.assign(static_cast<std::size_t>(f.m_Channels) * m_Pass, 0.0f);
    // Room for one whole decoded block, the unit in which Fetch decodes.
    if (f.m_Encoding == Encoding::MsAdpcm)
        v->m_Cache.assign(static_cast<std::size_t>(f.m_FramesPerBlock) * f.m_Channels, 0);
    v->m_Sends.resize(sends.empty() ? 1 : sends.size());
    std::lock_guard<std::mutex> l(m_Mu);
    bool ok = m_Master != nullptr;
    for (std::size_t i = 0; ok && i < v->m_Sends.size(); ++i)
    {
        Voice* t = sends.empty() ? m_Master : sends[i].m_Target;
        if (!t || !HasVoice(t) || t->m_Kind == Voice::Kind::Source)
        {
            ok = false;
            break;
        }
        auto& s = v->m_Sends[i];
        s.m_Target = t;
        s.m_UseFilter = sends.empty() ? false : sends[i].m_UseFilter;
        s.m_DstCh = t->m_Channels;
        DefaultMatrix(v->m_OutChannels, s.m_DstCh, s.m_Matrix);
    }
    if (!ok)
    {
        delete v;
        return nullptr;
    }
    // Set under the lock, when a master and its rate are known to exist. The step is that of ratio
    // 1.
    v->m_One = kRatioOne * static_cast<u64>(m_Rate);
    v->m_Step = kRatioOne * static_cast<u64>(f.m_Rate);
    Link(v);
    return v;
}

// Must be called without holding m_Mu: closing the device and joining the thread both wait for a
// pass that may itself be waiting for that mutex.
void Mixer::StopOutput()
{
    if (m_Device)
    {
        SDL_CloseAudioDevice(m_Device); // waits for a running callback
        m_Device = 0;
    }
    if (m_SilentThread.joinable())
    {
        {
            // Set under the thread's own mutex, so the change cannot fall between its test of the
            // flag and its going to sleep.
            std::lock_guard<std::mutex> l(m_SilentMu);
            m_SilentStop = true;
        }
        m_SilentCv.notify_all();
        m_SilentThread.join();
    }
}

void Mixer::Destroy(Voice* v)
{
    if (!v)
        return;
    bool isMaster;
    {
        std::lock_guard<std::mutex> l(m_Mu);
        if (!HasVoice(v))
            return;
        isMaster = v == m_Master;
    }
    if (isMaster)
        StopOutput(); // outside the lock: the callback takes it
    {
        std::lock_guard<std::mutex> l(m_Mu);
        // Looked up again, because another thread may have destroyed the voice while the lock was
        // released.
        if (!HasVoice(v))
            return;
        Unlink(v);
    }
    // Once unlinked the voice is out of reach of the passes, so it can be freed without holding up
    // the mixing.
    delete v;
}

// Stops the output first, then detaches the whole list under the lock and frees it. The mixer owns
// its voices, so pointers handed out earlier are dead after this.
void Mixer::Close()
{
    StopOutput();
    Voice* list;
    {
        std::lock_guard<std::mutex> l(m_Mu);
        list = m_Head;
        m_Head = nullptr;
        m_Master = nullptr;
    }
    while (list)
    {
        Voice* n = list->m_Next;
        delete list;
        list = n;
    }
    if (m_SdlAudio)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_SdlAudio = false;
    }
    m_Open = false;
}

void Mixer::SdlCallback(void* user, u8* stream, int len)
{
    auto* m = static_cast<Mixer*>(user);
    std::lock_guard<std::mutex> l(m->m_Mu);
    // len is in bytes, with 4 per float sample.
    const int frames = m->m_Channels > 0 ? len / (4 * m->m_Channels) : 0;
    m->RenderLocked(reinterpret_cast<float*>(stream), frames);
}

bool Mixer::Render(float* out, int frames)
{
    if (m_Opt.m_Output != Output::Pull || !out || frames < 0)
        return false;
    std::lock_guard<std::mutex> l(m_Mu);
    if (!m_Master)
        return false;
    RenderLocked(out, frames);
    return true;
}

// Serves requests of any length from fixed passes; m_OutLeft counts the frames at the end of m_Out
// not yet handed out. With a pass of 480 and nothing left, a request for 700 takes 480, runs a
// second pass, takes 220 and leaves 260 for the next call. The caller holds m_Mu.
void Mixer::RenderLocked(float* out, int frames)
{
    const int ch = m_Channels;
    while (frames > 0)
    {
        if (m_OutLeft == 0)
        {
            PassLocked();
            m_OutLeft = m_Pass;
        }
        const int n = std::min(frames, m_OutLeft);
        std::memcpy(out, m_Out.data() + static_cast<std::size_t>(m_Pass - m_OutLeft) * ch, sizeof(float) * n * ch);
        out += n * ch;
        frames -= n;
        m_OutLeft -= n;
    }
}

void Limiter::Reset(int rate)
{
    m_Reduction = 0.0f;
    m_Hold = 0;
    m_HoldFrames = int(kHoldSeconds * float(rate));
    // The share of the reduction given back per frame, chosen so that it decays exponentially with
    // the release time as its time constant.
    m_Release = 1.0f - std::exp(-1.0f / (kReleaseSeconds * float(rate)));
}

// Lowers the gain at once when a peak would pass full scale, holds it, then lets it recover. The
// channels of a frame share one gain, which keeps their balance. Input and output may be the same
// buffer, as in PassLocked, since the peak is taken before the frame is written. Returns the final
// gain.
float LimitFrames(const float* in, float* out, std::size_t frames, int channels, Limiter& limiter)
{
    // The gain is kept as its distance below 1, which shrinks by a share
    // each frame (kept as the gain itself, the last steps would round away
    // and leave it short of 1 for good).
    float reduction = limiter.m_Reduction;
    for (std::size_t f = 0; f < frames; ++f)
    {
        const float* x = in + f * std::size_t(channels);
        float* y = out + f * std::size_t(channels);
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::fabs(x[c]));
        // A peak of 2 gives a reduction of 0.5 and one of 4 gives 0.75, so the peak lands on 1.
        if (peak * (1.0f - reduction) > 1.0f)
            reduction = 1.0f - 1.0f / peak;
        // While limited peaks stay near full scale the hold starts over, so the gain does not
        // creep up between the crests of a loud wave.
        if (reduction > 0.0f && peak * (1.0f - reduction) >= 0.999f)
            limiter.m_Hold = limiter.m_HoldFrames;
        else if (limiter.m_Hold > 0)
            --limiter.m_Hold;
        else if (reduction > 0.0f)
        {
            reduction *= 1.0f - limiter.m_Release;
            // A share of the rest never quite reaches zero, so a tiny remainder is cut off and the
            // gain returns to exactly 1.
            reduction = reduction < 1e-7f ? 0.0f : reduction;
        }
        const float gain = 1.0f - reduction;
        for (int c = 0; c < channels; ++c)
        {
            const float v = x[c] * gain;
            // What rounding leaves past full scale is clamped; a sample that
            // is not a number goes out silent.
            y[c] = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : (v == v ? v : 0.0f));
        }
    }
    limiter.m_Reduction = reduction;
    return 1.0f - reduction;
}

void Mixer::PassLocked()
{
    DenormalGuard denormals;
    // Inputs are cleared before the first voice runs, because sends add to them.
    for (Voice* v = m_Head; v; v = v->m_Next)
        if (!v->m_In.empty())
            std::fill(v->m_In.begin(), v->m_In.end(), 0.0f);
    for (Voice* v = m_Head; v; v = v->m_Next)
        ProcessVoice(v);
    if (m_Master)
    {
        const float g = m_Master->m_Volume;
        const std::size_t n = m_Out.size();
        const float* in = m_Master->m_In.data();
        float* o = m_Out.data();
        for (std::size_t i = 0; i < n; ++i)
            o[i] = in[i] * g;
        LimitFrames(o, o, n / std::size_t(m_Channels), m_Channels, m_Limiter);
    }
    else
    {
        std::fill(m_Out.begin(), m_Out.end(), 0.0f);
    }
    m_Passes.fetch_add(1, std::memory_order_relaxed);
}

// Runs one voice for a pass and adds its result to the inputs of its targets. The master has no
// sends and is finished in PassLocked.
void Mixer::ProcessVoice(Voice* v)
{
    if (v->m_Kind == Voice::Kind::Master)
        return;
    const int passFrames = m_Pass;
    float* src;
    if (v->m_Kind == Voice::Kind::Source)
    {
        auto* s = static_cast<SourceVoice*>(v);
        // A stopped source reads nothing, so its queue and position stay where they are.
        if (!s->m_Running)
            return;
        s->Produce(passFrames);
        src = s->m_Work.data();
    }
    else
    {
        src = v->m_In.data();
        const int ch = v->m_Channels;
        if (v->m_HasFilter && v->m_FiltF < 1.0f)
        {
            const float f = v->m_FiltF, q = v->m_FiltQ;
            for (int c = 0; c < ch; ++c)
            {
                // A state-variable low-pass: low and band are its two memories, carried over from
                // pass to pass for each channel, and q damps the band. The result replaces the
                // input in place, so the reverb after it hears the filtered signal.
                float low = v->m_FiltLow[c], band = v->m_FiltBand[c];
                for (int n = 0; n < passFrames; ++n)
                {
                    const float x = src[n * ch + c];
                    low += f * band;
                    const float high = x - low - q * band;
                    band += f * high;
                    src[n * ch + c] = low;
                }
                v->m_FiltLow[c] = low;
                v->m_FiltBand[c] = band;
            }
        }
        if (v->m_Reverb && v->m_EffectOn)
            v->m_Reverb->Process(src, passFrames);
    }
    const int sc = v->m_OutChannels;
    const float vol = v->m_Volume;
    for (auto& s : v->m_Sends)
    {
        Voice* t = s.m_Target;
        if (!t)
            continue;
        const int dc = s.m_DstCh;
        float* __restrict dst = t->m_In.data();
        if (MixFixed(s, vol, v->m_Primed, sc, dc, src, dst, passFrames))
            continue;
        for (int d = 0; d < dc; ++d)
        {
            for (int c = 0; c < sc; ++c)
            {
                const int k = d * sc + c;
                const float g = vol * s.m_Matrix[k];
                // On a voice's first pass there is no earlier gain, so it starts at its full value
                // without a ramp.
                const float p = v->m_Primed ? s.m_Prev[k] : g;
                s.m_Prev[k] = g;
                if (g == 0.0f && p == 0.0f)
                    continue;
                const float* __restrict x = src + c;
                float* __restrict y = dst + d;
                if (g == p)
                {
                    for (int n = 0; n < passFrames; ++n)
                        y[n * dc] += x[n * sc] * g;
                }
                else
                {
                    // The ramp ends exactly on the new gain: from 0.5 to 1 over 100 frames the
                    // step is 0.005, the first frame gets 0.505 and the last 1.
                    const float step = (g - p) / static_cast<float>(passFrames);
                    for (int n = 0; n < passFrames; ++n)
                        y[n * dc] += x[n * sc] * (p + step * static_cast<float>(n + 1));
                }
            }
        }
    }
    v->m_Primed = true;
}

} // namespace JxHost::Audio
