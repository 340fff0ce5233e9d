// Builds effect records byte by byte for the effect tests and the fuzz
// seeds: a small effect with a bool switch "UseAlpha" choosing between two
// vertex shaders and an int switch "numTaps" (1-3) choosing a pixel shader.
#pragma once

#include <string>
#include <vector>

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_crc32.h"

namespace EffectTest
{

struct Writer
{
    // Multi-byte values go out low byte first whatever the host's order, since U16 splits by
    // shifting and the wider writers build on it: U16(0x1234) appends 34 then 12.
    std::vector<u8> bytes;
    void U8(u8 v) { bytes.push_back(v); }
    void U16(u16 v)
    {
        U8(u8(v));
        U8(u8(v >> 8));
    }
    void U32(u32 v)
    {
        U16(u16(v));
        U16(u16(v >> 16));
    }
    void S16(s16 v) { U16(u16(v)); }
    void F32(f32 f)
    {
        u32 v;
        __builtin_memcpy(&v, &f, 4);
        U32(v);
    }
    // A 32-bit length, then the characters with no terminator, so a name may hold any byte. An
    // empty string is four zero bytes.
    void Str(const std::string& s)
    {
        U32(u32(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // The second string is written empty, so an n-character name takes 12 + n bytes.
    void Named(u32 tag, const std::string& name)
    {
        U32(tag);
        Str(name);
        Str("");
    }
};

// In the constants used below, one of f, b and i holds a register and the other two are -1: the
// bool switch uses b, the int switch i and the rest f.
struct Constant
{
    std::string name;
    u8 type;
    u8 registers;
    s16 f, b, i;
};

inline void Shader(Writer& w, const std::string& group, const std::vector<Constant>& constants, const std::string& code)
{
    w.Str(group);
    w.U32(u32(constants.size()));
    for (const Constant& c : constants)
    {
        w.Str(c.name);
        w.U8(c.type);
        w.U8(c.registers);
        w.U8(1);
        w.S16(c.f);
        w.S16(c.b);
        w.S16(c.i);
    }
    // The code is stored as Str would store it, length first, so it may contain zero bytes.
    w.U32(u32(code.size()));
    w.bytes.insert(w.bytes.end(), code.begin(), code.end());
}

// The first node of a tree holds the switch's hash and the number of choices. Each choice pairs a
// switch value with the index of the node to go to, and a node of kind 0 ends the walk with a
// shader index.
struct Node
{
    u32 kind, key, value;
};

// Vertex tree: UseAlpha false -> VS 0, true -> VS 1. Pixel tree: numTaps 1,
// 2, 3 -> PS 0, 1, 2.
inline std::vector<Node> VertexTree()
{
    u32 h = KCRC32String("UseAlpha");
    return {{7, h, 2}, {7, 0, 3}, {7, 1, 4}, {0, 0, 0}, {0, 0, 1}};
}
inline std::vector<Node> PixelTree()
{
    // For numTaps 2, the choice {8, 2, 5} leads to node 5, which is {0, 0, 1}, so pixel shader 1.
    // Adding a choice shifts the end nodes, and the indices must follow.
    u32 h = KCRC32String("numTaps");
    return {{8, h, 3}, {8, 1, 4}, {8, 2, 5}, {8, 3, 6}, {0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
}

struct Options
{
    std::vector<Node> vertexTree = VertexTree();
    std::vector<Node> pixelTree = PixelTree();
    u32 passTrees[3] = {0, 1, 1};
    std::string code = "KGLS";
    // The default vertex tree ends in shaders 0 and 1, so fewer than 2 leaves it naming a shader
    // the record does not hold.
    u32 vertexShaders = 2;
};

constexpr u32 kTagNamed = 'KNAM';
constexpr u32 kTagResource = 'KRES';

// Fields follow one another with no padding or offsets, and the counts are written by hand ahead
// of their lists. Adding an entry without raising its count shifts the meaning of all that
// follows.
inline std::vector<u8> EffectRecord(const Options& o = Options())
{
    Writer w;
    w.U32(17);
    w.Named(kTagResource, "test.fx");
    // Parameters: Opacity float 0.5, World mat4 (engine register), Tint vec4,
    // DiffuseTexture texture.
    w.U32(4);
    w.U32(0);
    w.Str("Opacity");
    w.U16(1);
    w.U16(1);
    w.F32(0.5f);
    w.Str("World");
    w.U16(6);
    w.U16(1);
    // Elements 0, 5, 10 and 15 are 1, which gives the identity matrix.
    for (int i = 0; i < 16; ++i)
        w.F32(i % 5 == 0 ? 1.0f : 0.0f);
    w.Str("Tint");
    w.U16(4);
    w.U16(1);
    w.F32(1);
    w.F32(0);
    w.F32(0);
    w.F32(1);
    w.Str("DiffuseTexture");
    w.U16(9);
    w.U16(1);
    w.U32(0);
    // Switches.
    w.U32(2);
    w.U32(0);
    w.Str("UseAlpha");
    w.U16(7);
    w.U16(1);
    w.U8(0);
    w.Str("numTaps");
    w.U16(8);
    w.U16(1);
    w.U32(1);
    w.U8(1);
    w.U32(o.vertexShaders);
    // World takes four registers from 210, that is 210 to 213, so Opacity starts at 214.
    for (u32 i = 0; i < o.vertexShaders; ++i)
        Shader(w, "VS", {{"World", 6, 4, 210, -1, -1}, {"Tint", 4, 1, 3, -1, -1}, {"Opacity", 1, 1, 214, -1, -1}},
               o.code);
    w.U32(3);
    for (int i = 0; i < 3; ++i)
        Shader(w, "PS",
               {{"Tint", 4, 1, 2, -1, -1},
                {"Opacity", 1, 1, 200, -1, -1},
                {"numTaps", 8, 1, -1, -1, 3},
                {"UseAlpha", 7, 1, -1, 4, -1},
                {"DiffuseTexture", 9, 1, 0, -1, -1}},
               o.code);
    w.U32(1);
    w.Named(kTagNamed, "DiffuseTexture");
    w.U32(1);
    w.U32(2);
    w.U32(2);
    // Comparing addresses tells the trees apart even when a test gives both the same nodes. The
    // hashed "VS" and "PS" must match the group names passed to Shader.
    for (const auto* tree : {&o.vertexTree, &o.pixelTree})
    {
        w.U32(KCRC32String(tree == &o.vertexTree ? "VS" : "PS"));
        w.U8(tree == &o.vertexTree ? 0 : 1);
        w.U32(u32(tree->size()));
        for (const Node& n : *tree)
        {
            w.U32(n.kind);
            w.U32(n.key);
            w.U32(n.value);
        }
    }
    w.U32(1);
    w.Named(kTagNamed, "passNormal");
    w.Str("VS");
    w.Str("PS");
    w.U32(4);
    w.U32(1);
    w.U32(0);
    w.U32(0);
    w.U32(0);
    w.U8(0);
    w.U32(2);
    w.U32(o.passTrees[0]);
    w.U32(o.passTrees[1]);
    w.U32(o.passTrees[2]);
    return w.bytes;
}

} // namespace EffectTest
