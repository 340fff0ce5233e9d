// Kavu::CCamera: a scene node that carries a frustum and rebuilds its view
// from the node's world matrix on every update. Kavu::CCameraEx is the camera
// of scene files; its setting "xfov" is the horizontal field of view.
//
// Camera record: the node record, the frustum record, u8 flip.
#pragma once

#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_frustum.h"
#include "kavu/scene/kavu_node.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_CAMERA = 'KCAM',
};

class CCamera : public CNode
{
public:
    static constexpr u32 ClassType = CLASS_TAG_CAMERA_BASE;

    CCamera() : m_Flip(0) {}

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNode::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CCamera"; }
    // Clears flip first.
    void LookAt(const CKVector3& point, u32 axis, bool relative) override;
    // World matrix, view and planes, then the projection (from the
    // horizontal fov); the planes use the previous update's projection.
    void Update(f32 dt) override;
    bool NeedsUpdate() const override { return true; }
    virtual void CopyFrom(CCamera* camera);

    // The frustum and the world and local matrices, all flags cleared.
    void CopyCamera(const CCamera& camera);
    // Signed distance along the node's world y axis (negated with flip).
    f32 GetViewDepth(const CKVector3& point) const;

    CFrustum& GetFrustum() { return m_Frustum; }
    const CFrustum& GetFrustum() const { return m_Frustum; }
    bool IsFlipped() const { return m_Flip != 0; }
    void SetFlip(bool on) { m_Flip = on ? 1 : 0; }

protected:
    CFrustum m_Frustum;
    u8 m_Flip;
};

class CCameraEx : public CCamera
{
public:
    static constexpr u32 ClassType = CLASS_TAG_CAMERA;

    CCameraEx();

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CCamera::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CCameraEx"; }
    // Binds "xfov" again after a record has reset the settings.
    void BindSettings() override;
};

} // namespace Kavu
