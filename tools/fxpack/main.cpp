// jxfxpack: packs effect sources into effect records and the built-in table.
//
//   jxfxpack --kfx <dir> --table <effects_table.cpp> <effect folder>...
//
// Each folder holds effect.xml and its GLSL files (engine/kavu/effects/
// README.md). Every effect becomes <dir>/<name>.kfx (the name without its
// ".fx"); the table holds the records in the order of the folders given.
// A bad source stops the run with a message and exit code 1.
#include "fxpack/fxpack.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

bool ReadText(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
    {
        return false;
    }
    out.write(static_cast<const char*>(data), std::streamsize(size));
    out.flush();
    return bool(out);
}

int Usage()
{
    std::fprintf(stderr, "usage: jxfxpack --kfx <dir> --table <effects_table.cpp> <effect folder>...\n");
    return 2;
}

std::string KfxName(const std::string& name)
{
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
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--kfx") == 0 && i + 1 < argc)
        {
            kfxDir = argv[++i];
        }
        else if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc)
        {
            table = argv[++i];
        }
        else if (std::strcmp(argv[i], "--function") == 0 && i + 1 < argc)
        {
            function = argv[++i];
        }
        else if (argv[i][0] == '-')
        {
            return Usage();
        }
        else
        {
            folders.push_back(argv[i]);
        }
    }
    if (kfxDir.empty() || table.empty())
    {
        return Usage();
    }
    std::vector<FxPack::SPackedEffect> effects;
    for (const std::string& folder : folders)
    {
        std::string xml;
        if (!ReadText(folder + "/effect.xml", &xml))
        {
            std::fprintf(stderr, "jxfxpack: %s/effect.xml: cannot read\n", folder.c_str());
            return 1;
        }
        auto read = [&](const std::string& file, std::string* text) { return ReadText(folder + "/" + file, text); };
        FxPack::SPackedEffect effect;
        std::string error;
        if (!FxPack::PackEffect(xml, read, &effect, &error))
        {
            std::fprintf(stderr, "jxfxpack: %s: %s\n", folder.c_str(), error.c_str());
            return 1;
        }
        for (const FxPack::SPackedEffect& other : effects)
        {
            if (other.m_Name == effect.m_Name)
            {
                std::fprintf(stderr, "jxfxpack: %s: effect \"%s\" is packed twice\n", folder.c_str(),
                             effect.m_Name.c_str());
                return 1;
            }
        }
        std::string kfx = kfxDir + "/" + KfxName(effect.m_Name);
        if (!WriteBytes(kfx, effect.m_Record.data(), effect.m_Record.size()))
        {
            std::fprintf(stderr, "jxfxpack: cannot write %s\n", kfx.c_str());
            return 1;
        }
        effects.push_back(std::move(effect));
    }
    std::string text = FxPack::WriteEffectTable(effects, function);
    if (!WriteBytes(table, text.data(), text.size()))
    {
        std::fprintf(stderr, "jxfxpack: cannot write %s\n", table.c_str());
        return 1;
    }
    return 0;
}
