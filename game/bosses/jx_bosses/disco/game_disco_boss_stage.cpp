/*
 * Thin helpers that look up the player, the camera or the level anew on each call and pass one
 * request on, keeping no state of their own. A missing player, level or model is absorbed here, so
 * the phases can call them without testing first; only Player and Camera may hand back null. The
 * kills answer whether the kill went through, so that a caller can tie its own consequences to it.
 */
#include "jx_bosses/disco/game_disco_boss_stage.h"

#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_script_ops.h"

#include "jx_core/system/jx_timer.h"

namespace game
{
namespace DiscoStage
{

CAssetPlayer* Player()
{
    return LevelPlayer();
}

CAssetCamera* Camera()
{
    return QteStage::Camera();
}

f32 PlayerX()
{
    CAssetPlayer* player = Player();
    if (player == nullptr)
    {
        return 0.0f;
    }
    // Refreshed before the read, since the world position could otherwise be that of an earlier
    // place.
    player->GetNode().UpdateWorldMatrix();
    return player->GetNode().GetWorldPosition().x;
}

f32 PlayerHeight()
{
    CAssetPlayer* player = Player();
    if (player == nullptr)
    {
        return 0.0f;
    }
    player->GetNode().UpdateWorldMatrix();
    return player->GetNode().GetWorldPosition().z;
}

bool IsPlayerIn(s32 state)
{
    const CAssetPlayer* player = Player();
    return player != nullptr && s32(player->GetState()) == state;
}

bool Kill()
{
    CAssetPlayer* player = Player();
    if (player == nullptr || !player->CanBeKilled())
    {
        return false;
    }
    player->KillPlayer();
    return true;
}

bool KillAt(f32 x, f32 z)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        // Set before the kill and kept even when the kill is then refused, so a caller that must
        // not move the point for a dead player has to test for that first.
        level->SetRespawnPosition(x, 0.0f, z);
    }
    return Kill();
}

void Launch(f32 vx, f32 vy)
{
    if (CAssetPlayer* player = Player())
    {
        player->Launch(vx, vy);
    }
}

void SetActionMask(u32 mask)
{
    if (CAssetPlayer* player = Player())
    {
        player->m_ActionMask = mask;
    }
}

void Play(CAsset& boss, u32 nameHash, bool loop, s32 startMs)
{
    PlayOnLayer0(boss, nameHash, loop, startMs);
}

void StopLayer(CAsset& boss, s32 fadeMs)
{
    if (HasLayer0(boss))
    {
        boss.GetActor()->StopAnimation(0, fadeMs);
    }
}

bool IsLayerFinished(const CAsset& boss)
{
    return IsLayer0Finished(boss);
}

u32 CurrentAnimation(const CAsset& boss)
{
    return Layer0Animation(boss);
}

s32 AnimationLength(const CAsset& boss, u32 nameHash)
{
    const CComponentActor* actor = boss.GetActor();
    // Without a model the length is 1, not 0, so a division by it stays defined.
    return actor != nullptr ? actor->GetAnimationLength(nameHash) : 1;
}

void SetLayerSpeed(CAsset& boss, f32 speed)
{
    if (HasLayer0(boss))
    {
        boss.GetActor()->SetAnimationSpeed(speed);
    }
}

void SetAmbientVolume(const char* code, f32 volume, u32 fadeMs)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        LevelChangeAmbientVolume(*level, code, volume, fadeMs);
    }
}

u32 FrameTimeMs()
{
    return KSystem::GetGlobalFrameTimer().GetElapsed();
}

} // namespace DiscoStage
} // namespace game
