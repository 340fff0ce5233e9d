/*
 * Turns per-particle streams into textured quads. Init sizes the streams and makes buffers for
 * four vertices and two faces per particle, and FillBuffers writes the indices and rest values.
 * After that a caller fills the streams through their getters and calls SetParticleCount, and
 * Update copies the live entries into the vertex buffer and uploads it. The texture, axis,
 * depth-write and blending setters act on the material found through m_MaterialKey, so SetMaterial
 * has to come before them.
 */
#include "kavu_particles/system/kavu_geometry_particle.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{

namespace
{

// Corner offsets (sign of width, sign of height) of corners 0 to 3.
constexpr f32 g_GeometryCornerX[4] = {1.0f, 1.0f, -1.0f, -1.0f};
constexpr f32 g_GeometryCornerY[4] = {-1.0f, 1.0f, 1.0f, -1.0f};

CVertexBuffer<CVertexDefault>* GeometryQuadVertices(const CGeometryMesh& mesh)
{
    return dynamic_cast<CVertexBuffer<CVertexDefault>*>(mesh.GetVertexBuffer());
}

void SetGeometryCornerUv(CVertexDefault& v, u32 corner, const CGeometryParticle::SRectangle& r)
{
    // Corner 0 lies at positive width and negative height and takes (m_Ub, m_Vb), so v grows
    // towards negative height. The order must match g_GeometryCornerX and g_GeometryCornerY.
    const f32 u[4] = {r.m_Ub, r.m_Ub, r.m_Ua, r.m_Ua};
    const f32 w[4] = {r.m_Vb, r.m_Va, r.m_Va, r.m_Vb};
    v.m_Uv0[0] = u[corner];
    v.m_Uv0[1] = w[corner];
}

} // namespace

void SetParticleMaterialValue(CMaterial* material, const char* name, u32 type, const void* value, u32 size)
{
    if (material == nullptr)
    {
        return;
    }
    CMaterialSettings& settings = material->GetSettings();
    CParameter* parameter = settings.FindByHash(KCRC32String(name));
    if (parameter == nullptr)
    {
        parameter = settings.AddParameter(1, name, type);
    }
    // A parameter that already exists may be smaller than the value; it is then left unchanged
    // rather than overrun.
    if (parameter != nullptr && size <= parameter->m_ByteSize)
    {
        settings.SetValue(*parameter, value, size);
    }
}

CGeometryParticle::~CGeometryParticle() = default;

CMaterial* CGeometryParticle::GetMaterialObject() const
{
    CMaterialManager* materials = CMaterialManager::Instance();
    // Key 0 stands for no material.
    return m_MaterialKey != 0 && materials != nullptr ? materials->Find(m_MaterialKey) : nullptr;
}

bool CGeometryParticle::Init(u32 capacity, u32 vertexKind, s32 orientation)
{
    // A geometry that already has vertices is refused too. The upper limit keeps indices within 16
    // bits: 16384 quads use vertices 0 to 65535.
    if (capacity == 0 || capacity > MAX_CAPACITY || GetBufferSet().m_Vertices != 0)
    {
        return false;
    }
    m_Positions.assign(capacity, CKVector3(0.0f, 0.0f, 0.0f));
    m_Sizes.assign(capacity, SSize{0.0f, 0.0f});
    // Alpha is the top byte, so a particle not yet written has alpha 0.
    m_Colours.assign(capacity, 0x000000FFu);
    m_Rotations.assign(capacity, 0.0f);
    m_Rectangles.assign(capacity, SRectangle{0.0f, 0.0f, 1.0f, 1.0f});
    m_Matrices.clear();
    // True for orientations 1, 2 and 3; 0 and 4 get no matrices.
    if ((orientation & 3) != 0)
    {
        m_Matrices.resize(capacity);
    }
    m_MaxParticleCount = capacity;
    m_ParticleCount = 0;
    // Without the 0x10 bit Update leaves the first texture coordinates as FillBuffers wrote them.
    m_ContentFlags = (vertexKind & VERTEX_KIND_ATLAS) != 0 ? 0x15u : 0x5u;
    m_Orientation = orientation;
    m_VertexKind = vertexKind;
    m_DynamicVertexFVF = VERTEX_FORMAT;
    if (!CreateBuffers(4 * capacity, 2 * capacity, 1))
    {
        return false;
    }
    FillBuffers();
    return true;
}

void CGeometryParticle::FreeStreams()
{
    m_Positions = {};
    m_Sizes = {};
    m_Colours = {};
    m_Rotations = {};
    m_Rectangles = {};
    m_Matrices = {};
    // With both counts at 0, neither Update nor the kernels, which clamp to the capacity, index
    // the emptied streams.
    m_MaxParticleCount = 0;
    m_ParticleCount = 0;
}

void CGeometryParticle::SetParticleCount(u32 count)
{
    m_ParticleCount = count < m_MaxParticleCount ? count : m_MaxParticleCount;
    CSequenceBuffer* sequences = GetSequenceBuffer();
    if (sequences == nullptr || sequences->GetSize() == 0)
    {
        return;
    }
    CMeshSequence& first = sequences->GetSequences()[0];
    // Each particle draws two faces, so 10 particles give a list count of 20. An unchanged count
    // skips the upload.
    if (first.m_ListCount == 2 * m_ParticleCount)
    {
        return;
    }
    first.m_ListCount = 2 * m_ParticleCount;
    if (sequences->GetRenderData() != nullptr)
    {
        sequences->Upload(0);
    }
}

void CGeometryParticle::SetTexture(const TTextureHandle& texture)
{
    CMaterial* material = GetMaterialObject();
    if (material == nullptr)
    {
        return;
    }
    const CTextureDescriptor* descriptor = texture.GetDescriptor();
    const u8 use = descriptor != nullptr ? 1 : 0;
    const u32 key = descriptor != nullptr ? descriptor->GetKey() : 0;
    SetParticleMaterialValue(material, "UseTexture", PARAM_BOOL, &use, 1);
    SetParticleMaterialValue(material, "DiffuseTexture", PARAM_TEXTURE, &key, 4);
}

void CGeometryParticle::SetAxis(f32 x, f32 y, f32 z)
{
    // Called every frame for axis-aligned systems: only a new axis dirties
    // the material.
    if (m_Axis.x == x && m_Axis.y == y && m_Axis.z == z && m_AxisWritten)
    {
        return;
    }
    m_Axis = CKVector3(x, y, z);
    const f32 axis[3] = {x, y, z};
    CMaterial* material = GetMaterialObject();
    SetParticleMaterialValue(material, "ParticleAxis", PARAM_VECTOR3, axis, sizeof axis);
    // Stays false when no material was found, so the next call with the same axis tries again.
    m_AxisWritten = material != nullptr;
}

void CGeometryParticle::SetNoZWrite(bool flag)
{
    m_NoZWrite = flag ? 1 : 0;
    SetParticleMaterialValue(GetMaterialObject(), "NoZWrite", PARAM_BOOL, &m_NoZWrite, 1);
}

void CGeometryParticle::SetBlendKind(s32 kind)
{
    static const s32 modes[3] = {4, 8, 16};
    CMaterial* material = GetMaterialObject();
    if (material != nullptr && kind >= 0 && kind < 3)
    {
        material->SetForcedBlendingMode(modes[kind]);
    }
}

void CGeometryParticle::SetMaterial(u32 materialKey, s32 index)
{
    m_MaterialKey = materialKey;
    // The new material has not received the axis yet; clearing this makes the next SetAxis write
    // it even if the axis is unchanged.
    m_AxisWritten = false;
    CGeometryMesh::SetMaterial(materialKey, index);
}

void CGeometryParticle::FillBuffers()
{
    if (CFaceBuffer* faces = GetFaceBuffer())
    {
        CFace16* f = faces->GetFaces();
        for (u32 i = 0; i < faces->GetSize() / 2; ++i)
        {
            const u16 a = u16(4 * i);
            // The two triangles share the diagonal from corner 1 to corner 3. Particle 2 has a = 8
            // and gets (8, 9, 11) and (11, 9, 10).
            f[2 * i] = CFace16{{a, u16(a + 1), u16(a + 3)}};
            f[2 * i + 1] = CFace16{{u16(a + 3), u16(a + 1), u16(a + 2)}};
        }
        faces->Upload(0);
    }
    CVertexBuffer<CVertexDefault>* buffer = GeometryQuadVertices(*this);
    if (buffer == nullptr)
    {
        return;
    }
    const SRectangle whole = {0.0f, 0.0f, 1.0f, 1.0f};
    CVertexDefault* v = buffer->GetVertices();
    for (u32 i = 0; i < buffer->GetSize(); ++i)
    {
        v[i] = CVertexDefault{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0xFFFFFFFFu, {0.0f, 0.0f}, {0.0f, 0.0f}};
        SetGeometryCornerUv(v[i], i & 3, whole);
        // Update does not touch the second set, so it keeps whole-quad coordinates while the first
        // follows the atlas tile.
        v[i].m_Uv1[0] = v[i].m_Uv0[0];
        v[i].m_Uv1[1] = v[i].m_Uv0[1];
    }
    buffer->Upload(0);
}

void CGeometryParticle::Update(f32 dt)
{
    CVertexBuffer<CVertexDefault>* buffer = GeometryQuadVertices(*this);
    if (buffer == nullptr)
    {
        CGeometryMesh::Update(dt);
        return;
    }
    const u32 count = m_ParticleCount < buffer->GetSize() / 4 ? m_ParticleCount : buffer->GetSize() / 4;
    CVertexDefault* v = buffer->GetVertices();
    for (u32 i = 0; i < count; ++i)
    {
        for (u32 c = 0; c < 4; ++c, ++v)
        {
            v->m_Position[0] = m_Positions[i].x;
            v->m_Position[1] = m_Positions[i].y;
            v->m_Position[2] = m_Positions[i].z;
            // All four vertices share the particle's position, and the normal carries what sets
            // the corners apart. Width 3 and height 2 give (3, -2), (3, 2), (-3, 2) and (-3, -2).
            v->m_Normal[0] = g_GeometryCornerX[c] * m_Sizes[i].m_Width;
            v->m_Normal[1] = g_GeometryCornerY[c] * m_Sizes[i].m_Height;
            v->m_Normal[2] = m_Rotations[i];
            if ((m_ContentFlags & CONTENT_RECTANGLES) != 0)
            {
                SetGeometryCornerUv(*v, c, m_Rectangles[i]);
            }
            if ((m_ContentFlags & CONTENT_COLOURS) != 0)
            {
                v->m_Colour = m_Colours[i];
            }
        }
    }
    UploadDeformation();
}

} // namespace Kavu
