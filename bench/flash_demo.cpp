// The Flash adaptors' cost: the demo menu (menus/flash/demo.swf of the run
// folder) stepped and drawn through CKFlashPlayer on a recording display,
// with its Lua side, texts and engine fonts, against the SWF kit alone
// stepping and drawing the same movie on its own recording renderer. Both
// run in every iteration, in turn first; "adaptors_over_kit" is our time
// over the kit's (run with --benchmark_repetitions=9 and read the medians).
#include "bench_side_by_side.h"

#include "host/swf/swf_host.h"
#include "host/swf/swf_player.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_display.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "tests/support/kavu_render_recording.h"
#include "ui/draw/jx_text_canvas.h"
#include "ui/flash/jx_flash_file.h"
#include "ui/flash/jx_flash_player.h"
#include "ui/flash_text/jx_flash_text.h"
#include "ui/text/jx_text_manager.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{

namespace Swf = JxHost::Swf;

// Counts what the texts would draw.
class CCountingCanvas : public CKTextCanvas
{
public:
    u32 GetRenderHeight() override { return 360; }
    void BeginEffect(u32) override {}
    void EndEffect() override {}
    void FlushSprites() override {}
    void SetEffectValue(u32, char) override {}
    void SetEffectValue(u32, const CKVector4&) override {}
    void DrawQuad(const Kavu::TTextureHandle&, const CKTextQuad&, u32) override { ++m_Quads; }
    void Print(f32, f32, u32, const char*) override {}
    u64 m_Quads = 0;
};

// The recording back end, counting the Flash primitives it is given.
class CCountingRenderInterface : public Kavu::CRecordingRenderInterface
{
public:
    void FlashDrawPrimitive(const void*, u32, const Kavu::SSpriteVertex*, u32 count) override
    {
        ++m_Draws;
        m_Vertices += count;
    }
    u64 m_Draws = 0;
    u64 m_Vertices = 0;
};

// The kit's own recording renderer: it keeps a sum of what it is given.
class CRecorder : public Swf::Renderer
{
public:
    void SetMatrix(const Swf::Matrix& m) override { m_Sum += m.m_M[0][2]; }
    void SetFillColor(int, Swf::Rgba c, int) override { m_Sum += c.r; }
    void SetFillBitmap(int, Swf::Bitmap*, const Swf::Matrix& m, int, int) override { m_Sum += m.m_M[0][0]; }
    void DrawTriangleList(const std::int16_t* xy, int n) override
    {
        m_Sum += n ? xy[0] : 0;
        ++m_Draws;
    }
    void DrawLineStrip(const std::int16_t* xy, int n) override
    {
        m_Sum += n ? xy[0] : 0;
        ++m_Draws;
    }
    double m_Sum = 0;
    u64 m_Draws = 0;
};

std::string g_Movie;

class CBytesFile : public Swf::InputFile
{
public:
    std::size_t ReadBytes(void* buffer, std::size_t n) override
    {
        n = std::min(n, g_Movie.size() - m_Pos);
        std::memcpy(buffer, g_Movie.data() + m_Pos, n);
        m_Pos += n;
        return n;
    }
    std::int64_t Size() override { return std::int64_t(g_Movie.size()); }
    bool HasError() override { return false; }

private:
    std::size_t m_Pos = 0;
};

Swf::InputFile* OpenBytes(const char*)
{
    return new CBytesFile();
}

// The kit's hooks as one side or the other has them.
struct SHooks
{
    Swf::Renderer* m_Renderer;
    Swf::GlyphSource* m_Glyphs;
    Swf::TextHooks* m_Text;

    static SHooks Current()
    {
        return {Swf::Host::GetRenderer(), Swf::Host::GetGlyphSource(), Swf::Host::GetTextHooks()};
    }
    void Install() const
    {
        Swf::Host::SetRenderer(m_Renderer);
        Swf::Host::SetGlyphSource(m_Glyphs);
        Swf::Host::SetTextHooks(m_Text);
    }
};

void BM_DemoMenuAdaptorsOverKit(benchmark::State& state)
{
    const std::string run = JX_BENCH_RUN_DIR;
    KSetDataRoot(("Z:" + run + "/").c_str());
    std::ifstream in(run + "/menus/flash/demo.swf", std::ios::binary);
    g_Movie.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (g_Movie.empty())
    {
        state.SkipWithError("no menus/flash/demo.swf in the run folder (build data_menus)");
        return;
    }

    // Ours: the player with every adaptor on a recording display.
    Kavu::CRenderDataFactory factory;
    CCountingRenderInterface ri;
    ri.m_BackBufferWidth = 640;
    ri.m_BackBufferHeight = 360;
    std::unique_ptr<Kavu::CTextureManager> textures(new KavuDx9::CTextureManager());
    std::unique_ptr<Kavu::CDisplay> display(new Kavu::CDisplay());
    display->Init(0);
    CCountingCanvas canvas;
    std::unique_ptr<CKTextManager> texts(new CKTextManager());
    texts->SetCanvas(&canvas);
    texts->LoadTextFile("common/localization/en.lng");
    texts->LoadFontFile("Bad Mofo_black", nullptr);
    CKTextFontStyle charset;
    const u32 buttons = texts->LoadFont("buttons", 30, &charset);
    KScript::CScriptState lua(KMemory::GetCurrentAllocator());
    {
        std::unique_ptr<CKFile> script(KFileOpen("menus/flash/demo.lua", eRead));
        lua.RunFile(script.get());
    }
    std::unique_ptr<CKFlashPlayer> player(new CKFlashPlayer());
    player->Init("/menus/flash/", &lua);
    player->SetFolder("/menus/flash/");
    if (player->LoadMovie("demo.swf") == nullptr)
    {
        state.SkipWithError("the player refused demo.swf");
        return;
    }
    player->AddEngineFont(buttons);
    player->Update(0);
    const SHooks ours = SHooks::Current();

    // The kit alone: its standard tag loaders, no glyphs or hooks of ours.
    CRecorder recorder;
    const SHooks kit{&recorder, nullptr, nullptr};
    kit.Install();
    Swf::Host::SetFileOpener(&OpenBytes);
    Swf::Host::RegisterStandardTagLoaders();
    Swf::Ref<Swf::Player> peer = Swf::Player::Create();
    Swf::Ref<Swf::Root> root = peer->LoadMovie("demo.swf");
    Swf::Host::SetFileOpener(&FlashOpenFile);
    Swf::Host::SetTagLoader(48, &FlashLoadFontDefinition);
    Swf::Host::SetTagLoader(75, &FlashLoadFontDefinition);
    if (!root)
    {
        ours.Install();
        state.SkipWithError("the kit refused demo.swf");
        return;
    }
    root->Advance(0);
    ours.Install();

    JxBench::SSideBySide timing;
    ri.m_Draws = 0;
    canvas.m_Quads = 0;
    for (auto _ : state)
    {
        timing.Run(
            [&]
            {
                player->Update(16);
                player->Render();
            },
            [&]
            {
                kit.Install();
                root->Advance(0.016);
                root->Display();
                ours.Install();
            });
        state.PauseTiming();
        ri.ClearRecords();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(recorder.m_Sum);
    timing.ReportTime(state, "adaptors_over_kit");
    // What each side drew per frame: the display's primitives, the kit's lists.
    state.counters["ours_draws"] = double(ri.m_Draws) / double(state.iterations());
    state.counters["ours_glyphs"] = double(canvas.m_Quads) / double(state.iterations());
    state.counters["kit_draws"] = double(recorder.m_Draws) / double(state.iterations());

    kit.Install();
    root.Reset();
    peer.Reset();
    ours.Install();
    player.reset();
    texts.reset();
}
BENCHMARK(BM_DemoMenuAdaptorsOverKit)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);

} // namespace

BENCHMARK_MAIN();
