/*
 * Registers six level object classes and gathers the neighbouring families behind one call.
 * LinkFirstObjectClasses reads their registration variables and calls the three other link
 * functions, so a single reference from outside keeps all these classes in the program.
 */
#include "jx_objects/first/game_first_objects.h"
#include "jx_objects/first/game_beat_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"

#include "jx_app/audio/game_audio_manager.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetPianoKey);
JX_REGISTER_ASSET_CLASS(CAssetLoaderActivatingSpot);
JX_REGISTER_ASSET_CLASS(CAssetSpotBar);
JX_REGISTER_ASSET_CLASS(CAssetBumper);
JX_REGISTER_ASSET_CLASS(CAssetOrientedBumper);
JX_REGISTER_ASSET_CLASS(CAssetCameraman);

u32 LinkFirstObjectClasses()
{
    return s_RegisteredCAssetPianoKey ^ s_RegisteredCAssetLoaderActivatingSpot ^ s_RegisteredCAssetSpotBar ^
           s_RegisteredCAssetBumper ^ s_RegisteredCAssetOrientedBumper ^ s_RegisteredCAssetCameraman ^
           LinkBeatObjectClasses() ^ LinkSurfaceObjectClasses() ^ LinkSpotObjectClasses();
}

} // namespace game
