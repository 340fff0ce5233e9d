// The graphics side as the particle library sees it: device objects,
// textures, vertex buffers, image bitmaps and the device the host supplies.
// The library never draws by itself; it hands quads of 4 vertices to the
// device, which turns each into two triangles its own way.
#pragma once

#include "jx_core/base/jx_types.h"

namespace PyroParticles
{
namespace PyroGraphics
{

// Vertex format codes handed to the device as they stand.
enum : u32
{
    VERTEX_FORMAT_48 = 0x3001D,
    VERTEX_FORMAT_24 = 0x10009,
    VERTEX_FORMAT_28 = 0x1000D,
};

// Blend factors the library asks for.
enum : s32
{
    BLEND_ZERO = 0,
    BLEND_ONE = 1,
    BLEND_SRC_ALPHA = 4,
    BLEND_INV_SRC_ALPHA = 5,
};

class IDeviceObject
{
public:
    virtual ~IDeviceObject() = default;
    virtual s32 Invalidate() { return 0; }
    virtual s32 Restore() { return 0; }
};

class ITexture : public IDeviceObject
{
};

class IVertexBuffer2 : public IDeviceObject
{
public:
    // Copies `count` bytes to `offset` in the buffer; `discard` lets the
    // buffer throw its previous contents away.
    virtual s32 CopyData(const void* data, s32 offset, s32 count, u32 discard) = 0;
};

// The older, lockable buffer; reached only through the adaptor.
class IVertexBuffer : public IDeviceObject
{
public:
    virtual s32 Lock() = 0;
    virtual s32 Unlock() = 0;
    virtual void* GetData() = 0;
};

class CVertexBuffer2Adaptor : public IVertexBuffer2
{
public:
    // Takes the buffer over.
    explicit CVertexBuffer2Adaptor(IVertexBuffer* buffer) : m_Buffer(buffer) {}
    ~CVertexBuffer2Adaptor() override { delete m_Buffer; }
    CVertexBuffer2Adaptor(const CVertexBuffer2Adaptor&) = delete;
    CVertexBuffer2Adaptor& operator=(const CVertexBuffer2Adaptor&) = delete;

    s32 CopyData(const void* data, s32 offset, s32 count, u32 discard) override;
    IVertexBuffer* GetBuffer() const { return m_Buffer; }

private:
    IVertexBuffer* m_Buffer;
};

// Image file bytes the device made an image of. When the device points
// m_Data at bytes of its own (not the ones it was given), they must come from
// new u8[]: the library frees them with delete[] when the texture is made.
class CBitmap
{
public:
    CBitmap() = default;
    CBitmap(const void* data, s32 size, s32 a, s32 b) : m_Data(data), m_Size(size), m_A(a), m_B(b) {}
    virtual ~CBitmap() = default;

    const void* m_Data = nullptr;
    s32 m_Size = 0;
    s32 m_A = 0;
    s32 m_B = 0;
};

// The host's device. Results are status codes: 0 or more is success.
class IDevice
{
public:
    // State 0 is set to 1 before every layer; state 1 is depth writing.
    virtual s32 SetRenderState(s32 state, s32 value) = 0;
    virtual s32 SetBlendMode(s32 source, s32 destination) = 0;
    virtual s32 CreateVertexBuffer(IVertexBuffer** out, s32 count, s32 stride, u32 format, u32 flags);
    // Wraps what CreateVertexBuffer gives unless the host makes its own.
    virtual s32 CreateVertexBuffer2(IVertexBuffer2** out, s32 count, s32 stride, u32 format, u32 flags);
    // Never called by the library.
    virtual s32 UncalledOperation(u32 a, u32 b, u32 c, u32 d) = 0;
    virtual s32 CreateTexture(ITexture** out, CBitmap* bitmap, s32 flags) = 0;
    virtual s32 CreateTextureByName(ITexture** out, const char* name, s32 flags) = 0;
    virtual s32 CreateBitmap(CBitmap** out, const void* data, s32 size, s32 a, s32 b) = 0;
    // A 3 x 4 matrix, row by row (mesh particles of the smaller layouts).
    virtual s32 SetTransform(const f32* matrix) = 0;
    virtual s32 SetTexture(s32 stage, ITexture* texture) = 0;
    virtual s32 DrawQuadsLegacy(IVertexBuffer* buffer, s32 firstQuad, s32 quadCount, s32 flags);
    // Quads of 4 vertices from vertex 4 x firstQuad on.
    virtual s32 DrawQuads(IVertexBuffer2* buffer, s32 firstQuad, s32 quadCount, s32 flags);
    // Not 0 when packed colours carry red in the lowest byte.
    virtual s32 HasRgbaColorOrder() = 0;
    // The per-layer values of the 48-byte layout: pivot (2 floats), the
    // emitter's scale, the render vector (3), the rotation-mode and
    // orientation-mode flags and the two axes (3 each).
    virtual s32 SetBillboardParameters(const f32* pivot, f32 scale, const f32* vector, s32 flag1, s32 flag2,
                                       const f32* axis1, const f32* axis2);
    virtual ~IDevice() = default;
};

} // namespace PyroGraphics
} // namespace PyroParticles
