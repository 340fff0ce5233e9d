/*
 * Checks the life of reference-counted objects: they start with a count of 0, smart pointers raise
 * and lower it, and the release that brings it back to 0 deletes the object. The deaths counter
 * handed to each object makes the deletions visible.
 */
#include "jx_core/base/jx_ref_object.h"
#include "jx_core/base/jx_smart_ptr.h"

#include "tests/support/memory_test_allocator.h"

#include "tests/support/refobj_counted.h"

#include <gtest/gtest.h>

namespace
{

using JxTestSupport::CCounted;

class CDerived : public CCounted
{
public:
    using CCounted::CCounted;
};

} // namespace

TEST(RefObject, SmartPointersCountAndDeleteAtZero)
{
    int deaths = 0;
    CCounted* object = new CCounted(&deaths);
    EXPECT_EQ(object->GetRefCount(), 0) << "created unreferenced";
    {
        CKSmartPtr<CCounted> a(object);
        EXPECT_EQ(object->GetRefCount(), 1);
        CKSmartPtr<CCounted> b = a;
        EXPECT_EQ(object->GetRefCount(), 2);
        CKSmartPtr<CCounted> c(std::move(b));
        EXPECT_EQ(object->GetRefCount(), 2);
        EXPECT_TRUE(b.IsNull());
        a = a; // self-assignment keeps the object
        EXPECT_EQ(object->GetRefCount(), 2);
        a.Reset();
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);

    // Re-pointing releases the old object.
    CKSmartPtr<CCounted> p(new CCounted(&deaths));
    // The first object loses its only holder here, which is the second death. The CDerived put in
    // its place dies when p becomes null, the third, while d and up still share another one.
    p = new CDerived(&deaths);
    EXPECT_EQ(deaths, 2);
    CKSmartPtr<CDerived> d(new CDerived(&deaths));
    CKSmartPtr<CCounted> up(d);
    EXPECT_EQ(d->GetRefCount(), 2);
    p = nullptr;
    EXPECT_EQ(deaths, 3);
}

TEST(RefObject, DeletionGoesBackToTheOwningAllocator)
{
    CTestRegionAllocator region;
    ASSERT_TRUE(region.Start('REFO'));
    int deaths = 0;
    CCounted* object;
    {
        CPushAllocatorScope scope(&region);
        object = new CCounted(&deaths);
    }
    ASSERT_TRUE(region.ContainsAddress(object));
    u32 frees = region.m_Frees.load();
    {
        // The region is no longer current here, so the free it counts can only come from finding
        // the block's owner.
        CKSmartPtr<CCounted> p(object);
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(region.m_Frees.load(), frees + 1);
}
