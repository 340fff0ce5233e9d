// Kavu::CGeometrySkin ('GSKI'): a geometry mesh deformed by a palette of
// bone nodes. It keeps the bind-pose vertices; each update sends the bones'
// skin matrices to its render data, which skins the vertices on the render
// thread. Its bounds come from the bones' positions and always contain the
// reference box (twice the rest pose, centred on the bones).
//
// Skin record, after the mesh record (stream byte order): u32 bone count;
// per bone u32 key (plain CRC-32 of the bone node's file name), u32 name
// length, the name; the bind matrix (12 floats); u32 influence count; per
// influence u32 first value, u32 count, u8 two channels, then count floats
// unless a channel is 0xFF. Every count is checked against the stream;
// names are skipped.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/geometry/kavu_geometry_mesh.h"

#include <vector>

namespace Kavu
{

class CNode;
class CVertexBufferBase;

struct SSkinInfluence
{
    u32 m_First = 0;
    u32 m_Count = 0;
    u8 m_Channels[2] = {0xFF, 0xFF};
    std::vector<f32> m_Values;
    bool HasValues() const { return m_Channels[0] != 0xFF && m_Channels[1] != 0xFF; }
};

struct SSkinData
{
    // A bone not found is null; its key stays for a later RebindBones.
    CKArray<CNode*> m_Bones;
    CKArray<u32> m_Keys;
    CKMatrix4x3 m_BindMatrix;
    std::vector<SSkinInfluence> m_Influences;
};

class CGeometrySkin : public CGeometryMesh
{
public:
    static constexpr u32 ClassType = CLASS_TAG_GEOMETRY_SKIN;
    static constexpr f32 DEFAULT_MARGIN = 0.2f;
    // More bones than this are taken for damage.
    static constexpr u32 MAX_BONES = 65536;

    CGeometrySkin();

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CGeometryMesh::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CGeometrySkin"; }
    void Prepare() override;
    void CopyFrom(CGeometryMesh* mesh) override;
    const CAabb& ComputeAabb() override;
    void Update(f32 dt) override;
    void UploadDeformation() override {}
    bool HasDeformation() const override { return true; }

    // The skinned buffer, then the render side's own preparation.
    void InitSkinRenderData();
    // The palette as the compute command carries it: each bone's skin
    // matrix (identity for a missing bone).
    void BuildPalette(std::vector<CKMatrix4x3>& palette);
    SSkinData& GetSkinData() { return m_Skin; }
    const CAabb& GetReferenceBox() const { return m_Reference; }

private:
    SSkinData m_Skin;
    CAabb m_Reference;
};

// Bones found by key under root (the scene's root when null).
void RebindBones(SSkinData& data, CNode* root);
void CopySkinData(SSkinData& destination, const SSkinData& source);
// CopySkinData, then each bone replaced by the node under root made from
// the same source node (its key recomputed); a bone without one is null.
void CopySkinDataRemapped(const SSkinData& source, SSkinData& destination, CNode* root);
// A skin (unregistered, with render data) over a copy of the mesh's
// vertices in the display's skin vertex format, sharing its faces.
CGeometrySkin* CreateSkinFromMesh(CGeometryMesh* mesh);
// Every vertex of source converted into destination (the shorter count).
void CopyVertices(CVertexBufferBase* source, CVertexBufferBase* destination);

} // namespace Kavu
