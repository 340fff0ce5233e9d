// Buffer uploads from the game thread and the loading thread at once, each
// through its own ring, executed by the render thread. Also run under
// ThreadSanitizer.
#include "tests/support/buffer_test_support.h"

#include "tests/support/kavu_render_recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Render data that check, on the render thread, that each upload carries
// the bytes its buffer held when it was queued.
struct SCheck
{
    std::atomic<u32> m_Uploads{0};
    std::atomic<u32> m_Bad{0};
};

// Installed as the render-data factory while it lives.
class CCheckingFactory : public CRenderDataFactory
{
public:
    explicit CCheckingFactory(SCheck& check) : m_Check(check) {}

    CVertexBufferRenderData* CreateVertexBufferRenderData(CVertexBufferBase*) override
    {
        struct CData : CVertexBufferRenderData
        {
            SCheck& m_Check;
            explicit CData(SCheck& check) : m_Check(check) {}
            void Init(u8, u8) override {}
            void Upload(void* copy, u32 bytes) override
            {
                // Every byte of an upload equals its first: the producer fills
                // the whole buffer with one value before each upload.
                const u8* b = static_cast<const u8*>(copy);
                for (u32 i = 1; i < bytes; ++i)
                {
                    if (b[i] != b[0])
                    {
                        m_Check.m_Bad.fetch_add(1);
                        break;
                    }
                }
                m_Check.m_Uploads.fetch_add(1);
                KMemory::Free(copy);
            }
            void DiscardLocalData() override {}
        };
        return new CData(m_Check);
    }

private:
    SCheck& m_Check;
};

constexpr u32 kBuffers = 8;
constexpr u32 kRounds = 50;

// Makes, fills and uploads buffers on the calling thread; they are deleted
// by the caller once the render thread has run everything.
void Produce(std::vector<std::unique_ptr<CVertexBuffer<CVertexDefault>>>& buffers)
{
    for (u32 i = 0; i < kBuffers; ++i)
    {
        buffers.emplace_back(new CVertexBuffer<CVertexDefault>);
        buffers.back()->SetSize(64);
        buffers.back()->InitRenderData();
    }
    for (u32 round = 0; round < kRounds; ++round)
    {
        for (auto& b : buffers)
        {
            std::memset(b->GetData(), int(round & 0xFF), 64 * sizeof(CVertexDefault));
            b->Upload(0);
        }
    }
}

TEST(BufferUploadThreads, GameAndLoadingThreadsUploadThroughTheirRings)
{
    SCheck check;
    CCheckingFactory factory(check);
    CRecordingRenderInterface device;
    device.StartRenderThread();
    std::vector<std::unique_ptr<CVertexBuffer<CVertexDefault>>> game, loading;
    std::thread loader(
        [&]
        {
            device.BindLoadingRing();
            Produce(loading);
            device.UnbindLoadingRing(); // returns once ring B is empty
        });
    Produce(game);
    loader.join();
    device.SyncGPU();
    // Each buffer: one upload from InitRenderData and one per round.
    EXPECT_EQ(check.m_Uploads.load(), 2 * kBuffers * (kRounds + 1));
    EXPECT_EQ(check.m_Bad.load(), 0u);
    device.StopRenderThread();
}

} // namespace
