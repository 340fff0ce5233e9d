/*
 * Sets up the player's body, model nodes, effects, light and sounds, and offers the calls by which
 * other code changes his state between frames. PostLoad installs the contact filter, InitPlayer
 * gathers what depends on the body, the model and the theme, and Start opens the sound loops. The
 * loops run silently from the start and are only faded, with m_LoopInstances holding the handle
 * for the code in the same slot of m_Sounds. Changes of a whole sound set go through TakeSoundSet,
 * which restarts just the loops that differ. Many of the other calls only store values that the
 * per-frame update acts on later.
 */
#include "jx_player/record/game_asset_player.h"

#include "jx_player/record/game_player_contact.h"
#include "jx_player/tutorial/game_tuto_system.h"
#include "jx_player/variants/game_player_variants.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game_screen.h"
#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/settings/game_settings.h"

#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetPlayer);

// A reference to this function keeps the object files with these registrations in a link from
// static libraries, where an unreferenced object file would be left out.
u32 LinkPlayerClass()
{
    return s_RegisteredCAssetPlayer + LinkPlayerVariantClasses() + LinkTutorialClasses();
}

namespace
{

constexpr f32 PLAYER_MOVE_EPSILON = 0.00001f;
// Sound codes are four characters packed with the first in the highest byte, so this one is
// 0x53504931.
constexpr u32 SPI_LOOP = ('S' << 24) | ('P' << 16) | ('I' << 8) | '1';
constexpr u32 BASS_HIT_SOUND = ('E' << 24) | ('X' << 16) | ('P' << 8) | 'U';

const f32 LIGHT_DEFAULT[4] = {0.439f, 0.945f, 0.133f, 0.863f};
const f32 LIGHT_VIOLET[4] = {0.729f, 0.4588f, 1.0f, 0.863f};
const f32 LIGHT_ORANGE[4] = {0.988f, 0.47f, 0.129f, 0.863f};

void CopyColour(f32 (&to)[4], const f32 (&from)[4])
{
    for (u32 i = 0; i < 4; ++i)
    {
        to[i] = from[i];
    }
}

// The ground filter: every contact of the player goes through the rule.
bool PlayerContactFilter(CComponentPhysic* component, CContactInfo& contact)
{
    (void)component;
    return PlayerContactIsGround(contact);
}

CKSoundWorld* PlayerSoundWorld()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->GetWorld() : nullptr;
}

// Handle 0 stands for no sound, and a missing sound world is accepted, so callers such as the
// destructor need no checks of their own.
void StopPlayerSound(u32 handle, u32 fadeMs)
{
    CKSoundWorld* world = PlayerSoundWorld();
    if (handle != 0 && world != nullptr)
    {
        world->StopSound(handle, fadeMs);
    }
}

void FadePlayerSound(u32 handle, u32 ms, f32 target)
{
    CKSoundWorld* world = PlayerSoundWorld();
    CKSoundInstance* instance = handle != 0 && world != nullptr ? world->GetInstance(handle) : nullptr;
    if (instance != nullptr)
    {
        instance->FadeTo(ms, target);
    }
}

// Gives handle 0 when the path is null or there is no particle system. The root node is only asked
// for because the call needs somewhere to write it.
u32 CreatePlayerEffect(const char* path, const CKVector3& at)
{
    IParticleInstances* instances = GetParticleInstances();
    if (path == nullptr || instances == nullptr)
    {
        return 0;
    }
    Kavu::CNode* root = nullptr;
    return instances->CreateInstance(path, at, &root);
}

// Replaces the code unless the new one is KEEP_SOUND.
void TakeCode(u32& code, u32 id)
{
    if (id != CAssetPlayer::KEEP_SOUND)
    {
        code = id;
    }
}

} // namespace

// Starts from the default looks and overrides them by theme. Theme D depends on the level: level 1
// looks like C, level 2 like B, and its other levels like A. An unknown letter keeps the defaults
// and gets no power fever. InitPlayer takes the effects from here, and UpdatePlayerLight asks
// again every frame for the colour.
SPlayerThemeLooks PlayerThemeLooks(char theme, s32 level)
{
    SPlayerThemeLooks looks;
    looks.m_Trail = "common/vfx/pyro/pj_trail.pyro";
    looks.m_Fever = "common/vfx/pyro/pj_fever.pyro";
    CopyColour(looks.m_LightColour, LIGHT_DEFAULT);
    const bool discoLevel = theme == 'D' && level == 1;
    const bool dubLevel = theme == 'D' && level == 2;
    if (discoLevel || theme == 'C')
    {
        looks.m_Trail = "common/vfx/pyro/pj_disco_trail.pyro";
        looks.m_Fever = "common/vfx/pyro/pj_disco_fever.pyro";
        CopyColour(looks.m_LightColour, LIGHT_ORANGE);
        // Only theme C itself gets mirror effects; level 1 of theme D shares the other looks but
        // not these.
        if (theme == 'C')
        {
            looks.m_MirrorTrail = "common/vfx/pyro/pj_disco_trail.pyro";
            looks.m_MirrorFever = "common/vfx/pyro/pj_disco_fever.pyro";
        }
        return looks;
    }
    if (dubLevel || theme == 'B')
    {
        looks.m_Trail = "common/vfx/pyro/pj_dub_trail.pyro";
        looks.m_Fever = "common/vfx/pyro/pj_dub_fever.pyro";
        CopyColour(looks.m_LightColour, LIGHT_VIOLET);
        return looks;
    }
    if (theme == 'A' || theme == 'D')
    {
        looks.m_PowerFever = "common/vfx/pyro/pj_power_fever.pyro";
        return looks;
    }
    if (theme == 'Z')
    {
        looks.m_Trail = "common/vfx/pyro/pj_tuto_trail.pyro";
        looks.m_Fever = "common/vfx/pyro/pj_dub_fever.pyro";
    }
    return looks;
}

// The pulse list is reserved up to the limit AddPulseId enforces, so adding ids through it does
// not have to grow the array.
CAssetPlayer::CAssetPlayer()
{
    m_AfterimagePath.Reserve(AFTERIMAGE_PATH);
    m_AfterimagePoints.Reserve(AFTERIMAGE_POINTS * 5);
    m_AfterimageActors.Reserve(AFTERIMAGE_POINTS);
    m_ActionHistory.Reserve(HISTORY);
    m_MirrorMeshes.Reserve(MIRROR_MESHES);
    m_PulseIds.Reserve(MAX_PULSE_IDS);
}

CAssetPlayer::~CAssetPlayer()
{
    StopLoops();
    // This loop is not one of the slots in m_LoopInstances, so StopLoops does not reach it.
    StopPlayerSound(m_SpiLoop, 0);
    if (m_PlayerLight != nullptr)
    {
        m_PlayerLight->Destroy();
        m_PlayerLight = nullptr;
    }
}

// The beat-help flag lives in the level's clock. Without a running level, a local stands in so
// that m_Hold still has something to write to, and that result is dropped.
void CAssetPlayer::SetHeld(bool held)
{
    CAsset::SetHeld(held);
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    bool scratch = false;
    bool& beatHelp = level != nullptr ? level->GetClock().m_BeatHelp : scratch;
    m_Hold.SetHeld(held, beatHelp);
}

void CAssetPlayer::Pause()
{
    m_Paused = true;
    CComponentActor* actor = GetActor();
    if (actor != nullptr)
    {
        actor->PauseAnimation(0);
    }
    PauseEffects(true);
}

void CAssetPlayer::Resume()
{
    m_Paused = false;
    CComponentActor* actor = GetActor();
    if (actor != nullptr)
    {
        actor->ResumeAnimation(0);
    }
    PauseEffects(false);
}

void CAssetPlayer::PostLoad()
{
    CComponentPhysic* physic = GetPhysic();
    if (physic != nullptr)
    {
        physic->SetCollisionCallback(&PlayerContactFilter);
    }
}

// Every component is optional here, and a missing one only skips its own part. The mirror actor
// has to be set before this call, since its nodes are looked up only if it exists by then.
void CAssetPlayer::InitPlayer()
{
    CComponentPhysic* physic = GetPhysic();
    if (physic != nullptr)
    {
        physic->SetUseGravity(false);
        if (b2Body* body = physic->GetMainBody())
        {
            // A bullet body gets Box2D's continuous collision against other moving bodies too, so
            // a fast player is less likely to pass through one between two steps.
            body->SetBullet(true);
        }
        m_StandBox = physic->FindBody("stand_box");
        // A stand box of its own is never moved with the body: left where the
        // player was placed, it would take his contacts there (a pursuer
        // passing the start killed a player far ahead through it).
        if (m_StandBox != nullptr && m_StandBox->m_Body != physic->GetMainBody())
        {
            physic->SetBodyEnabled(m_StandBox, false);
        }
    }
    CComponentActor* actor = GetActor();
    if (actor != nullptr)
    {
        actor->SetOffset(CKVector3(0.0f, -0.1f, 0.0f));
    }

    char theme = 'A';
    s32 level = 0;
    if (const CGameSettings* settings = CGameSettings::GetInstance())
    {
        theme = settings->GetThemeLetter();
        level = settings->m_CurrentLevel;
    }
    const SPlayerThemeLooks looks = PlayerThemeLooks(theme, level);
    const CKVector3 at = GetWorldPosition();
    m_TrailEffect = CreatePlayerEffect(looks.m_Trail, at);
    m_FeverEffect = CreatePlayerEffect(looks.m_Fever, at);
    m_PowerFeverEffect = CreatePlayerEffect(looks.m_PowerFever, at);
    m_MirrorTrailEffect = CreatePlayerEffect(looks.m_MirrorTrail, at);
    m_MirrorFeverEffect = CreatePlayerEffect(looks.m_MirrorFever, at);

    if (actor != nullptr)
    {
        m_FxNode = actor->FindModelNode(KCRC32StringNoCase("dummy_fx"));
        m_FxOffsetNode = actor->FindModelNode(KCRC32StringNoCase("dummy_fx_offset"));
        m_PlayerMesh = actor->FindModelNode(KCRC32StringNoCase("Player"));
    }
    if (m_MirrorActor != nullptr)
    {
        m_MirrorFxNode = m_MirrorActor->FindModelNode(KCRC32StringNoCase("dummy_fx"));
        m_MirrorFxOffsetNode = m_MirrorActor->FindModelNode(KCRC32StringNoCase("dummy_fx_offset"));
        m_MirrorPlayerMesh = m_MirrorActor->FindModelNode(KCRC32StringNoCase("Player"));
    }

    m_FailActionPercent = GetSettingFloat(KCRC32::Hash("fail_action_percent"), 0.07f);
    m_SuccActionPercent = GetSettingFloat(KCRC32::Hash("succ_action_percent"), 0.11f);
    m_IdlePercent = GetSettingFloat(KCRC32::Hash("idle_prct"), 0.1f);
    m_RunPercent = GetSettingFloat(KCRC32::Hash("run_prct"), 0.05f);
    m_DeathPercent = GetSettingFloat(KCRC32::Hash("death_percent"), 0.1f);
    m_FailCoeff = GetSettingFloat(KCRC32::Hash("fail_coeff"), 0.05f);

    CRenderer* renderer = CRenderer::GetInstance();
    CShadow2DLightManager* lights = renderer != nullptr ? renderer->GetLightManagerA() : nullptr;
    // The check on m_PlayerLight keeps a repeated call from creating a second light and losing the
    // first.
    if (lights != nullptr && m_PlayerLight == nullptr)
    {
        m_PlayerLight = new CShadow2DPointLight(lights, 256, looks.m_LightColour, 7.0f, at.x, at.z);
        m_PlayerLight->Update(0);
    }

    CLevelRuntime* running = CLevelRuntime::GetInstance();
    if (running != nullptr)
    {
        // UpdateWallSlideWindow widens from this value and returns to it, so it has to be read
        // while the window is normal. Read during a slide, a widened 280 would count as normal and
        // grow to about 392.
        m_SavedBeatWindow = s32(running->GetClock().GetBeatWindow());
    }
}

// Until SetPositionRespawn is called, the player's respawn point is the place where the level put
// him.
void CAssetPlayer::OnLevelLoaded()
{
    m_RespawnPosition = GetWorldPosition();
    m_CurrentAnim = 0;
}

void CAssetPlayer::Start()
{
    StartLoops();
    CAudioManager* audio = CAudioManager::GetInstance();
    if (audio != nullptr)
    {
        m_SpiLoop = audio->PlayLoopAtVolume(SPI_LOOP, 0.0f);
    }
    CKSoundWorld* world = PlayerSoundWorld();
    if (CKSoundInstance* spi = m_SpiLoop != 0 && world != nullptr ? world->GetInstance(m_SpiLoop) : nullptr)
    {
        // Paused and silent, to agree with m_SpiLoopPlaying being false below.
        spi->Pause();
        spi->SetVolume(0.0f);
    }
    m_SpiLoopPlaying = false;
    m_HelpFontKey = KCRC32::Hash("Bad Mofo_black");
    // The numbers are joined without separators: the digits of the font key followed by 7000010.
    // The key is unsigned, hence %u.
    std::snprintf(m_HelpStyle, sizeof(m_HelpStyle), "%u%d%d%d%d%d%d", m_HelpFontKey, 70, 0, 0, 0, 1, 0);
    m_HelpModes[0] = 1;
    m_HelpModes[1] = 1;
    const f32 scale = 0.55f * GetScreenScale();
    m_HelpScale[0] = scale;
    m_HelpScale[1] = scale;
}

// Stops the trail on every call, even when the state stays the same. The new state's handler runs
// the next time RunStateHandler reads m_State.
void CAssetPlayer::SetState(PlayerState state)
{
    m_State = state;
    StopTrailEffect();
}

// A call during a running squash starts it over. UpdateSquash adds the frame time first, so at 16
// ms a frame the first scale is 1.3, not 1.4.
void CAssetPlayer::StartSquash()
{
    m_SquashTime = 0;
    m_SquashActive = true;
}

// Writes m_State directly instead of through SetState, so the trail effect is not stopped here.
void CAssetPlayer::AttachTo(Kavu::CNode* node)
{
    m_State = PlayerState::Attached;
    m_AttachTarget = node;
}

void CAssetPlayer::SetLastBumper(CAsset* bumper)
{
    m_LastBumper = bumper;
    m_BumperContact = true;
}

// Only the first call gets through until the flag is cleared. A later one loses its own sound as
// well as the shared hit, so simultaneous hits do not pile up in volume.
void CAssetPlayer::PlayBassHit(u32 soundId, f32 volume)
{
    if (m_BassHitThisFrame)
    {
        return;
    }
    m_BassHitThisFrame = true;
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->PlaySound(BASS_HIT_SOUND, volume);
        audio->PlaySound(soundId, volume);
    }
}

// Decides whether a platform may carry the player in his present state. A dash refuses one that
// moves down. A jump refuses one that moves down or purely sideways, so a delta of x 0.05 and z 0
// is refused, while x 0.05 and z 0.1 is kept. Other states store what they are given, and null
// clears the carrier.
void CAssetPlayer::SetCarrierPlatform(IPlayerCarrier* platform)
{
    const CKVector3 delta = platform != nullptr ? platform->GetCarryDelta() : CKVector3();
    const bool movingDown = delta.z < -PLAYER_MOVE_EPSILON;
    if (m_State == PlayerState::Dash && (platform == nullptr || movingDown))
    {
        m_CarrierPlatform = nullptr;
        return;
    }
    if (m_State == PlayerState::Jump && platform != nullptr)
    {
        const bool sideways = std::fabs(delta.x) > PLAYER_MOVE_EPSILON && std::fabs(delta.z) < PLAYER_MOVE_EPSILON;
        if (movingDown || sideways)
        {
            m_CarrierPlatform = nullptr;
            return;
        }
    }
    m_CarrierPlatform = platform;
}

// Only picks the animation for the facing side; m_State is not set here.
void CAssetPlayer::CancelDash()
{
    PlayAnimation(m_Facing < 0 ? 1 : 0);
}

void CAssetPlayer::CreateActionSounds()
{
    // The old loops must be stopped first, because StartLoops overwrites their handles and they
    // could no longer be reached.
    StopLoops();
    StartLoops();
}

void CAssetPlayer::FadeOutRunLoop()
{
    // A negative time counts as 0, since the cast would turn -1 into more than four billion
    // milliseconds. The handle is kept, so the loop can be faded in again.
    FadePlayerSound(m_LoopInstances[SPlayerSoundSet::eLoopRun], u32(std::max(m_FadeTimes[eFadeRunOut], 0)), 0.0f);
}

// Counts universes from 0, unlike SetUniverseSoundSet, which counts from 1. The 500 ms fade
// applies to the old run loop only.
void CAssetPlayer::SelectUniverseSoundSet(u8 universe)
{
    if (universe >= UNIVERSES)
    {
        return;
    }
    TakeSoundSet(m_UniverseSounds[universe], 500);
}

// Fills empty slots only, so loops that already have an instance play on undisturbed.
void CAssetPlayer::ApplySoundSet()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    for (u32 i = 0; i < SPlayerSoundSet::LOOP_COUNT; ++i)
    {
        if (m_LoopInstances[i] == 0 && m_Sounds.m_Loops[i] != 0 && audio != nullptr)
        {
            m_LoopInstances[i] = audio->PlayLoopAtVolume(m_Sounds.m_Loops[i], 0.0f);
        }
    }
}

// Replaces the sounds one by one and remembers the previous set for ApplyUniverseSoundSet. Only
// one step is remembered: a second call stores the result of the first. The loop codes begin at
// ids[6] here but at ids[5] in SetUniverseSoundSet, so the two arrays are not interchangeable.
void CAssetPlayer::ApplySoundSet(const u32 ids[15])
{
    m_StoredSounds = m_Sounds;
    // The changes go into a copy because TakeSoundSet compares it with m_Sounds. Written straight
    // into m_Sounds, they would look unchanged and no loop would restart.
    SPlayerSoundSet set = m_Sounds;
    TakeCode(set.m_Jump, ids[0]);
    TakeCode(set.m_JumpAlt, ids[1]);
    TakeCode(set.m_Dash, ids[2]);
    TakeCode(set.m_ChainedDash, ids[3]);
    TakeCode(set.m_PoundStart, ids[4]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopRun], ids[6]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopWall], ids[7]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopAir], ids[8]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopDash], ids[9]);
    TakeCode(set.m_WallJump, ids[10]);
    TakeCode(set.m_PoundImpact, ids[11]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopExtra1], ids[12]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopExtra2], ids[13]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopExtra3], ids[14]);
    // Has to be worked out before TakeSoundSet, after which both sets are equal. A new run loop
    // starts at volume 0, so a running player would hear nothing without the fade-in below.
    const bool runChanged = set.m_Loops[SPlayerSoundSet::eLoopRun] != m_Sounds.m_Loops[SPlayerSoundSet::eLoopRun];
    TakeSoundSet(set, 0);
    if (runChanged && m_State == PlayerState::Run)
    {
        FadeLoopOut(SPlayerSoundSet::eLoopAir);
        FadeLoopIn(SPlayerSoundSet::eLoopRun);
    }
}

void CAssetPlayer::ApplyUniverseSoundSet()
{
    TakeSoundSet(m_StoredSounds, 0);
}

// Counts universes from 1, while the array and the level's m_Universe count from 0. Universe 2
// changes slot 1, and if the level is at 1 the new sounds are taken at once. Codes given as
// KEEP_SOUND stay as they were.
void CAssetPlayer::SetUniverseSoundSet(u32 universe, const u32 ids[11])
{
    if (universe < 1 || universe > UNIVERSES)
    {
        return;
    }
    SPlayerSoundSet& set = m_UniverseSounds[universe - 1];
    TakeCode(set.m_Jump, ids[0]);
    TakeCode(set.m_JumpAlt, ids[1]);
    TakeCode(set.m_Dash, ids[2]);
    TakeCode(set.m_ChainedDash, ids[3]);
    TakeCode(set.m_PoundStart, ids[4]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopRun], ids[5]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopWall], ids[6]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopAir], ids[7]);
    TakeCode(set.m_Loops[SPlayerSoundSet::eLoopDash], ids[8]);
    TakeCode(set.m_WallJump, ids[9]);
    TakeCode(set.m_PoundImpact, ids[10]);
    const CLevel* level = CLevel::GetInstance();
    if (level != nullptr && level->m_Universe == s32(universe - 1))
    {
        SelectUniverseSoundSet(u8(universe - 1));
    }
}

// The countdown in Update lifts this block, and it needs a positive time to do so. A new call
// replaces the time left rather than adding to it.
void CAssetPlayer::BlockInputsPlayer(s32 ms)
{
    m_InputBlockTimer = ms;
    m_InputBlocked = true;
    m_IdleTime = 0;
}

void CAssetPlayer::EnableFeverSystem(bool enable)
{
    m_FeverEnabled = enable;
    if (!enable)
    {
        // Level and target are set together, so the level has no other target to move to. At 0.5
        // the player's light stays dark unless its scale is above 1.
        m_FeverLevel = 0.5f;
        m_FeverTarget = 0.5f;
    }
}

// True means the id is in the list afterwards, so a duplicate succeeds even when the list is full.
// Only a new id with no room left gives false.
bool CAssetPlayer::AddPulseId(u32 id)
{
    for (u32 i = 0; i < m_PulseIds.GetCount(); ++i)
    {
        if (m_PulseIds[i] == id)
        {
            return true;
        }
    }
    if (m_PulseIds.GetCount() >= MAX_PULSE_IDS)
    {
        return false;
    }
    m_PulseIds.PushBack(id);
    return true;
}

void CAssetPlayer::BlockPlayerInput(bool block)
{
    m_InputBlocked = block;
    m_IdleTime = 0;
    // Drops any timed block still counting, which could otherwise lift this one early.
    m_InputBlockTimer = 0;
}

// Moves the asset and its Box2D body together, or the two would disagree. The body's plane is x
// and z, so z goes in as the second coordinate. The path is cleared so that no afterimages are
// taken from points before the jump.
void CAssetPlayer::ForcePosition(f32 x, f32 z)
{
    const CKVector3 at(x, -0.1f, z);
    SetPosition(at);
    if (CComponentPhysic* physic = GetPhysic())
    {
        if (b2Body* body = physic->GetMainBody())
        {
            body->SetTransform(b2Vec2(x, z), body->GetAngle());
        }
    }
    m_AfterimagePath.Clear();
}

void CAssetPlayer::SetPositionRespawn(f32 x, f32 z)
{
    m_RespawnPosition.x = x;
    m_RespawnPosition.z = z;
}

// The size in the parameter is not checked by the language, so the caller must pass at least
// FADE_TIMES values.
void CAssetPlayer::ChangeFadeInFadeOutLoops(const s32 times[FADE_TIMES])
{
    for (u32 i = 0; i < FADE_TIMES; ++i)
    {
        m_FadeTimes[i] = times[i];
    }
}

void CAssetPlayer::ResetPulseUniverseIds(u32 universe)
{
    if (universe >= 1 && universe <= UNIVERSES)
    {
        m_UniversePulseIds[universe - 1].Clear();
    }
}

// Unlike AddPulseId, this keeps duplicates; false means a universe outside 1 to UNIVERSES or a
// full list.
bool CAssetPlayer::AddPulseIdUniverse(u32 universe, u32 id)
{
    if (universe < 1 || universe > UNIVERSES)
    {
        return false;
    }
    CKArray<u32>& list = m_UniversePulseIds[universe - 1];
    if (list.GetCount() >= MAX_PULSE_IDS)
    {
        return false;
    }
    list.PushBack(id);
    return true;
}

// Opens each loop at volume 0, to be faded in when needed. Handles are zeroed without being
// stopped, so running loops have to go through StopLoops first.
void CAssetPlayer::StartLoops()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    for (u32 i = 0; i < SPlayerSoundSet::LOOP_COUNT; ++i)
    {
        m_LoopInstances[i] = 0;
        const u32 id = m_Sounds.m_Loops[i];
        if (id != 0 && audio != nullptr)
        {
            m_LoopInstances[i] = audio->PlayLoopAtVolume(id, 0.0f);
        }
    }
}

void CAssetPlayer::StopLoops()
{
    for (u32& instance : m_LoopInstances)
    {
        StopPlayerSound(instance, 0);
        instance = 0;
    }
}

// A slot whose code stays the same keeps its instance and plays on without a break. A changed one
// is stopped, at once except for the run loop, and its successor starts silent. m_Sounds is
// replaced last because the loop compares against the old set.
void CAssetPlayer::TakeSoundSet(const SPlayerSoundSet& set, u32 runFadeMs)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    for (u32 i = 0; i < SPlayerSoundSet::LOOP_COUNT; ++i)
    {
        if (set.m_Loops[i] == m_Sounds.m_Loops[i])
        {
            continue;
        }
        StopPlayerSound(m_LoopInstances[i], i == SPlayerSoundSet::eLoopRun ? runFadeMs : 0);
        m_LoopInstances[i] = 0;
        if (set.m_Loops[i] != 0 && audio != nullptr)
        {
            m_LoopInstances[i] = audio->PlayLoopAtVolume(set.m_Loops[i], 0.0f);
        }
    }
    m_Sounds = set;
}

// The class id is checked before the cast, so null or an asset of another class gives null.
CAssetPlayer* AsPlayer(CAsset* asset)
{
    return asset != nullptr && asset->IsA(CAssetPlayer::CLASS_ID) ? static_cast<CAssetPlayer*>(asset) : nullptr;
}

} // namespace game
