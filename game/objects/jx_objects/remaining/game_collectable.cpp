/*
 * Gives the player a one-time bonus of milliseconds for touching a pulsing model. Init reads the
 * bonus and starts the animation, Start sets the texture, and culling then drives Disable and
 * Enable. The first contact by a player sets m_Collected, which makes later contacts and culling
 * calls return early, so nothing here shows the model again.
 */
#include "jx_objects/remaining/game_collectable.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/scene/kavu_node.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetCollectable);

u32 LinkCollectableClass()
{
    return s_RegisteredCAssetCollectable;
}

CAssetCollectable::CAssetCollectable()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, false);
}

void CAssetCollectable::Init()
{
    PlayOnLayer0(*this, SCALE_ANIMATION, true);
    m_AdditionalTimeMs = GetSettingInt(KCRC32StringNoCase("additional_time"), DEFAULT_TIME_MS);
    CComponentActor* actor = GetActor();
    Kavu::CNode* root = actor != nullptr ? actor->GetModelRoot() : nullptr;
    if (root != nullptr)
    {
        root->GetLocalTransformer().SetScale(CKVector3(1.5f, 1.5f, 1.5f));
        root->SetTransformDirty();
    }
}

void CAssetCollectable::Start()
{
    CObjectMaterial material;
    material.FindFirst(GetActor());
    material.Show(TakeTexture("chrono"), "chrono");
}

void CAssetCollectable::OnTriggerEnter(CContactInfo& contact)
{
    // Contacts of anything but a player are ignored, and the flag bars a second bonus if another
    // contact still arrives after the pick-up.
    if (m_Collected || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    m_Collected = true;
    m_SoundHandle = GetPlayerActionHost().PlaySound(PICK_UP_SOUND, 1.0f);
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    if (CLevel* level = CLevel::GetInstance())
    {
        level->AddTimeAttackTime(m_AdditionalTimeMs);
    }
}

void CAssetCollectable::Disable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Collected)
    {
        return;
    }
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
    StopLayer0(*this);
}

void CAssetCollectable::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Collected)
    {
        return;
    }
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
    const CBeatClock* clock = RunningLevelClock();
    // During a transition the bonus is shown and can be picked up, but its animation is not
    // started. Otherwise the clock's milliseconds are the start time, or 0 without a running
    // clock.
    if (clock != nullptr && clock->IsInTransition())
    {
        return;
    }
    // Every bonus pulses in phase with the music.
    PlayOnLayer0(*this, SCALE_ANIMATION, true, clock != nullptr ? s32(clock->GetClockMs()) : 0);
}

void CAssetCollectable::Pause()
{
    PauseObjectSound(m_SoundHandle, true);
    // Disable has already stopped the layer of a culled bonus, so only one in view with an
    // unfinished animation is paused. The pick-up sound is paused whatever the culling state.
    if (!m_Culled && !IsLayer0Finished(*this))
    {
        PauseLayer0(*this);
    }
}

void CAssetCollectable::Resume()
{
    PauseObjectSound(m_SoundHandle, false);
    if (!m_Culled && !IsLayer0Finished(*this))
    {
        ResumeLayer0(*this);
    }
}

} // namespace game
