// The level-object classes the contact rules name, with the fields and
// operations those rules read and call. Their families (the bosses and the
// level objects) build on these classes and fill in the rest; the rules test
// them through IsA, so subclasses count. The player is reached through
// IContactPlayer (game_contact_player.h).
#pragma once

#include "jx_assets/asset/game_asset.h"

#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAssetBreakable : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetBreakable, CAsset)

    // One hit less; the last one breaks it.
    virtual void Break();

    // 1 with "break_once", else 2.
    u8 m_HitsLeft = 2;
    u8 m_Intact = 1;
};

class CAssetMovablePlatform : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetMovablePlatform, CAsset)

    // z is vertical.
    CKVector3 m_Velocity;
};

// The dancing ground (the level objects' "CAssetDancingGround") as the
// contact rules and the player's collision reach it: whether its "on" look
// shows, the bounce on that look and the break of the ground.
class IContactDancingGround
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CAssetDancingGround");

    virtual bool IsOnShown() const = 0;
    virtual void Bounce() = 0;
    // Once only.
    virtual void Break() = 0;

protected:
    ~IContactDancingGround() = default;
};

// The asset as a dancing ground (IsA and the role), null when it is none.
IContactDancingGround* ContactDancingGroundOf(CAsset* asset);

class CAssetSoundGround : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetSoundGround, CAsset)

    // Once only: the ground breaks and is hidden.
    virtual void Break();

    u8 m_Open = 0;
    u8 m_Broken = 0;
};

class CAssetSpiderHunter : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetSpiderHunter, CAsset)

    // A ground pound passes through a hunter in this state.
    static constexpr s32 STATE_POUNDABLE = 4;
    s32 m_State = 0;
};

class CAssetSpiderElectric : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetSpiderElectric, CAsset)
};

// The dub boss's small spider lives with the bosses; the rules know it by
// its class id (IsA, so subclasses count).
constexpr u32 SMALL_SPIDER_CLASS_ID = KCRC32::Hash("CDubBossPhase3SmallSpider");

} // namespace game
