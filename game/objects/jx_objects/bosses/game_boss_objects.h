// The disco boss as the level sees it: its phases that restart the level's
// beat clock. The other bosses live in the bosses' own library.
#pragma once

#include "jx_objects/common/game_object_links.h"

namespace game
{

class CAssetBossDisco : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetBossDisco, CAssetRhythmic)

public:
    enum EPhase : u32
    {
        ePhaseIntro,
        ePhaseOne,
        ePhaseTwo,
    };

    void OnLevelLoaded() override;
    // The intro and both phases restart the level's beat clock; the first
    // phase takes slam and air control from the player.
    void EnterPhase(EPhase phase);

    EPhase m_Phase = ePhaseIntro;
    CAssetPlayer* m_Player = nullptr;
};

} // namespace game
