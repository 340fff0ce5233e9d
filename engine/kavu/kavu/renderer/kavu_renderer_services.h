// Kavu::CRendererDisplayServices: over the lighting layer's services, the
// device notifications of the scene renderer's stages. The device display
// installs them (with every layer below) for its lifetime.
#pragma once

#include "kavu/light/kavu_light_services.h"

namespace Kavu
{

class CRendererDisplayServices : public CLightingDisplayServices
{
public:
    // The scene's renderer (when it is a Kavu::CRenderer) tells its stages.
    void OnRenderStagesLost() override;
    void OnRenderStagesReset() override;

    static bool InstallIfDefault();
    static void Uninstall();
};

} // namespace Kavu
