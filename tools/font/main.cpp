// jxfont: the game's fonts from stock TrueType files.
//
//   jxfont ttf <in.ttf> <out.ttf> --family <name> [--style <style>] [--mac-names]
//   jxfont bitmap <in.ttf> <out.xml> --name <family> --size <pixels> --codes <list>
//   jxfont tiny <out.ttf> --family <name> [--style <style>] [--mac-names]
//
// "bitmap" writes the sheet beside the descriptor: <out>.tga, named in the
// descriptor without its extension.
#include "font/font_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Returns 2, which the callers pass on as the exit status, so a wrong command line can be told
// from a read, conversion or write failure, which ends with 1.
int Usage()
{
    std::fprintf(stderr, "usage: jxfont ttf <in.ttf> <out.ttf> --family <name> [--style <style>] [--mac-names]\n"
                         "       jxfont bitmap <in.ttf> <out.xml> --name <family> --size <pixels> --codes <list>\n"
                         "       jxfont tiny <out.ttf> --family <name> [--style <style>] [--mac-names]\n");
    return 2;
}

// Binary mode keeps line-ending translation away from the font bytes. A zero-length file still
// gives true, with an empty vector.
bool ReadFile(const char* path, std::vector<u8>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    // Flushing before the state is tested brings out an error still held back by buffering; left
    // to the destructor, it would not show in the result.
    out.flush();
    return bool(out);
}

bool ParseSize(const char* text, s32* out)
{
    // strtol sets errno on overflow but does not clear it, so an older error would otherwise count
    // against a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // strtol skips leading spaces and takes a sign, so the first character must be a digit: "+30"
    // and an empty text fail on that, "30px" because end stops at 'p'.
    if (*text < '0' || *text > '9' || *end != 0 || errno != 0 || value > 4096)
    {
        return false;
    }
    *out = s32(value);
    return true;
}
// jxfont tiny: argv[2] is the output, the options follow.
int RunTiny(int argc, char** argv)
{
    JxFont::SNames names;
    // m_Style starts as "Regular", so its content cannot show whether --style was already given;
    // the family starts empty and needs no such flag.
    bool haveStyle = false;
    for (int i = 3; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        // An option already set, or one whose value is missing, matches no branch and ends in the
        // usage error. The ++i steps over the value.
        if (std::strcmp(argv[i], "--family") == 0 && hasValue && names.m_Family.empty())
        {
            names.m_Family = argv[++i];
        }
        else if (std::strcmp(argv[i], "--style") == 0 && hasValue && !haveStyle)
        {
            names.m_Style = argv[++i];
            haveStyle = true;
        }
        else if (std::strcmp(argv[i], "--mac-names") == 0 && !names.m_MacRoman)
        {
            names.m_MacRoman = true;
        }
        else
        {
            return Usage();
        }
    }
    if (names.m_Family.empty())
    {
        return Usage();
    }
    const std::vector<u8> font = JxFont::BuildTinyFont(names);
    return WriteFile(argv[2], font.data(), font.size()) ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        return Usage();
    }
    const bool tiny = std::strcmp(argv[1], "tiny") == 0;
    // This form has no input file and is complete with three arguments, so it must branch off
    // before the check for four below.
    if (tiny)
    {
        return RunTiny(argc, argv);
    }
    if (argc < 4 || (std::strcmp(argv[1], "ttf") != 0 && std::strcmp(argv[1], "bitmap") != 0))
    {
        return Usage();
    }
    const bool bitmap = std::strcmp(argv[1], "bitmap") == 0;
    JxFont::SNames names;
    JxFont::SSheet sheet;
    bool haveStyle = false, haveSize = false, haveCodes = false;
    for (int i = 4; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (!bitmap && std::strcmp(argv[i], "--family") == 0 && hasValue && names.m_Family.empty())
        {
            names.m_Family = argv[++i];
        }
        else if (!bitmap && std::strcmp(argv[i], "--style") == 0 && hasValue && !haveStyle)
        {
            names.m_Style = argv[++i];
            haveStyle = true;
        }
        else if (!bitmap && std::strcmp(argv[i], "--mac-names") == 0 && !names.m_MacRoman)
        {
            names.m_MacRoman = true;
        }
        else if (bitmap && std::strcmp(argv[i], "--name") == 0 && hasValue && sheet.m_Name.empty())
        {
            sheet.m_Name = argv[++i];
        }
        else if (bitmap && std::strcmp(argv[i], "--size") == 0 && hasValue && !haveSize)
        {
            if (!ParseSize(argv[++i], &sheet.m_Size))
            {
                return Usage();
            }
            haveSize = true;
        }
        else if (bitmap && std::strcmp(argv[i], "--codes") == 0 && hasValue && !haveCodes)
        {
            if (!JxFont::ParseCodeList(argv[++i], &sheet.m_Codes))
            {
                return Usage();
            }
            haveCodes = true;
        }
        else
        {
            return Usage();
        }
    }
    std::vector<u8> input;
    if (!ReadFile(argv[2], input))
    {
        std::fprintf(stderr, "jxfont: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string error;
    const std::string output = argv[3];
    if (!bitmap)
    {
        std::vector<u8> font;
        if (names.m_Family.empty())
        {
            return Usage();
        }
        // The output is opened only after the conversion has succeeded, so a refused font leaves
        // an existing output file as it was.
        if (!JxFont::RenameTrueType(input, names, &font, &error))
        {
            std::fprintf(stderr, "jxfont: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        return WriteFile(output, font.data(), font.size()) ? 0 : 1;
    }
    // The length test comes before size() - 4, which would wrap around for shorter names: ".xml"
    // is refused, "a.xml" passes. haveSize is needed because the default of 30 would hide a
    // missing --size.
    if (sheet.m_Name.empty() || !haveSize || !haveCodes || output.size() < 5 ||
        output.compare(output.size() - 4, 4, ".xml") != 0)
    {
        return Usage();
    }
    // "out/keys.xml" gives the base "out/keys": the sheet goes to "out/keys.tga", while the
    // descriptor names just "keys", without the folder.
    const std::string base = output.substr(0, output.size() - 4);
    const size_t slash = base.find_last_of('/');
    sheet.m_Texture = slash == std::string::npos ? base : base.substr(slash + 1);
    std::vector<u8> tga;
    std::string xml;
    if (!JxFont::RenderBitmapFont(input, sheet, &tga, &xml, &error))
    {
        std::fprintf(stderr, "jxfont: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    // The sheet goes first and && stops at a failure, so no new descriptor is written for a sheet
    // that could not be saved.
    const bool written = WriteFile(base + ".tga", tga.data(), tga.size()) && WriteFile(output, xml.data(), xml.size());
    return written ? 0 : 1;
}
