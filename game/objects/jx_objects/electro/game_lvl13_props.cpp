/*
 * Runs scenery animations on layer 0 in up to three steps: Init loops the idle one, Activate plays
 * the one-off, and Update starts the closing loop once the one-off has finished. CAssetLvl13Prop
 * holds all the logic; the two registered classes differ only in the animation hashes they pass to
 * it. m_Active marks that the one-off has been started, and Update, Pause and Resume do nothing
 * until it is set.
 */
#include "jx_objects/electro/game_lvl13_props.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetLvl13Intro);
JX_REGISTER_ASSET_CLASS(CAssetLvl13Destruct);

u32 LinkLvl13PropClasses()
{
    return s_RegisteredCAssetLvl13Intro ^ s_RegisteredCAssetLvl13Destruct;
}

CAssetLvl13Prop::CAssetLvl13Prop(u32 idle, u32 once, u32 loop) : m_Idle(idle), m_Once(once), m_Loop(loop)
{
    SetActor(AddComponent<CComponentActor>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_MIDDLE;
}

void CAssetLvl13Prop::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
    // The intro prop passes 0 here and so plays nothing until Activate.
    if (m_Idle != 0)
    {
        PlayOnLayer0(*this, m_Idle, true);
    }
}

void CAssetLvl13Prop::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
}

void CAssetLvl13Prop::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
}

void CAssetLvl13Prop::Activate()
{
    // A repeated activation must not restart the one-off or cut into the closing loop.
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    PlayOnLayer0(*this, m_Once, false);
}

void CAssetLvl13Prop::Update(u32 dtMs)
{
    (void)dtMs;
    // The loop never finishes, so it starts once per activation.
    if (m_Active && HasLayer0(*this) && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, m_Loop, true);
    }
}

void CAssetLvl13Prop::Pause()
{
    if (m_Active)
    {
        PauseLayer0(*this);
    }
}

void CAssetLvl13Prop::Resume()
{
    if (m_Active)
    {
        ResumeLayer0(*this);
    }
}

} // namespace game
