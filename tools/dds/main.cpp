// jxdds: writes a DDS file with a test pattern.
//   jxdds <out.dds> [DXT1|DXT3|DXT5|ARGB32|XRGB32|RGB24|L8] [width] [height] [mips]
#include "dds/dds_writer.h"
#include "jxt/jxt_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr,
                     "usage: jxdds <out.dds> [DXT1|DXT3|DXT5|ARGB32|XRGB32|RGB24|L8] [width] [height] [mips]\n");
        return 2;
    }
    static const struct
    {
        const char* m_Name;
        EDdsKind m_Kind;
    } kinds[] = {{"DXT1", EDdsKind::DXT1},     {"DXT3", EDdsKind::DXT3},     {"DXT5", EDdsKind::DXT5},
                 {"ARGB32", EDdsKind::ARGB32}, {"XRGB32", EDdsKind::XRGB32}, {"RGB24", EDdsKind::RGB24},
                 {"L8", EDdsKind::L8}};
    SDdsSpec spec;
    for (const auto& k : kinds)
    {
        if (argc > 2 && std::strcmp(argv[2], k.m_Name) == 0)
        {
            spec.m_Kind = k.m_Kind;
        }
    }
    spec.m_Width = argc > 3 ? u32(std::strtoul(argv[3], nullptr, 0)) : 4;
    spec.m_Height = argc > 4 ? u32(std::strtoul(argv[4], nullptr, 0)) : spec.m_Width;
    spec.m_Mips = argc > 5 && std::strcmp(argv[5], "mips") == 0;
    if (!WriteFileBytes(argv[1], WriteDds(spec)))
    {
        std::fprintf(stderr, "jxdds: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
