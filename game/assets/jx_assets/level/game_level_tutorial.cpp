/*
 * Reads the tutorial step through ITutorialState; dynamic_cast gives null for a missing or
 * unrelated object, hence 0.
 */
#include "jx_assets/level/game_level_tutorial.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_queries.h"

namespace game
{

s32 CurrentTutorialStep(const CAssetManager& manager)
{
    const ITutorialState* tutorial = dynamic_cast<const ITutorialState*>(FindTutoSystem(manager));
    return tutorial != nullptr ? tutorial->GetCurrentStep() : 0;
}

} // namespace game
