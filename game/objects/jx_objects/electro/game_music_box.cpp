/*
 * Counts collected notes into a box and then plays out a timed finale. A note's trigger looks its
 * box up by id and calls AddNote; the fourth note sets m_Pulsable, and the next pulse makes
 * OnPulse start the boom and the level's music transition. From there Update carries the box on
 * with the flags m_TransitionPending, m_WavePending and m_WavePlaying, the end of one stage
 * leading to the next. While the wave plays, the level's m_MusicBoxNote points to the box.
 */
#include "jx_objects/electro/game_music_box.h"

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/render/game_renderer.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/scene/kavu_node.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetMusicBoxNote);
JX_REGISTER_ASSET_CLASS(CAssetMusicNote);

u32 LinkMusicBoxClasses()
{
    // Reads both registration variables, so that a call from elsewhere ties this object file and
    // its registrations into a link from a static library.
    return s_RegisteredCAssetMusicBoxNote ^ s_RegisteredCAssetMusicNote;
}

namespace
{

constexpr f32 kBoxLightColour[4] = {1.0f, 0.78125f, 0.1953125f, 0.7f};
constexpr u8 kOnNextBeat[4] = {255, 255, 255, 255};

u32 LevelBeatPositionMs()
{
    const CBeatClock* clock = RunningLevelClock();
    return clock != nullptr ? clock->GetBeatPosition() : 0;
}

u32 LevelClockMs()
{
    const CBeatClock* clock = RunningLevelClock();
    return clock != nullptr ? u32(clock->GetClockMs()) : 0;
}

s32 AnimationLength(const CAsset& asset, u32 animation)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->GetAnimationLength(animation) : 0;
}

void PlaySfx(u32 code)
{
    GetPlayerActionHost().PlaySound(code, 1.0f);
}

} // namespace

// A position of 2500 ms in an 800 ms animation gives 100, since three whole loops take 2400. The
// test keeps out a division by zero and a negative length, which the cast would turn into a huge
// one.
u32 PhaseInAnimation(u32 positionMs, s32 lengthMs)
{
    return lengthMs > 0 ? positionMs % u32(lengthMs) : 0;
}

// ---- music box ------------------------------------------------------------------------

CAssetMusicBoxNote::CAssetMusicBoxNote()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, true);
}

CAssetMusicBoxNote::~CAssetMusicBoxNote()
{
    CLevel* level = CLevel::GetInstance();
    // Cleared only while it still names this box, as another box may have taken the pointer over
    // since.
    if (level != nullptr && level->m_MusicBoxNote == this)
    {
        level->m_MusicBoxNote = nullptr;
    }
    if (m_Light != nullptr)
    {
        m_Light->Destroy();
        m_Light = nullptr;
    }
}

void CAssetMusicBoxNote::Init()
{
    CAssetPulse::Init();
    LeaveBeats(*this);
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    Play(FRAMES[0], false, 1.0f, 0);
    CRenderer* renderer = CRenderer::GetInstance();
    CShadow2DLightManager* lights = renderer != nullptr ? renderer->GetLightManagerA() : nullptr;
    // The null test keeps a repeated Init from making a second light and losing the first.
    if (lights != nullptr && m_Light == nullptr)
    {
        const CKVector3 at = GetWorldPosition();
        m_Light = new CShadow2DPointLight(lights, LIGHT_RAYS, kBoxLightColour, LIGHT_RADIUS, at.x, at.z);
    }
    SwitchLight(false);
    m_ActivateList.Resolve(*this, KCRC32StringNoCase("activable_asset"));
    m_DeactivateList.Resolve(*this, KCRC32StringNoCase("deactivate_list"));
    m_MusicCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    m_TransitionCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx_trans"));
    // Enable joins the pulses, but they have no effect until AddNote sets this at the fourth note.
    m_Pulsable = false;
}

// The extents come from the light's reach with the manager's scale divided out: a radius of 30 at
// a scale of 1.5 gives 20. A scale of 0 or less counts as 1, which avoids dividing by zero;
// without a light the extents stay as they were.
void CAssetMusicBoxNote::ComputeBounds()
{
    if (m_Light == nullptr)
    {
        return;
    }
    CShadow2DLightManager* lights = m_Light->GetManager();
    const f32 scale = lights != nullptr && lights->GetRadiusScale() > 0.0f ? lights->GetRadiusScale() : 1.0f;
    const f32 r = m_Light->GetRadius() / scale;
    m_BoxHalfExtents = CKVector3(r, 1.0f, r);
}

void CAssetMusicBoxNote::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    SwitchLight(false);
    LeaveUpdateList(*this);
    // OnPulse leaves the pulses itself when it sets m_Done, so leaving is skipped here.
    if (!m_Done)
    {
        LeavePulses(*this);
    }
}

void CAssetMusicBoxNote::Enable(u32 cullCategory)
{
    (void)cullCategory;
    // From its pulse on the box is spent: a later Enable neither shows it nor puts it back on the
    // update and pulse lists.
    if (m_Done)
    {
        return;
    }
    ShowObjectModel(*this, true);
    SwitchLight(true);
    JoinUpdateList(*this);
    JoinPulses(*this);
}

void CAssetMusicBoxNote::Pause()
{
    PauseLayer0(*this);
    PauseObjectEffect(m_Effect, true);
}

void CAssetMusicBoxNote::Resume()
{
    ResumeLayer0(*this);
    PauseObjectEffect(m_Effect, false);
}

// The count is raised first, so it indexes the next frame while the count minus 1 indexes the
// sound: the third note plays NOTE_SOUNDS[2] and shows FRAMES[3]. The fourth plays NOTE_SOUNDS[3]
// and has to go to FULL, because FRAMES ends at index 3.
void CAssetMusicBoxNote::AddNote()
{
    if (m_NotesCollected >= NOTE_COUNT)
    {
        return;
    }
    ++m_NotesCollected;
    PlaySfx(NOTE_SOUNDS[m_NotesCollected - 1]);
    if (m_NotesCollected < NOTE_COUNT)
    {
        Play(FRAMES[m_NotesCollected], false, 1.0f, 0);
        return;
    }
    Play(FULL, true, 1.0f, s32(PhaseInAnimation(LevelBeatPositionMs(), AnimationLength(*this, FULL))));
    m_Pulsable = true;
    if (auto* indicator = AssetAs<CAssetActivableIndicator>(m_Indicator))
    {
        indicator->StartLoop();
    }
}

f32 CAssetMusicBoxNote::GetWaveX() const
{
    const CComponentActor* actor = GetActor();
    Kavu::CNode* node = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(WAVE_NODE)) : nullptr;
    if (node == nullptr)
    {
        return 0.0f;
    }
    // The animation writes the node's transformers, not its position.
    node->SetTransformDirty();
    node->UpdateLocalMatrix();
    return node->GetLocalMatrix().GetTranslation().x;
}

void CAssetMusicBoxNote::OnPulse()
{
    if (!m_Pulsable || m_Done)
    {
        return;
    }
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    m_Done = true;
    // Makes Update wait for the boom to end, and keeps it from setting the level clock's time on
    // layer 0 meanwhile.
    m_TransitionPending = true;
    Play(BOOM, false, BOOM_SPEED, 0);
    if (CLevel* level = CLevel::GetInstance())
    {
        LevelStartTransition(*level, m_MusicCode, 0, m_TransitionCode, kOnNextBeat);
    }
    m_Pulsable = false;
    LeavePulses(*this);
}

void CAssetMusicBoxNote::Update(u32 dtMs)
{
    // BOOM plays without looping, so the finished layer marks its end. The wave timer starts in
    // this same call and must exceed 600: at 16 ms a frame, 37 updates reach 592 and the 38th, at
    // 608, starts the wave.
    if (m_TransitionPending && IsLayer0Finished(*this))
    {
        StartEffect();
        m_TransitionPending = false;
        ShowObjectModel(*this, false);
        SwitchLight(false);
        m_WavePending = true;
        m_WaveTimer = 0;
    }
    if (m_WavePending)
    {
        m_WaveTimer += dtMs;
        if (m_WaveTimer > WAVE_DELAY_MS)
        {
            m_WavePending = false;
            StartWave();
        }
    }
    CLevel* level = CLevel::GetInstance();
    if (m_WavePlaying)
    {
        // Returning here keeps the clock time set below from overwriting the wave's own progress.
        if (!IsLayer0Finished(*this))
        {
            return;
        }
        m_WavePlaying = false;
        if (level != nullptr && level->m_MusicBoxNote == this)
        {
            level->m_MusicBoxNote = nullptr;
        }
    }
    if (!m_TransitionPending && HasLayer0(*this))
    {
        GetActor()->SetAnimationTime(0, s32(LevelClockMs()));
    }
}

void CAssetMusicBoxNote::StartEffect()
{
    IParticleInstances* instances = GetParticleInstances();
    if (instances == nullptr)
    {
        return;
    }
    Kavu::CNode* root = nullptr;
    m_Effect = instances->CreateInstance(EFFECT, CKVector3(0.0f, 0.0f, 0.0f), &root);
    if (root == nullptr)
    {
        return;
    }
    root->SetPosition(GetWorldPosition() + CKVector3(0.0f, 0.0f, 0.5f));
    CKQuaternion quarter;
    quarter.SetAxisAngle(CKVector3(1.0f, 0.0f, 0.0f), 1.5707964f);
    root->GetLocalTransformer().SetRotation(quarter);
    root->SetTransformDirty();
}

// The flash, the list switching and the door sound do not depend on a camera. Without a scene
// camera the shockwave and the wave animation are left out, m_WavePlaying stays false and the
// level is not pointed at this box.
void CAssetMusicBoxNote::StartWave()
{
    CLevelServices* services = GetLevelServices();
    services->FlashScreen(false);
    m_ActivateList.ForEach<CAssetActivable>([](CAssetActivable& a) { a.Activate(); });
    m_DeactivateList.ForEach<CAssetActivable>([](CAssetActivable& a) { a.Deactivate(); });
    PlaySfx(DOOR_SOUND);
    if (!services->HasSceneCamera())
    {
        return;
    }
    services->StartShockwave(GetWorldPosition(), SHOCKWAVE[0], SHOCKWAVE[1], SHOCKWAVE[2]);
    Play(WAVE, false, 1.0f, 0);
    m_WavePlaying = true;
    if (CLevel* level = CLevel::GetInstance())
    {
        level->m_MusicBoxNote = this;
    }
}

void CAssetMusicBoxNote::SwitchLight(bool on)
{
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(on);
    }
}

void CAssetMusicBoxNote::Play(u32 animation, bool loop, f32 speed, s32 startMs)
{
    if (HasLayer0(*this))
    {
        GetActor()->PlayAnimation(0, animation, loop, speed, startMs);
    }
}

// ---- music note -----------------------------------------------------------------------

CAssetMusicNote::CAssetMusicNote()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, false);
}

void CAssetMusicNote::Init()
{
    CAssetRhythmic::Init();
    LeaveBeats(*this);
    m_MusicBox = GetSettingId(KCRC32StringNoCase("music_box_note"), 0);
    PlayOnLayer0(*this, SCALE, true);
}

void CAssetMusicNote::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Collected)
    {
        return;
    }
    JoinBeats(*this);
    ShowObjectModel(*this, true);
    // Disable stopped the layer, so SCALE starts again at the point it would have reached: at beat
    // position 1300 a 500 ms animation starts at 300.
    PlayOnLayer0(*this, SCALE, true, s32(PhaseInAnimation(LevelBeatPositionMs(), AnimationLength(*this, SCALE))));
}

void CAssetMusicNote::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveBeats(*this);
    StopLayer0(*this);
    ShowObjectModel(*this, false);
}

// m_Collected turns later contacts away, so a note counts once even though its trigger is left on.
// The note is used up even when its id finds no box.
void CAssetMusicNote::OnTriggerEnter(CContactInfo& contact)
{
    if (m_Collected || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    m_Collected = true;
    if (CAssetMusicBoxNote* box = FindAssetAs<CAssetMusicBoxNote>(m_MusicBox))
    {
        box->AddNote();
    }
    ShowObjectModel(*this, false);
    LeaveBeats(*this);
}

} // namespace game
