// jxswfmake: builds SWF movies from .swft text and dumps movies.
//
//   jxswfmake IN.swft -o OUT.swf [--compress] [--truncate N] [--bad-length TAG] [--huge-count]
//   jxswfmake --dump FILE.swf
#include "cli/tool_cli.h"
#include "swfmake.h"

#include <cstdio>
#include <string>

namespace
{

// Command line front end with two modes: build a movie from one source file, or print the dump of
// an existing one. The arguments are first gathered into the options and three file names, and
// only then is the combination checked and the mode chosen, so options may come in any order.
// Failures before the build or dump go through kTool, which supplies the exit code.
const JxToolCli::CTool kTool("jxswfmake",
                             "usage: jxswfmake IN.swft -o OUT.swf [--compress] [--truncate N] [--bad-length TAG] "
                             "[--huge-count]\n"
                             "       jxswfmake --dump FILE.swf\n"
                             "Builds a SWF movie from .swft text (tools/swfmake/README.md), optionally\n"
                             "compressed or with a fault injected, or prints a movie's tags and actions.\n");

} // namespace

int main(int argc, char** argv)
{
    JxSwfMake::SOptions options;
    std::string in, out, dump;
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    for (int i = 1; i < argc; ++i)
    {
        std::string a = argv[i];
        u32 n = 0;
        // True when another argument follows, so the branches below can take argv[++i] without
        // running past the end.
        const bool value = i + 1 < argc;
        if ((a == "-o" || a == "--dump" || a == "--truncate" || a == "--bad-length") && !value)
            return kTool.BadArgument(a, "a value must follow");
        if (a == "-o")
            out = argv[++i];
        else if (a == "--dump")
            dump = argv[++i];
        else if (a == "--compress")
            options.m_Compress = true;
        else if (a == "--huge-count")
            options.m_HugeCount = true;
        else if (a == "--truncate")
        {
            // The upper bound 0x7FFFFFFF fits a 32-bit long, so the conversion below cannot turn
            // negative and be mistaken for the default -1, which means no cut.
            if (!JxToolCli::ParseU32(argv[++i], 0, 0x7FFFFFFF, &n, 0))
                return kTool.BadArgument(argv[i], "a byte count for --truncate");
            options.m_Truncate = long(n);
        }
        else if (a == "--bad-length")
        {
            // A SWF tag code has 10 bits, hence 1023 as the highest.
            if (!JxToolCli::ParseU32(argv[++i], 0, 1023, &n, 0))
                return kTool.BadArgument(argv[i], "a tag code of 0 to 1023 for --bad-length");
            options.m_BadLengthTag = int(n);
        }
        else if (!a.empty() && a[0] != '-' && in.empty())
            in = a;
        else
            return kTool.BadArgument(a, a[0] == '-' ? "an unknown option" : "one input only");
    }
    std::string error;
    if (!dump.empty())
    {
        if (!in.empty() || !out.empty())
            return kTool.BadArgument(in.empty() ? out : in, "--dump takes no other file");
        std::string bytes, text;
        if (!JxToolCli::ReadFile(dump, bytes, &error))
            return kTool.Fail(error);
        bool ok = JxSwfMake::DumpMovie(bytes, &text);
        // Printed before the result is looked at, because a failed dump still holds the readable
        // part and ends in its error line.
        std::fwrite(text.data(), 1, text.size(), stdout);
        return ok ? 0 : 1;
    }
    if (in.empty())
        return kTool.BadArgument("", "an input .swft file is needed");
    if (out.empty())
        return kTool.BadArgument(in, "-o OUT.swf is needed");
    std::string source, bytes;
    if (!JxToolCli::ReadFile(in, source, &error))
        return kTool.Fail(error);
    if (!JxSwfMake::BuildMovie(source, options, &bytes, &error))
    {
        std::fprintf(stderr, "%s:%s\n", in.c_str(), error.c_str() + (error.compare(0, 5, "line ") == 0 ? 4 : 0));
        return 1;
    }
    if (!JxToolCli::WriteFile(out, bytes.data(), bytes.size(), &error))
        return kTool.Fail(error);
    return 0;
}
