/*
 * Puts one object's reference count under contention from four threads, first by copying a shared
 * pointer and then by dropping the last references.
 */
#include "jx_core/base/jx_smart_ptr.h"

#include "tests/support/refobj_counted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

using JxTestSupport::CCounted;

} // namespace

TEST(RefObjectThreads, CountsAreSafeAcrossThreads)
{
    int deaths = 0;
    CKSmartPtr<CCounted> shared(new CCounted(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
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
    // Every copy has released its reference, so only shared is left.
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared.Reset();
    EXPECT_EQ(deaths, 1);

    // The last holder may be on any thread; the object dies exactly once.
    CCounted* object = new CCounted(&deaths);
    // Once the temporary pointer is gone the count is 4, one for each element.
    std::vector<CKSmartPtr<CCounted>> holders(4, CKSmartPtr<CCounted>(object));
    threads.clear();
    for (int t = 0; t < 4; ++t)
    {
        // Each thread touches only its own element; what they share is the object's count.
        threads.emplace_back([&holders, t] { holders[size_t(t)].Reset(); });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(deaths, 2);
}
