// The death zone: a trigger that kills the player who enters it and may
// follow a node of the level scene. In the dub boss's level (theme 'D',
// level 2) a death it really caused gives the boss a hit back; electric
// spiders and the boss's small spiders explode in it. Other objects switch
// its trigger on and off (the dub boss's grid arms and disarms the zones)
// or resize it (SetBoxSize).
// The boss and the spider live in a library above this one: the zone
// reaches them through the two roles below, found by their class names.
#pragma once

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"

#include "kavu/texture/kavu_texture_manager.h"

namespace game
{

// The dub boss: one hit back after a death in a zone.
class IDeathZoneBoss
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CAssetBossDub");

    virtual void OnDeathZoneKill() = 0;

protected:
    ~IDeathZoneBoss() = default;
};

// The dub boss's small spider: it explodes in a zone.
class IDeathZoneExplodable
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CDubBossPhase3SmallSpider");

    virtual void Explode() = 0;

protected:
    ~IDeathZoneExplodable() = default;
};

class CAssetDeathZone : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetDeathZone, CAsset)

public:
    static constexpr char BOSS_THEME = 'D';
    static constexpr s32 BOSS_LEVEL = 2;
    static constexpr u32 NODE_TO_FOLLOW = KCRC32::Hash("level_dae_node_to_follow");

    CAssetDeathZone();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Update(u32 dtMs) override;

    // New half extents: the zone's box is resized (or made now without one).
    void SetBoxSize(const CKVector3& halfExtents);
    Kavu::CNode* GetFollowedNode() const { return m_Followed; }
    const Kavu::TTextureHandle& GetDebugTexture() const { return m_DebugTexture; }

    // Deaths this zone caused.
    u32 GetKills() const { return m_Kills; }

private:
    static void GiveBossHitBack();

    u32 m_Kills = 0;
    Kavu::CNode* m_Followed = nullptr;
    Kavu::TTextureHandle m_DebugTexture;
};

// A zone of the asset's own trigger shapes that only kills the player;
// activation does not switch it, culling does.
class CAssetDeathZoneMesh : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetDeathZoneMesh, CAssetActivable)

public:
    // How far along +x its bounds reach past its position.
    static constexpr f32 BOUNDS_REACH = 60.0f;

    CAssetDeathZoneMesh();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Init() override;
};

// Both zones.
u32 LinkDeathZoneClass();

} // namespace game
