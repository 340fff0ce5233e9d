// Formats, states and descriptions shared by the device layer's objects.
// Enumerator values follow the conventional device codes where the engine
// stores or maps them (comparisons, blend factors, primitive types, element
// types and usages, lock flags).
#pragma once

#include <cstdint>

namespace JxHost::Gfx
{

enum class Format : uint32_t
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
    uint32_t m_GlInternal; // 0: no storage
    uint32_t m_GlFormat;
    uint32_t m_GlType;
    uint32_t m_BytesPerPixel; // 0 for block formats
    uint32_t m_BlockBytes;    // bytes per 4x4 block, 0 when not compressed
    int32_t m_Swizzle[4];     // GL swizzle of r, g, b, a
    bool m_Lockable;
};

const FormatInfo& GetFormatInfo(Format f);
bool IsCompressed(Format f);
// Bytes of one row (block row for compressed formats) of a level `width` wide.
uint32_t RowPitch(Format f, uint32_t width);
// Rows (block rows) of a level `height` high.
uint32_t RowCount(Format f, uint32_t height);
uint32_t LevelBytes(Format f, uint32_t width, uint32_t height);

enum Usage : uint32_t
{
    UsageNone = 0,
    UsageRenderTarget = 0x1,
    UsageDepthStencil = 0x2,
    UsageWriteOnly = 0x8,
    UsageDynamic = 0x200,
};

enum LockFlags : uint32_t
{
    LockReadOnly = 0x10,
    LockNoSysLock = 0x800,
    LockNoOverwrite = 0x1000,
    LockDiscard = 0x2000,
    LockWriteOnly = 0x10000, // ours: the caller overwrites everything, no read-back
};

enum class Cmp : uint32_t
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

enum class Blend : uint32_t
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

enum class StencilOp : uint32_t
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
enum class Cull : uint32_t
{
    None = 1,
    CW = 2,
    CCW = 3
};
enum class Fill : uint32_t
{
    Point = 1,
    Wireframe = 2,
    Solid = 3
};
enum class Filter : uint32_t
{
    None = 0,
    Point = 1,
    Linear = 2,
    Anisotropic = 3
};
enum class Address : uint32_t
{
    Wrap = 1,
    Mirror = 2,
    Clamp = 3
};

enum class Primitive : uint32_t
{
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

enum ClearFlags : uint32_t
{
    ClearTarget = 1,
    ClearZBuffer = 2,
    ClearStencil = 4
};

enum class Transform : uint32_t
{
    View = 2,
    Projection = 3,
    World = 256
};

enum class DeclType : uint8_t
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

enum class DeclUsage : uint8_t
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
    uint16_t m_Stream;
    uint16_t m_Offset;
    DeclType m_Type;
    DeclUsage m_Usage;
    uint8_t m_UsageIndex;
};

// Fixed vertex format bits accepted by SetFixedFormat.
enum FixedFormatBits : uint32_t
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
    int32_t m_Left, m_Top, m_Right, m_Bottom;
};

struct Viewport
{
    uint32_t m_X, m_Y, m_Width, m_Height;
    float m_MinZ, m_MaxZ;
};

struct SurfaceDesc
{
    Format m_Format;
    uint32_t m_Usage;
    uint32_t m_Width, m_Height;
    uint32_t m_Samples;
};

struct LockedRect
{
    int32_t m_Pitch;
    void* m_Bits;
};

struct LockedBox
{
    int32_t m_RowPitch;
    int32_t m_SlicePitch;
    void* m_Bits;
};

enum class PresentInterval : uint32_t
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
    uint32_t m_BackBufferWidth = 0; // 0: the window's size
    uint32_t m_BackBufferHeight = 0;
    Format m_BackBufferFormat = Format::X8R8G8B8;
    uint32_t m_BackBufferCount = 1;
    uint32_t m_MultiSample = 0;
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
constexpr uint32_t kVertexStage0 = 16;
constexpr uint32_t kStageCount = 20;
constexpr uint32_t kVertexFloatRegisters = 256;
constexpr uint32_t kPixelFloatRegisters = 224;

} // namespace JxHost::Gfx
