// jxmsb: writes a sound bank (.msb) of tones, synthesised sounds, music
// renderings or WAV files (msb/msb_writer.h).
//
//   jxmsb <out.msb> [--library dir] [--music dir] (--text bank.txt | sound...)
#include "cli/tool_cli.h"
#include "msb/msb_writer.h"

#include <string>

namespace
{

// The ranges and the default amplitude repeat what ParseTone accepts in msb_writer.cpp, so change
// both together.
const JxToolCli::CTool kTool("jxmsb",
                             "usage: jxmsb <out.msb> [--library dir] [--music dir] (--text bank.txt | sound...)\n"
                             "Writes a sound bank: a package of \"<name>.wav\" files, each a mono 48 kHz\n"
                             "tone (name:hz:milliseconds[:amplitude]: hz 0..20000, 0 for a constant level;\n"
                             "1..60000 ms; amplitude 0..1, 0.5 when left out), a WAV file taken whole\n"
                             "(name=file.wav), a sound synthesised from a recipe (\"name <recipe>\", see\n"
                             "tools/wav/wav_synth.h) or a rendering of the music folder (\"name @music\").\n"
                             "--text reads the sounds from a bank's text, one a line, where \"include <set>\"\n"
                             "takes the lines of <library>/<set>.txt.\n");

} // namespace

int main(int argc, char** argv)
{
    // Asked before the argument count, since a lone request for help would otherwise be refused as
    // too few arguments.
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    if (argc < 3)
        return kTool.BadArgument(argc > 1 ? argv[1] : "", "an output file and at least one sound are needed");
    SMsbSources sources;
    std::vector<SMsbSound> sounds;
    std::vector<std::string> lines;
    std::string textFile;
    std::string error;
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        // The conditional picks the string to assign, so a repeated option keeps its last value.
        // An option with nothing after it drops through and is refused later as a malformed sound.
        if ((a == "--library" || a == "--music" || a == "--text") && i + 1 < argc)
        {
            (a == "--library" ? sources.m_Library : a == "--music" ? sources.m_Music : textFile) = argv[++i];
            continue;
        }
        // Kept as text until the options are read, so --music also serves sounds that stand before
        // it.
        lines.push_back(a);
    }
    // The text's sounds come before those of the command line, whatever the order of the
    // arguments.
    if (!textFile.empty())
    {
        std::string text;
        if (!JxToolCli::ReadFile(textFile, text, &error) || !ReadMsbText(text, sources, &sounds, &error))
            return kTool.Fail(textFile + ": " + error);
    }
    for (const std::string& line : lines)
    {
        SMsbSound sound;
        // Does not go through ReadMsbText, so sets can be included only from a bank's text; here
        // "include hits" would be a sound named "include".
        if (!ParseMsbSound(line, sources, &sound, &error))
            return kTool.BadArgument(line, error);
        sounds.push_back(std::move(sound));
    }
    // Reached with a text of only comments and empty lines, or with options alone.
    if (sounds.empty())
        return kTool.BadArgument(textFile, "at least one sound is needed");
    std::vector<u8> bytes;
    // The bank is built whole in memory first, so a refused name leaves the output file unwritten.
    if (!WriteMsb(sounds, &bytes, &error))
        return kTool.Fail(error);
    if (!JxToolCli::WriteFile(argv[1], bytes.data(), bytes.size(), &error))
        return kTool.Fail(error);
    return JxToolCli::EXIT_OK;
}
