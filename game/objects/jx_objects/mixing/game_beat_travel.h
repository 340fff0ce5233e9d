// The travel law of the beat travellers (the tape reels, the movable and the
// grid platforms): a trip at constant speed from its start to its target,
// clamped onto the target by the step that would overshoot it, and the
// reels' beat rule that sends a traveller between its home and away points
// by the steps of its mask; and how the mixing world's movers make a
// frame's move with their kinematic bodies.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAsset;

// A mover's frame from `from` to `to`. A kinematic body that is on makes it
// in the physics step at the velocity that lands it on `to`, and stands
// still (velocity 0) for a move of none: the node follows the body after
// the step, so a node moved as well would go twice as far. Otherwise the
// node is placed on `to` and the bodies follow it: without such a body, in
// a frame of no time, for a move longer than half of what Box2D lets a step
// make, or when `place` asks for it (an arrival that puts node and body
// exactly on `to`). Returns the velocity set (x, z; zero when placed).
CKVector2 StepMover(CAsset& mover, const CKVector3& from, const CKVector3& to, u32 dtMs, bool place = false);

// The duration in seconds of a trip of that many beats at the running
// level's beat period in whole ms (500 outside a level).
f32 BeatTripSeconds(f32 beats);
// The point with its y (depth) dropped: the reels travel in the play plane.
CKVector3 InPlayPlane(CKVector3 v);

struct STravelTrip
{
    // Closer than this to its target the traveller is at rest.
    static constexpr f32 REST_DISTANCE = 0.00001f;

    // From `from` to `to` in that many seconds (speed 0 for none).
    void Depart(const CKVector3& from, const CKVector3& to, f32 seconds);
    bool IsAtRest(const CKVector3& at) const { return (m_TravelTarget - at).Length() <= REST_DISTANCE; }
    // The unit direction of the trip; zero for a trip of no length.
    CKVector3 GetDirection() const;
    CKVector3 GetVelocity() const { return GetDirection() * m_Speed; }
    // The height the trip rises by (negative going down).
    f32 GetRise() const { return m_TravelTarget.z - m_TravelStart.z; }
    // Where a traveller at `at` stands dtMs later; arrived is set when that
    // step ends the trip. A trip of no length ends on its target at once.
    CKVector3 Advance(const CKVector3& at, u32 dtMs, bool& arrived) const;

    CKVector3 m_TravelStart;
    CKVector3 m_TravelTarget;
    f32 m_Speed = 0.0f;
};

struct SBeatTravel : STravelTrip
{
    // A trip lasts this share of a beat.
    static constexpr f32 TRIP_BEATS = 0.33f;
    static constexpr u8 SIDE_HOME = 1;
    static constexpr u8 SIDE_AWAY = 2;

    // Home at `home`, away by the offsets (and `depth` along y), at rest.
    void PlaceTravel(const CKVector3& home, f32 depth);
    // The beat of a step: a set step sends a traveller at home away, a clear
    // one sends it back; true when it departed. Trips in the play plane drop
    // the ends' y.
    bool OnTravelBeat(bool stepSet, bool inPlayPlane);

    CKVector3 m_Home;
    CKVector3 m_Away;
    u8 m_Side = SIDE_HOME;
    f32 m_OffsetX = 0.0f;
    f32 m_OffsetZ = 0.0f;
};

} // namespace game
