// Decoding a 1280x720, 30 fps Theora clip through the video kit: pictures
// decoded on its worker and converted to BGRX, popped as soon as they are
// ready. Reported as frames per second and as a multiple of real time
// (decoded frames per second over the clip's 30).
#include "host/video/video.h"
#include "ogvgen/ogvgen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

constexpr int kFrames = 90;
constexpr int kFps = 30;

const std::vector<std::uint8_t>& Movie()
{
    static const std::vector<std::uint8_t> bytes = []
    {
        JxOgvgen::SOgvOptions o;
        o.m_Width = 1280;
        o.m_Height = 720;
        o.m_Fps = kFps;
        o.m_Frames = kFrames;
        o.m_KeyframeInterval = 30;
        o.m_Quality = 48;
        o.m_Texture = true;
        o.m_Channels = 2;
        o.m_Rate = 48000;
        std::vector<std::uint8_t> out;
        std::string error;
        if (!JxOgvgen::OgvGenerate(o, &out, &error))
            std::fprintf(stderr, "ogvgen: %s\n", error.c_str());
        return out;
    }();
    return bytes;
}

void BM_DecodeHd(benchmark::State& state)
{
    const std::vector<std::uint8_t>& movie = Movie();
    JxHost::Video::Manager manager(1);
    std::int64_t frames = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        JxHost::Video::MemorySource source(movie.data(), movie.size(), "hd.ogv");
        JxHost::Video::ClipOptions options;
        options.m_DropLateFrames = false;
        const auto start = std::chrono::steady_clock::now();
        JxHost::Video::Clip* clip = manager.CreateClip(source, options);
        if (!clip)
        {
            state.SkipWithError("no clip");
            return;
        }
        clip->GetClock()->Seek(1e9);
        while (!clip->IsDone())
        {
            if (clip->NextFrame())
            {
                clip->PopFrame();
                ++frames;
            }
            else
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        manager.DestroyClip(clip);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frames_per_s"] = double(frames) / seconds;
    state.counters["x_real_time"] = double(frames) / seconds / kFps;
    state.counters["movie_kib"] = double(movie.size()) / 1024.0;
}
BENCHMARK(BM_DecodeHd)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
