/*
 * A stage speaker sends waves on chosen beats while a guitarist accompanies it. On a marked beat
 * the speaker creates a wave, launches it and asks the guitarist for a chord. The wave then moves
 * itself toward negative x until its run is used up, and flags the player as long as the two
 * overlap. The guitarist's stunned state links them: once a dashing player hits its glasses, the
 * speaker sends no more waves. Launch has to follow creation directly, because the wave's
 * PreUpdate works from the start, end and speed set there.
 */
#include "jx_objects/club_rock/game_club_rock_objects.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_app/physics/game_box2d.h"

#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetRockPropulsor);
JX_REGISTER_ASSET_CLASS(CAssetRockPropulsorTrigger);
JX_REGISTER_ASSET_CLASS(CAssetRockPropulsorGuitarist);

u32 LinkPropulsorObjectClasses()
{
    return s_RegisteredCAssetRockPropulsor ^ s_RegisteredCAssetRockPropulsorTrigger ^
           s_RegisteredCAssetRockPropulsorGuitarist;
}

namespace
{

// The wave effect's name (its key is the CRC-32 of it).
constexpr const char* kPropulsorWaveEffect = "rockwave_fx_ioeckgaiocea";
// Changing the name without changing EFFECT_KEY stops the build here, so the two cannot drift
// apart.
static_assert(KCRC32::Hash(kPropulsorWaveEffect) == CAssetRockPropulsorTrigger::EFFECT_KEY, "wave effect key");
constexpr f32 kPropulsorEndEpsilon = 0.00001f;
constexpr f32 kPropulsorBoundsReach = 100.0f;

// A layer the model does not have is skipped, so callers may ask for layer 1 on a model with a
// single layer.
void PropulsorPlay(CAsset& asset, u32 layer, u32 nameHash, bool loop)
{
    CComponentActor* actor = asset.GetActor();
    if (actor != nullptr && layer < actor->GetLayerCount())
    {
        actor->PlayAnimation(layer, nameHash, loop, 1.0f, 0);
    }
}

// An absent actor or layer counts as finished, so a caller that cares whether the layer exists has
// to test that itself.
bool PropulsorLayerFinished(const CAsset& asset, u32 layer)
{
    const CComponentActor* actor = asset.GetActor();
    return actor == nullptr || layer >= actor->GetLayerCount() || actor->IsAnimationFinished(layer);
}

void PropulsorPauseLayers(CAsset& asset, bool paused)
{
    CComponentActor* actor = asset.GetActor();
    for (u32 layer = 0; actor != nullptr && layer < 2 && layer < actor->GetLayerCount(); ++layer)
    {
        paused ? actor->PauseAnimation(layer) : actor->ResumeAnimation(layer);
    }
}

} // namespace

// ---- propulsor ------------------------------------------------------------------------

CAssetRockPropulsor::CAssetRockPropulsor()
{
    m_NeverCulled = false;
    // The speaker works from OnBeat alone and needs no update each frame.
    m_OnUpdateList = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
    m_RefreshBoundsBeforeCulling = true;
}

void CAssetRockPropulsor::Init()
{
    CAssetRhythmic::Init();
    m_Guitarist = FindAssetAs<CAssetRockPropulsorGuitarist>(GetSettingId(KCRC32StringNoCase("guitarist"), 0));
    // The id picks both the wave's height and the chord: 1 gives the upper start and the first
    // chord, 2 the lower start and the second chord. Other ids start low and play no chord.
    m_SpeakerId = u8(GetSettingInt(KCRC32StringNoCase("id_speaker"), 1));
}

void CAssetRockPropulsor::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // Off the beat list the speaker starts no new waves; those already launched are assets of
    // their own and move by themselves.
    LeaveBeats(*this);
}

void CAssetRockPropulsor::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinBeats(*this);
}

void CAssetRockPropulsor::ComputeBounds()
{
    // The bounds are stretched 100 units toward negative x, the way the waves travel. Clearing the
    // flag withdraws the refresh request made in the constructor.
    m_Bounds.AddPoint(GetWorldPosition() - CKVector3(kPropulsorBoundsReach, 0.0f, 0.0f));
    m_RefreshBoundsBeforeCulling = false;
}

// A speaker at (10, 0, 2) with id 1 starts its wave at (11.3, 0, 3.2); with another id the wave
// starts at z 2.35.
CKVector3 CAssetRockPropulsor::WaveStart()
{
    const CKVector3 p = GetWorldPosition();
    return CKVector3(p.x + 1.3f, p.y, p.z + (m_SpeakerId == 1 ? 1.2f : 0.35f));
}

void CAssetRockPropulsor::OnBeat(u32 step)
{
    // The range test has to come first because step indexes m_BeatMask. A stunned guitarist
    // silences the speaker, while having no guitarist at all does not.
    if (step >= 16 || !m_BeatMask[step] || (m_Guitarist != nullptr && m_Guitarist->IsStunned()))
    {
        return;
    }
    CAssetManager* manager = ObjectAssetManager();
    CAsset* created = manager != nullptr
                          ? manager->CreateAsset(WAVE_CLASS, WaveStart(), CKQuaternion(0.0f, 0.0f, 0.0f, 1.0f), true)
                          : nullptr;
    // This holds the newest wave only and becomes null when creation fails; earlier waves carry on
    // without being tracked here.
    m_LastWave = AssetAs<CAssetRockPropulsorTrigger>(created);
    if (m_LastWave != nullptr)
    {
        m_LastWave->Launch();
    }
    // Without its guitarist the speaker still sends its wave, unaccompanied.
    if (m_Guitarist != nullptr)
    {
        m_Guitarist->PlayChord(m_SpeakerId);
    }
}

// ---- wave -----------------------------------------------------------------------------

CAssetRockPropulsorTrigger::CAssetRockPropulsorTrigger()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_OnUpdateList = true;
}

CAssetRockPropulsorTrigger::~CAssetRockPropulsorTrigger()
{
    StopObjectEffect(m_EffectId);
}

void CAssetRockPropulsorTrigger::Launch()
{
    // The wave has just been placed, so its world matrix is refreshed before the start point is
    // read from it.
    GetNode().UpdateWorldMatrix();
    m_Start = GetNode().GetWorldPosition();
    const f32 length = GetSettingFloat(LENGTH_KEY, DEFAULT_LENGTH);
    // The run goes straight along x: a start at x 11.3 with a length of 10 ends at x 1.3.
    m_End = m_Start - CKVector3(length, 0.0f, 0.0f);
    m_Speed = GetSettingFloat(KCRC32StringNoCase("speed"), DEFAULT_SPEED);
    if (IParticleInstances* instances = GetParticleInstances())
    {
        Kavu::CNode* root = nullptr;
        m_EffectId = instances->CreateInstance(kPropulsorWaveEffect, CKVector3(0.0f, 0.0f, 0.0f), &root);
        if (root != nullptr)
        {
            // Parented to the wave's node, the effect travels with it; the position set next is an
            // offset from that node.
            root->SetParent(&GetNode(), false);
            root->SetPosition(CKVector3(0.0f, 0.0f, 1.65f));
            root->SetTransformDirty();
        }
    }
    ShowObjectModel(*this, false);
}

// PreUpdate can ask for destruction on several frames while the wave still exists; the flag lets
// only the first request through to the manager.
void CAssetRockPropulsorTrigger::RequestDestroy()
{
    if (m_DestroyRequested)
    {
        return;
    }
    m_DestroyRequested = true;
    if (CAssetManager* manager = ObjectAssetManager())
    {
        manager->RequestDestroy(this);
    }
}

void CAssetRockPropulsorTrigger::PreUpdate(u32 dtMs)
{
    if (m_PlayerInside)
    {
        if (CAssetPlayer* player = LevelPlayer())
        {
            // Set again on every frame of overlap, since the enter and exit callbacks only record
            // whether the player is inside.
            player->m_InPropulsor = true;
        }
    }
    const CKVector3 run = m_End - m_Start;
    // The tests below are written as negated comparisons so that a NaN length or speed also ends
    // the wave.
    const f32 runLength = run.Length();
    // A run of no length has no direction and a wave without speed never
    // arrives: either ends at once.
    if (!(runLength > kPropulsorEndEpsilon) || !(m_Speed > 0.0f))
    {
        RequestDestroy();
        return;
    }
    GetNode().UpdateWorldMatrix();
    const CKVector3 local = GetLocalPosition();
    // Height is dropped here and HEIGHT is added back when the position is set, so it does not
    // build up from frame to frame.
    const CKVector3 q(local.x, 0.0f, local.z);
    // A wave resting at its end stops its effect and stays put. The id is zeroed so that later
    // calls do not refer to the stopped effect.
    if ((m_End - q).Length() <= kPropulsorEndEpsilon)
    {
        StopObjectEffect(m_EffectId);
        m_EffectId = 0;
        return;
    }
    // Dividing by runLength turns run into a direction. With a run of (-10, 0, 0), speed 5 and 20
    // ms, the factor is 0.01 and the step is -0.1 along x.
    const CKVector3 step = run * (m_Speed * f32(dtMs) * 0.001f / runLength);
    const CKVector3 next(q.x + step.x, step.y, q.z + step.z);
    // Distance is measured from the start, so a long frame that jumps past the end is caught too.
    // The wave still takes this last step.
    if ((next - m_Start).Length() >= runLength)
    {
        RequestDestroy();
    }
    SetPosition(next + CKVector3(0.0f, HEIGHT, 0.0f));
    m_TriggerPositionDirty = true;
}

void CAssetRockPropulsorTrigger::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = true;
    }
}

void CAssetRockPropulsorTrigger::OnTriggerExit(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = false;
    }
}

void CAssetRockPropulsorTrigger::Pause()
{
    if (!m_Culled)
    {
        PauseObjectEffect(m_EffectId, true);
    }
}

void CAssetRockPropulsorTrigger::Resume()
{
    if (!m_Culled)
    {
        PauseObjectEffect(m_EffectId, false);
    }
}

// ---- guitarist ------------------------------------------------------------------------

CAssetRockPropulsorGuitarist::CAssetRockPropulsorGuitarist()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_StaticBody = true;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    m_NeverCulled = false;
    m_RefreshBoundsBeforeCulling = false;
}

bool CAssetRockPropulsorGuitarist::HasSecondLayer() const
{
    const CComponentActor* actor = GetActor();
    return actor != nullptr && actor->GetLayerCount() > 1;
}

void CAssetRockPropulsorGuitarist::Init()
{
    PropulsorPlay(*this, 0, IDLE, true);
    PropulsorPlay(*this, 1, SECOND_IDLE, true);
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, 5.0f, 0.0f));
    }
    const CComponentPhysic* physic = GetPhysic();
    // Without a glasses body the guitarist cannot be stunned, because OnCollision accepts hits on
    // that body only.
    m_Lunette = physic != nullptr ? physic->FindBody(GLASSES) : nullptr;
}

// Neither animation loops; Update returns each layer to its idle once it has finished. An id other
// than 1 or 2 moves layer 0 alone.
void CAssetRockPropulsorGuitarist::PlayChord(u8 speaker)
{
    if (speaker == 1 || speaker == 2)
    {
        PropulsorPlay(*this, 1,
                      speaker == 1 ? CAssetRockPropulsor::CHORD_SPEAKER_1 : CAssetRockPropulsor::CHORD_SPEAKER_2,
                      false);
    }
    PropulsorPlay(*this, 0, CAssetRockPropulsor::PLAY, false);
}

// The glasses body is switched off here and not in OnCollision, as Box2D does not allow that
// change while the world is stepping. Testing it on each update also catches a body that has been
// switched on again.
void CAssetRockPropulsorGuitarist::Update(u32 dtMs)
{
    (void)dtMs;
    // Without glasses there is no body to switch off.
    if (m_Stunned && m_Lunette != nullptr && m_Lunette->m_Body != nullptr && IsBodyActive(m_Lunette->m_Body))
    {
        SetBodyActive(m_Lunette->m_Body, false);
    }
    if (PropulsorLayerFinished(*this, 0))
    {
        PropulsorPlay(*this, 0, m_Stunned ? STUNNED_IDLE : IDLE, true);
    }
    // A stunned guitarist is left alone on layer 1, where OnCollision has already started a
    // looping animation.
    if (HasSecondLayer() && PropulsorLayerFinished(*this, 1) && !m_Stunned)
    {
        PropulsorPlay(*this, 1, SECOND_IDLE, true);
    }
}

// The stun needs a dashing player, contact with the glasses body and a guitarist not yet stunned,
// so the sound and fade happen once. The result is true whether or not the hit counts.
bool CAssetRockPropulsorGuitarist::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr || m_Stunned || m_Lunette == nullptr ||
        contact.m_SelfBody != static_cast<SBodyRecord*>(m_Lunette) || player->GetState() != PlayerState::Dash)
    {
        return true;
    }
    StopMusicLayer(MUSIC_LAYER, MUSIC_FADE_MS);
    ClubRockSounds().Play(STUN_SOUND, 1.0f);
    m_Stunned = true;
    PropulsorPlay(*this, 0, STUN, false);
    PropulsorPlay(*this, 1, SECOND_STUNNED, true);
    return true;
}

// Culling leaves m_Stunned alone, so a stunned guitarist is still stunned when it comes back.
void CAssetRockPropulsorGuitarist::Disable(u32 cullCategory)
{
    (void)cullCategory;
    CComponentActor* actor = GetActor();
    for (u32 layer = 0; actor != nullptr && layer < 2 && layer < actor->GetLayerCount(); ++layer)
    {
        actor->StopAnimation(layer, 0);
    }
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
    LeaveUpdateList(*this);
}

void CAssetRockPropulsorGuitarist::Enable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectBody(*this, true);
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

void CAssetRockPropulsorGuitarist::Pause()
{
    // Disable has already stopped the layers of a culled guitarist, so there is nothing to pause.
    if (!m_Culled)
    {
        PropulsorPauseLayers(*this, true);
    }
}

void CAssetRockPropulsorGuitarist::Resume()
{
    if (!m_Culled)
    {
        PropulsorPauseLayers(*this, false);
    }
}

} // namespace game
