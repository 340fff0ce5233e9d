#include "jxt/jxt_image.h"

#include "image/image_description.h"
#include "image/png_writer.h"
#include "jxt/jxt_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>

std::vector<u8> JxtOfImage(const SDescribedImage& image)
{
    SJxtSpec spec;
    spec.m_FourCC = 'ARGB';
    spec.m_Width = image.m_Width;
    spec.m_Height = image.m_Height;
    SJxtData level;
    level.m_Bytes.resize(image.m_Rgba.size());
    for (size_t i = 0; i + 3 < image.m_Rgba.size(); i += 4)
    {
        level.m_Bytes[i + 0] = image.m_Rgba[i + 2];
        level.m_Bytes[i + 1] = image.m_Rgba[i + 1];
        level.m_Bytes[i + 2] = image.m_Rgba[i + 0];
        level.m_Bytes[i + 3] = image.m_Rgba[i + 3];
    }
    return WriteJxt(spec, {level});
}

int RunJxtImageMode(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: jxjxt --image <description.txt> <out.jxt|out.png>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "jxjxt: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SDescribedImage image;
    std::string error;
    if (!DrawImageDescription(text, &image, &error))
    {
        std::fprintf(stderr, "jxjxt: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    const std::string out = argv[2];
    const bool png = out.size() > 4 && strcasecmp(out.c_str() + out.size() - 4, ".png") == 0;
    const std::vector<u8> bytes = png ? WritePng(image.m_Width, image.m_Height, image.m_Rgba, true) : JxtOfImage(image);
    if (bytes.empty() || !WriteFileBytes(out, bytes))
    {
        std::fprintf(stderr, "jxjxt: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
