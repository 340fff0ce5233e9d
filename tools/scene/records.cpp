// jxscene's material records (the material section of "geo" banks) and
// ".ani" files (animation data with its four channel kinds, key buffers of
// the seven kinds), written from the record tables, and their dump.
#include "scene/scene.h"
#include "scene/scene_bytes.h"

#include "jx_core/names/jx_crc32.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace JxScene
{

namespace
{
// Goes out as the first word of each section that Section writes. DumpSection only prints it as
// the table figure and checks nothing against it, so the number of records may be larger or
// smaller.
constexpr u32 kRecordTableSize = 8192;
constexpr u32 kTagMaterial = 'KMAT';
constexpr u32 kTagAnimationData = 'KAND';
// The order is part of the format. AnimationRecord writes the four counts and then the channel
// groups in this order, and DumpAnimationRecord picks the kind of each group by its index here, so
// reordering the entries changes both the files written and how existing ones are read.
constexpr u32 kChannelKinds[4] = {'NOAN', 'MAAN', 'ANPA', 'ANEV'};

// One row per material parameter type. ParseParam finds a row by name, ParamType by the stored
// number, and the row then decides how many numbers the XML must give and how much room the value
// takes in the block that MaterialRecord sizes.
struct SParamType
{
    const char* m_Name;
    u16 m_Type;
    // Feeds the block size in MaterialRecord and nothing else. What is written to the record
    // follows from m_Words, so the two need not agree: a matrix43 counts 48 bytes here and writes
    // none.
    u32 m_Bytes;  // per element
    u32 m_Values; // numbers of the first element's value
};
// The rows with 0 values are special cases. ParseParam handles texture before it looks at numbers,
// and for matrix43 it refuses any numbers, so such a parameter carries just its name, type and
// count.
constexpr SParamType kParamTypes[] = {
    {"float", 1, 4, 1},     {"float2", 2, 8, 2}, {"float3", 3, 12, 3}, {"float4", 4, 16, 4}, {"matrix43", 5, 48, 0},
    {"matrix4", 6, 64, 16}, {"bool", 7, 1, 1},   {"int", 8, 4, 1},     {"texture", 9, 4, 0},
};

// Null means the type number is unknown. DumpSettings tests for that because it reads foreign
// bytes, whereas MaterialRecord uses the result directly and so needs parameters whose m_Type came
// from ParseParam.
const SParamType* ParamType(u16 type)
{
    for (const SParamType& t : kParamTypes)
    {
        if (t.m_Type == type)
            return &t;
    }
    return nullptr;
}

struct SKeyKind
{
    u32 m_Tag;
    u32 m_Size;
};
// Sizes include the 4-byte time that starts each key. KFTR is 4 + 16 rotation + 12 position + 12
// scale = 44, KTCO is 4 + 12 + 8 = 24 with a packed rotation, and KTCT is 4 + 4 + 8 = 16 with both
// packed. WriteKey and DumpKeys must keep to these sums.
constexpr SKeyKind kKeyKinds[] = {{'KFL1', 8},  {'KFL4', 20}, {'KFTR', 44}, {'KTIN', 32},
                                  {'KTCO', 24}, {'KTCN', 12}, {'KTCT', 16}};

// The 0 for an unlisted kind doubles as the validity test in ParseKeyBuffer and DumpKeyBuffer, so
// no row may have size 0.
u32 KeySize(u32 kind)
{
    for (const SKeyKind& k : kKeyKinds)
    {
        if (k.m_Tag == kind)
            return k.m_Size;
    }
    return 0;
}

// Reading stops at the first token that is not a number, without an error: "1 2 x 3" gives two
// values. Callers notice bad text by comparing the count with what they expect.
std::vector<f32> Numbers(const char* text)
{
    std::vector<f32> values;
    std::istringstream in(text != nullptr ? text : "");
    f32 v;
    while (in >> v)
        values.push_back(v);
    return values;
}

// A missing attribute is a success and leaves the target as it was, so the defaults of the
// structure stand. One that is present must hold exactly count numbers; p="" therefore fails, and
// on failure nothing has been copied.
bool FloatsOf(const pugi::xml_attribute& a, f32* to, size_t count, const char* what, std::string* error)
{
    if (!a)
        return true;
    const std::vector<f32> v = Numbers(a.as_string());
    if (v.size() != count)
    {
        *error = std::string(what) + " takes " + std::to_string(count) + " numbers";
        return false;
    }
    std::copy(v.begin(), v.end(), to);
    return true;
}

// Packs the first letter into the highest byte, which matches the multi-character constants used
// for tags: "KFL1" becomes 0x4B464C31. Longer text would keep just its last four letters, so the
// length has to be checked by the caller. The u8 cast keeps a negative char from setting the bytes
// above it.
u32 TagOf(const std::string& text)
{
    u32 tag = 0;
    for (char c : text)
        tag = (tag << 8) | u8(c);
    return tag;
}

// Takes the bit pattern, not the rounded value, so that floats can share the m_Words list with
// integers and name keys and be written by the same U32 call.
u32 FloatWord(f32 f)
{
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Rotation components as the compressed keys hold them: clamped to -1..1,
// then truncated toward zero.
s16 PackComponent(f32 c)
{
    // The clamp must come before the cast, since 32767 times a larger component would not fit an
    // s16. Results run from -32767 to 32767; 0.5 gives 16383.
    c = std::min(1.0f, std::max(-1.0f, c));
    return s16(c * 32767.0f);
}

// Normalised translation (0..1 per axis, clamped) in 11, 11 and 10 bits.
u32 PackTranslation(const f32 t[3])
{
    f32 n[3];
    for (u32 a = 0; a < 3; ++a)
        n[a] = std::min(1.0f, std::max(0.0f, t[a]));
    // The first axis takes bits 0 to 10, the second bits 11 to 21, the third bits 22 to 31. For
    // (0.5, 1, 0) the parts are 1023, 2047 and 0, giving 0x3FFBFF. The third part needs no mask
    // because the clamp holds it to 1023, which fills its ten bits exactly.
    return (u32(n[0] * 2047.0f) & 0x7FFu) | ((u32(n[1] * 2047.0f) & 0x7FFu) << 11) | (u32(n[2] * 1023.0f) << 22);
}

// The box a compact buffer keeps: the keys' translation box; flat axes of
// a packed buffer get extent 1, a buffer without translations extent 0.
void KeyBox(const SKeyBuffer& buffer, f32 minimum[3], f32 extent[3])
{
    for (u32 a = 0; a < 3; ++a)
    {
        // Starting from the largest finite floats with opposite signs lets the first key replace
        // both bounds. With no keys they would stay that way, which is why the lines below test
        // for an empty buffer.
        f32 lo = 3.4028235e38f, hi = -3.4028235e38f;
        for (const SKey& k : buffer.m_Keys)
        {
            lo = std::min(lo, k.m_Position[a]);
            hi = std::max(hi, k.m_Position[a]);
        }
        minimum[a] = buffer.m_Keys.empty() ? 0.0f : lo;
        const f32 e = buffer.m_Keys.empty() ? 0.0f : hi - lo;
        // WriteKey divides by this extent, so a flat axis gets 1 instead of 0. With keys at 2 and
        // 6 the minimum is 2 and the extent 4, and a key at 3 normalises to 0.25. If all keys sit
        // at 5, the minimum is 5, they normalise to 0, and reading gives 5 again.
        extent[a] = buffer.m_Kind == 'KTCN' ? 0.0f : (e < 0.00001f ? 1.0f : e);
    }
}

// Appends one key: the time, then the fields of the buffer's kind. The bytes added must equal
// KeySize of that kind, because DumpKeyBuffer checks the count against the bytes left and expects
// the keys to end exactly at the end of the payload.
void WriteKey(CBytes& w, const SKeyBuffer& buffer, const SKey& k, const f32 minimum[3], const f32 extent[3])
{
    // Key data is little-endian in either byte order of the file.
    const bool le = true;
    w.U32(k.m_Time, le);
    // Packed components take 2 bytes each and plain ones 4, so the four-part rotation shrinks from
    // 16 bytes to 8.
    auto rotation = [&](bool packed)
    {
        for (f32 c : k.m_Rotation)
        {
            if (packed)
                w.U16(u16(PackComponent(c)), le);
            else
                w.F32(c, le);
        }
    };
    auto position = [&]()
    {
        for (f32 c : k.m_Position)
            w.F32(c, le);
    };
    switch (buffer.m_Kind)
    {
    case 'KFL1':
        w.F32(k.m_Value[0], le);
        break;
    case 'KFL4':
        for (f32 v : k.m_Value)
            w.F32(v, le);
        break;
    // Field order differs between kinds and has to match DumpKeys: KFTR puts the rotation before
    // the position, while KTIN and KTCO put the position first.
    case 'KFTR':
        rotation(false);
        position();
        for (f32 c : k.m_Scale)
            w.F32(c, le);
        break;
    case 'KTIN':
        position();
        rotation(false);
        break;
    case 'KTCO':
        position();
        rotation(true);
        break;
    // Positions are left out of this kind. What remains of them is the box minimum in the buffer
    // header, which DumpKeys shows as the position of each key.
    case 'KTCN':
        rotation(true);
        break;
    case 'KTCT':
    {
        f32 n[3];
        // Turns the position into a fraction of the box. When the XML gives its own box, a key
        // outside it yields a value below 0 or above 1, and PackTranslation pins it to the nearest
        // side.
        for (u32 a = 0; a < 3; ++a)
            n[a] = (k.m_Position[a] - minimum[a]) / extent[a];
        w.U32(PackTranslation(n), le);
        rotation(true);
        break;
    }
    default:
        break;
    }
}

// Builds the payload for one buffer: kind, names, extent, minimum, key count, keys. The header
// follows the byte order of the file although the keys do not.
std::vector<u8> KeyBufferRecord(const SKeyBuffer& buffer, bool big)
{
    f32 minimum[3], extent[3];
    std::copy(buffer.m_Minimum, buffer.m_Minimum + 3, minimum);
    std::copy(buffer.m_Extent, buffer.m_Extent + 3, extent);
    // A box is computed only for the two kinds that read it back, and only if the XML gave neither
    // minimum nor extent. Other kinds write whatever box the buffer already holds.
    if (!buffer.m_BoxGiven && (buffer.m_Kind == 'KTCT' || buffer.m_Kind == 'KTCN'))
        KeyBox(buffer, minimum, extent);
    CBytes w(big);
    w.U32(buffer.m_Kind);
    w.Str(buffer.m_Name);
    w.Str("");
    // Extent goes before minimum, and DumpKeyBuffer reads them in that order. Both are three
    // floats, so a swap would not be caught by any size check.
    for (f32 v : extent)
        w.F32(v);
    for (f32 v : minimum)
        w.F32(v);
    w.U32(u32(buffer.m_Keys.size()));
    for (const SKey& k : buffer.m_Keys)
        WriteKey(w, buffer, k, minimum, extent);
    return w.Bytes();
}

// Compares names exactly and returns the first match, so with duplicate names the earlier buffer
// sets the time range. The pointer refers into the scene and holds only while its list of buffers
// is unchanged.
const SKeyBuffer* FindKeys(const SScene& scene, const std::string& name)
{
    for (const SKeyBuffer& b : scene.m_KeyBuffers)
    {
        if (b.m_Name == name)
            return &b;
    }
    return nullptr;
}

// Writes the head shared by all channels and then a tail that depends on the kind. DumpChannel has
// to read the same tail for the same kind, as no length is stored.
void ChannelRecord(CBytes& w, const SChannel& c)
{
    w.U32(c.m_Kind);
    // Node channels have their target's checksum here in the head. The other kinds write 0 and
    // name their target in the tail.
    w.U32(c.m_Kind == 'NOAN' ? KCRC32StringNoCase(c.m_Target.c_str()) : 0);
    w.Str("");
    w.U32(c.m_Keys.empty() ? 0 : ResourceKey(c.m_Keys));
    w.U8(c.m_NonInterpolated);
    w.U8(c.m_Additive);
    switch (c.m_Kind)
    {
    case 'NOAN':
        w.U32(c.m_NodeId);
        break;
    // The material is identified twice, once by path and once by bare name. For "Props/Crate.mat",
    // ResourceKey hashes "props/crate" and BaseNameKey hashes "Crate".
    case 'MAAN':
        w.U32(ResourceKey(c.m_Target));
        w.Str(c.m_Parameter);
        w.U32(BaseNameKey(c.m_Target));
        break;
    case 'ANPA':
        w.U32(KCRC32StringNoCase(c.m_Target.c_str()));
        w.Str(c.m_Parameter);
        break;
    default:
        w.Str(c.m_Target.empty() ? "unknown" : c.m_Target);
        break;
    }
}

// Works out the time range and the additive flag from the channels first, since both are stored
// ahead of them, and then writes the header, the counts and the channels grouped by kind.
std::vector<u8> AnimationRecord(const SScene& scene, const SAnimation& a)
{
    s32 start = 0, end = 0;
    bool any = false;
    u8 additive = a.m_Additive;
    for (const SChannel& c : a.m_Channels)
    {
        // One additive channel is enough to mark the whole animation additive, even when its own
        // attribute is not set.
        additive = u8(additive | c.m_Additive);
        const SKeyBuffer* keys = FindKeys(scene, c.m_Keys);
        // A channel whose buffer is not in the scene or has no keys leaves the range alone, yet it
        // is still written below with its key reference.
        if (keys == nullptr || keys->m_Keys.empty())
            continue;
        // Looking at the first and last key is enough because ParseKeyBuffer refuses descending
        // times. The any flag makes the first usable channel set the range, so channels over
        // 100..500 and 200..900 give 100..900 and not 0..900.
        const s32 first = s32(keys->m_Keys.front().m_Time), last = s32(keys->m_Keys.back().m_Time);
        start = any ? std::min(start, first) : first;
        end = any ? std::max(end, last) : last;
        any = true;
    }
    // Each end can be overridden by itself: a given start with no end keeps the end found in the
    // keys. The length written later is taken from the final pair.
    start = a.m_StartGiven ? a.m_Start : start;
    end = a.m_EndGiven ? a.m_End : end;
    CBytes w(scene.m_BigEndian);
    w.U32(a.m_FrameRate);
    for (u32 r : a.m_Reserved)
        w.U32(r);
    w.U8(additive);
    w.U32(u32(start));
    w.U32(u32(end));
    w.U32(u32(end - start));
    w.U32(a.m_Root.empty() ? 0 : ResourceKey(a.m_Root));
    w.U32(4);
    u32 total = 0;
    for (u32 kind : kChannelKinds)
    {
        const u32 n = u32(std::count_if(a.m_Channels.begin(), a.m_Channels.end(),
                                        [&](const SChannel& c) { return c.m_Kind == kind; }));
        w.U32(kind);
        w.U32(n);
        total += n;
    }
    w.U32(total);
    // Channels are regrouped by kind, with document order kept inside a group. A reader learns the
    // kind of a channel from the counts above, so writing them in plain document order would make
    // those counts useless.
    for (u32 kind : kChannelKinds)
    {
        for (const SChannel& c : a.m_Channels)
        {
            if (c.m_Kind == kind)
                ChannelRecord(w, c);
        }
    }
    return w.Bytes();
}

// Writes a table word, a record count, and for each record its name, tag, payload size and
// payload. The size lets DumpSection step over a payload without understanding it.
void Section(CBytes& w, const std::vector<std::pair<std::string, std::pair<u32, std::vector<u8>>>>& records)
{
    w.U32(kRecordTableSize);
    w.U32(u32(records.size()));
    for (const auto& r : records)
    {
        w.Str(r.first);
        w.U32(r.second.first);
        w.U32(u32(r.second.second.size()));
        w.Append(r.second.second);
    }
}

// ---- parsing -----------------------------------------------------------------------

bool ParseParam(const pugi::xml_node& node, SMaterialParam* out, std::string* error)
{
    out->m_Name = node.attribute("name").as_string();
    const std::string type = node.attribute("type").as_string("float");
    const SParamType* found = nullptr;
    for (const SParamType& t : kParamTypes)
    {
        if (type == t.m_Name)
            found = &t;
    }
    // The limit of 127 bytes is the one DumpSettings passes when it reads the name back. A missing
    // type attribute means float, while a misspelt one ends here.
    if (out->m_Name.empty() || out->m_Name.size() > 127 || found == nullptr)
    {
        *error = "a material parameter needs a name of 1 to 127 bytes and a known type";
        return false;
    }
    out->m_Type = found->m_Type;
    out->m_Count = u16(std::max(1u, node.attribute("count").as_uint(1)));
    // A texture parameter keeps one word, the key of its file name without folder and extension,
    // or 0 when no texture is named.
    if (found->m_Type == 9)
    {
        out->m_Texture = node.attribute("value").as_string();
        out->m_Words.push_back(out->m_Texture.empty() ? 0 : BaseNameKey(out->m_Texture));
        return true;
    }
    std::vector<f32> values = Numbers(node.attribute("value").as_string());
    // A matrix4 without numbers becomes the identity. This has to run before the count test, which
    // would refuse an empty list for a type of 16 values.
    if (values.empty() && found->m_Values == 16)
    {
        values = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
    // The count must match exactly, with one exception: types of at most one value may leave it
    // out, and the resize below then supplies 0. So a float without a value is 0, but a float3
    // without one is an error.
    if (values.size() != found->m_Values && !(values.empty() && found->m_Values <= 1))
    {
        *error = "parameter " + out->m_Name + " takes " + std::to_string(found->m_Values) + " numbers";
        return false;
    }
    values.resize(found->m_Values, 0.0f);
    for (f32 v : values)
    {
        // Integers drop their fraction, so 3.9 is stored as 3. Booleans become 1 for any number
        // other than 0, and the remaining types store the float's bits.
        out->m_Words.push_back(found->m_Type == 8 ? u32(s32(v)) : (found->m_Type == 7 ? u32(v != 0) : FloatWord(v)));
    }
    return true;
}

bool ParseKey(const pugi::xml_node& node, u32 kind, SKey* key, std::string* error)
{
    // Base 0 accepts decimal and 0x notation, and reads a leading 0 as octal.
    key->m_Time = u32(std::strtoul(node.attribute("t").as_string("0"), nullptr, 0));
    const std::vector<f32> v = Numbers(node.attribute("v").as_string());
    // Transform kinds expect no numbers in v, so the same comparison that checks the length for
    // KFL1 and KFL4 also refuses a v on a transform key.
    const size_t floats = kind == 'KFL1' ? 1 : (kind == 'KFL4' ? 4 : 0);
    if (v.size() != floats)
    {
        *error = floats == 0 ? "transform keys take p, r and s, not v" : "float keys take v with 1 or 4 numbers";
        return false;
    }
    std::copy(v.begin(), v.end(), key->m_Value);
    // Attributes that are absent keep the defaults of SKey. The chain stops at the first failure,
    // so the error text is about the first bad attribute.
    return FloatsOf(node.attribute("p"), key->m_Position, 3, "p", error) &&
           FloatsOf(node.attribute("r"), key->m_Rotation, 4, "r", error) &&
           FloatsOf(node.attribute("s"), key->m_Scale, 3, "s", error);
}

bool ParseChannel(const pugi::xml_node& node, SChannel* out, std::string* error)
{
    const std::string kind = node.name();
    out->m_Kind = kind == "node" ? 'NOAN' : kind == "material" ? 'MAAN' : kind == "param" ? 'ANPA' : 'ANEV';
    if (kind != "node" && kind != "material" && kind != "param" && kind != "event")
    {
        *error = "unknown element <" + kind + "> in an animation";
        return false;
    }
    // The target comes from a different attribute for each element: material for materials, name
    // for events, target for nodes and parameters.
    out->m_Target = node.attribute(kind == "material" ? "material" : (kind == "event" ? "name" : "target")).as_string();
    out->m_Parameter = node.attribute("param").as_string();
    out->m_Keys = node.attribute("keys").as_string();
    out->m_NodeId = node.attribute("id").as_uint(0);
    out->m_NonInterpolated = u8(node.attribute("step").as_bool(false));
    out->m_Additive = u8(node.attribute("additive").as_bool(false));
    if (out->m_Keys.empty() || out->m_Target.size() > 255 || out->m_Parameter.size() > 255 ||
        ((kind == "material" || kind == "param") && out->m_Parameter.empty()))
    {
        *error = "channel <" + kind + ">: keys, a target and (for materials and parameters) param are needed";
        return false;
    }
    return true;
}

// ---- dump --------------------------------------------------------------------------

bool DumpSettings(CByteReader& r, std::string* out)
{
    u32 count, capacity;
    // ParseMaterial sets the same limit of 64 parameters. Here it also bounds the loop when the
    // bytes are not a real record.
    if (!r.U32(&count) || !r.U32(&capacity) || count > 64)
        return false;
    char line[400];
    std::snprintf(line, sizeof line, "    %u parameter(s), block %u\n", count, capacity);
    *out += line;
    for (u32 i = 0; i < count; ++i)
    {
        std::string name;
        u16 type, elements;
        if (!r.Str(&name, 127) || !r.U16(&type) || !r.U16(&elements))
            return false;
        // An unknown type ends the dump of this record, since without its row there is no telling
        // how many value bytes to step over.
        const SParamType* t = ParamType(type);
        if (t == nullptr)
            return false;
        std::string value;
        if (type == 7)
        {
            u8 b;
            if (!r.U8(&b))
                return false;
            value = b != 0 ? "true" : "false";
        }
        else if (type == 9 || type == 8)
        {
            u32 word;
            if (!r.U32(&word))
                return false;
            std::snprintf(line, sizeof line, type == 9 ? "key 0x%08X" : "%d", type == 9 ? word : u32(s32(word)));
            value = line;
        }
        else
        {
            // Prints the numbers in stored order, so a matrix4 appears column by column and not as
            // it was typed. For a matrix43 the loop does not run, just as MaterialRecord wrote no
            // values for it.
            for (u32 k = 0; k < t->m_Values; ++k)
            {
                f32 f;
                if (!r.F32(&f))
                    return false;
                std::snprintf(line, sizeof line, "%s%g", k == 0 ? "" : " ", f);
                value += line;
            }
        }
        std::snprintf(line, sizeof line, "    %s %s[%u] %s\n", name.c_str(), t->m_Name, elements, value.c_str());
        *out += line;
    }
    return true;
}

bool DumpKeys(CByteReader& r, u32 kind, u32 count, const f32 minimum[3], const f32 extent[3], std::string* out)
{
    char line[400];
    for (u32 i = 0; i < count; ++i)
    {
        u32 time;
        // A kind that does not store a field prints these defaults: position 0, identity rotation,
        // scale 1.
        f32 v[4] = {0, 0, 0, 0}, p[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
        s16 packed[4];
        // Undoes PackComponent up to its truncation: 0.5 was stored as 16383 and prints as about
        // 0.499985.
        auto rot16 = [&]()
        {
            for (u32 c = 0; c < 4; ++c)
            {
                u16 word;
                if (!r.U16(&word, true))
                    return false;
                packed[c] = s16(word);
                q[c] = f32(packed[c]) / 32767.0f;
            }
            return true;
        };
        bool ok = r.U32(&time, true);
        switch (kind)
        {
        case 'KFL1':
            ok = ok && r.F32(&v[0], true);
            break;
        case 'KFL4':
            ok = ok && r.Floats(v, 4, true);
            break;
        case 'KFTR':
            ok = ok && r.Floats(q, 4, true) && r.Floats(p, 3, true) && r.Floats(s, 3, true);
            break;
        case 'KTIN':
            ok = ok && r.Floats(p, 3, true) && r.Floats(q, 4, true);
            break;
        case 'KTCO':
            ok = ok && r.Floats(p, 3, true) && rot16();
            break;
        case 'KTCN':
            ok = ok && rot16();
            std::copy(minimum, minimum + 3, p);
            break;
        case 'KTCT':
        {
            u32 t = 0;
            ok = ok && r.U32(&t, true) && rot16();
            const f32 n[3] = {f32(t & 0x7FF) / 2047.0f, f32((t >> 11) & 0x7FF) / 2047.0f, f32(t >> 22) / 1023.0f};
            // The reverse of the step in WriteKey. A position of 3 in a box with minimum 2 and
            // extent 4 was stored as 511 of 2047 and comes back as about 2.9985.
            for (u32 a = 0; a < 3; ++a)
                p[a] = minimum[a] + n[a] * extent[a];
            break;
        }
        default:
            return false;
        }
        if (!ok)
            return false;
        if (kind == 'KFL1')
            std::snprintf(line, sizeof line, "    %u ms: %g\n", time, v[0]);
        else if (kind == 'KFL4')
            std::snprintf(line, sizeof line, "    %u ms: %g %g %g %g\n", time, v[0], v[1], v[2], v[3]);
        else
            std::snprintf(line, sizeof line, "    %u ms: p (%g %g %g) r (%g %g %g %g) s (%g %g %g)\n", time, p[0], p[1],
                          p[2], q[0], q[1], q[2], q[3], s[0], s[1], s[2]);
        *out += line;
    }
    return true;
}

bool DumpKeyBuffer(const u8* data, size_t size, bool big, std::string* out)
{
    CByteReader r(data, size, big);
    u32 kind, count;
    std::string name, file;
    f32 extent[3], minimum[3];
    // The product is taken in 64 bits because a large count times 44 could wrap in 32 and slip
    // under the bytes left. KeySize of 0 refuses unknown kinds before any key is read.
    if (!r.U32(&kind) || !r.Str(&name, 255) || !r.Str(&file, 255) || !r.Floats(extent, 3) || !r.Floats(minimum, 3) ||
        !r.U32(&count) || KeySize(kind) == 0 || u64(count) * KeySize(kind) > r.Left())
        return false;
    char line[400];
    std::snprintf(line, sizeof line, "    %u key(s), minimum (%g %g %g) extent (%g %g %g)\n", count, minimum[0],
                  minimum[1], minimum[2], extent[0], extent[1], extent[2]);
    *out += line;
    return DumpKeys(r, kind, count, minimum, extent, out) && r.Left() == 0;
}

bool DumpChannel(CByteReader& r, u32 kind, std::string* out)
{
    u32 tag, target, keys;
    std::string name;
    u8 step, additive;
    if (!r.U32(&tag) || !r.U32(&target) || !r.Str(&name, 255) || !r.U32(&keys) || !r.U8(&step) || !r.U8(&additive))
        return false;
    char line[600];
    std::string extra;
    u32 a = 0, b = 0;
    std::string text;
    switch (kind)
    {
    case 'NOAN':
        if (!r.U32(&a))
            return false;
        std::snprintf(line, sizeof line, "node id %u", a);
        break;
    case 'MAAN':
        if (!r.U32(&a) || !r.Str(&text, 255) || !r.U32(&b))
            return false;
        std::snprintf(line, sizeof line, "material 0x%08X \"%s\" name crc 0x%08X", a, text.c_str(), b);
        break;
    case 'ANPA':
        if (!r.U32(&a) || !r.Str(&text, 255))
            return false;
        std::snprintf(line, sizeof line, "node 0x%08X \"%s\"", a, text.c_str());
        break;
    default:
        if (!r.Str(&text, 255))
            return false;
        std::snprintf(line, sizeof line, "event \"%s\"", text.c_str());
        break;
    }
    // The text has to be copied out first: the next call formats into the same buffer, and its
    // source must not overlap its target.
    extra = line;
    std::snprintf(line, sizeof line, "    %s target 0x%08X keys 0x%08X%s%s %s\n", ClassTagText(kind).c_str(), target,
                  keys, step != 0 ? " step" : "", additive != 0 ? " additive" : "", extra.c_str());
    *out += line;
    return true;
}

bool DumpAnimationRecord(const u8* data, size_t size, bool big, std::string* out)
{
    CByteReader r(data, size, big);
    u32 rate, reserved[3], start, end, length, root, kinds;
    u8 additive;
    if (!r.U32(&rate) || !r.U32(&reserved[0]) || !r.U32(&reserved[1]) || !r.U32(&reserved[2]) || !r.U8(&additive) ||
        !r.U32(&start) || !r.U32(&end) || !r.U32(&length) || !r.U32(&root) || !r.U32(&kinds) || kinds != 4)
        return false;
    u32 counts[4], total;
    for (u32& c : counts)
    {
        u32 tag;
        // Each channel takes more than one byte, so a count above the bytes left cannot be true
        // and is refused before the loops below rely on it.
        if (!r.U32(&tag) || !r.U32(&c) || c > r.Left())
            return false;
    }
    if (!r.U32(&total))
        return false;
    char line[400];
    std::snprintf(line, sizeof line,
                  "    %u fps, %d..%d ms (length %d)%s, root keys 0x%08X, channels %u node %u material %u parameter %u "
                  "event\n",
                  rate, s32(start), s32(end), s32(length), additive != 0 ? ", additive" : "", root, counts[0],
                  counts[1], counts[2], counts[3]);
    *out += line;
    for (u32 k = 0; k < 4; ++k)
    {
        for (u32 i = 0; i < counts[k]; ++i)
        {
            if (!DumpChannel(r, kChannelKinds[k], out))
                return false;
        }
    }
    return r.Left() == 0;
}

// A section of records; each payload printed by dump (or only its size).
bool DumpSection(CByteReader& r, const char* title, bool big, std::string* out,
                 bool (*dump)(u32 tag, const u8*, size_t, bool, std::string*))
{
    u32 table, count;
    if (!r.U32(&table) || !r.U32(&count))
        return false;
    char line[512];
    std::snprintf(line, sizeof line, "%s: %u record(s), table %u\n", title, count, table);
    *out += line;
    for (u32 i = 0; i < count; ++i)
    {
        std::string name;
        u32 tag, payload;
        if (!r.Str(&name) || !r.U32(&tag) || !r.U32(&payload) || payload > r.Left())
            return false;
        std::snprintf(line, sizeof line, "  %s %s, %u bytes\n", name.c_str(), ClassTagText(tag).c_str(), payload);
        *out += line;
        // A payload that fails to decode does not stop the section. Whatever its dump had already
        // printed stays, followed by the note, and the Skip below moves on by the size from the
        // record header, wherever the decoder stopped.
        if (dump != nullptr && !dump(tag, r.Here(), payload, big, out))
            *out += "    (does not read whole)\n";
        r.Skip(payload);
    }
    return true;
}
} // namespace

// Quotes the tag if all four bytes are printable and prints hex otherwise. 0x4B4D4154 gives
// 'KMAT', while 0x37 has a single printable byte and gives 0x37.
std::string ClassTagText(u32 tag)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = char((tag >> shift) & 0xFF);
        if (std::isprint(u8(c)))
            s += c;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", tag);
    return s.size() == 4 ? "'" + s + "'" : hex;
}

u32 BaseNameKey(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // The dot is searched after the folder has been cut, so dots in folder names do no harm, and
    // only the last extension goes: "tex.v2/Wall.Brick.dds" is hashed as "Wall.Brick".
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos)
        base.resize(dot);
    return KCRC32StringNoCase(base.c_str());
}

bool ParseMaterial(const pugi::xml_node& node, SMaterial* out, std::string* error)
{
    out->m_Name = node.attribute("name").as_string();
    out->m_Effect = node.attribute("effect").as_string();
    if (out->m_Name.empty() || out->m_Name.size() > 255 || out->m_Effect.size() > 255)
    {
        *error = "a material needs a name of 1 to 255 bytes";
        return false;
    }
    for (pugi::xml_node child : node.children())
    {
        // Comments and text between the parameters also arrive as children. They are passed over,
        // and only a real element with another name is an error.
        if (std::string(child.name()) != "param")
        {
            if (child.type() != pugi::node_element)
                continue;
            *error = std::string("unknown element <") + child.name() + "> in a material";
            return false;
        }
        out->m_Params.emplace_back();
        if (!ParseParam(child, &out->m_Params.back(), error))
            return false;
    }
    if (out->m_Params.size() > 64)
    {
        *error = "a material holds at most 64 parameters";
        return false;
    }
    return true;
}

bool ParseKeyBuffer(const pugi::xml_node& node, SKeyBuffer* out, std::string* error)
{
    out->m_Name = node.attribute("name").as_string();
    const std::string kind = node.attribute("kind").as_string("KFTR");
    out->m_Kind = TagOf(kind);
    // The length test is needed next to KeySize, because TagOf keeps the last four letters and
    // "xKFTR" would otherwise pass as KFTR.
    if (out->m_Name.empty() || out->m_Name.size() > 255 || kind.size() != 4 || KeySize(out->m_Kind) == 0)
    {
        *error = "key buffers need a name of 1 to 255 bytes and a kind of KFL1 KFL4 KFTR KTIN KTCO KTCN KTCT";
        return false;
    }
    // Giving either attribute fixes the whole box. The other one then keeps its default, and
    // KeyBufferRecord does not compute anything from the keys.
    out->m_BoxGiven = node.attribute("minimum") || node.attribute("extent");
    if (!FloatsOf(node.attribute("minimum"), out->m_Minimum, 3, "minimum", error) ||
        !FloatsOf(node.attribute("extent"), out->m_Extent, 3, "extent", error))
        return false;
    for (pugi::xml_node child : node.children("key"))
    {
        out->m_Keys.emplace_back();
        if (!ParseKey(child, out->m_Kind, &out->m_Keys.back(), error))
        {
            *error = "keys " + out->m_Name + ": " + *error;
            return false;
        }
        // Equal times are allowed, descending ones are not. AnimationRecord depends on this when
        // it takes the range from the first and last key.
        if (out->m_Keys.size() > 1 && out->m_Keys.back().m_Time < out->m_Keys[out->m_Keys.size() - 2].m_Time)
        {
            *error = "keys " + out->m_Name + ": key times ascend";
            return false;
        }
    }
    return true;
}

bool ParseAnimation(const pugi::xml_node& node, SAnimation* out, std::string* error)
{
    out->m_Name = node.attribute("name").as_string();
    if (out->m_Name.empty() || out->m_Name.size() > 255)
    {
        *error = "an animation needs a name of 1 to 255 bytes";
        return false;
    }
    out->m_FrameRate = node.attribute("framerate").as_uint(30);
    out->m_Root = node.attribute("root").as_string();
    out->m_Additive = u8(node.attribute("additive").as_bool(false));
    // The flags tell start="0" apart from no start at all. The first pins the start to 0 even if
    // the keys begin at 100, the second lets the keys decide.
    out->m_StartGiven = bool(node.attribute("start"));
    out->m_EndGiven = bool(node.attribute("end"));
    out->m_Start = node.attribute("start").as_int(0);
    out->m_End = node.attribute("end").as_int(0);
    const std::vector<f32> reserved = Numbers(node.attribute("reserved").as_string());
    for (size_t i = 0; i < 3 && i < reserved.size(); ++i)
        out->m_Reserved[i] = u32(reserved[i]);
    for (pugi::xml_node child : node.children())
    {
        if (child.type() != pugi::node_element)
            continue;
        out->m_Channels.emplace_back();
        if (!ParseChannel(child, &out->m_Channels.back(), error))
            return false;
    }
    return true;
}

std::vector<u8> MaterialRecord(const SMaterial& material, bool bigEndian)
{
    CBytes w(bigEndian);
    w.Str(material.m_Effect);
    w.U32(kTagMaterial);
    w.Str(material.m_Name);
    w.Str("");
    // The value block as the settings grow it: each value at the cursor
    // rounded up to 16, room made for its bytes and 16 more.
    u32 capacity = 0, cursor = 0;
    for (const SMaterialParam& p : material.m_Params)
    {
        // Room is counted for all elements of an array parameter, although the record holds the
        // value of one.
        const u32 bytes = ParamType(p.m_Type)->m_Bytes * p.m_Count, need = bytes + 16;
        if (capacity == 0)
            capacity = need + 4;
        else if (capacity - cursor < need)
            capacity += need + 4;
        // A float followed by a float4 shows the growth: the float makes capacity 4 + 16 + 4 = 24
        // and cursor 4; the float4 needs 32 but finds 20, so capacity grows by 36 to 60 and cursor
        // becomes 16 + 16 = 32. Rounding adds at most 15 and the spare room is 16, so the cursor
        // stays within the capacity and the unsigned subtraction above does not wrap.
        cursor = ((cursor + 15) & ~15u) + bytes;
    }
    w.U32(u32(material.m_Params.size()));
    w.U32(capacity);
    for (const SMaterialParam& p : material.m_Params)
    {
        w.Str(p.m_Name);
        w.U16(p.m_Type);
        w.U16(p.m_Count);
        const std::vector<u32>& v = p.m_Words;
        switch (p.m_Type)
        {
        case 7:
            w.U8(u8(v[0]));
            break;
        case 5:
            break;
        case 6: // given row by row, stored column by column
            // The words leave in the order 0, 4, 8, 12, 1, 5 and so on.
            for (u32 c = 0; c < 4; ++c)
                for (u32 row = 0; row < 4; ++row)
                    w.U32(v[row * 4 + c]);
            break;
        default:
            for (u32 word : v)
                w.U32(word);
            break;
        }
    }
    w.U32(BaseNameKey(material.m_Name));
    return w.Bytes();
}

std::vector<u8> MaterialSection(const SScene& scene)
{
    std::vector<std::pair<std::string, std::pair<u32, std::vector<u8>>>> records;
    for (const SMaterial& m : scene.m_MaterialRecords)
        records.push_back({m.m_Name, {kTagMaterial, MaterialRecord(m, scene.m_BigEndian)}});
    CBytes w(scene.m_BigEndian);
    Section(w, records);
    return w.Bytes();
}

bool DumpMaterialRecord(const u8* data, size_t size, bool bigEndian, std::string* out)
{
    CByteReader r(data, size, bigEndian);
    std::string effect, name, file;
    u32 tag, key;
    if (!r.Str(&effect, 255) || !r.U32(&tag) || !r.Str(&name, 255) || !r.Str(&file, 255))
        return false;
    char line[700];
    std::snprintf(line, sizeof line, "    effect \"%s\" name \"%s\"\n", effect.c_str(), name.c_str());
    *out += line;
    if (!DumpSettings(r, out) || !r.U32(&key))
        return false;
    std::snprintf(line, sizeof line, "    key 0x%08X\n", key);
    *out += line;
    return r.Left() == 0;
}

std::vector<u8> WriteAni(const SScene& scene)
{
    // A scene without animations and key buffers gives no bytes at all. Otherwise both sections
    // are written, even if one has no records, because DumpAni expects the two in a row.
    if (scene.m_Animations.empty() && scene.m_KeyBuffers.empty())
        return {};
    std::vector<std::pair<std::string, std::pair<u32, std::vector<u8>>>> data, buffers;
    for (const SAnimation& a : scene.m_Animations)
        data.push_back({a.m_Name, {kTagAnimationData, AnimationRecord(scene, a)}});
    // The record tag of a key buffer is its kind, whereas all animation records share one tag.
    for (const SKeyBuffer& b : scene.m_KeyBuffers)
        buffers.push_back({b.m_Name, {b.m_Kind, KeyBufferRecord(b, scene.m_BigEndian)}});
    CBytes w(scene.m_BigEndian);
    Section(w, data);
    Section(w, buffers);
    return w.Bytes();
}

bool DumpAni(const u8* data, size_t size, bool bigEndian, std::string* out)
{
    CByteReader r(data, size, bigEndian);
    // These lambdas capture nothing, which is what allows them to be passed as the plain function
    // pointer DumpSection takes. A wrong tag counts as a failed read and earns the record its
    // note.
    auto animations = [](u32 tag, const u8* d, size_t n, bool big, std::string* o)
    { return tag == kTagAnimationData && DumpAnimationRecord(d, n, big, o); };
    auto keys = [](u32, const u8* d, size_t n, bool big, std::string* o) { return DumpKeyBuffer(d, n, big, o); };
    if (!DumpSection(r, "animation data", bigEndian, out, animations) ||
        !DumpSection(r, "key buffers", bigEndian, out, keys))
        return false;
    if (r.Left() != 0)
        *out += std::to_string(r.Left()) + " trailing byte(s)\n";
    return true;
}

} // namespace JxScene
