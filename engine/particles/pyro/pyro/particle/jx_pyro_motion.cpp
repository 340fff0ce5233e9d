// Life and motion: ageing and death of a layer's particles in a move, and
// their integration, collisions, orbit, attraction and bounds in a prepare.
#include "pyro/base/jx_pyro_random.h"
#include "pyro/bitmap/jx_pyro_bitmap.h"
#include "pyro/particle/jx_pyro_particle.h"

#include <cfloat>
#include <cmath>

namespace PyroParticles
{

namespace
{
// Carried instances younger than this keep a dead particle listed.
constexpr f32 CARRIED_GRACE = 0.1f;
// Scales gravity in Update, where it is added to the direction. Prepare multiplies the direction
// by the speed, so gravity moves a particle in proportion to its speed, and one of speed 0 does
// not fall.
constexpr f32 GRAVITY_SCALE = 25.0f;

} // namespace

// Finds the pair of keys around x by a linear search and blends them, so the keys must stand in
// ascending order of Time.
void GradientAt(const CPyroColorGradient& g, f32 x, f32* out)
{
    if (g.m_Count <= 0 || g.m_Keys == nullptr)
    {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    const CPyroColorKey* k = g.m_Keys;
    const s32 n = g.m_Count;
    const CPyroColorKey* pick = nullptr;
    // At or before the first key its colour is held. A single key also ends here, so the code
    // below can rely on two keys.
    if (n == 1 || x <= k[0].Time)
    {
        pick = &k[0];
    }
    else
    {
        f32 span = k[n - 1].Time - k[0].Time;
        // Keys of one time leave nothing to repeat.
        if (g.m_Repeat > 1 && span != 0.0f)
        {
            // Runs the whole gradient m_Repeat times while x goes from 0 to 1. With keys from 0 to
            // 1 and a repeat of 3, x = 0.5 becomes 1.5 and wraps to 0.5, and x = 1 wraps back to
            // the first key. The hold of the last key does not apply here.
            x = std::fmod(x * f32(g.m_Repeat), span) + k[0].Time;
        }
        else if (x >= k[n - 1].Time)
        {
            pick = &k[n - 1];
        }
    }
    if (pick != nullptr)
    {
        out[0] = pick->R;
        out[1] = pick->G;
        out[2] = pick->B;
        out[3] = pick->A;
        return;
    }
    s32 i = 0;
    // Stopping at n - 2 keeps k[i + 1] inside the array. An x equal to a key's time stays in the
    // segment before it, where f is 1 and gives that key's colour.
    while (i < n - 2 && x > k[i + 1].Time)
    {
        ++i;
    }
    const CPyroColorKey& a = k[i];
    const CPyroColorKey& b = k[i + 1];
    f32 width = b.Time - a.Time;
    // Two keys may share one time. The earlier one is then taken, without a division by zero.
    f32 f = width != 0.0f ? (x - a.Time) / width : 0.0f;
    out[0] = a.R + (b.R - a.R) * f;
    out[1] = a.G + (b.G - a.G) * f;
    out[2] = a.B + (b.B - a.B) * f;
    out[3] = a.A + (b.A - a.A) * f;
}

namespace
{
// Inline: this runs once per particle per prepare.
inline void Widen(CPyroVector3* min, CPyroVector3* max, const CPyroVector3& lo, const CPyroVector3& hi)
{
    // Merging an inverted box, with lo at FLT_MAX and hi at -FLT_MAX, changes nothing.
    min->x = lo.x < min->x ? lo.x : min->x;
    min->y = lo.y < min->y ? lo.y : min->y;
    min->z = lo.z < min->z ? lo.z : min->z;
    max->x = hi.x > max->x ? hi.x : max->x;
    max->y = hi.y > max->y ? hi.y : max->y;
    max->z = hi.z > max->z ? hi.z : max->z;
}

// The rotation by a about the unit axis u, applied to v.
CPyroVector3 Rotate(const CPyroVector3& u, f32 a, const CPyroVector3& v)
{
    // Rodrigues' formula: c * v + s * (u x v) + (1 - c) * (u . v) * u. It holds only for u of
    // length 1. A quarter turn of (1, 0, 0) about (0, 0, 1) gives (0, 1, 0).
    f32 c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    f32 d = u.x * v.x + u.y * v.y + u.z * v.z;
    CPyroVector3 x = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    return {c * v.x + s * x.x + t * d * u.x, c * v.y + s * x.y + t * d * u.y, c * v.z + s * x.z + t * d * u.z};
}
} // namespace

// Works out each particle's current values as base value times curve, and leaves positions alone.
// Prepare then integrates with the speed, orbit, spin and other rates stored here, so an Update
// has to come first for them to be current.
void CPyroParticleLayer::Update(f32 t, f32 dt)
{
    CPyroParticleEmitter& owner = *m_Owner;
    const bool emitter3D = owner.GetTopEmitter()->m_Emitter3D;
    // Birth time, life and gravity run in scaled time, while t and dt stay in host seconds for the
    // carried instances.
    const f32 T = t * PYRO_TIME_SCALE;
    const f32 step = dt * PYRO_TIME_SCALE;
    CPyroParticle* next = nullptr;
    for (CPyroParticle* p = m_Particles; p != nullptr; p = next)
    {
        // Read before the body runs, since a release relinks m_Next into the pool.
        next = p->m_Next;
        const f32 age = T - p->m_BirthTime;
        // In an immortal layer the curves stay at their value for 0, though the age itself goes on
        // growing.
        const f32 V = m_Immortal ? 0.0f : age / p->m_Life;
        // Death takes at least two passes. The first marks the particle dead and starts its death
        // instances; later ones release it once nothing it carries is needed. m_Killed comes from
        // the plane test in Prepare, so such a death is handled in the following Update.
        if ((!m_Immortal && V >= 1.0f) || p->m_Killed)
        {
            if (p->m_Alive)
            {
                for (s32 i = 0; i < p->m_NumCarried; ++i)
                {
                    CPyroParticleEmitter* e = p->m_Carried[i].m_Emitter;
                    if (e != nullptr && e->m_SubEmitterMode == 0)
                    {
                        // Only emission stops. Particles the instance has already emitted live on,
                        // and the dead particle stays listed for them.
                        e->m_Emitting = false;
                    }
                }
                for (s32 j = 0; j < m_NumSubEmitters; ++j)
                {
                    if (m_SubEmitters[j].m_SubEmitterMode != 1)
                    {
                        continue;
                    }
                    // Each dying particle gets its own copy of the mode 1 sub-emitter. The
                    // particle owns it from AddCarried on, and DestroyCarried deletes it. Its
                    // start is t, so its own clock begins at 0.
                    CPyroParticleEmitter* instance = new CPyroParticleEmitter(m_SubEmitters[j]);
                    AddCarried(p, t, instance);
                    instance->PrepareRender();
                    instance->m_ParentEmitter = &owner;
                }
                p->m_Alive = false;
            }
            else
            {
                bool keep = false;
                for (s32 i = 0; i < p->m_NumCarried && !keep; ++i)
                {
                    const SPyroCarried& c = p->m_Carried[i];
                    // A new instance may not have emitted yet, so for its first 0.1 seconds it
                    // counts as in use even when empty. One started at 2.0 is kept at 2.05
                    // whatever it holds, but at 2.2 only if it has particles. A particle that
                    // carries nothing goes at the first pass after its death.
                    keep = t - c.m_Start < CARRIED_GRACE || (c.m_Emitter != nullptr && c.m_Emitter->HasParticles());
                }
                if (!keep)
                {
                    ReleaseParticle(p, *this);
                    // ReleaseParticle leaves the count to its caller. Until this point a dead
                    // particle is still part of m_LiveCount.
                    --m_LiveCount;
                    continue;
                }
            }
        }

        // A dead particle kept for its instances also goes through the steps below, so it still
        // moves and takes them along. Draw leaves it out by m_Alive.
        const CPyroCurve* c = m_Curves;
        f32 sizeX = c[L_SIZE_X_OVER_LIFE].GetValue(V);
        f32 spin = c[L_SPIN_OVER_LIFE].GetValue(V);
        f32 meshSpin = c[L_MESH_SPIN_OVER_LIFE].GetValue(V);
        f32 velocity = c[L_VELOCITY_OVER_LIFE].GetValue(V);
        f32 weight = c[L_WEIGHT_OVER_LIFE].GetValue(V);
        f32 wind = c[L_WIND_OVER_LIFE].GetValue(V);
        f32 visibility = c[L_VISIBILITY_OVER_LIFE].GetValue(V);
        f32 orbit = c[L_ORBIT_OVER_LIFE].GetValue(V);
        f32 attraction = c[L_ATTRACTION_OVER_LIFE].GetValue(V);
        f32 orbitShift = c[L_ORBIT_SHIFT_OVER_LIFE].GetValue(V);
        f32 bounce = c[L_BOUNCE_OVER_LIFE].GetValue(V);
        f32 motion = c[L_MOTION_RAND_OVER_LIFE].GetValue(V);
        f32 sizeY = m_SameSizeXY ? sizeX : c[L_SIZE_Y_OVER_LIFE].GetValue(V);

        // With m_RandomPick a random point of the gradient is drawn once and kept for life.
        // Otherwise the colour is looked up anew in each Update, by age over life rather than V,
        // so colours keep changing in an immortal layer too.
        if (!(m_Gradient.m_RandomPick && p->m_ColorPicked))
        {
            p->m_ColorPicked = true;
            f32 x = m_Gradient.m_RandomPick ? GetGlobalRandom()->NextFloat() : age / p->m_Life;
            GradientAt(m_Gradient, x, p->m_GradientColor);
        }
        // Each value is built from its base again, so curve factors do not pile up from one move
        // to the next.
        p->m_SpinSpeed = p->m_SpinBase * spin;
        p->m_MeshSpinSpeed = p->m_MeshSpinBase * meshSpin;
        p->m_SizeX = p->m_SizeXBase * sizeX;
        p->m_SizeY = p->m_SizeYBase * sizeY;
        p->m_Turbulence = p->m_TurbulenceBase * motion;
        p->m_WindWeight = p->m_WindBase * wind;
        p->m_Visibility = p->m_VisibilityBase * visibility;
        p->m_OrbitSpeed = p->m_OrbitBase * orbit;
        p->m_AttractionRate = p->m_AttractionBase * attraction;
        p->m_OrbitShift = p->m_OrbitShiftBase * orbitShift;
        p->m_Bounce = p->m_BounceBase * bounce;
        // The speed is recomputed here each time, so the loss from plane bounces is kept apart in
        // m_BounceDamping. Two bounces at 0.5 multiply it by 0.25 for good.
        p->m_Speed = p->m_SpeedBase * velocity * p->m_BounceDamping;
        p->m_Frame = m_Bitmap != nullptr && m_Bitmap->GetFrameCount() > 1
                         ? FrameAt(p->m_StartFrame, *m_Bitmap, age / PYRO_TIME_SCALE, V)
                         : 0;
        p->m_SizeX *= p->m_Zoom;
        p->m_SizeY *= p->m_Zoom;

        // With a weight, a curve and a step of 1 this is 25, to be multiplied by the gravity
        // vector.
        f32 g = p->m_WeightBase * weight * GRAVITY_SCALE * step;
        if (emitter3D)
        {
            p->m_Direction.x += g * owner.m_Gravity.x;
            p->m_Direction.y += g * owner.m_Gravity.y;
            p->m_Direction.z += g * owner.m_Gravity.z;
        }
        else
        {
            p->m_Direction.x += g * owner.m_Gravity.x;
            // In 2-D mode the z of gravity acts on the direction's y, and the y of gravity is not
            // used.
            p->m_Direction.y += g * owner.m_Gravity.z;
        }
        for (s32 i = 0; i < p->m_NumCarried; ++i)
        {
            const SPyroCarried& carried = p->m_Carried[i];
            if (carried.m_Emitter != nullptr)
            {
                // Each instance runs on its own clock, counted from its start. It is taken to the
                // position the last Prepare left, as this step's motion is still to come.
                carried.m_Emitter->MoveTo(t - carried.m_Start, dt, p->m_Position.x, p->m_Position.y, p->m_Position.z,
                                          1);
            }
        }
    }
}

namespace
{
bool HasColliders(const CPyroParticleEmitter& owner)
{
    if (owner.m_Colliders == nullptr)
    {
        return false;
    }
    if (owner.m_ColliderCount > 0)
    {
        return true;
    }
    return owner.m_Template != nullptr && owner.m_Template->m_ColliderCount > 0;
}

// Moves the particle through the step against the owner's colliders, and
// then those of its template.
void Collide(const CPyroParticleEmitter& owner, CPyroParticle* p, const CPyroVector3& velocity, f32 t, f32 dt,
             s32 index)
{
    // Splits the step at each hit. The earliest hit in the time left is found, the state its
    // collider wrote is taken over, and the search goes on from there. With dt = 0.1 and a hit at
    // 0.04, the clock moves on by 0.04 and 0.06 remain.
    f32 remaining = dt, clock = t;
    f32 position[3] = {p->m_Position.x, p->m_Position.y, p->m_Position.z};
    f32 vel[3] = {velocity.x * p->m_Zoom, velocity.y * p->m_Zoom, velocity.z * p->m_Zoom};
    f32 direction[3] = {p->m_Direction.x, p->m_Direction.y, p->m_Direction.z};
    // The collider hit last sits out the next search, so a particle still touching it is not
    // caught again at once.
    const IPyroCollider* skip = nullptr;
    const CPyroParticleEmitter* sources[2] = {&owner, nullptr};
    // When both emitters point at one array, a single pass over it is enough.
    if (owner.m_Template != nullptr && owner.m_Template->m_Colliders != owner.m_Colliders)
    {
        sources[1] = owner.m_Template;
    }
    for (;;)
    {
        IPyroCollider* winner = nullptr;
        f32 best = 0.0f;
        f32 bestState[9] = {};
        for (const CPyroParticleEmitter* source : sources)
        {
            if (source == nullptr)
            {
                continue;
            }
            for (s32 i = 0; i < source->m_ColliderCount; ++i)
            {
                IPyroCollider* collider = source->m_Colliders[i];
                if (collider == nullptr || collider == skip)
                {
                    continue;
                }
                // Each collider gets a fresh copy to write its result into, so a later hit that
                // loses leaves no trace in the particle's state.
                f32 state[9] = {position[0], position[1],  position[2],  vel[0],      vel[1],
                                vel[2],      direction[0], direction[1], direction[2]};
                f32 hit = 0.0f;
                if (collider->Collide(clock, state, state + 3, state + 6, remaining, p->m_SizeX, p->m_Bounce, index,
                                      &hit, 0) != 0 &&
                    (winner == nullptr || hit < best))
                {
                    winner = collider;
                    best = hit;
                    for (s32 k = 0; k < 9; ++k)
                    {
                        bestState[k] = state[k];
                    }
                }
            }
        }
        if (winner == nullptr)
        {
            break;
        }
        for (s32 k = 0; k < 3; ++k)
        {
            position[k] = bestState[k];
            vel[k] = bestState[3 + k];
            direction[k] = bestState[6 + k];
        }
        clock += best;
        remaining -= best;
        skip = winner;
        if (!(remaining > 0.0f))
        {
            break;
        }
    }
    // The time after the last hit, or the whole step if there was none, is a straight move.
    if (remaining > 0.0f)
    {
        for (s32 k = 0; k < 3; ++k)
        {
            position[k] += remaining * vel[k];
        }
    }
    p->m_Position = {position[0], position[1], position[2]};
    // The changed velocity is dropped and only the direction is kept. The next Prepare builds its
    // velocity from that direction again.
    p->m_Direction = {direction[0], direction[1], direction[2]};
}
} // namespace

// Moves the particles in a fixed order: turbulence and velocity or collisions, then orbit and
// attraction, then the plane, which thus has the last word on the position. Returns the number of
// listed particles, dead ones included, plus those of carried instances.
s32 CPyroParticleLayer::Prepare(f32 t, f32 dt)
{
    const CPyroParticleEmitter& owner = *m_Owner;
    const bool emitter3D = owner.GetTopEmitter()->m_Emitter3D;
    const f32 T = t * PYRO_TIME_SCALE;
    const f32 S = dt * PYRO_TIME_SCALE;
    const f32 scale = owner.m_Scale;
    const bool colliders = HasColliders(owner);
    // Starts as an inverted box so that the first Widen sets both corners. A layer with no
    // particles keeps min above max.
    m_BoundsMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    m_BoundsMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    s32 count = 0;
    s32 n = 0;
    for (CPyroParticle* p = m_Particles; p != nullptr; p = p->m_Next, ++n)
    {
        f32 tx = 0.0f, ty = 0.0f, tz = 0.0f;
        if (p->m_Turbulence != 0.0f)
        {
            f32 amp = p->m_Turbulence * 0.01f;
            // m_TurbulencePhase sets particles apart from each other, and the offsets 450 and 940
            // below give each axis another stretch of the same noise.
            f32 v = p->m_TurbulencePhase + T * 0.05f;
            f32 w = S * 0.05f;
            tx = NoiseIntegral(v, v + w) * amp;
            ty = NoiseIntegral(v + 450.0f, v + 450.0f + w) * amp;
            tz = emitter3D ? NoiseIntegral(v + 940.0f, v + 940.0f + w) * amp : 0.0f;
        }
        CPyroVector3 vel = {p->m_Direction.x * p->m_Speed + owner.m_Wind.x * p->m_WindWeight,
                            p->m_Direction.y * p->m_Speed + owner.m_Wind.y * p->m_WindWeight,
                            p->m_Direction.z * p->m_Speed + owner.m_Wind.z * p->m_WindWeight};
        if (!colliders)
        {
            // The noise is added to the time step, not to the position, so it stretches or
            // shortens the move along the velocity. A particle with no velocity is not shaken.
            p->m_Position.x += (dt + tx) * vel.x * p->m_Zoom;
            p->m_Position.y += (dt + ty) * vel.y * p->m_Zoom;
            p->m_Position.z += (dt + tz) * vel.z * p->m_Zoom;
        }
        else
        {
            Collide(owner, p, vel, t, dt, n);
        }

        if (p->m_OrbitSpeed != 0.0f || p->m_AttractionRate != 0.0f)
        {
            CPyroVector3 m = {p->m_Position.x - p->m_Origin.x, p->m_Position.y - p->m_Origin.y,
                              p->m_Position.z - p->m_Origin.z};
            if (p->m_OrbitSpeed != 0.0f)
            {
                f32 a = dt * p->m_OrbitSpeed;
                if (m_Orbit3D)
                {
                    // The particle circles about its own direction. A direction shorter than 0.01
                    // is too short to normalize well, so z takes its place.
                    CPyroVector3 u = p->m_Direction;
                    if (u.SquaredLength() > 0.0001f)
                    {
                        u.Normalize();
                    }
                    else
                    {
                        u = {0, 0, 1};
                    }
                    // The rotation's first column, shifted.
                    CPyroVector3 k = Rotate(u, a, {1, 0, 0});
                    k = {k.x * p->m_OrbitShift, k.y * p->m_OrbitShift, k.z * p->m_OrbitShift};
                    // Adding k before the turn and taking it off after moves the centre of the
                    // orbit to -k from the origin. With an m_OrbitShift of 0 it is a plain turn
                    // about the origin.
                    CPyroVector3 r = Rotate(u, a, {m.x + k.x, m.y + k.y, m.z + k.z});
                    m = {r.x - k.x, r.y - k.y, r.z - k.z};
                }
                else
                {
                    f32 ca = std::cos(a), sa = std::sin(a);
                    m = {ca * m.x - sa * m.y, ca * m.y + sa * m.x, m.z};
                    if (m_OrientationMode != 1)
                    {
                        // Turns the sprite along with its orbit, so it keeps the same side towards
                        // the centre.
                        p->m_Angle += a;
                    }
                }
            }
            if (p->m_AttractionRate != 0.0f)
            {
                // Shrinks the distance to the origin: a rate of 2 over 0.1 seconds leaves 0.8 of
                // it. A negative rate pushes the particle outward.
                f32 keep = 1.0f - dt * p->m_AttractionRate;
                m = {m.x * keep, m.y * keep, m.z * keep};
            }
            p->m_Position = {p->m_Origin.x + m.x, p->m_Origin.y + m.y, p->m_Origin.z + m.z};
        }

        if (owner.m_PlaneMode != 0)
        {
            const CPyroVector3& N = owner.m_PlaneNormal;
            // For a unit normal this is the signed distance to the plane, negative behind it.
            f32 P = p->m_Position.x * N.x + p->m_Position.y * N.y + p->m_Position.z * N.z + owner.m_PlaneOffset;
            if (P < 0.0f && (owner.m_PlaneMode == 1 || owner.m_PlaneMode == 2))
            {
                if (owner.m_PlaneMode == 1)
                {
                    p->m_BounceDamping *= p->m_Bounce;
                    // Mirrors the direction at the plane: with the normal (0, 1, 0), (1, -1, 0)
                    // becomes (1, 1, 0). The damping above reaches m_Speed only in the next
                    // Update.
                    f32 d = 2.0f * (p->m_Direction.x * N.x + p->m_Direction.y * N.y + p->m_Direction.z * N.z);
                    p->m_Direction = {p->m_Direction.x - d * N.x, p->m_Direction.y - d * N.y,
                                      p->m_Direction.z - d * N.z};
                }
                else
                {
                    p->m_Killed = true;
                }
                // Puts the particle back on the plane. With the normal (0, 1, 0), no offset and y
                // = -0.3, P is -0.3 and y becomes 0.
                p->m_Position = {p->m_Position.x - P * N.x, p->m_Position.y - P * N.y, p->m_Position.z - P * N.z};
            }
        }

        p->m_Angle += dt * p->m_SpinSpeed;
        p->m_MeshAngle += dt * p->m_MeshSpinSpeed;

        for (s32 i = 0; i < p->m_NumCarried; ++i)
        {
            const SPyroCarried& carried = p->m_Carried[i];
            if (carried.m_Emitter == nullptr)
            {
                continue;
            }
            // Has to run before GetBounds, so that the box merged below is the one of this step.
            count += carried.m_Emitter->Prepare(t - carried.m_Start, dt);
            CPyroVector3 lo, hi;
            carried.m_Emitter->GetBounds(&lo.x, &hi.x);
            Widen(&m_BoundsMin, &m_BoundsMax, lo, hi);
        }

        // The larger side is used on all three axes, so the box does not depend on the particle's
        // angle.
        f32 ex = p->m_SizeX * m_FrameWidth, ey = p->m_SizeY * m_FrameHeight;
        f32 e = ex > ey ? ex : ey;
        const CPyroVector3& q = p->m_Position;
        Widen(&m_BoundsMin, &m_BoundsMax, {(q.x - e) * scale, (q.y - e) * scale, (q.z - e) * scale},
              {(q.x + e) * scale, (q.y + e) * scale, (q.z + e) * scale});
        ++count;
    }
    return count;
}

} // namespace PyroParticles
