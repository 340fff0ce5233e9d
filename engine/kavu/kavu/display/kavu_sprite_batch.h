// Kavu::CSprite2DBatch and Kavu::CLineBatch: 2-D quads and coloured 3-D line
// strips gathered on the producing thread and handed to the render thread in
// bulk. Vertex memory comes from the producer's current allocator; a filled
// buffer is given to the render thread, which frees it (CFreeRenderCommand)
// after the commands that read it. A batch belongs to one producing thread.
//
// Line buffer layout, strip after strip: u32 header (bits 0-23 vertex count,
// 24 closed, 25 depth test, 26 line strip, else two-point segments), u32 ARGB
// colour, then count x {x, y, z} floats.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{

class CSprite2DBatch
{
public:
    static constexpr u32 VERTICES_PER_SPRITE = 4;

    explicit CSprite2DBatch(u32 maxSprites);
    virtual ~CSprite2DBatch();
    CSprite2DBatch(const CSprite2DBatch&) = delete;
    CSprite2DBatch& operator=(const CSprite2DBatch&) = delete;

    // A change of texture, blending flag or mode ends the current run.
    void SetState(const TTextureHandle& texture, bool blending, s32 blendingMode);
    // Room for one quad's four vertices; a full buffer is flushed and replaced.
    SSpriteVertex* AllocQuad();
    // Queues the current run (one command), or draws it at once without a ring.
    virtual void Flush();
    // Frame end: flush, hand the buffer over, drop the texture.
    void ReleaseBuffer();

    const TTextureHandle& GetTexture() const { return m_Texture; }
    bool GetBlending() const { return m_Blending; }
    s32 GetBlendingMode() const { return m_BlendingMode; }
    u32 GetRunCount() const { return m_RunCount; }
    u32 GetRunStart() const { return m_RunStart; }
    u32 GetCapacity() const { return m_Capacity; }
    u32 GetWritePosition() const { return m_WritePosition; }
    bool HasBuffer() const { return m_Vertices != nullptr; }

protected:
    void HandOverBuffer();

    TTextureHandle m_Texture;
    bool m_Blending;
    s32 m_BlendingMode;
    u32 m_RunCount;
    u32 m_RunStart;
    u32 m_Capacity;
    u32 m_WritePosition;
    SSpriteVertex* m_Vertices;
};

class CLineBatch
{
public:
    static constexpr u32 DEFAULT_MINIMUM_VERTICES = 1024;
    static constexpr u32 HEADER_SIZE = 8;
    static constexpr u32 VERTEX_SIZE = 12;
    static constexpr u32 MAX_STRIP_VERTICES = 0xFFFFFF;
    static constexpr u32 KEEP_BUFFER_BYTES = 32;
    static constexpr u32 FLAG_CLOSED = 1u << 24;
    static constexpr u32 FLAG_DEPTH = 1u << 25;
    static constexpr u32 FLAG_STRIP = 1u << 26;

    explicit CLineBatch(u32 minimumVertices = DEFAULT_MINIMUM_VERTICES);
    ~CLineBatch();
    CLineBatch(const CLineBatch&) = delete;
    CLineBatch& operator=(const CLineBatch&) = delete;

    // Opens (or continues, for the same colour and depth flag) a strip and
    // answers how many of count vertices the caller may write now (at least
    // 2 for count >= 2, never more than the buffer holds).
    u32 BeginStrip(u32 count, u32 colour, bool closed, bool depth, bool strip);
    void AddLine(bool depth, u32 colour, const CKVector3& a, const CKVector3& b);
    // Fewer than 2 points draw nothing. A polyline that does not fit goes
    // into further strips, each starting at the previous strip's last point.
    void AddPolyline(u32 count, const CKVector3* points, u32 colour, bool closed, bool depth);
    void Flush();
    void ReleaseBuffer();

    bool HasBuffer() const { return m_Buffer != nullptr; }
    u32 GetBufferSize() const { return m_Size; }
    u32 GetWriteOffset() const { return m_WriteOffset; }
    u32 GetPendingStripCount() const { return m_PendingStrips; }
    bool IsStripOpen() const { return m_Strip != nullptr; }

private:
    void CloseStrip() { m_Strip = nullptr; }
    void HandOverBuffer();
    bool Allocate(u32 count);
    void WritePoints(const CKVector3* points, u32 count);

    u32 m_MinimumVertices;
    u8* m_Buffer;
    u32 m_Size;
    u32 m_WriteOffset;
    u32* m_Strip;
    u32 m_Submitted;
    u32 m_PendingStrips;
};

// Draws a run of sprites: vertices in the batch's buffer, the texture borrowed
// (the batch holds the reference; deletion is deferred on the render thread).
class CDisplayRenderCommandRenderSprite2D final : public CRenderCommand
{
public:
    CDisplayRenderCommandRenderSprite2D(const SSpriteVertex* vertices, u32 spriteCount, CTextureDescriptor* texture,
                                        bool blending, s32 blendingMode)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Vertices(vertices), m_SpriteCount(spriteCount), m_Texture(texture),
          m_Blending(blending), m_BlendingMode(blendingMode)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandRenderSprite2D"; }

private:
    const SSpriteVertex* m_Vertices;
    u32 m_SpriteCount;
    CTextureDescriptor* m_Texture;
    bool m_Blending;
    s32 m_BlendingMode;
};

// Draws strips of a line batch's submitted part.
class CDisplayRenderCommandRenderBatchLine final : public CRenderCommand
{
public:
    CDisplayRenderCommandRenderBatchLine(const u8* start, u32 stripCount)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Start(start), m_StripCount(stripCount)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandRenderBatchLine"; }

private:
    const u8* m_Start;
    u32 m_StripCount;
};

// Render interface kinds of DrawLines3D.
enum : u32
{
    LINE_KIND_STRIP = 3,
    LINE_KIND_LIST = 4,
};

} // namespace Kavu
