// The one door to Box2D. The game was written against the 2.2 calls; the
// library we link is 2.4, whose calls differ in a few places. Every such
// call goes through the helpers here, and no other file includes a Box2D
// header: the rest of the game reaches the library through this one.
//
//   body user data     a body record pointer (2.4 keeps a uintptr_t)
//   fixture user data  a plain pointer (the same)
//   SetActive          SetEnabled
//   ApplyLinearImpulse 2.2 always woke a dynamic body
//   b2Draw::DrawPoint  new in 2.4: our debug draw answers it (draws nothing)
#pragma once

#include <box2d/box2d.h>

namespace game
{

struct SBodyRecord;

inline SBodyRecord* GetBodyRecord(const b2Body* body)
{
    return body != nullptr ? reinterpret_cast<SBodyRecord*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

inline void SetBodyRecord(b2Body* body, SBodyRecord* record)
{
    body->GetUserData().pointer = reinterpret_cast<uintptr_t>(record);
}

inline void* GetFixtureUserData(const b2Fixture* fixture)
{
    return reinterpret_cast<void*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

inline void SetFixtureUserData(b2Fixture* fixture, void* data)
{
    fixture->GetUserData().pointer = reinterpret_cast<uintptr_t>(data);
}

inline void SetBodyActive(b2Body* body, bool active)
{
    body->SetEnabled(active);
}

inline bool IsBodyActive(const b2Body* body)
{
    return body->IsEnabled();
}

// Wakes the body, as 2.2 did with every impulse.
inline void ApplyLinearImpulse(b2Body* body, const b2Vec2& impulse, const b2Vec2& point)
{
    body->ApplyLinearImpulse(impulse, point, true);
}

// 2.2 gave a dynamic body whose fixtures have no density a mass of 1 (it
// fell and could be pushed); 2.4 leaves it without mass, immovable. The
// 2.2 mass, with no turning inertia as then.
inline void KeepDynamicMass(b2Body* body)
{
    if (body->GetType() != b2_dynamicBody || body->GetMass() > 0.0f)
    {
        return;
    }
    b2MassData mass;
    mass.mass = 1.0f;
    mass.center = body->GetLocalCenter();
    mass.I = 0.0f;
    body->SetMassData(&mass);
}

// Whether adding the fixture keeps a dynamic body's turning inertia about
// its centre of mass positive, which Box2D asserts (and aborts on) when it
// recomputes the mass: a fixture far off the body's origin, or of negative
// density, can cancel the inertia out. The sums follow Box2D's own order (the
// new fixture goes first in the body's list) so that both agree to the bit.
inline bool FixtureKeepsInertia(const b2Body* body, const b2FixtureDef& fixture)
{
    if (body->GetType() != b2_dynamicBody || body->IsFixedRotation() || fixture.shape == nullptr)
    {
        return true;
    }
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    const auto add = [&](const b2Shape& shape, float density)
    {
        if (density == 0.0f)
        {
            return;
        }
        b2MassData data;
        shape.ComputeMass(&data, density);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    };
    add(*fixture.shape, fixture.density);
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        add(*f->GetShape(), f->GetDensity());
    }
    if (mass > 0.0f)
    {
        centre *= 1.0f / mass;
    }
    else
    {
        mass = 1.0f;
    }
    // Without inertia Box2D keeps none and checks nothing.
    return !(inertia > 0.0f) || inertia - mass * b2Dot(centre, centre) > 0.0f;
}

// A polygon's corners closer than this are one corner to the 2.4 builder,
// which then refuses a triangle (an assertion, then a unit box).
constexpr float BOX2D_WELD_DISTANCE = 0.5f * b2_linearSlop;
// The builder's smallest area of a polygon.
constexpr float BOX2D_MIN_POLYGON_AREA = b2_epsilon;

// Whether b2PolygonShape::Set keeps the corners as given: it welds corners
// closer than the weld distance and wraps the rest in a hull; below three
// hull corners (or with no area) it silently makes a 1 x 1 box instead.
// Corners must be finite; at most b2_maxPolygonVertices are looked at, as
// Set does.
inline bool IsPolygonAccepted(const b2Vec2* corners, int32 count)
{
    if (corners == nullptr || count < 3)
    {
        return false;
    }
    const int32 n = count < b2_maxPolygonVertices ? count : b2_maxPolygonVertices;
    b2Vec2 ps[b2_maxPolygonVertices];
    int32 unique = 0;
    for (int32 i = 0; i < n; ++i)
    {
        bool kept = true;
        for (int32 j = 0; j < unique && kept; ++j)
        {
            kept = b2DistanceSquared(corners[i], ps[j]) >= BOX2D_WELD_DISTANCE * BOX2D_WELD_DISTANCE;
        }
        if (kept)
        {
            ps[unique++] = corners[i];
        }
    }
    if (unique < 3)
    {
        return false;
    }
    // The builder's gift wrapping, bounded.
    int32 i0 = 0;
    for (int32 i = 1; i < unique; ++i)
    {
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y))
        {
            i0 = i;
        }
    }
    int32 hull[b2_maxPolygonVertices];
    int32 m = 0;
    for (int32 ih = i0;;)
    {
        if (m >= unique)
        {
            return false;
        }
        hull[m] = ih;
        int32 ie = 0;
        for (int32 j = 1; j < unique; ++j)
        {
            if (ie == ih)
            {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared()))
            {
                ie = j;
            }
        }
        ++m;
        ih = ie;
        if (ie == i0)
        {
            break;
        }
    }
    if (m < 3)
    {
        return false;
    }
    float area = 0.0f;
    for (int32 i = 1; i + 1 < m; ++i)
    {
        area += 0.5f * b2Cross(ps[hull[i]] - ps[hull[0]], ps[hull[i + 1]] - ps[hull[0]]);
    }
    // The builder sums its area from another corner: keep a margin.
    return area > 4.0f * BOX2D_MIN_POLYGON_AREA;
}

} // namespace game
