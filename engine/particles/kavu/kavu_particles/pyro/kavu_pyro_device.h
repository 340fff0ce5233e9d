// Kavu::CKPyroDevice: the graphics device the Pyro library draws through.
// It draws nothing itself: every draw of the library becomes a draw record
// (texture, blending, emitter parameters, a copy of the quads), and the
// records of an emitter's frame go to its render data in one upload. Beside
// it the small device objects: textures over engine textures, the vertex
// buffer that copies each upload, and the file adaptor over an engine file.
#pragma once

#include "kavu_particles/pyro/kavu_pyro_draw_record.h"

#include "pyro/device/jx_pyro_device.h"
#include "pyro/io/jx_pyro_file_io.h"

class CKFile;

namespace Kavu
{

class CKPyroTexture : public PyroParticles::PyroGraphics::ITexture
{
public:
    explicit CKPyroTexture(const TTextureHandle& handle) : m_Handle(handle) {}
    const TTextureHandle& GetHandle() const { return m_Handle; }

private:
    TTextureHandle m_Handle;
};

// Each upload is copied into a block of its own, which the next draw record
// takes over: the library uploads a batch just before drawing it.
class CKPyroVertexBuffer : public PyroParticles::PyroGraphics::IVertexBuffer2
{
public:
    s32 CopyData(const void* data, s32 offset, s32 count, u32 discard) override;
    // The last upload (null when taken or none); the caller owns it.
    std::unique_ptr<u8[]> TakeData();
    u32 GetDataSize() const { return m_Size; }

private:
    std::unique_ptr<u8[]> m_Data;
    u32 m_Size = 0;
};

// The library's stream over an engine file (borrowed).
class CKPyroFile : public PyroParticles::IPyroFileIO
{
public:
    explicit CKPyroFile(CKFile* file) : m_File(file) {}
    s32 Read(void* buffer, s32 count) override;
    s32 Write(const void* buffer, s32 count) override;
    s32 Seek(s32 offset, s32 origin) override;
    s32 Tell() override;

private:
    CKFile* m_File;
};

class CKPyroDevice : public PyroParticles::PyroGraphics::IDevice
{
public:
    using ITexture = PyroParticles::PyroGraphics::ITexture;
    using IVertexBuffer2 = PyroParticles::PyroGraphics::IVertexBuffer2;
    using CBitmap = PyroParticles::PyroGraphics::CBitmap;

    CKPyroDevice() = default;
    ~CKPyroDevice() override = default;
    CKPyroDevice(const CKPyroDevice&) = delete;
    CKPyroDevice& operator=(const CKPyroDevice&) = delete;

    s32 SetRenderState(s32 state, s32 value) override;
    s32 SetBlendMode(s32 source, s32 mode) override;
    s32 CreateVertexBuffer2(IVertexBuffer2** out, s32 count, s32 stride, u32 format, u32 flags) override;
    s32 UncalledOperation(u32, u32, u32, u32) override { return 0; }
    // Decodes the image bytes (PNG, TGA or BMP) into a new ARGB32 texture
    // "TexturePyro<n>"; negative when they do not decode.
    s32 CreateTexture(ITexture** out, CBitmap* bitmap, s32 flags) override;
    s32 CreateTextureByName(ITexture** out, const char* name, s32 flags) override;
    s32 CreateBitmap(CBitmap** out, const void* data, s32 size, s32 a, s32 b) override;
    s32 SetTransform(const f32*) override { return 0; }
    s32 SetTexture(s32 stage, ITexture* texture) override;
    s32 DrawQuads(IVertexBuffer2* buffer, s32 firstQuad, s32 quadCount, s32 flags) override;
    s32 HasRgbaColorOrder() override { return 1; }
    s32 SetBillboardParameters(const f32* pivot, f32 scale, const f32* vector, s32 alignToMotion, s32 useLocal,
                               const f32* planeU, const f32* planeV) override;

    // The records since the last take, in draw order; the device starts a
    // new list.
    std::vector<SPyroDrawRecord> TakeRecords();
    const std::vector<SPyroDrawRecord>& GetRecords() const { return m_Records; }
    // The number the next "TexturePyro<n>" texture gets (process-wide).
    static u32 GetNextTextureNumber();

private:
    SPyroDrawRecord MakeRecord() const;

    TTextureHandle m_Texture;
    f32 m_Pivot[2] = {0, 0};
    f32 m_Scale[3] = {1, 1, 1};
    f32 m_Offset[3] = {0, 0, 0};
    f32 m_PlaneU[3] = {1, 0, 0};
    f32 m_PlaneV[3] = {0, 1, 0};
    bool m_Additive = false;
    bool m_Opaque = false;
    bool m_AlphaTested = false;
    bool m_UseLocalParticle = false;
    bool m_AlignToMotion = false;
    CKPyroVertexBuffer* m_VertexBuffer = nullptr;
    std::vector<SPyroDrawRecord> m_Records;
};

} // namespace Kavu
