// The text manager's one lock: texts, fonts and draws used from two threads
// at once, as the game and loading threads do.
#include "lng/lng.h"
#include "tests/support/ui_test_support.h"

#include <atomic>
#include <thread>

namespace
{

class TextManagerThreads : public uitest::CTextFixture
{
};

// The loader thread loads, releases and looks up while the main thread draws. Each result is
// counted and compared with ROUNDS, so one lost font, text or draw fails the test even when no
// race is reported.
TEST_F(TextManagerThreads, LookupsLoadsAndDrawsFromTwoThreadsStayConsistent)
{
    std::string grid = "<font><settings name=\"grid\" size=\"10\" offset_y=\"8\"/>";
    for (u32 c = 'a'; c <= 'z'; ++c)
    {
        grid += "<char code=\"" + std::to_string(c) + "\" w=\"8\" h=\"10\"/>";
    }
    grid += "</font>";
    m_Root.Write("common/fonts/grid.xml", grid);
    // replace edits grid in place, so this must follow the write of grid.xml. The six characters
    // replaced are the word with both its quotes.
    m_Root.Write("common/fonts/other.xml", grid.replace(grid.find("\"grid\""), 6, "\"other\""));
    JxLng::SSource source;
    source.m_Texts = {{0x10, {{"abc", 0}, {"xyz", 0}}}};
    m_Root.Write("common/localization/en.lng", JxLng::Build(source));
    CKTextManager& manager = Manager();
    ASSERT_NE(0u, manager.LoadTextFile("common/localization/en.lng"));
    const u32 font = manager.LoadFont("grid", 10, nullptr);
    ASSERT_NE(0u, font);

    constexpr u32 ROUNDS = 300;
    std::atomic<u32> drawn{0}, found{0}, loaded{0};
    std::thread loader(
        [&]
        {
            for (u32 i = 0; i < ROUNDS; ++i)
            {
                const u32 id = manager.LoadFont("other", 10, nullptr);
                loaded += id != 0 && manager.GetFont(id) != nullptr;
                manager.ReleaseFont(id);
                CKStrUTF8 text;
                found += manager.GetText(text, 0x10, 0) && text.GetByteCount() == 3;
            }
        });
    CKTextStyle style;
    style.m_FontId = font;
    for (u32 i = 0; i < ROUNDS; ++i)
    {
        CKTextRect rect;
        manager.DrawTextById(&rect, 0x10, &style, 0, 0);
        // DrawPass starts the rectangle as a point and only emitted quads widen it, so a positive
        // width proves that something was drawn.
        drawn += rect.m_MaxX > rect.m_MinX;
    }
    loader.join();
    EXPECT_EQ(ROUNDS, drawn.load());
    EXPECT_EQ(ROUNDS, found.load());
    EXPECT_EQ(ROUNDS, loaded.load());
    // One quad for each letter of "abc" makes 900 in all. A shadow pass would add quads and break
    // the count.
    EXPECT_EQ(ROUNDS * 3, m_Canvas.m_Quads.size());
}

} // namespace
