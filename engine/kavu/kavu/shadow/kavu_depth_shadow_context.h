// Kavu::CDepthShadowContext: the depth shadow of a spot light. The casters
// the depth z-pass pushes (in groups) are drawn depth-only from the light's
// perspective camera into a square map; receivers compare against it
// through the shadow matrix. KavuDx9::CDepthShadowContext binds the map on
// the device: a depth texture behind a null colour target, or, on devices
// without depth textures, a float colour map with a D24S8 surface of its
// own. A light whose range and near distance leave no depth interval draws
// no map.
#pragma once

#include "kavu/light/kavu_shadow_context.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/shadow/kavu_shadow_groups.h"

namespace JxHost::Gfx
{
class Surface;
}

namespace Kavu
{

class CMaterialRenderData;

// Texture formats of the shadow maps beyond CTexture's named ones.
enum : u32
{
    SHADOW_FORMAT_FLOAT_DEPTH = 9, // R32F colour target holding depth
    SHADOW_FORMAT_NULL_COLOUR = 10,
};

// The display's opaque and punch-through depth-only materials (null
// without a display or before its Init).
CMaterialRenderData* GetShadowZMaterial(u32 index);
// The display's answer (false without a display).
bool DisplayUsesFloatShadowMaps();

class CDepthShadowContext : public CShadowContext
{
public:
    static constexpr u32 DEFAULT_MAP_SIZE = 512;
    // Near distance of a light without one, as a share of its range.
    static constexpr f32 NEAR_SHARE = 0.01f;

    explicit CDepthShadowContext(CLight* light = nullptr, CLightRenderData* data = nullptr);
    ~CDepthShadowContext() override = default;

    void Reset() override;
    // Casters come through PushCaster.
    void AddCaster(CEntityRenderData* caster) override { (void)caster; }
    void CreateResources() override;
    void UpdateCamera() override;
    void Render(CRenderer* renderer) override;
    void BeginRender(bool keepDepth) override { (void)keepDepth; }
    void EndRender() override {}
    u32 GetWidth() const override { return m_MapSize; }
    u32 GetHeight() const override { return m_MapSize; }
    void CreateMaterial() override {}

    // Index of the new caster (-1 when the list is full).
    virtual s32 PushCaster(CEntityRenderData* caster, u32 group);
    s32 GetGroupStart(u32 k) const { return m_Groups.GetStart(k); }
    u32 GetDrawCount() const { return m_Groups.GetDrawCount(); }
    // After UpdateCamera: whether the light's depth interval can be drawn.
    bool HasProjection() const { return m_HasProjection; }

    void SetZMaterials(CMaterialRenderData* opaque, CMaterialRenderData* punchThrough);
    bool UsesFloatMaps() const { return m_FloatMaps; }
    // Taken from the display at construction; before CreateResources only.
    void SetFloatMaps(bool on) { m_FloatMaps = on; }

protected:
    CMaterialRenderData* m_ZMaterial;
    CMaterialRenderData* m_PunchThroughZMaterial;
    CShadowCasterGroups m_Groups;
    u32 m_MapSize = DEFAULT_MAP_SIZE;
    bool m_FloatMaps;
    bool m_HasProjection = false;
};

} // namespace Kavu

namespace KavuDx9
{

class CDepthShadowContext : public Kavu::CDepthShadowContext
{
public:
    explicit CDepthShadowContext(Kavu::CLight* light = nullptr, Kavu::CLightRenderData* data = nullptr)
        : Kavu::CDepthShadowContext(light, data)
    {
    }
    ~CDepthShadowContext() override;

    void CreateResources() override;
    void BeginRender(bool keepDepth) override;
    void EndRender() override;
    void ReleaseResources() override;
    void CreateDeviceObjects() override;
    void ReleaseDeviceObjects() override;

    JxHost::Gfx::Surface* GetDepthSurface() const { return m_DepthSurface; }
    Kavu::TTextureHandle& GetDummyTarget() { return m_DummyTarget; }

private:
    void ReleaseSurfaces();

    Kavu::TTextureHandle m_DummyTarget;
    JxHost::Gfx::Surface* m_SavedSurface = nullptr;
    JxHost::Gfx::Surface* m_DepthSurface = nullptr;
    u32 m_SavedClearColour = 0;
};

// Makes a context's own depth surface on the render thread.
class CDepthShadowContextCreateDepth final : public Kavu::CRenderCommand
{
public:
    explicit CDepthShadowContextCreateDepth(Kavu::CShadowContext* context)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_RESOURCE), m_Context(context)
    {
    }
    void Execute() override { m_Context->CreateDeviceObjects(); }
    const char* GetName() const override { return "CDepthShadowContextCreateDepth"; }

private:
    Kavu::CShadowContext* m_Context;
};

} // namespace KavuDx9
