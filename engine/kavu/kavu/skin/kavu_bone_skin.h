// Kavu::CBone ('KBON'): a skeleton node carrying its bone offset (the
// inverse bind transform); its skin matrix is offset x world. Kavu::CSkin
// ('KSKI'): the entity that draws a skin geometry; its world matrix ignores
// its parent (the bones carry the placement) and it updates every frame.
//
// Bone record: the node record, then the offset matrix as 12 floats in the
// order of the node record's object-offset matrix. A skin writes the entity
// record unchanged.
#pragma once

#include "kavu/entity/kavu_entity.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_BONE = 'KBON',
    CLASS_TAG_SKIN = 'KSKI',
};

class CBone : public CNode
{
public:
    static constexpr u32 ClassType = CLASS_TAG_BONE;

    CBone();

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNode::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CBone"; }
    void Render() override {}
    CNode* Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName) override;

    // Brings the world matrix up to date and recomputes offset x world (on
    // every call); clears the stale mark.
    const CKMatrix4x3& GetSkinMatrix();
    const CKMatrix4x3& GetBoneOffset() const { return m_BoneOffset; }
    void SetBoneOffset(const CKMatrix4x3& offset)
    {
        m_BoneOffset = offset;
        m_SkinStale = 1;
    }
    bool IsSkinMatrixStale() const { return m_SkinStale != 0; }

private:
    CKMatrix4x3 m_BoneOffset;
    CKMatrix4x3 m_SkinMatrix;
    u8 m_SkinStale;
};

class CSkin : public CEntity
{
public:
    static constexpr u32 ClassType = CLASS_TAG_SKIN;

    CSkin();

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CEntity::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CSkin"; }
    void Update(f32 dt) override;
    bool NeedsUpdate() const override { return true; }
    void Reset() override;
    const CAabb& ComputeAabb() override;

    // The geometry key; with a skeleton root, the skin geometry's bones are
    // bound to the nodes found under it.
    void SetSkinGeometry(u32 geometryKey, CNode* skeletonRoot);
};

} // namespace Kavu
