#include "jxp/tests/support/jxp_test_fixture.h"

#include "jx_core/file/jx_file_async.h"
#include "jx_core/system/jx_thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{

// Polls (bounded) until the condition holds.
template <class F> bool Eventually(F&& condition, int milliseconds = 5000)
{
    for (int i = 0; i < milliseconds; ++i)
    {
        if (condition())
            return true;
        KSystem::Sleep(1);
    }
    return condition();
}

// Runs the body on a thread; a body that does not finish in time is a
// deadlock, reported and ended here rather than left to hang the run.
template <class F> void WithinSeconds(int seconds, const char* what, F&& body)
{
    std::atomic<bool> finished{false};
    std::thread runner(
        [&]
        {
            body();
            finished = true;
        });
    if (!Eventually([&] { return finished.load(); }, seconds * 1000))
    {
        std::fprintf(stderr, "deadlock: %s did not finish within %d s\n", what, seconds);
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}

// Holds the normal asynchronous manager's worker before each open until
// released (bounded).
std::atomic<bool> g_HoldOpens{false};
void HoldOpens(s32, u32 request, void*)
{
    if (request == CKAsyncFileManager::eRequestOpen)
        Eventually([] { return !g_HoldOpens.load(); });
}

// The I/O error callback: says where it is and waits for the test.
std::atomic<int> g_Stage{0};
bool AskedDuringUpdate(const char*, u32, u32)
{
    g_Stage = 1;
    Eventually([] { return g_Stage.load() == 2; });
    return false;
}

} // namespace

// Wait on an asynchronous mount and Update on another thread: when the
// update closes the failed mount while the wait is still in progress (here:
// asking the I/O error callback), the wait must not touch the closed file.
TEST_F(PackageTest, WaitSurvivesAnUpdateClosingTheFailedMount)
{
    CKAsyncFileManager* normal = CKAsyncFileManager::GetNormal();
    g_HoldOpens = true;
    normal->SetTaskHook(&HoldOpens, nullptr);
    g_Stage = 0;
    KSetIOErrorCallback(&AskedDuringUpdate);

    CKPackage* missing = m_Manager->Mount("missing.jxp", KPACKAGE_MOUNT_ASYNC, nullptr);
    ASSERT_NE(missing, nullptr);
    std::atomic<int> waited{-1};
    std::thread waiter([&] { waited = m_Manager->Wait(missing) ? 1 : 0; });
    // The waiter waits for the held open.
    ASSERT_TRUE(Eventually([&] { return normal->GetWaiterCount() >= 1; }));
    g_HoldOpens = false;
    // The open fails; the waiter (usually) asks the callback, and meanwhile
    // the update closes the mount.
    EXPECT_TRUE(Eventually([&] { return g_Stage.load() == 1 || waited.load() >= 0; }));
    m_Manager->Update();
    EXPECT_FALSE(missing->IsMounted());
    EXPECT_EQ(missing->GetWholeFile(), nullptr);
    g_Stage = 2;
    waiter.join();
    EXPECT_EQ(waited.load(), 0);

    normal->SetTaskHook(nullptr, nullptr);
    KSetIOErrorCallback(nullptr);
    // A later mount of a real package still works.
    WriteOs("real.jxp", Build({{"a.txt", "here"}}));
    CKPackage* real = m_Manager->Mount("real.jxp", KPACKAGE_MOUNT_ASYNC, nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_TRUE(m_Manager->Wait(real));
    EXPECT_EQ(ReadAll("real/a.txt"), "here");
}

// Destroying the manager while asynchronous mounts are still being opened by
// the worker: the worker's opens look paths up in the manager, so the
// packages must be closed without holding its lock, and a package read from
// inside another one must be closed before the one that holds it.
TEST_F(PackageTest, DestroyingTheManagerWithAsynchronousMountsInFlight)
{
    // The packages sit inside another package, so that opening them makes
    // the worker look paths up several times.
    std::vector<JxJxp::SInputEntry> inner = {{"x.txt", Text(3000), JxJxp::eStoreZlib}};
    const std::string innerBytes = Build(inner);
    WriteOs("outer.jxp", Build({{"one.jxp", innerBytes, JxJxp::eStoreZlib}, {"two.jxp", innerBytes}}));
    for (int round = 0; round < 200; ++round)
    {
        CKPackageManager* manager = m_Manager; // the fixture's until destroyed
        ASSERT_NE(manager->Mount("outer.jxp", KPACKAGE_MOUNT_WHOLE, nullptr), nullptr);
        // The slots of the previous round's files are freed by the worker
        // on its next scan: until then a mount may find all eight taken.
        for (const char* path : {"outer/one.jxp", "outer/two.jxp"})
            ASSERT_TRUE(Eventually([&] { return manager->Mount(path, KPACKAGE_MOUNT_ASYNC, nullptr) != nullptr; }))
                << path;
        if (round % 50 == 0)
        {
            // Now and then the mounts are seen through.
            EXPECT_TRUE(manager->Wait(manager->GetPackage(1)));
            EXPECT_EQ(ReadAll("outer/one/x.txt"), inner[0].m_Data);
        }
        if (round % 2)
            KSystem::Sleep(0);
        WithinSeconds(20, "destroying the package manager", [&] { delete manager; });
        EXPECT_EQ(CKPackageManager::GetInstance(), nullptr);
        EXPECT_EQ(KFileGetProvider(), nullptr);
        m_Manager = CKPackageManager::Create();
    }
}
