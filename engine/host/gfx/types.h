// Formats, states and descriptions shared by the device layer's objects.
// Enumerator values follow the conventional device codes where the engine
// stores or maps them (comparisons, blend factors, primitive types, element
// types and usages, lock flags).
#pragma once

#include <cstdint>

namespace gfx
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
    const char* name;
    uint32_t glInternal; // 0: no storage
    uint32_t glFormat;
    uint32_t glType;
    uint32_t bytesPerPixel; // 0 for block formats
    uint32_t blockBytes;    // bytes per 4x4 block, 0 when not compressed
    int32_t swizzle[4];     // GL swizzle of r, g, b, a
    bool lockable;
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
    uint16_t stream;
    uint16_t offset;
    DeclType type;
    DeclUsage usage;
    uint8_t usageIndex;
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
    int32_t left, top, right, bottom;
};

struct Viewport
{
    uint32_t x, y, width, height;
    float minZ, maxZ;
};

struct SurfaceDesc
{
    Format format;
    uint32_t usage;
    uint32_t width, height;
    uint32_t samples;
};

struct LockedRect
{
    int32_t pitch;
    void* bits;
};

struct LockedBox
{
    int32_t rowPitch;
    int32_t slicePitch;
    void* bits;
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
    uint32_t backBufferWidth = 0; // 0: the window's size
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::X8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSample = 0;
    bool windowed = true;
    bool autoDepthStencil = true;
    Format autoDepthFormat = Format::D24S8;
    PresentInterval interval = PresentInterval::Default;
};

struct Material
{
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};

// Stage numbers of the vertex-texture samplers in SetTexture and the
// sampler setters: pixel stages are 0-15.
constexpr uint32_t kVertexStage0 = 16;
constexpr uint32_t kStageCount = 20;
constexpr uint32_t kVertexFloatRegisters = 256;
constexpr uint32_t kPixelFloatRegisters = 224;

} // namespace gfx
