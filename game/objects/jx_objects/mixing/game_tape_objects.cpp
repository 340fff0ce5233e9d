/*
 * Turns a player's dash or ground pound into a single switch-on of a tape. OnCollision() checks
 * the contact's direction and the player's state, starts the turn-on animation, sets the flags and
 * activates the linked assets; Update() then waits for the animation to end and puts the idle-on
 * animation in its place. The slam tape also carries the player during the animation, taking the
 * follow height from a node of its model.
 */
#include "jx_objects/mixing/game_tape_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "kavu/scene/kavu_node.h"

#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetTapeDash);
JX_REGISTER_ASSET_CLASS(CAssetTapeSlam);

u32 LinkTapeClasses()
{
    // The result only serves to use both registrations, which ties them to this function for the
    // linker.
    return s_RegisteredCAssetTapeDash ^ s_RegisteredCAssetTapeSlam;
}

namespace
{

// For a unit normal this allows about 26 degrees off the axis. A normal with x at -0.95 counts as
// a side hit, one with z at 0.99 as a top hit.
constexpr f32 kTapeNormalLimit = 0.9f;
constexpr u32 kActivableAssetKey = KCRC32::Hash("activable_asset");

// The player of a report's first point that faces the way asked (its
// normal's x beyond the limit either way, or its z above it), null when no
// point does: a pair's points count once.
CAssetPlayer* PlayerAtFirstPoint(const CContactInfo& contact, bool side)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr || contact.m_Kind == eContactEnd)
    {
        return nullptr;
    }
    // A count of zero or less gives no points, and the loop's second limit keeps a larger count
    // inside the array.
    const u32 points = contact.m_PointCount > 0 ? u32(contact.m_PointCount) : 0;
    for (u32 i = 0; i < points && i < CContactInfo::MAX_POINTS; ++i)
    {
        const CKVector3& normal = contact.m_Points[i].m_Normal;
        if (side ? std::fabs(normal.x) > kTapeNormalLimit : normal.z > kTapeNormalLimit)
        {
            return player;
        }
    }
    return nullptr;
}

void ActivateAll(const CObjectAssetList& list)
{
    list.ForEach<CAssetActivable>([](CAssetActivable& activable) { activable.Activate(); });
}

void MakeTapeParts(CAsset& tape)
{
    tape.SetActor(tape.AddComponent<CComponentActor>());
    tape.SetPhysic(tape.AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(tape, CAssetManager::CATEGORY_NEAR, true);
}

// A hidden tape is off the update list, so an animation that ends meanwhile is followed by idle-on
// only after the next Enable().
void ShowTape(CAsset& tape, bool on)
{
    ShowObjectModel(tape, on);
    if (on)
    {
        JoinUpdateList(tape);
    }
    else
    {
        LeaveUpdateList(tape);
    }
}

} // namespace

// ---- tape dash ----------------------------------------------------------------------------

CAssetTapeDash::CAssetTapeDash()
{
    MakeTapeParts(*this);
}

void CAssetTapeDash::Init()
{
    PlayOnLayer0(*this, IDLE_OFF, true);
    m_Activables.Resolve(*this, kActivableAssetKey);
}

void CAssetTapeDash::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowTape(*this, false);
}

void CAssetTapeDash::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowTape(*this, true);
}

bool CAssetTapeDash::OnCollision(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerAtFirstPoint(contact, true);
    // Any report but an end one can switch this tape, whereas the slam tape takes only a begin.
    // The answer is true whether or not it switches.
    if (player == nullptr || player->GetState() != PlayerState::Dash || m_SwitchedOn)
    {
        return true;
    }
    PlayOnLayer0(*this, TURN_ON, false);
    m_SwitchedOn = true;
    ActivateAll(m_Activables);
    return true;
}

void CAssetTapeDash::Update(u32 dtMs)
{
    (void)dtMs;
    // Testing for IDLE_ON keeps the idle from being started again on each frame.
    if (m_SwitchedOn && Layer0Animation(*this) != IDLE_ON && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, IDLE_ON, true);
    }
}

// ---- tape slam ----------------------------------------------------------------------------

CAssetTapeSlam::CAssetTapeSlam() : CFollowCarrier(static_cast<const CAssetNeedToFollow&>(*this))
{
    // The carrier base is given this object's CAssetNeedToFollow part. Bases are built in the
    // order the class lists them, so that one has to stay first.
    MakeTapeParts(*this);
}

void CAssetTapeSlam::Init()
{
    PlayOnLayer0(*this, IDLE_OFF, true);
    m_Activables.Resolve(*this, kActivableAssetKey);
    m_FollowDelta.y = 1.0f;
}

void CAssetTapeSlam::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowTape(*this, false);
}

void CAssetTapeSlam::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowTape(*this, true);
}

bool CAssetTapeSlam::OnCollision(CContactInfo& contact)
{
    if (contact.m_Kind != eContactBegin)
    {
        return true;
    }
    CAssetPlayer* player = PlayerAtFirstPoint(contact, false);
    // Once only: a second slam while the on animation runs switches nothing.
    if (player == nullptr || player->GetState() != PlayerState::GroundPound || m_Finished || m_TurningOn)
    {
        return true;
    }
    PlayOnLayer0(*this, TURN_ON, false);
    m_TurningOn = true;
    m_Carrying = true;
    ActivateAll(m_Activables);
    return true;
}

void CAssetTapeSlam::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_Finished)
    {
        return;
    }
    if (m_TurningOn && IsLayer0Finished(*this))
    {
        PlayOnLayer0(*this, IDLE_ON, true);
        m_Finished = true;
        // m_Carrying is still set at this point, so the player is carried once more in the frame
        // the animation ends. It is cleared below, and later updates return at the top.
        m_TurningOn = false;
    }
    const CComponentActor* actor = GetActor();
    Kavu::CNode* cassette = actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(CASSETTE)) : nullptr;
    // The carry height is the cassette's: without it the player would be set
    // at height 0, through the floor, so he is not carried at all.
    CAssetPlayer* player = m_Carrying && cassette != nullptr ? LevelPlayer() : nullptr;
    if (player != nullptr)
    {
        CarryPlayer(*player);
    }
    m_Carrying = m_Carrying && m_TurningOn;
    if (cassette != nullptr)
    {
        // The world matrix is brought up to date before its position is read, or the height could
        // be that of an earlier pose. A cassette at z 3.0 gives 5.05. This runs before any slam
        // too, so a height is ready when carrying starts.
        cassette->UpdateWorldMatrix();
        m_FollowExtra = cassette->GetWorldPosition().z + CARRY_LIFT;
    }
}

} // namespace game
