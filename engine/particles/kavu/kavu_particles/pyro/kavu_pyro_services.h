// Kavu::CParticleDisplayServices: over the renderer layer's display
// services, the Pyro binding the display makes at construction, initialises
// at the end of its initialisation and deletes at its destruction. A program
// that plays Pyro effects installs them before it creates the display.
#pragma once

#include "kavu/renderer/kavu_renderer_services.h"

namespace Kavu
{

class CEntityParticlePyroManager;

class CParticleDisplayServices : public CRendererDisplayServices
{
public:
    ~CParticleDisplayServices() override;
    // The binding singleton, when none exists yet.
    void CreateParticleManager() override;
    void InitParticleManager() override;
    // Only the binding these services made.
    void DeleteParticleManager() override;

    // Installs the process-wide instance (with the layers below) when the
    // default services are in place; true when it did.
    static bool InstallIfDefault();
    static void Uninstall();

private:
    CEntityParticlePyroManager* m_Made = nullptr;
};

} // namespace Kavu
