// Vertex format masks: a vertex holds the elements whose bits are set, always
// in the fixed element order below, so the mask alone gives every offset and
// the stride. Also the 11:11:10 and half-float packings and the generic
// vertex through which single vertices enter and leave every buffer.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

namespace Kavu
{

enum EVertexElement : u32
{
    VERTEX_POSITION = 0x1,
    VERTEX_FLOAT1 = 0x8000,
    VERTEX_POSITION_TRANSFORMED = 0x800000,
    VERTEX_NORMAL = 0x2,
    VERTEX_NORMAL_PACKED = 0x10000,
    VERTEX_TANGENT = 0x2000,
    VERTEX_TANGENT_PACKED = 0x20000,
    VERTEX_BINORMAL = 0x4000,
    VERTEX_BINORMAL_PACKED = 0x40000,
    VERTEX_COLOUR0 = 0x4,
    VERTEX_COLOUR1 = 0x8,
    VERTEX_UV0 = 0x10,
    VERTEX_UV0_HALF = 0x80000,
    VERTEX_UV1 = 0x20,
    VERTEX_UV1_HALF = 0x100000,
    VERTEX_UV2 = 0x40,
    VERTEX_UV2_HALF = 0x200000,
    VERTEX_UV3 = 0x80,
    VERTEX_UV3_HALF = 0x400000,
    VERTEX_SKIN_WEIGHTS = 0x800,
    VERTEX_BONE_INDICES = 0x1000,
    VERTEX_INSTANCE1 = 0x1000000,
    VERTEX_INSTANCE2 = 0x2000000,
    VERTEX_INSTANCE3 = 0x4000000,
    VERTEX_INSTANCE4 = 0x8000000,
};

// The 25 elements in vertex order, with their sizes in bytes.
struct SVertexElementInfo
{
    u32 m_Bit;
    u32 m_Size;
};
constexpr u32 VERTEX_ELEMENT_COUNT = 25;
extern const SVertexElementInfo g_VertexElements[VERTEX_ELEMENT_COUNT];

// Offset of element in format: -1 when absent, 0 for 0 and for the position.
s32 GetVertexElementOffset(u32 format, u32 element);
// 0 for anything but one element bit.
u32 GetVertexElementSize(u32 element);
u32 GetVertexStride(u32 format);

// 11:11:10 two's-complement fields, components clamped to [-1, 1].
u32 PackVector111110(const CKVector3& v);
CKVector3 UnpackVector111110(u32 word);
// Half floats: mantissa truncated, tiny values to signed zero, large ones
// to +-65504.
u16 PackHalf(f32 value);
f32 UnpackHalf(u16 half);

// One vertex in every element a buffer can hold (26 words).
struct CGenericVertex
{
    CKVector3 m_Position;
    CKVector3 m_Normal = CKVector3(1.0f, 0.0f, 0.0f);
    CKVector3 m_Tangent = CKVector3(1.0f, 0.0f, 0.0f);
    CKVector3 m_Binormal = CKVector3(1.0f, 0.0f, 0.0f);
    u32 m_Colour0 = 0xFFFFFFFFu;
    u32 m_Colour1 = 0xFFFFFFFFu;
    CKVector2 m_Uv[4];
    CKVector3 m_SkinWeights;
    u8 m_BoneIndices[4] = {0, 0, 0, 0};
};
static_assert(sizeof(CGenericVertex) == 26 * 4, "26 words");

// The elements of format written into, or read from, one vertex's bytes.
// Colour 1, the 0x8000 float, the transformed position and the instance
// elements are not part of the generic vertex and stay as they are. When a
// vector is present in float and packed form (or coordinates in float and
// half form), reading takes the packed (half) one.
void WriteGenericVertex(u8* vertex, u32 format, const CGenericVertex& v);
void ReadGenericVertex(const u8* vertex, u32 format, CGenericVertex& v);

} // namespace Kavu
