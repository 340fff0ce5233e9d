// jxmsb: writes a sound bank (.msb) of tones or WAV files (msb/msb_writer.h).
//
//   jxmsb <out.msb> <name:hz:milliseconds[:amplitude] | name=file.wav>...
#include "cli/tool_cli.h"
#include "msb/msb_writer.h"

namespace
{

const JxToolCli::CTool kTool("jxmsb", "usage: jxmsb <out.msb> <name:hz:milliseconds[:amplitude] | name=file.wav>...\n"
                                      "Writes a sound bank: a package of \"<name>.wav\" files, each a mono 48 kHz\n"
                                      "tone (hz 0..20000, 0 for a constant level; 1..60000 ms; amplitude 0..1,\n"
                                      "0.5 when left out) or a WAV file taken whole.\n");

} // namespace

int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    if (argc < 3)
        return kTool.BadArgument(argc > 1 ? argv[1] : "", "an output file and at least one sound are needed");
    std::vector<SMsbSound> sounds;
    std::string error;
    for (int i = 2; i < argc; ++i)
    {
        SMsbSound sound;
        if (!ParseMsbSound(argv[i], &sound, &error))
            return kTool.BadArgument(argv[i], error);
        sounds.push_back(std::move(sound));
    }
    std::vector<u8> bytes;
    if (!WriteMsb(sounds, &bytes, &error))
        return kTool.Fail(error);
    if (!JxToolCli::WriteFile(argv[1], bytes.data(), bytes.size(), &error))
        return kTool.Fail(error);
    return JxToolCli::EXIT_OK;
}
