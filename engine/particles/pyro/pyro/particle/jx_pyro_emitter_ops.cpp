// The emitter's operations as the host drives them: moves, prepares, draws
// and the small setters and getters.
#include "pyro/base/jx_pyro_random.h"
#include "pyro/file/jx_pyro_library.h"
#include "pyro/particle/jx_pyro_particle.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace PyroParticles
{

namespace
{

// Writes through all three pointers without a test, so the getters built on it need valid ones.
void Out3(const CPyroVector3& v, f32* x, f32* y, f32* z)
{
    *x = v.x;
    *y = v.y;
    *z = v.z;
}
} // namespace

// An emitter without a parent returns itself. The chain of parents must end in null, or the loop
// would not finish.
const CPyroParticleEmitter* CPyroParticleEmitter::GetTopEmitter() const
{
    const CPyroParticleEmitter* e = this;
    while (e->m_ParentEmitter != nullptr)
    {
        e = e->m_ParentEmitter;
    }
    return e;
}

void CPyroParticleEmitter::Restart()
{
    // With both ends of the path at the current position, the next MoveTo spreads its births from
    // here and not from where the emitter was before.
    m_PreviousPosition = m_Position;
    m_TargetPosition = m_Position;
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        m_Layers[i].ReleaseAll();
    }
}

s32 CPyroParticleEmitter::Render(s32 limit, bool randomSubset)
{
    s32 drawn = 0;
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        // The same limit goes to each layer; it is not shared out among them.
        drawn += m_Layers[i].Draw(limit, randomSubset);
    }
    return drawn;
}

// T is scaled time. Only life, emission, visibility and the three shape sizes also take a
// multiplier from outside the curves. EvaluateStep and SpawnPoint read the results, so this must
// run before a layer emits.
void CPyroParticleEmitter::UpdateCurrentValues(f32 T)
{
    const CPyroCurve* c = m_Curves;
    f32* v = m_CurrentValues;
    v[V_LIFE] = c[E_LIFE_FACTOR].GetValue(T) * m_LifeMultiplier;
    v[V_EMISSION] = c[E_EMISSION_FACTOR].GetValue(T) * m_EmissionMultiplier;
    v[V_VISIBILITY] = c[E_VISIBILITY_FACTOR].GetValue(T) * m_VisibilityMultiplier;
    v[V_SPIN] = c[E_SPIN_FACTOR].GetValue(T);
    v[V_MESH_SPIN] = c[E_MESH_SPIN_FACTOR].GetValue(T);
    v[V_VELOCITY] = c[E_VELOCITY_FACTOR].GetValue(T);
    v[V_SIZE] = c[E_SIZE_FACTOR].GetValue(T);
    v[V_MOTION_RAND] = c[E_MOTION_RAND_FACTOR].GetValue(T);
    v[V_DIRECTION_ANGLE] = c[E_DIRECTION_ANGLE].GetValue(T);
    v[V_DIRECTION_SPREAD] = c[E_DIRECTION_SPREAD].GetValue(T);
    v[V_TINT_BLEND] = c[E_TINT_BLEND].GetValue(T);
    v[V_BOUNCE] = c[E_BOUNCE_FACTOR].GetValue(T);
    v[V_ZOOM] = c[E_ZOOM].GetValue(T);
    v[V_WEIGHT] = c[E_WEIGHT_FACTOR].GetValue(T);
    v[V_SHAPE_ANGLE] = c[E_SHAPE_ANGLE].GetValue(T);
    v[V_SHAPE_WIDTH] = c[E_SHAPE_WIDTH].GetValue(T) * m_ShapeSizeMultiplier.x;
    v[V_SHAPE_HEIGHT] = c[E_SHAPE_HEIGHT].GetValue(T) * m_ShapeSizeMultiplier.y;
    v[V_SHAPE_DEPTH] = c[E_SHAPE_DEPTH].GetValue(T) * m_ShapeSizeMultiplier.z;
    v[V_WIND] = c[E_WIND_FACTOR].GetValue(T);
    v[V_ORBIT] = c[E_ORBIT_FACTOR].GetValue(T);
    v[V_ATTRACTION] = c[E_ATTRACTION_FACTOR].GetValue(T);
}

void CPyroParticleEmitter::UpdateDirectionBasis()
{
    f32 length = m_Direction.Length();
    // Written as a negated test so that a length that is not a number also falls back to the x
    // axis.
    if (!(length >= 0.0001f))
    {
        m_Direction = {1, 0, 0};
        length = 1.0f;
    }
    f32 yaw = -std::atan2(m_Direction.x, m_Direction.y);
    f32 ratio = m_Direction.z / length;
    // Rounding can push the ratio just past 1, where the arc sine is undefined.
    ratio = ratio > 1.0f ? 1.0f : ratio < -1.0f ? -1.0f : ratio;
    f32 pitch = std::asin(ratio);
    f32 cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // The third row is the direction reversed and scaled to length 1: for (0, 1, 0) yaw and pitch
    // are 0 and the rows are (1, 0, 0), (0, 0, 1) and (0, -1, 0).
    m_DirectionBasis = {{{cy, sy, 0}, {sy * sp, -cy * sp, cp}, {sy * cp, -cy * cp, -sp}}};
}

void CPyroParticleEmitter::MoveTo(f32 time, f32 dt, f32 x, f32 y, f32 z, s32 emit)
{
    // The old target becomes the start of this step's path, so it must be saved before the new one
    // overwrites it. Emit spreads births between the two.
    m_PreviousPosition = m_TargetPosition;
    m_TargetPosition = {x, y, z};
    m_Position = m_TargetPosition;
    UpdateDirectionBasis();
    UpdateCurrentValues(time * PYRO_TIME_SCALE);
    // The basis and the current values are ready by now, as Emit reads both. Each layer emits
    // before it updates, so new particles take part in this step's update.
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        m_Layers[i].Emit(time, dt, emit != 0);
        m_Layers[i].Update(time, dt);
    }
}

void CPyroParticleEmitter::Move(f32 time, f32 dt)
{
    // Runs a step where the emitter already stands; the emit flag comes from the emitter instead
    // of the caller.
    MoveTo(time, dt, m_Position.x, m_Position.y, m_Position.z, m_EmitOnMove ? 1 : 0);
}

s32 CPyroParticleEmitter::Prepare(f32 time, f32 dt)
{
    // Starts with the box inside out, so the first layer that has something replaces both corners.
    // If no layer does, the minimum stays above the maximum, which marks an empty box.
    m_BoundsMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    m_BoundsMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    s32 count = 0;
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        CPyroParticleLayer& layer = m_Layers[i];
        s32 n = layer.Prepare(time, dt);
        // An empty layer is left out so that its box cannot widen the emitter's.
        if (n > 0)
        {
            m_BoundsMin = m_BoundsMin.Min(layer.m_BoundsMin);
            m_BoundsMax = m_BoundsMax.Max(layer.m_BoundsMax);
        }
        count += n;
    }
    return count;
}

void CPyroParticleEmitter::SetTransformMatrix(const f32* m)
{
    for (s32 r = 0; r < 3; ++r)
    {
        for (s32 c = 0; c < 3; ++c)
        {
            // The source has four floats to a row and the fourth is skipped, so only the 3x3 part
            // is taken.
            m_TransformMatrix.m[r][c] = m[r * 4 + c];
        }
    }
    // Emitters carried by particles hold a matrix of their own, so the change is handed down to
    // those that exist now, and by recursion to whatever they carry in turn.
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        for (CPyroParticle* p = m_Layers[i].m_Particles; p != nullptr; p = p->m_Next)
        {
            for (s32 k = 0; k < p->m_NumCarried; ++k)
            {
                if (p->m_Carried[k].m_Emitter != nullptr)
                {
                    p->m_Carried[k].m_Emitter->SetTransformMatrix(m);
                }
            }
        }
    }
}

void CPyroParticleEmitter::SetMatrix34(const f32* m)
{
    bool identity = true;
    for (s32 r = 0; r < 3; ++r)
    {
        for (s32 c = 0; c < 4; ++c)
        {
            m_Matrix34.m[r][c] = m[r * 4 + c];
            // An exact comparison over all twelve elements; a matrix that is off by a rounding
            // error counts as not identity.
            identity = identity && m[r * 4 + c] == PYRO_IDENTITY34.m[r][c];
        }
    }
    m_Matrix34IsIdentity = identity;
}

void CPyroParticleEmitter::GetWind(f32* x, f32* y, f32* z) const
{
    Out3(m_Wind, x, y, z);
}

// MakeParticle copies the tint into each particle at birth, so a change here leaves the copies in
// living particles as they are.
void CPyroParticleEmitter::SetTint(f32 r, f32 g, f32 b, f32 a)
{
    m_Tint[0] = r;
    m_Tint[1] = g;
    m_Tint[2] = b;
    m_Tint[3] = a;
}

void CPyroParticleEmitter::GetTint(f32* r, f32* g, f32* b, f32* a) const
{
    *r = m_Tint[0];
    *g = m_Tint[1];
    *b = m_Tint[2];
    *a = m_Tint[3];
}

void CPyroParticleEmitter::SetColor(f32 r, f32 g, f32 b, f32 a)
{
    m_ColorMultiplier[0] = r;
    m_ColorMultiplier[1] = g;
    m_ColorMultiplier[2] = b;
    m_ColorMultiplier[3] = a;
}

void CPyroParticleEmitter::GetColor(f32* r, f32* g, f32* b, f32* a) const
{
    *r = m_ColorMultiplier[0];
    *g = m_ColorMultiplier[1];
    *b = m_ColorMultiplier[2];
    *a = m_ColorMultiplier[3];
}

bool CPyroParticleEmitter::HasParticles() const
{
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        if (m_Layers[i].HasParticles())
        {
            return true;
        }
    }
    return false;
}

s32 CPyroParticleEmitter::GetNumParticles() const
{
    s32 count = 0;
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        count += m_Layers[i].GetNumParticles();
    }
    return count;
}

void CPyroParticleEmitter::AddCollider(IPyroCollider* collider)
{
    // An instance may still point at its template's array. Equal pointers show this, and the array
    // is then let go without being deleted, because the template still uses it. The template's
    // colliders are not carried over into the new array.
    bool templates = m_IsCopy && m_Template != nullptr && m_Colliders == m_Template->m_Colliders;
    if (templates)
    {
        // An instance starts an array of its own.
        m_Colliders = nullptr;
        m_ColliderCount = 0;
        m_ColliderCapacity = 0;
    }
    if (m_ColliderCount == m_ColliderCapacity)
    {
        // The capacity starts at 8 and doubles from there: 8, 16, 32.
        s32 capacity = (m_ColliderCapacity != 0 ? m_ColliderCapacity : 4) * 2;
        IPyroCollider** grown = new IPyroCollider*[size_t(capacity)];
        if (m_ColliderCount > 0)
        {
            std::memcpy(grown, m_Colliders, sizeof(IPyroCollider*) * size_t(m_ColliderCount));
        }
        delete[] m_Colliders;
        m_Colliders = grown;
        m_ColliderCapacity = capacity;
    }
    m_Colliders[m_ColliderCount++] = collider;
}

void CPyroParticleEmitter::GetRenderVector(f32* x, f32* y, f32* z) const
{
    Out3(m_RenderVector, x, y, z);
}

// MakeParticle calls this once for each particle born and hands data back as given. A null
// callback turns it off.
void CPyroParticleEmitter::SetSpawnCallback(PyroSpawnCallback callback, void* data)
{
    m_SpawnCallback = callback;
    m_SpawnCallbackData = data;
}

bool CPyroParticleEmitter::UsesRenderFlagC() const
{
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        if (m_Layers[i].m_RenderFlagC)
        {
            return true;
        }
    }
    return false;
}

void CPyroParticleEmitter::Teleport(f32 x, f32 y, f32 z)
{
    SetPosition(x, y, z);
    // Closes the path of the step at the new place, so an interpolating emitter does not spread
    // births across the jump.
    m_PreviousPosition = m_Position;
    m_TargetPosition = m_Position;
}

void CPyroParticleEmitter::GetPosition(f32* x, f32* y, f32* z) const
{
    Out3(m_Position, x, y, z);
}

void CPyroParticleEmitter::SetRotation(bool enable, const f32* m)
{
    m_RotationEnabled = enable;
    // Switching off leaves the stored matrix alone, and switching on with a null pointer brings it
    // back into use.
    if (!enable || m == nullptr)
    {
        return;
    }
    for (s32 r = 0; r < 3; ++r)
    {
        for (s32 c = 0; c < 3; ++c)
        {
            // Three floats to a row here, unlike the four of SetTransformMatrix. SpawnPoint
            // applies the matrix to row vectors.
            m_Rotation.m[r][c] = m[r * 3 + c];
        }
    }
}

// Returns what the last Prepare gathered. Either pointer may be null; one that is given needs room
// for three floats.
void CPyroParticleEmitter::GetBounds(f32* min, f32* max) const
{
    if (min != nullptr)
    {
        Out3(m_BoundsMin, &min[0], &min[1], &min[2]);
    }
    if (max != nullptr)
    {
        Out3(m_BoundsMax, &max[0], &max[1], &max[2]);
    }
}

void CPyroParticleEmitter::PrepareRender()
{
    // Asked once and passed on, so all layers prepare for the same kind of drawing.
    bool three = Is3D();
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        m_Layers[i].PrepareRender(three);
    }
}

void CPyroParticleEmitter::GetShapeSize(f32* x, f32* y, f32* z) const
{
    Out3(m_ShapeSizeMultiplier, x, y, z);
}

void CPyroParticleEmitter::GetPlacementAngles(f32* x, f32* y, f32* z) const
{
    Out3(m_PlacementAngles, x, y, z);
}

void CPyroParticleEmitter::GetPlacementPosition(f32* x, f32* y, f32* z) const
{
    Out3(m_PlacementPosition, x, y, z);
}

} // namespace PyroParticles
