// Decoding a 1280x720, 30 fps Theora clip of 90 frames through the video
// kit: pictures decoded on its worker and converted to BGRX, popped as soon
// as they are ready.
//   BM_DecodeHd            frames per second and the multiple of real time,
//                          for a clip with stereo sound;
//   BM_ClipVsTheora        the same picture-only clip opened and decoded
//                          through the kit and, side by side, with libogg,
//                          libtheora and libyuv driven directly into one BGRX
//                          picture: "vs_theora" is the kit's rate over the
//                          direct decode's (above 1: faster), by the
//                          process's processor time (the kit decodes on its
//                          worker); "open_frames" the time CreateClip takes
//                          (the calling thread's processor time) in frame-times
//                          of the direct decode.
#include "bench_side_by_side.h"
#include "host/video/video.h"
#include "ogvgen/ogvgen.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

constexpr int kFrames = 90;
constexpr int kFps = 30;

std::vector<u8> MakeMovie(int channels)
{
    JxOgvgen::SOgvOptions o;
    o.m_Width = 1280;
    o.m_Height = 720;
    o.m_Fps = kFps;
    o.m_Frames = kFrames;
    o.m_KeyframeInterval = 30;
    o.m_Quality = 48;
    o.m_Texture = true;
    o.m_Channels = channels;
    o.m_Rate = 48000;
    std::vector<u8> out;
    std::string error;
    if (!JxOgvgen::OgvGenerate(o, &out, &error))
        std::fprintf(stderr, "ogvgen: %s\n", error.c_str());
    return out;
}

const std::vector<u8>& Movie()
{
    static const std::vector<u8> bytes = MakeMovie(2);
    return bytes;
}

const std::vector<u8>& PictureMovie()
{
    static const std::vector<u8> bytes = MakeMovie(0);
    return bytes;
}

// Every frame of the clip through the kit; the frames popped.
int DecodeThroughKit(JxHost::Video::Manager& manager, const std::vector<u8>& movie, double* openSeconds)
{
    JxHost::Video::MemorySource source(movie.data(), movie.size(), "hd.ogv");
    JxHost::Video::ClipOptions options;
    options.dropLateFrames = false;
    JxHost::Video::Clip* clip = nullptr;
    const double open = JxBench::Seconds([&] { clip = manager.CreateClip(source, options); });
    if (openSeconds != nullptr)
        *openSeconds += open;
    if (!clip)
        return -1;
    clip->GetClock()->Seek(1e9);
    int frames = 0;
    while (!clip->IsDone())
    {
        if (clip->NextFrame())
        {
            clip->PopFrame();
            ++frames;
        }
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    manager.DestroyClip(clip);
    return frames;
}

// The same with the libraries alone: the Theora stream's pages, its three
// headers, then every picture decoded and converted into one BGRX buffer.
int DecodeDirectly(const std::vector<u8>& movie, std::vector<u8>& bgrx)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(movie.size()));
    std::memcpy(buffer, movie.data(), movie.size());
    ogg_sync_wrote(&sync, long(movie.size()));
    ogg_stream_state stream;
    bool haveStream = false;
    th_info info;
    th_comment comment;
    th_info_init(&info);
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    int headers = 0;
    int frames = 0;
    bool ok = true;
    ogg_page page;
    while (ok && ogg_sync_pageout(&sync, &page) == 1)
    {
        if (!haveStream)
        {
            if (!ogg_page_bos(&page))
                continue;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            haveStream = true;
        }
        if (ogg_page_serialno(&page) != stream.serialno)
            continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ok && ogg_stream_packetout(&stream, &packet) == 1)
        {
            if (headers < 3)
            {
                ok = th_decode_headerin(&info, &comment, &setup, &packet) > 0;
                if (ok && ++headers == 3)
                {
                    decoder = th_decode_alloc(&info, setup);
                    bgrx.resize(std::size_t(info.pic_width) * info.pic_height * 4);
                    ok = decoder != nullptr;
                }
                continue;
            }
            ogg_int64_t granule = 0;
            if (th_decode_packetin(decoder, &packet, &granule) < 0)
                continue;
            th_ycbcr_buffer planes;
            th_decode_ycbcr_out(decoder, planes);
            const int w = int(info.pic_width);
            const int h = int(info.pic_height);
            const unsigned char* y = planes[0].data + std::ptrdiff_t(info.pic_y) * planes[0].stride + info.pic_x;
            const unsigned char* u =
                planes[1].data + std::ptrdiff_t(info.pic_y / 2) * planes[1].stride + info.pic_x / 2;
            const unsigned char* v =
                planes[2].data + std::ptrdiff_t(info.pic_y / 2) * planes[2].stride + info.pic_x / 2;
            libyuv::I420ToARGB(y, planes[0].stride, u, planes[1].stride, v, planes[2].stride, bgrx.data(), w * 4, w, h);
            ++frames;
        }
    }
    if (decoder)
        th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (haveStream)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return ok ? frames : -1;
}

void BM_DecodeHd(benchmark::State& state)
{
    const std::vector<u8>& movie = Movie();
    JxHost::Video::Manager manager(1);
    s64 frames = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        int got = 0;
        seconds += JxBench::Seconds([&] { got = DecodeThroughKit(manager, movie, nullptr); }, JxBench::EClock::Wall);
        if (got < 0)
        {
            state.SkipWithError("no clip");
            return;
        }
        frames += got;
    }
    state.counters["frames_per_s"] = double(frames) / seconds;
    state.counters["x_real_time"] = double(frames) / seconds / kFps;
    state.counters["movie_kib"] = double(movie.size()) / 1024.0;
}
BENCHMARK(BM_DecodeHd)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();

void BM_ClipVsTheora(benchmark::State& state)
{
    const std::vector<u8>& movie = PictureMovie();
    JxHost::Video::Manager manager(1);
    std::vector<u8> bgrx;
    JxBench::SSideBySide times(JxBench::EClock::Process);
    double open = 0.0;
    int kitFrames = 0;
    int directFrames = 0;
    for (auto _ : state)
        times.Run([&] { kitFrames = DecodeThroughKit(manager, movie, &open); },
                  [&] { directFrames = DecodeDirectly(movie, bgrx); });
    if (kitFrames != kFrames || directFrames != kFrames)
    {
        state.SkipWithError("a decode did not give every frame");
        return;
    }
    times.ReportRate(state, "vs_theora");
    const double frameTime = times.m_Peer / (double(times.m_Runs) * kFrames);
    state.counters["open_frames"] = open / double(times.m_Runs) / frameTime;
    state.counters["open_ms"] = open * 1e3 / double(times.m_Runs);
}
BENCHMARK(BM_ClipVsTheora)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(JxBench::WithSpread);

} // namespace

BENCHMARK_MAIN();
