// game::IContactPlayer: what the contact rules read and set on the player.
// The player class lives above the asset model; it answers IsA for the id of
// "CAssetPlayer" and implements this interface, through which the rules
// reach it without knowing the class.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAsset;

class IContactPlayer
{
public:
    static constexpr u32 PLAYER_CLASS_ID = KCRC32::Hash("CAssetPlayer");

    virtual bool IsGroundPounding() const = 0;
    // Units per second; z is vertical.
    virtual CKVector3 GetContactVelocity() const = 0;
    virtual bool HasSuperPower() const = 0;
    // A ground pound broke or crushed an object: the next landing is skipped.
    virtual void MarkSlamHit() = 0;

protected:
    ~IContactPlayer() = default;
};

// The player side of an asset: null unless the asset is a player (IsA) that
// implements the interface.
IContactPlayer* ContactPlayerOf(CAsset* asset);

} // namespace game
