#include "jx_assets/level/game_level_script_ops.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/menu/game_menu_services.h"
#include "jx_app/ops/game_ops.h"

#include <cstring>

namespace game
{

namespace
{

constexpr u32 kElevatorLoopFadeMs = 250;

CLevelRuntime* ScriptRuntime(CLevel& level)
{
    return level.GetRuntime();
}

bool HasLevelCamera(CLevel& level)
{
    return level.GetCamera() != nullptr && level.GetRuntime() != nullptr;
}

void MarkColumnStarted(CLevel& level, u32 code)
{
    static const u32 columns[3] = {StringToFourCC("COL1"), StringToFourCC("COL2"), StringToFourCC("COL3")};
    for (u32 i = 0; i < 3; ++i)
    {
        if (code == columns[i])
        {
            level.m_ScriptState.m_ColumnsStarted[i] = true;
        }
    }
}

} // namespace

SLevelScriptState* LevelScriptState(CLevel* level)
{
    return level != nullptr ? &level->m_ScriptState : nullptr;
}

void LevelResume(CLevel& level)
{
    CAssetManager* manager = level.GetAssetManager();
    if (manager != nullptr && manager->IsPaused())
    {
        manager->ResumeAll();
    }
    level.m_ScriptState.m_ResumeRequested = true;
}

void LevelApplyVideoMode(CLevel&)
{
    const CDefaultLuaInterface* lua = CDefaultLuaInterface::GetInstance();
    SMenuDisplayMode mode;
    if (lua == nullptr || GetMenuServices() == nullptr || !lua->FindResolution(lua->GetCurrentResolutionIdx(), &mode))
    {
        return;
    }
    GetMenuServices()->ApplyVideoMode(mode.m_Width, mode.m_Height, !lua->GetWindowedMode());
}

void LevelSetFlashTutoCommandStartAnim(CLevel& level, bool flag)
{
    level.m_ScriptState.m_TutoCommandStartAnim = flag;
    if (!flag)
    {
        return;
    }
    const CKArray<CAsset*>& panels = level.GetList(CLevel::eFlashPanels);
    for (u32 i = 0; i < panels.GetCount(); ++i)
    {
        if (IsActivableAsset(panels[i]))
        {
            static_cast<CAssetActivable*>(panels[i])->m_Active = false;
        }
    }
}

void LevelStartTransition(CLevel& level, u32 loop1, u32 loop2, u32 sound, const u8 steps[4])
{
    if (ScriptRuntime(level) != nullptr)
    {
        ScriptRuntime(level)->GetClock().StartTransition(loop1, loop2, sound, steps);
    }
}

void LevelStartCrossFade(CLevel& level, u32 code, u32 ms)
{
    SLevelScriptState& state = level.m_ScriptState;
    state.m_CrossFadeCode = code;
    state.m_CrossFadeMs = ms;
    state.m_CrossFadeHandle = level.PlayLoop(code, 0.0f);
}

void LevelChangeAmbientVolume(CLevel& level, const char* code, f32 volume, u32 fadeMs)
{
    // "M1_1" .. "M4_2" address the mixing-volume objects' loops; none of them
    // plays a loop of its own yet.
    if (std::strlen(code) == 4 && code[0] == 'M' && code[2] == '_')
    {
        return;
    }
    CLevelRuntime* runtime = ScriptRuntime(level);
    const u32 handle = runtime != nullptr ? runtime->GetAmbient().FindAmbient(StringToFourCC(code)) : 0;
    if (handle != 0)
    {
        level.SetVolume(handle, volume, fadeMs);
    }
}

void LevelChangeCategoryVolume(CLevel& level, u32 category, f32 volume, u32 fadeMs)
{
    SLevelScriptState& state = level.m_ScriptState;
    state.m_CategoryCode = category;
    state.m_CategoryVolume = volume;
    state.m_CategoryFadeMs = fadeMs;
}

void LevelPlaySound(CLevel& level, u32 code)
{
    level.PlaySoundOnce(code, 1.0f);
}

bool LevelAddAmbientSound(CLevel& level, u32 code, u32 fadeMs, f32 volume, bool quantised)
{
    CLevelRuntime* runtime = ScriptRuntime(level);
    if (runtime == nullptr)
    {
        return false;
    }
    MarkColumnStarted(level, code);
    if (quantised)
    {
        return runtime->GetClock().QueueAmbientStart(code, fadeMs, volume);
    }
    return runtime->GetAmbient().AddAmbient(code, fadeMs, volume);
}

bool LevelStopAmbientSound(CLevel& level, u32 code, u32 fadeMs, bool quantised)
{
    CLevelRuntime* runtime = ScriptRuntime(level);
    if (runtime == nullptr)
    {
        return false;
    }
    if (!quantised)
    {
        runtime->GetAmbient().RemoveAmbient(code, fadeMs);
        return true;
    }
    const u32 handle = runtime->GetAmbient().FindAmbient(code);
    if (handle == 0 || !runtime->GetClock().QueueAmbientStop(handle, fadeMs))
    {
        return false;
    }
    runtime->GetAmbient().RemoveAmbient(code, fadeMs, true);
    return true;
}

bool LevelAddAmbientUniverse(CLevel& level, u8 universe, u32 code, u32 fadeInMs, u32 fadeOutMs)
{
    SLevelScriptState& state = level.m_ScriptState;
    if (universe < SLevelScriptState::kUniverses)
    {
        std::vector<SUniverseLoop>& loops = state.m_UniverseLoops[universe];
        if (loops.size() >= SLevelScriptState::kMaxUniverseLoops)
        {
            return false;
        }
        loops.push_back({code, fadeInMs, fadeOutMs});
    }
    return LevelAddAmbientSound(level, code, fadeInMs, universe == level.m_Universe ? 1.0f : 0.0f, false);
}

void LevelStopAmbientUniverse(CLevel& level, u8 universe, const char* code, u32 fadeMs)
{
    if (universe >= SLevelScriptState::kUniverses)
    {
        return;
    }
    for (const SUniverseLoop& loop : level.m_ScriptState.m_UniverseLoops[universe])
    {
        char text[5];
        FourCCToText(loop.m_Code, text);
        if (std::strcmp(text, code) == 0)
        {
            LevelStopAmbientSound(level, loop.m_Code, fadeMs, false);
        }
    }
}

void LevelStopAmbientsUniverse(CLevel& level, u8 universe, u32 fadeMs)
{
    if (universe >= SLevelScriptState::kUniverses)
    {
        return;
    }
    for (const SUniverseLoop& loop : level.m_ScriptState.m_UniverseLoops[universe])
    {
        LevelStopAmbientSound(level, loop.m_Code, fadeMs, false);
    }
}

void LevelStartFadeToBlack(CLevel& level, u32 ms)
{
    SLevelScriptState& state = level.m_ScriptState;
    state.m_FadeRunning = true;
    state.m_FadeDurationMs = ms;
    state.m_FadeElapsedMs = 0;
}

f32 LevelGetMixingTableCumulatedVolume(CLevel&)
{
    // The mixing-volume objects carry no level yet: their sum is 0.
    return 0.0f;
}

void LevelResetElevator(CLevel& level, CAsset* elevator)
{
    (void)elevator;
    level.StopAmbientSound(StringToFourCC("ASS9"), kElevatorLoopFadeMs);
    for (bool& started : level.m_ScriptState.m_ColumnsStarted)
    {
        started = false;
    }
}

void LevelPlayFxOneShot(CLevel&, const char* path, f32 x, f32 y, f32 z)
{
    IParticleInstances* instances = GetParticleInstances();
    Kavu::CNode* root = nullptr;
    if (instances != nullptr)
    {
        instances->CreateInstance(path, CKVector3(x, y, z), &root);
    }
}

void LevelSetSeeThroughWalls(CLevel& level, bool on)
{
    SLevelScriptState& state = level.m_ScriptState;
    if (level.GetTheme() != 'B' || state.m_SeeThroughWalls == on)
    {
        return;
    }
    state.m_SeeThroughWalls = on;
    const u32 elapsed = state.m_SeeThroughElapsedMs < SLevelScriptState::kSeeThroughBlendMs
                            ? state.m_SeeThroughElapsedMs
                            : SLevelScriptState::kSeeThroughBlendMs;
    state.m_SeeThroughElapsedMs = SLevelScriptState::kSeeThroughBlendMs - elapsed;
}

void LevelStartOutro(CLevel& level)
{
    level.m_ScriptState.m_OutroRequested = true;
    level.m_ScriptState.m_OutroInThemeZ = level.GetTheme() == 'Z';
}

void LevelStopSoundSequencer(CLevel& level, u32 ms)
{
    level.m_ScriptState.m_SequencersStopping = true;
    level.m_ScriptState.m_SequencerStopMs = ms;
}

void LevelDisableLowPassFilter(CLevel& level)
{
    level.m_ScriptState.m_LowPassDisabled = true;
}

void LevelEnableCameraOffsets(CLevel& level, bool on)
{
    if (HasLevelCamera(level))
    {
        level.GetRuntime()->GetCameraRig().m_OffsetsEnabled = on;
    }
}

void LevelSetCameraDistToMaxSpeed(CLevel& level, f32 distance)
{
    if (HasLevelCamera(level))
    {
        level.GetRuntime()->GetCameraRig().m_DistToMaxSpeed = distance;
    }
}

void LevelSetCameraCoeffSpeedY(CLevel& level, f32 coefficient)
{
    if (HasLevelCamera(level))
    {
        level.GetRuntime()->GetCameraRig().m_CoeffSpeedY = coefficient;
    }
}

void LevelDeactivateCameraObject(CLevel& level, CAsset* object)
{
    ICameraTarget* target = CameraTargetOf(object);
    if (HasLevelCamera(level) && target != nullptr)
    {
        level.GetRuntime()->GetCameraRig().PopCameraTarget(target);
    }
}

} // namespace game
