// The dub boss's small spider as the contact rules see it, for tests below
// the bosses: an asset of the class name "CDubBossPhase3SmallSpider" and
// nothing more. The real spider lives in game/bosses.
#pragma once

#include "jx_assets/asset/game_asset.h"

namespace test_assets
{

class CDubBossPhase3SmallSpider : public game::CAsset
{
public:
    JX_ASSET_CLASS(CDubBossPhase3SmallSpider, game::CAsset)
};

} // namespace test_assets
