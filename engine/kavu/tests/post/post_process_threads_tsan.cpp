// Post-processes driven from the game thread while a render thread runs the
// chain: switches, uploaded values and the frame's render command cross
// through the ring; the target pool asked from both threads at once. Also
// run under ThreadSanitizer.
#include "jx_core/names/jx_crc32.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/texture/kavu_texture.h"
#include "tests/support/kavu_render_recording.h"

#include "tests/support/render_test_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{

// Records, on the thread that runs the chain, what each frame saw.
class CProbe final : public Kavu::CPostProcess
{
public:
    CProbe() : Kavu::CPostProcess("probe")
    {
        Kavu::CParameter* p = GetSettings().AddParameter(1, "Strength", Kavu::PARAM_FLOAT);
        const f32 start = 1.0f;
        GetSettings().SetValue(*p, &start, 4);
    }
    void PreRender() override
    {
        f32 v = 0;
        std::memcpy(&v, GetRenderValue(KCRC32String("Strength")), 4);
        m_Seen.push_back(v);
        m_OnRenderThread = m_OnRenderThread && Kavu::IsInRenderThread() && Kavu::GetRenderThreadId() != 0;
    }
    // Read by the game thread after SyncGPU only.
    std::vector<f32> m_Seen;
    bool m_OnRenderThread = true;
};

void SetStrength(CProbe& probe, f32 value)
{
    Kavu::CParameter* p = probe.GetSettings().FindByHash(KCRC32String("Strength"));
    probe.GetSettings().SetValue(*p, &value, 4);
}

TEST(PostProcessThreads, SwitchesAndValuesReachTheRenderThreadInFrameOrder)
{
    CTestWatchdog watchdog("SwitchesAndValuesReachTheRenderThreadInFrameOrder");
    Kavu::CRecordingRenderInterface ri;
    Kavu::CPostProcessManager manager;
    CProbe probe;
    ASSERT_TRUE(manager.Register(&probe));
    // Switched off before the render thread exists, on again after it
    // started: the second switch is a change and must reach it.
    probe.SetEnabled(false);
    ri.StartRenderThread();
    probe.SetEnabled(true);

    manager.Render(); // 1.0
    SetStrength(probe, 2.0f);
    probe.SetEnabled(false);
    probe.SetEnabled(false);
    manager.Render(); // skipped
    SetStrength(probe, 3.0f);
    probe.SetEnabled(true);
    manager.Render(); // 3.0: the value uploaded with this frame
    ri.SyncGPU();
    EXPECT_TRUE(probe.IsEnabled());
    EXPECT_EQ((std::vector<f32>{1.0f, 3.0f}), probe.m_Seen);
    EXPECT_TRUE(probe.m_OnRenderThread);

    probe.SetEnabled(false);
    ri.SyncGPU();
    EXPECT_FALSE(probe.IsEnabled());
    ri.StopRenderThread();
    manager.Reset();
}

// Textures without a device: shapes only.
class CPlainTextures final : public Kavu::CTextureManager
{
public:
    Kavu::CTexture* CreateTextureObject(Kavu::CTextureDescriptor* descriptor) override
    {
        return new Kavu::CTexture(descriptor, descriptor->GetName());
    }
};

constexpr u32 TARGETS_PER_SIDE = 40;

// Each side asks for sizes of its own, so every request makes an entry.
struct SSide
{
    u32 m_Height;
    Kavu::TTextureHandle m_Targets[TARGETS_PER_SIDE];

    void TakeAll(Kavu::CPostProcessManager& pool, const void* owner)
    {
        for (u32 i = 0; i < TARGETS_PER_SIDE; ++i)
        {
            pool.GetRenderTarget(&m_Targets[i], owner, 100 + i, m_Height, Kavu::CTexture::eFormatARGB32);
        }
    }
    void GiveAllBack(Kavu::CPostProcessManager& pool, const void* owner)
    {
        for (Kavu::TTextureHandle& target : m_Targets)
        {
            pool.ReleaseRenderTarget(&target, owner);
        }
    }
};

// Makes its targets where post-processes make them: on the render thread,
// once the game thread is on its way too.
class CPoolUser final : public Kavu::CPostProcess
{
public:
    explicit CPoolUser(std::atomic<u32>& meeting) : Kavu::CPostProcess("pool user"), m_Meeting(meeting) {}
    void CreateResources() override
    {
        m_Meeting.fetch_add(1, std::memory_order_acq_rel);
        while (m_Meeting.load(std::memory_order_acquire) < 2)
        {
            std::this_thread::yield();
        }
        m_Side.TakeAll(*Kavu::CPostProcessManager::GetInstance(), this);
        m_Side.GiveAllBack(*Kavu::CPostProcessManager::GetInstance(), this);
        m_OnRenderThread = Kavu::IsInRenderThread();
    }
    // Read by the game thread after SyncGPU only.
    SSide m_Side{1, {}};
    bool m_OnRenderThread = false;

private:
    std::atomic<u32>& m_Meeting;
};

// The start-up order of the game: a post-process registered with the render
// thread running (its targets made there), then the renderer made on the
// game thread (its grab target from the same pool).
TEST(PostProcessThreads, PoolAskedFromBothThreadsAtOnceKeepsEveryTarget)
{
    CTestWatchdog watchdog("PoolAskedFromBothThreadsAtOnceKeepsEveryTarget");
    CPlainTextures textures;
    Kavu::CRecordingRenderInterface ri;
    Kavu::CPostProcessManager manager;
    std::atomic<u32> meeting{0};
    CPoolUser user(meeting);
    ri.StartRenderThread();
    ASSERT_TRUE(manager.Register(&user));
    meeting.fetch_add(1, std::memory_order_acq_rel);
    int gameOwner = 0;
    SSide game{2, {}};
    {
        Kavu::CRenderer renderer;
        game.TakeAll(manager, &gameOwner);
        game.GiveAllBack(manager, &gameOwner);
        ri.SyncGPU();
        EXPECT_TRUE(user.m_OnRenderThread);

        const Kavu::CTexture* grab = renderer.GetGrabTexture().GetTexture();
        ASSERT_NE(nullptr, grab);
        EXPECT_EQ(ri.GetRenderWidth(), grab->GetWidth());
        EXPECT_EQ(ri.GetRenderHeight(), grab->GetHeight());
        // Every request made its own entry, none lost, none handed twice;
        // only the renderer still uses one.
        ASSERT_EQ(2 * TARGETS_PER_SIDE + 1, manager.GetPoolCount());
        std::set<const Kavu::CTextureDescriptor*> seen;
        std::multiset<u32> sizes;
        u32 users = 0;
        for (u32 i = 0; i < manager.GetPoolCount(); ++i)
        {
            const Kavu::SPostProcessTarget& entry = manager.GetPoolEntry(i);
            seen.insert(entry.m_Texture.GetDescriptor());
            sizes.insert(entry.m_Width * 10 + entry.m_Height);
            users += entry.m_UserCount;
        }
        EXPECT_EQ(2 * TARGETS_PER_SIDE + 1, seen.size());
        EXPECT_EQ(1u, users);
        for (u32 i = 0; i < TARGETS_PER_SIDE; ++i)
        {
            EXPECT_EQ(1u, sizes.count((100 + i) * 10 + 1)) << i;
            EXPECT_EQ(1u, sizes.count((100 + i) * 10 + 2)) << i;
        }
    }
    ri.StopRenderThread();
    manager.Reset();
    textures.FlushDeferredDestroyList();
    ri.FlushGPU(true);
}

} // namespace
