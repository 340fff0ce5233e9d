// game::CComponent, the base of every part of an asset (model, bodies,
// triggers, camera, particles, behaviours), and game::CComponentBehavior,
// the base of the scriptable parts.
//
// A component belongs to one owner for its whole life: it is created by the
// owner's AddComponent<T>, loaded and attached while the owner loads, told
// OnDestroy by the asset manager and deleted by the owner's destructor. Its
// description block id is the owner's class id XOR its own; it copies the
// level list's block for its class when the manager holds one.
//
// A behaviour has three flags: m_Enabled (the switch), m_EnabledLastFrame
// (m_Enabled at the end of the owner's last PostUpdate) and m_EnableNotified
// (OnEnable sent, OnDisable not yet). Update and PostUpdate run while both
// of the first two hold; Tick and every event run whatever they are.
#pragma once

#include "jx_assets/registry/game_game_object.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_crc32.h"

class CKXmlNode;

namespace Kavu
{
class CNode;
}

namespace game
{

class CAsset;
class CComponentActor;
class CComponentPhysic;
class CComponentTrigger;
class CComponentNetwork;
struct CContactInfo;

// Identity of a component class: id, name and IsA over its base.
#define JX_COMPONENT_CLASS(Name, Base)                                                                                 \
public:                                                                                                                \
    static constexpr u32 CLASS_ID = KCRC32::Hash(#Name);                                                               \
    u32 GetClassId() const override                                                                                    \
    {                                                                                                                  \
        return CLASS_ID;                                                                                               \
    }                                                                                                                  \
    const char* GetClassName() const override                                                                          \
    {                                                                                                                  \
        return #Name;                                                                                                  \
    }                                                                                                                  \
    bool IsA(u32 classId) const override                                                                               \
    {                                                                                                                  \
        return classId == CLASS_ID || Base::IsA(classId);                                                              \
    }

class CComponent : public CGameObject
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CComponent");

    explicit CComponent(CAsset* owner);
    ~CComponent() override = default;

    u32 GetNetworkClassId() const override { return 0; }
    u32 GetClassId() const override { return CLASS_ID; }
    const char* GetClassName() const override { return "CComponent"; }
    bool IsA(u32 classId) const override { return classId == CLASS_ID; }

    // The description's "component" element, or null when it has none for
    // this component.
    virtual void Load(const CKXmlNode* element) { (void)element; }
    // The level-list instance's "component" element for this component.
    virtual void LoadInstance(const CKXmlNode* element) { (void)element; }
    virtual void PostLoad() {}
    virtual void Update(u32 dtMs) { (void)dtMs; }
    virtual void PostUpdate(u32 dtMs) { (void)dtMs; }
    virtual void SpareHook() {}
    virtual void DebugDraw() {}
    virtual void OnDestroy() {}
    virtual void Attach(Kavu::CNode* ownerNode) { (void)ownerNode; }

    CAsset* GetOwner() const { return m_Owner; }
    bool IsBehaviour() const { return m_IsBehaviour; }

protected:
    bool m_IsBehaviour = false;

private:
    CAsset* const m_Owner;
};

class CComponentBehavior : public CComponent
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CComponentBehavior");

    explicit CComponentBehavior(CAsset* owner);
    ~CComponentBehavior() override = default;

    u32 GetClassId() const override { return CLASS_ID; }
    const char* GetClassName() const override { return "CComponentBehavior"; }
    bool IsA(u32 classId) const override { return classId == CLASS_ID || CComponent::IsA(classId); }

    virtual void Init() {}
    virtual void OnLevelLoaded() {}
    virtual void Start() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    // The contact record of the owner's dispatch (its other asset is the
    // one touched); false vetoes the contact.
    virtual bool OnCollision(CContactInfo& contact)
    {
        (void)contact;
        return true;
    }
    virtual void OnEnterTrigger(CContactInfo& contact) { (void)contact; }
    virtual void OnStayInTrigger(CContactInfo& contact) { (void)contact; }
    virtual void OnExitTrigger(CContactInfo& contact) { (void)contact; }
    virtual void OnTriggerEnter(CContactInfo& contact) { (void)contact; }
    virtual void OnTriggerStay(CContactInfo& contact) { (void)contact; }
    virtual void OnTriggerExit(CContactInfo& contact) { (void)contact; }
    virtual void OnAnimationEvent(u32 a, u32 b, u32 c, u32 d)
    {
        (void)a;
        (void)b;
        (void)c;
        (void)d;
    }
    virtual void OnEnter() {}
    virtual void OnExit() {}
    virtual void Tick(u32 dtMs) { (void)dtMs; }

    // A change calls OnEnter (true) or OnExit (false) at once.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Enabled; }

    // The owner's component references, copied when it rebuilds its
    // behaviour list.
    void TakeOwnerReferences(CComponentActor* actor, CComponentPhysic* physic, CComponentNetwork* network,
                             CComponentTrigger* trigger);
    CComponentActor* GetOwnerActor() const { return m_OwnerActor; }
    CComponentPhysic* GetOwnerPhysic() const { return m_OwnerPhysic; }
    CComponentNetwork* GetOwnerNetwork() const { return m_OwnerNetwork; }
    CComponentTrigger* GetOwnerTrigger() const { return m_OwnerTrigger; }

    bool m_EnabledLastFrame = true;
    bool m_Enabled = true;
    bool m_EnableNotified = false;

private:
    CComponentActor* m_OwnerActor = nullptr;
    CComponentPhysic* m_OwnerPhysic = nullptr;
    CComponentNetwork* m_OwnerNetwork = nullptr;
    CComponentTrigger* m_OwnerTrigger = nullptr;
};

// A behaviour bound to its owner's class.
template <class TOwner> class CComponentBehaviorTemplate : public CComponentBehavior
{
public:
    explicit CComponentBehaviorTemplate(TOwner* owner) : CComponentBehavior(owner), m_TypedOwner(owner) {}

protected:
    TOwner* const m_TypedOwner;
};

} // namespace game
