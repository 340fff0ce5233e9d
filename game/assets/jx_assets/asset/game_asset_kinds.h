// Class ids of level-object classes that other code tests against before
// their classes exist, the IsA tests by a fixed id, and the first asset of a
// manager with an exact class id.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAsset;
class CAssetManager;

namespace AssetClassIds
{
constexpr u32 SpiderHunter = KCRC32::Hash("CAssetSpiderHunter");
constexpr u32 Elevator = KCRC32::Hash("CAssetElevator");
constexpr u32 SpiderElectric = KCRC32::Hash("CAssetSpiderElectric");
constexpr u32 SpawnerPhysicBalls = KCRC32::Hash("CAssetSpawnerPhysicBalls");
constexpr u32 Lvl12PowerStation = KCRC32::Hash("CAssetLvl12PowerStation");
constexpr u32 Cursor = KCRC32::Hash("CAssetCursor");
constexpr u32 UniverseChanger = KCRC32::Hash("CAssetUniverseChanger");
constexpr u32 Tuner = KCRC32::Hash("CAssetTuner");
constexpr u32 ActivableTuner = KCRC32::Hash("CAssetActivableTuner");
constexpr u32 BreakableWall = KCRC32::Hash("CAssetBreakableWall");
constexpr u32 SoundWall = KCRC32::Hash("CAssetSoundWall");
constexpr u32 TapeDash = KCRC32::Hash("CAssetTapeDash");
constexpr u32 BossDisco = KCRC32::Hash("CAssetBossDisco");
constexpr u32 BossElectro = KCRC32::Hash("CAssetBossElectro");
constexpr u32 GreenScreenMiniGame = KCRC32::Hash("CAssetGreenScreenMiniGame");
constexpr u32 SpiderWeb = KCRC32::Hash("CAssetSpiderWeb");
constexpr u32 DeathZone = KCRC32::Hash("CAssetDeathZone");
constexpr u32 Metronome = KCRC32::Hash("CAssetMetronome");
constexpr u32 VideoSpriteActor = KCRC32::Hash("CAssetVideoSpriteActor");
constexpr u32 ActivableIndicator = KCRC32::Hash("CAssetActivableIndicator");
} // namespace AssetClassIds

// asset->IsA(classId); false for null.
bool IsAssetOfClass(const CAsset* asset, u32 classId);
bool IsAsset(const CAsset* asset);
bool IsActivableAsset(const CAsset* asset);
bool IsElevatorAsset(const CAsset* asset);
bool IsVideoSpriteActorAsset(const CAsset* asset);
bool IsLvl12PowerStationAsset(const CAsset* asset);
bool IsCursorAsset(const CAsset* asset);
bool IsUniverseChangerAsset(const CAsset* asset);
bool IsTunerAsset(const CAsset* asset);
bool IsActivableTunerAsset(const CAsset* asset);
bool IsBreakableWallAsset(const CAsset* asset);
bool IsSoundWallAsset(const CAsset* asset);
bool IsTapeDashAsset(const CAsset* asset);
bool IsBossDiscoAsset(const CAsset* asset);

// The first asset of the manager's list whose GetClassId is classId exactly.
CAsset* FindFirstOfExactClass(const CAssetManager* manager, u32 classId);
CAsset* FindFirstGreenScreenMiniGame(const CAssetManager* manager);
CAsset* FindFirstSpiderWeb(const CAssetManager* manager);
CAsset* FindFirstSpawnerPhysicBalls(const CAssetManager* manager);

} // namespace game
