// jxdatacheck: looks up every name the shipped data gives in a run folder,
// as the game's loaders look it up, and fails when one does not resolve.
//
//   jxdatacheck <run folder> [--builtin-effects a;b;c] [--names <source folder>]...
//               [--pending <file>] [--quiet]
#include "cli/tool_cli.h"
#include "datacheck/datacheck.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace
{

// Help, Fail and BadArgument are called on this one object, so the usage text and the messages
// about bad arguments share one source.
const JxToolCli::CTool kTool("jxdatacheck",
                             "usage: jxdatacheck <run folder> [--builtin-effects a;b;c] [--names <source folder>]...\n"
                             "                   [--pending <file>] [--quiet]\n"
                             "Looks up every texture, model, animation, sound, music stream, voice, effect, video,\n"
                             "movie, font and text key that the data in the run folder names, with the game's\n"
                             "packages mounted as the game mounts them, and lists each name that does not\n"
                             "resolve with the file and the place that give it (exit 1).\n"
                             "  --builtin-effects  the effects the program carries (materials' \"<name>.fx\")\n"
                             "  --names            text sources whose words name the hashes built files keep\n"
                             "  --pending          a file of names (one a line, '#' comments) still to come from\n"
                             "                     other work: their references are listed, not failed\n"
                             "  --quiet            nothing on success\n");

// Cuts at ';' or ',' and drops empty items, so "a;;b," gives a and b. Spaces are kept as part of
// an item.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t from = 0;
    // The bound includes text.size() because a trailing separator leaves from exactly there. For
    // "a;" the second round starts at 2, takes an empty substring, finds no separator and breaks.
    while (from <= text.size())
    {
        const size_t at = text.find_first_of(";,", from);
        const std::string item = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (!item.empty())
            items.push_back(item);
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    return items;
}

// Appends to names without clearing it, so several --pending files add up. Spaces inside a name
// survive; just the ends of the line are trimmed.
bool ReadPending(const std::string& path, std::vector<std::string>* names, std::string* error)
{
    std::ifstream in(path);
    if (!in)
    {
        *error = "cannot read " + path;
        return false;
    }
    for (std::string line; std::getline(in, line);)
    {
        const size_t hash = line.find('#');
        // With no '#' in the line, hash is npos and substr keeps the whole line. A pending name
        // therefore cannot contain '#'.
        line = line.substr(0, hash);
        // The '\r' in the set lets a file with Windows line ends give the same names. A blank or
        // comment-only line leaves first at npos and is skipped below.
        const size_t first = line.find_first_not_of(" \t\r");
        const size_t last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos)
            names->push_back(line.substr(first, last - first + 1));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    JxDataCheck::SOptions options;
    bool quiet = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Tested before an option consumes its value with ++i, so argv is not read past its end.
        const bool more = i + 1 < argc;
        if (a == "--builtin-effects" && more)
        {
            // Assigns the list, so a repeated --builtin-effects replaces the earlier one, whereas
            // --names and --pending accumulate.
            options.m_BuiltinEffects = SplitList(argv[++i]);
        }
        else if (a == "--names" && more)
        {
            options.m_NameSources.push_back(argv[++i]);
        }
        else if (a == "--pending" && more)
        {
            std::string error;
            if (!ReadPending(argv[++i], &options.m_Pending, &error))
                return kTool.Fail(error);
        }
        else if (a == "--quiet")
        {
            quiet = true;
        }
        else if (!a.empty() && a[0] != '-' && options.m_RunFolder.empty())
        {
            // The branch needs m_RunFolder to be empty still, so a second plain argument falls
            // through to the error below.
            options.m_RunFolder = a;
        }
        else
        {
            // An option such as "--names" in last place lands here because more is false, and is
            // told that a value must follow. An empty argument also ends here: a[0] is then the
            // terminating null, so it counts as unexpected.
            return kTool.BadArgument(a, more || a[0] != '-' ? "unexpected" : "a value must follow");
        }
    }
    if (options.m_RunFolder.empty())
        return kTool.BadArgument("", "a run folder must be given");
    JxDataCheck::SResult result;
    std::string error;
    // A false return means the check itself could not be done, with the reason in error. Names
    // that do not resolve are not such a failure; they come back in result.m_Missing.
    if (!JxDataCheck::RunDataCheck(options, &result, &error))
        return kTool.Fail(error);
    for (const JxDataCheck::SProblem& p : result.m_Pending)
    {
        if (!quiet)
            std::fprintf(stdout, "jxdatacheck: pending: %s\n", JxDataCheck::FormatProblem(p).c_str());
    }
    // Missing names go to stderr whatever --quiet says, one line each, and the total follows them.
    for (const JxDataCheck::SProblem& p : result.m_Missing)
        std::fprintf(stderr, "%s\n", JxDataCheck::FormatProblem(p).c_str());
    if (!result.m_Missing.empty())
    {
        std::fprintf(stderr, "jxdatacheck: %zu name(s) of the data in %s do not resolve\n", result.m_Missing.size(),
                     options.m_RunFolder.c_str());
        return JxToolCli::EXIT_FAILED;
    }
    if (!quiet)
        std::fprintf(stdout, "jxdatacheck: %u name(s) in %u file(s) resolve\n", result.m_References, result.m_Files);
    if (!result.m_Pending.empty())
        std::fprintf(stdout, "jxdatacheck: %zu reference(s) to names still to come (--pending) left aside\n",
                     result.m_Pending.size());
    return JxToolCli::EXIT_OK;
}
