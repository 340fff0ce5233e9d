/*
 * Level pieces tied to the three colour universes: a shower that switches the level to its own
 * universe, a wall that a dash can break in one universe, and a well that adds timed puffs and an
 * indicator colour blend to the universe changer. Shower and wall split their work in two: the
 * contact call sets a pending flag and joins the update list, then Update carries out the deferred
 * part and leaves the list. The well stays on that list while enabled and runs its base class
 * first. Colours come from tables with three entries, so code here checks a universe against 3
 * before indexing.
 */
#include "jx_objects/universe/game_universe_set_pieces.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_node.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetSoundShower);
JX_REGISTER_ASSET_CLASS(CAssetSoundWall);
JX_REGISTER_ASSET_CLASS(CAssetWellAbs);

u32 LinkSoundPathClasses();

// Calls the sound path link function too, so one call keeps both object files and their class
// registrations in the link.
u32 LinkUniverseSetPieceClasses()
{
    return LinkSoundPathClasses() ^ s_RegisteredCAssetSoundShower ^ s_RegisteredCAssetSoundWall ^
           s_RegisteredCAssetWellAbs;
}

namespace
{

constexpr f32 kSetPiecePi = 3.14159265f;
constexpr u32 kSetPieceARGB[3] = {0xFFE9271Du, 0xFF279BFDu, 0xFF75CF2Du};
constexpr u32 kDiffuseColor = KCRC32::Hash("DiffuseColor");

// Without a level the answer is 0, the universe a level starts in.
u8 LevelUniverse()
{
    const CLevel* level = CLevel::GetInstance();
    return level != nullptr ? level->m_Universe : 0;
}

void ColourMaterial(const CAsset& asset, const char* entity, const f32 colour[4])
{
    CObjectMaterial material;
    material.FindByEntity(asset.GetActor(), entity);
    material.SetVector4(kDiffuseColor, colour[0], colour[1], colour[2], colour[3]);
}

Kavu::CNode* SetPieceNode(const CAsset& asset, const char* name)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(name)) : nullptr;
}

// Sets the colour on each emitter of the effect. An id with no live effect behind it is ignored,
// so callers need not check that the effect was created.
void ColourEffect(u32 id, u32 argb)
{
    if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id))
    {
        for (Kavu::CEntityParticlePyro* emitter : effect->GetEmitters())
        {
            emitter->SetColor(argb);
        }
    }
}

} // namespace

// On failure argb is left untouched, so a caller has to test the result or initialise the variable
// first.
bool UniverseSetPieceARGB(u32 universe, u32* argb)
{
    if (universe >= 3)
    {
        return false;
    }
    *argb = kSetPieceARGB[universe];
    return true;
}

// ---- sound shower -----------------------------------------------------------------------

CAssetSoundShower::CAssetSoundShower()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    SetActor(AddComponent<CComponentActor>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, false);
}

CAssetSoundShower::~CAssetSoundShower()
{
    StopObjectEffect(m_Effect);
}

void CAssetSoundShower::Init()
{
    const s32 universe = GetSettingInt(KCRC32StringNoCase("universe"), 0);
    // Out-of-range settings become 255, which fails the "< 3" tests elsewhere. Casting directly
    // would be wrong for a value such as 256, which would wrap to 0 and act as a real universe.
    m_ShowerUniverse = u8(universe >= 0 && universe < 3 ? universe : 255);
}

void CAssetSoundShower::Start()
{
    // A shower of no universe has no colour: no effect, no tint.
    if (!UniverseSetPieceARGB(m_ShowerUniverse, &m_Colour))
    {
        return;
    }
    IParticleInstances* instances = GetParticleInstances();
    Kavu::CNode* root = nullptr;
    // The effect is created only while no id is held, so a second Start reuses the first one.
    if (instances != nullptr && m_Effect == 0)
    {
        m_Effect = instances->CreateInstance(EFFECT, CKVector3(0.0f, 0.0f, 0.0f), &root);
    }
    Kavu::CNode* dummy = SetPieceNode(*this, "dummy_fx");
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_Effect);
    if (dummy != nullptr && effect != nullptr)
    {
        // The effect hangs on the model's dummy node and so follows it. Its root is then turned
        // half a circle about z, relative to that node.
        effect->AddToScene(dummy);
        if (Kavu::CNode* effectRoot = effect->GetRoot())
        {
            CKQuaternion half;
            half.SetAxisAngle(CKVector3(0.0f, 0.0f, 1.0f), kSetPiecePi);
            effectRoot->GetLocalTransformer().SetRotation(half);
            effectRoot->SetTransformDirty();
        }
        ColourEffect(m_Effect, m_Colour);
    }
    ColourMaterial(*this, "shower", UNIVERSE_COLOURS[m_ShowerUniverse]);
}

// Does no more than note the request. A shower of the level's current universe ignores the player:
// with the level in 1, shower 1 does nothing while shower 2 requests a switch.
void CAssetSoundShower::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) == nullptr || m_ShowerUniverse >= 3 || m_ShowerUniverse == LevelUniverse())
    {
        return;
    }
    m_SwitchPending = true;
    JoinUpdateList(*this);
}

void CAssetSoundShower::Update(u32 dtMs)
{
    (void)dtMs;
    // The level is changed here, outside the contact call. The sound plays even if there is no
    // level to change.
    if (m_SwitchPending)
    {
        if (CLevel* level = CLevel::GetInstance())
        {
            level->ChangeUniverse(this, m_ShowerUniverse);
        }
        GetPlayerActionHost().PlaySound(SOUND, 1.0f);
        m_SwitchPending = false;
    }
    // Left on every call, pending or not, so one entry costs a single update.
    LeaveUpdateList(*this);
}

void CAssetSoundShower::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectTrigger(*this, false);
}

void CAssetSoundShower::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectTrigger(*this, true);
}

void CAssetSoundShower::Pause()
{
    PauseObjectEffect(m_Effect, true);
}

void CAssetSoundShower::Resume()
{
    PauseObjectEffect(m_Effect, false);
}

// ---- sound wall -------------------------------------------------------------------------

CAssetSoundWall::CAssetSoundWall()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
}

CAssetSoundWall::~CAssetSoundWall()
{
    StopObjectEffect(m_Effect);
}

void CAssetSoundWall::Init()
{
    CAssetRhythmic::Init();
    m_UniverseForDestroy = GetSettingInt(KCRC32StringNoCase("universe_for_destroy"), 0);
    // The level starts in universe 0.
    ShowOpen(m_UniverseForDestroy == 0);
}

// Keeps m_Breakable and m_Closed opposite to each other and the idle animation in step with them,
// so a wall that looks closed cannot be broken.
void CAssetSoundWall::ShowOpen(bool open)
{
    m_Breakable = open;
    m_Closed = !open;
    PlayOnLayer0(*this, open ? IDLE_OPEN : IDLE_CLOSE, true);
}

// The universe is recorded even for a broken wall, but its state and animation stay untouched. The
// comparison is made in s32, so a setting such as -1 matches no universe and the wall never opens.
void CAssetSoundWall::SetUniverse(u8 universe)
{
    m_Universe = universe;
    if (!m_Broken)
    {
        ShowOpen(s32(universe) == m_UniverseForDestroy);
    }
}

bool CAssetSoundWall::OnCollision(CContactInfo& contact)
{
    // The end of a contact is no hit. Other contacts break the wall only if the player is dashing
    // at that moment and the wall is open.
    if (contact.m_Kind == eContactEnd)
    {
        return true;
    }
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player != nullptr && player->GetState() == PlayerState::Dash && m_Breakable)
    {
        Break();
    }
    return true;
}

// Shows and sounds the break at once but leaves the body enabled until the next Update, since this
// is reached from a contact report. The pending flag covers further contacts before that Update,
// and the disabled body covers those after it, so the effect, shake and rumble happen once.
void CAssetSoundWall::Break()
{
    if (m_BreakPending || GetPhysic() == nullptr || !GetPhysic()->IsEnabled())
    {
        return;
    }
    JoinUpdateList(*this);
    m_BreakPending = true;
    GetNode().UpdateWorldMatrix();
    m_Effect = SpawnObjectEffectOnce(EFFECT, GetWorldPosition());
    if (CAssetCamera* camera = LevelCameraAsset())
    {
        camera->StartSecondaryShake();
    }
    // Nothing here clears this flag again: from now on Enable and SetUniverse leave the wall
    // hidden and without a body.
    m_Broken = true;
    IPlayerActionHost& host = GetPlayerActionHost();
    m_BreakSound = host.PlaySound(BREAK_SOUND, 1.0f);
    host.StartVibration(RUMBLE_MS, 1.0f, 1.0f);
    ShowObjectModel(*this, false);
}

// Finishes the break: the body goes, the model is hidden once more and the wall leaves the list it
// joined in Break.
void CAssetSoundWall::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_BreakPending)
    {
        m_BreakPending = false;
        EnableObjectBody(*this, false);
    }
    if (m_Broken)
    {
        ShowObjectModel(*this, false);
        LeaveUpdateList(*this);
    }
}

// Leaving the list here cannot lose a pending break, because the body that Update would have
// switched off is switched off here as well.
void CAssetSoundWall::Disable(u32 cullCategory)
{
    (void)cullCategory;
    StopLayer0(*this);
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
    LeaveUpdateList(*this);
}

void CAssetSoundWall::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Broken)
    {
        return;
    }
    ShowObjectModel(*this, true);
    // Disable stopped the animation, so it is started again from m_Closed, which also reflects a
    // universe change made while the wall was culled.
    PlayOnLayer0(*this, m_Closed ? IDLE_CLOSE : IDLE_OPEN, true);
    EnableObjectBody(*this, true);
}

void CAssetSoundWall::Pause()
{
    PauseObjectEffect(m_Effect, true);
    PauseObjectSound(m_BreakSound, true);
    // A culled wall has its layer stopped already, and a finished animation has nothing left to
    // hold, so neither is paused.
    if (!m_Disabled && !IsLayer0Finished(*this))
    {
        PauseLayer0(*this);
    }
}

void CAssetSoundWall::Resume()
{
    PauseObjectEffect(m_Effect, false);
    PauseObjectSound(m_BreakSound, false);
    if (!m_Disabled)
    {
        ResumeLayer0(*this);
    }
}

// ---- wells ------------------------------------------------------------------------------

CAssetWellAbs::CAssetWellAbs()
{
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_MIDDLE;
}

CAssetWellAbs::~CAssetWellAbs()
{
    StopObjectEffect(m_Effect);
}

void CAssetWellAbs::Init()
{
    CAssetUniverseChanger::Init();
    m_Animation = ModelAnimation(*this, "well_abs");
    PlayModelAnimation(m_Animation, 0);
}

void CAssetWellAbs::Start()
{
    // The base class goes first because the tints below are chosen by m_Current.
    CAssetUniverseChanger::Start();
    if (m_Current >= 3)
    {
        return;
    }
    ColourMaterial(*this, "color", UNIVERSE_COLOURS[m_Current]);
    ColourMaterial(*this, "color02", UNIVERSE_COLOURS[m_Current]);
    UniverseSetPieceARGB(m_Current, &m_EffectColour);
}

// Creates a new effect for each puff and places it at the dummy's world position, so it does not
// follow the node afterwards. m_Effect then holds the newest puff, the one that Pause, Resume and
// the destructor act on.
void CAssetWellAbs::Puff()
{
    ++m_Puffs;
    IParticleInstances* instances = GetParticleInstances();
    if (instances == nullptr)
    {
        return;
    }
    Kavu::CNode* root = nullptr;
    m_Effect = instances->CreateInstance(EFFECT, CKVector3(0.0f, 0.0f, 0.0f), &root);
    Kavu::CNode* dummy = SetPieceNode(*this, "dummy_fx");
    if (root != nullptr && dummy != nullptr)
    {
        dummy->UpdateWorldMatrix();
        root->SetPosition(dummy->GetWorldPosition());
        root->SetTransformDirty();
    }
    // A colour of 0 means none was chosen, and the effect keeps its own.
    if (m_EffectColour != 0)
    {
        ColourEffect(m_Effect, m_EffectColour);
    }
}

// Runs two timers. The cycle clock releases one puff per cycle, once it reaches PUFF_MS. The
// colour blend waits for that same point and for the base class's own blend to finish, so the
// indicator changes colour from the puff onwards instead of at the switch.
void CAssetWellAbs::Update(u32 dtMs)
{
    CAssetUniverseChanger::Update(dtMs);
    m_CycleTime += dtMs;
    if (m_CycleTime >= PUFF_MS && m_PuffPending)
    {
        m_PuffPending = false;
        Puff();
    }
    if (m_CycleTime > CYCLE_MS)
    {
        // Subtracting instead of resetting keeps the excess: a clock at CYCLE_MS + 5 continues
        // from 5, so the puffs do not drift with the frame rate.
        m_CycleTime -= CYCLE_MS;
        m_PuffPending = true;
    }
    if (!m_WellBlending || m_CycleTime < PUFF_MS || m_Blending)
    {
        return;
    }
    m_WellBlendElapsed += dtMs;
    if (m_WellBlendElapsed >= WELL_BLEND_MS)
    {
        m_WellBlendElapsed = WELL_BLEND_MS;
        m_WellBlending = false;
    }
    const f32 t = f32(m_WellBlendElapsed) / f32(WELL_BLEND_MS);
    f32 colour[4];
    for (u32 i = 0; i < 3; ++i)
    {
        // Plain linear blend: from 0.2 to 1.0 at t = 0.25 gives 0.4. At the end the target is
        // copied, so no rounding error stays in the final colour.
        colour[i] = t >= 1.0f ? m_WellTo[i] : m_WellFrom[i] + t * (m_WellTo[i] - m_WellFrom[i]);
    }
    colour[3] = 1.0f;
    if (CAssetActivableIndicator* indicator = AssetAs<CAssetActivableIndicator>(m_Indicator))
    {
        indicator->SetColor(colour);
    }
}

// Restarts the blend only when the base class accepts the switch. It runs from the colour of the
// level's universe to that of m_Current, which is read after the base call so that a change made
// there counts. A universe of 3 or more leaves its end of the blend at the previous values.
bool CAssetWellAbs::SwitchTo(u8 levelUniverse)
{
    if (!CAssetUniverseChanger::SwitchTo(levelUniverse))
    {
        return false;
    }
    m_WellBlending = true;
    m_WellBlendElapsed = 0;
    if (levelUniverse < 3)
    {
        for (u32 i = 0; i < 4; ++i)
        {
            m_WellFrom[i] = UNIVERSE_COLOURS[levelUniverse][i];
        }
    }
    if (m_Current < 3)
    {
        for (u32 i = 0; i < 4; ++i)
        {
            m_WellTo[i] = UNIVERSE_COLOURS[m_Current][i];
        }
    }
    return true;
}

// Off the update list both the puff clock and the blend stand still; Enable lets them continue
// from where they were.
void CAssetWellAbs::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetWellAbs::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

// Holds the animation and the latest puff. The animation pointer can be null when the model has no
// such animation, hence the test here and in Resume.
void CAssetWellAbs::Pause()
{
    if (m_Animation != nullptr)
    {
        m_Animation->Pause();
    }
    PauseObjectEffect(m_Effect, true);
}

void CAssetWellAbs::Resume()
{
    if (m_Animation != nullptr)
    {
        m_Animation->Resume();
    }
    PauseObjectEffect(m_Effect, false);
}

} // namespace game
