/*
 * Holds the particle manager and offers it to the rest of the game as the process-wide source of
 * effect instances. Templates are loaded folder by folder, and instances are then created from
 * them by path. A library reload swaps the manager itself, so a pointer taken from GetManager does
 * not outlive it.
 */
#include "jx_app/particles/game_particles.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"
#include "kavu_particles/set/kavu_particle_system_set.h"

namespace game
{

CGameParticles::CGameParticles() : m_Manager(new Kavu::CParticleSystemManager())
{
    SetParticleInstances(this);
}

CGameParticles::~CGameParticles()
{
    // Another source may have been registered since; its registration must stay.
    if (GetParticleInstances() == this)
    {
        SetParticleInstances(nullptr);
    }
    m_Manager.reset();
}

u32 CGameParticles::LoadCommonEffects()
{
    // Scene files may hold engine particle systems: their classes must be
    // known to the factory before the first scene loads.
    Kavu::RegisterParticleSystemClasses();
    return m_Manager->LoadFolder(COMMON_FOLDER);
}

u32 CGameParticles::ReloadLibrary(const char (*folders)[260], u32 count)
{
    m_Manager->UnloadAll();
    // The old manager is destroyed before the new one is built. A single reset with the new
    // pointer would have both alive for a moment.
    m_Manager.reset();
    m_Manager.reset(new Kavu::CParticleSystemManager());
    u32 loaded = 0;
    for (u32 i = 0; i < count; ++i)
    {
        loaded += m_Manager->LoadFolder(folders[i]);
    }
    return loaded;
}

void CGameParticles::Update(u32 elapsedMs)
{
    m_Manager->Update(s32(elapsedMs));
}

void CGameParticles::TearDownLevel()
{
    m_Manager->Update(0);
    if (Kavu::CEntityParticlePyroManager* binding = Kavu::CEntityParticlePyroManager::GetInstance())
    {
        binding->FreeParticlePool();
    }
    m_Manager->DestroyAllInstances();
}

u32 CGameParticles::CreateInstance(const char* path, const CKVector3& offset, Kavu::CNode** root)
{
    const u32 id = m_Manager->CreateInstance(path, &offset);
    Kavu::CActorParticleSystemPyro* actor = m_Manager->GetInstance(id);
    if (root != nullptr)
    {
        *root = actor != nullptr ? actor->GetRoot() : nullptr;
    }
    // The id is returned even when no actor was found for it; root, if asked for, is then null
    // rather than left unset.
    return id;
}

} // namespace game
