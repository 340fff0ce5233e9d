// jxscene: writes a "geo" bank (and an entity list, a ".kwo" actor and an
// ".ani" animation file) from a scene description, or dumps a bank, an
// actor or an animation file.
//
//   jxscene scene.xml -o out.geo [--kwo out.kwo] [--entities out.entities] [--ani out.ani] [--materials]
//   jxscene --dump file.geo|file.kwo|file.ani [--big]
//   jxscene --fir points.xml -o out.fir [--big]
#include "scene/scene.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Binary mode keeps the bytes as they are on disk. An empty file still counts as read, so
// rejecting empty content is left to the parsers and dumpers.
bool ReadFile(const char* path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Replaces an existing file. A failed open needs no test of its own: the stream stays in its
// failed state through the write, and the result reports it.
bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

// Returns 2 so that callers can write "return Usage()"; failures while reading or writing return 1
// instead.
int Usage()
{
    std::fprintf(stderr,
                 "usage: jxscene scene.xml -o out.geo [--kwo out.kwo] [--entities out.entities] [--ani out.ani] "
                 "[--materials]\n"
                 "       jxscene --dump file.geo|file.kwo|file.ani [--big]\n"
                 "       jxscene --fir points.xml -o out.fir [--big]\n");
    return 2;
}

// A point list for the point-list particle emitter.
int WritePoints(const std::string& input, const std::string& output, bool big)
{
    // main comes here before its own test for a missing -o, so the test is repeated.
    if (output.empty())
        return Usage();
    std::string text, error;
    JxScene::SPointList list;
    // ParsePointList sets a message whenever it fails, so an empty error means that the file could
    // not be read.
    if (!ReadFile(input.c_str(), &text) || !JxScene::ParsePointList(text, &list, &error))
    {
        std::fprintf(stderr, "jxscene: %s: %s\n", input.c_str(), error.empty() ? "cannot read" : error.c_str());
        return 1;
    }
    const std::vector<u8> bytes = JxScene::WritePointList(list, big);
    if (!WriteFile(output, bytes.data(), bytes.size()))
    {
        std::fprintf(stderr, "jxscene: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
} // namespace

// One of three modes runs, tested in this order: dump, point list, scene. With --dump given, the
// other modes' options are accepted but have no effect.
int main(int argc, char** argv)
{
    std::string input, output, entities, dump, kwo, ani, fir;
    bool big = false, materials = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // An option that takes a value matches only if another argument follows. A trailing "-o"
        // falls through every branch, is refused as input because of its dash, and ends in the
        // usage text. The value itself is taken as it stands, even if it starts with a dash.
        if (a == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (a == "--kwo" && i + 1 < argc)
            kwo = argv[++i];
        else if (a == "--ani" && i + 1 < argc)
            ani = argv[++i];
        else if (a == "--entities" && i + 1 < argc)
            entities = argv[++i];
        else if (a == "--dump" && i + 1 < argc)
            dump = argv[++i];
        else if (a == "--fir" && i + 1 < argc)
            fir = argv[++i];
        else if (a == "--big")
            big = true;
        else if (a == "--materials")
            materials = true;
        else if (!a.empty() && a[0] != '-' && input.empty())
            input = a;
        else
            return Usage();
    }
    // Holds the raw file in dump mode and the scene's XML text in scene mode.
    std::string bytes;
    if (!dump.empty())
    {
        std::string text;
        // The extension alone picks the dumper, and case matters: "a.kwo" goes to DumpKwo, while
        // "a.KWO" goes to DumpGeo like any other name. A name needs at least one character before
        // the extension.
        auto endsWith = [&](const char* e) { return dump.size() > 4 && dump.compare(dump.size() - 4, 4, e) == 0; };
        const bool actor = endsWith(".kwo"), animation = endsWith(".ani");
        // The read comes first in the condition, so a dumper never sees a file that failed to
        // load. Both failures share the message below.
        if (!ReadFile(dump.c_str(), &bytes) ||
            !(actor       ? JxScene::DumpKwo(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), big, &text)
              : animation ? JxScene::DumpAni(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), big, &text)
                          : JxScene::DumpGeo(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), big, &text)))
        {
            std::fprintf(stderr, "jxscene: %s is not a %s\n", dump.c_str(),
                         actor ? "kwo actor file" : (animation ? "ani animation file" : "geo bank"));
            return 1;
        }
        // Printed only after the whole dump succeeded, so a bad file leaves standard output empty.
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    // The byte order switch matters here and in the dump; the scene writers below do not receive
    // it.
    if (!fir.empty())
        return WritePoints(fir, output, big);
    if (input.empty() || output.empty())
        return Usage();
    JxScene::SScene scene;
    std::string error;
    // The parser runs only after a successful read, so an empty error again means an unreadable
    // file.
    if (!ReadFile(input.c_str(), &bytes) || !JxScene::ParseScene(bytes, &scene, &error))
    {
        std::fprintf(stderr, "jxscene: %s: %s\n", input.c_str(), error.empty() ? "cannot read" : error.c_str());
        return 1;
    }
    // The bank is required and goes first. Each optional file below is built from the same parsed
    // scene, and a failed write returns at once: later files are not attempted, and those already
    // written stay on disk.
    const std::vector<u8> geo = JxScene::WriteGeo(scene);
    if (!WriteFile(output, geo.data(), geo.size()))
    {
        std::fprintf(stderr, "jxscene: cannot write %s\n", output.c_str());
        return 1;
    }
    if (!kwo.empty())
    {
        const std::vector<u8> file = JxScene::WriteKwo(scene);
        if (!WriteFile(kwo, file.data(), file.size()))
        {
            std::fprintf(stderr, "jxscene: cannot write %s\n", kwo.c_str());
            return 1;
        }
    }
    if (!ani.empty())
    {
        const std::vector<u8> file = JxScene::WriteAni(scene);
        if (!WriteFile(ani, file.data(), file.size()))
        {
            std::fprintf(stderr, "jxscene: cannot write %s\n", ani.c_str());
            return 1;
        }
    }
    if (!entities.empty())
    {
        const std::string list = JxScene::WriteEntities(scene);
        if (!WriteFile(entities, list.data(), list.size()))
            return 1;
    }
    // Reached only when every requested file was written. Prints one pair per line to standard
    // output, while errors go to standard error, so the list can be piped.
    if (materials)
    {
        for (const auto& m : scene.m_Materials)
            std::printf("%s %s\n", m.first.c_str(), m.second.c_str());
    }
    return 0;
}
