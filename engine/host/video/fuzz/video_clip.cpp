// Fuzz target: any bytes through clip creation, a few decoded frames and
// sound blocks, one seek, and destruction. Each input is tried as it is and
// with the CRC of every page it holds made to match, so that mutations reach
// the Theora and Vorbis decoders.
#include "host/base/host_types.h"
#include "host/video/video.h"

#include <ogg/ogg.h>

#include <cstring>
#include <vector>

#include <cstddef>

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

void Play(JxHost::Video::Clip* clip, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // Sleeps until the worker signals a frame or the end (bounded).
        clip->WaitForFrame(5.0);
        clip->Update(0.25f);
        if (JxHost::Video::Frame* f = clip->NextFrame())
        {
            volatile u8 first = f->Pixels()[0];
            (void)first;
            clip->PopFrame();
        }
        if (clip->IsDone())
            break;
    }
}

// Sets the CRC of every well-formed page header ("OggS", version 0, its
// segments inside the data).
std::vector<u8> WithPageCrcs(const u8* data, std::size_t size)
{
    std::vector<u8> bytes(data, data + size);
    std::size_t at = 0;
    while (at + 27 <= bytes.size())
    {
        u8* h = bytes.data() + at;
        if (std::memcmp(h, "OggS", 4) != 0 || h[4] != 0)
        {
            ++at;
            continue;
        }
        const std::size_t segments = h[26];
        if (at + 27 + segments > bytes.size())
            break;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += h[27 + i];
        if (at + 27 + segments + body > bytes.size())
            break;
        ogg_page page;
        page.header = h;
        page.header_len = long(27 + segments);
        page.body = h + 27 + segments;
        page.body_len = long(body);
        ogg_page_checksum_set(&page);
        at += 27 + segments + body;
    }
    return bytes;
}

void RunOne(JxHost::Video::Manager& manager, const u8* data, std::size_t size)
{
    JxHost::Video::MemorySource source(data, size, "fuzz.ogv");
    JxHost::Video::ClipOptions options;
    // A few frames each side of the seek reach the decoders' paths; each
    // frame more is mostly decoding time.
    options.m_Precache = 2;
    JxHost::Video::Clip* clip = manager.CreateClip(source, options);
    if (!clip)
        return;
    clip->Play();
    Play(clip, 3);
    clip->SeekToFrame(clip->TotalFrames() / 2);
    Play(clip, 2);
    manager.DestroyClip(clip);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
    static Factory factory;
    static JxHost::Video::Manager manager(1);
    manager.SetAudioFactory(&factory);
    RunOne(manager, data, size);
    const std::vector<u8> mended = WithPageCrcs(data, size);
    if (!mended.empty() && std::memcmp(mended.data(), data, size) != 0)
        RunOne(manager, mended.data(), mended.size());
    return 0;
}
