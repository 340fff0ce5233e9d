// Kavu::CEntityParticlePyroManager: the engine's binding of the Pyro
// particle library. It owns the library and the engine device, the shared
// material every Pyro entity draws with and the index array of the particle
// quads; it loads effect files into emitter entities and sends each
// emitter's draw records of a frame to its render side in one upload.
// Kavu::CPyroFile is the counted holder of one parsed effect file, shared by
// every entity made from it.
#pragma once

#include "jx_core/base/jx_ref_object.h"
#include "jx_core/system/jx_singleton.h"

#include "pyro/file/jx_pyro_library.h"

#include <atomic>
#include <vector>

namespace Kavu
{

class CKPyroDevice;
class CPyroDrawList;
class CEntityParticlePyro;
class CMaterial;
class CMaterialRenderData;

class CPyroFile : public CRefObject
{
public:
    // Takes the parsed file over.
    explicit CPyroFile(PyroParticles::IPyroFile* file) : m_File(file) {}
    ~CPyroFile() override;
    CPyroFile(const CPyroFile&) = delete;
    CPyroFile& operator=(const CPyroFile&) = delete;

    PyroParticles::IPyroFile* GetFile() const { return m_File; }

private:
    PyroParticles::IPyroFile* m_File;
};

class CEntityParticlePyroManager : public CKSingleton<CEntityParticlePyroManager>
{
public:
    static constexpr u32 LIBRARY_VERSION = 0x1010C;
    // 48-byte vertices (4) and images embedded in the file (1), which the
    // device decodes; without 1 the library makes no texture of them.
    static constexpr u32 LIBRARY_FLAGS = 5;
    static constexpr u32 QUAD_INDEX_COUNT = 3072;

    CEntityParticlePyroManager();
    ~CEntityParticlePyroManager() override;
    CEntityParticlePyroManager(const CEntityParticlePyroManager&) = delete;
    CEntityParticlePyroManager& operator=(const CEntityParticlePyroManager&) = delete;

    // The library on the engine device, the quad indices and the shared
    // material "particle_pyro_mat" (when a material manager exists).
    bool Initialize();
    bool IsInitialized() const { return m_Library != nullptr; }

    // One entity per emitter of the file, in file order, appended to
    // entities. False (nothing appended) for a file that cannot be opened,
    // that the library cannot parse, or that holds no emitter.
    bool LoadPyroFile(const char* path, std::vector<CEntityParticlePyro*>* entities);
    // The same over bytes in memory (named path).
    bool LoadPyroFileFromMemory(const char* path, const void* data, u32 size,
                                std::vector<CEntityParticlePyro*>* entities);

    // The device's records since the last flush, with the entity's soft
    // switch (off while soft particles are off) and fade, to the draw list.
    void Flush(CKPyroDevice* device, CPyroDrawList* target, bool softParticles, f32 fade);

    void SetParticleSoftness(f32 softness);
    f32 GetParticleSoftness() const { return m_ParticleSoftness; }
    void SetSoftParticlesOff(bool off) { m_SoftParticlesOff = off; }
    bool AreSoftParticlesOff() const { return m_SoftParticlesOff; }
    // The library's release of its cached particle lists.
    void FreeParticlePool();

    // Statistics of the last closed frame. The game thread counts each
    // emitter that stepped with live particles; the render thread each
    // emitter drawn, with its batches (records) and particles (quads).
    void CountActive(u32 particles);
    void CountRendered(u32 batches, u32 particles);
    // Game thread, once a frame (the particle-system manager's update): the
    // counts since the last close become the statistics. The rendered ones
    // may be a frame behind.
    void CloseStatisticsFrame();
    u32 GetActiveParticles() const { return m_ActiveParticles; }
    u32 GetActiveSystems() const { return m_ActiveSystems; }
    u32 GetRenderedParticles() const { return m_RenderedParticles; }
    u32 GetRenderedBatches() const { return m_RenderedBatches; }
    u32 GetRenderedSystems() const { return m_RenderedSystems; }

    PyroParticles::IPyroParticleLibrary* GetLibrary() const { return m_Library; }
    CKPyroDevice* GetDevice() const { return m_Device; }
    const u16* GetQuadIndices() const { return m_QuadIndices; }
    u32 GetMaterialKey() const { return m_MaterialKey; }
    CMaterialRenderData* GetMaterialRenderData() const { return m_MaterialRenderData; }

private:
    bool LoadParsed(const char* path, PyroParticles::IPyroFile* parsed, std::vector<CEntityParticlePyro*>* entities);
    void CreateSharedMaterial();

    PyroParticles::IPyroParticleLibrary* m_Library = nullptr;
    CKPyroDevice* m_Device = nullptr;
    u32 m_MaterialKey = 0;
    CMaterial* m_Material = nullptr;
    CMaterialRenderData* m_MaterialRenderData = nullptr;
    u16 m_QuadIndices[QUAD_INDEX_COUNT];
    f32 m_ParticleSoftness = 1.0f;
    bool m_SoftParticlesOff = false;
    u32 m_CountedParticles = 0;
    u32 m_CountedSystems = 0;
    std::atomic<u32> m_DrawnParticles{0};
    std::atomic<u32> m_DrawnBatches{0};
    std::atomic<u32> m_DrawnSystems{0};
    u32 m_ActiveParticles = 0;
    u32 m_ActiveSystems = 0;
    u32 m_RenderedParticles = 0;
    u32 m_RenderedBatches = 0;
    u32 m_RenderedSystems = 0;
};

} // namespace Kavu
