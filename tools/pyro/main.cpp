// jxpyro: compiles an effect described as XML text into a .pyro file.
#include "pyro/pyro_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const char kUsage[] = "usage: jxpyro [--record] <source.xml> -o <out>\n"
                      "  Compiles the XML form of an effect (tools/pyro/README.md) into a .pyro file.\n"
                      "  --record    write the version word and the first emitter record only\n"
                      "  -o <out>    the file to write\n"
                      "  --help      this text\n";

// Returns 2 for a wrong command line, while main returns 1 when compiling or writing fails, so
// scripts can tell the two apart.
int BadArguments(const std::string& what)
{
    std::fprintf(stderr, "jxpyro: %s\n%s", what.c_str(), kUsage);
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    JxPyro::EOutput output = JxPyro::EOutput::File;
    const char* source = nullptr;
    const char* target = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i];
        // Acts as soon as it is reached, without looking at what follows; a wrong argument before
        // it is reported first.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(a, "--record") == 0)
        {
            output = JxPyro::EOutput::Record;
        }
        else if (std::strcmp(a, "-o") == 0)
        {
            if (i + 1 >= argc)
            {
                return BadArguments("option '-o' needs a file name");
            }
            // Takes the next argument whatever it looks like, so a name may start with a dash. If
            // -o is given twice, the last one counts.
            target = argv[++i];
        }
        else if (a[0] == '-' && a[1] != 0)
        {
            return BadArguments(std::string("unknown option '") + a + "'");
        }
        else if (source == nullptr)
        {
            // A lone dash passes the option test above and is taken as a file name like any other
            // text.
            source = a;
        }
        else
        {
            return BadArguments(std::string("unexpected argument '") + a + "'");
        }
    }
    if (source == nullptr)
    {
        return BadArguments("no source file given");
    }
    if (target == nullptr)
    {
        return BadArguments("no output file given (-o)");
    }
    std::vector<u8> bytes;
    std::string error;
    if (!JxPyro::CompileFile(source, output, &bytes, &error))
    {
        std::fprintf(stderr, "jxpyro: %s\n", error.c_str());
        return 1;
    }
    // Opened only after the compile has succeeded, so a faulty source leaves an existing target as
    // it was.
    std::FILE* out = std::fopen(target, "wb");
    bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here although
    // fwrite reported success.
    if (out != nullptr && std::fclose(out) != 0)
    {
        written = false;
    }
    if (!written)
    {
        std::fprintf(stderr, "jxpyro: cannot write %s\n", target);
        return 1;
    }
    return 0;
}
