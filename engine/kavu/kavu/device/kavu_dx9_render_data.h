// The device layer's render data: vertex declarations built from vertex
// format masks, vertex and face buffers on the graphics device, the meshes,
// skins and Pyro particles that draw, and the factory that makes them.
// Everything but construction runs on the render thread.
//
// A buffer of no bytes makes no device object and draws nothing; an upload
// copies at most the buffer's bytes. The 11:11:10 packed normal, tangent
// and binormal are widened to three floats on the way to the device (which
// has no packed type): the device buffer and the declaration use the
// widened layout.
#pragma once

#include "kavu/buffer/kavu_buffer_render_data.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"

namespace JxHost::Gfx
{
class VertexBuffer;
class IndexBuffer;
class VertexLayout;
class Device;
} // namespace JxHost::Gfx

namespace KavuDx9
{

class CRenderInterface;

// One element of a vertex declaration, in the device's 8-byte form.
struct SDeclElement
{
    u16 m_Stream;
    u16 m_Offset;
    u8 m_Type;
    u8 m_Method;
    u8 m_Usage;
    u8 m_UsageIndex;
};
static_assert(sizeof(SDeclElement) == 8, "8-byte declaration element");

enum : u8
{
    DECL_FLOAT1 = 0,
    DECL_FLOAT2 = 1,
    DECL_FLOAT3 = 2,
    DECL_FLOAT4 = 3,
    DECL_COLOR = 4,
    DECL_FLOAT16_2 = 15,
    DECL_UNUSED = 17,
    USAGE_POSITION = 0,
    USAGE_NORMAL = 3,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
    USAGE_POSITIONT = 9,
    USAGE_COLOR = 10,
};

constexpr u32 MAX_DECL_ELEMENTS = 17;

// The format with its packed vectors as three floats (a packed vector whose
// float form is present too is dropped).
u32 WidenVertexFormat(u32 format);
// Fills out (MAX_DECL_ELEMENTS, the end marker included) from the widened
// formats; answers the number of elements before the end marker.
u32 BuildVertexDeclaration(u32 format, u32 instanceFormat, SDeclElement* out);

// Draws the geometry render data issued (meshes, skins, particles), for
// the statistics and the tests.
u32 GetGeometryDrawCount();

// The render interface of the device layer and its device (null when none).
CRenderInterface* GetDx9RenderInterface();
JxHost::Gfx::Device* GetDx9Device();

class CVertexBufferRenderData : public Kavu::CVertexBufferRenderData
{
public:
    explicit CVertexBufferRenderData(Kavu::CVertexBufferBase* owner);
    ~CVertexBufferRenderData() override;

    void Init(u8 firstHint, u8 secondHint) override;
    void Upload(void* copy, u32 bytes) override;
    void BindAsStream0() override;
    void BindAsStream1() override;
    void* Lock() override;
    void Unlock() override;
    void RebuildDeclaration();

    JxHost::Gfx::VertexBuffer* GetDeviceBuffer() const { return m_DxVertexBuffer; }
    u32 GetDeviceStride() const { return m_Stride; }
    u32 GetDeviceFormat() const { return m_Format; }
    u32 GetSize() const { return m_Size; }
    const SDeclElement* GetElements() const { return m_Elements; }
    u32 GetElementCount() const { return m_ElementCount; }

private:
    JxHost::Gfx::VertexBuffer* m_DxVertexBuffer = nullptr;
    JxHost::Gfx::VertexLayout* m_Declaration = nullptr;
    SDeclElement m_Elements[MAX_DECL_ELEMENTS] = {};
    u32 m_ElementCount = 0;
    u32 m_Size = 0;
    u32 m_Format = 0;
    u32 m_SourceFormat = 0;
    u32 m_SourceStride = 0;
    u32 m_Stride = 0;
};

class CFaceBufferRenderData : public Kavu::CFaceBufferRenderData
{
public:
    explicit CFaceBufferRenderData(Kavu::CFaceBufferBase* owner) : Kavu::CFaceBufferRenderData(owner) {}
    ~CFaceBufferRenderData() override;

    void Init() override;
    void Upload(void* copy, u32 bytes) override;
    void SetIndices() override;

    JxHost::Gfx::IndexBuffer* GetDeviceBuffer() const { return m_DxFaceBuffer; }
    u32 GetSize() const { return m_Size; }

private:
    JxHost::Gfx::IndexBuffer* m_DxFaceBuffer = nullptr;
    u32 m_Size = 0;
};

class CGeometryMeshRenderData : public Kavu::CGeometryMeshRenderData
{
public:
    explicit CGeometryMeshRenderData(Kavu::CGeometryMesh* geometry) : Kavu::CGeometryMeshRenderData(geometry) {}

    void Render(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                const Kavu::SGeometryBuffers& buffers) override;
    void RenderSimple(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                      const Kavu::SGeometryBuffers& buffers) override;
};

// The palette index a bone index names: the identity for one outside it.
const CKMatrix4x3& PaletteBone(const Kavu::SBonePalette& palette, u32 index);

class CGeometrySkinRenderData : public Kavu::CGeometrySkinRenderData
{
public:
    explicit CGeometrySkinRenderData(Kavu::CGeometryMesh* geometry);
    ~CGeometrySkinRenderData() override;

    void Render(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                const Kavu::SGeometryBuffers& buffers) override;
    void RenderSimple(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                      const Kavu::SGeometryBuffers& buffers) override;
    // The skinned buffer: the source vertices without the skin elements.
    void AfterBind() override { CreateSkinnedBuffer(); }
    void ReleaseBuffers() override { ReleaseSkinnedBuffer(); }
    void CreateSkinnedBuffer();
    void ReleaseSkinnedBuffer();
    void Skin(const Kavu::SBonePalette& palette) override;

    Kavu::CVertexBufferBase* GetSkinnedBuffer() const;
    // Calls since the last skinning pass, shared by every skin.
    static void ResetThrottle();

private:
    u32 m_SkinnedBuffer = 0;
};

class CEntityParticlePyroRenderData : public Kavu::CEntityParticlePyroRenderData
{
public:
    explicit CEntityParticlePyroRenderData(Kavu::CEntity* entity) : Kavu::CEntityParticlePyroRenderData(entity) {}
    // In slices of the shared index list's quads.
    void DrawParticles(const Kavu::SPyroVertex* vertices, u32 quadCount) override;
};

class CRenderDataFactory : public KavuHD::CRenderDataFactory
{
public:
    Kavu::CTextureRenderData* CreateTextureRenderData(Kavu::CTexture* texture) override;
    Kavu::CFaceBufferRenderData* CreateFaceBufferRenderData(Kavu::CFaceBufferBase* faceBuffer) override;
    Kavu::CVertexBufferRenderData* CreateVertexBufferRenderData(Kavu::CVertexBufferBase* vertexBuffer) override;
    Kavu::CGeometrySkinRenderData* CreateGeometrySkinRenderData(Kavu::CGeometryMesh* geometry) override;
    Kavu::CGeometryMeshRenderData* CreateGeometryMeshRenderData(Kavu::CGeometryMesh* geometry) override;
    Kavu::CEntityParticlePyroRenderData* CreateEntityParticlePyroRenderData(Kavu::CEntity* entity) override;
};

} // namespace KavuDx9
