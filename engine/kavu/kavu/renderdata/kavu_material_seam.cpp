/*
 * Keeps the process-wide material source and render switches. Look-ups go through one atomic
 * pointer; while it is null they reach a static source that finds and creates nothing, so callers
 * need not test the source. A name is canonicalised and hashed into a key, which leads to the
 * material and on to its render data.
 */
#include "kavu/renderdata/kavu_material_seam.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/resource/kavu_resource_manager.h"

#include <atomic>

namespace Kavu
{

namespace
{
class CNoMaterials final : public IMaterialSource
{
public:
    IMaterial* Find(u32) override { return nullptr; }
    IMaterial* FindByName(const char*) override { return nullptr; }
    u32 Create(const char*, u32) override { return 0; }
};

CNoMaterials g_NoMaterials;
std::atomic<IMaterialSource*> g_Source{nullptr};
SRenderSwitches g_Switches;
} // namespace

void SRenderSwitches::Reset()
{
    m_ReducedUpdate = 0;
    m_UseSecondaryBuffers = 1;
    m_DrawSecondaryBuffers = 1;
    m_SaveSecondaryBuffers = 0;
    m_MixedTransparency = 0;
    m_SkinVertexFormat = 0x1817;
    m_MeshVertexFormat = 0x37;
}

SRenderSwitches& GetRenderSwitches()
{
    return g_Switches;
}

IMaterialSource* SetMaterialSource(IMaterialSource* source)
{
    // The release half pairs with the acquire load below, so a thread that sees the new source
    // also sees it constructed.
    return g_Source.exchange(source, std::memory_order_acq_rel);
}

IMaterialSource* GetMaterialSource()
{
    IMaterialSource* source = g_Source.load(std::memory_order_acquire);
    return source != nullptr ? source : &g_NoMaterials;
}

IMaterial* FindMaterial(u32 key)
{
    return key != 0 ? GetMaterialSource()->Find(key) : nullptr;
}

u32 MaterialKeyOf(const char* name)
{
    char path[RESOURCE_NAME_MAX + 1];
    // A null name counts as empty and yields key 0, which FindMaterial answers with null.
    const char* canonical = CanonicalResourcePath(name != nullptr ? name : "", path, sizeof path);
    return canonical[0] != '\0' ? KCRC32String(canonical) : 0;
}

CMaterialRenderData* GetMaterialRenderData(u32 key)
{
    IMaterial* material = FindMaterial(key);
    return material != nullptr ? material->GetRenderData() : nullptr;
}

} // namespace Kavu
