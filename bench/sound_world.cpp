// The sound world with 64 playing positional sounds: the game thread's
// per-frame Update (reported against the 16.7 ms frame as frame_fraction),
// and the mixer's share of one core while they play (real_time_fraction).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "wav/wav.h"

namespace
{
constexpr double kFrameSeconds = 1.0 / 60.0;

// The scene both benchmarks share: Build starts the sounds, Frame moves them, and the destructor
// removes the file.
struct SScene
{
    std::unique_ptr<CKSoundWorldXA2> m_World;
    std::vector<u32> m_Handles;
    std::string m_Path;

    bool Build(int outChannels)
    {
        m_World.reset(new CKSoundWorldXA2());
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        // The third field is switched on from six output channels up, so the two benchmark
        // arguments, 2 and 6, take different settings.
        options.m_PullDevice = {outChannels, 48000, outChannels >= 6};
        m_World->SetMixerOptions(options);
        if (!m_World->Init())
            return false;
        m_World->EnableEffects(true);
        m_World->SetDefaultReverbSlot(0);
        m_World->SetFilterCutoff(15000.0f);
        char folder[KFILE_MAX_PATH];
        if (!KCreateTempFolder(folder, sizeof(folder)))
            return false;
        m_Path = std::string(folder) + "loop.wav";
        SWavSpec spec;
        // Differs from the 48000 output rate, so playing the loop involves rate conversion.
        spec.m_Rate = 44100;
        std::vector<u8> bytes;
        WavWrite(spec, WavSine(44100 * 2, 1, 44100, 330, 0.3), bytes);
        CKFile* file = KFileOpen(m_Path.c_str(), eWrite, KFILE_FLAG_RAW_PATH);
        if (file == nullptr || !file->Write(bytes.data(), u32(bytes.size())))
            return false;
        delete file;
        CKSoundData* data = m_World->LoadSoundData(m_Path.c_str(), eSoundDataMemory);
        if (data == nullptr)
            return false;
        CKSoundPlayParams params;
        params.m_Loop = 1;
        // The sounds sit at radii from 5 to 36.5, all between the two distances, so none is at
        // either limit.
        params.m_MinDistance = 2.0f;
        params.m_MaxDistance = 60.0f;
        for (int i = 0; i < 64; ++i)
        {
            // A spiral: sound 10 stands at angle 1 radian, radius 10.
            CKVector3 at(std::cos(i * 0.1f) * (5 + i * 0.5f), 0, std::sin(i * 0.1f) * (5 + i * 0.5f));
            u32 h = m_World->PlaySound(params, &at, data);
            if (h == 0)
                return false;
            // Handles stay in order of i, since Frame works out each sound's radius and angle from
            // its index.
            m_Handles.push_back(h);
        }
        return true;
    }

    // One game frame: every sound moves a little, the listener turns.
    void Frame(u32 n)
    {
        // Frame n stands for n × 16 ms. At n = 100, t is 1.6, so sound 10 has moved from angle 1
        // to 2.6 on the same radius.
        f32 t = n * 0.016f;
        for (size_t i = 0; i < m_Handles.size(); ++i)
        {
            f32 r = 5 + i * 0.5f, a = t + i * 0.1f;
            m_World->SetSoundPosition(m_Handles[i], CKVector3(std::cos(a) * r, 0, std::sin(a) * r));
        }
        CKVector3 front(std::cos(t * 0.3f), 0, std::sin(t * 0.3f));
        // At right angles to front in the ground plane: their dot product, -front.z * front.x +
        // front.x * front.z, is zero.
        CKVector3 side(-front.z, 0, front.x);
        m_World->Update(CKVector3(0, 0, 0), side, front, 16);
    }

    ~SScene()
    {
        // The world goes first, so nothing is still playing from the file when it is deleted. The
        // path is empty if Build failed before choosing one.
        m_World.reset();
        if (!m_Path.empty())
            KFileDelete(m_Path.c_str());
    }
};

void BM_WorldUpdate64Positional(benchmark::State& state)
{
    SScene scene;
    if (!scene.Build(int(state.range(0))))
    {
        state.SkipWithError("scene");
        return;
    }
    std::vector<f32> out(4800 * 6);
    u32 n = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        // Timed by hand around Frame alone; this sum feeds the counters, while the pause keeps the
        // mixing out of the library's own figure.
        auto t0 = std::chrono::steady_clock::now();
        scene.Frame(++n);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        // 768 frames are 16 ms at 48 kHz, the step Frame passes to Update. At six channels that
        // takes 4,608 of the buffer's 28,800 floats.
        scene.m_World->RenderOutput(out.data(), 768); // what a frame consumes: keeps the voices going
        state.ResumeTiming();
    }
    double perFrame = seconds / double(state.iterations());
    state.counters["us_per_frame"] = perFrame * 1e6;
    // An update of 0.5 ms gives 0.03 of the 16.7 ms frame.
    state.counters["frame_fraction"] = perFrame / kFrameSeconds;
}

void BM_MixerShareWith64Positional(benchmark::State& state)
{
    SScene scene;
    if (!scene.Build(int(state.range(0))))
    {
        state.SkipWithError("scene");
        return;
    }
    const int frames = 4800; // 0.1 s of output per iteration
    std::vector<f32> out(size_t(frames) * 6);
    u32 n = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Six frames of 16 ms make 96 ms of movement, about the 0.1 s of sound rendered next, so
        // the mixer meets freshly changed positions.
        for (int i = 0; i < 6; ++i)
            scene.Frame(++n);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        scene.m_World->RenderOutput(out.data(), frames);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
    // Time spent over the length of sound made: 5 ms per 0.1 s block gives 0.05.
    state.counters["real_time_fraction"] = seconds / (double(state.iterations()) * frames / 48000.0);
}
} // namespace

BENCHMARK(BM_WorldUpdate64Positional)->Arg(2)->Arg(6)->UseRealTime();
BENCHMARK(BM_MixerShareWith64Positional)->Arg(2)->Arg(6)->UseRealTime();
BENCHMARK_MAIN();
