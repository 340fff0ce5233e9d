/*
 * Turns recorded device state and draw calls into GL draws. The setters store streams, indices and
 * the layout in DeviceImpl, and those that affect vertex fetch raise m_AttribsDirty. A draw checks
 * its arguments, then calls Prepare, which resolves attributes if dirty, binds the target, selects
 * the program and uploads constants before the GL draw is issued. The UP draws first copy the
 * caller's memory into ring buffers and borrow stream 0, which they leave unset. Public entry
 * points call AssertThread, since this state has no locking here.
 */
#include <algorithm>
#include <cstring>

#include "host/gfx/device.h"
#include "host/gfx/impl.h"

namespace JxHost::Gfx
{

using namespace Gl;

namespace
{

// The draw calls test KnownPrimitive before they get here, so the final return only covers values
// outside the enum.
GLenum GlPrimitive(Primitive p)
{
    switch (p)
    {
    case Primitive::PointList:
        return POINTS;
    case Primitive::LineList:
        return LINES;
    case Primitive::LineStrip:
        return LINE_STRIP;
    case Primitive::TriangleList:
        return TRIANGLES;
    case Primitive::TriangleStrip:
        return TRIANGLE_STRIP;
    case Primitive::TriangleFan:
        return TRIANGLE_FAN;
    }
    return TRIANGLES;
}

// Vertices (or indices) of `n` primitives; 0 for an unknown type, and
// kTooMany when the count does not fit a GL draw (it would wrap in 32 bits).
constexpr u32 kTooMany = 0xFFFFFFFFu;
u32 VertexCount(Primitive p, u32 n)
{
    // Without this, the strip and fan formulas would give 1 or 2 vertices for an empty draw.
    if (!n)
        return 0;
    // The sum is kept in 64 bits so that a wrap is seen: 0x55555556 triangles need 0x100000002
    // vertices, which would be 2 in 32 bits.
    u64 v = 0;
    switch (p)
    {
    case Primitive::PointList:
        v = n;
        break;
    case Primitive::LineList:
        v = 2ull * n;
        break;
    case Primitive::LineStrip:
        v = n + 1ull;
        break;
    case Primitive::TriangleList:
        v = 3ull * n;
        break;
    case Primitive::TriangleStrip:
    case Primitive::TriangleFan:
        // The first triangle takes three vertices and each further one adds a single vertex, so 4
        // triangles need 6.
        v = n + 2ull;
        break;
    }
    // GL takes the count as a signed 32-bit value, hence the limit.
    return v > 0x7FFFFFFFu ? kTooMany : u32(v);
}

// Relies on the enum running from 1 to 6 without gaps. Draws test this separately because
// VertexCount answers 0 for an unknown type, which would pass as an empty draw and return Ok.
bool KnownPrimitive(Primitive p)
{
    return u32(p) >= 1 && u32(p) <= 6;
}

// Arguments for VertexAttribPointer, plus the byte size that StreamsCover needs for its bounds
// check.
struct AttribFormat
{
    // Component count, or the BGRA token for colours; 0 marks a type that cannot be drawn.
    GLint m_Size;
    GLenum m_Type;
    GLboolean m_Normalized;
    u32 m_Bytes;
};

AttribFormat FormatOf(DeclType t)
{
    switch (t)
    {
    case DeclType::Float1:
        return {1, FLOAT, 0, 4};
    case DeclType::Float2:
        return {2, FLOAT, 0, 8};
    case DeclType::Float3:
        return {3, FLOAT, 0, 12};
    case DeclType::Float4:
        return {4, FLOAT, 0, 16};
    case DeclType::Color:
        // GL accepts BGRA in place of a component count, which puts the bytes in red, green, blue
        // order for the shader. It demands normalized unsigned bytes here.
        return {GLint(BGRA), UNSIGNED_BYTE, 1, 4};
    case DeclType::UByte4:
        // Not normalized: the shader receives floats from 0 to 255, as blend indices need.
        return {4, UNSIGNED_BYTE, 0, 4};
    case DeclType::Short2:
        return {2, SHORT, 0, 4};
    case DeclType::Short4:
        return {4, SHORT, 0, 8};
    case DeclType::UByte4N:
        return {4, UNSIGNED_BYTE, 1, 4};
    case DeclType::Short2N:
        return {2, SHORT, 1, 4};
    case DeclType::Short4N:
        return {4, SHORT, 1, 8};
    case DeclType::UShort2N:
        return {2, UNSIGNED_SHORT, 1, 4};
    case DeclType::UShort4N:
        return {4, UNSIGNED_SHORT, 1, 8};
    case DeclType::Float16_2:
        return {2, HALF_FLOAT, 0, 4};
    case DeclType::Float16_4:
        return {4, HALF_FLOAT, 0, 8};
    default:
        return {0, 0, 0, 0};
    }
}

// Maps a usage to one of 16 fixed attribute slots, which the vertex shaders must share: colours
// take 2 and 3, texture coordinates 4 to 11. TexCoord 3 therefore lands in slot 7. A usage or
// index with no slot gives -1 and is skipped by ResolveAttributes.
int LocationOf(const VertexElement& e)
{
    switch (e.m_Usage)
    {
    case DeclUsage::Position:
    case DeclUsage::PositionT:
        return e.m_UsageIndex == 0 ? 0 : -1;
    case DeclUsage::Normal:
        return e.m_UsageIndex == 0 ? 1 : -1;
    case DeclUsage::Color:
        return e.m_UsageIndex < 2 ? 2 + e.m_UsageIndex : -1;
    case DeclUsage::TexCoord:
        return e.m_UsageIndex < 8 ? 4 + e.m_UsageIndex : -1;
    case DeclUsage::Tangent:
        return e.m_UsageIndex == 0 ? 12 : -1;
    case DeclUsage::Binormal:
        return e.m_UsageIndex == 0 ? 13 : -1;
    case DeclUsage::BlendWeight:
        return e.m_UsageIndex == 0 ? 14 : -1;
    case DeclUsage::BlendIndices:
        return e.m_UsageIndex == 0 ? 15 : -1;
    default:
        return -1;
    }
}

} // namespace

Result Device::SetStreamSource(u32 stream, VertexBuffer* vb, u32 offset, u32 stride)
{
    AssertThread();
    if (stream > 1 || (vb && (vb->m_Dev != this || vb->m_Target != ARRAY_BUFFER)))
        return InvalidCall;
    StreamBinding& s = m_Impl->m_Streams[stream];
    s.m_Vb = Ref<VertexBuffer>(vb);
    // The GL name is kept apart from m_Vb because a ring binding has a name but no VertexBuffer
    // object.
    s.m_Name = vb ? vb->m_Name : 0;
    s.m_Offset = offset;
    s.m_Stride = stride;
    m_Impl->m_AttribsDirty = true;
    return Ok;
}

Result Device::SetIndices(IndexBuffer* ib)
{
    AssertThread();
    if (ib && ib->m_Dev != this)
        return InvalidCall;
    // No dirty flag is needed: the indexed draw binds this buffer itself, and attribute pointers
    // do not depend on it.
    m_Impl->m_Indices = Ref<IndexBuffer>(ib);
    return Ok;
}

Result Device::SetVertexLayout(VertexLayout* layout)
{
    AssertThread();
    m_Impl->m_Layout = Ref<VertexLayout>(layout);
    // An explicit layout replaces any fixed format.
    m_Impl->m_FixedFormat = 0;
    m_Impl->m_AttribsDirty = true;
    return Ok;
}

// Builds a single-stream layout from the format code on first use and keeps it in m_FixedLayouts,
// so later calls with that code only look it up. Code 0 clears the layout, after which draws are
// refused until one is set. A rejected code leaves the current state untouched.
Result Device::SetFixedFormat(u32 code)
{
    AssertThread();
    DeviceImpl& m = *m_Impl;
    if (code == 0)
    {
        m.m_FixedFormat = 0;
        m.m_Layout.Reset();
        m.m_AttribsDirty = true;
        return Ok;
    }
    auto it = m.m_FixedLayouts.find(code);
    if (it == m.m_FixedLayouts.end())
    {
        const u32 pos = code & 0x400E;
        const u32 known = 0x400E | FvfNormal | FvfDiffuse | FvfSpecular | 0xF00;
        const u32 tex = (code >> FvfTexCountShift) & 0xF;
        // An unknown bit may stand for data that would shift the later offsets, so the code is
        // refused. The limit of 8 matches the texture slots in LocationOf.
        if ((code & ~known) || (pos != FvfXYZ && pos != FvfXYZW) || tex > 8)
            return InvalidCall;
        std::vector<VertexElement> e;
        // Elements are packed in the order of the pushes below, which must match the vertex data.
        // XYZ with normal, diffuse and one texture set gives offsets 0, 12, 24 and 28, for 36
        // bytes in total.
        u16 off = 0;
        if (pos == FvfXYZ)
        {
            e.push_back({0, off, DeclType::Float3, DeclUsage::Position, 0});
            off += 12;
        }
        else
        {
            e.push_back({0, off, DeclType::Float4, DeclUsage::Position, 0});
            off += 16;
        }
        if (code & FvfNormal)
        {
            e.push_back({0, off, DeclType::Float3, DeclUsage::Normal, 0});
            off += 12;
        }
        if (code & FvfDiffuse)
        {
            e.push_back({0, off, DeclType::Color, DeclUsage::Color, 0});
            off += 4;
        }
        if (code & FvfSpecular)
        {
            e.push_back({0, off, DeclType::Color, DeclUsage::Color, 1});
            off += 4;
        }
        for (u32 t = 0; t < tex; ++t)
        {
            e.push_back({0, off, DeclType::Float2, DeclUsage::TexCoord, u8(t)});
            off += 8;
        }
        Ref<VertexLayout> l;
        CreateVertexLayout(e.data(), u32(e.size()), &l);
        it = m.m_FixedLayouts.emplace(code, l).first;
    }
    m.m_Layout = it->second;
    m.m_FixedFormat = code;
    m.m_AttribsDirty = true;
    return Ok;
}

// Points the GL attributes at the current streams according to the layout. An early failure leaves
// m_AttribsDirty set, so the next draw tries again.
Result DeviceImpl::ResolveAttributes()
{
    if (!m_Layout)
        return InvalidCall;
    u32 enabled = 0;
    for (const VertexElement& e : m_Layout->Elements())
    {
        int loc = LocationOf(e);
        // When two elements map to one slot, the first wins.
        if (loc < 0 || (enabled & (1u << loc)))
            continue;
        const StreamBinding& s = m_Streams[e.m_Stream];
        // Tests the name and not m_Vb, so that ring bindings pass.
        if (!s.m_Name)
            return InvalidCall;
        AttribFormat f = FormatOf(e.m_Type);
        if (!f.m_Size)
            return InvalidCall;
        // VertexAttribPointer captures whichever buffer is bound to ARRAY_BUFFER at the call, so
        // the bind has to come first.
        m_Gl.BindBuffer(ARRAY_BUFFER, s.m_Name);
        m_Gl.VertexAttribPointer(GLuint(loc), f.m_Size, f.m_Type, f.m_Normalized, GLsizei(s.m_Stride),
                                 reinterpret_cast<const void*>(uptr(s.m_Offset) + e.m_Offset));
        enabled |= 1u << loc;
    }
    // Only slots whose state differs from the last resolve are switched, so m_EnabledAttribs must
    // mirror GL.
    for (u32 loc = 0; loc < 16; ++loc)
    {
        const bool want = (enabled >> loc) & 1, had = (m_EnabledAttribs >> loc) & 1;
        if (want && !had)
            m_Gl.EnableVertexAttribArray(loc);
        if (!want && had)
            m_Gl.DisableVertexAttribArray(loc);
    }
    m_EnabledAttribs = enabled;
    // a missing colour reads white under the fixed-function stage, else (0,0,0,1)
    const bool white = !m_Vs;
    // Bit value 4 is slot 2, the first colour.
    if (!(enabled & 4))
    {
        if (white)
            m_Gl.VertexAttrib4f(2, 1, 1, 1, 1);
        else
            m_Gl.VertexAttrib4f(2, 0, 0, 0, 1);
    }
    m_AttribsDirty = false;
    return Ok;
}

// Checks that vertices `first` to `last`, both inclusive, lie inside the bound buffers. Only the
// last vertex is measured, and only up to the end of its furthest element: with stride 32, last 9
// and elements ending at 28, the buffer needs 9 * 32 + 28 = 316 bytes, not 320.
bool DeviceImpl::StreamsCover(s64 first, s64 last) const
{
    if (!m_Layout)
        return true; // refused later
    if (first < 0)
        return false;
    for (u32 st = 0; st < 2; ++st)
    {
        const StreamBinding& s = m_Streams[st];
        // A stream without a buffer object has no size to test; if the layout reads it and it has
        // no name either, ResolveAttributes refuses the draw.
        if (!s.m_Vb)
            continue;
        s64 end = 0;
        for (const VertexElement& e : m_Layout->Elements())
            if (e.m_Stream == st)
                end = std::max<s64>(end, e.m_Offset + FormatOf(e.m_Type).m_Bytes);
        // The layout reads nothing from this stream, so its size does not matter.
        if (!end)
            continue;
        if (s64(s.m_Offset) + last * s64(s.m_Stride) + end > s64(s.m_Vb->m_Size))
            return false;
    }
    return true;
}

// Brings GL in line with the recorded state before a draw. Fail means only that no program could
// be had, which the draws turn into Ok; other errors go back to the caller.
Result DeviceImpl::Prepare()
{
    if (m_AttribsDirty)
    {
        Result r = ResolveAttributes();
        if (r != Ok)
        {
            m_AttribsDirty = true;
            return r;
        }
    }
    BindTargetFbo();
#ifndef NDEBUG
    if (!m_Dev->m_InScene && !m_LoggedOutsideScene)
    {
        m_LoggedOutsideScene = true;
        Log("draw outside BeginScene/EndScene");
    }
    if (!m_LoggedFeedback)
        for (const auto& t : m_Textures)
            if (t && t->m_Name &&
                ((m_ColorKey.m_Kind == 1 && m_ColorKey.m_Name == t->m_Name) ||
                 (m_DepthKey.m_Kind == 1 && m_DepthKey.m_Name == t->m_Name)))
            {
                m_LoggedFeedback = true;
                Log("draw samples a texture of the bound target (undefined result)");
                break;
            }
#endif
    // A stage with no shader set uses the fixed-function one, under the constant id 1 or 2.
    const u64 vid = m_Vs ? m_Vs->m_Id : 1, pid = m_Ps ? m_Ps->m_Id : 2;
    const u32 prog = ProgramFor(vid, m_Vs ? m_Vs->m_Name : m_FfVs, pid, m_Ps ? m_Ps->m_Name : m_FfPs);
    if (!prog)
        return Fail;
    // Skips a redundant switch. Code that calls UseProgram elsewhere has to keep m_CurrentProgram
    // in step.
    if (prog != m_CurrentProgram)
    {
        m_Gl.UseProgram(prog);
        m_CurrentProgram = prog;
    }
    UploadConstants();
    return Ok;
}

Result Device::DrawPrimitive(Primitive type, u32 startVertex, u32 count)
{
    AssertThread();
    if (!KnownPrimitive(type))
        return InvalidCall;
    DeviceImpl& m = *m_Impl;
    const u32 n = VertexCount(type, count);
    if (n == kTooMany)
        return InvalidCall;
    if (!n)
        return Ok;
    // The range is inclusive, hence n - 1; the 64-bit sum cannot wrap.
    if (!m.StreamsCover(startVertex, s64(startVertex) + n - 1))
        return InvalidCall;
    Result r = m.Prepare();
    if (r == Fail)
        return Ok; // program failed to link: draw skipped, logged once
    if (r != Ok)
        return r;
    m.m_Gl.DrawArrays(GlPrimitive(type), GLint(startVertex), GLsizei(n));
    return Ok;
}

Result Device::DrawIndexedPrimitive(Primitive type, s32 baseVertex, u32 minIndex, u32 numVertices, u32 startIndex,
                                    u32 count)
{
    AssertThread();
    DeviceImpl& m = *m_Impl;
    if (!KnownPrimitive(type) || !m.m_Indices)
        return InvalidCall;
    const u32 n = VertexCount(type, count);
    const u32 isz = m.m_Indices->m_Format == Format::Index32 ? 4 : 2;
    if (n == kTooMany)
        return InvalidCall;
    if (!n)
        return Ok;
    // Compares bytes in 64 bits: startIndex 6 with 6 more 16-bit indices needs a buffer of 24
    // bytes.
    if ((u64(startIndex) + n) * isz > m.m_Indices->m_Size)
        return InvalidCall;
    // the declared vertex range must lie in the streams (index values
    // themselves are the caller's to keep inside it)
    if (numVertices && !m.StreamsCover(s64(baseVertex) + minIndex, s64(baseVertex) + minIndex + numVertices - 1))
        return InvalidCall;
    Result r = m.Prepare();
    if (r == Fail)
        return Ok;
    if (r != Ok)
        return r;
    m.m_Gl.BindBuffer(ELEMENT_ARRAY_BUFFER, m.m_Indices->m_Name);
    const u32 last = numVertices ? minIndex + numVertices - 1 : minIndex;
    // The minimum and maximum describe index values before baseVertex is added. The pointer
    // argument is a byte offset into the bound index buffer, so startIndex 10 with 32-bit indices
    // becomes 40.
    m.m_Gl.DrawRangeElementsBaseVertex(GlPrimitive(type), minIndex, last, GLsizei(n),
                                       isz == 4 ? UNSIGNED_INT : UNSIGNED_SHORT,
                                       reinterpret_cast<const void*>(uptr(startIndex) * isz), baseVertex);
    return Ok;
}

namespace
{

// Copies `bytes` into a streaming ring; answers the offset.
u32 RingPut(DeviceImpl& m, u32* ring, u32* size, u32* pos, const void* data, u32 bytes, u32 align)
{
    const Api& g = m.m_Gl;
    // The index ring is filled through ARRAY_BUFFER too; GL lets any buffer be uploaded this way,
    // and the element array binding stays untouched.
    g.BindBuffer(ARRAY_BUFFER, *ring);
    // Rounds up to the alignment: position 100 with alignment 16 gives 112.
    u32 at = (*pos + align - 1) / align * align;
    if (bytes > *size)
    {
        // The size must start above zero for doubling to end. Callers cap `bytes` at 1 << 30, so
        // the result stays below 2^31.
        while (*size < bytes)
            *size *= 2;
        g.BufferData(ARRAY_BUFFER, *size, nullptr, STREAM_DRAW);
        at = 0;
    }
    else if (at + bytes > *size)
    {
        // Fresh storage lets queued draws go on reading the old data while new data is written
        // from 0.
        g.BufferData(ARRAY_BUFFER, *size, nullptr, STREAM_DRAW); // orphan at the wrap
        at = 0;
    }
    g.BufferSubData(ARRAY_BUFFER, at, bytes, data);
    *pos = at + bytes;
    return at;
}

// Stream 0 reads the vertex ring at `offset`.
void BindRingStream(DeviceImpl& m, u32 offset, u32 stride)
{
    m.m_Streams[0] = StreamBinding();
    m.m_Streams[0].m_Name = m.m_RingVb;
    m.m_Streams[0].m_Offset = offset;
    m.m_Streams[0].m_Stride = stride;
    m.m_AttribsDirty = true;
}

} // namespace

// Draws from caller memory by way of the vertex ring. Arguments are checked before stream 0 is
// touched, so a call refused by those checks keeps the caller's binding.
Result Device::DrawPrimitiveUP(Primitive type, u32 count, const void* data, u32 stride)
{
    AssertThread();
    DeviceImpl& m = *m_Impl;
    if (!KnownPrimitive(type) || !data || !stride)
        return InvalidCall;
    const u32 n = VertexCount(type, count);
    if (n == kTooMany)
        return InvalidCall;
    if (!n)
        return Ok;
    // The cap also keeps n * stride within 32 bits for RingPut.
    if (u64(n) * stride > (1u << 30))
        return InvalidCall;
    const u32 at = RingPut(m, &m.m_RingVb, &m.m_RingVbSize, &m.m_RingVbPos, data, n * stride, 16);
    BindRingStream(m, at, stride);
    Result r = m.Prepare();
    // Starts at vertex 0 because the ring offset is already part of the stream binding.
    if (r == Ok)
        m.m_Gl.DrawArrays(GlPrimitive(type), 0, GLsizei(n));
    // stream 0 is left unset, as the caller expects to rebind
    m.m_Streams[0] = StreamBinding();
    m.m_AttribsDirty = true;
    return r == Fail ? Ok : r;
}

Result Device::DrawIndexedPrimitiveUP(Primitive type, u32 minIndex, u32 numVertices, u32 count, const void* indices,
                                      Format indexFormat, const void* data, u32 stride)
{
    AssertThread();
    DeviceImpl& m = *m_Impl;
    if (!KnownPrimitive(type) || !indices || !data || !stride || !numVertices)
        return InvalidCall;
    if (indexFormat != Format::Index16 && indexFormat != Format::Index32)
        return InvalidCall;
    const u32 n = VertexCount(type, count);
    if (n == kTooMany)
        return InvalidCall;
    if (!n)
        return Ok;
    const u32 isz = indexFormat == Format::Index32 ? 4 : 2;
    if (u64(numVertices) * stride > (1u << 30) || u64(n) * isz > (1u << 30))
        return InvalidCall;
    // Only the declared range is uploaded, and the negative base vertex below makes up for it.
    // With minIndex 100, 50 vertices and stride 32, copying starts at byte 3200, and index 100
    // reads the first uploaded vertex.
    const u8* v = static_cast<const u8*>(data) + size_t(minIndex) * stride;
    u32 vat = RingPut(m, &m.m_RingVb, &m.m_RingVbSize, &m.m_RingVbPos, v, numVertices * stride, 16);
    u32 iat = RingPut(m, &m.m_RingIb, &m.m_RingIbSize, &m.m_RingIbPos, indices, n * isz, 4);
    BindRingStream(m, vat, stride);
    Result r = m.Prepare();
    if (r == Ok)
    {
        m.m_Gl.BindBuffer(ELEMENT_ARRAY_BUFFER, m.m_RingIb);
        m.m_Gl.DrawRangeElementsBaseVertex(GlPrimitive(type), minIndex, minIndex + numVertices - 1, GLsizei(n),
                                           isz == 4 ? UNSIGNED_INT : UNSIGNED_SHORT,
                                           reinterpret_cast<const void*>(uptr(iat)), -s32(minIndex));
    }
    // Stream 0 and the index buffer are both unset, even when Prepare failed, so the caller must
    // set them again before an ordinary indexed draw.
    m.m_Streams[0] = StreamBinding();
    m.m_Indices.Reset();
    m.m_AttribsDirty = true;
    return r == Fail ? Ok : r;
}

} // namespace JxHost::Gfx
