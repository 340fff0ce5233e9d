// jxwav: writes RIFF WAVE test files.
//
//   jxwav <output.wav> [options]
//     --rate <hz>             sample rate (22050)
//     --channels <1|2>        (1)
//     --bits <8|16>           PCM sample size (16)
//     --adpcm <block bytes>   MS-ADPCM blocks of this size instead of PCM
//     --sine <hz> <frames> <amplitude 0..1>    the signal (440 22050 0.5)
//     --clicks <bpm> <beats> <amplitude 0..1>  a click track of whole beats
//     --raw <input>           the signal as raw 16-bit little-endian samples
//     --synth <recipe>        a synthesised sound (wav/wav_synth.h), the same on every channel
//     --loop <start> <length> <smpl|wsmp|lsmp>[,...]   loop chunks
//     --list <name>           a LIST/INFO chunk before the data
//     --odd <bytes>           an odd-sized chunk (with its pad byte) before the data
#include "cli/tool_cli.h"
#include "wav/wav.h"
#include "wav/wav_synth.h"

#include <cstring>
#include <string>

namespace
{

const JxToolCli::CTool kTool("jxwav",
                             "usage: jxwav <output.wav> [--rate hz] [--channels 1|2] [--bits 8|16] [--adpcm block]\n"
                             "             [--sine hz frames amplitude | --clicks bpm beats amplitude | --raw file |\n"
                             "              --synth recipe]\n"
                             "             [--loop start length chunks] [--list name] [--odd bytes]\n"
                             "Writes a RIFF WAVE file: PCM or MS-ADPCM, a sine, a click track, raw 16-bit\n"
                             "samples or a sound synthesised from a recipe (layers of oscillators and\n"
                             "noise with sweeps, envelopes and filters, see tools/wav/wav_synth.h),\n"
                             "with optional loop, LIST and odd-sized chunks.\n");

// A signal of at most ten minutes at 48 kHz.
constexpr u32 kMaxFrames = 48000u * 600u;
// Upper bound that ParseOptions hands to ParseU32 for --rate; its message spells the number out,
// so the two change together.
constexpr u32 kMaxRate = 384000;

// The loop chunk names, comma-separated; 0 when one is unknown.
u32 LoopChunks(const char* names)
{
    u32 mask = 0;
    std::string list = names;
    size_t start = 0;
    // The <= lets the name after a trailing comma be looked at too. "smpl,lsmp" gives 1 | 4 = 5,
    // while "smpl," ends in an empty name, which matches nothing and makes the whole list 0.
    while (start <= list.size())
    {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "smpl")
            mask |= WAV_LOOP_SMPL;
        else if (name == "wsmp")
            mask |= WAV_LOOP_WSMP;
        else if (name == "lsmp")
            mask |= WAV_LOOP_LSMP;
        else
            return 0;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return mask;
}

// What the command line asked for, before there is any signal. With the defaults a run that names
// just the output writes 22050 frames of 440 Hz at half amplitude, one second at the default rate.
// m_Spec goes to WavWrite as it is; the other fields choose and shape the signal in main.
struct SArgs
{
    SWavSpec m_Spec;
    double m_Hz = 440;
    // Written by both --sine and --clicks, so if both are given the later one's value counts.
    double m_Amplitude = 0.5;
    u32 m_Frames = 22050;
    // This and m_Synth point into argv, and null means the option was not given.
    const char* m_Raw = nullptr;
    const char* m_Synth = nullptr;
    double m_Bpm = 0; // a click track when set
    u32 m_Beats = 0;
};

// 0 when every option parsed; otherwise the exit code.
int ParseOptions(int argc, char** argv, SArgs& args)
{
    SWavSpec& spec = args.m_Spec;
    // argv[1] is the output path, which main has already checked. Options are taken in order, and
    // a repeated one overwrites the earlier value.
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        // True when n more arguments follow. With too few, the option's branch is not entered and
        // it falls through to the last else, whose message therefore speaks of missing values.
        auto need = [&](int n) { return i + n < argc; };
        // The message starts with the option's own name. By the time it is called, i has moved on
        // to the value, so argv[i] is the text that was refused.
        auto bad = [&](const char* value, const char* why) { return kTool.BadArgument(value, a + " takes " + why); };
        u32 n = 0;
        if (a == "--rate" && need(1))
        {
            if (!JxToolCli::ParseU32(argv[++i], 1, kMaxRate, &spec.m_Rate))
                return bad(argv[i], "a rate of 1 to 384000 Hz");
        }
        else if (a == "--channels" && need(1))
        {
            // Parsed into a u32 first, since the field is a u16; the range makes the narrowing
            // lossless.
            if (!JxToolCli::ParseU32(argv[++i], 1, 2, &n))
                return bad(argv[i], "1 or 2 channels");
            spec.m_Channels = u16(n);
        }
        else if (a == "--bits" && need(1))
        {
            // The range alone would let 9 to 15 through, hence the second test.
            if (!JxToolCli::ParseU32(argv[++i], 8, 16, &n) || (n != 8 && n != 16))
                return bad(argv[i], "8 or 16 bits");
            spec.m_Bits = u16(n);
        }
        else if (a == "--adpcm" && need(1))
        {
            // 65535 is the most m_BlockAlign can hold. Whether a block is large enough for the
            // channels is left to WavWrite, as --channels may still follow.
            if (!JxToolCli::ParseU32(argv[++i], 1, 0xFFFF, &n))
                return bad(argv[i], "a block size of 1 to 65535 bytes");
            spec.m_Encoding = EWavEncoding::MsAdpcm;
            spec.m_BlockAlign = u16(n);
        }
        else if (a == "--sine" && need(3))
        {
            // All three values are taken before the first is checked, so each message can quote
            // its own text.
            const char* hz = argv[++i];
            const char* frames = argv[++i];
            const char* amplitude = argv[++i];
            if (!JxToolCli::ParseDouble(hz, 0, 1e6, &args.m_Hz))
                return kTool.BadArgument(hz, "--sine takes a frequency of 0 to 1000000 Hz");
            if (!JxToolCli::ParseU32(frames, 0, kMaxFrames, &args.m_Frames))
                return kTool.BadArgument(frames, "--sine takes a frame count of 0 to 28800000");
            if (!JxToolCli::ParseDouble(amplitude, 0, 1, &args.m_Amplitude))
                return kTool.BadArgument(amplitude, "--sine takes an amplitude of 0 to 1");
        }
        else if (a == "--clicks" && need(3))
        {
            const char* bpm = argv[++i];
            const char* beats = argv[++i];
            const char* amplitude = argv[++i];
            // The tempo is at least 1 once accepted, so main can read m_Bpm > 0 as "a click track
            // was asked for".
            if (!JxToolCli::ParseDouble(bpm, 1, 60000, &args.m_Bpm))
                return kTool.BadArgument(bpm, "--clicks takes a tempo of 1 to 60000 beats a minute");
            // This range does not bound the track's length, which also depends on tempo and rate;
            // main checks that once all options are known.
            if (!JxToolCli::ParseU32(beats, 1, 10000000, &args.m_Beats))
                return kTool.BadArgument(beats, "--clicks takes a beat count of 1 to 10000000");
            if (!JxToolCli::ParseDouble(amplitude, 0, 1, &args.m_Amplitude))
                return kTool.BadArgument(amplitude, "--clicks takes an amplitude of 0 to 1");
        }
        else if (a == "--raw" && need(1))
            args.m_Raw = argv[++i];
        else if (a == "--synth" && need(1))
            args.m_Synth = argv[++i];
        else if (a == "--loop" && need(3))
        {
            const char* start = argv[++i];
            const char* length = argv[++i];
            const char* chunks = argv[++i];
            if (!JxToolCli::ParseU32(start, 0, 0xFFFFFFFFu, &spec.m_LoopStart))
                return kTool.BadArgument(start, "--loop takes a start in frames");
            if (!JxToolCli::ParseU32(length, 0, 0xFFFFFFFFu, &spec.m_LoopLength))
                return kTool.BadArgument(length, "--loop takes a length in frames");
            // Each known name sets a bit, so 0 can only mean that a name was not recognised.
            spec.m_LoopChunks = LoopChunks(chunks);
            if (spec.m_LoopChunks == 0)
                return kTool.BadArgument(chunks, "--loop takes chunks among smpl, wsmp and lsmp, comma-separated");
        }
        else if (a == "--list" && need(1))
            spec.m_ListName = argv[++i];
        else if (a == "--odd" && need(1))
        {
            // The limit is 1 << 20 = 1048576 bytes. Even sizes are taken as well; they just need
            // no pad byte.
            if (!JxToolCli::ParseU32(argv[++i], 1, 1u << 20, &spec.m_OddChunkSize))
                return bad(argv[i], "a chunk of 1 to 1048576 bytes");
        }
        else
            return kTool.BadArgument(a, a[0] == '-' ? "an unknown option, or its values are missing" : "unexpected");
    }
    return 0;
}

// Joins bytes in pairs, low byte first, so 34 12 in hex becomes 0x1234. The samples are kept in
// file order, so for two channels the input has to be interleaved already.
bool ReadRaw(const char* path, std::vector<s16>& samples, std::string* error)
{
    std::vector<u8> bytes;
    if (!JxToolCli::ReadFile(path, bytes, error))
        return false;
    samples.clear();
    // Testing i + 1 drops a lone last byte: 5 bytes give 2 samples, and an empty file gives none.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        samples.push_back(s16(u16(bytes[i] | (bytes[i + 1] << 8))));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    if (argc < 2)
        return kTool.BadArgument("", "an output file is needed");
    // ParseOptions starts at the second argument, so an option in first place would otherwise be
    // used as the output's file name.
    if (argv[1][0] == '-')
        return kTool.BadArgument(argv[1], "the output file comes first");
    SArgs args;
    if (int code = ParseOptions(argc, argv, args))
        return code;
    // Done after parsing because --rate may come after --clicks, and before the samples are made.
    // The limit counts frames: 128 beats a minute at 48 kHz takes 22500 a beat, so 1280 beats just
    // fit.
    if (args.m_Bpm > 0 && WavClickFrames(args.m_Bpm, args.m_Beats, args.m_Spec.m_Rate) > kMaxFrames)
        return kTool.Fail("a click track of at most ten minutes at 48 kHz");
    // Interleaved for the file's channels, whichever source fills it. Without --raw and --synth it
    // is the click track if a tempo was set, else the sine, so --clicks wins over --sine in either
    // order.
    std::vector<s16> samples;
    std::string error;
    if (args.m_Raw != nullptr && !ReadRaw(args.m_Raw, samples, &error))
        return kTool.Fail(error);
    if (args.m_Synth != nullptr)
    {
        // The recipe is rendered at the file's own rate, so its times and pitches hold when the
        // file is played.
        std::vector<float> mono;
        if (!SynthRender(args.m_Synth, args.m_Spec.m_Rate, &mono, &error))
            return kTool.BadArgument(args.m_Synth, error);
        // Each mono value is then inserted once per channel in a row, which interleaves it: a, b
        // becomes a, a, b, b in stereo.
        const std::vector<s16> pcm = WavTo16(mono);
        for (s16 v : pcm)
            samples.insert(samples.end(), args.m_Spec.m_Channels, v);
    }
    else if (args.m_Raw == nullptr && args.m_Bpm > 0)
        samples = WavClicks(args.m_Bpm, args.m_Beats, args.m_Spec.m_Channels, args.m_Spec.m_Rate, args.m_Amplitude);
    else if (args.m_Raw == nullptr)
        samples = WavSine(args.m_Frames, args.m_Spec.m_Channels, args.m_Spec.m_Rate, args.m_Hz, args.m_Amplitude);
    // The whole file is built in memory first, so a format that WavWrite refuses never reaches the
    // output path.
    std::vector<u8> bytes;
    if (!WavWrite(args.m_Spec, samples, bytes))
        return kTool.Fail("cannot write this format (ADPCM block too small for the channels?)");
    if (!JxToolCli::WriteFile(argv[1], bytes.data(), bytes.size(), &error))
        return kTool.Fail(error);
    return 0;
}
