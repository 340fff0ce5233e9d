// An invisible box that kills only on the beats its 16-step mask marks: the
// player may stand in it between those beats. No beat is deadly while the
// level runs a colour transition.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

namespace game
{

class CAssetAlternativeDeathZone : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetAlternativeDeathZone, CAssetRhythmic)

public:
    CAssetAlternativeDeathZone();

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    bool IsDeadly() const { return m_Deadly; }
    bool IsPlayerInside() const { return m_PlayerInside; }

private:
    bool m_Deadly = false;
    bool m_PlayerInside = false;
};

u32 LinkAlternativeDeathZoneClass();

} // namespace game
