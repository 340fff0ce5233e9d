/*
 * Turns the bytes of a movie into a MovieDef: characters and fonts by id, plus a timeline whose
 * frames list the control tags to apply. MovieDef::Load decodes the container, then LoadTimeline
 * walks the tags, calling itself once more for each sprite. Placements, removals and action blocks
 * collect in the current frame until a show-frame tag closes it, while definitions are stored at
 * once. Actions are only checked and indexed here, not run. A bad tag ends the walk, but frames
 * closed before it remain.
 */
#include "host/swf/swf_movie.h"

#include "host/swf/swf_host.h"
#include "host/swf/swf_shape.h"
#include "host/swf/swf_text.h"

namespace JxHost
{
namespace Swf
{

namespace
{

// Bounds the work and memory a movie can ask for, whatever its size.
constexpr int kMaxFrames = 65535;
// 262144 tags, counted in m_ControlTags over the main timeline and its sprites together, whereas
// kMaxFrames applies to each timeline separately.
constexpr std::size_t kMaxControlTags = 1u << 18;

enum TagCode
{
    eTagEnd = 0,
    eTagShowFrame = 1,
    eTagRemoveObject = 5,
    eTagSetBackgroundColor = 9,
    eTagDoAction = 12,
    eTagPlaceObject2 = 26,
    eTagRemoveObject2 = 28,
    eTagDefineSprite = 39,
    eTagFrameLabel = 43,
    eTagFileAttributes = 69,
    eTagPlaceObject3 = 70,
};

// Skips one filter record of PlaceObject3 (fixed or counted sizes by kind).
bool SkipFilter(TagReader& r)
{
    int id = r.ReadU8();
    switch (id)
    {
    case 0:
        return r.Skip(23);
    case 1:
        return r.Skip(9);
    case 2:
        return r.Skip(15);
    case 3:
        return r.Skip(27);
    case 4:
    case 7:
        // The count byte is followed by 5 bytes per color (RGBA and a ratio) and 19 fixed bytes: 2
        // colors skip 29.
        return r.Skip(std::size_t(r.ReadU8()) * 5 + 19);
    case 5:
    {
        // The two bytes give the size of a matrix of 4-byte floats: 3 by 3 skips 8 + 36 + 5 = 49
        // bytes.
        std::size_t x = r.ReadU8(), y = r.ReadU8();
        return r.Skip(8 + 4 * x * y + 5);
    }
    case 6:
        return r.Skip(80);
    default:
        // The length of an unknown kind cannot be told, so nothing after it could be located.
        // Failing the reader also stops the loop in ReadPlace.
        r.Fail();
        return false;
    }
}

} // namespace

// Lays a later placement over this one: only the fields the later one carries are replaced, the
// others keep their values. Depth and the move flag are left alone, so the caller has to match up
// the depths.
void PlaceRecord::Merge(const PlaceRecord& later)
{
    if (later.m_HasCharacter)
    {
        m_HasCharacter = true;
        m_Id = later.m_Id;
    }
    if (later.m_HasMatrix)
    {
        m_HasMatrix = true;
        m_Matrix = later.m_Matrix;
    }
    if (later.m_HasColorTransform)
    {
        m_HasColorTransform = true;
        m_ColorTransform = later.m_ColorTransform;
    }
    if (later.m_HasRatio)
    {
        m_HasRatio = true;
        m_Ratio = later.m_Ratio;
    }
    if (later.m_HasName)
    {
        m_HasName = true;
        m_Name = later.m_Name;
    }
    if (later.m_HasClipDepth)
    {
        m_HasClipDepth = true;
        m_ClipDepth = later.m_ClipDepth;
    }
    if (later.m_HasBlend)
    {
        m_HasBlend = true;
        m_Blend = later.m_Blend;
    }
}

// Copies the block and lists its records, checking that each fits. Record offsets count from the
// start of the copy in m_Bytes, so they stay usable after the movie data is gone. Code 0 or the
// end of the bytes finishes the list; on false the records gathered so far remain and the block
// should be dropped.
bool ActionBlock::Parse(const u8* data, std::size_t size)
{
    m_Bytes.assign(data, data + size);
    m_Records.clear();
    TagReader r(m_Bytes.data(), m_Bytes.size());
    while (r.Remaining() > 0)
    {
        Record rec;
        rec.m_Code = r.ReadU8();
        if (rec.m_Code == 0)
            break;
        // Codes from 0x80 up carry a 16-bit length and a payload; lower ones are a single byte.
        if (rec.m_Code >= 0x80)
            rec.m_Length = r.ReadU16();
        rec.m_Offset = u32(r.Tell());
        TagReader body(nullptr, 0);
        if (!r.Sub(rec.m_Length, &body))
            return false;
        if (rec.m_Code == 0x88) // ConstantPool
        {
            // The strings are read only to prove that the declared count fits in the record.
            int count = body.ReadU16();
            for (int i = 0; i < count && !body.Failed(); ++i)
                body.ReadString();
        }
        else if (rec.m_Code == 0x9B || rec.m_Code == 0x8E) // DefineFunction, DefineFunction2
        {
            body.ReadString();
            int params = body.ReadU16();
            if (rec.m_Code == 0x8E)
                body.Skip(3);
            for (int i = 0; i < params && !body.Failed(); ++i)
            {
                if (rec.m_Code == 0x8E)
                    body.ReadU8();
                body.ReadString();
            }
            // The body follows the record inside this block.
            if (body.ReadU16() > r.Remaining())
                return false;
        }
        if (body.Failed())
            return false;
        m_Records.push_back(rec);
    }
    return !r.Failed();
}

int Timeline::FindLabel(const std::string& label) const
{
    auto it = m_Labels.find(label);
    return it == m_Labels.end() ? -1 : it->second;
}

Ref<Font> Font::CreateEmpty(const std::string& name)
{
    Ref<Font> font(new Font());
    font->m_Name = name;
    return font;
}

// Reads names, codes and metrics but skips the glyph outlines, as images come from the
// GlyphSource. Returns true for a font with no glyphs, which then has neither codes nor metrics.
// Ascent, descent and advances are present only when flag 0x80 is set, and stay zero or empty
// otherwise.
bool Font::ReadDefinition(TagReader& r, const TagHeader& tag)
{
    int flags = r.ReadU8();
    r.ReadU8(); // language
    std::size_t nameLength = r.ReadU8();
    std::string name(nameLength, '\0');
    if (!r.ReadBytes(&name[0], nameLength))
        return false;
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    m_Name = name;
    // Tag 75 stores its metrics at 20 times the resolution, 1024 * 20 = 20480 units to the em.
    m_EmSquare = tag.m_Code == 75 ? 20480.0f : 1024.0f;
    m_Ascent = m_Descent = 0;
    m_Bold = (flags & 0x01) != 0;
    m_Italic = (flags & 0x02) != 0;
    bool wideOffsets = (flags & 0x08) != 0;
    bool wideCodes = (flags & 0x04) != 0 || tag.m_Code == 75;
    int glyphs = r.ReadU16();
    m_Codes.clear();
    m_Advances.clear();
    if (r.Failed() || glyphs == 0)
        return !r.Failed();
    std::size_t tableStart = r.Tell();
    if (!r.Skip(std::size_t(glyphs) * (wideOffsets ? 4 : 2)))
        return false;
    std::size_t codeTableOffset = wideOffsets ? r.ReadU32() : r.ReadU16();
    if (r.Failed())
        return false;
    std::size_t codeTable = tableStart + codeTableOffset;
    // The offset counts from the start of the offset table. It must point past what has been read,
    // or the subtraction below would wrap around, and must not leave the tag.
    if (codeTable < r.Tell() || codeTable > r.End())
        return false;
    r.Skip(codeTable - r.Tell());
    for (int i = 0; i < glyphs && !r.Failed(); ++i)
        m_Codes.push_back(wideCodes ? r.ReadU16() : r.ReadU8());
    if ((flags & 0x80) && !r.Failed())
    {
        m_Ascent = r.ReadU16();
        m_Descent = r.ReadU16();
        r.ReadS16(); // leading
        for (int i = 0; i < glyphs && !r.Failed(); ++i)
            m_Advances.push_back(r.ReadS16());
    }
    return !r.Failed();
}

int Font::GlyphIndex(u16 code) const
{
    for (std::size_t i = 0; i < m_Codes.size(); ++i)
        if (m_Codes[i] == code)
            return int(i);
    return -1;
}

// With an em of 1024, an advance of 512 at height 240 gives 120 twips. An index out of range, such
// as the -1 of GlyphIndex, or a font without advances gives 0.
float Font::AdvanceTwips(int index, float height) const
{
    if (index < 0 || std::size_t(index) >= m_Advances.size())
        return 0;
    return m_Advances[std::size_t(index)] * height / m_EmSquare;
}

// Without a stored ascent 0.8 of the height is assumed; DescentTwips takes the other 0.2, so both
// add up to the height.
float Font::AscentTwips(float height) const
{
    return m_Ascent > 0 ? m_Ascent * height / m_EmSquare : height * 0.8f;
}

float Font::DescentTwips(float height) const
{
    return m_Descent > 0 ? m_Descent * height / m_EmSquare : height * 0.2f;
}

// Loaders return nothing, so failure is reported by failing the reader, which LoadTimeline checks
// after the call.
void LoadFontTag(TagReader& reader, const TagHeader& tag, MovieDef& def)
{
    int id = reader.ReadU16();
    Ref<Font> font(new Font());
    if (reader.Failed() || !font->ReadDefinition(reader, tag))
    {
        reader.Fail();
        return;
    }
    def.AddFont(id, font.Get());
}

Font* MovieDef::GetFont(int id) const
{
    auto it = m_Fonts.find(id);
    return it == m_Fonts.end() ? nullptr : it->second.Get();
}

// Null removes the font under that id, unlike AddCharacter, which ignores null. Otherwise a later
// font replaces an earlier one.
void MovieDef::AddFont(int id, Font* font)
{
    if (font)
        m_Fonts[id] = font;
    else
        m_Fonts.erase(id);
}

int MovieDef::FindFontId(const std::string& name) const
{
    for (const auto& f : m_Fonts)
        if (f.second->Name() == name)
            return f.first;
    return -1;
}

CharacterDef* MovieDef::GetCharacter(int id) const
{
    auto it = m_Characters.find(id);
    return it == m_Characters.end() ? nullptr : it->second.Get();
}

void MovieDef::AddCharacter(int id, CharacterDef* def)
{
    if (def)
        m_Characters[id] = def;
}

// The flag bytes tell which fields follow. Fields are stored in a fixed order without any marks,
// so each present one must be read, wanted or not, and the order of the reads below must not
// change.
bool MovieDef::ReadPlace(TagReader& r, int code, PlaceRecord* out)
{
    int flags = r.ReadU8();
    int flags2 = code == eTagPlaceObject3 ? r.ReadU8() : 0;
    out->m_Depth = r.ReadU16();
    // The class name is not kept, but left unread its bytes would be taken for the character id.
    if (code == eTagPlaceObject3 && ((flags2 & 0x08) || ((flags2 & 0x10) && (flags & 0x02))))
        r.ReadString(); // class name
    out->m_Move = (flags & 0x01) != 0;
    out->m_HasCharacter = (flags & 0x02) != 0;
    out->m_HasMatrix = (flags & 0x04) != 0;
    out->m_HasColorTransform = (flags & 0x08) != 0;
    out->m_HasRatio = (flags & 0x10) != 0;
    out->m_HasName = (flags & 0x20) != 0;
    out->m_HasClipDepth = (flags & 0x40) != 0;
    if (out->m_HasCharacter)
        out->m_Id = r.ReadU16();
    if (out->m_HasMatrix)
        out->m_Matrix = r.ReadMatrix();
    if (out->m_HasColorTransform)
        out->m_ColorTransform = r.ReadColorTransform(true);
    if (out->m_HasRatio)
        out->m_Ratio = r.ReadU16();
    if (out->m_HasName)
        out->m_Name = r.ReadString();
    if (out->m_HasClipDepth)
        out->m_ClipDepth = r.ReadU16();
    if (flags2 & 0x01)
    {
        int count = r.ReadU8();
        for (int i = 0; i < count && !r.Failed(); ++i)
            SkipFilter(r);
    }
    if (flags2 & 0x02)
    {
        int byte = r.ReadU8();
        out->m_HasBlend = true;
        // Bytes 0 and 1 both mean normal. The rest shift down by one to the renderer's numbers: 3
        // becomes 2 for multiply, 8 becomes 7 for add.
        out->m_Blend = byte <= 1 ? 0 : byte - 1;
    }
    // Cache-as-bitmap and clip actions that may follow are not used.
    return !r.Failed();
}

// Reads tags until the end tag or the end of the data; both count as success. Each tag is handled
// through its own sub-reader, so a handler may leave bytes unread without disturbing the next tag.
// Returns false on the first bad tag or exceeded limit, with the frames closed so far left in the
// timeline.
bool MovieDef::LoadTimeline(TagReader& r, Timeline& timeline, bool sprite)
{
    std::vector<ControlTag> frame;
    while (r.Remaining() > 0)
    {
        TagHeader tag;
        TagReader body(nullptr, 0);
        if (!ReadTagHeader(r, &tag) || !r.Sub(tag.m_Length, &body))
        {
            Log("swf: tag at %zu runs past the end of %s", tag.m_BodyOffset, m_Name.c_str());
            return false;
        }
        bool isControl = tag.m_Code == eTagPlaceObject2 || tag.m_Code == eTagPlaceObject3 ||
                         tag.m_Code == eTagRemoveObject || tag.m_Code == eTagRemoveObject2 ||
                         tag.m_Code == eTagDoAction;
        if (isControl && ++m_ControlTags > kMaxControlTags)
        {
            Log("swf: too many tags in %s", m_Name.c_str());
            return false;
        }
        ControlTag control;
        bool ok = true;
        switch (tag.m_Code)
        {
        case eTagEnd:
            return true;
        case eTagShowFrame:
            if (timeline.FrameCount() >= kMaxFrames)
            {
                Log("swf: too many frames in %s", m_Name.c_str());
                return false;
            }
            // Tags after the last show-frame tag never get here and are dropped. The clear gives
            // the moved-from vector a known empty state.
            timeline.m_Frames.push_back(std::move(frame));
            frame.clear();
            break;
        case eTagPlaceObject2:
        case eTagPlaceObject3:
            ok = ReadPlace(body, tag.m_Code, &control.m_Place);
            if (ok)
                frame.push_back(std::move(control));
            break;
        case eTagRemoveObject:
        case eTagRemoveObject2:
            control.m_Kind = ControlTag::eRemove;
            if (tag.m_Code == eTagRemoveObject)
                body.ReadU16();
            control.m_Place.m_Depth = body.ReadU16();
            ok = !body.Failed();
            if (ok)
                frame.push_back(std::move(control));
            break;
        case eTagDoAction:
        {
            auto block = std::make_shared<ActionBlock>();
            ok = block->Parse(body.Data() + body.Tell(), body.Remaining());
            control.m_Kind = ControlTag::eActions;
            control.m_Actions = block;
            if (ok)
                frame.push_back(std::move(control));
            break;
        }
        case eTagFrameLabel:
        {
            std::string label = body.ReadString();
            ok = !body.Failed();
            // The frame being gathered is not pushed yet, so FrameCount() is its index: a label
            // met after two show-frame tags gets 2. When a label repeats, emplace keeps the first.
            if (ok)
                timeline.m_Labels.emplace(label, timeline.FrameCount());
            break;
        }
        case eTagSetBackgroundColor:
            if (!sprite)
                m_Background = body.ReadRgb();
            ok = !body.Failed();
            break;
        case eTagDefineSprite:
        {
            if (sprite)
                break; // not allowed inside a sprite: skipped
            int id = body.ReadU16();
            body.ReadU16(); // declared frame count: the frames read count
            Ref<SpriteDef> def(new SpriteDef());
            // A sprite is registered only if its whole timeline loads. Its failure also ends the
            // outer timeline.
            ok = !body.Failed() && LoadTimeline(body, def->m_Timeline, true);
            if (ok)
                AddCharacter(id, def.Get());
            break;
        }
        default:
            // Installed loaders come last, so they cannot replace the built-in handling of a tag.
            // Inside a sprite no definitions are loaded, and a tag nobody handles is skipped.
            if (!sprite && IsDrawingTag(tag.m_Code))
                ok = LoadDrawingTag(body, tag, *this);
            else if (!sprite && IsTextTag(tag.m_Code))
                ok = LoadTextTag(body, tag, *this);
            else if (TagLoader loader = sprite ? nullptr : Host::GetTagLoader(tag.m_Code))
            {
                loader(body, tag, *this);
                ok = !body.Failed();
            }
            break;
        }
        if (!ok)
        {
            Log("swf: bad tag %d at %zu in %s", tag.m_Code, tag.m_BodyOffset, m_Name.c_str());
            return false;
        }
    }
    return true;
}

// Returns null if the container cannot be decoded or no frame was completed. The decoded bytes
// live only during this call, so definitions must not point into them.
Ref<MovieDef> MovieDef::Load(const u8* data, std::size_t size, const std::string& name)
{
    Ref<MovieDef> def(new MovieDef());
    def->m_Name = name;
    std::vector<u8> body;
    std::size_t tagsOffset = 0;
    std::string error;
    if (!DecodeMovie(data, size, &def->m_Header, &body, &tagsOffset, &error))
    {
        Log("swf: %s: %s", name.c_str(), error.c_str());
        return nullptr;
    }
    // Written as a negation so that NaN is caught too, not only rates below 1.
    if (!(def->m_Header.m_FrameRate >= 1.0f))
        def->m_Header.m_FrameRate = 1.0f;
    TagReader r(body.data(), body.size());
    r.Skip(tagsOffset);
    // The result is ignored on purpose: a movie whose tenth frame is damaged still loads with the
    // nine before it. Only the frame count decides below.
    def->LoadTimeline(r, def->m_Timeline, false);
    if (def->m_Timeline.FrameCount() == 0)
    {
        Log("swf: %s: no frame", name.c_str());
        return nullptr;
    }
    return def;
}

} // namespace Swf
} // namespace JxHost
