/*
 * Registers five of the electro world's asset classes and gathers the link functions of related
 * files into one call.
 */
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/electro/game_lvl13_props.h"
#include "jx_objects/electro/game_music_box.h"
#include "jx_objects/electro/game_spider_objects.h"
#include "jx_objects/electro/game_spider_web.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"

#include "jx_app/audio/game_audio_manager.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetCursorPulsable);
JX_REGISTER_ASSET_CLASS(CAssetCursor);
JX_REGISTER_ASSET_CLASS(CAssetQuake);
JX_REGISTER_ASSET_CLASS(CAssetBreakableWall);
JX_REGISTER_ASSET_CLASS(CAssetEqualizer);

u32 LinkElectroObjectClasses()
{
    // Each operand reads a registration value or calls a link function such as LinkElevatorClass.
    // Referring to this one function therefore pulls those object files out of a static library,
    // where a linker drops files that nothing names.
    return LinkMetronomeClass() ^ s_RegisteredCAssetCursorPulsable ^ LinkSpiderObjectClasses() ^
           LinkSpiderWebClasses() ^ LinkMusicBoxClasses() ^ LinkElevatorClass() ^ s_RegisteredCAssetCursor ^
           s_RegisteredCAssetQuake ^ LinkRtcEndClasses() ^ LinkLvl12PropClasses() ^ LinkLvl13PropClasses() ^
           s_RegisteredCAssetBreakableWall ^ s_RegisteredCAssetEqualizer;
}

const char* CAssetEqualizer::GetSoundText() const
{
    return FourCCToString(m_SoundCode);
}

} // namespace game
