// jxdds: writes a DDS file with a test pattern.
//   jxdds <out.dds> [DXT1|DXT3|DXT5|ARGB32|XRGB32|RGB24|L8] [width] [height] [mips]
#include "cli/tool_cli.h"
#include "dds/dds_writer.h"

#include <cstring>
#include <string>

namespace
{

const JxToolCli::CTool kTool("jxdds",
                             "usage: jxdds <out.dds> [DXT1|DXT3|DXT5|ARGB32|XRGB32|RGB24|L8] [width] [height] [mips]\n"
                             "Writes a DDS texture with a test pattern: width 1 to 8192 (4), height 1 to 8192\n"
                             "(the width), and the whole mip chain with \"mips\".\n");

// The usage text and the two messages below spell this limit out as 8192, so they must change with
// it.
constexpr u32 kMaxSide = 8192;

} // namespace

int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    // Arguments are positional, so argv[1] must exist before its first character is read.
    if (argc < 2)
        return kTool.BadArgument("", "an output file is needed");
    // Keeps an option from being taken for the name of the file to write.
    if (argv[1][0] == '-')
        return kTool.BadArgument(argv[1], "the output file comes first");
    if (argc > 6)
        return kTool.BadArgument(argv[6], "unexpected");
    static const struct
    {
        const char* m_Name;
        EDdsKind m_Kind;
    } kinds[] = {{"DXT1", EDdsKind::DXT1},     {"DXT3", EDdsKind::DXT3},     {"DXT5", EDdsKind::DXT5},
                 {"ARGB32", EDdsKind::ARGB32}, {"XRGB32", EDdsKind::XRGB32}, {"RGB24", EDdsKind::RGB24},
                 {"L8", EDdsKind::L8}};
    SDdsSpec spec;
    if (argc > 2)
    {
        bool known = false;
        for (const auto& k : kinds)
        {
            if (std::strcmp(argv[2], k.m_Name) == 0)
            {
                spec.m_Kind = k.m_Kind;
                known = true;
            }
        }
        if (!known)
            return kTool.BadArgument(argv[2], "a format among DXT1, DXT3, DXT5, ARGB32, XRGB32, RGB24 and L8");
    }
    // Without a width the default of 4 from SDdsSpec stays.
    if (argc > 3 && !JxToolCli::ParseU32(argv[3], 1, kMaxSide, &spec.m_Width))
        return kTool.BadArgument(argv[3], "a width of 1 to 8192");
    // Must come after the width is parsed and before the height: "256" alone then gives 256x256,
    // while "256 64" overrides the height.
    spec.m_Height = spec.m_Width;
    if (argc > 4 && !JxToolCli::ParseU32(argv[4], 1, kMaxSide, &spec.m_Height))
        return kTool.BadArgument(argv[4], "a height of 1 to 8192");
    // "mips" counts only in fifth place, so format, width and height must be given before it.
    if (argc > 5)
    {
        if (std::strcmp(argv[5], "mips") != 0)
            return kTool.BadArgument(argv[5], "\"mips\" or nothing");
        spec.m_Mips = true;
    }
    // The whole file is built in memory first, so bad arguments have already returned before
    // anything is written.
    const std::vector<u8> bytes = WriteDds(spec);
    std::string error;
    if (!JxToolCli::WriteFile(argv[1], bytes.data(), bytes.size(), &error))
        return kTool.Fail(error);
    return 0;
}
