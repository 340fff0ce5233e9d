/*
 * Builds one scene camera inside an otherwise empty actor, hands its pointer to the display and
 * the audio listener, and answers view and projection questions through its frustum. Load has to
 * come first: until then the pointer is null, the setters do nothing and the queries answer false
 * or zero. ForgetCamera takes the pointer back from its holders, so it runs before the model that
 * carries the camera is replaced or destroyed.
 */
#include "jx_assets/camera/game_component_camera.h"

#include "jx_assets/camera/game_camera_rig.h"

#include "jx_app/audio/game_audio_manager.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_camera.h"

namespace game
{

namespace
{

constexpr u32 kCameraAxisZ = 2;

} // namespace

CComponentCamera::CComponentCamera(CAsset* owner) : CComponentActor(owner) {}

CComponentCamera::~CComponentCamera()
{
    ForgetCamera();
}

void CComponentCamera::ForgetCamera()
{
    if (m_Camera == nullptr)
    {
        return;
    }
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->ForgetCamera(m_Camera);
    }
    // A failed exchange writes the value it found into its first argument, so a local copy goes in
    // and m_Camera stays intact. A view that already holds another camera keeps it.
    Kavu::CNode* viewed = m_Camera;
    Kavu::GetDisplayView().m_Camera.compare_exchange_strong(viewed, nullptr);
    // The listener would otherwise read a deleted node every frame.
    CAudioManager* audio = CAudioManager::GetInstance();
    if (audio != nullptr && audio->m_ListenerNode == m_Camera)
    {
        audio->m_ListenerNode = nullptr;
    }
    m_Camera = nullptr;
}

void CComponentCamera::Load(const CKXmlNode*)
{
    Kavu::CActor* model = Kavu::CreateEmptyActor("Camera");
    auto* camera = new Kavu::CCamera();
    camera->SetPosition(CKVector3(0.0f, 0.0f, 0.0f));
    camera->LookAt(CKVector3(1.0f, 0.0f, 0.0f), kCameraAxisZ, false);
    Kavu::CFrustum& frustum = camera->GetFrustum();
    // Left, top, right, bottom: a rectangle 52 wide and 30 high around the view axis.
    frustum.SetOrthoBounds(-DEFAULT_ORTHO_HALF_WIDTH, DEFAULT_ORTHO_HALF_HEIGHT, DEFAULT_ORTHO_HALF_WIDTH,
                           -DEFAULT_ORTHO_HALF_HEIGHT);
    frustum.UpdateProjection();
    frustum.UpdatePlanes();
    model->AddNode(camera);
    camera->SetParent(model->GetRoot(), false);
    // SetModel drops any model held before, and with it an earlier camera.
    ForgetCamera();
    SetModel(model);
    // Set only after ForgetCamera, which works on the old pointer and ends by clearing it; set
    // earlier, the new camera would be forgotten instead.
    m_Camera = camera;
    m_Camera->Update(0.0f);
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->m_ListenerNode = m_Camera;
    }
}

void CComponentCamera::MakeCurrent()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display != nullptr && m_Camera != nullptr)
    {
        display->SetCamera(m_Camera);
    }
}

void CComponentCamera::SetFov(f32 horizontalFov)
{
    if (m_Camera == nullptr)
    {
        return;
    }
    Kavu::CFrustum& frustum = m_Camera->GetFrustum();
    frustum.SetFovX(horizontalFov);
    frustum.UpdateProjection();
}

f32 CComponentCamera::GetFov() const
{
    return m_Camera != nullptr ? m_Camera->GetFrustum().GetFovX() : 0.0f;
}

bool CComponentCamera::IsBoxInView(const CKVector3& centre, const CKVector3& halfSize) const
{
    if (m_Camera == nullptr)
    {
        return false;
    }
    Kavu::CAabb box;
    box.m_Centre = centre;
    box.m_HalfSize = halfSize;
    return m_Camera->GetFrustum().IsAabbVisible(box);
}

bool CComponentCamera::IsActorInView(const CComponentActor& actor) const
{
    Kavu::CAabb box;
    if (m_Camera == nullptr || !actor.GetModelBounds(box))
    {
        return false;
    }
    return m_Camera->GetFrustum().IsAabbVisible(box);
}

bool CComponentCamera::ProjectToScreen(const CKVector3& world, f32& u, f32& v) const
{
    if (m_Camera == nullptr)
    {
        u = v = 0.5f;
        return false;
    }
    // The render area's pixels over its size: 0..1 of the viewport.
    CKVector3 screen;
    m_Camera->GetFrustum().ProjectToViewport(screen, world);
    m_Camera->UpdateWorldMatrix();
    const CKMatrix4x3& m = m_Camera->GetWorldMatrix();
    const CKVector3 axis(m.m[6], m.m[7], m.m[8]);
    // The sign of the distance along the camera's third axis decides. With the axis (0, 1, 0) and
    // the camera at y = -30, a point at y = -40 gives -10 and is behind; exactly 0 counts as in
    // front. The projected coordinates alone can't tell, since perspective mirrors a point behind
    // the camera and may put it on screen.
    const bool behind = axis.Dot(world - m.GetTranslation()) < 0.0f;
    return ClampToScreenEdge(screen.x, screen.y, behind, u, v);
}

} // namespace game
