#include "jx_assets/background/game_asset_background_physic.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBackgroundPhysic);

u32 LinkBackgroundPhysicClass()
{
    return s_RegisteredCAssetBackgroundPhysic;
}

CAssetBackgroundPhysic::CAssetBackgroundPhysic()
{
    SetPhysic(AddComponent<CComponentPhysic>());
}

void CAssetBackgroundPhysic::PostLoad()
{
    m_Settings.Read(*this);
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    if (level == nullptr)
    {
        return;
    }
    m_TempoTaken = m_Settings.ApplyTo(level->GetClock());
    if (m_Settings.m_MultiUniverse)
    {
        level->m_MultiUniverse = true;
    }
}

void CAssetBackgroundPhysic::Start()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    if (level == nullptr || m_Settings.m_MultiUniverse || m_Settings.m_MusicCode == 0)
    {
        return;
    }
    level->GetAmbient().AddRecorded(m_Settings.m_MusicCode, 0, 1.0f);
}

} // namespace game
