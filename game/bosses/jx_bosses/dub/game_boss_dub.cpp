/*
 * Switches the dub boss between its phase components and holds what they share: the walk along x,
 * the electric grid with its death zones, and the health gauge. SetPhase leaves the old component,
 * enters the new one and stores the phase last. Beats and death-zone kills reach the boss first
 * and are passed to a fight phase, whose hit count feeds the gauge. Update moves the refill and
 * ties the arming of the zones to the grid's animations, and DrawHud draws from that state. Init
 * provides the grid, the textures and the zone list used by the rest.
 */
#include "jx_bosses/dub/game_boss_dub.h"

#include "jx_bosses/dub/game_dub_eggs.h"
#include "jx_bosses/dub/game_dub_laser.h"
#include "jx_bosses/dub/game_dub_stage.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"

#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossDub);

u32 LinkDubBossClasses()
{
    return s_RegisteredCAssetBossDub ^ LinkDubLaserClasses() ^ LinkDubEggClasses();
}

namespace
{

constexpr const char* kDubGridActorFile = "common/assets/boss/final/finalB/electric_grid/electric_grid.kwo";
constexpr u32 kDubDeathZoneGrowth = 16;
// The HUD's layout on the virtual screen.
const CKVector2 kDubGaugeCentre(640.0f, 80.0f);
constexpr f32 kDubBackWidth = 420.0f;
constexpr f32 kDubBackHeight = 13.0f;
// Centred on 640 this spans 433 to 847. GAUGE_FULL and GAUGE_EIGHTH (414 / 8) are written out
// separately and have to change with it.
constexpr f32 kDubBarWidth = 414.0f;
constexpr f32 kDubBarHeight = 9.0f;
constexpr f32 kDubHeadLeft = 210.0f;
constexpr f32 kDubHeadDown = 4.0f;
constexpr f32 kDubHeadSize = 68.0f;
constexpr f32 kDubTextureWidth = 256.0f;

void DubDrawSprite(const char* name, const Kavu::TTextureHandle& texture, const CKVector2& centre,
                   const CKVector2& size, const CKVector2& uvMin, const CKVector2& uvMax)
{
    CLevelServices* services = GetLevelServices();
    if (services == nullptr)
    {
        return;
    }
    SLevelSprite sprite;
    sprite.m_Name = name;
    sprite.m_Texture = &texture;
    sprite.m_Centre = centre;
    sprite.m_Size = size;
    sprite.m_UVMin = uvMin;
    sprite.m_UVMax = uvMax;
    services->DrawSprite(sprite);
}

} // namespace

// ---- intro ----------------------------------------------------------------------------

CDubBossIntro::CDubBossIntro(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossDub*>(owner)) {}

void CDubBossIntro::OnEnter()
{
    PlayOnLayer0(*m_TypedOwner, CAssetBossDub::L1_IDLE, true);
}

void CDubBossIntro::Update(u32 dtMs)
{
    (void)dtMs;
    // Disables this component and calls its OnExit while its own Update is still running, so it
    // should stay the last statement.
    m_TypedOwner->SetPhase(CAssetBossDub::ePhaseLaser);
}

// ---- the boss -------------------------------------------------------------------------

CAssetBossDub::CAssetBossDub()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_Intro = AddComponent<CDubBossIntro>();
    m_Phase1 = AddComponent<CDubBossPhase1>();
    m_Phase3 = AddComponent<CDubBossPhase3>();
    m_DrawsHud = true;
    m_DeathZones.Reset(kDubDeathZoneGrowth, MAX_DEATH_ZONES);
}

CAssetBossDub::~CAssetBossDub()
{
    if (CAssetManager* manager = ObjectAssetManager())
    {
        // Init switched culling off for the whole manager; it comes back on here whatever its
        // value was before.
        manager->m_CullingEnabled = true;
    }
    if (m_Grid != nullptr)
    {
        // Taken out of the scene before the delete, so the scene is not left with a freed actor.
        m_Grid->RemoveFromScene();
        delete m_Grid;
    }
}

bool CAssetBossDub::KillPlayerAt(CAssetPlayer& player, const CKVector3& respawn)
{
    // Checked before the respawn point is touched, so a player who cannot be killed keeps the old
    // one.
    if (!player.CanBeKilled())
    {
        return false;
    }
    // The player's own: the level's SetRespawnPosition does not reach it.
    player.SetRespawnPosition(respawn.x, respawn.y, respawn.z);
    return KillPlayerOnce(player);
}

void CAssetBossDub::Init()
{
    // The rhythmic base's Init is not called: the boss takes no tempo mask.
    if (CAssetManager* manager = ObjectAssetManager())
    {
        manager->m_CullingEnabled = false;
    }
    if (CAssetCamera* camera = DubStage::Camera())
    {
        // The clamp is centred on the world position, so the matrix is brought up to date first. A
        // boss at x = 0 limits the camera to -5 to 5.
        GetNode().UpdateWorldMatrix();
        const f32 x = GetNode().GetWorldPosition().x;
        camera->SetClampX(x - CAMERA_HALF_RANGE, x + CAMERA_HALF_RANGE);
    }
    m_GaugeBack = TakeTexture("gauge_boss_back");
    m_Gauge = TakeTexture("gauge_boss");
    m_Head = TakeTexture("head_boss");
    LoadGrid();
    // A full period makes WalkTo treat its pause as over, so the first beat-synced walk starts at
    // once.
    m_WalkTimer = DubStage::WholeBeatPeriod();
    m_WalkState = eStanding;
    CollectDeathZones();
    // Needs LoadGrid to have run. The grid begins active without a warm-up, and Update arms the
    // zones once this play has ended.
    if (m_GridOn != nullptr)
    {
        m_GridOn->Play(0, false);
    }
    m_GaugeTarget = m_GaugeShown = GetGaugeTarget();
    m_GaugeUp = TakeTexture("gauge_boss_up");
}

void CAssetBossDub::LoadGrid()
{
    CLevelServices* services = GetLevelServices();
    // A second call keeps the grid already loaded. Without a grid the three animations stay null,
    // count as not running, and Update arms the zones without waiting.
    if (m_Grid != nullptr || services == nullptr || !services->FileExists(kDubGridActorFile))
    {
        return;
    }
    m_Grid = Kavu::LoadActorWithResources(GRID_MODEL);
    if (m_Grid == nullptr)
    {
        return;
    }
    if (C3DResourceManager* resources = C3DResourceManager::GetInstance())
    {
        resources->ApplyAnimationDescription(GRID_DESCRIPTION, m_Grid, nullptr);
    }
    if (Kavu::CNode* root = m_Grid->GetRoot())
    {
        root->SetPosition(CKVector3());
    }
    m_Grid->PrepareRender(0);
    m_Grid->AddToScene(nullptr);
    CActorSequenceModel model(m_Grid);
    SetGridAnimations(model.FindAnimation("on"), model.FindAnimation("off"), model.FindAnimation("warm_up"));
}

void CAssetBossDub::SetGridAnimations(Kavu::CAnimation* on, Kavu::CAnimation* off, Kavu::CAnimation* warmUp)
{
    m_GridOn = on;
    m_GridOff = off;
    m_GridWarmUp = warmUp;
}

void CAssetBossDub::CollectDeathZones()
{
    m_DeathZones.Reset(kDubDeathZoneGrowth, MAX_DEATH_ZONES);
    CAssetManager* manager = ObjectAssetManager();
    if (manager == nullptr)
    {
        return;
    }
    CollectAll(m_DeathZones, *manager, CAssetDeathZone::CLASS_ID);
}

void CAssetBossDub::ArmDeathZones(bool on)
{
    for (CAsset* zone : m_DeathZones)
    {
        EnableObjectTrigger(*zone, on);
    }
}

bool CAssetBossDub::IsAnimationRunning(const Kavu::CAnimation* animation) const
{
    return animation != nullptr && animation->IsPlaying();
}

CComponentBehavior* CAssetBossDub::PhaseComponent(s32 phase) const
{
    switch (phase)
    {
    case ePhaseIntro:
        return m_Intro;
    case ePhaseLaser:
        return m_Phase1;
    case ePhaseEggs:
        return m_Phase3;
    default:
        // The defeated phase has no component, so SetPhase then only leaves the old one and opens
        // the exit.
        return nullptr;
    }
}

// Works from m_Phase, so it has to run before the new phase is stored. Playing on layer index 2
// takes an actor with at least three layers.
void CAssetBossDub::LeavePhase()
{
    CComponentBehavior* current = PhaseComponent(m_Phase);
    if (current != nullptr && current->IsEnabled())
    {
        current->SetEnabled(false);
        current->OnExit();
    }
    CComponentActor* actor = GetActor();
    if (m_Phase == ePhaseLaser && actor != nullptr && actor->GetLayerCount() > 2)
    {
        actor->StopAnimation(2, 0);
        actor->PlayAnimation(2, L3_LASER_OFF, false, 1.0f, 0);
    }
}

void CAssetBossDub::Start()
{
    // m_Phase is the intro already. Because SetPhase leaves before it enters, an intro component
    // that is enabled from the start is switched off first and still gets its OnEnter.
    SetPhase(ePhaseIntro);
}

void CAssetBossDub::SetPhase(s32 phase)
{
    LeavePhase();
    CComponentBehavior* next = PhaseComponent(phase);
    if (next != nullptr && !next->IsEnabled())
    {
        next->SetEnabled(true);
        next->OnEnter();
    }
    if (phase == ePhaseDefeated)
    {
        CAssetManager* manager = ObjectAssetManager();
        if (CAssetActivable* exit = AssetAs<CAssetActivable>(manager != nullptr ? FindExit(*manager) : nullptr))
        {
            exit->Activate();
        }
    }
    // Stored last, so an OnEnter that calls GetPhase still sees the phase being left.
    m_Phase = phase;
}

void CAssetBossDub::OnBeat(u32 step)
{
    if (m_Phase == ePhaseLaser)
    {
        m_Phase1->OnBeat();
    }
    else if (m_Phase == ePhaseEggs)
    {
        // The step is cut to 8 bits: 256 arrives as 0.
        m_Phase3->OnBeat(u8(step));
    }
}

void CAssetBossDub::OnDeathZoneKill()
{
    if (m_Phase == ePhaseLaser)
    {
        m_Phase1->GiveHitBack();
    }
    else
    {
        m_Phase3->GiveHitBack();
    }
}

u32 CAssetBossDub::HitsLeft() const
{
    return m_Phase == ePhaseLaser ? m_Phase1->GetHitsLeft() : m_Phase3->GetHitsLeft();
}

f32 CAssetBossDub::GetGaugeTarget() const
{
    if (m_Phase == ePhaseIntro)
    {
        return GAUGE_FULL;
    }
    const u32 hits = HitsLeft();
    if (m_Phase == ePhaseLaser)
    {
        // The right edge of the bar in screen pixels: 3 hits left give 847 - 51.75 = 795.25, 1 hit
        // gives 691.75. The egg phase continues below with 4 hits at 640 and 1 at 484.75. Counts
        // outside the range give the full 847.
        return hits >= 1 && hits <= 3 ? GAUGE_FULL - f32(MAX_HITS - hits) * GAUGE_EIGHTH : GAUGE_FULL;
    }
    if (m_Phase > ePhaseLaser)
    {
        return hits >= 1 && hits <= 4 ? GAUGE_FULL - f32(2 * MAX_HITS - hits) * GAUGE_EIGHTH : GAUGE_FULL;
    }
    return GAUGE_FULL;
}

f32 CAssetBossDub::GaugeFraction() const
{
    const u32 hits = HitsLeft();
    if (m_Phase == ePhaseLaser)
    {
        // The same steps as a share of the bar: the laser phase uses the upper half (4 hits 1.0, 1
        // hit 0.625), the egg phase the lower (4 hits 0.5, 1 hit 0.125). It must agree with
        // GetGaugeTarget: 3 laser hits are 0.875, and 433 + 414 x 0.875 = 795.25.
        return hits >= 1 && hits <= 4 ? 0.5f + 0.125f * f32(hits) : 0.5f;
    }
    return hits >= 1 && hits <= 4 ? 0.125f * f32(hits) : 0.0f;
}

void CAssetBossDub::Update(u32 dtMs)
{
    const f32 target = GetGaugeTarget();
    if (target > m_GaugeTarget)
    {
        // With no hits left GetGaugeTarget returns 847, which would look like a refill after the
        // defeat, so the held target stays as it was.
        if (m_Phase != ePhaseDefeated)
        {
            m_GaugeTarget = target;
        }
    }
    else
    {
        m_GaugeTarget = target;
        // A loss shows at once; only a regained hit is animated.
        if (m_GaugeShown > target)
        {
            m_GaugeShown = target;
        }
    }
    if (m_GaugeTarget - m_GaugeShown > ARRIVED)
    {
        // The minimum stops the growth exactly at the target. One regained hit, 51.75 pixels,
        // takes about 1.6 seconds.
        m_GaugeShown = std::fmin(m_GaugeShown + f32(dtMs) / 1000.0f * GAUGE_REFILL_SPEED, m_GaugeTarget);
    }
    // True after the warm-up and again whenever "on" has run out, so this both arms the zones and
    // repeats the animation. Arming them again on a repeat changes nothing in the boss's own
    // state.
    if (m_GridActive && !IsAnimationRunning(m_GridOn) && !IsAnimationRunning(m_GridWarmUp))
    {
        ArmDeathZones(true);
        if (m_GridOn != nullptr)
        {
            m_GridOn->Play(0, false);
        }
        m_GridWarming = false;
    }
}

void CAssetBossDub::SetGridActive(bool on)
{
    if (on == m_GridActive)
    {
        return;
    }
    if (on)
    {
        if (m_GridWarmUp != nullptr)
        {
            m_GridWarmUp->Play(1, false);
        }
        m_GridWarming = true;
    }
    else
    {
        ArmDeathZones(false);
        if (m_GridOn != nullptr)
        {
            m_GridOn->StopNow();
        }
        if (m_GridOff != nullptr)
        {
            m_GridOff->Play(1, false);
        }
    }
    m_GridActive = on;
}

void CAssetBossDub::ResetWalkTimer()
{
    m_WalkTimer = DubStage::WholeBeatPeriod();
}

bool CAssetBossDub::WalkTo(const CKVector3& target, f32 speed, u32 dtMs, bool beatSynced, u8 variant)
{
    const f32 tx = std::fmax(-WALK_LIMIT, std::fmin(WALK_LIMIT, target.x));
    const u32 period = DubStage::WholeBeatPeriod();
    // With a period of 500 and 100 ms updates, five calls bring the timer from 0 to 500 and return
    // false, and the sixth walks. The second test lets the boss move within the same call only
    // when one update is so long that it reaches four periods.
    if (beatSynced && m_WalkTimer < period)
    {
        m_WalkTimer += dtMs;
        if (m_WalkTimer < 4 * period)
        {
            return false;
        }
    }
    const f32 x = GetWorldPosition().x;
    const f32 d = tx - x;
    if (std::fabs(d) < ARRIVED)
    {
        PlayOnLayer0(*this, L1_IDLE, true);
        return true;
    }
    const bool right = d > 0.0f;
    // Wanting to go right after walking left, or the reverse, counts as a turn: the boss stands
    // and the timer restarts. eStanding keeps the next call from seeing the same turn again.
    if (beatSynced && m_WalkState == (right ? eWalkingLeft : eWalkingRight))
    {
        m_WalkTimer = 0;
        m_WalkState = eStanding;
        PlayOnLayer0(*this, L1_IDLE, true);
        return false;
    }
    const u32 walk = right ? (variant == 1 ? L1_WALK_R : L1_WALK_R2) : (variant == 1 ? L1_WALK_L : L1_WALK_L2);
    PlayOnLayer0(*this, walk, true);
    const f32 step = f32(dtMs) / 1000.0f * speed;
    const f32 next = right ? x + step : x - step;
    // A step that would reach or pass the target lands exactly on it below, so the boss does not
    // swing around it. At speed 6 a 16 ms update moves 0.096. Both placements set y and z to 0.
    if (right ? next < tx : next > tx)
    {
        SetPosition(CKVector3(next, 0.0f, 0.0f));
        m_WalkState = right ? eWalkingRight : eWalkingLeft;
        return false;
    }
    SetPosition(CKVector3(tx, 0.0f, 0.0f));
    return true;
}

void CAssetBossDub::DrawHud()
{
    DubDrawSprite("gauge_boss_back", m_GaugeBack, kDubGaugeCentre, CKVector2(kDubBackWidth, kDubBackHeight),
                  CKVector2(0.0f, 0.0f), CKVector2(1.0f, 1.0f));
    const f32 f = GaugeFraction();
    if (f > 0.0f)
    {
        // Shifts the centre so the left edge stays put: at f = 0.5 the centre is 536.5 and the
        // width 207, which starts at 433 like the full bar. The texture range shrinks with f, so
        // the pattern keeps its scale.
        const CKVector2 centre(kDubGaugeCentre.x - kDubBarWidth * (1.0f - f) / 2.0f, kDubGaugeCentre.y);
        DubDrawSprite("gauge_boss", m_Gauge, centre, CKVector2(kDubBarWidth * f, kDubBarHeight), CKVector2(0.0f, 0.0f),
                      CKVector2(2.0f * f, 1.0f));
    }
    if (m_GaugeTarget - m_GaugeShown > ARRIVED)
    {
        // Covers just the part still refilling: from 743.5 to 795.25 it is 51.75 wide around
        // 769.375. Texture coordinates come from the screen position, so the pattern stays still
        // while the strip shrinks.
        DubDrawSprite("gauge_boss_up", m_GaugeUp, CKVector2((m_GaugeShown + m_GaugeTarget) / 2.0f, kDubGaugeCentre.y),
                      CKVector2(m_GaugeTarget - m_GaugeShown, kDubBarHeight),
                      CKVector2(m_GaugeShown / kDubTextureWidth, 0.0f),
                      CKVector2(m_GaugeTarget / kDubTextureWidth, 1.0f));
    }
    DubDrawSprite("head_boss", m_Head, CKVector2(kDubGaugeCentre.x - kDubHeadLeft, kDubGaugeCentre.y + kDubHeadDown),
                  CKVector2(kDubHeadSize, kDubHeadSize), CKVector2(0.0f, 0.0f), CKVector2(1.0f, 1.0f));
}

void CAssetBossDub::PauseGrid(bool paused)
{
    // Warming is asked first because m_GridActive is already true during the warm-up.
    Kavu::CAnimation* current = m_GridWarming ? m_GridWarmUp : (m_GridActive ? m_GridOn : m_GridOff);
    if (current == nullptr)
    {
        return;
    }
    if (paused && current->IsPlaying())
    {
        current->Pause();
    }
    else if (!paused && current->GetState() == Kavu::CAnimation::STATE_PAUSED)
    {
        current->Resume();
    }
}

void CAssetBossDub::Pause()
{
    PauseLayer0(*this);
    // Of the phase components only the laser one is told, and only while it is enabled; Resume
    // mirrors this.
    if (m_Phase1->IsEnabled())
    {
        m_Phase1->Pause();
    }
    PauseGrid(true);
}

void CAssetBossDub::Resume()
{
    ResumeLayer0(*this);
    if (m_Phase1->IsEnabled())
    {
        m_Phase1->Resume();
    }
    PauseGrid(false);
}

} // namespace game
