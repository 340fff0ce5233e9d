#include "jx_core/system/jx_singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

const int kThreads = 4;
// How many calls of GetInstance the constructor waits for.
std::atomic<int> sCallers{kThreads};

// Its constructor runs until every thread has asked for the instance and
// found it unfinished, so the others wait while it is still being built.
class CSlowFactory : public CKAutoSingleton<CSlowFactory>
{
public:
    CSlowFactory()
    {
        ++s_Constructed;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (GetCreationWaiters() < u32(sCallers.load()) && std::chrono::steady_clock::now() < until)
        {
            std::this_thread::yield();
        }
        s_AllCallersWaited = GetCreationWaiters() == u32(sCallers.load());
        m_Value = 42;
    }
    int m_Value = 0;
    static std::atomic<int> s_Constructed;
    static std::atomic<bool> s_AllCallersWaited;
};
std::atomic<int> CSlowFactory::s_Constructed{0};
std::atomic<bool> CSlowFactory::s_AllCallersWaited{false};

} // namespace

// Threads asking for an auto singleton while the first call is still
// constructing it wait for the finished object.
TEST(SingletonThreads, AutoSingletonIsHandedOutOnlyOnceBuilt)
{
    sCallers = kThreads;
    CSlowFactory::s_Constructed = 0;
    CSlowFactory::s_AllCallersWaited = false;
    std::vector<int> seen(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&seen, t] { seen[size_t(t)] = CSlowFactory::GetInstance()->m_Value; });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(seen[size_t(t)], 42) << "thread " << t;
    }
    EXPECT_EQ(CSlowFactory::s_Constructed.load(), 1);
    EXPECT_TRUE(CSlowFactory::s_AllCallersWaited.load()) << "the other calls never met the unfinished instance";
    EXPECT_EQ(CSlowFactory::GetCreationWaiters(), 0u);
    CSlowFactory::DestroyInstance();
    EXPECT_FALSE(CSlowFactory::HasInstance());
    // Created again on the next use.
    sCallers = 1;
    EXPECT_EQ(CSlowFactory::GetInstance()->m_Value, 42);
    EXPECT_EQ(CSlowFactory::s_Constructed.load(), 2);
    CSlowFactory::DestroyInstance();
}
