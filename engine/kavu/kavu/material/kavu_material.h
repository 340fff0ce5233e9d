// Materials: the effect that draws a surface and the values of that
// effect's parameters, mirrored to the render thread by a material render
// data that the effect layer fills.
//
// Kavu::CMaterial is the resource (created by name through the material
// manager, loaded from and saved to "geo" banks, cloned for per-object
// changes); KavuHD::CMaterial binds it to its effect; KavuDx9::CMaterial is
// the class the device display's manager makes.
//
// Material record (every u32 in the stream's byte order): u32 effect-name
// length and the name's bytes (at most 255), the named record, the settings
// record, u32 key. The key is KCRC32StringNoCase of the material's name
// without folder and extension, so "props/wall.mat" and "other/wall.mat"
// share one.
#pragma once

#include "jx_core/string/jx_string.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/resource/kavu_resource.h"

namespace Kavu
{

class CMaterialManager;
class CResourceBank;

class CMaterial : public CResource<CMaterial>, public IMaterial, private IMaterialSettingsOwner
{
public:
    static constexpr u32 ClassType = CLASS_TAG_MATERIAL;
    static constexpr u32 MAX_EFFECT_NAME = 255;
    // The clone names are built in a buffer of this many characters.
    static constexpr u32 NAME_BUFFER = 256;

    CMaterial();
    // Deletes the render data (the manager deletes materials on the render
    // thread).
    ~CMaterial() override;

    // ---- object slots ----------------------------------------------------
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CResource<CMaterial>::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    // The record above; the key is computed from the name.
    bool Save(CKStream* stream) override;
    // The record, then BindEffect and AfterLoad. False on a short or refused
    // record (nothing is bound then).
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CMaterial"; }
    u32 GetMemorySize() const override;

    // ---- material operations ---------------------------------------------
    // Resolves the effect, gives the settings its default parameters, makes
    // the render data and uploads (once). The portable material has no
    // effect and only records that it was bound.
    virtual bool BindEffect();
    // The settings' value block to the render data (nothing without one).
    // The manager's UploadDirty clears the dirty flag.
    virtual void Upload();
    virtual u32 GetType() const { return 0; }
    // A clone "<name up to _clone><suffix>_clone<n>" with the next free n
    // of the manager's counter, a copy of every parameter and value, bound
    // and put into bank when one is given. Answers its key (0 when none
    // could be made).
    virtual u32 Clone(CResourceBank* bank, const char* suffix);
    // The source's effect name and key.
    virtual void CopyFrom(const CMaterial& source);
    virtual void AfterLoad() {}
    // -1: none. The render data takes it (queued to the render thread).
    virtual void SetForcedBlendingMode(s32 mode);
    // Every texture parameter lets go of its texture.
    virtual void ReleaseTextures();

    // ---- the scene's view of a material --------------------------------------
    const char* GetName() const override { return CNamed::GetName(); }
    // The key the manager files it under (KCRC32String of the canonical
    // resource path of the name).
    u32 GetKey() const override;
    CMaterialSettings& GetSettings() override { return m_MaterialSettings; }
    const char* GetEffectName() const override { return m_EffectName.GetText(); }
    void SetEffectName(const char* name) override;
    // "Alpha" when present; else "ForceAlpha" or "Additive" set; else the
    // opacity ("Opacity", or 1 - "Transparency", or 1) below 0.99999.
    bool IsAlpha() const override;
    // Not alpha and "UseAlpha" set.
    bool IsPunchThrough() const override;
    bool GetEffectOption() const override { return true; }
    u32 GetPassCount() const override { return m_PassCount; }
    // BindEffect; true when the material has render data.
    bool Prepare() override;
    CMaterialRenderData* GetRenderData() const override { return m_RenderData; }
    // Onto the manager's dirty list (uploaded at once without a manager).
    void MarkChanged() override;
    u32 CloneFor(CResourceBank* context) override { return Clone(context, nullptr); }

    const CMaterialSettings& GetSettings() const { return m_MaterialSettings; }
    // The key of the record (base name, no case).
    u32 GetMaterialKey() const { return m_Key; }
    void SetMaterialKey(u32 key) { m_Key = key; }
    s32 GetForcedBlendingMode() const { return m_ForcedBlendingMode; }
    bool IsEffectBound() const { return m_EffectBound; }
    bool IsDirty() const { return m_Dirty; }
    // The material that heads its clone chain.
    const CMaterial* GetCloneRoot() const;
    // The last clone of its chain (itself when none).
    CMaterial* GetNewestClone();
    // KCRC32StringNoCase of a name without folder and extension (0 when the
    // base name does not fit in 256 characters).
    static u32 ComputeMaterialKey(const char* name);

protected:
    friend class CMaterialManager;

    CMaterialManager* GetMaterialManager() const;
    void OnSettingsDirty(CMaterialSettings& settings) override;
    void LeaveCloneChain() { Unlink(); }

    CMaterialSettings m_MaterialSettings;
    CMaterialRenderData* m_RenderData;
    s32 m_ForcedBlendingMode;
    u32 m_PassCount;
    bool m_EffectBound;
    bool m_Dirty;
    u32 m_Key;
    CKStr m_EffectName;
};

// Kind 1: the render data takes the forced blending mode.
class CMaterialRenderCommandSetForcedBlendingMode final : public CRenderCommand
{
public:
    CMaterialRenderCommandSetForcedBlendingMode(s32 mode, CMaterialRenderData* data)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Mode(mode), m_Data(data)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CMaterialRenderCommandSetForcedBlendingMode"; }

private:
    s32 m_Mode;
    CMaterialRenderData* m_Data;
};

} // namespace Kavu

namespace KavuHD
{

class CMaterial : public Kavu::CMaterial
{
public:
    // Through the effect manager: an unknown effect (its default one) leaves
    // the material without render data and with no passes. Answers true.
    bool BindEffect() override;
    // The option byte of the named effect (true without one).
    bool GetEffectOption() const override;
};

} // namespace KavuHD

namespace KavuDx9
{

class CDisplay;

class CMaterial : public KavuHD::CMaterial
{
public:
    explicit CMaterial(CDisplay* display) : m_Display(display) {}
    void TakeEffectNameFrom(const Kavu::CMaterial& material) { SetEffectName(material.GetEffectName()); }
    CDisplay* GetDisplay() const { return m_Display; }

private:
    CDisplay* m_Display;
};

} // namespace KavuDx9
