// Kavu::CGlobalShadowContext: the dominant light's cascaded shadow. Four
// nested cascades (0 to 5 %, 10 %, 20 % and 100 % of the shadow range) are
// each fitted as an orthographic depth view along the light, widened to
// the slice's diagonal and snapped to whole texels so the shadow does not
// shimmer as the camera moves, and drawn into one quarter of a square
// atlas. The shadow info block (14 rows of four floats) tells the shaders
// how to pick a cascade and sample it. A cascade whose window holds none of
// the scene is not drawn and keeps its previous projection.
// KavuDx9::CGlobalShadowContext binds the atlas on the device.
#pragma once

#include "kavu/light/kavu_shadow_context.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/shadow/kavu_shadow_groups.h"

namespace JxHost::Gfx
{
class Surface;
}

namespace Kavu
{

class CMaterialRenderData;

// The tunable values of the cascades: the shadow range (0: the camera's
// far plane), where each cascade ends as a share of it, and each cascade's
// depth bias.
struct SCascadeSettings
{
    f32 m_FarPlane = 0.0f;
    f32 m_Splits[4] = {0.05f, 0.1f, 0.2f, 1.0f};
    f32 m_Biases[4] = {0.001f, 0.001f, 0.0016f, 0.0024f};
};

class CGlobalShadowContext : public CShadowContext
{
public:
    static constexpr u32 CASCADES = 4;
    static constexpr u32 MAX_TEXTURE_SIZE = 4096;
    static constexpr u32 INFO_ROWS = 14;

    explicit CGlobalShadowContext(CLight* light = nullptr, CLightRenderData* data = nullptr);
    ~CGlobalShadowContext() override = default;

    void Reset() override;
    void CreateResources() override;
    // Fits the current cascade to the render interface's camera.
    void UpdateCamera() override;
    // Draws the current cascade into its quarter of the atlas.
    void Render(CRenderer* renderer) override;
    void BeginRender(bool partial) override { m_Partial = partial; }
    void EndRender() override {}
    u32 GetWidth() const override { return m_TextureSize; }
    u32 GetHeight() const override { return m_TextureSize; }
    virtual const f32* GetShadowInfo() const { return m_ShadowInfo; }
    // Fills the block for camera and copies it to destination (56 floats).
    virtual f32* UpdateShadowInfo(f32* destination, const CCamera& camera);

    // Fits cascade index to the view of camera; false when it is not drawn
    // this frame (its projection stays).
    bool FitCascade(u32 index, const CCamera& camera);
    // Near and far of the light-space scene corners inside the window (min
    // x, max x, min y, max y); false when no part of the box is inside.
    static bool ComputeNearFar(const f32 window[4], const CKVector3 corners[8], f32* nearOut, f32* farOut);

    s32 PushCaster(CEntityRenderData* caster, u32 group);
    void GrowSceneBox(const CAabb& box);
    const CAabb& GetSceneBox() const { return m_SceneBox; }
    void SetCascadeIndex(u32 index) { m_CascadeIndex = index < CASCADES ? index : CASCADES - 1; }
    u32 GetCascadeIndex() const { return m_CascadeIndex; }
    const CKMatrix4& GetCascadeProjection(u32 index) const { return m_CascadeProjections[index]; }
    bool IsCascadeDrawable() const { return m_Drawable; }
    // Interval end of cascade index from the camera (the last fit's range).
    f32 GetCascadeEnd(u32 index) const { return m_LastRange * m_Splits[index]; }
    void SetTextureSize(u32 size);
    u32 GetTextureSize() const { return m_TextureSize; }
    u32 GetAtlasSize() const { return m_AtlasSize; }
    void SetRangeOverride(f32 range) { m_RangeOverride = range; }
    // Game thread: the values last asked for, and a change of them, which
    // reaches the render side by render command (the render thread reads
    // them while it fits and draws the cascades).
    const SCascadeSettings& GetRequestedCascadeSettings() const { return m_Requested; }
    void RequestCascadeSettings(const SCascadeSettings& settings);
    // Render thread: the values the cascades use from now on.
    void ApplyCascadeSettings(const SCascadeSettings& settings);
    SCascadeSettings GetCascadeSettings() const;
    bool IsPartial() const { return m_Partial; }
    void SetZMaterials(CMaterialRenderData* opaque, CMaterialRenderData* punchThrough);
    bool UsesFloatMaps() const { return m_FloatMaps; }
    void SetFloatMaps(bool on) { m_FloatMaps = on; }
    s32 GetGroupStart(u32 k) const { return m_Groups.GetStart(k); }
    // The viewport of cascade index in the atlas.
    SViewport GetCascadeViewport(u32 index) const;

protected:
    u32 m_TextureSize = 2048;
    f32 m_Splits[CASCADES] = {0.05f, 0.1f, 0.2f, 1.0f};
    f32 m_Biases[CASCADES] = {0.001f, 0.001f, 0.0016f, 0.0024f};
    SCascadeSettings m_Requested;
    CKMatrix4 m_CascadeProjections[CASCADES];
    CAabb m_SceneBox;
    u32 m_CascadeIndex = 0;
    CMaterialRenderData* m_ZMaterial;
    CMaterialRenderData* m_PunchThroughZMaterial;
    CShadowCasterGroups m_Groups;
    f32 m_ShadowInfo[INFO_ROWS * 4] = {};
    u32 m_AtlasSize = 2048;
    f32 m_RangeOverride = 0.0f;
    bool m_Partial = false;
    bool m_Drawable = false;
    bool m_FloatMaps;
    f32 m_LastRange = 0.0f;
};

class CGlobalShadowRenderCommandSetCascades final : public CRenderCommand
{
public:
    CGlobalShadowRenderCommandSetCascades(CGlobalShadowContext* context, const SCascadeSettings& settings)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Context(context), m_Settings(settings)
    {
    }
    void Execute() override { m_Context->ApplyCascadeSettings(m_Settings); }
    const char* GetName() const override { return "CGlobalShadowRenderCommandSetCascades"; }

private:
    CGlobalShadowContext* m_Context;
    SCascadeSettings m_Settings;
};

} // namespace Kavu

namespace KavuDx9
{

class CGlobalShadowContext : public Kavu::CGlobalShadowContext
{
public:
    // Sizes from the light manager's global shadow map size.
    explicit CGlobalShadowContext(Kavu::CLight* light = nullptr, Kavu::CLightRenderData* data = nullptr);
    ~CGlobalShadowContext() override;

    void CreateResources() override;
    void BeginRender(bool partial) override;
    void EndRender() override;
    void ReleaseResources() override;
    void CreateDeviceObjects() override;
    void ReleaseDeviceObjects() override;

    JxHost::Gfx::Surface* GetDepthSurface() const { return m_DepthSurface; }

private:
    void ReleaseSurfaces();

    Kavu::TTextureHandle m_DummyTarget;
    JxHost::Gfx::Surface* m_SavedSurface = nullptr;
    JxHost::Gfx::Surface* m_DepthSurface = nullptr;
};

class CGlobalShadowContextCreateDepth final : public Kavu::CRenderCommand
{
public:
    explicit CGlobalShadowContextCreateDepth(Kavu::CShadowContext* context)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_RESOURCE), m_Context(context)
    {
    }
    void Execute() override { m_Context->CreateDeviceObjects(); }
    const char* GetName() const override { return "CGlobalShadowContextCreateDepth"; }

private:
    Kavu::CShadowContext* m_Context;
};

} // namespace KavuDx9
