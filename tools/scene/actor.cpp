// jxscene's ".kwo" actors and skin records, written from the record tables
// of the node tree, the entity, bone, skin, light-box and reflection-node
// records and the actor record; and their dump.
#include "scene/scene.h"

#include "jx_core/names/jx_crc32.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace JxScene
{

namespace
{
// First word of a .kwo file. DumpKwo prints the word it finds and does not compare it with this.
constexpr u32 kHeader = 34;
// Tags are multi-character literals, whose value the compiler defines. The common compilers put
// the first letter in the highest byte, so 'KROO' is 0x4B524F4F, and ParseNode packs class names
// the same way.
constexpr u32 kRootTag = 'KROO';
constexpr u32 kNamedTag = 'KNAM';
// The root is depth 0 when dumped, and ParseActor starts its nodes at 1, so reading and writing
// both allow 64 levels below the root. The limit also bounds the recursion.
constexpr u32 kMaxDepth = 64;

// Grows a byte vector in the target's byte order. Words, floats, string lengths and matrices all
// pass through U32, so the order is decided in one place.
class CActorWriter
{
public:
    explicit CActorWriter(bool big) : m_Big(big) {}
    void U8(u8 v) { m_Bytes.push_back(v); }
    void U32(u32 v)
    {
        // Assumes a little-endian host: 0x11223344 is stored as 44 33 22 11 as it stands, and as
        // 11 22 33 44 once swapped for a big-endian target.
        if (m_Big)
            v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
        const u8* b = reinterpret_cast<const u8*>(&v);
        m_Bytes.insert(m_Bytes.end(), b, b + 4);
    }
    void F32(f32 f)
    {
        // The bits are moved into an integer first, so the byte swap never works on a float value.
        u32 v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Str(const std::string& s)
    {
        // Length word, then the raw characters with no terminator or padding; the fields that
        // follow may therefore be unaligned.
        U32(u32(s.size()));
        m_Bytes.insert(m_Bytes.end(), s.begin(), s.end());
    }
    // A 4x3 matrix given row by row, written column by column (each
    // column's three rotation entries, then its translation).
    void Matrix(const f32 m[12])
    {
        for (u32 c = 0; c < 3; ++c)
        {
            // For the first column this writes m[0], m[3], m[6] and then the translation m[9].
            F32(m[c]);
            F32(m[3 + c]);
            F32(m[6 + c]);
            F32(m[9 + c]);
        }
    }
    // Writable so that WriteNode can append light and ambient records, which are built elsewhere
    // and already in the target's byte order.
    std::vector<u8>& Bytes() { return m_Bytes; }
    bool IsBig() const { return m_Big; }

private:
    bool m_Big;
    std::vector<u8> m_Bytes;
};

// Bounds-checked cursor over bytes it does not own, so the buffer must outlive it. m_At never
// passes m_Size, which is why m_Size - m_At can be taken without wrapping below zero.
class CActorReader
{
public:
    CActorReader(const u8* data, size_t size, bool big) : m_Data(data), m_Size(size), m_Big(big) {}
    bool U8(u8* v)
    {
        if (m_Size - m_At < 1)
            return false;
        *v = m_Data[m_At++];
        return true;
    }
    bool U32(u32* v)
    {
        // Compares against what is left instead of adding to m_At, so the test cannot overflow. On
        // failure neither the cursor nor *v changes.
        if (m_Size - m_At < 4)
            return false;
        std::memcpy(v, m_Data + m_At, 4);
        if (m_Big)
            *v = (*v >> 24) | ((*v >> 8) & 0xFF00u) | ((*v << 8) & 0xFF0000u) | (*v << 24);
        m_At += 4;
        return true;
    }
    bool F32(f32* f)
    {
        u32 v;
        if (!U32(&v))
            return false;
        std::memcpy(f, &v, 4);
        return true;
    }
    // On failure the floats already read stay consumed and stored, so callers give up instead of
    // retrying.
    bool Floats(f32* out, u32 n)
    {
        for (u32 i = 0; i < n; ++i)
        {
            if (!F32(&out[i]))
                return false;
        }
        return true;
    }
    bool Str(std::string* s)
    {
        u32 n;
        // The length comes from the data, so it is checked against the bytes left before the
        // string is built. A failure here leaves the length word consumed.
        if (!U32(&n) || m_Size - m_At < n)
            return false;
        s->assign(reinterpret_cast<const char*>(m_Data + m_At), n);
        m_At += n;
        return true;
    }
    size_t Left() const { return m_Size - m_At; }
    const u8* Here() const { return m_Data + m_At; }
    bool IsBig() const { return m_Big; }
    // Clamped to the end, which keeps m_At within m_Size whatever count is passed.
    void Skip(size_t n) { m_At += n < Left() ? n : Left(); }

private:
    const u8* m_Data;
    size_t m_Size;
    bool m_Big;
    size_t m_At = 0;
};

// Reads numbers separated by white space and stops at the first thing that is not one: "1 2 x 3"
// gives 1 and 2. Null counts as empty text.
std::vector<f32> ActorFloats(const char* text)
{
    std::vector<f32> out;
    std::istringstream in(text != nullptr ? text : "");
    f32 v;
    while (in >> v)
        out.push_back(v);
    return out;
}

bool CopyFloats(f32* to, const char* text, size_t count, const char* what, std::string* error)
{
    // An absent or empty attribute is no error: the target keeps the defaults it already holds.
    if (text == nullptr || text[0] == 0)
        return true;
    const std::vector<f32> values = ActorFloats(text);
    // The count is checked before anything is copied, so a wrong one leaves the target untouched.
    // For example, position="1 2" reports "position takes 3 numbers".
    if (values.size() != count)
    {
        *error = std::string(what) + " takes " + std::to_string(count) + " numbers";
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        to[i] = values[i];
    return true;
}

// Base 0 lets the text choose its notation: "16" and "0x10" are both 16, and "010" is 8. The
// fallback stands in for a missing attribute, not for an empty one, which reads as 0.
u32 ActorNumber(const pugi::xml_attribute& a, u32 fallback)
{
    return a ? u32(std::strtoul(a.as_string(), nullptr, 0)) : fallback;
}

std::string Lower(const std::string& s)
{
    std::string out;
    // The cast to u8 matters: passing tolower a negative char, as bytes above 127 can be, is
    // undefined.
    for (char c : s)
        out += char(std::tolower(u8(c)));
    return out;
}

std::string ActorTagText(u32 tag)
{
    std::string s;
    // Goes from the highest byte down, which gives the letters in reading order. Unprintable bytes
    // then become '?', so a tag from damaged data cannot upset the dump.
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((tag >> shift) & 0xFF);
    for (char& c : s)
        c = std::isprint(u8(c)) ? c : '?';
    return "'" + s + "'";
}

// These classes share one block after the common fields: geometry, flags, settings and light
// channels. WriteNode and DumpNode both branch on this test, so a tag added here changes the
// written and the expected layout together.
bool IsEntity(u32 tag)
{
    return tag == 'KENT' || tag == 'KSKI' || tag == 'ELSH' || tag == 'ESUV' || tag == 'EANT';
}

// Gate for both the XML parser and the dump. Node records carry no length, so a class of unknown
// layout could not be skipped. A tag added here needs a matching branch in WriteNode and DumpNode,
// unless its record ends with the common fields as KNOD's does.
bool KnownClass(u32 tag)
{
    return IsEntity(tag) || tag == 'KNOD' || tag == 'KBON' || tag == 'KRNO' || tag == 'KLBO' || tag == kRootTag ||
           tag == 'KLIG' || tag == 'KLIT' || tag == 'CABO' || tag == 'KLFC';
}

// Fills the description from the attributes, then recurses into child nodes. On failure *out is
// left partly filled and *error holds the reason, which callers pass up unchanged.
bool ParseNode(const pugi::xml_node& node, SNodeDesc* out, u32 depth, std::string* error)
{
    if (depth > kMaxDepth)
    {
        *error = "node trees are at most 64 deep";
        return false;
    }
    const std::string cls = node.attribute("class").as_string("KNOD");
    if (cls.size() != 4)
    {
        *error = "class tags have four letters";
        return false;
    }
    // First letter into the highest byte, to match the literals: "KENT" becomes 0x4B454E54. The u8
    // casts stop a negative char from spreading its sign over the other bytes.
    out->m_Class = (u32(u8(cls[0])) << 24) | (u32(u8(cls[1])) << 16) | (u32(u8(cls[2])) << 8) | u32(u8(cls[3]));
    if (!KnownClass(out->m_Class))
    {
        *error = "node class " + cls + " has no record here";
        return false;
    }
    out->m_Name = node.attribute("name").as_string();
    // Without a file attribute the file name is the node's name in lower case; a file name given
    // explicitly keeps its case.
    out->m_File = node.attribute("file") ? node.attribute("file").as_string() : Lower(out->m_Name);
    if (out->m_Name.size() > 255 || out->m_File.size() > 255)
    {
        *error = "node names are at most 255 bytes";
        return false;
    }
    out->m_Id = ActorNumber(node.attribute("id"), 0);
    out->m_Target = ActorNumber(node.attribute("target"), 0);
    out->m_Axis = ActorNumber(node.attribute("axis"), 0);
    // Any nonzero number is stored as 1, since the record has one byte for it.
    out->m_FaceCamera = u8(ActorNumber(node.attribute("facecamera"), 0) != 0);
    // Skinned entities, KSKI, inherit with 2 unless told otherwise; the other classes default to
    // 0.
    out->m_Inherit = ActorNumber(node.attribute("inherit"), out->m_Class == 'KSKI' ? 2 : 0);
    out->m_Properties = node.attribute("properties").as_string();
    out->m_Mesh = node.attribute("mesh").as_string();
    out->m_Flags = ActorNumber(node.attribute("flags"), 1);
    out->m_LightChannels = ActorNumber(node.attribute("lightchannels"), 0xFFFFFFFFu);
    out->m_Value = node.attribute("value").as_float(1.0f);
    // Stops at the first bad attribute, so its message is the one reported.
    if (!CopyFloats(out->m_Position, node.attribute("position").as_string(), 3, "position", error) ||
        !CopyFloats(out->m_Rotation, node.attribute("rotation").as_string(), 4, "rotation", error) ||
        !CopyFloats(out->m_Scale, node.attribute("scale").as_string(), 3, "scale", error) ||
        !CopyFloats(out->m_Offset, node.attribute("offset").as_string(), 12, "offset", error) ||
        !CopyFloats(out->m_BoneOffset, node.attribute("boneoffset").as_string(), 12, "boneoffset", error) ||
        !CopyFloats(out->m_Box, node.attribute("box").as_string(), 6, "box", error))
    {
        return false;
    }
    if ((out->m_Class == 'KLIG' || out->m_Class == 'KLIT') && !ParseLight(node, &out->m_Light, error))
        return false;
    // The ambient parser is handed m_Box, so the box attribute has to be copied before this call.
    if (out->m_Class == 'CABO' && !ParseAmbient(node, out->m_Box, &out->m_Ambient, error))
        return false;
    for (pugi::xml_node child : node.children())
    {
        const std::string kind = child.name();
        // ParseAmbient has already been given the whole node, so its probes are passed over here
        // instead of being rejected as unknown.
        if (kind == "probes" && out->m_Class == 'CABO')
            continue;
        if (kind == "flare" && out->m_Class == 'KLFC')
        {
            // An entry: the node (name hash) and the flare type (hash
            // without case).
            const std::string target = child.attribute("node").as_string();
            const std::string type = child.attribute("type").as_string();
            if (target.empty() || type.empty())
            {
                *error = "a flare entry needs a node and a type";
                return false;
            }
            out->m_Flares.emplace_back(target, type);
            continue;
        }
        if (kind == "setting")
        {
            SSetting setting;
            setting.m_Name = child.attribute("name").as_string();
            const std::string type = child.attribute("type").as_string("float");
            // 1 is float, 2 int and 3 bool. A type word that is neither "int" nor "bool" is taken
            // as float.
            setting.m_Type = type == "int" ? 2 : (type == "bool" ? 3 : 1);
            for (f32 v : ActorFloats(child.attribute("value").as_string()))
            {
                u32 word;
                // Floats keep their bit pattern, so 2.5 is stored as 0x40200000. Ints and bools
                // are cut to whole numbers: 2.5 becomes 2, and -1 becomes 0xFFFFFFFF.
                if (setting.m_Type == 1)
                    std::memcpy(&word, &v, 4);
                else
                    word = u32(s32(v));
                setting.m_Words.push_back(word);
            }
            // ActorFloats returns nothing for text that does not start with a number, so that case
            // is reported here too.
            if (setting.m_Name.empty() || setting.m_Words.empty())
            {
                *error = "a setting needs a name and a value";
                return false;
            }
            out->m_Settings.push_back(setting);
        }
        else if (kind == "node")
        {
            // The child is parsed in place. The pointer to it stays valid because the recursion
            // grows the child's own list, not this one.
            out->m_Children.emplace_back();
            if (!ParseNode(child, &out->m_Children.back(), depth + 1, error))
                return false;
        }
        else if (child.type() == pugi::node_element)
        {
            *error = "unknown element <" + kind + "> in a node";
            return false;
        }
    }
    return true;
}

void WriteSettings(CActorWriter& w, const std::vector<SSetting>& settings)
{
    // Counts value words alone, not the three-word head of each setting. Two settings with three
    // values and one value give a count of 2 and a total of 16 bytes.
    u32 bytes = 0;
    for (const SSetting& s : settings)
        bytes += u32(s.m_Words.size()) * 4;
    w.U32(u32(settings.size()));
    w.U32(bytes);
    for (const SSetting& s : settings)
    {
        w.U32(KCRC32String(s.m_Name.c_str()));
        w.U32(s.m_Type);
        w.U32(u32(s.m_Words.size()));
        for (u32 word : s.m_Words)
            w.U32(word);
    }
}

// Writes a node and, depth first, its children. DumpNode reads the same fields in the same order,
// and with no lengths or field tags between them, a change here needs the same change there.
void WriteNode(CActorWriter& w, const SNodeDesc& node)
{
    w.U32(node.m_Class);
    if (node.m_Class == 'KLFC')
    {
        // A lens-flare container's record is its entries alone.
        w.U32(u32(node.m_Flares.size()));
        // Both names are hashed without case, unlike setting names in WriteSettings, where case
        // counts.
        for (const auto& entry : node.m_Flares)
        {
            w.U32(KCRC32StringNoCase(entry.first.c_str()));
            w.U32(KCRC32StringNoCase(entry.second.c_str()));
        }
        w.U32(u32(node.m_Children.size()));
        for (const SNodeDesc& child : node.m_Children)
            WriteNode(w, child);
        return;
    }
    // Named record, transformer (position, rotation, scale), object offset.
    w.U32(node.m_Class);
    w.Str(node.m_Name);
    w.Str(node.m_File);
    for (f32 v : node.m_Position)
        w.F32(v);
    for (f32 v : node.m_Rotation)
        w.F32(v);
    for (f32 v : node.m_Scale)
        w.F32(v);
    w.Matrix(node.m_Offset);
    w.Str(node.m_Properties);
    w.U32(node.m_Id);
    w.U32(node.m_Target);
    w.U32(node.m_Axis);
    w.U8(node.m_FaceCamera);
    w.U32(node.m_Inherit);
    // The node settings' count: an entity's settings, the two parameters a
    // light with settings registers.
    w.U32(IsEntity(node.m_Class) ? u32(node.m_Settings.size()) : (node.m_Class == 'KLIT' ? 2 : 0));
    // For entities the settings count has just been written among the common fields; WriteSettings
    // writes it again at the head of the settings themselves.
    if (IsEntity(node.m_Class))
    {
        // A node without a mesh gets key 0 instead of the key of an empty name.
        w.U32(node.m_Mesh.empty() ? 0 : ResourceKey(node.m_Mesh));
        w.U32(node.m_Flags);
        WriteSettings(w, node.m_Settings);
        w.U32(node.m_LightChannels);
    }
    else if (node.m_Class == 'KBON')
    {
        w.Matrix(node.m_BoneOffset);
    }
    else if (node.m_Class == 'KLBO')
    {
        for (f32 v : node.m_Box)
            w.F32(v);
    }
    else if (node.m_Class == 'KRNO')
    {
        w.F32(node.m_Value);
    }
    else if (node.m_Class == 'KLIG' || node.m_Class == 'KLIT' || node.m_Class == 'CABO')
    {
        // Built in the same byte order as this writer, so the bytes can be appended without
        // another swap.
        const std::vector<u8> record =
            node.m_Class == 'CABO' ? AmbientRecord(node, w.IsBig()) : LightRecord(node, w.IsBig());
        w.Bytes().insert(w.Bytes().end(), record.begin(), record.end());
    }
    w.U32(u32(node.m_Children.size()));
    for (const SNodeDesc& child : node.m_Children)
        WriteNode(w, child);
}

// Builds an actor from the scene's entity grids, one KENT node per cell. The number n runs on
// across grids, so names stay distinct even when two grids use the same mesh.
SActor PlacementActor(const SScene& scene)
{
    SActor actor;
    u32 n = 0;
    for (const SEntityGrid& g : scene.m_Entities)
    {
        for (u32 z = 0; z < g.m_CountZ; ++z)
        {
            for (u32 x = 0; x < g.m_CountX; ++x)
            {
                SNodeDesc e;
                e.m_Class = 'KENT';
                e.m_Name = g.m_Mesh + "_" + std::to_string(n++);
                e.m_File = Lower(e.m_Name);
                e.m_Mesh = g.m_Mesh;
                // Centres the grid on the origin: four columns spaced 10 apart land at -15, -5, 5
                // and 15. An empty grid never gets here, so 1 is not subtracted from a count of 0.
                e.m_Position[0] = (f32(x) - f32(g.m_CountX - 1) / 2) * g.m_SpacingX;
                e.m_Position[1] = g.m_Y;
                e.m_Position[2] = (f32(z) - f32(g.m_CountZ - 1) / 2) * g.m_SpacingZ;
                actor.m_Nodes.push_back(e);
            }
        }
    }
    return actor;
}

// ---- dump ---------------------------------------------------------------------------

bool DumpNode(CActorReader& r, u32 depth, std::string* out);

// A lens-flare container: its entries, then its children.
bool DumpFlareContainer(CActorReader& r, u32 depth, const std::string& indent, std::string* out)
{
    u32 count;
    // An entry is 8 bytes, so a count larger than the remaining data is refused before the loop.
    // The product is taken in 64 bits because 0x20000000 * 8 would wrap to 0 in 32.
    if (!r.U32(&count) || u64(count) * 8 > r.Left())
        return false;
    char line[128];
    std::snprintf(line, sizeof line, "%sKLFC %u flare(s)\n", indent.c_str(), count);
    *out += line;
    for (u32 i = 0; i < count; ++i)
    {
        u32 node = 0, type = 0;
        if (!r.U32(&node) || !r.U32(&type))
            return false;
        std::snprintf(line, sizeof line, "%s  node 0x%08X type 0x%08X\n", indent.c_str(), node, type);
        *out += line;
    }
    u32 children;
    // A child starts with a 4-byte tag, which gives the smallest size the remaining data must
    // have.
    if (!r.U32(&children) || u64(children) * 4 > r.Left())
        return false;
    for (u32 i = 0; i < children; ++i)
    {
        if (!DumpNode(r, depth + 1, out))
            return false;
    }
    return true;
}

// Reads back what WriteNode writes and appends one or more lines of text per node. False means the
// data ended early or broke a limit; lines added before that point stay in *out.
bool DumpNode(CActorReader& r, u32 depth, std::string* out)
{
    u32 tag, named, id, target, axis, inherit, settings, children;
    std::string name, file, properties;
    f32 transform[10], offset[12];
    u8 face;
    char line[1024];
    const std::string indent(size_t(depth) * 2, ' ');
    // The order of the tests matters: depth is checked before anything is read, and the tag is
    // looked up only once it has been read.
    if (depth > kMaxDepth || !r.U32(&tag) || !KnownClass(tag))
    {
        return false;
    }
    if (tag == 'KLFC')
    {
        return DumpFlareContainer(r, depth, indent, out);
    }
    // The ten transform floats are position (3), rotation (4) and scale (3), so transform[0] to
    // [2] printed below are the position. The repeated tag and the settings count are read to move
    // past them.
    if (!r.U32(&named) || !r.Str(&name) || !r.Str(&file) || !r.Floats(transform, 10) || !r.Floats(offset, 12) ||
        !r.Str(&properties) || !r.U32(&id) || !r.U32(&target) || !r.U32(&axis) || !r.U8(&face) || !r.U32(&inherit) ||
        !r.U32(&settings))
    {
        return false;
    }
    std::snprintf(line, sizeof line, "%s%s \"%s\" file \"%s\" id %u target %u at (%g %g %g)%s%s\n", indent.c_str(),
                  ActorTagText(tag).c_str(), name.c_str(), file.c_str(), id, target, transform[0], transform[1],
                  transform[2], properties.empty() ? "" : " properties ", properties.c_str());
    *out += line;
    if (IsEntity(tag))
    {
        u32 geometry, flags, count, bytes, channels;
        if (!r.U32(&geometry) || !r.U32(&flags) || !r.U32(&count) || !r.U32(&bytes))
            return false;
        std::snprintf(line, sizeof line, "%s  geometry 0x%08X flags 0x%X, %u setting(s)\n", indent.c_str(), geometry,
                      flags, count);
        *out += line;
        for (u32 i = 0; i < count; ++i)
        {
            u32 hash, type, words;
            if (!r.U32(&hash) || !r.U32(&type) || !r.U32(&words) || u64(words) * 4 > r.Left())
                return false;
            // The values are stepped over, not printed. The check above has made sure that they
            // are all present, so these reads cannot run out.
            for (u32 k = 0; k < words; ++k)
            {
                u32 word;
                r.U32(&word);
            }
        }
        if (!r.U32(&channels))
            return false;
    }
    else if (tag == 'KBON')
    {
        // Read to move the cursor to the child count; the bone offset is not printed.
        f32 m[12];
        if (!r.Floats(m, 12))
            return false;
    }
    else if (tag == 'KLBO')
    {
        f32 box[6];
        if (!r.Floats(box, 6))
            return false;
        std::snprintf(line, sizeof line, "%s  box (%g %g %g) half (%g %g %g)\n", indent.c_str(), box[0], box[1], box[2],
                      box[3], box[4], box[5]);
        *out += line;
    }
    else if (tag == 'KRNO')
    {
        f32 value;
        if (!r.F32(&value))
            return false;
    }
    else if (tag == 'KLIG' || tag == 'KLIT' || tag == 'CABO')
    {
        size_t used = 0;
        // Gets the raw bytes from the cursor on, not the reader, so it reports the length it used.
        // The cursor must then skip that much, or the child count would be read from inside the
        // record.
        if (!DumpLightOrAmbient(tag, r.Here(), r.Left(), r.IsBig(), indent, out, &used))
            return false;
        r.Skip(used);
    }
    if (!r.U32(&children) || u64(children) * 4 > r.Left())
    {
        return false;
    }
    for (u32 i = 0; i < children; ++i)
    {
        if (!DumpNode(r, depth + 1, out))
            return false;
    }
    return true;
}
} // namespace

// Appends bones and influences in document order, which is the order SkinRecord writes them in.
// Comments between the elements are passed over; an unknown element is an error.
bool ParseSkin(const pugi::xml_node& node, SSkin* out, std::string* error)
{
    out->m_Present = true;
    if (!CopyFloats(out->m_Bind, node.attribute("bind").as_string(), 12, "bind", error))
    {
        return false;
    }
    for (pugi::xml_node child : node.children())
    {
        const std::string kind = child.name();
        if (kind == "bone")
        {
            out->m_Bones.push_back(child.attribute("name").as_string());
        }
        else if (kind == "influence")
        {
            SInfluence influence;
            influence.m_First = ActorNumber(child.attribute("first"), 0);
            // Without the attribute both channels are 255, the mark for no channel. Numbers after
            // the second are ignored.
            const std::vector<f32> channels = ActorFloats(child.attribute("channels").as_string("255 255"));
            for (size_t i = 0; i < 2 && i < channels.size(); ++i)
                influence.m_Channels[i] = u8(channels[i]);
            influence.m_Values = ActorFloats(child.attribute("values").as_string());
            // Count defaults to the number of values. An influence without channels has no values
            // in the record, so there count can be given by itself, as in count="8".
            influence.m_Count = ActorNumber(child.attribute("count"), u32(influence.m_Values.size()));
            // One 0xFF channel is enough to drop the values. SkinRecord applies the same test when
            // writing, and the two must agree for the count check here to guard the record.
            const bool withValues = influence.m_Channels[0] != 0xFF && influence.m_Channels[1] != 0xFF;
            if (withValues && influence.m_Values.size() != influence.m_Count)
            {
                *error = "an influence with channels carries count values";
                return false;
            }
            out->m_Influences.push_back(influence);
        }
        else if (child.type() == pugi::node_element)
        {
            *error = "unknown element <" + kind + "> in a skin";
            return false;
        }
    }
    return true;
}

// Marks the actor as given, which makes WriteKwo use it instead of one built from the entity
// grids. Fewer than five counts leave the others at their defaults.
bool ParseActor(const pugi::xml_node& node, SActor* out, std::string* error)
{
    out->m_Given = true;
    out->m_Name = node.attribute("name").as_string();
    const std::vector<f32> counts = ActorFloats(node.attribute("counts").as_string());
    for (size_t i = 0; i < 5 && i < counts.size(); ++i)
    {
        out->m_Counts[i] = u32(counts[i]);
    }
    for (pugi::xml_node child : node.children("node"))
    {
        out->m_Nodes.emplace_back();
        if (!ParseNode(child, &out->m_Nodes.back(), 1, error))
            return false;
    }
    return true;
}

std::vector<u8> SkinRecord(const SSkin& skin, bool bigEndian)
{
    CActorWriter w(bigEndian);
    w.U32(u32(skin.m_Bones.size()));
    for (const std::string& bone : skin.m_Bones)
    {
        // Hash and text both come from the lower-case name, so "Spine" and "spine" give the same
        // bone entry.
        const std::string file = Lower(bone);
        w.U32(KCRC32String(file.c_str()));
        w.Str(file);
    }
    for (f32 v : skin.m_Bind)
        w.F32(v);
    w.U32(u32(skin.m_Influences.size()));
    for (const SInfluence& influence : skin.m_Influences)
    {
        w.U32(influence.m_First);
        w.U32(influence.m_Count);
        w.U8(influence.m_Channels[0]);
        w.U8(influence.m_Channels[1]);
        // The two channel bytes tell a reader whether values follow, so values must not be written
        // when either is 0xFF.
        if (influence.m_Channels[0] == 0xFF || influence.m_Channels[1] == 0xFF)
            continue;
        for (f32 v : influence.m_Values)
            w.F32(v);
    }
    return w.Bytes();
}

// Lays out the header word, the node tree under a root made here, and then the actor record with
// its name, file name, a zero word and the counts.
std::vector<u8> WriteKwo(const SScene& scene)
{
    const SActor actor = scene.m_Actor.m_Given ? scene.m_Actor : PlacementActor(scene);
    SNodeDesc root;
    root.m_Class = kRootTag;
    root.m_Name = actor.m_Name;
    root.m_File = Lower(actor.m_Name);
    // The actor's nodes become children of the root, which is why ParseActor numbers their depth
    // from 1.
    root.m_Children = actor.m_Nodes;
    CActorWriter w(scene.m_BigEndian);
    w.U32(kHeader);
    WriteNode(w, root);
    w.U32(kNamedTag);
    w.Str(actor.m_Name);
    w.Str(Lower(actor.m_Name));
    w.U32(0);
    for (u32 count : actor.m_Counts)
        w.U32(count);
    return w.Bytes();
}

// Walks the file in the order WriteKwo lays it down. The caller supplies the byte order, as it is
// not worked out from the data. On failure *out keeps the text of what was read so far.
bool DumpKwo(const u8* data, size_t size, bool bigEndian, std::string* out)
{
    CActorReader r(data, size, bigEndian);
    u32 header, named, root;
    std::string name, file;
    if (!r.U32(&header))
    {
        return false;
    }
    char line[512];
    std::snprintf(line, sizeof line, "header %u\n", header);
    *out += line;
    // The reads run left to right and stop at the first failure, so the actor record is not tried
    // after a broken tree.
    if (!DumpNode(r, 0, out) || !r.U32(&named) || !r.Str(&name) || !r.Str(&file) || !r.U32(&root))
    {
        return false;
    }
    u32 counts[5];
    for (u32& c : counts)
    {
        if (!r.U32(&c))
            return false;
    }
    std::snprintf(line, sizeof line, "actor \"%s\" counts %u %u %u %u %u\n", name.c_str(), counts[0], counts[1],
                  counts[2], counts[3], counts[4]);
    *out += line;
    // Extra bytes are reported but do not make the dump fail, since the whole actor has been read
    // by then.
    if (r.Left() != 0)
    {
        std::snprintf(line, sizeof line, "%zu trailing byte(s)\n", r.Left());
        *out += line;
    }
    return true;
}

} // namespace JxScene
