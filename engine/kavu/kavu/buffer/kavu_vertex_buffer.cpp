/*
 * Implements vertex buffers of fixed and run-time formats. Element-wise streaming turns the format
 * mask into a list of fields and moves them one by one, with the same list for writing and
 * reading. Uploads have no effect until InitRenderData has made the render data; from then on each
 * one sends a copy of the vertices with a render command. The flexible buffer gets its stride and
 * a zeroed block in Allocate, so a format set by SetFormat reaches the memory only with the next
 * SetSize.
 */
#include "kavu/buffer/kavu_vertex_buffer.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"

#include <cfloat>
#include <cstring>

namespace Kavu
{

namespace
{
enum EFieldKind : u8
{
    FIELD_WORD,   // a float or a u32 in the stream's byte order
    FIELD_COLOUR, // a colour word as the bytes R, G, B, A
    FIELD_BYTES,  // four bytes as they are
    FIELD_HALF,   // a u16 in the stream's byte order
};

struct SField
{
    u32 m_Offset;
    EFieldKind m_Kind;
};

constexpr u32 kInstanceBits = VERTEX_INSTANCE1 | VERTEX_INSTANCE2 | VERTEX_INSTANCE3 | VERTEX_INSTANCE4;
constexpr u32 kMaxFields = 64;

// Fills fields in stream order and answers their number. The general path walks the element table
// and adds up the sizes of the elements present, so table order is memory order. For format 0x15
// with colours as bytes it gives words at 0, 4 and 8, a colour at 12 and words at 16 and 20.
u32 FieldsOf(u32 format, bool coloursAsBytes, SField* fields)
{
    u32 n = 0;
    auto words = [&](u32 offset, u32 count)
    {
        for (u32 i = 0; i < count; ++i)
            fields[n++] = SField{offset + 4 * i, FIELD_WORD};
    };
    if (format == CVertexDefaultHD::FORMAT && coloursAsBytes)
    {
        // The order of a default vertex followed by tangent and binormal.
        words(0, 6);
        // The stream does not follow the offsets here: after the first 24 bytes come the 24 at
        // offset 44, then the colour at 24 and the 16 bytes at 28, together the 68 bytes of the
        // vertex.
        words(44, 6);
        fields[n++] = SField{24, FIELD_COLOUR};
        words(28, 4);
        return n;
    }
    u32 offset = 0;
    for (const SVertexElementInfo& e : g_VertexElements)
    {
        if ((format & e.m_Bit) == 0)
            continue;
        // Instance elements take room in the vertex but no bytes in the stream: they add no field,
        // yet offset must still move past them.
        if ((e.m_Bit & kInstanceBits) != 0)
        {
        }
        else if (e.m_Bit == VERTEX_COLOUR0 || e.m_Bit == VERTEX_COLOUR1)
            fields[n++] = SField{offset, coloursAsBytes ? FIELD_COLOUR : FIELD_WORD};
        else if (e.m_Bit == VERTEX_BONE_INDICES)
            fields[n++] = SField{offset, FIELD_BYTES};
        else if (e.m_Bit == VERTEX_UV0_HALF || e.m_Bit == VERTEX_UV1_HALF || e.m_Bit == VERTEX_UV2_HALF ||
                 e.m_Bit == VERTEX_UV3_HALF)
        {
            // Two 16-bit fields, not one word: reversing four bytes at once would also exchange
            // the two coordinates.
            fields[n++] = SField{offset, FIELD_HALF};
            fields[n++] = SField{offset + 2, FIELD_HALF};
        }
        else
            words(offset, e.m_Size / 4);
        offset += e.m_Size;
    }
    return n;
}

u32 FieldBytes(const SField* fields, u32 count)
{
    u32 bytes = 0;
    for (u32 i = 0; i < count; ++i)
        bytes += fields[i].m_Kind == FIELD_HALF ? 2 : 4;
    return bytes;
}

bool MoveField(CKStream* stream, u8* at, EFieldKind kind, bool write)
{
    // Indices into the colour's bytes in memory, which lie as B, G, R, A. Memory bytes 10 20 30 40
    // go out as 30 20 10 40, and reading with the same indices puts them back.
    static const u8 kColourOrder[4] = {2, 1, 0, 3};
    switch (kind)
    {
    case FIELD_WORD:
        return write ? KStreamWrite4Bytes(stream, at) : KStreamRead4Bytes(stream, at);
    case FIELD_HALF:
        return write ? KStreamWrite2Bytes(stream, at) : KStreamRead2Bytes(stream, at);
    case FIELD_BYTES:
        return write ? stream->Write(at, 4) : stream->Read(at, 4);
    case FIELD_COLOUR:
        for (u8 i : kColourOrder)
        {
            if (!(write ? KStreamWriteU8(stream, at[i]) : KStreamReadU8(stream, &at[i])))
                return false;
        }
        return true;
    }
    return false;
}

void ScanPositions(const u8* data, u32 count, u32 stride, CKVector3& lo, CKVector3& hi)
{
    // The corners start inside out so that the first vertex sets both. With count 0 they stay that
    // way, and the caller gets an inverted box.
    lo = CKVector3(FLT_MAX, FLT_MAX, FLT_MAX);
    hi = CKVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (u32 i = 0; i < count; ++i)
    {
        f32 p[3];
        // The position must be the first 12 bytes of the vertex. Copying it out avoids any demand
        // on the alignment of data.
        std::memcpy(p, data + uptr(i) * stride, 12);
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = KMath::Min(lo[a], p[a]);
            hi[a] = KMath::Max(hi[a], p[a]);
        }
    }
}
} // namespace

// ---- base ------------------------------------------------------------------------

CVertexBufferBase::~CVertexBufferBase()
{
    delete m_RenderData;
}

void CVertexBufferBase::InitRenderData()
{
    if (m_RenderData != nullptr)
    {
        return;
    }
    m_RenderData = MakeVertexBufferRenderData(this);
    if (m_RenderData == nullptr)
    {
        // The pointer stays null, so a later call tries again.
        return;
    }
    SubmitRenderCommand<CVertexBufferRenderCommandInit>(m_RenderData, m_FirstHint, m_SecondHint);
    // A discard requested before the render data existed was only noted in this flag. It is
    // submitted now, after the init command and before the upload.
    if (m_DiscardPending != 0)
    {
        SubmitRenderCommand<CVertexBufferRenderCommandDiscardLocalData>(m_RenderData);
    }
    Upload(0);
}

void CVertexBufferBase::Upload(u32 count)
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    u32 size = GetSize();
    // With 100 vertices of 32 bytes, a count of 0 or 250 gives 3200 bytes and a count of 10 gives
    // 320.
    u32 bytes = (count == 0 || count > size ? size : count) * GetElementSize();
    // The copy spans the whole buffer even when bytes covers less. The command gets this copy, so
    // the vertices may be changed once the call returns.
    void* copy = CopyBufferData(GetData(), size * GetElementSize());
    SubmitRenderCommand<CVertexBufferRenderCommandUpload>(m_RenderData, copy, bytes);
}

void CVertexBufferBase::DiscardLocalData()
{
    if (m_RenderData == nullptr)
    {
        m_DiscardPending = 1;
        return;
    }
    SubmitRenderCommand<CVertexBufferRenderCommandDiscardLocalData>(m_RenderData);
}

u8* CVertexBufferBase::GetElementPointer(u32 element, u32 index)
{
    s32 offset = GetVertexElementOffset(GetFormat(), element);
    // A negative offset means that the format lacks the element; it has to be caught before the
    // cast to u32 below.
    if (offset < 0 || index >= GetSize() || GetData() == nullptr)
    {
        return nullptr;
    }
    return GetData() + uptr(index) * GetElementSize() + u32(offset);
}

bool CVertexBufferBase::MoveElements(CKStream* stream, u8* vertex, bool write)
{
    SField fields[kMaxFields];
    u32 n = FieldsOf(GetFormat(), ColoursAsBytes(), fields);
    for (u32 i = 0; i < n; ++i)
    {
        if (!MoveField(stream, vertex + fields[i].m_Offset, fields[i].m_Kind, write))
            return false;
    }
    return true;
}

bool CVertexBufferBase::WriteElements(CKStream* stream)
{
    const u32 count = GetData() != nullptr ? GetSize() : 0;
    if (!KStreamWriteU32(stream, count))
    {
        return false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        if (!MoveElements(stream, GetData() + uptr(i) * GetElementSize(), true))
            return false;
    }
    return true;
}

bool CVertexBufferBase::ReadElements(CKStream* stream)
{
    SField fields[kMaxFields];
    // The bytes a vertex takes in the stream, which can be fewer than its stride because instance
    // elements are not streamed. The inner call fills fields before FieldBytes reads them.
    u32 perVertex = FieldBytes(fields, FieldsOf(GetFormat(), ColoursAsBytes(), fields));
    // Vertices that take no stream bytes (only instance elements) still take
    // memory: count them as one byte each.
    if (perVertex == 0 && GetVertexStride(GetFormat()) != 0)
    {
        perVertex = 1;
    }
    u32 count;
    if (!ReadCount(stream, perVertex, &count))
    {
        return false;
    }
    SetSize(count);
    for (u32 i = 0; i < count; ++i)
    {
        if (!MoveElements(stream, GetData() + uptr(i) * GetElementSize(), false))
            return false;
    }
    return true;
}

void CVertexBufferBase::ComputeAabb(CAabb& box)
{
    CKVector3 lo, hi;
    ScanPositions(GetData(), GetData() != nullptr ? GetSize() : 0, GetElementSize(), lo, hi);
    box.SetMinMax(hi, lo);
}

// ---- fixed formats ---------------------------------------------------------------

void CFixedVertexBuffer::SetVertex(u32 index, const CGenericVertex& v)
{
    if (index < GetSize())
    {
        WriteGenericVertex(GetData() + uptr(index) * GetElementSize(), GetFormat(), v);
    }
}

void CFixedVertexBuffer::GetVertex(u32 index, CGenericVertex& v)
{
    if (index < GetSize())
    {
        ReadGenericVertex(GetData() + uptr(index) * GetElementSize(), GetFormat(), v);
    }
}

void CFixedVertexBuffer::SplitElements(u8* rest, u8* selected, u32 mask)
{
    const u32 format = GetFormat();
    for (u32 i = 0; i < GetSize(); ++i)
    {
        const u8* vertex = GetData() + uptr(i) * GetElementSize();
        for (const SVertexElementInfo& e : g_VertexElements)
        {
            if ((format & e.m_Bit) == 0)
                continue;
            // A reference to the chosen pointer, so that advancing it packs that output and leaves
            // the other in place. With format 0x15 and mask 0x4, each vertex adds 4 bytes to
            // selected and 20 to rest.
            u8*& out = (e.m_Bit & mask) != 0 && selected != nullptr ? selected : rest;
            if (out == nullptr)
                continue;
            std::memcpy(out, vertex + GetVertexElementOffset(format, e.m_Bit), e.m_Size);
            out += e.m_Size;
        }
    }
}

u32 CFixedVertexBuffer::ExtractElement(u8* dst, u32 element, bool copy)
{
    s32 offset = GetVertexElementOffset(GetFormat(), element);
    u32 size = GetVertexElementSize(element);
    if (element == 0 || offset < 0 || size == 0)
    {
        return 0;
    }
    // Without copy the call only answers how many bytes dst needs: an 8-byte element of 100
    // vertices gives 800.
    if (copy && dst != nullptr)
    {
        for (u32 i = 0; i < GetSize(); ++i)
        {
            std::memcpy(dst + uptr(i) * size, GetData() + uptr(i) * GetElementSize() + u32(offset), size);
        }
    }
    return size * GetSize();
}

u32 CFixedVertexBuffer::Clone()
{
    CHardwareBufferManager* manager = CHardwareBufferManager::GetInstance();
    if (manager == nullptr)
    {
        return 0;
    }
    // The class tag of a fixed format is its mask, so the new buffer has the same vertex size and
    // the copy below fits. If the registry is full the handle is 0, no clone is found and 0 is
    // returned.
    u32 handle = manager->CreateBuffer(GetClassTag(), GetSize());
    CHardwareBufferBase* clone = manager->GetBuffer(handle);
    if (clone != nullptr && GetSize() != 0 && clone->GetData() != nullptr)
    {
        std::memcpy(clone->GetData(), GetData(), uptr(GetSize()) * GetElementSize());
    }
    return handle;
}

// ---- flexible --------------------------------------------------------------------

CVertexBufferFlexible::CVertexBufferFlexible()
    : m_FVF(0), m_InstanceFormat(0), m_Data(nullptr), m_Stride(0), m_Count(0), m_BoundsMin(0.0f, 0.0f, 0.0f),
      m_BoundsMax(1.0f, 1.0f, 1.0f), m_BoundsCached(0), m_Accessor(nullptr)
{
}

CVertexBufferFlexible::~CVertexBufferFlexible()
{
    FreeLocalData();
}

// The count and stride keep their values, so GetSize still answers the old count while GetData is
// null. Code that walks the vertices must test the pointer.
void CVertexBufferFlexible::FreeLocalData()
{
    KMemory::Free(m_Data);
    m_Data = nullptr;
}

// Existing vertices are dropped, not carried over: after a change of size or layout the whole
// block is zero.
void CVertexBufferFlexible::Allocate()
{
    FreeLocalData();
    m_Stride = GetVertexStride(m_FVF);
    // Taken in 64 bits because 2^28 vertices of 32 bytes make 2^33 bytes, which a u32 would wrap
    // to 0.
    u64 bytes = u64(m_Count) * m_Stride;
    if (bytes > 0xFFFFFFFFull)
    {
        m_Count = 0; // no such block can be addressed by the buffer's sizes
        bytes = 0;
    }
    if (bytes != 0)
    {
        m_Data = static_cast<u8*>(KMemory::Alloc(uptr(bytes), 16));
        std::memset(m_Data, 0, uptr(bytes));
    }
    // The hint starts at 1 and is cleared for a format without positions. It then stays 0 until
    // SetFirstRenderHint changes it, and InitRenderData passes on the value it finds.
    if ((m_FVF & VERTEX_POSITION) == 0)
    {
        m_FirstHint = 0;
    }
}

void CVertexBufferFlexible::SetSize(u32 count)
{
    m_Count = count;
    // Without a format there is no stride yet, so only the count is kept. A flexible buffer fresh
    // from CreateBuffer is in this state until it gets a layout.
    if (m_FVF != 0)
    {
        Allocate();
    }
}

u32 CVertexBufferFlexible::SetLayout(u32 count, u32 format, u32 instanceFormat, bool sizeOnly)
{
    m_Count = count;
    m_FVF = format;
    m_InstanceFormat = instanceFormat;
    m_Stride = GetVertexStride(format);
    if (!sizeOnly)
    {
        Allocate();
    }
    return m_Stride;
}

bool CVertexBufferFlexible::WriteRaw(CKStream* stream)
{
    u32 bytes = m_Data != nullptr ? m_Count * m_Stride : 0;
    return KStreamWriteU32(stream, m_FVF) && KStreamWriteU32(stream, m_InstanceFormat) &&
           KStreamWriteU32(stream, m_Data != nullptr ? m_Count : 0) && (bytes == 0 || stream->Write(m_Data, bytes));
}

bool CVertexBufferFlexible::ReadRaw(CKStream* stream)
{
    u32 format, instance;
    if (!KStreamReadU32(stream, &format) || !KStreamReadU32(stream, &instance))
    {
        return false;
    }
    u32 count;
    // Checked before SetLayout runs, so a refused count leaves the buffer as it was.
    if (!ReadCount(stream, GetVertexStride(format), &count))
    {
        return false;
    }
    SetLayout(count, format, instance, false);
    // Uses m_Count, not count: Allocate sets m_Count to 0 when the block would be too large, and
    // then nothing is read.
    u32 bytes = m_Count * m_Stride;
    return bytes == 0 || stream->Read(m_Data, bytes);
}

bool CVertexBufferFlexible::WriteElements(CKStream* stream)
{
    return KStreamWriteU32(stream, m_FVF) && KStreamWriteU32(stream, m_InstanceFormat) &&
           CVertexBufferBase::WriteElements(stream);
}

bool CVertexBufferFlexible::ReadElements(CKStream* stream)
{
    u32 format, instance;
    if (!KStreamReadU32(stream, &format) || !KStreamReadU32(stream, &instance))
    {
        return false;
    }
    // Must be set before the base method runs, which derives the fields, the bytes per vertex and,
    // through SetSize, the new block from it.
    m_FVF = format;
    m_InstanceFormat = instance;
    return CVertexBufferBase::ReadElements(stream);
}

void CVertexBufferFlexible::SetVertex(u32 index, const CGenericVertex& v)
{
    if (index >= m_Count || m_Data == nullptr)
    {
        return;
    }
    u8* vertex = m_Data + uptr(index) * m_Stride;
    // The accessor is not owned: the destructor leaves it alone, so it must live as long as
    // vertices are set or read through it.
    if (m_Accessor != nullptr)
        m_Accessor->Write(vertex, v);
    else
        WriteGenericVertex(vertex, m_FVF, v);
}

void CVertexBufferFlexible::GetVertex(u32 index, CGenericVertex& v)
{
    if (index >= m_Count || m_Data == nullptr)
    {
        return;
    }
    const u8* vertex = m_Data + uptr(index) * m_Stride;
    if (m_Accessor != nullptr)
        m_Accessor->Read(vertex, v);
    else
        ReadGenericVertex(vertex, m_FVF, v);
}

void CVertexBufferFlexible::ComputeAabb(CAabb& box)
{
    // While there is data the bounds are scanned on every call, since vertices may have changed.
    // The cached corners answer only once the data is gone.
    if (m_BoundsCached == 0 || m_Data != nullptr)
    {
        // Vertices without a position have no first 12 bytes to scan.
        const bool scan = m_Data != nullptr && (m_FVF & VERTEX_POSITION) != 0;
        // A scan of no vertices stores inverted corners, which also replace the 0 to 1 box set by
        // the constructor.
        ScanPositions(m_Data, scan ? m_Count : 0, m_Stride, m_BoundsMin, m_BoundsMax);
        m_BoundsCached = 1;
    }
    box.SetMinMax(m_BoundsMax, m_BoundsMin);
}

void CVertexBufferFlexible::CacheBoundsAndFree()
{
    // Leaves earlier cached bounds alone, and keeps a buffer that never had data from caching an
    // inverted box.
    if (m_Data == nullptr)
    {
        return;
    }
    CAabb box;
    // The box itself is not used: the call is made because it stores the corners in the members,
    // and it must come before the data is freed.
    ComputeAabb(box);
    FreeLocalData();
}

u32 CVertexBufferFlexible::Clone()
{
    CHardwareBufferManager* manager = CHardwareBufferManager::GetInstance();
    if (manager == nullptr)
    {
        return 0;
    }
    u32 handle = manager->CreateBuffer(ClassType, m_Count);
    auto* clone = dynamic_cast<CVertexBufferFlexible*>(manager->GetBuffer(handle));
    if (clone == nullptr)
    {
        return handle;
    }
    // CreateBuffer could only note the count, as the new buffer had no format; this call gives it
    // the layout and the zeroed block.
    clone->SetLayout(m_Count, m_FVF, m_InstanceFormat, false);
    // If the source's data was freed, the clone keeps the layout with zeroed vertices. Render
    // hints, cached bounds and the accessor are not carried over.
    if (m_Data != nullptr && clone->m_Data != nullptr)
    {
        std::memcpy(clone->m_Data, m_Data, uptr(m_Count) * m_Stride);
    }
    return handle;
}

} // namespace Kavu
