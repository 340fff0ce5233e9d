// The texture manager used by the game thread and the loading thread at once
// while the render thread decodes: loads, handle copies and releases on the
// same names from both threads keep the maps and counts whole. Also run under
// ThreadSanitizer.
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/render/kavu_render_interface.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/render_test_watchdog.h"
#include "tests/support/texture_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace Kavu;
using texturetest::CDataRoot;
using texturetest::CRecordingFactory;
using texturetest::FakeJxt;

namespace
{

constexpr u32 FILE_COUNT = 12;
constexpr u32 PLACEHOLDER_COUNT = 6;
constexpr u32 ROUNDS = 400;

// Both threads meet here: each arrives and waits for the other.
class CMeeting
{
public:
    void Arrive()
    {
        m_Arrived.fetch_add(1, std::memory_order_acq_rel);
        WaitUntil([this] { return m_Arrived.load(std::memory_order_acquire) >= 2; });
    }

private:
    std::atomic<u32> m_Arrived{0};
};

u32 KeepLightmaps(const char* path, u32 value)
{
    return std::strstr(path, "/lm") != nullptr ? 0 : value;
}

// One update thread's share: loads of every file, placeholders, copies and
// assignments between handles, releases in a varying order, load flags. The two threads
// walk the names in opposite directions so that they meet on each of them.
void Churn(CTextureManager* manager, u32 seed, std::atomic<u32>* progress)
{
    TTextureHandle handles[4];
    for (u32 round = 0; round < ROUNDS; ++round)
    {
        const u32 n = seed == 0 ? round : ROUNDS - round;
        const std::string file = "tex/t" + std::to_string(n % FILE_COUNT) + ".jxt";
        manager->LoadTextureFile(file.c_str(), &handles[0]);
        manager->GetTextureHandle(("ghost" + std::to_string(n % PLACEHOLDER_COUNT)).c_str(), &handles[1]);
        TTextureHandle copy(handles[0]);
        handles[2] = copy;
        handles[3] = handles[1];
        manager->FindHandle(copy.GetDescriptor()->GetKey(), &handles[1]);
        handles[(round + seed) % 4].Release();
        copy.Release();
        if (round % 16 == 0)
        {
            manager->FlushDeferredDestroyList();
        }
        if (seed == 1 && round % 32 == 0)
        {
            // The level of detail changes while the other thread loads.
            manager->SetLoadFlags(round % 64 == 0 ? 0x200 : 0x400, KeepLightmaps);
        }
        progress->fetch_add(1, std::memory_order_release);
    }
}

} // namespace

TEST(TextureManagerThreads, GameAndLoadingThreadsLoadAndReleaseTheSameTexturesAtOnce)
{
    std::atomic<u32> progress{0};
    CTestWatchdog watchdog("GameAndLoadingThreadsLoadAndReleaseTheSameTexturesAtOnce", 60, &progress);
    CRecordingFactory factory;
    CRecordingRenderInterface renderInterface;
    CDataRoot root;
    for (u32 i = 0; i < FILE_COUNT; ++i)
    {
        root.Write("tex/t" + std::to_string(i) + ".jxt", FakeJxt(4 + i));
    }
    KavuDx9::CTextureManager* manager = new KavuDx9::CTextureManager();

    std::atomic<bool> started{false};
    CMeeting churned;
    CMeeting checked;
    std::atomic<u32> keptCount{0};
    std::atomic<bool> keptLoaded{false};
    std::atomic<bool> loadingDone{false};
    TTextureHandle gameKept;
    TTextureHandle loadingKept;

    std::thread game(
        [&]
        {
            renderInterface.StartRenderThread();
            started.store(true, std::memory_order_release);
            manager->LoadTextureFile("tex/t0.jxt", &gameKept);
            Churn(manager, 0, &progress);
            churned.Arrive();
            // Both threads hold exactly one handle each on t0 now.
            keptCount.store(gameKept.GetDescriptor()->GetRefCount());
            WaitUntil([&] { return manager->GetPendingLoadCount() == 0; });
            keptLoaded.store(gameKept.GetDescriptor()->IsLoaded());
            checked.Arrive();
            gameKept.Release();
            WaitUntil([&] { return loadingDone.load(std::memory_order_acquire); });
            manager->FlushDeferredDestroyList();
            renderInterface.StopRenderThread();
        });
    std::thread loading(
        [&]
        {
            WaitUntil([&] { return started.load(std::memory_order_acquire); });
            renderInterface.BindLoadingRing();
            manager->LoadTextureFile("tex/t0.jxt", &loadingKept);
            Churn(manager, 1, &progress);
            churned.Arrive();
            checked.Arrive();
            loadingKept.Release();
            renderInterface.UnbindLoadingRing();
            loadingDone.store(true, std::memory_order_release);
        });
    game.join();
    loading.join();

    EXPECT_EQ(keptCount.load(), 2u);
    EXPECT_TRUE(keptLoaded.load());
    // Every handle is gone: loaded textures went at their last release,
    // placeholders at the flush; only the default texture stays.
    EXPECT_EQ(manager->GetDescriptorCount(), 1u);
    EXPECT_EQ(manager->GetTextureCount(), 0u);
    EXPECT_EQ(manager->GetDeferredDestroyCount(), 0u);
    EXPECT_EQ(manager->GetPendingLoadCount(), 0);
    EXPECT_EQ(progress.load(), 2 * ROUNDS);
    delete manager;
    renderInterface.FlushGPU(true);
    EXPECT_EQ(renderInterface.GetPendingFreeCount(), 0u);
}

// The loading screen's case: the game thread holds a handle on a name and
// asks each frame whether it is loaded, while the loading thread loads the
// file under that name.
TEST(TextureManagerThreads, APlaceholderWatchedFromTheGameThreadTurnsLoadedOnceTheLoadingThreadLoadsIt)
{
    CTestWatchdog watchdog("APlaceholderWatchedFromTheGameThreadTurnsLoadedOnceTheLoadingThreadLoadsIt");
    CRecordingFactory factory;
    CRecordingRenderInterface renderInterface;
    CDataRoot root;
    root.Write("tex/background.jxt", FakeJxt(8));
    KavuDx9::CTextureManager* manager = new KavuDx9::CTextureManager();
    renderInterface.StartRenderThread();
    TTextureHandle watched;
    manager->GetTextureHandle("background", &watched);
    ASSERT_NE(nullptr, watched.GetDescriptor());
    std::atomic<bool> watching{false};
    TTextureHandle loaded;
    std::thread loading(
        [&]
        {
            // Relaxed: the first look below must not be ordered before the load.
            WaitUntil([&] { return watching.load(std::memory_order_relaxed); });
            renderInterface.BindLoadingRing();
            manager->LoadTextureFile("tex/background.jxt", &loaded);
            renderInterface.UnbindLoadingRing();
        });
    EXPECT_FALSE(watched.GetDescriptor()->IsLoaded());
    watching.store(true, std::memory_order_relaxed);
    EXPECT_TRUE(WaitUntil([&] { return watched.GetDescriptor()->IsLoaded(); }));
    loading.join();
    EXPECT_EQ(loaded.GetDescriptor(), watched.GetDescriptor());
    EXPECT_NE(nullptr, watched.GetTexture());
    EXPECT_EQ(watched.GetDescriptor()->GetOwnedTexture(), watched.GetTexture());
    loaded.Release();
    watched.Release();
    renderInterface.StopRenderThread();
    delete manager;
    renderInterface.FlushGPU(true);
}
