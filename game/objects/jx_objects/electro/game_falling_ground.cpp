/*
 * Drops a piece of ground, at once or after "delay" milliseconds, when it is activated. Activate
 * either calls Fall directly or starts the countdown that Update runs until it calls Fall.
 * m_Fallen then outlives culling, so that Enable shows the model again without making it solid.
 */
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_hazards.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/physic/game_component_physic.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetFallingGround);

u32 LinkFallingGroundClass()
{
    return s_RegisteredCAssetFallingGround;
}

CAssetFallingGround::CAssetFallingGround()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
}

void CAssetFallingGround::Init()
{
    CAssetRhythmic::Init();
    LeaveBeats(*this);
    m_Delay = u32(GetSettingInt(KCRC32::Hash("delay"), 0));
}

void CAssetFallingGround::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
}

void CAssetFallingGround::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectBody(*this, !m_Fallen);
}

void CAssetFallingGround::Activate()
{
    m_Active = true;
    if (m_Delay == 0)
    {
        Fall();
        return;
    }
    // Activating again during the countdown starts the wait from zero.
    m_Counting = true;
    m_Elapsed = 0;
}

void CAssetFallingGround::Update(u32 dtMs)
{
    if (!m_Counting)
    {
        return;
    }
    m_Elapsed += dtMs;
    // The delay has to be exceeded, not just reached: with a delay of 100 and frames of 50 ms, the
    // ground falls on the third frame, at 150.
    if (m_Elapsed > m_Delay)
    {
        m_Counting = false;
        Fall();
    }
}

void CAssetFallingGround::Fall()
{
    m_Fallen = true;
    LeaveUpdateList(*this);
    CComponentActor* actor = GetActor();
    if (HasLayer0(*this))
    {
        actor->GetLayer(0)->PlayOnLayer(actor->GetAnimationDescription(), DESTROY, false, 1.0f, 0);
    }
    EnableObjectBody(*this, false);
}

void CAssetFallingGround::Pause()
{
    // A collapse that has played to its end is left alone here and in Resume.
    if (!IsLayer0Finished(*this))
    {
        PauseLayer0(*this);
    }
}

void CAssetFallingGround::Resume()
{
    if (!IsLayer0Finished(*this))
    {
        ResumeLayer0(*this);
    }
}

} // namespace game
