// jxogvgen: writes a Theora (+ Vorbis) test movie.
//
//   jxogvgen <out.ogv> [--size WxH] [--fps N] [--frames N] [--keyint N]
//            [--format 420|422|444] [--audio none|mono|stereo] [--rate 44100|48000]
//            [--block N] [--quality 0..63] [--texture on|off]
#include "cli/tool_cli.h"
#include "ogvgen/ogvgen.h"

#include <cstring>
#include <string>

namespace
{

// BadArgument, Fail and Help of this one object supply main's exit code on each path that ends
// early, so the usage text is given in this one place.
const JxToolCli::CTool kTool("jxogvgen",
                             "usage: jxogvgen <out.ogv> [--size WxH] [--fps N] [--frames N] [--keyint N]\n"
                             "                [--format 420|422|444] [--audio none|mono|stereo] [--rate 44100|48000]\n"
                             "                [--block N] [--quality 0..63] [--texture on|off]\n"
                             "Writes a Theora (and Vorbis) test movie whose frames carry their number as a\n"
                             "barcode: size up to 4096x4096 (64x64), 1 to 240 fps (30), 1 to 65535 frames (30).\n");

// Cuts the text at the first x, so 320x240 becomes 320 and 240, each parsed with the range 1 to
// 4096. Both numbers land in locals first, so a bad height leaves width and height as they were.
bool ParseSize(const char* text, int* width, int* height)
{
    const char* x = std::strchr(text, 'x');
    if (x == nullptr)
        return false;
    // The left half needs a copy of its own, since it has to end where the x stands; the right
    // half already ends with the argument.
    const std::string w(text, x);
    s32 a = 0, b = 0;
    if (!JxToolCli::ParseS32(w.c_str(), 1, 4096, &a) || !JxToolCli::ParseS32(x + 1, 1, 4096, &b))
        return false;
    *width = a;
    *height = b;
    return true;
}

// An empty text when the value is good, else what it must be.
std::string ParseOption(const std::string& key, const char* value, JxOgvgen::SOgvOptions* o)
{
    // Shared by the integer options: stores the number only when it parses within min to max, and
    // otherwise returns what as the text of the complaint.
    auto number = [value](int min, int max, int* out, const char* what) -> std::string
    {
        s32 v = 0;
        if (!JxToolCli::ParseS32(value, min, max, &v))
            return what;
        *out = v;
        return "";
    };
    if (key == "--size")
        return ParseSize(value, &o->m_Width, &o->m_Height) ? "" : "WxH, each 1 to 4096";
    if (key == "--fps")
        return number(1, 240, &o->m_Fps, "1 to 240 frames a second");
    if (key == "--frames")
        return number(1, 65535, &o->m_Frames, "1 to 65535 frames");
    if (key == "--keyint")
        return number(1, 1000, &o->m_KeyframeInterval, "a keyframe interval of 1 to 1000");
    if (key == "--rate")
    {
        // The range alone would let 46000 through, so the next line narrows it to the two rates.
        // The odd rate is already stored by then, but main stops on a non-empty text.
        const std::string why = number(44100, 48000, &o->m_Rate, "44100 or 48000");
        return why.empty() && o->m_Rate != 44100 && o->m_Rate != 48000 ? "44100 or 48000" : why;
    }
    if (key == "--block")
        return number(1, 4096, &o->m_Block, "a block of 1 to 4096 pixels");
    if (key == "--quality")
        return number(0, 63, &o->m_Quality, "a quality of 0 to 63");
    const std::string v = value;
    if (key == "--texture")
    {
        o->m_Texture = v == "on";
        return v == "on" || v == "off" ? "" : "on or off";
    }
    if (key == "--format")
    {
        // Other text falls back to 420 here; the next line is what rejects it.
        o->m_Format = v == "444" ? JxOgvgen::ePixel444 : v == "422" ? JxOgvgen::ePixel422 : JxOgvgen::ePixel420;
        return v == "420" || v == "422" || v == "444" ? "" : "420, 422 or 444";
    }
    if (key == "--audio")
    {
        o->m_Channels = v == "stereo" ? 2 : v == "mono" ? 1 : 0;
        return v == "none" || v == "mono" || v == "stereo" ? "" : "none, mono or stereo";
    }
    // main compares against this exact word, so an option's own complaint must not read the same.
    return "unknown";
}

} // namespace

int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    if (argc < 2)
        return kTool.BadArgument("", "an output file is needed");
    if (argv[1][0] == '-')
        return kTool.BadArgument(argv[1], "the output file comes first");
    JxOgvgen::SOgvOptions options;
    // Names the option to blame if the barcode does not fit. It starts as the default size, and
    // the last --size or --block given replaces it.
    std::string sizeOption = "--size 64x64";
    // Options come in pairs of name and value, so the index moves by two and a name in last place
    // has no value.
    for (int i = 2; i < argc; i += 2)
    {
        if (i + 1 >= argc)
            return kTool.BadArgument(argv[i], "a value must follow");
        const std::string why = ParseOption(argv[i], argv[i + 1], &options);
        if (why == "unknown")
            return kTool.BadArgument(argv[i], "an unknown option");
        if (!why.empty())
            return kTool.BadArgument(argv[i + 1], std::string(argv[i]) + " takes " + why);
        if (std::strcmp(argv[i], "--size") == 0 || std::strcmp(argv[i], "--block") == 0)
            sizeOption = std::string(argv[i]) + " " + argv[i + 1];
    }
    std::string error;
    // What is left is the barcode against the picture size.
    if (!JxOgvgen::OgvCheckOptions(options, &error))
        return kTool.BadArgument(sizeOption, error);
    std::vector<std::uint8_t> bytes;
    if (!JxOgvgen::OgvGenerate(options, &bytes, &error))
        return kTool.Fail(error);
    if (!JxToolCli::WriteFile(argv[1], bytes.data(), bytes.size(), &error))
        return kTool.Fail(error);
    return 0;
}
