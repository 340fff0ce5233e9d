/*
 * Runs objects that react to which of three universes is current, along with the things their
 * lasers and sounds act on. A laser takes its type from the universe: a solid bar, a music beam or
 * a deadly beam. Each PostUpdate() reads from the laser's light how far the beam reaches, then
 * starts or stops the linked CD's stem, resizes the bar and acts on the nearest asset hit.
 * Obstacles and sound grounds break in two steps, with Break() setting flags and giving feedback
 * and the next Update() switching the body off. The sound emitter recolours its fountain and
 * indicator whenever it changes universe.
 */
#include "jx_objects/mixing/game_universe_objects.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_node.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetCD);
JX_REGISTER_ASSET_CLASS(CAssetLaserAbs);
JX_REGISTER_ASSET_CLASS(CAssetSoundEmitterAbs);
JX_REGISTER_ASSET_CLASS(CAssetSoundGround);

u32 LinkUniverseObjectClasses()
{
    // Only the use of the four variables matters, not the value: it ties the registrations to a
    // function that other code can call.
    return s_RegisteredCAssetCD ^ s_RegisteredCAssetLaserAbs ^ s_RegisteredCAssetSoundEmitterAbs ^
           s_RegisteredCAssetSoundGround;
}

namespace
{

constexpr f32 kPi = 3.14159265f;
constexpr const char* kCollBody = "coll";

// The universe objects' break: "BREW" (and the object's own sound), the
// level camera's secondary shake when there is one, the pad's rumble.
void BreakFeedback(u32 ownSound)
{
    IPlayerActionHost& host = GetPlayerActionHost();
    host.PlaySound(CAssetObstacleDestroyable::BREAK_SOUND, 1.0f);
    if (CAssetCamera* camera = FirstCameraAsset())
    {
        camera->StartSecondaryShake();
    }
    // Zero stands for no sound of its own, which is what CAssetSoundGround passes.
    if (ownSound != 0)
    {
        host.PlaySound(ownSound, 1.0f);
    }
    host.StartVibration(CAssetObstacleDestroyable::RUMBLE_MS, 1.0f, 1.0f);
}

bool IsPhysicOn(const CAsset& asset)
{
    return asset.GetPhysic() != nullptr && asset.GetPhysic()->IsEnabled();
}

CPhysicBody* CollBody(const CAsset& asset)
{
    const CComponentPhysic* physic = asset.GetPhysic();
    return physic != nullptr ? physic->FindBody(kCollBody) : nullptr;
}

} // namespace

// ---- sound CD --------------------------------------------------------------------------

CAssetCD::CAssetCD()
{
    SetActor(AddComponent<CComponentActor>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, false);
}

void CAssetCD::Init()
{
    static const char* const keys[3] = {"id_sfx_1", "id_sfx_2", "id_sfx_3"};
    for (u32 u = 0; u < 3; ++u)
    {
        // One stem for each universe, so the array index is the universe number.
        m_StemCodes[u] = SoundCodeSetting(*this, KCRC32::Hash(keys[u]));
    }
}

void CAssetCD::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    StopLayer0(*this);
}

void CAssetCD::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
}

void CAssetCD::Pause()
{
    PauseLayer0(*this);
}

void CAssetCD::Resume()
{
    ResumeLayer0(*this);
}

void CAssetCD::StopUniverseSound(u32 universe)
{
    // A universe of 3 or more has no stem and is ignored, as is one whose code is 0.
    if (universe < 3 && m_StemCodes[universe] != 0)
    {
        StopMusicLayer(m_StemCodes[universe], FADE_MS);
    }
}

void CAssetCD::StartUniverseSound(u32 universe)
{
    // An empty stem code names no sound.
    if (universe < 3 && m_StemCodes[universe] != 0)
    {
        StartMusicLayer(m_StemCodes[universe], FADE_MS, m_StemVolumes[universe]);
    }
}

// ---- universe laser --------------------------------------------------------------------

CAssetLaserAbs::CAssetLaserAbs()
{
    SetPhysic(AddComponent<CComponentPhysic>());
    SetActor(AddComponent<CComponentActor>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_FAR, true);
    m_RefreshBoundsBeforeCulling = true;
}

CAssetLaserAbs::~CAssetLaserAbs()
{
    // The laser owns the light that Init() creates. It is null if Init() never got that far.
    if (m_Light != nullptr)
    {
        m_Light->Destroy();
    }
}

void CAssetLaserAbs::Init()
{
    CAssetRhythmic::Init();
    // The rhythmic base is set up first, then the laser leaves the beats, as its work is done in
    // Update() and PostUpdate().
    LeaveBeats(*this);
    static const char* const keys[3] = {"universe0_type", "universe1_type", "universe2_type"};
    for (u32 u = 0; u < 3; ++u)
    {
        m_Types[u] = u8(GetSettingInt(KCRC32::Hash(keys[u]), 0));
    }
    m_SoundCode = SoundCodeSetting(*this, KCRC32::Hash("id_sfx"));
    // The nominal length stays as placed, while the current one follows whatever cuts the beam.
    m_NominalLength = m_CurrentLength = GetSettingFloat(KCRC32::Hash("length"), 20.0f);

    const CKVector3 at = GetLocalPosition();
    m_Angle = QuaternionToEuler(GetPlacedRotation()).y;
    m_Direction = LaserDirection(m_Angle);
    // A laser at none of the four angles ends where it stands.
    m_BeamEnd = LaserBeamEnd(at, m_Direction, m_NominalLength);
    // Made only once, so a second Init() keeps the light it has.
    if (m_Light == nullptr)
    {
        m_Light = CreateLaserLight(*this, m_NominalLength, at.x, at.z, m_Angle - kPi / 2.0f);
    }

    const u64 cd = GetSettingId(KCRC32::Hash("cd"));
    // An id of 0 means no CD. The laser then works without stems, so each use of m_CD tests for
    // null.
    m_CD = cd != 0 ? FindAssetAs<CAssetCD>(cd) : nullptr;
    m_Hit.Watch(m_Light);

    // Loading comes first because ShowType() shows or hides the death effect. The effect is then
    // parked until PostUpdate() places it.
    m_Death.Load();
    ShowType(TypeOf(0));
    m_Death.Park();
    m_Physic = TypeOf(0) == ePhysic;
    // The bar is not built here but in the next PostUpdate(), once the beam's length has been read
    // from the light.
    m_RebuildPending = m_Physic;
    if (m_Physic)
    {
        m_CurrentLength = PHYSIC_START_LENGTH;
    }
    else
    {
        SwitchBar(false);
    }
}

void CAssetLaserAbs::ShowType(u8 type)
{
    // A type outside the three known ones gets the music texture, which keeps the index inside the
    // table.
    m_TextureName = type < 3 ? LASER_TEXTURES[type] : LASER_TEXTURES[eMusic];
    if (m_Light != nullptr)
    {
        m_Light->SetTexture(m_TextureName);
    }
    m_Death.Show(type == eDeath);
}

bool CAssetLaserAbs::HasBar() const
{
    const CPhysicBody* coll = CollBody(*this);
    // A body that is enabled is not enough: m_BarHalfLength is above zero only after RebuildBar()
    // has put a box in.
    return coll != nullptr && coll->m_Enabled && IsPhysicOn(*this) && m_BarHalfLength > 0.0f;
}

void CAssetLaserAbs::SwitchBar(bool on)
{
    CComponentPhysic* physic = GetPhysic();
    CPhysicBody* coll = CollBody(*this);
    if (physic != nullptr && coll != nullptr)
    {
        physic->SetBodyEnabled(coll, on);
    }
    if (!on)
    {
        // Zero marks that no box fits the beam any more, so HasBar() stays false until the next
        // successful rebuild.
        m_BarHalfLength = 0.0f;
    }
}

void CAssetLaserAbs::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveUpdateList(*this);
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(false);
    }
    m_Death.Show(false);
    m_Death.Stop();
    ShowObjectModel(*this, false);
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetEnabled(false);
    }
}

void CAssetLaserAbs::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinUpdateList(*this);
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(true);
    }
    m_Death.Show(CurrentType() == eDeath);
    m_Death.Play();
    ShowObjectModel(*this, true);
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetEnabled(true);
    }
    // The current universe's type decides: universe 0's would raise a bar
    // in a music or death beam after culling in another universe. The next
    // PostUpdate sizes the bar to the beam.
    SwitchBar(false);
    m_RebuildPending = CurrentType() == ePhysic;
}

void CAssetLaserAbs::ComputeBounds()
{
    m_Bounds.AddPoint(GetLocalPosition());
    // The full, uncut end is used, so the bounds do not shrink when something blocks the beam.
    m_Bounds.AddPoint(m_BeamEnd);
}

void CAssetLaserAbs::Pause()
{
    m_Death.Pause();
}

void CAssetLaserAbs::Resume()
{
    // The effect is started afresh here rather than continued from where Pause() left it.
    m_Death.Stop();
    m_Death.Play();
}

void CAssetLaserAbs::Update(u32 dtMs)
{
    (void)dtMs;
    m_Death.KeepPlaying();
}

void CAssetLaserAbs::SetUniverse(u8 universe)
{
    // Being told the current universe again must not restart the stem or rebuild the bar.
    if (universe == m_Universe)
    {
        return;
    }
    const u8 old = m_Universe;
    m_Universe = universe;
    if (m_CD != nullptr)
    {
        // The old number was kept for this call, since m_Universe already holds the new one.
        m_CD->StopUniverseSound(old);
    }
    const u8 type = CurrentType();
    m_Physic = type == ePhysic;
    m_RebuildPending = m_Physic;
    if (m_Physic)
    {
        // As long as this differs from the nominal length, the test below does not start the stem.
        // The next PostUpdate() does so if it finds the beam whole.
        m_CurrentLength = PHYSIC_START_LENGTH;
    }
    else
    {
        SwitchBar(false);
    }
    ShowType(type);
    // A beam that is already whole shows no change of length in PostUpdate(), so its new stem has
    // to be started here. A cut beam stays silent until it is whole again.
    if (m_CD != nullptr && m_CurrentLength == m_NominalLength)
    {
        m_CD->StartUniverseSound(universe);
    }
}

void CAssetLaserAbs::PostUpdate(u32 dtMs)
{
    (void)dtMs;
    const f32 oldLength = m_CurrentLength;
    // Without a light nothing can cut the beam, so it counts as whole.
    const f32 fraction = m_Light != nullptr ? m_Light->GetClosestFraction() : 1.0f;
    // A fraction of 0.4 on a nominal length of 20 leaves a beam of 8.
    m_CurrentLength = fraction * m_NominalLength;
    PlaceDeathEffect(fraction);
    if (m_CD != nullptr)
    {
        // Comparing floats exactly works here because a fraction of 1.0 times the nominal length
        // gives that same length back. The stem is touched only on the change between whole and
        // cut, not on every frame.
        const bool wasWhole = oldLength == m_NominalLength;
        const bool isWhole = m_CurrentLength == m_NominalLength;
        if (!wasWhole && isWhole)
        {
            m_CD->StartUniverseSound(m_Universe);
        }
        else if (wasWhole && !isWhole)
        {
            m_CD->StopUniverseSound(m_Universe);
        }
    }
    // A pending rebuild goes ahead even if the length has not changed, as after Enable().
    // Otherwise the box is replaced only when the length differs from the last frame's.
    if (m_RebuildPending)
    {
        m_RebuildPending = false;
        RebuildBar();
    }
    else if (m_Physic && m_CurrentLength != oldLength)
    {
        RebuildBar();
    }
    HitNearest();
    TurnDeathEffect();
}

void CAssetLaserAbs::PlaceDeathEffect(f32 fraction)
{
    if (CurrentType() != eDeath)
    {
        m_Death.Park();
        return;
    }
    const CKVector3 at = GetLocalPosition();
    const CKVector3 d = m_BeamEnd - at;
    // The effect sits where the beam stops. A beam from x 0 to x 20 at fraction 0.4 puts it at x
    // 8.04.
    m_Death.Place(at + d * fraction + CKVector3(0.04f, 0.0f, 0.0f));
}

void CAssetLaserAbs::RebuildBar()
{
    CComponentPhysic* physic = GetPhysic();
    CPhysicBody* coll = CollBody(*this);
    CPhysicManager* physics = CPhysicManager::GetInstance();
    if (physic == nullptr || coll == nullptr || coll->m_Body == nullptr || physics == nullptr)
    {
        return;
    }
    // The box stops 0.01 short of both ends of the beam: a length of 8 gives a half length of
    // 3.99. At 0.02 or less nothing is left and the bar goes off.
    const f32 half = m_CurrentLength * 0.5f - 0.01f;
    // A beam cut at its source would give an inverted box, a laser at none
    // of the four angles no box at all: the body stays off until a bar fits.
    if (m_Direction == eNoDirection || !(half > 0.0f))
    {
        SwitchBar(false);
        return;
    }
    SwitchBar(true);
    const CKVector3 at = GetLocalPosition();
    const CKVector2 d = LaserDirectionVector(m_Direction);
    b2Body* body = coll->m_Body;
    // The box is centred halfway along the beam, in the body's own coordinates, as Box2D expects
    // for a fixture. A source at x 2 with a beam of 8 towards +x has its world centre at x 6. The
    // play plane's second axis is z, hence d.y with at.z.
    const b2Vec2 centre =
        body->GetLocalPoint(b2Vec2(at.x + d.x * m_CurrentLength * 0.5f, at.z + d.y * m_CurrentLength * 0.5f));
    // The box lies along the beam; a body turned a quarter sees it across.
    const bool alongX = (std::fabs(d.x) > 0.5f) == (std::fabs(std::sin(body->GetAngle())) < 0.5f);
    // For a beam along x and an unturned body both tests are true, so the long side is the local
    // x. With the body turned a quarter the second is false, and the long side becomes the local
    // y.
    const b2Vec2 halfSize = alongX ? b2Vec2(half, BAR_HALF_HEIGHT) : b2Vec2(BAR_HALF_HEIGHT, half);
    // A Box2D shape goes when its fixture is destroyed, so m_Shape is set again from the head of
    // the body's fixture list.
    const bool replaced = physics->ReplaceWithBox(
        body, centre, halfSize, [coll](b2Fixture*) { coll->m_Shape = coll->m_Body->GetFixtureList()->GetShape(); });
    // The sizes are recorded only once the new box is in place, as HasBar() relies on them.
    if (replaced)
    {
        m_BarHalfLength = half;
        coll->m_BoxHalfSize = CKVector2(halfSize.x, halfSize.y);
    }
}

void CAssetLaserAbs::HitNearest()
{
    CAsset* hit = m_Hit.Nearest();
    if (hit == nullptr)
    {
        return;
    }
    const u8 type = CurrentType();
    CAssetObstacleDestroyable* obstacle = AssetAs<CAssetObstacleDestroyable>(hit);
    // An obstacle under a beam that is not deadly falls through to the player test and is left
    // alone there.
    if (obstacle != nullptr && type == eDeath && obstacle->m_Active)
    {
        obstacle->Break();
        return;
    }
    CAssetPlayer* player = AssetAs<CAssetPlayer>(hit);
    if (player == nullptr)
    {
        return;
    }
    if (type == eDeath)
    {
        KillPlayerOnce(*player);
    }
    else if (type == eMusic && m_SoundCode != 0)
    {
        GetPlayerActionHost().PlaySound(m_SoundCode, 1.0f);
    }
}

void CAssetLaserAbs::TurnDeathEffect()
{
    // With nothing hit there is no normal to go by, so the effect keeps its last turn.
    if (m_Light == nullptr || m_Light->GetClosestAsset() == nullptr)
    {
        return;
    }
    const CKVector2 n = m_Light->GetClosestNormal();
    // The limit lies just below 0.707, the value of both parts of a unit normal at 45 degrees, so
    // every unit normal matches a branch. On a diagonal x wins, being tested first.
    if (n.x > 0.7f)
    {
        m_Facing = 1;
    }
    else if (n.x < -0.7f)
    {
        m_Facing = 3;
    }
    else if (n.y > 0.7f)
    {
        m_Facing = 0;
    }
    else if (n.y < -0.7f)
    {
        m_Facing = 2;
    }
    // The table is indexed by m_Facing: a normal of (-1, 0) gives 3, a quarter turn backwards. The
    // mask keeps the index within the four entries.
    static const f32 turns[4] = {0.0f, kPi / 2.0f, kPi, -kPi / 2.0f};
    m_Death.Turn(turns[m_Facing & 3]);
}

// ---- destroyable obstacle ----------------------------------------------------------------

CAssetObstacleDestroyable::CAssetObstacleDestroyable()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_FAR, true);
}

CAssetObstacleDestroyable::~CAssetObstacleDestroyable()
{
    StopObjectEffect(m_BreakEffect);
}

void CAssetObstacleDestroyable::Init()
{
    m_SoundCode = SoundCodeSetting(*this, KCRC32::Hash("id_sfx"));
}

void CAssetObstacleDestroyable::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
    LeaveUpdateList(*this);
}

void CAssetObstacleDestroyable::Enable(u32 cullCategory)
{
    (void)cullCategory;
    // A broken obstacle stays hidden, without a body and off the update list when it comes back
    // from culling.
    if (!m_Intact)
    {
        return;
    }
    ShowObjectModel(*this, true);
    EnableObjectBody(*this, true);
    JoinUpdateList(*this);
}

void CAssetObstacleDestroyable::Pause()
{
    PauseObjectEffect(m_BreakEffect, true);
}

void CAssetObstacleDestroyable::Resume()
{
    PauseObjectEffect(m_BreakEffect, false);
}

void CAssetObstacleDestroyable::Update(u32 dtMs)
{
    (void)dtMs;
    if (!m_Breaking)
    {
        return;
    }
    // Break() leaves the model and the body as they are. Both go here, on the update after it.
    m_Breaking = false;
    m_Visible = false;
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
}

void CAssetObstacleDestroyable::SpawnBreakEffect()
{
    m_BreakEffect = SpawnObjectEffectOnce(EFFECT, GetWorldPosition());
}

void CAssetObstacleDestroyable::Break()
{
    // A second hit before that update, or one on an obstacle whose physic is missing or off, gives
    // no further effect or sound.
    if (m_Breaking || !IsPhysicOn(*this))
    {
        return;
    }
    m_Breaking = true;
    SpawnBreakEffect();
    m_Intact = false;
    BreakFeedback(m_SoundCode);
}

// ---- sound emitter ---------------------------------------------------------------------

CAssetSoundEmitterAbs::CAssetSoundEmitterAbs()
{
    // The changer brings the model and the trigger.
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    m_RefreshBoundsBeforeCulling = true;
    m_OnUpdateList = false;
}

CAssetSoundEmitterAbs::~CAssetSoundEmitterAbs()
{
    StopObjectEffect(m_Fountain);
}

bool CAssetSoundEmitterAbs::UniverseARGB(u8 universe, u32* argb)
{
    // On false the output is left untouched. ShowCurrentColour() also relies on this answer before
    // it uses m_Current as an index into the colour table.
    if (universe >= 3)
    {
        return false;
    }
    *argb = UNIVERSE_ARGB[universe];
    return true;
}

void CAssetSoundEmitterAbs::Init()
{
    CAssetUniverseChanger::Init();
    LeaveBeats(*this);
    IParticleInstances* instances = GetParticleInstances();
    Kavu::CNode* root = nullptr;
    // A handle of 0 means no fountain yet, so a repeated Init() does not create a second one.
    if (instances != nullptr && m_Fountain == 0)
    {
        m_Fountain = instances->CreateInstance(EFFECT, CKVector3(0.0f, 0.0f, 0.0f), &root);
    }
    CComponentActor* actor = GetActor();
    Kavu::CNode* dummy = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase("dummy_fx")) : nullptr;
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_Fountain);
    // The fountain is created at the origin and then hung under the model's dummy node, which
    // gives it its place.
    if (dummy != nullptr && effect != nullptr)
    {
        effect->AddToScene(dummy);
    }
    // The colour is set before particles are generated ahead, so the emitter already has it by
    // then.
    ShowCurrentColour();
    // The first emitter is taken by index, so the list must not be empty.
    if (dummy != nullptr && effect != nullptr && !effect->GetEmitters().empty())
    {
        effect->GetEmitters()[0]->Pregenerate(PREGENERATE_PARTICLES, PREGENERATE_MS);
    }
}

void CAssetSoundEmitterAbs::Start()
{
    CAssetUniverseChanger::Start();
}

void CAssetSoundEmitterAbs::ShowCurrentColour()
{
    u32 argb = 0;
    if (!UniverseARGB(m_Current, &argb))
    {
        return;
    }
    m_FountainColour = argb;
    if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_Fountain))
    {
        for (Kavu::CEntityParticlePyro* emitter : effect->GetEmitters())
        {
            emitter->SetColor(argb);
        }
    }
    // The indicator is optional: the cast gives null when there is none of that class.
    if (CAssetActivableIndicator* indicator = AssetAs<CAssetActivableIndicator>(m_Indicator))
    {
        indicator->SetColor(UNIVERSE_COLOURS[m_Current]);
    }
}

bool CAssetSoundEmitterAbs::SwitchTo(u8 levelUniverse)
{
    // When the base refuses the switch, neither the universe nor the colour changes.
    if (!CAssetUniverseChanger::SwitchTo(levelUniverse))
    {
        return false;
    }
    // Set before the call below, which takes its colour from m_Current.
    m_Current = levelUniverse;
    ShowCurrentColour();
    return true;
}

void CAssetSoundEmitterAbs::ResetUniverse()
{
    CAssetUniverseChanger::ResetUniverse();
    // The base reset runs first, so the colour follows whatever m_Current holds after it.
    ShowCurrentColour();
}

void CAssetSoundEmitterAbs::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
    EnableObjectTrigger(*this, false);
    // The fountain is paused rather than stopped, so Enable() can carry on with the same instance.
    PauseObjectEffect(m_Fountain, true);
}

void CAssetSoundEmitterAbs::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectBody(*this, true);
    EnableObjectTrigger(*this, true);
    PauseObjectEffect(m_Fountain, false);
}

void CAssetSoundEmitterAbs::Pause()
{
    if (!m_Disabled)
    {
        PauseObjectEffect(m_Fountain, true);
    }
}

void CAssetSoundEmitterAbs::Resume()
{
    // With m_Disabled set the fountain is left alone, so the end of a game pause does not start
    // one that Disable() has paused.
    if (!m_Disabled)
    {
        PauseObjectEffect(m_Fountain, false);
    }
}

// ---- sound ground ----------------------------------------------------------------------

CAssetSoundGround::CAssetSoundGround()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, false);
}

CAssetSoundGround::~CAssetSoundGround()
{
    StopObjectEffect(m_BreakEffect);
}

void CAssetSoundGround::Init()
{
    CAssetRhythmic::Init();
    m_DestroySound = SoundCodeSetting(*this, KCRC32::Hash("id_sfx_destroy"));
    m_MusicalColour = u8(GetSettingInt(KCRC32::Hash("musical_color"), 0));
    // The same test as SetUniverse() makes, for universe 0: a ground of colour 0 starts open, the
    // others closed.
    ShowOpen(m_MusicalColour == 0);
}

void CAssetSoundGround::ShowOpen(bool open)
{
    m_Open = open;
    m_Closed = !open;
    PlayOnLayer0(*this, open ? IDLE_OPEN : IDLE_CLOSE, true);
}

void CAssetSoundGround::SetUniverse(u8 universe)
{
    m_Universe = universe;
    // A destroyed ground still records the universe but plays no open or close animation.
    if (!m_Destroyed)
    {
        ShowOpen(universe == m_MusicalColour);
    }
}

bool CAssetSoundGround::OnCollision(CContactInfo& contact)
{
    // The body stays on until the update after the break, so contacts reported in between are
    // answered here with false.
    if (contact.m_Kind == eContactEnd || m_Destroyed)
    {
        return false;
    }
    CAssetPlayer* player = PlayerOfContact(contact);
    // A ground pound on a closed ground does not break it. The contact is answered with true, like
    // any ordinary one.
    if (player != nullptr && player->GetState() == PlayerState::GroundPound && m_Open)
    {
        Break();
        return false;
    }
    return true;
}

void CAssetSoundGround::Break()
{
    if (m_Breaking || !IsPhysicOn(*this))
    {
        return;
    }
    // One more Update() is needed to switch the body off, so the ground makes sure it is on the
    // list.
    JoinUpdateList(*this);
    m_Breaking = true;
    SpawnBreakEffect();
    // Unlike m_Breaking, which the next update clears, this stays set and keeps the ground hidden
    // through later culling.
    m_Destroyed = true;
    BreakFeedback(0);
    ShowObjectModel(*this, false);
}

void CAssetSoundGround::SpawnBreakEffect()
{
    m_BreakEffect = SpawnObjectEffectOnce(EFFECT, GetWorldPosition());
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_BreakEffect);
    if (effect != nullptr && effect->GetRoot() != nullptr)
    {
        Kavu::SetRenderFlagRecursive(effect->GetRoot(), 0x1000000u);
    }
}

void CAssetSoundGround::Update(u32 dtMs)
{
    (void)dtMs;
    // After a break, a single update switches the body off, hides the model and takes the ground
    // off the list.
    if (m_Breaking)
    {
        m_Breaking = false;
        EnableObjectBody(*this, false);
    }
    if (m_Destroyed)
    {
        ShowObjectModel(*this, false);
        LeaveUpdateList(*this);
    }
}

void CAssetSoundGround::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, !m_Destroyed);
    // A destroyed ground joins as well, but its next Update() takes it off again.
    JoinUpdateList(*this);
}

void CAssetSoundGround::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetSoundGround::Pause()
{
    PauseObjectEffect(m_BreakEffect, true);
    // An animation that has already ended is not paused.
    if (!IsLayer0Finished(*this))
    {
        PauseLayer0(*this);
    }
}

void CAssetSoundGround::Resume()
{
    PauseObjectEffect(m_BreakEffect, false);
    ResumeLayer0(*this);
}

} // namespace game
