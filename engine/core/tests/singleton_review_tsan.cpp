#include "jx_core/jx_singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

const int kThreads = 4;
std::atomic<int> sEntered{0};

// Its constructor runs until every thread has asked for the instance, so the
// others ask while it is still being built.
class CSlowFactory : public CKAutoSingleton<CSlowFactory>
{
public:
    CSlowFactory()
    {
        ++s_Constructed;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (sEntered.load() < kThreads && std::chrono::steady_clock::now() < until)
        {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let them reach the look-up
        m_Value = 42;
    }
    int m_Value = 0;
    static std::atomic<int> s_Constructed;
};
std::atomic<int> CSlowFactory::s_Constructed{0};

} // namespace

// Threads asking for an auto singleton while the first call is still
// constructing it wait for the finished object.
TEST(SingletonReviewThreads, AutoSingletonIsHandedOutOnlyOnceBuilt)
{
    std::vector<int> seen(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&seen, t] {
            ++sEntered;
            seen[size_t(t)] = CSlowFactory::GetInstance()->m_Value;
        });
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
    CSlowFactory::DestroyInstance();
    EXPECT_FALSE(CSlowFactory::HasInstance());
    // Created again on the next use.
    sEntered = kThreads;
    EXPECT_EQ(CSlowFactory::GetInstance()->m_Value, 42);
    EXPECT_EQ(CSlowFactory::s_Constructed.load(), 2);
    CSlowFactory::DestroyInstance();
}
