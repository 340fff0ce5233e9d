// Emission: how many particles a layer's step makes, where each is born on
// the emitter's shape, where it heads, and its base values.
#include "pyro/base/jx_pyro_random.h"
#include "pyro/bitmap/jx_pyro_bitmap.h"
#include "pyro/particle/jx_pyro_particle.h"

#include <cmath>

namespace PyroParticles
{

namespace
{
// Radians in one degree. The layer's rotation settings are whole degrees while the angles here are
// radians, so 90 becomes about 1.5708.
constexpr f32 DEGREES = 0.0174533f;

// The layer curves of one step, multiplied by the emitter's values.
struct SStep
{
    // Indexed by the L_ curve numbers. A curve that EvaluateStep does not sample reads as 0.
    f32 L[LAYER_CURVE_COUNT];
};

// With a variation of exactly 0 the base comes back untouched and PyroVary is not called.
f32 Vary(f32 base, f32 variation)
{
    return variation != 0.0f ? PyroVary(base, variation, true) : base;
}

// MakeParticle uses this in place of Vary for spin and orbit when their sign is drawn at random.
f32 VarySigned(f32 base, f32 variation)
{
    return variation != 0.0f ? PyroVaryMagnitude(base, variation) : base;
}

CPyroVector3 Add(const CPyroVector3& a, const CPyroVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

CPyroVector3 Sub(const CPyroVector3& a, const CPyroVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

CPyroVector3 Mul(const CPyroVector3& a, f32 s)
{
    return {a.x * s, a.y * s, a.z * s};
}

CPyroVector3 Cross(const CPyroVector3& a, const CPyroVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector as a row times the matrix.
CPyroVector3 RowTimes(const CPyroVector3& v, const CPyroMatrix33& m)
{
    // Row convention, the reverse of the column vectors the math header speaks of: (1, 0, 0) comes
    // out as the matrix's first row. Passing a matrix meant for column vectors would turn the
    // other way.
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Built by sending each row of a through b, so for row vectors a acts first and b second. Swapping
// the arguments changes the result.
CPyroMatrix33 Product(const CPyroMatrix33& a, const CPyroMatrix33& b)
{
    CPyroMatrix33 r;
    for (s32 i = 0; i < 3; ++i)
    {
        CPyroVector3 row = RowTimes({a.m[i][0], a.m[i][1], a.m[i][2]}, b);
        r.m[i][0] = row.x;
        r.m[i][1] = row.y;
        r.m[i][2] = row.z;
    }
    return r;
}

// A grid coordinate: index over (count - 1), 0 below two points.
f32 GridStep(s32 index, s32 count)
{
    // Five points give 0, 0.25, 0.5, 0.75 and 1, so both ends are used. The index is not wrapped:
    // index 5 of 5 gives 1.25, which lies past the end of the shape.
    return count < 2 ? 0.0f : f32(index) / f32(count - 1);
}

// Places one particle on the owner's shape; i is its index in the event.
void SpawnPoint(const CPyroParticleEmitter& em, CPyroVector3* outPosition, CPyroVector3* outDirection, f32* outAngle,
                u32 rotationMode, s32 rotationAngle, s32 rotationMin, s32 rotationMax, s32 i, f32 coneA, f32 coneB)
{
    CPyroRandom* rng = GetGlobalRandom();
    const f32* cv = em.m_CurrentValues;
    const CPyroVector3 E = em.m_Position;
    const f32 W = cv[V_SHAPE_WIDTH], H = cv[V_SHAPE_HEIGHT], D = cv[V_SHAPE_DEPTH], A = cv[V_SHAPE_ANGLE];
    f32 angle = cv[V_DIRECTION_ANGLE] + cv[V_DIRECTION_SPREAD] * rng->NextSignedFloat() * 0.5f;

    bool reversed = false;
    // Shape 0 is a bare point and is never reversed, whatever the emitter's flags say.
    if (em.m_Shape != 0)
    {
        reversed = em.m_Reverse;
        if (em.m_Reverse && em.m_BothWays)
        {
            if (em.m_GridPlacement)
            {
                // On a grid, particles come in pairs that share a place and head opposite ways: i
                // = 4 and i = 5 both become place 2, and only the second is reversed. The parity
                // has to be read before i is halved.
                reversed = (i & 1) != 0;
                i /= 2;
            }
            else
            {
                reversed = (rng->Next() & 1) != 0;
            }
        }
    }

    const bool grid = em.m_GridPlacement;
    const s32 gx = em.m_GridCountX, gy = em.m_GridCountY;
    const f32 cosA = std::cos(A), sinA = std::sin(A);
    CPyroVector3 p = E;
    switch (em.m_Shape)
    {
    // A line of width W centred on the emitter and turned by A. The quarter turn added to the
    // angle makes a direction angle of 0 point square to the line instead of along it.
    case 1:
    {
        f32 k = grid ? GridStep(i, gx) : rng->NextFloat();
        f32 q = k - 0.5f;
        p = {E.x + cosA * W * q, E.y + sinA * W * q, E.z};
        angle += A + 1.57075f;
        break;
    }
    case 4:
    {
        f32 kx, ky;
        if (grid)
        {
            // The grid fills row by row: with gx = 4, i = 6 is column 2 of row 1. The tests on gx
            // keep the remainder and the division away from a zero count.
            kx = gx > 0 ? GridStep(i % gx, gx) : 0.0f;
            ky = gx > 0 ? GridStep(i / gx, gy) : 0.0f;
        }
        else
        {
            kx = rng->NextFloat();
            ky = rng->NextFloat();
        }
        f32 a = (kx - 0.5f) * W, b = (ky - 0.5f) * H;
        p = {E.x + cosA * a - sinA * b, E.y + sinA * a + cosA * b, E.z};
        angle += A + 1.57075f;
        break;
    }
    case 2:
    case 3:
    {
        // Divides by gx and not gx - 1, because the ellipse closes on itself: four points sit at
        // 0, 0.25, 0.5 and 0.75 of a turn, and a point at 1 would land on the first.
        f32 k = grid ? (gx != 0 ? f32(i) / f32(gx) : 0.0f) : rng->NextFloat();
        f32 rx = W * 0.5f, ry = H * 0.5f;
        if (em.m_Shape == 3)
        {
            // Shape 3 fills the ellipse. On a grid each gx particles make one ring: with gx = 8
            // and gy = 2, i = 10 is on the second ring, at full radius, and the first ring is at
            // half. Otherwise the square root spreads the points evenly over the area; a plain
            // random radius would crowd the centre.
            f32 g = grid ? (gx > 0 && gy != 0 ? f32(i / gx + 1) / f32(gy) : 0.0f) : std::sqrt(rng->NextFloat());
            rx *= g;
            ry *= g;
        }
        f32 phi = k * 6.283f;
        f32 a = std::cos(phi) * rx, b = std::sin(phi) * ry;
        p = {E.x + cosA * a - sinA * b, E.y + sinA * a + cosA * b, E.z};
        // The heading follows phi round the shape, so on a circle a direction angle of 0 points
        // straight outward.
        angle += A + phi;
        break;
    }
    case 5:
    {
        f32 kx, ky;
        if (grid)
        {
            kx = gx > 0 ? GridStep(i % gx, gx) : 0.0f;
            ky = gx > 0 ? GridStep(i / gx, gy) : 0.0f;
        }
        else
        {
            kx = rng->NextFloat();
            ky = rng->NextFloat();
        }
        // Taking the arc cosine of an even number spreads the points evenly over a sphere instead
        // of bunching them at the poles. ky = 0 is the lowest z, 0.5 the equator and 1 the highest
        // z. W, H and D then stretch the sphere to an ellipsoid.
        f32 phi = kx * 6.283f, theta = std::acos(2.0f * ky - 1.0f);
        p = {E.x + std::cos(phi) * std::sin(theta) * W / 2, E.y + std::sin(phi) * std::sin(theta) * H / 2,
             E.z + std::cos(theta) * D / 2};
        break;
    }
    case 6:
    {
        f32 fx, fy, fz;
        // Draws again until the point falls inside the unit ball, which fills it evenly, and only
        // then stretches it by half of each size. Placement here is random even when a grid is
        // set.
        do
        {
            fx = rng->NextSignedFloat();
            fy = rng->NextSignedFloat();
            fz = rng->NextSignedFloat();
        } while (fx * fx + fy * fy + fz * fz > 1.0f);
        p = {E.x + fx * W / 2, E.y + fy * H / 2, E.z + fz * D / 2};
        break;
    }
    case 7:
    {
        f32 a = rng->NextFloat() - 0.5f, b = rng->NextFloat() - 0.5f;
        // One of the six faces of the box is picked without regard to its area; a and b then place
        // the point on that face, and the third coordinate is fixed at half a size from the
        // centre.
        switch (rng->Next() % 6)
        {
        case 0:
            p = {E.x + a * W, E.y + b * H, E.z - D / 2};
            break;
        case 1:
            p = {E.x + a * W, E.y + b * H, E.z + D / 2};
            break;
        case 2:
            p = {E.x + a * W, E.y - H / 2, E.z + b * D};
            break;
        case 3:
            p = {E.x + a * W, E.y + H / 2, E.z + b * D};
            break;
        case 4:
            p = {E.x - W / 2, E.y + a * H, E.z + b * D};
            break;
        default:
            p = {E.x + W / 2, E.y + a * H, E.z + b * D};
            break;
        }
        break;
    }
    case 8:
    {
        f32 fx = rng->NextSignedFloat(), fy = rng->NextSignedFloat(), fz = rng->NextSignedFloat();
        p = {E.x + fx * W / 2, E.y + fy * H / 2, E.z + fz * D / 2};
        break;
    }
    default:
        break;
    }

    const f32 phi0 = angle;
    // Mode 2 gives a fixed angle and mode 0 adds the setting to the heading. Any other mode draws
    // between the two limits: 10 and 30 with u = 0.5 give 20 degrees, about 0.349 radians.
    if (rotationMode == 2)
    {
        *outAngle = f32(rotationAngle) * DEGREES;
    }
    else if (rotationMode == 0)
    {
        *outAngle = phi0 + f32(rotationAngle) * DEGREES;
    }
    else
    {
        f32 u = rng->NextFloat();
        *outAngle = (u * (f32(rotationMax) - f32(rotationMin)) + f32(rotationMin)) * DEGREES;
    }

    CPyroVector3 d;
    // The topmost emitter decides between flat and 3D, so carried sub-emitters follow the effect
    // they belong to. A flat heading stays in the xy plane and ignores the cone.
    if (!em.GetTopEmitter()->m_Emitter3D)
    {
        d = {std::cos(phi0), std::sin(phi0), 0.0f};
    }
    else
    {
        // The cone angles may come in either order. Beta is measured back from a half turn, so a
        // cone angle of 0 gives a heading along +z below, and a quarter turn gives one in the xy
        // plane.
        f32 lo = coneA < coneB ? coneA : coneB, hi = coneA < coneB ? coneB : coneA;
        f32 beta = 3.1415f - (lo + (hi - lo) * rng->NextFloat());
        if (!em.m_DirectionFromCenter)
        {
            d = {std::sin(beta) * std::cos(phi0), std::sin(beta) * std::sin(phi0), -std::cos(beta)};
        }
        else
        {
            CPyroVector3 c = Sub(p, E);
            // A birth point within about 0.03 of the centre has no usable outward direction, so +z
            // stands in for it. This also keeps the division by the length away from 0.
            if (c.SquaredLength() < 0.001f)
            {
                c = {0, 0, 1};
            }
            else
            {
                c = Mul(c, 1.0f / c.Length());
            }
            // The cone angle is practically 0 here, so the outward direction is taken as it is.
            if (std::fabs(beta - 3.1415f) <= 0.001f)
            {
                d = c;
            }
            else
            {
                // The helper axis must not be parallel to c, or the cross product would vanish and
                // leave no sideways direction. It is x unless c itself lies nearly along x, and
                // then z.
                CPyroVector3 h = std::fabs(c.x) > 0.9999f ? CPyroVector3{0, 0, 1} : CPyroVector3{1, 0, 0};
                CPyroVector3 q = Cross(c, h);
                CPyroVector3 side = Add(Mul(q, std::cos(phi0)), Mul(Cross(c, q), std::sin(phi0)));
                d = Sub(Mul(side, std::sin(beta)), Mul(c, std::cos(beta)));
            }
        }
    }
    if (reversed)
    {
        d = Mul(d, -1.0f);
    }
    // Position and heading turn together about the emitter, after the shape and any reversal are
    // settled. The sprite angle was stored above and is not turned.
    if (em.m_RotationEnabled)
    {
        p = Add(E, RowTimes(Sub(p, E), em.m_Rotation));
        d = RowTimes(d, em.m_Rotation);
    }
    *outPosition = p;
    *outDirection = d;
}

// The list must hold at least one entry, which MakeParticle checks first. The result points into
// the list and is not a copy.
const CPyroMeshEntry* PickMesh(const CPyroMeshList& list, CPyroRandom* rng)
{
    if (list.m_Count == 1)
    {
        return &list.m_Entries[0];
    }
    // With no weights set all entries have an equal chance, and the remainder by the total below
    // never divides by 0.
    if (list.m_TotalWeight == 0)
    {
        return &list.m_Entries[rng->Next() % u32(list.m_Count)];
    }
    u32 r = rng->Next() % u32(list.m_TotalWeight);
    // Walks the weights, taking each from r. Weights 1, 3 and 2 make a total of 6: r = 0 picks the
    // first, 1 to 3 the second, 4 and 5 the last. The loop stops one short because the last entry
    // takes whatever remains.
    for (s32 k = 0; k < list.m_Count - 1; ++k)
    {
        u32 weight = u32(list.m_Entries[k].m_Weight);
        if (weight > r)
        {
            return &list.m_Entries[k];
        }
        r -= weight;
    }
    return &list.m_Entries[list.m_Count - 1];
}

// T is host time already multiplied by PYRO_TIME_SCALE. The owner's current values must be up to
// date, so MoveTo calls UpdateCurrentValues before it lets the layers emit.
void EvaluateStep(const CPyroParticleLayer& layer, f32 T, SStep* step)
{
    static const s32 kEvaluated[] = {L_LIFE,           L_NUMBER,     L_VISIBILITY,   L_BOUNCE,          L_SPIN,
                                     L_MESH_SPIN,      L_VELOCITY,   L_SIZE_X,       L_SIZE_Y,          L_WEIGHT,
                                     L_MOTION_RAND,    L_WIND,       L_CONE_ANGLE_A, L_CONE_ANGLE_B,    L_ORBIT,
                                     L_ATTRACTION,     L_LIFE_VAR,   L_SIZE_X_VAR,   L_SIZE_Y_VAR,      L_NUMBER_VAR,
                                     L_VELOCITY_VAR,   L_BOUNCE_VAR, L_WIND_VAR,     L_MOTION_RAND_VAR, L_ORBIT_VAR,
                                     L_ATTRACTION_VAR, L_WEIGHT_VAR, L_SPIN_VAR,     L_MESH_SPIN_VAR,   L_ORBIT_SHIFT,
                                     L_ORBIT_SHIFT_VAR};
    f32* L = step->L;
    for (s32 c = 0; c < LAYER_CURVE_COUNT; ++c)
    {
        L[c] = 0.0f;
    }
    for (s32 c : kEvaluated)
    {
        // The Y curves are not sampled when both sizes are the same; the X results are copied over
        // at the end.
        if (layer.m_SameSizeXY && (c == L_SIZE_Y || c == L_SIZE_Y_VAR))
        {
            continue;
        }
        L[c] = layer.m_Curves[c].GetValue(T);
    }
    const f32* cv = layer.m_Owner->m_CurrentValues;
    // Only the base values are scaled. The variations, the cone angles and the orbit shift keep
    // what their curves gave: a Life of 2 under an emitter factor of 1.5 becomes 3, and its
    // variation stays as it was.
    L[L_LIFE] *= cv[V_LIFE];
    L[L_NUMBER] *= cv[V_EMISSION];
    L[L_VISIBILITY] *= cv[V_VISIBILITY];
    L[L_BOUNCE] *= cv[V_BOUNCE];
    L[L_SPIN] *= cv[V_SPIN];
    L[L_MESH_SPIN] *= cv[V_MESH_SPIN];
    L[L_VELOCITY] *= cv[V_VELOCITY];
    L[L_SIZE_X] *= cv[V_SIZE];
    L[L_SIZE_Y] *= cv[V_SIZE];
    L[L_WEIGHT] *= cv[V_WEIGHT];
    L[L_MOTION_RAND] *= cv[V_MOTION_RAND];
    L[L_WIND] *= cv[V_WIND];
    L[L_ORBIT] *= cv[V_ORBIT];
    L[L_ATTRACTION] *= cv[V_ATTRACTION];
    // Has to follow the multiplications, so that Y receives the X size with the emitter's factor
    // already in it.
    if (layer.m_SameSizeXY)
    {
        L[L_SIZE_Y] = L[L_SIZE_X];
        L[L_SIZE_Y_VAR] = L[L_SIZE_X_VAR];
    }
}
} // namespace

void CPyroParticleLayer::UpdateOrientation()
{
    const CPyroParticleEmitter* top = m_Owner->GetTopEmitter();
    const CPyroVector3& a = m_OrientationAngles;
    // With no angles of its own the layer takes the top emitter's transform alone, and the
    // orientation mode is not looked at.
    if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f)
    {
        m_HasOrientation = false;
        m_CombinedOrientation = top->m_TransformMatrix;
        return;
    }
    m_HasOrientation = true;
    f32 sx = std::sin(a.x), cx = std::cos(a.x), sy = std::sin(a.y), cy = std::cos(a.y), sz = std::sin(a.z),
        cz = std::cos(a.z);
    // Read as a matrix for column vectors, this turns about x first, then y, then z.
    m_Orientation = {{{cy * cz, sx * sy * cz - cx * sz, sx * sz + cx * sy * cz},
                      {cy * sz, cx * cz + sx * sy * sz, cx * sy * sz - sx * cz},
                      {-sy, sx * cy, cx * cy}}};
    // Mode 1 combines the layer's turn with the top emitter's transform, mode 2 with the basis
    // built from its direction. Any other mode leaves the layer's turn on its own.
    if (m_OrientationMode == 1)
    {
        m_CombinedOrientation = Product(m_Orientation, top->m_TransformMatrix);
    }
    else if (m_OrientationMode == 2)
    {
        m_CombinedOrientation = Product(m_Orientation, top->m_DirectionBasis);
    }
    else
    {
        m_CombinedOrientation = m_Orientation;
    }
}

void CPyroParticleLayer::Emit(f32 t, f32 dt, bool emit)
{
    CPyroParticleEmitter& owner = *m_Owner;
    if (owner.GetTopEmitter()->m_Emitter3D)
    {
        // Done ahead of the early returns, so the orientation keeps following the top emitter
        // while nothing is being emitted.
        UpdateOrientation();
    }
    if (!owner.m_Emitting || (m_Burst && m_BurstDone))
    {
        return;
    }
    const f32 T = t * PYRO_TIME_SCALE;
    SStep step;
    EvaluateStep(*this, T, &step);
    const f32* L = step.L;

    s64 events;
    f32 h;
    if (m_Burst)
    {
        events = m_BurstCount;
        // The burst counts as spent from this step on, even if the checks below let no particle
        // out.
        m_BurstDone = true;
        h = L[L_NUMBER];
    }
    else
    {
        // The fraction left from the last step is added back, so slow rates still add up: a Number
        // of 25 with dt 0.1 gives 2.5, which makes 2 and carries 0.5, and the next step reaches 3.
        f32 e = PyroVaryIfNonZero(L[L_NUMBER], L[L_NUMBER_VAR], false) * dt + m_EmissionCarry;
        // A value that is not finite would otherwise stay in the carry and spoil each later step.
        if (!std::isfinite(e))
        {
            e = 0.0f;
        }
        s32 c = m_LiveCount + CountCarriedParticles(*this);
        // Live particles and those of carried emitters share this cap. The step is cut to the room
        // left, or to 0 when there is none, and a cut step leaves no fraction to carry.
        if (f32(c) + e > f32(PYRO_EMISSION_CUT))
        {
            e = f32(PYRO_EMISSION_CUT - c);
            e = e < 0.0f ? 0.0f : e;
        }
        f32 whole = std::trunc(e);
        events = whole > 0.0f ? s64(whole) : 0;
        m_EmissionCarry = e - whole;
        h = e;
    }
    // A maximum of 0 means no limit. The count goes below 0 when the layer already holds more than
    // its maximum, hence the clamp.
    if (m_MaxParticles != 0 && m_LiveCount + events > m_MaxParticles)
    {
        events = s64(m_MaxParticles) - m_LiveCount;
        events = events < 0 ? 0 : events;
    }
    // The carry has been updated by now, so a step that is not allowed to emit still moves it on.
    // A layer whose life and life variation are both 0 makes nothing.
    if (!emit || (L[L_LIFE] == 0.0f && L[L_LIFE_VAR] == 0.0f) || events <= 0)
    {
        return;
    }
    if (events > PYRO_MAX_LAYER_PARTICLES)
    {
        events = PYRO_MAX_LAYER_PARTICLES;
    }

    // A step divisor of 0 (a burst of no Number) spreads nothing.
    const bool interpolate = owner.m_InterpolateSpawnPosition && h != 0.0f && std::isfinite(h);
    const s32 perEvent = ParticlesPerEvent(owner);
    const CPyroVector3 from = owner.m_PreviousPosition, to = owner.m_TargetPosition;
    f32 s = 0.0f;
    for (s64 ev = 0; ev < events; ++ev)
    {
        if (interpolate)
        {
            // Spreads the births along the path of this step: with h = 2.5 the two events fall at
            // 0.4 and 0.8 of the way. SpawnPoint and MakeParticle read the emitter's position, so
            // it is moved for each event.
            s += 1.0f / h;
            owner.m_Position = Add(from, Mul(Sub(to, from), s));
        }
        for (s32 i = 0; i < perEvent; ++i)
        {
            if (m_LiveCount >= PYRO_MAX_LAYER_PARTICLES)
            {
                break;
            }
            MakeParticle(t, T, L, i);
        }
    }
    if (interpolate)
    {
        // The emitter stays where the host put it.
        owner.m_Position = to;
    }
}

// T is the scaled time stored as the birth time; t is the host's own time, which AddCarried takes.
// L must come from EvaluateStep for the same step.
void CPyroParticleLayer::MakeParticle(f32 t, f32 T, const f32* L, s32 i)
{
    CPyroParticleEmitter& owner = *m_Owner;
    CPyroRandom* rng = GetGlobalRandom();
    CPyroParticle* p = TakeParticle(*this);
    CPyroVector3 position, direction;
    f32 angle;
    SpawnPoint(owner, &position, &direction, &angle, m_RotationMode, m_RotationAngle, m_RotationMin, m_RotationMax, i,
               L[L_CONE_ANGLE_A], L[L_CONE_ANGLE_B]);
    f32 spin = L[L_SPIN], orbit = L[L_ORBIT];
    // The sign is drawn before the variation is applied, and VarySigned is then chosen to vary the
    // signed value.
    if (m_RandomSpinSign && spin != 0.0f && (rng->Next() & 1) != 0)
    {
        spin = -spin;
    }
    if (m_RandomOrbitSign && orbit != 0.0f && (rng->Next() & 1) != 0)
    {
        orbit = -orbit;
    }
    CPyroVector3 e = owner.m_Position;
    if (owner.m_SpawnCallback != nullptr)
    {
        // The callback may change any of the ten values, and all of them are read back. Their
        // order is a contract with the host: position, direction, sprite angle, origin.
        f32 values[10] = {position.x,  position.y, position.z, direction.x, direction.y,
                          direction.z, angle,      e.x,        e.y,         e.z};
        owner.m_SpawnCallback(values, owner.m_SpawnCallbackData);
        position = {values[0], values[1], values[2]};
        direction = {values[3], values[4], values[5]};
        angle = values[6];
        e = {values[7], values[8], values[9]};
    }
    const f32* cv = owner.m_CurrentValues;
    ++m_LiveCount;
    p->m_Position = position;
    p->m_Alive = true;
    p->m_ColorPicked = false;
    // Measured from the emitter's position for this event, not from e, so a callback that moves
    // the origin does not alter this offset except through the position.
    p->m_BirthOffset = Sub(position, owner.m_Position);
    p->m_Origin = e;
    p->m_Direction = direction;
    p->m_Angle = angle;
    p->m_Zoom = cv[V_ZOOM];
    // Fifteen random bits give a phase from 0 to about 4692, so that particles born together start
    // at different points.
    p->m_TurbulencePhase = f32(rng->Next() & 0x7FFF) * 0.1432f;
    for (s32 c = 0; c < 4; ++c)
    {
        p->m_TintColor[c] = owner.m_Tint[c];
    }
    p->m_TintBlend = cv[V_TINT_BLEND];

    p->m_Life = Vary(L[L_LIFE], L[L_LIFE_VAR]);
    p->m_BirthTime = T;
    p->m_SpinBase = m_RandomSpinSign ? VarySigned(spin, L[L_SPIN_VAR]) : Vary(spin, L[L_SPIN_VAR]);
    p->m_MeshSpinBase = Vary(L[L_MESH_SPIN], L[L_MESH_SPIN_VAR]);
    p->m_VisibilityBase = L[L_VISIBILITY];
    p->m_SizeXBase = Vary(L[L_SIZE_X], L[L_SIZE_X_VAR]);
    // Reuses the X size with its variation already applied; a second draw would give the two sides
    // different lengths.
    p->m_SizeYBase = m_SameSizeXY ? p->m_SizeXBase : Vary(L[L_SIZE_Y], L[L_SIZE_Y_VAR]);
    p->m_SpeedBase = Vary(L[L_VELOCITY], L[L_VELOCITY_VAR]);
    p->m_TurbulenceBase = Vary(L[L_MOTION_RAND], L[L_MOTION_RAND_VAR]);
    // Calls PyroVary directly because Vary always passes true as the last argument and weight
    // needs false.
    p->m_WeightBase = L[L_WEIGHT_VAR] != 0.0f ? PyroVary(L[L_WEIGHT], L[L_WEIGHT_VAR], false) : L[L_WEIGHT];
    p->m_WindBase = Vary(L[L_WIND], L[L_WIND_VAR]);
    p->m_OrbitBase = m_RandomOrbitSign ? VarySigned(orbit, L[L_ORBIT_VAR]) : Vary(orbit, L[L_ORBIT_VAR]);
    p->m_AttractionBase = Vary(L[L_ATTRACTION], L[L_ATTRACTION_VAR]);
    p->m_BounceBase = Vary(L[L_BOUNCE], L[L_BOUNCE_VAR]);
    p->m_OrbitShiftBase = Vary(L[L_ORBIT_SHIFT], L[L_ORBIT_SHIFT_VAR]);
    p->m_BounceDamping = 1.0f;
    p->m_Killed = false;

    p->m_MeshInstance = nullptr;
    p->m_MeshScale = 1.0f;
    p->m_MeshAxis = {0, 0, 1};
    p->m_MeshAngle = 0.0f;
    if (m_Meshes.m_Count > 0)
    {
        const CPyroMeshEntry* entry = PickMesh(m_Meshes, rng);
        p->m_MeshInstance = entry->m_Instance;
        p->m_MeshScale = entry->m_Scale;
        if (entry->m_RandomAxis)
        {
            CPyroVector3 axis;
            // Vectors shorter than about 0.32 are drawn again, which keeps the division by the
            // length away from 0.
            do
            {
                axis = {rng->NextSignedFloat(), rng->NextSignedFloat(), rng->NextSignedFloat()};
            } while (axis.SquaredLength() < 0.1f);
            p->m_MeshAxis = Mul(axis, 1.0f / axis.Length());
            p->m_MeshAngle = f32(f64(rng->NextFloat()) * 6.283185307179586);
        }
    }

    s32 frames = m_Bitmap != nullptr ? m_Bitmap->GetFrameCount() : 0;
    // The test on frames keeps the remainder from dividing by 0 when the bitmap has none.
    p->m_StartFrame =
        m_Bitmap != nullptr && m_Bitmap->m_RandomStartFrame && frames > 0 ? s32(rng->Next() % u32(frames)) : 0;
    p->m_MirrorU = m_RandomMirrorU && (rng->Next() & 1) != 0;
    p->m_MirrorV = m_RandomMirrorV && (rng->Next() & 1) != 0;

    // Each sub-emitter of mode 0 is copied for this particle, so every particle carries instances
    // of its own. The other modes are passed over here.
    for (s32 j = 0; j < m_NumSubEmitters; ++j)
    {
        const CPyroParticleEmitter& sub = m_SubEmitters[j];
        if (sub.m_SubEmitterMode != 0)
        {
            continue;
        }
        CPyroParticleEmitter* instance = new CPyroParticleEmitter(sub);
        AddCarried(p, t, instance);
        instance->PrepareRender();
        // Links the instance into the chain GetTopEmitter climbs, which is how it finds the top
        // emitter's 3D setting, transform and direction basis.
        instance->m_ParentEmitter = &owner;
    }
}

} // namespace PyroParticles
