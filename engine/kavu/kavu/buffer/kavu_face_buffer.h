// Face buffers (the index buffers: three 16-bit vertex indices per face) and
// sequence buffers (the draw sequences of a mesh: index ranges with their
// material). Both are hardware buffers with the raw form u32 count, then the
// elements as they lie in memory; their element-wise forms write every u16
// and u32 in the stream's byte order.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/buffer/kavu_buffer_render_data.h"
#include "kavu/buffer/kavu_hardware_buffer.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_FACE_BUFFER = 'KFBU',
    CLASS_TAG_SEQUENCE_BUFFER = 'KSEQ',
};

enum EIndexFormat : u32
{
    INDEX_FORMAT_NONE = 0,
    INDEX_FORMAT_16 = 1,
    INDEX_FORMAT_32 = 2,
};

struct CFace16
{
    u16 m_Index[3];
};
static_assert(sizeof(CFace16) == 6, "three u16");

// Word 1 and 0 count 16-bit indices (three per face), words 2 and 3
// triangles; word 4 is the material's resource key.
struct CMeshSequence
{
    u32 m_StripFirst;
    u32 m_ListFirst;
    u32 m_StripCount;
    u32 m_ListCount;
    u32 m_MaterialKey;
};
static_assert(sizeof(CMeshSequence) == 20, "five u32");

class CFaceBufferBase : public CHardwareBufferBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_FACE_BUFFER_BASE;

    CFaceBufferBase() : m_RenderData(nullptr), m_DiscardPending(0) {}
    ~CFaceBufferBase() override;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CHardwareBufferBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CFaceBufferBase"; }
    void InitRenderData() override;
    void Upload(u32 count) override;
    virtual EIndexFormat GetIndexFormat() const;
    virtual void DiscardLocalData();

    bool IsDiscardPending() const { return m_DiscardPending != 0; }
    CFaceBufferRenderData* GetRenderData() const { return m_RenderData; }

protected:
    CFaceBufferRenderData* m_RenderData;
    u8 m_DiscardPending;
};

class CFaceBuffer final : public CFaceBufferBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_FACE_BUFFER;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CFaceBufferBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CFaceBuffer"; }
    void SetSize(u32 count) override { m_Faces.AllocateZeroed(count); }
    u32 GetSize() const override { return m_Faces.GetCount(); }
    u32 GetElementSize() const override { return u32(sizeof(CFace16)); }
    u8* GetData() override { return reinterpret_cast<u8*>(m_Faces.GetData()); }
    void FreeLocalData() override { m_Faces.Free(); }
    bool WriteElements(CKStream* stream) override;
    bool ReadElements(CKStream* stream) override;
    CFace16* GetFaces() { return m_Faces.GetData(); }

private:
    CKArray<CFace16> m_Faces;
};

class CSequenceBufferBase : public CHardwareBufferBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_SEQUENCE_BUFFER;

    CSequenceBufferBase() : m_RenderData(nullptr) {}
    ~CSequenceBufferBase() override;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CHardwareBufferBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CSequenceBufferBase"; }
    void InitRenderData() override;
    // The render-side copy of count sequences (materials resolved).
    void Upload(u32 count) override;
    // A copy of the CPU data, owned by the caller (KMemory::Free).
    virtual void* CopyLocalData();

    CSequenceBufferRenderData* GetRenderData() const { return m_RenderData; }

protected:
    CSequenceBufferRenderData* m_RenderData;
};

class CSequenceBuffer final : public CSequenceBufferBase
{
public:
    void SetSize(u32 count) override { m_Sequences.AllocateZeroed(count); }
    u32 GetSize() const override { return m_Sequences.GetCount(); }
    u32 GetElementSize() const override { return u32(sizeof(CMeshSequence)); }
    u8* GetData() override { return reinterpret_cast<u8*>(m_Sequences.GetData()); }
    void FreeLocalData() override { m_Sequences.Free(); }
    bool WriteElements(CKStream* stream) override;
    bool ReadElements(CKStream* stream) override;
    CMeshSequence* GetSequences() { return m_Sequences.GetData(); }

private:
    CKArray<CMeshSequence> m_Sequences;
};

} // namespace Kavu
