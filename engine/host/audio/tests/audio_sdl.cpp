// Output through SDL's dummy driver, and the silent clock when no device opens.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/audio/tests/support/audio_test_util.h"

using namespace JxHost::Audio;
using namespace JxHost::Audio::TestSupport;

namespace
{

// Waits (at most 20 s, for loaded sanitizer runs) until `want` more passes
// have run, and checks they did not come faster than the device's own pace of
// 100 a second (480 frames at 48 kHz): a loaded machine may only slow them.
void ExpectPassesAtDevicePace(Mixer& m, u64 want)
{
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    const u64 p0 = m.GetPasses();
    while (m.GetPasses() - p0 < want && clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const u64 n = m.GetPasses() - p0;
    const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    EXPECT_GE(n, want) << "passes stopped arriving";
    // At most one pass per 10 ms, plus the catch-up of a clock that was up
    // to 200 ms behind when the wait began.
    EXPECT_LE(static_cast<double>(n), ms / 10.0 + 25.0) << n << " passes in " << ms << " ms";
}

TEST(SdlOutput, DummyDriverDefaultsAndCallbacks)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (int channels : {2, 6})
    {
        Mixer m;
        MixerOptions o; // SDL output, 480 frames
        ASSERT_TRUE(m.Open(o));
        const DeviceInfo d = m.QueryDevice();
        EXPECT_EQ(d.m_Channels, 2); // the dummy driver reports nothing: 2 at 48 kHz
        EXPECT_EQ(d.m_Rate, 48000);
        EXPECT_FALSE(d.m_HasLfe);
        Voice* master = m.CreateMaster(channels, 48000);
        ASSERT_TRUE(master);
        EXPECT_TRUE(m.HasDevice());
        EXPECT_FALSE(m.IsSilent());
        SourceVoice* s = m.CreateSource(Pcm16(1, 44100), 2, {}, false);
        auto data = Ramp16(44100);
        Buffer b = Whole(data);
        b.m_LoopCount = kLoopForever;
        ASSERT_TRUE(s->Submit(b));
        s->Start();
        // About 100 passes a second at 480 frames and 48 kHz.
        ExpectPassesAtDevicePace(m, 30);
        EXPECT_GT(s->GetState().m_FramesPlayed, 0u);
        float tmp[16];
        EXPECT_FALSE(m.Render(tmp, 1)); // pulling is for pull mode only
        m.Destroy(master);              // closes the device
        EXPECT_FALSE(m.HasDevice());
        m.Close();
    }
}

TEST(SdlOutput, NoUsableDeviceRunsSilentOnItsClock)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Mixer m;
    ASSERT_TRUE(m.Open(MixerOptions()));
    const DeviceInfo d = m.QueryDevice();
    EXPECT_EQ(d.m_Channels, 2);
    EXPECT_EQ(d.m_Rate, 48000);
    ASSERT_TRUE(m.CreateMaster(2, 48000));
    EXPECT_FALSE(m.HasDevice());
    EXPECT_TRUE(m.IsSilent());
    SourceVoice* s = m.CreateSource(Pcm16(1, 48000), 2, {}, false);
    auto data = Ramp16(4800);
    ASSERT_TRUE(s->Submit(Whole(data)));
    s->Start();
    ExpectPassesAtDevicePace(m, 30);
    // Voice timing keeps running: the buffer plays out and ends.
    for (int i = 0; i < 2000 && s->GetState().m_Ended == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s->GetState().m_Ended, 1u);
    m.Close();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

} // namespace
