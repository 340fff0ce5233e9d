// jxogvgen: writes a Theora (+ Vorbis) test movie.
//
//   jxogvgen <out.ogv> [--size WxH] [--fps N] [--frames N] [--keyint N]
//            [--format 420|422|444] [--audio none|mono|stereo] [--rate 44100|48000]
//            [--block N] [--quality 0..63] [--texture on|off]
#include "ogvgen/ogvgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{

int Usage()
{
    std::fprintf(stderr, "usage: jxogvgen <out.ogv> [--size WxH] [--fps N] [--frames N] [--keyint N]\n"
                         "                [--format 420|422|444] [--audio none|mono|stereo] [--rate 44100|48000]\n"
                         "                [--block N] [--quality 0..63] [--texture on|off]\n");
    return 2;
}

bool ParseInt(const char* text, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < -1000000 || v > 1000000)
        return false;
    *out = int(v);
    return true;
}

bool ParseOption(const std::string& key, const char* value, JxOgvgen::SOgvOptions* o)
{
    if (key == "--size")
        return std::sscanf(value, "%dx%d", &o->m_Width, &o->m_Height) == 2;
    if (key == "--fps")
        return ParseInt(value, &o->m_Fps);
    if (key == "--frames")
        return ParseInt(value, &o->m_Frames);
    if (key == "--keyint")
        return ParseInt(value, &o->m_KeyframeInterval);
    if (key == "--rate")
        return ParseInt(value, &o->m_Rate);
    if (key == "--block")
        return ParseInt(value, &o->m_Block);
    if (key == "--quality")
        return ParseInt(value, &o->m_Quality);
    if (key == "--texture")
    {
        o->m_Texture = std::strcmp(value, "on") == 0;
        return o->m_Texture || std::strcmp(value, "off") == 0;
    }
    const std::string v = value;
    if (key == "--format")
    {
        o->m_Format = v == "444" ? JxOgvgen::ePixel444 : v == "422" ? JxOgvgen::ePixel422 : JxOgvgen::ePixel420;
        return v == "420" || v == "422" || v == "444";
    }
    if (key == "--audio")
    {
        o->m_Channels = v == "stereo" ? 2 : v == "mono" ? 1 : 0;
        return v == "none" || v == "mono" || v == "stereo";
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-')
        return Usage();
    JxOgvgen::SOgvOptions options;
    for (int i = 2; i < argc; i += 2)
    {
        if (i + 1 >= argc || !ParseOption(argv[i], argv[i + 1], &options))
        {
            std::fprintf(stderr, "jxogvgen: bad option %s\n", argv[i]);
            return Usage();
        }
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!JxOgvgen::OgvGenerate(options, &bytes, &error))
    {
        std::fprintf(stderr, "jxogvgen: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.flush();
    if (!out)
    {
        std::fprintf(stderr, "jxogvgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
