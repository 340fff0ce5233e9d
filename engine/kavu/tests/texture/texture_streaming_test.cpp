// Textures through a running render thread on the headless device: a load
// by name from a package waits in the render interface's streaming queue,
// the handle shows the default texture until the decode, the pixels read back
// on the render thread, and released textures die there two frames later.
#include "dds/dds_writer.h"
#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/package/jx_file_pack.h"
#include "jx_core/system/jx_thread.h"
#include "jxp/jxp.h"
#include "jxt/jxt_writer.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/render/kavu_render_frame.h"
#include "kavu/render/kavu_render_interface.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/render_test_watchdog.h"
#include "tests/support/texture_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Kavu;
using texturetest::CDataRoot;

namespace
{

class CCallCommand final : public CRenderCommand
{
public:
    CCallCommand(const std::function<void()>* call, std::atomic<bool>* done)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Call(call), m_Done(done)
    {
    }
    void Execute() override
    {
        (*m_Call)();
        m_Done->store(true, std::memory_order_release);
    }
    const char* GetName() const override { return "CCallCommand"; }

private:
    const std::function<void()>* m_Call;
    std::atomic<bool>* m_Done;
};

// Runs call on the render thread, behind everything queued before, and
// waits for it.
bool RunOnRenderThread(const std::function<void()>& call)
{
    std::atomic<bool> done{false};
    SubmitRenderCommand<CCallCommand>(&call, &done);
    return WaitUntil([&] { return done.load(std::memory_order_acquire); });
}

std::vector<u8> ReadLevel(CTexture* texture, u32 level)
{
    JxHost::Gfx::Texture* device =
        static_cast<KavuDx9::CTextureRenderData*>(texture->GetRenderData())->GetDeviceTexture();
    JxHost::Gfx::LockedRect rect{};
    if (device == nullptr || device->LockRect(level, &rect, 0) != JxHost::Gfx::Ok)
    {
        return {};
    }
    const u32 w = std::max(1u, device->Width() >> level), h = std::max(1u, device->Height() >> level);
    const u8* bits = static_cast<const u8*>(rect.m_Bits);
    std::vector<u8> out(bits, bits + JxHost::Gfx::LevelBytes(device->GetFormat(), w, h));
    device->UnlockRect(level);
    return out;
}

struct SDeath
{
    std::string m_Name;
    u32 m_Frame;
    u32 m_Thread;
};

// Where and when each texture object was deleted.
class CDeathLog
{
public:
    void Add(const SDeath& death)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Deaths.push_back(death);
    }
    bool Find(const std::string& name, SDeath* out)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (const SDeath& death : m_Deaths)
        {
            if (death.m_Name == name)
            {
                *out = death;
                return true;
            }
        }
        return false;
    }

private:
    std::mutex m_Lock;
    std::vector<SDeath> m_Deaths;
};

class CWatchedTexture final : public KavuDx9::CTexture
{
public:
    CWatchedTexture(CTextureDescriptor* owner, CDeathLog* log) : KavuDx9::CTexture(owner), m_Log(log) {}
    ~CWatchedTexture() override
    {
        CRenderInterface* ri = CRenderInterface::GetInstance();
        m_Log->Add({GetName(), ri != nullptr ? ri->GetFrameNumber() : 0, KSystem::CThread::GetCurrentThreadId()});
    }

private:
    CDeathLog* m_Log;
};

class CWatchingManager final : public KavuDx9::CTextureManager
{
public:
    explicit CWatchingManager(CDeathLog* log) : m_Log(log) {}
    CTexture* CreateTextureObject(CTextureDescriptor* descriptor) override
    {
        return new CWatchedTexture(descriptor, m_Log);
    }

private:
    CDeathLog* m_Log;
};

// Before any texture is created, the device's context moves to the render
// thread; at the end it comes back to the test thread for the last
// releases.
class RenderThreadTextures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(JxHost::Gfx::Ok, JxHost::Headless::CreateHeadlessDevice(64, 64, &m_Device));
        KavuDx9::SetTextureDevice(m_Device.Get());
        m_Manager = new CWatchingManager(&m_Deaths);
        m_Ri.m_DisplayFlags |= DISPLAY_FLAG_ASYNC_TEXTURES;
        ASSERT_EQ(JxHost::Gfx::Ok, m_Device->ReleaseCurrent());
        m_Ri.StartRenderThread();
        ASSERT_TRUE(RunOnRenderThread([this] { m_Current = m_Device->MakeCurrent() == JxHost::Gfx::Ok; }));
        ASSERT_TRUE(m_Current);
    }
    void TearDown() override
    {
        m_Manager->SetStreaming(false);
        RunOnRenderThread(
            [this]
            {
                m_Device->ReleaseCurrent();
                JxHost::Gfx::Device::EndThread();
            });
        m_Ri.StopRenderThread();
        m_Device->MakeCurrent();
        delete m_Manager;
        m_Ri.FlushGPU(true);
        KavuDx9::SetTextureDevice(nullptr);
    }
    u32 RenderFrameNumber()
    {
        u32 frame = 0;
        RunOnRenderThread([&] { frame = m_Ri.GetFrameNumber(); });
        return frame;
    }

    CTestWatchdog m_Watchdog{"RenderThreadTextures"};
    KavuDx9::CRenderDataFactory m_Factory;
    CRecordingRenderInterface m_Ri;
    JxHost::Gfx::Ref<JxHost::Gfx::Device> m_Device;
    CDeathLog m_Deaths;
    // Outlives the render thread, which signals its events.
    CFrameSync m_Frames;
    CWatchingManager* m_Manager = nullptr;
    CDataRoot m_Root;
    bool m_Current = false;
};

TEST_F(RenderThreadTextures, PackageTexturesWaitInTheQueueThenShowTheirPixelsAndDieTwoFramesAfterRelease)
{
    SJxtSpec stoneSpec;
    stoneSpec.m_Width = stoneSpec.m_Height = 8;
    stoneSpec.m_MipCount = 2;
    SDdsSpec mossSpec;
    mossSpec.m_Kind = EDdsKind::DXT1;
    mossSpec.m_Width = mossSpec.m_Height = 8;
    const std::vector<u8> stone = WriteJxt(stoneSpec);
    const std::vector<u8> moss = WriteDds(mossSpec);
    std::vector<JxJxp::SInputEntry> entries = {{"stone.jxt", std::string(stone.begin(), stone.end())},
                                               {"moss.dds", std::string(moss.begin(), moss.end())},
                                               {"pebble.jxt", std::string(stone.begin(), stone.end())}};
    std::string package, error;
    ASSERT_TRUE(JxJxp::BuildPackage(entries, 5, &package, &error)) << error;
    m_Root.Write("pak.jxp", package);
    CKPackageManager* packages = CKPackageManager::Create();
    CKPackage* mounted = packages->Mount("pak.jxp", 0, nullptr);
    ASSERT_NE(mounted, nullptr);

    m_Manager->UploadDefaultTexture();
    m_Manager->SetStreaming(true);
    m_Manager->SetStreamingPaused(true);
    TTextureHandle handles[2];
    m_Manager->LoadTexture("pak/stone", &handles[0]);
    m_Manager->LoadTexture("pak/moss", &handles[1]);
    // Released while it waits: its descriptor leaves the queue when it is
    // deleted on the render thread.
    TTextureHandle pebble;
    m_Manager->LoadTexture("pak/pebble", &pebble);
    pebble.Release();
    ASSERT_TRUE(WaitUntil([&] { return m_Manager->GetPendingLoadCount() == 2; }));

    // Paused: both loads wait in the queue, the handles draw the default
    // texture's own pixels.
    u32 queued = 0;
    std::vector<u8> shown;
    ASSERT_TRUE(RunOnRenderThread(
        [&]
        {
            queued = m_Ri.GetAsyncTextureCount();
            shown = ReadLevel(handles[0].GetTexture(), 0);
        }));
    EXPECT_EQ(queued, 2u);
    EXPECT_EQ(m_Manager->GetPendingLoadCount(), 2);
    for (TTextureHandle& handle : handles)
    {
        EXPECT_EQ(handle.GetTexture(), m_Manager->GetDefaultTexture());
    }
    ASSERT_EQ(shown.size(), 64u * 64 * 4);
    EXPECT_EQ(shown[0], 128);

    m_Manager->SetStreamingPaused(false);
    ASSERT_TRUE(WaitUntil([&] { return m_Manager->GetPendingLoadCount() == 0; }));
    ASSERT_TRUE(handles[0].GetDescriptor()->IsLoaded());
    ASSERT_TRUE(handles[1].GetDescriptor()->IsLoaded());
    std::vector<std::vector<u8>> levels;
    ASSERT_TRUE(RunOnRenderThread(
        [&]
        {
            levels = {ReadLevel(handles[0].GetTexture(), 0), ReadLevel(handles[0].GetTexture(), 1),
                      ReadLevel(handles[1].GetTexture(), 0)};
        }));
    const std::vector<SJxtData> stoneData = JxtDefaultData(stoneSpec);
    EXPECT_EQ(levels[0], stoneData[0].m_Bytes);
    EXPECT_EQ(levels[1], stoneData[1].m_Bytes);
    EXPECT_EQ(levels[2], DdsLevelData(mossSpec, 0));
    EXPECT_EQ(handles[1].GetTexture()->GetFormat(), u32(CTexture::eFormatDXT1));

    // The last release takes the texture out of the manager at once; the
    // object itself dies on the render thread two frames on.
    m_Frames.BeginFrame();
    const u32 releasedIn = RenderFrameNumber();
    handles[0].Release();
    EXPECT_FALSE(m_Manager->HasTexture("stone"));
    EXPECT_EQ(m_Manager->GetTextureCount(), 1u);
    m_Frames.EndFrame();
    SDeath death{};
    EXPECT_FALSE(m_Deaths.Find("stone", &death));
    for (int i = 0; i < 3; ++i)
    {
        m_Frames.BeginFrame();
        m_Frames.EndFrame();
    }
    ASSERT_TRUE(WaitUntil([&] { return m_Deaths.Find("stone", &death); }));
    EXPECT_GE(death.m_Frame, releasedIn + 2);
    EXPECT_EQ(death.m_Thread, GetRenderThreadId());
    EXPECT_FALSE(m_Deaths.Find("moss", &death));

    // A name never loaded waits in the deferred list until the flush.
    TTextureHandle ghost;
    m_Manager->GetTextureHandle("ghost", &ghost);
    ghost.Release();
    EXPECT_TRUE(m_Manager->HasTexture("ghost"));
    EXPECT_EQ(m_Manager->GetDeferredDestroyCount(), 1u);
    m_Manager->FlushDeferredDestroyList();
    EXPECT_FALSE(m_Manager->HasTexture("ghost"));

    handles[1].Release();
    packages->Unmount(mounted);
}

} // namespace
