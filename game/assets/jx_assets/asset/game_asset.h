// game::CAsset: the base class of every object placed in a level.
//
// An asset is a game object with a scene node, a list of owned components
// (AddComponent<T>), its placement data from the level list (box, circle,
// path), culling bounds and the flags through which the asset manager drives
// it. It is the physics owner of its bodies (CPhysicOwner): the contact
// listener reaches it through that interface.
//
// Limits: 64 components, 128 path segments, 10000 children and attachments;
// an element beyond a limit is refused and the rest kept.
#pragma once

#include "jx_assets/asset/game_player_input_record.h"
#include "jx_assets/component/game_component.h"
#include "jx_assets/registry/game_class_registry.h"
#include "jx_assets/registry/game_game_object.h"

#include "jx_app/physics/game_physic_owner.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"

#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_node.h"

#include <string>

class CKXmlNode;

namespace game
{

class CComponentActor;
class CComponentCamera;
class CComponentNetwork;
class CComponentPhysic;
class CComponentTrigger;
struct CContactInfo;

struct SPathSegment
{
    CKVector3 m_Start;
    CKVector3 m_End;
};

class CAsset : public CGameObject, public CPhysicOwner
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CAsset");
    static constexpr u32 MAX_COMPONENTS = 64;
    static constexpr u32 MAX_PATH_SEGMENTS = 128;
    static constexpr u32 MAX_LINKS = 10000;
    static constexpr u32 MAX_TYPE_LENGTH = 127;

    static CAsset* Create() { return new CAsset(); }

    CAsset();
    ~CAsset() override;

    // ---- virtual operations (in slot order) ----
    u32 GetNetworkClassId() const override { return GetClassId(); }
    u32 GetClassId() const override { return CLASS_ID; }
    const char* GetClassName() const override { return "CAsset"; }
    bool IsA(u32 classId) const override { return classId == CLASS_ID; }
    virtual void SetHeld(bool held) { m_Held = held; }
    virtual void SpareHook() {}
    virtual void SpareHookWithArgument(u32 value) { (void)value; }
    virtual bool IsActivable() const { return false; }
    virtual bool OnCollision(CContactInfo& contact);
    virtual void OnEnterTrigger(CContactInfo& contact) { (void)contact; }
    virtual void OnStayInTrigger(CContactInfo& contact) { (void)contact; }
    virtual void OnExitTrigger(CContactInfo& contact) { (void)contact; }
    virtual void OnTriggerEnter(CContactInfo& contact) { (void)contact; }
    virtual void OnTriggerStay(CContactInfo& contact) { (void)contact; }
    virtual void OnTriggerExit(CContactInfo& contact) { (void)contact; }
    virtual void OnAnimationEvent(u32 a, u32 b, u32 c, u32 d);
    // cullCategory: the culling list's bit (1, 2 or 4), 0 when not culled.
    virtual void Disable(u32 cullCategory) { (void)cullCategory; }
    virtual void Enable(u32 cullCategory) { (void)cullCategory; }
    virtual void ComputeBounds() {}
    virtual void Pause() {}
    virtual void Resume() {}
    virtual void PostLoad() {}
    virtual void Init() {}
    virtual void OnLevelLoaded() {}
    virtual void Start() {}
    virtual void Update(u32 dtMs) { (void)dtMs; }
    virtual void PostUpdate(u32 dtMs) { (void)dtMs; }
    virtual void PreUpdate(u32 dtMs) { (void)dtMs; }
    virtual void DebugDraw();
    virtual void DrawHud() {}
    virtual void DrawOverlay() {}
    // The actor's late pass; the manager calls it only for assets with one.
    virtual void LateUpdate(u32 dtMs);

    // ---- contact and event fan-out: the asset, then every behaviour ----
    bool NotifyCollision(CContactInfo& contact) override;
    void NotifyTriggerEnter(CContactInfo& contact) override;
    void NotifyTriggerStay(CContactInfo& contact) override;
    void NotifyTriggerExit(CContactInfo& contact) override;
    void NotifyEnterTrigger(CContactInfo& contact) override;
    void NotifyStayInTrigger(CContactInfo& contact) override;
    void NotifyExitTrigger(CContactInfo& contact) override;
    void NotifyAnimationEvent(u32 a, u32 b, u32 c, u32 d);

    // ---- components ----
    // Creates a T for this asset and appends it (null, nothing created, when
    // the asset holds MAX_COMPONENTS).
    template <class T> T* AddComponent();
    u32 GetComponentCount() const { return m_Components.GetCount(); }
    CComponent* GetComponent(u32 index) const
    {
        return index < m_Components.GetCount() ? m_Components[index] : nullptr;
    }
    u32 GetBehaviourCount() const { return m_Behaviours.GetCount(); }
    CComponentBehavior* GetBehaviour(u32 index) const
    {
        return index < m_Behaviours.GetCount() ? m_Behaviours[index] : nullptr;
    }
    CComponentActor* GetActor() const { return m_Actor; }
    CComponentPhysic* GetPhysic() const { return m_Physic; }
    CComponentNetwork* GetNetwork() const { return m_Network; }
    CComponentTrigger* GetTrigger() const { return m_Trigger; }
    CComponentCamera* GetCamera() const { return m_Camera; }
    void SetActor(CComponentActor* actor) { m_Actor = actor; }
    // Also the owner's body set for the physics world.
    void SetPhysic(CComponentPhysic* physic);
    void SetTrigger(CComponentTrigger* trigger) { m_Trigger = trigger; }
    void SetCamera(CComponentCamera* camera) { m_Camera = camera; }

    // ---- loading and placement ----
    void LoadComponents(const CKXmlNode* description, bool runPostLoad);
    void LoadInstance(const CKXmlNode& element);
    void SetTransform(const CKVector3& position, const CKQuaternion& rotation);
    void PlaceAndInit(const CKVector3& position, const CKQuaternion& rotation);
    // Init, then every behaviour's Init, once.
    void FinishInit();

    // ---- frame passes ----
    void UpdateComponents(u32 dtMs);
    void UpdateWithBehaviours(u32 dtMs);
    void PostUpdateWithBehaviours(u32 dtMs);
    void NotifyBehavioursEnabled();
    void NotifyBehavioursDisabled();
    void UpdateBounds();
    void SyncPhysicBody();
    void SyncTriggerBoxes();
    void EnableAll();
    void DisableAll();

    // ---- transform ----
    CKVector3 GetLocalPosition();
    CKVector3 GetWorldPosition();
    bool SetPosition(const CKVector3& position);
    // The node takes the identity for a quaternion of no length; the
    // rotation as given is kept (GetPlacedRotation).
    void SetRotation(const CKQuaternion& rotation);
    const CKQuaternion& GetPlacedRotation() const { return m_PlacedRotation; }
    Kavu::CNode& GetNode() { return m_Node; }

    // ---- children and attachments ----
    bool AddChild(CAsset* child);
    CAsset* GetOwnerAsset() const { return m_OwnerAsset; }
    u32 GetChildCount() const { return m_Children.GetCount(); }
    CAsset* GetChild(u32 index) const { return index < m_Children.GetCount() ? m_Children[index] : nullptr; }
    void RemoveChild(CAsset* child);
    void AttachTo(CAsset* parent, const char* nodeName);
    void Detach();
    void DetachAttachments();
    void ReattachAttachments();
    CAsset* GetAttachedTo() const { return m_AttachedTo; }
    u32 GetAttachmentCount() const { return m_Attachments.GetCount(); }
    CAsset* GetAttachment(u32 index) const
    {
        return index < m_Attachments.GetCount() ? m_Attachments[index].m_Asset : nullptr;
    }

    // ---- identity ----
    void SetNetworkId(u32 low, u32 high)
    {
        m_NetworkIdLow = low;
        m_NetworkIdHigh = high;
    }
    u32 GetNetworkIdLow() const { return m_NetworkIdLow; }
    u32 GetNetworkIdHigh() const { return m_NetworkIdHigh; }
    void SetClassName(const char* name) { m_ClassName = name != nullptr ? name : ""; }
    const char* GetStoredClassName() const { return m_ClassName.c_str(); }
    u32 GetAssetId() const { return m_AssetId; }
    void SetAssetId(u32 id) { m_AssetId = id; }
    bool IsInitialised() const { return m_Initialised; }
    bool IsHeld() const { return m_Held; }
    PlayerInputRecord& GetInputRecord() { return m_Input; }

    // ---- placement data ----
    u32 GetPathSegmentCount() const { return m_PathSegments.GetCount(); }
    const SPathSegment& GetPathSegment(u32 index) const { return m_PathSegments[index]; }
    u32 GetPathPointCount() const { return m_PathPoints.GetCount(); }
    const CKVector3& GetPathPoint(u32 index) const { return m_PathPoints[index]; }

    // Fields the manager and the level objects read and set.
    u32 m_Priority = 0;
    CKVector3 m_BoxHalfExtents = CKVector3(0.5f, 0.5f, 0.5f);
    f32 m_Radius = 0.5f;
    u32 m_Colour = 0xFFFFFFFFu;
    // Culled by any of its culling lists; m_CulledCategories holds which.
    bool m_Culled = false;
    u32 m_CulledCategories = 0;
    Kavu::CAabb m_Bounds;
    bool m_NeverCulled = true;
    f32 m_Depth = 0.0f;
    u32 m_CullingCategories = 2;
    bool m_OnUpdateList = true;
    bool m_RefreshBoundsBeforeCulling = true;
    bool m_StaticBody = false;
    bool m_DrawsHud = false;
    bool m_PhysicsPositionDirty = false;
    bool m_PhysicsRotationDirty = false;
    bool m_TriggerPositionDirty = false;
    bool m_TriggerRotationDirty = false;
    CKVector3 m_Scale = CKVector3(1.0f, 1.0f, 1.0f);
    bool m_Frozen = false;
    CKQuaternion m_BodyRotationSeen;
    bool m_Disabled = false;

private:
    struct SAttachment
    {
        CAsset* m_Asset = nullptr;
        std::string m_NodeName;
    };

    bool AppendComponent(CComponent* component);
    void ReadPath(const CKXmlNode& path);
    Kavu::CNode* FindAttachNode(const char* nodeName);

    CComponentActor* m_Actor = nullptr;
    CComponentPhysic* m_Physic = nullptr;
    CComponentNetwork* m_Network = nullptr;
    CComponentTrigger* m_Trigger = nullptr;
    CComponentCamera* m_Camera = nullptr;
    CKArray<CKVector3> m_PathPoints;
    CKArray<SPathSegment> m_PathSegments;
    u32 m_NetworkIdLow = 0;
    u32 m_NetworkIdHigh = 0;
    std::string m_ClassName;
    Kavu::CNode m_Node;
    CKQuaternion m_PlacedRotation;
    CAsset* m_OwnerAsset = nullptr;
    CKArray<CAsset*> m_Children;
    CKArray<CComponent*> m_Components;
    CKArray<CComponentBehavior*> m_Behaviours;
    bool m_Initialised = false;
    CAsset* m_AttachedTo = nullptr;
    CKArray<SAttachment> m_Attachments;
    bool m_Held = false;
    PlayerInputRecord m_Input;
    u32 m_AssetId = 0;
};

template <class T> T* CAsset::AddComponent()
{
    if (m_Components.GetCount() >= MAX_COMPONENTS)
    {
        return nullptr;
    }
    SetComponentClassBeingCreated(T::CLASS_ID);
    T* component = new T(this);
    SetComponentClassBeingCreated(0);
    AppendComponent(component);
    return component;
}

// The asset that owns the physics side (null for none).
inline CAsset* AssetOf(CPhysicOwner* owner)
{
    return static_cast<CAsset*>(owner);
}

} // namespace game
