// Helpers of the video tests: the movies made by jxogvgen, reading the frame
// number barcode back, bounded waits on a clip's state, recording sinks.
#pragma once

#include "host/base/host_types.h"
#include "host/video/video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace VideoTest
{

inline std::string MoviePath(const char* name)
{
    return std::string(JX_VIDEO_MOVIE_DIR) + "/" + name + ".ogv";
}

inline std::vector<u8> ReadMovie(const char* name)
{
    std::ifstream in(MoviePath(name), std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls a condition until it holds or 30 s have passed.
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A frame is there or decoding has ended.
inline bool WaitForFrameOrEnd(JxHost::Video::Clip* clip)
{
    return WaitUntil([clip] { return clip->ReadyCount() > 0 || clip->DecodingEnded(); });
}

struct Bgrx
{
    int b, g, r, x;
};

inline Bgrx PixelAt(const JxHost::Video::Frame& f, int x, int y)
{
    const u8* p = f.Pixels() + (std::size_t(y) * f.Width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The 16-bit number jxogvgen draws: bit i is block i, row by row from the
// top-left, white for a 1.
inline int ReadBarcode(const JxHost::Video::Frame& f, int block)
{
    const int perRow = std::max(1, f.Width() / block);
    int value = 0;
    for (int bit = 0; bit < 16; ++bit)
    {
        const int x = (bit % perRow) * block + block / 2;
        const int y = (bit / perRow) * block + block / 2;
        if (PixelAt(f, x, y).g > 128)
            value |= 1 << bit;
    }
    return value;
}

struct Shown
{
    int number;
    int barcode;
    double time;
};

// Pops every frame as soon as it is decoded, the clock kept at each frame's
// time; stops at the end or after limit frames.
inline std::vector<Shown> PlayAll(JxHost::Video::Clip* clip, int block, int limit = 100000)
{
    std::vector<Shown> shown;
    while (int(shown.size()) < limit)
    {
        if (!WaitForFrameOrEnd(clip))
        {
            ADD_FAILURE() << "no frame and no end";
            break;
        }
        if (!clip->ReadyCount())
            break;
        clip->GetClock()->Seek(1e30);
        JxHost::Video::Frame* f = clip->NextFrame();
        if (!f)
        {
            ADD_FAILURE() << "a ready frame was not due at the end of time";
            break;
        }
        shown.push_back({f->Number(), ReadBarcode(*f, block), f->Time()});
        clip->PopFrame();
    }
    return shown;
}

} // namespace VideoTest
