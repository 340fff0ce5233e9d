/*
 * Gives the bosses single-call access to the running level, so that boss code needs no null checks
 * of its own. Each call looks up its target afresh through Level, Clock, the level services or an
 * effect id and keeps no pointer between calls, so a level change leaves nothing stale here.
 * Timing queries go through Clock, and sounds, videos and cut-scenes through Level. Input and
 * rumble go straight to the player action host and don't ask for a level. The only state that
 * changes is the desaturation sink.
 */
#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_player/actions/game_player_actions.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/rtc/game_rtc_player.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/post/game_post_process_manager.h"

#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

namespace game
{
namespace QteStage
{

namespace
{
constexpr const char* kQteStageFont = "Bad Mofo_black";
constexpr s32 kQteStageFontSize = 70;
// Null sends desaturation to the post-process manager. It is shared by the whole program, so a
// sink stays in force until SetDesaturateSink is called again.
DesaturateSink s_DesaturateSink = nullptr;
} // namespace

void SetDesaturated(bool on)
{
    // A sink replaces the manager completely: the return keeps the same request from reaching
    // both.
    if (s_DesaturateSink != nullptr)
    {
        s_DesaturateSink(on);
        return;
    }
    if (CPostProcessManager* post = CPostProcessManager::GetInstance())
    {
        post->SetDesaturated(on);
    }
}

void SetDesaturateSink(DesaturateSink sink)
{
    s_DesaturateSink = sink;
}

CLevel* Level()
{
    return CLevel::GetInstance();
}

CBeatClock* Clock()
{
    CLevel* level = Level();
    // A level can exist before its runtime does, so both are tested before GetClock is called.
    // Callers therefore see null during that stage as well as outside a level.
    return level != nullptr && level->GetRuntime() != nullptr ? &level->GetClock() : nullptr;
}

CAssetCamera* Camera()
{
    CLevel* level = Level();
    return level != nullptr ? AssetAs<CAssetCamera>(level->GetCamera()) : nullptr;
}

f32 BeatPeriod()
{
    const CBeatClock* clock = Clock();
    // The fallback is a non-zero period, so lengths built from it stay usable as divisors: nine
    // beats come to 4500 ms without a clock.
    return clock != nullptr ? clock->GetBeatPeriodMs() : 500.0f;
}

u32 WholeBeatPeriod()
{
    // The fraction is dropped, not rounded: a period of 468.75 ms gives 468. Sums of whole beats
    // can thus fall slightly short of the same sum made from BeatPeriod.
    return u32(BeatPeriod());
}

u32 BeatWindow()
{
    const CBeatClock* clock = Clock();
    return clock != nullptr ? clock->GetBeatWindow() : 0;
}

bool IsOnBeat()
{
    const CBeatClock* clock = Clock();
    return clock != nullptr && clock->IsOnBeat();
}

s32 TickedBeat()
{
    const CBeatClock* clock = Clock();
    return clock != nullptr ? clock->GetTickedBeat() : 0;
}

u32 PlaySfx(const char* code)
{
    CLevel* level = Level();
    return level != nullptr ? level->PlayOnce(StringToFourCC(code), 1.0f) : 0;
}

void StartAmbient(const char* code, u32 fadeMs)
{
    if (CLevel* level = Level())
    {
        LevelAddAmbientSound(*level, StringToFourCC(code), fadeMs, 1.0f, false);
    }
}

void StopAmbient(const char* code, u32 fadeMs)
{
    if (CLevel* level = Level())
    {
        LevelStopAmbientSound(*level, StringToFourCC(code), fadeMs, true);
    }
}

void StopAmbients(u32 fadeMs)
{
    if (CLevel* level = Level())
    {
        level->StopLevelLoops(fadeMs, true);
    }
}

void ResetBeatClock()
{
    if (CBeatClock* clock = Clock())
    {
        clock->ResetBeatClock();
    }
}

void StartTransition(const char* from, const char* to)
{
    static const u8 kQteStageNextBeat[4] = {255, 255, 255, 255};
    if (CLevel* level = Level())
    {
        LevelStartTransition(*level, StringToFourCC(from), StringToFourCC(to), 0, kQteStageNextBeat);
    }
}

void PlayVideo(const char* name)
{
    if (CLevel* level = Level())
    {
        level->PlayVideoFullScreen(name);
    }
}

void PlayCutScene(const char* name)
{
    CLevel* level = Level();
    if (CRTCPlayer* player = level != nullptr ? level->GetCutScenePlayer() : nullptr)
    {
        player->Play(name);
    }
}

bool IsCutSceneRunning()
{
    CLevel* level = Level();
    CRTCPlayer* player = level != nullptr ? level->GetCutScenePlayer() : nullptr;
    // A missing player counts as not running, so code that waits for a cut-scene to end goes on at
    // once when none could be played.
    return player != nullptr && !player->IsComplete();
}

bool WasActionPressed(u32 action)
{
    return GetPlayerActionHost().WasActionPressed(action);
}

bool IsKeyboardLast()
{
    return !GetPlayerActionHost().IsPadUsedLast();
}

void Rumble(u32 ms, f32 motor0, f32 motor1)
{
    GetPlayerActionHost().StartVibration(ms, motor0, motor1);
}

void DrawSprite(const char* name, const Kavu::TTextureHandle* texture, const CKVector2& centre, const CKVector2& size,
                u32 colour)
{
    CLevelServices* services = GetLevelServices();
    if (services == nullptr)
    {
        return;
    }
    SLevelSprite sprite;
    sprite.m_Name = name;
    sprite.m_Texture = texture;
    sprite.m_Centre = centre;
    sprite.m_Size = size;
    sprite.m_Colour = colour;
    services->DrawSprite(sprite);
}

void DrawText(const char* text, const CKVector2& at, f32 scale, u32 colour)
{
    CLevelServices* services = GetLevelServices();
    if (services == nullptr)
    {
        return;
    }
    SLevelText style;
    style.m_Font = kQteStageFont;
    // The scaled size is cut to a whole number: a scale of 0.595 gives 41.65, drawn at size 41.
    // Small changes of scale may therefore not show.
    style.m_Size = s32(f32(kQteStageFontSize) * scale);
    style.m_Position = at;
    style.m_Colour = colour;
    style.m_Centred = true;
    services->DrawText(style, text);
}

std::string Text(u32 textId)
{
    CLevelServices* services = GetLevelServices();
    return services != nullptr ? services->GetText(textId) : std::string();
}

u32 CreateEffect(u32 key)
{
    Kavu::CParticleSystemManager* effects = Kavu::CParticleSystemManager::GetInstance();
    // The instance starts at the origin; DriveEffect moves its emitters to their real place later.
    const CKVector3 origin(0.0f, 0.0f, 0.0f);
    return effects != nullptr ? effects->CreateInstanceByKey(key, &origin) : 0;
}

void DriveEffect(u32 id, const CKVector3& at, f32 emission, bool infinite, bool shown)
{
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id);
    if (effect == nullptr)
    {
        return;
    }
    for (Kavu::CEntityParticlePyro* emitter : effect->GetEmitters())
    {
        // Only an idle emitter is started, so this can be called every frame without starting a
        // running one again. Position, emission and visibility are set on each call.
        if (!emitter->IsActive())
        {
            emitter->Start();
        }
        emitter->Teleport(at);
        emitter->SetInfiniteEmission(infinite);
        emitter->SetEmissionScale(emission);
        emitter->SetVisible(shown, true);
    }
}

void ResetEffect(u32 id)
{
    if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id))
    {
        for (Kavu::CEntityParticlePyro* emitter : effect->GetEmitters())
        {
            emitter->Reset();
        }
    }
}

} // namespace QteStage
} // namespace game
