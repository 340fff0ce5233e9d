/*
 * Connects the Pyro library to the engine's files, material and drawing. Initialize has to succeed
 * first: it makes the device and the library, and both load methods refuse to work without the
 * library. A load parses a stream, then LoadParsed turns its emitters into entities that share one
 * counted holder of the parsed file. Per frame, Flush moves the draw records gathered in a device
 * into one upload, while the statistics counters add up until CloseStatisticsFrame publishes and
 * clears them.
 */
#include "kavu_particles/pyro/kavu_pyro_binding.h"

#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/pyro/kavu_pyro_device.h"
#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"

#include <memory>

namespace Kavu
{

CPyroFile::~CPyroFile()
{
    if (m_File != nullptr)
    {
        m_File->DestroyTextures();
        delete m_File;
    }
}

CEntityParticlePyroManager::CEntityParticlePyroManager()
{
    // Two triangles per quad, sharing the edge between its corners 1 and 3. Quad 1 gives 4, 5, 7
    // and 7, 5, 6; the last quad, 511, ends at vertex 2047, well within u16.
    for (u32 q = 0; q < PYRO_QUAD_CAPACITY; ++q)
    {
        const u16 v = u16(4 * q);
        u16* i = m_QuadIndices + 6 * q;
        i[0] = v;
        i[1] = u16(v + 1);
        i[2] = u16(v + 3);
        i[3] = u16(v + 3);
        i[4] = u16(v + 1);
        i[5] = u16(v + 2);
    }
}

CEntityParticlePyroManager::~CEntityParticlePyroManager()
{
    if (m_Library != nullptr)
    {
        // The library was initialised on the device, so it is shut down and deleted before the
        // device goes.
        m_Library->Done();
        delete m_Library;
    }
    delete m_Device;
    CMaterialManager* materials = CMaterialManager::Instance();
    // The material manager may have freed the material already. The pointer is therefore only
    // compared with what the key finds now, and not followed unless they match.
    if (m_Material != nullptr && materials != nullptr && materials->Find(m_MaterialKey) == m_Material)
    {
        materials->Destroy(m_Material);
    }
}

bool CEntityParticlePyroManager::Initialize()
{
    if (m_Library != nullptr)
    {
        return true;
    }
    m_Device = new CKPyroDevice();
    m_Library = CreateParticleLibrary(LIBRARY_VERSION, LIBRARY_FLAGS);
    if (m_Library == nullptr)
    {
        return false;
    }
    m_Library->Init(m_Device);
    CreateSharedMaterial();
    return true;
}

void CEntityParticlePyroManager::CreateSharedMaterial()
{
    CMaterialManager* materials = CMaterialManager::Instance();
    if (materials == nullptr)
    {
        return;
    }
    // Registered by name, so the manager finds it and frees it with the rest.
    m_Material = materials->Find(materials->CreateByName("particle_pyro_mat", CMaterial::ClassType));
    if (m_Material == nullptr)
    {
        return;
    }
    m_Material->SetEffectName("pyro");
    m_Material->BindEffect();
    m_MaterialKey = m_Material->GetKey();
    m_MaterialRenderData = m_Material->GetRenderData();
    // Sends the stored softness again, because a value set before the material existed reached
    // only the member.
    SetParticleSoftness(m_ParticleSoftness);
}

void CEntityParticlePyroManager::SetParticleSoftness(f32 softness)
{
    m_ParticleSoftness = softness;
    if (m_Material == nullptr)
    {
        return;
    }
    CMaterialSettings& settings = m_Material->GetSettings();
    CParameter* p = settings.FindByHash(KCRC32String("ParticleSoftness"));
    if (p != nullptr)
    {
        settings.SetValue(*p, &softness, sizeof(softness));
    }
}

bool CEntityParticlePyroManager::LoadPyroFile(const char* path, std::vector<CEntityParticlePyro*>* entities)
{
    if (m_Library == nullptr || path == nullptr)
    {
        return false;
    }
    std::unique_ptr<CKFile> file(KFileOpen(path, 1, 0x08));
    if (file == nullptr)
    {
        return false;
    }
    CKPyroFile io(file.get());
    PyroParticles::IPyroFile* parsed = m_Library->LoadPyroFile(&io);
    // The parsed file stays in use but the stream does not: io points to a closed file from here
    // on.
    file.reset();
    return LoadParsed(path, parsed, entities);
}

bool CEntityParticlePyroManager::LoadPyroFileFromMemory(const char* path, const void* data, u32 size,
                                                        std::vector<CEntityParticlePyro*>* entities)
{
    if (m_Library == nullptr || data == nullptr)
    {
        return false;
    }
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<void*>(data), size, size, 1, 0x08, path))
    {
        return false;
    }
    CKPyroFile io(&file);
    return LoadParsed(path, m_Library->LoadPyroFile(&io), entities);
}

bool CEntityParticlePyroManager::LoadParsed(const char* path, PyroParticles::IPyroFile* parsed,
                                            std::vector<CEntityParticlePyro*>* entities)
{
    // A stream the library cannot read gives no file: a failed load.
    if (parsed == nullptr)
    {
        return false;
    }
    parsed->CreateTextures();
    if (parsed->GetNumEmitters() <= 0)
    {
        // No holder exists yet to clean up, so the textures made just above are released by hand.
        parsed->DestroyTextures();
        delete parsed;
        return false;
    }
    CPyroFile* holder = new CPyroFile(parsed);
    // This reference keeps the holder alive during the loop, even if no emitter can be created;
    // the Release below gives it up.
    holder->AddRef();
    for (s32 i = 0; i < parsed->GetNumEmitters(); ++i)
    {
        PyroParticles::IPyroParticleEmitter* source = parsed->GetEmitter(i);
        PyroParticles::IPyroParticleEmitter* emitter =
            source != nullptr ? parsed->CreateEmitter(source->GetName()) : nullptr;
        if (emitter == nullptr)
        {
            // A failed emitter is passed over, so there can be fewer entities than emitters: if
            // the second of three fails, the first and third are appended in that order.
            continue;
        }
        entities->push_back(new CEntityParticlePyro(path, emitter, holder));
    }
    holder->Release();
    return true;
}

void CEntityParticlePyroManager::Flush(CKPyroDevice* device, CPyroDrawList* target, bool softParticles, f32 fade)
{
    if (device == nullptr)
    {
        return;
    }
    SPyroUpload upload;
    // Taken before the target is checked: without a target the records are dropped here instead of
    // piling up and showing in a later flush.
    upload.m_Records = device->TakeRecords();
    if (target == nullptr)
    {
        return;
    }
    upload.m_SoftParticles = softParticles && !m_SoftParticlesOff;
    upload.m_Fade = fade;
    upload.m_Softness = m_ParticleSoftness;
    SubmitPyroUpload(&upload, target);
}

void CEntityParticlePyroManager::CountActive(u32 particles)
{
    m_CountedParticles += particles;
    m_CountedSystems += 1;
}

void CEntityParticlePyroManager::CountRendered(u32 batches, u32 particles)
{
    // Atomic because the render thread adds while the game thread closes the frame. Relaxed order
    // is enough, as the counters guard no other data.
    m_DrawnParticles.fetch_add(particles, std::memory_order_relaxed);
    m_DrawnBatches.fetch_add(batches, std::memory_order_relaxed);
    m_DrawnSystems.fetch_add(1, std::memory_order_relaxed);
}

void CEntityParticlePyroManager::CloseStatisticsFrame()
{
    m_ActiveParticles = m_CountedParticles;
    m_ActiveSystems = m_CountedSystems;
    m_CountedParticles = 0;
    m_CountedSystems = 0;
    // The exchange reads and clears in one step, so a count added meanwhile falls into the next
    // frame instead of being lost. The three exchanges are separate, so one emitter's counts may
    // be split between two frames.
    m_RenderedParticles = m_DrawnParticles.exchange(0, std::memory_order_relaxed);
    m_RenderedBatches = m_DrawnBatches.exchange(0, std::memory_order_relaxed);
    m_RenderedSystems = m_DrawnSystems.exchange(0, std::memory_order_relaxed);
}

void CEntityParticlePyroManager::FreeParticlePool()
{
    if (m_Library != nullptr)
    {
        m_Library->FreeParticlePool();
    }
}

} // namespace Kavu
