// Vertex buffers: the vertex buffer base, the six fixed vertex formats (one
// Kavu::CVertexBuffer instance per vertex type, tagged with its format
// mask) and the flexible buffer whose format is chosen at run time.
//
// Fixed formats lay their vertices out in the element order of their mask.
// The flexible buffer's raw form is u32 format, u32 instance format, u32
// count, then count x stride bytes.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/buffer/kavu_buffer_render_data.h"
#include "kavu/buffer/kavu_hardware_buffer.h"
#include "kavu/buffer/kavu_vertex_format.h"
#include "kavu/scene/kavu_aabb.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_VERTEX_BUFFER_FLEXIBLE = 'VBFL',
};

class CVertexBufferBase : public CHardwareBufferBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_VERTEX_BUFFER_BASE;

    CVertexBufferBase() : m_RenderData(nullptr), m_FirstHint(1), m_SecondHint(0), m_DiscardPending(0) {}
    ~CVertexBufferBase() override;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CHardwareBufferBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CVertexBufferBase"; }
    // Once: the render data, its init command, a pending discard, all
    // vertices.
    void InitRenderData() override;
    void Upload(u32 count) override;
    // The element-wise form (see the vertex types).
    bool WriteElements(CKStream* stream) override;
    bool ReadElements(CKStream* stream) override;

    virtual u32 GetFormat() const { return 0; }
    virtual u32 GetInstanceFormat() const { return 0; }
    virtual void SetInstanceFormat(u32 flags) { (void)flags; }
    virtual void SetFormat(u32 flags) { (void)flags; }
    // Indices beyond the size are ignored.
    virtual void SetVertex(u32 index, const CGenericVertex& v) = 0;
    virtual void GetVertex(u32 index, CGenericVertex& v) = 0;
    // Null for an element the format lacks or an index beyond the size.
    virtual u8* GetElementPointer(u32 element, u32 index);
    // Per vertex, each element in order goes to selected when its bit is in
    // mask (and selected is given), else to rest (when given), tightly packed.
    virtual void SplitElements(u8* rest, u8* selected, u32 mask) = 0;
    // Element size x count; with copy, element of every vertex to dst.
    virtual u32 ExtractElement(u8* dst, u32 element, bool copy) = 0;
    virtual void ComputeAabb(CAabb& box);
    // The handle of a new buffer with the same vertices (0 without manager).
    virtual u32 Clone() = 0;
    virtual void DiscardLocalData();
    virtual void CacheBoundsAndFree() {}
    virtual void SetFirstRenderHint(u8 hint) { m_FirstHint = hint; }
    virtual void SetSecondRenderHint(u8 hint) { m_SecondHint = hint; }

    u8 GetFirstRenderHint() const { return m_FirstHint; }
    u8 GetSecondRenderHint() const { return m_SecondHint; }
    bool IsDiscardPending() const { return m_DiscardPending != 0; }
    CVertexBufferRenderData* GetRenderData() const { return m_RenderData; }

protected:
    // Whether the element-wise form writes colours as R, G, B, A bytes (the
    // fixed formats) or as words (the flexible buffer).
    virtual bool ColoursAsBytes() const { return true; }
    // The element-wise fields of one vertex; false when the stream fails.
    bool MoveElements(CKStream* stream, u8* vertex, bool write);

    CVertexBufferRenderData* m_RenderData;
    u8 m_FirstHint;
    u8 m_SecondHint;
    u8 m_DiscardPending;
};

// ---- the fixed vertex types ----------------------------------------------------

struct CVertexDefault
{
    static constexpr u32 FORMAT = 0x37;
    f32 m_Position[3], m_Normal[3];
    u32 m_Colour;
    f32 m_Uv0[2], m_Uv1[2];
};
struct CVertexSkinningDefault
{
    static constexpr u32 FORMAT = 0x1817;
    f32 m_Position[3], m_Normal[3];
    u32 m_Colour;
    f32 m_Uv0[2], m_Weights[3];
    u8 m_Bones[4];
};
struct CVertexDefaultHD
{
    static constexpr u32 FORMAT = 0x6037;
    f32 m_Position[3], m_Normal[3], m_Tangent[3], m_Binormal[3];
    u32 m_Colour;
    f32 m_Uv0[2], m_Uv1[2];
};
struct CVertexSkinningDefaultHD
{
    static constexpr u32 FORMAT = 0x7837;
    f32 m_Position[3], m_Normal[3], m_Tangent[3], m_Binormal[3];
    u32 m_Colour;
    f32 m_Uv0[2], m_Uv1[2], m_Weights[3];
    u8 m_Bones[4];
};
struct CVertexDefaultNoNormal
{
    static constexpr u32 FORMAT = 0x35;
    f32 m_Position[3];
    u32 m_Colour;
    f32 m_Uv0[2], m_Uv1[2];
};
struct CVertex2D
{
    static constexpr u32 FORMAT = 0x15;
    f32 m_Position[3];
    u32 m_Colour;
    f32 m_Uv0[2];
};
static_assert(sizeof(CVertexDefault) == 44 && sizeof(CVertexSkinningDefault) == 52 && sizeof(CVertexDefaultHD) == 68 &&
                  sizeof(CVertexSkinningDefaultHD) == 84 && sizeof(CVertexDefaultNoNormal) == 32 &&
                  sizeof(CVertex2D) == 24,
              "vertex layouts");

// Shared by every fixed format.
class CFixedVertexBuffer : public CVertexBufferBase
{
public:
    bool IsKindOf(u32 classType) const override
    {
        return classType == GetFormat() || CVertexBufferBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return GetFormat(); }
    const char* GetClassName() const override { return "CVertexBuffer"; }
    void SetVertex(u32 index, const CGenericVertex& v) override;
    void GetVertex(u32 index, CGenericVertex& v) override;
    void SplitElements(u8* rest, u8* selected, u32 mask) override;
    u32 ExtractElement(u8* dst, u32 element, bool copy) override;
    u32 Clone() override;
};

template <class T> class CVertexBuffer final : public CFixedVertexBuffer
{
public:
    using Vertex = T;

    void SetSize(u32 count) override { m_Vertices.AllocateZeroed(count); }
    u32 GetSize() const override { return m_Vertices.GetCount(); }
    u32 GetElementSize() const override { return u32(sizeof(T)); }
    u8* GetData() override { return reinterpret_cast<u8*>(m_Vertices.GetData()); }
    void FreeLocalData() override { m_Vertices.Free(); }
    u32 GetFormat() const override { return T::FORMAT; }
    T* GetVertices() { return m_Vertices.GetData(); }

private:
    CKArray<T> m_Vertices;
};

// Writes and reads a vertex in place of the built-in packing.
class CVertexAccessor
{
public:
    virtual ~CVertexAccessor() = default;
    virtual void Write(u8* vertex, const CGenericVertex& v) = 0;
    virtual void Read(const u8* vertex, CGenericVertex& v) = 0;
};

class CVertexBufferFlexible final : public CVertexBufferBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_VERTEX_BUFFER_FLEXIBLE;

    CVertexBufferFlexible();
    ~CVertexBufferFlexible() override;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CVertexBufferBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CVertexBuffer"; }
    void SetSize(u32 count) override;
    u32 GetSize() const override { return m_Count; }
    u32 GetElementSize() const override { return m_Stride; }
    u8* GetData() override { return m_Data; }
    void FreeLocalData() override;
    bool WriteElements(CKStream* stream) override;
    bool ReadElements(CKStream* stream) override;
    bool WriteRaw(CKStream* stream) override;
    bool ReadRaw(CKStream* stream) override;
    u32 GetFormat() const override { return m_FVF; }
    u32 GetInstanceFormat() const override { return m_InstanceFormat; }
    void SetInstanceFormat(u32 flags) override { m_InstanceFormat = flags; }
    void SetFormat(u32 flags) override { m_FVF = flags; }
    void SetVertex(u32 index, const CGenericVertex& v) override;
    void GetVertex(u32 index, CGenericVertex& v) override;
    void SplitElements(u8*, u8*, u32) override {}
    u32 ExtractElement(u8*, u32, bool) override { return 0; }
    void ComputeAabb(CAabb& box) override;
    u32 Clone() override;
    void CacheBoundsAndFree() override;
    // Stores the layout; allocates unless sizeOnly. Answers the stride.
    virtual u32 SetLayout(u32 count, u32 format, u32 instanceFormat, bool sizeOnly);

    void SetAccessor(CVertexAccessor* accessor) { m_Accessor = accessor; }
    bool AreBoundsCached() const { return m_BoundsCached != 0; }

protected:
    bool ColoursAsBytes() const override { return false; }

private:
    void Allocate();

    u32 m_FVF;
    u32 m_InstanceFormat;
    u8* m_Data;
    u32 m_Stride;
    u32 m_Count;
    CKVector3 m_BoundsMin;
    CKVector3 m_BoundsMax;
    u8 m_BoundsCached;
    CVertexAccessor* m_Accessor;
};

} // namespace Kavu
