// Texts: static text definitions, edit text fields, their HTML subset and
// the layout of both into records of engine glyphs.
#pragma once

#include "host/base/host_types.h"
#include "host/swf/swf_host.h"
#include "host/swf/swf_movie.h"
#include "host/swf/swf_object.h"

#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{

struct TextEntry
{
    int m_Index = -1;    // glyph of the record's font, -1 when it has none
    float m_Advance = 0; // twips
    Ref<Bitmap> m_Image; // from the glyph source; null draws nothing
    Rect m_Bounds;       // as the glyph source gave them; empty when not finite
    int m_PixelSize = 0; // the size the image was asked for
};

// A run of glyphs in one style. Offsets are twips in text space; a record
// without hasX/hasY continues where the previous one ended.
struct TextRecord
{
    int m_FontId = -1; // in the movie's font table, -1 for a face it does not define
    Ref<Font> m_Font;
    Rgba m_Color;
    float m_XOffset = 0, m_YOffset = 0;
    bool m_HasX = false, m_HasY = false;
    float m_Height = 0; // twips
    bool m_Bold = false, m_Italic = false;
    std::vector<TextEntry> m_Entries;
};

// DefineText/DefineText2: records as stored (glyph indices and advances);
// the glyph images are asked for on the first drawing.
class TextDef : public CharacterDef
{
public:
    TextDef() : CharacterDef(eText) {}
    ~TextDef() override;

    // After the id; code 11 (RGB) or 33 (RGBA). False when malformed.
    bool Read(TagReader& reader, int code);

    const Rect& Bounds() const { return m_Bounds; }
    const Matrix& TextMatrix() const { return m_Matrix; }
    const std::vector<TextRecord>& Records() const { return m_Records; }
    // Between BeginText and EndText: fonts and glyph images, once.
    void Resolve(MovieDef& def);
    void MarkBegun() { m_Begun = true; }

private:
    Rect m_Bounds;
    Matrix m_Matrix;
    std::vector<TextRecord> m_Records;
    bool m_Resolved = false;
    bool m_Begun = false;
};

class EditTextDef : public CharacterDef
{
public:
    enum Align
    {
        eLeft,
        eRight,
        eCenter,
        eJustify,
    };

    EditTextDef() : CharacterDef(eEditText) {}
    // After the id; false when malformed.
    bool Read(TagReader& reader);

    Rect m_Bounds;
    bool m_WordWrap = false, m_Multiline = false, m_Password = false, m_ReadOnly = false, m_Html = false;
    bool m_HasFont = false;
    int m_FontId = 0;
    float m_Height = 240; // twips
    Rgba m_Color = {0, 0, 0, 255};
    int m_MaxLength = 0;
    int m_Align = eLeft;
    float m_LeftMargin = 0, m_RightMargin = 0, m_Indent = 0, m_Leading = 0; // twips
    std::string m_Variable;
    std::string m_InitialText;
    bool m_HasText = false;
};

// One styled piece of a field's text after the HTML subset was read.
struct TextSpan
{
    std::string m_Text; // UTF-8; "\n" ends a paragraph
    std::string m_Face;
    Ref<Font> m_Font;
    int m_FontId = -1;
    float m_Height = 0; // twips
    Rgba m_Color;
    bool m_Bold = false, m_Italic = false;
    float m_LetterSpacing = 0; // twips
    int m_Align = EditTextDef::eLeft;
};

// Reads <p align>, <font face size color letterSpacing kerning>, <b>, <i>,
// <br> and the five basic entities over `base`; other tags are dropped.
// resolveFace maps a face to its font (and possibly another face name).
typedef bool (*FaceResolver)(void* user, const std::string& face, TextSpan* style);
std::vector<TextSpan> ParseHtml(const std::string& html, const TextSpan& base, FaceResolver resolve, void* user);

// The field: its text (set through text, htmlText or the bound variable),
// formatted again after every change (before it is next shown or its
// records are asked for), drawn from the cached records.
class EditText : public TextField
{
public:
    EditText(Root* root, Clip* parent, int id, EditTextDef* def);
    ~EditText() override;

    const EditTextDef& Def() const { return *m_Def; }
    Font* FieldFont() const;
    float TextHeight() const { return m_Height; }
    Rgba TextColor() const { return m_Color; }
    void SetTextColor(Rgba color);
    void SetTextHeight(float twips);
    // The text as formatted: after the translator and WrapHtml.
    const std::string& ShownText();
    const std::vector<TextRecord>& Records();

    Rect LocalBounds() const override { return m_Def->m_Bounds; }
    bool GetMember(const std::string& name, Value& out) override;
    bool SetMember(const std::string& name, const Value& value) override;

protected:
    void Display(Renderer* renderer) override;
    void MarkRemoved() override;
    void TextChanged() override;

private:
    void Format();
    void SetSourceFromVariable(const std::string& value);
    void SyncVariable();
    void Release();
    bool ResolveFace(const std::string& face, TextSpan* style);
    static bool ResolveFaceThunk(void* user, const std::string& face, TextSpan* style);

    Ref<EditTextDef> m_Def;
    float m_Height;
    Rgba m_Color;
    std::string m_Shown;
    std::string m_VariableSeen;
    std::vector<TextRecord> m_Records;
    std::vector<Ref<Font>> m_MappedFonts;
    bool m_Begun = false;
    bool m_Dirty = true;
    bool m_Formatting = false;
};

// Lays spans out inside a field: lines wrap at spaces (when wordWrap),
// break at paragraph ends, are aligned, indented and spaced by leading.
std::vector<TextRecord> LayoutSpans(const std::vector<TextSpan>& spans, const EditTextDef& def);

// Asks the glyph source for one character at ⌊height / 20⌋ pixels; fills the
// entry's image, bounds and size. Null when there is no source or no glyph.
Bitmap* RequestGlyph(u16 code, const std::string& face, bool bold, bool italic, float height, TextEntry* entry,
                     float* advance1024);

bool IsTextTag(int code);
// DefineText 11, 33 and DefineEditText 37; false when malformed.
bool LoadTextTag(TagReader& reader, const TagHeader& tag, MovieDef& def);
Character* CreateTextCharacter(Root* root, Clip* parent, int id, CharacterDef* def);

} // namespace Swf
} // namespace JxHost
