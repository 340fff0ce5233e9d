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

Rect FiniteOrEmpty(const Rect& r)
{
    if (std::isfinite(r.xMin) && std::isfinite(r.xMax) && std::isfinite(r.yMin) && std::isfinite(r.yMax))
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
        if (!hooks || !movie || !m_Visible)
            return;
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

Bitmap* RequestGlyph(u16 code, const std::string& face, bool bold, bool italic, float height, TextEntry* entry,
                     float* advance1024)
{
    GlyphSource* glyphs = Host::GetGlyphSource();
    entry->pixelSize = int(std::floor(height / 20.0f));
    if (!glyphs)
        return nullptr;
    Rect bounds;
    *advance1024 = 0;
    Bitmap* image = glyphs->GetGlyph(code, face, bold, italic, entry->pixelSize, &bounds, advance1024);
    entry->image = image;
    entry->bounds = FiniteOrEmpty(bounds);
    if (!std::isfinite(*advance1024))
        *advance1024 = 0;
    return image;
}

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
        if (!(flags & 0x80) || m_Records.size() >= kMaxGlyphsPerText)
            return false;
        TextRecord record = style;
        record.hasX = record.hasY = false;
        if (flags & 0x08)
            record.fontId = r.ReadU16();
        if (flags & 0x04)
            record.color = code == eTagDefineText2 ? r.ReadRgba() : r.ReadRgb();
        if (flags & 0x01)
        {
            record.xOffset = r.ReadS16();
            record.hasX = true;
        }
        if (flags & 0x02)
        {
            record.yOffset = r.ReadS16();
            record.hasY = true;
        }
        if (flags & 0x08)
            record.height = r.ReadU16();
        int count = r.ReadU8();
        glyphs += std::size_t(count);
        if (glyphs > kMaxGlyphsPerText)
            return false;
        for (int i = 0; i < count && !r.Failed(); ++i)
        {
            TextEntry entry;
            entry.index = int(r.ReadUBits(glyphBits));
            entry.advance = float(r.ReadSBits(advanceBits));
            record.entries.push_back(entry);
        }
        r.Align();
        style = record;
        style.entries.clear();
        m_Records.push_back(std::move(record));
    }
    return !r.Failed();
}

void TextDef::Resolve(MovieDef& def)
{
    if (m_Resolved)
        return;
    m_Resolved = true;
    for (TextRecord& record : m_Records)
    {
        record.font = def.GetFont(record.fontId);
        if (!record.font)
            continue;
        const Font& font = *record.font;
        record.bold = font.Bold();
        record.italic = font.Italic();
        for (TextEntry& entry : record.entries)
        {
            if (entry.index < 0 || std::size_t(entry.index) >= font.Codes().size())
                continue;
            float advance1024 = 0;
            RequestGlyph(font.Codes()[std::size_t(entry.index)], font.Name(), font.Bold(), font.Italic(), record.height,
                         &entry, &advance1024);
        }
    }
}

bool EditTextDef::Read(TagReader& r)
{
    bounds = r.ReadRect();
    int flags = r.ReadU8();
    int flags2 = r.ReadU8();
    hasText = (flags & 0x80) != 0;
    wordWrap = (flags & 0x40) != 0;
    multiline = (flags & 0x20) != 0;
    password = (flags & 0x10) != 0;
    readOnly = (flags & 0x08) != 0;
    html = (flags2 & 0x02) != 0;
    hasFont = (flags & 0x01) != 0;
    if (hasFont)
        fontId = r.ReadU16();
    if (flags2 & 0x80)
        r.ReadString(); // font class
    if (hasFont || (flags2 & 0x80))
        height = r.ReadU16();
    if (flags & 0x04)
        color = r.ReadRgba();
    if (flags & 0x02)
        maxLength = r.ReadU16();
    if (flags2 & 0x20)
    {
        int a = r.ReadU8();
        align = a <= eJustify ? a : eLeft;
        leftMargin = r.ReadU16();
        rightMargin = r.ReadU16();
        indent = r.ReadU16();
        leading = r.ReadS16();
    }
    variable = r.ReadString();
    if (hasText)
        initialText = r.ReadString();
    return !r.Failed();
}

EditText::EditText(Root* root, Clip* parent, int id, EditTextDef* def)
    : TextField(root, parent, id, def->html), m_Def(def), m_Height(def->height), m_Color(def->color)
{
    // A variable the timeline already has wins over the initial text.
    Value v;
    if (!def->variable.empty() && parent && parent->GetMember(def->variable, v) && !v.IsUndefined())
        SetSourceFromVariable(v.ToString());
    else if (def->hasText)
        def->html ? SetHtmlText(def->initialText) : SetText(def->initialText);
}

EditText::~EditText()
{
    Release();
}

Font* EditText::FieldFont() const
{
    MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
    return movie && m_Def->hasFont ? movie->GetFont(m_Def->fontId) : nullptr;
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
    m_VariableSeen = value;
    m_Def->html ? SetHtmlText(value) : SetText(value);
}

void EditText::SyncVariable()
{
    Value v;
    if (m_Def->variable.empty() || !m_Parent || IsRemoved() || !m_Parent->GetMember(m_Def->variable, v) ||
        v.IsUndefined())
        return;
    std::string s = v.ToString();
    if (s != m_VariableSeen)
        SetSourceFromVariable(s);
}

void EditText::TextChanged()
{
    if (!m_Def->variable.empty() && m_Parent && !IsRemoved() && m_VariableSeen != Source())
    {
        m_VariableSeen = Source();
        m_Parent->SetMember(m_Def->variable, Value(Source()));
    }
    m_Dirty = true;
}

bool EditText::GetMember(const std::string& name, Value& out)
{
    if (name == "text" || name == "htmlText")
        SyncVariable();
    if (name == "textColor" && !IsRemoved())
    {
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
    SyncVariable();
    TextHooks* hooks = Host::GetTextHooks();
    MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
    if (!hooks || !movie || !m_Visible)
        return;
    Format();
    hooks->BeginText(this, *this);
    m_Begun = true;
    hooks->DrawRecords(Matrix(), *this, m_Records, *movie);
    hooks->EndText();
}

void EditText::MarkRemoved()
{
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

bool EditText::ResolveFaceThunk(void* user, const std::string& face, TextSpan* style)
{
    return static_cast<EditText*>(user)->ResolveFace(face, style);
}

bool EditText::ResolveFace(const std::string& face, TextSpan* style)
{
    MovieDef* movie = m_Root ? m_Root->Def() : nullptr;
    int id = movie ? movie->FindFontId(face) : -1;
    if (id >= 0)
    {
        style->face = face;
        style->font = movie->GetFont(id);
        style->fontId = id;
        return true;
    }
    TextHooks* hooks = Host::GetTextHooks();
    std::string mapped = hooks ? hooks->MapFontName(face) : std::string();
    if (mapped.empty())
        return false;
    id = movie ? movie->FindFontId(mapped) : -1;
    style->face = mapped;
    style->fontId = id;
    if (id >= 0)
    {
        style->font = movie->GetFont(id);
        return true;
    }
    for (const Ref<Font>& f : m_MappedFonts)
        if (f->Name() == mapped)
        {
            style->font = f;
            return true;
        }
    style->font = Font::CreateEmpty(mapped);
    m_MappedFonts.push_back(style->font);
    return true;
}

void EditText::Format()
{
    if (!m_Dirty || IsRemoved() || m_Formatting)
        return;
    m_Dirty = false;
    m_Formatting = true;
    TextHooks* hooks = Host::GetTextHooks();
    if (hooks)
    {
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
    base.font = font;
    base.fontId = font ? m_Def->fontId : -1;
    base.face = font ? font->Name() : std::string();
    base.bold = font && font->Bold();
    base.italic = font && font->Italic();
    base.height = m_Height;
    base.color = m_Color;
    base.align = m_Def->align;
    // Markup a script set as plain text stays text; what the engine gave
    // back (translated or wrapped) is HTML.
    bool html = m_Def->html && (SourceIsHtml() || text != Source());
    std::vector<TextSpan> spans;
    if (html)
        spans = ParseHtml(text, base, &ResolveFaceThunk, this);
    else
    {
        base.text = text;
        spans.push_back(base);
    }
    if (m_Def->password)
        for (TextSpan& s : spans)
            for (char& c : s.text)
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

bool LoadTextTag(TagReader& r, const TagHeader& tag, MovieDef& def)
{
    int id = r.ReadU16();
    if (r.Failed())
        return false;
    if (tag.code == eTagDefineEditText)
    {
        Ref<EditTextDef> text(new EditTextDef());
        if (!text->Read(r))
            return false;
        def.AddCharacter(id, text.Get());
        return true;
    }
    Ref<TextDef> text(new TextDef());
    if (!text->Read(r, tag.code))
        return false;
    def.AddCharacter(id, text.Get());
    return true;
}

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
