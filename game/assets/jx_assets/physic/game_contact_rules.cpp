/*
 * Decides what happens when the player touches certain level objects. Both callbacks turn the
 * owners into assets, then test the pair against one kind of object after another; the first kind
 * that matches settles the outcome, even when its conditions fail. OnBeginContact applies the
 * one-time effects, such as breaking, while OnPreSolve only reads state and disables the contact
 * again, because Box2D enables a contact anew at each update.
 */
#include "jx_assets/physic/game_contact_rules.h"

#include "jx_assets/physic/game_contact_assets.h"
#include "jx_assets/physic/game_contact_player.h"

#include "jx_app/physics/game_box2d.h"

#include <cmath>

namespace game
{

namespace
{

// Speeds within this margin of zero count as rest, for the platform as for the player.
constexpr f32 CONTACT_VELOCITY_EPSILON = 0.00001f;

// The two assets of a pair as the class X and the player, trying the side
// given first; empty when the pair is not of these kinds.
template <class X> struct SPlayerMatch
{
    X* m_X = nullptr;
    IContactPlayer* m_Y = nullptr;
    // Testing one pointer is enough, as MatchPlayer sets both together or neither.
    explicit operator bool() const { return m_X != nullptr; }
};

// The asset as the class X (IsA), null when it is not one.
template <class X> X* ContactAs(CAsset* asset)
{
    // The static_cast compiles only for classes derived from CAsset, such as CAssetSoundGround;
    // the interfaces need the specialisations below. The asset must not be null here.
    return asset->IsA(X::CLASS_ID) ? static_cast<X*>(asset) : nullptr;
}

template <> IContactDancingGround* ContactAs<IContactDancingGround>(CAsset* asset)
{
    return ContactDancingGroundOf(asset);
}

template <> IContactSpiderHunter* ContactAs<IContactSpiderHunter>(CAsset* asset)
{
    return ContactSpiderHunterOf(asset);
}

template <> IContactSpiderElectric* ContactAs<IContactSpiderElectric>(CAsset* asset)
{
    return ContactSpiderElectricOf(asset);
}

template <> IContactBreakable* ContactAs<IContactBreakable>(CAsset* asset)
{
    return ContactBreakableOf(asset);
}

template <> IContactMovablePlatform* ContactAs<IContactMovablePlatform>(CAsset* asset)
{
    return ContactMovablePlatformOf(asset);
}

// Either asset may be the player; the order of the arguments matters only when both assets could
// fill both roles.
template <class X> SPlayerMatch<X> MatchPlayer(CAsset* first, CAsset* second)
{
    SPlayerMatch<X> match;
    if (X* x = ContactAs<X>(first))
    {
        if (IContactPlayer* player = ContactPlayerOf(second))
        {
            match.m_X = x;
            match.m_Y = player;
            return match;
        }
    }
    if (X* x = ContactAs<X>(second))
    {
        if (IContactPlayer* player = ContactPlayerOf(first))
        {
            match.m_X = x;
            match.m_Y = player;
        }
    }
    return match;
}

// A small spider and the player, in either order.
bool IsSmallSpiderWithPlayer(CAsset* first, CAsset* second)
{
    return (first->IsA(SMALL_SPIDER_CLASS_ID) && ContactPlayerOf(second) != nullptr) ||
           (second->IsA(SMALL_SPIDER_CLASS_ID) && ContactPlayerOf(first) != nullptr);
}

f32 VectorLength(const CKVector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A player rising through a platform that is still or moving down.
bool PassesThroughPlatform(const IContactMovablePlatform& platform, const IContactPlayer& player)
{
    const CKVector3 velocity = platform.GetPlatformVelocity();
    // Only directions count, so a displacement per frame and a speed per second can be used
    // together. A platform moving (0, 0, -0.1) lets through a player rising at 3; one sliding at
    // (0.2, 0, 0) is neither falling nor still, so it does not.
    const bool platformStillOrFalling =
        velocity.z < -CONTACT_VELOCITY_EPSILON || VectorLength(velocity) < CONTACT_VELOCITY_EPSILON;
    return platformStillOrFalling && player.GetContactVelocity().z > CONTACT_VELOCITY_EPSILON;
}

} // namespace

bool CAssetContactRules::OnBeginContact(b2Contact* contact, CPhysicOwner* ownerA, CPhysicOwner* ownerB)
{
    CAsset* a = AssetOf(ownerA);
    CAsset* b = AssetOf(ownerB);
    if (auto m = MatchPlayer<IContactBreakable>(a, b))
    {
        // Only the last hit is handled here: with 2 hits left the rule declines and leaves the
        // count alone.
        if (m.m_X->GetHitsLeft() != 1 || !m.m_Y->IsGroundPounding())
        {
            return false;
        }
        m.m_X->Break();
        m.m_Y->MarkSlamHit();
        contact->SetEnabled(false);
        return true;
    }
    if (auto m = MatchPlayer<IContactMovablePlatform>(b, a))
    {
        if (!PassesThroughPlatform(*m.m_X, *m.m_Y))
        {
            return false;
        }
        contact->SetEnabled(false);
        return true;
    }
    if (auto m = MatchPlayer<IContactDancingGround>(a, b))
    {
        if (m.m_X->IsOnShown() || !m.m_Y->IsGroundPounding())
        {
            return false;
        }
        m.m_X->Break();
        m.m_Y->MarkSlamHit();
        contact->SetEnabled(false);
        return true;
    }
    if (auto m = MatchPlayer<CAssetSoundGround>(a, b))
    {
        if (!m.m_X->m_Open || !m.m_Y->IsGroundPounding())
        {
            return false;
        }
        // Unlike the breakable and the dancing ground, this ground does not call MarkSlamHit.
        m.m_X->Break();
        contact->SetEnabled(false);
        return true;
    }
    if (IsSmallSpiderWithPlayer(b, a))
    {
        // The contact is disabled, yet the answer stays false, unlike in the rules above.
        contact->SetEnabled(false);
    }
    return false;
}

bool CAssetContactRules::OnPreSolve(b2Contact* contact, CPhysicOwner* ownerA, CPhysicOwner* ownerB)
{
    CAsset* a = AssetOf(ownerA);
    CAsset* b = AssetOf(ownerB);
    bool stop = false;
    if (auto m = MatchPlayer<IContactBreakable>(a, b))
    {
        // The player can still overlap the ground after the break, so the contact has to be
        // disabled at each step for the pound to go through.
        stop = !m.m_X->IsIntact() && m.m_Y->IsGroundPounding();
    }
    else if (auto m = MatchPlayer<IContactMovablePlatform>(b, a))
    {
        stop = PassesThroughPlatform(*m.m_X, *m.m_Y);
    }
    else if (auto m = MatchPlayer<IContactDancingGround>(a, b))
    {
        stop = !m.m_X->IsOnShown() && m.m_Y->IsGroundPounding();
    }
    else if (auto m = MatchPlayer<IContactSpiderHunter>(a, b))
    {
        // Super power passes through a hunter in any state; without it the hunter must be in the
        // poundable state and the player pounding.
        stop = (m.m_X->GetHunterState() == IContactSpiderHunter::STATE_POUNDABLE && m.m_Y->IsGroundPounding()) ||
               m.m_Y->HasSuperPower();
    }
    else if (MatchPlayer<IContactSpiderElectric>(b, a) || IsSmallSpiderWithPlayer(b, a))
    {
        contact->SetEnabled(false);
    }
    else if (auto m = MatchPlayer<CAssetSoundGround>(a, b))
    {
        stop = m.m_X->m_Open && m.m_Y->IsGroundPounding();
    }
    if (!stop)
    {
        return false;
    }
    contact->SetEnabled(false);
    return true;
}

} // namespace game
