/*
 * Runs a boss fight in phases, each held by a component that SetPhase switches on and off.
 * Activate enters the intro, which hands over to the battle after its cut scene and four beats of
 * quake; the outro waits for its own cut scene and calls EndFight, which wakes the next boss.
 * Beats, window ends and HUD drawing are passed on to the battle while it is enabled. The sound,
 * animation and colour helpers act on the boss itself, with reactions on layer 0 and
 * demonstrations on layer 1, and Update brings both layers back to idle.
 */
#include "jx_bosses/qte/game_boss_simon.h"

#include "jx_bosses/qte/game_qte_boss_stage.h"
#include "jx_bosses/qte/game_simon_battle.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossSimon);

u32 LinkSimonBossClass()
{
    return s_RegisteredCAssetBossSimon;
}

namespace
{

constexpr u32 kSimonIdle0 = 0xB1EAB5D8u;
constexpr u32 kSimonIdle1 = 0x377EC776u;
// Reactions (layer 0) and demonstrations (layer 1) by kind 0..6 (0: none).
constexpr u32 kSimonReactions[7] = {0, 0xCA7D06DBu, 0x484BFCE6u, 0x484BFCE6u, 0x3B28A5E4u, 0xF6A0DDCDu, 0xEBE92B84u};
// Kinds 2 and 3 share one animation. The last entry is never played, because Demonstrate returns
// for kinds above ePulse.
constexpr u32 kSimonDemonstrations[7] = {0, 0x4CE97475u, 0x79A3E67Bu, 0x79A3E67Bu, 0xBDBCD74Au, 0x7034AF63u, 0};
constexpr u32 kSimonDiffuseTexture = KCRC32::Hash("DiffuseTexture");
constexpr u32 kSimonDiffuseColor = KCRC32::Hash("DiffuseColor");
constexpr u32 kSimonNextBossKey = KCRC32::Hash("boss_kung_fu");
constexpr u32 kSimonFaceLeft = 0x98197A65u;
constexpr u32 kSimonFaceRight = 0xF7FD11ADu;

// True only with an actor, a model and enough layers, so callers may use the actor pointer after
// it without a null test of their own.
bool SimonHasLayer(const CAsset& asset, u32 layer)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr && actor->GetModel() != nullptr && actor->GetLayerCount() > layer;
}

} // namespace

// ---- the intro and the outro ----------------------------------------------------------

CSimonBossIntro::CSimonBossIntro(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossSimon*>(owner)) {}

void CSimonBossIntro::OnEnter()
{
    m_Timer = 0;
    QteStage::PlayCutScene("intro");
}

void CSimonBossIntro::Update(u32 dtMs)
{
    if (QteStage::IsCutSceneRunning())
    {
        return;
    }
    CAssetCamera* camera = QteStage::Camera();
    // The sound's handle doubles as the mark that the quake has begun, so a nonzero handle keeps
    // this block from running again.
    if (m_QuakeSound == 0)
    {
        m_QuakeSound = QteStage::PlaySfx("TRA1");
        if (camera != nullptr)
        {
            camera->StartQuake(true);
            camera->SetShakeAmplitude(0.2f);
        }
    }
    m_Timer += dtMs;
    // The timer starts counting only after the cut scene; with a 500 ms beat the quake lasts 2000
    // ms.
    if (m_Timer < 4 * QteStage::WholeBeatPeriod())
    {
        return;
    }
    // The amplitude left here is the one Demonstrate's shakes start with, since it sets none
    // itself.
    if (camera != nullptr)
    {
        camera->StopShake();
        camera->SetShakeAmplitude(0.3f);
    }
    // This disables the intro from inside its own Update, so it stays the last step.
    m_TypedOwner->SetPhase(CAssetBossSimon::ePhaseBattle);
}

CSimonBossOutro::CSimonBossOutro(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossSimon*>(owner)) {}

void CSimonBossOutro::OnEnter()
{
    QteStage::PlaySfx("FX01");
    QteStage::PlayCutScene("catchhim");
}

void CSimonBossOutro::Update(u32 dtMs)
{
    (void)dtMs;
    if (!QteStage::IsCutSceneRunning())
    {
        m_TypedOwner->EndFight();
    }
}

// ---- the boss ---------------------------------------------------------------------------

CAssetBossSimon::CAssetBossSimon()
{
    m_Active = false;
    SetActor(AddComponent<CComponentActor>());
    m_Intro = AddComponent<CSimonBossIntro>();
    m_Battle = AddComponent<CSimonBossBattle>();
    m_Outro = AddComponent<CSimonBossOutro>();
    m_DrawsHud = true;
}

void CAssetBossSimon::Init()
{
    // Set directly instead of through SetPhase, so no phase's leaving work, such as the music
    // change, runs here.
    m_Phase = ePhaseNone;
    CComponentActor* actor = GetActor();
    if (SimonHasLayer(*this, 0))
    {
        actor->PlayAnimation(0, kSimonIdle0, true, 1.0f, 0);
    }
    if (SimonHasLayer(*this, 1))
    {
        actor->PlayAnimation(1, kSimonIdle1, true, 1.0f, 0);
    }
    // Only an activable asset is taken: another id leaves no next boss.
    const u64 next = GetSettingId(kSimonNextBossKey, 0);
    // An id of 0 skips the search, and EndFight then wakes nobody.
    m_NextBoss = next != 0 ? FindAssetAs<CAssetActivable>(next) : nullptr;
    m_BodyMaterial.FindByEntity(actor, "body");
}

void CAssetBossSimon::Update(u32 dtMs)
{
    // The end of a layer 0 animation also takes the slam face off, so that face lasts as long as
    // its reaction. Without a layer 0 there is no end to wait for and the face goes back on the
    // next update.
    CComponentActor* actor = GetActor();
    if (!SimonHasLayer(*this, 0) || actor->IsAnimationFinished(0))
    {
        if (SimonHasLayer(*this, 0))
        {
            actor->PlayAnimation(0, kSimonIdle0, true, 1.0f, 0);
        }
        ShowFace(false);
    }
    if (SimonHasLayer(*this, 1) && actor->IsAnimationFinished(1))
    {
        actor->PlayAnimation(1, kSimonIdle1, true, 1.0f, 0);
    }
    if (m_SoundCooldown > 0)
    {
        // Signed, so the last step may pass below zero without wrapping: 10 left minus 16 ms gives
        // -6.
        m_SoundCooldown -= s32(dtMs);
    }
}

void CAssetBossSimon::Activate()
{
    m_Active = true;
    SetPhase(ePhaseIntro);
}

void CAssetBossSimon::OnBeat(u32 step)
{
    if (m_Active && m_Battle != nullptr && m_Battle->m_Enabled)
    {
        // The battle receives only the low 8 bits of the step, so 256 arrives as 0.
        m_Battle->OnBeat(u8(step));
    }
}

void CAssetBossSimon::OnLevelPulseTicked()
{
    if (m_Battle != nullptr && m_Battle->m_Enabled)
    {
        m_Battle->OnBeatWindowEnd();
    }
}

void CAssetBossSimon::DrawHud()
{
    if (m_Battle != nullptr && m_Battle->m_Enabled)
    {
        m_Battle->DrawHud();
    }
}

void CAssetBossSimon::DrawOverlay()
{
    // Unlike DrawHud, this does not ask for the battle to be enabled, so the layout runs in the
    // other phases too.
    if (m_Battle != nullptr)
    {
        m_Battle->Layout();
    }
}

void CAssetBossSimon::Pause()
{
    for (u32 layer = 0; layer < 2; ++layer)
    {
        // Finished animations are skipped in both Pause and Resume; Update replaces them with the
        // idle.
        if (SimonHasLayer(*this, layer) && !GetActor()->IsAnimationFinished(layer))
        {
            GetActor()->PauseAnimation(layer);
        }
    }
}

void CAssetBossSimon::Resume()
{
    for (u32 layer = 0; layer < 2; ++layer)
    {
        if (SimonHasLayer(*this, layer) && !GetActor()->IsAnimationFinished(layer))
        {
            GetActor()->ResumeAnimation(layer);
        }
    }
}

// Leaves the old phase completely before entering the new one, so two phase components are not
// enabled together. Asking for the current phase again switches its component off and on.
void CAssetBossSimon::SetPhase(s32 phase)
{
    switch (m_Phase)
    {
    case ePhaseIntro:
        m_Intro->SetEnabled(false);
        // The music changes on leaving the intro: old ambients stop, the beat clock restarts, and
        // the new track starts right after, before the battle is enabled.
        QteStage::StopAmbients(20);
        QteStage::ResetBeatClock();
        QteStage::StartAmbient("ZIC1", 200);
        break;
    case ePhaseBattle:
        m_Battle->SetEnabled(false);
        break;
    case ePhaseOutro:
        m_Outro->SetEnabled(false);
        break;
    default:
        break;
    }
    m_Phase = phase;
    switch (phase)
    {
    case ePhaseIntro:
        m_Intro->SetEnabled(true);
        break;
    case ePhaseBattle:
        m_Battle->SetEnabled(true);
        break;
    case ePhaseOutro:
        QteStage::StopAmbients(1000);
        m_Outro->SetEnabled(true);
        break;
    default:
        break;
    }
}

void CAssetBossSimon::SetRedness(f32 x)
{
    // Expects x from 0 to 1 and does not clamp it. 0.25 gives the colour (1, 0.75, 0.75, 1): green
    // and blue fall while red stays full.
    m_Redness = x;
    m_BodyMaterial.SetVector4(kSimonDiffuseColor, 1.0f, 1.0f - x, 1.0f - x, 1.0f);
}

void CAssetBossSimon::PlayPatternSound(u32 pattern, u32 stage)
{
    char code[8];
    // Eight numbers per stage, counted from 1: stage 1, pattern 2 gives "SQ11". The remainder
    // keeps it to two digits, which fits the buffer.
    std::snprintf(code, sizeof code, "SQ%02u", (8u * stage + pattern + 1u) % 100u);
    m_SequenceSound = QteStage::PlaySfx(code);
}

void CAssetBossSimon::PlayActionSound(u32 kind)
{
    // A dash sets the cooldown to two beats, and it silences every kind until no more than a beat
    // window is left. With a 500 ms beat and a 100 ms window that is about 900 ms.
    if (s32(QteStage::BeatWindow()) < m_SoundCooldown)
    {
        return;
    }
    static const char* const kSimonActionSounds[7] = {nullptr, "JUMP", "DAS2", "DAS3", "GROU", "DAS1", "FAIL"};
    if (kind >= 7 || kSimonActionSounds[kind] == nullptr)
    {
        return;
    }
    m_ActionSound = QteStage::PlaySfx(kSimonActionSounds[kind]);
    if (kind == eDash)
    {
        m_SoundCooldown = s32(2 * QteStage::WholeBeatPeriod());
    }
}

void CAssetBossSimon::Demonstrate(u32 kind)
{
    if (SimonHasLayer(*this, 1))
    {
        GetActor()->StopAnimation(1, 0);
    }
    // A kind outside the range still stops the running demonstration above, but starts no
    // animation, shake or rumble.
    if (kind < eJump || kind > ePulse)
    {
        return;
    }
    if (SimonHasLayer(*this, 1))
    {
        GetActor()->PlayAnimation(1, kSimonDemonstrations[kind], false, 1.0f, 0);
    }
    if (CAssetCamera* camera = QteStage::Camera())
    {
        camera->StartShake();
    }
    QteStage::Rumble(150, 1.0f, 0.2f);
}

void CAssetBossSimon::React(u32 kind)
{
    if (SimonHasLayer(*this, 0))
    {
        GetActor()->StopAnimation(0, 0);
    }
    // As in Demonstrate, an out-of-range kind only stops the layer; the face then stays as it is
    // until Update resets it.
    if (kind < eJump || kind > eFailure)
    {
        return;
    }
    if (SimonHasLayer(*this, 0))
    {
        GetActor()->PlayAnimation(0, kSimonReactions[kind], false, 1.0f, 0);
    }
    ShowFace(kind == eSlam);
}

void CAssetBossSimon::ShowFace(bool slam)
{
    // Recorded before the model test, so the flag follows the request even when there is no mesh
    // to change.
    m_SlamFace = slam;
    CComponentActor* actor = GetActor();
    if (actor == nullptr || actor->GetModel() == nullptr)
    {
        return;
    }
    actor->ReplaceMeshTexture(kSimonFaceLeft, kSimonDiffuseTexture, slam ? 0x4BBC8B17u : 0xD75CC880u);
    actor->ReplaceMeshTexture(kSimonFaceRight, kSimonDiffuseTexture, slam ? 0x78830560u : 0x4470E2A5u);
}

void CAssetBossSimon::EndFight()
{
    // The outro calls this from its Update whenever no cut scene is running, so it is switched off
    // first to keep the ending from repeating.
    m_Outro->SetEnabled(false);
    QteStage::ResetBeatClock();
    QteStage::PlaySfx("FX02");
    QteStage::StartAmbient("ZIC2", 200);
    ShowObjectModel(*this, false);
    // This boss is hidden and deactivated before the next one is activated, so the two do not
    // overlap.
    Deactivate();
    if (m_NextBoss != nullptr)
    {
        m_NextBoss->Activate();
    }
}

} // namespace game
