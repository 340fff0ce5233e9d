// A table-backed stand-in for the material layer: materials registered by
// name (their key is the engine's material key of the name), each with an
// effect name and its own settings, prepared over the effect manager that
// exists. The source installs itself as the material seam for its lifetime.
#pragma once

#include "kavu/effect/kavu_material_settings.h"
#include "kavu/renderdata/kavu_material_seam.h"

#include <map>
#include <memory>
#include <string>

namespace KavuTest
{

class CTableMaterialSource;

class CTableMaterial final : public Kavu::IMaterial
{
public:
    CTableMaterial(CTableMaterialSource& source, const std::string& name, u32 key);
    ~CTableMaterial() override;

    const char* GetName() const override { return m_Name.c_str(); }
    u32 GetKey() const override { return m_Key; }
    Kavu::CMaterialSettings& GetSettings() override { return m_Settings; }
    const char* GetEffectName() const override { return m_EffectName.c_str(); }
    void SetEffectName(const char* name) override { m_EffectName = name != nullptr ? name : ""; }
    // "Alpha", else "ForceAlpha" or "Additive" set, else opacity below 1.
    bool IsAlpha() const override;
    bool IsPunchThrough() const override;
    bool GetEffectOption() const override { return m_EffectOption; }
    u32 GetPassCount() const override { return m_PassCount; }
    bool Prepare() override;
    // Render data without an effect (through the installed factory).
    void MakeRenderData();
    Kavu::CMaterialRenderData* GetRenderData() const override { return m_RenderData.get(); }
    // Sends the settings' values to the render data at once.
    void MarkChanged() override;
    u32 CloneFor(Kavu::CResourceBank* context) override;

    // Parameter helpers (the parameter is added when missing).
    void SetBool(const char* name, bool value);
    void SetFloat(const char* name, f32 value);
    void SetVector4(const char* name, f32 x, f32 y, f32 z, f32 w);
    void SetTexture(const char* name, u32 textureKey);

    bool m_EffectOption = true;
    u32 m_Changes = 0;
    u32 m_Clones = 0;

private:
    CTableMaterialSource& m_Source;
    std::string m_Name;
    u32 m_Key;
    std::string m_EffectName;
    Kavu::CMaterialSettings m_Settings;
    std::unique_ptr<Kavu::CMaterialRenderData> m_RenderData;
    u32 m_PassCount = 0;
    bool m_Prepared = false;
};

class CTableMaterialSource final : public Kavu::IMaterialSource
{
public:
    CTableMaterialSource();
    ~CTableMaterialSource() override;

    Kavu::IMaterial* Find(u32 key) override;
    Kavu::IMaterial* FindByName(const char* name) override;
    u32 Create(const char* name, u32 classTag) override;

    // A material of that name drawn with the effect (registered, prepared
    // when prepare is set).
    CTableMaterial& Add(const std::string& name, const std::string& effect, bool prepare = true);
    CTableMaterial* Get(const std::string& name);
    u32 GetCount() const { return u32(m_Materials.size()); }

private:
    std::map<u32, std::unique_ptr<CTableMaterial>> m_Materials;
    Kavu::IMaterialSource* m_Previous;
};

} // namespace KavuTest
