/*
 * Describes a vertex as a bit mask over one table of element sizes, and moves single vertices
 * between raw bytes and the generic vertex. Writing goes through small helpers that look up an
 * element's offset in that table and skip elements the mask lacks; reading mirrors it. Directions
 * and texture coordinates may also be stored packed and are converted on the way in or out. The
 * caller supplies a byte pointer with at least one stride behind it.
 */
#include "kavu/buffer/kavu_vertex_format.h"

#include <cstring>

namespace Kavu
{

// Layout follows the order of these rows, not the bit values: 0x8000 comes second and 0x2 fourth.
// Moving a row or changing a size shifts the elements after it.
const SVertexElementInfo g_VertexElements[VERTEX_ELEMENT_COUNT] = {
    {VERTEX_POSITION, 12},
    {VERTEX_FLOAT1, 4},
    {VERTEX_POSITION_TRANSFORMED, 16},
    {VERTEX_NORMAL, 12},
    {VERTEX_NORMAL_PACKED, 4},
    {VERTEX_TANGENT, 12},
    {VERTEX_TANGENT_PACKED, 4},
    {VERTEX_BINORMAL, 12},
    {VERTEX_BINORMAL_PACKED, 4},
    {VERTEX_COLOUR0, 4},
    {VERTEX_COLOUR1, 4},
    {VERTEX_UV0, 8},
    {VERTEX_UV0_HALF, 4},
    {VERTEX_UV1, 8},
    {VERTEX_UV1_HALF, 4},
    {VERTEX_UV2, 8},
    {VERTEX_UV2_HALF, 4},
    {VERTEX_UV3, 8},
    {VERTEX_UV3_HALF, 4},
    {VERTEX_SKIN_WEIGHTS, 12},
    {VERTEX_BONE_INDICES, 4},
    {VERTEX_INSTANCE1, 16},
    {VERTEX_INSTANCE2, 16},
    {VERTEX_INSTANCE3, 16},
    {VERTEX_INSTANCE4, 16},
};

// Sums the sizes of the present elements that precede the wanted one. For format 0x13 and element
// 0x10 that is 12 + 12 = 24. The position gives 0 even when the format lacks it, so callers must
// test its bit themselves.
s32 GetVertexElementOffset(u32 format, u32 element)
{
    if (element == 0 || element == VERTEX_POSITION)
    {
        return 0;
    }
    s32 offset = 0;
    for (const SVertexElementInfo& e : g_VertexElements)
    {
        if (e.m_Bit == element)
        {
            return (format & element) != 0 ? offset : -1;
        }
        if ((format & e.m_Bit) != 0)
        {
            offset += s32(e.m_Size);
        }
    }
    return -1;
}

u32 GetVertexElementSize(u32 element)
{
    for (const SVertexElementInfo& e : g_VertexElements)
    {
        if (e.m_Bit == element)
            return e.m_Size;
    }
    return 0;
}

// Bits that match no row add nothing; format 0x13 gives 12 + 12 + 8 = 32.
u32 GetVertexStride(u32 format)
{
    u32 stride = 0;
    for (const SVertexElementInfo& e : g_VertexElements)
    {
        if ((format & e.m_Bit) != 0)
            stride += e.m_Size;
    }
    return stride;
}

u32 PackVector111110(const CKVector3& v)
{
    s32 x = s32(KMath::Clamp(v.x, -1.0f, 1.0f) * 1023.0f);
    s32 y = s32(KMath::Clamp(v.y, -1.0f, 1.0f) * 1023.0f);
    s32 z = s32(KMath::Clamp(v.z, -1.0f, 1.0f) * 511.0f);
    // The masks stop the sign bits of a negative x or y from spilling into the next field; for z
    // the shift drops them. (1, -1, 0) gives fields 0x3FF, 0x401 and 0, so the word is 0x200BFF.
    return (u32(x) & 0x7FFu) | ((u32(y) << 11) & 0x3FFFFFu) | (u32(z) << 22);
}

CKVector3 UnpackVector111110(u32 word)
{
    // Flipping the sign bit and then subtracting it extends the sign: 0x401 becomes 1 - 1024 =
    // -1023, which divides back to -1.
    auto field = [](u32 bits, u32 width)
    {
        u32 sign = 1u << (width - 1);
        return s32(bits ^ sign) - s32(sign);
    };
    return CKVector3(f32(field(word & 0x7FFu, 11)) / 1023.0f, f32(field((word >> 11) & 0x7FFu, 11)) / 1023.0f,
                     f32(field(word >> 22, 10)) / 511.0f);
}

u16 PackHalf(f32 value)
{
    u32 bits;
    std::memcpy(&bits, &value, 4);
    u32 sign = (bits >> 16) & 0x8000u;
    u32 exponent = (bits >> 23) & 0xFFu;
    // Exponents up to 112 mean magnitudes below 2^-14, the smallest normal half.
    if (exponent <= 112)
    {
        return u16(sign);
    }
    if (exponent < 143)
    {
        // Subtracting 112 << 10 changes the exponent bias from 127 to 15: 1.0 is 0x1FC00 after the
        // shift and becomes 0x3C00. The mask drops the float's own sign bit.
        return u16(sign | (((bits >> 13) - 0x1C000u) & 0x7FFFu));
    }
    // Infinities and NaN land here too, since their exponent is 255.
    return u16(sign | 0x7BFFu);
}

f32 UnpackHalf(u16 half)
{
    u32 bits = (u32(half & 0x8000u) << 16) | ((u32(half & 0x7FFFu) << 13) + 0x38000000u);
    f32 value;
    std::memcpy(&value, &bits, 4);
    return value;
}

namespace
{
// The bit is tested before the lookup, so an offset of -1 is not added to the pointer.
void Put(u8* vertex, u32 format, u32 element, const void* data, u32 size)
{
    if ((format & element) != 0)
        std::memcpy(vertex + GetVertexElementOffset(format, element), data, size);
}

// An absent element leaves data untouched, so the caller's earlier value survives.
bool Get(const u8* vertex, u32 format, u32 element, void* data, u32 size)
{
    if ((format & element) == 0)
        return false;
    std::memcpy(data, vertex + GetVertexElementOffset(format, element), size);
    return true;
}

void PutPacked(u8* vertex, u32 format, u32 element, const CKVector3& v)
{
    u32 word = PackVector111110(v);
    Put(vertex, format, element, &word, 4);
}

void GetPacked(const u8* vertex, u32 format, u32 element, CKVector3& v)
{
    u32 word;
    if (Get(vertex, format, element, &word, 4))
        v = UnpackVector111110(word);
}

constexpr u32 kUvFloat[4] = {VERTEX_UV0, VERTEX_UV1, VERTEX_UV2, VERTEX_UV3};
constexpr u32 kUvHalf[4] = {VERTEX_UV0_HALF, VERTEX_UV1_HALF, VERTEX_UV2_HALF, VERTEX_UV3_HALF};
} // namespace

void WriteGenericVertex(u8* vertex, u32 format, const CGenericVertex& v)
{
    Put(vertex, format, VERTEX_POSITION, &v.m_Position, 12);
    Put(vertex, format, VERTEX_NORMAL, &v.m_Normal, 12);
    PutPacked(vertex, format, VERTEX_NORMAL_PACKED, v.m_Normal);
    Put(vertex, format, VERTEX_TANGENT, &v.m_Tangent, 12);
    PutPacked(vertex, format, VERTEX_TANGENT_PACKED, v.m_Tangent);
    Put(vertex, format, VERTEX_BINORMAL, &v.m_Binormal, 12);
    PutPacked(vertex, format, VERTEX_BINORMAL_PACKED, v.m_Binormal);
    Put(vertex, format, VERTEX_COLOUR0, &v.m_Colour0, 4);
    for (int i = 0; i < 4; ++i)
    {
        Put(vertex, format, kUvFloat[i], &v.m_Uv[i], 8);
        const u16 half[2] = {PackHalf(v.m_Uv[i].x), PackHalf(v.m_Uv[i].y)};
        Put(vertex, format, kUvHalf[i], half, 4);
    }
    Put(vertex, format, VERTEX_SKIN_WEIGHTS, &v.m_SkinWeights, 12);
    Put(vertex, format, VERTEX_BONE_INDICES, v.m_BoneIndices, 4);
}

void ReadGenericVertex(const u8* vertex, u32 format, CGenericVertex& v)
{
    // In each pair the float form is read before the packed one, so the later read overwrites it;
    // swapping the calls would change which form wins.
    Get(vertex, format, VERTEX_POSITION, &v.m_Position, 12);
    Get(vertex, format, VERTEX_NORMAL, &v.m_Normal, 12);
    GetPacked(vertex, format, VERTEX_NORMAL_PACKED, v.m_Normal);
    Get(vertex, format, VERTEX_TANGENT, &v.m_Tangent, 12);
    GetPacked(vertex, format, VERTEX_TANGENT_PACKED, v.m_Tangent);
    Get(vertex, format, VERTEX_BINORMAL, &v.m_Binormal, 12);
    GetPacked(vertex, format, VERTEX_BINORMAL_PACKED, v.m_Binormal);
    Get(vertex, format, VERTEX_COLOUR0, &v.m_Colour0, 4);
    for (int i = 0; i < 4; ++i)
    {
        Get(vertex, format, kUvFloat[i], &v.m_Uv[i], 8);
        u16 half[2];
        if (Get(vertex, format, kUvHalf[i], half, 4))
            v.m_Uv[i] = CKVector2(UnpackHalf(half[0]), UnpackHalf(half[1]));
    }
    Get(vertex, format, VERTEX_SKIN_WEIGHTS, &v.m_SkinWeights, 12);
    Get(vertex, format, VERTEX_BONE_INDICES, v.m_BoneIndices, 4);
}

} // namespace Kavu
