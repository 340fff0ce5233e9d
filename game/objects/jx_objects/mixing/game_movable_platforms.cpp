/*
 * Moves two platforms that can carry the player: one travels on its beat mask, the other hops
 * between the corners of a rectangle. Beats set a trip going, contact reports collect in
 * m_Contacts, and PreUpdate turns both into one frame's motion. It first computes the new position
 * and the follow displacement, then settles the carrier and the body, and moves the node last
 * through StepMover. The contact flags live from the report to the next PreUpdate, which consumes
 * them. The grid platform also claims the player's m_UniverseChanger while the player stands on
 * it.
 */
#include "jx_objects/mixing/game_movable_platforms.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetMovablePlatform);
JX_REGISTER_ASSET_CLASS(CAssetMovablePlatformAbs);

u32 LinkMovablePlatformClasses()
{
    // Referring to both registration values ties a caller of this function to this object file, so
    // a linker drawing on a static library keeps the registrations.
    return s_RegisteredCAssetMovablePlatform ^ s_RegisteredCAssetMovablePlatformAbs;
}

namespace
{

// For a unit normal this accepts surfaces within about 26 degrees of level.
constexpr f32 kPlatformNormalLimit = 0.9f;

// What both platforms do with the frame's contacts once they have moved:
// the carrier choice for a player on top, and the body off while the
// platform travels under a player another carrier takes, or descends onto
// the player from above.
void FinishPlatformFrame(CAsset& self, IPlayerCarrier& carrier, const STravelTrip& trip, bool travelling,
                         SPlatformContacts& contacts, u32 carrierClassId)
{
    CAssetPlayer* player = LevelPlayer();
    if (contacts.m_PlayerOnTop && player != nullptr)
    {
        // Offered again in every frame that has a top contact, since the flag is cleared below and
        // must be reported anew.
        OfferCarrier(*player, carrier, trip.GetRise(), carrierClassId);
    }
    const bool carriedElsewhere =
        player != nullptr && player->m_CarrierPlatform != nullptr && player->m_CarrierPlatform != &carrier;
    // The body goes off only when all three conditions hold. In every other case this line turns
    // it on again, which also undoes the switch-off made for a player underneath in an earlier
    // frame.
    EnableObjectBody(self, !(travelling && carriedElsewhere && !contacts.m_PlayerOnTop));
    // Has to come after the line above, which would otherwise turn the body straight back on. The
    // flag is used up here, so the body stays off for one frame unless a new report arrives.
    if (contacts.m_PlayerUnderneath)
    {
        contacts.m_PlayerUnderneath = false;
        EnableObjectBody(self, false);
    }
    contacts.m_PlayerOnTop = false;
}

// The frame's trip from where the platform stands: its follow displacement
// and carry height; the node moves at the end of the frame (StepMover).
CKVector3 TravelFrame(CAssetNeedToFollow& self, const STravelTrip& trip, u32 dtMs)
{
    const CKVector3 old = self.GetLocalPosition();
    CKVector3 at = old;
    if (!trip.IsAtRest(at))
    {
        bool arrived = false;
        at = trip.Advance(at, dtMs, arrived);
    }
    // Zero while the platform rests, so a follower is given no displacement.
    self.m_FollowDelta = at - old;
    // The world position read next depends on this matrix. A node at height 4 that rises 0.1 this
    // frame gives a carry height of 4 + 0.1 + 1.05 = 5.15.
    self.GetNode().UpdateWorldMatrix();
    self.m_FollowExtra = self.GetWorldPosition().z + self.m_FollowDelta.z + CAssetMovablePlatform::CARRY_LIFT;
    return at;
}

} // namespace

bool SPlatformContacts::Read(const CContactInfo& contact, const CKVector3& followDelta)
{
    // An ending contact or one without points has no normal to judge by.
    if (contact.m_Kind == eContactEnd || contact.m_PointCount < 1)
    {
        return false;
    }
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr)
    {
        return false;
    }
    const f32 up = contact.m_Points[0].m_Normal.z;
    if (up > kPlatformNormalLimit && player->GetState() != PlayerState::Dead)
    {
        m_PlayerOnTop = true;
        return true;
    }
    // Touching the underside counts only while the platform is going down; a player who bumps a
    // resting or rising one leaves the body on. The displacement is the one from the last
    // PreUpdate.
    if (up < -kPlatformNormalLimit && followDelta.z < -STravelTrip::REST_DISTANCE)
    {
        m_PlayerUnderneath = true;
    }
    return false;
}

// ---- the movable platform ----------------------------------------------------------------

CAssetMovablePlatform::CAssetMovablePlatform() : CFollowCarrier(static_cast<const CAssetNeedToFollow&>(*this))
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_RefreshBoundsBeforeCulling = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
}

void CAssetMovablePlatform::Init()
{
    CAssetRhythmic::Init();
    m_OffsetX = GetSettingFloat(KCRC32::Hash("offset_x"), m_OffsetX);
    m_OffsetZ = GetSettingFloat(KCRC32::Hash("offset_z"), m_OffsetZ);
    PlaceTravel(GetLocalPosition(), 0.0f);
}

void CAssetMovablePlatform::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // A culled platform hears no beats, so its travel state stays as it was until Enable joins
    // them again.
    LeaveBeats(*this);
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
    EnableObjectBody(*this, false);
}

void CAssetMovablePlatform::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinBeats(*this);
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
    EnableObjectBody(*this, true);
}

void CAssetMovablePlatform::OnBeat(u32 step)
{
    OnTravelBeat(m_BeatMask[step & 15], false);
}

void CAssetMovablePlatform::PreUpdate(u32 dtMs)
{
    if (m_Culled)
    {
        return;
    }
    const CKVector3 old = GetLocalPosition();
    const CKVector3 at = TravelFrame(*this, *this, dtMs);
    // Travelling is judged at the new position, so on the frame of arrival the platform already
    // counts as stopped and its body comes back on.
    FinishPlatformFrame(*this, *this, *this, !IsAtRest(at), m_Contacts, CLASS_ID);
    StepMover(*this, old, at, dtMs);
}

bool CAssetMovablePlatform::OnCollision(CContactInfo& contact)
{
    // The result is not needed here: the flags are enough, while the grid platform uses it to
    // claim the player.
    m_Contacts.Read(contact, m_FollowDelta);
    return true;
}

// ---- the grid platform --------------------------------------------------------------------

CAssetMovablePlatformAbs::CAssetMovablePlatformAbs() : CFollowCarrier(static_cast<const CAssetNeedToFollow&>(*this))
{
    // The universe changer brings the model and the trigger.
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_RefreshBoundsBeforeCulling = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
}

void CAssetMovablePlatformAbs::Init()
{
    CAssetUniverseChanger::Init();
    m_Width = GetSettingFloat(KCRC32::Hash("width"), m_Width);
    m_Height = GetSettingFloat(KCRC32::Hash("height"), m_Height);
    const s32 start = GetSettingInt(KCRC32::Hash("pos_start_index"), m_StartIndex);
    const CKVector3 home = GetLocalPosition();
    // NEXT_CORNER relies on this order around the rectangle. With home at x 10, z 0, width 4 and
    // height 3, the corners are (10, 0), (14, 0), (14, 3) and (10, 3).
    m_Corners[0] = home;
    m_Corners[1] = home + CKVector3(m_Width, 0.0f, 0.0f);
    m_Corners[2] = home + CKVector3(m_Width, 0.0f, m_Height);
    m_Corners[3] = home + CKVector3(0.0f, 0.0f, m_Height);
    // Runs after the corners are filled in, because placing the platform reads them.
    if (start >= 0 && start < s32(CORNERS))
    {
        m_StartIndex = u8(start);
        PlaceOnStartCorner();
    }
    static const char* const forbidden[CORNERS] = {"pos_bad_0", "pos_bad_1", "pos_bad_2", "pos_bad_3"};
    for (u32 i = 0; i < CORNERS; ++i)
    {
        m_Forbidden[i] = GetSettingBool(KCRC32::Hash(forbidden[i]), m_Forbidden[i]);
    }
    static const char* const movements[PATTERNS] = {"movement_universe_0", "movement_universe_1",
                                                    "movement_universe_2"};
    for (u32 i = 0; i < PATTERNS; ++i)
    {
        const s32 movement = GetSettingInt(KCRC32::Hash(movements[i]), m_Movements[i]);
        // The value becomes a column of NEXT_CORNER, so anything outside 0..2 falls back to
        // pattern 0.
        m_Movements[i] = u8(movement >= 0 && movement < s32(PATTERNS) ? movement : 0);
    }
}

void CAssetMovablePlatformAbs::PlaceOnStartCorner()
{
    m_Corner = m_StartIndex;
    // Equal ends and no speed cancel a hop in progress, which matters when ResetUniverse calls
    // this in the middle of one.
    m_TravelStart = m_TravelTarget = m_Corners[m_Corner];
    m_Speed = 0.0f;
    MoveTo(m_TravelTarget);
}

void CAssetMovablePlatformAbs::MoveTo(const CKVector3& position)
{
    SetPosition(position);
    if (CAsset* indicator = m_Indicator)
    {
        indicator->SetPosition(position);
    }
}

void CAssetMovablePlatformAbs::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveBeats(*this);
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
    EnableObjectBody(*this, false);
}

void CAssetMovablePlatformAbs::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinBeats(*this);
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
    EnableObjectBody(*this, true);
}

void CAssetMovablePlatformAbs::Update(u32 dtMs)
{
    CAssetUniverseChanger::Update(dtMs);
    if (m_Indicator != nullptr)
    {
        // Both ends of the hop are added so that the indicator's bounds span the whole path and
        // not just its current place.
        m_Indicator->m_Bounds.AddPoint(m_TravelStart);
        m_Indicator->m_Bounds.AddPoint(m_TravelTarget);
    }
}

u8 CAssetMovablePlatformAbs::GetPattern() const
{
    return m_Universe < PATTERNS ? m_Movements[m_Universe] : m_Movements[0];
}

void CAssetMovablePlatformAbs::OnBeat(u32 step)
{
    // Hops start on steps 0, 4, 8 and so on. The corner check protects the table lookup below.
    if (!m_Active || step % HOP_STEPS != 0 || m_Corner >= CORNERS)
    {
        return;
    }
    const u8 from = m_Corner;
    // Each pattern pairs the corners, so an unchanged pattern goes back and forth: diagonal leads
    // from 0 to 2 and from 2 to 0.
    const u8 next = NEXT_CORNER[from][GetPattern()];
    // A forbidden corner keeps the target: a hop of no length.
    CKVector3 target = m_TravelTarget;
    // m_Corner stays put as well, so the same hop is refused on each later turn until the pattern
    // leads to another corner.
    if (!m_Forbidden[next])
    {
        m_Corner = next;
        target = m_Corners[next];
    }
    Depart(m_Corners[from], target, BeatTripSeconds(HOP_BEATS));
}

void CAssetMovablePlatformAbs::PreUpdate(u32 dtMs)
{
    if (m_Culled || !m_Active)
    {
        return;
    }
    const CKVector3 old = GetLocalPosition();
    const CKVector3 at = TravelFrame(*this, *this, dtMs);
    // Saved first because FinishPlatformFrame clears the flag.
    const bool onTop = m_Contacts.m_PlayerOnTop;
    FinishPlatformFrame(*this, *this, *this, !IsAtRest(at), m_Contacts, CLASS_ID);
    CAssetPlayer* player = LevelPlayer();
    // Only this platform's own claim is dropped; one made by another changer in the meantime
    // survives.
    if (!onTop && player != nullptr && player->m_UniverseChanger == this)
    {
        player->m_UniverseChanger = nullptr;
    }
    StepMover(*this, old, at, dtMs);
    if (m_Indicator != nullptr && (at - old).Length() > 0.0f)
    {
        m_Indicator->SetPosition(at);
    }
}

bool CAssetMovablePlatformAbs::OnCollision(CContactInfo& contact)
{
    if (m_Contacts.Read(contact, m_FollowDelta))
    {
        if (CAssetPlayer* player = LevelPlayer())
        {
            player->m_UniverseChanger = this;
        }
    }
    return true;
}

bool CAssetMovablePlatformAbs::SwitchTo(u8 levelUniverse)
{
    if (!m_Active)
    {
        return false;
    }
    const bool switched = CAssetUniverseChanger::SwitchTo(levelUniverse);
    // Set after the base call, so it ends up as the level's universe whatever that call reports.
    m_Current = levelUniverse;
    return switched;
}

void CAssetMovablePlatformAbs::ResetUniverse()
{
    CAssetUniverseChanger::ResetUniverse();
    // The platform returns to its start corner along with the universe, so a restart finds the
    // same layout.
    if (m_StartIndex < CORNERS)
    {
        PlaceOnStartCorner();
    }
}

} // namespace game
