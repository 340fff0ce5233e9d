// Fuzz target: any bytes as an effect file through the engine binding: the
// file adaptor feeds the library, the engine device takes the textures and
// draws, one entity per emitter is made, prepared, started and stepped with
// its draws uploaded to its render side, then everything is destroyed.
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"

#include "pyro/base/jx_pyro_random.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PyroParticles::GetGlobalRandom()->Init(1);
    Kavu::CEntityParticlePyroManager binding;
    binding.Initialize();
    std::vector<Kavu::CEntityParticlePyro*> entities;
    if (binding.LoadPyroFileFromMemory("fuzz.pyro", data, u32(size), &entities))
    {
        for (Kavu::CEntityParticlePyro* e : entities)
        {
            e->ReadProperties();
            e->PrepareRender(0);
            e->Reset();
            e->Start();
            for (int step = 0; step < 3; ++step)
            {
                e->Update(33.0f);
            }
            e->ComputeAabb();
        }
    }
    for (Kavu::CEntityParticlePyro* e : entities)
    {
        e->Destroy();
    }
    return 0;
}
