/*
 * Moves the tutorial on to another workshop behind a black screen. Init finds the controller and
 * reads the workshop name, Activate starts the controller's fade-out and joins the update list,
 * and Update polls the controller's fade timer. Once the timer reaches FADE_MS, Update sets the
 * step, starts the fade-in and leaves the update list.
 */
#include "jx_player/tutorial/game_tuto_next_step.h"

#include "jx_player/tutorial/game_tuto_system.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

namespace
{

struct SNextStepWorkshop
{
    const char* m_Name;
    s32 m_Step;
};
constexpr SNextStepWorkshop kNextStepWorkshops[] = {
    {"move", 2}, {"jump", 3}, {"walljump", 4}, {"dash", 5}, {"jump_dash", 6}, {"jump_slam", 7},
};

} // namespace

CAssetTutoNextStep::CAssetTutoNextStep()
{
    m_OnUpdateList = false;
    m_RefreshBoundsBeforeCulling = false;
}

s32 CAssetTutoNextStep::StepOfWorkshop(const std::string& name)
{
    // The match is exact and case-sensitive: "dash" gives 5, while "Dash" finds no row.
    for (const SNextStepWorkshop& w : kNextStepWorkshops)
    {
        if (name == w.m_Name)
        {
            return w.m_Step;
        }
    }
    return CAssetTutoSystemV2::STEP_OUTRO;
}

void CAssetTutoNextStep::Init()
{
    if (CLevelRuntime* runtime = CLevelRuntime::GetInstance())
    {
        runtime->GetClock().UnregisterRhythmic(this);
    }
    CAssetManager* manager = CAssetManager::GetInstance();
    CAsset* controller = manager != nullptr ? FindTutoSystem(*manager) : nullptr;
    m_Controller =
        IsAssetA(controller, CAssetTutoSystemV2::CLASS_ID) ? static_cast<CAssetTutoSystemV2*>(controller) : nullptr;
    m_NextWorkshop = GetSettingString(KCRC32::Hash("next_workshop"), "");
}

void CAssetTutoNextStep::Activate()
{
    if (m_Active)
    {
        return;
    }
    // Deactivate does not clear this flag, so a second activation returns above and cannot restart
    // a fade that is already running.
    m_Active = true;
    if (m_Controller != nullptr)
    {
        m_Controller->StartFadeOut();
    }
    CAssetManager* manager = CAssetManager::GetInstance();
    if (manager != nullptr && !m_OnUpdateList)
    {
        manager->RegisterForUpdate(this);
        m_OnUpdateList = true;
    }
}

void CAssetTutoNextStep::Update(u32 dtMs)
{
    (void)dtMs;
    // StartFadeOut reset this timer to 0, so the wait covers the whole fade begun in Activate.
    // Without a controller the switch does nothing here.
    if (m_Controller == nullptr || m_Controller->GetFadeTimer() < CAssetTutoSystemV2::FADE_MS)
    {
        return;
    }
    m_Controller->SetStep(StepOfWorkshop(m_NextWorkshop));
    m_Controller->StartFadeIn();
    if (CAssetManager* manager = CAssetManager::GetInstance())
    {
        manager->UnregisterFromUpdate(this);
    }
    m_OnUpdateList = false;
}

} // namespace game
