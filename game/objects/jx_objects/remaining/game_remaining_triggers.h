// The level objects that turn the player's presence into activations: the
// generic trigger (a box; it activates one list and deactivates another on
// entry, and can deactivate the first again when the player leaves) and the
// trigger mesh (several shapes, counting overlaps so that only the first
// entry and the last exit count).
#pragma once

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/collection/jx_collection_array.h"

namespace game
{

// The objects of a trigger's list, resolved at Init.
struct STriggerTargets
{
    static constexpr u32 kMaxTargets = 100;

    // The ";"-separated references of the setting; references that name no
    // asset are left out, entries past the maximum refused. (Not a
    // CObjectAssetList: that one keeps a null entry per unknown reference
    // and caps the references read, where this cap counts the targets kept.)
    void Resolve(const CAsset& owner, u32 key);
    void ActivateAll() const;
    void DeactivateAll() const;

    CKArray<CAsset*> m_Assets;
};

class CAssetGenericTrigger : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetGenericTrigger, CAssetActivable)

public:
    // The key of the deactivate-on-exit setting (default true).
    static constexpr u32 kDeactivateOnExitKey = 0xCD8F885Cu;

    CAssetGenericTrigger();

    void Init() override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Activate() override;
    void Deactivate() override;

    STriggerTargets m_ToActivate;
    STriggerTargets m_ToDeactivate;
    bool m_UseOnce = false;
    bool m_Fired = false;
    bool m_DeactivateOnExit = true;
    bool m_DelayedContacts = false;
};

class CAssetTriggerMesh : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetTriggerMesh, CAssetActivable)

public:
    CAssetTriggerMesh();

    void Init() override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    // The flag only: the trigger keeps reacting, the fired flag stays.
    void Activate() override { m_Active = true; }
    void Deactivate() override { m_Active = false; }

    STriggerTargets m_ToActivate;
    bool m_UseOnce = false;
    bool m_Fired = false;
    bool m_DeactivateOnExit = true;
    s32 m_Overlaps = 0;
};

u32 LinkTriggerObjectClasses();

} // namespace game
