// Kavu::CGeometryParticle ('GPAR'): the geometry behind an engine particle
// system. It keeps compact per-particle streams (position, size, rotation,
// colour, atlas rectangle) that the vertex-fill kernels write, and expands
// them into one camera-facing quad of four vertices per particle (format
// 0x37, 44 bytes: position, corner offset x / y and rotation in the normal,
// colour, two texture coordinates) when the mesh is updated. Drawing is
// limited to the living particles by the face count of its one sequence.
//
// Indices are 16-bit: a capacity above MAX_CAPACITY is refused by Init.
#pragma once

#include "kavu/geometry/kavu_geometry_mesh.h"

#include <vector>

namespace Kavu
{

class CMaterial;
class TTextureHandle;

enum EParticleOrientation : s32
{
    eCameraFacing = 0,
    eWorldAligned = 1,
    eAxisAligned = 2,
    eMatrix = 3,
    eNoRotation = 4,
};

class CGeometryParticle : public CGeometryMesh
{
public:
    static constexpr u32 ClassType = CLASS_TAG_GEOMETRY_PARTICLE;
    static constexpr u32 VERTEX_FORMAT = 0x37;
    static constexpr u32 MAX_CAPACITY = 16384;
    enum : u32
    {
        VERTEX_KIND_ROTATION = 0x1,
        VERTEX_KIND_ATLAS = 0x2,
        CONTENT_COLOURS = 0x4,
        CONTENT_RECTANGLES = 0x10,
    };

    struct SRectangle
    {
        f32 m_Ua, m_Va, m_Ub, m_Vb;
    };
    struct SSize
    {
        f32 m_Width, m_Height;
    };

    CGeometryParticle() = default;
    ~CGeometryParticle() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CGeometryMesh::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CGeometryParticle"; }
    void SetMaterial(u32 materialKey, s32 index) override;
    // Expands the streams into the vertex buffer and uploads it.
    void Update(f32 dt) override;
    bool IsParticleGeometry() const override { return true; }

    // False for a capacity of 0 or above MAX_CAPACITY, or when the buffers
    // cannot be made.
    virtual bool Init(u32 capacity, u32 vertexKind, s32 orientation);
    virtual CKVector3* GetPositions() { return m_Positions.data(); }
    virtual SSize* GetSizes() { return m_Sizes.data(); }
    virtual u32* GetColours() { return m_Colours.data(); }
    virtual f32* GetRotations() { return m_Rotations.data(); }
    virtual SRectangle* GetRectangles() { return m_Rectangles.data(); }
    virtual void FreeStreams();
    // Capped at the capacity.
    virtual void SetParticleCount(u32 count);
    // The material's "UseTexture" and "DiffuseTexture" (cleared for an
    // empty handle).
    virtual void SetTexture(const TTextureHandle& texture);
    virtual void SetAxis(f32 x, f32 y, f32 z);
    virtual void SetNoZWrite(bool flag);
    // Kind 0, 1, 2 force blending modes 4, 8, 16; other kinds do nothing.
    virtual void SetBlendKind(s32 kind);
    // Index buffer and every vertex to its rest state.
    virtual void FillBuffers();

    u32 GetMaxParticleCount() const { return m_MaxParticleCount; }
    u32 GetParticleCount() const { return m_ParticleCount; }
    u32 GetContentFlags() const { return m_ContentFlags; }
    u32 GetVertexKind() const { return m_VertexKind; }
    s32 GetOrientation() const { return m_Orientation; }
    u32 GetMaterialKey() const { return m_MaterialKey; }
    bool GetNoZWrite() const { return m_NoZWrite != 0; }
    const CKVector3& GetAxis() const { return m_Axis; }
    CMaterial* GetMaterialObject() const;

private:
    std::vector<CKVector3> m_Positions;
    std::vector<SRectangle> m_Rectangles;
    std::vector<f32> m_Rotations;
    std::vector<u32> m_Colours;
    std::vector<SSize> m_Sizes;
    std::vector<CKMatrix4x3> m_Matrices;
    u32 m_MaxParticleCount = 0;
    u32 m_ParticleCount = 0;
    u32 m_MaterialKey = 0;
    s32 m_Orientation = 0;
    u32 m_VertexKind = 0;
    u8 m_NoZWrite = 1;
    CKVector3 m_Axis = CKVector3(0.0f, 0.0f, 0.0f);
    bool m_AxisWritten = false;
    u32 m_ContentFlags = 0;
};

// Writes a value into a material's parameter of that name, adding the
// parameter (of type) when the material has none yet. Texture values are
// descriptor keys (0 clears).
void SetParticleMaterialValue(CMaterial* material, const char* name, u32 type, const void* value, u32 size);

} // namespace Kavu
