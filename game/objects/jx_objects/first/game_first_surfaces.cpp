// The floor objects of the first families: piano keys, dancing grounds, spot
// bars, bumpers and oriented bumpers. What a step needs and does not find
// (a model, a node, an animation, an effect, a light, the level) is skipped.
#include "jx_objects/first/game_first_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_node.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetDancingGround);

// Reads just the dancing ground's registration, the one made in this file; the other floor classes
// here are registered next to LinkFirstObjectClasses.
u32 LinkSurfaceObjectClasses()
{
    return s_RegisteredCAssetDancingGround;
}

namespace
{

constexpr u32 BACKGROUND_RENDER_FLAG = 0x1000000;
constexpr f32 BREAK_RUMBLE_MS = 200.0f;
constexpr f32 DEGREES_PER_RADIAN = 57.29578f;
// Nearer to its target than this, the spot bar counts as at rest. The limit also keeps PreUpdate
// from dividing by a zero distance.
constexpr f32 MOVE_EPSILON = 0.00001f;
// Four characters packed into one code, the first in the highest byte: 0x53465831.
constexpr u32 SPOT_BAR_SOUND = (u32('S') << 24) | (u32('F') << 16) | (u32('X') << 8) | u32('1');

CAssetCamera* LevelCamera()
{
    CLevel* level = CLevel::GetInstance();
    // The cast gives null for a missing camera and for one of another class alike, so callers have
    // a single test to make.
    return level != nullptr ? dynamic_cast<CAssetCamera*>(level->GetCamera()) : nullptr;
}

// ---- models ---------------------------------------------------------------------------

// A second model of an object: loaded with its resources and animations,
// its root at the position, under the scene's root.
Kavu::CActor* LoadSideModel(const char* path, const CKVector3& at)
{
    // The caller owns the result and must give it back through DeleteSideModel. Null means the
    // load failed; the model helpers below accept null, so callers need not test for it.
    Kavu::CActor* actor = Kavu::LoadActorWithResources(path);
    if (actor == nullptr)
    {
        return nullptr;
    }
    actor->PrepareRender(0);
    if (Kavu::CNode* root = actor->GetRoot())
    {
        root->SetPosition(at);
    }
    actor->AddToScene(nullptr);
    return actor;
}

// Takes the pointer by reference and clears it, so a second call does nothing. The actor leaves
// the scene before the delete, or the scene would be left holding a dead pointer.
void DeleteSideModel(Kavu::CActor*& actor)
{
    if (actor == nullptr)
    {
        return;
    }
    actor->RemoveFromScene();
    delete actor;
    actor = nullptr;
}

void ShowModel(Kavu::CActor* actor, bool shown)
{
    if (actor != nullptr)
    {
        actor->SetVisible(shown);
    }
}

void FlagForBackground(Kavu::CActor* actor)
{
    if (actor != nullptr && actor->GetRoot() != nullptr)
    {
        Kavu::SetRenderFlagRecursive(actor->GetRoot(), BACKGROUND_RENDER_FLAG);
    }
}

Kavu::CAnimation* FindModelAnimation(Kavu::CActor* actor, const char* name)
{
    if (actor == nullptr)
    {
        return nullptr;
    }
    // This wrapper lasts for the call alone while callers keep the pointer it finds, so the
    // animation belongs to the actor's lifetime: do not use it once the actor is deleted.
    CActorSequenceModel model(actor);
    return model.FindAnimation(name);
}

Kavu::CActor* ComponentModel(const CAsset& asset)
{
    CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->GetModel() : nullptr;
}

// ---- sounds, pad, effects ---------------------------------------------------------------

u32 PlayObjectSound(u32 code)
{
    return GetPlayerActionHost().PlaySound(code, 1.0f);
}

void RumbleHit()
{
    GetPlayerActionHost().StartVibration(u32(BREAK_RUMBLE_MS), 1.0f, 1.0f);
}

// An effect instance (0 when none was made), its root under the parent
// when one is given.
u32 CreateObjectEffect(const char* path, Kavu::CNode* parent, Kavu::CNode** rootOut = nullptr)
{
    IParticleInstances* instances = GetParticleInstances();
    if (instances == nullptr)
    {
        // The root is not written on this path, so a caller asking for it must start its own
        // pointer at null, as CreateBreakEffect does.
        return 0;
    }
    Kavu::CNode* root = nullptr;
    const u32 id = instances->CreateInstance(path, CKVector3(0.0f, 0.0f, 0.0f), &root);
    if (root != nullptr && parent != nullptr)
    {
        root->SetParent(parent, false);
    }
    if (rootOut != nullptr)
    {
        *rootOut = root;
    }
    return id;
}

// The second Euler angle of the node's world rotation, in degrees.
f32 NodeTurnDegrees(Kavu::CNode& node)
{
    // The node may have moved or been animated since its matrix was last computed, so it is
    // refreshed before the rotation is taken from it.
    node.UpdateWorldMatrix();
    CKQuaternion rotation;
    rotation.FromMatrix4x3(node.GetWorldMatrix());
    // The Euler angles come in radians: 1.5708 here becomes 90.
    return QuaternionToEuler(rotation).y * DEGREES_PER_RADIAN;
}

} // namespace

// ---- piano key ------------------------------------------------------------------------

CAssetPianoKey::CAssetPianoKey()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
}

CAssetPianoKey::~CAssetPianoKey()
{
    DeleteSideModel(m_PressedActor);
}

void CAssetPianoKey::Init()
{
    m_Sound = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    m_PressedShown = false;
    // A second Init keeps the model already loaded; loading again would lose the pointer to the
    // first.
    if (m_PressedActor == nullptr)
    {
        // Placed once, at the key's position during Init; nothing here moves the pressed model
        // afterwards.
        m_PressedActor = LoadSideModel(PRESSED_MODEL, GetLocalPosition());
    }
    ShowModel(m_PressedActor, false);
    FlagForBackground(m_PressedActor);
    FlagForBackground(ComponentModel(*this));
}

bool CAssetPianoKey::OnCollision(CContactInfo& contact)
{
    if (contact.m_Kind != eContactEnd && PlayerOfContact(contact) != nullptr)
    {
        // Update clears this flag again, so a key is held down by contacts that keep being
        // reported, not by one begin and one end.
        m_PlayerTouching = true;
    }
    return true;
}

void CAssetPianoKey::PlayPendingSound()
{
    if (m_Armed)
    {
        Press();
    }
}

void CAssetPianoKey::Press()
{
    // Disarmed before anything else, so one arming gives one note however many sub-beat points
    // follow.
    m_Armed = false;
    // The handle is kept so that Pause and Resume can hold and continue the note.
    m_SoundHandle = PlayObjectSound(m_Sound);
    m_PressedShown = true;
    ShowPressed(true);
}

// Swaps the two models and nothing more: the body stays as it is under both looks, and
// m_PressedShown is up to the caller.
void CAssetPianoKey::ShowPressed(bool pressed)
{
    ShowObjectModel(*this, !pressed);
    ShowModel(m_PressedActor, pressed);
}

// Tests the touch gathered since the last call, then clears it for the next one. A pressed key
// touched before update 1 but not before update 2 stays down through the first and comes up in the
// second. Clearing before the test would release it at once.
void CAssetPianoKey::Update(u32 dtMs)
{
    (void)dtMs;
    if (!m_PlayerTouching && m_PressedShown)
    {
        m_PressedShown = false;
        ShowPressed(false);
    }
    m_PlayerTouching = false;
}

void CAssetPianoKey::Enable(u32 category)
{
    (void)category;
    ShowObjectParts(*this, true);
    JoinUpdateList(*this);
}

void CAssetPianoKey::Disable(u32 category)
{
    (void)category;
    ShowObjectParts(*this, false);
    // The pressed model is a separate actor and not one of the object's parts, so it has to be
    // hidden by hand.
    ShowModel(m_PressedActor, false);
    LeaveUpdateList(*this);
}

void CAssetPianoKey::Pause()
{
    PauseObjectSound(m_SoundHandle, true);
}

void CAssetPianoKey::Resume()
{
    PauseObjectSound(m_SoundHandle, false);
}

// ---- dancing ground -------------------------------------------------------------------

CAssetDancingGround::CAssetDancingGround()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, true);
}

CAssetDancingGround::~CAssetDancingGround()
{
    ShowModel(m_OffActor, false);
    DeleteSideModel(m_OffActor);
    // The break effect is not parented to either model, so deleting those does not end it.
    StopObjectEffect(m_BreakEffect);
}

void CAssetDancingGround::Init()
{
    m_Sound = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    // Raised to 0 before the cast because the duration is unsigned. At 0 the off look ends with
    // the first update that has any time in it.
    m_WaitDuration =
        u32(std::max<s32>(0, GetSettingInt(KCRC32StringNoCase("duration_wait_to_dance"), DEFAULT_WAIT_MS)));
    if (m_OffActor == nullptr)
    {
        m_OffActor = LoadSideModel(OFF_MODEL, GetLocalPosition());
    }
    FlagForBackground(m_OffActor);
    FlagForBackground(ComponentModel(*this));
    m_DanceAnimation = FindModelAnimation(ComponentModel(*this), "dancing_ground_on");
    if (m_DanceAnimation != nullptr)
    {
        m_DanceAnimation->Play(0, false);
    }
    ShowModel(m_OffActor, false);
    m_OnShown = true;
}

// Changes the models only; callers keep m_OnShown in step with it, and Enable uses that flag to
// restore the right look.
void CAssetDancingGround::ShowOn(bool on)
{
    ShowObjectModel(*this, on);
    ShowModel(m_OffActor, !on);
}

// A bounce during the wait starts it over: with 1000 ms, a second bounce at 600 ms keeps the off
// look until past 1600 ms. The body stays on throughout, which is what still lets Break act on the
// off look.
void CAssetDancingGround::Bounce()
{
    m_OnShown = false;
    ShowOn(false);
    m_Waiting = true;
    m_WaitTime = 0;
}

void CAssetDancingGround::Break()
{
    const CComponentPhysic* physic = GetPhysic();
    // Two guards for two periods: the request flag refuses a second break until the next Update
    // clears it, and from then on the switched-off body does.
    if (m_BreakRequested || physic == nullptr || !physic->IsEnabled())
    {
        return;
    }
    m_BreakRequested = true;
    CreateBreakEffect();
    if (CAssetCamera* camera = LevelCamera())
    {
        camera->StartSecondaryShake();
    }
    ShowModel(m_OffActor, false);
    ShowObjectModel(*this, false);
    // This is what makes the break last: Enable, Pause and Resume all return early once it is set,
    // so culling cannot bring the tile back.
    m_Gone = true;
    if (m_DanceAnimation != nullptr)
    {
        m_DanceAnimation->StopNow();
    }
    RumbleHit();
    PlayObjectSound(m_Sound);
    // Left set, the wait would run on in Update and show the on look of a broken tile.
    m_Waiting = false;
}

void CAssetDancingGround::CreateBreakEffect()
{
    Kavu::CNode* root = nullptr;
    // Created without a parent, so the lines below place the root by hand at the tile's position.
    m_BreakEffect = CreateObjectEffect(BREAK_EFFECT, nullptr, &root);
    if (root == nullptr)
    {
        return;
    }
    root->SetPosition(GetLocalPosition());
    CKQuaternion quarter;
    // A quarter turn about the x axis, given in radians.
    quarter.SetAxisAngle(CKVector3(1.0f, 0.0f, 0.0f), 1.5707964f);
    root->GetLocalTransformer().SetRotation(quarter);
    root->SetTransformDirty();
    Kavu::SetRenderFlagRecursive(root, BACKGROUND_RENDER_FLAG);
}

void CAssetDancingGround::Update(u32 dtMs)
{
    // Break hides just the models. Switching the body off and leaving the update list wait until
    // here, apart from the contact handling that Break is called from.
    if (m_BreakRequested)
    {
        m_BreakRequested = false;
        ShowObjectParts(*this, false);
        LeaveUpdateList(*this);
    }
    if (m_Waiting && !m_OnShown)
    {
        m_WaitTime += dtMs;
        // Strictly greater: with 1000 ms and updates of 16 ms, the 62nd reaches 992 and the 63rd,
        // at 1008, brings the on look back.
        if (m_WaitTime > m_WaitDuration)
        {
            // m_Waiting stays set; it is the test on m_OnShown that stops the count until the next
            // Bounce.
            m_OnShown = true;
            ShowOn(true);
        }
    }
}

void CAssetDancingGround::Enable(u32 category)
{
    (void)category;
    if (m_Gone)
    {
        return;
    }
    EnableObjectBody(*this, true);
    if (m_DanceAnimation != nullptr)
    {
        m_DanceAnimation->Play(0, false);
        const s32 length = m_DanceAnimation->GetRangeEnd() - m_DanceAnimation->GetRangeStart();
        const CBeatClock* clock = RunningLevelClock();
        // The length test keeps the remainder below from dividing by zero.
        if (length > 0 && clock != nullptr)
        {
            // Enters the dance where the beat clock stands, so tiles that come into view at
            // different times still move together. With a length of 800, position 2500 starts at
            // 100.
            m_DanceAnimation->SetTime(s32(clock->GetBeatPosition()) % length);
        }
    }
    // A tile culled while resting comes back in its off look and finishes the rest of its wait,
    // since the time does not count while it is off the update list.
    ShowOn(m_OnShown);
    JoinUpdateList(*this);
}

void CAssetDancingGround::Disable(u32 category)
{
    (void)category;
    ShowObjectParts(*this, false);
    ShowModel(m_OffActor, false);
    LeaveUpdateList(*this);
    if (m_DanceAnimation != nullptr && m_DanceAnimation->IsPlaying())
    {
        m_DanceAnimation->StopNow();
    }
}

void CAssetDancingGround::Pause()
{
    if (m_Culled || m_Gone)
    {
        return;
    }
    if (m_DanceAnimation != nullptr && m_DanceAnimation->IsPlaying())
    {
        m_DanceAnimation->Pause();
    }
    PauseObjectEffect(m_BreakEffect, true);
}

void CAssetDancingGround::Resume()
{
    // The Play below does not ask whether the animation was running, so without this test a level
    // resume would start the dance of a culled tile that Disable had stopped.
    if (m_Culled || m_Gone)
    {
        return;
    }
    if (m_DanceAnimation != nullptr)
    {
        m_DanceAnimation->Play(0, false);
    }
    PauseObjectEffect(m_BreakEffect, false);
}

// ---- spot bar -------------------------------------------------------------------------

namespace
{

const f32 SPOT_BAR_COLOURS[2][4] = {{0.115f, 0.806f, 0.941f, 1.0f}, {0.949f, 0.941f, 0.322f, 1.0f}};
// Index i ties a spot node to the light that follows it and to that light's colour, so the tables
// must keep the same order.
const char* const SPOT_NODES[2] = {"spot01", "spot03"};
const char* const EFFECT_NODES[2] = {"dummy_fx01", "dummy_fx02"};

Kavu::CNode* ModelNode(const CAsset& asset, const char* name)
{
    CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(name)) : nullptr;
}

} // namespace

CAssetSpotBar::CAssetSpotBar()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
    // The body moves with the bar.
    m_StaticBody = false;
}

CAssetSpotBar::~CAssetSpotBar()
{
    for (u32 i = 0; i < 2; ++i)
    {
        StopObjectEffect(m_Effects[i]);
        if (m_Lights[i] != nullptr)
        {
            // The bar owns its lights. They leave the manager before the delete, which would
            // otherwise leave it with a dead pointer.
            m_Lights[i]->RemoveFromManager();
            delete m_Lights[i];
            m_Lights[i] = nullptr;
        }
    }
}

void CAssetSpotBar::Init()
{
    for (u32 i = 0; i < 2; ++i)
    {
        m_SpotNodes[i] = ModelNode(*this, SPOT_NODES[i]);
    }
    // Target and start begin equal, so the distance is zero and the bar rests until the first
    // ground pound.
    m_Start = m_Target = GetLocalPosition();
    m_WorldHeight = GetWorldPosition().z;
    m_StepsToDo = u8(GetSettingInt(KCRC32StringNoCase("nb_move_to_do"), 4));
    m_StepLength = GetSettingFloat(KCRC32StringNoCase("dist_one_step"), 4.0f);
    PlayOnLayer0(*this, KCRC32::Hash("off"), true);
    for (u32 i = 0; i < 2; ++i)
    {
        if (Kavu::CNode* node = ModelNode(*this, EFFECT_NODES[i]))
        {
            m_Effects[i] = CreateObjectEffect(EFFECTS[i], node);
        }
    }
    CRenderer* renderer = CRenderer::GetInstance();
    m_LightManager = renderer != nullptr ? renderer->GetLightManagerA() : nullptr;
    // Without a light manager both lights stay null; the methods that use them test for that, and
    // the bar still moves and carries.
    if (m_LightManager == nullptr)
    {
        return;
    }
    const CKVector3 at = GetLocalPosition();
    for (u32 i = 0; i < 2; ++i)
    {
        const f32 turn = m_SpotNodes[i] != nullptr ? NodeTurnDegrees(*m_SpotNodes[i]) : 0.0f;
        m_Lights[i] = new CShadow2DConeLight(m_LightManager, s32(LIGHT_RAYS), SPOT_BAR_COLOURS[i], LIGHT_RANGE, at.x,
                                             at.z, turn - 90.0f, LIGHT_CONE);
        // Kept dark until the last step has been reached and the bar has come to rest.
        m_Lights[i]->SetEnabled(false);
    }
}

bool CAssetSpotBar::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    // The point count is tested first because the first point is read in the same condition. For a
    // unit normal, a z above 0.9 means within about 26 degrees of straight up, so touching a side
    // neither lowers the bar nor makes it carry.
    if (contact.m_PointCount < 1 || player == nullptr || contact.m_Points[0].m_Normal.z <= 0.9f)
    {
        return true;
    }
    // Set ahead of the ground pound test: any contact from above gets the player carried, not just
    // the one that lowers the bar.
    m_PlayerOnTop = true;
    if (contact.m_Kind != eContactBegin || player->GetState() != PlayerState::GroundPound || m_LightsOn ||
        m_StepsDone >= m_StepsToDo)
    {
        return true;
    }
    RumbleHit();
    PlayObjectSound(SPOT_BAR_SOUND);
    ++m_StepsDone;
    // Counted from the start and not from where the bar is now, so a pound during a move loses no
    // distance. From z 20 with steps of 4, the third pound aims at 8 even if the bar is still on
    // its way to 12.
    m_Target = m_Start - CKVector3(0.0f, 0.0f, f32(m_StepsDone) * m_StepLength);
    PlayOnLayer0(*this, KCRC32::Hash("shake"), false);
    if (CAssetCamera* camera = LevelCamera())
    {
        camera->StartShortShake();
    }
    if (m_StepsDone < m_StepsToDo)
    {
        SetObjectEffectEmission(m_Effects[0], 1.0f);
    }
    SetObjectEffectEmission(m_Effects[1], 1.0f);
    if (m_StepsDone >= m_StepsToDo)
    {
        // Refuses further pounds from now on. The lights themselves come on in PreUpdate, when the
        // bar has arrived.
        m_LightsOn = true;
    }
    return true;
}

void CAssetSpotBar::PreUpdate(u32 dtMs)
{
    // The flag holds what contacts reported since the last call and is cleared below, so the
    // carrying ends as soon as they stop.
    CAssetPlayer* player = m_PlayerOnTop ? LevelPlayer() : nullptr;
    if (player != nullptr)
    {
        CarryPlayer(*player);
    }
    CComponentPhysic* physic = GetPhysic();
    const CKVector3 current = GetLocalPosition();
    CKVector3 next = current;
    const CKVector3 toTarget = m_Target - current;
    const f32 distance = toTarget.Length();
    if (distance > MOVE_EPSILON)
    {
        const CKVector3 direction = toTarget * (1.0f / distance);
        // At 45 units a second, a frame of 16 ms moves the bar 0.72.
        next = current + direction * (SPEED * f32(dtMs) / 1000.0f);
        // Stops an overshoot by comparing distances from the start: at 3.9 of 4, a move of 0.72
        // would give 4.62, so the bar is put on the target itself. This relies on targets lying
        // ever further from the start along one line.
        if ((next - m_Start).Length() > (m_Target - m_Start).Length())
        {
            next = m_Target;
        }
        if (physic != nullptr)
        {
            // The physics plane is x and z, so the world's z goes in as the second component.
            physic->SetLinearVelocity(CKVector2(SPEED * direction.x, SPEED * direction.z));
        }
        SetPosition(next);
        m_PhysicsRotationDirty = true;
    }
    else
    {
        SetEffectsEmission(0.0f, 0.0f);
        // At rest the body stops too: a bar that keeps its sliding speed
        // pushes the player standing on it.
        if (physic != nullptr)
        {
            physic->SetLinearVelocity(CKVector2(0.0f, 0.0f));
        }
        if (m_LightsOn)
        {
            SetLightsEnabled(true);
        }
    }
    // Taken from the positions after the overshoot test, so a carried player gets the real
    // movement, and exactly zero when the bar is at rest.
    m_FrameDelta = next - current;
    m_WorldHeight = GetWorldPosition().z;
    m_PlayerOnTop = false;
    // Runs from the last pound on, also while the bar is still sinking with its lights off, so
    // that they come on in the right place.
    if (m_LightsOn)
    {
        FollowSpotNodes();
    }
}

void CAssetSpotBar::FollowSpotNodes()
{
    for (u32 i = 0; i < 2; ++i)
    {
        if (m_Lights[i] == nullptr || m_SpotNodes[i] == nullptr)
        {
            continue;
        }
        // The nodes move with the bar and with the model's animation, so the world matrix has to
        // be refreshed before it is read.
        m_SpotNodes[i]->UpdateWorldMatrix();
        const CKVector3 at = m_SpotNodes[i]->GetWorldPosition();
        m_Lights[i]->SetPosition(at.x, at.z - 0.01f);
        m_Lights[i]->SetDirection(NodeTurnDegrees(*m_SpotNodes[i]) + 90.0f);
    }
}

void CAssetSpotBar::PostUpdate(u32 dtMs)
{
    (void)dtMs;
    // Picks the lasting look after the shake has played out. With four steps to do, three done
    // goes back to "off" and four done goes to "on".
    if (HasLayer0(*this) && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, KCRC32::Hash(m_StepsDone < m_StepsToDo ? "off" : "on"), true);
    }
}

void CAssetSpotBar::SetEffectsEmission(f32 first, f32 second)
{
    SetObjectEffectEmission(m_Effects[0], first);
    SetObjectEffectEmission(m_Effects[1], second);
}

void CAssetSpotBar::SetLightsEnabled(bool enabled)
{
    for (CShadow2DConeLight* light : m_Lights)
    {
        if (light != nullptr)
        {
            light->SetEnabled(enabled);
        }
    }
}

// Sizes the box by the reach of the lights instead of the bar's own body: a range of 50 at a
// radius scale of 2 gives 25 to each side in x and z. Without a light, or with a scale that cannot
// be divided by, the box stays as it was.
void CAssetSpotBar::ComputeBounds()
{
    if (m_Lights[0] == nullptr || m_LightManager == nullptr || m_LightManager->GetRadiusScale() <= 0.0f)
    {
        return;
    }
    const f32 radius = LIGHT_RANGE / m_LightManager->GetRadiusScale();
    m_BoxHalfExtents = CKVector3(radius, 1.0f, radius);
}

void CAssetSpotBar::Enable(u32 category)
{
    (void)category;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
    if (m_LightsOn)
    {
        SetLightsEnabled(true);
    }
}

void CAssetSpotBar::Disable(u32 category)
{
    (void)category;
    ShowObjectModel(*this, false);
    StopLayer0(*this);
    LeaveUpdateList(*this);
    // m_LightsOn is left set, which is how Enable knows to switch them on again.
    SetLightsEnabled(false);
}

void CAssetSpotBar::Pause()
{
    if (m_Culled)
    {
        return;
    }
    PauseLayer0(*this);
    PauseObjectEffect(m_Effects[0], true);
    PauseObjectEffect(m_Effects[1], true);
}

void CAssetSpotBar::Resume()
{
    if (m_Culled)
    {
        return;
    }
    ResumeLayer0(*this);
    PauseObjectEffect(m_Effects[0], false);
    PauseObjectEffect(m_Effects[1], false);
}

// ---- bumper ---------------------------------------------------------------------------

CAssetBumper::CAssetBumper()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, false);
}

void CAssetBumper::Init()
{
    m_Coefficient = GetSettingFloat(KCRC32StringNoCase("coeff"), 1.3f);
    m_SpeedMax = GetSettingFloat(KCRC32StringNoCase("speed_max"), 30.0f);
    m_SpeedMin = GetSettingFloat(KCRC32StringNoCase("speed_min"), 40.0f);
    m_SlowSound = SoundCodeSetting(*this, KCRC32StringNoCase("id_1"));
    m_FastSound = SoundCodeSetting(*this, KCRC32StringNoCase("id_2"));
    m_SoundThreshold = GetSettingFloat(KCRC32StringNoCase("speed_sfx"), 20.0f);
    // The blink has a layer of its own, so the push on layer 0 does not interrupt it; a model with
    // fewer than two layers goes without.
    if (HasLayer0(*this) && GetActor()->GetLayerCount() >= 2)
    {
        GetActor()->PlayAnimation(1, KCRC32::Hash("blink"), true, 1.0f, 0);
    }
}

// With a coefficient of 1.3 and limits of 10 and 30: a fall at -20 gives 26, one at -40 gives 52
// and is cut to 30, one at -5 gives 6.5 and is raised to 10. No vertical speed at all gives the
// minimum.
f32 CAssetBumper::LaunchSpeed(f32 vz) const
{
    const f32 speed = vz == 0.0f ? m_SpeedMin : std::fabs(vz) * m_Coefficient;
    // The minimum is applied last, so it wins wherever it is set above the maximum.
    return std::max(std::min(speed, m_SpeedMax), m_SpeedMin);
}

bool CAssetBumper::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    // The begin test makes one landing count as one bounce. A normal z above 0.6 allows contacts
    // up to about 53 degrees from straight up, for a unit normal.
    if (contact.m_PointCount < 1 || contact.m_Points[0].m_Normal.z <= 0.6f || player == nullptr ||
        contact.m_Kind != eContactBegin)
    {
        return true;
    }
    OnPlayerContact(*player);
    StopLayer0(*this);
    PlayOnLayer0(*this, KCRC32::Hash("push"), false);
    // Read before ThrowPlayer, which overwrites the velocity this speed is worked out from.
    const f32 speed = LaunchSpeed(player->m_Velocity.z);
    ThrowPlayer(*player, CKVector3(0.0f, 0.0f, speed));
    PlayObjectSound(speed < m_SoundThreshold ? m_SlowSound : m_FastSound);
    return true;
}

void CAssetBumper::ThrowPlayer(CAssetPlayer& player, const CKVector3& velocity)
{
    // Replaces the whole velocity; as OnCollision passes zero for x and y, the player's sideways
    // speed is gone and he leaves straight up.
    player.m_Velocity = velocity;
    player.m_Launched = false;
    player.SetState(PlayerState::Fall);
}

void CAssetBumper::OnPlayerContact(CAssetPlayer& player)
{
    player.SetLastBumper(this);
    ++m_BouncesInARow;
    // The count is not cleared here, so later bounces in the same row ask for the achievement
    // again.
    if (m_BouncesInARow >= BOUNCES_FOR_ACHIEVEMENT)
    {
        GetPlayerActionHost().UnlockAchievement(ACHIEVEMENT);
    }
}

void CAssetBumper::Enable(u32 category)
{
    (void)category;
    ShowObjectParts(*this, true);
}

void CAssetBumper::Disable(u32 category)
{
    (void)category;
    ShowObjectParts(*this, false);
}

void CAssetBumper::Pause()
{
    PauseLayer0(*this);
}

void CAssetBumper::Resume()
{
    ResumeLayer0(*this);
}

// ---- oriented bumper ------------------------------------------------------------------

CAssetOrientedBumper::CAssetOrientedBumper()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, false);
}

CAssetOrientedBumper::~CAssetOrientedBumper()
{
    DeleteSideModel(m_Model);
}

CKVector3 CAssetOrientedBumper::GetAxis() const
{
    CKQuaternion rotation = GetPlacedRotation();
    // A rotation of all zeros has no length to normalise by; identity takes its place and the
    // bumper then points straight up.
    if (rotation.Dot(rotation) <= 0.0f)
    {
        rotation.SetIdentity();
    }
    rotation.Normalize();
    const CKMatrix3 matrix = rotation.ToMatrix3();
    // The third row of the matrix is the rotated z axis; for identity that is (0, 0, 1).
    return CKVector3(matrix(2, 0), matrix(2, 1), matrix(2, 2));
}

void CAssetOrientedBumper::Init()
{
    m_Coefficient = GetSettingFloat(KCRC32StringNoCase("coeff"), 1.3f);
    m_SpeedMax = GetSettingFloat(KCRC32StringNoCase("speed_max"), 60.0f);
    m_SpeedMin = GetSettingFloat(KCRC32StringNoCase("speed_min"), 40.0f);
    m_Sound = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    // The sign of x picks one of two mirrored choices, and an axis with no x counts as forward.
    // The model and the animation name below must come from the same choice, or the animation is
    // not found.
    const bool back = GetAxis().x < 0.0f;
    if (m_Model == nullptr)
    {
        m_Model = LoadSideModel(back ? MODEL_BACK : MODEL_FORWARD, GetWorldPosition() + CKVector3(1.0f, 0.0f, 0.0f));
    }
    m_Animation = FindModelAnimation(m_Model, back ? "bumper_orientable" : "bumper_orientable2");
}

// Only the vertical speed counts and the direction is the axis alone, so the way the player came
// in does not matter. With the default settings a vz of -40 gives 52, -50 gives 65 and is cut to
// 60, and -20 gives 26 and is raised to 40.
CKVector3 CAssetOrientedBumper::LaunchVelocity(f32 vz) const
{
    const CKVector3 axis = GetAxis();
    CKVector3 velocity = vz == 0.0f ? axis * m_SpeedMin : axis * (std::fabs(vz) * m_Coefficient);
    const f32 speed = velocity.Length();
    if (speed > m_SpeedMax && speed > 0.0f)
    {
        velocity = velocity * (m_SpeedMax / speed);
    }
    const f32 clamped = velocity.Length();
    // Measured again because the maximum may just have shortened it. The test for zero avoids a
    // division by zero and lets a zero velocity through unchanged.
    if (clamped < m_SpeedMin && clamped > 0.0f)
    {
        velocity = velocity * (m_SpeedMin / clamped);
    }
    return velocity;
}

void CAssetOrientedBumper::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return;
    }
    // The vertical speed is read for LaunchVelocity before ThrowPlayer replaces it.
    ThrowPlayer(*player, LaunchVelocity(player->m_Velocity.z));
    if (m_Animation != nullptr)
    {
        m_Animation->Play(0, false);
    }
    PlayObjectSound(m_Sound);
}

void CAssetOrientedBumper::ThrowPlayer(CAssetPlayer& player, const CKVector3& velocity)
{
    player.m_Velocity = velocity;
    player.m_Launched = true;
    player.m_LandingSuppressed = true;
    // Comes last, so that the velocity and both flags are in place when the state changes.
    player.SetState(PlayerState::Fall);
}

void CAssetOrientedBumper::Enable(u32 category)
{
    (void)category;
    // The constructor adds a trigger but no actor component, so the model is a side model that has
    // to be shown and hidden here by hand.
    ShowModel(m_Model, true);
    EnableObjectTrigger(*this, true);
}

void CAssetOrientedBumper::Disable(u32 category)
{
    (void)category;
    ShowModel(m_Model, false);
    EnableObjectTrigger(*this, false);
}

void CAssetOrientedBumper::Pause()
{
    if (m_Animation != nullptr && m_Animation->IsPlaying())
    {
        // Remembers that this pause stopped a running animation; Resume would otherwise also set
        // off a spring that had been standing still.
        m_PausedByLevel = true;
        m_Animation->Pause();
    }
}

void CAssetOrientedBumper::Resume()
{
    if (m_PausedByLevel && m_Animation != nullptr)
    {
        m_Animation->Resume();
    }
    // Cleared on each resume, so a later one without a matching pause does nothing.
    m_PausedByLevel = false;
}

} // namespace game
