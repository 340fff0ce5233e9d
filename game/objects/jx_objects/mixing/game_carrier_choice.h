// Which moving carrier takes the player when several touch it in a frame:
// the movable platforms, the grid platform, the mixing volumes, the fader
// cursor and the slider knobs decide it the same way.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

class CAssetPlayer;
class IPlayerCarrier;

// A carrier whose current or last trip rises by GetCarrierRise() (target
// height minus start height).
class ICarrierTrip
{
public:
    virtual f32 GetCarrierRise() const = 0;

protected:
    ~ICarrierTrip() = default;
};

// The moving carriers' rule: `self` stands under the player this frame and its current or
// last trip rises by `rise` (target height minus start height). Offers `self` to the player
// as its carrier platform, clears the player's carrier, or keeps it, as the movable
// platform's carrier choice says (a current carrier counts only when it is exactly a
// CAssetMovablePlatform, whose own rise is compared; the player's stood-on-ground mark
// of this frame clears the carrier of a descending self when there is no such current one).
void OfferCarrier(CAssetPlayer& player, IPlayerCarrier& self, f32 rise);

// The same rule where the current carrier counts only when its class id is
// exactly currentClassId (the grid platform compares itself with its own kind).
void OfferCarrier(CAssetPlayer& player, IPlayerCarrier& self, f32 rise, u32 currentClassId);

} // namespace game
