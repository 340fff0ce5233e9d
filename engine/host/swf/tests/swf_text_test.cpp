// Texts on recording doubles: the order of the text hooks per layout and per
// frame, the translator and WrapHtml on every change, glyph requests and
// record advances of static and edit texts, faces the movie lacks, the HTML
// subset, line layout, releases, and malformed text tags.
#include "host/swf/swf_text.h"
#include "host/swf/tests/support/swf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace JxHost::Swf;
using namespace JxHost::Swf::TestSupport;

namespace
{

// One list shared by the glyph source, the hooks and the translator, so the order of calls between
// them can be checked. It lives for the whole process and has to be cleared before each part a
// test looks at.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Holds a size and no pixels; the tests recognise a bitmap by its width or its address.
class TextTestBitmap : public Bitmap
{
public:
    TextTestBitmap(int w, int h) : m_W(w), m_H(h) {}
    int Width() const override { return m_W; }
    int Height() const override { return m_H; }

private:
    int m_W, m_H;
};

class BitmapRenderer : public Renderer
{
public:
    // The pixels are ignored and the requested size is kept, which is how a test can tell which
    // shape's bitmap it was given.
    Bitmap* CreateBitmapRgba(int w, int h, const u8*) override { return new TextTestBitmap(w, h); }
};

// Every glyph advances 600/1024 of the text height; 'c' has no glyph and
// 'z' comes back with bounds that are not finite.
class RecordingGlyphs : public GlyphSource
{
public:
    // Logs the request before deciding on an answer, so a refused glyph shows up as well. A line
    // reads "glyph Title x bold 10": face, character, styles, then pixel size.
    Bitmap* GetGlyph(u16 code, const std::string& face, bool bold, bool italic, int pixelSize, Rect* bounds,
                     float* advance1024) override
    {
        Log().push_back("glyph " + face + " " + std::string(1, char(code)) + (bold ? " bold" : "") +
                        (italic ? " italic" : "") + " " + std::to_string(pixelSize));
        // Returns with bounds and advance unwritten, so the caller has to fall back on values of
        // its own.
        if (code == 'c')
            return nullptr;
        float nan = std::numeric_limits<float>::quiet_NaN();
        *bounds = code == 'z' ? Rect{nan, 1, 0, 1} : Rect{0, 1, -1, 0};
        *advance1024 = m_Advance;
        return new TextTestBitmap(pixelSize, pixelSize);
    }
    // In 1024ths of the text height: a text 400 twips high advances 600 * 400 / 1024 = 234.375
    // twips a glyph.
    float m_Advance = 600;
};

class RecordingHooks : public TextHooks
{
public:
    // The key says what a layout belongs to. Edit texts pass themselves, as each has its own text;
    // static texts pass another key, their definition, so all placements share one layout.
    void BeginText(const void* key, Character& ch) override
    {
        Log().push_back("begin " + ch.Name() + (key == &ch ? " self" : " def"));
    }
    void EndText() override { Log().push_back("end"); }
    // Kept out of the shared log, so releases do not disturb the call sequences compared there.
    void ReleaseText(const void* key) override { m_Released.push_back(key); }
    void DrawRecords(const Matrix&, Character& ch, const std::vector<TextRecord>& records, MovieDef&) override
    {
        Log().push_back("draw " + ch.Name() + " " + std::to_string(records.size()));
        // Copies the records, so a test can look at them after drawing. A later draw under the
        // same name replaces them.
        m_Drawn[ch.Name()] = records;
    }
    // Gives the text back unchanged, so what is laid out is exactly what the log shows after
    // "wrap".
    std::string WrapHtml(const std::string& text, EditText&) override
    {
        Log().push_back("wrap " + text);
        return text;
    }
    // Only "Missing" has a replacement. An empty answer means the hook knows no other face.
    std::string MapFontName(const std::string& face) override
    {
        Log().push_back("map " + face);
        return face == "Missing" ? "Engine Face" : "";
    }

    std::vector<const void*> m_Released;
    std::map<std::string, std::vector<TextRecord>> m_Drawn;
};

// Turns "Ab" into "ba" and answers null for the rest, which leaves the text as it was. The
// returned pointer is to a literal, so it stays valid after the call.
const char* Translate(const char* text)
{
    Log().push_back(std::string("translate ") + text);
    return std::string(text) == "Ab" ? "ba" : nullptr;
}

// The log from the first line that starts with `first` to the "end" after it.
std::vector<std::string> Slice(const std::string& first)
{
    std::vector<std::string> out;
    // rfind with position 0 matches only at the start of a line, so "begin label" finds "begin
    // label def". Without a match the result is empty.
    auto it = std::find_if(Log().begin(), Log().end(), [&](const std::string& s) { return s.rfind(first, 0) == 0; });
    for (; it != Log().end(); ++it)
    {
        out.push_back(*it);
        if (*it == "end")
            break;
    }
    return out;
}

class SwfText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallHost();
        // The log outlives the fixture and still holds the lines of the previous test.
        Log().clear();
        Host::SetGlyphSource(&m_Glyphs);
        Host::SetTextHooks(&m_Hooks);
        Host::SetRenderer(&m_Renderer);
        Files()["text.swf"] = Movie("text.swf");
        m_Player = Player::Create();
        // Set before any movie loads, so even the first formatting of a field goes through it.
        m_Player->SetTextTranslator(&Translate);
    }
    // The movie goes first, while the hooks are still installed, because its teardown calls
    // ReleaseText. The host's pointers are cleared after that, before the doubles they point to
    // are destroyed with the fixture.
    void TearDown() override
    {
        m_Root.Reset();
        m_Player.Reset();
        Host::SetGlyphSource(nullptr);
        Host::SetTextHooks(nullptr);
        Host::SetRenderer(nullptr);
    }
    void Load()
    {
        m_Root = m_Player->LoadMovie("text.swf");
        ASSERT_TRUE(m_Root);
        // Enters frame 0 and runs its script, so the named children exist when Field looks for
        // them.
        m_Root->Advance(0);
    }
    // Null both for a name that is not there and for a child of another kind; the check makes the
    // cast valid.
    EditText* Field(const char* name)
    {
        Character* ch = m_Root->RootClip()->ChildByName(name);
        return ch && ch->IsEditText() ? static_cast<EditText*>(ch) : nullptr;
    }

    // The host gets plain pointers to these three. They are declared before the player and root,
    // so they are destroyed after them.
    RecordingGlyphs m_Glyphs;
    RecordingHooks m_Hooks;
    BitmapRenderer m_Renderer;
    Ref<Player> m_Player;
    Ref<Root> m_Root;
};

TEST_F(SwfText, StaticTextLaidOutOnceThenDrawnEveryFrame)
{
    Load();
    Log().clear();
    m_Root->Display();
    // Pixel sizes are the text height in twips divided by 20: the first record's 400 gives 20 and
    // the second's 200 gives 10. All glyphs are requested before the draw.
    EXPECT_EQ(Slice("begin label"),
              (std::vector<std::string>{"begin label def", "glyph Body A 20", "glyph Body B 20",
                                        "glyph Title x bold 10", "glyph Title y bold 10", "draw label 2", "end"}));
    Log().clear();
    m_Root->Display();
    // With the log cleared in between, the second frame shows just the begin, draw and end calls,
    // as the images from the first layout are kept.
    EXPECT_EQ(Slice("begin label"), (std::vector<std::string>{"begin label def", "draw label 2", "end"}));
    // The same definition inside a sprite shares the layout.
    EXPECT_EQ(std::count_if(Log().begin(), Log().end(), [](const std::string& s) { return s.rfind("glyph", 0) == 0; }),
              0);

    const std::vector<TextRecord>& r = m_Hooks.m_Drawn["label"];
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].m_FontId, 4);
    ASSERT_TRUE(r[0].m_Font);
    EXPECT_EQ(r[0].m_Font->Name(), "Body");
    EXPECT_EQ(r[0].m_Color.r, 255);
    EXPECT_EQ(r[0].m_Color.g, 0);
    EXPECT_TRUE(r[0].m_HasX && r[0].m_HasY);
    EXPECT_EQ(r[0].m_XOffset, 200);
    EXPECT_EQ(r[0].m_YOffset, 600);
    EXPECT_EQ(r[0].m_Height, 400);
    ASSERT_EQ(r[0].m_Entries.size(), 2u);
    for (const TextEntry& e : r[0].m_Entries)
    {
        EXPECT_EQ(e.m_Advance, 220); // the stored advances, not the glyph source's
        ASSERT_TRUE(e.m_Image);
        EXPECT_EQ(e.m_Image->Width(), 20);
        EXPECT_EQ(e.m_PixelSize, 20);
        EXPECT_EQ(e.m_Bounds.m_YMin, -1);
    }
    EXPECT_EQ(r[0].m_Entries[0].m_Index, 1);
    EXPECT_EQ(r[1].m_FontId, 5);
    EXPECT_TRUE(r[1].m_Bold);
    // The second record stores no position of its own, so it continues where the first one ended.
    EXPECT_FALSE(r[1].m_HasX || r[1].m_HasY);
    EXPECT_EQ(r[1].m_Color.g, 255);
    EXPECT_EQ(r[1].m_Height, 200);
}

TEST_F(SwfText, DefineTextWithRgbColours)
{
    Load();
    m_Root->Display();
    Character* text = m_Root->RootClip()->ChildAtDepth(5);
    ASSERT_TRUE(text);
    // The drawn records are found through the name the character reports, since this text is
    // looked up by depth.
    const std::vector<TextRecord>& r = m_Hooks.m_Drawn[text->Name()];
    ASSERT_EQ(r.size(), 1u);
    // A colour stored without alpha has to come out opaque.
    EXPECT_EQ(r[0].m_Color.a, 255);
    ASSERT_EQ(r[0].m_Entries.size(), 3u);
    EXPECT_EQ(r[0].m_Entries[0].m_Index, 3);
    // 'c' has no engine glyph: nothing to draw, the stored advance stays.
    EXPECT_FALSE(r[0].m_Entries[2].m_Image);
    // The glyph keeps its entry even without an image, so the text after it would not move.
    EXPECT_EQ(r[0].m_Entries[2].m_Advance, 200);
}

TEST_F(SwfText, EditFieldTranslatedThenWrappedOnEveryChange)
{
    Load();
    // Placed with "Ab", then the frame's script set the bound variable: the
    // field is formatted once, with the variable's text, before it is shown.
    EditText* field = Field("field");
    ASSERT_TRUE(field);
    Log().clear();
    m_Root->Display();
    // "Ab" never reaches the translator, which shows that the placed text was not formatted before
    // the script replaced it.
    EXPECT_EQ(Slice("begin field"),
              (std::vector<std::string>{"begin field self", "translate ABC", "wrap ABC", "glyph Body A 20",
                                        "glyph Body B 20", "glyph Body C 20", "end"}));
    // Here the draw lies outside the begin and end of the layout, unlike for static text, so it is
    // counted over the whole log.
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "draw field 1"), 1);
    const std::vector<TextRecord>& r = m_Hooks.m_Drawn["field"];
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].m_Entries.size(), 3u);
    // 600 * 400 / 1024 = 234.375 twips: edit texts use the glyph source's advance, where static
    // text keeps its stored one.
    EXPECT_FLOAT_EQ(r[0].m_Entries[0].m_Advance, 600.0f * 400 / 1024);
    EXPECT_EQ(r[0].m_Entries[2].m_Index, 3);

    // WrapHtml sees what the translator made of the text.
    Log().clear();
    field->SetMember("text", Value("Ab"));
    m_Root->Display();
    EXPECT_EQ(Slice("begin field"), (std::vector<std::string>{"begin field self", "translate Ab", "wrap ba",
                                                              "glyph Body b 20", "glyph Body a 20", "end"}));
    EXPECT_EQ(field->ShownText(), "ba");

    // Setting the text writes the variable back; a glyph the source lacks
    // keeps the font's advance, bounds that are not finite become empty.
    Log().clear();
    field->SetMember("text", Value("cz"));
    Value title;
    ASSERT_TRUE(m_Root->RootClip()->GetMember("title", title));
    EXPECT_EQ(title.ToString(), "cz");
    // Asking for the records lays the changed text out without a Display. That the first line
    // since the clear is the field's "begin" shows the request reached only this field.
    const std::vector<TextRecord>& again = field->Records();
    EXPECT_EQ(Log().front(), "begin field self");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(again[0].m_Entries[0].m_Image);
    // The source gave no advance for 'c', and 200 is the font's value at this height.
    EXPECT_EQ(again[0].m_Entries[0].m_Advance, 200);
    EXPECT_EQ(again[0].m_Entries[0].m_Index, 6);
    EXPECT_TRUE(again[0].m_Entries[1].m_Bounds.IsEmpty());
    EXPECT_EQ(again[0].m_Entries[1].m_Bounds.m_XMin, 0);

    // The colour is a 24-bit RGB number that reads back as it was set, 65408. It has no alpha
    // part, so the field stays opaque.
    field->SetMember("textColor", Value(0x00ff80));
    Value color;
    ASSERT_TRUE(field->GetMember("textColor", color));
    EXPECT_EQ(color.ToNumber(), double(0x00ff80));
    EXPECT_EQ(field->Records()[0].m_Color.b, 0x80);
    EXPECT_EQ(field->Records()[0].m_Color.a, 255);
}

TEST_F(SwfText, HtmlFieldFacesMappedAlignedAndStyled)
{
    Load();
    m_Root->Display();
    std::vector<std::string> slice = Slice("begin html");
    // Guards the fixed indices 1 and 2 used next.
    ASSERT_GT(slice.size(), 4u);
    EXPECT_EQ(slice[1].rfind("translate <p align", 0), 0u);
    EXPECT_EQ(slice[2].rfind("wrap <p align", 0), 0u);
    // A face of the movie is used as it is; one it lacks is mapped, once.
    auto at = [&](const std::string& line) { return std::find(slice.begin(), slice.end(), line) - slice.begin(); };
    // "a" and "b" both use the face, but the answer for it is kept after the first question.
    EXPECT_EQ(std::count(slice.begin(), slice.end(), "map Missing"), 1);
    EXPECT_EQ(std::count(slice.begin(), slice.end(), "map Title"), 0);
    EXPECT_LT(at("glyph Title x 10"), at("glyph Engine Face a 10"));
    EXPECT_LT(at("glyph Body < 10"), at("glyph Body A bold 10"));
    EXPECT_LT(at("glyph Body A bold 10"), at("end"));

    const std::vector<TextRecord>& r = Field("html")->Records();
    ASSERT_EQ(r.size(), 5u); // "xy", " ", "ab" | "<b>", "A"
    EXPECT_EQ(r[0].m_FontId, 5);
    EXPECT_EQ(r[0].m_Color.r, 255);
    EXPECT_EQ(r[0].m_Color.b, 0);
    EXPECT_EQ(r[1].m_FontId, 4);
    EXPECT_EQ(r[1].m_Color.b, 255);
    // A face from outside the movie has no font id, so the record says -1 and carries the font
    // object instead.
    EXPECT_EQ(r[2].m_FontId, -1);
    ASSERT_TRUE(r[2].m_Font);
    EXPECT_EQ(r[2].m_Font->Name(), "Engine Face");
    EXPECT_TRUE(r[4].m_Bold);
    // Centred: the same room on both sides of the first line.
    float adv = 600.0f * 200 / 1024;
    float lineEnd = r[0].m_XOffset + 5 * adv;
    // The field is 300 pixels, or 6000 twips, with a 40 twip gutter on each side. That leaves 5920
    // - 585.9375, split in two, so the line starts near 2707. The tolerance allows for float
    // rounding.
    EXPECT_NEAR(r[0].m_XOffset - 40, 300 * 20 - 40 - lineEnd, 0.01);
    // The second line is aligned left again and starts at the gutter, not where the centred line
    // did.
    EXPECT_EQ(r[3].m_XOffset, 40);
    EXPECT_GT(r[3].m_YOffset, r[0].m_YOffset);
    EXPECT_EQ(r[3].m_Entries.size(), 3u);
}

TEST_F(SwfText, ReleasedOnRemovalAndWhenTheDefinitionGoes)
{
    Load();
    m_Root->Display();
    EditText* gone = Field("gone");
    EditText* field = Field("field");
    // Static text is released under its definition, so the key to look for is character 7 and not
    // a placed child.
    const void* label = m_Root->Def()->GetCharacter(7);
    ASSERT_TRUE(gone && field && label);
    m_Root->GotoFrame(1); // the frame removing it (the movie is stopped)
    // Compared as a whole list: leaving the frame releases the removed field and nothing else. The
    // label's definition is still in use by the movie.
    EXPECT_EQ(m_Hooks.m_Released, (std::vector<const void*>{gone}));
    m_Root.Reset();
    // The player has to go as well as the root, since its cache keeps the definition alive. From
    // here on the three pointers are only compared, never followed.
    m_Player.Reset();
    EXPECT_EQ(std::count(m_Hooks.m_Released.begin(), m_Hooks.m_Released.end(), field), 1);
    EXPECT_EQ(std::count(m_Hooks.m_Released.begin(), m_Hooks.m_Released.end(), label), 1);
    // Still one: the teardown must not release a second time what the removal already released.
    EXPECT_EQ(std::count(m_Hooks.m_Released.begin(), m_Hooks.m_Released.end(), gone), 1);
}

TEST_F(SwfText, FirstShapeBitmapOfTheLowestCharacter)
{
    Load();
    auto clip = [&](const char* name) { return m_Root->RootClip()->ChildByName(name)->AsClip(); };
    Bitmap* bitmap = clip("withShape")->FirstShapeBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), 8);
    EXPECT_EQ(clip("withText")->FirstShapeBitmap(), nullptr);
    EXPECT_EQ(m_Root->RootClip()->FirstShapeBitmap(), nullptr);
    // Without a renderer no new bitmap could be made, so getting the same pointer back shows the
    // first one was kept.
    Host::SetRenderer(nullptr);
    EXPECT_EQ(clip("withShape")->FirstShapeBitmap(), bitmap); // made once, kept
}

// Writes each span as [text, b, i, h height, # colour, a alignment], so a whole parse is compared
// as one string. %g prints 200 without decimals. Each span is cut at 95 characters, which the
// expected texts have to stay under.
std::string Describe(const std::vector<TextSpan>& spans)
{
    std::string out;
    for (const TextSpan& s : spans)
    {
        char buf[96];
        std::snprintf(buf, sizeof(buf), "[%s%s%s h%g #%02x%02x%02x a%d]", s.m_Text.c_str(), s.m_Bold ? " b" : "",
                      s.m_Italic ? " i" : "", double(s.m_Height), s.m_Color.r, s.m_Color.g, s.m_Color.b, s.m_Align);
        out += buf;
    }
    return out;
}

TEST(SwfHtml, Subset)
{
    // The spans inherit from this one: plain, 200 twips high, black and left aligned, unless a tag
    // says otherwise.
    TextSpan base;
    base.m_Height = 200;
    const struct
    {
        const char* html;
        const char* spans;
    } kCases[] = {
        {"a &amp; b &lt;c&gt; &quot;&apos; &nbsp;", "[a & b <c> \"' &nbsp; h200 #000000 a0]"},
        {"<b>x<i>y</i></b>z", "[x b h200 #000000 a0][y b i h200 #000000 a0][z h200 #000000 a0]"},
        {"<FONT SIZE='20' color=\"#102030\" letterSpacing=\"1\">s</FONT>", "[s h400 #102030 a0]"},
        {"<font size=\"+5\">s</font>", "[s h300 #000000 a0]"},
        {"<p align=\"right\">r</p><p>l</p>", "[r\n h200 #000000 a1][l h200 #000000 a0]"},
        {"<p align=\"center\">c</p>", "[c h200 #000000 a2]"},
        {"a<br>b<u>c</u><br/>", "[a\nbc\n h200 #000000 a0]"},
        {"a</i>b<b", "[ab h200 #000000 a0]"},
        {"<b></b>", ""},
    };
    // Font sizes are in pixels of 20 twips: SIZE='20' gives 400, and "+5" adds to the base, 200 +
    // 5 * 20 = 300. A closing paragraph becomes a newline only when more text follows. The ignored
    // <u> does not split a span, a stray </i> has no effect, and a tag cut short at the end is
    // dropped.
    for (const auto& c : kCases)
        EXPECT_EQ(Describe(ParseHtml(c.html, base, nullptr, nullptr)), c.spans) << c.html;
}

// Every glyph advances as far as the text is high: 200 twips.
class SquareGlyphs : public GlyphSource
{
public:
    // The bounds stay as the caller passed them, because the layout cases look only at positions
    // and glyph counts.
    Bitmap* GetGlyph(u16, const std::string&, bool, bool, int px, Rect*, float* advance1024) override
    {
        *advance1024 = 1024;
        return new TextTestBitmap(px, px);
    }
};

TEST(SwfLayout, WrapAlignIndentLeadingMargins)
{
    SquareGlyphs glyphs;
    Host::SetGlyphSource(&glyphs);
    // The expected start and baseline of a line in twips, and how many glyphs it holds.
    struct Line
    {
        float x, y;
        std::size_t glyphs;
    };
    // The text area runs from 40 to 1040. Two glyphs take 400, so right alignment starts them at
    // 1040 - 400 = 640 and centring at 40 + 600 / 2 = 340. A break at a space drops that space,
    // giving 5 and 2 glyphs from eight characters, while a word too long for the line is split
    // after five.
    const struct
    {
        const char* text;
        bool wrap;
        int align;
        float indent, leading, leftMargin, rightMargin;
        // Baselines start at 40 + 0.8 * 200 = 200 and step by height plus leading, so a leading of
        // 60 puts the second at 460. An empty line leaves no entry but still takes its step, which
        // puts "ab" after a newline at 400. With margin and indent a paragraph starts at 40 + 100
        // + 200 = 340, and its wrapped line at 140.
        std::vector<Line> lines;
    } kCases[] = {
        // 1000 twips of room: five glyphs a line; baselines at 0.8 of the height.
        {"ab cd ef", true, EditTextDef::eLeft, 0, 0, 0, 0, {{40, 200, 5}, {40, 400, 2}}},
        {"ab cd ef", false, EditTextDef::eLeft, 0, 0, 0, 0, {{40, 200, 8}}},
        {"abcdefgh", true, EditTextDef::eLeft, 0, 0, 0, 0, {{40, 200, 5}, {40, 400, 3}}},
        {"ab", true, EditTextDef::eRight, 0, 0, 0, 0, {{640, 200, 2}}},
        {"ab", true, EditTextDef::eCenter, 0, 0, 0, 0, {{340, 200, 2}}},
        {"ab\ncd", false, EditTextDef::eLeft, 0, 60, 0, 0, {{40, 200, 2}, {40, 460, 2}}},
        // Indent on each paragraph's first line only; margins narrow the room.
        {"abc def\ngh", true, EditTextDef::eLeft, 200, 0, 100, 100, {{340, 200, 3}, {140, 400, 3}, {340, 600, 2}}},
        {"\nab", false, EditTextDef::eLeft, 0, 0, 0, 0, {{40, 400, 2}}},
    };
    for (const auto& c : kCases)
    {
        EditTextDef def;
        // 1080 wide, less a gutter of 40 on each side, leaves the 1000 twips.
        def.m_Bounds = Rect{0, 1080, 0, 400};
        def.m_WordWrap = c.wrap;
        def.m_Indent = c.indent;
        def.m_Leading = c.leading;
        def.m_LeftMargin = c.leftMargin;
        def.m_RightMargin = c.rightMargin;
        TextSpan span;
        span.m_Text = c.text;
        span.m_Height = 200;
        // Alignment belongs to the span and not to the field, as it may change with each
        // paragraph.
        span.m_Align = c.align;
        std::vector<TextRecord> records = LayoutSpans({span}, def);
        // An ASSERT, because the loop indexes the expected lines by record number.
        ASSERT_EQ(records.size(), c.lines.size()) << c.text;
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ(records[i].m_XOffset, c.lines[i].x) << c.text << " line " << i;
            EXPECT_EQ(records[i].m_YOffset, c.lines[i].y) << c.text << " line " << i;
            EXPECT_EQ(records[i].m_Entries.size(), c.lines[i].glyphs) << c.text << " line " << i;
        }
    }
    // The host must let go of the glyph source before this local object ends.
    Host::SetGlyphSource(nullptr);
}

TEST(SwfTextTags, MalformedBodiesFail)
{
    // Bounds (5-bit field of zeros), identity matrix, glyph and advance bits.
    const std::vector<std::vector<u8>> kText = {
        {0x00, 0x00, 8, 8, 0x08, 0, 0},                // a record without its type bit
        {0x00, 0x00, 8, 8, 0x88, 4, 0, 0x90, 1, 5, 1}, // five glyphs, one there
        {0x00, 0x00, 40, 8, 0},                        // glyph bits beyond 32
        {0x00, 0x00, 8, 8, 0x81},                      // x offset missing
    };
    for (const auto& bytes : kText)
    {
        // Each body gets a reader and a definition of its own, so one failure cannot cause the
        // next.
        TagReader r(bytes.data(), bytes.size());
        Ref<TextDef> def(new TextDef());
        EXPECT_FALSE(def->Read(r, 33));
    }
    // Has-text and has-font flags, then the font id cut short.
    const std::vector<u8> kEdit = {0x00, 0x81, 0x00, 0x04};
    // The flags promise a two-byte font id, but only its first byte, 4, is there.
    TagReader r(kEdit.data(), kEdit.size());
    EditTextDef edit;
    EXPECT_FALSE(edit.Read(r));
}

} // namespace
