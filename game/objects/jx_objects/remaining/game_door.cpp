/*
 * Blocks the way with a solid animated model until it is activated. Activate hides the model and
 * turns the bodies off, and m_Active then makes Enable return early, so an open door stays open
 * when it comes back into view. For a closed door, Disable stops the animation and Enable starts
 * it again in time with the level clock.
 */
#include "jx_objects/remaining/game_door.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/physic/game_component_physic.h"

namespace game
{

CAssetDoor::CAssetDoor()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, 1, false);
}

void CAssetDoor::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
    PlayOnLayer0(*this, CLOSED_ANIMATION, true);
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, MODEL_LIFT, 0.0f));
    }
}

void CAssetDoor::Activate()
{
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
}

void CAssetDoor::Disable(u32 cullCategory)
{
    (void)cullCategory;
    StopLayer0(*this);
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
    LeaveUpdateList(*this);
}

void CAssetDoor::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Active)
    {
        return;
    }
    ShowObjectModel(*this, true);
    PlayOnLayer0(*this, CLOSED_ANIMATION, true);
    CComponentActor* actor = GetActor();
    const s32 length = actor != nullptr ? actor->GetAnimationLength(CLOSED_ANIMATION) : 0;
    const CBeatClock* clock = RunningLevelClock();
    // A positive length also proves that the actor exists. The clock is wrapped to the loop: with
    // a length of 2000, a clock at 4500 sets the animation to 500.
    if (length > 0 && clock != nullptr && HasLayer0(*this))
    {
        actor->SetAnimationTime(0, s32(s64(clock->GetClockMs()) % length));
    }
    EnableObjectBody(*this, true);
    JoinUpdateList(*this);
}

void CAssetDoor::Pause()
{
    PauseLayer0(*this);
}

void CAssetDoor::Resume()
{
    ResumeLayer0(*this);
}

} // namespace game
