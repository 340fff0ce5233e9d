/*
 * Runs the boss as a small phase machine in which SetPhase disables the old phase's component,
 * enables the new one's and then records the phase. Start enters the intro, whose update moves on
 * to the bombing; from then on OnBeat forwards beats to the bombing component. That component
 * calls back SetPhase with the finished phase, and Update here then counts down to opening the
 * exit.
 */
#include "jx_bosses/electro/game_boss_electro.h"

#include "jx_bosses/electro/game_electro_bombing.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/render/game_renderer.h"

#include "kavu/actor/kavu_actor.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossElectro);

u32 LinkElectroBossClasses()
{
    return s_RegisteredCAssetBossElectro ^ LinkElectroBombingClasses();
}

// ---- intro ----------------------------------------------------------------------------

CElectroBossIntro::CElectroBossIntro(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossElectro*>(owner))
{
}

void CElectroBossIntro::OnEnter()
{
    PlayOnLayer0(*m_TypedOwner, CAssetBossElectro::IDLE01, true);
}

void CElectroBossIntro::Update(u32 dtMs)
{
    (void)dtMs;
    m_TypedOwner->SetPhase(CAssetBossElectro::ePhaseBombing);
}

// ---- the boss -------------------------------------------------------------------------

CAssetBossElectro::CAssetBossElectro()
{
    SetActor(AddComponent<CComponentActor>());
    m_Intro = AddComponent<CElectroBossIntro>();
    m_Phase1 = AddComponent<CElectroBossPhase1>();
}

CAssetBossElectro::~CAssetBossElectro() = default;

void CAssetBossElectro::Init()
{
    // The rhythmic base's Init is not called: the boss takes no tempo mask.
    if (CComponentActor* actor = GetActor())
    {
        if (Kavu::CNode* root = actor->GetModelRoot())
        {
            root->GetLocalTransformer().SetScale(CKVector3(1.0f, 1.0f, 1.0f));
            root->SetTransformDirty();
        }
        actor->SetOffset(CKVector3(0.0f, MODEL_OFFSET_Y, 0.0f));
        actor->SetEntityFlags(RENDER_FLAG_PARALLAX);
        if (Kavu::CActor* model = actor->GetModel())
        {
            model->SetUserValue(PARALLAX_FACTOR);
        }
    }
    CLevel* level = CLevel::GetInstance();
    if (CAssetCamera* camera = AssetAs<CAssetCamera>(level != nullptr ? level->GetCamera() : nullptr))
    {
        // The world matrix is refreshed first so that the position read next reflects the node's
        // current transform. A boss at x 20 confines the camera to x 14 to 26.
        GetNode().UpdateWorldMatrix();
        const f32 x = GetNode().GetWorldPosition().x;
        camera->SetClampX(x - CAMERA_HALF_RANGE, x + CAMERA_HALF_RANGE);
    }
}

CComponentBehavior* CAssetBossElectro::PhaseComponent(s32 phase) const
{
    switch (phase)
    {
    case ePhaseIntro:
        return m_Intro;
    case ePhaseBombing:
        return m_Phase1;
    default:
        return nullptr;
    }
}

// Works from m_Phase, so it has to run before a new phase is stored. The finished and exit-opened
// phases have no component, and leaving them does nothing.
void CAssetBossElectro::LeavePhase()
{
    CComponentBehavior* current = PhaseComponent(m_Phase);
    if (current != nullptr && current->IsEnabled())
    {
        current->SetEnabled(false);
    }
}

void CAssetBossElectro::Start()
{
    LeavePhase();
    if (!m_Intro->IsEnabled())
    {
        m_Intro->SetEnabled(true);
    }
    m_Phase = ePhaseIntro;
}

void CAssetBossElectro::OpenExit()
{
    CAssetManager* manager = ObjectAssetManager();
    CAssetActivable* exit = AssetAs<CAssetActivable>(manager != nullptr ? FindExit(*manager) : nullptr);
    if (exit != nullptr)
    {
        exit->Activate();
    }
}

// Jumping straight to the exit-opened phase opens the exit at once, without the wait that Update
// applies after the finished phase.
void CAssetBossElectro::SetPhase(s32 phase)
{
    LeavePhase();
    CComponentBehavior* next = PhaseComponent(phase);
    if (next != nullptr && !next->IsEnabled())
    {
        next->SetEnabled(true);
    }
    if (phase == ePhaseFinished)
    {
        if (HasLayer0(*this))
        {
            GetActor()->PlayAnimation(0, IDLE02, false, 1.0f, 0);
        }
        m_EndTimer = 0;
    }
    else if (phase == ePhaseExitOpened)
    {
        OpenExit();
    }
    m_Phase = phase;
}

void CAssetBossElectro::OnBeat(u32 step)
{
    (void)step;
    if (m_Phase == ePhaseBombing)
    {
        m_Phase1->OnBeat();
    }
}

void CAssetBossElectro::Update(u32 dtMs)
{
    if (m_Phase != ePhaseFinished)
    {
        return;
    }
    m_EndTimer += dtMs;
    const CBeatClock* clock = RunningLevelClock();
    const u32 period = clock != nullptr ? clock->GetBeatPeriod() : 0;
    // At a 500 ms period the limit is 2000 ms, and the comparison is strict: with 16 ms updates
    // the exit opens at 2016, not at 2000. Without a clock the period is 0 and the first update of
    // non-zero length opens it.
    if (m_EndTimer > END_BEATS * period)
    {
        OpenExit();
        // The phase is stored directly because neither phase has a component to switch, and
        // SetPhase would call OpenExit a second time.
        m_Phase = ePhaseExitOpened;
    }
}

void CAssetBossElectro::Pause()
{
    PauseLayer0(*this);
}

void CAssetBossElectro::Resume()
{
    ResumeLayer0(*this);
}

} // namespace game
