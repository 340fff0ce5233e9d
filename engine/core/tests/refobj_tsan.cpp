/*
 * Hammers one reference-counted object from four threads, first by copying and dropping a shared
 * pointer, then by releasing the last four holders at once. A plain int bumped in the destructor
 * tells, once the threads are joined, how often an object died.
 */
#include "jx_core/jx_smart_ptr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

class CCounted : public CRefObject
{
public:
    explicit CCounted(int* deaths) : m_Deaths(deaths) {}
    ~CCounted() override { ++*m_Deaths; }
    int* m_Deaths;
};

} // namespace

TEST(RefObjectThreads, CountsAreSafeAcrossThreads)
{
    int deaths = 0;
    CKSmartPtr<CCounted> shared(new CCounted(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
            {
                CKSmartPtr<CCounted> copy(shared);
            }
        });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared.Reset();
    EXPECT_EQ(deaths, 1);

    // The last holder may be on any thread; the object dies exactly once.
    CCounted* object = new CCounted(&deaths);
    // The temporary pointer dies at the end of this statement, so exactly four holders remain, one
    // for each thread to reset.
    std::vector<CKSmartPtr<CCounted>> holders(4, CKSmartPtr<CCounted>(object));
    threads.clear();
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&holders, t] { holders[size_t(t)].Reset(); });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(deaths, 2);
}
