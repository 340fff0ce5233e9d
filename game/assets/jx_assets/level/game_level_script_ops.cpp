/*
 * Carries out the requests a level's scripts make of the running level. Some calls act at once
 * through the runtime, the player or the level services; others only write flags and figures into
 * the level's SLevelScriptState. The CLevel methods lower down do the longer work, such as
 * cross-fades, universe changes, checkpoints and videos. Loops recorded by LevelAddAmbientUniverse
 * are found again by ChangeUniverse, which fades them by code, so a loop has to be recorded to
 * follow a switch. StartCrossFade sets up a fade that UpdateCrossFade must then advance until the
 * new loop joins the ambient list.
 */
#include "jx_assets/level/game_level_script_ops.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/menu/game_menu_services.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/settings/game_settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <cstring>

namespace game
{

namespace
{

CLevelRuntime* ScriptRuntime(CLevel& level)
{
    return level.GetRuntime();
}

// The camera rig is reached through the runtime, so both are tested here; the camera setters below
// dereference GetRuntime() on the strength of this check alone.
bool HasLevelCamera(CLevel& level)
{
    return level.GetCamera() != nullptr && level.GetRuntime() != nullptr;
}

constexpr s32 kColourStemsAchievement = 4;
constexpr s32 kSoundEngineerAchievement = 5;
constexpr s32 kMusicSwapperAchievement = 6;
constexpr u32 kMusicSwapperSwitches = 20;
// A script may set the volume of a mixing loop only while its mixing level is below this limit;
// see CLevel::ChangeAmbientVolume.
constexpr f32 kMixingLevelLimit = 0.1f;

// "COL1" .. "COL3" mark the colour stems; in level A2 the three together
// unlock their achievement.
void MarkColumnStarted(CLevel& level, u32 code)
{
    static const u32 columns[3] = {StringToFourCC("COL1"), StringToFourCC("COL2"), StringToFourCC("COL3")};
    // Points into the level's state, so the marks last between calls until LevelResetElevator
    // clears them.
    bool* started = level.m_ScriptState.m_ColumnsStarted;
    bool marked = false;
    for (u32 i = 0; i < 3; ++i)
    {
        if (code == columns[i])
        {
            // True only for the first start of a column, so starting COL3 again once all three are
            // marked does not ask for the achievement a second time.
            marked = !started[i];
            started[i] = true;
        }
    }
    // The marks are kept in whatever level the codes are used; theme and level number count only
    // at the moment the last column starts.
    if (marked && started[0] && started[1] && started[2] && level.GetTheme() == 'A' && level.GetRequestedLevel() == 2)
    {
        GetLevelServices()->UnlockAchievement(kColourStemsAchievement);
    }
}

// Calls the function for the assets in the list that have the role TRole and passes over the rest,
// so a list may hold assets of mixed kinds.
template <class TRole, class FCall> void ForEachServiceRole(const CKArray<CAsset*>& list, FCall call)
{
    for (CAsset* asset : list)
    {
        if (TRole* role = LevelRoleOf<TRole>(asset))
        {
            call(*role);
        }
    }
}

} // namespace

bool ParseMixingCode(const char* code, u32* index, bool* right)
{
    // The null test comes first and the length test second, so the four characters read afterwards
    // exist. "M3_2" gives index 2 and right true; "M5_1" and "M1_10" are refused. On refusal the
    // two outputs keep their old values, so callers initialise them.
    if (code == nullptr || std::strlen(code) != 4 || code[0] != 'M' || code[2] != '_' || code[1] < '1' ||
        code[1] > '4' || (code[3] != '1' && code[3] != '2'))
    {
        return false;
    }
    *index = u32(code[1] - '1');
    *right = code[3] == '2';
    return true;
}

SLevelScriptState* LevelScriptState(CLevel* level)
{
    return level != nullptr ? &level->m_ScriptState : nullptr;
}

void LevelResume(CLevel& level)
{
    level.Resume();
}

// Applies the resolution and window mode currently held by the Lua interface; the level itself is
// not used. If the interface, the menu services or the current resolution entry is missing, the
// display stays as it is.
void LevelApplyVideoMode(CLevel&)
{
    const CDefaultLuaInterface* lua = CDefaultLuaInterface::GetInstance();
    SMenuDisplayMode mode;
    if (lua == nullptr || GetMenuServices() == nullptr || !lua->FindResolution(lua->GetCurrentResolutionIdx(), &mode))
    {
        return;
    }
    // The last argument is the opposite of windowed mode, hence the negation.
    GetMenuServices()->ApplyVideoMode(mode.m_Width, mode.m_Height, !lua->GetWindowedMode());
}

void LevelSetFlashTutoCommandStartAnim(CLevel& level, bool flag)
{
    level.m_ScriptState.m_TutoCommandStartAnim = flag;
    // Lowering the flag only records it: panels switched off by an earlier call are not switched
    // on again here.
    if (!flag)
    {
        return;
    }
    const CKArray<CAsset*>& panels = level.GetList(CLevel::eFlashPanels);
    for (u32 i = 0; i < panels.GetCount(); ++i)
    {
        // The static_cast below checks nothing at run time, so this test has to come first.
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
    level.StartCrossFade(code, ms);
}

void LevelChangeAmbientVolume(CLevel& level, const char* code, f32 volume, u32 fadeMs)
{
    level.ChangeAmbientVolume(code, volume, fadeMs);
}

// Holds a single request: a second call made before the first has been read replaces its category,
// volume and fade time.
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
    // Done ahead of the branch so that immediate and quantised starts both count towards the
    // columns.
    MarkColumnStarted(level, code);
    if (quantised)
    {
        // A quantised start is handed to the clock instead of the ambient list, and the result
        // tells whether the clock took it.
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
    // The clock's queue works on sound handles, not codes, so the loop must already be in the
    // ambient list; 0 means it is not there.
    const u32 handle = runtime->GetAmbient().FindAmbient(code);
    if (handle == 0 || !runtime->GetClock().QueueAmbientStop(handle, fadeMs))
    {
        return false;
    }
    // Comes off the list only once the clock has accepted the stop, so a refusal leaves the loop
    // listed as before.
    runtime->GetAmbient().RemoveAmbient(code, fadeMs, true);
    return true;
}

bool LevelAddAmbientUniverse(CLevel& level, u8 universe, u32 code, u32 fadeInMs, u32 fadeOutMs)
{
    // Only the universes 0..2 exist: another number changes nothing.
    if (universe >= SLevelScriptState::kUniverses)
    {
        return false;
    }
    std::vector<SUniverseLoop>& loops = level.m_ScriptState.m_UniverseLoops[universe];
    if (loops.size() >= SLevelScriptState::kMaxUniverseLoops)
    {
        return false;
    }
    loops.push_back({code, fadeInMs, fadeOutMs});
    // Loops of the other universes are started too, but silent, so a later switch only has to
    // change volumes. With universe 0 current, a loop added for universe 1 starts at 0.0 and is
    // raised to 1.0 when ChangeUniverse(…, 1) fades it in. The start is immediate, not quantised.
    return LevelAddAmbientSound(level, code, fadeInMs, universe == level.m_Universe ? 1.0f : 0.0f, false);
}

void LevelStopAmbientUniverse(CLevel& level, u8 universe, const char* code, u32 fadeMs)
{
    if (universe >= SLevelScriptState::kUniverses)
    {
        return;
    }
    // LevelStopAmbientSound does not itself change m_UniverseLoops, so stopping sounds inside this
    // walk keeps the iteration valid. The entry stays in the list after its sound is stopped.
    for (const SUniverseLoop& loop : level.m_ScriptState.m_UniverseLoops[universe])
    {
        // Four characters and the closing zero. The stored code is unpacked because the script's
        // code arrives as text.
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
    level.StartFadeToBlack(ms);
}

// Adds up the mixing levels of the level's mixing volumes, and on the way unlocks an achievement
// when all of them have their targets, so calling it is more than a plain read.
f32 LevelGetMixingTableCumulatedVolume(CLevel& level)
{
    f32 sum = 0.0f;
    bool allTargets = true;
    u32 volumes = 0;
    for (CAsset* asset : level.GetList(CLevel::eMixingVolumes))
    {
        const ILevelMixingVolume* volume = LevelRoleOf<ILevelMixingVolume>(asset);
        if (volume == nullptr)
        {
            continue;
        }
        ++volumes;
        sum += volume->GetMixingLevel();
        allTargets = allTargets && volume->HasAllTargets();
    }
    // allTargets starts out true, so without the count a level with no mixing volumes would unlock
    // the achievement.
    if (volumes > 0 && allTargets)
    {
        GetLevelServices()->UnlockAchievement(kSoundEngineerAchievement);
    }
    return sum;
}

void LevelResetElevator(CLevel& level, CAsset* elevator)
{
    if (ILevelElevator* lift = LevelRoleOf<ILevelElevator>(elevator))
    {
        lift->ResetElevator();
    }
    // The column marks are cleared even if the asset has no elevator role; all three columns must
    // then be started anew to count.
    for (bool& started : level.m_ScriptState.m_ColumnsStarted)
    {
        started = false;
    }
}

void LevelSetVolumeSpiderWeb(CLevel& level, f32 volume, u32 durationMs)
{
    const CAssetManager* manager = level.GetAssetManager();
    CAsset* web = manager != nullptr ? FindFirst(*manager, AssetClass::kSpiderWeb) : nullptr;
    if (ILevelSpiderWeb* role = LevelRoleOf<ILevelSpiderWeb>(web))
    {
        role->FadeVolume(volume, durationMs);
    }
}

void LevelPlayFxOneShot(CLevel& level, const char* path, f32 x, f32 y, f32 z)
{
    level.PlayFxOneShot(path, x, y, z);
}

void LevelSetSeeThroughWalls(CLevel& level, bool on)
{
    SLevelScriptState& state = level.m_ScriptState;
    // A repeat of the current state has to be ignored, because going on would mirror the blend
    // time again and make the picture jump.
    if (level.GetTheme() != 'B' || state.m_SeeThroughWalls == on)
    {
        return;
    }
    if (ILevelPlayer* player = level.GetLevelPlayer())
    {
        player->SetSeeThrough(on);
    }
    state.m_SeeThroughWalls = on;
    // The count is held to the blend length, since the unsigned subtraction below would wrap round
    // for a larger value.
    const u32 elapsed = state.m_SeeThroughElapsedMs < SLevelScriptState::kSeeThroughBlendMs
                            ? state.m_SeeThroughElapsedMs
                            : SLevelScriptState::kSeeThroughBlendMs;
    // Turning round in mid-blend carries on from the point reached. If 200 of the 500 ms have
    // passed, the count becomes 300 and the way back takes the remaining 200 ms. A finished blend
    // gives 0, a full new one.
    state.m_SeeThroughElapsedMs = SLevelScriptState::kSeeThroughBlendMs - elapsed;
}

void LevelStartOutro(CLevel& level)
{
    level.m_ScriptState.m_OutroRequested = true;
    // The theme is noted at the time of the request, together with the flag.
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
    // An object that is not a camera target is ignored, as is the call in a level without a
    // camera.
    if (HasLevelCamera(level) && target != nullptr)
    {
        level.GetRuntime()->GetCameraRig().PopCameraTarget(target);
    }
}

// ---- the level's services -----------------------------------------------------------

void CLevel::StartCrossFade(u32 code, u32 durationMs)
{
    SLevelScriptState& state = m_ScriptState;
    // A cross-fade started over a running one drops the loop it was bringing in.
    if (state.m_CrossFading && state.m_CrossFadeHandle != 0)
    {
        Stop(state.m_CrossFadeHandle, 0);
    }
    state.m_CrossFadeCode = code;
    state.m_CrossFadeMs = durationMs;
    state.m_CrossFadeElapsedMs = 0;
    // Starts silent; UpdateCrossFade raises it step by step.
    state.m_CrossFadeHandle = PlayLoop(code, 0.0f);
    // Kept for AdoptLoop at the end of the fade, since the sound's running volume is changed
    // meanwhile. A loop that did not start has handle 0 and takes 1.0.
    state.m_CrossFadeVolume = state.m_CrossFadeHandle != 0 ? GetBaseVolume(state.m_CrossFadeHandle) : 1.0f;
    state.m_CrossFading = true;
}

// Moves the fade on in a straight line: the ambient loops play at 1 - t and the new loop at t.
// After 500 ms of a 2000 ms fade, t is 0.25, so the old loops are at 0.75 and the new one at 0.25.
// At the end the new loop takes the place of the whole ambient list.
void CLevel::UpdateCrossFade(u32 elapsedMs)
{
    SLevelScriptState& state = m_ScriptState;
    if (!state.m_CrossFading)
    {
        return;
    }
    // Held to the duration, so t ends at exactly 1.0 and 1 - t cannot go below zero after a long
    // frame.
    state.m_CrossFadeElapsedMs = std::min(state.m_CrossFadeMs, state.m_CrossFadeElapsedMs + elapsedMs);
    // A fade of no time is over on its first update.
    const f32 t = state.m_CrossFadeMs == 0 ? 1.0f : f32(state.m_CrossFadeElapsedMs) / f32(state.m_CrossFadeMs);
    CLevelAmbientSounds& ambient = m_Runtime->GetAmbient();
    for (u32 i = 0; i < ambient.GetCount(); ++i)
    {
        // No fade time is passed, because these repeated small steps already make the ramp.
        SetVolume(ambient.GetHandle(i), 1.0f - t, 0);
    }
    SetVolume(state.m_CrossFadeHandle, t, 0);
    if (state.m_CrossFadeElapsedMs < state.m_CrossFadeMs)
    {
        return;
    }
    // The handle keeps its value, so this flag is what stops a later StartCrossFade from cutting
    // off the loop adopted below.
    state.m_CrossFading = false;
    // The old loops are stopped and the list emptied before the new loop is adopted; adopted
    // earlier, it would go the same way as they do.
    ambient.StopAll(0);
    ambient.Clear();
    ambient.AdoptLoop(state.m_CrossFadeHandle, state.m_CrossFadeCode, state.m_CrossFadeVolume);
}

void CLevel::ChangeAmbientVolume(const char* code, f32 volume, u32 fadeMs)
{
    if (code == nullptr)
    {
        return;
    }
    u32 index = 0;
    bool right = false;
    // Mixing codes are tried first, and a text that parses as one never falls through to the
    // ambient list, even if its volume is missing.
    if (ParseMixingCode(code, &index, &right))
    {
        // A code naming a mixing volume the level lacks does nothing.
        const CKArray<CAsset*>& volumes = m_Lists[eMixingVolumes];
        const ILevelMixingVolume* mixing =
            index < volumes.GetCount() ? LevelRoleOf<ILevelMixingVolume>(volumes[index]) : nullptr;
        // Written as a negated "less than" so that a level that is not a number is refused along
        // with those of 0.1 and above.
        if (mixing == nullptr || !(mixing->GetMixingLevel() < kMixingLevelLimit))
        {
            return;
        }
        const f32 fader = mixing->GetFaderValue();
        // The fader shares the volume between the two loops. With fader 0.25, loop volume 0.8 and
        // a requested volume of 1.0, the right loop gets 0.2 and the left one 0.6.
        SetVolume(mixing->GetLoopHandle(right), volume * mixing->GetLoopVolume(right) * (right ? fader : 1.0f - fader),
                  fadeMs);
        return;
    }
    const u32 handle = m_Runtime->GetAmbient().FindAmbient(StringToFourCC(code));
    if (handle != 0)
    {
        SetVolume(handle, volume, fadeMs);
    }
}

// Brings the loops of one universe to full volume or to silence, each over its own recorded time.
// The number is used as an index unchecked, so callers must pass one below kUniverses.
void CLevel::FadeUniverseLoops(u8 universe, bool in)
{
    for (const SUniverseLoop& loop : m_ScriptState.m_UniverseLoops[universe])
    {
        char text[5];
        FourCCToText(loop.m_Code, text);
        ChangeAmbientVolume(text, in ? 1.0f : 0.0f, in ? loop.m_FadeInMs : loop.m_FadeOutMs);
    }
}

void CLevel::ChangeUniverse(CAsset* origin, u8 universe)
{
    // Asking for the current universe does nothing, so it neither counts as a switch nor plays the
    // sound.
    if (universe >= SLevelScriptState::kUniverses || universe == m_Universe)
    {
        return;
    }
    SLevelScriptState& state = m_ScriptState;
    CLevelServices& services = Services();
    state.m_UniverseChangeOrigin = origin;
    // The position is copied now, so the effect's centre stays put if the origin moves; without an
    // origin a default vector is used.
    state.m_UniverseChangePosition = origin != nullptr ? origin->GetWorldPosition() : CKVector3();
    services.StartShockwave(state.m_UniverseChangePosition, 5.0f, 0.4f, 0.05f);
    if (++state.m_UniverseSwitches >= kMusicSwapperSwitches)
    {
        services.UnlockAchievement(kMusicSwapperAchievement);
    }
    // Mirrors the blend time so that a switch in mid-blend continues from where it stands: 150
    // becomes 350, and 500 or more becomes 0.
    m_BackgroundBlendMs = 500 - std::min<u32>(500, m_BackgroundBlendMs);
    PlaySoundOnce(StringToFourCC("SWAP"), 1.0f);
    const u8 old = m_Universe;
    FadeUniverseLoops(old, false);
    m_PreviousUniverse = old;
    m_Universe = universe;
    // m_Universe already holds the new number here, so assets that look at the level while
    // reacting see the new universe.
    ForEachServiceRole<ILevelUniverseSwitch>(m_Lists[eUniverses], [universe](ILevelUniverseSwitch& u)
                                             { u.OnLevelUniverseSwitch(universe); });
    ILevelPlayer* player = GetLevelPlayer();
    if (player != nullptr && (m_MultiUniverse || m_Runtime->m_MultiUniverse))
    {
        player->SelectUniverseSoundSet(universe);
        player->ApplySoundSet();
    }
    // Universes 0 to 2 give background kinds 1 to 3.
    m_BackgroundKind = u8(universe + 1);
    FadeUniverseLoops(universe, true);
}

void CLevel::SetCheckpoint(CAsset* checkpoint)
{
    // The old checkpoint is told before m_Checkpoint is overwritten, as nothing else here
    // remembers it. Setting the same asset again also tells it.
    if (ILevelCheckpoint* previous = LevelRoleOf<ILevelCheckpoint>(m_Checkpoint))
    {
        previous->OnCheckpointReplaced();
    }
    m_Checkpoint = checkpoint;
    if (checkpoint != nullptr)
    {
        const CKVector3 at = checkpoint->GetWorldPosition();
        SetRespawnPosition(at.x, at.y, at.z + 0.5f);
    }
    // Stored even when the checkpoint is null; RestoreCheckpointState switches back to this
    // universe.
    m_CheckpointUniverse = m_Universe;
}

void CLevel::SetRespawnPosition(f32 x, f32 y, f32 z)
{
    if (ILevelPlayer* player = GetLevelPlayer())
    {
        player->SetRespawnPosition(CKVector3(x, y, z));
    }
}

void CLevel::RestoreCheckpointState()
{
    auto restore = [](ILevelCheckpointRestore& asset) { asset.OnLevelCheckpointRestore(); };
    // The cursors are restored before the universe changes and the lists below after it, so those
    // assets restore with the checkpoint's universe already current.
    ForEachServiceRole<ILevelCheckpointRestore>(m_Lists[ePulsableCursors], restore);
    // If the universe differs this is a full switch, with shockwave, sound and a count towards the
    // achievement, centred on the player.
    ChangeUniverse(m_Player, m_CheckpointUniverse);
    for (EList list : {eUniverses, eRockerOneshots, eTwoRockersOneshots, eThreeRockersOneshots, eDestroyableObstacles})
    {
        ForEachServiceRole<ILevelCheckpointRestore>(m_Lists[list], restore);
    }
    if (m_BossScroller != nullptr)
    {
        m_RestartRequested = true;
    }
}

void CLevel::SetPlayerActionSounds(const u32 codes[16])
{
    SLevelScriptState& state = m_ScriptState;
    // The codes are copied, so the caller's array need not outlive the call, but it must hold 16
    // entries. They are kept even if there is no player yet.
    std::copy(codes, codes + SLevelScriptState::kActionSounds, state.m_PlayerActionSounds);
    state.m_PlayerActionSoundsSet = true;
    if (ILevelPlayer* player = GetLevelPlayer())
    {
        player->SetActionSounds(state.m_PlayerActionSounds);
    }
}

// Copies 15 codes into the level's state and marks them as its own, then passes the stored copy to
// the player if there is one.
void CLevel::SetPlayerSounds(const u32 codes[15])
{
    SLevelScriptState& state = m_ScriptState;
    std::copy(codes, codes + 15, state.m_PlayerSounds);
    state.m_OwnPlayerSounds = true;
    if (ILevelPlayer* player = GetLevelPlayer())
    {
        player->ApplyLevelSoundSet(state.m_PlayerSounds);
    }
}

void CLevel::PlayVideoFullScreen(const char* name)
{
    if (name == nullptr)
    {
        return;
    }
    SLevelScriptState& state = m_ScriptState;
    CLevelServices& services = Services();
    state.m_PlayingVideo = true;
    char path[260];
    // The name comes without its extension: "intro" becomes "intro.ogv". A result longer than 259
    // characters is cut to fit.
    std::snprintf(path, sizeof path, "%s.ogv", name);
    // A video still running is ended before the next one starts.
    if (services.IsVideoPlaying())
    {
        services.StopFullScreenVideo();
    }
    services.PlayVideo(path);
    if (ILevelPlayer* player = GetLevelPlayer())
    {
        player->SetVideoInputBlock(true);
    }
    GetClock().m_BeatHelp = false;
    state.m_VideoFade = true;
    state.m_VideoFadeMs = SLevelScriptState::kVideoStartFadeMs;
    state.m_VideoFadeElapsedMs = 0;
}

void CLevel::PlayFxOneShot(const char* name, f32 x, f32 y, f32 z)
{
    if (name != nullptr)
    {
        Services().CreateOneShotEffect(name, CKVector3(x, y, z));
    }
}

// Returns a pointer into the level's script state: it lives as long as the level and the next call
// overwrites its text, so copy it to keep it.
const char* CLevel::GetLevelTitle()
{
    char* title = m_ScriptState.m_LevelTitle;
    title[0] = 0;
    const CGameSettings* settings = CGameSettings::GetInstance();
    const SThemeInfo* theme = settings != nullptr ? settings->FindTheme(m_Theme) : nullptr;
    u32 textId = 0;
    // Read once, so the range checks and the lookup use the same number even if the setting
    // changes meanwhile. Without settings, -1 fails the range check.
    const s32 index = settings != nullptr ? settings->m_CurrentLevel.load() : -1;
    // The index must lie within both the theme's level count and the size of its array. Theme Z,
    // or an index out of range, leaves text number 0 to be looked up.
    if (theme != nullptr && m_Theme != 'Z' && index >= 0 && index < theme->m_LevelCount &&
        u32(index) < std::size(theme->m_Levels))
    {
        textId = theme->m_Levels[index].m_Title;
    }
    const std::string text = Services().GetText(textId);
    // Passed through "%s" so that a percent sign in a translated title is not taken as a format.
    std::snprintf(title, SLevelScriptState::kTitleBytes, "%s", text.c_str());
    return title;
}

} // namespace game
