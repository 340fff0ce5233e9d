/*
 * Adds the Pyro binding to the renderer layer's display services, calling the base version first
 * when making, initialising and deleting. m_Made records a binding made here, so one that already
 * existed is used but not deleted.
 */
#include "kavu_particles/pyro/kavu_pyro_services.h"

#include "kavu_particles/pyro/kavu_pyro_binding.h"

namespace Kavu
{

namespace
{
CParticleDisplayServices g_ParticleServices;
} // namespace

CParticleDisplayServices::~CParticleDisplayServices()
{
    DeleteParticleManager();
}

void CParticleDisplayServices::CreateParticleManager()
{
    CRendererDisplayServices::CreateParticleManager();
    if (CEntityParticlePyroManager::GetInstance() == nullptr)
    {
        m_Made = new CEntityParticlePyroManager();
    }
}

void CParticleDisplayServices::InitParticleManager()
{
    CRendererDisplayServices::InitParticleManager();
    if (CEntityParticlePyroManager* binding = CEntityParticlePyroManager::GetInstance())
    {
        binding->Initialize();
    }
}

void CParticleDisplayServices::DeleteParticleManager()
{
    CRendererDisplayServices::DeleteParticleManager();
    delete m_Made;
    // Cleared because the destructor calls this again; deleting null then does nothing.
    m_Made = nullptr;
}

bool CParticleDisplayServices::InstallIfDefault()
{
    if (!CRendererDisplayServices::InstallIfDefault())
    {
        return false;
    }
    SetDisplayServices(&g_ParticleServices);
    return true;
}

void CParticleDisplayServices::Uninstall()
{
    // Takes the services out only while they are still these, so others installed since stay.
    if (GetDisplayServices() == &g_ParticleServices)
    {
        SetDisplayServices(nullptr);
    }
    CRendererDisplayServices::Uninstall();
}

} // namespace Kavu
