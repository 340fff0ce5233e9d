// jxlng: builds a ".lng" localisation file from its XML source.
//
//   jxlng <source.xml> -o <out.lng> [--truncate N] [--bad-count V|N|M|P] [--bad-offset]
//   jxlng --dump <file.lng>
#include "lng/lng.h"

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
// Exit code 2 marks a wrong command line, apart from 1 for a file that cannot be read, parsed or
// written.
int Usage()
{
    std::fprintf(stderr, "usage: jxlng <source.xml> -o <out.lng> [--truncate N] [--bad-count V|N|M|P] [--bad-offset]\n"
                         "       jxlng --dump <file.lng>\n");
    return 2;
}

bool ReadFile(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A whole decimal number from 0 to 2^31 - 1.
bool ParseCount(const char* text, s64* out)
{
    // strtoll would take leading spaces and a sign, so the first character has to be a digit: "
    // 5", "+5" and "-1" are refused.
    if (*text < '0' || *text > '9')
    {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // errno catches values beyond long long, and *end catches trailing text such as "12k".
    if (errno != 0 || *end != 0 || value > 0x7FFFFFFF)
    {
        return false;
    }
    *out = value;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0)
    {
        std::string bytes;
        if (!ReadFile(argv[2], bytes))
        {
            std::fprintf(stderr, "jxlng: cannot read %s\n", argv[2]);
            return 1;
        }
        // Damage found in the bytes is reported as part of the listing, so the exit code is still
        // 0.
        std::fputs(JxLng::Dump(reinterpret_cast<const u8*>(bytes.data()), bytes.size()).c_str(), stdout);
        return 0;
    }
    const char* input = nullptr;
    const char* output = nullptr;
    JxLng::SFaults faults;
    // Each option's test also asks that the option is still unset, so a repeated one, or one
    // lacking its value, falls through to the usage message. The test for the input shuts out
    // arguments that start with '-'.
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "-o") == 0 && hasValue && output == nullptr)
        {
            output = argv[++i];
        }
        else if (std::strcmp(argv[i], "--truncate") == 0 && hasValue && faults.m_Truncate < 0)
        {
            if (!ParseCount(argv[++i], &faults.m_Truncate))
            {
                return Usage();
            }
        }
        else if (std::strcmp(argv[i], "--bad-count") == 0 && hasValue && faults.m_BadCount == 0)
        {
            const char* which = argv[++i];
            // The length is tested first because strchr also finds the terminating NUL, so an
            // empty value would otherwise match.
            if (std::strlen(which) != 1 || std::strchr("VNMP", which[0]) == nullptr)
            {
                return Usage();
            }
            faults.m_BadCount = which[0];
        }
        else if (std::strcmp(argv[i], "--bad-offset") == 0 && !faults.m_BadOffset)
        {
            faults.m_BadOffset = true;
        }
        else if (argv[i][0] != '-' && input == nullptr)
        {
            input = argv[i];
        }
        else
        {
            return Usage();
        }
    }
    if (input == nullptr || output == nullptr)
    {
        return Usage();
    }
    std::string xml;
    if (!ReadFile(input, xml))
    {
        std::fprintf(stderr, "jxlng: cannot read %s\n", input);
        return 1;
    }
    JxLng::SSource source;
    std::string error;
    if (!JxLng::ParseXml(xml, &source, &error))
    {
        std::fprintf(stderr, "jxlng: %s: %s\n", input, error.c_str());
        return 1;
    }
    const std::vector<u8> bytes = JxLng::Build(source, faults);
    // Opened only once the source has parsed and the bytes are built, so a bad source leaves an
    // existing output file untouched.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Pushes buffered bytes out now, so that a failed write shows in the stream state tested next.
    out.flush();
    if (!out)
    {
        std::fprintf(stderr, "jxlng: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
