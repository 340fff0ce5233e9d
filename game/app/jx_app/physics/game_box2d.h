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

// A polygon's corners closer than this are one corner to the 2.4 builder,
// which then refuses a triangle (an assertion, then a unit box).
constexpr float BOX2D_WELD_DISTANCE = 0.5f * b2_linearSlop;
// The builder's smallest area of a polygon.
constexpr float BOX2D_MIN_POLYGON_AREA = b2_epsilon;

} // namespace game
