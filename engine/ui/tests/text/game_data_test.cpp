// The game's own text data, as the build writes it into the run folder, read
// through the set-up sequence the game runs at start.
#include "tests/support/ui_test_support.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/text/jx_text_database.h"

#include <cstdlib>

namespace
{

// HINT is the text with the JUMP variable in it; FEEDBACK has more than one wording for the same
// context.
constexpr u32 HINT = 0x01037020, FEEDBACK = 0x01037030;

// Variable callback: JUMP becomes markup that switches to the key font, and any other name expands
// to nothing. The markup is part of the text GetText returns and is only acted on when the text is
// drawn.
void JumpKey(u32, s32, const CKStrUTF8& name, CKStrUTF8& out)
{
    out.AssignUTF8(std::string(name.GetText()) == "JUMP" ? "<font face=\"buttons_pc\" size=\"30\">J</font>" : "");
}

// Does not build on CTextFixture, which works in an empty temporary root; these tests need the
// files the build put in the run folder.
class GameData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* run = std::getenv("JX_RUN_DIR");
        ASSERT_NE(nullptr, run);
        // The data root is global, so the old one is kept before it is replaced and put back in
        // TearDown; otherwise later tests would read from the run folder.
        m_Previous = KGetDataRoot();
        // Puts a drive letter before the folder, and a slash after it so that relative names can
        // be appended directly.
        KSetDataRoot((std::string("Z:") + run + "/").c_str());
        m_Textures.reset(new KavuDx9::CTextureManager());
    }
    void TearDown() override
    {
        // The text manager goes first, because its fonts hold pages that live in the texture
        // manager.
        m_Manager.reset();
        m_Textures.reset();
        m_Ri.FlushGPU(true);
        KSetDataRoot(m_Previous.c_str());
    }
    // The game's order: localisation, then the fonts it builds from it.
    void SetUpLikeTheGame(const char* language)
    {
        // The order of the steps matters: the language file fills the manager's charset, and fonts
        // loaded with flag 1 take their characters from it. Loading the fonts first would find
        // that charset empty.
        m_Manager.reset(new CKTextManager());
        m_Manager->SetCanvas(&m_Canvas);
        char path[64];
        std::snprintf(path, sizeof path, "common/localization/%s.lng", language);
        m_FileId = m_Manager->LoadTextFile(path);
        // 95 is '_'. It is set before the fonts load because the replacement becomes part of a
        // charset at the time that is built.
        m_Manager->m_ReplacementCodePoint = 95;
        CKTextFontStyle charset;
        charset.m_CharsetFlags = 1;
        // Loaded first on purpose: the first font becomes the default one, as the test below
        // checks.
        m_Buttons = m_Manager->LoadFont("buttons", 30, &charset);
        // Loaded at 60 although the hint asks for 30, so drawing it has to scale the glyph down.
        m_ButtonsPc = m_Manager->LoadFont("buttons_pc", 60, &charset);
        m_FileLoaded = m_Manager->LoadFontFile("Bad Mofo_black", nullptr);
        m_Title30 = m_Manager->LoadFont("Bad Mofo_black", 30, nullptr);
        m_Title70 = m_Manager->LoadFont("Bad Mofo_black", 70, nullptr);
        // Can come last, since variables are expanded when a text is fetched and not when its file
        // is loaded.
        m_Manager->SetVariableCallback(JumpKey);
    }
    std::string Text(u32 id, s32 context = 0)
    {
        CKStrUTF8 out;
        return m_Manager->GetText(out, id, context) ? std::string(out.GetText()) : "<none>";
    }

    Kavu::CRecordingRenderInterface m_Ri;
    uitest::CRecordingCanvas m_Canvas;
    std::string m_Previous;
    std::unique_ptr<Kavu::CTextureManager> m_Textures;
    std::unique_ptr<CKTextManager> m_Manager;
    // 0 means not loaded, for the file as for the fonts, so a step that never ran looks like one
    // that failed.
    u32 m_FileId = 0, m_Buttons = 0, m_ButtonsPc = 0, m_Title30 = 0, m_Title70 = 0;
    bool m_FileLoaded = false;
};

TEST_F(GameData, TheSetUpSequenceFindsEveryFileAndFont)
{
    SetUpLikeTheGame("en");
    // The only fatal check of the group: the fonts that follow are merely expected, so one run
    // reports every one that is missing.
    ASSERT_NE(0u, m_FileId);
    EXPECT_NE(0u, m_Buttons);
    EXPECT_NE(0u, m_ButtonsPc);
    EXPECT_TRUE(m_FileLoaded);
    EXPECT_NE(0u, m_Title30);
    EXPECT_NE(0u, m_Title70);
    EXPECT_EQ(m_Buttons, m_Manager->GetDefaultFontId());
    EXPECT_FALSE(m_Manager->GetFont(m_Buttons)->IsTrueType());
    EXPECT_TRUE(m_Manager->GetFont(m_Title30)->IsTrueType());
    // The title face was built from the localisation's own characters.
    const CKTextFont* title = m_Manager->GetFont(m_Title70);
    // 0x420 is the first letter of the Russian text checked below (bytes D0 A0), so the title font
    // has characters well outside Latin.
    for (u32 c : {u32('P'), u32('!'), 0xE7u, 0x420u})
    {
        EXPECT_NE(nullptr, title->GetGlyph(c)) << std::hex << c;
    }
    EXPECT_EQ("Medium", Text(0x02806005));
    EXPECT_EQ("\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", Text(0x01037012));
    const std::string perfect = Text(FEEDBACK, 1);
    // Context 1 accepts both wordings and the pick is random, so either is right.
    EXPECT_TRUE(perfect == "Perfect!" || perfect == "Flawless!") << perfect;
}

TEST_F(GameData, TheHintShowsTheBoundKeyInTheButtonFont)
{
    SetUpLikeTheGame("en");
    // The variable is replaced but the markup is still plain text here; turning it into a font
    // change is left to the draw below.
    EXPECT_EQ("Press <font face=\"buttons_pc\" size=\"30\">J</font> to jump over the gap", Text(HINT));
    CKTextStyle style;
    style.m_FontId = m_Title30;
    CKTextRect rect;
    m_Manager->DrawTextById(&rect, HINT, &style, 10, 10);
    // Each font has its own page, so the page's descriptor tells which quads were drawn with the
    // key font.
    const Kavu::CTextureDescriptor* keys = m_Manager->GetFont(m_ButtonsPc)->GetPage().GetDescriptor();
    u32 keyQuads = 0;
    for (const uitest::SRecordedQuad& q : m_Canvas.m_Quads)
    {
        if (q.m_Page == keys)
        {
            ++keyQuads;
            // A 60-pixel cap drawn at 30 pixels: half its size.
            EXPECT_NEAR(15.0f, q.m_Quad.m_Corners[1].m_X - q.m_Quad.m_Corners[0].m_X, 0.001f);
            EXPECT_EQ(0u, q.m_Effect);
        }
    }
    EXPECT_EQ(1u, keyQuads);
    // The sentence has 21 letters besides the key cap, which makes 22 quads with ink.
    EXPECT_GT(m_Canvas.m_Quads.size(), 20u);
}

TEST_F(GameData, BothLanguagesHoldTheSameIds)
{
    SetUpLikeTheGame("en");
    const CKTextFile* en = m_Manager->GetDatabase()->GetFile(m_FileId);
    ASSERT_NE(nullptr, en);
    // French is read on its own, past the manager, so that English stays the only loaded language
    // and the two can be compared side by side.
    CKTextFile fr;
    {
        // The file closes at the end of this block; the text file keeps what it read and is
        // queried afterwards.
        std::unique_ptr<CKFile> file(KFileOpen("common/localization/fr.lng", eRead, KFILE_FLAG_NATIVE));
        ASSERT_NE(nullptr, file);
        ASSERT_TRUE(fr.Read(file.get()));
    }
    EXPECT_EQ(en->GetTextCount(), fr.GetTextCount());
    EXPECT_EQ(en->GetIdMask(), fr.GetIdMask());
    for (u32 id : {0x01037001u, HINT, FEEDBACK, 0x02806004u, 0x02806005u, 0x02806006u})
    {
        // Comes first because FindText gives -1 for an absent id, and two absent ids would
        // otherwise count as equal.
        EXPECT_GE(en->FindText(id), 0) << std::hex << id;
        // The same index, not just the same presence: both files keep their records in the same
        // order.
        EXPECT_EQ(en->FindText(id), fr.FindText(id)) << std::hex << id;
    }
    CKStrUTF8 high;
    ASSERT_TRUE(fr.GetText(high, 0x02806006, 0));
    // The literal is split because a hex escape takes every hex digit after it: without the break,
    // the 'e' would be read as part of \xA9.
    EXPECT_STREQ("\xC3\x89lev\xC3\xA9"
                 "e",
                 high.GetText());
}

} // namespace
