// Fuzz target: any bytes through clip creation, a few decoded frames and
// sound blocks, one seek, and destruction.
#include "host/video/video.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace
{

class CountingSink : public JxHost::Video::AudioSink
{
public:
    using AudioSink::AudioSink;
    void Insert(const float* interleaved, int count) override
    {
        for (int i = 0; i < count; ++i)
            m_Sum += interleaved[i];
    }
    double m_Sum = 0;
};

class Factory : public JxHost::Video::AudioSinkFactory
{
public:
    JxHost::Video::AudioSink* Create(JxHost::Video::Clip* clip, int channels, int rate) override
    {
        return new CountingSink(clip, channels, rate);
    }
};

// Waits (bounded) until the clip has a frame or has ended.
void WaitForFrame(JxHost::Video::Clip* clip)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!clip->ReadyCount() && !clip->DecodingEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

void Play(JxHost::Video::Clip* clip, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        WaitForFrame(clip);
        clip->Update(0.25f);
        if (JxHost::Video::Frame* f = clip->NextFrame())
        {
            volatile std::uint8_t first = f->Pixels()[0];
            (void)first;
            clip->PopFrame();
        }
        if (clip->IsDone())
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Factory factory;
    static JxHost::Video::Manager manager(1);
    manager.SetAudioFactory(&factory);
    JxHost::Video::MemorySource source(data, size, "fuzz.ogv");
    JxHost::Video::ClipOptions options;
    options.precache = 4;
    JxHost::Video::Clip* clip = manager.CreateClip(source, options);
    if (!clip)
        return 0;
    clip->Play();
    Play(clip, 6);
    clip->SeekToFrame(clip->TotalFrames() / 2);
    Play(clip, 3);
    manager.DestroyClip(clip);
    return 0;
}
