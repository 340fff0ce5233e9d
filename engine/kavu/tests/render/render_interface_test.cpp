// The render interface on one thread (no render thread: everything runs
// inline) through the recording back end: state reset and cache, 2-D entry,
// render-to-texture, frame begin and end with HDR, frame pacing on an
// injected clock, deferred deletion, texture streaming, the error check and
// the fatal paths.
#include "kavu/render/kavu_render_frame.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/render/kavu_render_ring.h"
#include "kavu/render/kavu_render_thread.h"
#include "tests/support/kavu_render_recording.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;
using Records = std::vector<std::string>;

namespace
{

// ---- injected clock: 10 MHz, moved by the tests and by commands ------------
std::atomic<s64> g_RenderNow{1};
// The clock does not advance by itself, so elapsed times in these tests are exact and do not
// depend on the speed of the machine.
s64 RenderTestTicks()
{
    return g_RenderNow.load();
}
// Ten million ticks a second divided by 1000 milliseconds.
constexpr s64 TICKS_PER_MS = 10000;

class ClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is global and earlier tests have moved it, so each test starts again at 1000
        // ms.
        g_RenderNow = 1000 * TICKS_PER_MS;
        ASSERT_TRUE(KSystem::SetTickSource(&RenderTestTicks, 10000000));
    }
    // Takes the injected source out again, since later tests would otherwise run on a clock that
    // stands still.
    void TearDown() override { KSystem::SetTickSource(nullptr, 0); }
};

// A loading-ring command that takes one millisecond of the clock.
class CTimedCommand final : public CRenderCommand
{
public:
    // The counter belongs to the caller and must stay alive until the command has run or the ring
    // has been emptied.
    explicit CTimedCommand(u32* counter) : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Counter(counter) {}
    void Execute() override
    {
        ++*m_Counter;
        // Running the command is what makes time pass, so the number of commands run equals the
        // milliseconds spent on them.
        g_RenderNow += TICKS_PER_MS;
    }
    const char* GetName() const override { return "CTimedCommand"; }

private:
    u32* m_Counter;
};

} // namespace

TEST(RenderInterface, InitialStateAndBaseAnswers)
{
    CRecordingRenderInterface ri;
    // Constructing the interface makes it the global instance and makes the constructing thread
    // the update thread. Later tests rely on both.
    EXPECT_EQ(CRenderInterface::GetInstance(), &ri);
    EXPECT_EQ(GetUpdateThreadId(), KSystem::CThread::GetCurrentThreadId());
    EXPECT_EQ(ri.m_BlendingMode, 1);
    EXPECT_EQ(ri.m_CullingMode, 1);
    EXPECT_EQ(ri.m_FillMode, -1);
    EXPECT_EQ(ri.m_FilteringMode[15], -1);
    EXPECT_TRUE(ri.m_VSync);
    EXPECT_EQ(ri.m_SwapInterval, 2u);
    EXPECT_EQ(ri.m_ClearColour, 0xFF000000u);
    EXPECT_TRUE(ri.m_CurrentViewport == SViewport::Default());
    EXPECT_EQ(ri.GetRenderRing().GetCapacity(), 0x40000u);
    EXPECT_EQ(ri.GetLoadingRing().GetCapacity(), 0x40000u);
    // The base class knows no device codes: success, a small code and a large negative one get the
    // same text and the category -1.
    for (s32 code : {0, 1, -2005530516})
    {
        EXPECT_STREQ(ri.DeviceErrorToText(code), "DeviceErrorToText() not implemented on this platform");
        EXPECT_EQ(ri.GetErrorCategory(code), -1);
    }
    CTextureHandle* hdr = ri.GetHDRTexture();
    ASSERT_NE(hdr, nullptr);
    // The HDR handle exists from the start but holds no texture yet, and the depth buffer query
    // answers with the same handle.
    EXPECT_EQ(hdr->GetTexture(), nullptr);
    EXPECT_EQ(ri.GetZBufferTexture(), hdr);
    ri.FlashInit(hdr);
    EXPECT_NE(ri.m_Vertices2D, nullptr);
}

TEST(RenderInterface, ResetRenderStatesSetsCacheAndAppliesInOrder)
{
    CRecordingRenderInterface ri;
    // Both flags are set against their reset values, so that the checks below prove they were
    // really cleared.
    ri.m_InverseCulling = true;
    ri.m_StencilEnabled = true;
    ri.ResetRenderStates();
    const Records records = ri.GetRecords();
    // One record for the call itself, two for each of 16 samplers, then seven single states.
    ASSERT_EQ(records.size(), 1u + 32u + 7u);
    // Clamping and filtering alternate, so sampler s has its records at 1 + 2s and 2 + 2s. Sampler
    // 15 filters at index 32, the last one before the single states.
    EXPECT_EQ(records[1], "SetClampingMode(0,0)");
    EXPECT_EQ(records[2], "SetFilteringMode(3,0)");
    EXPECT_EQ(records[32], "SetFilteringMode(3,15)");
    const Records tail(records.end() - 7, records.end());
    const Records expected = {"SetFillMode(2)",   "SetCullingMode(2)", "SetBlendingMode(1)", "SetDepthTest(0)",
                              "SetDepthWrite(1)", "SetDepthBias(0)",   "SetStencilEnable(0)"};
    EXPECT_EQ(tail, expected);
    EXPECT_FALSE(ri.m_InverseCulling);
    EXPECT_FALSE(ri.m_StencilEnabled);
    EXPECT_TRUE(ri.m_DepthWrite);
    // The cached values must match what was sent to the back end, because later calls compare
    // against this cache to skip changes.
    EXPECT_EQ(ri.m_CullingMode, 2);
    EXPECT_EQ(ri.m_FilteringMode[7], 3);
    EXPECT_EQ(ri.m_ClampingMode[7], 0);
}

TEST(RenderInterface, Entering2DChangesOnlyWhatDiffers)
{
    CRecordingRenderInterface ri;
    ri.ResetRenderStates();
    ri.ClearRecords();
    ri.Enter2D();
    EXPECT_TRUE(ri.IsIn2D());
    // After the reset, depth writes are on, culling is 2 and filtering is 3, so these three
    // change. Blending 1 and the disabled depth test already fit and leave no record.
    const Records first = {"SetDepthWrite(0)", "SetCullingMode(1)", "SetFilteringMode(1,0)", "Begin2D"};
    EXPECT_EQ(ri.GetRecords(), first);
    ri.Leave2D();
    EXPECT_FALSE(ri.IsIn2D());
    ri.ClearRecords();

    // Everything is in 2-D state already; a blending mode holding bit 1
    // counts as set.
    ri.m_BlendingMode = 3;
    // With this switch off the 2-D state asks for filtering mode 3, so the cache is set to 3 to
    // match. Depth writes and culling still hold their values from the first entry, as leaving 2-D
    // does not restore them.
    ri.m_NoFilteringIn2D = false;
    ri.m_FilteringMode[0] = 3;
    ri.Enter2D();
    EXPECT_EQ(ri.GetRecords(), Records{"Begin2D"});
    ri.Leave2D();
    ri.ClearRecords();

    // 4 does not contain bit 1, so the blending mode has to be set this time. The depth test is
    // switched on to force the second change.
    ri.m_BlendingMode = 4;
    ri.m_DepthTest = true;
    ri.Enter2D();
    const Records third = {"SetDepthTest(0)", "SetBlendingMode(1)", "Begin2D"};
    EXPECT_EQ(ri.GetRecords(), third);
}

TEST(RenderInterface, RenderToTextureRestoresThePreviousViewport)
{
    CRecordingRenderInterface ri;
    // Every field differs from what the target will set, so a field that is not restored shows up
    // in the comparison.
    ri.m_CurrentViewport = SViewport{10, 20, 300, 200, 0.25f, 0.75f, 1.5f};
    const SViewport before = ri.m_CurrentViewport;
    CTexture target;
    target.SetSize(256, 128);
    CTextureHandle handle(&target);
    ri.BeginRenderToTexture(&handle, true);
    EXPECT_EQ(ri.m_CurrentRenderTexture, &handle);
    // The viewport covers the whole target, and its last value is the width divided by the height,
    // 256 / 128 = 2.
    EXPECT_TRUE((ri.m_CurrentViewport == SViewport{0, 0, 256, 128, 0.0f, 1.0f, 2.0f}));
    ri.EndRenderToTexture(false);
    // Compares the complete viewport, including the depth range and the aspect that the records do
    // not show.
    EXPECT_TRUE(ri.m_CurrentViewport == before);
    EXPECT_EQ(ri.m_CurrentRenderTexture, nullptr);
    const Records expected = {"BeginRenderToTexture(1)", "ApplyViewport(0,0,256,128)", "EndRenderToTexture(0)",
                              "ApplyViewport(10,20,300,200)"};
    EXPECT_EQ(ri.GetRecords(), expected);
}

namespace
{
// Turns HDR on and keeps the memory figure it is given, so the test can see that the frame passes
// it to the host.
class CHDRHost : public CRenderHost
{
public:
    bool IsHDRModeOn() override { return true; }
    void SetFreeTextureMemory(u32 bytes) override { m_FreeMemory = bytes; }
    u32 m_FreeMemory = 0;
};
} // namespace

TEST_F(ClockTest, FrameWithHDRDrawsTheHDRTargetInA2DSectionBeforePresent)
{
    CRecordingRenderInterface ri;
    CHDRHost host;
    ri.SetHost(&host);
    ri.m_RenderWidth = 640;
    ri.m_RenderHeight = 360;
    ri.m_DisplayFlags = DISPLAY_FLAG_FIXED_RENDER_SIZE;
    ri.m_AvailableTextureMemory = 12345;

    ri.BeginFrame();
    EXPECT_EQ(ri.GetFrameNumber(), 1u);
    EXPECT_TRUE(ri.IsFrameBegun());
    EXPECT_TRUE(ri.IsHDRBegun());
    const Records records = ri.GetRecords();
    EXPECT_EQ(records.front(), "BeginScene");
    // The state calls between these records are covered by the reset test, so here just the two
    // ends of the list are checked.
    EXPECT_EQ(records[1], "ResetRenderStates");
    EXPECT_EQ(records[records.size() - 2], "UploadFog");
    EXPECT_EQ(records.back(), "BeginHDR");

    ri.ClearRecords();
    ri.EndFrame();
    // HDR has to end before the back buffer is selected, because the HDR target is then drawn into
    // it as a sprite. That happens in a 2-D section of its own, which is closed before the scene
    // ends and the frame is presented.
    const Records expected = {"EndHDR",
                              "SwitchToBackBufferSize",
                              "SetDepthWrite(0)",
                              "SetCullingMode(1)",
                              "SetFilteringMode(1,0)",
                              "Begin2D",
                              "SetFilteringMode(3,0)",
                              "DrawSprites(1,untextured,1,1)",
                              "End2D",
                              "EndScene",
                              "Present"};
    EXPECT_EQ(ri.GetRecords(), expected);
    ASSERT_EQ(ri.m_LastSprites.size(), 4u);
    // Sprite corner order (top-left, top-right, bottom-right, bottom-left), half a pixel up and left.
    EXPECT_EQ(ri.m_LastSprites[0].m_X, -0.5f);
    // A 640 by 360 target shifted by half a pixel runs from -0.5 to 639.5 across and from -0.5 to
    // 359.5 down.
    EXPECT_EQ(ri.m_LastSprites[0].m_Y, -0.5f);
    EXPECT_EQ(ri.m_LastSprites[2].m_X, 639.5f);
    EXPECT_EQ(ri.m_LastSprites[2].m_Y, 359.5f);
    EXPECT_EQ(ri.m_LastSprites[2].m_U, 1.0f);
    EXPECT_EQ(ri.m_LastSprites[3].m_X, -0.5f);
    EXPECT_EQ(ri.m_LastSprites[3].m_V, 1.0f);
    // White leaves the colours of the HDR target unchanged when they are multiplied by it.
    EXPECT_EQ(ri.m_LastSprites[1].m_Colour, 0xFFFFFFFFu);
    EXPECT_FALSE(ri.IsFrameBegun());
    EXPECT_FALSE(ri.IsHDRBegun());
    EXPECT_FALSE(ri.IsIn2D());
    EXPECT_EQ(host.m_FreeMemory, 12345u);
}

TEST_F(ClockTest, RenderFrameTimeIsTheIntervalLessTheWaitForCommands)
{
    CRecordingRenderInterface ri;
    ri.BeginFrame();
    ri.EndFrame();
    g_RenderNow += 40 * TICKS_PER_MS;
    // Waiting for commands is not rendering, so it is taken off the interval: 40 - 15 = 25 ms. The
    // one extra tick is 0.0001 ms and lies within the tolerance.
    ri.AddWaitTicks(15 * TICKS_PER_MS);
    ri.BeginFrame();
    // 40 ms between the frame begins, 15 ms of it spent waiting (+1 tick).
    EXPECT_NEAR(ri.GetRenderFrameTime(), 25.0f, 0.001f);
}

// Frame pacing: the idle pass before Present spends the rest of the budget.
// Each loading-ring command takes 1 ms of the injected clock, so the number
// of commands run before Present shows the budget used.
struct SPacingCase
{
    bool m_VSync;
    u32 m_SwapInterval;
    s64 m_ElapsedMs; // since the last present, when the frame ends
    // The expected budget in whole milliseconds. Intervals 1, 2 and 3 give 16, 33 and 50, and
    // interval 0 is treated like 1.
    u32 m_Budget;
    // With 10 of 33 ms gone, 33 - 10 - 1 = 22 commands run. With 32 gone the formula gives 0, yet
    // one pass still runs its command, so the ring moves on even in frames that are late.
    u32 m_ExpectedCommands;
};

class FramePacing : public ClockTest, public ::testing::WithParamInterface<SPacingCase>
{
};

TEST_P(FramePacing, IdleBeforePresentFollowsTheBudget)
{
    const SPacingCase c = GetParam();
    CRecordingRenderInterface ri;
    ri.m_VSync = c.m_VSync;
    ri.m_SwapInterval = c.m_SwapInterval;
    // Checks the budget by itself first, so a wrong budget can be told apart from wrong spending
    // of it.
    EXPECT_EQ(ri.GetFrameBudgetMilliseconds(), c.m_Budget);

    // A first frame sets the last present.
    ri.BeginFrame();
    ri.EndFrame();
    u32 executed = 0;
    // 100 commands are more than the largest case can run, which is 39, so the budget and not an
    // empty ring ends the idle work.
    for (u32 i = 0; i < 100; ++i)
    {
        PushRenderCommand<CTimedCommand>(ri.GetLoadingRing(), &executed);
    }
    ri.BeginFrame();
    // Time moves inside the frame, so EndFrame finds this much of the budget already used.
    g_RenderNow += c.m_ElapsedMs * TICKS_PER_MS;
    ri.ClearRecords();
    ri.EndFrame();
    EXPECT_EQ(executed, c.m_ExpectedCommands);
    EXPECT_EQ(ri.GetRecords().back(), "Present");
    // The commands left over hold the address of the local counter, which goes out of scope before
    // the render interface. They are run here while it still exists.
    ExecuteAllRenderCommands(ri.GetLoadingRing());
}

// Budget b ms leaves (b - elapsed - 1) ms of idle work; over budget, or
// with less than 2 ms left, exactly one pass runs.
INSTANTIATE_TEST_SUITE_P(Budgets, FramePacing,
                         ::testing::Values(SPacingCase{false, 2, 10, 33, 22}, SPacingCase{true, 2, 10, 33, 22},
                                           SPacingCase{true, 1, 10, 16, 5}, SPacingCase{true, 0, 10, 16, 5},
                                           SPacingCase{true, 3, 10, 50, 39}, SPacingCase{false, 2, 40, 33, 1},
                                           SPacingCase{false, 2, 33, 33, 1}, SPacingCase{false, 2, 32, 33, 1},
                                           SPacingCase{false, 2, 30, 33, 2}));

TEST_F(ClockTest, IdleFrameEndDoesNotWaitOutTheBudget)
{
    CRecordingRenderInterface ri;
    ri.BeginFrame();
    ri.EndFrame();
    // Without queued commands nothing moves the clock, so an EndFrame that waited for time to pass
    // would never return.
    const s64 before = g_RenderNow.load();
    ri.BeginFrame();
    ri.EndFrame(); // nothing to do: returns at once, the clock never moves
    EXPECT_EQ(g_RenderNow.load(), before);
    EXPECT_EQ(ri.CountRecords("Present"), 2u);
}

namespace
{
// Points at the running fixture's list and is null outside such a test, so late deletions are not
// written into a list that no longer exists.
std::vector<u32>* g_Deleted = nullptr;

// Reports its id when it dies. The list then shows which objects were deleted, and in what order.
class CDeviceObject
{
public:
    explicit CDeviceObject(u32 id) : m_Id(id) {}
    virtual ~CDeviceObject()
    {
        if (g_Deleted != nullptr)
        {
            g_Deleted->push_back(m_Id);
        }
    }

private:
    u32 m_Id;
};

class DeferredDeletion : public ClockTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, as the clock has to be in place before a test begins a
        // frame.
        ClockTest::SetUp();
        g_Deleted = &m_Deleted;
    }
    void TearDown() override
    {
        // The pointer is cleared while the list still exists. Objects dying after this point are
        // no longer reported.
        g_Deleted = nullptr;
        ClockTest::TearDown();
    }
    std::vector<u32> m_Deleted;
};
} // namespace

TEST_F(DeferredDeletion, ReleasedInFrameNIsDeletedInFrameNPlus2OldestFirst)
{
    CRecordingRenderInterface ri;
    // Holds the running total at the end of each frame, so a step between two entries marks the
    // frame in which objects went.
    std::vector<u32> deletedInFrame;
    for (u32 frame = 1; frame <= 6; ++frame)
    {
        ri.BeginFrame();
        if (frame == 2)
        {
            QueueDeferredDelete(new CDeviceObject(20));
            QueueDeferredDelete(new CDeviceObject(21));
        }
        if (frame == 3)
        {
            QueueDeferredDelete(new CDeviceObject(30));
        }
        // Idle passes may release old objects, but several of them in one frame must not count as
        // several frames. An object's age is measured in frames alone.
        for (u32 pass = 0; pass < 4; ++pass)
        {
            ri.Idle(0); // spare time within the frame
        }
        ri.EndFrame();
        deletedInFrame.push_back(u32(m_Deleted.size()));
    }
    // Nothing before frame 4; 20 and 21 (oldest first) in frame 4, 30 in 5.
    EXPECT_EQ(deletedInFrame, (std::vector<u32>{0, 0, 0, 2, 3, 3}));
    EXPECT_EQ(m_Deleted, (std::vector<u32>{20, 21, 30}));
    // Waiting two frames replaces a device flush, so none is needed on the normal path.
    EXPECT_EQ(ri.CountRecords("FlushDevice"), 0u);
}

// Without a render interface no frame ever releases what is queued: the
// object goes at once, whether it comes from a thread with a ring or not,
// and a light or an ambient box (which queue themselves) too.
TEST_F(DeferredDeletion, WithoutARenderInterfaceTheObjectIsDeletedAtOnce)
{
    // The interface of the preceding test must be gone, otherwise the objects would be queued.
    ASSERT_EQ(CRenderInterface::GetInstance(), nullptr);
    QueueDeferredDelete(new CDeviceObject(7));
    EXPECT_EQ(m_Deleted, (std::vector<u32>{7}));
    CKRingBuffer ring(4096);
    // With a ring on the thread the deletion would normally travel through it. The empty ring
    // below proves that it took the direct way.
    SetThreadRenderRing(&ring);
    QueueDeferredDelete(new CDeviceObject(8));
    SetThreadRenderRing(nullptr);
    EXPECT_EQ(m_Deleted, (std::vector<u32>{7, 8}));
    EXPECT_TRUE(ring.IsEmpty());
    bool executed = false;
    // A delete command that comes to run with no interface left has to call its deleter itself.
    // This deleter sets a flag instead of freeing anything, so a local variable can be passed as
    // the object.
    CDeferredDeleteRenderCommand late(
        &executed, [](void* p) { *static_cast<bool*>(p) = true; }, nullptr);
    late.Execute();
    EXPECT_TRUE(executed);
}

TEST_F(DeferredDeletion, GPUFlushInTheFrameReleasesAtOnce)
{
    CRecordingRenderInterface ri;
    ri.BeginFrame();
    QueueDeferredDelete(new CDeviceObject(1));
    QueueDeferredDelete(new CDeviceObject(2));
    // Both objects belong to the current frame. They may go early because the flush has made sure
    // the device is finished with them.
    ri.SyncGPU(); // no render thread: flush and release all now
    EXPECT_EQ(m_Deleted, (std::vector<u32>{1, 2}));
    // The frame remembers that it has flushed, so a second sync costs no further device flush.
    ri.SyncGPU(); // one device flush per frame
    EXPECT_EQ(ri.CountRecords("FlushDevice"), 1u);
    ri.EndFrame();
    ri.BeginFrame();
    // In the new frame that memory is gone, so this object has to wait again and an idle pass
    // leaves it alone.
    QueueDeferredDelete(new CDeviceObject(3));
    ri.Idle(0);
    EXPECT_EQ(m_Deleted.size(), 2u); // the flag is cleared at frame begin
    // The forced flush releases everything still pending, whatever its age.
    ri.FlushGPU(true);
    EXPECT_EQ(m_Deleted.size(), 3u);
}

TEST_F(DeferredDeletion, FullRingFreesTheOldestOrFlushesOnce)
{
    struct SCase
    {
        u32 m_FramesBeforeLastPush;
        u32 m_ExpectedFlushes;
    };
    // In the first case the oldest entry is from the current frame, so space can only be made by
    // one device flush. In the second it is two frames old and may go without a flush.
    for (const SCase c : {SCase{0, 1}, SCase{2, 0}})
    {
        // A new interface for each case starts with an empty ring and no records.
        CRecordingRenderInterface ri;
        // The list belongs to the fixture and still holds the ids from the previous case.
        m_Deleted.clear();
        ri.BeginFrame();
        for (u32 i = 0; i < CPendingFreeRing::CAPACITY; ++i)
        {
            ri.DeferredDelete(new CDeviceObject(i), [](void* p) { delete static_cast<CDeviceObject*>(p); });
        }
        for (u32 f = 0; f < c.m_FramesBeforeLastPush; ++f)
        {
            ri.BeginFrame(); // frame begins alone release nothing
        }
        EXPECT_TRUE(m_Deleted.empty());
        ri.DeferredDelete(new CDeviceObject(99999), [](void* p) { delete static_cast<CDeviceObject*>(p); });
        // Exactly one object makes room, the oldest, with id 0. The new one takes its place, so
        // the ring stays full.
        EXPECT_EQ(m_Deleted, std::vector<u32>{0});
        EXPECT_EQ(ri.GetPendingFreeCount(), CPendingFreeRing::CAPACITY);
        EXPECT_EQ(ri.CountRecords("FlushDevice"), c.m_ExpectedFlushes);
        ri.FlushGPU(true);
        // The CAPACITY objects still pending join the one already deleted, and the newest goes
        // last.
        EXPECT_EQ(m_Deleted.size(), CPendingFreeRing::CAPACITY + 1);
        EXPECT_EQ(m_Deleted.back(), 99999u);
    }
}

// ---- texture streaming ---------------------------------------------------------

namespace
{

// The texture code's descriptor is opaque to the render core; the fake host
// hands out its own records under that type.
struct SFakeDescriptor
{
    bool m_InAsyncLoadList = false;
};
// The cast is undone by AsFake before anything is read, so no code here looks into the record as
// if it were a real descriptor.
CTextureDescriptor* AsDescriptor(SFakeDescriptor* d)
{
    return reinterpret_cast<CTextureDescriptor*>(d);
}
SFakeDescriptor* AsFake(CTextureDescriptor* d)
{
    return reinterpret_cast<SFakeDescriptor*>(d);
}

// Reads its state through a pointer, which lets a test finish or fail a read by setting one
// variable. Its destructor counts, so the tests can see when the file is closed.
class CFakeAsyncFile : public CKMemoryFile
{
public:
    CFakeAsyncFile(u32* state, u32* destroyed) : m_State(state), m_Destroyed(destroyed) {}
    ~CFakeAsyncFile() override { ++*m_Destroyed; }
    u32 GetAsyncState() override { return *m_State; }

private:
    u32* m_State;
    u32* m_Destroyed;
};

// Plays the texture code's part and logs each open, load and decode as text. The log thus shows
// which way a texture took and in which order.
class CStreamingHost : public CRenderHost
{
public:
    bool IsTextureStreamingOn() override { return m_StreamingOn; }
    bool IsTextureStreamingPaused() override { return m_Paused; }
    CTextureDescriptor* GetTextureDescriptor(CTexture* texture) override
    {
        // Every texture other than A gets descriptor B.
        return AsDescriptor(texture == &m_TextureA ? &m_DescriptorA : &m_DescriptorB);
    }
    bool IsInAsyncLoadList(CTextureDescriptor* d) override { return AsFake(d)->m_InAsyncLoadList; }
    void SetInAsyncLoadList(CTextureDescriptor* d, bool on) override { AsFake(d)->m_InAsyncLoadList = on; }
    // The load by path, used when a texture is not streamed. It is logged as "file:" to tell it
    // from the decoding of an opened file.
    bool LoadTextureFromFile(const char* path, CTexture*, u32, u32) override
    {
        m_Log.push_back(std::string("file:") + path);
        return true;
    }
    bool LoadTextureFromStream(CTexture*, CKFile* file, const char* extension, u32 flag, u32 argument) override
    {
        m_Log.push_back(std::string("stream:") + file->GetName() + ":" + extension + ":" + std::to_string(flag) + ":" +
                        std::to_string(argument));
        return true;
    }
    CKFile* OpenTextureFile(const char* path, u32 flags) override
    {
        m_OpenFlags = flags;
        // A path containing "missing" plays a file that cannot be opened, which the caller learns
        // from the null result.
        if (std::string(path).find("missing") != std::string::npos)
        {
            m_Log.push_back(std::string("open failed:") + path);
            return nullptr;
        }
        // The render interface deletes the file once it is done with it, which the destroyed
        // counter shows. All files share the host's one state variable.
        CFakeAsyncFile* file = new CFakeAsyncFile(&m_FileState, &m_FilesDestroyed);
        file->OpenMemory(m_Bytes, sizeof(m_Bytes), sizeof(m_Bytes), eRead, flags, path);
        m_Log.push_back(std::string("open:") + path);
        return file;
    }

    bool m_StreamingOn = true;
    bool m_Paused = false;
    u32 m_FileState = eAsyncStateBusy;
    u32 m_FilesDestroyed = 0;
    u32 m_OpenFlags = 0;
    u8 m_Bytes[4] = {1, 2, 3, 4};
    CTexture m_TextureA;
    CTexture m_TextureB;
    SFakeDescriptor m_DescriptorA;
    SFakeDescriptor m_DescriptorB;
    std::vector<std::string> m_Log;
};

class TextureStreaming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Ri.SetHost(&m_Host);
        // Without this flag QueueTextureLoad would load at once and nothing would be streamed.
        m_Ri.m_DisplayFlags = DISPLAY_FLAG_ASYNC_TEXTURES;
    }
    // Keeps the pending count balanced: the caller adds one for each load, and the render
    // interface takes it off when the load ends, whether it succeeded, failed or was cancelled.
    void Queue(const char* name, CTexture* texture, u32 argument, u8 flag)
    {
        m_Ri.m_PendingTexturesCount.fetch_add(1); // as the texture code does
        m_Ri.QueueTextureLoad(name, texture, argument, flag);
    }
    CRecordingRenderInterface m_Ri;
    CStreamingHost m_Host;
};

} // namespace

TEST_F(TextureStreaming, OneFileInFlightDecodedWhenItsReadFinishes)
{
    Queue("textures/a.png", &m_Host.m_TextureA, 7, 1);
    Queue("textures/b.tga", &m_Host.m_TextureB, 8, 0);
    EXPECT_EQ(m_Ri.GetAsyncTextureCount(), 2u);
    // The mark is set on queueing and cleared when the load ends, so the descriptor can be asked
    // whether a load is still outstanding.
    EXPECT_TRUE(m_Host.m_DescriptorA.m_InAsyncLoadList);

    m_Ri.StreamTextures(); // opens a.png
    // The flag given to Queue picks the last open flag: 1 opens a.png as swapped, while 0 opens
    // b.tga as native further down.
    EXPECT_EQ(m_Host.m_OpenFlags, u32(KFILE_FLAG_ASYNC | KFILE_FLAG_CACHE | KFILE_FLAG_SWAPPED));
    m_Ri.StreamTextures(); // still busy: nothing
    EXPECT_EQ(m_Host.m_Log, (std::vector<std::string>{"open:textures/a.png"}));

    // The state is shared, so b.tga counts as read as soon as it is opened, and the next call can
    // finish it.
    m_Host.m_FileState = eAsyncStateSucceed;
    m_Ri.StreamTextures(); // finishes a.png, opens b.tga
    EXPECT_FALSE(m_Host.m_DescriptorA.m_InAsyncLoadList);
    EXPECT_EQ(m_Host.m_OpenFlags, u32(KFILE_FLAG_ASYNC | KFILE_FLAG_CACHE | KFILE_FLAG_NATIVE));
    m_Ri.StreamTextures(); // finishes b.tga
    // b.tga is opened before a.png is decoded, so the next read is already under way during the
    // decoding. The stream entries also show the extension cut from the path, then the flag and
    // the argument.
    const std::vector<std::string> expected = {"open:textures/a.png", "open:textures/b.tga",
                                               "stream:textures/a.png:png:1:7", "stream:textures/b.tga:tga:0:8"};
    EXPECT_EQ(m_Host.m_Log, expected);
    EXPECT_EQ(m_Host.m_FilesDestroyed, 2u);
    EXPECT_EQ(m_Ri.m_PendingTexturesCount.load(), 0);
    EXPECT_EQ(m_Ri.GetAsyncTextureCount(), 0u);
}

TEST_F(TextureStreaming, FailedReadIsNotDecodedAndMissingFileDoesNotBlockTheList)
{
    Queue("textures/missing.png", &m_Host.m_TextureA, 0, 0);
    Queue("textures/b.png", &m_Host.m_TextureB, 0, 0);
    // An open that fails uses up this call. The entry leaves the list, so the next call can go on
    // with b.png.
    m_Ri.StreamTextures(); // the missing file is dropped
    m_Ri.StreamTextures(); // opens b.png
    m_Host.m_FileState = eAsyncStateFailed;
    m_Ri.StreamTextures();
    const std::vector<std::string> expected = {"open failed:textures/missing.png", "open:textures/b.png"};
    EXPECT_EQ(m_Host.m_Log, expected);
    EXPECT_FALSE(m_Host.m_DescriptorA.m_InAsyncLoadList);
    // Failed loads are counted down as well, otherwise code waiting for the count to reach zero
    // would wait for ever.
    EXPECT_EQ(m_Ri.m_PendingTexturesCount.load(), 0);
    // Only b.png ever became a file object, and it is closed although its read failed.
    EXPECT_EQ(m_Host.m_FilesDestroyed, 1u);
}

TEST_F(TextureStreaming, DescriptorDeletedWhileItsFileIsReadCancelsTheLoad)
{
    Queue("textures/a.png", &m_Host.m_TextureA, 0, 0);
    Queue("textures/b.png", &m_Host.m_TextureB, 0, 0);
    m_Ri.StreamTextures(); // a.png in flight
    m_Ri.BeginFrame();
    // The object and its deleter are null because the descriptor alone decides which load is
    // cancelled.
    m_Ri.DeferredDelete(nullptr, nullptr, AsDescriptor(&m_Host.m_DescriptorA));
    // The file is closed at once, although its state still says busy.
    EXPECT_EQ(m_Host.m_FilesDestroyed, 1u);
    EXPECT_FALSE(m_Host.m_DescriptorA.m_InAsyncLoadList);
    EXPECT_EQ(m_Ri.GetAsyncTextureCount(), 1u);
    // One cancelled load has been taken off, and b.png remains.
    EXPECT_EQ(m_Ri.m_PendingTexturesCount.load(), 1);
    // A queued (not yet open) descriptor is simply removed.
    m_Ri.DeferredDelete(nullptr, nullptr, AsDescriptor(&m_Host.m_DescriptorB));
    EXPECT_EQ(m_Ri.GetAsyncTextureCount(), 0u);
    EXPECT_EQ(m_Ri.m_PendingTexturesCount.load(), 0);
    // Even a read that now reports success must have no effect, because its file and its list
    // entry are gone.
    m_Host.m_FileState = eAsyncStateSucceed;
    m_Ri.StreamTextures();
    EXPECT_EQ(m_Host.m_Log, (std::vector<std::string>{"open:textures/a.png"})); // never decoded
    m_Ri.FlushGPU(true);
}

TEST_F(TextureStreaming, StreamingSwitchedOffLoadsEverythingAtOnce)
{
    Queue("textures/a.png", &m_Host.m_TextureA, 0, 0);
    Queue("textures/b.png", &m_Host.m_TextureB, 0, 0);
    Queue("textures/c.png", &m_Host.m_TextureB, 0, 0);
    m_Ri.StreamTextures(); // a.png in flight
    // The file in flight has finished reading, so the next call can decode it before it turns to
    // the queued ones.
    m_Host.m_FileState = eAsyncStateSucceed;
    m_Host.m_StreamingOn = false;
    m_Ri.StreamTextures();
    // a.png was already open and is decoded from its stream, while b.png and c.png are loaded by
    // path in queue order. One call empties the whole list.
    const std::vector<std::string> expected = {"open:textures/a.png", "stream:textures/a.png:png:0:0",
                                               "file:textures/b.png", "file:textures/c.png"};
    EXPECT_EQ(m_Host.m_Log, expected);
    EXPECT_EQ(m_Ri.m_PendingTexturesCount.load(), 0);

    // Without asynchronous textures a load happens at once.
    m_Ri.m_DisplayFlags = 0;
    m_Host.m_StreamingOn = true;
    Queue("textures/d.png", &m_Host.m_TextureA, 0, 0);
    // Loaded inside Queue itself, without a StreamTextures call, and the pending count is balanced
    // all the same.
    EXPECT_EQ(m_Host.m_Log.back(), "file:textures/d.png");
    EXPECT_EQ(m_Ri.m_PendingTexturesCount.load(), 0);
}

TEST_F(TextureStreaming, NothingStreamsWhileTheDisplayIsNotReady)
{
    class CNotReady : public CStreamingHost
    {
    public:
        // The one answer that differs from the streaming host, so nothing else can explain the
        // missing activity.
        bool IsDisplayReady() override { return false; }
    } host;
    m_Ri.SetHost(&host);
    m_Ri.m_PendingTexturesCount.fetch_add(1);
    m_Ri.QueueTextureLoad("textures/a.png", &host.m_TextureA, 0, 0);
    m_Ri.StreamTextures();
    // Not even the open may happen, and the request stays queued for later.
    EXPECT_TRUE(host.m_Log.empty());
    u32 executed = 0;
    PushRenderCommand<CTimedCommand>(m_Ri.GetLoadingRing(), &executed);
    m_Ri.Idle(0);
    EXPECT_EQ(executed, 0u); // loading-ring commands wait for the display too
    // The ready host takes over with the request still in the list, so the next idle pass runs the
    // waiting command and opens the file.
    m_Ri.SetHost(&m_Host);
    m_Ri.Idle(0);
    EXPECT_EQ(executed, 1u);
    // The pass with a ready display opened the file.
    EXPECT_EQ(m_Host.m_Log, (std::vector<std::string>{"open:textures/a.png"}));
}

// ---- no render thread ----------------------------------------------------------

TEST(RenderInterfaceInline, LoadingThreadWithoutRenderThreadRunsInline)
{
    CRecordingRenderInterface ri;
    // Registers this thread as the loading thread but gives it no ring, so its commands run
    // directly.
    ri.BindLoadingRing();
    EXPECT_EQ(GetThreadRenderRing(), nullptr); // nobody would read ring B
    EXPECT_EQ(GetLoadingThreadId(), KSystem::CThread::GetCurrentThreadId());
    SubmitRenderCommand<CDeleteDeviceRenderCommand>();
    // The record is there without anybody having emptied a ring, so the command ran inside the
    // submit.
    EXPECT_EQ(ri.GetRecords(), Records{"ReleaseDeviceObjects"});
    ri.UnbindLoadingRing(); // returns: nothing waits in ring B
    EXPECT_EQ(GetLoadingThreadId(), 0u);
}

TEST(RenderInterfaceInline, DeleteDeviceReleasesObjectsOnTheRenderThreadThenStopsIt)
{
    CRecordingRenderInterface ri;
    ri.StartRenderThread();
    ASSERT_TRUE(ri.HasRenderThread());
    // Starting the render thread also gives the calling thread a ring, and its commands are queued
    // from here on.
    EXPECT_EQ(GetThreadRenderRing(), &ri.GetRenderRing());
    EXPECT_FALSE(IsInRenderThread());
    ri.DeleteDevice();
    EXPECT_FALSE(ri.HasRenderThread());
    EXPECT_EQ(GetThreadRenderRing(), nullptr);
    // Without a render thread the calling thread does its work and therefore counts as the render
    // thread, so this answer flips when the thread stops.
    EXPECT_TRUE(IsInRenderThread());
    // The records are read after the thread has ended, so nothing is still writing to them. One
    // entry shows that the objects were released once.
    EXPECT_EQ(ri.GetRecords("ReleaseDeviceObjects").size(), 1u);
}

// ---- errors -----------------------------------------------------------------------

namespace
{
// Writes to stderr, the output that the death tests compare with their pattern. The brackets make
// the category and the exact end of the report visible.
void PrintingRenderHook(s32 category, const char* report)
{
    fprintf(stderr, "hook[%d]<%s>\n", category, report);
}

// Gives code 7 a category and a text of its own, to show that the report takes both from the
// device class.
class COutOfMemoryDevice : public CRecordingRenderInterface
{
public:
    s32 GetErrorCategory(s32 code) override { return code == 7 ? RENDER_ERROR_OUT_OF_MEMORY : -1; }
    const char* DeviceErrorToText(s32) override { return "OUT OF VIDEO MEMORY"; }
};
} // namespace

TEST(RenderInterfaceDeathTest, CheckErrorIsFatalForEveryNonZeroCode)
{
    // This style starts the test program again for each death test instead of continuing in a
    // forked copy, which matters for a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        CRecordingRenderInterface ri;
        // Code 0 means success and returns, whatever message comes with it.
        ri.CheckError("device.cpp", 12, 0, "never %d", 1); // success: returns
    }
    // The statement runs in a child process, so the hook and the exit do not touch this one. The
    // report has the place, the code in hexadecimal and the device text, then the caller's
    // formatted message on a new line.
    EXPECT_EXIT(
        {
            CRecordingRenderInterface ri;
            SetFatalErrorHook(&PrintingRenderHook);
            ri.CheckError("device.cpp", 12, 1, "creating %s", "a surface");
        },
        ::testing::ExitedWithCode(255),
        "hook\\[-1\\]<device\\.cpp\\(12\\) : error 0x1 : 'DeviceErrorToText\\(\\) not implemented on this "
        "platform'\ncreating a surface>");
    // Called without a message, the report ends right after the line break. The category is now 1,
    // taken from the device class and not the base answer -1.
    EXPECT_EXIT(
        {
            COutOfMemoryDevice device;
            SetFatalErrorHook(&PrintingRenderHook);
            device.CheckError("tex.cpp", 3, 7);
        },
        ::testing::ExitedWithCode(255), "hook\\[1\\]<tex\\.cpp\\(3\\) : error 0x7 : 'OUT OF VIDEO MEMORY'\n>");
}

namespace
{
// Does nothing except stay alive, and so keeps a place in the thread registry occupied.
class CParkedThread : public KSystem::CThread
{
public:
    // Stopped in this class's own destructor, because the running thread uses this object and must
    // end before its parts are destroyed.
    ~CParkedThread() override { Stop(true); }
    void Run(u32) override
    {
        while (!IsStopRequested())
        {
            KSystem::Sleep(1);
        }
    }
};
} // namespace

TEST(RenderInterfaceDeathTest, RenderThreadThatCannotStartIsFatalNotAHang)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CRecordingRenderInterface ri;
            SetFatalErrorHook(&PrintingRenderHook);
            // Fill the engine's thread registry so that no thread can start.
            std::vector<std::unique_ptr<CParkedThread>> parked;
            for (u32 i = 0; i < KSystem::CThread::MAX_REGISTERED + 1; ++i)
            {
                // The vector owns the threads, including one that failed to start, so they stay
                // parked until the end of the block.
                parked.emplace_back(new CParkedThread());
                // The first failed start means the registry is full. The loop therefore works
                // however many threads were registered before, and its limit of one more than the
                // registry holds is enough.
                if (!parked.back()->Start(0, "parked", 0, KSystem::CThread::PRIORITY_NORMAL))
                {
                    break;
                }
            }
            ri.StartRenderThread();
        },
        ::testing::ExitedWithCode(255), "hook\\[3\\]<RenderThread could not be started>");
}

namespace
{

// As in the streaming tests, the render core just passes this record's address around and the host
// reads it.
struct SDescriptor
{
    bool m_InList = false;
};
CTextureDescriptor* AsDescriptor(SDescriptor* d)
{
    return reinterpret_cast<CTextureDescriptor*>(d);
}

// Raises its flag when it dies, which separates the end of the object from the earlier cancelling
// of its load.
class CTextureObject
{
public:
    explicit CTextureObject(bool* deleted) : m_Deleted(deleted) {}
    virtual ~CTextureObject() { *m_Deleted = true; }

private:
    bool* m_Deleted;
};

// An asynchronous file whose read never finishes.
class CNeverReadyFile : public CKMemoryFile
{
public:
    explicit CNeverReadyFile(u32* closed) : m_Closed(closed) {}
    ~CNeverReadyFile() override { ++*m_Closed; }
    // The read stays busy for ever, so the load can end in no other way than by being cancelled.
    u32 GetAsyncState() override { return eAsyncStateBusy; }

private:
    u32* m_Closed;
};

// The texture code's side: it knows which object is the descriptor.
class CDescriptorHost : public CRenderHost
{
public:
    bool IsTextureStreamingOn() override { return true; }
    // There is one descriptor for whatever texture is asked about, which is enough for a test with
    // a single load.
    CTextureDescriptor* GetTextureDescriptor(CTexture*) override { return AsDescriptor(&m_Descriptor); }
    bool IsInAsyncLoadList(CTextureDescriptor* d) override { return reinterpret_cast<SDescriptor*>(d)->m_InList; }
    void SetInAsyncLoadList(CTextureDescriptor* d, bool on) override
    {
        reinterpret_cast<SDescriptor*>(d)->m_InList = on;
    }
    CTextureDescriptor* AsTextureDescriptor(void* object) override
    {
        // Recognises the descriptor by the object's address alone and answers null for any other
        // object, which is then deleted without touching a load.
        return object == m_Object ? AsDescriptor(&m_Descriptor) : nullptr;
    }
    bool LoadTextureFromStream(CTexture*, CKFile*, const char*, u32, u32) override
    {
        // Counts instead of logging, since the test needs to know just that this stays at zero.
        ++m_Decoded;
        return true;
    }
    CKFile* OpenTextureFile(const char* path, u32 flags) override
    {
        CNeverReadyFile* file = new CNeverReadyFile(&m_Closed);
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

// A texture descriptor queued for deletion without naming it as one still
// cancels its streaming load.
TEST(DeferredDeletionOfTextures, DescriptorKnownByItsKindCancelsItsStreamingLoad)
{
    CRecordingRenderInterface ri;
    CDescriptorHost host;
    ri.SetHost(&host);
    ri.m_DisplayFlags = DISPLAY_FLAG_ASYNC_TEXTURES;
    bool deleted = false;
    CTextureObject* object = new CTextureObject(&deleted);
    // Has to be set before the object is queued, because the host is asked about it at that
    // moment.
    host.m_Object = object;
    CTexture texture;
    ri.m_PendingTexturesCount.fetch_add(1);
    ri.QueueTextureLoad("textures/a.png", &texture, 0, 0);
    ri.StreamTextures(); // its file is being read
    // The load must be under way first, or the checks after the deletion would pass without
    // anything having been cancelled.
    ASSERT_TRUE(host.m_Descriptor.m_InList);

    ri.BeginFrame();
    // Queued as any engine object: the render core finds the descriptor.
    QueueDeferredDelete(object);
    // The cancelling happens within the queueing call itself: the mark is cleared, the file
    // closed, and the list and the pending count are both empty.
    EXPECT_FALSE(host.m_Descriptor.m_InList);
    EXPECT_EQ(host.m_Closed, 1u);
    EXPECT_EQ(ri.GetAsyncTextureCount(), 0u);
    EXPECT_EQ(ri.m_PendingTexturesCount.load(), 0);
    // Another streaming pass finds nothing left to finish, so the texture is never written to.
    ri.StreamTextures();
    EXPECT_EQ(host.m_Decoded, 0u); // never decoded into a dying texture
    EXPECT_FALSE(deleted);         // the object itself still dies two frames late
    // The forced flush stands for the two frames the object would otherwise wait.
    ri.FlushGPU(true);
    EXPECT_TRUE(deleted);
}
