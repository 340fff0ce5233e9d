/*
 * Registers four level object classes and gives three of them behaviour. The time-attack settings
 * copy the level's values over their defaults at Init. The exit, once activated, looks up an
 * achievement by theme and level before it tells the level that it was reached. The destroyable
 * obstacle is put back when the level restores a checkpoint. The classes share no state; they meet
 * only in the registration.
 */
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_objects/gates/game_gate_objects.h"
#include "jx_objects/remaining/game_death_zone.h"
#include "jx_objects/remaining/game_remaining_triggers.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/settings/game_settings.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetTimeAttackSettings);
JX_REGISTER_ASSET_CLASS(CAssetExit);
JX_REGISTER_ASSET_CLASS(CAssetObstacleDestroyable);
JX_REGISTER_ASSET_CLASS(CAssetDoor);

u32 LinkRemainingObjectClasses()
{
    // Naming the registration variables and calling the other link functions gives the linker a
    // reference to each of those object files, so that a static library's registrations are not
    // dropped.
    return s_RegisteredCAssetTimeAttackSettings ^ s_RegisteredCAssetExit ^ s_RegisteredCAssetObstacleDestroyable ^
           s_RegisteredCAssetDoor ^ LinkTriggerObjectClasses() ^ LinkGateObjectClasses() ^ LinkDeathZoneClass();
}

void CAssetTimeAttackSettings::Init()
{
    struct SKey
    {
        const char* m_Name;
        s32 CAssetTimeAttackSettings::*m_Field;
    };
    // Each row ties a setting name to the field it fills, so a new setting needs a field and a row
    // here.
    static const SKey keys[] = {
        {"start_time", &CAssetTimeAttackSettings::m_StartTime},
        {"jump_points_to_add", &CAssetTimeAttackSettings::m_JumpPoints},
        {"jump_fail_time_to_remove", &CAssetTimeAttackSettings::m_JumpFailTime},
        {"dash_points_to_add", &CAssetTimeAttackSettings::m_DashPoints},
        {"dash_fail_time_to_remove", &CAssetTimeAttackSettings::m_DashFailTime},
        {"slam_points_to_add", &CAssetTimeAttackSettings::m_SlamPoints},
        {"slam_fail_time_to_remove", &CAssetTimeAttackSettings::m_SlamFailTime},
        {"pulse_points_to_add", &CAssetTimeAttackSettings::m_PulsePoints},
        {"pulse_fail_time_to_remove", &CAssetTimeAttackSettings::m_PulseFailTime},
        {"killed_time_to_remove", &CAssetTimeAttackSettings::m_KilledTime},
        {"combo_2x_start", &CAssetTimeAttackSettings::m_Combo2xStart},
        {"combo_4x_start", &CAssetTimeAttackSettings::m_Combo4xStart},
    };
    for (const SKey& key : keys)
    {
        // The field's current value is passed as the fallback: without a "start_time" setting,
        // m_StartTime stays at 180000.
        this->*key.m_Field = GetSettingInt(KCRC32StringNoCase(key.m_Name), this->*key.m_Field);
    }
}

void CAssetExit::Init()
{
    if (CBeatClock* clock = RunningLevelClock())
    {
        clock->UnregisterRhythmic(this);
    }
}

s32 CAssetExit::AchievementOf(char theme, s32 level)
{
    struct SRow
    {
        char m_Theme;
        s32 m_Level;
        s32 m_Number;
    };
    // Theme and level must both match: 'B' with level 3 gives 19, while 'B' with level 2 has no
    // row and gives 0.
    static const SRow rows[] = {{'A', 2, 15}, {'B', 1, 17}, {'C', 1, 16}, {'C', 3, 18}, {'B', 3, 19}, {'D', 0, 20}};
    for (const SRow& row : rows)
    {
        if (row.m_Theme == theme && row.m_Level == level)
        {
            return row.m_Number;
        }
    }
    return 0;
}

void CAssetExit::Activate()
{
    // Deactivate is empty, so deactivating the exit does not arm it again.
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    const CGameSettings* settings = CGameSettings::GetInstance();
    const char theme = settings != nullptr ? settings->GetThemeLetter() : 0;
    // Without settings the theme is 0 and the level -1, which match no row: no achievement is
    // unlocked, but the level is still told of the exit.
    const s32 number = AchievementOf(theme, settings != nullptr ? settings->m_CurrentLevel.load() : -1);
    if (number != 0)
    {
        GetLevelModeServices()->UnlockAchievementNumber(number);
    }
    if (CLevel* level = CLevel::GetInstance())
    {
        level->ReachExit(theme == 'Z');
    }
}

void CAssetObstacleDestroyable::OnLevelCheckpointRestore()
{
    m_Visible = true;
    if (CComponentActor* actor = GetActor())
    {
        actor->SetVisible(true);
    }
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetEnabled(true);
    }
    if (!m_OnUpdateList)
    {
        EnableAll();
    }
    // Both flags return to their initial values, intact and not breaking.
    m_Intact = true;
    m_Breaking = false;
}

} // namespace game
