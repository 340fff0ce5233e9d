// Fuzz target: particle-system descriptions and set files over arbitrary
// bytes, each input read as text XML and as a compiled document: the
// settings record loaded from it, a system loaded, started and stepped (its
// kernel writing the geometry's streams), and a set filled from it (listed
// systems name files that do not exist; a document without a list is one
// system).
// Checked: nothing crashes or leaks; a system never holds more living
// particles than its capacity, nor its geometry more than it can draw.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/math/jx_rand.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu_particles/set/kavu_particle_system_set.h"
#include "kavu_particles/system/kavu_entity_particle.h"
#include "kavu_particles/system/kavu_geometry_particle.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{
void SettingsCheckAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "particle_settings: check at line %d failed\n", line);
        std::abort();
    }
}
#define SETTINGS_CHECK(condition) SettingsCheckAt(condition, __LINE__)

class CFuzzMaterials final : public CMaterialManager
{
public:
    CFuzzMaterials() : CMaterialManager(64, 64) {}
    CMaterial* CreateMaterial(const char*, u32) override { return new CMaterial; }
};

// A system holds one particle geometry with its buffers, and an input
// names at most one system per few bytes. Zeroing the full pools (8192 and
// 4096 nodes) for every input took most of its time.
u32 ParticlePoolFor(size_t size, u32 full)
{
    const u64 reachable = u64(size) / 8 + 64;
    return reachable < full ? u32(reachable) : full;
}

struct SFuzzManagers
{
    explicit SFuzzManagers(size_t size)
        : m_Factory(new CFactory),
          m_Buffers(new CHardwareBufferManager(ParticlePoolFor(4 * size, CHardwareBufferManager::DEFAULT_POOL_SIZE))),
          m_Geometry(new CGeometryManager(ParticlePoolFor(size, CGeometryManager::DEFAULT_POOL_SIZE))),
          m_Materials(new CFuzzMaterials)
    {
        RegisterParticleSystemClasses();
    }
    ~SFuzzManagers()
    {
        m_Materials.reset();
        m_Geometry.reset();
        m_Buffers.reset();
    }
    std::unique_ptr<CFactory> m_Factory;
    std::unique_ptr<CHardwareBufferManager> m_Buffers;
    std::unique_ptr<CGeometryManager> m_Geometry;
    std::unique_ptr<CFuzzMaterials> m_Materials;
};

std::unique_ptr<CKXmlNode> ParseAs(bool compiled, const uint8_t* data, size_t size)
{
    std::vector<u8> bytes(data, data + size);
    bytes.push_back(0);
    CKMemoryFile file;
    if (!file.OpenMemory(bytes.data(), u32(size), u32(size), eRead, 0, "fuzz"))
        return nullptr;
    std::unique_ptr<CKXmlNode> root;
    if (compiled)
        root.reset(new CKXmlNodeLite());
    else
        root.reset(new CKXmlNodeRaw());
    return root->Load(&file) ? std::move(root) : nullptr;
}

void StepSystem(CEntityParticleSystem* system)
{
    system->PrepareRender(0);
    system->Start();
    for (int frame = 0; frame < 4; ++frame)
    {
        system->Update(frame == 0 ? 0.0f : 40.0f);
        SETTINGS_CHECK(system->GetLiveCount() <= system->GetCapacity());
        if (CGeometryParticle* g = system->GetParticleGeometry())
            SETTINGS_CHECK(g->GetParticleCount() <= g->GetMaxParticleCount());
    }
    system->ComputeAabb();
}

void FuzzRoot(const CKXmlNode* root, bool compiled)
{
    CParticleSystemSettings settings;
    SETTINGS_CHECK(settings.Load(root));
    SETTINGS_CHECK(settings.m_GradientStopCount <= PARTICLE_GRADIENT_STOPS);
    SETTINGS_CHECK(settings.m_ColourListCount <= PARTICLE_COLOUR_LIST);
    SETTINGS_CHECK(settings.m_AlphaCurve.m_Count <= PARTICLE_CURVE_POINTS);
    auto* system = new CEntityParticleSystem;
    if (system->Load(root))
        StepSystem(system);
    system->Destroy();
    CActor actor;
    auto* set = new CEntityParticleSystemSet;
    actor.AddNode(set);
    FillParticleSystemSet(set, root, compiled ? "fuzz/set.xmc" : "fuzz/set.xml", &actor, nullptr);
    for (u32 i = 0; i < set->GetSystemCount(); ++i)
        StepSystem(set->GetSystem(i));
    set->ComputeAabb();
}

} // namespace

// The files a set names are looked up below an empty data root of the
// target's own: searching the working folder, whatever it holds, for each
// name took a good part of every input.
class CEmptyDataRoot
{
public:
    CEmptyDataRoot()
    {
        std::string pattern = "/tmp/jx_fuzz_particles_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_Folder = pattern;
        KSetDataRoot(("Z:" + m_Folder + "/").c_str());
    }
    ~CEmptyDataRoot()
    {
        std::error_code ignored;
        if (!m_Folder.empty())
            std::filesystem::remove_all(m_Folder, ignored);
    }
    CEmptyDataRoot(const CEmptyDataRoot&) = delete;
    CEmptyDataRoot& operator=(const CEmptyDataRoot&) = delete;

private:
    std::string m_Folder;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static const CEmptyDataRoot root;
    KSRand(1);
    SFuzzManagers managers(size);
    for (bool compiled : {false, true})
    {
        std::unique_ptr<CKXmlNode> root = ParseAs(compiled, data, size);
        if (root != nullptr)
            FuzzRoot(root.get(), compiled);
    }
    return 0;
}
