/*
 * Gives Lua scripts their view of the running level through small free functions, one per script
 * signature, which Declare registers at the end. A call arrives with the level and plain script
 * values; the function refuses missing texts, packs sound names into codes or resolves an asset
 * reference, then passes the work to the level, its runtime clock or a game::Level operation. The
 * shorter forms of a call fill in defaults and forward to one shared function. Simple flags are
 * written straight into the level's script state or its clock.
 */
#include "jx_script_classes/level/script_level.h"

#include "jx_script_classes/asset/script_asset_guard.h"
#include "jx_script_classes/asset/script_bosses.h"
#include "jx_script_classes/asset/script_lua_script.h"
#include "jx_script_classes/player/script_player.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/ops/game_ops.h"

namespace KScript
{

namespace
{

using game::CLevel;
using Level = CLevel*;
using Text = const char*;

// Fills the step slots a shorter call leaves out, so the receiver gets four entries whatever the
// script gave. Steps 4 and 8 through LevelTempo2 become {4, 8, 255, 255}; a script that passes 255
// itself therefore says the same as leaving the step out.
constexpr u8 kNoStep = 255;

// Returns a reference, so an assignment through it changes the level's own state and not a copy.
game::SLevelScriptState& LevelState(Level level)
{
    return level->m_ScriptState;
}

// The asset an "A:B" reference names in the level's manager (null for none).
game::CAsset* LevelFindReference(Level level, Text reference)
{
    // The reference must not be null, since it is parsed without a test here; LevelDeactiveCamera
    // and LevelResetElevatorThunk both check it before they call.
    game::CAssetManager* manager = level->GetAssetManager();
    return manager != nullptr ? manager->FindByNetworkId(game::ParseAssetId(reference), 0) : nullptr;
}

// Packs a short text into the 32-bit code by which the sound operations know loops, sounds and
// categories. The text must not be null: the callers test it first, or substitute 0 as
// LevelTransition does for its second loop.
u32 Code(Text text)
{
    return game::StringToFourCC(text);
}

// ---- flow and flags ----

Level LevelGetInstance()
{
    return CLevel::GetInstance();
}
std::string LevelGetCurrentLevelName(Level level)
{
    return level->GetLevelTitle();
}
// Takes the flag and drops it: the name can be called on a level but changes nothing there.
void LevelSetFlashMouseActive(Level, bool) {}
void LevelResumeThunk(Level level)
{
    game::LevelResume(*level);
}
void LevelQuit(Level level)
{
    level->Quit();
}
void LevelRestart(Level level)
{
    level->RestartLevel();
}
void LevelApplyVideoModeThunk(Level level)
{
    game::LevelApplyVideoMode(*level);
}
// The start flag goes through a level operation, while the end flag below is written directly;
// both getters read the script state.
void LevelSetTutoStart(Level level, bool flag)
{
    game::LevelSetFlashTutoCommandStartAnim(*level, flag);
}
// A new end command, on or off, also withdraws the completion mark, so a mark left by an earlier
// animation can't be taken for this one. Completion must therefore be reported after this call:
// reported before it, the mark is lost.
void LevelSetTutoEnd(Level level, bool flag)
{
    LevelState(level).m_TutoCommandEndAnim = flag;
    LevelState(level).m_TutoEndAnimComplete = false;
}
bool LevelGetTutoStart(Level level)
{
    return LevelState(level).m_TutoCommandStartAnim;
}
bool LevelGetTutoEnd(Level level)
{
    return LevelState(level).m_TutoCommandEndAnim;
}
void LevelSetTutoEndComplete(Level level, bool flag)
{
    LevelState(level).m_TutoEndAnimComplete = flag;
}

// The level's current Lua-script object as a game.CAssetLuaScript (nil
// without one); the level forgets it when the object is deleted.
int LevelGetThisScript(lua_State* L, void* object)
{
    // The raw form receives the object untyped, so the cast holds only while this function is
    // registered on CLevel. The class test below has to come before PushAddress, which hands the
    // asset out as a Lua script object.
    game::CAsset* script = static_cast<Level>(object)->GetThisScript();
    if (script == nullptr || !script->IsA(game::AssetClass::kLuaScript))
    {
        // Nil is pushed as a real result and counted as one, so the script gets a value it can
        // compare in both outcomes.
        lua_pushnil(L);
        return 1;
    }
    return LuaBinding<SLuaScriptBinding>::PushAddress(L, script);
}
// The level's player as a game.CAssetPlayer (nil without one).
game::CAssetPlayer* LevelGetAssetPlayer(Level level)
{
    return game::AsPlayer(level->GetPlayer());
}
// The level's electro boss as a game.CAssetBossElectro (nil without one).
game::CAssetBossElectro* LevelGetAssetBossElectro(Level level)
{
    // The level returns the boss as a plain asset, so its class is tested before the static_cast,
    // which makes no check of its own.
    game::CAsset* boss = level->GetBossElectro();
    return boss != nullptr && boss->IsA(game::CAssetBossElectro::CLASS_ID) ? static_cast<game::CAssetBossElectro*>(boss)
                                                                           : nullptr;
}
// Argument test for GetThisScript, whose raw signature says nothing about what a script may pass.
// It accepts an empty stack only, so the object itself has to be off the stack by the time this is
// asked.
bool LevelNoArgument(lua_State* L)
{
    return lua_gettop(L) == 0;
}

// ---- music transitions ----

void LevelTransition(Level level, Text loop1, Text loop2, Text sound, u8 s1, u8 s2, u8 s3, u8 s4)
{
    if (loop1 == nullptr || sound == nullptr)
    {
        return;
    }
    // The order of the script's step arguments is kept, with the unused slots at the end.
    const u8 steps[4] = {s1, s2, s3, s4};
    game::LevelStartTransition(*level, Code(loop1), loop2 != nullptr ? Code(loop2) : 0, Code(sound), steps);
}
// With all four slots set to kNoStep, the transition is started without naming a step.
void LevelTransitionLua(Level level, Text loop, Text sound)
{
    LevelTransition(level, loop, nullptr, sound, kNoStep, kNoStep, kNoStep, kNoStep);
}
void LevelTempo1(Level level, Text loop, Text sound, u8 s1)
{
    LevelTransition(level, loop, nullptr, sound, s1, kNoStep, kNoStep, kNoStep);
}
void LevelTempo2(Level level, Text loop, Text sound, u8 s1, u8 s2)
{
    LevelTransition(level, loop, nullptr, sound, s1, s2, kNoStep, kNoStep);
}
void LevelTempo3(Level level, Text loop, Text sound, u8 s1, u8 s2, u8 s3)
{
    LevelTransition(level, loop, nullptr, sound, s1, s2, s3, kNoStep);
}
void LevelTempo4(Level level, Text loop, Text sound, u8 s1, u8 s2, u8 s3, u8 s4)
{
    LevelTransition(level, loop, nullptr, sound, s1, s2, s3, s4);
}
// The two-loop forms test the second loop themselves, because LevelTransition takes a null there
// as a valid one-loop request. Without the test, a call that lost its second loop would start a
// different transition instead of being refused.
void LevelTempoTwo1(Level level, Text loop1, Text loop2, Text sound, u8 s1)
{
    if (loop2 != nullptr)
    {
        LevelTransition(level, loop1, loop2, sound, s1, kNoStep, kNoStep, kNoStep);
    }
}
void LevelTempoTwo2(Level level, Text loop1, Text loop2, Text sound, u8 s1, u8 s2)
{
    if (loop2 != nullptr)
    {
        LevelTransition(level, loop1, loop2, sound, s1, s2, kNoStep, kNoStep);
    }
}
void LevelTempoTwo3(Level level, Text loop1, Text loop2, Text sound, u8 s1, u8 s2, u8 s3)
{
    if (loop2 != nullptr)
    {
        LevelTransition(level, loop1, loop2, sound, s1, s2, s3, kNoStep);
    }
}
void LevelTempoTwo4(Level level, Text loop1, Text loop2, Text sound, u8 s1, u8 s2, u8 s3, u8 s4)
{
    if (loop2 != nullptr)
    {
        LevelTransition(level, loop1, loop2, sound, s1, s2, s3, s4);
    }
}

// ---- sounds and loops ----

void LevelCrossFade(Level level, Text loop, u32 ms)
{
    if (loop != nullptr)
    {
        game::LevelStartCrossFade(*level, Code(loop), ms);
    }
}
// The ambient's name goes on as text, unlike the category below, which is packed first. The level
// operations differ in what they take, so the two calls can't be made alike by wrapping this one
// in Code.
void LevelAmbientVolume(Level level, Text code, f32 volume, u32 ms)
{
    if (code != nullptr)
    {
        game::LevelChangeAmbientVolume(*level, code, volume, ms);
    }
}
void LevelCategoryVolume(Level level, Text category, f32 volume, u32 ms)
{
    if (category != nullptr)
    {
        game::LevelChangeCategoryVolume(*level, Code(category), volume, ms);
    }
}
void LevelPlaySoundThunk(Level level, Text code)
{
    if (code != nullptr)
    {
        game::LevelPlaySound(*level, Code(code));
    }
}
// Short form of LevelAddAmbient with quantising switched on: a fade of 500 and volume 1 here
// equals the long form with 500, 1, true. A script that wants it off has to use the long form.
void LevelAddAmbientQuantised(Level level, Text code, u32 fadeMs, f32 volume)
{
    if (code != nullptr)
    {
        game::LevelAddAmbientSound(*level, Code(code), fadeMs, volume, true);
    }
}
void LevelAddAmbient(Level level, Text code, u32 fadeMs, f32 volume, bool quantised)
{
    if (code != nullptr)
    {
        game::LevelAddAmbientSound(*level, Code(code), fadeMs, volume, quantised);
    }
}
// Stopping follows the same rule as adding: the form without the flag is quantised.
void LevelStopAmbientQuantised(Level level, Text code, u32 fadeMs)
{
    if (code != nullptr)
    {
        game::LevelStopAmbientSound(*level, Code(code), fadeMs, true);
    }
}
void LevelStopAmbient(Level level, Text code, u32 fadeMs, bool quantised)
{
    if (code != nullptr)
    {
        game::LevelStopAmbientSound(*level, Code(code), fadeMs, quantised);
    }
}

// Compile-time choice of the clock call made by LevelOnTempo. It is a template argument, so no
// script value can select or alter it.
enum ETempoQueue
{
    eTempoOneShot,
    eTempoStart,
    eTempoStop,
};

// Shared body of the twelve tempo registrations. The if constexpr chain leaves one clock call in
// each instance; a value added to ETempoQueue without its own branch would fall into the last one
// and stop the sound.
template <ETempoQueue Q> void LevelOnTempo(Level level, Text code, u8 s1, u8 s2, u8 s3, u8 s4)
{
    // The beat clock belongs to the runtime, so a level without one has nowhere to queue the sound
    // and the request is dropped, not kept for later.
    game::CLevelRuntime* runtime = level->GetRuntime();
    if (code == nullptr || runtime == nullptr)
    {
        return;
    }
    const u8 steps[4] = {s1, s2, s3, s4};
    // Held by reference so that the request lands in the runtime's own clock.
    game::CBeatClock& clock = runtime->GetClock();
    if constexpr (Q == eTempoOneShot)
    {
        clock.PlaySoundOneShotOnTempo(Code(code), steps);
    }
    else if constexpr (Q == eTempoStart)
    {
        clock.PlaySoundOnTempo(Code(code), steps);
    }
    else
    {
        clock.StopSoundOnTempo(Code(code), steps);
    }
}
// The one- to four-step wrappers give each argument count a function of its own to register. With
// one step s1, the clock receives {s1, 255, 255, 255}.
template <ETempoQueue Q> void LevelOnTempo1(Level level, Text code, u8 s1)
{
    LevelOnTempo<Q>(level, code, s1, kNoStep, kNoStep, kNoStep);
}
template <ETempoQueue Q> void LevelOnTempo2(Level level, Text code, u8 s1, u8 s2)
{
    LevelOnTempo<Q>(level, code, s1, s2, kNoStep, kNoStep);
}
template <ETempoQueue Q> void LevelOnTempo3(Level level, Text code, u8 s1, u8 s2, u8 s3)
{
    LevelOnTempo<Q>(level, code, s1, s2, s3, kNoStep);
}
template <ETempoQueue Q> void LevelOnTempo4(Level level, Text code, u8 s1, u8 s2, u8 s3, u8 s4)
{
    LevelOnTempo<Q>(level, code, s1, s2, s3, s4);
}

// ---- camera ----

void LevelDeactiveCamera(Level level, Text reference)
{
    if (reference == nullptr)
    {
        return;
    }
    // A reference that resolves to no asset ends the call here, so the camera operation is never
    // handed a null object.
    if (game::CAsset* object = LevelFindReference(level, reference))
    {
        game::LevelDeactivateCameraObject(*level, object);
    }
}
void LevelEnableOffsetsCamera(Level level, bool on)
{
    game::LevelEnableCameraOffsets(*level, on);
}
void LevelSetDistToMaxSpeed(Level level, f32 distance)
{
    game::LevelSetCameraDistToMaxSpeed(*level, distance);
}
void LevelSetCoeffSpeedCamY(Level level, f32 coefficient)
{
    game::LevelSetCameraCoeffSpeedY(*level, coefficient);
}

// ---- universes, fades, objects ----

void LevelAddAmbientUniverseThunk(Level level, u8 universe, Text code, u32 fadeInMs, u32 fadeOutMs)
{
    if (code != nullptr)
    {
        game::LevelAddAmbientUniverse(*level, universe, Code(code), fadeInMs, fadeOutMs);
    }
}
// The universe form also passes the sound's name as text, whereas LevelAddAmbientUniverseThunk
// above packs it into a code.
void LevelStopAmbientUniverseThunk(Level level, u8 universe, Text code, u32 fadeMs)
{
    if (code != nullptr)
    {
        game::LevelStopAmbientUniverse(*level, universe, code, fadeMs);
    }
}
void LevelStopAmbientsUniverseThunk(Level level, u8 universe, u32 fadeMs)
{
    game::LevelStopAmbientsUniverse(*level, universe, fadeMs);
}
// This flag and the next live on the level's clock, not in the script state that holds the
// tutorial flags.
void LevelSetFlashPopupComplete(Level level, bool flag)
{
    level->GetClock().m_FlashPopupComplete = flag;
}
void LevelDontEnableSpecialMoves(Level level, bool flag)
{
    level->GetClock().m_DontEnableSpecialMovesAfterTransition = flag;
}
void LevelStartFadeToBlackThunk(Level level, u32 ms)
{
    game::LevelStartFadeToBlack(*level, ms);
}
// The spider web's volume fade comes with its class: until then there is no
// such object to act on.
void LevelSetVisibleGreenScreen(Level level, bool visible)
{
    game::CAssetManager* manager = level->GetAssetManager();
    game::CAsset* miniGame = manager != nullptr ? game::FindFirstGreenScreenMiniGame(*manager) : nullptr;
    // The object is addressed through its stage role, not its concrete class, so whatever offers
    // that role can be shown or hidden and anything else is left alone.
    if (auto* stage = game::LevelRoleOf<game::ILevelGreenScreenStage>(miniGame))
    {
        stage->SetStageVisible(visible);
    }
}
void LevelDeactiveGreenScreen(Level level)
{
    game::CAssetManager* manager = level->GetAssetManager();
    game::CAsset* miniGame = manager != nullptr ? game::FindFirstGreenScreenMiniGame(*manager) : nullptr;
    // Deactivation needs the activable base and not the stage role used above. The test guards the
    // static_cast, which would otherwise treat an unrelated asset as activable.
    if (game::IsActivableAsset(miniGame))
    {
        static_cast<game::CAssetActivable*>(miniGame)->Deactivate();
    }
}
f32 LevelMixingTableVolume(Level level)
{
    return game::LevelGetMixingTableCumulatedVolume(*level);
}
void LevelResetElevatorThunk(Level level, Text reference)
{
    if (reference == nullptr)
    {
        return;
    }
    game::CAsset* elevator = LevelFindReference(level, reference);
    // A reference may name any kind of asset, so the class is checked after the lookup; one that
    // resolves to something other than an elevator changes nothing.
    if (game::IsElevatorAsset(elevator))
    {
        game::LevelResetElevator(*level, elevator);
    }
}
// Ignores the path and starts no video; a script calling it simply runs on.
void LevelPlayVideoFullScreen(Level, Text) {}
void LevelPlayFxOneShotThunk(Level level, Text path, f32 x, f32 y, f32 z)
{
    if (path != nullptr)
    {
        game::LevelPlayFxOneShot(*level, path, x, y, z);
    }
}
void LevelSetSeeThroughWallsThunk(Level level, bool on)
{
    game::LevelSetSeeThroughWalls(*level, on);
}
void LevelStartOutroThunk(Level level)
{
    game::LevelStartOutro(*level);
}
void LevelSetVolumeSpiderWebThunk(Level level, f32 volume, u32 durationMs)
{
    game::LevelSetVolumeSpiderWeb(*level, volume, durationMs);
}
void LevelStopSoundSequencerThunk(Level level, u32 ms)
{
    game::LevelStopSoundSequencer(*level, ms);
}
void LevelDisableLowPassFilterThunk(Level level)
{
    game::LevelDisableLowPassFilter(*level);
}
// Stores the flag as given: true marks the in-game time as stopped, and a script passes false to
// take the mark back.
void LevelStopIncInGameTime(Level level, bool flag)
{
    LevelState(level).m_InGameTimeStopped = flag;
}

} // namespace

// Ties script names to the functions above. Several names are registered more than once with
// different signatures, so moving a line within such a group changes which registration comes
// last.
void LuaClass<CLevel>::Declare(LuaDeclarer<CLevel>& d)
{
    d.StaticMethod<&LevelGetInstance>("GetInstance");
    d.ObjectMethod<&LevelGetCurrentLevelName>("GetCurrentLevelName");
    d.ObjectMethod<&LevelSetFlashMouseActive>("SetFlashMouseActive");
    d.ObjectMethod<&LevelResumeThunk>("Resume");
    d.ObjectMethod<&LevelQuit>("Quit");
    d.ObjectMethod<&LevelRestart>("RestartLevel");
    d.ObjectMethod<&LevelApplyVideoModeThunk>("ApplyVideoMode");
    d.ObjectMethod<&LevelSetTutoStart>("SetFlashTutoCommandStartAnim");
    d.ObjectMethod<&LevelSetTutoEnd>("SetFlashTutoCommandEndAnim");
    d.ObjectMethod<&LevelGetTutoStart>("GetFlashTutoCommandStartAnim");
    d.ObjectMethod<&LevelGetTutoEnd>("GetFlashTutoCommandEndAnim");
    d.ObjectMethod<&LevelSetTutoEndComplete>("SetFlashTutoEndAnimComplete");
    d.ObjectMethod<&LevelGetAssetPlayer>("GetAssetPlayer");
    d.ObjectMethod<&LevelGetAssetBossElectro>("GetAssetBossElectro");
    // Registered raw because the result is either nil or an object of another binding, chosen at
    // run time, which no single C++ return type here expresses. The second function is its
    // argument test.
    d.RawMethod("GetThisScript", &LevelGetThisScript, &LevelNoArgument);
    d.ObjectMethod<&LevelTransitionLua>("StartTransitionLua");
    // Eight signatures share this name, and their argument counts overlap. With four arguments,
    // (loop, sound, s1, s2) and (loop1, loop2, sound, s1) differ only in the third, a number in
    // the first and a text in the second; the count alone doesn't tell them apart.
    d.ObjectMethod<&LevelTempo1>("StartTransitionWithTempoLua");
    d.ObjectMethod<&LevelTempo2>("StartTransitionWithTempoLua");
    d.ObjectMethod<&LevelTempo3>("StartTransitionWithTempoLua");
    d.ObjectMethod<&LevelTempo4>("StartTransitionWithTempoLua");
    d.ObjectMethod<&LevelTempoTwo1>("StartTransitionWithTempoLua");
    d.ObjectMethod<&LevelTempoTwo2>("StartTransitionWithTempoLua");
    d.ObjectMethod<&LevelTempoTwo3>("StartTransitionWithTempoLua");
    d.ObjectMethod<&LevelTempoTwo4>("StartTransitionWithTempoLua");
    d.ObjectMethod<&LevelCrossFade>("StartCrossFade");
    d.ObjectMethod<&LevelAmbientVolume>("ChangeAmbientVolume");
    d.ObjectMethod<&LevelCategoryVolume>("ChangeCategoryVolume");
    d.ObjectMethod<&LevelPlaySoundThunk>("PlaySound");
    // Both forms carry one name and differ by the trailing quantised flag, as do the two for
    // stopping.
    d.ObjectMethod<&LevelAddAmbientQuantised>("AddAmbientSound");
    d.ObjectMethod<&LevelAddAmbient>("AddAmbientSound");
    d.ObjectMethod<&LevelStopAmbientQuantised>("StopAmbientSound");
    d.ObjectMethod<&LevelStopAmbient>("StopAmbientSound");
    // Three names with four step counts each; the template argument must agree with the name
    // beside it, since the compiler would accept a mismatch.
    d.ObjectMethod<&LevelOnTempo1<eTempoOneShot>>("PlaySoundOneShotOnTempo");
    d.ObjectMethod<&LevelOnTempo2<eTempoOneShot>>("PlaySoundOneShotOnTempo");
    d.ObjectMethod<&LevelOnTempo3<eTempoOneShot>>("PlaySoundOneShotOnTempo");
    d.ObjectMethod<&LevelOnTempo4<eTempoOneShot>>("PlaySoundOneShotOnTempo");
    d.ObjectMethod<&LevelOnTempo1<eTempoStart>>("PlaySoundOnTempo");
    d.ObjectMethod<&LevelOnTempo2<eTempoStart>>("PlaySoundOnTempo");
    d.ObjectMethod<&LevelOnTempo3<eTempoStart>>("PlaySoundOnTempo");
    d.ObjectMethod<&LevelOnTempo4<eTempoStart>>("PlaySoundOnTempo");
    d.ObjectMethod<&LevelOnTempo1<eTempoStop>>("StopSoundOnTempo");
    d.ObjectMethod<&LevelOnTempo2<eTempoStop>>("StopSoundOnTempo");
    d.ObjectMethod<&LevelOnTempo3<eTempoStop>>("StopSoundOnTempo");
    d.ObjectMethod<&LevelOnTempo4<eTempoStop>>("StopSoundOnTempo");
    d.ObjectMethod<&LevelDeactiveCamera>("DeactiveCamera");
    d.ObjectMethod<&LevelEnableOffsetsCamera>("EnableOffsetsCamera");
    d.ObjectMethod<&LevelSetDistToMaxSpeed>("SetDistToMaxSpeed");
    d.ObjectMethod<&LevelSetCoeffSpeedCamY>("SetCoeffSpeedCamY");
    d.ObjectMethod<&LevelAddAmbientUniverseThunk>("AddAmbientUniverse");
    d.ObjectMethod<&LevelStopAmbientUniverseThunk>("StopAmbientUniverse");
    d.ObjectMethod<&LevelStopAmbientsUniverseThunk>("StopAmbientsUniverse");
    d.ObjectMethod<&LevelSetFlashPopupComplete>("SetFlashPopupComplete");
    d.ObjectMethod<&LevelDontEnableSpecialMoves>("DontEnableSpecialMovesAfterTransition");
    d.ObjectMethod<&LevelStartFadeToBlackThunk>("StartFadeToBlack");
    d.ObjectMethod<&LevelSetVisibleGreenScreen>("SetVisibleGreenScreenMiniGame");
    d.ObjectMethod<&LevelDeactiveGreenScreen>("DeactiveGreenScreenMinigame");
    d.ObjectMethod<&LevelMixingTableVolume>("GetMixingTableCumulatedVolume");
    d.ObjectMethod<&LevelResetElevatorThunk>("ResetElevator");
    d.ObjectMethod<&LevelPlayVideoFullScreen>("PlayVideoFullScreen");
    d.ObjectMethod<&LevelPlayFxOneShotThunk>("PlayFxOneShot");
    d.ObjectMethod<&LevelSetSeeThroughWallsThunk>("SetSeeThroughWalls");
    d.ObjectMethod<&LevelStartOutroThunk>("StartOutro");
    d.ObjectMethod<&LevelSetVolumeSpiderWebThunk>("SetVolumeSpiderWeb");
    d.ObjectMethod<&LevelStopSoundSequencerThunk>("StopSoundSequencer");
    d.ObjectMethod<&LevelDisableLowPassFilterThunk>("DisableLowPassFilter");
    d.ObjectMethod<&LevelStopIncInGameTime>("StopIncInGameTime");
}

} // namespace KScript
