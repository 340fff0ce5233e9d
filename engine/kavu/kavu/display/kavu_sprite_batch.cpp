/*
 * Packs sprite quads and line strips into large vertex buffers and queues commands that draw
 * ranges of them later. New data goes in at the write position; a flush queues the range added
 * since the last one, and later data lands behind it in the same buffer. When a buffer is full or
 * released, its draws are queued first and the command that frees it after them. The Execute
 * methods then pass the ranges to the render interface.
 */
#include "kavu/display/kavu_sprite_batch.h"

#include "jx_core/memory/jx_memory.h"
#include "kavu/render/kavu_render_interface.h"

#include <algorithm>
#include <cstring>

namespace Kavu
{

static_assert(sizeof(CKVector3) == CLineBatch::VERTEX_SIZE, "line vertices are three packed floats");

namespace
{
constexpr u32 BUFFER_ALIGNMENT = 16;
// Keeps capacity x 28 bytes well inside 32 bits.
constexpr u32 MAX_BATCH_SPRITES = 1u << 20;
} // namespace

// ---- sprite batch ------------------------------------------------------------

CSprite2DBatch::CSprite2DBatch(u32 maxSprites)
    : m_Blending(false), m_BlendingMode(1), m_RunCount(0), m_RunStart(0),
      m_Capacity(std::min(std::max(maxSprites, 1u), MAX_BATCH_SPRITES) * VERTICES_PER_SPRITE), m_WritePosition(0),
      m_Vertices(nullptr)
{
}

// A run that was not flushed before this point is dropped, not drawn.
CSprite2DBatch::~CSprite2DBatch()
{
    // Flushed runs may still be queued: the buffer goes behind them.
    QueueFree(m_Vertices);
}

void CSprite2DBatch::SetState(const TTextureHandle& texture, bool blending, s32 blendingMode)
{
    if (texture.GetDescriptor() == m_Texture.GetDescriptor() && blending == m_Blending &&
        blendingMode == m_BlendingMode)
    {
        return;
    }
    // Flush reads the texture and blend members, so the old run has to go out before they are
    // overwritten.
    Flush();
    m_RunCount = 0;
    m_Texture = texture;
    m_Blending = blending;
    m_BlendingMode = blendingMode;
    m_RunStart = m_WritePosition;
}

void CSprite2DBatch::HandOverBuffer()
{
    // The run and write positions stay as they are here; AllocQuad and ReleaseBuffer reset them.
    QueueFree(m_Vertices);
    m_Vertices = nullptr;
}

// The quad is counted before it is filled, so the caller must write its four vertices before the
// next flush. With room for 2 sprites the capacity is 8: the third call finds 8 + 4 > 8 and starts
// a new buffer.
SSpriteVertex* CSprite2DBatch::AllocQuad()
{
    if (m_Vertices != nullptr && m_WritePosition + VERTICES_PER_SPRITE > m_Capacity)
    {
        Flush();
        HandOverBuffer();
    }
    if (m_Vertices == nullptr)
    {
        m_Vertices =
            static_cast<SSpriteVertex*>(KMemory::Alloc(uptr(m_Capacity) * sizeof(SSpriteVertex), BUFFER_ALIGNMENT));
        m_RunStart = 0;
        m_WritePosition = 0;
    }
    SSpriteVertex* quad = m_Vertices + m_WritePosition;
    m_RunCount += 1;
    m_WritePosition += VERTICES_PER_SPRITE;
    return quad;
}

void CSprite2DBatch::Flush()
{
    if (m_RunCount == 0)
    {
        return;
    }
    // The command keeps a pointer into the buffer, not a copy. Later quads are written behind this
    // run, so the buffer can go on being filled.
    SubmitRenderCommand<CDisplayRenderCommandRenderSprite2D>(m_Vertices + m_RunStart, m_RunCount,
                                                             m_Texture.GetDescriptor(), m_Blending, m_BlendingMode);
    m_RunCount = 0;
    m_RunStart = m_WritePosition;
}

void CSprite2DBatch::ReleaseBuffer()
{
    Flush();
    if (m_Vertices != nullptr)
    {
        HandOverBuffer();
    }
    m_WritePosition = 0;
    m_RunStart = 0;
    m_Texture.Release();
}

void CDisplayRenderCommandRenderSprite2D::Execute()
{
    CRenderInterface* renderInterface = CRenderInterface::GetInstance();
    if (renderInterface == nullptr)
    {
        return;
    }
    // The shown texture is looked up when the command runs, not when it was queued.
    CTextureHandle texture(m_Texture != nullptr ? m_Texture->GetShownTexture() : nullptr);
    renderInterface->DrawSprites(m_Vertices, m_SpriteCount, &texture, m_Blending, m_BlendingMode);
}

// ---- line batch ----------------------------------------------------------------

CLineBatch::CLineBatch(u32 minimumVertices)
    : m_MinimumVertices(std::max(minimumVertices, 2u)), m_Buffer(nullptr), m_Size(0), m_WriteOffset(0),
      m_Strip(nullptr), m_Submitted(0), m_PendingStrips(0)
{
}

CLineBatch::~CLineBatch()
{
    QueueFree(m_Buffer);
}

// m_PendingStrips is not reset here: Flush zeroes it right after its own call, and the other
// callers flush first.
void CLineBatch::HandOverBuffer()
{
    QueueFree(m_Buffer);
    m_Buffer = nullptr;
    m_Size = 0;
    m_WriteOffset = 0;
    m_Submitted = 0;
    m_Strip = nullptr;
}

bool CLineBatch::Allocate(u32 count)
{
    // With the default minimum, a two-point line allocates 1024 * 12 + 8 = 12296 bytes.
    const u64 size = u64(std::max(count, m_MinimumVertices)) * VERTEX_SIZE + HEADER_SIZE;
    m_Buffer = static_cast<u8*>(KMemory::Alloc(uptr(size), BUFFER_ALIGNMENT));
    m_Size = m_Buffer != nullptr ? u32(size) : 0;
    m_WriteOffset = 0;
    m_Strip = nullptr;
    m_Submitted = 0;
    return m_Buffer != nullptr;
}

// The granted vertices are added to the header at once, so the caller must write exactly that many
// points before the next call.
u32 CLineBatch::BeginStrip(u32 count, u32 colour, bool closed, bool depth, bool strip)
{
    count = std::min(count, MAX_STRIP_VERTICES);
    if (m_Strip != nullptr)
    {
        // The closed and strip flags are not compared: AddPolyline closes the strip before and
        // after its work, so in this class AddLine alone continues one. The sum test keeps the
        // count from running into the flag bits.
        const bool same = m_Strip[1] == colour && ((m_Strip[0] & FLAG_DEPTH) != 0) == depth &&
                          (m_Strip[0] & MAX_STRIP_VERTICES) + count <= MAX_STRIP_VERTICES;
        if (!same)
        {
            CloseStrip();
        }
    }
    // This value stands when a new buffer is made, because Allocate makes room for at least count
    // vertices.
    u32 n = count;
    if (m_Buffer != nullptr)
    {
        // Signed: the room left may be smaller than a header.
        const s64 headerCost = m_Strip != nullptr ? 0 : HEADER_SIZE;
        const s64 room = s64(m_Size) - s64(m_WriteOffset) - headerCost;
        if (room < s64(2 * VERTEX_SIZE))
        {
            Flush();
            // Flush keeps a buffer with nothing pending: drop it when it cannot
            // take a header and two vertices either.
            if (m_Buffer != nullptr && s64(m_Size) - s64(m_WriteOffset) - s64(HEADER_SIZE) < s64(2 * VERTEX_SIZE))
            {
                HandOverBuffer();
            }
        }
        if (m_Buffer != nullptr)
        {
            // Measured again because Flush closes the strip, which adds the cost of a new header.
            // With 100 bytes left, 100 / 12 grants 8 vertices.
            const s64 left = s64(m_Size) - s64(m_WriteOffset) - (m_Strip != nullptr ? 0 : s64(HEADER_SIZE));
            n = u32(std::min<s64>(left / VERTEX_SIZE, count));
        }
    }
    if (m_Buffer == nullptr && !Allocate(count))
    {
        return 0;
    }
    if (m_Strip == nullptr)
    {
        m_Strip = reinterpret_cast<u32*>(m_Buffer + m_WriteOffset);
        m_WriteOffset += HEADER_SIZE;
        m_PendingStrips += 1;
        m_Strip[0] = (closed ? FLAG_CLOSED : 0) | (depth ? FLAG_DEPTH : 0) | (strip ? FLAG_STRIP : 0);
        m_Strip[1] = colour;
    }
    m_Strip[0] += n;
    return n;
}

void CLineBatch::WritePoints(const CKVector3* points, u32 count)
{
    std::memcpy(m_Buffer + m_WriteOffset, points, uptr(count) * VERTEX_SIZE);
    m_WriteOffset += count * VERTEX_SIZE;
}

// Consecutive lines of one colour and depth flag share a header, each adding two vertices.
void CLineBatch::AddLine(bool depth, u32 colour, const CKVector3& a, const CKVector3& b)
{
    if (BeginStrip(2, colour, false, depth, false) < 2)
    {
        return;
    }
    const CKVector3 points[2] = {b, a};
    WritePoints(points, 2);
}

void CLineBatch::AddPolyline(u32 count, const CKVector3* points, u32 colour, bool closed, bool depth)
{
    if (points == nullptr || count < 2)
    {
        return;
    }
    CloseStrip();
    u32 done = BeginStrip(count, colour, closed, depth, true);
    WritePoints(points, done);
    while (done > 0 && done < count)
    {
        m_Strip[0] &= ~FLAG_CLOSED;
        CloseStrip();
        // The last point written is repeated so the line has no gap. For 10 points with 6 granted,
        // from is 5 and the next strip takes points 5 to 9.
        const u32 from = done - 1;
        const u32 n = BeginStrip(count - from, colour, closed, depth, true);
        if (n < 2)
        {
            break;
        }
        WritePoints(points + from, n);
        done = from + n;
    }
    CloseStrip();
}

void CLineBatch::Flush()
{
    if (m_PendingStrips != 0)
    {
        SubmitRenderCommand<CDisplayRenderCommandRenderBatchLine>(m_Buffer + m_Submitted, m_PendingStrips);
        // 32 bytes is one header and two vertices, the smallest strip that draws something.
        if (m_Size - m_WriteOffset < KEEP_BUFFER_BYTES)
        {
            HandOverBuffer();
        }
    }
    m_Submitted = m_WriteOffset;
    m_PendingStrips = 0;
    m_Strip = nullptr;
}

void CLineBatch::ReleaseBuffer()
{
    Flush();
    if (m_Buffer != nullptr)
    {
        HandOverBuffer();
    }
}

void CDisplayRenderCommandRenderBatchLine::Execute()
{
    CRenderInterface* renderInterface = CRenderInterface::GetInstance();
    if (renderInterface == nullptr)
    {
        return;
    }
    const u8* p = m_Start;
    for (u32 i = 0; i < m_StripCount; ++i)
    {
        u32 header = 0;
        u32 colour = 0;
        std::memcpy(&header, p, 4);
        std::memcpy(&colour, p + 4, 4);
        const u32 count = header & CLineBatch::MAX_STRIP_VERTICES;
        const bool strip = (header & CLineBatch::FLAG_STRIP) != 0;
        renderInterface->DrawLines3D(reinterpret_cast<const CKVector3*>(p + CLineBatch::HEADER_SIZE), count, colour,
                                     (header & CLineBatch::FLAG_CLOSED) != 0, (header & CLineBatch::FLAG_DEPTH) != 0,
                                     strip ? LINE_KIND_STRIP : LINE_KIND_LIST);
        // A strip of 2 vertices takes 8 + 24 = 32 bytes; a wrong count would misplace the strips
        // after it.
        p += CLineBatch::HEADER_SIZE + uptr(count) * CLineBatch::VERTEX_SIZE;
    }
}

} // namespace Kavu
