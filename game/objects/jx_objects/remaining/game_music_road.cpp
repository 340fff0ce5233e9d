/*
 * Moves the player along an animated model node. Activate only puts the object on the update list;
 * Update then waits, starts the animation, attaches the player and, once the animation has
 * stopped, releases the player and leaves the list. PostLoad has to load the model first, because
 * the animation and the ride node are looked up in it.
 */
#include "jx_objects/remaining/game_music_road.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_activable_dae.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_node.h"

#include "jx_core/names/jx_crc32.h"

#include <string>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetMusicRoad);

u32 LinkMusicRoadClass()
{
    return s_RegisteredCAssetMusicRoad;
}

CAssetMusicRoad::CAssetMusicRoad()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, false);
}

void CAssetMusicRoad::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // The active and riding flags are left alone, so culling does not cancel a ride.
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
}

void CAssetMusicRoad::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
}

void CAssetMusicRoad::Pause()
{
    if (IsModelAnimationRunning(m_Animation))
    {
        m_Animation->Pause();
    }
}

void CAssetMusicRoad::Resume()
{
    // Only a ride under way is resumed, and only from the paused state; an animation that has
    // ended is not started again.
    if (m_Riding && m_Animation != nullptr && m_Animation->GetState() == Kavu::CAnimation::STATE_PAUSED)
    {
        m_Animation->Resume();
    }
}

void CAssetMusicRoad::PostLoad()
{
    const char* path = GetSettingString(KCRC32StringNoCase("dae_path"), "");
    CComponentActor* actor = GetActor();
    if (actor != nullptr && path[0] != 0)
    {
        actor->ReloadModel(("common/assets/" + std::string(path)).c_str(), nullptr, CComponentActor::MODEL_RENDER_FLAGS,
                           false);
        actor->SetOffset(CKVector3(0.0f, 0.0f, 0.0f));
    }
    m_Animation = ModelAnimation(*this, CAssetActivableDae::AnimationNameOf(path).c_str());
}

void CAssetMusicRoad::Activate()
{
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    if (!m_OnUpdateList)
    {
        JoinUpdateList(*this);
    }
}

void CAssetMusicRoad::StartRide(CAssetPlayer& player)
{
    CComponentActor* actor = GetActor();
    // Without an actor or the node the rider is null, and Update then skips the matrix refresh.
    m_Rider = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(RIDE_NODE)) : nullptr;
    player.AttachTo(m_Rider);
}

void CAssetMusicRoad::EndRide(CAssetPlayer& player)
{
    player.SetState(PlayerState::Idle);
    player.StopTrailEffect();
}

void CAssetMusicRoad::Update(u32 dtMs)
{
    if (!m_Riding)
    {
        // Never reset: a later ride starts at its first update.
        m_ElapsedMs = dtMs > ~0u - m_ElapsedMs ? ~0u : m_ElapsedMs + dtMs;
        // With frames of 100 ms the sum goes 100, 200, 300, so the first ride starts at the third
        // update. The sum stops at the largest u32 instead of wrapping, which would bring the
        // delay back.
        if (m_ElapsedMs <= FIRST_RIDE_DELAY_MS)
        {
            return;
        }
        m_Riding = true;
        if (m_Animation != nullptr)
        {
            m_Animation->Play(1, true);
        }
        if (CAssetPlayer* player = LevelPlayer())
        {
            StartRide(*player);
        }
    }
    // A model without its animation has nothing to ride: the ride ends here.
    if (IsModelAnimationRunning(m_Animation))
    {
        // The player heads for where the animation has put the node now.
        if (m_Rider != nullptr)
        {
            // Brings the node's world matrix up to date with the animation before its position is
            // used.
            m_Rider->UpdateWorldMatrix();
        }
        return;
    }
    // A player that died on the way is left to its respawn.
    CAssetPlayer* player = LevelPlayer();
    if (player != nullptr && player->GetState() == PlayerState::Attached)
    {
        EndRide(*player);
    }
    // Clearing the active flag lets Activate accept the next ride, and the rider is dropped so
    // that no node pointer outlives the ride.
    m_Riding = false;
    m_Rider = nullptr;
    m_Active = false;
    LeaveUpdateList(*this);
}

} // namespace game
