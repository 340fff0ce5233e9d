// game::CComponentCamera: an actor component whose model is an empty actor
// "Camera" carrying one scene camera. It can become the display's camera,
// switch between orthographic and perspective projection, test boxes and
// models against its view, and project world points to the screen (for
// indicators that point at things off screen). Loading builds the camera
// whatever the description says; the game's audio listener follows it.
#pragma once

#include "jx_assets/actor/game_component_actor.h"

namespace Kavu
{
class CCamera;
}

namespace game
{

class CComponentCamera : public CComponentActor
{
    JX_COMPONENT_CLASS(CComponentCamera, CComponentActor)

public:
    static constexpr f32 DEFAULT_ORTHO_HALF_WIDTH = 26.0f;
    static constexpr f32 DEFAULT_ORTHO_HALF_HEIGHT = 15.0f;

    explicit CComponentCamera(CAsset* owner);
    // Forgets the camera wherever it was handed out (the display, the audio
    // listener) before the model goes.
    ~CComponentCamera() override;

    void Load(const CKXmlNode* element) override;

    Kavu::CCamera* GetCamera() const { return m_Camera; }
    void MakeCurrent();
    // Horizontal field of view in radians; the projection becomes perspective.
    void SetFov(f32 horizontalFov);
    f32 GetFov() const;
    bool IsBoxInView(const CKVector3& centre, const CKVector3& halfSize) const;
    // False for a component without a model.
    bool IsActorInView(const CComponentActor& actor) const;
    // (u, v) in 0..1 of the render area, y down. True when the point is in
    // front of the camera and on screen; otherwise (u, v) is where the ray
    // from the screen centre towards it leaves the screen.
    bool ProjectToScreen(const CKVector3& world, f32& u, f32& v) const;

private:
    void ForgetCamera();

    Kavu::CCamera* m_Camera = nullptr;
};

} // namespace game
