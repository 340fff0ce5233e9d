// Buffer uploads: what each buffer kind posts to its render data, inline on
// a thread without a ring and through a command ring read by the render
// thread of the recording back end.
#include "tests/support/buffer_test_support.h"
#include "tests/support/scene_test_support.h"

#include "kavu/renderdata/kavu_render_data.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/material_test_support.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Render data that write what reaches them into a log (and, when a
// recording device is given, into its records).
struct SLog
{
    std::vector<std::string> m_Calls;
    // Overwritten by each vertex or face upload, so a test must look at it before the next upload
    // runs.
    Bytes m_LastCopy;
    // Stays null in the inline tests. When set, it has to outlive the log's last call, because Add
    // forwards each line to it.
    CRecordingRenderInterface* m_Device = nullptr;
    void Add(const std::string& text)
    {
        m_Calls.push_back(text);
        if (m_Device != nullptr)
            m_Device->Record(text);
    }
    // Takes ownership of the copy and frees it, as the real receiver of an upload must. The bytes
    // kept are counted by the buffer's full size and not by the upload's byte count: after
    // Upload(3) on ten 44-byte vertices the count is 132, yet 440 bytes are read. The copy
    // therefore has to span the whole buffer. A null copy leaves m_LastCopy empty.
    void Take(void* copy, u32 bytes, u32 copied)
    {
        m_LastCopy.assign(static_cast<u8*>(copy), static_cast<u8*>(copy) + (copy != nullptr ? copied : 0));
        KMemory::Free(copy);
        (void)bytes;
    }
};

// Installed as the render-data factory while it lives.
class CLoggingFactory : public CRenderDataFactory
{
public:
    explicit CLoggingFactory(SLog& log) : m_Log(log) {}

    CVertexBufferRenderData* CreateVertexBufferRenderData(CVertexBufferBase* buffer) override
    {
        struct CData : CVertexBufferRenderData
        {
            SLog& m_Log;
            // Read when the upload runs, not when it is queued, so the buffer must still exist and
            // keep its size until its commands have been executed.
            CVertexBufferBase* m_Buffer;
            CData(SLog& log, CVertexBufferBase* buffer) : m_Log(log), m_Buffer(buffer) {}
            void Init(u8 a, u8 b) override
            {
                m_Log.Add("VertexInit(" + std::to_string(a) + "," + std::to_string(b) + ")");
            }
            void Upload(void* copy, u32 bytes) override
            {
                m_Log.Add(std::string("VertexUpload(") + (copy ? "copy," : "null,") + std::to_string(bytes) + ")");
                m_Log.Take(copy, bytes, m_Buffer->GetSize() * m_Buffer->GetElementSize());
            }
            void DiscardLocalData() override { m_Log.Add("VertexDiscard"); }
        };
        return new CData(m_Log, buffer);
    }
    CFaceBufferRenderData* CreateFaceBufferRenderData(CFaceBufferBase* buffer) override
    {
        struct CData : CFaceBufferRenderData
        {
            SLog& m_Log;
            CFaceBufferBase* m_Buffer;
            CData(SLog& log, CFaceBufferBase* buffer) : m_Log(log), m_Buffer(buffer) {}
            void Init() override { m_Log.Add("FaceInit"); }
            void Upload(void* copy, u32 bytes) override
            {
                m_Log.Add("FaceUpload(" + std::to_string(bytes) + ")");
                m_Log.Take(copy, bytes, m_Buffer->GetSize() * m_Buffer->GetElementSize());
            }
            void DiscardLocalData() override { m_Log.Add("FaceDiscard"); }
        };
        return new CData(m_Log, buffer);
    }
    CSequenceBufferRenderData* CreateSequenceBufferRenderData(CSequenceBufferBase*) override
    {
        struct CData : CSequenceBufferRenderData
        {
            SLog& m_Log;
            explicit CData(SLog& log) : m_Log(log) {}
            void SetSequences(const CKArray<SRenderSequence>& s) override
            {
                m_Log.Add("Sequences(" + std::to_string(s.GetCount()) + ")");
                // The base class keeps the array that GetSequences returns, which the face and
                // sequence test inspects afterwards. Logging alone would leave nothing to inspect.
                CSequenceBufferRenderData::SetSequences(s);
            }
        };
        return new CData(m_Log);
    }

private:
    SLog& m_Log;
};

using Calls = std::vector<std::string>;

TEST(BufferUpload, VertexBuffersInitOnceAndCopyEverything)
{
    SLog log;
    CLoggingFactory factory(log);
    CVertexBuffer<CVertexDefault> buffer;
    FillBuffer(&buffer, 10, 1);
    // Shows up as the second argument of VertexInit. The buffers that set no hint log 0 there.
    buffer.SetSecondRenderHint(3);
    buffer.DiscardLocalData(); // before the render data: pending
    EXPECT_TRUE(buffer.IsDiscardPending());
    buffer.InitRenderData();
    // The second call must add nothing to the log. The pending discard comes out between the init
    // and the first upload, and that upload carries all 10 vertices of 44 bytes, hence 440.
    buffer.InitRenderData();
    EXPECT_EQ(log.m_Calls, (Calls{"VertexInit(1,3)", "VertexDiscard", "VertexUpload(copy,440)"}));
    log.m_Calls.clear();
    // Three vertices of 44 bytes are announced as 132.
    buffer.Upload(3);
    buffer.Upload(25); // more than the buffer holds: cut to its size
    EXPECT_EQ(log.m_Calls, (Calls{"VertexUpload(copy,132)", "VertexUpload(copy,440)"}));
    ASSERT_EQ(log.m_LastCopy.size(), 440u);
    EXPECT_EQ(log.m_LastCopy, Bytes(buffer.GetData(), buffer.GetData() + 440));
    log.m_Calls.clear();
    buffer.DiscardLocalData();
    EXPECT_EQ(log.m_Calls, (Calls{"VertexDiscard"}));
    EXPECT_NE(buffer.GetData(), nullptr); // the CPU copy stays

    // Without CPU data: a null copy with the computed byte count.
    CVertexBufferFlexible flexible;
    flexible.SetLayout(4, 0x1 | 0x4, 0, true);
    log.m_Calls.clear();
    flexible.InitRenderData();
    EXPECT_EQ(log.m_Calls, (Calls{"VertexInit(1,0)", "VertexUpload(null,64)"}));
}

TEST(BufferUpload, FaceAndSequenceBuffers)
{
    SLog log;
    CLoggingFactory factory(log);
    CFaceBuffer faces;
    FillBuffer(&faces, 4, 2);
    faces.InitRenderData();
    // A face takes 6 bytes, so a request for 9 is cut to the 4 faces present, 24 bytes, and the
    // next request for 1 announces 6. The last copy still measures 24 because the log reads it at
    // the buffer's full size.
    faces.Upload(9);
    faces.Upload(1);
    faces.DiscardLocalData();
    EXPECT_EQ(log.m_Calls, (Calls{"FaceInit", "FaceUpload(24)", "FaceUpload(24)", "FaceUpload(6)", "FaceDiscard"}));
    EXPECT_EQ(log.m_LastCopy.size(), 24u);

    // Material keys become the materials' render data (null for key 0).
    CTableMaterialSource materials;
    CTableMaterial& material = materials.Add("wall", "", false);
    // The render data must exist before the sequences are uploaded, since the upload turns each
    // key into a pointer to them.
    material.MakeRenderData();
    const u32 key = material.GetKey();
    CSequenceBuffer sequences;
    sequences.SetSize(3);
    // The fields are strip first, list first, strip count, list count and material key. The
    // different values let the checks below notice swapped fields.
    sequences.GetSequences()[0] = CMeshSequence{0, 0, 0, 2, 0};
    sequences.GetSequences()[1] = CMeshSequence{0, 6, 0, 1, key};
    sequences.GetSequences()[2] = CMeshSequence{3, 9, 4, 1, key};
    log.m_Calls.clear();
    sequences.InitRenderData();
    sequences.InitRenderData();
    sequences.Upload(2);
    // Cut to the 3 sequences present. It also has to be the last upload, because the one before
    // passed on only two and the checks below read the third.
    sequences.Upload(50);
    EXPECT_EQ(log.m_Calls, (Calls{"Sequences(3)", "Sequences(2)", "Sequences(3)"}));
    const CKArray<SRenderSequence>& seen = sequences.GetRenderData()->GetSequences();
    ASSERT_EQ(seen.GetCount(), 3u);
    EXPECT_EQ(seen[0].m_Material, nullptr);
    EXPECT_EQ(seen[1].m_Material, material.GetRenderData());
    // Without this the comparison above would also pass if both pointers were null.
    EXPECT_NE(seen[1].m_Material, nullptr);
    EXPECT_EQ(seen[1].m_ListFirst, 6u);
    EXPECT_EQ(seen[2].m_StripFirst, 3u);
    EXPECT_EQ(seen[2].m_StripCount, 4u);
}

TEST(BufferUpload, CommandsWaitInTheRingUntilTheReaderRunsThem)
{
    SLog log;
    CLoggingFactory factory(log);
    CKRingBuffer ring;
    // From here on the calls on this thread queue commands in the ring, so the log has to stay
    // empty until the ring is read.
    SetThreadRenderRing(&ring);
    CVertexBuffer<CVertex2D> buffer;
    FillBuffer(&buffer, 2, 3);
    buffer.InitRenderData();
    CFaceBuffer faces;
    FillBuffer(&faces, 1, 0);
    faces.InitRenderData();
    CSequenceBuffer sequences;
    sequences.SetSize(1);
    sequences.InitRenderData();
    // The producer may change its data at once: the queued copy is its own.
    std::memset(buffer.GetData(), 0xEE, 48);
    EXPECT_TRUE(log.m_Calls.empty());
    // The ring is a local object, so the thread must stop using it before the test returns. From
    // here this thread acts as the reader.
    SetThreadRenderRing(nullptr);
    // Exactly two commands are run, the vertex init and the vertex upload. Running further would
    // let the face upload replace m_LastCopy before its bytes are checked.
    ASSERT_TRUE(ExecuteNextRenderCommand(ring));
    ASSERT_TRUE(ExecuteNextRenderCommand(ring));
    ASSERT_EQ(log.m_LastCopy.size(), 48u);
    EXPECT_NE(log.m_LastCopy[0], 0xEE);
    // What remains is the face init, the face upload and the sequences, in the order they were
    // queued.
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 3u);
    EXPECT_EQ(log.m_Calls,
              (Calls{"VertexInit(1,0)", "VertexUpload(copy,48)", "FaceInit", "FaceUpload(6)", "Sequences(1)"}));
}

TEST(BufferUpload, ReachesTheRecordingDeviceThroughTheRenderThread)
{
    CRecordingRenderInterface device;
    SLog log;
    // Routes the calls into the device's records, which are read after SyncGPU. The render thread
    // writes the log itself, so the test does not read it while that thread runs.
    log.m_Device = &device;
    CLoggingFactory factory(log);
    CFactoryScope classes;
    CHardwareBufferManager manager;
    device.StartRenderThread();
    u32 handle = manager.CreateBuffer(0x37, 5);
    CHardwareBufferBase* buffer = manager.GetBuffer(handle);
    // Uploads all 5 vertices, 5 * 44 = 220 bytes. The explicit upload of 2 then gives 88.
    buffer->InitRenderData();
    buffer->Upload(2);
    // The last release hands the buffer to the render thread's deferred
    // delete.
    buffer->Release();
    // The handle is gone at once on this thread, even though the object itself is deleted later.
    EXPECT_EQ(manager.GetBuffer(handle), nullptr);
    // Waits until the queued commands have run. Without it the records could be read before the
    // uploads reach them.
    device.SyncGPU();
    EXPECT_EQ(device.GetRecords("Vertex"),
              (Calls{"VertexInit(1,0)", "VertexUpload(copy,220)", "VertexUpload(copy,88)"}));
    device.StopRenderThread();
    // Comes after the render thread has stopped, and must leave no deferred delete behind.
    device.FlushGPU(true);
    EXPECT_EQ(device.GetPendingFreeCount(), 0u);
}

} // namespace
