// Kavu::CShadowDisplayServices: over the lighting layer's services, the
// device display's shadow contexts: a depth context for spot lights, the
// projected context with its blur for the others, the cascaded context for
// the dominant light.
#pragma once

#include "kavu/light/kavu_light_services.h"

namespace Kavu
{

class CShadowDisplayServices : public CLightingDisplayServices
{
public:
    CShadowContext* CreateShadowContext(CLight* light, bool depth) override;
    CShadowContext* CreateGlobalShadowContext(CLight* light) override;
};

} // namespace Kavu
