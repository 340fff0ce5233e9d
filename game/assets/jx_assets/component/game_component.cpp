/*
 * Gives a new component its description id and its own settings, and turns a change of a
 * behaviour's switch into an enter or exit call.
 */
#include "jx_assets/component/game_component.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/registry/game_class_registry.h"
#include "jx_assets/settings/game_instance_settings.h"

namespace game
{

CComponent::CComponent(CAsset* owner) : m_Owner(owner)
{
    // A virtual GetClassId would answer the base class here, because the derived part isn't
    // constructed yet, so the id comes from the registry, which must report this class during
    // construction.
    const u32 componentClass = GetComponentClassBeingCreated();
    SetDescriptionBlockId(GetAssetClassBeingCreated() ^ componentClass);
    const CAssetManager* manager = CAssetManager::GetInstance();
    const CInstanceSettings* instance = manager != nullptr ? manager->GetInstanceSettings() : nullptr;
    const CSettingsBlock* block = instance != nullptr ? instance->FindComponentBlock(componentClass) : nullptr;
    if (block != nullptr)
    {
        SetOwnSettings(*block);
    }
}

CComponentBehavior::CComponentBehavior(CAsset* owner) : CComponent(owner)
{
    m_IsBehaviour = true;
}

void CComponentBehavior::SetEnabled(bool enabled)
{
    if (enabled == m_Enabled)
    {
        return;
    }
    // Stored before the call, so OnEnter and OnExit see the new state and a nested call with the
    // same value returns at the check above.
    m_Enabled = enabled;
    if (enabled)
    {
        OnEnter();
        return;
    }
    OnExit();
}

void CComponentBehavior::TakeOwnerReferences(CComponentActor* actor, CComponentPhysic* physic,
                                             CComponentNetwork* network, CComponentTrigger* trigger)
{
    m_OwnerActor = actor;
    m_OwnerPhysic = physic;
    m_OwnerNetwork = network;
    m_OwnerTrigger = trigger;
}

} // namespace game
