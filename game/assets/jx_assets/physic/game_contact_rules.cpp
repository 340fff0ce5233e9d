#include "jx_assets/physic/game_contact_rules.h"

#include "jx_assets/physic/game_contact_assets.h"

#include "jx_app/physics/game_box2d.h"

#include <cmath>

namespace game
{

namespace
{

constexpr f32 CONTACT_VELOCITY_EPSILON = 0.00001f;

// The two assets of a pair as the classes X and Y, trying the side given
// first; null when the pair is not of these classes.
template <class X, class Y> struct SMatch
{
    X* m_X = nullptr;
    Y* m_Y = nullptr;
    explicit operator bool() const { return m_X != nullptr; }
};

template <class X, class Y> SMatch<X, Y> MatchClasses(CAsset* first, CAsset* second)
{
    SMatch<X, Y> match;
    if (first->IsA(X::CLASS_ID) && second->IsA(Y::CLASS_ID))
    {
        match.m_X = static_cast<X*>(first);
        match.m_Y = static_cast<Y*>(second);
    }
    else if (second->IsA(X::CLASS_ID) && first->IsA(Y::CLASS_ID))
    {
        match.m_X = static_cast<X*>(second);
        match.m_Y = static_cast<Y*>(first);
    }
    return match;
}

f32 VectorLength(const CKVector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A player rising through a platform that is still or moving down.
bool PassesThroughPlatform(const CAssetMovablePlatform& platform, const CAssetPlayer& player)
{
    const bool platformStillOrFalling = platform.m_Velocity.z < -CONTACT_VELOCITY_EPSILON ||
                                        VectorLength(platform.m_Velocity) < CONTACT_VELOCITY_EPSILON;
    return platformStillOrFalling && player.m_Velocity.z > CONTACT_VELOCITY_EPSILON;
}

} // namespace

bool CAssetContactRules::OnBeginContact(b2Contact* contact, CPhysicOwner* ownerA, CPhysicOwner* ownerB)
{
    CAsset* a = AssetOf(ownerA);
    CAsset* b = AssetOf(ownerB);
    if (auto m = MatchClasses<CAssetBreakable, CAssetPlayer>(a, b))
    {
        if (m.m_X->m_HitsLeft != 1 || !m.m_Y->IsGroundPounding())
        {
            return false;
        }
        m.m_X->Break();
        m.m_Y->m_SlamHit = 1;
        contact->SetEnabled(false);
        return true;
    }
    if (auto m = MatchClasses<CAssetMovablePlatform, CAssetPlayer>(b, a))
    {
        if (!PassesThroughPlatform(*m.m_X, *m.m_Y))
        {
            return false;
        }
        contact->SetEnabled(false);
        return true;
    }
    if (auto m = MatchClasses<CAssetDancingGround, CAssetPlayer>(a, b))
    {
        if (m.m_X->m_Dancing || !m.m_Y->IsGroundPounding())
        {
            return false;
        }
        m.m_X->Crush();
        m.m_Y->m_SlamHit = 1;
        contact->SetEnabled(false);
        return true;
    }
    if (auto m = MatchClasses<CAssetSoundGround, CAssetPlayer>(a, b))
    {
        if (!m.m_X->m_Open || !m.m_Y->IsGroundPounding())
        {
            return false;
        }
        m.m_X->Break();
        contact->SetEnabled(false);
        return true;
    }
    if (MatchClasses<CDubBossPhase3SmallSpider, CAssetPlayer>(b, a))
    {
        contact->SetEnabled(false);
    }
    return false;
}

bool CAssetContactRules::OnPreSolve(b2Contact* contact, CPhysicOwner* ownerA, CPhysicOwner* ownerB)
{
    CAsset* a = AssetOf(ownerA);
    CAsset* b = AssetOf(ownerB);
    bool stop = false;
    if (auto m = MatchClasses<CAssetBreakable, CAssetPlayer>(a, b))
    {
        stop = !m.m_X->m_Intact && m.m_Y->IsGroundPounding();
    }
    else if (auto m = MatchClasses<CAssetMovablePlatform, CAssetPlayer>(b, a))
    {
        stop = PassesThroughPlatform(*m.m_X, *m.m_Y);
    }
    else if (auto m = MatchClasses<CAssetDancingGround, CAssetPlayer>(a, b))
    {
        stop = !m.m_X->m_Dancing && m.m_Y->IsGroundPounding();
    }
    else if (auto m = MatchClasses<CAssetSpiderHunter, CAssetPlayer>(a, b))
    {
        stop =
            (m.m_X->m_State == CAssetSpiderHunter::STATE_POUNDABLE && m.m_Y->IsGroundPounding()) || m.m_Y->m_SuperPower;
    }
    else if (MatchClasses<CAssetSpiderElectric, CAssetPlayer>(b, a) ||
             MatchClasses<CDubBossPhase3SmallSpider, CAssetPlayer>(b, a))
    {
        contact->SetEnabled(false);
    }
    else if (auto m = MatchClasses<CAssetSoundGround, CAssetPlayer>(a, b))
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
