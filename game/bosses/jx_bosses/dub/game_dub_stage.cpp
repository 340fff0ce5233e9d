/*
 * Each helper looks up the level singleton on every call and keeps no pointer between calls, so it
 * stays correct when a level comes or goes. The void helpers can be called at any time, but the
 * two that return pointers can answer null and their callers have to test for it.
 */
#include "jx_bosses/dub/game_dub_stage.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/settings/game_settings_block.h"

namespace game
{
namespace DubStage
{

CBeatClock* Clock()
{
    CLevel* level = CLevel::GetInstance();
    // A level that exists without a runtime counts as no level, so BeatPeriod falls back to 500 ms
    // then too.
    return level != nullptr && level->GetRuntime() != nullptr ? &level->GetClock() : nullptr;
}

CAssetCamera* Camera()
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr ? AssetAs<CAssetCamera>(level->GetCamera()) : nullptr;
}

f32 BeatPeriod()
{
    const CBeatClock* clock = Clock();
    return clock != nullptr ? clock->GetBeatPeriodMs() : 500.0f;
}

u32 WholeBeatPeriod()
{
    // The cast drops the fraction: 468.75 ms becomes 468.
    return u32(BeatPeriod());
}

void Shake(f32 amplitude)
{
    if (CAssetCamera* camera = Camera())
    {
        camera->StartShake();
        camera->SetShakeAmplitude(amplitude);
    }
}

void PlaySfx(const char* code)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        level->PlayOnce(StringToFourCC(code), 1.0f);
    }
}

void StopAmbients(u32 fadeMs)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        level->StopLevelLoops(fadeMs, true);
    }
}

void StartTransition(const char* from, const char* to)
{
    static const u8 kDubNextBeat[4] = {255, 255, 255, 255};
    if (CLevel* level = CLevel::GetInstance())
    {
        LevelStartTransition(*level, StringToFourCC(from), StringToFourCC(to), 0, kDubNextBeat);
    }
}

} // namespace DubStage
} // namespace game
