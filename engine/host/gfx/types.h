// Formats, states and descriptions shared by the device layer's objects.
// Enumerator values follow the conventional device codes where the engine
// stores or maps them (comparisons, blend factors, primitive types, element
// types and usages, lock flags).
#pragma once

#include "host/base/host_types.h"

namespace JxHost::Gfx
{

enum class Format : u32
{
    Unknown = 0,
    A8R8G8B8,
    X8R8G8B8,
    A16B16G16R16F,
    DepthTexture, // depth-stencil texture, sampled as depth in .r
    DXT1,
    DXT2,
    DXT3,
    DXT4,
    DXT5,
    L8,
    R16F,
    R32F,
    NullColor, // a colour target without storage (depth-only passes)
    D24S8,
    Index16,
    Index32,
};

struct FormatInfo
{
    const char* m_Name;
    u32 m_GlInternal; // 0: no storage
    u32 m_GlFormat;
    u32 m_GlType;
    u32 m_BytesPerPixel; // 0 for block formats
    u32 m_BlockBytes;    // bytes per 4x4 block, 0 when not compressed
    s32 m_Swizzle[4];    // GL swizzle of r, g, b, a
    bool m_Lockable;
};

const FormatInfo& GetFormatInfo(Format f);
bool IsCompressed(Format f);
// Bytes of one row (block row for compressed formats) of a level `width` wide.
u32 RowPitch(Format f, u32 width);
// Rows (block rows) of a level `height` high.
u32 RowCount(Format f, u32 height);
u32 LevelBytes(Format f, u32 width, u32 height);

enum Usage : u32
{
    UsageNone = 0,
    UsageRenderTarget = 0x1,
    UsageDepthStencil = 0x2,
    UsageWriteOnly = 0x8,
    UsageDynamic = 0x200,
};

enum LockFlags : u32
{
    LockReadOnly = 0x10,
    LockNoSysLock = 0x800,
    LockNoOverwrite = 0x1000,
    LockDiscard = 0x2000,
    LockWriteOnly = 0x10000, // ours: the caller overwrites everything, no read-back
};

enum class Cmp : u32
{
    Never = 1,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

enum class Blend : u32
{
    Zero = 1,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
    SrcAlphaSat,
};

enum class StencilOp : u32
{
    Keep = 1,
    Zero,
    Replace,
    IncrSat,
    DecrSat,
    Invert,
    Incr,
    Decr
};
enum class Cull : u32
{
    None = 1,
    CW = 2,
    CCW = 3
};
enum class Fill : u32
{
    Point = 1,
    Wireframe = 2,
    Solid = 3
};
enum class Filter : u32
{
    None = 0,
    Point = 1,
    Linear = 2,
    Anisotropic = 3
};
enum class Address : u32
{
    Wrap = 1,
    Mirror = 2,
    Clamp = 3
};

enum class Primitive : u32
{
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

enum ClearFlags : u32
{
    ClearTarget = 1,
    ClearZBuffer = 2,
    ClearStencil = 4
};

enum class Transform : u32
{
    View = 2,
    Projection = 3,
    World = 256
};

enum class DeclType : u8
{
    Float1 = 0,
    Float2,
    Float3,
    Float4,
    Color, // 4 bytes B, G, R, A in memory, read as normalised r, g, b, a
    UByte4,
    Short2,
    Short4,
    UByte4N,
    Short2N,
    Short4N,
    UShort2N,
    UShort4N,
    UDec3,
    Dec3N,
    Float16_2,
    Float16_4,
    Unused,
};

enum class DeclUsage : u8
{
    Position = 0,
    BlendWeight,
    BlendIndices,
    Normal,
    PSize,
    TexCoord,
    Tangent,
    Binormal,
    TessFactor,
    PositionT,
    Color,
    Fog,
    Depth,
    Sample,
};

struct VertexElement
{
    u16 m_Stream;
    u16 m_Offset;
    DeclType m_Type;
    DeclUsage m_Usage;
    u8 m_UsageIndex;
};

// Fixed vertex format bits accepted by SetFixedFormat.
enum FixedFormatBits : u32
{
    FvfXYZ = 0x002,
    FvfXYZW = 0x4002,
    FvfNormal = 0x010,
    FvfDiffuse = 0x040,
    FvfSpecular = 0x080,
    FvfTexCountShift = 8,
};

struct Rect
{
    s32 m_Left, m_Top, m_Right, m_Bottom;
};

struct Viewport
{
    u32 m_X, m_Y, m_Width, m_Height;
    float m_MinZ, m_MaxZ;
};

struct SurfaceDesc
{
    Format m_Format;
    u32 m_Usage;
    u32 m_Width, m_Height;
    u32 m_Samples;
};

struct LockedRect
{
    s32 m_Pitch;
    void* m_Bits;
};

struct LockedBox
{
    s32 m_RowPitch;
    s32 m_SlicePitch;
    void* m_Bits;
};

enum class PresentInterval : u32
{
    Default = 0,
    One,
    Two,
    Three,
    Four,
    Immediate
};

struct PresentParams
{
    u32 m_BackBufferWidth = 0; // 0: the window's size
    u32 m_BackBufferHeight = 0;
    Format m_BackBufferFormat = Format::X8R8G8B8;
    u32 m_BackBufferCount = 1;
    u32 m_MultiSample = 0;
    bool m_Windowed = true;
    bool m_AutoDepthStencil = true;
    Format m_AutoDepthFormat = Format::D24S8;
    PresentInterval m_Interval = PresentInterval::Default;
};

struct Material
{
    float m_Diffuse[4], m_Ambient[4], m_Specular[4], m_Emissive[4];
    float m_Power;
};

// Stage numbers of the vertex-texture samplers in SetTexture and the
// sampler setters: pixel stages are 0-15.
constexpr u32 kVertexStage0 = 16;
constexpr u32 kStageCount = 20;
constexpr u32 kVertexFloatRegisters = 256;
constexpr u32 kPixelFloatRegisters = 224;

} // namespace JxHost::Gfx
