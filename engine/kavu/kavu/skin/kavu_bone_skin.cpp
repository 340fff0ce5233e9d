/*
 * Supplies bone matrices for skinning and keeps skinned entities refreshed. A bone combines its
 * stored offset with its current world matrix on request, while a skin marks its transform dirty
 * on each update. SetSkinGeometry ties the two together by binding the geometry's bones to a
 * skeleton.
 */
#include "kavu/skin/kavu_bone_skin.h"

#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/skin/kavu_geometry_skin.h"

namespace Kavu
{

CBone::CBone() : m_SkinStale(1)
{
    m_BoneOffset.SetIdentity();
    m_SkinMatrix.SetIdentity();
}

bool CBone::Save(CKStream* stream)
{
    return CNode::Save(stream) && CKMatrix4x3::Write(stream, m_BoneOffset);
}

bool CBone::Load(CKStream* stream)
{
    CKMatrix4x3 offset;
    // Read into a local first, so a failed read leaves the bone's old offset untouched.
    if (!CNode::Load(stream) || !CKMatrix4x3::Read(offset, stream))
    {
        return false;
    }
    SetBoneOffset(offset);
    return true;
}

CNode* CBone::Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName)
{
    CNode* clone = CNode::Clone(sourceActor, destActor, flags, newName);
    // The tag check is what makes the static_cast valid.
    if (clone != nullptr && clone->IsKindOf(CLASS_TAG_BONE))
    {
        static_cast<CBone*>(clone)->SetBoneOffset(m_BoneOffset);
    }
    return clone;
}

const CKMatrix4x3& CBone::GetSkinMatrix()
{
    UpdateWorldMatrix();
    // The world matrix must be current before this product, or the skin would follow the bone's
    // earlier pose.
    m_SkinMatrix = CKMatrix4x3::Multiply(m_BoneOffset, GetWorldMatrix());
    m_SkinStale = 0;
    return m_SkinMatrix;
}

CSkin::CSkin()
{
    SetInheritMode(INHERIT_NONE);
}

void CSkin::Reset()
{
    CEntity::Reset();
    // Set again after the base reset, so the skin stays independent of its parent whatever that
    // reset does.
    SetInheritMode(INHERIT_NONE);
}

void CSkin::Update(f32 dt)
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_SKINNING);
    (void)dt;
    SetTransformDirty();
    CGeometryMesh* geometry = GetGeometry();
    if (geometry != nullptr && geometry->IsKindOf(CLASS_TAG_GEOMETRY_SKIN))
    {
        m_WorldChanged = 1;
    }
}

const CAabb& CSkin::ComputeAabb()
{
    m_WorldChanged = 1;
    return CEntity::ComputeAabb();
}

void CSkin::SetSkinGeometry(u32 geometryKey, CNode* skeletonRoot)
{
    SetGeometry(geometryKey);
    m_WorldChanged = 1;
    CGeometryMesh* geometry = GetGeometry();
    if (skeletonRoot != nullptr && geometry != nullptr && geometry->IsKindOf(CLASS_TAG_GEOMETRY_SKIN))
    {
        RebindBones(static_cast<CGeometrySkin*>(geometry)->GetSkinData(), skeletonRoot);
    }
}

} // namespace Kavu
