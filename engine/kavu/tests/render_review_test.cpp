// Review cases on one thread: a ring whose reader has gone runs its queue on
// the writer, in order; a texture descriptor queued for deletion without
// naming it as one still cancels its streaming load.
#include "kavu/kavu_render_command.h"
#include "kavu/kavu_render_interface.h"
#include "tests/support/kavu_render_recording.h"
#include "kavu/kavu_render_ring.h"

#include "jx_core/jx_file_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kavu;

namespace
{

std::vector<u32>* g_Order = nullptr;

class COrderCommand final : public CRenderCommand
{
public:
    // A command with a child pushes it into the same ring when it runs.
    COrderCommand(u32 id, CKRingBuffer* ring, u32 child)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Id(id), m_Ring(ring), m_Child(child)
    {
    }
    void Execute() override
    {
        g_Order->push_back(m_Id);
        if (m_Child != 0)
        {
            PushRenderCommand<COrderCommand>(*m_Ring, m_Child, nullptr, 0u);
        }
    }
    const char* GetName() const override { return "COrderCommand"; }

private:
    u32 m_Id;
    CKRingBuffer* m_Ring;
    u32 m_Child;
    u8 m_Padding[32] = {};
};

} // namespace

TEST(RenderRingReader, WriterRunsTheQueueItselfOnceTheReaderHasGone)
{
    std::vector<u32> order;
    g_Order = &order;
    CKRingBuffer ring(256, 16); // four commands of 64 bytes
    static_assert(sizeof(COrderCommand) == 64, "fixture size");
    PushRenderCommand<COrderCommand>(ring, 1u, nullptr, 0u);
    PushRenderCommand<COrderCommand>(ring, 2u, &ring, 20u);
    PushRenderCommand<COrderCommand>(ring, 3u, nullptr, 0u);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(ring.GetReader(), u32(CKRingBuffer::READER_THREAD));

    ring.DetachReader();
    u8* start = reinterpret_cast<u8*>(1);
    EXPECT_EQ(ring.Reserve(16, &start), 0u); // never waits for room nobody makes
    EXPECT_EQ(start, nullptr);
    // The queue first, in order; a command pushed by a queued one runs at once.
    PushRenderCommand<COrderCommand>(ring, 4u, nullptr, 0u);
    EXPECT_EQ(order, (std::vector<u32>{1, 2, 20, 3, 4}));
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.GetReader(), u32(CKRingBuffer::READER_NONE));

    // A reader thread that comes back gets the ring again: commands queue.
    ring.AttachReader();
    EXPECT_TRUE(ring.HasReaderThread());
    PushRenderCommand<COrderCommand>(ring, 5u, nullptr, 0u);
    EXPECT_EQ(order.size(), 5u);
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 1u);
    EXPECT_EQ(order.back(), 5u);
    g_Order = nullptr;
}

namespace
{

struct SDescriptor
{
    bool m_InList = false;
};
CTextureDescriptor* AsDescriptor(SDescriptor* d) { return reinterpret_cast<CTextureDescriptor*>(d); }

class CTextureObject
{
public:
    explicit CTextureObject(bool* deleted) : m_Deleted(deleted) {}
    virtual ~CTextureObject() { *m_Deleted = true; }

private:
    bool* m_Deleted;
};

class CAsyncFile : public CKMemoryFile
{
public:
    explicit CAsyncFile(u32* closed) : m_Closed(closed) {}
    ~CAsyncFile() override { ++*m_Closed; }
    u32 GetAsyncState() override { return eAsyncStateBusy; }

private:
    u32* m_Closed;
};

// The texture code's side: it knows which object is the descriptor.
class CDescriptorHost : public CRenderHost
{
public:
    bool IsTextureStreamingOn() override { return true; }
    CTextureDescriptor* GetTextureDescriptor(CTexture*) override { return AsDescriptor(&m_Descriptor); }
    bool IsInAsyncLoadList(CTextureDescriptor* d) override
    {
        return reinterpret_cast<SDescriptor*>(d)->m_InList;
    }
    void SetInAsyncLoadList(CTextureDescriptor* d, bool on) override { reinterpret_cast<SDescriptor*>(d)->m_InList = on; }
    CTextureDescriptor* AsTextureDescriptor(void* object) override
    {
        return object == m_Object ? AsDescriptor(&m_Descriptor) : nullptr;
    }
    bool LoadTextureFromStream(CTexture*, CKFile*, const char*, u32, u32) override
    {
        ++m_Decoded;
        return true;
    }
    CKFile* OpenTextureFile(const char* path, u32 flags) override
    {
        CAsyncFile* file = new CAsyncFile(&m_Closed);
        file->OpenMemory(m_Bytes, sizeof(m_Bytes), sizeof(m_Bytes), eRead, flags, path);
        return file;
    }

    void* m_Object = nullptr;
    SDescriptor m_Descriptor;
    u32 m_Closed = 0;
    u32 m_Decoded = 0;
    u8 m_Bytes[4] = {};
};

} // namespace

TEST(RenderDeferredDeletionReview, DescriptorKnownByItsKindCancelsItsStreamingLoad)
{
    CRecordingRenderInterface ri;
    CDescriptorHost host;
    ri.SetHost(&host);
    ri.m_DisplayFlags = DISPLAY_FLAG_ASYNC_TEXTURES;
    bool deleted = false;
    CTextureObject* object = new CTextureObject(&deleted);
    host.m_Object = object;
    CTexture texture;
    ri.m_PendingTexturesCount.fetch_add(1);
    ri.QueueTextureLoad("textures/a.png", &texture, 0, 0);
    ri.StreamTextures(); // its file is being read
    ASSERT_TRUE(host.m_Descriptor.m_InList);

    ri.BeginFrame();
    // Queued as any engine object: the render core finds the descriptor.
    QueueDeferredDelete(object);
    EXPECT_FALSE(host.m_Descriptor.m_InList);
    EXPECT_EQ(host.m_Closed, 1u);
    EXPECT_EQ(ri.GetAsyncTextureCount(), 0u);
    EXPECT_EQ(ri.m_PendingTexturesCount.load(), 0);
    ri.StreamTextures();
    EXPECT_EQ(host.m_Decoded, 0u); // never decoded into a dying texture
    EXPECT_FALSE(deleted);         // the object itself still dies two frames late
    ri.FlushGPU(true);
    EXPECT_TRUE(deleted);
}
