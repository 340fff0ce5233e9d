// Kavu::CLight ('KLIG') and Kavu::CLightEx ('KLIT'): lights as scene nodes.
// The game thread owns the light and its property block; the render thread
// owns the light's render data (Kavu::CLightRenderData), which changes only
// through the update command. CLightEx exposes "intensity" and "color" as
// node settings for animations.
#pragma once

#include "kavu/render/kavu_render_command.h"
#include "kavu/renderdata/kavu_light_properties.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{

class CLightBox;
class CLightRenderData;
class CShadowContext;

class CLight : public CNode
{
public:
    static constexpr u32 ClassType = 'KLIG';

    CLight();
    // Render thread: the render data and the shadow context go.
    ~CLight() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNode::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CLight"; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    void PrepareRender(u32 argument) override;
    void SetVisible(bool visible, bool recursive) override;
    void UpdateRenderData() override {}
    void Destroy() override;
    CNode* Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName) override;

    virtual void DeleteRenderData(u32 a, u32 b);
    virtual CShadowContext* CreateShadowContext();
    // The light's contribution at a world point as 27 coefficients (red,
    // green, blue; nine each).
    virtual void ComputeSH(f32* out, const CKVector3& point);

    // Publishes the light to its render data: queued on the caller's ring,
    // at once on a thread without one. Dropped before PrepareRender.
    static void Update(CLight* light, bool notify);
    static void SetAttenuationFromRange(CLight* light);
    static void SetLightBox(CLight* light, CLightBox* box);
    // Centre 0, half size 1 without a box.
    static CAabb GetLightBoxBound(CLight* light);
    // The "LightingChannels" key of a property text as a mask; every
    // channel when the key or its '=' is missing.
    static u32 ParseLightingChannels(const char* text);

    // The bound the octree files the light by (uses the light manager's
    // scene bound for lights without a range).
    CAabb ComputeBound();
    // "Dominant" in the property text or the name.
    void RefreshDominant();

    SLightProperties& GetProperties() { return m_Block; }
    const SLightProperties& GetProperties() const { return m_Block; }
    TTextureHandle& GetProjectorTexture() { return m_ProjectorTexture; }
    CLightRenderData* GetRenderData() const { return m_RenderData; }
    CShadowContext* GetShadowContext() const { return m_ShadowContext; }
    bool IsDominant() const { return m_Dominant != 0; }
    CLightBox* GetLightBox() const { return m_LightBox; }
    u32 GetLightBoxHash() const { return m_LightBoxHash; }
    void SetLightBoxHash(u32 hash) { m_LightBoxHash = hash; }
    const CAabb& GetBound() const { return m_Bound; }

protected:
    SLightProperties m_Block;
    TTextureHandle m_ProjectorTexture;
    CShadowContext* m_ShadowContext = nullptr;
    CLightRenderData* m_RenderData = nullptr;
    CAabb m_Bound;
    CLightBox* m_LightBox = nullptr;
    u32 m_LightBoxHash = 0;
    u8 m_Dominant = 0;
};

class CLightEx : public CLight
{
public:
    static constexpr u32 ClassType = 'KLIT';

    CLightEx();

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CLight::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CLightEx"; }
    // The light takes the "color" and "intensity" values, then publishes.
    void UpdateRenderData() override;
    // After a load (which resizes the node settings to the record's count):
    // the two parameters bound to the light's own storage again.
    void BindSettings() override;
};

// The light's state as the game thread had it, for its render data.
class CLightRenderCommandUpdate final : public CRenderCommand
{
public:
    CLightRenderCommandUpdate(CLight* light, bool notify);
    void Execute() override;
    const char* GetName() const override { return "CLightRenderCommandUpdate"; }

private:
    CLightRenderData* m_Target;
    SLightProperties m_Block;
    // Its own reference: the render data takes one on the render thread and
    // this one goes with the command.
    TTextureHandle m_ProjectorTexture;
    CKMatrix4x3 m_World;
    CAabb m_Bound;
    CAabb m_LightBoxBound;
    f32 m_UserValue;
    u8 m_Notify;
    u8 m_HasLightBox;
    u8 m_Dominant;
};

} // namespace Kavu
