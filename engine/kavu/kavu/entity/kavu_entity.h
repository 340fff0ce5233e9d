// Kavu::CRenderable ('KREN'): the scene node that can be drawn: a local box,
// a visibility switch, a draw order and the render flag word (computed from
// the node's keywords and its geometry, ORed with flags forced from code).
// Kavu::CEntity ('KENT'): the renderable that shows a geometry mesh with its
// materials, owns its render data and defers its own deletion to the render
// thread.
//
// Entity record, after the node record: u32 geometry id, u32 render flag
// word, the node settings block, u32 light channels.
//
// The scene mirrors entities to the render thread; until it exists the
// three things an entity asks of it (append to the dirty list, redispatch,
// whether the render side runs) go through a hook it installs. Without the
// hook they do nothing.
#pragma once

#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"

namespace Kavu
{

class CEntity;
class CEntityRenderData;
class CGeometryMesh;
class CResourceBank;
class CCamera;

enum : u32
{
    CLASS_TAG_ENTITY = 'KENT',
};

class IEntitySceneHook
{
public:
    virtual ~IEntitySceneHook() = default;
    virtual void AppendDirtyEntity(CEntity* entity) = 0;
    virtual void Redispatch(CEntity* entity) = 0;
    virtual bool IsRenderSideRunning() const = 0;
};
// Null removes it; answers the previous one.
IEntitySceneHook* SetEntitySceneHook(IEntitySceneHook* hook);
IEntitySceneHook* GetEntitySceneHook();

class CRenderable : public CNode
{
public:
    static constexpr u32 ClassType = CLASS_TAG_RENDERABLE;

    CRenderable();

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNode::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CRenderable"; }
    void SetVisible(bool visible, bool recursive) override;

    virtual const CAabb& ComputeAabb() { return m_LocalBox; }
    virtual bool IsAlpha() { return false; }
    virtual bool HasGlow() { return false; }
    virtual bool IsDof() const { return HasKeyword("dof"); }
    virtual bool IsNoZTest() const { return HasKeyword("NoZTest"); }
    virtual bool IsReceiveShadows() const { return HasKeyword("ReceiveShadows"); }
    virtual bool IsNoShadows() const { return HasKeyword("NoShadows"); }
    virtual bool IsNoReflectible() const { return HasKeyword("NoReflectible"); }
    virtual bool IsCastShadows() const { return HasKeyword("CastShadows"); }
    virtual bool UsesLighting() { return false; }
    virtual bool UsesAmbientSH() { return false; }
    virtual bool UsesAlphaSwitch() { return false; }
    virtual bool AllowFastZ() { return true; }
    virtual bool IsNoRender() const { return HasKeyword("NoRender"); }

    // The word from the keywords and the geometry, ORed with the forced
    // flags; it becomes both the computed and the effective word.
    u32 ComputeRenderFlags();
    void SetRenderFlag(u32 flag);
    void ClearRenderFlag(u32 flag);
    u32 GetRenderFlag() const { return m_EffectiveFlags; }
    u32 GetComputedRenderFlags() const { return m_ComputedFlags; }
    u32 GetForcedRenderFlags() const { return m_ForcedFlags; }
    bool IsVisible() const { return m_Visible != 0 && (m_EffectiveFlags & 0x2000) == 0; }
    bool GetVisibleSwitch() const { return m_Visible != 0; }
    s32 GetDrawOrder() const { return m_DrawOrder; }
    void SetDrawOrder(s32 order) { m_DrawOrder = order; }
    const CAabb& GetLocalBox() const { return m_LocalBox; }
    bool UpdatesGeometry() const { return m_GeometryUpdate != 0; }
    void SetUpdatesGeometry(bool on) { m_GeometryUpdate = on ? 1 : 0; }
    // Case-sensitive substring of the property string.
    bool HasKeyword(const char* keyword) const;

protected:
    // Redispatch when the effective word left the computed one behind.
    void RedispatchIfChanged(u32 comparedWith);

    s32 m_DrawOrder;
    CAabb m_LocalBox;
    u32 m_ForcedFlags;
    u32 m_ComputedFlags;
    u32 m_SavedFlags;
    u8 m_Visible;
    u32 m_EffectiveFlags;
    u8 m_GeometryUpdate;
};

class CEntity : public CRenderable
{
public:
    static constexpr u32 ClassType = CLASS_TAG_ENTITY;
    enum : u32
    {
        DIRTY_VISIBILITY = 1,
        DIRTY_ALL = 7,
    };

    CEntity();
    // Deletes the render data.
    ~CEntity() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CRenderable::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CEntity"; }
    void Update(f32 dt) override;
    void Render() override;
    // argument: keep the deformation (do not upload it again).
    void PrepareRender(u32 argument) override;
    void SetVisible(bool visible, bool recursive) override;
    void SetUserValue(f32 value) override;
    void Destroy() override;
    // mode as CopyGeometry; the destination actor's bank receives clones.
    CNode* Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName) override;

    const CAabb& ComputeAabb() override;
    bool IsAlpha() override;
    bool HasGlow() override;
    bool UsesLighting() override;
    bool UsesAmbientSH() override;
    bool UsesAlphaSwitch() override;
    bool AllowFastZ() override;

    virtual void CreateEntityRenderData();
    virtual void CopyFrom(CEntity* source, CResourceBank* bank, u32 mode, const char* name);
    virtual const CAabb& GetAabb();
    virtual u32 GetMaterial(u32 index);
    virtual void SetMaterial(u32 materialKey, u32 index);
    virtual u32 GetMaterialCount();
    virtual void ForceMaterial(u32 materialKey);
    virtual void SetColor(u32 argb);
    virtual void SetOpacity(f32 opacity);
    virtual void OnMaterialHook(u32 argument) { (void)argument; }
    // Mode 0 shares a geometry without deformation (clones one with it),
    // 1 clones with private vertices, 2 clones materials too; others leave
    // the geometry as it is.
    virtual void CopyGeometry(CEntity* source, CResourceBank* bank, u32 mode);
    virtual void OnCameraUpdate(CCamera* camera) { (void)camera; }

    void SetGeometry(u32 id);
    u32 GetGeometryId() const { return m_Geometry; }
    CGeometryMesh* GetGeometry() const;
    void SetAabb(const CAabb& box);
    bool IsBoxDirty() const { return HasWorldChanged(); }
    void MakeGeometryUnique(CResourceBank* bank, bool recursive);

    void AddDirtyFlags(u32 flags);
    void ClearDirtyFlags(u32 flags) { m_DirtyMask &= ~flags; }
    u32 GetDirtyFlags() const { return m_DirtyMask; }
    void RedispatchIfRegistered();

    void SetLightChannels(u32 mask);
    void AddLightChannels(u32 mask);
    void RemoveLightChannels(u32 mask);
    u32 GetLightChannels() const { return m_LightChannels; }

    CEntityRenderData* GetRenderData() const { return m_RenderData; }
    // Set once a render command has carried the render data: from then on
    // the render thread may read it, and the game side changes it only
    // through commands.
    bool IsRenderDataHanded() const { return m_RenderDataHanded != 0; }
    void MarkRenderDataHanded() { m_RenderDataHanded |= m_RenderData != nullptr ? 1 : 0; }
    // Whether shown: visible and not hidden by flag.
    bool IsShown() const { return IsVisible(); }

protected:
    bool CanRedispatch() const;

    u32 m_DirtyMask;
    u32 m_Geometry;
    CEntityRenderData* m_RenderData;
    u32 m_LightChannels;
    u8 m_RenderDataHanded = 0;
};

// The resource bank of an actor (clones go into it), null without one.
inline CResourceBank* GetOwnerBank(CNodeOwner* owner)
{
    return owner != nullptr ? owner->GetResourceBank() : nullptr;
}

} // namespace Kavu
