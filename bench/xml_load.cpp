// Loading a 1 MB level-like document and reading every attribute: compiled
// ".xmc" against pugixml parsing the text form (through the engine's
// pugixml-backed nodes, and through pugixml alone), and the engine's own
// text reader. BM_TextRawVsPugixml times the text reader and pugixml's
// load_buffer side by side: "vs_pugixml" is the reader's rate over
// pugixml's (above 1: faster), for the load alone (/0) and for the load
// and every attribute read (/1).
#include "bench_side_by_side.h"
#include "xmlc/xmlc.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_pugi.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// LevelText picks from these with next() % 6, so the count there must follow any change here.
const char* const kTypes[] = {"tree", "rock", "coin", "spring", "bat", "crate"};

// About 1 MB of layers holding objects with eight attributes each.
const std::string& LevelText()
{
    // Built once and never changed, so every benchmark loads the same text and pointers into it
    // stay valid.
    static const std::string text = []
    {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<level name=\"forest\" music=\"track01\" "
                        "bpm=\"128\">\n";
        char line[256];
        u32 seed = 12345;
        // A linear congruential generator whose 32-bit state wraps; each draw is bits 16 to 30,
        // from 0 to 32767. From the seed 12345 the state becomes 2644521496 and the first draw is
        // 7584.
        auto next = [&seed] { return (seed = seed * 214013u + 2531011u) >> 16 & 0x7FFF; };
        // The size is tested between layers only, so the text runs a little over 1 MB and no layer
        // is cut short.
        for (int layer = 0; s.size() < (1u << 20); ++layer)
        {
            // Adding 1 avoids dividing by zero: layer 0 gets scroll 1.000, layer 1 gets 0.500.
            std::snprintf(line, sizeof(line), "  <layer id=\"%d\" depth=\"%.2f\" scroll=\"%.3f\">\n", layer,
                          layer * 0.25, 1.0 / (layer + 1));
            s += line;
            for (int i = 0; i < 64; ++i)
            {
                // The formats vary on purpose to reach different readers: decimals, hexadecimal
                // with a 0x prefix, booleans written as true or 0, and a four-character code. Ids
                // do not repeat, since layer 2 starts at 128 after layer 1 ends at 127.
                std::snprintf(line, sizeof(line),
                              "    <object type=\"%s\" id=\"%d\" x=\"%.2f\" y=\"%.2f\" rot=\"%.1f\" scale=\"%.3f\" "
                              "flags=\"0x%X\" visible=\"%s\" code=\"SW%02d\"/>\n",
                              kTypes[next() % 6], layer * 64 + i, next() / 10.0, next() / 20.0, next() % 360 * 1.0,
                              0.5 + next() / 32768.0, next() & 0xFF, next() & 1 ? "true" : "0", i % 100);
                s += line;
            }
            s += "  </layer>\n";
        }
        s += "</level>\n";
        return s;
    }();
    return text;
}

const std::vector<u8>& LevelXmc()
{
    static const std::vector<u8> xmc = []
    {
        std::vector<u8> out;
        std::string error;
        // Compiled from the very text the other readers load, so all of them hold the same level.
        // A failure ends the program, as there would be nothing to compare.
        if (!XmlcCompile(LevelText().data(), LevelText().size(), out, error))
        {
            std::fprintf(stderr, "cannot compile the level: %s\n", error.c_str());
            std::abort();
        }
        return out;
    }();
    return xmc;
}

// Reads every attribute of the level through the common interface.
double ReadAll(const CKXmlNode& level)
{
    // The sum has no meaning of its own; it gives the numeric reads a result that the caller
    // passes to DoNotOptimize, so they cannot be dropped as unused.
    double sum = level.GetAttributeInt("bpm", 0);
    char text[32];
    level.GetAttributeText("name", text, sizeof(text));
    level.GetAttributeText("music", text, sizeof(text));
    for (const CKXmlNode* layer = level.GetChild("layer"); layer; layer = layer->GetNextSiblingSameName())
    {
        sum += layer->GetAttributeInt("id", 0) + layer->GetAttributeFloat("depth", 0) +
               layer->GetAttributeFloat("scroll", 0);
        for (const CKXmlNode* o = layer->GetChild("object"); o; o = o->GetNextSiblingSameName())
        {
            o->GetAttributeText("type", text, sizeof(text));
            // Only the first letter of the type enters the sum, though the whole text has been
            // copied out by then.
            sum += text[0] + o->GetAttributeInt("id", 0) + o->GetAttributeFloat("x", 0) + o->GetAttributeFloat("y", 0) +
                   o->GetAttributeFloat("rot", 0) + o->GetAttributeFloat("scale", 1) + o->GetAttributeHex("flags", 0) +
                   o->GetAttributeBool("visible", false) + o->GetAttributeFourCC("code", 0);
        }
    }
    return sum;
}

// range(0): 1 = load and read every attribute, 0 = load only.
template <class TNode> void LoadAndRead(benchmark::State& state, const void* bytes, size_t size)
{
    const bool read = state.range(0) != 0;
    for (auto _ : state)
    {
        // The file and the document are made anew on each pass, so setting them up and tearing
        // them down is part of the time. The document is declared second and so is destroyed
        // before the file it was loaded from.
        CKMemoryFile file;
        // OpenMemory takes a non-const pointer, hence the cast; the file is opened for reading.
        file.OpenMemory(const_cast<void*>(bytes), u32(size), u32(size), eRead, 0, "level");
        TNode doc;
        if (!doc.Load(&file))
        {
            state.SkipWithError("load failed");
            return;
        }
        if (read)
            benchmark::DoNotOptimize(ReadAll(doc));
    }
    // Counts the size of the text form even when the input is the compiled one, so bytes per
    // second compare levels loaded and not file sizes.
    state.SetBytesProcessed(s64(state.iterations()) * s64(LevelText().size()));
}

void BM_XmcLite(benchmark::State& state)
{
    // The arguments are evaluated before the call, so the first use compiles the level outside the
    // timed loop.
    LoadAndRead<CKXmlNodeLite>(state, LevelXmc().data(), LevelXmc().size());
}

void BM_TextPugiNodes(benchmark::State& state)
{
    LoadAndRead<CKXmlNodePugi>(state, LevelText().data(), LevelText().size());
}

void BM_TextRaw(benchmark::State& state)
{
    LoadAndRead<CKXmlNodeRaw>(state, LevelText().data(), LevelText().size());
}

// pugixml alone, reading the same attributes with its own API.
bool PugixmlLoadAndRead(bool read)
{
    pugi::xml_document doc;
    // load_buffer parses a copy of its own, which leaves the shared text intact for the next pass.
    if (!doc.load_buffer(LevelText().data(), LevelText().size()))
        return false;
    if (!read)
        return true;
    pugi::xml_node level = doc.document_element();
    // A missing attribute or child gives pugixml's empty handle, which reads as 0 or an empty
    // string, so no null checks are needed along the walk.
    double sum = level.attribute("bpm").as_int();
    for (pugi::xml_node layer = level.child("layer"); layer; layer = layer.next_sibling("layer"))
    {
        sum +=
            layer.attribute("id").as_int() + layer.attribute("depth").as_float() + layer.attribute("scroll").as_float();
        for (pugi::xml_node o = layer.child("object"); o; o = o.next_sibling("object"))
        {
            // strtoul with base 16 accepts the 0x prefix, so 0xFF gives 255. The code attribute
            // adds only its first character here, where ReadAll reads it as a four-character code.
            sum += o.attribute("type").value()[0] + o.attribute("id").as_int() + o.attribute("x").as_float() +
                   o.attribute("y").as_float() + o.attribute("rot").as_float() + o.attribute("scale").as_float() +
                   std::strtoul(o.attribute("flags").value(), nullptr, 16) + o.attribute("visible").as_bool() +
                   o.attribute("code").value()[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    return true;
}

void BM_TextPugixmlOnly(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (!PugixmlLoadAndRead(state.range(0) != 0))
        {
            state.SkipWithError("load failed");
            return;
        }
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(LevelText().size()));
}

// One pass of what LoadAndRead does for CKXmlNodeRaw, returning success so that it can be run in
// turn with PugixmlLoadAndRead.
bool RawLoadAndRead(bool read)
{
    CKMemoryFile file;
    file.OpenMemory(const_cast<char*>(LevelText().data()), u32(LevelText().size()), u32(LevelText().size()), eRead, 0,
                    "level");
    CKXmlNodeRaw doc;
    if (!doc.Load(&file))
        return false;
    if (read)
        benchmark::DoNotOptimize(ReadAll(doc));
    return true;
}

void BM_TextRawVsPugixml(benchmark::State& state)
{
    const bool read = state.range(0) != 0;
    JxBench::SSideBySide times;
    bool ok = true;
    // The load stands to the left of && ok on purpose: the other way round, one failure would
    // short-circuit every later load and leave empty work to be timed.
    for (auto _ : state)
        times.Run([&] { ok = RawLoadAndRead(read) && ok; }, [&] { ok = PugixmlLoadAndRead(read) && ok; });
    if (!ok)
    {
        state.SkipWithError("load failed");
        return;
    }
    times.ReportRate(state, "vs_pugixml");
}
} // namespace

// In each pair /1 loads and reads while /0 only loads, so the difference between them is the cost
// of reading the attributes.
BENCHMARK(BM_XmcLite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPugiNodes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPugixmlOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextRaw)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextRawVsPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
