// Kavu::CShadowContext: what the lighting code and the shadows stage ask of
// a light's shadow context. The contexts themselves come with the shadow
// layer; until then no light has one.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

class CCamera;
class CEntityRenderData;
class CRenderer;

class CShadowContext
{
public:
    virtual ~CShadowContext() = default;
    virtual void CreateResources() {}
    virtual void ReleaseResources() {}
    virtual void CreateDeviceObjects() {}
    virtual void ReleaseDeviceObjects() {}
    // Forgets the casters of the last frame.
    virtual void Reset() {}
    // The camera the shadow is drawn from (null: none).
    virtual CCamera* GetCamera() { return nullptr; }
    virtual void AddCaster(CEntityRenderData* caster) { (void)caster; }
    virtual void Render(CRenderer* renderer) { (void)renderer; }
};

} // namespace Kavu
