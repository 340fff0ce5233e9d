// jxjxt: writes a .jxt texture file with a test pattern.
//   jxjxt <out.jxt> [ARGB|XRGB|DXT1|DXT5] [width] [height] [levels] [flags] [cube]
//   jxjxt --image <description.txt> <out.jxt|out.png>   (jxt/jxt_image.h)
#include "jxt/jxt_image.h"
#include "jxt/jxt_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--image") == 0)
        return RunJxtImageMode(argc - 1, argv + 1);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: jxjxt <out.jxt> [ARGB|XRGB|DXT1|DXT5] [width] [height] [levels] [flags] [cube]\n");
        return 2;
    }
    SJxtSpec spec;
    if (argc > 2 && std::strlen(argv[2]) == 4)
    {
        const char* c = argv[2];
        spec.m_FourCC = (u32(u8(c[0])) << 24) | (u32(u8(c[1])) << 16) | (u32(u8(c[2])) << 8) | u32(u8(c[3]));
    }
    spec.m_Width = argc > 3 ? u32(std::strtoul(argv[3], nullptr, 0)) : 4;
    spec.m_Height = argc > 4 ? u32(std::strtoul(argv[4], nullptr, 0)) : spec.m_Width;
    spec.m_MipCount = argc > 5 ? u32(std::strtoul(argv[5], nullptr, 0)) : 1;
    spec.m_Flags = argc > 6 ? u32(std::strtoul(argv[6], nullptr, 0)) : 0x08;
    spec.m_Cube = argc > 7 && std::strcmp(argv[7], "cube") == 0;
    if (!WriteFileBytes(argv[1], WriteJxt(spec)))
    {
        std::fprintf(stderr, "jxjxt: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
