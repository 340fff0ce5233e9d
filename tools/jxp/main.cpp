// jxjxp: builds, lists and extracts .jxp packages.
//
//   jxjxp build [-4|-5] [-s plain|zlib|lzo] [-k SUFFIX]... OUT.jxp FOLDER
//   jxjxp pack  [-4|-5] OUT.jxp LIST       (LIST: "<storage> <path> <source>" a line)
//   jxjxp list  [-w] PACKAGE.jxp            (-w: mount whole instead of streamed)
//   jxjxp extract PACKAGE.jxp FOLDER
#include "cli/tool_cli.h"
#include "jxp.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

const JxToolCli::CTool kTool("jxjxp", "usage: jxjxp build [-4|-5] [-s plain|zlib|lzo] [-k SUFFIX]... OUT.jxp FOLDER\n"
                                      "       jxjxp pack [-4|-5] OUT.jxp LIST\n"
                                      "       jxjxp list [-w] PACKAGE.jxp\n"
                                      "       jxjxp extract PACKAGE.jxp FOLDER\n"
                                      "Builds a .jxp package (version 4 or 5, 5 by default) from a folder or from a\n"
                                      "list of \"<storage> <path> <source>\" lines, lists a package's tree as the\n"
                                      "engine mounts it (-w: whole), or extracts its files into a folder.\n"
                                      "-k keeps the files whose names end with SUFFIX plain (sound that\n"
                                      "compresses little).\n");

// Parse fills this in and the command functions read it. The defaults hold for whatever the
// command line leaves out.
struct SArgs
{
    std::string m_Command;
    u32 m_Version = 5;
    bool m_Whole = false;
    JxJxp::EStorage m_Storage = JxJxp::eStorePlain;
    std::vector<std::string> m_PlainSuffixes;
    // Order carries the meaning: build and pack take the output first and the source second,
    // extract takes the package and then the target folder, list takes just the package.
    std::vector<std::string> m_Operands;
};

// 0 when the command line holds together; otherwise the exit code.
int Parse(int argc, char** argv, SArgs& args)
{
    // main has already returned when argc is below 2, so argv[1] exists here.
    args.m_Command = argv[1];
    if (args.m_Command != "build" && args.m_Command != "pack" && args.m_Command != "list" &&
        args.m_Command != "extract")
        return kTool.BadArgument(args.m_Command, "a command among build, pack, list and extract");
    // An option is matched together with its command. One given to the wrong command, such as -w
    // after build, falls through to the dash branch and is refused.
    const bool versioned = args.m_Command == "build" || args.m_Command == "pack";
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        if ((a == "-4" || a == "-5") && versioned)
            args.m_Version = a == "-4" ? 4 : 5;
        else if (a == "-w" && args.m_Command == "list")
            args.m_Whole = true;
        else if (a == "-s" && args.m_Command == "build")
        {
            if (i + 1 >= argc)
                return kTool.BadArgument(a, "a storage (plain, zlib or lzo) must follow");
            // The increment consumes the value, so the loop does not take it for an operand. The
            // bounds check above has to come first.
            if (!JxJxp::ParseStorage(argv[++i], &args.m_Storage))
                return kTool.BadArgument(argv[i], "a storage among plain, zlib and lzo");
        }
        else if (a == "-k" && args.m_Command == "build")
        {
            if (i + 1 >= argc)
                return kTool.BadArgument(a, "a suffix must follow");
            args.m_PlainSuffixes.push_back(argv[++i]);
        }
        else if (!a.empty() && a[0] == '-')
            return kTool.BadArgument(a, "not an option of " + args.m_Command);
        else
            args.m_Operands.push_back(a);
    }
    // Surplus operands are reported before missing ones, so the message can name the first extra:
    // "list a b" wants 1 and complains about m_Operands[1], "b".
    const size_t wanted = args.m_Command == "list" ? 1 : 2;
    if (args.m_Operands.size() > wanted)
        return kTool.BadArgument(args.m_Operands[wanted], "unexpected");
    if (args.m_Operands.size() < wanted)
        return kTool.BadArgument(args.m_Command, wanted == 1 ? "a package must follow" : "two paths must follow");
    return 0;
}

int Build(const SArgs& args)
{
    std::string error;
    std::vector<JxJxp::SInputEntry> entries;
    const std::string& out = args.m_Operands[0];
    // A failure here is acted on after the suffix loop, which meanwhile works on whatever entries
    // were gathered.
    bool ok = args.m_Command == "build" ? JxJxp::AddFolder(args.m_Operands[1], args.m_Storage, &entries, &error)
                                        : JxJxp::ReadEntryList(args.m_Operands[1], &entries, &error);
    // The size test keeps the subtraction from wrapping. "voice.ogg" with ".ogg" compares 4
    // characters from position 5. Case counts, and an empty suffix matches each path. With pack
    // the suffix list is empty, so the storages named in its list stand.
    for (JxJxp::SInputEntry& entry : entries)
        for (const std::string& suffix : args.m_PlainSuffixes)
            if (entry.m_Path.size() >= suffix.size() &&
                entry.m_Path.compare(entry.m_Path.size() - suffix.size(), suffix.size(), suffix) == 0)
                entry.m_Storage = JxJxp::eStorePlain;
    std::string bytes;
    // The steps short-circuit, so error holds the message of the first that failed and the output
    // is not written unless the package was built.
    if (!ok || !JxJxp::BuildPackage(entries, args.m_Version, &bytes, &error) || !JxJxp::WriteOsFile(out, bytes, &error))
        return kTool.Fail(error);
    std::printf("%s: %zu entries, %zu bytes\n", out.c_str(), entries.size(), bytes.size());
    return 0;
}

int Extract(const SArgs& args)
{
    u32 written = 0;
    std::string error;
    if (JxJxp::ExtractPackage(args.m_Operands[0], args.m_Operands[1], &written, &error))
    {
        std::printf("%u files written\n", written);
        return 0;
    }
    // Trailing newlines go first, otherwise the split below would report an empty last line.
    while (!error.empty() && error.back() == '\n')
        error.pop_back();
    size_t start = 0;
    // Reports one message a line: "a\nb" gives "a" from 0 to 1, then "b" from 2 to the end. An
    // empty error still passes once and then breaks.
    while (start <= error.size())
    {
        size_t end = error.find('\n', start);
        kTool.Fail(error.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The summary comes last and supplies the exit code. It gives the count because files already
    // written stay in the target.
    return kTool.Fail("extract failed; " + std::to_string(written) + " files written into " + args.m_Operands[1]);
}

} // namespace

int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    if (argc < 2)
        return kTool.BadArgument("", "a command is needed");
    SArgs args;
    if (int code = Parse(argc, argv, args))
        return code;
    if (args.m_Command == "build" || args.m_Command == "pack")
        return Build(args);
    // Parse lets four commands through, so what remains after this is list.
    if (args.m_Command == "extract")
        return Extract(args);
    std::string error;
    std::vector<JxJxp::SListedEntry> listed;
    if (!JxJxp::ListPackage(args.m_Operands[0], args.m_Whole, &listed, &error))
        return kTool.Fail(error);
    // Entry names may hold a percent sign, so the text must not go through printf as a format.
    std::fputs(JxJxp::FormatListing(listed).c_str(), stdout);
    return 0;
}
