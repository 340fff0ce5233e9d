/*
 * Spawns and drives particle-system instances by number instead of by pointer. Each call on an
 * instance looks its id up again through the manager, so an id whose instance the manager no
 * longer returns turns the call into a no-op. The accessor hands out a replacement source when one
 * is set and the manager-backed default otherwise, so callers always get a usable reference.
 */
#include "jx_player/effects/game_player_particles.h"

#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include "jx_core/math/jx_math.h"
#include "pyro/emitter/jx_pyro_emitter.h"

#include <cmath>

namespace game
{

namespace
{

// Null for id 0, which the spawn calls use for a refusal, and when there is no manager.
Kavu::CActorParticleSystemPyro* PlayerPyroInstance(u32 id)
{
    Kavu::CParticleSystemManager* manager = Kavu::CParticleSystemManager::GetInstance();
    return manager != nullptr && id != 0 ? manager->GetInstance(id) : nullptr;
}

// The game's particle-system manager.
class CManagerParticles final : public IPlayerParticles
{
public:
    u32 SpawnAt(u32 key, const CKVector3& at, f32 turn) override
    {
        Kavu::CParticleSystemManager* manager = Kavu::CParticleSystemManager::GetInstance();
        const u32 id = manager != nullptr ? manager->CreateInstanceByKey(key, &at) : 0;
        Kavu::CActorParticleSystemPyro* instance = PlayerPyroInstance(id);
        // A template without emitters has nothing to turn; the instance stays and its id is still
        // returned.
        if (instance != nullptr && turn != 0.0f && !instance->GetEmitters().empty())
        {
            // A quaternion takes half the angle: a turn of pi about the y axis gives (0, 1, 0, 0).
            // Only the first emitter is turned.
            const f32 half = 0.5f * turn;
            instance->GetEmitters().front()->GetLocalTransformer().SetRotation(
                CKQuaternion(0.0f, std::sin(half), 0.0f, std::cos(half)));
        }
        return id;
    }
    u32 SpawnUnder(u32 key, Kavu::CNode* parent, f32 scale) override
    {
        Kavu::CParticleSystemManager* manager = Kavu::CParticleSystemManager::GetInstance();
        const u32 id = manager != nullptr ? manager->CreateInstanceByKey(key, nullptr) : 0;
        Kavu::CActorParticleSystemPyro* instance = PlayerPyroInstance(id);
        if (instance == nullptr)
        {
            return id;
        }
        if (parent != nullptr && instance->GetRoot() != nullptr)
        {
            // The instance is created without a position, so its place comes from the parent.
            instance->GetRoot()->SetParent(parent, false);
        }
        if (scale != 1.0f)
        {
            instance->SetScale(scale);
        }
        return id;
    }
    void SetEmission(u32 id, f32 multiplier, f32 second) override
    {
        Kavu::CActorParticleSystemPyro* instance = PlayerPyroInstance(id);
        if (instance == nullptr)
        {
            return;
        }
        for (Kavu::CEntityParticlePyro* emitter : instance->GetEmitters())
        {
            emitter->SetEmissionScale(multiplier);
            // The emission scale belongs to the entity, the second multiplier to the emitter
            // inside it, which may be absent.
            if (PyroParticles::IPyroParticleEmitter* pyro = emitter->GetEmitter())
            {
                pyro->SetVisibilityMultiplier(second);
            }
        }
    }
    void SetPaused(u32 id, bool paused) override
    {
        Kavu::CActorParticleSystemPyro* instance = PlayerPyroInstance(id);
        if (instance == nullptr)
        {
            return;
        }
        for (Kavu::CEntityParticlePyro* emitter : instance->GetEmitters())
        {
            // Pausing sets the speed to 0 and resuming sets it to 1, so any other speed factor is
            // not restored.
            emitter->SetSpeedFactor(paused ? 0.0f : 1.0f);
        }
    }
    void Stop(u32 id) override
    {
        Kavu::CActorParticleSystemPyro* instance = PlayerPyroInstance(id);
        if (instance == nullptr)
        {
            return;
        }
        for (Kavu::CEntityParticlePyro* emitter : instance->GetEmitters())
        {
            emitter->Reset();
        }
        instance->Stop();
    }
};

CManagerParticles s_ManagerParticles;
// Not owned: a source set here must outlive its use, or be taken out again with null.
IPlayerParticles* s_PlayerParticles = nullptr;

} // namespace

void SetPlayerParticles(IPlayerParticles* particles)
{
    s_PlayerParticles = particles;
}

IPlayerParticles& GetPlayerParticles()
{
    return s_PlayerParticles != nullptr ? *s_PlayerParticles : s_ManagerParticles;
}

} // namespace game
