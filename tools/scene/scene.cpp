/*
 * Turns a scene description in XML into a binary geometry bank and a text list of placed entities,
 * and prints such a bank in readable form. ParseScene fills an SScene, generating vertices and
 * indices for the simple shapes as it goes; WriteGeo then writes three sections in fixed order,
 * meshes, materials and face trees, which DumpGeo walks in the same order. The vertex layout rests
 * on one element table shared by the stride, offset and packing functions. Names that refer to
 * other resources are stored as checksums from ResourceKey. Record headers follow the chosen byte
 * order, while packed vertex, index and sequence data go in as they lie in memory.
 */
#include "scene/scene.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include <pugixml.hpp>

namespace JxScene
{

namespace
{
// The vertex elements in layout order, with their sizes.
struct SElement
{
    u32 m_Bit;
    u32 m_Size;
};
// Rows stand in layout order, not in order of their bits, and VertexStride, ElementOffset and
// PackVertices all walk them, so moving a row changes each of them together. Format 0x37 gives
// offsets 0, 12, 24, 28 and 36 and a stride of 44.
constexpr SElement kElements[] = {
    {0x1, 12},       {0x8000, 4},     {0x800000, 16},  {0x2, 12},       {0x10000, 4},  {0x2000, 12}, {0x20000, 4},
    {0x4000, 12},    {0x40000, 4},    {0x4, 4},        {0x8, 4},        {0x10, 8},     {0x80000, 4}, {0x20, 8},
    {0x100000, 4},   {0x40, 8},       {0x200000, 4},   {0x80, 8},       {0x400000, 4}, {0x800, 12},  {0x1000, 4},
    {0x1000000, 16}, {0x2000000, 16}, {0x4000000, 16}, {0x8000000, 16},
};
// A vertex buffer in one of these formats uses the format number itself as its class tag. Any
// other goes out under kTagFlexible with the format in an extra head; see VertexRecord.
constexpr u32 kFixedFormats[] = {0x37, 0x1817, 0x6037, 0x7837, 0x35, 0x15};
constexpr u32 kTagFaces = 'KFBU';
constexpr u32 kTagSequences = 'KSEQ';
constexpr u32 kTagFlexible = 'VBFL';
constexpr u32 kTagFaceTree = 'GMFT';
constexpr u32 kPlatform = 'X86';
constexpr u32 kTableSize = 8192;

// Collects bytes in the chosen order. Values are swapped for big-endian output and copied as they
// are otherwise, which assumes a little-endian host. Raw and Append never swap, so what they
// receive must already have its final form.
class CWriter
{
public:
    explicit CWriter(bool big) : m_Big(big) {}
    void U8(u8 v) { m_Bytes.push_back(v); }
    void U16(u16 v)
    {
        if (m_Big)
            v = u16((v >> 8) | (v << 8));
        Raw(&v, 2);
    }
    void U32(u32 v)
    {
        // Reverses the four bytes: 0x11223344 becomes 0x44332211.
        if (m_Big)
            v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
        Raw(&v, 4);
    }
    void F32(f32 f)
    {
        u32 v;
        std::memcpy(&v, &f, 4);
        // Going through U32 gives floats the same byte swap as integers.
        U32(v);
    }
    void Str(const std::string& s)
    {
        U32(u32(s.size()));
        Raw(s.data(), s.size());
    }
    void Raw(const void* data, size_t size)
    {
        const u8* b = static_cast<const u8*>(data);
        m_Bytes.insert(m_Bytes.end(), b, b + size);
    }
    void Append(const std::vector<u8>& other) { m_Bytes.insert(m_Bytes.end(), other.begin(), other.end()); }
    std::vector<u8>& Bytes() { return m_Bytes; }
    // Lets BufferRecord and VertexRecord build a nested piece in the same byte order as the writer
    // it will be appended to.
    bool IsBig() const { return m_Big; }

private:
    bool m_Big;
    std::vector<u8> m_Bytes;
};

// Converts a float to 16 bits with 5 exponent and 10 mantissa bits, dropping the excess mantissa
// without rounding. 1.0 becomes 0x3C00 and 1.5 becomes 0x3E00.
u16 Half(f32 value)
{
    u32 bits;
    std::memcpy(&bits, &value, 4);
    const u32 sign = (bits >> 16) & 0x8000u;
    const s32 exponent = s32((bits >> 23) & 0xFF) - 127 + 15;
    // Magnitudes below 2^-14 have no normal half form and turn into a zero that keeps its sign.
    if (exponent <= 0)
        return u16(sign);
    // Anything too large, infinity included, becomes the largest finite half, 65504, with its
    // sign.
    if (exponent >= 31)
        return u16(sign | 0x7BFF);
    return u16(sign | (u32(exponent) << 10) | ((bits >> 13) & 0x3FF));
}

// Packs a signed direction in 11, 11 and 10 bits. The masks cut the two's complement form to its
// field, so -1 on the first axis is -1023 and is stored as 0x401; (0, 0, -1) gives 0x80400000. The
// clamp keeps each part inside its field.
u32 Packed111110(const f32 v[3])
{
    auto clamp = [](f32 x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); };
    const s32 x = s32(clamp(v[0]) * 1023.0f), y = s32(clamp(v[1]) * 1023.0f), z = s32(clamp(v[2]) * 511.0f);
    return (u32(x) & 0x7FFu) | ((u32(y) & 0x7FFu) << 11) | ((u32(z) & 0x3FFu) << 22);
}

void Put(std::vector<u8>& out, const void* data, size_t size)
{
    const u8* b = static_cast<const u8*>(data);
    out.insert(out.end(), b, b + size);
}

// Stops at the first token that is not a number and reports nothing. Callers fill in their own
// default for each number that is missing.
std::vector<f32> Floats(const char* text)
{
    std::vector<f32> values;
    std::istringstream in(text != nullptr ? text : "");
    f32 v;
    while (in >> v)
    {
        values.push_back(v);
    }
    return values;
}

// Accepts decimal, 0x and leading-0 octal notation. The fallback is for a missing attribute only;
// text that is not a number reads as 0.
u32 Number(const pugi::xml_attribute& a, u32 fallback)
{
    return a ? u32(std::strtoul(a.as_string(), nullptr, 0)) : fallback;
}

u32 Tag(const std::string& text)
{
    u32 tag = 0;
    for (char c : text)
    {
        tag = (tag << 8) | u8(c);
    }
    return tag;
}

// A short list changes just the leading components and leaves the rest at their previous values,
// and surplus numbers are ignored. p="1 2" therefore sets two coordinates and is no error.
void Copy(f32* to, const std::vector<f32>& from, size_t count)
{
    for (size_t i = 0; i < count && i < from.size(); ++i)
    {
        to[i] = from[i];
    }
}

// Adds four corners around the origin and two triangles that share the diagonal from corner 0 to
// corner 2. With xz the quad lies flat with its normal along +y, otherwise it stands in the xy
// plane facing -z.
void Quad(SMesh& mesh, f32 w, f32 h, bool xz)
{
    const f32 x = w / 2, y = h / 2;
    const f32 corners[4][2] = {{-x, y}, {x, y}, {x, -y}, {-x, -y}};
    const f32 uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Indices are relative to the vertices already in the mesh, so several shapes can be put into
    // one. The 16-bit sum could wrap for a huge mesh, but ParseMesh refuses anything above 65535
    // vertices once all shapes are in.
    const u16 base = u16(mesh.m_Vertices.size());
    for (u32 i = 0; i < 4; ++i)
    {
        SVertex v;
        v.m_Position[0] = corners[i][0];
        if (xz)
        {
            v.m_Position[2] = corners[i][1];
            v.m_Normal[1] = 1;
            v.m_Normal[2] = 0;
        }
        else
        {
            v.m_Position[1] = corners[i][1];
            v.m_Normal[2] = -1;
        }
        std::memcpy(v.m_Uv[0], uvs[i], sizeof uvs[i]);
        std::memcpy(v.m_Uv[1], uvs[i], sizeof uvs[i]);
        mesh.m_Vertices.push_back(v);
    }
    for (u16 i : {0, 1, 2, 0, 2, 3})
    {
        mesh.m_Indices.push_back(u16(base + i));
    }
}

// Each of the six faces gets four vertices of its own, 24 in all with 36 indices, because corners
// shared between faces could not carry a separate flat normal for each.
void Box(SMesh& mesh, f32 sx, f32 sy, f32 sz)
{
    const f32 h[3] = {sx / 2, sy / 2, sz / 2};
    for (u32 axis = 0; axis < 3; ++axis)
    {
        for (int side = -1; side <= 1; side += 2)
        {
            // The other two axes in cyclic order: for axis 1 they are 2 and 0.
            const u32 u = (axis + 1) % 3, w = (axis + 2) % 3;
            const u16 base = u16(mesh.m_Vertices.size());
            const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (u32 i = 0; i < 4; ++i)
            {
                SVertex v;
                v.m_Normal[0] = v.m_Normal[1] = v.m_Normal[2] = 0;
                v.m_Normal[axis] = f32(side);
                v.m_Position[axis] = h[axis] * f32(side);
                // Multiplying by side mirrors the face on the negative side. Without it the
                // triangles there would wind the other way relative to their normal than those on
                // the positive side.
                v.m_Position[u] = h[u] * corners[i][0] * f32(side);
                v.m_Position[w] = h[w] * corners[i][1];
                v.m_Uv[0][0] = corners[i][0] * 0.5f + 0.5f;
                v.m_Uv[0][1] = corners[i][1] * 0.5f + 0.5f;
                mesh.m_Vertices.push_back(v);
            }
            for (u16 i : {0, 1, 2, 0, 2, 3})
            {
                mesh.m_Indices.push_back(u16(base + i));
            }
        }
    }
}

// Makes a flat grid in the xz plane centred on the origin, with (nx + 1) * (nz + 1) vertices
// stored row by row. A grid of 2 by 1 cells has 6 vertices and 4 triangles. Both cell counts must
// be at least 1, as they are divided by.
void Grid(SMesh& mesh, u32 nx, u32 nz, f32 w, f32 d)
{
    const u16 base = u16(mesh.m_Vertices.size());
    for (u32 k = 0; k <= nz; ++k)
    {
        for (u32 j = 0; j <= nx; ++j)
        {
            SVertex v;
            v.m_Position[0] = -w / 2 + w * f32(j) / f32(nx);
            v.m_Position[2] = -d / 2 + d * f32(k) / f32(nz);
            v.m_Normal[1] = 1;
            v.m_Normal[2] = 0;
            v.m_Uv[0][0] = f32(j) / f32(nx);
            v.m_Uv[0][1] = f32(k) / f32(nz);
            mesh.m_Vertices.push_back(v);
        }
    }
    for (u32 k = 0; k < nz; ++k)
    {
        for (u32 j = 0; j < nx; ++j)
        {
            // The corners of one cell: a and b in this row, c and e in the next. With nx = 2, the
            // second cell of the first row has a = 1, b = 2, c = 4, e = 5 on top of base.
            const u16 a = u16(base + k * (nx + 1) + j), b = u16(a + 1), c = u16(a + nx + 1), e = u16(c + 1);
            for (u16 i : {a, c, e, a, e, b})
                mesh.m_Indices.push_back(i);
        }
    }
}

// Makes a sphere of radius 1 with its poles on the z axis, stored column by column with stacks + 1
// vertices each. The default 8 slices and 6 stacks give 9 * 7 = 63 vertices and 96 triangles.
void Sphere(SMesh& mesh, u32 slices, u32 stacks)
{
    const f32 pi = 3.14159265358979f;
    const u16 base = u16(mesh.m_Vertices.size());
    // The column at j = slices repeats the position of the first one, up to rounding. That lets
    // the index loop always use column j + 1 without wrapping round.
    for (u32 j = 0; j <= slices; ++j)
    {
        for (u32 k = 0; k <= stacks; ++k)
        {
            const f32 theta = 2 * pi * f32(j) / f32(slices), phi = pi * f32(k) / f32(stacks) - pi / 2;
            SVertex v;
            const f32 p[3] = {std::cos(phi) * std::cos(theta), std::cos(phi) * std::sin(theta), std::sin(phi)};
            std::memcpy(v.m_Position, p, sizeof p);
            // On a unit sphere around the origin the position is also the outward normal.
            std::memcpy(v.m_Normal, p, sizeof p);
            mesh.m_Vertices.push_back(v);
        }
    }
    for (u32 j = 0; j < slices; ++j)
    {
        for (u32 k = 0; k < stacks; ++k)
        {
            const u16 a = u16(base + j * (stacks + 1) + k), b = u16(base + (j + 1) * (stacks + 1) + k);
            for (u16 i : {a, b, u16(b + 1), a, u16(b + 1), u16(a + 1)})
                mesh.m_Indices.push_back(i);
        }
    }
}

// Reads the attributes first and then the children in document order, each shape or vertex adding
// to the same vertex and index lists. The checks on the totals come last. On failure the mesh is
// left partly filled and the error names the cause.
bool ParseMesh(const pugi::xml_node& node, SMesh& mesh, std::string* error)
{
    mesh.m_Name = node.attribute("name").as_string();
    if (mesh.m_Name.empty() || mesh.m_Name.size() > 255)
    {
        *error = "a mesh needs a name of 1 to 255 bytes";
        return false;
    }
    const std::string cls = node.attribute("class").as_string("GMES");
    // Tag would quietly drop the front of a longer text, so the length is fixed at four before it
    // is called.
    if (cls.size() != 4)
    {
        *error = "class tags have four letters";
        return false;
    }
    mesh.m_ClassTag = Tag(cls);
    mesh.m_Format = Number(node.attribute("format"), 0x37);
    mesh.m_InstanceFormat = Number(node.attribute("instance"), 0);
    mesh.m_ClassWord = Number(node.attribute("classword"), 0);
    mesh.m_UserWord = Number(node.attribute("userword"), 0);
    mesh.m_Alpha = u8(Number(node.attribute("alpha"), 0) != 0);
    mesh.m_Scale = node.attribute("scale").as_float(1.0f);
    mesh.m_Margin = node.attribute("margin").as_float(0.0f);
    mesh.m_VertexSource = node.attribute("vertexsource").as_string();
    mesh.m_FaceSource = node.attribute("facesource").as_string();
    mesh.m_Share = node.attribute("share").as_bool(true);
    // The blob is a list of hexadecimal bytes separated by blanks, so "0A ff" gives 10 and 255.
    // The temporary list made by the lambda lives until the loop ends.
    for (const std::string& byte :
         [&]
         {
             std::vector<std::string> words;
             std::istringstream in(node.attribute("blob").as_string());
             std::string w;
             while (in >> w)
                 words.push_back(w);
             return words;
         }())
    {
        mesh.m_Blob.push_back(u8(std::strtoul(byte.c_str(), nullptr, 16)));
    }
    // Format 0 is let through; any other format must include positions.
    if ((mesh.m_Format & 1) == 0 && mesh.m_Format != 0)
    {
        *error = "mesh " + mesh.m_Name + ": vertex formats need positions (bit 0x1)";
        return false;
    }
    for (pugi::xml_node child : node.children())
    {
        const std::string kind = child.name();
        const std::vector<f32> size = Floats(child.attribute("size").as_string());
        if (kind == "quad")
            Quad(mesh, size.size() > 0 ? size[0] : 1, size.size() > 1 ? size[1] : 1,
                 std::string(child.attribute("plane").as_string("xy")) == "xz");
        else if (kind == "box")
            Box(mesh, size.size() > 0 ? size[0] : 1, size.size() > 1 ? size[1] : 1, size.size() > 2 ? size[2] : 1);
        else if (kind == "grid")
        {
            const std::vector<f32> cells = Floats(child.attribute("cells").as_string("1 1"));
            // Grid divides by the cell counts, so values below 1 are raised to 1 here and
            // fractions are cut by the cast.
            const u32 nx = cells.size() > 0 ? u32(std::max(1.0f, cells[0])) : 1;
            const u32 nz = cells.size() > 1 ? u32(std::max(1.0f, cells[1])) : 1;
            Grid(mesh, nx, nz, size.size() > 0 ? size[0] : 1, size.size() > 1 ? size[1] : 1);
        }
        else if (kind == "sphere")
            Sphere(mesh, std::max(3u, child.attribute("slices").as_uint(8)),
                   std::max(2u, child.attribute("stacks").as_uint(6)));
        else if (kind == "vertex")
        {
            // What a vertex leaves out gets a usable frame: normal +z, tangent +x, binormal +y,
            // all colour bits set, and the full weight on the first bone.
            SVertex v;
            Copy(v.m_Position, Floats(child.attribute("p").as_string()), 3);
            Copy(v.m_Normal, Floats(child.attribute("n").as_string("0 0 1")), 3);
            Copy(v.m_Tangent, Floats(child.attribute("t").as_string("1 0 0")), 3);
            Copy(v.m_Binormal, Floats(child.attribute("b").as_string("0 1 0")), 3);
            v.m_Colour = Number(child.attribute("c"), 0xFFFFFFFFu);
            Copy(v.m_Uv[0], Floats(child.attribute("uv0").as_string()), 2);
            Copy(v.m_Uv[1], Floats(child.attribute("uv1").as_string()), 2);
            Copy(v.m_Weights, Floats(child.attribute("w").as_string("1 0 0")), 3);
            const std::vector<f32> bones = Floats(child.attribute("bones").as_string());
            for (size_t i = 0; i < 4 && i < bones.size(); ++i)
                v.m_Bones[i] = u8(bones[i]);
            mesh.m_Vertices.push_back(v);
        }
        else if (kind == "faces")
        {
            // These indices count from the start of the mesh, with no base added, so vertices of
            // shapes listed earlier have to be counted in. A float holds each whole number up to
            // 65535 exactly, so reading them as floats loses nothing.
            for (f32 i : Floats(child.text().as_string()))
                mesh.m_Indices.push_back(u16(i));
        }
        else if (kind == "sequence")
        {
            SSequence s;
            s.m_Material = child.attribute("material").as_string();
            s.m_ListFirst = child.attribute("first").as_uint(0);
            s.m_ListCount = child.attribute("count").as_uint(0);
            s.m_StripFirst = child.attribute("stripfirst").as_uint(0);
            s.m_StripCount = child.attribute("stripcount").as_uint(0);
            mesh.m_Sequences.push_back(s);
        }
        else if (kind == "secondary")
            mesh.m_Secondary = true;
        else if (kind == "skin")
        {
            if (!ParseSkin(child, &mesh.m_Skin, error))
                return false;
        }
        else if (kind == "facetree")
        {
            mesh.m_FaceTree = true;
            const std::vector<f32> pad = Floats(child.attribute("pad").as_string("0 0 0"));
            for (size_t i = 0; i < 3 && i < pad.size(); ++i)
                mesh.m_TreePad[i] = u8(pad[i]);
        }
        else if (child.type() == pugi::node_element)
        {
            *error = "mesh " + mesh.m_Name + ": unknown element <" + kind + ">";
            return false;
        }
    }
    // Tested after all children are read, because shapes and vertex elements add up. At most 65535
    // vertices keeps each vertex number within the 16-bit indices.
    if (mesh.m_Vertices.size() > 65535 || mesh.m_Indices.size() % 3 != 0)
    {
        *error = "mesh " + mesh.m_Name + ": at most 65535 vertices, and faces of three indices";
        return false;
    }
    // Faces without an explicit sequence get one that covers them all, counted in triangles: a
    // single quad with 6 indices gives a list count of 2. No material is set on it.
    if (mesh.m_Sequences.empty() && !mesh.m_Indices.empty())
    {
        SSequence s;
        s.m_ListCount = u32(mesh.m_Indices.size() / 3);
        mesh.m_Sequences.push_back(s);
    }
    return true;
}

// The buffer record: u32 content CRC, u32 payload size, u32 class tag,
// then the payload (the class tag again and the raw form).
void BufferRecord(CWriter& w, u32 tag, const std::vector<u8>& head, u32 count, const std::vector<u8>& raw, bool share)
{
    // The payload is built aside because its size has to be written before it.
    CWriter payload(w.IsBig());
    payload.U32(tag);
    payload.Append(head);
    payload.U32(count);
    payload.Raw(raw.data(), raw.size());
    // The checksum covers the raw data alone, not the head or the count. As that data is not
    // byte-swapped, the same buffer has the same checksum in both byte orders. A mesh that is not
    // shared writes 0.
    w.U32(share ? KCRC32Buffer(raw.data(), u32(raw.size())) : 0);
    w.U32(u32(payload.Bytes().size()));
    w.U32(tag);
    w.Append(payload.Bytes());
}

// A listed format needs no head, since its class tag already is the format: 0x37 goes out under
// tag 0x37. An unlisted one such as 0x1 goes out as kTagFlexible, with the format and a zero word
// ahead of the vertex count.
void VertexRecord(CWriter& w, const SMesh& mesh)
{
    const std::vector<u8> raw = PackVertices(mesh.m_Vertices, mesh.m_Format);
    const bool fixed =
        std::find(std::begin(kFixedFormats), std::end(kFixedFormats), mesh.m_Format) != std::end(kFixedFormats);
    if (fixed)
    {
        BufferRecord(w, mesh.m_Format, {}, u32(mesh.m_Vertices.size()), raw, mesh.m_Share);
        return;
    }
    CWriter head(w.IsBig());
    head.U32(mesh.m_Format);
    head.U32(0);
    BufferRecord(w, kTagFlexible, head.Bytes(), u32(mesh.m_Vertices.size()), raw, mesh.m_Share);
}

// The count is in triangles and the data in 16-bit indices: 6 indices give a count of 2 and 12
// bytes.
void FaceRecord(CWriter& w, const SMesh& mesh)
{
    std::vector<u8> raw(mesh.m_Indices.size() * 2);
    std::memcpy(raw.data(), mesh.m_Indices.data(), raw.size());
    BufferRecord(w, kTagFaces, {}, u32(mesh.m_Indices.size() / 3), raw, mesh.m_Share);
}

void SequenceRecord(CWriter& w, const SMesh& mesh)
{
    std::vector<u8> raw;
    for (const SSequence& s : mesh.m_Sequences)
    {
        // Each sequence is five words, 20 bytes, with the two firsts ahead of the two counts. This
        // is not the order in which ParseMesh fills them, so take care when adding a field. A
        // sequence without a material stores key 0.
        const u32 words[5] = {s.m_StripFirst, s.m_ListFirst, s.m_StripCount, s.m_ListCount,
                              s.m_Material.empty() ? 0u : ResourceKey(s.m_Material)};
        Put(raw, words, sizeof words);
    }
    BufferRecord(w, kTagSequences, {}, u32(mesh.m_Sequences.size()), raw, mesh.m_Share);
}

// Main or secondary entries: vertices, instances, faces, sequences, each a
// marker (the entry's place in the record) and its record, or 0.
void BufferSet(CWriter& w, const SMesh& mesh, u32 firstMarker)
{
    // A mesh that names a vertex or face source writes no buffer of its own for it, even if it has
    // the data, and the main set stores the key of the source instead.
    const bool vertices = mesh.m_VertexSource.empty() && !mesh.m_Vertices.empty();
    const bool faces = mesh.m_FaceSource.empty() && !mesh.m_Indices.empty();
    w.U32(vertices ? firstMarker : 0);
    if (vertices)
        VertexRecord(w, mesh);
    // Source keys belong to the main set only, and firstMarker == 1 is how that set is recognised.
    // The main markers are 1, 3 and 4 and the secondary ones 5, 7 and 8; the instance entry in
    // between is always 0.
    if (firstMarker == 1)
        w.U32(mesh.m_VertexSource.empty() ? 0 : ResourceKey(mesh.m_VertexSource));
    w.U32(0); // no instance buffer
    w.U32(faces ? firstMarker + 2 : 0);
    if (faces)
        FaceRecord(w, mesh);
    if (firstMarker == 1)
        w.U32(mesh.m_FaceSource.empty() ? 0 : ResourceKey(mesh.m_FaceSource));
    w.U32(mesh.m_Sequences.empty() ? 0 : firstMarker + 3);
    if (!mesh.m_Sequences.empty())
        SequenceRecord(w, mesh);
}

// Writes the class word, one or two buffer sets, the user word, the bounding box, the settings and
// the blob. A secondary set is built from the same mesh data as the main one and differs in its
// markers and its lack of source keys.
std::vector<u8> MeshRecord(const SMesh& mesh, bool big)
{
    CWriter w(big);
    w.U32(mesh.m_ClassWord);
    BufferSet(w, mesh, 1);
    w.U32(mesh.m_Secondary ? 1 : 0);
    if (mesh.m_Secondary)
        BufferSet(w, mesh, 5);
    w.U32(mesh.m_UserWord);
    f32 lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < mesh.m_Vertices.size(); ++i)
    {
        for (u32 a = 0; a < 3; ++a)
        {
            const f32 p = mesh.m_Vertices[i].m_Position[a];
            // The first vertex replaces the zeros. Otherwise the origin would always be part of
            // the box, even for a mesh far away from it.
            lo[a] = i == 0 ? p : std::min(lo[a], p);
            hi[a] = i == 0 ? p : std::max(hi[a], p);
        }
    }
    // The box is stored as centre and half size: x from -1 to 3 gives 1 and 2. A mesh without
    // vertices gets centre 0 and half size 1.
    for (u32 a = 0; a < 3; ++a)
        w.F32((lo[a] + hi[a]) / 2);
    for (u32 a = 0; a < 3; ++a)
        w.F32(mesh.m_Vertices.empty() ? 1.0f : (hi[a] - lo[a]) / 2);
    w.U8(mesh.m_Alpha);
    w.F32(mesh.m_Scale);
    w.F32(mesh.m_Margin);
    w.U32(u32(mesh.m_Blob.size()));
    w.U32(kPlatform);
    w.Raw(mesh.m_Blob.data(), mesh.m_Blob.size());
    return w.Bytes();
}

// Gives all records the same tag. WriteGeo writes its mesh section by hand because there each
// record has a tag of its own.
void Section(CWriter& w, const std::vector<std::pair<std::string, std::vector<u8>>>& records, u32 tag)
{
    w.U32(kTableSize);
    w.U32(u32(records.size()));
    for (const auto& r : records)
    {
        w.Str(r.first);
        w.U32(tag == 0 ? 0 : tag);
        w.U32(u32(r.second.size()));
        w.Append(r.second);
    }
}

// Splits the faces of a mesh into a binary tree of boxes. Build fills m_Nodes and moves the faces
// into m_Faces leaf by leaf, so each leaf owns one unbroken run. The vertices are held by
// reference and must outlive the builder.
struct STreeBuilder
{
    const std::vector<SVertex>& m_Vertices;
    // Three vertex indices and then the number of the face in the original list, which is the only
    // link back once the faces have been reordered.
    std::vector<std::array<u16, 4>> m_Faces;
    struct SNode
    {
        f32 m_Centre[3], m_Half[3];
        u8 m_Leaf;
        // In a leaf these are the first face in m_Faces and the number of faces. In an inner node
        // they are the indices of its two children.
        u16 m_First, m_Second;
    };
    std::vector<SNode> m_Nodes;

    f32 Coord(const std::array<u16, 4>& f, u32 corner, u32 axis) const
    {
        return m_Vertices[f[corner]].m_Position[axis];
    }

    // The node must already exist in m_Nodes. It is passed by index because adding children can
    // move the array and would leave a reference dangling.
    void Build(u32 node, std::vector<std::array<u16, 4>> faces, u32 depth)
    {
        f32 lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const auto& f : faces)
            for (u32 c = 0; c < 3; ++c)
                for (u32 a = 0; a < 3; ++a)
                {
                    lo[a] = std::min(lo[a], Coord(f, c, a));
                    hi[a] = std::max(hi[a], Coord(f, c, a));
                }
        for (u32 a = 0; a < 3; ++a)
        {
            m_Nodes[node].m_Centre[a] = faces.empty() ? 0 : (lo[a] + hi[a]) / 2;
            // A node without faces gets a negative half size, so it differs from the box of a
            // single point, whose half size is 0.
            m_Nodes[node].m_Half[a] = faces.empty() ? -1.7014117e38f : (hi[a] - lo[a]) / 2;
        }
        auto leaf = [&]()
        {
            m_Nodes[node].m_Leaf = 1;
            m_Nodes[node].m_First = u16(m_Faces.size());
            m_Nodes[node].m_Second = u16(faces.size());
            m_Faces.insert(m_Faces.end(), faces.begin(), faces.end());
        };
        // Stops at 10 faces, at depth 48, or when two more nodes would exceed 32768. The last
        // limit keeps the child indices within their 16 bits.
        if (faces.size() <= 10 || depth >= 48 || m_Nodes.size() + 2 > 32768)
            return leaf();
        u32 axis = 0;
        f64 best = -1, split = 0;
        // Picks the axis on which the face centres are spread most widely and splits at their
        // mean. Because best starts at -1, axis 0 is accepted even with no spread at all, and on a
        // tie the earlier axis stays.
        for (u32 a = 0; a < 3; ++a)
        {
            f64 mean = 0;
            for (const auto& f : faces)
                mean += f64(Coord(f, 0, a)) + Coord(f, 1, a) + Coord(f, 2, a);
            // The sum holds three corners per face, hence the factor 3, which makes this the mean
            // of the face centres.
            mean /= 3.0 * f64(faces.size());
            f64 spread = 0;
            for (const auto& f : faces)
            {
                const f64 c = (f64(Coord(f, 0, a)) + Coord(f, 1, a) + Coord(f, 2, a)) / 3 - mean;
                spread += c * c;
            }
            if (spread > best)
            {
                best = spread;
                axis = a;
                split = mean;
            }
        }
        std::vector<std::array<u16, 4>> below, above;
        // A face goes wholly to one side by its centre, so the boxes of the children may overlap.
        // Eleven faces with centres at 0 to 10 split at 5 into five below and six above.
        for (const auto& f : faces)
        {
            const f64 c = (f64(Coord(f, 0, axis)) + Coord(f, 1, axis) + Coord(f, 2, axis)) / 3;
            (c < split ? below : above).push_back(f);
        }
        // When all centres coincide, one side stays empty and splitting again would change
        // nothing, so the node becomes a leaf however many faces it has.
        if (below.empty() || above.empty())
            return leaf();
        // Both children are added before either is built, which keeps them next to each other;
        // grandchildren follow later in the array.
        const u16 first = u16(m_Nodes.size());
        m_Nodes.push_back(SNode{});
        m_Nodes.push_back(SNode{});
        m_Nodes[node].m_Leaf = 0;
        m_Nodes[node].m_First = first;
        m_Nodes[node].m_Second = u16(first + 1);
        Build(first, std::move(below), depth + 1);
        Build(first + 1, std::move(above), depth + 1);
    }
};
} // namespace

// Names that differ in case, slash direction or extension give the same key: "Textures\Wall.dds"
// and "textures/wall" are both hashed as the latter. An empty name gives 0, the value also written
// where there is no reference.
u32 ResourceKey(const std::string& name)
{
    std::string path;
    for (char c : name)
    {
        path += c == '\\' ? '/' : char(std::tolower(u8(c)));
    }
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // The dot counts as an extension only after the last slash, so "maps.v2/crate" is kept whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    {
        path.resize(dot);
    }
    return path.empty() ? 0 : KCRC32String(path.c_str());
}

// Bits that have no row in the table add nothing.
u32 VertexStride(u32 format)
{
    u32 stride = 0;
    for (const SElement& e : kElements)
    {
        stride += (format & e.m_Bit) != 0 ? e.m_Size : 0;
    }
    return stride;
}

// Adds up the sizes of the present elements ahead of the one asked for: element 0x10 in format
// 0x37 starts at 12 + 12 + 4 = 28. The result is -1 if the format lacks the element. The element
// must be a single bit, since a combination matches no row.
s32 ElementOffset(u32 format, u32 element)
{
    u32 offset = 0;
    for (const SElement& e : kElements)
    {
        if (e.m_Bit == element)
            return (format & element) != 0 ? s32(offset) : -1;
        offset += (format & e.m_Bit) != 0 ? e.m_Size : 0;
    }
    return -1;
}

// Writes the elements of each vertex one after another in table order. Each case must add exactly
// the size its row gives, or the data no longer fits VertexStride and ElementOffset.
std::vector<u8> PackVertices(const std::vector<SVertex>& vertices, u32 format)
{
    std::vector<u8> out;
    out.reserve(vertices.size() * VertexStride(format));
    for (const SVertex& v : vertices)
    {
        for (const SElement& e : kElements)
        {
            if ((format & e.m_Bit) == 0)
                continue;
            const f32 zero[4] = {0, 0, 0, 0};
            const f32 positionT[4] = {v.m_Position[0], v.m_Position[1], v.m_Position[2], 1};
            switch (e.m_Bit)
            {
            case 0x1:
                Put(out, v.m_Position, 12);
                break;
            case 0x8000:
                Put(out, zero, 4);
                break;
            case 0x800000:
                Put(out, positionT, 16);
                break;
            case 0x2:
                Put(out, v.m_Normal, 12);
                break;
            case 0x2000:
                Put(out, v.m_Tangent, 12);
                break;
            case 0x4000:
                Put(out, v.m_Binormal, 12);
                break;
            case 0x4:
            case 0x8:
                Put(out, &v.m_Colour, 4);
                break;
            case 0x800:
                Put(out, v.m_Weights, 12);
                break;
            case 0x1000:
                Put(out, v.m_Bones, 4);
                break;
            case 0x10000:
            case 0x20000:
            case 0x40000:
            {
                // The three packed forms share one path, and the bit decides whether normal,
                // tangent or binormal is packed.
                const f32* vector = e.m_Bit == 0x10000 ? v.m_Normal : (e.m_Bit == 0x20000 ? v.m_Tangent : v.m_Binormal);
                const u32 word = Packed111110(vector);
                Put(out, &word, 4);
                break;
            }
            case 0x10:
            case 0x20:
            case 0x40:
            case 0x80:
            {
                const u32 set = e.m_Bit == 0x10 ? 0 : (e.m_Bit == 0x20 ? 1 : (e.m_Bit == 0x40 ? 2 : 3));
                Put(out, v.m_Uv[set], 8);
                break;
            }
            case 0x80000:
            case 0x100000:
            case 0x200000:
            case 0x400000:
            {
                const u32 set = e.m_Bit == 0x80000 ? 0 : (e.m_Bit == 0x100000 ? 1 : (e.m_Bit == 0x200000 ? 2 : 3));
                // Two halves fill the 4 bytes of the row, half of what the plain float pair takes.
                const u16 halves[2] = {Half(v.m_Uv[set][0]), Half(v.m_Uv[set][1])};
                Put(out, halves, 4);
                break;
            }
            default:
                // Takes in the rows without a case of their own, which are all 16 bytes long. A
                // new row of another size needs its own case.
                Put(out, zero, 16);
                break; // instance elements
            }
        }
    }
    return out;
}

std::vector<u8> BuildFaceTreeRecord(const std::vector<SVertex>& vertices, const std::vector<u16>& indices,
                                    const u8 pad[3], bool bigEndian)
{
    STreeBuilder builder{vertices, {}, {}};
    std::vector<std::array<u16, 4>> faces;
    // Works in whole triangles, so one or two indices left at the end are ignored.
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
    {
        faces.push_back({indices[i], indices[i + 1], indices[i + 2], u16(i / 3)});
    }
    // The root has to be in place before Build is called. A mesh without faces ends up with this
    // one node as a leaf of 0 faces.
    builder.m_Nodes.push_back(STreeBuilder::SNode{});
    builder.Build(0, faces, 0);
    CWriter w(bigEndian);
    w.U32(u32(builder.m_Nodes.size()));
    for (const auto& n : builder.m_Nodes)
    {
        for (f32 c : n.m_Centre)
            w.F32(c);
        for (f32 h : n.m_Half)
            w.F32(h);
        w.U8(n.m_Leaf);
        // The three pad bytes follow the one-byte leaf flag, which makes a node 24 + 4 + 4 = 32
        // bytes.
        w.Raw(pad, 3);
        w.U16(n.m_First);
        w.U16(n.m_Second);
    }
    w.U32(u32(vertices.size()));
    for (const SVertex& v : vertices)
        for (f32 c : v.m_Position)
            w.F32(c);
    w.U32(u32(builder.m_Faces.size()));
    for (const auto& f : builder.m_Faces)
        for (u16 i : f)
            w.U16(i);
    return w.Bytes();
}

// Nothing in out is touched until the XML has been read and has a scene element. After that it is
// reset, and an error further on leaves the part read so far in it, so callers must not use it
// when the result is false.
bool ParseScene(const std::string& xml, SScene* out, std::string* error)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    pugi::xml_node root = doc.child("scene");
    if (!parsed || !root)
    {
        *error = parsed ? "no <scene> element" : std::string("XML: ") + parsed.description();
        return false;
    }
    *out = SScene();
    // Only the exact value "big" selects big-endian output; any other text means little.
    out->m_BigEndian = std::string(root.attribute("byteorder").as_string("little")) == "big";
    for (pugi::xml_node node : root.children())
    {
        const std::string kind = node.name();
        if (kind == "material")
        {
            out->m_MaterialRecords.emplace_back();
            if (!ParseMaterial(node, &out->m_MaterialRecords.back(), error))
                return false;
            // A material is kept both as a full record and as a pair of name and effect, so the
            // two lists run in parallel.
            out->m_Materials.emplace_back(out->m_MaterialRecords.back().m_Name, out->m_MaterialRecords.back().m_Effect);
        }
        else if (kind == "keys")
        {
            out->m_KeyBuffers.emplace_back();
            if (!ParseKeyBuffer(node, &out->m_KeyBuffers.back(), error))
                return false;
        }
        else if (kind == "animation")
        {
            out->m_Animations.emplace_back();
            if (!ParseAnimation(node, &out->m_Animations.back(), error))
                return false;
        }
        else if (kind == "mesh")
        {
            out->m_Meshes.emplace_back();
            if (!ParseMesh(node, out->m_Meshes.back(), error))
                return false;
        }
        else if (kind == "actor")
        {
            // There is one actor per scene, so each actor element is parsed into the same object.
            if (!ParseActor(node, &out->m_Actor, error))
                return false;
        }
        else if (kind == "entities")
        {
            SEntityGrid g;
            g.m_Mesh = node.attribute("mesh").as_string();
            const std::vector<f32> grid = Floats(node.attribute("grid").as_string("1 1"));
            const std::vector<f32> spacing = Floats(node.attribute("spacing").as_string("1 1"));
            // A grid has at least one entity in each direction; smaller numbers are raised to 1.
            g.m_CountX = grid.size() > 0 ? u32(std::max(1.0f, grid[0])) : 1;
            g.m_CountZ = grid.size() > 1 ? u32(std::max(1.0f, grid[1])) : 1;
            g.m_SpacingX = spacing.size() > 0 ? spacing[0] : 1;
            g.m_SpacingZ = spacing.size() > 1 ? spacing[1] : 1;
            g.m_Y = node.attribute("y").as_float(0);
            out->m_Entities.push_back(g);
        }
        else if (node.type() == pugi::node_element)
        {
            *error = "unknown element <" + kind + ">";
            return false;
        }
    }
    return true;
}

// Builds all records first and then writes the sections, because each section starts with its
// record count. The tags list runs in step with meshes and supplies the tag for each record.
std::vector<u8> WriteGeo(const SScene& scene)
{
    std::vector<std::pair<std::string, std::vector<u8>>> meshes, trees;
    std::vector<u32> tags;
    for (const SMesh& mesh : scene.m_Meshes)
    {
        meshes.emplace_back(mesh.m_Name, MeshRecord(mesh, scene.m_BigEndian));
        // Skin data goes straight behind the mesh data in the same payload, so the record size
        // covers both.
        if (mesh.m_ClassTag == 'GSKI')
        {
            const std::vector<u8> skin = SkinRecord(mesh.m_Skin, scene.m_BigEndian);
            meshes.back().second.insert(meshes.back().second.end(), skin.begin(), skin.end());
        }
        tags.push_back(mesh.m_ClassTag);
        // A face tree is a record of its own in the last section, tied to its mesh by name:
        // "crate" gives "crate_facetree".
        if (mesh.m_FaceTree)
            trees.emplace_back(mesh.m_Name + "_facetree",
                               BuildFaceTreeRecord(mesh.m_Vertices, mesh.m_Indices, mesh.m_TreePad, scene.m_BigEndian));
    }
    CWriter w(scene.m_BigEndian);
    w.U32(kTableSize);
    w.U32(u32(meshes.size()));
    for (size_t i = 0; i < meshes.size(); ++i)
    {
        w.Str(meshes[i].first);
        w.U32(tags[i]);
        w.U32(u32(meshes[i].second.size()));
        w.Append(meshes[i].second);
    }
    w.Append(MaterialSection(scene));
    Section(w, trees, kTagFaceTree);
    return w.Bytes();
}

std::string WriteEntities(const SScene& scene)
{
    std::string out;
    char line[320];
    for (const SEntityGrid& g : scene.m_Entities)
    {
        for (u32 z = 0; z < g.m_CountZ; ++z)
        {
            for (u32 x = 0; x < g.m_CountX; ++x)
            {
                // Centres the grid on the origin: 3 entities with spacing 2 stand at -2, 0 and 2,
                // and 2 entities at -1 and 1. Lines run along x within each z row.
                std::snprintf(line, sizeof line, "%s %g %g %g\n", g.m_Mesh.c_str(),
                              (f32(x) - f32(g.m_CountX - 1) / 2) * g.m_SpacingX, g.m_Y,
                              (f32(z) - f32(g.m_CountZ - 1) / 2) * g.m_SpacingZ);
                out += line;
            }
        }
    }
    return out;
}

namespace
{
// Reads the bank with a bounds test before each step. The position never passes the size, so the
// unsigned m_Size - m_At does not wrap, and comparing against that remainder avoids an overflow
// that adding n to the position could cause.
class CReader
{
public:
    CReader(const u8* data, size_t size, bool big) : m_Data(data), m_Size(size), m_Big(big) {}
    bool U32(u32* v)
    {
        if (m_Size - m_At < 4)
            return false;
        std::memcpy(v, m_Data + m_At, 4);
        if (m_Big)
            *v = (*v >> 24) | ((*v >> 8) & 0xFF00u) | ((*v << 8) & 0xFF0000u) | (*v << 24);
        m_At += 4;
        return true;
    }
    bool Skip(size_t n)
    {
        if (m_Size - m_At < n)
            return false;
        m_At += n;
        return true;
    }
    bool Str(std::string* s)
    {
        u32 n;
        // When the length reads but the text is too short, the position stays behind the length
        // word, so a failed read does not leave the reader where it was.
        if (!U32(&n) || m_Size - m_At < n)
            return false;
        s->assign(reinterpret_cast<const char*>(m_Data + m_At), n);
        m_At += n;
        return true;
    }
    size_t At() const { return m_At; }
    size_t Left() const { return m_Size - m_At; }

private:
    const u8* m_Data;
    size_t m_Size;
    bool m_Big;
    size_t m_At = 0;
};

std::string TagText(u32 tag)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = char((tag >> shift) & 0xFF);
        // Zero bytes are dropped and other unprintable ones become '?'. A fixed vertex format such
        // as 0x6037 yields two characters and is shown as hex.
        if (c != 0)
            s += std::isprint(u8(c)) ? c : '?';
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", tag);
    return s.size() == 4 ? "'" + s + "'" : hex;
}
} // namespace

bool DumpGeo(const u8* data, size_t size, bool bigEndian, std::string* out)
{
    CReader r(data, size, bigEndian);
    // The order matches the three sections WriteGeo writes. Nothing in the bank names them, so the
    // position alone decides the title.
    const char* names[3] = {"meshes", "materials", "face trees"};
    char line[512];
    for (const char* section : names)
    {
        u32 table, count;
        if (!r.U32(&table) || !r.U32(&count))
            return false;
        std::snprintf(line, sizeof line, "%s: %u record(s), table %u\n", section, count, table);
        *out += line;
        for (u32 i = 0; i < count; ++i)
        {
            std::string name;
            u32 tag, payload;
            // The size is tested against the bytes left before the payload is handed on, as
            // DumpMaterialRecord is given a bare pointer and that size.
            if (!r.Str(&name) || !r.U32(&tag) || !r.U32(&payload) || payload > r.Left())
                return false;
            std::snprintf(line, sizeof line, "  %s %s, %u bytes\n", name.c_str(), TagText(tag).c_str(), payload);
            *out += line;
            // Comparing pointers is enough here because section is copied from this very array. A
            // material that does not decode gets a note, and the Skip below still moves by the
            // stated size.
            if (section == names[1] && (tag != 'KMAT' || !DumpMaterialRecord(data + r.At(), payload, bigEndian, out)))
                *out += "    (not a whole material record)\n";
            r.Skip(payload);
        }
    }
    // Extra bytes are reported but do not make the dump fail.
    if (r.Left() != 0)
    {
        std::snprintf(line, sizeof line, "%zu trailing byte(s)\n", r.Left());
        *out += line;
    }
    return true;
}

} // namespace JxScene
