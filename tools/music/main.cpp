// jxmusic: the music pipeline's steps around abc2midi and FluidSynth
// (music/music.h).
//
//   jxmusic join <score.abc> <midi prefix> <out.mid> <out.plan>
//   jxmusic cut <plan> <rendering.wav> <out folder>
#include "cli/tool_cli.h"
#include "music/music.h"
#include "wav/wav.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace
{

// Fail, Help and BadArgument give back the exit status, so a failing step in Join or Cut ends the
// command with its message.
const JxToolCli::CTool kTool("jxmusic",
                             "usage: jxmusic join <score.abc> <midi prefix> <out.mid> <out.plan>\n"
                             "       jxmusic cut <plan> <rendering.wav> <out folder>\n"
                             "join reads the tunes of a score that carry a \"%sw name=... beats=...\" line and\n"
                             "their MIDI files (<midi prefix><X>.mid, from abc2midi), and writes one MIDI file\n"
                             "that plays them in turn (each loop twice) and the plan of what to keep of its\n"
                             "rendering; cut writes <out folder>/<name>.wav (the folder made when missing)\n"
                             "for every line of the plan from the 48 kHz rendering of that file\n"
                             "(FluidSynth's): the second pass of each loop, each one-shot with its faded\n"
                             "ring, at its loudness, 16-bit PCM.\n");

// Reads argv[2] to argv[5] unchecked, so main calls it only when argc is 6.
int Join(char** argv)
{
    std::string text, error;
    std::vector<JxMusic::STune> tunes;
    if (!JxToolCli::ReadFile(argv[2], text, &error) || !JxMusic::ReadScore(text, &tunes, &error))
        return kTool.Fail(std::string(argv[2]) + ": " + error);
    // Kept parallel to tunes: JoinTunes pairs the two by index.
    std::vector<std::vector<u8>> midis(tunes.size());
    // The file is found by the tune's X: number, not by its place in the score: prefix "build/t"
    // and X:7 read build/t7.mid.
    for (size_t i = 0; i < tunes.size(); ++i)
        if (!JxToolCli::ReadFile(std::string(argv[3]) + std::to_string(tunes[i].m_Number) + ".mid", midis[i], &error))
            return kTool.Fail(error);
    std::vector<u8> joined;
    std::vector<JxMusic::SSegment> segments;
    if (!JxMusic::JoinTunes(tunes, midis, &joined, &segments, &error))
        return kTool.Fail(std::string(argv[2]) + ": " + error);
    // The plan and the MIDI file are both complete in memory before either is written, so a score
    // that is refused leaves earlier outputs untouched.
    const std::string plan = JxMusic::WritePlan(segments);
    if (!JxToolCli::WriteFile(argv[4], joined.data(), joined.size(), &error) ||
        !JxToolCli::WriteFile(argv[5], plan.data(), plan.size(), &error))
        return kTool.Fail(error);
    return JxToolCli::EXIT_OK;
}

// Reads argv[2] to argv[4] unchecked, so main calls it only when argc is 5.
int Cut(char** argv)
{
    std::string text, error;
    std::vector<JxMusic::SSegment> segments;
    if (!JxToolCli::ReadFile(argv[2], text, &error) || !JxMusic::ReadPlan(text, &segments, &error))
        return kTool.Fail(std::string(argv[2]) + ": " + error);
    std::vector<u8> bytes;
    SWavAudio rendering;
    if (!JxToolCli::ReadFile(argv[3], bytes, &error) || !WavRead(bytes, &rendering, &error))
        return kTool.Fail(std::string(argv[3]) + ": " + error);
    // CutSegment takes 48 frames for each millisecond and is not told the rate; another rate would
    // cut at the wrong places.
    if (rendering.m_Rate != 48000)
        return kTool.Fail(std::string(argv[3]) + ": the rendering must be at 48000 Hz");
    std::error_code made;
    // The error code form reports a failure without throwing. The code is not examined: if the
    // folder cannot be made, the write of the first segment fails and reports it.
    std::filesystem::create_directories(argv[4], made);
    // Segments are written as they are cut, so a failure leaves the files of the earlier ones in
    // the folder.
    for (const JxMusic::SSegment& segment : segments)
    {
        SWavSpec spec;
        spec.m_Rate = 48000;
        std::vector<s16> samples;
        std::vector<u8> wav;
        // CutSegment must run first: it fills samples and the channel count in spec that WavWrite
        // then uses.
        if (!JxMusic::CutSegment(rendering.m_Samples, rendering.m_Channels, segment, &samples, &spec.m_Channels,
                                 &error) ||
            !WavWrite(spec, samples, wav))
            return kTool.Fail(error);
        if (!JxToolCli::WriteFile(std::string(argv[4]) + "/" + segment.m_Name + ".wav", wav.data(), wav.size(), &error))
            return kTool.Fail(error);
    }
    return JxToolCli::EXIT_OK;
}

} // namespace

int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    const std::string command = argc > 1 ? argv[1] : "";
    // argc counts the program and the command too: join has four operands, cut three.
    if (command == "join" && argc == 6)
        return Join(argv);
    if (command == "cut" && argc == 5)
        return Cut(argv);
    // No command at all gives an empty string and ends here as well; a known command with the
    // wrong number of operands goes on to the last return.
    if (command != "join" && command != "cut")
        return kTool.BadArgument(command, "a command among join and cut");
    return kTool.BadArgument(command, command == "join" ? "a score, a MIDI prefix and two outputs must follow"
                                                        : "a plan, a rendering and an output folder must follow");
}
