// Full-screen video through the game's player (CFMVPlayerWin): a 1280x720,
// 30 fps clip decoded by the kit, every frame uploaded into the player's
// texture and drawn fitted to a 1280x720 frame of the device display on the
// headless device (SDL_VIDEODRIVER=offscreen, render thread on), against
// the kit decoding the same file alone, frames popped as soon as they are
// ready. Both report frames per second; "x_kit" is the player's rate over
// the kit's, both measured in this run.
#include "jx_app/video/game_fmv_player.h"

#include "host/video/video.h"
#include "jx_core/file/jx_file.h"
#include "kavu/device/kavu_dx9_display.h"
#include "ogvgen/ogvgen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace
{

constexpr int FRAMES = 90;
constexpr int FPS = 30;
constexpr u32 WIDTH = 1280, HEIGHT = 720;
double g_KitFramesPerSecond = 0.0;

// The clip, written once into the temporary folder; answers its path.
const std::string& MoviePath()
{
    static const std::string path = []
    {
        JxOgvgen::SOgvOptions o;
        o.m_Width = int(WIDTH);
        o.m_Height = int(HEIGHT);
        o.m_Fps = FPS;
        o.m_Frames = FRAMES;
        o.m_KeyframeInterval = 30;
        o.m_Quality = 48;
        o.m_Texture = true;
        std::vector<u8> bytes;
        std::string error;
        if (!JxOgvgen::OgvGenerate(o, &bytes, &error))
            std::fprintf(stderr, "ogvgen: %s\n", error.c_str());
        const std::string file = (std::filesystem::temp_directory_path() / "jx_bench_fmv.ogv").string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }();
    return path;
}

KavuDx9::CDisplay* Display()
{
    static std::unique_ptr<KavuDx9::CDisplay> display;
    if (!display)
    {
        display = std::make_unique<KavuDx9::CDisplay>();
        display->SetDefaultSize(WIDTH, HEIGHT);
        display->SetVSync(false);
        if (!display->Init(Kavu::CDisplay::INIT_HIDDEN | Kavu::CDisplay::INIT_RENDER_THREAD))
            display.reset();
    }
    return display.get();
}

// Waits until the clip has a frame to give (or none is left).
void WaitForFrame(JxHost::Video::Clip* clip)
{
    while (clip->ReadyCount() < 1 && !clip->DecodingEnded())
        std::this_thread::yield();
}

void BM_KitAlone(benchmark::State& state)
{
    JxHost::Video::Manager manager(1);
    s64 frames = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        JxHost::Video::Clip* clip = manager.CreateClip(MoviePath().c_str());
        if (clip == nullptr)
        {
            state.SkipWithError("no clip");
            return;
        }
        clip->GetClock()->Seek(1e9);
        while (!clip->IsDone())
        {
            WaitForFrame(clip);
            if (clip->NextFrame() != nullptr)
            {
                clip->PopFrame();
                ++frames;
            }
        }
        manager.DestroyClip(clip);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_KitFramesPerSecond = double(frames) / seconds;
    state.counters["frames_per_s"] = g_KitFramesPerSecond;
}
BENCHMARK(BM_KitAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();

void BM_PlayerFullScreen(benchmark::State& state)
{
    KavuDx9::CDisplay* display = Display();
    if (display == nullptr)
    {
        state.SkipWithError("no display");
        return;
    }
    KSetDataRoot("");
    game::CFMVPlayerWin player;
    s64 frames = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        player.Play(("Z:" + MoviePath()).c_str(), false);
        if (!player.IsPlaying())
        {
            state.SkipWithError("the player opened nothing");
            return;
        }
        const u32 before = player.GetUploadCount();
        while (player.IsPlaying())
        {
            WaitForFrame(player.GetClip());
            // One frame's time a turn: every turn has a frame due.
            player.Update(1000 / FPS + 1);
            display->BeginFrame();
            player.DrawFullScreen();
            display->EndFrame();
        }
        display->SyncGPU();
        frames += player.GetUploadCount() - before;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frames_per_s"] = double(frames) / seconds;
    if (g_KitFramesPerSecond > 0)
        state.counters["x_kit"] = double(frames) / seconds / g_KitFramesPerSecond;
}
BENCHMARK(BM_PlayerFullScreen)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(MoviePath());
    return 0;
}
