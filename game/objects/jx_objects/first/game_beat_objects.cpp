/*
 * Drives four kinds of level objects from beats, pulses and contacts. A pulse flips a loop box,
 * which starts or stops its music layer and then reports to its bailer. When the bailer's counts
 * match, it locks its boxes at once but leaves its own body to be switched off in a later Update.
 * Platforms and burning spots look up a sixteen-step mask on a beat: the platform switches its
 * collision there, while the spot just lights up and lets Update kill the player. Init has to come
 * before beats and pulses, since it fills the textures and links they use.
 */
#include "jx_objects/first/game_beat_objects.h"

#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/record/game_asset_player.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include <algorithm>
#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBailer);
JX_REGISTER_ASSET_CLASS(CAssetLoop);
JX_REGISTER_ASSET_CLASS(CAssetPlatform);
JX_REGISTER_ASSET_CLASS(CAssetBurningSpot);

// The value has no meaning of its own. Reading the registration variables gives other code a
// reason to reference this object file, so a linker that drops unreferenced ones keeps the classes
// registered.
u32 LinkBeatObjectClasses()
{
    return s_RegisteredCAssetBailer ^ s_RegisteredCAssetLoop ^ s_RegisteredCAssetPlatform ^
           s_RegisteredCAssetBurningSpot;
}

namespace
{

constexpr u32 kDiffuseTexture = KCRC32::Hash("DiffuseTexture");

// The step of the bar the level's beat counter is on.
u32 CurrentStep()
{
    CBeatClock* clock = RunningLevelClock();
    // The counter runs on over many bars and the mask folds it into 0 to 15, so a count of 18 is
    // step 2. With no running clock the step is 0.
    return clock != nullptr ? u32(clock->GetBeatCounter()) & 15u : 0u;
}

// Pausing goes by id, visibility by the effect's root node, so an effect that cannot be found is
// still asked to pause or resume and just skips the visibility change.
void ShowEffect(u32 id, bool on)
{
    PauseObjectEffect(id, !on);
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id);
    if (effect != nullptr && effect->GetRoot() != nullptr)
    {
        effect->GetRoot()->SetVisible(on, true);
    }
}

} // namespace

// ---- bailer -------------------------------------------------------------------------

CAssetBailer::CAssetBailer()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
    m_Loops.Reset(1, kMaxLoops);
}

void CAssetBailer::Init()
{
    CAssetRhythmic::Init();
    // Kept in a byte like the counters it is compared with, so the setting has to stay within 0 to
    // 255.
    m_GoodNotesNeeded = u8(GetSettingInt(KCRC32StringNoCase("nb_good_notes_needed"), 1));
    PlayOnLayer0(*this, IDLE, false);
    CComponentActor* actor = GetActor();
    if (actor == nullptr)
    {
        return;
    }
    if (Kavu::CNode* root = actor->GetModelRoot())
    {
        root->GetLocalTransformer().SetScale(CKVector3(1.25f, 1.25f, 1.25f));
        // The scale was written straight into the transformer, so the node must be told that its
        // matrix is out of date.
        root->SetTransformDirty();
    }
    actor->SetOffset(CKVector3(0.0f, 0.0f, 0.5f));
}

bool CAssetBailer::AddLoop(CAssetLoop* loop)
{
    return loop != nullptr && m_Loops.PushBack(loop) != nullptr;
}

// Opens on an exact match of both counts, whichever report brings it about. With two good notes
// needed: good on, bad on, good on leaves 2 good and 1 bad, still closed; switching the bad box
// off makes it 2 and 0, and that off report opens the bailer.
void CAssetBailer::ReportNote(bool switchedOn, bool good)
{
    // Culling may have the body off while the loops still switch: only the
    // opening ends the counting.
    if (IsOpening())
    {
        return;
    }
    u8& count = good ? m_GoodNotesOn : m_BadNotesOn;
    if (switchedOn)
    {
        ++count;
        PlayOnLayer0(*this, good ? YES : NO, false);
    }
    else if (count > 0)
    {
        // The test above keeps an off report at zero from wrapping the byte to 255.
        --count;
    }
    // Equality, not "at least": three good boxes on where two are needed keep the bailer closed
    // until one is switched off.
    if (m_GoodNotesOn != m_GoodNotesNeeded || m_BadNotesOn != 0)
    {
        return;
    }
    // From here on IsOpening is true and further reports are dropped; Update turns the request
    // into the opened state.
    m_OpenRequest = true;
    for (CAssetLoop* loop : m_Loops)
    {
        if (loop != nullptr)
        {
            loop->Lock();
        }
    }
    PlayOnLayer0(*this, BACK, false);
}

// The call that opens the bailer also takes it off the update list, so afterwards the return to
// IDLE no longer competes with OnBeat for layer 0.
void CAssetBailer::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_OpenRequest)
    {
        m_OpenRequest = false;
        EnableObjectBody(*this, false);
        m_Opened = true;
        LeaveUpdateList(*this);
    }
    if (HasLayer0(*this) && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, IDLE, false);
    }
}

void CAssetBailer::OnBeat(u32 step)
{
    (void)step;
    // Waits for the clip already on the layer, such as BACK from the opening, so the headbang
    // starts on a beat and does not cut it short.
    if (m_Opened && HasLayer0(*this) && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, HEADBANG, true);
    }
}

bool CAssetBailer::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    // Just the start of a contact rejects the player; a lasting one must not launch him again and
    // again.
    if (player == nullptr || contact.m_Kind != eContactBegin)
    {
        return true;
    }
    StopLayer0(*this);
    PlayOnLayer0(*this, REJECT, false);
    // Both speeds are constants, so the throw is the same from whichever side he touches the body.
    player->Launch(kRejectSpeedX, kRejectSpeedZ);
    return true;
}

void CAssetBailer::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    // An opened bailer is shown again but gets neither its body nor its updates back, so the way
    // stays free.
    if (m_Opened)
    {
        return;
    }
    EnableObjectBody(*this, true);
    JoinUpdateList(*this);
}

// The note counts and a pending request are left alone, so an opening asked for while disabled is
// carried out by the first Update after Enable.
void CAssetBailer::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, false);
    LeaveUpdateList(*this);
}

// ---- loop box -----------------------------------------------------------------------

CAssetLoop::CAssetLoop()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, false);
}

void CAssetLoop::Init()
{
    CAssetPulse::Init();
    // This class reacts to pulses and has no OnBeat of its own, so it gives up its place on the
    // beats.
    LeaveBeats(*this);
    for (u32 i = 0; i < LOOK_COUNT; ++i)
    {
        m_Textures[i] = TakeTexture(kLookTextures[i]);
    }
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    // Negative settings are raised to 0 before the cast; -1 would otherwise become a fade of over
    // four billion milliseconds.
    m_FadeInMs = u32(std::max(0, GetSettingInt(KCRC32StringNoCase("fade_in"), 0)));
    m_FadeOutMs = u32(std::max(0, GetSettingInt(KCRC32StringNoCase("fade_out"), 0)));
    // A null result is allowed: the box then still switches its music but reports to nobody and is
    // locked by nobody.
    m_Bailer = FindAssetAs<CAssetBailer>(GetSettingId(KCRC32StringNoCase("bailer"), 0));
    m_Good = GetSettingBool(KCRC32StringNoCase("is_good"), false);
    if (m_Bailer != nullptr)
    {
        m_Bailer->AddLoop(this);
    }
    m_Volume = GetSettingFloat(KCRC32StringNoCase("volume"), 1.0f);
    PlayOnLayer0(*this, OFF, true);
    // Filled in the order of kParts, so index 0 is the box part that Start shows alone.
    for (u32 i = 0; i < 3; ++i)
    {
        m_Materials[i].FindByEntity(GetActor(), kParts[i]);
    }
}

void CAssetLoop::Start()
{
    // Only the box: the other parts keep their authored look until a pulse.
    ShowLook(eLookOff, 1);
}

// Parts are counted from the front of kParts: 1 means the box alone, 3 all of them. The look
// indexes both the textures and their names, so ELook and kLookTextures must keep the same order.
void CAssetLoop::ShowLook(ELook look, u32 parts)
{
    for (u32 i = 0; i < parts && i < 3; ++i)
    {
        m_Materials[i].Show(m_Textures[look], kLookTextures[look]);
    }
}

void CAssetLoop::OnPulse()
{
    if (!m_Pulsable)
    {
        return;
    }
    m_On = !m_On;
    ELook look = eLookOff;
    StopLayer0(*this);
    if (m_On)
    {
        StartMusicLayer(m_SoundCode, m_FadeInMs, m_Volume);
        PlayOnLayer0(*this, m_Good ? ON : BAD, true);
        look = m_Good ? eLookGood : eLookBad;
    }
    else
    {
        StopMusicLayer(m_SoundCode, m_FadeOutMs);
        PlayOnLayer0(*this, OFF, true);
    }
    ShowLook(look, 3);
    if (m_Bailer != nullptr)
    {
        // Reported last because this very pulse may complete the bailer's count. ReportNote then
        // calls Lock on this box, and the locked look has to land after the one set above.
        m_Bailer->ReportNote(m_On, m_Good);
    }
}

void CAssetLoop::Lock()
{
    // m_On keeps its value, so the box still tells whether its layer was playing when it was
    // locked.
    m_Pulsable = false;
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    StopLayer0(*this);
    PlayOnLayer0(*this, LOCKED, true);
    ShowLook(eLookLocked, 3);
}

void CAssetLoop::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, true);
    ResumeLayer0(*this);
    // A locked box joins as well; m_Pulsable makes its OnPulse return at once.
    JoinPulses(*this);
}

// The music layer is not stopped here, so culling a box that is on does not silence it.
void CAssetLoop::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, false);
    PauseLayer0(*this);
    LeavePulses(*this);
}

// ---- beat platform ------------------------------------------------------------------

CAssetPlatform::CAssetPlatform()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, true);
}

CAssetPlatform::~CAssetPlatform()
{
    // Init created this instance through the particle manager, so it has to be stopped here when
    // the platform goes.
    StopObjectEffect(m_Effect);
}

void CAssetPlatform::Init()
{
    CAssetRhythmic::Init();
    Kavu::CParticleSystemManager* effects = Kavu::CParticleSystemManager::GetInstance();
    if (effects != nullptr)
    {
        m_Effect = effects->CreateInstanceByKey(Kavu::CParticleSystemManager::KeyOf("plateform_alt"));
    }
    CComponentActor* actor = GetActor();
    if (actor != nullptr)
    {
        actor->SetEntityFlags(kEffectRenderFlag);
    }
    Kavu::CNode* anchor = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase("dummy_fx")) : nullptr;
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_Effect);
    // Without the anchor node or the effect's root, the effect stays where it was created and its
    // emission is not set.
    if (anchor != nullptr && effect != nullptr && effect->GetRoot() != nullptr)
    {
        effect->GetRoot()->SetParent(anchor, false);
        SetObjectEffectEmission(m_Effect, 1.0f);
        effects->AddInstanceFlags(m_Effect, kEffectRenderFlag);
    }
    m_Material.FindFirst(actor);
    m_TextureOn = TakeTexture(kOn);
    m_TextureOff = TakeTexture(kOff);
}

void CAssetPlatform::Start()
{
    // Sets the look of step 0 alone; the body follows with Enable or the first beat.
    Show(m_BeatMask[0]);
}

bool CAssetPlatform::IsSolid() const
{
    const CComponentPhysic* physic = GetPhysic();
    return physic != nullptr && physic->IsEnabled();
}

void CAssetPlatform::Show(bool on)
{
    m_Material.Show(on ? m_TextureOn : m_TextureOff, on ? kOn : kOff);
}

void CAssetPlatform::SetBody(bool on)
{
    CComponentPhysic* physic = GetPhysic();
    // Acts on a change only, so a run of steps with the same mask value does not enable the body
    // again at each beat.
    if (physic != nullptr && physic->IsEnabled() != on)
    {
        physic->SetEnabled(on);
    }
}

void CAssetPlatform::OnBeat(u32 step)
{
    const bool on = m_BeatMask[step & 15u];
    SetBody(on);
    Show(on);
}

f32 CAssetPlatform::RotationAngle(const CKQuaternion& rotation)
{
    // Without the clamp a w of 1.0000001 would make acos return NaN, which differs from 0, and
    // PushOutZ would take an unrotated platform for a rotated one.
    return 2.0f * std::acos(std::clamp(rotation.w, -1.0f, 1.0f));
}

// With the platform at z 10 and dx within reach, a player at 10.5 has dz 0.5 and is put at 11.275;
// at 9.5 dz is -0.5, below kBelow, and he is put at 8.725. There is no lower limit on dz, as
// OnCollision asks only for a player in contact.
bool CAssetPlatform::PushOutZ(const CKVector3& platform, const CKQuaternion& rotation, const CKVector3& player, f32* z)
{
    if (RotationAngle(rotation) != 0.0f)
    {
        return false;
    }
    const f32 dz = player.z - platform.z;
    const f32 dx = player.x - platform.x;
    // The negated form also sends a NaN coordinate out here.
    if (!(dz < kReachZ && std::fabs(dx) < kReachX))
    {
        return false;
    }
    *z = dz < kBelow ? platform.z - kPushOut : platform.z + kPushOut;
    return true;
}

bool CAssetPlatform::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return true;
    }
    // The rotation is read from the world matrix, which must be brought up to date first.
    GetNode().UpdateWorldMatrix();
    CKQuaternion rotation;
    rotation.FromMatrix4x3(GetNode().GetWorldMatrix());
    const CKVector3 at = player->GetWorldPosition();
    f32 z = 0.0f;
    if (PushOutZ(GetWorldPosition(), rotation, at, &z))
    {
        // Moves him in z alone; x, y and his velocity stay. The contact's kind is not tested, so
        // this applies to each contact reported with the player.
        player->SetPosition(CKVector3(at.x, at.y, z));
    }
    return true;
}

void CAssetPlatform::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    ShowEffect(m_Effect, true);
    JoinUpdateList(*this);
    // Takes the step that is running now, so a platform coming into view mid-bar need not wait for
    // the next beat to look right.
    const bool on = m_BeatMask[CurrentStep()];
    // Disable leaves the body off, so after it there is only something to do when the step is on.
    if (on)
    {
        SetBody(true);
    }
    Show(on);
    JoinBeats(*this);
}

void CAssetPlatform::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    ShowEffect(m_Effect, false);
    SetBody(false);
    LeaveBeats(*this);
    LeaveUpdateList(*this);
}

void CAssetPlatform::Pause()
{
    PauseObjectEffect(m_Effect, true);
}

void CAssetPlatform::Resume()
{
    PauseObjectEffect(m_Effect, false);
}

// ---- burning spot -------------------------------------------------------------------

CAssetBurningSpot::CAssetBurningSpot()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, true);
}

void CAssetBurningSpot::Init()
{
    CAssetRhythmic::Init();
    m_TextureOff = TakeTexture(kOff);
    m_TextureMiddle = TakeTexture(kMiddle);
    m_TextureOn = TakeTexture(kOn);
    if (CComponentActor* actor = GetActor())
    {
        actor->SetEntityFlags(kEntityRenderFlag);
    }
    m_Lit = false;
}

void CAssetBurningSpot::Start()
{
    Show(m_TextureOff, kOff);
}

void CAssetBurningSpot::Show(const Kavu::TTextureHandle& texture, const char* name)
{
    // Keeps the pointer, not a copy, so the name must outlive the spot; the callers pass the
    // class's constants.
    m_Shown = name;
    if (CComponentActor* actor = GetActor())
    {
        actor->SetMeshTextureHandle(0, kDiffuseTexture, texture);
    }
}

// With steps 4 and 6 in the mask: step 3 starts the warm-up, 4 lights the spot, 5 puts it out and
// at once starts the warm-up for 6.
void CAssetBurningSpot::OnBeat(u32 step)
{
    step &= 15u;
    if (m_BeatMask[step] && !m_Lit)
    {
        m_Lit = true;
        Show(m_TextureOn, kOn);
    }
    else if (!m_BeatMask[step] && m_Lit)
    {
        m_Lit = false;
        Show(m_TextureOff, kOff);
    }
    // The mask wraps the bar, so step 15 warms up for step 0.
    const u32 next = (step + 1) & 15u;
    if (!m_Lit && m_BeatMask[next])
    {
        m_WarmUpMs = 0;
        m_Warming = true;
    }
}

void CAssetBurningSpot::Update(u32 dtMs)
{
    // Tested per update and not on entry, so it catches both a player walking onto a lit spot and
    // a spot lighting up under him. Clearing the flag afterwards gives one kill per entry.
    if (m_PlayerInside && m_Lit)
    {
        if (CAssetPlayer* player = LevelPlayer())
        {
            player->KillPlayer();
        }
        m_PlayerInside = false;
    }
    if (!m_Warming)
    {
        return;
    }
    m_WarmUpMs += dtMs;
    // With updates of 16 ms the eighth reaches 128 and the ninth 144, so the warning shows on the
    // ninth.
    if (m_WarmUpMs > kWarmUpMs)
    {
        m_Warming = false;
        Show(m_TextureMiddle, kMiddle);
    }
}

void CAssetBurningSpot::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = true;
    }
}

void CAssetBurningSpot::OnTriggerExit(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = false;
    }
}

// The look is not refreshed here as the platform does it; the next OnBeat compares m_Lit with the
// mask and corrects it.
void CAssetBurningSpot::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, true);
    JoinBeats(*this);
    JoinUpdateList(*this);
}

void CAssetBurningSpot::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectParts(*this, false);
    LeaveBeats(*this);
    LeaveUpdateList(*this);
}

} // namespace game
