// Mixer in pull mode: routing, buffer queues, resampling, alignment, filter,
// and no allocation while mixing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "host/audio/tests/support/audio_test_util.h"

// Counting allocation hook for this test program.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocs{0};
// Replacing the global allocation functions makes every ordinary new in this test program count,
// including those inside the mixer and the standard containers. AllocatesNothingWhileMixing reads
// the counter before and after its renders, so only the difference matters.
void* operator new(std::size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory and throw, so a zero-byte
    // request asks for one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Forwarding to the scalar form counts an array allocation once and keeps malloc as the one source
// of memory.
void* operator new[](std::size_t n)
{
    return operator new(n);
}
// The deletes have to be replaced together with the news, because the memory comes from malloc and
// must go back through free. Frees are not counted.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace JxHost::Audio;
using namespace JxHost::Audio::TestSupport;

namespace
{

constexpr float kFL = 0, kFR = 1, kC = 2, kLFE = 3, kRL = 4, kRR = 5;

// The sound world's 6 -> 2 downmix: L = FL + C + RL, R = FR + C + RR.
const float kDown62[12] = {1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1};
// Rows are destination channels and columns are source channels, as in kDown62, whose first six
// values build the left output. The identity carries each of the six channels straight through
// when the output also has six.
const float kIdent6[36] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                           0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};

// m_Levels holds one gain for each speaker of the six-channel submix, and only the first
// m_OutChannels values of m_Expect are compared. For mono_front_rear_to_stereo the left output is
// 0.5 · 1 + 0.5 · 0.5 = 0.75. The levels are sums of binary fractions, which floats hold exactly,
// so the test can compare with EXPECT_EQ.
struct RouteCase
{
    const char* m_Name;
    int m_SrcChannels;
    float m_Levels[6]; // FL, FR, C, LFE, RL, RR
    int m_OutChannels;
    float m_Expect[6];
};

// Mono holds 0.5; stereo holds L 0.25, R 0.125. Source matrices follow the
// sound world's rows (stereo: FL←L, FR←R, C, LFE←L+R, RL←L, RR←R).
const RouteCase kRoutes[] = {
    {"mono_centre_to_stereo", 1, {0, 0, 1, 0, 0, 0}, 2, {0.5f, 0.5f}},
    {"mono_lfe_to_stereo_lost", 1, {0, 0, 0, 1, 0, 0}, 2, {0, 0}},
    {"mono_lfe_to_51", 1, {0, 0, 0, 1, 0, 0}, 6, {0, 0, 0, 0.5f, 0, 0}},
    {"mono_front_rear_to_stereo", 1, {1, 0, 0, 0, 0.5f, 0}, 2, {0.75f, 0}},
    {"mono_all_to_51", 1, {1, 0.5f, 0.25f, 1, 0.5f, 1}, 6, {0.5f, 0.25f, 0.125f, 0.5f, 0.25f, 0.5f}},
    {"stereo_all_to_51", 2, {1, 1, 1, 1, 1, 1}, 6, {0.25f, 0.125f, 0.375f, 0.375f, 0.25f, 0.125f}},
    {"stereo_all_to_stereo", 2, {1, 1, 1, 1, 1, 1}, 2, {0.875f, 0.625f}},
    {"stereo_centre_to_stereo", 2, {0, 0, 1, 0, 0, 0}, 2, {0.375f, 0.375f}},
};

// The bool picks the submix that the source feeds: true for the filtered one, false for the main
// one. Both have to give the same levels.
class Routing : public ::testing::TestWithParam<std::tuple<RouteCase, bool>>
{
};

TEST_P(Routing, SecondPassHasExactLevels)
{
    const RouteCase& rc = std::get<0>(GetParam());
    const bool filtered = std::get<1>(GetParam());
    auto m = PullMixer(rc.m_OutChannels);
    const int oc = rc.m_OutChannels;
    // The world's graph: filtered submix (stage 2) and main submix (stage 0).
    SubmixDesc fd = MakeSubmix(6, 2);
    // The filter is enabled but SetLowPass is never called, so it stays open and must not change
    // the level. That is why one expected row serves both routes.
    fd.m_UseFilter = true;
    Voice* filt = m->CreateSubmix(fd);
    Voice* main = m->CreateSubmix(MakeSubmix(6, 0));
    ASSERT_TRUE(filt && main);
    // A null target stands for the voice's single output, so no pointer to the destination is
    // needed. The matrix size must match both ends: 6 sources by oc destinations.
    for (Voice* v : {filt, main})
        ASSERT_TRUE(v->SetOutputMatrix(nullptr, 6, oc, oc == 6 ? kIdent6 : kDown62));
    Voice* target = filtered ? filt : main;

    std::vector<s16> pcm;
    // 960 frames cover the two pulls of 480 below. A constant signal makes every frame comparable:
    // 16384 / 32768 = 0.5, 8192 gives 0.25 and 4096 gives 0.125.
    for (int i = 0; i < 960; ++i)
    {
        if (rc.m_SrcChannels == 1)
        {
            pcm.push_back(16384);
        }
        else
        {
            pcm.push_back(8192);
            pcm.push_back(4096);
        }
    }
    auto bytes = Bytes16(pcm);
    SourceVoice* s = m->CreateSource(Pcm16(rc.m_SrcChannels, 48000), 2.0f, {{target, false}}, false);
    ASSERT_TRUE(s);
    float mat[12] = {};
    const float* lev = rc.m_Levels;
    if (rc.m_SrcChannels == 1)
    {
        for (int d = 0; d < 6; ++d)
            mat[d] = lev[d];
    }
    else
    {
        const float rows[6][2] = {{lev[0], 0},      {0, lev[1]}, {lev[2], lev[2]},
                                  {lev[3], lev[3]}, {lev[4], 0}, {0, lev[5]}};
        // The matrix is flattened as destination · source channels + source. With all levels at 1
        // the centre row gives 0.25 + 0.125 = 0.375, and the stereo downmix then makes the left
        // output 0.25 + 0.375 + 0.25 = 0.875.
        for (int d = 0; d < 6; ++d)
            mat[2 * d] = rows[d][0], mat[2 * d + 1] = rows[d][1];
    }
    ASSERT_TRUE(s->SetOutputMatrix(target, rc.m_SrcChannels, 6, mat));
    ASSERT_TRUE(s->Submit(Whole(bytes)));
    s->Start();
    // The first 480 frames are thrown away, so the comparison sees only the second pass. The step
    // of 97 then checks frames 0, 97, 194, 291 and 388.
    Pull(*m, 480, oc);
    auto out = Pull(*m, 480, oc);
    for (int n = 0; n < 480; n += 97)
        for (int c = 0; c < oc; ++c)
            EXPECT_EQ(out[n * oc + c], rc.m_Expect[c]) << "frame " << n << " ch " << c;
}

// Eight routes times two targets make 16 cases. The suffix is needed because both targets share
// the route's name and test names must be unique. The Table prefix keeps these apart from the
// plain Routing tests below.
INSTANTIATE_TEST_SUITE_P(Table, Routing, ::testing::Combine(::testing::ValuesIn(kRoutes), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).m_Name) +
                                    (std::get<1>(info.param) ? "_filtered" : "_main");
                         });

TEST(Routing, ReverbSendLandsOnReverbInput)
{
    // Effect disabled: the reverb submix passes its input through.
    for (int srcCh : {1, 2})
    {
        auto m = PullMixer(2);
        Voice* rev = m->CreateSubmix(MakeReverb(false));
        Voice* main = m->CreateSubmix(MakeSubmix(6, 1));
        ASSERT_TRUE(rev && main);
        std::vector<s16> pcm(960 * srcCh, 16384);
        if (srcCh == 2)
            for (int i = 0; i < 960; ++i)
                pcm[2 * i + 1] = 8192;
        auto bytes = Bytes16(pcm);
        SourceVoice* s = m->CreateSource(Pcm16(srcCh, 48000), 2.0f, {{main, false}, {rev, true}}, false);
        ASSERT_TRUE(s);
        // Twelve zeros fit the stereo case of 2 by 6, and mono uses the first six. Silencing the
        // main path leaves the reverb send as the only thing heard at the output.
        const float zero[12] = {};
        ASSERT_TRUE(s->SetOutputMatrix(main, srcCh, 6, zero));
        const float send1[2] = {0.5f, 0.5f};
        const float send2[4] = {0.5f, 0, 0, 0.5f};
        ASSERT_TRUE(s->SetOutputMatrix(rev, srcCh, 2, srcCh == 1 ? send1 : send2));
        EXPECT_FALSE(s->SetOutputMatrix(rev, srcCh, 6, zero)); // counts must match
        ASSERT_TRUE(s->Submit(Whole(bytes)));
        s->Start();
        Pull(*m, 480, 2);
        auto out = Pull(*m, 480, 2);
        // Indices 100 and 101 are the left and right samples of frame 50. Mono gives 0.5 · 0.5 =
        // 0.25 on both sides. Stereo has 8192 on its right channel, so that side gives 0.25 · 0.5
        // = 0.125.
        EXPECT_EQ(out[100], 0.25f);
        EXPECT_EQ(out[101], srcCh == 1 ? 0.25f : 0.125f);
    }
}

// A submix may send only to a submix of a higher stage, which rules out cycles. Here s1 sits at
// stage 1, so a sender at stage 1 or 2 is refused and one at stage 0 is accepted.
TEST(Routing, GraphRules)
{
    auto m = PullMixer(2);
    SubmixDesc a = MakeSubmix(2, 1);
    Voice* s1 = m->CreateSubmix(a);
    ASSERT_TRUE(s1);
    SubmixDesc b = a;
    b.m_Stage = 1;
    b.m_Sends = {{s1, false}};
    EXPECT_EQ(m->CreateSubmix(b), nullptr); // same stage
    b.m_Stage = 2;
    EXPECT_EQ(m->CreateSubmix(b), nullptr); // lower stage
    b.m_Stage = 0;
    EXPECT_NE(m->CreateSubmix(b), nullptr);
    WaveFormat f = Pcm16(9, 48000);
    EXPECT_EQ(m->CreateSource(f, 2, {}, false), nullptr);
    f = Pcm16(2, 999);
    EXPECT_EQ(m->CreateSource(f, 2, {}, false), nullptr);
    f = Pcm16(2, 200001);
    EXPECT_EQ(m->CreateSource(f, 2, {}, false), nullptr);
    f = Pcm16(2, 44100);
    f.m_BlockAlign = 3;
    // Two channels of 16 bits need 4 bytes a frame, so a block align of 3 contradicts the rest of
    // the format.
    EXPECT_EQ(m->CreateSource(f, 2, {}, false), nullptr);
    // No master yet: nothing can be created.
    Mixer bare;
    MixerOptions o;
    o.m_Output = Output::Pull;
    bare.Open(o);
    // The same description created s1 above, so the refusal here comes from the missing master and
    // not from the description.
    EXPECT_EQ(bare.CreateSubmix(a), nullptr);
    EXPECT_EQ(bare.CreateSource(Pcm16(1, 48000), 2, {}, false), nullptr);
}

TEST(Routing, DestroyingATargetDropsTheSendsToIt)
{
    auto m = PullMixer(1);
    const SubmixDesc d = MakeSubmix(1, 0);
    Voice* gone = m->CreateSubmix(d);
    auto bytes = Bytes16(std::vector<s16>(4800, 8192));
    SourceVoice* s = m->CreateSource(Pcm16(1, 48000), 2, {{gone, false}, {nullptr, false}}, false);
    EXPECT_EQ(s, nullptr); // a send needs a target
    s = m->CreateSource(Pcm16(1, 48000), 2, {{gone, false}, {m->CreateSubmix(d), false}}, false);
    ASSERT_TRUE(s);
    s->Submit(Whole(bytes));
    s->Start();
    // 8192 / 32768 is 0.25 for each path, and the two submixes add up to 0.5. Once one is
    // destroyed the source plays on through the other at 0.25.
    EXPECT_EQ(Pull(*m, 480, 1)[10], 0.5f); // both submixes carry it
    m->Destroy(gone);
    EXPECT_EQ(Pull(*m, 480, 1)[10], 0.25f);
    const float one = 1.0f;
    // After Destroy the pointer no longer matches any send of the source, so the call reports
    // failure. The null form below works because a single send remains and there is no doubt which
    // one is meant.
    EXPECT_FALSE(s->SetOutputMatrix(gone, 1, 1, &one));
    EXPECT_TRUE(s->SetOutputMatrix(nullptr, 1, 1, &one)); // one send left
}

TEST(Volume, RampsOnceThenHolds)
{
    auto m = PullMixer(1);
    auto bytes = Bytes16(std::vector<s16>(4800, 16384));
    SourceVoice* s = m->CreateSource(Pcm16(1, 48000), 2, {}, false);
    s->SetVolume(0.5f);
    s->Submit(Whole(bytes));
    s->Start();
    auto first = Pull(*m, 480, 1);
    EXPECT_EQ(first[0], 0.25f); // first pass: gains at once, no fade-in
    // A volume change after the first pass is spread over the next one. Going from 0.25 to 0.5 in
    // 480 frames averages about 0.0005 a frame, so the first sample is still below 0.26, the
    // samples never fall, and the last one has arrived at 0.5.
    s->SetVolume(1.0f);
    auto ramp = Pull(*m, 480, 1);
    EXPECT_GT(ramp[0], 0.25f);
    EXPECT_LT(ramp[0], 0.26f);
    EXPECT_LT(ramp[239], 0.5f);
    EXPECT_NEAR(ramp[479], 0.5f, 1e-6f);
    for (int i = 1; i < 480; ++i)
        ASSERT_GE(ramp[i], ramp[i - 1]);
    auto held = Pull(*m, 480, 1);
    EXPECT_EQ(held[0], 0.5f);
    EXPECT_EQ(held[479], 0.5f);
}

// A sound past full scale is limited, not clipped: no sample leaves full
// scale, the loud part keeps its sine's shape (a clip would flatten half
// of it), and once the sound is quiet again the gain comes back to 1 and
// the output is the input again.
TEST(Output, LimitsInsteadOfClipping)
{
    auto m = PullMixer(1);
    constexpr int kLoud = 24000, kQuiet = 48000;
    std::vector<s16> samples;
    // The loud part peaks at about 1.5 after the volume, well past full scale. The quiet part
    // peaks at 13107 / 32768 · 1.5 = 0.6 and needs no limiting. At 200 Hz one period is 240
    // frames.
    for (int i = 0; i < kLoud + kQuiet; ++i)
        samples.push_back(
            s16(std::lround((i < kLoud ? 32767.0 : 13107.0) * std::sin(2.0 * M_PI * 200.0 * i / 48000.0))));
    auto bytes = Bytes16(samples);
    SourceVoice* s = m->CreateSource(Pcm16(1, 48000), 2, {}, false);
    s->SetVolume(1.5f);
    s->Submit(Whole(bytes));
    s->Start();
    const auto out = Pull(*m, kLoud + kQuiet, 1);
    int flat = 0;
    for (int i = 0; i < kLoud + kQuiet; ++i)
    {
        ASSERT_LE(std::fabs(out[i]), 1.0f) << i;
        flat += i >= 960 && i < kLoud && std::fabs(out[i]) > 0.999f ? 1 : 0;
    }
    // A pure sine with peak 1 is above 0.999 for about 2.8 percent of the time, while a clipped
    // sine of peak 1.5 would be there for more than half of it. The bound of 4 percent separates
    // the two.
    EXPECT_LT(flat, kLoud / 25);
    // Past the first period the loud part is the sine at one gain: 1 / 1.5.
    for (int i = 480; i < kLoud; i += 7)
        ASSERT_NEAR(out[i], samples[i] / 32768.0f, 0.002f) << i;
    // The last 4800 frames come 43200 frames, or 0.9 seconds, after the loud part. The comparison
    // is exact, so the gain has to reach 1 itself and not merely come close to it.
    for (int i = kLoud + kQuiet - 4800; i < kLoud + kQuiet; ++i)
        ASSERT_EQ(out[i], samples[i] / 32768.0f * 1.5f) << i;
}

TEST(Output, LimiterPassesWhatStaysWithinFullScale)
{
    Limiter limiter;
    limiter.Reset(48000);
    const float in[6] = {0.5f, -1.0f, 0.999f, 1.0f, -0.25f, 0.0f};
    float out[6] = {};
    // LimitFrames returns the gain it has arrived at. Samples at exactly 1 or -1 count as within
    // full scale, so the gain stays at 1 and the limiter enters the second call with no reduction
    // left over.
    EXPECT_EQ(LimitFrames(in, out, 3, 2, limiter), 1.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], in[i]);
    // A frame at 2 halves both its channels and the next; a sample that is
    // not a number goes out silent.
    const float loud[4] = {2.0f, 1.0f, std::nanf(""), 0.5f};
    EXPECT_EQ(LimitFrames(loud, out, 2, 2, limiter), 0.5f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.25f);
}

// ---------------------------------------------------------------- queues

struct QueueTest : ::testing::Test
{
    // The mixer must be declared before m_S, since members are initialised in declaration order
    // and m_S is created from it. Each test gets a fresh pair.
    std::unique_ptr<Mixer> m_M = PullMixer(1);
    // The 2.0f is the voice's highest frequency ratio; the first Ratio test shows a request for 3
    // being held to 2.
    SourceVoice* m_S = m_M->CreateSource(Pcm16(1, 48000), 2.0f, {}, false);

    // Queues data looping [200, 300) forever and starts the voice.
    void PlayEndlessLoop(const std::vector<u8>& data)
    {
        // ASSERT_TRUE returns only from this helper, not from the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE to stop when the submit fails.
        Buffer b = Whole(data);
        b.m_LoopBegin = 200;
        b.m_LoopLength = 100;
        b.m_LoopCount = kLoopForever;
        ASSERT_TRUE(m_S->Submit(b));
        m_S->Start();
    }
};

TEST_F(QueueTest, PlayBeginAndEndOfStream)
{
    auto data = Ramp16(1000);
    Buffer b = Whole(data);
    b.m_PlayBegin = 100;
    ASSERT_TRUE(m_S->Submit(b));
    m_S->Start();
    auto out = PullInts(*m_M, 960);
    // Frame i of the ramp holds i + 1, so playing from frame 100 starts at 101. No ramp frame used
    // here is 0, which lets the checks tell silence from sound.
    for (int i = 0; i < 900; ++i)
        ASSERT_EQ(out[i], 101 + i) << i;
    for (int i = 900; i < 960; ++i)
        ASSERT_EQ(out[i], 0);
    SourceState st = m_S->GetState();
    EXPECT_EQ(st.m_Queued, 0u);
    EXPECT_EQ(st.m_Ended, 1u);
    // Only frames taken from the buffer count, 1000 - 100 = 900; the 60 frames of silence that
    // fill up the last pass do not.
    EXPECT_EQ(st.m_FramesPlayed, 900u);
}

TEST_F(QueueTest, EndlessLoopWrapsWithoutGapOrRepeat)
{
    auto data = Ramp16(1000);
    ASSERT_NO_FATAL_FAILURE(PlayEndlessLoop(data));
    auto out = PullInts(*m_M, 4800);
    for (int i = 0; i < 4800; ++i)
    {
        // The first run through the loop region belongs to the straight part, so the wrap comes at
        // output 300, which is frame 200 again. Output 399 is frame 299 and output 400 is frame
        // 200.
        const int frame = i < 300 ? i : 200 + (i - 300) % 100;
        ASSERT_EQ(out[i], frame + 1) << i;
    }
    EXPECT_EQ(m_S->GetState().m_Queued, 1u);
}

TEST_F(QueueTest, CountedLoopAndLoopStartingBeforePlayBegin)
{
    auto data = Ramp16(100);
    Buffer b = Whole(data);
    b.m_PlayBegin = 50;
    b.m_LoopBegin = 10;
    b.m_LoopLength = 50; // [10, 60)
    // The count is the number of repeats after playback first reaches the loop end. Frames 50 to
    // 59 play, then [10, 60) twice, then 60 to 99: 10 + 100 + 40 = 150 frames, followed by
    // silence. The loop may begin before the play begin as long as it ends after it.
    b.m_LoopCount = 2;
    ASSERT_TRUE(m_S->Submit(b));
    m_S->Start();
    auto out = PullInts(*m_M, 480);
    std::vector<int> want;
    for (int f = 50; f < 60; ++f)
        want.push_back(f + 1);
    for (int k = 0; k < 2; ++k)
        for (int f = 10; f < 60; ++f)
            want.push_back(f + 1);
    for (int f = 60; f < 100; ++f)
        want.push_back(f + 1);
    want.resize(480, 0);
    EXPECT_EQ(out, want);
}

TEST_F(QueueTest, ExitLoopFinishesTheCurrentPassThenPlaysToTheEnd)
{
    auto data = Ramp16(1000);
    ASSERT_NO_FATAL_FAILURE(PlayEndlessLoop(data));
    PullInts(*m_M, 480); // frame 480 of the output is loop frame 200 + (180 % 100) = 280
    m_S->ExitLoop();
    auto out = PullInts(*m_M, 1440);
    // The next frame is 280, so 20 frames finish the current pass with values 281 to 300. Frames
    // 300 to 999 follow without a jump, 700 of them, which brings the silence at output 720.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(out[i], 281 + i) << i;
    for (int i = 20; i < 720; ++i)
        ASSERT_EQ(out[i], 301 + (i - 20)) << i;
    for (int i = 720; i < 1440; ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(m_S->GetState().m_Queued, 0u);
    EXPECT_EQ(m_S->GetState().m_Ended, 1u);
}

TEST_F(QueueTest, ExitLoopWithoutLoopChangesNothing)
{
    auto data = Ramp16(300);
    m_S->Submit(Whole(data));
    m_S->ExitLoop();
    m_S->Start();
    m_S->ExitLoop();
    auto out = PullInts(*m_M, 480);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(out[i], i + 1);
}

TEST_F(QueueTest, TwoBuffersAreSeamlessAndStarvationResumes)
{
    auto a = Ramp16(100, 1), b = Ramp16(100, 101), c = Ramp16(480, 1001);
    ASSERT_TRUE(m_S->Submit(Whole(a, false)));
    ASSERT_TRUE(m_S->Submit(Whole(b, false)));
    EXPECT_EQ(m_S->GetState().m_Queued, 2u);
    m_S->Start();
    auto out = PullInts(*m_M, 480);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(out[i], i + 1);
    for (int i = 200; i < 480; ++i)
        ASSERT_EQ(out[i], 0); // starved: silence
    // Both buffers are used up, yet m_Ended stays 0 because they were submitted without the
    // end-of-stream flag. Running dry is not an end, and the voice plays on when more data comes.
    EXPECT_EQ(m_S->GetState().m_Queued, 0u);
    EXPECT_EQ(m_S->GetState().m_Ended, 0u);
    ASSERT_TRUE(m_S->Submit(Whole(c, true)));
    out = PullInts(*m_M, 480);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(out[i], 1001 + i); // resumes at the pass start
    // 100 + 100 + 480 = 680: the 280 starved frames are not counted as played.
    EXPECT_EQ(m_S->GetState().m_FramesPlayed, 680u);
}

TEST_F(QueueTest, StopAndStartResumeOnTheSameFrame)
{
    auto data = Ramp16(3000);
    m_S->Submit(Whole(data));
    m_S->Start();
    // A second Start or Stop must change nothing; in particular it must not restart the buffer or
    // skip frames.
    m_S->Start();
    PullInts(*m_M, 480);
    m_S->Stop();
    m_S->Stop();
    auto paused = PullInts(*m_M, 480);
    for (int v : paused)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(m_S->GetState().m_FramesPlayed, 480u);
    m_S->Start();
    auto out = PullInts(*m_M, 480);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(out[i], 481 + i);
}

TEST_F(QueueTest, InvalidRegionsAndAFullQueueAreRejected)
{
    auto data = Ramp16(100);
    struct Bad
    {
        const char* m_What;
        u32 m_Pb, m_Pl, m_Lb, m_Ll;
        u8 m_Lc;
    };
    // The buffer has 100 frames. A play length or loop length of 0 means up to the end, so the
    // last case, a loop starting at 100, has nothing to repeat. The second case fails because 50 +
    // 51 is 101, and the fifth because its loop ends at 30, before play begins at 60.
    const Bad bad[] = {
        {"play begin at the end", 100, 0, 0, 0, 0},        {"play region past the end", 50, 51, 0, 0, 0},
        {"loop past the play end", 0, 50, 40, 20, 1},      {"loop past the buffer", 0, 0, 90, 20, kLoopForever},
        {"loop ends before play begin", 60, 0, 10, 20, 1}, {"empty loop", 0, 0, 100, 0, 1},
    };
    for (const Bad& x : bad)
    {
        Buffer b = Whole(data);
        b.m_PlayBegin = x.m_Pb;
        b.m_PlayLength = x.m_Pl;
        b.m_LoopBegin = x.m_Lb;
        b.m_LoopLength = x.m_Ll;
        b.m_LoopCount = x.m_Lc;
        EXPECT_FALSE(m_S->Submit(b)) << x.m_What;
    }
    Buffer empty = Whole(data);
    empty.m_Bytes = 1; // not one whole frame
    EXPECT_FALSE(m_S->Submit(empty));
    // The voice is never started, so nothing drains the queue while it fills. The final count of
    // 64 also shows that none of the refused buffers above was left in it.
    for (int i = 0; i < kMaxQueued; ++i)
        ASSERT_TRUE(m_S->Submit(Whole(data, false))) << i;
    EXPECT_FALSE(m_S->Submit(Whole(data, false)));
    EXPECT_EQ(m_S->GetState().m_Queued, 64u);
}

// ---------------------------------------------------------------- ratio

TEST(Ratio, ConsumesFramesInProportionAndClamps)
{
    auto data = Ramp16(20000);
    for (float r : {2.0f, 3.0f, 0.5f})
    {
        auto m = PullMixer(1);
        SourceVoice* s = m->CreateSource(Pcm16(1, 48000), 2.0f, {}, false);
        s->Submit(Whole(data));
        s->SetFrequencyRatio(r);
        s->Start();
        auto out = Pull(*m, 4800, 1);
        const float eff = r > 2.0f ? 2.0f : r;
        EXPECT_EQ(s->GetFrequencyRatio(), eff);
        // The count follows the ratio in force and not the one asked for: 9600 frames for both 2
        // and 3, and 2400 for 0.5.
        EXPECT_EQ(s->GetState().m_FramesPlayed, static_cast<u64>(4800 * eff));
        if (r == 0.5f)
        { // halfway points are interpolated exactly
            EXPECT_EQ(out[0] * 32768.0f, 1.0f);
            EXPECT_EQ(out[1] * 32768.0f, 1.5f);
            EXPECT_EQ(out[2] * 32768.0f, 2.0f);
        }
        else
        {
            EXPECT_EQ(std::lround(out[1] * 32768.0f), 3); // every second frame
        }
    }
}

TEST(Ratio, InterpolationRunsOnAcrossLoopJointsAndBuffers)
{
    // Played sequence: frames 0..299, then the loop [200, 300) for ever; as a
    // second case the same frames split into two queued buffers.
    auto seq = [](long i) { return i < 300 ? i + 1 : 200 + (i - 300) % 100 + 1; };
    for (bool split : {false, true})
    {
        for (double r : {0.75, 1.5, 2.0})
        {
            auto m = PullMixer(1);
            SourceVoice* s = m->CreateSource(Pcm16(1, 48000), 2.0f, {}, false);
            std::vector<u8> a = Ramp16(1000), b, c;
            if (split)
            {
                b = Ramp16(150, 1);
                c = Ramp16(10000, 151); // continues the ramp: frame i holds i + 1
                ASSERT_TRUE(s->Submit(Whole(b, false)));
                ASSERT_TRUE(s->Submit(Whole(c, true)));
            }
            else
            {
                Buffer x = Whole(a);
                x.m_LoopBegin = 200;
                x.m_LoopLength = 100;
                x.m_LoopCount = kLoopForever;
                ASSERT_TRUE(s->Submit(x));
            }
            s->SetFrequencyRatio(static_cast<float>(r));
            s->Start();
            auto out = Pull(*m, 2400, 1);
            for (long n = 0; n < 2400; ++n)
            {
                const double pos = n * r;
                const long k = static_cast<long>(pos);
                const double t = pos - k;
                const double v0 = split ? k + 1 : seq(k), v1 = split ? k + 2 : seq(k + 1);
                // At the loop joint the value drops from 300 to 201, and the interpolation must
                // run between those two. With ratio 0.75, output 399 lies at 299.25 and gives 300
                // - 99 · 0.25 = 275.25. The tolerance grows with the step because a small error in
                // position is multiplied by it.
                ASSERT_NEAR(out[n] * 32768.0, v0 + (v1 - v0) * t, 2e-3 * (1 + std::fabs(v1 - v0)))
                    << "ratio " << r << " split " << split << " frame " << n;
            }
        }
    }
}

TEST(Ratio, SourceRateConversionHasNoDrift)
{
    for (int rate : {22050, 44100, 11025})
    {
        auto m = PullMixer(1);
        auto data = Ramp16(50000);
        SourceVoice* s = m->CreateSource(Pcm16(1, rate), 2.0f, {}, false);
        s->Submit(Whole(data));
        s->Start();
        // 100 pulls of 480 frames are exactly one second at 48000 Hz, so the voice must have used
        // exactly its own rate in frames. Any rounding that built up from pass to pass would show
        // in this count.
        for (int p = 0; p < 100; ++p)
            Pull(*m, 480, 1);
        EXPECT_EQ(s->GetState().m_FramesPlayed, static_cast<u64>(rate)) << rate;
    }
}

// ---------------------------------------------------------------- alignment

TEST(Alignment, VoicesStartedBetweenPassesShareTheFrame)
{
    auto m = PullMixer(2);
    auto data = Ramp16(20000);
    Buffer loop = Whole(data);
    loop.m_LoopCount = kLoopForever;
    const float left[2] = {1, 0}, right[2] = {0, 1};
    SourceVoice* a = m->CreateSource(Pcm16(1, 48000), 2, {}, false);
    SourceVoice* b = m->CreateSource(Pcm16(1, 48000), 2, {}, false);
    a->SetOutputMatrix(nullptr, 1, 2, left);
    b->SetOutputMatrix(nullptr, 1, 2, right);
    a->Submit(loop);
    b->Submit(loop);
    // The pull takes 100 frames of a 480-frame pass that is already mixed. The other 380 stay
    // silent whatever starts now, and both voices begin together at output frame 380.
    Pull(*m, 100, 2); // mid-pass: the starts wait for the next pass
    a->Start();
    b->Start();
    auto out = Pull(*m, 380 + 1920, 2);
    for (int i = 0; i < 380; ++i)
        ASSERT_EQ(out[2 * i], 0.0f);
    for (int i = 380; i < 2300; ++i)
    {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
        ASSERT_EQ(std::lround(out[2 * i] * 32768), i - 380 + 1) << i;
    }
    // Restart b where the clock stands (1920 frames in, a multiple of 128).
    m->Destroy(b);
    b = m->CreateSource(Pcm16(1, 48000), 2, {}, false);
    b->SetOutputMatrix(nullptr, 1, 2, right);
    // 1920 is 15 · 128, so the rounding leaves it as it is. The pulls so far total 2400 frames,
    // exactly five passes, so the new voice starts at once with the next pass, at the frame that a
    // has reached.
    loop.m_PlayBegin = 1920 / 128 * 128;
    ASSERT_TRUE(b->Submit(loop));
    b->Start();
    out = Pull(*m, 960, 2);
    for (int i = 0; i < 960; ++i)
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
}

// ---------------------------------------------------------------- filter

TEST(Filter, CutoffMapping)
{
    EXPECT_EQ(LowPassCoefficient(0, 48000), 1.0f);
    EXPECT_EQ(LowPassCoefficient(20000, 48000), 1.0f);
    EXPECT_EQ(LowPassCoefficient(44000, 48000), 1.0f);
    EXPECT_EQ(LowPassCoefficient(0.000001f, 48000), 1.0f);
    // Both expected values fit a cutoff of rate / 6 · setting / 20000: 4000 Hz here, and 7350 ·
    // 0.25 = 1837.5 Hz below. At 20000 the formula gives 2 · sin(30°) = 1, which is the open
    // filter.
    EXPECT_FLOAT_EQ(LowPassCoefficient(10000, 48000), 2.0f * std::sin(3.14159265f * 4000.0f / 48000.0f));
    EXPECT_FLOAT_EQ(LowPassCoefficient(5000, 44100), 2.0f * std::sin(3.14159265f * 7350.0f * 0.25f / 44100.0f));
}

// Plays one second of a sine through a single filtered submix. Each rig owns its mixer, so two
// rigs with the same tone give the same input and can be compared with and without a filter
// setting.
struct FilterRig
{
    std::unique_ptr<Mixer> m_M = PullMixer(1);
    Voice* m_Filt = nullptr;
    SourceVoice* m_S = nullptr;
    std::vector<u8> m_Bytes;
    explicit FilterRig(double hz)
    {
        SubmixDesc d = MakeSubmix(1, 0);
        d.m_UseFilter = true;
        m_Filt = m_M->CreateSubmix(d);
        std::vector<s16> pcm(48000);
        for (int i = 0; i < 48000; ++i)
            pcm[i] = static_cast<s16>(std::lround(16000 * std::sin(2 * M_PI * hz * i / 48000)));
        m_Bytes = Bytes16(pcm);
        m_S = m_M->CreateSource(Pcm16(1, 48000), 2, {{m_Filt, false}}, false);
        m_S->Submit(Whole(m_Bytes));
        m_S->Start();
    }
    // The skipped frames let the filter settle before the level is measured. Every call moves
    // playback forward, and skip plus frames must stay within the 48000 frames of the tone.
    double Rms(int skip, int frames)
    {
        Pull(*m_M, skip, 1);
        auto o = Pull(*m_M, frames, 1);
        double e = 0;
        for (float v : o)
            e += double(v) * v;
        return std::sqrt(e / frames);
    }
};

TEST(Filter, OpenSettingsAreBitExactBypass)
{
    FilterRig open(3000), zero(3000), top(3000);
    zero.m_Filt->SetLowPass(LowPassCoefficient(0, 48000), 1.0f);
    top.m_Filt->SetLowPass(LowPassCoefficient(20000, 48000), 1.0f);
    auto a = Pull(*open.m_M, 4800, 1), b = Pull(*zero.m_M, 4800, 1), c = Pull(*top.m_M, 4800, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // Closing then opening again clears the state: output is the input again.
    zero.m_Filt->SetLowPass(0.2f, 1.0f);
    Pull(*zero.m_M, 960, 1);
    zero.m_Filt->SetLowPass(1.0f, 1.0f);
    // The untouched rig is moved on by the same 960 frames, so that the comparison below looks at
    // the same stretch of the sine in both.
    Pull(*open.m_M, 960, 1);
    EXPECT_EQ(Pull(*open.m_M, 480, 1), Pull(*zero.m_M, 480, 1));
    // Only a filtered submix takes a filter.
    EXPECT_FALSE(open.m_S->SetLowPass(0.5f, 1.0f));
}

TEST(Filter, TenKilohertzSettingPassesLowsAndCutsHighs)
{
    // A setting of 10000 puts the cutoff at 4000 Hz, so the 1000 Hz tone lies below it and the
    // 12000 Hz tone above. The limits allow the low tone 1 dB of change and demand that the high
    // one fall below about a quarter of its amplitude.
    const float f = LowPassCoefficient(10000, 48000);
    FilterRig lo(1000), loRef(1000), hi(12000), hiRef(12000);
    lo.m_Filt->SetLowPass(f, 1.0f);
    hi.m_Filt->SetLowPass(f, 1.0f);
    const double dbLo = 20 * std::log10(lo.Rms(4800, 9600) / loRef.Rms(4800, 9600));
    const double dbHi = 20 * std::log10(hi.Rms(4800, 9600) / hiRef.Rms(4800, 9600));
    EXPECT_LT(std::fabs(dbLo), 1.0);
    EXPECT_LT(dbHi, -12.0);
}

// ---------------------------------------------------------------- allocation

TEST(Mixing, AllocatesNothingWhileMixing)
{
    auto m = PullMixer(6);
    SubmixDesc fd = MakeSubmix(6, 2);
    fd.m_UseFilter = true;
    Voice* filt = m->CreateSubmix(fd);
    Voice* main = m->CreateSubmix(MakeSubmix(6, 0));
    SubmixDesc rd = MakeReverb();
    rd.m_Sends = {{filt, false}};
    Voice* rev = m->CreateSubmix(rd);
    ASSERT_TRUE(filt && main && rev);
    filt->SetLowPass(0.3f, 1.0f);
    auto data = Ramp16(5000);
    std::vector<SourceVoice*> voices;
    for (int i = 0; i < 16; ++i)
    {
        // The voices alternate between the filtered and the main submix and all feed the reverb,
        // which itself sends to the filtered one. With different ratios and endless loops,
        // resampling, filter and reverb stay busy through the whole measurement.
        SourceVoice* s = m->CreateSource(Pcm16(1, 44100), 2, {{i % 2 ? filt : main, false}, {rev, true}}, false);
        Buffer b = Whole(data);
        b.m_LoopCount = kLoopForever;
        s->Submit(b);
        s->SetFrequencyRatio(1.0f + i * 0.03f);
        s->Start();
        voices.push_back(s);
    }
    std::vector<float> out(6 * 4800);
    // One pass runs before the counter is read, so anything set up on the first render stays out
    // of the measurement.
    m->Render(out.data(), 480);
    const long before = g_allocs.load();
    for (int i = 0; i < 20; ++i)
    {
        m->Render(out.data(), 4800);
        // The control calls lie inside the counted stretch too, so setting a volume, stopping,
        // starting and reading the state must not allocate either.
        voices[i % 16]->SetVolume(0.1f * (i % 5));
        voices[i % 16]->Stop();
        voices[i % 16]->Start();
        voices[i % 16]->GetState();
    }
    EXPECT_EQ(g_allocs.load() - before, 0);
}

} // namespace
