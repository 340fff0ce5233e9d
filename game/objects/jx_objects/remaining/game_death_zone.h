// The death zone: a trigger that kills the player who enters it. In the dub
// boss's level (theme 'D', level 2) a death it really caused gives the boss
// a hit back; the boss's small spiders explode in it. Other objects switch
// its trigger on and off (the dub boss's grid arms and disarms the zones).
// The boss and the spider live in a library above this one: the zone
// reaches them through the two roles below, found by their class names.
#pragma once

#include "jx_assets/asset/game_asset.h"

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

    CAssetDeathZone();

    void OnTriggerEnter(CContactInfo& contact) override;

    // Deaths this zone caused.
    u32 GetKills() const { return m_Kills; }

private:
    static void GiveBossHitBack();

    u32 m_Kills = 0;
};

u32 LinkDeathZoneClass();

} // namespace game
