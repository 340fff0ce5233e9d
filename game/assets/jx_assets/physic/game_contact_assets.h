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

// The breakable platform (the level objects' "CAssetBreakable") as the
// contact rules and the player's collision reach it: the hits it still
// takes, whether it stands, and a hit.
class IContactBreakable
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CAssetBreakable");

    virtual u32 GetHitsLeft() const = 0;
    virtual bool IsIntact() const = 0;
    // One hit less; the last one breaks it.
    virtual void Break() = 0;

protected:
    ~IContactBreakable() = default;
};

// The asset as a breakable platform (IsA and the role), null when it is none.
IContactBreakable* ContactBreakableOf(CAsset* asset);

// The movable platform (the level objects' "CAssetMovablePlatform") as the
// one-way rule reaches it: its displacement of this frame.
class IContactMovablePlatform
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CAssetMovablePlatform");

    // z is vertical; zero at rest.
    virtual CKVector3 GetPlatformVelocity() const = 0;

protected:
    ~IContactMovablePlatform() = default;
};

// The asset as a movable platform (IsA and the role), null when it is none.
IContactMovablePlatform* ContactMovablePlatformOf(CAsset* asset);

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

// The spider hunter (the level objects' "CAssetSpiderHunter") as the contact
// rules and the player's collision reach it: its state and the state change
// with its entry actions.
class IContactSpiderHunter
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CAssetSpiderHunter");
    // A ground pound passes through a hunter in this state (dying).
    static constexpr s32 STATE_POUNDABLE = 4;
    static constexpr s32 STATE_STUNNED = 5;
    static constexpr s32 STATE_DROPPING = 10;

    virtual s32 GetHunterState() const = 0;
    virtual void SetHunterState(s32 state) = 0;

protected:
    ~IContactSpiderHunter() = default;
};

// The asset as a spider hunter (IsA and the role), null when it is none.
IContactSpiderHunter* ContactSpiderHunterOf(CAsset* asset);

// The electric spider (the level objects' "CAssetSpiderElectric"): the rules
// let the player pass through it; only its state is read.
class IContactSpiderElectric
{
public:
    static constexpr u32 CLASS_ID = KCRC32::Hash("CAssetSpiderElectric");

    virtual s32 GetSpiderState() const = 0;

protected:
    ~IContactSpiderElectric() = default;
};

IContactSpiderElectric* ContactSpiderElectricOf(CAsset* asset);

// The dub boss's small spider lives with the bosses; the rules know it by
// its class id (IsA, so subclasses count).
constexpr u32 SMALL_SPIDER_CLASS_ID = KCRC32::Hash("CDubBossPhase3SmallSpider");

} // namespace game
