// jxfxpack: packs effect sources into effect records and the built-in table.
//
//   jxfxpack --kfx <dir> --table <effects_table.cpp> <effect folder>...
//
// Each folder holds effect.xml and its GLSL files (engine/kavu/effects/
// README.md). Every effect becomes <dir>/<name>.kfx (the name without its
// ".fx"); the table holds the records in the order of the folders given.
// A bad source stops the run with a message and exit code 1.
#include "cli/tool_cli.h"
#include "fxpack/fxpack.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Fixed tool name and usage text; main asks this object for the exit code whenever it stops on
// help, a bad argument or a failed file operation.
const JxToolCli::CTool kTool("jxfxpack",
                             "usage: jxfxpack --kfx <dir> --table <effects_table.cpp> [--function NAME] "
                             "<effect folder>...\n"
                             "Packs each effect folder (effect.xml and its GLSL files) into <dir>/<name>.kfx,\n"
                             "creating <dir> when it is missing, and writes the C++ table of the records\n"
                             "(function GetBuiltInEffects unless --function names another).\n");

bool ReadText(const std::string& path, std::string* text, std::string* error)
{
    return JxToolCli::ReadFile(path, *text, error);
}

std::string KfxName(const std::string& name)
{
    // Cuts at the last dot, so "glow.soft.fx" becomes "glow.soft.kfx"; a name without a dot just
    // gains the ending.
    size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".kfx";
}

} // namespace

int main(int argc, char** argv)
{
    std::string kfxDir;
    std::string table;
    std::string function = "GetBuiltInEffects";
    std::vector<std::string> folders;
    // Help is answered before the options are parsed, so it works without --kfx and --table.
    if (JxToolCli::WantsHelp(argc, argv))
        return kTool.Help();
    for (int i = 1; i < argc; ++i)
    {
        const bool option = std::strcmp(argv[i], "--kfx") == 0 || std::strcmp(argv[i], "--table") == 0 ||
                            std::strcmp(argv[i], "--function") == 0;
        // All three options take a value, and this check keeps the argv[++i] reads below inside
        // the array. The value itself is not examined: in "--kfx --table x" the folder would be
        // called "--table".
        if (option && i + 1 >= argc)
            return kTool.BadArgument(argv[i], "a value must follow");
        if (std::strcmp(argv[i], "--kfx") == 0)
            kfxDir = argv[++i];
        else if (std::strcmp(argv[i], "--table") == 0)
            table = argv[++i];
        else if (std::strcmp(argv[i], "--function") == 0)
            function = argv[++i];
        else if (argv[i][0] == '-')
            return kTool.BadArgument(argv[i], "an unknown option");
        else
            folders.push_back(argv[i]);
    }
    // An empty value counts as missing too. The later call to kfxDir.back() relies on this, since
    // back() needs a non-empty string.
    if (kfxDir.empty())
        return kTool.BadArgument("", "--kfx <dir> is needed");
    if (table.empty())
        return kTool.BadArgument("", "--table <file> is needed");
    std::string error;
    if (!JxToolCli::MakeFolders(kfxDir, &error))
        return kTool.Fail(error);
    std::vector<FxPack::SPackedEffect> effects;
    for (const std::string& folder : folders)
    {
        std::string xml;
        if (!ReadText(folder + "/effect.xml", &xml, &error))
            return kTool.Fail(error);
        // Passes on just success or failure, because a SourceReader has no place for a message. It
        // holds folder by reference, so it must not be used after this turn of the loop.
        auto read = [&](const std::string& file, std::string* text)
        { return ReadText(folder + "/" + file, text, nullptr); };
        FxPack::SPackedEffect effect;
        if (!FxPack::PackEffect(xml, read, &effect, &error))
        {
            std::fprintf(stderr, "jxfxpack: %s: %s\n", folder.c_str(), error.c_str());
            return 1;
        }
        // Compared before the file is written, so a repeated effect does not overwrite the record
        // its namesake has just produced.
        for (const FxPack::SPackedEffect& other : effects)
        {
            if (other.m_Name == effect.m_Name)
            {
                std::fprintf(stderr, "jxfxpack: %s: effect \"%s\" is packed twice\n", folder.c_str(),
                             effect.m_Name.c_str());
                return 1;
            }
        }
        std::string kfx = kfxDir + (kfxDir.back() == '/' ? "" : "/") + KfxName(effect.m_Name);
        if (!JxToolCli::WriteFile(kfx, effect.m_Record.data(), effect.m_Record.size(), &error))
            return kTool.Fail(error);
        // The effect is moved from here, so its name and record must be used before this line.
        // Appending keeps the folder order that the table follows.
        effects.push_back(std::move(effect));
    }
    // The table comes last: when an effect fails, the table file from an earlier run stays as it
    // was, though .kfx files written before the failure remain. With no folders given, a table of
    // no effects is still written.
    std::string text = FxPack::WriteEffectTable(effects, function);
    if (!JxToolCli::WriteFile(table, text.data(), text.size(), &error))
        return kTool.Fail(error);
    return 0;
}
