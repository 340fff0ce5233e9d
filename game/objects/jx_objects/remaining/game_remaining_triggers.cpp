/*
 * Turns the player's contacts with a trigger into Activate and Deactivate calls on other objects.
 * Init reads the settings and resolves the target lists once, and the contact callbacks then work
 * on those stored pointers. The generic trigger can itself be switched on and off, which also
 * switches its physics trigger; the mesh trigger instead keeps a running overlap count that its
 * entry and exit callbacks share.
 */
#include "jx_objects/remaining/game_remaining_triggers.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetGenericTrigger);
JX_REGISTER_ASSET_CLASS(CAssetTriggerMesh);

u32 LinkTriggerObjectClasses()
{
    return s_RegisteredCAssetGenericTrigger ^ s_RegisteredCAssetTriggerMesh;
}

void STriggerTargets::Resolve(const CAsset& owner, u32 key)
{
    // Cleared before anything can fail, so a repeated call does not double the list and a missing
    // manager leaves it empty.
    m_Assets.Clear();
    CKArray<u64> ids;
    owner.GetSettingList(key, ids);
    const CAssetManager* manager = ObjectAssetManager();
    if (manager == nullptr)
    {
        return;
    }
    for (u64 id : ids)
    {
        // A reference packs two 32-bit numbers, low half first: 0x0000000200000005 is looked up as
        // (5, 2).
        CAsset* asset = manager->FindByNetworkId(u32(id), u32(id >> 32));
        // An unknown reference uses up no place: 103 references with 5 unknown keep 98 targets. An
        // asset listed twice is kept twice and gets each call twice.
        if (asset != nullptr && m_Assets.GetCount() < kMaxTargets)
        {
            m_Assets.PushBack(asset);
        }
    }
}

void STriggerTargets::ActivateAll() const
{
    for (CAsset* asset : m_Assets)
    {
        if (CAssetActivable* target = AssetAs<CAssetActivable>(asset))
        {
            target->Activate();
        }
    }
}

void STriggerTargets::DeactivateAll() const
{
    for (CAsset* asset : m_Assets)
    {
        if (CAssetActivable* target = AssetAs<CAssetActivable>(asset))
        {
            target->Deactivate();
        }
    }
}

// ---- generic trigger ----------------------------------------------------------------

CAssetGenericTrigger::CAssetGenericTrigger()
{
    SetTrigger(AddComponent<CComponentTrigger>());
}

void CAssetGenericTrigger::Init()
{
    LeaveBeats(*this);
    if (CComponentTrigger* trigger = GetTrigger())
    {
        trigger->AddTriggerBox(m_BoxHalfExtents);
        m_TriggerPositionDirty = true;
        m_TriggerRotationDirty = true;
    }
    m_UseOnce = GetSettingBool(KCRC32StringNoCase("use_once"), false);
    m_DeactivateOnExit = GetSettingBool(kDeactivateOnExitKey, true);
    m_DelayedContacts = GetSettingBool(KCRC32StringNoCase("delay_callback"), false);
    // The reverse of "delay_callback": a delayed trigger gets 0, any other 1.
    m_ImmediateContact = m_DelayedContacts ? 0 : 1;
    m_Active = GetSettingBool(KCRC32StringNoCase("is_active"), true);
    if (!m_Active)
    {
        EnableObjectTrigger(*this, false);
    }
    m_ToActivate.Resolve(*this, KCRC32StringNoCase("activable_asset"));
    m_ToDeactivate.Resolve(*this, KCRC32StringNoCase("assets_to_deactivate"));
}

void CAssetGenericTrigger::OnTriggerEnter(CContactInfo& contact)
{
    // A switched-off trigger has no bodies in the world; the flag guards
    // contacts already queued.
    if (!m_Active || (m_UseOnce && m_Fired) || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    m_Fired = true;
    // Activation runs first, so an object in both lists ends up deactivated.
    m_ToActivate.ActivateAll();
    m_ToDeactivate.DeactivateAll();
}

void CAssetGenericTrigger::OnTriggerExit(CContactInfo& contact)
{
    if (m_DeactivateOnExit && PlayerOfContact(contact) != nullptr)
    {
        // Only the activation list is undone; what the entry deactivated stays so.
        m_ToActivate.DeactivateAll();
    }
}

void CAssetGenericTrigger::Activate()
{
    if (!m_Active)
    {
        EnableObjectTrigger(*this, true);
    }
    m_Active = true;
    // Cleared even when the trigger was active already, so every Activate call lets a "use_once"
    // trigger fire again. Deactivate leaves the flag alone.
    m_Fired = false;
}

void CAssetGenericTrigger::Deactivate()
{
    if (m_Active)
    {
        EnableObjectTrigger(*this, false);
    }
    m_Active = false;
}

// ---- trigger mesh -------------------------------------------------------------------

CAssetTriggerMesh::CAssetTriggerMesh()
{
    SetTrigger(AddComponent<CComponentTrigger>());
}

void CAssetTriggerMesh::Init()
{
    LeaveBeats(*this);
    m_UseOnce = GetSettingBool(KCRC32StringNoCase("use_once"), false);
    m_DeactivateOnExit = GetSettingBool(CAssetGenericTrigger::kDeactivateOnExitKey, true);
    m_ToActivate.Resolve(*this, KCRC32StringNoCase("activable_asset"));
}

void CAssetTriggerMesh::OnTriggerEnter(CContactInfo& contact)
{
    // Counted before any early return, to stay in step with the decrement in OnTriggerExit. A
    // player crossing two overlapping shapes takes the count through 1, 2, 1, 0: the targets are
    // activated at the first 1 and deactivated at 0.
    ++m_Overlaps;
    if (m_Overlaps > 1 || (m_UseOnce && m_Fired) || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    m_Fired = true;
    m_ToActivate.ActivateAll();
}

void CAssetTriggerMesh::OnTriggerExit(CContactInfo& contact)
{
    --m_Overlaps;
    if (m_Overlaps > 0 || !m_DeactivateOnExit || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    m_ToActivate.DeactivateAll();
}

} // namespace game
