#include "kavu/buffer/kavu_buffer_render_data.h"

#include <atomic>
#include <cstring>

namespace Kavu
{

namespace
{
// The portable layer's render data: the last upload, kept in memory.
class CMemoryVertexBufferRenderData final : public CVertexBufferRenderData
{
public:
    ~CMemoryVertexBufferRenderData() override { KMemory::Free(m_Copy); }
    void Init(u8, u8) override {}
    void Upload(void* copy, u32) override
    {
        KMemory::Free(m_Copy);
        m_Copy = copy;
    }
    void DiscardLocalData() override {}

private:
    void* m_Copy = nullptr;
};

class CMemoryFaceBufferRenderData final : public CFaceBufferRenderData
{
public:
    ~CMemoryFaceBufferRenderData() override { KMemory::Free(m_Copy); }
    void Init() override {}
    void Upload(void* copy, u32) override
    {
        KMemory::Free(m_Copy);
        m_Copy = copy;
    }
    void DiscardLocalData() override {}

private:
    void* m_Copy = nullptr;
};

CBufferRenderDataFactory g_PortableFactory;
std::atomic<CBufferRenderDataFactory*> g_Factory{nullptr};
std::atomic<MaterialRenderLookup> g_MaterialLookup{nullptr};
} // namespace

void CSequenceBufferRenderData::SetSequences(const CKArray<SRenderSequence>& sequences)
{
    m_Sequences = sequences;
}

void CSequenceBufferRenderData::Resize(u32 count)
{
    m_Sequences.ResetWithCount(count, count, count);
}

CVertexBufferRenderData* CBufferRenderDataFactory::CreateVertexBufferRenderData(CVertexBufferBase*)
{
    return new CMemoryVertexBufferRenderData;
}

CFaceBufferRenderData* CBufferRenderDataFactory::CreateFaceBufferRenderData(CFaceBufferBase*)
{
    return new CMemoryFaceBufferRenderData;
}

CSequenceBufferRenderData* CBufferRenderDataFactory::CreateSequenceBufferRenderData(CSequenceBufferBase*)
{
    return new CSequenceBufferRenderData;
}

CBufferRenderDataFactory* GetBufferRenderDataFactory()
{
    CBufferRenderDataFactory* factory = g_Factory.load(std::memory_order_acquire);
    return factory != nullptr ? factory : &g_PortableFactory;
}

CBufferRenderDataFactory* SetBufferRenderDataFactory(CBufferRenderDataFactory* factory)
{
    return g_Factory.exchange(factory, std::memory_order_acq_rel);
}

MaterialRenderLookup SetMaterialRenderLookup(MaterialRenderLookup lookup)
{
    return g_MaterialLookup.exchange(lookup, std::memory_order_acq_rel);
}

void* GetMaterialRenderObject(u32 materialKey)
{
    MaterialRenderLookup lookup = g_MaterialLookup.load(std::memory_order_acquire);
    return materialKey != 0 && lookup != nullptr ? lookup(materialKey) : nullptr;
}

void* CopyBufferData(const void* data, u32 bytes)
{
    if (data == nullptr || bytes == 0)
    {
        return nullptr;
    }
    void* copy = KMemory::Alloc(bytes, 16);
    std::memcpy(copy, data, bytes);
    return copy;
}

} // namespace Kavu
