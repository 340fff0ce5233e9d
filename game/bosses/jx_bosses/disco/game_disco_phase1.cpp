/*
 * Runs one beat-driven fight phase as a state machine. Beat steps change the state and start the
 * animations, while collisions and triggers record where the player is and settle hits,
 * knock-backs and kills. Update polls what those events leave behind: touches that last, the
 * knock-back time and finished hit animations. All these paths share the state, so a new state has
 * to be weighed in the beat steps, in Update and in the contact handlers. Init collects the walls
 * and the body node, OnEnter resets the fight, and EndWeb hands over to phase 2.
 */
#include "jx_bosses/disco/game_disco_phase1.h"

#include "jx_bosses/disco/game_boss_disco.h"
#include "jx_bosses/disco/game_disco_boss_stage.h"
#include "jx_bosses/disco/game_disco_phase2.h"
#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_wall_no_wall_jump.h"

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include <cstring>

namespace game
{

namespace
{

constexpr u32 kPhase1BodyNode = KCRC32::Hash("dummy_colision_body");

// The name of the boss's own body or box in the contact, "" without one.
const char* Phase1BoxName(const CContactInfo& contact)
{
    const CPhysicBody* own = dynamic_cast<const CPhysicBody*>(contact.m_SelfBody);
    return own != nullptr ? own->m_Name.c_str() : "";
}

bool Phase1Is(const char* name, const char* wanted)
{
    return std::strcmp(name, wanted) == 0;
}

} // namespace

CDiscoBossPhase1::CDiscoBossPhase1(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossDisco*>(owner))
{
    m_Walls.Init(1, kMaxWalls);
}

void CDiscoBossPhase1::Init()
{
    // Clearing first keeps a second Init from listing a wall twice. The list stops at kMaxWalls:
    // of 20 such walls, the last 4 in the manager's order would not be activated by EndWeb.
    m_Walls.Clear();
    if (CAssetManager* manager = ObjectAssetManager())
    {
        for (CAsset* asset : manager->GetAssets())
        {
            if (m_Walls.GetCount() >= kMaxWalls)
            {
                break;
            }
            // By class id: a typed cast would link the remaining level objects
            // into every program that links the boss.
            if (asset->IsA(CAssetWallNoWallJump::CLASS_ID))
            {
                m_Walls.PushBack(asset);
            }
        }
    }
    CComponentActor* actor = m_TypedOwner->GetActor();
    m_BodyNode = actor != nullptr ? actor->FindModelNode(kPhase1BodyNode) : nullptr;
}

void CDiscoBossPhase1::SwitchBody(CPhysicBody* body, bool on)
{
    if (CComponentPhysic* physic = m_TypedOwner->GetPhysic())
    {
        physic->SetBodyEnabled(body, on);
    }
}

void CDiscoBossPhase1::SwitchBossBody(const char* name, bool on)
{
    CComponentPhysic* physic = m_TypedOwner->GetPhysic();
    if (physic != nullptr)
    {
        physic->SetBodyEnabled(physic->FindBody(name), on);
    }
}

// The boss starts on the left and vulnerable, so a ground pound counts even before the first stun.
// The first dash or stun clears that flag, and from then on a hit needs a stunned state. The
// cooldown of 0 makes Update hand back the action mask after 200 ms.
void CDiscoBossPhase1::OnEnter()
{
    m_State = eLeft;
    m_Vulnerable = true;
    m_HitCount = 0;
    m_PlayerInLeft = m_PlayerInRight = false;
    m_HitsNeeded = 3;
    m_HitCooldown = 0;
    SwitchBossBody("dummy_colision_R", false);
    SwitchBossBody("dummy_colision_L", false);
    CComponentPhysic* physic = m_TypedOwner->GetPhysic();
    m_Body2 = physic != nullptr ? physic->FindBody("body2") : nullptr;
    m_Body3 = physic != nullptr ? physic->FindBody("body3") : nullptr;
}

void CDiscoBossPhase1::OnExit()
{
    SwitchBody(m_Body2, false);
    SwitchBody(m_Body3, false);
    StopLayer0(*m_TypedOwner);
}

// The dash is played here as an animation, without moving the asset's own node, so the model's
// body node is asked first.
f32 CDiscoBossPhase1::BodyX() const
{
    Kavu::CNode& node = m_BodyNode != nullptr ? *m_BodyNode : m_TypedOwner->GetNode();
    node.UpdateWorldMatrix();
    return node.GetWorldPosition().x;
}

void CDiscoBossPhase1::CrushPlayer()
{
    // Tested before KillAt, which moves the respawn point before it knows whether the kill
    // succeeds; without this, a further touch on a dead player could change where he returns.
    if (DiscoStage::Player() == nullptr || DiscoStage::IsPlayerIn(s32(PlayerState::Dead)))
    {
        return;
    }
    // The player normally returns on the side away from the boss: a body at x = 6 in eIdleRight
    // gives (-12.4, 0.5). In a dash the state names the destination, so eLeft with x = 6 means the
    // boss has still to cross to the left; the player then returns behind it and higher up, at
    // (21.4, 10.51).
    const f32 x = BodyX();
    f32 respawnX = x > 0.0f ? -12.4f : 12.0f;
    f32 respawnZ = 0.5f;
    if (m_State == eLeft && x > 0.0f)
    {
        respawnX = 21.4f;
        respawnZ = 10.51f;
    }
    else if (m_State == eRight && x < 0.0f)
    {
        respawnX = -21.4f;
        respawnZ = 10.51f;
    }
    if (!DiscoStage::KillAt(respawnX, respawnZ))
    {
        return;
    }
    m_TypedOwner->StartRefillDelay();
    // The count is an unsigned byte: lowered from 0 it would wrap to 255 and pass the test that
    // launches the web.
    if (m_HitCount > 0)
    {
        --m_HitCount;
    }
}

// One cycle from eIdleLeft: step 0 sets eRight, step 8 eStunnedRight, step 12 eAttackRight or
// eIdleRight, and the next step 0 sets eLeft for the way back.
void CDiscoBossPhase1::OnBeatStep(u8 step)
{
    // The web replaces the normal cycle, hence the return at the end. With eWebRight, the right
    // zone kills on steps 4 to 7 and the left zone on step 7 and again in EndWeb, so being in
    // neither zone survives. These kills go straight to KillAt and, unlike CrushPlayer, give the
    // boss no hit back.
    if (m_State == eWebLeft || m_State == eWebRight)
    {
        const bool right = m_State == eWebRight;
        if (step >= 4 && step <= 7)
        {
            if (right && m_PlayerInRight)
            {
                DiscoStage::KillAt(-12.0f);
            }
            else if (!right && m_PlayerInLeft)
            {
                DiscoStage::KillAt(12.0f);
            }
        }
        if (step == 7)
        {
            if (right && m_PlayerInLeft)
            {
                DiscoStage::KillAt(-12.0f);
            }
            else if (!right && m_PlayerInRight)
            {
                DiscoStage::KillAt(12.0f);
            }
        }
        if (step == 8)
        {
            EndWeb();
        }
        return;
    }
    switch (step)
    {
    case 0:
        DashOrLaunchWeb();
        break;
    case 6:
        DiscoStage::SetLayerSpeed(*m_TypedOwner, 1.0f);
        break;
    case 8:
        Stun();
        break;
    case 12:
        AttackOrIdle();
        break;
    default:
        break;
    }
}

void CDiscoBossPhase1::DashOrLaunchWeb()
{
    SwitchBody(m_Body2, false);
    SwitchBody(m_Body3, false);
    // Judged only on step 0, so the third hit does not launch the web at once. If the boss crushes
    // the player before that step, the count falls from 3 to 2 and the dash goes on.
    if (m_HitCount >= m_HitsNeeded)
    {
        QteStage::StopAmbients(100);
        QteStage::PlaySfx("ZIC3");
        const bool left = m_State == eIdleLeft;
        m_State = left ? eWebLeft : eWebRight;
        DiscoStage::Play(*m_TypedOwner, left ? WEB_L : WEB_R);
        return;
    }
    if (m_State == eIdleLeft || m_State == eAttackLeft)
    {
        // The state is set to the side being dashed to, not the one being left; CrushPlayer and
        // Stun rely on this.
        m_State = eRight;
        m_Vulnerable = false;
        DiscoStage::Play(*m_TypedOwner, DASH_L_TO_R);
        QteStage::PlaySfx("BRET");
    }
    else if (m_State == eIdleRight || m_State == eAttackRight)
    {
        m_State = eLeft;
        m_Vulnerable = false;
        DiscoStage::Play(*m_TypedOwner, DASH_R_TO_L);
        QteStage::PlaySfx("BRET");
    }
}

void CDiscoBossPhase1::Stun()
{
    const bool left = m_State == eLeft;
    m_State = left ? eStunnedLeft : eStunnedRight;
    DiscoStage::Play(*m_TypedOwner, left ? STUN_L : STUN_R);
    // Body2 serves the stun on the right and body3 the one on the left; the one enabled stays on
    // until the next step 0 or OnExit switches both off.
    SwitchBody(m_Body2, !left);
    SwitchBody(m_Body3, left);
    m_TypedOwner->PlayFallingRocks(1);
    if (CAssetCamera* camera = DiscoStage::Camera())
    {
        camera->StartSecondaryShake();
    }
    // A hit is still possible after this, because OnCollision accepts the stunned state by itself.
    m_Vulnerable = false;
}

void CDiscoBossPhase1::AttackOrIdle()
{
    if (m_State == eStunnedLeft)
    {
        if (m_PlayerInLeft)
        {
            m_State = eAttackLeft;
            DiscoStage::Play(*m_TypedOwner, ATTACK_L);
            QteStage::PlaySfx("BAT1");
            return;
        }
        m_State = eIdleLeft;
        // A hit taken during the stun may have left HIT_L on the layer. It is not cut short here:
        // the state becomes idle now, and Update starts the looping idle when that animation has
        // finished.
        if (DiscoStage::CurrentAnimation(*m_TypedOwner) != HIT_L)
        {
            DiscoStage::StopLayer(*m_TypedOwner, 200);
            DiscoStage::Play(*m_TypedOwner, IDLE_L);
        }
    }
    else if (m_State == eStunnedRight)
    {
        if (m_PlayerInRight)
        {
            m_State = eAttackRight;
            DiscoStage::Play(*m_TypedOwner, ATTACK_R);
            QteStage::PlaySfx("BAT1");
            return;
        }
        m_State = eIdleRight;
        if (DiscoStage::CurrentAnimation(*m_TypedOwner) != HIT_R)
        {
            DiscoStage::StopLayer(*m_TypedOwner, 200);
            DiscoStage::Play(*m_TypedOwner, IDLE_R);
        }
    }
}

void CDiscoBossPhase1::EndWeb()
{
    if (m_State == eWebRight && m_PlayerInLeft)
    {
        DiscoStage::KillAt(12.0f);
    }
    else if (m_State == eWebLeft && m_PlayerInRight)
    {
        DiscoStage::KillAt(-12.0f);
    }
    for (CAsset* wall : m_Walls)
    {
        if (CAssetActivable* w = AssetAs<CAssetActivable>(wall))
        {
            w->Activate();
        }
    }
    // The layer scales the fade by the animation's speed, at least 10 ms.
    DiscoStage::StopLayer(*m_TypedOwner, 500);
    // Read from the state and stored before SetPhase, so that the station is in place when phase 2
    // takes over: 2 after a web on the right, 0 after one on the left.
    m_TypedOwner->m_Phase2Start = m_State == eWebRight ? 2 : 0;
    m_TypedOwner->SetPhase(CAssetBossDisco::ePhaseTwo);
    QteStage::ResetBeatClock();
    QteStage::StartAmbient("ZIC4", 0);
    QteStage::StartAmbient("ZIC5", 0);
}

void CDiscoBossPhase1::Update(u32 dtMs)
{
    // Counts up to HIT_COOLDOWN_MS and stops there, so the mask is restored once per knock-back.
    // At 190 ms a frame of 16 ms gives 206, which is cut to 200; later frames skip the block until
    // a contact sets the count to 0 again.
    if (m_HitCooldown < HIT_COOLDOWN_MS)
    {
        m_HitCooldown += dtMs;
        if (m_HitCooldown >= HIT_COOLDOWN_MS)
        {
            m_HitCooldown = HIT_COOLDOWN_MS;
            DiscoStage::SetActionMask(0xFFu);
        }
    }
    const u32 current = DiscoStage::CurrentAnimation(*m_TypedOwner);
    if (m_State == eIdleLeft && current == HIT_L && DiscoStage::IsLayerFinished(*m_TypedOwner))
    {
        DiscoStage::Play(*m_TypedOwner, IDLE_L, true);
    }
    else if (m_State == eIdleRight && current == HIT_R && DiscoStage::IsLayerFinished(*m_TypedOwner))
    {
        DiscoStage::Play(*m_TypedOwner, IDLE_R, true);
    }
    // The attack and web states are left out: in an attack the side boxes kill on entry alone, and
    // the web has its own zone kills.
    const bool exposed = m_State == eLeft || m_State == eStunnedLeft || m_State == eRight || m_State == eStunnedRight ||
                         m_State == eIdleLeft || m_State == eIdleRight;
    // Polled because the trigger reports only the entry: a player who enters a side box at height
    // 9 is spared then, but dies here once he sinks below 8.5 while still inside.
    if (exposed && (m_TouchLeft || m_TouchRight) && DiscoStage::PlayerHeight() < LOW_PLAYER)
    {
        CrushPlayer();
    }
    // The stunned states are missing on purpose of the rule that the player must be able to reach
    // the stunned boss; the body touch kills at any height otherwise.
    const bool moving = m_State == eLeft || m_State == eRight || m_State == eIdleLeft || m_State == eIdleRight;
    if (m_TouchBody && moving)
    {
        CrushPlayer();
    }
}

bool CDiscoBossPhase1::OnCollision(CContactInfo& contact)
{
    // The point count is checked before the first point's normal is read below.
    if (!IsEnabled() || contact.m_Kind != eContactBegin || PlayerOfContact(contact) == nullptr ||
        contact.m_PointCount < 1)
    {
        return true;
    }
    const f32 n = contact.m_Points[0].m_Normal.z;
    const bool stunned = m_State == eStunnedLeft || m_State == eStunnedRight;
    // Comes before the deadly test, so a valid ground pound wins over a kill. The normal must
    // point straight up: a contact on a slope or a side, with z below 1, is no hit even in a
    // ground pound.
    if ((stunned || m_Vulnerable) && n >= 1.0f && DiscoStage::IsPlayerIn(s32(PlayerState::GroundPound)))
    {
        if (m_State == eLeft || m_State == eStunnedLeft)
        {
            QteStage::PlaySfx("BIP1");
            DiscoStage::Launch(35.0f, 30.0f);
            DiscoStage::Play(*m_TypedOwner, HIT_L);
        }
        else if (m_State == eRight || m_State == eStunnedRight)
        {
            QteStage::PlaySfx("BIP1");
            DiscoStage::Launch(-35.0f, 30.0f);
            DiscoStage::Play(*m_TypedOwner, HIT_R);
        }
        DiscoStage::SetActionMask(KNOCKED_MASK);
        ++m_HitCount;
        m_HitCooldown = 0;
        return true;
    }
    // With m_Vulnerable still set from OnEnter, the first eLeft is not deadly and a plain touch
    // falls through to the knock-back below.
    const bool deadly = m_State == 0 || m_State == eLeft || m_State == 3 || m_State == eRight || m_State == eWebLeft ||
                        m_State == eWebRight;
    if (deadly && !m_Vulnerable)
    {
        CrushPlayer();
        return true;
    }
    // A touch that neither hits nor kills pushes the player off, towards +x from the left states
    // and -x from the right ones. It shares its cooldown with the hits, so contacts in the 200 ms
    // after a push or a hit do not launch him again.
    if (m_HitCooldown >= HIT_COOLDOWN_MS)
    {
        if (m_State == eLeft || m_State == eStunnedLeft || m_State == 7 || m_State == eIdleLeft)
        {
            DiscoStage::Launch(35.0f, 30.0f);
        }
        else if (m_State == eRight || m_State == eStunnedRight || m_State == 6 || m_State == eIdleRight)
        {
            DiscoStage::Launch(-35.0f, 30.0f);
        }
        DiscoStage::SetActionMask(KNOCKED_MASK);
        m_HitCooldown = 0;
    }
    return true;
}

void CDiscoBossPhase1::OnTriggerEnter(CContactInfo& contact)
{
    if (!IsEnabled() || PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    const char* name = Phase1BoxName(contact);
    const bool low = DiscoStage::PlayerHeight() < LOW_PLAYER;
    const bool dashing = m_State == eLeft || m_State == eRight;
    if (Phase1Is(name, "left"))
    {
        m_PlayerInLeft = true;
    }
    else if (Phase1Is(name, "right"))
    {
        m_PlayerInRight = true;
    }
    else if (Phase1Is(name, "dummy_colision_R"))
    {
        // In an attack from the left this box kills at any height; in a dash it kills only a low
        // player, so one above 8.5 can let the boss pass beneath.
        if (m_State == eAttackLeft || (dashing && low))
        {
            CrushPlayer();
        }
    }
    else if (Phase1Is(name, "dummy_colision_L"))
    {
        if (m_State == eAttackRight || (dashing && low))
        {
            CrushPlayer();
        }
    }
    else if (Phase1Is(name, "dummy_colision_body"))
    {
        m_TouchBody = true;
    }
    // Kept apart from the kills above, so the touch is remembered whether or not the entry was
    // deadly, and Update can go on judging it.
    if (Phase1Is(name, "dummy_colision_L"))
    {
        m_TouchLeft = true;
    }
    else if (Phase1Is(name, "dummy_colision_R"))
    {
        m_TouchRight = true;
    }
}

void CDiscoBossPhase1::OnTriggerExit(CContactInfo& contact)
{
    if (!IsEnabled())
    {
        return;
    }
    const char* name = Phase1BoxName(contact);
    if (Phase1Is(name, "left"))
    {
        m_PlayerInLeft = false;
    }
    else if (Phase1Is(name, "right"))
    {
        m_PlayerInRight = false;
    }
    else if (Phase1Is(name, "dummy_colision_body"))
    {
        m_TouchBody = false;
    }
    // Ends the polling in Update; a flag left set would go on crushing a low player who has
    // already left the box.
    if (Phase1Is(name, "dummy_colision_L"))
    {
        m_TouchLeft = false;
    }
    else if (Phase1Is(name, "dummy_colision_R"))
    {
        m_TouchRight = false;
    }
}

} // namespace game
