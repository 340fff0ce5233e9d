// The tape switches of the mixing world: the tape dash, switched on by a
// dash into its side, and the tape slam, switched on by a ground pound onto
// its top, which carries the player while its on animation presses it down.
// Each switches on once and then activates the assets its "activable_asset"
// list names (those that exist and are activable).
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAssetTapeDash : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetTapeDash, CAsset)

public:
    static constexpr u32 IDLE_OFF = KCRC32::Hash("tapedash_idle_off");
    static constexpr u32 TURN_ON = KCRC32::Hash("tapedash_on");
    static constexpr u32 IDLE_ON = KCRC32::Hash("tapedash_idle_on");

    CAssetTapeDash();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override {}
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override { (void)dtMs; }

    bool m_SwitchedOn = false;
    CObjectAssetList m_Activables;
};

class CAssetTapeSlam : public CAssetNeedToFollow, public CFollowCarrier
{
public:
    JX_ASSET_CLASS(CAssetTapeSlam, CAssetNeedToFollow)

public:
    static constexpr u32 IDLE_OFF = KCRC32::Hash("tapeslam_idle_off");
    static constexpr u32 TURN_ON = KCRC32::Hash("tapeslam_on");
    static constexpr u32 IDLE_ON = KCRC32::Hash("tapeslam_idle_on");
    static constexpr const char* CASSETTE = "K7";
    // A carried player stands this high above the cassette's node.
    static constexpr f32 CARRY_LIFT = 2.05f;

    CAssetTapeSlam();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override {}
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override { (void)dtMs; }
    void CarryPlayer(CAssetPlayer& player) { player.SetCarrierPlatform(this); }

    CObjectAssetList m_Activables;
    bool m_Carrying = false;
    bool m_Finished = false;
    bool m_TurningOn = false;
};

} // namespace game
