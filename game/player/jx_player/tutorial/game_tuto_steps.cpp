/*
 * Runs the tutorial's exercises as small state machines, one per step, driven by m_Phase. OnEnter
 * places the player, closes or narrows the action mask and shows the first text; Update then
 * advances the phase on dismissed popups, move flags, held directions and the player coming to
 * rest. Texts and fades belong to the controller, which the steps reach through m_TypedOwner. A
 * step that ends itself with a fade calls Leave, waits for FadedOut, then sets the next step and
 * starts the fade-in in the same Update.
 */
#include "jx_player/tutorial/game_tuto_steps.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tutorial/game_tuto_system.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/input/game_input_manager.h"

namespace game
{

namespace
{

constexpr f32 kStepStickDeadZone = 0.1f;
constexpr u32 kStepTurnMs = 500;
constexpr u32 kStepActionLeft = 10;
constexpr u32 kStepActionRight = 11;
constexpr s32 kStepStandAnim = 2;
// The door is looked up by the hash of its class name, so no door header is needed here.
constexpr u32 kStepDoorClass = KCRC32::Hash("CAssetDoor");

// Start points of the workshops, spread along x within one level. Their x order is not the step
// order: the outro at 756.27 lies between jump-slam at 627.5 and enigma at 872.5.
const CKVector3 kStartMove(0.5f, -0.1f, 0.5f);
const CKVector3 kStartJump(98.5f, -0.1f, 0.5f);
const CKVector3 kStartWalljump(248.5f, -0.1f, 0.5f);
const CKVector3 kStartDash(382.5f, -0.1f, 0.5f);
const CKVector3 kStartJumpDash(497.5f, -0.1f, 0.5f);
const CKVector3 kStartJumpSlam(627.5f, -0.1f, 0.5f);
const CKVector3 kStartEnigma(872.5f, -0.1f, 0.5f);
const CKVector3 kStartOutro(756.27f, -0.1f, 0.51f);

f32 StepStickX()
{
    // Without an input manager the stick reads 0, which lies inside the dead zone and counts as
    // neither direction.
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr ? input->GetStickOfController(0).m_X : 0.0f;
}

bool StepActionDown(u32 action)
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->IsActionDown(action);
}

} // namespace

CTutoSystemV2Step::CTutoSystemV2Step(CAsset* owner)
    : CComponentBehaviorTemplate(static_cast<CAssetTutoSystemV2*>(owner))
{
}

// Undoes whatever mask the step left behind, including the 0 set by Leave, so a step need not
// restore it on each of its own paths.
void CTutoSystemV2Step::OnExit()
{
    if (CAssetPlayer* player = Player())
    {
        player->m_ActionMask = ActionMask::ALL;
    }
}

CAssetPlayer* CTutoSystemV2Step::Player()
{
    // Looked up again on each call rather than cached, so a step holds no player pointer from one
    // frame to the next and has to handle null.
    return CAssetTutoSystemV2::FindPlayer();
}

bool CTutoSystemV2Step::PlayerIdle()
{
    const CAssetPlayer* player = Player();
    // A missing player counts as not idle, so phases that wait for rest stay where they are.
    return player != nullptr && player->GetState() == PlayerState::Idle;
}

// Does nothing at all without a player, not even the mask. The order matters for the camera: it is
// snapped after the player has been moved, so that it jumps to the new place and not the old one.
void CTutoSystemV2Step::EnterWorkshop(const CKVector3& start, u32 actionMask, bool snapCamera)
{
    CAssetPlayer* player = Player();
    if (player == nullptr)
    {
        return;
    }
    // A player with a physics component is moved through it, and the asset's own position is set
    // only when there is none.
    if (CComponentPhysic* physic = player->GetPhysic())
    {
        physic->SetPosition(start);
    }
    else
    {
        player->SetPosition(start);
    }
    player->m_AfterimagePath.Clear();
    player->m_Facing = 1;
    if (player->m_CurrentAnim != kStepStandAnim)
    {
        player->PlayAnimation(kStepStandAnim);
    }
    CLevel* level = CLevel::GetInstance();
    CAsset* camera = level != nullptr ? level->GetCamera() : nullptr;
    if (snapCamera && IsAssetA(camera, CAssetCamera::CLASS_ID))
    {
        static_cast<CAssetCamera*>(camera)->SnapToTarget();
    }
    player->m_ActionMask = actionMask;
}

u32 CTutoSystemV2Step::ByDevice(u32 keyboardOffset, u32 padOffset)
{
    const CInputManager* input = CInputManager::GetInstance();
    // The condition groups as (manager exists and keyboard used last), so with no input manager
    // the pad text is chosen. The choice is made once per call: a text already on screen does not
    // change when the player switches device.
    return input != nullptr && input->IsKeyboardUsedLast() ? keyboardOffset : padOffset;
}

void CTutoSystemV2Step::Hud(u32 offset)
{
    // Duration 0 makes ShowText set the lasting HUD line instead of opening a popup. The temporary
    // string lives until the call ends, which is long enough because ShowText copies the
    // characters.
    m_TypedOwner->ShowText(CAssetTutoSystemV2::Text(offset).c_str(), 0);
}

void CTutoSystemV2Step::Popup(u32 offset, u32 durationMs)
{
    // durationMs must not be 0 here, or ShowText would treat the text as a HUD line and open no
    // popup.
    m_TypedOwner->ShowText(CAssetTutoSystemV2::Text(offset).c_str(), durationMs);
}

void CTutoSystemV2Step::PopupList(std::initializer_list<u32> offsets)
{
    std::vector<std::string> texts;
    for (u32 offset : offsets)
    {
        texts.push_back(CAssetTutoSystemV2::Text(offset));
    }
    m_TypedOwner->ShowPopupTexts(texts);
}

bool CTutoSystemV2Step::Dismissed() const
{
    return m_TypedOwner->IsPopupDismissed();
}

bool CTutoSystemV2Step::PopupPending() const
{
    return m_TypedOwner->IsPopupPending();
}

bool CTutoSystemV2Step::FadedOut() const
{
    // The timer stays at FADE_MS after a fade ends, in either direction, so this tells a finished
    // fade-out only after Leave has reset the timer.
    return m_TypedOwner->GetFadeTimer() >= CAssetTutoSystemV2::FADE_MS;
}

void CTutoSystemV2Step::Leave()
{
    // The mask is closed before the fade so that the player cannot start a new move while the
    // screen darkens. The fade starts even when there is no player.
    if (CAssetPlayer* player = Player())
    {
        player->m_ActionMask = 0;
    }
    m_TypedOwner->StartFadeOut();
}

bool CTutoSystemV2Step::RightInput()
{
    // The comparison is strict: a stick at exactly 0.1 does not count, but the action alone is
    // enough.
    return StepStickX() > kStepStickDeadZone || StepActionDown(kStepActionRight);
}

bool CTutoSystemV2Step::LeftInput()
{
    return StepStickX() < -kStepStickDeadZone || StepActionDown(kStepActionLeft);
}

// ---- Intro (step 1) ----

void CTutoSystemV2Intro::OnEnter()
{
    // The intro has a single waiting phase, numbered 2, and leaves the player where he stands with
    // every move closed until the texts are dismissed.
    PopupList({0x00, 0x01, 0x02});
    m_Phase = 2;
    if (CAssetPlayer* player = Player())
    {
        player->m_ActionMask = 0;
    }
}

void CTutoSystemV2Intro::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_Phase == 2 && Dismissed())
    {
        // Moves on without a fade, unlike the steps that end through Leave.
        m_TypedOwner->SetStep(2);
    }
}

// ---- Move (step 2) ----

void CTutoSystemV2Move::OnEnter()
{
    EnterWorkshop(kStartMove, ActionMask::MOVE, false);
    // Cleared on entry, because the counters belong to the step object and would keep their values
    // if the step were entered again.
    m_LeftTime = 0;
    m_RightTime = 0;
    Hud(0x03);
    m_Phase = 1;
}

void CTutoSystemV2Move::Update(u32 dtMs)
{
    if (m_Phase == 1)
    {
        // Right is tested first, so with both directions held only m_RightTime grows.
        if (RightInput())
        {
            m_RightTime += dtMs;
        }
        else if (LeftInput())
        {
            m_LeftTime += dtMs;
        }
        // The times add up over separate presses, and both must exceed 500 ms. At 16 ms a frame,
        // 31 frames give 496 and are too few; 32 give 512 and pass. The player must also be idle,
        // so the fade does not start in mid-run.
        if (m_RightTime > kStepTurnMs && m_LeftTime > kStepTurnMs && PlayerIdle())
        {
            Leave();
            m_Phase = 2;
        }
        return;
    }
    if (m_Phase == 2 && FadedOut())
    {
        m_TypedOwner->SetStep(3);
        m_TypedOwner->StartFadeIn();
    }
}

// ---- Jump (step 3) ----

void CTutoSystemV2Jump::OnEnter()
{
    EnterWorkshop(kStartJump, 0);
    Popup(0x04, 3000);
    m_Phase = 1;
}

void CTutoSystemV2Jump::Update(u32 dtMs)
{
    (void)dtMs;
    CAssetPlayer* player = Player();
    if (player == nullptr)
    {
        return;
    }
    // Phase 1 waits for the popup, 2 for the first jump, 3 for rest, 4 to 7 for four counted
    // jumps, 8 for rest and 9 for the fade. Phases 2 and 4 to 7 advance below the switch, on the
    // jump flag.
    switch (m_Phase)
    {
    case 1:
        if (Dismissed())
        {
            player->m_ActionMask = ActionMask::JUMP;
            Hud(ByDevice(0x2A, 0x05));
            m_Phase = 2;
        }
        break;
    case 3:
        if (PlayerIdle())
        {
            Hud(ByDevice(0x2B, 0x06));
            player->m_ActionMask = 35;
            m_Phase = 4;
        }
        break;
    case 8:
        if (PlayerIdle())
        {
            Leave();
            m_Phase = 9;
        }
        break;
    case 9:
        if (FadedOut())
        {
            m_TypedOwner->StartFadeIn();
            m_TypedOwner->SetStep(4);
            return;
        }
        break;
    default:
        break;
    }
    if (!player->m_Jumped)
    {
        return;
    }
    // Offsets of the texts after each counted jump, keyboard first and pad second, in the argument
    // order of ByDevice.
    static const u32 counted[4][2] = {{0x2C, 0x07}, {0x2D, 0x08}, {0x2E, 0x09}, {0x2F, 0x0A}};
    if (m_Phase == 2)
    {
        m_Phase = 3;
        // Closes every move after the first jump so that the player comes to rest, which phase 3
        // needs.
        player->m_ActionMask = 0;
    }
    else if (m_Phase >= 4 && m_Phase <= 7)
    {
        // Phase minus 4 picks the row. The first jump finds phase 4 and shows row 0; the fourth
        // finds phase 7, shows row 3 and raises the phase to 8, which ends the counting and keeps
        // the index within the table.
        Hud(ByDevice(counted[m_Phase - 4][0], counted[m_Phase - 4][1]));
        ++m_Phase;
    }
}

// ---- Walljump (step 4) ----

void CTutoSystemV2Walljump::OnEnter()
{
    // Mask 0 holds the player still until both texts are dismissed; Update then opens the mask.
    EnterWorkshop(kStartWalljump, 0);
    PopupList({0x0B, 0x0C});
    m_Phase = 2;
}

void CTutoSystemV2Walljump::Update(u32 dtMs)
{
    (void)dtMs;
    // No end of its own: a next-step trigger of the workshop moves on.
    if (m_Phase == 2 && Dismissed())
    {
        Hud(ByDevice(0x30, 0x0D));
        if (CAssetPlayer* player = Player())
        {
            player->m_ActionMask = 35;
        }
        m_Phase = 3;
    }
}

// ---- Dash (step 5) ----

void CTutoSystemV2Dash::OnEnter()
{
    EnterWorkshop(kStartDash, 0);
    m_Phase = 1;
    Popup(0x0E, 3000);
    m_Turned = false;
}

// The phase numbers do not run in order: 1, 3, 2, 4, 5, 6, 7, then 8 to 11 for the counted dashes,
// 12 and 13. A change to one number must be followed through both the dash block and the switch.
void CTutoSystemV2Dash::Update(u32 dtMs)
{
    CAssetPlayer* player = Player();
    if (player == nullptr)
    {
        return;
    }
    // Handled before the switch, so a dash that moves phase 3 to 2 or phase 5 to 6 has its idle
    // test made in the same call.
    if (player->m_Dashed)
    {
        static const u32 counted[4][2] = {{0x36, 0x14}, {0x37, 0x15}, {0x38, 0x16}, {0x39, 0x17}};
        if (m_Phase == 3)
        {
            m_Phase = 2;
        }
        else if (m_Phase == 5)
        {
            m_Phase = 6;
        }
        else if (m_Phase >= 8 && m_Phase <= 11)
        {
            Hud(ByDevice(counted[m_Phase - 8][0], counted[m_Phase - 8][1]));
            // The fourth dash closes the mask, so the player can come to rest for phase 12.
            if (m_Phase == 11)
            {
                player->m_ActionMask = 0;
            }
            ++m_Phase;
        }
    }
    switch (m_Phase)
    {
    case 1:
        if (Dismissed())
        {
            player->m_Facing = 1;
            if (player->m_CurrentAnim != kStepStandAnim)
            {
                player->PlayAnimation(kStepStandAnim);
            }
            Hud(ByDevice(0x31, 0x0F));
            player->m_ActionMask = ActionMask::DASH;
            m_Phase = 3;
        }
        break;
    case 2:
        if (PlayerIdle())
        {
            player->m_ActionMask = ActionMask::MOVE;
            Hud(ByDevice(0x32, 0x10));
            m_Phase = 4;
            // Starts the count at the moment left is asked for; OnEnter resets m_Turned but not
            // this counter.
            m_LeftTime = 0;
        }
        break;
    case 4:
    {
        const bool left = LeftInput();
        if (left)
        {
            m_LeftTime += dtMs;
            m_Turned = true;
        }
        // Either a hold or a tap will do. Holding left passes after more than 500 ms; a single
        // frame of left followed by a frame without it passes at once, because m_Turned remembers
        // the press.
        if (m_LeftTime > kStepTurnMs || (!left && m_Turned))
        {
            Hud(ByDevice(0x34, 0x12));
            player->m_ActionMask = ActionMask::DASH;
            m_Phase = 5;
        }
        break;
    }
    case 6:
        if (PlayerIdle())
        {
            player->m_ActionMask = 0;
            Popup(ByDevice(0x33, 0x11), 3500);
            m_Phase = 7;
        }
        break;
    case 7:
        if (!PopupPending())
        {
            player->m_ActionMask = ActionMask::MOVE | ActionMask::DASH;
            Hud(ByDevice(0x35, 0x13));
            m_Phase = 8;
        }
        break;
    case 12:
        if (PlayerIdle())
        {
            Leave();
            m_Phase = 13;
        }
        break;
    case 13:
        if (FadedOut())
        {
            m_TypedOwner->StartFadeIn();
            m_TypedOwner->SetStep(6);
        }
        break;
    default:
        break;
    }
}

// ---- JumpDash (step 6) ----

void CTutoSystemV2JumpDash::OnEnter()
{
    EnterWorkshop(kStartJumpDash, 0);
    Popup(0x18, 3000);
    m_Phase = 1;
}

void CTutoSystemV2JumpDash::Update(u32 dtMs)
{
    (void)dtMs;
    CAssetPlayer* player = Player();
    if (player == nullptr)
    {
        return;
    }
    // Keyboard and pad offsets for the four counted jump-dashes, indexed by phase minus 4.
    static const u32 counted[4][2] = {{0x3C, 0x1B}, {0x3D, 0x1C}, {0x3E, 0x1D}, {0x3F, 0x1E}};
    switch (m_Phase)
    {
    case 1:
        if (Dismissed())
        {
            player->m_ActionMask = ActionMask::JUMP | ActionMask::DASH;
            Hud(ByDevice(0x40, 0x19));
            m_Phase = 2;
        }
        break;
    case 2:
        // The first chained dash is only a trial: it shows no counted text, and the player must
        // come to rest before counting starts in phase 4.
        if (player->m_ChainedDash)
        {
            m_Phase = 3;
        }
        break;
    case 3:
        if (PlayerIdle())
        {
            player->m_ActionMask = 39;
            Hud(ByDevice(0x3B, 0x1A));
            m_Phase = 4;
        }
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        // One case runs per call, so the phase rises by at most one each Update. The dash seen in
        // phase 7 shows the last row and leads to phase 8.
        if (player->m_ChainedDash)
        {
            Hud(ByDevice(counted[m_Phase - 4][0], counted[m_Phase - 4][1]));
            ++m_Phase;
        }
        break;
    case 8:
        if (PlayerIdle())
        {
            Leave();
            m_Phase = 9;
        }
        break;
    case 9:
        if (FadedOut())
        {
            m_TypedOwner->StartFadeIn();
            m_TypedOwner->SetStep(7);
        }
        break;
    default:
        break;
    }
}

// ---- JumpSlam (step 7) ----

void CTutoSystemV2JumpSlam::OnEnter()
{
    EnterWorkshop(kStartJumpSlam, 0);
    Popup(0x1F, 3000);
    m_Phase = 1;
}

void CTutoSystemV2JumpSlam::Update(u32 dtMs)
{
    (void)dtMs;
    CAssetPlayer* player = Player();
    if (player == nullptr)
    {
        return;
    }
    // Here counting starts at phase 5, after an extra popup, so phases 5 to 8 map to rows 0 to 3.
    static const u32 counted[4][2] = {{0x42, 0x23}, {0x43, 0x24}, {0x44, 0x25}, {0x45, 0x26}};
    switch (m_Phase)
    {
    case 1:
        if (Dismissed())
        {
            player->m_ActionMask = ActionMask::JUMP | ActionMask::SLAM;
            Hud(ByDevice(0x3A, 0x20));
            m_Phase = 2;
        }
        break;
    case 2:
        if (player->m_Slammed)
        {
            m_Phase = 3;
        }
        break;
    case 3:
        if (PlayerIdle())
        {
            // The moves stay closed while the second popup is up; phase 4 opens them again once it
            // is no longer pending.
            player->m_ActionMask = 0;
            Popup(0x21, 3000);
            m_Phase = 4;
        }
        break;
    case 4:
        if (!PopupPending())
        {
            player->m_ActionMask = 43;
            Hud(ByDevice(0x41, 0x22));
            m_Phase = 5;
        }
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        if (player->m_Slammed)
        {
            Hud(ByDevice(counted[m_Phase - 5][0], counted[m_Phase - 5][1]));
            ++m_Phase;
        }
        break;
    case 9:
        if (PlayerIdle())
        {
            Leave();
            m_Phase = 10;
        }
        break;
    case 10:
        if (FadedOut())
        {
            m_TypedOwner->StartFadeIn();
            // The outro follows directly.
            m_TypedOwner->SetStep(CAssetTutoSystemV2::STEP_OUTRO);
        }
        break;
    default:
        break;
    }
}

// ---- Enigma (step 8: no step and no trigger selects it) ----

void CTutoSystemV2Enigma::OnEnter()
{
    EnterWorkshop(kStartEnigma, 0);
    Popup(0x48, 2000);
    m_Phase = 0;
}

void CTutoSystemV2Enigma::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_Phase == 0 && Dismissed())
    {
        if (CAssetPlayer* player = Player())
        {
            player->m_ActionMask = 35;
        }
        Hud(0x49);
        m_Phase = 1;
    }
}

// ---- Outro (step 9) ----

void CTutoSystemV2Outro::OnEnter()
{
    EnterWorkshop(kStartOutro, 0);
    // The device is checked once, on entry, and only the first of the four texts depends on it.
    PopupList({ByDevice(0x4B, 0x4A), 0x27, 0x28, 0x29});
    m_Phase = 3;
}

void CTutoSystemV2Outro::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_Phase != 3 || !Dismissed())
    {
        return;
    }
    if (CAssetPlayer* player = Player())
    {
        player->m_ActionMask = ActionMask::ALL;
    }
    // The phase changes before the door is activated, so later updates return at the top and the
    // door is activated once per entry.
    m_Phase = 4;
    CAssetManager* manager = CAssetManager::GetInstance();
    CAsset* door = manager != nullptr ? FindFirst(*manager, kStepDoorClass) : nullptr;
    // Checked before the cast, since Activate belongs to CAssetActivable and the search returns a
    // plain CAsset.
    if (IsAssetA(door, CAssetActivable::CLASS_ID))
    {
        static_cast<CAssetActivable*>(door)->Activate();
    }
}

} // namespace game
