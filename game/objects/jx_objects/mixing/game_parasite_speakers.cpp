/*
 * Drives speakers whose laser kills the player on the masked steps of the beat. OnBeat passes the
 * mask entry to ShowLaser, which switches the trigger and the laser node together, and
 * OnTriggerEnter kills whichever player the trigger meets. Enable and Disable join and leave the
 * beats around culling and hold the model animation meanwhile.
 */
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/mixing/game_mixing_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "kavu/animation/kavu_animation.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetParasiteSpeakerBase);
JX_REGISTER_ASSET_CLASS(CAssetParasiteSpeakerTypeA);
JX_REGISTER_ASSET_CLASS(CAssetParasiteSpeakerTypeB);
JX_REGISTER_ASSET_CLASS(CAssetParasiteSpeakerTypeC);

u32 LinkParasiteSpeakerClasses()
{
    return s_RegisteredCAssetParasiteSpeakerBase ^ s_RegisteredCAssetParasiteSpeakerTypeA ^
           s_RegisteredCAssetParasiteSpeakerTypeB ^ s_RegisteredCAssetParasiteSpeakerTypeC;
}

CAssetParasiteSpeakerBase::CAssetParasiteSpeakerBase()
{
    // The laser changes on beats alone, so no per-frame update is needed.
    m_OnUpdateList = false;
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    m_RefreshBoundsBeforeCulling = false;
}

// Only this constructor adds the actor and trigger; the default one leaves them out, which is why
// ShowLaser checks for an actor.
CAssetParasiteSpeakerBase::CAssetParasiteSpeakerBase(const char* animation) : CAssetParasiteSpeakerBase()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_AnimationName = animation;
}

void CAssetParasiteSpeakerBase::Init()
{
    CAssetRhythmic::Init();
    // Off until a masked beat: a laser not yet shown must not kill a player
    // who stands under it as the level starts.
    EnableObjectTrigger(*this, false);
    if (m_AnimationName != nullptr)
    {
        m_Animation = ModelAnimation(*this, m_AnimationName);
    }
}

void CAssetParasiteSpeakerBase::Start()
{
    PlayModelAnimation(m_Animation, 1);
}

void CAssetParasiteSpeakerBase::ShowLaser(bool on)
{
    m_LaserOn = on;
    EnableObjectTrigger(*this, on);
    if (CComponentActor* actor = GetActor())
    {
        actor->SetNodeVisibleRecursive(LASER, on);
    }
}

void CAssetParasiteSpeakerBase::OnBeat(u32 step)
{
    ShowLaser(m_BeatMask[step & 15]);
}

void CAssetParasiteSpeakerBase::OnTriggerEnter(CContactInfo& contact)
{
    // Nothing about the laser is checked here: the trigger being enabled is what makes it deadly.
    if (CAssetPlayer* player = PlayerOfContact(contact))
    {
        player->KillPlayer();
    }
}

void CAssetParasiteSpeakerBase::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinBeats(*this);
    const CBeatClock* clock = RunningLevelClock();
    // The step under way has already sent its beat, so the trigger is restored from the clock's
    // counter: 20 reads entry 4. Without a running clock it stays off until the next masked beat.
    if (clock != nullptr && m_BeatMask[u32(clock->GetBeatCounter()) & 15])
    {
        EnableObjectTrigger(*this, true);
    }
    ShowObjectModel(*this, true);
    if (m_Animation != nullptr)
    {
        m_Animation->Resume();
    }
}

void CAssetParasiteSpeakerBase::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveBeats(*this);
    // Left on, the trigger would go on killing players with the model hidden.
    EnableObjectTrigger(*this, false);
    ShowObjectModel(*this, false);
    if (m_Animation != nullptr)
    {
        m_Animation->Pause();
    }
}

void CAssetParasiteSpeakerBase::Pause()
{
    if (m_Animation != nullptr)
    {
        m_Animation->Pause();
    }
}

void CAssetParasiteSpeakerBase::Resume()
{
    if (m_Animation != nullptr)
    {
        m_Animation->Resume();
    }
}

} // namespace game
