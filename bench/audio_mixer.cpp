// Mixer load: 64 playing stereo 44.1 kHz sources resampled to 48 kHz, sent
// through the filtered and main submixes and one reverb into 6 channels.
// Reported as the fraction of real time one core spends mixing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/audio/mixer.h"

using namespace JxHost::Audio;

// Times how long the mixer takes to render fixed blocks of a voice graph. The submixes are created
// from the end of the graph backwards, because a send list holds pointers to voices that already
// exist. The sources then loop one shared PCM buffer, and the timed loop pulls 4800 frames at a
// time.
static void BM_Mix64StereoVoices(benchmark::State& state)
{
    Mixer m;
    MixerOptions o;
    o.m_Output = Output::Pull;
    o.m_PullDevice = {6, 48000, true};
    m.Open(o);
    m.CreateMaster(6, 48000);
    SubmixDesc fd;
    fd.m_InChannels = 6;
    fd.m_Rate = 48000;
    fd.m_UseFilter = true;
    fd.m_Stage = 2;
    Voice* filt = m.CreateSubmix(fd);
    filt->SetLowPass(LowPassCoefficient(15000, 48000), 1.0f);
    SubmixDesc md = fd;
    md.m_UseFilter = false;
    md.m_Stage = 0;
    Voice* main = m.CreateSubmix(md);
    SubmixDesc rd;
    rd.m_InChannels = 2;
    rd.m_Rate = 48000;
    rd.m_Stage = 0;
    rd.m_Reverb = true;
    rd.m_Sends = {{filt, false}};
    Voice* rev = m.CreateSubmix(rd);
    // Read as left and right gains per output channel: the third gets both sides, the fourth
    // nothing, and the last two repeat the first two.
    const float down[12] = {1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1};
    rev->SetOutputMatrix(filt, 2, 6, down);

    std::vector<std::int16_t> pcm(2 * 44100 * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(8000 * std::sin(0.01 * static_cast<double>(i)));
    WaveFormat f;
    f.m_Encoding = Encoding::Pcm;
    f.m_Channels = 2;
    f.m_Rate = 44100;
    f.m_Bits = 16;
    f.m_BlockAlign = 4;
    const float mat[12] = {0.5f, 0, 0, 0.5f, 0.2f, 0.2f, 0, 0, 0.3f, 0, 0, 0.3f};
    const float send[4] = {0.5f, 0, 0, 0.5f};
    for (int i = 0; i < 64; ++i)
    {
        SourceVoice* s = m.CreateSource(f, 2.0f, {{i % 2 ? filt : main, false}, {rev, true}}, false);
        s->SetOutputMatrix(i % 2 ? filt : main, 2, 6, mat);
        s->SetOutputMatrix(rev, 2, 2, send);
        Buffer b;
        b.m_Data = reinterpret_cast<const std::uint8_t*>(pcm.data());
        b.m_Bytes = static_cast<std::uint32_t>(pcm.size() * 2);
        b.m_EndOfStream = true;
        b.m_PlayBegin = static_cast<std::uint32_t>(i * 1000);
        // The buffer holds 2 s, at most 20 blocks of 0.1 s; without looping, the voices would run
        // out during a longer timing.
        b.m_LoopCount = kLoopForever;
        s->Submit(b);
        s->SetFrequencyRatio(1.0f + 0.001f * i);
        s->Start();
    }
    const int frames = 4800; // 0.1 s of output per iteration
    std::vector<float> out(6 * frames);
    // One untimed block first, so that work done only on the first call stays out of the figure.
    m.Render(out.data(), frames);
    double seconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        m.Render(out.data(), frames);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    // Each iteration yields 4800 / 48000 = 0.1 s of audio, so 5 ms per block gives a fraction of
    // 0.05.
    const double audio = static_cast<double>(state.iterations()) * frames / 48000.0;
    state.counters["real_time_fraction"] = seconds / audio;
}
BENCHMARK(BM_Mix64StereoVoices)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
