/*
 * Supplies in-memory render data for when no display layer factory exists, and the Make functions
 * that choose between it and the factory's. A producer copies its CPU data with CopyBufferData,
 * and Upload hands that block to the render data, which owns it until the next upload or its own
 * destruction. Sequence render data keeps its array by value and needs no such block.
 */
#include "kavu/buffer/kavu_buffer_render_data.h"

#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/renderdata/kavu_render_data_factory.h"

#include <cstring>
#include <new>

namespace Kavu
{

namespace
{
class CMemoryVertexBufferRenderData final : public CVertexBufferRenderData
{
public:
    explicit CMemoryVertexBufferRenderData(CVertexBufferBase* owner) : CVertexBufferRenderData(owner) {}
    ~CMemoryVertexBufferRenderData() override { KMemory::Free(m_Copy); }
    void Upload(void* copy, u32) override
    {
        // Ownership of copy passes in here, so the former block is freed first or it would leak. A
        // null copy just leaves the object empty.
        KMemory::Free(m_Copy);
        m_Copy = copy;
    }

private:
    void* m_Copy = nullptr;
};

class CMemoryFaceBufferRenderData final : public CFaceBufferRenderData
{
public:
    explicit CMemoryFaceBufferRenderData(CFaceBufferBase* owner) : CFaceBufferRenderData(owner) {}
    ~CMemoryFaceBufferRenderData() override { KMemory::Free(m_Copy); }
    void Upload(void* copy, u32) override
    {
        KMemory::Free(m_Copy);
        m_Copy = copy;
    }

private:
    void* m_Copy = nullptr;
};
} // namespace

u32 CVertexBufferRenderData::GetCount() const
{
    return m_Owner != nullptr ? m_Owner->GetSize() : 0;
}

u32 CFaceBufferRenderData::GetCount() const
{
    return m_Owner != nullptr ? m_Owner->GetSize() : 0;
}

void CSequenceBufferRenderData::SetSequences(const CKArray<SRenderSequence>& sequences)
{
    // Copied, not moved: the upload command still owns the array it passes in.
    m_Sequences = sequences;
}

void CSequenceBufferRenderData::Resize(u32 count)
{
    m_Sequences.ResetWithCount(count, count, count);
}

CVertexBufferRenderData* NewPortableVertexBufferRenderData(CVertexBufferBase* buffer)
{
    return new (std::nothrow) CMemoryVertexBufferRenderData(buffer);
}

CFaceBufferRenderData* NewPortableFaceBufferRenderData(CFaceBufferBase* buffer)
{
    return new (std::nothrow) CMemoryFaceBufferRenderData(buffer);
}

CVertexBufferRenderData* MakeVertexBufferRenderData(CVertexBufferBase* buffer)
{
    CRenderDataFactory* factory = CRenderDataFactory::GetInstance();
    // A null from the factory goes straight to the caller; the portable kind is used only when
    // there is no factory.
    return factory != nullptr ? factory->CreateVertexBufferRenderData(buffer)
                              : NewPortableVertexBufferRenderData(buffer);
}

CFaceBufferRenderData* MakeFaceBufferRenderData(CFaceBufferBase* buffer)
{
    CRenderDataFactory* factory = CRenderDataFactory::GetInstance();
    return factory != nullptr ? factory->CreateFaceBufferRenderData(buffer) : NewPortableFaceBufferRenderData(buffer);
}

CSequenceBufferRenderData* MakeSequenceBufferRenderData(CSequenceBufferBase* buffer)
{
    CRenderDataFactory* factory = CRenderDataFactory::GetInstance();
    return factory != nullptr ? factory->CreateSequenceBufferRenderData(buffer)
                              : new (std::nothrow) CSequenceBufferRenderData(buffer);
}

void* CopyBufferData(const void* data, u32 bytes)
{
    // An empty buffer gives null instead of a block, and the upload command carries that null on
    // to the render data.
    if (data == nullptr || bytes == 0)
    {
        return nullptr;
    }
    void* copy = KMemory::Alloc(bytes, 16);
    std::memcpy(copy, data, bytes);
    return copy;
}

} // namespace Kavu
