// The player's contacts (one rule a row, in order), what carries it, and
// the knock-back level objects give it.
#include "jx_player/movement/game_player_movement.h"
#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_contact_assets.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/physics/game_physic_owner.h"

#include "jx_core/names/jx_crc32.h"

#include <cmath>

namespace game
{

namespace
{

namespace ContactClass
{
// Hashes of class names, compared through IsA; a renamed class needs its string changed here too,
// or its rule silently stops matching.
constexpr u32 kPhysicBall = KCRC32::Hash("CAssetPhysicBall");
constexpr u32 kSmallSpider = KCRC32::Hash("CDubBossPhase3SmallSpider");
constexpr u32 kSpiderHunter = KCRC32::Hash("CAssetSpiderHunter");
constexpr u32 kBreakable = KCRC32::Hash("CAssetBreakable");
constexpr u32 kDancingGround = KCRC32::Hash("CAssetDancingGround");
constexpr u32 kBreakableWall = KCRC32::Hash("CAssetBreakableWall");
constexpr u32 kSoundWall = KCRC32::Hash("CAssetSoundWall");
constexpr u32 kTapeDash = KCRC32::Hash("CAssetTapeDash");
constexpr u32 kWallNoWallJump = KCRC32::Hash("CAssetWallNoWallJump");
constexpr u32 kBossDisco = KCRC32::Hash("CAssetBossDisco");
constexpr u32 kBackgroundPhysic = KCRC32::Hash("CAssetBackgroundPhysic");
constexpr u32 kCursor = KCRC32::Hash("CAssetCursor");
constexpr u32 kGroundTile = KCRC32::Hash("CAssetGroundTile");
} // namespace ContactClass

// A carrier whose step is no longer than this counts as standing still.
constexpr f32 CARRY_EPSILON = 0.00001f;
// Added to the height of a spot bar or an elevator, but not of a platform, whose carry height is
// used as it is.
constexpr f32 CARRIER_LIFT = 1.2f;
// The share of the speed that reaches the body in a web; m_Velocity itself is not scaled, so the
// factor does not build up over frames.
constexpr f32 WEB_HOLD = 0.4f;
constexpr u32 BOUNCE_SOUND = ('I' << 24) | ('M' << 16) | ('P' << 8) | '1';

bool IsOf(const CAsset* asset, u32 classId)
{
    return asset != nullptr && asset->IsA(classId);
}

// Either side being a trigger is enough.
bool IsTriggerContact(const CContactInfo& contact)
{
    return (contact.m_Self != nullptr && contact.m_Self->IsTrigger()) ||
           (contact.m_Other != nullptr && contact.m_Other->IsTrigger());
}

// Dashing into the object's front: facing left onto a normal pointing right,
// or facing right onto one pointing left.
bool IsDashFront(s8 facing, f32 nx)
{
    return (facing == -1 && nx > 0.9f) || (facing == 1 && nx < -0.9f);
}

// Through the hunter's own state change, with its entry actions.
void SetHunterState(CAsset* hunter, s32 state)
{
    if (IContactSpiderHunter* h = ContactSpiderHunterOf(hunter))
    {
        h->SetHunterState(state);
    }
}

s32 HunterState(CAsset* hunter)
{
    const IContactSpiderHunter* h = ContactSpiderHunterOf(hunter);
    return h != nullptr ? h->GetHunterState() : 0;
}

// Carriers that are assets give their world height; any other carrier falls back on its own carry
// height.
f32 CarrierWorldHeight(IPlayerCarrier* carrier)
{
    if (auto* asset = dynamic_cast<CAsset*>(carrier))
    {
        return asset->GetWorldPosition().z;
    }
    return carrier->GetCarryHeight();
}

} // namespace

void CAssetPlayer::SetBodyVelocity(f32 vx, f32 vz)
{
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetLinearVelocity(CKVector2(vx, vz));
    }
}

void CAssetPlayer::StopMotion()
{
    m_Velocity = CKVector3(0.0f, 0.0f, 0.0f);
    SetBodyVelocity(0.0f, 0.0f);
}

void CAssetPlayer::PlaceBody(f32 x, f32 z)
{
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetPosition2D(CKVector2(x, z));
    }
}

// Hands m_Velocity to the body and, when something carries the player, moves the body along. The
// platform comes before the spot bar and the spot bar before the elevator. The carrier used is
// forgotten afterwards, so it has to be set again for the next call to carry the player.
void CAssetPlayer::ApplyCarriers()
{
    IPlayerCarrier* carrier = nullptr;
    // A jumping player is not carried; the empty choice also clears all three references below.
    if (m_State != PlayerState::Jump)
    {
        carrier = m_CarrierPlatform != nullptr ? m_CarrierPlatform
                                               : (m_CarrierSpotBar != nullptr ? m_CarrierSpotBar : m_CarrierElevator);
    }
    if (carrier == nullptr)
    {
        m_CarrierPlatform = m_CarrierSpotBar = m_CarrierElevator = nullptr;
        if (m_WebCount > 0)
        {
            // Held back by a web: the fall limit is the base run speed's.
            const f32 run = CPlayerTuning::Get().m_Base.m_RunSpeed;
            // With a base run speed of 10 the fall is held to 25, or to 70 in a ground pound. A
            // fall of 40 becomes 25, and the body then gets 0.4 of that, 10.
            const f32 limit = run * (m_State == PlayerState::GroundPound ? 7.0f : 2.5f);
            m_Velocity.z = std::max(m_Velocity.z, -limit);
            SetBodyVelocity(WEB_HOLD * m_Velocity.x, WEB_HOLD * m_Velocity.z);
            return;
        }
        SetBodyVelocity(m_Velocity.x, m_Velocity.z);
        return;
    }
    const CKVector3 delta = carrier->GetCarryDelta();
    const bool isPlatform = carrier == m_CarrierPlatform;
    // A reference to the member that supplied the carrier, so clearing it leaves the other two
    // alone.
    IPlayerCarrier*& reference =
        isPlatform ? m_CarrierPlatform : (carrier == m_CarrierSpotBar ? m_CarrierSpotBar : m_CarrierElevator);
    reference = nullptr;
    // On a carrier at rest, or when dashing on a cursor, the player keeps its own velocity,
    // vertical part included.
    if (delta.Length() <= CARRY_EPSILON ||
        (isPlatform && m_State == PlayerState::Dash && IsOf(dynamic_cast<CAsset*>(carrier), ContactClass::kCursor)))
    {
        SetBodyVelocity(m_Velocity.x, m_Velocity.z);
        return;
    }
    // The height is set outright below, so a vertical speed left over would pull the body off the
    // carrier.
    m_Velocity.z = 0.0f;
    SetBodyVelocity(m_Velocity.x, 0.0f);
    const CComponentPhysic* physic = GetPhysic();
    const b2Body* body = physic != nullptr ? physic->GetMainBody() : nullptr;
    // The body's position is preferred to the actor's, since the body is what gets placed.
    const f32 x = (body != nullptr ? body->GetPosition().x : GetWorldPosition().x) + delta.x;
    // Example: a spot bar or elevator at height 5 puts the player at 6.2.
    PlaceBody(x, isPlatform ? carrier->GetCarryHeight() : CarrierWorldHeight(carrier) + CARRIER_LIFT);
}

// vy is the vertical speed and goes into z. The body is stopped here and receives the new speed
// when m_Velocity is next handed to it, as ApplyCarriers does.
void CAssetPlayer::Launch(f32 vx, f32 vy)
{
    m_Velocity = CKVector3(vx, 0.0f, vy);
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetAngularVelocity(0.0f);
        physic->SetLinearVelocity(CKVector2(0.0f, 0.0f));
    }
    m_State = PlayerState::Fall;
    StopTrailEffect();
    FadeLoop(SPlayerSoundSet::eLoopRun, 0.0f, m_FadeTimes[eFadeRunOut]);
    FadeLoop(SPlayerSoundSet::eLoopDash, 0.0f, m_FadeTimes[eFadeDashOut]);
}

// The hunter rule, once a contact; false when the contact is vetoed (never).
bool CAssetPlayer::ContactSpiderHunter(CAsset* hunter, f32 nx)
{
    const s32 state = HunterState(hunter);
    if (m_State == PlayerState::GroundPound)
    {
        SetHunterState(hunter, 4);
        return true;
    }
    // In a dash the outcome depends on the side: super power sends the hunter to state 4, a front
    // hit stops at the hunter, and another side leads to KillPlayer unless the hunter is in state
    // 5.
    if (m_State == PlayerState::Dash)
    {
        // A purely vertical normal tells neither front nor back, so the contact changes nothing.
        if (nx == 0.0f)
        {
            return true;
        }
        if (m_SuperPower)
        {
            SetHunterState(hunter, 4);
            return true;
        }
        if (IsDashFront(m_Facing, nx))
        {
            // A hunter already in 4 or 5 goes to 4 and the dash runs on; one in another state goes
            // to 5 and ends the dash. Two front dashes in a row thus take it to 5 and then to 4.
            if (state == 4 || state == 5)
            {
                SetHunterState(hunter, 4);
                return true;
            }
            SetHunterState(hunter, 5);
            FadeLoop(SPlayerSoundSet::eLoopDash, 0.0f, m_FadeTimes[eFadeDashOut]);
            m_State = PlayerState::Idle;
            StopTrailEffect();
            return true;
        }
        if (state != 5)
        {
            KillPlayer();
            SetHunterState(hunter, 0);
        }
        return true;
    }
    // Outside a dash, hunters in these states are harmless to touch.
    if (state == 4 || state == 5)
    {
        return true;
    }
    if (m_SuperPower)
    {
        SetHunterState(hunter, 4);
        return true;
    }
    KillPlayer();
    // State 10 is kept; other states go back to 0.
    if (state != 10)
    {
        SetHunterState(hunter, 0);
    }
    return true;
}

// Reaches the hunters around the pound, touched or not. The nearest box sends them to state 4 and
// the wider one to 5, or to 4 with super power, which adds a round reach beyond the boxes.
void CAssetPlayer::ContactPoundHunters()
{
    const CLevel* level = CLevel::GetInstance();
    const CAssetManager* manager = level != nullptr ? level->GetAssetManager() : nullptr;
    if (manager == nullptr)
    {
        return;
    }
    const CKVector3 at = GetWorldPosition();
    for (CAsset* asset : manager->GetAssets())
    {
        IContactSpiderHunter* hunter = ContactSpiderHunterOf(asset);
        const s32 state = hunter != nullptr ? hunter->GetHunterState() : 0;
        // Hunters in 4 or 10 are passed over, so repeated calls in one pound do not restart those
        // states.
        if (hunter == nullptr || state == 4 || state == 10)
        {
            continue;
        }
        const CKVector3 d = asset->GetWorldPosition() - at;
        const f32 dx = std::fabs(d.x);
        const f32 dz = std::fabs(d.z);
        if (dx < 2.5f && dz < 2.5f)
        {
            hunter->SetHunterState(4);
        }
        else if (dx < 6.0f && dz < 4.0f)
        {
            hunter->SetHunterState(m_SuperPower ? 4 : 5);
        }
        else if (m_SuperPower && d.Length() < 9.0f && dz < 3.0f)
        {
            hunter->SetHunterState(4);
        }
    }
}

// Runs the numbered rules for each contact point and returns false to refuse the contact. The
// order matters: a rule that returns keeps the later ones, and the remaining points, from being
// seen. The rules leave their findings in members such as m_WallSide, m_WallContact and
// m_GroundSpecial.
bool CAssetPlayer::OnCollision(CContactInfo& contact)
{
    if (IsTriggerContact(contact))
    {
        return true;
    }
    CAsset* other = contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr;
    const f32 height = GetWorldPosition().z;
    bool edge = false;
    bool hunterDone = false;
    // The reported count may exceed the stored points, so it is held to the array's size.
    const s32 count = std::min<s32>(contact.m_PointCount, s32(CContactInfo::MAX_POINTS));
    for (s32 i = 0; i < count; ++i)
    {
        const CContactInfo::SPoint& point = contact.m_Points[i];
        // The normal is turned round to point at the player: ny near 1 is a floor below, ny near
        // -1 a ceiling, nx near -1 a wall on the right.
        const f32 nx = -point.m_Normal.x;
        const f32 ny = -point.m_Normal.z;
        // 1. An edge point: a side normal at the player's own height.
        if (std::fabs(nx) > 0.99f && std::fabs(point.m_Position.z - height) <= 0.01f)
        {
            // Only noted here, so that the other rules still run; the refusal comes after the
            // loop.
            edge = true;
        }
        // 2. A ball is pushed: from above, or sideways in the player's way.
        const bool ball = IsOf(other, ContactClass::kPhysicBall);
        if (ball && other->GetPhysic() != nullptr)
        {
            const bool steep = std::fabs(ny) > 0.9f;
            const bool sideways = std::fabs(ny) < 0.9f && m_Velocity.x > 0.0f;
            if (steep || sideways)
            {
                // Negating again gives the direction away from the player. A player on top (ny =
                // 1) moving at speed 6 pushes the ball down with an impulse of 6.
                other->GetPhysic()->ApplyImpulse(CKVector3(-nx, 0.0f, -ny) * m_Velocity.Length());
            }
        }
        // 3.
        if (IsOf(other, ContactClass::kSmallSpider))
        {
            return false;
        }
        // 4.
        if (IsOf(other, ContactClass::kSpiderHunter) && !hunterDone)
        {
            // One contact may have several points. Without the flag a single touch could run the
            // hunter rule twice, the second time against a state the first had just set.
            hunterDone = true;
            ContactSpiderHunter(other, nx);
        }
        // 5.
        // Once per pound: the contact's later reports leave the platform alone.
        if (IsOf(other, ContactClass::kBreakable) && m_State == PlayerState::GroundPound &&
            contact.m_Kind == eContactBegin)
        {
            // The rule returns without touching the player's state, so the pound goes on through
            // the platform.
            if (IContactBreakable* breakable = ContactBreakableOf(other))
            {
                breakable->Break();
            }
            return true;
        }
        // 6.
        if (IsOf(other, ContactClass::kDancingGround) && m_State == PlayerState::GroundPound)
        {
            IContactDancingGround* ground = ContactDancingGroundOf(other);
            if (ground != nullptr && ground->IsOnShown())
            {
                // The rebound leaves in the Fall state with its speed already set. As long as that
                // speed is above 0, CheckLanding does not take the ground below for a landing.
                m_Velocity.z = CPlayerTuning::Get().m_ReboundDiscoGround;
                m_State = PlayerState::Fall;
                if (CAudioManager* audio = CAudioManager::GetInstance())
                {
                    audio->PlaySound(BOUNCE_SOUND, 1.0f);
                }
                ground->Bounce();
            }
            else if (ground != nullptr)
            {
                // A ground that is not shown breaks, and the player stays in its pound.
                ground->Break();
            }
            return true;
        }
        // 7.
        if (IsOf(other, ContactClass::kBreakableWall) && m_State == PlayerState::Dash && IsDashFront(m_Facing, nx))
        {
            // Returning here keeps this point from recording the wall as a wall contact or a wall
            // side, so the dash is not treated as leaning on it.
            if (auto* wall = dynamic_cast<IPlayerDashBreakable*>(other))
            {
                wall->BreakByDash();
            }
            return true;
        }
        // 8.
        if (IsOf(other, ContactClass::kBreakableWall) || IsOf(other, ContactClass::kSoundWall))
        {
            m_WallContact = other;
        }
        if (IsOf(other, ContactClass::kTapeDash))
        {
            m_TapeDashContact = other;
        }
        // 9. Walls to either side, except those that give no wall jump.
        if (!ball && !IsOf(other, ContactClass::kWallNoWallJump) && !IsOf(other, ContactClass::kBossDisco))
        {
            // The 0.8 threshold lets slightly slanted walls count: nx = -0.85 still marks a wall
            // on the right.
            if (nx < -0.8f)
            {
                m_WallSide = 1;
            }
            else if (nx > 0.8f)
            {
                m_WallSide = -1;
            }
        }
        // 10.
        if (ball)
        {
            // A ball is no ceiling, floor or ground, so the rules below are skipped for it.
            return true;
        }
        // 11. A ceiling ends the rise.
        if (m_State == PlayerState::Jump && m_JumpPhase == 2 && ny < -0.9f)
        {
            StopTrailEffect();
            m_Velocity.z = 0.0f;
            // Phase 3 is the top of the jump. The jump time is not reset, so hitting a ceiling
            // early leaves a longer top phase until UpdateJump ends it.
            m_JumpPhase = 3;
        }
        // 12.
        if (ny > 0.9f && (m_State == PlayerState::Jump || m_State == PlayerState::Fall))
        {
            // Touching a floor silences the air loop here; the change of state itself is left to
            // CheckLanding.
            FadeLoop(SPlayerSoundSet::eLoopAir, 0.0f, m_FadeTimes[eFadeAirOut]);
        }
        // 13. Background and cursors stop a fall on the side they face.
        const bool background = IsOf(other, ContactClass::kBackgroundPhysic);
        if ((background || IsOf(other, ContactClass::kCursor)) && m_State == PlayerState::Fall && !m_LandingSuppressed)
        {
            if (std::fabs(nx) > 0.9f)
            {
                m_Velocity.x = 0.0f;
            }
            if (std::fabs(ny) > 0.9f)
            {
                m_Velocity.z = 0.0f;
            }
            m_Velocity.y = 0.0f;
            m_WallStick = false;
        }
        // 14. Standing on the level's own ground.
        if ((background || IsOf(other, ContactClass::kGroundTile)) && ny > 0.9f)
        {
            m_GroundSpecial = true;
            if (m_State == PlayerState::GroundPound)
            {
                // Called for every floor point while the pound lasts, which is why it passes over
                // the hunters already handled.
                ContactPoundHunters();
            }
        }
    }
    return !edge;
}

} // namespace game
