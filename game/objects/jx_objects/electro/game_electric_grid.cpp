/*
 * Turns the 16-step beat mask into what the player sees: arcs and a looping "on" animation on set
 * steps, darkness on clear ones. OnBeat compares the current and the next step with m_Electrified
 * to choose the look, and Update forces the grid dark while the level's clock is in transition.
 * Enable and Disable put the grid on the beat and update lists and take it off again. The helpers
 * store each request in the m_Look fields and m_ArcsShown before they touch the model, so the
 * fields hold even when a model or layer is missing.
 */
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_hazards.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "kavu/actor/kavu_actor.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetElectricGrid);

u32 LinkElectricGridClass()
{
    return s_RegisteredCAssetElectricGrid;
}

CAssetElectricGrid::CAssetElectricGrid()
{
    SetActor(AddComponent<CComponentActor>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
}

void CAssetElectricGrid::ShowArcs(bool shown)
{
    m_ArcsShown = shown;
    CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    if (model == nullptr)
    {
        return;
    }
    for (const char* name : ARCS)
    {
        if (Kavu::CNode* arc = model->FindEntity(name))
        {
            arc->SetVisible(shown, true);
        }
    }
}

void CAssetElectricGrid::PlayBlended(u32 animation, bool loop)
{
    m_Look = animation;
    m_LookBlended = true;
    m_LookLooping = loop;
    CComponentActor* actor = GetActor();
    if (HasLayer0(*this))
    {
        actor->GetLayer(0)->PlayOnLayer(actor->GetAnimationDescription(), animation, loop, 1.0f, 0);
    }
}

void CAssetElectricGrid::PlayAtOnce(u32 animation, bool loop)
{
    m_Look = animation;
    m_LookBlended = false;
    m_LookLooping = loop;
    PlayOnLayer0(*this, animation, loop);
}

void CAssetElectricGrid::ShowOff(bool loop)
{
    ShowArcs(false);
    PlayBlended(OFF, loop);
}

void CAssetElectricGrid::Init()
{
    CAssetRhythmic::Init();
    ShowOff(false);
    if (CComponentActor* actor = GetActor())
    {
        actor->SetEntityFlags(ENTITY_FLAG);
    }
}

void CAssetElectricGrid::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveBeats(*this);
    StopLayer0(*this);
    LeaveUpdateList(*this);
}

void CAssetElectricGrid::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    ShowOff(true);
    // Lit at once while it shows "off": a grid back in view during a run of
    // set steps stays dark until the next clear step.
    m_Electrified = true;
    JoinUpdateList(*this);
    JoinBeats(*this);
}

void CAssetElectricGrid::Update(u32 dtMs)
{
    (void)dtMs;
    const CBeatClock* clock = RunningLevelClock();
    if (clock == nullptr || !clock->IsInTransition())
    {
        return;
    }
    // Repeated on each transition frame. Clearing m_Electrified lets the first set step afterwards
    // light the grid as a fresh start.
    ShowOff(true);
    m_Electrified = false;
}

void CAssetElectricGrid::OnBeat(u32 step)
{
    // The mask wraps after 16 steps, so at step 15 the next step read is 0. With only step 4 set,
    // step 3 warms up, step 4 lights the arcs and step 5 goes dark. With steps 4 and 6 set, step 5
    // takes the last branch and shows "off" without a warm-up. Consecutive set steps match no
    // branch, so the "on" loop runs on undisturbed.
    const bool set = m_BeatMask[step & 15];
    const bool nextSet = m_BeatMask[(step + 1) & 15];
    if (!m_Electrified && !set)
    {
        if (nextSet)
        {
            PlayAtOnce(WARM_UP, false);
            return;
        }
        ShowArcs(false);
        PlayAtOnce(OFF, true);
        return;
    }
    if (!m_Electrified && set)
    {
        m_Electrified = true;
        ShowArcs(true);
        PlayBlended(ON, true);
        return;
    }
    if (m_Electrified && !set)
    {
        m_Electrified = false;
        ShowOff(true);
    }
}

} // namespace game
