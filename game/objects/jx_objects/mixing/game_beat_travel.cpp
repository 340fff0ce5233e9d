/*
 * Moves objects back and forth between a home and an away point in time with the beat.
 * OnTravelBeat picks the trip and Depart fixes its ends and speed; Advance computes the next
 * position without storing it, and StepMover applies a position to the object.
 */
#include "jx_objects/mixing/game_beat_travel.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"

namespace game
{

CKVector2 StepMover(CAsset& mover, const CKVector3& from, const CKVector3& to, u32 dtMs, bool place)
{
    CComponentPhysic* physic = mover.GetPhysic();
    const b2Body* body = physic != nullptr ? physic->GetMainBody() : nullptr;
    const CKVector3 move = to - from;
    // Box2D caps a step's move: a longer one (a trip of no length ending
    // away from the mover, a long move in a long frame) is a placement.
    const bool stepped = !place && body != nullptr && body->GetType() == b2_kinematicBody && physic->IsEnabled() &&
                         dtMs > 0 && move.Length() < 0.5f * b2_maxTranslation;
    // The speed that covers the move in this frame: 0.1 units in 20 ms gives 5 per second. World x
    // and z become the two Box2D axes.
    const CKVector2 velocity = stepped ? CKVector2(move.x, move.z) * (1000.0f / f32(dtMs)) : CKVector2();
    if (physic != nullptr)
    {
        // A placement sends zero here, so the body does not drift on with the velocity of an
        // earlier step.
        physic->SetLinearVelocity(velocity);
    }
    if (!stepped && move.Length() > 0.0f)
    {
        mover.SetPosition(to);
    }
    return velocity;
}

CKVector3 InPlayPlane(CKVector3 v)
{
    v.y = 0.0f;
    return v;
}

f32 BeatTripSeconds(f32 beats)
{
    const CBeatClock* clock = RunningLevelClock();
    // Without a running clock a beat lasts 500 ms, so two beats take one second. Fractions of a
    // millisecond in the period are dropped.
    const u32 period = clock != nullptr ? u32(clock->GetBeatPeriodMs()) : 500u;
    return f32(period) * beats / 1000.0f;
}

void STravelTrip::Depart(const CKVector3& from, const CKVector3& to, f32 seconds)
{
    m_TravelStart = from;
    m_TravelTarget = to;
    m_Speed = seconds > 0.0f ? (to - from).Length() / seconds : 0.0f;
}

CKVector3 STravelTrip::GetDirection() const
{
    const CKVector3 trip = m_TravelTarget - m_TravelStart;
    const f32 length = trip.Length();
    return length > REST_DISTANCE ? trip * (1.0f / length) : CKVector3();
}

CKVector3 STravelTrip::Advance(const CKVector3& at, u32 dtMs, bool& arrived) const
{
    const f32 length = (m_TravelTarget - m_TravelStart).Length();
    const CKVector3 next = at + GetDirection() * (m_Speed * f32(dtMs) * 0.001f);
    // Arrival is judged by distance from the start: on a trip of 4, going from 3.9 to 4.1 passes
    // the end and returns the target itself. Trips within REST_DISTANCE arrive at once.
    arrived = length <= REST_DISTANCE || (next - m_TravelStart).Length() > length;
    return arrived ? m_TravelTarget : next;
}

void SBeatTravel::PlaceTravel(const CKVector3& home, f32 depth)
{
    m_Home = home;
    m_Away = home + CKVector3(m_OffsetX, depth, m_OffsetZ);
    // Equal ends make a trip of no length, so Advance rests at home until a beat departs.
    m_TravelStart = m_TravelTarget = home;
}

bool SBeatTravel::OnTravelBeat(bool stepSet, bool inPlayPlane)
{
    const CKVector3* from = nullptr;
    const CKVector3* to = nullptr;
    // The side flips at departure, so repeated steps of the same kind start nothing: set, set,
    // clear gives away, no trip, home.
    if (stepSet && m_Side == SIDE_HOME)
    {
        from = &m_Home;
        to = &m_Away;
        m_Side = SIDE_AWAY;
    }
    else if (!stepSet && m_Side == SIDE_AWAY)
    {
        from = &m_Away;
        to = &m_Home;
        m_Side = SIDE_HOME;
    }
    if (from == nullptr)
    {
        return false;
    }
    const f32 seconds = BeatTripSeconds(TRIP_BEATS);
    if (inPlayPlane)
    {
        Depart(InPlayPlane(*from), InPlayPlane(*to), seconds);
    }
    else
    {
        Depart(*from, *to, seconds);
    }
    return true;
}

} // namespace game
