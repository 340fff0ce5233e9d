/*
 * Plays a marker model through two phases on animation layer 0: a loop while it is offered, then
 * one shrink after which the model is hidden. m_Looping tells the phases apart, and culling reads
 * it to decide whether the model may reappear. StartDownscale puts the marker on the update list,
 * and Update takes it off once the shrink has finished.
 */
#include "jx_objects/gates/game_gate_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetActivableIndicator);

u32 LinkActivableIndicatorClass()
{
    return s_RegisteredCAssetActivableIndicator;
}

CAssetActivableIndicator::CAssetActivableIndicator()
{
    SetActor(AddComponent<CComponentActor>());
    // Update has nothing to do during the loop, so the marker starts off the update list and
    // StartDownscale adds it.
    m_OnUpdateList = false;
    m_NeverCulled = false;
    m_CullingCategories = 1;
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetActivableIndicator::Init()
{
    if (m_Looping)
    {
        PlayOnLayer0(*this, LOOP_ANIMATION, true);
    }
    // SetColor writes through this material, so a colour has to be set after Init.
    m_Material.FindFirst(GetActor());
}

void CAssetActivableIndicator::Update(u32 dtMs)
{
    (void)dtMs;
    if (!m_Downscaling || !IsLayer0Finished(*this))
    {
        return;
    }
    ShowObjectModel(*this, false);
    m_Downscaling = false;
    LeaveUpdateList(*this);
}

void CAssetActivableIndicator::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    if (!IsLayer0Finished(*this))
    {
        PauseLayer0(*this);
    }
}

void CAssetActivableIndicator::Enable(u32 cullCategory)
{
    (void)cullCategory;
    // A marker that shrinks or has shrunk stays hidden.
    if (!m_Looping)
    {
        return;
    }
    ShowObjectModel(*this, true);
    if (!IsLayer0Finished(*this))
    {
        ResumeLayer0(*this);
    }
}

void CAssetActivableIndicator::Pause()
{
    PauseLayer0(*this);
}

void CAssetActivableIndicator::Resume()
{
    ResumeLayer0(*this);
}

void CAssetActivableIndicator::StartLoop()
{
    ShowObjectModel(*this, true);
    PlayOnLayer0(*this, LOOP_ANIMATION, true);
    m_Looping = true;
}

void CAssetActivableIndicator::StartDownscale()
{
    // The shrink replaces the loop on layer 0 before m_Downscaling is raised, so the end that
    // Update waits for is the shrink's.
    PlayOnLayer0(*this, DOWNSCALE_ANIMATION, false);
    m_Looping = false;
    JoinUpdateList(*this);
    m_Downscaling = true;
}

void CAssetActivableIndicator::SetColor(const f32 colour[4])
{
    m_Material.SetVector4(KCRC32::Hash("DiffuseColor"), colour[0], colour[1], colour[2], colour[3]);
}

void CAssetActivableIndicator::StartDownscaleOf(CAsset* indicator)
{
    if (CAssetActivableIndicator* marker = AssetAs<CAssetActivableIndicator>(indicator))
    {
        marker->StartDownscale();
    }
}

} // namespace game
