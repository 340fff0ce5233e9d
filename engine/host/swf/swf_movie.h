// A loaded movie: header, character definitions, fonts and timelines.
#pragma once

#include "host/base/host_types.h"
#include "host/swf/swf_ref.h"
#include "host/swf/swf_stream.h"
#include "host/swf/swf_types.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{

// PlaceObject2/3 as read; the has-flags say which fields were present.
class MovieDef;

struct PlaceRecord
{
    bool m_Move = false;
    bool m_HasCharacter = false;
    bool m_HasMatrix = false;
    bool m_HasColorTransform = false;
    bool m_HasRatio = false;
    bool m_HasName = false;
    bool m_HasClipDepth = false;
    bool m_HasBlend = false;
    int m_Depth = 0;
    int m_Id = 0;
    Matrix m_Matrix;
    ColorTransform m_ColorTransform;
    int m_Ratio = 0;
    std::string m_Name;
    int m_ClipDepth = 0;
    int m_Blend = 0; // the renderer's blend number: 0 normal, 2 multiply, 7 add, ...

    // Takes over every field that `later` has.
    void Merge(const PlaceRecord& later);
};

// One DoAction block, split into records (checked, not run).
struct ActionBlock
{
    struct Record
    {
        int m_Code = 0;
        u32 m_Offset = 0; // of the payload in bytes
        u32 m_Length = 0;
    };
    std::vector<u8> m_Bytes;
    std::vector<Record> m_Records;

    // False when a record, a constant pool or a function body does not fit.
    bool Parse(const u8* data, std::size_t size);
};

struct ControlTag
{
    enum Kind
    {
        ePlace,
        eRemove,
        eActions,
    };
    Kind m_Kind = ePlace;
    PlaceRecord m_Place; // ePlace; eRemove uses m_Place.m_Depth
    std::shared_ptr<const ActionBlock> m_Actions;
};

struct Timeline
{
    std::vector<std::vector<ControlTag>> m_Frames;
    std::map<std::string, int> m_Labels; // first frame of each label

    int FrameCount() const { return int(m_Frames.size()); }
    int FindLabel(const std::string& label) const;
};

class CharacterDef : public RefCounted
{
public:
    enum Kind
    {
        eSprite,
        eShape,
        eBitmap,
        eText,
        eEditText,
    };
    explicit CharacterDef(Kind kind) : m_Kind(kind) {}
    Kind GetKind() const { return m_Kind; }

private:
    Kind m_Kind;
};

class SpriteDef : public CharacterDef
{
public:
    SpriteDef() : CharacterDef(eSprite) {}
    Timeline m_Timeline;
};

class Font : public RefCounted
{
public:
    static Ref<Font> CreateEmpty(const std::string& name);
    // DefineFont2/3 after the character id: name, style, code table and
    // advances; glyph shapes are skipped. False when the body is malformed.
    bool ReadDefinition(TagReader& reader, const TagHeader& tag);

    const std::string& Name() const { return m_Name; }
    bool Bold() const { return m_Bold; }
    bool Italic() const { return m_Italic; }
    const std::vector<u16>& Codes() const { return m_Codes; }
    const std::vector<s16>& Advances() const { return m_Advances; }
    // The glyph of a character code, or -1.
    int GlyphIndex(u16 code) const;
    // Pen advance of a glyph in twips for a text height; 0 without layout data.
    float AdvanceTwips(int index, float height) const;
    // Ascent and descent for a text height, twips; without layout data 0.8
    // and 0.2 of it.
    float AscentTwips(float height) const;
    float DescentTwips(float height) const;

private:
    std::string m_Name;
    float m_EmSquare = 1024; // DefineFont3 stores twentieths
    float m_Ascent = 0, m_Descent = 0;
    bool m_Bold = false;
    bool m_Italic = false;
    std::vector<u16> m_Codes;
    std::vector<s16> m_Advances;
};

// The kit's loader of tags 48 and 75.
void LoadFontTag(TagReader& reader, const TagHeader& tag, MovieDef& def);

class MovieDef : public RefCounted
{
public:
    // Null when the data are not a movie or no frame could be read; a bad
    // tag later on ends the movie after the frames before it (logged).
    static Ref<MovieDef> Load(const u8* data, std::size_t size, const std::string& name);

    int Version() const { return m_Header.m_Version; }
    float FrameWidthPx() const { return (m_Header.m_FrameRect.m_XMax - m_Header.m_FrameRect.m_XMin) / 20.0f; }
    float FrameHeightPx() const { return (m_Header.m_FrameRect.m_YMax - m_Header.m_FrameRect.m_YMin) / 20.0f; }
    const Rect& FrameRect() const { return m_Header.m_FrameRect; }
    float FrameRate() const { return m_Header.m_FrameRate; }
    Rgba Background() const { return m_Background; }
    const std::string& Name() const { return m_Name; }

    Font* GetFont(int id) const;
    void AddFont(int id, Font* font);
    // The id of the first font of that name, or -1.
    int FindFontId(const std::string& name) const;
    CharacterDef* GetCharacter(int id) const;
    void AddCharacter(int id, CharacterDef* def);

    const Timeline& RootTimeline() const { return m_Timeline; }
    // The shared tables of DefineBits images (JPEGTables).
    const std::vector<u8>& JpegTables() const { return m_JpegTables; }
    void SetJpegTables(std::vector<u8> tables) { m_JpegTables = std::move(tables); }

private:
    bool LoadTimeline(TagReader& reader, Timeline& timeline, bool sprite);
    bool ReadPlace(TagReader& body, int code, PlaceRecord* out);

    MovieHeader m_Header;
    std::string m_Name;
    Rgba m_Background = {255, 255, 255, 255};
    Timeline m_Timeline;
    std::map<int, Ref<Font>> m_Fonts;
    std::map<int, Ref<CharacterDef>> m_Characters;
    std::size_t m_ControlTags = 0;
    std::vector<u8> m_JpegTables;
};

} // namespace Swf
} // namespace JxHost
