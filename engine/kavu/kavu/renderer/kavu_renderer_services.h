// Kavu::CRendererDisplayServices: over the shadow layer's services, the
// device notifications of the scene renderer's stages. The device display
// installs them (with every layer below) for its lifetime.
#pragma once

#include "kavu/shadow/kavu_shadow_services.h"

namespace Kavu
{

class CRendererDisplayServices : public CShadowDisplayServices
{
public:
    // The scene's renderer (when it is a Kavu::CRenderer) tells its stages.
    void OnRenderStagesLost() override;
    void OnRenderStagesReset() override;

    static bool InstallIfDefault();
    static void Uninstall();
};

} // namespace Kavu
