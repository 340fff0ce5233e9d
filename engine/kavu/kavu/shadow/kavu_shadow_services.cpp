/*
 * Chooses the concrete shadow context class for each kind of light; every call returns a newly
 * allocated object, and no pointer to it is kept here.
 */
#include "kavu/shadow/kavu_shadow_services.h"

#include "kavu/shadow/kavu_depth_shadow_context.h"
#include "kavu/shadow/kavu_global_shadow.h"
#include "kavu/shadow/kavu_hd_shadow_context.h"

namespace Kavu
{

CShadowContext* CShadowDisplayServices::CreateShadowContext(CLight* light, bool depth)
{
    if (depth)
    {
        return new KavuDx9::CDepthShadowContext(light);
    }
    return new KavuHD::CShadowContext(light);
}

CShadowContext* CShadowDisplayServices::CreateGlobalShadowContext(CLight* light)
{
    return new KavuDx9::CGlobalShadowContext(light);
}

} // namespace Kavu
