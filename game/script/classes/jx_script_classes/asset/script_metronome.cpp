#include "jx_script_classes/asset/script_metronome.h"

namespace KScript
{

namespace
{

bool MetronomeIsActivated(game::CAssetMetronome* metronome)
{
    return metronome->IsActivated();
}

} // namespace

void LuaClass<game::CAssetMetronome>::Declare(LuaDeclarer<game::CAssetMetronome>& d)
{
    AssetMethod<game::CAssetMetronome, &MetronomeIsActivated>(d, "IsActivated");
    d.Placeholder("__dummy");
}

} // namespace KScript
