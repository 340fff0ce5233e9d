// The credits: the file's fonts and lines (localised text over literal,
// font indices, limits), the scroll and fades of one line over 16 ms frames,
// the sequence to the last line and the restart, the language font, and a
// file without lines.
#include "jx_app/credits/game_credits.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "lng/lng.h"
#include "test_common/program_run.h"
#include "ui/text/jx_text_manager.h"
#include "xmlc/xmlc.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using game::CCreditManager;

// Takes credits text the whole way a shipped file would go: compiled to bytes, opened as a file in
// memory, then loaded as a node tree that the caller owns. The checks are EXPECT because gtest's
// ASSERT macros need a function that returns void. The bytes and the file end with this function,
// so the tree must not depend on them afterwards.
std::unique_ptr<CKXmlNodeLite> CompileCredits(const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(XmlcCompile(text.data(), text.size(), bytes, error)) << error;
    CKMemoryFile file;
    EXPECT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "credits.xmc"));
    std::unique_ptr<CKXmlNodeLite> root(new CKXmlNodeLite());
    EXPECT_TRUE(root->Load(&file));
    return root;
}

TEST(Credits, LinesTakeLiteralTextsWaitsAndFontIndices)
{
    CCreditManager credits;
    // The tree is a temporary that dies at the end of this statement, while the lines are read
    // after it; the manager has to keep its own copy of what it needs.
    credits.ReadCredits(CompileCredits(R"(<credits>
  <credit str="Lead" time_to_wait="1500" font_id="1"/>
  <credit id="0" str="Zero id is literal"/>
  <credit id="1040001" str="never shown"/>
  <credit str="Negative" time_to_wait="-5" font_id="-2"/>
</credits>)")
                            .get());
    ASSERT_EQ(4u, credits.GetLineCount());
    EXPECT_EQ("Lead", credits.GetLine(0).m_Text);
    EXPECT_EQ(1500u, credits.GetLine(0).m_TimeToWait);
    EXPECT_EQ(1u, credits.GetLine(0).m_FontIndex);
    EXPECT_EQ("Zero id is literal", credits.GetLine(1).m_Text);
    EXPECT_EQ(0u, credits.GetLine(1).m_TimeToWait);
    // A text id without a text database gives an empty line, not the literal.
    EXPECT_EQ("", credits.GetLine(2).m_Text);
    EXPECT_EQ(0u, credits.GetLine(3).m_TimeToWait);
    // Without fonts every index falls back to the default font.
    EXPECT_EQ(0u, credits.GetLineFont(0));
    EXPECT_EQ(0u, credits.GetLineFont(3));
    EXPECT_FALSE(credits.IsRunning());
}

TEST(Credits, OneLineScrollsFadesInAndOutThenTheRunRestarts)
{
    CCreditManager credits;
    credits.ReadCredits(CompileCredits(R"(<credits><credit str="A" time_to_wait="7000"/></credits>)").get());
    credits.Start();
    ASSERT_TRUE(credits.IsRunning());
    // A reference, so each check below sees the line's current state, including its reset at the
    // restart.
    const game::SCreditLine& line = credits.GetLine(0);
    EXPECT_FLOAT_EQ(640.0f, line.m_X);
    EXPECT_FLOAT_EQ(640.8f, line.m_Y);
    EXPECT_EQ(0u, CCreditManager::GetLineAlpha(line));

    credits.Update(16);
    // The line climbs 0.08 units per millisecond: 16 ms x 0.08 = 1.28.
    EXPECT_NEAR(640.8f - 1.28f, line.m_Y, 1e-4f);
    EXPECT_EQ(4u, CCreditManager::GetLineAlpha(line)); // 255 x 16 / 1000
    u32 time = 16;
    // Brings the total to 360 frames, or 5760 ms. The line has then climbed 5760 x 0.08 = 460.8,
    // from 640.8 to exactly 180, and the fade in, 1000 ms long, is long over.
    for (; time < 5760; time += 16)
        credits.Update(16);
    EXPECT_FLOAT_EQ(180.0f, line.m_Y);
    // Reaching 180 is not enough: the fade out starts on the next frame, once the line is above
    // that height. Its first frame still draws at full alpha.
    EXPECT_FALSE(line.m_FadingOut);
    EXPECT_EQ(255u, CCreditManager::GetLineAlpha(line));
    credits.Update(16);
    time += 16;
    EXPECT_TRUE(line.m_FadingOut);
    EXPECT_EQ(255u, CCreditManager::GetLineAlpha(line));
    // 32 frames are 512 ms of fade out. The integer division gives 255 x 512 / 1000 = 130, which
    // leaves an alpha of 125.
    for (u32 i = 0; i < 32; ++i, time += 16)
        credits.Update(16);
    EXPECT_EQ(255u - 255u * 512u / 1000u, CCreditManager::GetLineAlpha(line));
    EXPECT_FALSE(credits.IsFinished());
    // The time stands at 6288 ms here and the loop ends at 7008, the first frame past the wait of
    // 7000. The fade out is complete before that, at 6776 ms, but the run finishes on the wait and
    // not on the fade.
    while (time <= 7000)
    {
        credits.Update(16);
        time += 16;
    }
    // The last line's wait has passed: finished, and the run is back at the start.
    EXPECT_TRUE(credits.IsFinished());
    EXPECT_TRUE(credits.IsRunning());
    EXPECT_FLOAT_EQ(640.8f, line.m_Y);
    EXPECT_EQ(0u, credits.GetFirstVisible());

    credits.Stop();
    // After Stop an update moves nothing, so the line stays at its starting height.
    credits.Update(16);
    EXPECT_FLOAT_EQ(640.8f, line.m_Y);
}

TEST(Credits, LinesFollowEachOtherAfterTheirWaits)
{
    CCreditManager credits;
    credits.ReadCredits(CompileCredits(R"(<credits>
  <credit str="A" time_to_wait="100"/><credit str="B" time_to_wait="50"/><credit str="C" time_to_wait="20"/>
</credits>)")
                            .get());
    credits.Start();
    credits.Update(100);
    // The comparison is strict: a wait of 100 ends at 101 ms, which is why each update below adds
    // one millisecond to the line's wait.
    EXPECT_EQ(0u, credits.GetLastShown()); // not yet past the wait
    credits.Update(1);
    EXPECT_EQ(1u, credits.GetLastShown());
    EXPECT_TRUE(credits.GetLine(1).m_FadingIn);
    // The new line appears at the starting height; the update that brings it in does not move it
    // yet.
    EXPECT_FLOAT_EQ(640.8f, credits.GetLine(1).m_Y);
    credits.Update(51);
    EXPECT_EQ(2u, credits.GetLastShown());
    EXPECT_FALSE(credits.IsFinished());
    credits.Update(21);
    EXPECT_TRUE(credits.IsFinished());
    // Finishing also rewinds, so the last shown line is the first one again.
    EXPECT_EQ(0u, credits.GetLastShown());
}

TEST(Credits, EmptyFileStaysIdleAndTheLimitsHold)
{
    CCreditManager credits;
    // A font alone makes no line, and without lines Start leaves the manager idle, so even a long
    // update cannot finish a run.
    credits.ReadCredits(CompileCredits("<credits><font name=\"arial\" size=\"20\"/></credits>").get());
    EXPECT_EQ(0u, credits.GetLineCount());
    credits.Start();
    EXPECT_FALSE(credits.IsRunning());
    credits.Update(5000);
    EXPECT_FALSE(credits.IsFinished());
    // A null root is accepted and gives nothing to run, and a path that cannot be opened makes
    // LoadCredits return false.
    credits.ReadCredits(nullptr);
    credits.Start();
    EXPECT_FALSE(credits.IsRunning());
    EXPECT_FALSE(credits.LoadCredits("no/such/credits.xmc"));

    std::string text = "<credits>";
    for (u32 i = 0; i < 300; ++i)
        text += "<font name=\"f\"/><credit str=\"" + std::to_string(i) + "\"/>";
    credits.ReadCredits(CompileCredits(text + "</credits>").get());
    EXPECT_EQ(CCreditManager::MAX_LINES, credits.GetLineCount());
    EXPECT_EQ(CCreditManager::MAX_FONTS, credits.GetFontCount());
    EXPECT_EQ("254", credits.GetLine(254).m_Text);
    // The 8-bit indices walk the whole list.
    credits.Start();
    for (u32 i = 0; i < 254; ++i)
        credits.Update(1);
    EXPECT_EQ(254u, credits.GetLastShown());
    EXPECT_FALSE(credits.IsFinished());
    credits.Update(1);
    EXPECT_TRUE(credits.IsFinished());
}

// With a text database the id's text wins over the literal; languages 13 to
// 15 draw every line with "arial" at 40, the others with the line's font.
TEST(Credits, LocalisedLinesAndTheLanguageFont)
{
    // The id is written in the credits as 1040001 without a prefix and matches 0x01040001 here, so
    // the attribute is read as hexadecimal.
    JxLng::SSource source;
    std::string error;
    ASSERT_TRUE(
        JxLng::ParseXml(R"(<texts flags="1"><text id="0x01040001"><variant key="0">Localised</variant></text></texts>)",
                        &source, &error))
        << error;
    const std::vector<u8> lng = JxLng::Build(source);
    const std::filesystem::path folder = JxTestSupport::MakeTempFolder("jx_credits_lng");
    ASSERT_FALSE(folder.empty());
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before LoadTextFile opens it.
    std::ofstream(folder / "en.lng", std::ios::binary).write(reinterpret_cast<const char*>(lng.data()), lng.size());
    // The credits are never handed this object, yet their texts and fonts come from it; it has to
    // outlive every manager in the loop.
    CKTextManager text;
    ASSERT_NE(0u, text.LoadTextFile(("Z:" + (folder / "en.lng").string()).c_str()));
    const char* file = R"(<credits><font name="title" size="70"/><font name="body" size="30"/>
  <credit id="1040001" str="literal" font_id="1"/><credit str="plain" font_id="0"/></credits>)";
    struct SCase
    {
        s32 m_Language;
        const char* m_Font;
        s32 m_Size0, m_Size1;
    } cases[] = {{0, nullptr, 30, 70},  {12, nullptr, 30, 70}, {13, "arial", 40, 40},
                 {14, "arial", 40, 40}, {15, "arial", 40, 40}, {16, nullptr, 30, 70}};
    // Languages 12 and 16 lie just outside the special range and pin both of its ends.
    for (const SCase& c : cases)
    {
        CCreditManager credits;
        credits.SetLanguageIndexOverride(c.m_Language);
        credits.ReadCredits(CompileCredits(file).get());
        ASSERT_EQ(2u, credits.GetLineCount());
        EXPECT_EQ("Localised", credits.GetLine(0).m_Text);
        EXPECT_EQ("plain", credits.GetLine(1).m_Text);
        EXPECT_EQ(text.GetFontId(c.m_Font ? c.m_Font : "body", c.m_Size0, nullptr), credits.GetLineFont(0))
            << c.m_Language;
        EXPECT_EQ(text.GetFontId(c.m_Font ? c.m_Font : "title", c.m_Size1, nullptr), credits.GetLineFont(1))
            << c.m_Language;
    }
    // With an error code remove_all does not throw on a file system error, so a failed cleanup
    // does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
