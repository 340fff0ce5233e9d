// Fuzz target: a whole effect file. It is loaded through a host stream on a
// library of the game's flags (and of the other two layouts, chosen by the
// first byte's low bits), its textures are made on a recording device, and
// every template is instantiated, prepared and stepped a few times with
// draws. Then everything is destroyed, and the pool must be empty.
#include "pyro/base/jx_pyro_random.h"
#include "pyro/file/jx_pyro_library.h"
#include "pyro/particle/jx_pyro_particle.h"

#include "tests/support/pyro_recording_device.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace PyroParticles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const u32 layouts[4] = {PYRO_FLAG_VERTEX_48, PYRO_FLAG_VERTEX_48 | PYRO_FLAG_EMBEDDED_BITMAPS,
                            PYRO_FLAG_VERTEX_24 | PYRO_FLAG_EMBEDDED_BITMAPS, 0};
    u32 flags = layouts[size > 0 ? data[size - 1] % 4 : 0];
    GetGlobalRandom()->Init(1);
    PyroTest::CRecordingDevice device;
    IPyroParticleLibrary* library = CreateParticleLibrary(PYRO_SDK_VERSION, flags);
    library->Init(&device);
    PyroTest::CMemoryStream stream(std::vector<u8>(data, data + size));
    IPyroFile* file = library->LoadPyroFile(&stream);
    if (file != nullptr)
    {
        file->CreateTextures();
        std::vector<IPyroParticleEmitter*> emitters;
        for (s32 i = 0; i < file->GetNumEmitters(); ++i)
        {
            IPyroParticleEmitter* e = file->CreateEmitter(file->GetEmitter(i)->GetName());
            if (e == nullptr)
                continue;
            e->PrepareRender();
            emitters.push_back(e);
        }
        const f32 dt = 1.0f / 30.0f;
        for (s32 step = 0; step < 4; ++step)
        {
            for (IPyroParticleEmitter* e : emitters)
            {
                e->SetPosition(f32(step), 0, 0);
                e->SetInterpolateSpawnPosition(true);
                e->Move(f32(step) * dt, dt);
                if (e->Prepare(f32(step) * dt, dt) != 0)
                    e->RenderAll();
                e->Render(3, step % 2 == 0);
            }
        }
        for (IPyroParticleEmitter* e : emitters)
            delete e;
        file->RestoreTextures();
        file->DestroyTextures();
        delete file;
    }
    DestroyParticleLibrary(library);
    if (GetParticlePoolSize() != 0)
        std::abort();
    return 0;
}
