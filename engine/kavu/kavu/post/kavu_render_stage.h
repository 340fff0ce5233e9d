// Render stages: one pass of the renderer over the scene. A stage sorts
// every render data into one of its buckets once, when the render data is
// added; each frame it collects what the camera sees into those buckets and
// draws them bucket by bucket with each bucket's states.
//
// Kavu::CRenderStage is the base, Kavu::CRenderStageDefault the bucketed
// stage that draws the scene proper (six buckets: opaque, punch-through,
// 0x200000 pass, alpha, down-scaled alpha, distortion) and
// KavuHD::CRenderStageDefault the shader display's default stage. A stage
// sees the renderer and the render data through the two small interfaces
// below. Everything but Enable and Upload runs on the render thread.
#pragma once

#include "jx_core/base/jx_types.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/render/kavu_render_command.h"

#include <memory>
#include <vector>

namespace Kavu
{

struct CAabb;
class CCamera;
class CRenderStage;
class CTextureHandle;

// Render flags a stage reads.
enum : u32
{
    RENDER_FLAG_ALPHA = 0x2,
    RENDER_FLAG_DISTORTION = 0x4,
    RENDER_FLAG_SECOND_PASS = 0x200000,
    RENDER_FLAG_ALPHA_DOWN_SCALED = 0x40000,
};

// One render data as a stage classifies, sorts and draws it.
class IStageRenderData
{
public:
    virtual ~IStageRenderData() = default;
    virtual u32 GetRenderFlags() const = 0;
    // Geometry render data have a drawable part; lights and nodes do not.
    virtual bool HasDrawable() const = 0;
    // A material of the drawable's sequences has "Additive" set.
    virtual bool HasAdditiveMaterial() const = 0;
    // The entity's first material is an alpha material.
    virtual bool IsAlphaMaterial() const = 0;
    virtual bool IsHidden() const = 0;
    // y of the bounding-box centre: the sort key.
    virtual f32 GetSortKey() const = 0;
    virtual void Render() = 0;
    // The world box lights are selected by (null: the object takes none)
    // and the object's lighting channels.
    virtual const CAabb* GetLightingBound() const { return nullptr; }
    virtual u32 GetLightingChannels() const { return 0xFFFFFFFFu; }
};

// What a stage asks of the lighting layer: once per camera the lights the
// camera sees, before each object its lights and ambient light for the
// object's effect. The default does nothing.
class IStageLighting
{
public:
    virtual ~IStageLighting() = default;
    virtual void CollectVisible(CCamera* camera, u32 includeMask)
    {
        (void)camera;
        (void)includeMask;
    }
    virtual void PrepareObject(IStageRenderData* renderData, CCamera* camera)
    {
        (void)renderData;
        (void)camera;
    }
};

// Never null; null restores the default and each setter answers the
// previous one.
IStageLighting* SetStageLighting(IStageLighting* lighting);
IStageLighting& GetStageLighting();
IStageLighting* GetDefaultStageLighting();

// The result of one collection: up to 16 buckets for the stage collected.
class CVisibleSet
{
public:
    static constexpr u32 BUCKET_COUNT = 16;

    void Reset();
    // A bucket outside 0..15 is not drawn by the stage.
    void Append(s32 bucket, IStageRenderData* renderData);
    std::vector<IStageRenderData*>& GetBucket(u32 bucket) { return m_Buckets[bucket]; }
    const std::vector<IStageRenderData*>& GetBucket(u32 bucket) const { return m_Buckets[bucket]; }
    void SetCamera(CCamera* camera) { m_Camera = camera; }
    CCamera* GetCamera() const { return m_Camera; }

private:
    std::vector<IStageRenderData*> m_Buckets[BUCKET_COUNT];
    CCamera* m_Camera = nullptr;
};

// What a stage asks of its renderer.
class IStageRenderer
{
public:
    virtual ~IStageRenderer() = default;
    // The render data the camera sees, in the stage's buckets.
    virtual CVisibleSet* CollectVisible(CCamera* camera, CRenderStage* stage) = 0;
    // The screen-sized target distortion buckets grab the frame into (null:
    // none).
    virtual CTextureHandle* GetGrabTarget() = 0;
    // While set, the default stage keeps culling with the camera it had when
    // the flag came on.
    virtual bool IsFreezeCamera() const { return false; }
};

class CRenderStage
{
public:
    CRenderStage();
    virtual ~CRenderStage();
    CRenderStage(const CRenderStage&) = delete;
    CRenderStage& operator=(const CRenderStage&) = delete;

    virtual bool ClaimsEntity(IStageRenderData* renderData)
    {
        (void)renderData;
        return false;
    }
    virtual s32 ClassifyEntity(IStageRenderData* renderData)
    {
        (void)renderData;
        return -1;
    }
    virtual s32 ClassifyEntityWithoutDrawable(IStageRenderData* renderData)
    {
        (void)renderData;
        return -1;
    }
    virtual void RemoveEntity(IStageRenderData* renderData) { (void)renderData; }
    virtual void ReleaseResources() {}
    virtual void CreateResources() {}
    virtual void OnDeviceLost(IStageRenderer* renderer) { (void)renderer; }
    virtual void OnDeviceReset(IStageRenderer* renderer) { (void)renderer; }
    virtual void BeginBucket(u32 bucket, CVisibleSet& visibleSet)
    {
        (void)bucket;
        (void)visibleSet;
    }
    virtual void Render(IStageRenderer* renderer, CCamera* camera) = 0;
    virtual void EndBucket(u32 bucket, CVisibleSet& visibleSet)
    {
        (void)bucket;
        (void)visibleSet;
    }
    virtual void OnEnable(bool enabled) { (void)enabled; }
    virtual u32 GetBucketCount() const { return 0; }
    virtual const char* GetName() const { return "RenderStage"; }
    virtual void Upload();
    virtual void Update(u32 dt) { (void)dt; }
    virtual void RenderEntity(IStageRenderData* renderData) = 0;

    // Game thread: queued for the render thread; there, OnEnable on a change.
    void Enable(bool enabled);
    void ApplyEnable(bool enabled);
    bool IsEnabled() const { return m_Enabled; }
    s32 GetLayerId() const { return m_LayerId; }
    void SetLayerId(s32 id) { m_LayerId = id; }
    CMaterialSettings& GetSettings() { return m_Settings; }
    CMaterialSettingsBinding* GetBinding() const { return m_Binding.get(); }
    CCamera* GetCamera() const { return m_Camera.get(); }
    void ReceiveBlock(const u8* block, u32 size);

protected:
    CMaterialSettings m_Settings;
    bool m_Enabled;
    s32 m_LayerId;
    std::unique_ptr<CCamera> m_Camera;
    std::unique_ptr<CMaterialSettingsBinding> m_Binding;
};

class CRenderStageDefault : public CRenderStage
{
public:
    static constexpr u32 BUCKETS = 6;

    CRenderStageDefault();

    s32 ClassifyEntity(IStageRenderData* renderData) override;
    void RemoveEntity(IStageRenderData* renderData) override { (void)renderData; }
    void OnDeviceLost(IStageRenderer* renderer) override { (void)renderer; }
    void OnDeviceReset(IStageRenderer* renderer) override;
    void BeginBucket(u32 bucket, CVisibleSet& visibleSet) override;
    void Render(IStageRenderer* renderer, CCamera* camera) override;
    void EndBucket(u32 bucket, CVisibleSet& visibleSet) override;
    u32 GetBucketCount() const override { return BUCKETS; }
    const char* GetName() const override { return "RenderStageDefault"; }
    void RenderEntity(IStageRenderData* renderData) override;

    // Stored for subclasses; the default stage itself draws without them.
    virtual void SetParameters(bool flag, f32 a, f32 b, s32 count, f32 c, f32 d);
    virtual void SetDrawHint(s32 a, s32 b)
    {
        (void)a;
        (void)b;
    }
    virtual void SetLightingChannels(u32 mask) { m_LightingChannels = mask; }

    u32 GetLightingChannels() const { return m_LightingChannels; }
    // Objects drawn by the last Render.
    u32 GetDrawCount() const { return m_DrawCount; }
    bool IsDeviceReset() const { return m_DeviceReset; }
    void ClearDeviceReset() { m_DeviceReset = false; }
    bool GetParameterFlag() const { return m_Flag; }
    f32 GetParameter(u32 i) const { return i < 4 ? m_Parameters[i] : 0.0f; }
    s32 GetParameterCount() const { return m_ParameterCount; }
    const f32* GetMatrix() const { return m_Matrix; }

protected:
    // Ascending (buckets 0, 1) or descending (2 to 4) by sort key.
    static void SortBucket(std::vector<IStageRenderData*>& bucket, bool ascending);
    // The camera the visible set is collected for: the frozen copy while the
    // renderer freezes culling (taken from camera when it starts).
    CCamera* CullingCamera(IStageRenderer& renderer, CCamera* camera);

    IStageRenderer* m_Renderer;
    CCamera* m_DrawCamera = nullptr;
    u32 m_DrawCount = 0;
    bool m_Flag;
    f32 m_Parameters[4];
    s32 m_ParameterCount;
    bool m_DeviceReset;
    u32 m_LightingChannels;
    f32 m_Matrix[12];
    // Stages that draw through cameras of their own (the reflections) never
    // freeze.
    bool m_FreezesCulling = true;
    bool m_Frozen = false;
};

class CRenderStageEnableRenderCommand final : public CRenderCommand
{
public:
    CRenderStageEnableRenderCommand(CRenderStage* stage, bool enabled)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Stage(stage), m_Enabled(enabled)
    {
    }
    void Execute() override { m_Stage->ApplyEnable(m_Enabled); }
    const char* GetName() const override { return "CRenderStageEnableRenderCommand"; }

private:
    CRenderStage* m_Stage;
    bool m_Enabled;
};

// Carries a copy of the settings' value block; executing it frees the copy.
class CRenderStageUploadRenderCommand final : public CRenderCommand
{
public:
    CRenderStageUploadRenderCommand(CRenderStage* stage, u8* block, u32 size)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Stage(stage), m_Block(block), m_ByteSize(size)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CRenderStageUploadRenderCommand"; }

private:
    CRenderStage* m_Stage;
    u8* m_Block;
    u32 m_ByteSize;
};

} // namespace Kavu

namespace KavuHD
{

class CRenderStageDefault : public Kavu::CRenderStageDefault
{
public:
    void ReleaseResources() override {}
};

} // namespace KavuHD
