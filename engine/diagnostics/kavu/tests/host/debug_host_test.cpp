// The debug UI's host on the headless display: the registry's plug-ins and
// their menu, keys from the window layer and the engine's keyboard, the
// windows the commands open, and the pixels of a drawn frame.
#include "jx_diagnostics_kavu/host/jx_debug_host.h"

#include "jx_diagnostics/memory/jx_memory_windows.h"
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/tracer/jx_tracer.h"

#include "host/gfx/device.h"
#include "host/input/keys.h"
#include "host/win/host_events.h"
#include "jx_platform/input/jx_controller.h"
#include "kavu/device/kavu_dx9_display.h"
#include "tests/support/render_device_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using KDebug::CDebugUIHost;
using KDebug::EDebugKey;
// Opaque black. It is the background under every pixel check below: a translucent palette colour
// has to be blended over it with OverClear before it can be compared with a drawn pixel.
constexpr u32 CLEAR = 0xFF000000u;
// The size also fixes expected positions: the frame-rate window is looked for at x = 640 - 176 -
// 20 = 444.
constexpr u32 WIDTH = 640;
constexpr u32 HEIGHT = 360;

// One display for the whole program.
class DebugHost : public ::testing::Test
{
protected:
    // Runs once before the first test. The tests share this display, so what one of them leaves on
    // it is what the next one finds.
    static void SetUpTestSuite()
    {
        s_Display = new KavuDx9::CDisplay();
        s_Display->SetDefaultSize(WIDTH, HEIGHT);
        s_Display->SetVSync(false);
        s_Display->SetClearColor(CLEAR);
        ASSERT_TRUE(s_Display->Init(Kavu::CDisplay::INIT_HIDDEN));
    }
    static void TearDownTestSuite()
    {
        delete s_Display;
        s_Display = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_Display, nullptr);
        // Each test gets a fresh host, so its menu selection, its windows and the interactive
        // state do not carry over from the test before.
        m_Host = std::make_unique<CDebugUIHost>(s_Display);
    }
    // The host was built on the shared display, so it goes after each test, well before
    // TearDownTestSuite deletes that display.
    void TearDown() override { m_Host.reset(); }

    // Builds the event as the window layer would deliver it: the debug key id is turned into the
    // layer's own key code, so HandleWindowEvent has to map it back.
    static JxHost::Win::WindowEvent KeyDown(u32 keyId)
    {
        JxHost::Win::WindowEvent e;
        e.m_Type = JxHost::Win::WindowEventType::KeyDown;
        e.m_Key = JxHost::Input::KeyCodeOfKey(int(keyId));
        return e;
    }
    // Where the core plug-in's entries start on the main menu: after those
    // of the plug-ins registered before it (the renderer's).
    u32 CoreBase() const
    {
        const std::vector<std::string> texts = MenuTexts();
        for (u32 i = 0; i < texts.size(); ++i)
            if (texts[i] == "Show FPS")
                return i;
        // A value-returning function cannot use a fatal assertion, so a missing entry is recorded
        // as a failure and the caller goes on with index 0.
        ADD_FAILURE() << "no core entries";
        return 0;
    }
    // The texts come in child order, so an index into the result is also the index for GetSubItem
    // and SetSelectedIndex.
    std::vector<std::string> MenuTexts() const
    {
        std::vector<std::string> out;
        CKDebugUIMenuItem* menu = m_Host->GetDesktop()->GetMainMenu();
        for (u32 i = 0; i < menu->GetChildCount(); ++i)
            out.push_back(menu->GetSubItem(i)->GetDisplayText());
        return out;
    }
    // Runs one whole frame and returns its pixels. The optional callback paints after the host, so
    // on top of it, and still inside the frame. It is a plain function pointer: a lambda passed
    // here can capture nothing and reaches the display through the static member.
    rdtest::SImage Frame(void (*draw)(CDebugUIHost&) = nullptr)
    {
        s_Display->BeginFrame();
        m_Host->Update(16);
        m_Host->Draw();
        if (draw != nullptr)
            draw(*m_Host);
        s_Display->EndFrame();
        // The GPU has to finish the frame before the window's pixels are read back, or the image
        // could miss some of the drawing.
        s_Display->SyncGPU();
        rdtest::SImage image;
        s_Display->GetDevice()->ReadWindowPixels(&image.m_Pixels, &image.m_Width, &image.m_Height);
        return image;
    }
    static bool Near(u32 a, u32 b, int tolerance = 3) { return rdtest::Near(a, b, tolerance); }
    // The palette colour drawn with its alpha over the clear colour.
    static u32 OverClear(u32 argb)
    {
        const u32 a = argb >> 24;
        u32 out = 0xFF000000u;
        // Blends each 8-bit channel and rounds to the nearest value through the + 127. With alpha
        // 128 a channel of 200 over black gives (200 * 128 + 127) / 255 = 100. The result's own
        // alpha stays 255 from the start value.
        for (int shift = 0; shift < 24; shift += 8)
            out |= ((((argb >> shift) & 0xFF) * a + ((CLEAR >> shift) & 0xFF) * (255 - a) + 127) / 255) << shift;
        return out;
    }

    static KavuDx9::CDisplay* s_Display;
    std::unique_ptr<CDebugUIHost> m_Host;
};
KavuDx9::CDisplay* DebugHost::s_Display = nullptr;

// Follows one command from key press to pixels: the keys walk the menu, Enter opens the window,
// and the drawn frames are then sampled at places worked out from the window's own position and
// size.
TEST_F(DebugHost, KeysOpenMemoryChooseOverviewAndTheWindowIsDrawn)
{
    ASSERT_GE(m_Host->GetPlugins().size(), 2u);
    std::vector<std::string> names;
    for (CKDebugPlugin* plugin : m_Host->GetPlugins())
        names.push_back(plugin->GetName());
    EXPECT_NE(std::find(names.begin(), names.end(), "CCorePlugin"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "CDebugPlugin"), names.end()) << "the renderer's plug-in";
    const u32 base = CoreBase();
    const std::vector<std::string> texts = MenuTexts();
    // The range built next reads four entries from base on, so a shorter menu must stop the test
    // here.
    ASSERT_GE(texts.size(), base + 4);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + base, texts.begin() + base + 4),
              (std::vector<std::string>{"Show FPS", "Memory", "Profiler", "Tracer"}));

    // Outside the interactive state a key is handed back as not handled, which leaves it to the
    // rest of the program; the toggle key is taken in either state.
    EXPECT_FALSE(m_Host->HandleWindowEvent(KeyDown(KDebug::DEBUG_KEY_DOWN))); // not interactive yet
    EXPECT_TRUE(m_Host->HandleWindowEvent(KeyDown(KDebug::DEBUG_KEY_TOGGLE)));
    EXPECT_TRUE(m_Host->IsInteractive());
    CKDebugUIMenuItem* menu = m_Host->GetDesktop()->GetMainMenu();
    EXPECT_TRUE(menu->IsOpen());
    // Starting from a known entry makes the walk independent of how many entries the renderer's
    // plug-in put in front: Down reaches "Memory" at base + 1 and Right opens it.
    menu->SetSelectedIndex(s32(base)); // on "Show FPS"
    for (u32 key : {KDebug::DEBUG_KEY_DOWN, KDebug::DEBUG_KEY_RIGHT})
        EXPECT_TRUE(m_Host->HandleWindowEvent(KeyDown(key)));
    CKDebugUIMenuItem* memory = menu->GetSubItem(base + 1);
    EXPECT_TRUE(memory->IsOpen());
    EXPECT_TRUE(memory->HasFocus());
    EXPECT_STREQ(memory->GetSelectedSubItem()->GetDisplayText(), "Overview");

    // The menu as drawn: its background from the menu's corner, its texts in
    // the debug font.
    rdtest::SImage open = Frame();
    ASSERT_EQ(open.m_Width, WIDTH);
    EXPECT_TRUE(Near(open.At(12, 12), OverClear(KDebug::DEBUG_UI_PALETTE[9]))) << std::hex << open.At(12, 12);

    EXPECT_TRUE(m_Host->HandleWindowEvent(KeyDown(KDebug::DEBUG_KEY_ENTER)));
    const auto& windows = m_Host->GetHostDesktop().GetWindows();
    // The next line indexes the first window, so the count has to be fatal when it is wrong.
    ASSERT_EQ(windows.size(), 1u);
    CKDebugUIWindow* overview = windows[0];
    EXPECT_EQ(overview, KDebug::CMemoryOverviewWindow::GetInstance());
    EXPECT_TRUE(overview->IsActive());
    EXPECT_FALSE(menu->IsOpen());

    // The first frame grows the window around its lines; the second draws
    // its background at that size.
    Frame();
    rdtest::SImage image = Frame();
    const u32 x = u32(overview->GetPosition().x);
    const u32 y = u32(overview->GetPosition().y);
    const CKVector2 size = overview->GetSize();
    ASSERT_GT(size.x, 100.0f); // grown around its lines on the first draw
    // Title bar (active) above the window, left of its centred title.
    EXPECT_TRUE(Near(image.At(x + 2, y - 3), KDebug::DEBUG_UI_PALETTE[6])) << std::hex << image.At(x + 2, y - 3);
    // Background below the last line, and the clear colour outside.
    const u32 background = image.At(x + 1, y + u32(size.y) - 2);
    // The background is translucent, so the pixel is compared with the blended colour. The title
    // bar above is compared with its palette entry directly.
    EXPECT_TRUE(Near(background, OverClear(KDebug::DEBUG_UI_PALETTE[7]))) << std::hex << background;
    EXPECT_TRUE(Near(image.At(x + u32(size.x) + 4, y + 4), CLEAR));
    // Debug-font text in colour 0 on the first line, from (5, 10) inside.
    u32 ink = 0;
    // Counts text pixels over 10 rows and 160 columns, room for twenty characters of 8 pixels. A
    // count with a low threshold holds whatever the line says, where an exact picture would change
    // with the numbers shown.
    for (u32 py = y + 10; py < y + 20; ++py)
        for (u32 px = x + 5; px < x + 5 + 8 * 20; ++px)
            ink += Near(image.At(px, py), KDebug::DEBUG_UI_PALETTE[0], 8);
    EXPECT_GT(ink, 40u);
    // The title's white glyphs in the bar.
    u32 title = 0;
    // The title bar lies above the window's position, so the rows run from y - 13 to y - 4, across
    // the window's full width.
    for (u32 py = y - 13; py < y - 3; ++py)
        for (u32 px = x; px < x + u32(size.x); ++px)
            title += Near(image.At(px, py), KDebug::DEBUG_UI_PALETTE[4], 8);
    EXPECT_GT(title, 20u);

    // Back brings the main menu up again; F12 leaves the interactive state.
    EXPECT_TRUE(m_Host->HandleWindowEvent(KeyDown(KDebug::DEBUG_KEY_BACK)));
    EXPECT_TRUE(menu->IsOpen());
    EXPECT_TRUE(m_Host->HandleWindowEvent(KeyDown(KDebug::DEBUG_KEY_TOGGLE)));
    EXPECT_FALSE(m_Host->IsInteractive());
    EXPECT_FALSE(menu->IsOpen());
    JxHost::Win::WindowEvent other = KeyDown(KDebug::DEBUG_KEY_LEFT - 50);
    // The toggle has just left the interactive state, so this key is handed back like the first
    // one of the test.
    EXPECT_FALSE(m_Host->HandleWindowEvent(other));
}

TEST_F(DebugHost, OpeningTheTracerMenuReachesThePluginThroughTheMainMenu)
{
    m_Host->HandleKey(EDebugKey::Toggle);
    const u32 base = CoreBase();
    m_Host->GetDesktop()->GetMainMenu()->SetSelectedIndex(s32(base)); // on "Show FPS"
    // Up goes to the entry before "Show FPS", base - 1, and four times Down then leads over base,
    // base + 1 and base + 2 to base + 3. This also crosses the border between the two plug-ins'
    // entries.
    for (EDebugKey key : {EDebugKey::Up, EDebugKey::Down, EDebugKey::Down, EDebugKey::Down, EDebugKey::Down,
                          EDebugKey::Right}) // to "Tracer"
        m_Host->HandleKey(key);
    CKDebugUIMenuItem* tracer = m_Host->GetDesktop()->GetMainMenu()->GetSubItem(base + 3);
    ASSERT_TRUE(tracer->IsOpen());
    ASSERT_EQ(tracer->GetChildCount(), 3u);
    EXPECT_STREQ(tracer->GetSubItem(0)->GetDisplayText(), "Enable");
    // Into "Types", Down to WARNING, Enter: the switch flips.
    for (EDebugKey key : {EDebugKey::Down, EDebugKey::Right, EDebugKey::Down, EDebugKey::Enter})
        m_Host->HandleKey(key);
    // The type was enabled before, so the first Enter clears it. The second one below sets it
    // again, which also leaves the tracer as this test found it.
    EXPECT_FALSE(KDebug::GetTracer().IsTypeEnabled(KDebug::eTypeWarning));
    m_Host->HandleKey(EDebugKey::Enter);
    EXPECT_TRUE(KDebug::GetTracer().IsTypeEnabled(KDebug::eTypeWarning));
    // Left closes only the "Types" submenu, the second child, in which the selection stood.
    m_Host->HandleKey(EDebugKey::Left);
    EXPECT_FALSE(tracer->GetSubItem(1)->IsOpen());
}

TEST_F(DebugHost, EngineKeyboardDrivesTheHostAndTheFrameRateComesFromTheDisplay)
{
    CKKeyboardController keyboard;
    // Only these two keys are registered, each under its debug key id, so that UpdateKey can press
    // them by that id.
    for (u32 id : {KDebug::DEBUG_KEY_TOGGLE, KDebug::DEBUG_KEY_ENTER})
        keyboard.AddKey(JxHost::Input::KeyCodeOfKey(int(id)), id);
    keyboard.UpdateKey(KDebug::DEBUG_KEY_TOGGLE, 16, 1.0f);
    m_Host->PollKeyboard(keyboard);
    EXPECT_TRUE(m_Host->IsInteractive());
    m_Host->GetDesktop()->GetMainMenu()->SetSelectedIndex(s32(CoreBase()));
    // The toggle key is still down at the second poll. If the host took a held key for a new
    // press, it would leave the interactive state here and the check after the poll would fail.
    keyboard.UpdateKey(KDebug::DEBUG_KEY_TOGGLE, 16, 1.0f); // held: no new press
    keyboard.UpdateKey(KDebug::DEBUG_KEY_ENTER, 16, 1.0f);  // "Show FPS"
    m_Host->PollKeyboard(keyboard);
    EXPECT_TRUE(m_Host->IsInteractive());
    ASSERT_EQ(m_Host->GetHostDesktop().GetWindows().size(), 1u);
    EXPECT_STREQ(m_Host->GetHostDesktop().GetWindows()[0]->GetTitle(), "FPS");

    Frame();
    EXPECT_EQ(KDebug::CProfiler::GetInstance()->GetFrameRate(), s_Display->GetFramesPerSecond());
    // The frame-rate window placed itself at the top right.
    EXPECT_EQ(m_Host->GetHostDesktop().GetWindows()[0]->GetPosition(), CKVector2(WIDTH - 11 * 16 - 20, 30));
    // The mapping from key ids is partial: an id that belongs to no debug key gives None.
    EXPECT_EQ(KDebug::DebugKeyOfKeyId(KDebug::DEBUG_KEY_PAGE_UP), EDebugKey::PageUp);
    EXPECT_EQ(KDebug::DebugKeyOfKeyId(29), EDebugKey::None);
}

TEST_F(DebugHost, CommandsGoToThePluginsAndWindowsCascade)
{
    // The same command twice gives two windows, so this view is not single-instance. The unknown
    // line and the null pointer after it must add nothing to the count of two.
    m_Host->ExecuteCommand("MEMORY VIEW TAG GLAL");
    m_Host->ExecuteCommand("MEMORY VIEW TAG GLAL");
    m_Host->ExecuteCommand("NO SUCH COMMAND");
    m_Host->ExecuteCommand(nullptr);
    // This is a reference to the desktop's live list, so the last check of the test sees the list
    // shrink after CloseWindow.
    const auto& windows = m_Host->GetHostDesktop().GetWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1]->GetPosition() - windows[0]->GetPosition(), CKVector2(24, 24));
    EXPECT_TRUE(windows[1]->IsActive());
    windows[0]->SetText("first");
    EXPECT_EQ(m_Host->GetDesktop()->FindWindow("first"), windows[0]);
    EXPECT_EQ(m_Host->GetDesktop()->FindWindow("none"), nullptr);
    windows[0]->SetVisible(false);
    m_Host->GetDesktop()->ShowWindow(windows[0]);
    EXPECT_TRUE(windows[0]->IsVisible());
    EXPECT_TRUE(windows[0]->IsActive());
    // With activation blocked, ShowWindow must leave the active state alone: the first window was
    // activated just above, and the second stays inactive.
    m_Host->GetHostDesktop().SetActivationBlocked(true);
    m_Host->GetDesktop()->ShowWindow(windows[1]);
    EXPECT_FALSE(windows[1]->IsActive());
    m_Host->GetHostDesktop().CloseWindow(windows[0]);
    EXPECT_EQ(windows.size(), 1u);
}

TEST_F(DebugHost, PainterClipsQuadsAndGlyphsToItsClipWithNestedOrigins)
{
    rdtest::SImage image = Frame(
        [](CDebugUIHost&)
        {
            KDebug::CDisplayPainter painter(s_Display);
            s_Display->Begin2D();
            // The arguments are left, top, right and bottom: this clip covers x from 100 to 199
            // and y from 100 to 149, as the pixel checks below confirm.
            painter.PushClip(100, 100, 200, 150);
            painter.FillRect(-50, -50, 300, 300, 1, CKDebugUIColor{}); // the whole clip
            painter.PushClip(10, 10, 500, 500); // origin (110, 110), clipped to the outer rectangle
            // Index -1 selects the colour passed in, here red, in place of a palette entry. The
            // square lands at 110 to 129 in both directions, so (115, 115) is red and (131, 115)
            // shows the outer fill again.
            painter.FillRect(0, 0, 20, 20, -1, CKDebugUIColor{255, 0, 0, 255});
            painter.PopClip();
            painter.PopClip();
            painter.PopClip(); // one more than pushed: ignored
            EXPECT_EQ(painter.GetClipDepth(), 0u);
            painter.DrawTextClipped("WWWWWWWW", 300, 200, 300, 200, 320, 210, 4, CKDebugUIColor{});
            painter.DrawLine(400, 300, 600, 300, 4, CKDebugUIColor{});
            // Sprites collected in the batch have to be flushed before the 2D pass ends, or they
            // could miss this frame.
            if (Kavu::CSprite2DBatch* batch = s_Display->GetSpriteBatch())
                batch->Flush();
            s_Display->End2D();
        });
    EXPECT_TRUE(Near(image.At(99, 120), CLEAR));
    EXPECT_TRUE(Near(image.At(150, 120), KDebug::DEBUG_UI_PALETTE[1]));
    EXPECT_TRUE(Near(image.At(199, 149), KDebug::DEBUG_UI_PALETTE[1]));
    EXPECT_TRUE(Near(image.At(200, 120), CLEAR));
    EXPECT_TRUE(Near(image.At(150, 150), CLEAR));
    EXPECT_TRUE(Near(image.At(115, 115), 0xFFFF0000u));
    EXPECT_TRUE(Near(image.At(131, 115), KDebug::DEBUG_UI_PALETTE[1]));
    // Glyphs only inside their clip: ink left of 320, none right of it.
    u32 inside = 0, outside = 0;
    // Eight wide letters start at x = 300 and would run far past 320. Any pixel that differs from
    // the clear colour in the 50 columns from there on counts as a leak.
    for (u32 py = 200; py < 212; ++py)
    {
        for (u32 px = 300; px < 320; ++px)
            inside += Near(image.At(px, py), 0xFFFFFFFFu, 8);
        for (u32 px = 320; px < 370; ++px)
            outside += !Near(image.At(px, py), CLEAR, 8);
    }
    EXPECT_GT(inside, 10u);
    EXPECT_EQ(outside, 0u);
    u32 line = 0;
    // Samples the line at its middle and accepts any of five rows around y = 300, since
    // rasterisation may place a thin line a pixel off.
    for (u32 py = 298; py < 303; ++py)
        line += Near(image.At(500, py), 0xFFFFFFFFu, 8);
    EXPECT_GE(line, 1u);
}

} // namespace
