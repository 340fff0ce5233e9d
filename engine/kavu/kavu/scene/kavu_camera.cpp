/*
 * Ties a frustum to a scene node: each update refreshes the world matrix, derives the view from it
 * and then rebuilds the projection. The horizontal field of view is the master value, which is why
 * CCameraEx exposes that one as a setting. The two copy methods take over finished matrices and
 * clear the dirty flags to match.
 */
#include "kavu/scene/kavu_camera.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"

namespace Kavu
{

bool CCamera::Save(CKStream* stream)
{
    return CNode::Save(stream) && m_Frustum.Save(stream) && KStreamWriteU8(stream, m_Flip);
}

bool CCamera::Load(CKStream* stream)
{
    u8 flip;
    if (!CNode::Load(stream) || !m_Frustum.Load(stream) || !KStreamReadU8(stream, &flip))
    {
        return false;
    }
    m_Flip = flip;
    return true;
}

void CCamera::LookAt(const CKVector3& point, u32 axis, bool relative)
{
    m_Flip = 0;
    CNode::LookAt(point, axis, relative);
}

void CCamera::Update(f32 dt)
{
    (void)dt;
    // The view is read from m_WorldMatrix, so that has to be current first. The vertical angle is
    // derived again on each update, so a value written straight to m_FovY does not last.
    UpdateWorldMatrix();
    m_Frustum.UpdateView(m_WorldMatrix, m_Flip != 0);
    m_Frustum.m_FovY = m_Frustum.VerticalFromHorizontalFov(m_Frustum.m_FovX);
    m_Frustum.UpdateProjection();
}

void CCamera::CopyFrom(CCamera* camera)
{
    Reset();
    m_Frustum = camera->m_Frustum;
    m_ObjectOffset = camera->m_ObjectOffset;
    m_Local = camera->m_Local;
    m_WorldMatrix = camera->m_WorldMatrix;
    m_LocalMatrix = camera->m_LocalMatrix;
    m_LocalDirty = 0;
    m_WorldDirty = 0;
    m_ChildrenMustUpdate = 1;
}

void CCamera::CopyCamera(const CCamera& camera)
{
    m_Frustum = camera.m_Frustum;
    m_WorldMatrix = camera.m_WorldMatrix;
    m_LocalMatrix = camera.m_LocalMatrix;
    m_LocalDirty = 0;
    m_WorldDirty = 0;
    m_ChildrenMustUpdate = 0;
}

f32 CCamera::GetViewDepth(const CKVector3& point) const
{
    CKVector3 axis(m_WorldMatrix.m[3], m_WorldMatrix.m[4], m_WorldMatrix.m[5]);
    // Normalizing keeps a scaled node from scaling the depth.
    axis.Normalize();
    f32 depth = (point - m_WorldMatrix.GetTranslation()).Dot(axis);
    return m_Flip != 0 ? -depth : depth;
}

CCameraEx::CCameraEx()
{
    m_Settings.Reset(1);
    BindSettings();
}

void CCameraEx::BindSettings()
{
    if (m_Settings.Find(KCRC32String("xfov")) != nullptr)
    {
        return;
    }
    // AddParameter fails on a full table, so a table with 1 of 1 used is first reset to room for
    // 2; the reset drops the entries it held.
    if (m_Settings.GetCapacity() <= m_Settings.GetCount())
    {
        m_Settings.Reset(s32(m_Settings.GetCapacity() + 1));
    }
    m_Settings.AddParameter("xfov", &m_Frustum.m_FovX, PARAMETER_FLOAT);
}

} // namespace Kavu
