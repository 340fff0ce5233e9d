// Post-processes driven from the game thread while a render thread runs the
// chain: switches, uploaded values and the frame's render command cross
// through the ring. Also run under ThreadSanitizer.
#include "jx_core/names/jx_crc32.h"
#include "kavu/post/kavu_post_process.h"
#include "tests/support/kavu_render_recording.h"

#include "tests/support/render_test_watchdog.h"

#include <gtest/gtest.h>

#include <cstring>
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

} // namespace
