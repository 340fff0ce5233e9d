// The player: loading (and refusing) movies, the screen rectangle and its
// mapping of the pointer, which mouse state reaches the movie, key input
// paused by mouse buttons, the text hook's translation, engine fonts added
// to a movie, and the adaptors shared by all players.
#include "jx_platform/input/jx_controller.h"
#include "lng/lng.h"
#include "tests/support/flash_test_support.h"
#include "ui/flash_render/jx_flash_render_handler.h"
#include "ui/flash_text/jx_flash_text.h"

namespace Swf = JxHost::Swf;

namespace
{

class CTestMouse : public CKMouseController
{
public:
    SKStick GetPosition() const override { return m_Position; }
    void Hold(bool down) { UpdateKey(FIRST_BUTTON_ID, 16, down ? 1.0f : 0.0f); }
    SKStick m_Position;
};

class CTestInput : public CKInput
{
public:
    CKController* GetController(u32 index, u32 kind) const override
    {
        return index == 0 && kind == KCONTROLLER_MOUSE ? const_cast<CTestMouse*>(&m_Mouse) : nullptr;
    }
    u32 GetMouseCount() const override { return 1; }
    CTestMouse m_Mouse;
};

class FlashPlayer : public flashtest::CFlashFixture
{
protected:
    struct SMouse
    {
        int m_X, m_Y, m_Buttons;
        bool operator==(const SMouse& o) const { return m_X == o.m_X && m_Y == o.m_Y && m_Buttons == o.m_Buttons; }
    };
    static SMouse MouseOf(CKFlashPlayer& player)
    {
        SMouse m;
        player.GetRoot()->MouseState(&m.m_X, &m.m_Y, &m.m_Buttons);
        return m;
    }
    void Viewport(CKFlashPlayer& player, int* x, int* y, int* w, int* h)
    {
        player.GetRoot()->DisplayViewport(x, y, w, h);
    }
};

TEST_F(FlashPlayer, AnAllZeroRectangleFillsTheDisplay)
{
    CKFlashPlayer& player = Player("render.swf");
    ASSERT_NE(nullptr, player.GetRoot());
    f32 x, y, w, h;
    player.GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    EXPECT_EQ(1280.0f, w);
    EXPECT_EQ(720.0f, h);
    int vx, vy, vw, vh;
    Viewport(player, &vx, &vy, &vw, &vh);
    EXPECT_EQ(0, vx + vy);
    EXPECT_EQ(200, vw);
    EXPECT_EQ(100, vh);
    // The display changes size: every Render takes the new one.
    m_Display->SetViewport(Kavu::SViewport{0, 0, 640, 360, 0, 1, 640.0f / 360.0f});
    player.Render();
    player.GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(640.0f, w);
    EXPECT_EQ(360.0f, h);
}

TEST_F(FlashPlayer, AViewportWithoutAreaIsRefusedAndAMovieWithoutSizeDrawsNothing)
{
    CKFlashPlayer& player = Player("render.swf");
    player.SetViewport(100, 50, 640, 360);
    player.SetViewport(10, 10, 0, 100);
    player.SetViewport(10, 10, 100, -1);
    f32 x, y, w, h;
    player.GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(100.0f, x);
    EXPECT_EQ(640.0f, w);
    EXPECT_EQ(360.0f, h);

    CKFlashPlayer& empty = Player("zero.swf");
    ASSERT_NE(nullptr, empty.GetRoot());
    empty.Update(16);
    m_Ri.Clear();
    empty.Render();
    EXPECT_TRUE(m_Ri.FlashCalls().empty());
    s32 px = -1, py = -1;
    empty.MapPointer(0.5f, 0.5f, &px, &py);
    EXPECT_EQ(0, px);
    EXPECT_EQ(0, py);
}

TEST_F(FlashPlayer, OnlyOneMovieAtATimeAndOnlyMoviesTheKitCanPlay)
{
    CKFlashPlayer& player = Player("render.swf");
    Swf::Root* first = player.GetRoot();
    ASSERT_NE(nullptr, first);
    InstallMovie("pixels.swf");
    EXPECT_EQ(nullptr, player.LoadMovie("pixels.swf"));
    EXPECT_EQ(first, player.GetRoot());
    player.UnloadMovie();
    EXPECT_EQ(nullptr, player.GetRoot());
    EXPECT_NE(nullptr, player.LoadMovie("pixels.swf"));

    m_Root.Write("flash/text.swf", std::string("not a movie at all"));
    for (const char* refused : {"version10.swf", "missing.swf", "text.swf", "render_truncated.swf"})
    {
        CKFlashPlayer& other = Player(
            std::string(refused) == "missing.swf" || std::string(refused) == "text.swf" ? "render.swf" : refused);
        other.UnloadMovie();
        EXPECT_EQ(nullptr, other.LoadMovie(refused)) << refused;
    }
}

TEST_F(FlashPlayer, ThePointerMapsOntoTheMoviesSixteenByNineBand)
{
    CKFlashPlayer& player = Player("render.swf");
    struct SCase
    {
        const char* m_Name;
        f32 m_ViewportY; // display pixels; 0: the whole display
        f32 m_Px, m_Py;
        s32 m_X, m_Y;
    };
    // W = 200 movie pixels: the band is K = 112.5 high; b = Y0 * K / 720.
    const SCase cases[] = {
        {"top of the display", 0, 0.0f, 0.0f, 0, 0},
        {"middle", 0, 0.5f, 0.5f, 100, 56},
        {"above the band is clamped", 300, 0.25f, 0.2f, 50, 0},
        {"inside the band", 300, 0.5f, 0.5f, 100, 56},
        {"a band no taller than its margins", 400, 0.5f, 0.9f, 100, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        if (c.m_ViewportY != 0)
        {
            player.SetViewport(0, c.m_ViewportY, 1280, 120);
        }
        s32 x = -1, y = -1;
        player.MapPointer(c.m_Px, c.m_Py, &x, &y);
        EXPECT_EQ(c.m_X, x);
        EXPECT_EQ(c.m_Y, y);
    }
}

TEST_F(FlashPlayer, TheMovieGetsTheMouseOnlyWhenActiveEnabledAndNotBlocked)
{
    CTestInput input;
    input.m_Mouse.m_Position = SKStick{0.5f, 0.5f};
    input.m_Mouse.Hold(true);
    struct SCase
    {
        bool m_Blocked, m_Active, m_Enabled;
        SMouse m_Seen; // {7, 7, 7}: nothing this frame
    };
    const SCase cases[] = {
        {false, true, true, {100, 56, 1}}, {false, true, false, {0, 0, 0}}, {false, false, true, {0, 0, 0}},
        {true, true, true, {7, 7, 7}},     {true, false, false, {0, 0, 0}},
    };
    CKFlashPlayer& player = Player("render.swf");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Blocked << c.m_Active << c.m_Enabled);
        player.SetInputBlocked(c.m_Blocked);
        player.SetMouseActive(c.m_Active);
        player.SetMouseEnabled(c.m_Enabled);
        player.GetRoot()->NotifyMouse(7, 7, 7);
        player.Update(16);
        EXPECT_TRUE(c.m_Seen == MouseOf(player));
    }
    // A pending press or release is delivered in place of the real mouse.
    player.SetInputBlocked(false);
    player.SetMouseActive(true);
    player.SetMouseEnabled(true);
    player.PressPointer(0.25f, 0.0f);
    player.ReleasePointer(1.0f, 1.0f); // refused while the press waits
    player.Update(16);
    EXPECT_TRUE((SMouse{50, 0, 1}) == MouseOf(player));
    player.ReleasePointer(1.0f, 0.5f);
    player.Update(16);
    EXPECT_TRUE((SMouse{200, 56, 0}) == MouseOf(player));
}

s32 sPolls = 0;
s32 CountPolls(s32, s32)
{
    ++sPolls;
    return CKFlashKeyBindings::eNothing;
}

TEST_F(FlashPlayer, AHeldMouseButtonPausesKeysUntil100msAfterItsRelease)
{
    CTestInput input;
    CKFlashPlayer& player = Player("render.swf");
    player.GetKeyBindings().SetPollCallback(0, &CountPolls);
    player.GetKeyBindings().AddBinding(13, 0, 1, 0, 0);
    sPolls = 0;
    player.Update(16);
    EXPECT_EQ(1, sPolls); // polled from the first frame on
    // Keys are polled before the mouse is read: the frame that first sees
    // the button still polls them.
    input.m_Mouse.Hold(true);
    for (int i = 0; i < 5; ++i)
    {
        player.Update(16);
    }
    EXPECT_EQ(2, sPolls);
    input.m_Mouse.Hold(false);
    std::vector<int> polled;
    for (int i = 0; i < 10; ++i)
    {
        player.Update(16);
        polled.push_back(sPolls);
    }
    // Counted from the last frame the button was held: 7 frames of 16 ms
    // pass 100 ms.
    EXPECT_EQ((std::vector<int>{2, 2, 2, 2, 2, 2, 3, 4, 5, 6}), polled);
}

TEST_F(FlashPlayer, TextsStartingWithXAreTranslatedById)
{
    JxLng::SSource source;
    source.m_Texts.push_back({0x1A2B, {{"Translated", 0}}});
    m_Root.Write("common/localization/t.lng", JxLng::Build(source));
    struct SCase
    {
        const char* m_Text;
        const char* m_Result; // null: left as it is
    };
    const SCase cases[] = {
        {"x1A2B", "Translated"}, {"X1a2b", "Translated"}, {"x0", nullptr},    {"X0", nullptr},
        {"x9999", ""},           {"xyz", nullptr},        {"plain", nullptr}, {"1A2B", nullptr},
    };
    EXPECT_EQ(nullptr, CKFlashPlayer::TranslateText("x1A2B")); // no text manager
    TextManager().LoadTextFile("common/localization/t.lng");
    for (const SCase& c : cases)
    {
        const char* out = CKFlashPlayer::TranslateText(c.m_Text);
        if (c.m_Result == nullptr)
        {
            EXPECT_EQ(nullptr, out) << c.m_Text;
        }
        else
        {
            ASSERT_NE(nullptr, out) << c.m_Text;
            EXPECT_STREQ(c.m_Result, out) << c.m_Text;
        }
    }
    EXPECT_EQ(nullptr, CKFlashPlayer::TranslateText(nullptr));
}

TEST_F(FlashPlayer, AnEngineFontTakesTheHighestFreeFontId)
{
    m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
    CKTextFontStyle style;
    const u32 font = TextManager().LoadFont("DejaVu Sans", 24, &style);
    ASSERT_NE(0u, font);
    CKFlashPlayer& player = Player("texts.swf");
    player.AddEngineFont(font);
    player.AddEngineFont(font);
    Swf::MovieDef* def = player.GetRoot()->Def();
    ASSERT_NE(nullptr, def->GetFont(0xFFFE));
    EXPECT_EQ(m_Manager->GetFont(font)->GetName(), def->GetFont(0xFFFE)->Name());
    ASSERT_NE(nullptr, def->GetFont(0xFFFD));
    EXPECT_EQ(nullptr, def->GetFont(0xFFFC));
    // Without the font, or without a movie: nothing.
    player.AddEngineFont(12345);
    EXPECT_EQ(nullptr, def->GetFont(0xFFFC));
    player.UnloadMovie();
    player.AddEngineFont(font);
    m_Manager->ReleaseFont(font);
}

TEST_F(FlashPlayer, PlayersShareOneHandlerAndOneProviderWhileAnyLives)
{
    CKFlashPlayer& first = Player("render.swf");
    render_handler_kavu* handler = CKFlashPlayer::GetRenderHandler();
    CKFlashGlyphProvider* provider = CKFlashPlayer::GetGlyphProvider();
    ASSERT_NE(nullptr, handler);
    EXPECT_EQ(handler, Swf::Host::GetRenderer());
    EXPECT_EQ(provider, Swf::Host::GetGlyphSource());
    Player("pixels.swf");
    EXPECT_EQ(handler, CKFlashPlayer::GetRenderHandler());
    EXPECT_EQ(2u, CKFlashPlayer::GetLivePlayerCount());
    (void)first;
    m_Players.erase(m_Players.begin());
    EXPECT_EQ(handler, CKFlashPlayer::GetRenderHandler());
    m_Players.clear();
    EXPECT_EQ(0u, CKFlashPlayer::GetLivePlayerCount());
    EXPECT_EQ(nullptr, CKFlashPlayer::GetRenderHandler());
    EXPECT_EQ(nullptr, Swf::Host::GetRenderer());
    EXPECT_EQ(nullptr, Swf::Host::GetGlyphSource());
    // A later player makes new ones and draws with them.
    CKFlashPlayer& later = Player("render.swf");
    EXPECT_NE(nullptr, CKFlashPlayer::GetRenderHandler());
    later.Update(0);
    m_Ri.Clear();
    later.Render();
    EXPECT_FALSE(m_Ri.FlashCalls().empty());
}

} // namespace
