// The render-thread side of the hardware buffers: the render data a buffer
// creates through the render-data factory, and the render commands that
// carry its initialisation, uploads and discards to the render thread.
//
// Every command carries its own copy of what it needs, so the producer may
// change or free its CPU data as soon as the call returns. A copy handed to
// an upload belongs to the render data from then on (freed with
// KMemory::Free).
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/memory/jx_memory.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/renderdata/kavu_render_data_base.h"

namespace Kavu
{

class CVertexBufferBase;
class CFaceBufferBase;
class CSequenceBufferBase;

class CMaterialRenderData;

class CVertexBufferRenderData : public CRenderData
{
public:
    explicit CVertexBufferRenderData(CVertexBufferBase* owner = nullptr) : m_Owner(owner) {}
    // Stores the hints (the device layer creates its objects too).
    virtual void Init(u8 firstHint, u8 secondHint)
    {
        m_FirstHint = firstHint;
        m_SecondHint = secondHint;
    }
    // Takes copy (may be null): at most the buffer's bytes are used.
    virtual void Upload(void* copy, u32 bytes) = 0;
    virtual void DiscardLocalData() {}
    // Rewritten vertices of a deforming geometry are on the device.
    virtual void ApplyDeformation() {}
    virtual void BindAsStream0() {}
    virtual void BindAsStream1() {}
    // The whole buffer for writing (null when there is none), then Unlock.
    virtual void* Lock() { return nullptr; }
    virtual void Unlock() {}
    // Vertices of the owner (0 without one).
    virtual u32 GetCount() const;

    CVertexBufferBase* GetOwner() const { return m_Owner; }
    u8 GetFirstHint() const { return m_FirstHint; }
    u8 GetSecondHint() const { return m_SecondHint; }

protected:
    CVertexBufferBase* m_Owner;
    u8 m_FirstHint = 1;
    u8 m_SecondHint = 0;
};

class CFaceBufferRenderData : public CRenderData
{
public:
    explicit CFaceBufferRenderData(CFaceBufferBase* owner = nullptr) : m_Owner(owner) {}
    virtual void Init() {}
    virtual void Upload(void* copy, u32 bytes) = 0;
    virtual void DiscardLocalData() {}
    // The faces become the device's current indices.
    virtual void SetIndices() {}
    virtual u32 GetCount() const;

    CFaceBufferBase* GetOwner() const { return m_Owner; }

protected:
    CFaceBufferBase* m_Owner;
};

// One draw sequence as the render thread draws it: the index ranges of the
// buffer's sequence and the material's render data.
struct SRenderSequence
{
    u32 m_StripFirst;
    u32 m_ListFirst;
    u32 m_StripCount;
    u32 m_ListCount;
    CMaterialRenderData* m_Material;
};

class CSequenceBufferRenderData : public CRenderData
{
public:
    explicit CSequenceBufferRenderData(CSequenceBufferBase* owner = nullptr) : m_Owner(owner) {}
    // Copies every sequence of the array.
    virtual void SetSequences(const CKArray<SRenderSequence>& sequences);
    // As many sequences as count.
    virtual void Resize(u32 count);
    const CKArray<SRenderSequence>& GetSequences() const { return m_Sequences; }
    CSequenceBufferBase* GetOwner() const { return m_Owner; }

protected:
    CSequenceBufferBase* m_Owner;
    CKArray<SRenderSequence> m_Sequences;
};

// The portable layer's render data: the last upload kept in memory.
CVertexBufferRenderData* NewPortableVertexBufferRenderData(CVertexBufferBase* buffer);
CFaceBufferRenderData* NewPortableFaceBufferRenderData(CFaceBufferBase* buffer);

// The render data of the active display layer's factory, the portable ones
// without a factory. Null when allocation fails.
CVertexBufferRenderData* MakeVertexBufferRenderData(CVertexBufferBase* buffer);
CFaceBufferRenderData* MakeFaceBufferRenderData(CFaceBufferBase* buffer);
CSequenceBufferRenderData* MakeSequenceBufferRenderData(CSequenceBufferBase* buffer);

// A block of bytes copied from data (null for no data), 16-byte aligned,
// from the calling thread's allocator.
void* CopyBufferData(const void* data, u32 bytes);

// ---- commands ------------------------------------------------------------------

class CVertexBufferRenderCommandInit final : public CRenderCommand
{
public:
    CVertexBufferRenderCommandInit(CVertexBufferRenderData* data, u8 firstHint, u8 secondHint)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data), m_FirstHint(firstHint), m_SecondHint(secondHint)
    {
    }
    void Execute() override { m_Data->Init(m_FirstHint, m_SecondHint); }
    const char* GetName() const override { return "CVertexBufferRenderCommandInit"; }

private:
    CVertexBufferRenderData* m_Data;
    u8 m_FirstHint;
    u8 m_SecondHint;
};

class CVertexBufferRenderCommandUpload final : public CRenderCommand
{
public:
    CVertexBufferRenderCommandUpload(CVertexBufferRenderData* data, void* copy, u32 bytes)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data), m_Copy(copy), m_Bytes(bytes)
    {
    }
    void Execute() override
    {
        m_Data->Upload(m_Copy, m_Bytes);
        m_Copy = nullptr;
    }
    // A copy that never reached the render data.
    ~CVertexBufferRenderCommandUpload() override { KMemory::Free(m_Copy); }
    const char* GetName() const override { return "CVertexBufferRenderCommandUpload"; }

private:
    CVertexBufferRenderData* m_Data;
    void* m_Copy;
    u32 m_Bytes;
};

class CVertexBufferRenderCommandDiscardLocalData final : public CRenderCommand
{
public:
    explicit CVertexBufferRenderCommandDiscardLocalData(CVertexBufferRenderData* data)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data)
    {
    }
    void Execute() override { m_Data->DiscardLocalData(); }
    const char* GetName() const override { return "CVertexBufferRenderCommandDiscardLocalData"; }

private:
    CVertexBufferRenderData* m_Data;
};

class CFaceBufferRenderCommandInit final : public CRenderCommand
{
public:
    explicit CFaceBufferRenderCommandInit(CFaceBufferRenderData* data)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data)
    {
    }
    void Execute() override { m_Data->Init(); }
    const char* GetName() const override { return "CFaceBufferRenderCommandInit"; }

private:
    CFaceBufferRenderData* m_Data;
};

class CFaceBufferRenderCommandUpload final : public CRenderCommand
{
public:
    CFaceBufferRenderCommandUpload(CFaceBufferRenderData* data, void* copy, u32 bytes)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data), m_Copy(copy), m_Bytes(bytes)
    {
    }
    void Execute() override
    {
        m_Data->Upload(m_Copy, m_Bytes);
        m_Copy = nullptr;
    }
    // A copy that never reached the render data.
    ~CFaceBufferRenderCommandUpload() override { KMemory::Free(m_Copy); }
    const char* GetName() const override { return "CFaceBufferRenderCommandUpload"; }

private:
    CFaceBufferRenderData* m_Data;
    void* m_Copy;
    u32 m_Bytes;
};

class CFaceBufferRenderCommandDiscardLocalData final : public CRenderCommand
{
public:
    explicit CFaceBufferRenderCommandDiscardLocalData(CFaceBufferRenderData* data)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data)
    {
    }
    void Execute() override { m_Data->DiscardLocalData(); }
    const char* GetName() const override { return "CFaceBufferRenderCommandDiscardLocalData"; }

private:
    CFaceBufferRenderData* m_Data;
};

class CSequenceRenderCommandUpload final : public CRenderCommand
{
public:
    // Takes the array's contents.
    CSequenceRenderCommandUpload(CSequenceBufferRenderData* data, u32 bytes, CKArray<SRenderSequence>&& sequences)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data), m_Bytes(bytes), m_Sequences(std::move(sequences))
    {
    }
    CSequenceRenderCommandUpload(CSequenceRenderCommandUpload&& other) noexcept
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(other.m_Data), m_Bytes(other.m_Bytes),
          m_Sequences(std::move(other.m_Sequences))
    {
    }
    void Execute() override { m_Data->SetSequences(m_Sequences); }
    const char* GetName() const override { return "CSequenceRenderCommandUpload"; }

private:
    CSequenceBufferRenderData* m_Data;
    u32 m_Bytes;
    CKArray<SRenderSequence> m_Sequences;
};

} // namespace Kavu
