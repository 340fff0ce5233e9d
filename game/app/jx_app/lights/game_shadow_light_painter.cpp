#include "jx_app/lights/game_shadow_light_manager.h"

namespace game
{

std::unique_ptr<IShadowLightPainter> MakeDeviceLightPainter(CShadow2DLightManager* manager)
{
    (void)manager;
    return nullptr;
}

} // namespace game
