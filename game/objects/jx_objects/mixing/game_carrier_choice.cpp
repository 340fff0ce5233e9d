/*
 * Settles which carrier a player keeps when a moving one reports itself. The reporting trip's rise
 * is compared with that of the carrier already set, if that one has the asked class; the outcome
 * is a new carrier, a cleared one or no change.
 */
#include "jx_objects/mixing/game_carrier_choice.h"
#include "jx_objects/mixing/game_movable_platforms.h"

#include "jx_player/record/game_asset_player.h"

namespace game
{

namespace
{

// The player's carrier platform as a trip of exactly that class, else null.
const ICarrierTrip* CurrentTrip(const CAssetPlayer& player, u32 classId)
{
    const auto* asset = dynamic_cast<const CAsset*>(player.m_CarrierPlatform);
    if (asset == nullptr || asset->GetClassId() != classId)
    {
        return nullptr;
    }
    return dynamic_cast<const ICarrierTrip*>(asset);
}

} // namespace

void OfferCarrier(CAssetPlayer& player, IPlayerCarrier& self, f32 rise)
{
    OfferCarrier(player, self, rise, CAssetMovablePlatform::CLASS_ID);
}

void OfferCarrier(CAssetPlayer& player, IPlayerCarrier& self, f32 rise, u32 currentClassId)
{
    const ICarrierTrip* current = CurrentTrip(player, currentClassId);
    if (current == nullptr)
    {
        if (rise >= 0.0f || !player.m_GroundSpecial)
        {
            player.SetCarrierPlatform(&self);
            return;
        }
        player.SetCarrierPlatform(nullptr);
        return;
    }
    // A sinking current carrier yields to one sinking further or to a rising one: against -4, a
    // rise of -6 or 3 wins, -2 or 0 does not.
    const f32 other = current->GetCarrierRise();
    if (other < 0.0f && ((rise < 0.0f && rise < other) || rise > 0.0f))
    {
        player.SetCarrierPlatform(&self);
    }
    if (other > 0.0f && rise > 0.0f && rise > other)
    {
        player.SetCarrierPlatform(&self);
    }
}

} // namespace game
