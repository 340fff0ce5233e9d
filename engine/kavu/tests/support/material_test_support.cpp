/*
 * Keeps a table of materials by key and answers the engine's material lookups from it. A
 * CTableMaterialSource installs itself as the current source when built and puts the previous one
 * back when destroyed. Add creates a material and can prepare it at once, which copies the
 * parameters of its effect and makes its render data. Setters then change the parameter values,
 * and MarkChanged hands a copy of the whole block to the render data.
 */
#include "tests/support/material_test_support.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <cstring>

namespace KavuTest
{

namespace
{
// Finds the parameter or adds it. The type matters only when adding: an existing parameter keeps
// its own. The well-known parameters are cached again because the set has grown.
Kavu::CParameter* Ensure(Kavu::CMaterialSettings& settings, const char* name, u32 type)
{
    Kavu::CParameter* p = settings.FindByHash(KCRC32String(name));
    if (p == nullptr)
    {
        p = settings.AddParameter(1, name, type);
        settings.CacheWellKnownParameters();
    }
    return p;
}

// A parameter of another type counts as missing, because callers read the raw bytes: one for a
// bool, four for a float.
const Kavu::CParameter* Lookup(const Kavu::CMaterialSettings& settings, const char* name, u32 type)
{
    const Kavu::CParameter* p = settings.FindByHash(KCRC32String(name));
    return p != nullptr && p->m_Type == type ? p : nullptr;
}
} // namespace

CTableMaterial::CTableMaterial(CTableMaterialSource& source, const std::string& name, u32 key)
    : m_Source(source), m_Name(name), m_Key(key)
{
}

CTableMaterial::~CTableMaterial() = default;

bool CTableMaterial::IsAlpha() const
{
    // A bool "Alpha" decides alone: when it is false, the material is opaque even with an Opacity
    // of 0.5.
    if (const Kavu::CParameter* a = Lookup(m_Settings, "Alpha", Kavu::PARAM_BOOL))
    {
        return *m_Settings.GetValue(*a) != 0;
    }
    // One set flag is enough; if both are clear or missing, the opacity decides.
    for (const char* name : {"ForceAlpha", "Additive"})
    {
        const Kavu::CParameter* p = Lookup(m_Settings, name, Kavu::PARAM_BOOL);
        if (p != nullptr && *m_Settings.GetValue(*p) != 0)
            return true;
    }
    f32 opacity = 1.0f;
    if (const Kavu::CParameter* p = Lookup(m_Settings, "Opacity", Kavu::PARAM_FLOAT))
    {
        std::memcpy(&opacity, m_Settings.GetValue(*p), 4);
    }
    // The margin lets values a rounding error below 1 pass as opaque, while 0.5 counts as alpha.
    // Without an Opacity parameter the default of 1 applies.
    return opacity < 0.99999f;
}

bool CTableMaterial::IsPunchThrough() const
{
    const Kavu::CParameter* p = Lookup(m_Settings, "UseAlpha", Kavu::PARAM_BOOL);
    // The two kinds exclude each other: a material that IsAlpha accepts is not punch-through, even
    // with UseAlpha set.
    return !IsAlpha() && p != nullptr && *m_Settings.GetValue(*p) != 0;
}

bool CTableMaterial::Prepare()
{
    // The work is done once, and later calls repeat the outcome. A failed try is not repeated,
    // even if the effect is loaded afterwards.
    if (m_Prepared)
    {
        return m_RenderData != nullptr;
    }
    m_Prepared = true;
    auto* effects = Kavu::CResourceManager<Kavu::CEffect>::GetInstance();
    Kavu::CEffect* effect = effects != nullptr ? effects->Get(effects->GetKey(m_EffectName.c_str(), 0)) : nullptr;
    // The default resource means the named effect was not found. With no manager, effect is null
    // and the test stops before effects is used.
    if (effect == nullptr || effect == effects->GetDefaultResource())
    {
        return false;
    }
    m_PassCount = effect->GetPassCount();
    effect->CopyParametersTo(m_Settings);
    MakeRenderData();
    return m_RenderData != nullptr;
}

void CTableMaterial::MakeRenderData()
{
    Kavu::CRenderDataFactory* factory = Kavu::CRenderDataFactory::GetInstance();
    // Works without a factory by making the plain render data. Any earlier render data is
    // destroyed.
    m_RenderData.reset(factory != nullptr ? factory->CreateMaterialRenderData(this)
                                          : new Kavu::CMaterialRenderData(this));
}

void CTableMaterial::MarkChanged()
{
    // Counts every call, also those made before there is render data to update.
    ++m_Changes;
    if (!m_RenderData)
    {
        return;
    }
    const std::vector<u8>& block = m_Settings.GetBlock();
    // The render data gets its own block, so later edits to the settings do not reach it until the
    // next call. The block is not freed here.
    void* copy = KMemory::Alloc(u32(block.size()), 16);
    std::memcpy(copy, block.data(), block.size());
    m_RenderData->SetConstantData(u32(block.size()), copy);
}

u32 CTableMaterial::CloneFor(Kavu::CResourceBank* context)
{
    (void)context;
    ++m_Clones;
    // Names count up per material: "stone" gives "stone_clone1", then "stone_clone2". The clone is
    // prepared only if this one was. Adding to the table does not move this material, as the table
    // holds pointers.
    CTableMaterial& clone = m_Source.Add(m_Name + "_clone" + std::to_string(m_Clones), m_EffectName, m_Prepared);
    Kavu::CParameterSet::AddMissingParameters(m_Settings, clone.m_Settings, true);
    return clone.GetKey();
}

void CTableMaterial::SetBool(const char* name, bool value)
{
    // Bools are stored as one byte, 0 or 1. Like the other setters, this one does not call
    // MarkChanged.
    const u8 byte = value ? 1 : 0;
    if (Kavu::CParameter* p = Ensure(m_Settings, name, Kavu::PARAM_BOOL))
        m_Settings.SetValue(*p, &byte, 1);
}

void CTableMaterial::SetFloat(const char* name, f32 value)
{
    if (Kavu::CParameter* p = Ensure(m_Settings, name, Kavu::PARAM_FLOAT))
        m_Settings.SetValue(*p, &value, 4);
}

void CTableMaterial::SetVector4(const char* name, f32 x, f32 y, f32 z, f32 w)
{
    // Sixteen bytes in the order x, y, z, w.
    const f32 v[4] = {x, y, z, w};
    if (Kavu::CParameter* p = Ensure(m_Settings, name, Kavu::PARAM_VECTOR4))
        m_Settings.SetValue(*p, v, sizeof v);
}

void CTableMaterial::SetTexture(const char* name, u32 textureKey)
{
    // Stores the texture's key, not a pointer to it.
    if (Kavu::CParameter* p = Ensure(m_Settings, name, Kavu::PARAM_TEXTURE))
        m_Settings.SetValue(*p, &textureKey, 4);
}

CTableMaterialSource::CTableMaterialSource() : m_Previous(Kavu::SetMaterialSource(this)) {}

CTableMaterialSource::~CTableMaterialSource()
{
    // Sources that overlap must be destroyed in the reverse order of their creation, or an
    // outdated one is put back.
    Kavu::SetMaterialSource(m_Previous);
}

Kavu::IMaterial* CTableMaterialSource::Find(u32 key)
{
    auto it = m_Materials.find(key);
    return it != m_Materials.end() ? it->second.get() : nullptr;
}

Kavu::IMaterial* CTableMaterialSource::FindByName(const char* name)
{
    return Find(Kavu::MaterialKeyOf(name));
}

u32 CTableMaterialSource::Create(const char* name, u32 classTag)
{
    if (classTag != Kavu::CLASS_TAG_MATERIAL)
    {
        return 0;
    }
    const u32 key = Kavu::MaterialKeyOf(name);
    // An existing material is kept and its key returned. A name whose key is 0 adds nothing, and
    // another class tag gives 0.
    if (key != 0 && Find(key) == nullptr)
    {
        Add(name, "", false);
    }
    return key;
}

CTableMaterial& CTableMaterialSource::Add(const std::string& name, const std::string& effect, bool prepare)
{
    const u32 key = Kavu::MaterialKeyOf(name.c_str());
    std::unique_ptr<CTableMaterial>& slot = m_Materials[key];
    // A material already under this key is destroyed here, so references to it from earlier calls
    // become invalid.
    slot = std::make_unique<CTableMaterial>(*this, name, key);
    slot->SetEffectName(effect.c_str());
    if (prepare)
    {
        slot->Prepare();
    }
    return *slot;
}

CTableMaterial* CTableMaterialSource::Get(const std::string& name)
{
    // The cast holds because Add stores nothing but CTableMaterial; an unknown name gives null.
    return static_cast<CTableMaterial*>(FindByName(name.c_str()));
}

} // namespace KavuTest
