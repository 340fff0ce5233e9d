// Text drawing against its floor, and font building against FreeType alone,
// in the same run (ratios of medians printed at the end):
//  - CKTextManager::DrawText of a 200-character line with two tags, against
//    a plain loop over the same code points (glyph lookup, advance, sprite
//    corners into an array);
//  - building a 30-pixel font of the default set, against FreeType's bare
//    load-and-render loop over the same code points.
// Run with --benchmark_repetitions=9 for medians.
#include "jx_core/file/jx_file.h"
#include "jx_core/string/jx_utf8.h"
#include "ui/draw/jx_text_canvas.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/font/jx_text_truetype_font.h"
#include "ui/text/jx_text_manager.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{

// Copied into the engine's data folder and also read directly for the FreeType loop, so both sides
// build from the same font file.
const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Quads go into an array, as a sprite batch would take them.
class CArrayCanvas : public CKTextCanvas
{
public:
    u32 GetRenderHeight() override { return 1080; }
    void BeginEffect(u32) override {}
    void EndEffect() override {}
    void FlushSprites() override {}
    void SetEffectValue(u32, char) override {}
    void SetEffectValue(u32, const CKVector4&) override {}
    // Quads past MAX are dropped, so a benchmark must set m_Count back to 0 on each pass or later
    // passes would store nothing.
    void DrawQuad(const Kavu::TTextureHandle&, const CKTextQuad& quad, u32 colour) override
    {
        if (m_Count < MAX)
        {
            m_Quads[m_Count] = quad;
            m_Colours[m_Count++] = colour;
        }
    }
    void Print(f32, f32, u32, const char*) override {}

    // Must stay a power of two: BM_PlainGlyphLoop wraps its index with MAX - 1 as a mask.
    static constexpr u32 MAX = 512;
    CKTextQuad m_Quads[MAX];
    u32 m_Colours[MAX];
    u32 m_Count = 0;
};

// The setup the benchmarks share: a temporary data root holding the font, a text manager drawing
// into the array canvas, and one line of text in plain and tagged form.
struct SWorld
{
    SWorld()
    {
        char pattern[] = "/tmp/jx_bench_text_XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a string literal.
        m_Folder = mkdtemp(pattern);
        std::filesystem::create_directories(m_Folder + "/common/fonts");
        std::filesystem::copy_file(DEJAVU, m_Folder + "/common/fonts/DejaVuSans.ttf");
        // The engine's root carries a drive prefix and a closing slash; the system calls around it
        // use m_Folder without them.
        KSetDataRoot(("Z:" + m_Folder + "/").c_str());
        m_Manager = new CKTextManager();
        m_Manager->SetCanvas(&m_Canvas);
        CKTextFontStyle style;
        style.m_CharsetFlags = 0x3E;
        m_Font = m_Manager->LoadFont("DejaVu Sans", 24, &style);
        CKTextFontStyle bold = style;
        bold.m_Bold = 1;
        m_Manager->LoadFont("DejaVu Sans", 24, &bold);
        // 200 characters once the two tags are taken out.
        const std::string words = "The quick brown fox jumps over the lazy dog near the riverbank while "
                                  "music plays on every beat and the platforms move in time with the drums, "
                                  "so jump, dash and slam until the level ends at the final gate now";
        // The words are plain ASCII, so 200 bytes are also 200 code points.
        m_Plain = words.substr(0, 200);
        // The pieces are 40, 60, 30 and 70 characters long. Together they make m_Plain again, so
        // both benchmarks handle the same 200 characters.
        m_Marked = "<font color=\"#FF8000\">" + m_Plain.substr(0, 40) + "</font>" + m_Plain.substr(40, 60) + "<b>" +
                   m_Plain.substr(100, 30) + "</b>" + m_Plain.substr(130);
    }
    ~SWorld()
    {
        // The manager was given a pointer to m_Canvas, so it is deleted here, before the members
        // are destroyed. The error_code form of remove_all reports a failure without throwing it
        // out of the destructor.
        delete m_Manager;
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    std::string m_Folder;
    CArrayCanvas m_Canvas;
    CKTextManager* m_Manager = nullptr;
    u32 m_Font = 0;
    std::string m_Plain;
    std::string m_Marked;
};

SWorld& World()
{
    // Built on the first call and kept until exit. Benchmarks call this ahead of their timed loop,
    // which keeps font loading out of the results.
    static SWorld world;
    return world;
}

void BM_DrawTextLine(benchmark::State& state)
{
    SWorld& w = World();
    CKTextStyle style;
    style.m_FontId = w.m_Font;
    CKTextRect rect;
    for (auto _ : state)
    {
        // Without the reset the canvas would be full after 512 quads, and later passes would skip
        // the copying.
        w.m_Canvas.m_Count = 0;
        w.m_Manager->DrawText(&rect, w.m_Marked.c_str(), &style, 10, 100);
        benchmark::DoNotOptimize(rect);
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_DrawTextLine);

void BM_PlainGlyphLoop(benchmark::State& state)
{
    SWorld& w = World();
    const CKTextFont* font = w.m_Manager->GetFont(w.m_Font);
    // Fixed divisors that turn page pixels into texture coordinates, as in 256 / 1024 = 0.25.
    // Nothing is drawn from them; the loop needs only the cost of the arithmetic.
    const f32 pw = 1024, ph = 512;
    for (auto _ : state)
    {
        w.m_Canvas.m_Count = 0;
        // The y of 100 is taken as the top of the line, and the ascent brings it down to the
        // baseline.
        f32 pen = 10, baseline = 100 + f32(font->GetAscent());
        const char* text = w.m_Plain.c_str();
        u32 length = 0;
        // The step sits in the loop header so that the continue for a missing glyph still moves
        // past its bytes.
        for (u32 p = 0; text[p] != 0; p += length)
        {
            const u32 c = KUTF8Decode(text + p, &length);
            const CKTextGlyph* g = font->FindGlyph(c);
            if (g == nullptr)
            {
                continue;
            }
            // y grows downwards, so a glyph's top is subtracted from the baseline: with a baseline
            // of 120, a top of 15 and a height of 18, the quad spans 105 to 123.
            const f32 left = pen + f32(g->GetLeft()), top = baseline - f32(g->GetTop());
            const f32 right = left + f32(g->GetWidth()), bottom = top + f32(g->GetHeight());
            const f32 uL = f32(g->GetPageX()) / pw, vT = f32(g->GetPageY()) / ph;
            const f32 uR = f32(g->GetPageX() + g->GetWidth()) / pw, vB = f32(g->GetPageY() + g->GetHeight()) / ph;
            // The mask keeps the index inside the array without the bounds test that DrawQuad
            // makes.
            CKTextQuad& q = w.m_Canvas.m_Quads[w.m_Canvas.m_Count++ & (CArrayCanvas::MAX - 1)];
            q = {{{left, top, uL, vT}, {right, top, uR, vT}, {left, bottom, uL, vB}, {right, bottom, uR, vB}}};
            pen += f32(g->GetAdvance());
        }
        benchmark::DoNotOptimize(w.m_Canvas.m_Quads);
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PlainGlyphLoop);

void BM_BuildFont30(benchmark::State& state)
{
    SWorld& w = World();
    CKTextFontStyle style;
    style.m_CharsetFlags = 0;
    for (auto _ : state)
    {
        const u32 id = w.m_Manager->LoadFont("DejaVu Sans", 30, &style);
        benchmark::DoNotOptimize(id);
        // Releasing on each pass keeps this loop from holding on to a font that the next LoadFont
        // could find already built.
        w.m_Manager->ReleaseFont(id);
    }
}
BENCHMARK(BM_BuildFont30)->Unit(benchmark::kMillisecond);

void BM_FreeTypeLoadAndRender30(benchmark::State& state)
{
    World();
    std::ifstream in(DEJAVU, std::ios::binary);
    // The file is read once, ahead of the timing. FreeType does not copy a memory face's data, so
    // these bytes must outlive every face. The extra parentheses stop the line from being parsed
    // as a function declaration.
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CKTextFontStyle style;
    style.m_CharsetFlags = 0;
    CKArray<u32> codes;
    // The same flags as in BM_BuildFont30, so both loops cover the same code points.
    CKTextTrueTypeFont::BuildCharset(&style, codes);
    FT_Library library;
    FT_Init_FreeType(&library);
    for (auto _ : state)
    {
        FT_Face face;
        // The face is opened and closed on each pass, as a font build starts from nothing each
        // time.
        FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face);
        FT_Set_Pixel_Sizes(face, 30, 30);
        for (u32 i = 0; i < codes.GetCount(); ++i)
        {
            if (FT_Load_Char(face, codes[i], FT_LOAD_RENDER) == 0)
            {
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLoadAndRender30)->Unit(benchmark::kMillisecond);

// Keeps the medians (or the single runs) to print the ratios at the end.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            // With nine repetitions the nine single runs are passed over and only the median row
            // is kept; without repetitions the one run is kept.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
            {
                // The adjusted time comes in the run's own unit. Milliseconds are scaled to
                // nanoseconds and anything else is taken as nanoseconds already, which holds for
                // the two units used here.
                m_Times[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints nothing if either benchmark did not run, for instance when a filter left it out, or
    // if the divisor is zero.
    void Ratio(const char* what, const char* a, const char* b) const
    {
        const auto x = m_Times.find(a), y = m_Times.find(b);
        if (x != m_Times.end() && y != m_Times.end() && y->second > 0)
        {
            std::printf("%s: %.2f\n", what, x->second / y->second);
        }
    }

private:
    std::map<std::string, double> m_Times;
};

} // namespace

// Written out instead of BENCHMARK_MAIN because the reporter must outlive the run: its stored
// times are complete only after RunSpecifiedBenchmarks returns.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Ratio("DrawText / plain glyph loop (time, lower is better)", "BM_DrawTextLine", "BM_PlainGlyphLoop");
    reporter.Ratio("font build / FreeType load-and-render (time)", "BM_BuildFont30", "BM_FreeTypeLoadAndRender30");
    benchmark::Shutdown();
    return 0;
}
