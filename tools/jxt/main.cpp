// jxjxt: writes a .jxt texture file with a test pattern.
//   jxjxt <out.jxt> [ARGB|XRGB|DXT1|DXT5] [width] [height] [levels] [flags] [cube]
#include "cli/tool_cli.h"
#include "jxt/jxt_writer.h"

#include <cstring>
#include <string>

namespace
{

const JxToolCli::CTool kTool("jxjxt",
                             "usage: jxjxt <out.jxt> [ARGB|XRGB|DXT1|DXT5] [width] [height] [levels] [flags] [cube]\n"
                             "Writes a .jxt texture with a test pattern: width 1 to 8192 (4), height 1 to 8192\n"
                             "(the width), 1 to 16 levels (1), header flags in decimal or 0x hex (0x08), and\n"
                             "six faces per level with \"cube\".\n");

// The usage text and the error messages spell out 8192, so they must change along with this value.
constexpr u32 kMaxSide = 8192;

} // namespace

// Arguments are positional, so giving a later one means giving all those before it. Each is
// checked before anything is written, and a bad one ends the run with no output file.
int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    if (argc < 2)
        return kTool.BadArgument("", "an output file is needed");
    // A leading dash is refused so that a mistyped option does not become a file name.
    if (argv[1][0] == '-')
        return kTool.BadArgument(argv[1], "the output file comes first");
    // The program name and seven arguments fill argv[0] to argv[7], which makes argv[8] the first
    // surplus one.
    if (argc > 8)
        return kTool.BadArgument(argv[8], "unexpected");
    SJxtSpec spec;
    if (argc > 2)
    {
        const char* c = argv[2];
        const char* const kFormats[] = {"ARGB", "XRGB", "DXT1", "DXT5"};
        bool known = false;
        for (const char* f : kFormats)
            known = known || std::strcmp(c, f) == 0;
        if (!known)
            return kTool.BadArgument(c, "a format among ARGB, XRGB, DXT1 and DXT5");
        // The first character goes into the highest byte, so "DXT1" gives 0x44585431, equal to the
        // 'DXT1' constant the writer compares with. The check above guarantees the four
        // characters.
        spec.m_FourCC = (u32(u8(c[0])) << 24) | (u32(u8(c[1])) << 16) | (u32(u8(c[2])) << 8) | u32(u8(c[3]));
    }
    if (argc > 3 && !JxToolCli::ParseU32(argv[3], 1, kMaxSide, &spec.m_Width))
        return kTool.BadArgument(argv[3], "a width of 1 to 8192");
    // This must come after the width and before the height is parsed, so that a lone width of 64
    // gives 64x64.
    spec.m_Height = spec.m_Width;
    if (argc > 4 && !JxToolCli::ParseU32(argv[4], 1, kMaxSide, &spec.m_Height))
        return kTool.BadArgument(argv[4], "a height of 1 to 8192");
    // More levels than the size needs are accepted; the surplus ones are written as 1x1.
    if (argc > 5 && !JxToolCli::ParseU32(argv[5], 1, 16, &spec.m_MipCount))
        return kTool.BadArgument(argv[5], "1 to 16 levels");
    if (argc > 6 && !JxToolCli::ParseU32(argv[6], 0, 0xFFFFFFFFu, &spec.m_Flags, 0))
        return kTool.BadArgument(argv[6], "flags as a decimal or 0x hexadecimal number");
    if (argc > 7)
    {
        if (std::strcmp(argv[7], "cube") != 0)
            return kTool.BadArgument(argv[7], "\"cube\" or nothing");
        spec.m_Cube = true;
    }
    const std::vector<u8> bytes = WriteJxt(spec);
    std::string error;
    if (!JxToolCli::WriteFile(argv[1], bytes.data(), bytes.size(), &error))
        return kTool.Fail(error);
    return 0;
}
