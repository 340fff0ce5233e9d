// jxwav: writes RIFF WAVE test files.
//
//   jxwav <output.wav> [options]
//     --rate <hz>             sample rate (22050)
//     --channels <1|2>        (1)
//     --bits <8|16>           PCM sample size (16)
//     --adpcm <block bytes>   MS-ADPCM blocks of this size instead of PCM
//     --sine <hz> <frames> <amplitude 0..1>    the signal (440 22050 0.5)
//     --raw <input>           the signal as raw 16-bit little-endian samples
//     --loop <start> <length> <smpl|wsmp|lsmp>[,...]   loop chunks
//     --list <name>           a LIST/INFO chunk before the data
//     --odd <bytes>           an odd-sized chunk (with its pad byte) before the data
#include "wav/wav.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: jxwav <output.wav> [--rate hz] [--channels 1|2] [--bits 8|16] [--adpcm block]\n"
                         "             [--sine hz frames amplitude | --raw file] [--loop start length chunks]\n"
                         "             [--list name] [--odd bytes]\n");
    return 2;
}

bool ReadRaw(const char* path, std::vector<s16>& samples)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.clear();
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(s16(u16(bytes[i] | (bytes[i + 1] << 8))));
    return true;
}

u32 LoopChunks(const char* names)
{
    u32 mask = 0;
    if (std::strstr(names, "smpl"))
        mask |= WAV_LOOP_SMPL;
    if (std::strstr(names, "wsmp"))
        mask |= WAV_LOOP_WSMP;
    if (std::strstr(names, "lsmp"))
        mask |= WAV_LOOP_LSMP;
    return mask;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-')
        return Usage();
    SWavSpec spec;
    double hz = 440, amplitude = 0.5;
    u32 frames = 22050;
    const char* raw = nullptr;
    for (int i = 2; i < argc; ++i)
    {
        std::string a = argv[i];
        auto need = [&](int n) { return i + n < argc; };
        if (a == "--rate" && need(1))
            spec.m_Rate = u32(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--channels" && need(1))
            spec.m_Channels = u16(std::atoi(argv[++i]));
        else if (a == "--bits" && need(1))
            spec.m_Bits = u16(std::atoi(argv[++i]));
        else if (a == "--adpcm" && need(1))
        {
            spec.m_Encoding = EWavEncoding::MsAdpcm;
            spec.m_BlockAlign = u16(std::atoi(argv[++i]));
        }
        else if (a == "--sine" && need(3))
        {
            hz = std::atof(argv[++i]);
            frames = u32(std::strtoul(argv[++i], nullptr, 10));
            amplitude = std::atof(argv[++i]);
        }
        else if (a == "--raw" && need(1))
            raw = argv[++i];
        else if (a == "--loop" && need(3))
        {
            spec.m_LoopStart = u32(std::strtoul(argv[++i], nullptr, 10));
            spec.m_LoopLength = u32(std::strtoul(argv[++i], nullptr, 10));
            spec.m_LoopChunks = LoopChunks(argv[++i]);
        }
        else if (a == "--list" && need(1))
            spec.m_ListName = argv[++i];
        else if (a == "--odd" && need(1))
            spec.m_OddChunkSize = u32(std::strtoul(argv[++i], nullptr, 10));
        else
            return Usage();
    }
    std::vector<s16> samples;
    if (raw != nullptr ? !ReadRaw(raw, samples) : false)
    {
        std::fprintf(stderr, "jxwav: cannot read %s\n", raw);
        return 1;
    }
    if (raw == nullptr)
        samples = WavSine(frames, spec.m_Channels, spec.m_Rate, hz, amplitude);
    std::vector<u8> bytes;
    if (!WavWrite(spec, samples, bytes))
    {
        std::fprintf(stderr, "jxwav: cannot write this format\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.flush();
    if (!out)
    {
        std::fprintf(stderr, "jxwav: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
