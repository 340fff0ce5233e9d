// Queries over the asset manager's list of every asset, in its order: the
// collect family (every asset that IsA a class, appended; nothing cleared),
// the find-first family (the first asset of exactly a class, by GetClassId)
// and the IsA tests by fixed class id. Classes that live above this library
// (the player, the level objects, the bosses) are named by the CRC-32 of
// their class name, so no class needs to be known here.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAsset;
class CAssetManager;

// The class ids the level sorts and finds by.
namespace AssetClass
{
constexpr u32 kPlayer = KCRC32::Hash("CAssetPlayer");
constexpr u32 kRhythmic = KCRC32::Hash("CAssetRhythmic");
constexpr u32 kActivable = KCRC32::Hash("CAssetActivable");
constexpr u32 kPulse = KCRC32::Hash("CAssetPulse");
constexpr u32 kAmbientSound = KCRC32::Hash("CAssetAmbientSound");
constexpr u32 kMetronome = KCRC32::Hash("CAssetMetronome");
constexpr u32 kLoaderActivatingSpot = KCRC32::Hash("CAssetLoaderActivatingSpot");
constexpr u32 kPianoKey = KCRC32::Hash("CAssetPianoKey");
constexpr u32 kUniverse = KCRC32::Hash("CAssetUniverse");
constexpr u32 kCursorPulsable = KCRC32::Hash("CAssetCursorPulsable");
constexpr u32 kStickPlayerSoundTrigger = KCRC32::Hash("CAssetStickPlayerSoundTrigger");
constexpr u32 kBass = KCRC32::Hash("CAssetBass");
constexpr u32 kMixingVolume = KCRC32::Hash("CAssetMixingVolume");
constexpr u32 kRockerOneshot = KCRC32::Hash("CAssetRockerOneshot");
constexpr u32 kTwoRockersOneshot = KCRC32::Hash("CAssetTwoRockersOneshot");
constexpr u32 kThreeRockersOneshot = KCRC32::Hash("CAssetThreeRockersOneshot");
constexpr u32 kObstacleDestroyable = KCRC32::Hash("CAssetObstacleDestroyable");
constexpr u32 kMixingRoundFader = KCRC32::Hash("CAssetMixingRoundFader");
constexpr u32 kStepSequencer = KCRC32::Hash("CAssetStepSequencer");
constexpr u32 kFlashPanel = KCRC32::Hash("CAssetFlashPanel");
constexpr u32 kVideoSpriteActor = KCRC32::Hash("CAssetVideoSpriteActor");
constexpr u32 kCheckpoint = KCRC32::Hash("CAssetCheckpoint");
constexpr u32 kActivableCheckpoint = KCRC32::Hash("CAssetActivableCheckpoint");
constexpr u32 kBossScroller = KCRC32::Hash("CAssetBossScroller");
constexpr u32 kExit = KCRC32::Hash("CAssetExit");
constexpr u32 kBossElectro = KCRC32::Hash("CAssetBossElectro");
constexpr u32 kTimeAttackSettings = KCRC32::Hash("CAssetTimeAttackSettings");
constexpr u32 kBackgroundPhysic = KCRC32::Hash("CAssetBackgroundPhysic");
constexpr u32 kBossSimon = KCRC32::Hash("CAssetBossSimon");
constexpr u32 kBossKungfu = KCRC32::Hash("CAssetBossKungfu");
constexpr u32 kGreenScreenMiniGame = KCRC32::Hash("CAssetGreenScreenMiniGame");
constexpr u32 kTutoSystem = KCRC32::Hash("CAssetTutoSystemV2");
constexpr u32 kSpiderWeb = KCRC32::Hash("CAssetSpiderWeb");
constexpr u32 kCamera = KCRC32::Hash("CAssetCamera");
} // namespace AssetClass

// True when the asset is not null and IsA the class.
bool IsAssetA(const CAsset* asset, u32 classId);

// Appends every asset that IsA the class, in the manager's order; an array
// at its maximum refuses the rest. Answers how many were refused.
u32 CollectAll(CKArray<CAsset*>& out, const CAssetManager& manager, u32 classId);
// The same with the exact class (GetClassId).
u32 CollectExact(CKArray<CAsset*>& out, const CAssetManager& manager, u32 classId);
// The first asset of exactly the class, else null.
CAsset* FindFirst(const CAssetManager& manager, u32 classId);

// The named members of the families, as the level and its objects call them.
inline u32 CollectPlayers(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kPlayer);
}
inline u32 CollectRhythmics(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kRhythmic);
}
inline u32 CollectPulses(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kPulse);
}
inline u32 CollectActivables(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kActivable);
}
inline u32 CollectVideoSpriteActors(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kVideoSpriteActor);
}
inline u32 CollectMetronomes(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kMetronome);
}
inline u32 CollectFlashPanels(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectExact(out, m, AssetClass::kFlashPanel);
}

inline CAsset* FindBossScroller(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kBossScroller);
}
inline CAsset* FindExit(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kExit);
}
inline CAsset* FindBossElectro(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kBossElectro);
}
inline CAsset* FindTimeAttackSettings(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kTimeAttackSettings);
}
inline CAsset* FindBackgroundPhysic(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kBackgroundPhysic);
}
inline CAsset* FindBossSimon(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kBossSimon);
}
inline CAsset* FindBossKungfu(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kBossKungfu);
}
inline CAsset* FindTutoSystem(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kTutoSystem);
}
inline CAsset* FindFirstGreenScreenMiniGame(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kGreenScreenMiniGame);
}
inline CAsset* FindFirstSpiderWeb(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kSpiderWeb);
}
// The level's camera as the objects that shake it find it.
inline CAsset* FindFirstCamera(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kCamera);
}

inline bool IsACheckpoint(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kCheckpoint);
}
inline bool IsAActivableCheckpoint(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kActivableCheckpoint);
}

// The class ids of the other level-object classes tested by fixed id, the
// player collected by its exact class (the common cut-scene alias), the
// collections of the player's collision handling and the IsA tests.
namespace AssetClass
{
constexpr u32 kAsset = KCRC32::Hash("CAsset");
constexpr u32 kSpiderHunter = KCRC32::Hash("CAssetSpiderHunter");
constexpr u32 kElevator = KCRC32::Hash("CAssetElevator");
constexpr u32 kSpiderElectric = KCRC32::Hash("CAssetSpiderElectric");
constexpr u32 kSpawnerPhysicBalls = KCRC32::Hash("CAssetSpawnerPhysicBalls");
constexpr u32 kLvl12PowerStation = KCRC32::Hash("CAssetLvl12PowerStation");
constexpr u32 kCursor = KCRC32::Hash("CAssetCursor");
constexpr u32 kUniverseChanger = KCRC32::Hash("CAssetUniverseChanger");
constexpr u32 kTuner = KCRC32::Hash("CAssetTuner");
constexpr u32 kActivableTuner = KCRC32::Hash("CAssetActivableTuner");
constexpr u32 kBreakableWall = KCRC32::Hash("CAssetBreakableWall");
constexpr u32 kSoundWall = KCRC32::Hash("CAssetSoundWall");
constexpr u32 kTapeDash = KCRC32::Hash("CAssetTapeDash");
constexpr u32 kBossDisco = KCRC32::Hash("CAssetBossDisco");
constexpr u32 kDeathZone = KCRC32::Hash("CAssetDeathZone");
constexpr u32 kTunable = KCRC32::Hash("CAssetTunable");
constexpr u32 kLuaScript = KCRC32::Hash("CAssetLuaScript");
} // namespace AssetClass

inline u32 CollectPlayersExact(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectExact(out, m, AssetClass::kPlayer);
}
inline u32 CollectSpiderHunters(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kSpiderHunter);
}
inline u32 CollectElevators(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kElevator);
}
inline u32 CollectSpiderElectrics(CKArray<CAsset*>& out, const CAssetManager& m)
{
    return CollectAll(out, m, AssetClass::kSpiderElectric);
}
inline CAsset* FindFirstSpawnerPhysicBalls(const CAssetManager& m)
{
    return FindFirst(m, AssetClass::kSpawnerPhysicBalls);
}

inline bool IsAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kAsset);
}
inline bool IsActivableAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kActivable);
}
inline bool IsElevatorAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kElevator);
}
inline bool IsVideoSpriteActorAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kVideoSpriteActor);
}
inline bool IsLvl12PowerStationAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kLvl12PowerStation);
}
inline bool IsCursorAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kCursor);
}
inline bool IsUniverseChangerAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kUniverseChanger);
}
inline bool IsTunerAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kTuner);
}
inline bool IsActivableTunerAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kActivableTuner);
}
inline bool IsBreakableWallAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kBreakableWall);
}
inline bool IsSoundWallAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kSoundWall);
}
inline bool IsTapeDashAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kTapeDash);
}
inline bool IsBossDiscoAsset(const CAsset* a)
{
    return IsAssetA(a, AssetClass::kBossDisco);
}

} // namespace game
