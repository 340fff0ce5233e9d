/*
 * Turns text tags into shared definitions and puts characters on the stage that draw them through
 * the host's text hooks. Static text keeps its stored glyph runs and fetches fonts and glyph
 * images on its first drawing. An edit field goes the longer way: its source comes from the
 * definition, a script or a bound timeline variable, then passes through translation and wrapping,
 * is parsed into styled spans and laid out into cached records. Changes only set a dirty flag, and
 * the next drawing or query rebuilds the cache. Drawing announced with BeginText is remembered, so
 * that ReleaseText is sent when the definition or field goes away.
 */
#include "host/swf/swf_text.h"

#include "host/swf/swf_player.h"

#include <cmath>

namespace JxHost
{
namespace Swf
{

namespace
{

enum TextTag
{
    eTagDefineText = 11,
    eTagDefineText2 = 33,
    eTagDefineEditText = 37,
};

// Far beyond any menu text; a movie cannot make one definition cost more.
constexpr std::size_t kMaxGlyphsPerText = 1u << 16;

// One NaN or infinite edge discards the whole rectangle, so later arithmetic on glyph bounds does
// not have to test each edge.
Rect FiniteOrEmpty(const Rect& r)
{
    if (std::isfinite(r.m_XMin) && std::isfinite(r.m_XMax) && std::isfinite(r.m_YMin) && std::isfinite(r.m_YMax))
        return r;
    return Rect();
}

class StaticText : public Character
{
public:
    StaticText(Root* root, Clip* parent, int id, TextDef* def) : Character(root, parent, id), m_Def(def) {}

    Rect LocalBounds() const override { return m_Def->Bounds(); }

protected:
    void Display(Renderer* renderer) override
    {
        (void)renderer;
        TextHooks* hooks = Host::GetTextHooks();
        MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
        // Returning before BeginText keeps the calls paired and leaves the definition unmarked, so
        // no release is owed for a text that was not drawn.
        if (!hooks || !movie || !m_Visible)
            return;
        // The key handed to the hooks is the definition, not this character. Characters placed
        // from the same definition therefore share it, and the release is left to the definition's
        // destructor.
        hooks->BeginText(m_Def.Get(), *this);
        m_Def->MarkBegun();
        m_Def->Resolve(*movie);
        hooks->DrawRecords(m_Def->TextMatrix(), *this, m_Def->Records(), *movie);
        hooks->EndText();
    }

private:
    Ref<TextDef> m_Def;
};

} // namespace

// The pixel size is rounded down from twips: a height of 250 gives 12.5 and asks for 12. It is
// stored even when there is no glyph source. In that case advance1024 is not written, so callers
// must initialise it.
Bitmap* RequestGlyph(u16 code, const std::string& face, bool bold, bool italic, float height, TextEntry* entry,
                     float* advance1024)
{
    GlyphSource* glyphs = Host::GetGlyphSource();
    entry->m_PixelSize = int(std::floor(height / 20.0f));
    if (!glyphs)
        return nullptr;
    Rect bounds;
    *advance1024 = 0;
    Bitmap* image = glyphs->GetGlyph(code, face, bold, italic, entry->m_PixelSize, &bounds, advance1024);
    entry->m_Image = image;
    entry->m_Bounds = FiniteOrEmpty(bounds);
    // Advances are summed into line widths and pen positions, where a single NaN would spoil
    // everything after it.
    if (!std::isfinite(*advance1024))
        *advance1024 = 0;
    return image;
}

// ReleaseText is sent only if some character began this text, and only if the hooks are still
// installed.
TextDef::~TextDef()
{
    TextHooks* hooks = Host::GetTextHooks();
    if (m_Begun && hooks)
        hooks->ReleaseText(this);
}

bool TextDef::Read(TagReader& r, int code)
{
    m_Bounds = r.ReadRect();
    m_Matrix = r.ReadMatrix();
    int glyphBits = r.ReadU8();
    int advanceBits = r.ReadU8();
    // Both widths are bytes from the file and could be as large as 255, while the values read with
    // them go into 32-bit fields.
    if (r.Failed() || glyphBits > 32 || advanceBits > 32)
        return false;
    // Style fields carry over from one record to the next.
    TextRecord style;
    std::size_t glyphs = 0;
    while (!r.Failed())
    {
        int flags = r.ReadU8();
        if (flags == 0)
            break;
        // Every record must have the top bit set. The number of records is capped as well as the
        // number of glyphs, since records with a glyph count of zero would otherwise add up
        // without limit.
        if (!(flags & 0x80) || m_Records.size() >= kMaxGlyphsPerText)
            return false;
        TextRecord record = style;
        // Positions are not part of the carried style. A record without its own offset must
        // continue at the end of the previous one instead of jumping back to an old offset.
        record.m_HasX = record.m_HasY = false;
        if (flags & 0x08)
            record.m_FontId = r.ReadU16();
        if (flags & 0x04)
            record.m_Color = code == eTagDefineText2 ? r.ReadRgba() : r.ReadRgb();
        if (flags & 0x01)
        {
            record.m_XOffset = r.ReadS16();
            record.m_HasX = true;
        }
        if (flags & 0x02)
        {
            record.m_YOffset = r.ReadS16();
            record.m_HasY = true;
        }
        // The height shares flag 0x08 with the font id but is stored after the colour and offsets,
        // so the two reads cannot be merged.
        if (flags & 0x08)
            record.m_Height = r.ReadU16();
        int count = r.ReadU8();
        glyphs += std::size_t(count);
        if (glyphs > kMaxGlyphsPerText)
            return false;
        for (int i = 0; i < count && !r.Failed(); ++i)
        {
            TextEntry entry;
            entry.m_Index = int(r.ReadUBits(glyphBits));
            entry.m_Advance = float(r.ReadSBits(advanceBits));
            record.m_Entries.push_back(entry);
        }
        // Glyph entries are packed in bits, while the next record starts on a whole byte. Three
        // glyphs of 5 + 9 bits take 42 bits, so 6 padding bits are skipped.
        r.Align();
        // The style must be copied before the move below empties the record. Its entries are
        // cleared so that the next record starts without these glyphs.
        style = record;
        style.m_Entries.clear();
        m_Records.push_back(std::move(record));
    }
    // The loop ends either at the zero flags byte or on a read error, and only the first counts as
    // success.
    return !r.Failed();
}

void TextDef::Resolve(MovieDef& def)
{
    if (m_Resolved)
        return;
    // Set before the work, so a font missing now is not looked up again on later drawings; its
    // records stay without a font and images.
    m_Resolved = true;
    for (TextRecord& record : m_Records)
    {
        record.m_Font = def.GetFont(record.m_FontId);
        if (!record.m_Font)
            continue;
        const Font& font = *record.m_Font;
        record.m_Bold = font.Bold();
        record.m_Italic = font.Italic();
        for (TextEntry& entry : record.m_Entries)
        {
            // An index beyond the font's code table keeps its null image and draws nothing, but
            // its stored advance remains. The negative case covers a 32-bit index that wrapped in
            // the conversion to int.
            if (entry.m_Index < 0 || std::size_t(entry.m_Index) >= font.Codes().size())
                continue;
            // Received only because the call needs somewhere to put it. Static text is spaced by
            // the advances stored in the tag.
            float advance1024 = 0;
            RequestGlyph(font.Codes()[std::size_t(entry.m_Index)], font.Name(), font.Bold(), font.Italic(),
                         record.m_Height, &entry, &advance1024);
        }
    }
}

// Optional fields have no markers of their own in the data, so each read must follow its flag and
// keep this order. One skipped field would shift all that come after it.
bool EditTextDef::Read(TagReader& r)
{
    m_Bounds = r.ReadRect();
    int flags = r.ReadU8();
    int flags2 = r.ReadU8();
    m_HasText = (flags & 0x80) != 0;
    m_WordWrap = (flags & 0x40) != 0;
    m_Multiline = (flags & 0x20) != 0;
    m_Password = (flags & 0x10) != 0;
    m_ReadOnly = (flags & 0x08) != 0;
    m_Html = (flags2 & 0x02) != 0;
    m_HasFont = (flags & 0x01) != 0;
    if (m_HasFont)
        m_FontId = r.ReadU16();
    // The string is read only to move past it; its value is not kept.
    if (flags2 & 0x80)
        r.ReadString(); // font class
    if (m_HasFont || (flags2 & 0x80))
        m_Height = r.ReadU16();
    if (flags & 0x04)
        m_Color = r.ReadRgba();
    if (flags & 0x02)
        m_MaxLength = r.ReadU16();
    if (flags2 & 0x20)
    {
        int a = r.ReadU8();
        // Values above eJustify fall back to left, so a stored 7 becomes eLeft.
        m_Align = a <= eJustify ? a : eLeft;
        m_LeftMargin = r.ReadU16();
        m_RightMargin = r.ReadU16();
        m_Indent = r.ReadU16();
        m_Leading = r.ReadS16();
    }
    m_Variable = r.ReadString();
    if (m_HasText)
        m_InitialText = r.ReadString();
    return !r.Failed();
}

// Height and colour are copied out of the definition, so a script can change this field without
// affecting others made from the same definition.
EditText::EditText(Root* root, Clip* parent, int id, EditTextDef* def)
    : TextField(root, parent, id, def->m_Html), m_Def(def), m_Height(def->m_Height), m_Color(def->m_Color)
{
    // A variable the timeline already has wins over the initial text.
    Value v;
    if (!def->m_Variable.empty() && parent && parent->GetMember(def->m_Variable, v) && !v.IsUndefined())
        SetSourceFromVariable(v.ToString());
    else if (def->m_HasText)
        def->m_Html ? SetHtmlText(def->m_InitialText) : SetText(def->m_InitialText);
}

EditText::~EditText()
{
    Release();
}

Font* EditText::FieldFont() const
{
    MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
    return movie && m_Def->m_HasFont ? movie->GetFont(m_Def->m_FontId) : nullptr;
}

void EditText::SetTextColor(Rgba color)
{
    m_Color = color;
    m_Dirty = true;
}

void EditText::SetTextHeight(float twips)
{
    m_Height = twips;
    m_Dirty = true;
}

const std::string& EditText::ShownText()
{
    Format();
    return m_Shown;
}

const std::vector<TextRecord>& EditText::Records()
{
    Format();
    return m_Records;
}

void EditText::SetSourceFromVariable(const std::string& value)
{
    // Remembered before the text is set, so that TextChanged, finding the same source, has nothing
    // to write back to the variable.
    m_VariableSeen = value;
    m_Def->m_Html ? SetHtmlText(value) : SetText(value);
}

// Pulls the bound variable into the field. The comparison is with the value last seen, so an
// unchanged variable does not reset the text, and an undefined one leaves the field as it is.
void EditText::SyncVariable()
{
    Value v;
    if (m_Def->m_Variable.empty() || !m_Parent || IsRemoved() || !m_Parent->GetMember(m_Def->m_Variable, v) ||
        v.IsUndefined())
        return;
    std::string s = v.ToString();
    if (s != m_VariableSeen)
        SetSourceFromVariable(s);
}

// The opposite direction of SyncVariable: a new source is pushed to the bound variable. The value
// is recorded first, so the next sync does not take the field's own write for a change made by the
// timeline.
void EditText::TextChanged()
{
    if (!m_Def->m_Variable.empty() && m_Parent && !IsRemoved() && m_VariableSeen != Source())
    {
        m_VariableSeen = Source();
        m_Parent->SetMember(m_Def->m_Variable, Value(Source()));
    }
    m_Dirty = true;
}

bool EditText::GetMember(const std::string& name, Value& out)
{
    // The timeline may have changed the variable since the last drawing, so a script reading the
    // text must trigger the sync itself.
    if (name == "text" || name == "htmlText")
        SyncVariable();
    if (name == "textColor" && !IsRemoved())
    {
        // Packed as 0xRRGGBB without alpha: red 255, green 128, blue 0 reads as 0xFF8000, or
        // 16744448.
        out = double((m_Color.r << 16) | (m_Color.g << 8) | m_Color.b);
        return true;
    }
    return TextField::GetMember(name, out);
}

bool EditText::SetMember(const std::string& name, const Value& value)
{
    if (name != "textColor")
        return TextField::SetMember(name, value);
    double n = value.ToNumber();
    // A value that is not a finite number leaves the colour alone, yet the member still counts as
    // handled. Alpha is kept from the current colour because the script value has no room for it.
    if (std::isfinite(n))
    {
        auto rgb = u32(s64(n) & 0xffffff);
        SetTextColor({u8(rgb >> 16), u8(rgb >> 8), u8(rgb), m_Color.a});
    }
    return true;
}

void EditText::Display(Renderer* renderer)
{
    (void)renderer;
    // Must come before Format, or a variable changed since the last frame would be drawn one frame
    // late.
    SyncVariable();
    TextHooks* hooks = Host::GetTextHooks();
    MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
    if (!hooks || !movie || !m_Visible)
        return;
    Format();
    hooks->BeginText(this, *this);
    m_Begun = true;
    // A default matrix is enough because the layout already placed the records in the coordinates
    // of the field's bounds.
    hooks->DrawRecords(Matrix(), *this, m_Records, *movie);
    hooks->EndText();
}

void EditText::MarkRemoved()
{
    // A removed field may live on while something still refers to it, so the hooks are told here
    // instead of waiting for the destructor. Release clears m_Begun, which keeps the destructor
    // from reporting it twice.
    TextField::MarkRemoved();
    Release();
}

void EditText::Release()
{
    TextHooks* hooks = Host::GetTextHooks();
    if (m_Begun && hooks)
        hooks->ReleaseText(this);
    m_Begun = false;
}

// Lets the plain function pointer that ParseHtml takes reach a member; user is the field passed in
// by Format.
bool EditText::ResolveFaceThunk(void* user, const std::string& face, TextSpan* style)
{
    return static_cast<EditText*>(user)->ResolveFace(face, style);
}

// Tries the movie's own fonts first, then the name the hooks map the face to, again in the movie,
// and last a font without glyphs made for the mapped name. When nothing maps the face, false is
// returned and the style keeps its former font.
bool EditText::ResolveFace(const std::string& face, TextSpan* style)
{
    MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
    int id = movie ? movie->FindFontId(face) : -1;
    if (id >= 0)
    {
        style->m_Face = face;
        style->m_Font = movie->GetFont(id);
        style->m_FontId = id;
        return true;
    }
    TextHooks* hooks = Host::GetTextHooks();
    std::string mapped = hooks ? hooks->MapFontName(face) : std::string();
    if (mapped.empty())
        return false;
    id = movie ? movie->FindFontId(mapped) : -1;
    style->m_Face = mapped;
    style->m_FontId = id;
    if (id >= 0)
    {
        style->m_Font = movie->GetFont(id);
        return true;
    }
    // Keeps one font object per mapped name in this field, so that formatting again reuses it
    // instead of creating another.
    for (const Ref<Font>& f : m_MappedFonts)
        if (f->Name() == mapped)
        {
            style->m_Font = f;
            return true;
        }
    style->m_Font = Font::CreateEmpty(mapped);
    m_MappedFonts.push_back(style->m_Font);
    return true;
}

// Rebuilds the shown text and records when something changed. The hooks and the translator run in
// the middle of it and may ask for the records or text; m_Formatting makes such a nested call
// return what is there instead of recursing.
void EditText::Format()
{
    if (!m_Dirty || IsRemoved() || m_Formatting)
        return;
    // Cleared before the work starts, so a change made by a callback during formatting marks the
    // field again and is picked up by the next call.
    m_Dirty = false;
    m_Formatting = true;
    TextHooks* hooks = Host::GetTextHooks();
    if (hooks)
    {
        // Layout requests glyphs, so it runs inside its own BeginText and EndText pair, apart from
        // the one in Display. This also makes a release due for a field that was measured but not
        // drawn.
        hooks->BeginText(this, *this);
        m_Begun = true;
    }
    Player* player = m_Root ? m_Root->GetPlayer() : nullptr;
    const char* translated = player ? player->TranslateText(Source().c_str()) : nullptr;
    std::string text = translated ? translated : Source();
    if (hooks)
        text = hooks->WrapHtml(text, *this);
    m_Shown = text;

    TextSpan base;
    Font* font = FieldFont();
    base.m_Font = font;
    base.m_FontId = font ? m_Def->m_FontId : -1;
    base.m_Face = font ? font->Name() : std::string();
    base.m_Bold = font && font->Bold();
    base.m_Italic = font && font->Italic();
    base.m_Height = m_Height;
    base.m_Color = m_Color;
    base.m_Align = m_Def->m_Align;
    // Markup a script set as plain text stays text; what the engine gave
    // back (translated or wrapped) is HTML.
    bool html = m_Def->m_Html && (SourceIsHtml() || text != Source());
    std::vector<TextSpan> spans;
    if (html)
        spans = ParseHtml(text, base, &ResolveFaceThunk, this);
    else
    {
        base.m_Text = text;
        spans.push_back(base);
    }
    // Masking waits until the markup has been parsed, or the tags themselves would turn into
    // stars. Newlines stay so that the lines still break.
    if (m_Def->m_Password)
        for (TextSpan& s : spans)
            for (char& c : s.m_Text)
                if (c != '\n')
                    c = '*';
    m_Records = LayoutSpans(spans, *m_Def);
    if (hooks)
        hooks->EndText();
    m_Formatting = false;
}

bool IsTextTag(int code)
{
    return code == eTagDefineText || code == eTagDefineText2 || code == eTagDefineEditText;
}

// The id comes first in all three tags. The definition is added to the movie only after its body
// was read completely, so a malformed tag registers nothing.
bool LoadTextTag(TagReader& r, const TagHeader& tag, MovieDef& def)
{
    int id = r.ReadU16();
    if (r.Failed())
        return false;
    if (tag.m_Code == eTagDefineEditText)
    {
        Ref<EditTextDef> text(new EditTextDef());
        if (!text->Read(r))
            return false;
        def.AddCharacter(id, text.Get());
        return true;
    }
    Ref<TextDef> text(new TextDef());
    if (!text->Read(r, tag.m_Code))
        return false;
    def.AddCharacter(id, text.Get());
    return true;
}

// The casts rely on the kind that each definition's constructor sets. Other kinds give null.
Character* CreateTextCharacter(Root* root, Clip* parent, int id, CharacterDef* def)
{
    if (def->GetKind() == CharacterDef::eText)
        return new StaticText(root, parent, id, static_cast<TextDef*>(def));
    if (def->GetKind() == CharacterDef::eEditText)
        return new EditText(root, parent, id, static_cast<EditTextDef*>(def));
    return nullptr;
}

} // namespace Swf
} // namespace JxHost
