// A 16-bit stereo PCM WAV file of ten seconds, held in memory, read to
// floats: the engine's wave reader finds the format and the data, and the
// host's block converter turns every frame to floats; libsndfile does the
// same through its virtual file interface and sf_readf_float (when it is
// installed). "vs_sndfile" is our rate over libsndfile's (above 1: faster),
// "per_frame_vs_sndfile" the same for converting one frame at a time.
#include "bench_side_by_side.h"
#include "host/audio/audio_format.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_platform/sound/jx_wave_reader.h"
#include "wav/wav.h"

#include <benchmark/benchmark.h>
#if JX_BENCH_HAS_SNDFILE
#include <sndfile.h>
#endif

#include <cstring>
#include <vector>

namespace
{

// The same in-memory WAV goes through two complete readers, and each pass opens the stream, parses
// the header and converts every sample, so header work is inside the measured time. The output
// vectors are passed in by reference and keep their storage from run to run. Equality of the
// floats is part of each benchmark: the libsndfile one compares before timing, the
// block-against-frame one after its loop.
constexpr u32 kRate = 48000;
constexpr u32 kFrames = kRate * 10;
constexpr u16 kChannels = 2;

// The lambda runs on the first call only, and later calls return the same vector. The samples take
// 480000 frames x 2 channels x 2 bytes = 1,920,000 bytes, with the header on top.
const std::vector<u8>& WavBytes()
{
    static const std::vector<u8> bytes = []
    {
        SWavSpec spec;
        spec.m_Rate = kRate;
        spec.m_Channels = kChannels;
        std::vector<u8> out;
        WavWrite(spec, WavSine(kFrames, kChannels, kRate, 440.0, 0.8), out);
        return out;
    }();
    return bytes;
}

// The engine's path: format and data from the reader, floats from the host.
template <bool Block> bool EngineToFloat(std::vector<float>& out)
{
    const std::vector<u8>& bytes = WavBytes();
    CKMemoryFile file;
    // OpenMemory takes a mutable pointer, hence the cast, though the file is opened for reading.
    // The bytes are static, so they outlive the file object.
    if (!file.OpenMemory(const_cast<u8*>(bytes.data()), u32(bytes.size()), u32(bytes.size()), eRead, 0, "pcm.wav"))
        return false;
    CKWaveReader reader;
    SKWaveFormat format;
    // The order matters: the short-circuit keeps format from being looked at until the stream is
    // open and ReadFormat has succeeded.
    if (!reader.OpenStream(&file) || !reader.ReadFormat(&format) || format.m_FormatTag != KWAVE_FORMAT_PCM ||
        !reader.IsDataComplete())
        return false;
    JxHost::Audio::WaveFormat f;
    f.m_Encoding = JxHost::Audio::Encoding::Pcm;
    f.m_Channels = format.m_Channels;
    f.m_Rate = int(format.m_SamplesPerSec);
    f.m_Bits = format.m_BitsPerSample;
    f.m_BlockAlign = format.m_BlockAlign;
    if (!JxHost::Audio::IsValidFormat(f))
        return false;
    const u32 frames = JxHost::Audio::FrameCount(f, reader.GetDataSize());
    // Widening before the multiplication keeps the product out of 32 bits. Here it is 480000 x 2 =
    // 960000 floats, and a repeated call finds the vector already that size.
    out.resize(std::size_t(frames) * f.m_Channels);
    const u8* data = file.GetData() + reader.GetDataOffset();
    // Block is a template argument, so the choice costs nothing at run time. Both branches put
    // frame i at i x channels, which lets the results be compared whole.
    if (Block)
        JxHost::Audio::ConvertPcmFrames(f, data, 0, frames, out.data());
    else
        for (u32 i = 0; i < frames; ++i)
            JxHost::Audio::ConvertPcmFrame(f, data, i, out.data() + std::size_t(i) * f.m_Channels);
    return true;
}

#if JX_BENCH_HAS_SNDFILE
struct SMemory
{
    const u8* m_Bytes;
    sf_count_t m_Size;
    sf_count_t m_Position;
};

sf_count_t MemoryLength(void* user)
{
    return static_cast<SMemory*>(user)->m_Size;
}

// The result is not clamped to the buffer. With a size of 100, SEEK_END and -4 give 96.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user)
{
    SMemory* m = static_cast<SMemory*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->m_Position : m->m_Size;
    m->m_Position = base + offset;
    return m->m_Position;
}

sf_count_t MemoryRead(void* out, sf_count_t count, void* user)
{
    SMemory* m = static_cast<SMemory*>(user);
    // A short read is clipped: size 100, position 96 and a request for 10 give 4 bytes. At or past
    // the end the count is 0.
    const sf_count_t n = m->m_Position >= m->m_Size ? 0 : std::min(count, m->m_Size - m->m_Position);
    std::memcpy(out, m->m_Bytes + m->m_Position, std::size_t(n));
    m->m_Position += n;
    return n;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t MemoryTell(void* user)
{
    return static_cast<SMemory*>(user)->m_Position;
}

bool SndfileToFloat(std::vector<float>& out)
{
    const std::vector<u8>& bytes = WavBytes();
    SMemory memory{bytes.data(), sf_count_t(bytes.size()), 0};
    SF_VIRTUAL_IO io{&MemoryLength, &MemorySeek, &MemoryRead, &MemoryWrite, &MemoryTell};
    // libsndfile expects the format field to be zero when a file is opened for reading.
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (sf == nullptr)
        return false;
    out.resize(std::size_t(info.frames) * std::size_t(info.channels));
    // sf_readf_float counts frames, not single samples, so the buffer must hold frames x channels
    // floats.
    const sf_count_t got = sf_readf_float(sf, out.data(), info.frames);
    sf_close(sf);
    return got == info.frames;
}

void BM_PcmToFloatVsSndfile(benchmark::State& state)
{
    std::vector<float> ours, peer;
    if (!EngineToFloat<true>(ours) || !SndfileToFloat(peer) || ours != peer)
    {
        state.SkipWithError("the two readers disagree");
        return;
    }
    JxBench::SSideBySide block;
    JxBench::SSideBySide perFrame;
    bool ok = true;
    for (auto _ : state)
    {
        // The call stands before "&& ok", so a read still runs after an earlier failure, and that
        // failure stays recorded.
        block.Run([&] { ok = EngineToFloat<true>(ours) && ok; }, [&] { ok = SndfileToFloat(peer) && ok; });
        // Only our side is timed again here. The peer's time and the run count are taken over from
        // block, by assignment and not by adding, because block already holds the totals.
        perFrame.m_Ours += JxBench::Seconds([&] { ok = EngineToFloat<false>(ours) && ok; });
        perFrame.m_Peer = block.m_Peer;
        perFrame.m_Runs = block.m_Runs;
    }
    if (!ok)
    {
        state.SkipWithError("a read failed");
        return;
    }
    perFrame.ReportRate(state, "per_frame_vs_sndfile");
    block.ReportRate(state, "vs_sndfile");
    state.SetItemsProcessed(s64(state.iterations()) * kFrames);
}
BENCHMARK(BM_PcmToFloatVsSndfile)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);
#endif

// Without the peer: the block converter against one frame at a time.
void BM_PcmToFloatBlockVsFrame(benchmark::State& state)
{
    std::vector<float> block, single;
    JxBench::SSideBySide times;
    bool ok = true;
    for (auto _ : state)
        times.Run([&] { ok = EngineToFloat<true>(block) && ok; }, [&] { ok = EngineToFloat<false>(single) && ok; });
    if (!ok || block != single)
    {
        state.SkipWithError("the conversions disagree");
        return;
    }
    times.ReportRate(state, "vs_per_frame");
    state.SetItemsProcessed(s64(state.iterations()) * kFrames);
}
BENCHMARK(BM_PcmToFloatBlockVsFrame)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);

} // namespace

BENCHMARK_MAIN();
