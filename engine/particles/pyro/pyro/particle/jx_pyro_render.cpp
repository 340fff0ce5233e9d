// Drawing a layer: its sub-emitters first, the render states, then its
// particles as quads batched through the library's staging buffer into the
// one dynamic vertex buffer, flushed at every texture change and wrap.
#include "pyro/base/jx_pyro_random.h"
#include "pyro/base/jx_pyro_report.h"
#include "pyro/bitmap/jx_pyro_bitmap.h"
#include "pyro/file/jx_pyro_library.h"
#include "pyro/particle/jx_pyro_particle.h"

#include <cmath>
#include <cstring>

namespace PyroParticles
{

u32 PackColor(f32 alpha, f32 c1, f32 c2, f32 c3)
{
    auto channel = [](f32 x) -> u32
    {
        f32 v = x * 255.0f + 0.5f;
        // Written as a negation so that NaN gives 0 as well.
        if (!(v > 0.0f))
        {
            return 0;
        }
        // The clamp comes before the cast, as converting a float too large for u32 is undefined.
        // An x of 0.5 gives 128.
        return v >= 255.0f ? 255u : u32(v);
    };
    return (channel(alpha) << 24) | (channel(c1) << 16) | (channel(c2) << 8) | channel(c3);
}

namespace
{
// What every writer needs of a particle.
struct SQuad
{
    CPyroVector3 position;
    f32 r, g, b, a;
    f32 w, h;
};

// Gathers what all three layouts share: the position after the emitter link, the final colour and
// the size. It relies on the frame size that PrepareRender stored in the layer.
SQuad QuadOf(const CPyroParticleLayer& layer, const CPyroParticle& p)
{
    const CPyroParticleEmitter& owner = *layer.m_Owner;
    SQuad q;
    f32 link = layer.m_EmitterLink;
    const CPyroVector3& pos = p.m_Position;
    // Where the particle would be if it had stayed fixed to the emitter since birth. A link of
    // 0.25 draws it a quarter of the way from its own position to this one.
    CPyroVector3 followed = {owner.m_Position.x + p.m_BirthOffset.x, owner.m_Position.y + p.m_BirthOffset.y,
                             owner.m_Position.z + p.m_BirthOffset.z};
    if (link == 0.0f)
    {
        q.position = pos;
    }
    else if (link == 1.0f)
    {
        q.position = followed;
    }
    else
    {
        q.position = {pos.x + (followed.x - pos.x) * link, pos.y + (followed.y - pos.y) * link,
                      pos.z + (followed.z - pos.z) * link};
    }
    f32 c[4];
    f32 t = p.m_TintBlend;
    for (s32 i = 0; i < 4; ++i)
    {
        // The ends are taken as they are, so an unused colour has no influence on the result.
        if (t == 0.0f)
        {
            c[i] = p.m_GradientColor[i];
        }
        else if (t == 1.0f)
        {
            c[i] = p.m_TintColor[i];
        }
        else
        {
            c[i] = p.m_GradientColor[i] * (1.0f - t) + p.m_TintColor[i] * t;
        }
        c[i] *= owner.m_ColorMultiplier[i];
    }
    q.r = c[0];
    q.g = c[1];
    q.b = c[2];
    // Visibility fades the alpha alone. The colour channels keep their strength.
    q.a = p.m_Visibility * c[3];
    q.w = layer.m_FrameWidth * p.m_SizeX;
    q.h = layer.m_FrameHeight * p.m_SizeY;
    return q;
}

// Texture factors of the four corners: (U0, V0), (U1, V0), (U1, V1), (U0, V1).
void CornerFactors(const CPyroParticleLayer& layer, f32 (*uv)[2])
{
    const f32* f = layer.m_RenderFactors;
    uv[0][0] = f[0];
    uv[0][1] = f[1];
    uv[1][0] = f[2];
    uv[1][1] = f[1];
    uv[2][0] = f[2];
    uv[2][1] = f[3];
    uv[3][0] = f[0];
    uv[3][1] = f[3];
}

CPyroVector3 RowTimes(const CPyroVector3& v, const CPyroMatrix34& m)
{
    // Treats v as a row and uses only the 3x3 part, so a translation in the matrix has no effect.
    // For a rotation this is the opposite turn to matrix times column.
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Corner positions of the finished layouts, and the mesh transform of a 3-D
// mesh particle.
void FinishedCorners(const CPyroParticleLayer& layer, const CPyroParticle& p, const SQuad& q,
                     PyroGraphics::IDevice* device, CPyroVector3* corners)
{
    const CPyroParticleEmitter& owner = *layer.m_Owner;
    const CPyroParticleEmitter& top = *owner.GetTopEmitter();
    const f32 sx = q.w, sy = q.h;
    const f32 px = layer.m_RenderPivot[0], py = layer.m_RenderPivot[1];
    const f32 theta = p.m_Angle;
    const f32 S = owner.m_Scale;
    const CPyroVector3& R = top.m_RenderVector;
    // A quad is laid out in space only if the top emitter is 3-D and the layer has an orientation
    // or uses mode 1. Other quads lie flat in the x-y plane.
    const bool threeD = top.m_Emitter3D && (layer.m_OrientationMode == 1 || layer.m_HasOrientation);
    CPyroVector3 X, Y;
    if (threeD)
    {
        const CPyroMatrix33& o = layer.m_CombinedOrientation;
        // The rows of the orientation are the quad's two side axes and its normal. The particle's
        // angle turns the sides about that normal.
        CPyroVector3 A = o.Row(0), B = o.Row(1), N = o.Row(2);
        if (theta != 0.0f)
        {
            CPyroQuaternion rotation;
            SetAxisAngle(&rotation, {theta, N.x, N.y, N.z});
            CPyroMatrix34 m;
            FromQuaternion(&m, rotation);
            A = RowTimes(A, m);
            B = RowTimes(B, m);
        }
        X = {sx * A.x, sx * A.y, sx * A.z};
        Y = {sy * B.x, sy * B.y, sy * B.z};
    }
    else
    {
        f32 c = std::cos(theta), s = std::sin(theta);
        X = {sx * c, sx * s, 0.0f};
        Y = {-sy * s, sy * c, 0.0f};
    }
    const CPyroVector3& P = q.position;
    // Moves the centre so that the pivot falls on the particle's position. With px = 0 the quad is
    // centred there. With px = 1 the centre is P - X, and the edge on the +X side passes through
    // P.
    CPyroVector3 O = {P.x - X.x * px - Y.x * py, P.y - X.y * px - Y.y * py, P.z - X.z * px - Y.z * py};
    const f32 signX[4] = {-1, 1, 1, -1}, signY[4] = {-1, -1, 1, 1};
    for (s32 k = 0; k < 4; ++k)
    {
        CPyroVector3 c = {O.x + signX[k] * X.x + signY[k] * Y.x, O.y + signX[k] * X.y + signY[k] * Y.y,
                          threeD ? O.z + signX[k] * X.z + signY[k] * Y.z : P.z};
        // The scale applies about the origin, positions included, and the render vector is added
        // unscaled.
        c = {R.x + S * c.x, R.y + S * c.y, R.z + S * c.z};
        // Only flat quads go through the top emitter's matrix; quads laid out in space skip it.
        if (!threeD && !top.m_Matrix34IsIdentity)
        {
            c = top.m_Matrix34.TransformPoint(c);
        }
        corners[k] = c;
    }
    if (threeD && p.m_MeshInstance != nullptr && p.m_MeshInstance->m_Object != nullptr && device != nullptr)
    {
        CPyroQuaternion rotation;
        SetAxisAngle(&rotation, {p.m_MeshAngle, p.m_MeshAxis.x, p.m_MeshAxis.y, p.m_MeshAxis.z});
        CPyroMatrix34 m;
        FromQuaternion(&m, rotation);
        const f32* dims = p.m_MeshInstance->m_Scale;
        m.ScaleColumns(p.m_MeshScale * dims[0], p.m_MeshScale * dims[1], p.m_MeshScale * dims[2], 1.0f);
        // Written after the columns are scaled, so the mesh scale does not touch the translation.
        // O is the pivoted centre before m_Scale and the render vector.
        m.m[0][3] = O.x;
        m.m[1][3] = O.y;
        m.m[2][3] = O.z;
        device->SetTransform(&m.m[0][0]);
        const f32 zeros[12] = {};
        device->SetTransform(zeros);
    }
}

u32 FinishedColor(const SQuad& q, PyroGraphics::IDevice* device)
{
    bool rgba = device != nullptr && device->HasRgbaColorOrder() != 0;
    // Devices with the RGBA order want red in the lowest byte, others want blue there. Without a
    // device the second order is used.
    return rgba ? PackColor(q.a, q.b, q.g, q.r) : PackColor(q.a, q.r, q.g, q.b);
}
} // namespace

void WriteVertices48(const CPyroParticleLayer& layer, const CPyroParticle& p, SPyroVertex48* out)
{
    SQuad q = QuadOf(layer, p);
    // This layout has red in the lowest byte whatever the device.
    u32 color = PackColor(q.a, q.b, q.g, q.r);
    f32 su = 1.0f, sv = 1.0f, ou = 0.0f, ov = 0.0f;
    const CPyroBitmap* bitmap = layer.m_Bitmap;
    if (bitmap != nullptr && bitmap->IsGrid())
    {
        // A grid bitmap holds its frames in one texture, so the corner factors are squeezed into
        // the frame's rectangle. A negative frame shows the first one.
        SPyroFrameRect rect = bitmap->FrameRect(p.m_Frame < 0 ? 0 : p.m_Frame);
        su = rect.m_Width;
        sv = rect.m_Height;
        ou = rect.m_Left;
        ov = rect.m_Top;
    }
    if (p.m_MirrorU)
    {
        // Starts at the far edge and runs backwards. A frame at 0.25 of width 0.25 gets the offset
        // 0.5 and the scale -0.25, so factor 0 maps to 0.5 and factor 1 to 0.25.
        ou += su;
        su = -su;
    }
    if (p.m_MirrorV)
    {
        ov += sv;
        sv = -sv;
    }
    f32 uv[4][2];
    CornerFactors(layer, uv);
    const f32 hw = q.w * 0.5f, hh = q.h * 0.5f;
    const f32 offsets[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (s32 k = 0; k < 4; ++k)
    {
        SPyroVertex48& v = out[k];
        // All four vertices carry the particle's centre. They differ only in texture coordinates
        // and in the corner offset ox, oy.
        v.x = q.position.x;
        v.y = q.position.y;
        v.z = q.position.z;
        v.angle = p.m_Angle;
        v.dx = p.m_Direction.x;
        v.dy = p.m_Direction.y;
        v.dz = p.m_Direction.z;
        v.color = color;
        v.u = uv[k][0] * su + ou;
        v.v = uv[k][1] * sv + ov;
        v.ox = offsets[k][0];
        v.oy = offsets[k][1];
    }
}

void WriteVertices24(const CPyroParticleLayer& layer, const CPyroParticle& p, PyroGraphics::IDevice* device,
                     SPyroVertex24* out)
{
    SQuad q = QuadOf(layer, p);
    u32 color = FinishedColor(q, device);
    CPyroVector3 corners[4];
    FinishedCorners(layer, p, q, device, corners);
    f32 uv[4][2];
    CornerFactors(layer, uv);
    for (s32 k = 0; k < 4; ++k)
    {
        out[k] = {corners[k].x, corners[k].y, corners[k].z, color, uv[k][0], uv[k][1]};
    }
}

void WriteVertices28(const CPyroParticleLayer& layer, const CPyroParticle& p, PyroGraphics::IDevice* device,
                     SPyroVertex28* out)
{
    SQuad q = QuadOf(layer, p);
    u32 color = FinishedColor(q, device);
    CPyroVector3 corners[4];
    FinishedCorners(layer, p, q, device, corners);
    f32 uv[4][2];
    CornerFactors(layer, uv);
    for (s32 k = 0; k < 4; ++k)
    {
        out[k] = {corners[k].x, corners[k].y, corners[k].z, 1.0f, color, uv[k][0], uv[k][1]};
    }
}

namespace
{
// One layer's quads through the staging buffer into the vertex buffer.
class CBatch
{
public:
    // Goes on in the vertex buffer where the last batch stopped. The capacity counts quads while
    // m_Vertex counts vertices, hence the factor of 4, and a position out of range starts again at
    // 0.
    CBatch(CPyroParticleLibrary& library, s32 stride)
        : m_Library(library), m_Device(library.GetDevice()), m_Buffer(library.GetVertexBuffer()),
          m_Staging(library.GetStagingBuffer()), m_Stride(stride), m_Capacity(library.GetBatchCapacity())
    {
        m_Vertex = library.GetNextVertex();
        if (m_Vertex < 0 || m_Vertex >= m_Capacity * 4)
        {
            m_Vertex = 0;
        }
        // Rounds down to a whole quad, as DrawQuads is given quad numbers: 10 becomes 8, which is
        // quad 2.
        m_Vertex -= m_Vertex % 4;
        m_Quads = m_Vertex / 4;
    }
    ~CBatch()
    {
        // The flush has to come first, because it moves m_Vertex past the last quads before the
        // position is stored.
        Flush();
        m_Library.SetNextVertex(m_Vertex);
    }
    CBatch(const CBatch&) = delete;
    CBatch& operator=(const CBatch&) = delete;

    // Gives the place for the next quad. The caller writes four vertices of m_Stride bytes there
    // and then calls Commit.
    void* Next() { return m_Staging + m_Pending * m_Stride; }
    // Counts the quad just written; a full buffer goes out and wraps.
    void Commit()
    {
        m_Pending += 4;
        // m_Quads counts from the start of the vertex buffer, not from the last flush. With a
        // capacity of 1000 and a start at quad 800, the batch goes out after 200 quads and wraps.
        // This also keeps the staging buffer to at most m_Capacity quads.
        if (++m_Quads == m_Capacity)
        {
            Flush();
            m_Vertex = 0;
            m_Quads = 0;
        }
    }
    void Flush()
    {
        if (m_Pending == 0)
        {
            return;
        }
        // The last argument is 1 only for a write at the start of the buffer, as happens after a
        // wrap.
        if (m_Buffer->CopyData(m_Staging, m_Vertex * m_Stride, m_Pending * m_Stride, m_Vertex == 0 ? 1 : 0) < 0)
        {
            Report("Can't copy data to particles vertex buffer");
        }
        m_Device->DrawQuads(m_Buffer, m_Vertex / 4, m_Pending / 4, 0);
        // The next copy lands behind the vertices just drawn and does not overwrite them.
        m_Vertex += m_Pending;
        m_Pending = 0;
    }
    bool HasPending() const { return m_Pending != 0; }

private:
    CPyroParticleLibrary& m_Library;
    PyroGraphics::IDevice* m_Device;
    PyroGraphics::IVertexBuffer2* m_Buffer;
    u8* m_Staging;
    s32 m_Stride;
    s32 m_Capacity;
    s32 m_Vertex;
    s32 m_Quads;
    s32 m_Pending = 0;
};

void SetStates(const CPyroParticleLayer& layer, PyroGraphics::IDevice* device)
{
    using namespace PyroGraphics;
    const CPyroParticleEmitter& owner = *layer.m_Owner;
    device->SetRenderState(0, 1);
    s32 source = layer.m_RenderFlagE ? BLEND_SRC_ALPHA : BLEND_ONE;
    // m_RenderFlagB overrides the other choices of destination: nothing of the target is kept, and
    // state 1 is switched on.
    if (owner.m_RenderFlagB)
    {
        device->SetBlendMode(source, BLEND_ZERO);
        device->SetRenderState(1, 1);
        return;
    }
    // m_RenderFlagA replaces the target and comes before m_RenderFlagC, which adds to it. With
    // neither, the target is weighted by one minus the source alpha.
    s32 destination = owner.m_RenderFlagA ? BLEND_ZERO : layer.m_RenderFlagC ? BLEND_ONE : BLEND_INV_SRC_ALPHA;
    device->SetBlendMode(source, destination);
    device->SetRenderState(1, 0);
}

void SetBillboard(const CPyroParticleLayer& layer, PyroGraphics::IDevice* device)
{
    const CPyroParticleEmitter& owner = *layer.m_Owner;
    const CPyroParticleEmitter& top = *owner.GetTopEmitter();
    f32 u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    if (layer.m_HasOrientation)
    {
        const CPyroMatrix33& o = layer.m_Orientation;
        for (s32 i = 0; i < 3; ++i)
        {
            // The first two columns of the orientation become the quad's axes. Without one they
            // stay the x and y axes.
            u[i] = o.m[i][0];
            v[i] = o.m[i][1];
        }
    }
    const f32 pivot[2] = {layer.m_PivotA, layer.m_PivotB};
    const f32 vector[3] = {top.m_RenderVector.x, top.m_RenderVector.y, top.m_RenderVector.z};
    device->SetBillboardParameters(pivot, owner.m_Scale, vector, layer.m_RotationMode == 0 ? 1 : 0,
                                   layer.m_OrientationMode == 0 ? 1 : 0, u, v);
}

CPyroParticle* Tail(CPyroParticle* head)
{
    // The list must not be empty. Draw has returned by then if it is.
    while (head->m_Next != nullptr)
    {
        head = head->m_Next;
    }
    return head;
}
} // namespace

// A negative n draws everything, 0 nothing, and a positive n is a limit. The result counts the
// quads written, with those of sub-emitters.
s32 CPyroParticleLayer::Draw(s32 n, bool randomSubset)
{
    CPyroParticleLibrary* library = m_Library;
    if (m_Particles == nullptr || n == 0 || library == nullptr || library->GetVertexBuffer() == nullptr ||
        library->GetDevice() == nullptr || library->GetStagingBuffer() == nullptr)
    {
        return 0;
    }
    PyroGraphics::IDevice* device = library->GetDevice();
    const s32 live = m_LiveCount;
    s32 drawn = 0;
    s64 total = live;
    if (n > 0)
    {
        total += CountCarriedParticles(*this);
    }
    if (m_NumSubEmitters != 0)
    {
        for (CPyroParticle* p = m_Particles; p != nullptr; p = p->m_Next)
        {
            for (s32 i = 0; i < p->m_NumCarried; ++i)
            {
                CPyroParticleEmitter* sub = p->m_Carried[i].m_Emitter;
                if (sub == nullptr)
                {
                    continue;
                }
                if (n < 0)
                {
                    drawn += sub->Render(-1, randomSubset);
                    continue;
                }
                // Each instance gets a part of n by its share of all particles. With n = 100, 50
                // particles here and 150 in the instance, its share is 75. The product is taken in
                // 64 bits against overflow, and a share that rounds down to 0 skips the instance.
                s32 share = total > 0 ? s32(s64(sub->GetNumParticles()) * n / total) : 0;
                if (share != 0)
                {
                    drawn += sub->Render(share, randomSubset);
                }
            }
        }
    }

    // After the sub-emitters, so that this layer's quads go out with its own
    // values.
    const u32 flags = library->GetFlags();
    const bool layout48 = (flags & PYRO_FLAG_VERTEX_48) != 0;
    if (layout48)
    {
        SetBillboard(*this, device);
    }
    SetStates(*this, device);

    const s32 stride = library->GetVertexStride();
    const bool layout24 = !layout48 && (flags & PYRO_FLAG_VERTEX_24) != 0;
    const bool grid = m_Bitmap != nullptr && m_Bitmap->IsGrid();
    // New particles enter at the head, so walking forward draws the newest first. The other way
    // draws the oldest first and lets newer ones cover them.
    const bool forward = !m_RenderFlagC && m_RenderFlagD;
    CPyroParticle* p = m_Particles;
    if (!forward)
    {
        p = Tail(m_Particles);
        if (n > 0 && !randomSubset)
        {
            CPyroParticle* nth = m_Particles;
            // Starts at the nth particle from the head and walks back to it. With n = 3 out of 10,
            // the three newest are drawn, the oldest of them first.
            for (s32 i = 1; i < n && nth->m_Next != nullptr; ++i)
            {
                nth = nth->m_Next;
            }
            p = nth;
        }
    }
    CPyroRandom* rng = GetGlobalRandom();
    // Its destructor sends out the last quads and stores the buffer position when Draw returns.
    CBatch batch(*library, stride);
    s32 texture = -1;
    s32 considered = 0;
    for (; p != nullptr; p = forward ? p->m_Next : p->m_Prev)
    {
        // A random subset takes each particle with a chance of n in live, so the number drawn is
        // near n rather than exact. No random number is used up when all of them fit.
        bool take = n < 0 || (randomSubset && live <= n) ||
                    (randomSubset && live > 0 && s64(rng->Next() % u32(live)) < n) || (!randomSubset && considered < n);
        if (!take)
        {
            continue;
        }
        // Counted before the visibility test, so hidden and dead particles use up part of the
        // limit too.
        ++considered;
        if (!(p->m_Visibility > PYRO_MIN_VISIBILITY) || !p->m_Alive)
        {
            continue;
        }
        // All frames of a grid share texture 0, so only bitmaps with a texture per frame cause
        // changes within a layer.
        s32 index = grid ? 0 : p->m_Frame;
        if (index != texture)
        {
            // Quads already waiting belong to the old texture and must be drawn before it is
            // replaced.
            batch.Flush();
            device->SetTexture(0, m_Bitmap != nullptr ? m_Bitmap->GetTexture(index) : nullptr);
            texture = index;
        }
        if (layout48)
        {
            WriteVertices48(*this, *p, static_cast<SPyroVertex48*>(batch.Next()));
        }
        else if (layout24)
        {
            WriteVertices24(*this, *p, device, static_cast<SPyroVertex24*>(batch.Next()));
        }
        else
        {
            WriteVertices28(*this, *p, device, static_cast<SPyroVertex28*>(batch.Next()));
        }
        batch.Commit();
        ++drawn;
    }
    return drawn;
}

// Fixes the texture factors, frame size and pivot that the vertex writers and the bounds in
// Prepare read, so it has to run before them and again after a change of bitmap, flip or pivot.
void CPyroParticleLayer::PrepareRender(bool three)
{
    m_RenderFactors[0] = m_FlipU ? 1.0f : 0.0f;
    // Here three and m_FlipV each turn the texture upside down, and together they cancel out. With
    // just one set, V runs from 1 to 0, otherwise from 0 to 1.
    m_RenderFactors[1] = three != m_FlipV ? 1.0f : 0.0f;
    m_RenderFactors[2] = m_FlipU ? 0.0f : 1.0f;
    m_RenderFactors[3] = three == m_FlipV ? 1.0f : 0.0f;
    m_FrameWidth = m_Bitmap != nullptr ? m_Bitmap->GetFrameWidth() : PYRO_DEFAULT_FRAME_SIZE;
    m_FrameHeight = m_Bitmap != nullptr ? m_Bitmap->GetFrameHeight() : PYRO_DEFAULT_FRAME_SIZE;
    m_RenderPivot[0] = m_PivotA;
    m_RenderPivot[1] = m_PivotB;
}

} // namespace PyroParticles
