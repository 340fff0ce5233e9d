// The sound thread's work with six looping streams playing: one channel pass
// over the six channels per 9 ms tick, the mixer pulled for those 9 ms in
// between (not timed). core_share = time in the passes / (ticks × 9 ms), the
// share of one core the sound thread takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/system/jx_thread.h"
#include "jx_platform/sound/jx_sound_channel_xa2.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "wav/wav.h"

namespace
{
// Goes together with kTickFrames (0.009 × 48000 = 432). Changing one alone would make core_share
// compare the passes with a different length of sound than was pulled.
constexpr double kTickSeconds = 0.009;
constexpr u32 kTickFrames = 432; // 9 ms at 48 kHz

struct SStreams
{
    std::unique_ptr<CKSoundWorldXA2> m_World;
    std::vector<u32> m_Handles;

    // Writes six files, starts each as a looping stream and returns true only once all of them
    // run; any failed step returns false.
    bool Build(bool adpcm)
    {
        m_World.reset(new CKSoundWorldXA2());
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_World->SetMixerOptions(options);
        // Set before Init, so the benchmark's own thread makes the channel passes by calling
        // RunChannelPass and can time them.
        m_World->SetSoundThreadEnabled(false);
        if (!m_World->Init())
            return false;
        char folder[KFILE_MAX_PATH];
        if (!KCreateTempFolder(folder, sizeof(folder)))
            return false;
        for (int i = 0; i < 6; ++i)
        {
            SWavSpec spec;
            spec.m_Rate = 48000;
            spec.m_Channels = 2;
            if (adpcm)
            {
                spec.m_Encoding = EWavEncoding::MsAdpcm;
                spec.m_BlockAlign = 2048;
            }
            std::vector<u8> bytes;
            // Four seconds of stereo per stream, each at its own pitch: 200 Hz for the first, 450
            // Hz for the sixth.
            WavWrite(spec, WavSine(48000 * 4, 2, 48000, 200 + 50 * i, 0.1), bytes);
            std::string path = std::string(folder) + "stream" + std::to_string(i) + ".wav";
            CKFile* file = KFileOpen(path.c_str(), eWrite, KFILE_FLAG_RAW_PATH);
            if (file == nullptr || !file->Write(bytes.data(), u32(bytes.size())))
                return false;
            // The writer is gone before the world opens the same path for streaming.
            delete file;
            CKSoundData* data = m_World->LoadSoundData(path.c_str(), eSoundDataStream);
            u32 h = data != nullptr ? m_World->PlaySoundData(data, 0.5f, true) : 0;
            if (h == 0)
                return false;
            m_Handles.push_back(h);
        }
        // Every channel playing before the measured ticks.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Passes are repeated until every handle reports running, with a yield between them to let
        // other threads work. The deadline turns a stream that never starts into a failure instead
        // of a hang.
        while (std::chrono::steady_clock::now() < deadline)
        {
            m_World->RunChannelPass();
            bool playing = true;
            for (u32 h : m_Handles)
                playing = playing && m_World->IsSoundRunning(h);
            if (playing)
                return true;
            KSystem::YieldThread();
        }
        return false;
    }
};

void BM_SoundThreadTick(benchmark::State& state)
{
    SStreams streams;
    if (!streams.Build(state.range(0) != 0))
    {
        state.SkipWithError("streams did not start");
        return;
    }
    std::vector<f32> out(kTickFrames * 2);
    double passSeconds = 0;
    u32 tick = 0;
    for (auto _ : state)
    {
        // Ticks 0, 2, 4 and so on: one game update per 18 ms of sound, close to the 16 ms it is
        // told. It stays outside the clock.
        if (tick++ % 2 == 0)
            streams.m_World->Update(CKVector3(), CKVector3(0, 0, 1), CKVector3(1, 0, 0), 16);
        // Uses up one tick of sound, so the timed pass has playback progress to respond to.
        streams.m_World->RenderOutput(out.data(), kTickFrames);
        auto start = std::chrono::steady_clock::now();
        streams.m_World->RunChannelPass();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        passSeconds += seconds;
        // With UseManualTime this is the only time the library sees, so the update and the mixing
        // are left out.
        state.SetIterationTime(seconds);
    }
    // 3,000 ticks stand for 27 s of sound; 0.27 s spent in the passes gives 0.01, one per cent of
    // a core.
    state.counters["core_share"] = passSeconds / (double(state.iterations()) * kTickSeconds);
}
// The argument picks plain samples (0) or MS ADPCM (1). The fixed 27 s run takes each four-second
// stream past its loop point several times.
BENCHMARK(BM_SoundThreadTick)->Arg(0)->Arg(1)->ArgName("adpcm")->UseManualTime()->Iterations(3000);
} // namespace

BENCHMARK_MAIN();
