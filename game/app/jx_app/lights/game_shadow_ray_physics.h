// The 2-D lights' rays through the game's physics world: each fixture a ray
// crosses reaches the light with its owner's class answers filled in, and
// the light's answer clips the ray as the physics engine's own cast does.
#pragma once

#include "jx_app/lights/game_shadow_light.h"

namespace game
{

class CPhysicManager;

class CPhysicShadowRayWorld final : public IShadowRayWorld
{
public:
    // Over the given manager, or the live one when none is given.
    explicit CPhysicShadowRayWorld(const CPhysicManager* physics = nullptr) : m_Physics(physics) {}

    void RayCast(IShadowRayCallback& callback, const CKVector2& from, const CKVector2& to) override;

    // The one the game's light managers use (over the live manager).
    static CPhysicShadowRayWorld& GetGameWorld();

private:
    const CPhysicManager* m_Physics;
};

} // namespace game
