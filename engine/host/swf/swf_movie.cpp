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
        return r.Skip(std::size_t(r.ReadU8()) * 5 + 19);
    case 5:
    {
        std::size_t x = r.ReadU8(), y = r.ReadU8();
        return r.Skip(8 + 4 * x * y + 5);
    }
    case 6:
        return r.Skip(80);
    default:
        r.Fail();
        return false;
    }
}

} // namespace

void PlaceRecord::Merge(const PlaceRecord& later)
{
    if (later.hasCharacter)
    {
        hasCharacter = true;
        id = later.id;
    }
    if (later.hasMatrix)
    {
        hasMatrix = true;
        matrix = later.matrix;
    }
    if (later.hasColorTransform)
    {
        hasColorTransform = true;
        colorTransform = later.colorTransform;
    }
    if (later.hasRatio)
    {
        hasRatio = true;
        ratio = later.ratio;
    }
    if (later.hasName)
    {
        hasName = true;
        name = later.name;
    }
    if (later.hasClipDepth)
    {
        hasClipDepth = true;
        clipDepth = later.clipDepth;
    }
    if (later.hasBlend)
    {
        hasBlend = true;
        blend = later.blend;
    }
}

bool ActionBlock::Parse(const u8* data, std::size_t size)
{
    bytes.assign(data, data + size);
    records.clear();
    TagReader r(bytes.data(), bytes.size());
    while (r.Remaining() > 0)
    {
        Record rec;
        rec.code = r.ReadU8();
        if (rec.code == 0)
            break;
        if (rec.code >= 0x80)
            rec.length = r.ReadU16();
        rec.offset = u32(r.Tell());
        TagReader body(nullptr, 0);
        if (!r.Sub(rec.length, &body))
            return false;
        if (rec.code == 0x88) // ConstantPool
        {
            int count = body.ReadU16();
            for (int i = 0; i < count && !body.Failed(); ++i)
                body.ReadString();
        }
        else if (rec.code == 0x9B || rec.code == 0x8E) // DefineFunction, DefineFunction2
        {
            body.ReadString();
            int params = body.ReadU16();
            if (rec.code == 0x8E)
                body.Skip(3);
            for (int i = 0; i < params && !body.Failed(); ++i)
            {
                if (rec.code == 0x8E)
                    body.ReadU8();
                body.ReadString();
            }
            // The body follows the record inside this block.
            if (body.ReadU16() > r.Remaining())
                return false;
        }
        if (body.Failed())
            return false;
        records.push_back(rec);
    }
    return !r.Failed();
}

int Timeline::FindLabel(const std::string& label) const
{
    auto it = labels.find(label);
    return it == labels.end() ? -1 : it->second;
}

Ref<Font> Font::CreateEmpty(const std::string& name)
{
    Ref<Font> font(new Font());
    font->m_Name = name;
    return font;
}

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
    m_EmSquare = tag.code == 75 ? 20480.0f : 1024.0f;
    m_Ascent = m_Descent = 0;
    m_Bold = (flags & 0x01) != 0;
    m_Italic = (flags & 0x02) != 0;
    bool wideOffsets = (flags & 0x08) != 0;
    bool wideCodes = (flags & 0x04) != 0 || tag.code == 75;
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

float Font::AdvanceTwips(int index, float height) const
{
    if (index < 0 || std::size_t(index) >= m_Advances.size())
        return 0;
    return m_Advances[std::size_t(index)] * height / m_EmSquare;
}

float Font::AscentTwips(float height) const
{
    return m_Ascent > 0 ? m_Ascent * height / m_EmSquare : height * 0.8f;
}

float Font::DescentTwips(float height) const
{
    return m_Descent > 0 ? m_Descent * height / m_EmSquare : height * 0.2f;
}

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

bool MovieDef::ReadPlace(TagReader& r, int code, PlaceRecord* out)
{
    int flags = r.ReadU8();
    int flags2 = code == eTagPlaceObject3 ? r.ReadU8() : 0;
    out->depth = r.ReadU16();
    if (code == eTagPlaceObject3 && ((flags2 & 0x08) || ((flags2 & 0x10) && (flags & 0x02))))
        r.ReadString(); // class name
    out->move = (flags & 0x01) != 0;
    out->hasCharacter = (flags & 0x02) != 0;
    out->hasMatrix = (flags & 0x04) != 0;
    out->hasColorTransform = (flags & 0x08) != 0;
    out->hasRatio = (flags & 0x10) != 0;
    out->hasName = (flags & 0x20) != 0;
    out->hasClipDepth = (flags & 0x40) != 0;
    if (out->hasCharacter)
        out->id = r.ReadU16();
    if (out->hasMatrix)
        out->matrix = r.ReadMatrix();
    if (out->hasColorTransform)
        out->colorTransform = r.ReadColorTransform(true);
    if (out->hasRatio)
        out->ratio = r.ReadU16();
    if (out->hasName)
        out->name = r.ReadString();
    if (out->hasClipDepth)
        out->clipDepth = r.ReadU16();
    if (flags2 & 0x01)
    {
        int count = r.ReadU8();
        for (int i = 0; i < count && !r.Failed(); ++i)
            SkipFilter(r);
    }
    if (flags2 & 0x02)
    {
        int byte = r.ReadU8();
        out->hasBlend = true;
        out->blend = byte <= 1 ? 0 : byte - 1;
    }
    // Cache-as-bitmap and clip actions that may follow are not used.
    return !r.Failed();
}

bool MovieDef::LoadTimeline(TagReader& r, Timeline& timeline, bool sprite)
{
    std::vector<ControlTag> frame;
    while (r.Remaining() > 0)
    {
        TagHeader tag;
        TagReader body(nullptr, 0);
        if (!ReadTagHeader(r, &tag) || !r.Sub(tag.length, &body))
        {
            Log("swf: tag at %zu runs past the end of %s", tag.bodyOffset, m_Name.c_str());
            return false;
        }
        bool isControl = tag.code == eTagPlaceObject2 || tag.code == eTagPlaceObject3 || tag.code == eTagRemoveObject ||
                         tag.code == eTagRemoveObject2 || tag.code == eTagDoAction;
        if (isControl && ++m_ControlTags > kMaxControlTags)
        {
            Log("swf: too many tags in %s", m_Name.c_str());
            return false;
        }
        ControlTag control;
        bool ok = true;
        switch (tag.code)
        {
        case eTagEnd:
            return true;
        case eTagShowFrame:
            if (timeline.FrameCount() >= kMaxFrames)
            {
                Log("swf: too many frames in %s", m_Name.c_str());
                return false;
            }
            timeline.frames.push_back(std::move(frame));
            frame.clear();
            break;
        case eTagPlaceObject2:
        case eTagPlaceObject3:
            ok = ReadPlace(body, tag.code, &control.place);
            if (ok)
                frame.push_back(std::move(control));
            break;
        case eTagRemoveObject:
        case eTagRemoveObject2:
            control.kind = ControlTag::eRemove;
            if (tag.code == eTagRemoveObject)
                body.ReadU16();
            control.place.depth = body.ReadU16();
            ok = !body.Failed();
            if (ok)
                frame.push_back(std::move(control));
            break;
        case eTagDoAction:
        {
            auto block = std::make_shared<ActionBlock>();
            ok = block->Parse(body.Data() + body.Tell(), body.Remaining());
            control.kind = ControlTag::eActions;
            control.actions = block;
            if (ok)
                frame.push_back(std::move(control));
            break;
        }
        case eTagFrameLabel:
        {
            std::string label = body.ReadString();
            ok = !body.Failed();
            if (ok)
                timeline.labels.emplace(label, timeline.FrameCount());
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
            ok = !body.Failed() && LoadTimeline(body, def->timeline, true);
            if (ok)
                AddCharacter(id, def.Get());
            break;
        }
        default:
            if (!sprite && IsDrawingTag(tag.code))
                ok = LoadDrawingTag(body, tag, *this);
            else if (!sprite && IsTextTag(tag.code))
                ok = LoadTextTag(body, tag, *this);
            else if (TagLoader loader = sprite ? nullptr : Host::GetTagLoader(tag.code))
            {
                loader(body, tag, *this);
                ok = !body.Failed();
            }
            break;
        }
        if (!ok)
        {
            Log("swf: bad tag %d at %zu in %s", tag.code, tag.bodyOffset, m_Name.c_str());
            return false;
        }
    }
    return true;
}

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
    if (!(def->m_Header.frameRate >= 1.0f))
        def->m_Header.frameRate = 1.0f;
    TagReader r(body.data(), body.size());
    r.Skip(tagsOffset);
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
