// UpdatePlayer: one frame of the player, in a fixed order. The state
// handlers are in game_player_states.cpp, the carriers and contacts in
// game_player_contacts.cpp.
#include "jx_player/movement/game_player_movement.h"
#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/settings/game_settings.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/entity/kavu_entity.h"

#include <algorithm>

namespace game
{

namespace
{

// Applied to the saved beat window, not to the current one: a saved window of 200 becomes about
// 280 during a wall slide.
constexpr f32 WALL_SLIDE_WINDOW_FACTOR = 1.4f;
constexpr f32 WALL_SLIDE_FALL_LIMIT = -10.9f;
constexpr u32 IDLE_VARIANT_MS = 6000;
constexpr u32 SQUASH_MS = 64;

// The wall-slide model counts as shown while its first node is visible.
bool IsWallModelShown(const Kavu::CActor* model)
{
    if (model == nullptr || model->GetNodes().GetCount() == 0)
    {
        return false;
    }
    const Kavu::CNode* first = model->GetNodes()[0];
    if (first == nullptr || !first->IsKindOf(Kavu::CRenderable::ClassType))
    {
        return false;
    }
    return static_cast<const Kavu::CRenderable*>(first)->IsVisible();
}

// A missing actor or an empty layer list counts as done, so EndOneShotAnimation still moves on
// when there is nothing to play.
bool IsLayerDone(const CComponentActor* actor)
{
    return actor == nullptr || actor->GetLayerCount() == 0 || actor->IsAnimationFinished(0);
}

// Sets the scale outright instead of multiplying it, so calling this every frame does not build
// up. Only x and z change; y stays at 1.
void ScaleActorNodes(Kavu::CActor* model, f32 scale)
{
    if (model == nullptr)
    {
        return;
    }
    for (Kavu::CNode* node : model->GetNodes())
    {
        if (node != nullptr)
        {
            node->GetLocalTransformer().SetScale(CKVector3(scale, 1.0f, scale));
            node->SetTransformDirty();
        }
    }
}

} // namespace

void CAssetPlayer::Update(u32 dtMs)
{
    // Cleared before the handlers run, so a flag found set later in the frame was raised in this
    // frame.
    m_Jumped = m_Dashed = m_Pulsed = m_Slammed = m_ChainedDash = false;
    UpdatePlayerLight();
    UpdateWallSlideWindow();
    if (m_RespawnPending)
    {
        RestorePlayerCheckpoint();
        m_RespawnPending = false;
    }
    // Only a positive timer counts down. BlockInputsPlayer(100) at 16 ms a frame leaves 4 after
    // six frames and -12 after the seventh, which lifts the block. BlockPlayerInput sets the timer
    // to 0, so this countdown does not end its block.
    if (m_InputBlockTimer > 0)
    {
        // The cap keeps a huge frame time from turning negative in the cast, which would lengthen
        // the block.
        m_InputBlockTimer -= s32(std::min<u32>(dtMs, 0x7FFFFFFFu));
        if (m_InputBlockTimer <= 0)
        {
            m_InputBlocked = false;
        }
    }
    PrepareBodies();
    if (m_State != PlayerState::Fall)
    {
        m_Launched = false;
    }
    UpdateBumperContact();
    // An attached player ends his frame here: the contact fields, the squash and the pin below are
    // not touched while he is attached.
    if (!RunStateHandler(dtMs))
    {
        return;
    }
    CheckPulseInput();
    if (m_NearTuner)
    {
        TuneCheck();
    }
    ApplySquashScale();
    UpdateFever(dtMs);
    UpdateWallSlideAnimation();
    UpdateIdleVariants();
    EndOneShotAnimation();
    UpdateMusicCutoff(dtMs);
    // Negative z is downwards, so a slide at -14 is slowed to -10.9, while a slower fall passes
    // unchanged.
    if (IsWallSliding() && m_Velocity.z < WALL_SLIDE_FALL_LIMIT)
    {
        m_Velocity.z = WALL_SLIDE_FALL_LIMIT;
    }
    ApplyCarriers();
    m_GroundSpecial = false;
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->ClearGroundContact();
    }
    // UpdateWallSlideAnimation reads m_WallSide, so the reset has to come after it; done earlier,
    // the slide animation would not start.
    m_WallSide = 0;
    m_WallContact = nullptr;
    m_TapeDashContact = nullptr;
    UpdateSquash(dtMs);
    UpdateBeatHelp(dtMs);
    // Runs last so that the pin overrides whatever the steps above did to position and velocity.
    HoldPin();
}

// Returns whether the rest of the frame should run, which is false for Attached alone. Inert has
// no handler but still gets the common steps. The state is read once, so a handler that changes it
// does not cause a second handler to run in the same frame.
bool CAssetPlayer::RunStateHandler(u32 dt)
{
    switch (m_State)
    {
    case PlayerState::Idle:
        HandleIdle(dt);
        break;
    case PlayerState::Run:
        HandleRun(dt);
        break;
    case PlayerState::Jump:
        HandleJump(dt);
        break;
    case PlayerState::Fall:
        HandleFall(dt);
        break;
    case PlayerState::GroundPound:
        HandleGroundPound(dt);
        break;
    case PlayerState::Dash:
        HandleDash(dt);
        break;
    case PlayerState::Dead:
        HandleDead(dt);
        break;
    case PlayerState::Attached:
        HandleAttached(dt);
        return false;
    case PlayerState::Inert:
        break;
    }
    return true;
}

void CAssetPlayer::UpdatePlayerLight()
{
    if (m_PlayerLight == nullptr)
    {
        return;
    }
    const CKVector3 at = GetWorldPosition();
    m_PlayerLight->SetPosition(at.x, at.z);
    char theme = 'A';
    s32 level = 0;
    if (const CGameSettings* settings = CGameSettings::GetInstance())
    {
        theme = settings->GetThemeLetter();
        level = settings->m_CurrentLevel;
    }
    const SPlayerThemeLooks looks = PlayerThemeLooks(theme, level);
    const f32* colour = looks.m_LightColour;
    // With a scale of 1, a fever of 0.5 gives 0.5 * 2 - 1 = 0 and a fever of 1 gives full colour.
    // Lower results are cut to 0, and a hidden player gives no light. The fourth colour component
    // is passed unscaled.
    const f32 intensity = m_Shown ? std::max(0.0f, m_FeverLevel * (m_LightIntensityScale + 1.0f) - 1.0f) : 0.0f;
    m_PlayerLight->SetColorByValue(colour[0] * intensity, colour[1] * intensity, colour[2] * intensity, colour[3]);
}

// Sliding is read from the visible wall models, not from m_State or m_WallSide.
bool CAssetPlayer::IsWallSliding() const
{
    return IsWallModelShown(m_WallModelLeft) || IsWallModelShown(m_WallModelRight);
}

void CAssetPlayer::UpdateWallSlideWindow()
{
    CBeatClock* clock = PlayerBeatClock();
    if (clock == nullptr)
    {
        return;
    }
    if (IsWallSliding())
    {
        // Widened once: the saved window is what it is widened from.
        if (s32(clock->GetBeatWindow()) == m_SavedBeatWindow)
        {
            clock->SetBeatMargin(u32(f32(m_SavedBeatWindow) * WALL_SLIDE_WINDOW_FACTOR));
        }
        return;
    }
    // Puts back the window InitPlayer saved once the slide is over. A negative saved value is not
    // written to the clock.
    if (s32(clock->GetBeatWindow()) != m_SavedBeatWindow && m_SavedBeatWindow >= 0)
    {
        clock->SetBeatMargin(u32(m_SavedBeatWindow));
    }
}

void CAssetPlayer::RestorePlayerCheckpoint()
{
    // The level puts its objects back as they were at the checkpoint.
    if (CLevel* level = CLevel::GetInstance())
    {
        level->RestoreCheckpointState();
    }
}

// Repeated every frame, so gravity stays off and rotation stays fixed even if something else
// changed them. The wake-up matters because Box2D does not simulate a sleeping body.
void CAssetPlayer::PrepareBodies()
{
    CComponentPhysic* physic = GetPhysic();
    if (physic == nullptr)
    {
        return;
    }
    physic->SetUseGravity(false);
    if (b2Body* body = physic->GetMainBody())
    {
        body->SetFixedRotation(true);
        body->ResetMassData();
    }
    physic->WakeBodies();
}

// Ends a bounce chain on landing. SetLastBumper raises m_BumperContact, the first airborne frame
// drops it, and the next grounded frame resets the bumper's count and forgets it. Being grounded
// in the frame of the bounce itself therefore does not end the chain.
void CAssetPlayer::UpdateBumperContact()
{
    const bool grounded = IsGrounded();
    if (m_LastBumper != nullptr && grounded && !m_BumperContact)
    {
        if (auto* bumper = dynamic_cast<IPlayerBumper*>(m_LastBumper))
        {
            bumper->ResetBouncesInARow();
        }
        m_LastBumper = nullptr;
    }
    if (!grounded)
    {
        m_BumperContact = false;
    }
}

// Runs before UpdateSquash, so the models show the scale worked out in the previous frame. The
// mirror and wall models get the same value, and ScaleActorNodes skips those that are null.
void CAssetPlayer::ApplySquashScale()
{
    if (CComponentActor* actor = GetActor())
    {
        ScaleActorNodes(actor->GetModel(), m_SquashScale);
    }
    if (m_MirrorActor != nullptr)
    {
        ScaleActorNodes(m_MirrorActor->GetModel(), m_SquashScale);
    }
    for (Kavu::CActor* wall : {m_WallModelLeft, m_WallModelRight, m_MirrorWallLeft, m_MirrorWallRight})
    {
        ScaleActorNodes(wall, m_SquashScale);
    }
}

// Kind 21 belongs to a wall on the left and 20 to one on the right. Each is started once, not
// every frame, and does not interrupt the dash kinds 14 and 15. Leaving the wall turns the player
// away from it: 21 goes to 0, the right-facing kind, and 20 to 1.
void CAssetPlayer::UpdateWallSlideAnimation()
{
    const bool airborneOnWall =
        !IsGrounded() && m_State != PlayerState::GroundPound && (m_State != PlayerState::Jump || m_JumpPhase > 2);
    const bool left = airborneOnWall && m_WallSide == -1;
    const bool right = airborneOnWall && m_WallSide == 1;
    const s32 current = m_CurrentAnim;
    const bool dashing = current == 14 || current == 15;
    if (left && current != 21 && !dashing)
    {
        PlayAnimation(21);
    }
    else if (right && current != 20 && !dashing)
    {
        PlayAnimation(20);
    }
    else if (current == 21 && !left)
    {
        PlayAnimation(0);
    }
    else if (current == 20 && !right)
    {
        PlayAnimation(1);
    }
}

void CAssetPlayer::UpdateIdleVariants()
{
    if (m_IdleTime > IDLE_VARIANT_MS)
    {
        const u64 counter = PlayerCounter();
        const u32 high = u32(counter >> 32);
        const u32 low = u32(counter);
        const u32 rotated = (high << 16) | (high >> 16);
        // Both halves of the counter feed the pick, and the sum may wrap. A counter of 5 gives 5 %
        // 3 = 2, so kind 18 facing right or 19 facing left.
        const u32 r = (rotated + low) % 3;
        // Subtracting keeps the remainder: 6010 leaves 10 towards the next variant.
        m_IdleTime -= IDLE_VARIANT_MS;
        static const s32 RIGHT_KINDS[3] = {2, 16, 18};
        static const s32 LEFT_KINDS[3] = {3, 17, 19};
        PlayAnimation(m_Facing >= 0 ? RIGHT_KINDS[r] : LEFT_KINDS[r]);
    }
    if (m_State != PlayerState::Idle)
    {
        m_IdleTime = 0;
    }
}

// Finished right-facing kinds fall back to 0 and left-facing ones to 1, while 12 and 13 go on to
// the queued animation. Kinds outside the three lists, such as 0, 1, 20 and 21, are left running.
void CAssetPlayer::EndOneShotAnimation()
{
    const s32 kind = m_CurrentAnim;
    const bool right = kind == 18 || kind == 16 || kind == 4 || kind == 2 || kind == 6 || kind == 10 || kind == 14;
    const bool left = kind == 19 || kind == 17 || kind == 5 || kind == 3 || kind == 7 || kind == 11 || kind == 15;
    const bool fail = kind == 12 || kind == 13;
    if (!(right || left || fail) || !IsLayerDone(GetActor()))
    {
        return;
    }
    PlayAnimation(fail ? m_QueuedAnim : (right ? 0 : 1));
}

void CAssetPlayer::UpdateSquash(u32 dt)
{
    // Scripted control shows the normal scale but leaves m_SquashActive and the time alone, so an
    // interrupted squash goes on from there afterwards.
    if (m_Hold.m_ScriptedControl)
    {
        m_SquashScale = 1.0f;
        return;
    }
    if (!m_SquashActive)
    {
        return;
    }
    m_SquashTime += dt;
    if (m_SquashTime > SQUASH_MS)
    {
        m_SquashActive = false;
        m_SquashScale = 1.0f;
        m_SquashTime = SQUASH_MS;
        return;
    }
    // 0.015625 is 1/64, matching SQUASH_MS: the scale falls evenly from 1.4 through 1.2 at 32 ms
    // to 1.0 at 64 ms. Changing one of the two alone would make the end jump.
    m_SquashScale = 1.4f - f32(m_SquashTime) * 0.015625f * 0.4f;
}

void CAssetPlayer::HoldPin()
{
    if (!m_Pinned)
    {
        return;
    }
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetPosition(m_PinPosition);
        physic->SetLinearVelocity(CKVector2(0.0f, 0.0f));
    }
}

} // namespace game
