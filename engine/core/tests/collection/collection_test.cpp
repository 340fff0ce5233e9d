/*
 * Pins down the behaviour of the engine's containers: growth steps, hard maximums, refusal by null
 * or false, and what removal and clearing leave behind. Two concerns run through the tests.
 * Storage must be resized and freed through the allocator that first gave it, whichever is current
 * later, and an argument that refers to one of the container's own elements must survive the
 * growth or shift that its insertion causes. The expected sizes are exact, so a change of the
 * growth rule breaks many tests at once.
 */
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_counted_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/collection/jx_collection_list.h"
#include "jx_core/collection/jx_collection_sorted_array.h"
#include "jx_core/collection/jx_collection_string_map.h"

#include "tests/support/memory_test_allocator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------
// CKArray

TEST(Array, GrowsByAQuarterPlusSixteen)
{
    CKArray<u32> a;
    EXPECT_EQ(a.GetCapacity(), 0u);
    EXPECT_EQ(a.GetMaximum(), KCollection::NO_MAXIMUM);
    std::vector<u32> capacities;
    for (u32 i = 0; i < 100; ++i)
    {
        ASSERT_NE(a.PushBack(i), nullptr);
        if (capacities.empty() || capacities.back() != a.GetCapacity())
        {
            capacities.push_back(a.GetCapacity());
        }
    }
    // The new capacity is the old one plus a quarter of it, rounded down, plus 16: 16 + 4 + 16 =
    // 36, 36 + 9 + 16 = 61, 61 + 15 + 16 = 92 and 92 + 23 + 16 = 131.
    EXPECT_EQ(capacities, (std::vector<u32>{16, 36, 61, 92, 131}));
    for (u32 i = 0; i < 100; ++i)
    {
        ASSERT_EQ(a[i], i) << "elements survive every resize";
    }
}

TEST(Array, MaximumIsAHardLimit)
{
    CKArray<int> none;
    none.Init(0, 0);
    EXPECT_EQ(none.GetMaximum(), 0u);
    EXPECT_EQ(none.PushBack(1), nullptr) << "capacity 0, maximum 0 cannot grow";
    EXPECT_EQ(none.AddNew(), nullptr);
    EXPECT_EQ(none.GetCount(), 0u);

    CKArray<int> capped(10, 20);
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_NE(capped.PushBack(i), nullptr) << i;
    }
    EXPECT_EQ(capped.GetCapacity(), 20u) << "growth capped at the maximum (10 + 2 + 16 > 20)";
    EXPECT_TRUE(capped.IsFull());
    EXPECT_EQ(capped.PushBack(99), nullptr);
    EXPECT_EQ(capped.GetCount(), 20u);
    EXPECT_EQ(capped[19], 19);

    CKArray<int> exact;
    exact.Init(5); // maximum 0 means the capacity
    EXPECT_EQ(exact.GetMaximum(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        exact.PushBack(i);
    }
    EXPECT_EQ(exact.PushBack(5), nullptr);

    // Freed: everything 0.
    exact.Free();
    EXPECT_EQ(exact.GetCount() + exact.GetCapacity() + exact.GetMaximum() + u32(exact.GetAlignment()), 0u);
    EXPECT_EQ(exact.GetData(), nullptr);

    // The pointer-array reset: room for 16, no maximum.
    exact.Reset();
    EXPECT_EQ(exact.GetCapacity(), 16u);
    EXPECT_EQ(exact.GetMaximum(), KCollection::NO_MAXIMUM);
    EXPECT_EQ(exact.GetAlignment(), 16);
}

TEST(Array, RemoveSwap)
{
    CKArray<int> a{10, 20, 30, 40};
    // RemoveSwap answers the index where the value was, or the count if it is absent. The order is
    // not kept: removing 10 from {10, 20, 30} leaves {30, 20}.
    EXPECT_EQ(a.RemoveSwap(40), 3u) << "the last one";
    EXPECT_EQ(a.GetCount(), 3u);
    EXPECT_EQ(a[2], 30);
    EXPECT_EQ(a.RemoveSwap(10), 0u);
    EXPECT_EQ(a[0], 30) << "the last element moved into the hole";
    EXPECT_EQ(a[1], 20);
    EXPECT_EQ(a.RemoveSwap(77), 2u) << "absent: the count";
    EXPECT_EQ(a.GetCount(), 2u);
    EXPECT_TRUE(a.Contains(20));
    EXPECT_FALSE(a.Contains(10));
}

TEST(Array, AllocateZeroedAndResetWithCount)
{
    CKArray<u32> a{1, 2, 3};
    a.AllocateZeroed(7);
    EXPECT_EQ(a.GetCount(), 7u);
    EXPECT_EQ(a.GetMaximum(), 7u);
    for (u32 v : a)
    {
        EXPECT_EQ(v, 0u);
    }
    // The arguments are the capacity and the count. ElementAt is bounded by the count, so index 3
    // gives null although there is storage for 8.
    a.ResetWithCount(8, 3, 0);
    EXPECT_EQ(a.GetCount(), 3u);
    EXPECT_EQ(a.GetCapacity(), 8u);
    EXPECT_EQ(a.ElementAt(3), nullptr);
    EXPECT_NE(a.ElementAt(2), nullptr);
}

// A string may point into its own small buffer, so copying its bytes to new storage would leave
// that pointer aimed at the old block. Several resizes on the way to 200 elements would show this.
TEST(Array, NonTrivialElementsAreMovedNotCopiedAsBytes)
{
    CKArray<std::string> a;
    for (int i = 0; i < 200; ++i)
    {
        a.PushBack(std::to_string(i)); // short strings live inside the object
    }
    a.PushBack(a[0]); // a copy of one of its own elements
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(a[u32(i)], std::to_string(i));
    }
    EXPECT_EQ(a[200], "0");
    a.RemoveAtSwap(0);
    EXPECT_EQ(a[0], "0");
    CKArray<std::string> copy(a);
    EXPECT_EQ(copy.GetCount(), a.GetCount());
    EXPECT_EQ(copy[5], a[5]);
    a.Clear();
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_GT(a.GetCapacity(), 0u) << "Clear keeps the storage";
}

TEST(Array, PushingAnOwnElementWhileGrowing)
{
    CKArray<std::string> a;
    for (int i = 0; i < 16; ++i)
    {
        a.PushBack(std::string(40, char('a' + i)));
    }
    ASSERT_EQ(a.GetCount(), a.GetCapacity());
    // The array is full, so this insertion replaces the storage that a[3] lives in; the value must
    // be taken before the old element is moved from or freed.
    a.PushBack(a[3]);
    EXPECT_EQ(a[16], std::string(40, 'd'));
    // There is room for 36 now, so nothing is reallocated, but every element shifts up by one,
    // including the one the argument refers to.
    a.InsertAt(0, a[16]);
    EXPECT_EQ(a[0], std::string(40, 'd'));
    EXPECT_EQ(a[1], std::string(40, 'a'));
    EXPECT_EQ(a.GetCount(), 18u);
}

TEST(Array, StorageStaysWithTheAllocatorThatOwnsIt)
{
    CTestRegionAllocator region;
    ASSERT_TRUE(region.Start('ARRA'));
    CKArray<u32> a;
    {
        CPushAllocatorScope scope(&region);
        // The first element makes storage for 16, so the 16 pushes further down reach 17 elements
        // and cause exactly one resize.
        a.PushBack(1);
    }
    const u32* first = a.GetData();
    ASSERT_TRUE(region.ContainsAddress(first));
    // Growing (once: 17 elements) while the global heap is current: resized
    // through the owner.
    for (u32 i = 0; i < 16; ++i)
    {
        a.PushBack(i);
    }
    EXPECT_EQ(a.GetCapacity(), 36u);
    EXPECT_NE(a.GetData(), first);
    EXPECT_TRUE(region.ContainsAddress(a.GetData()));
    EXPECT_EQ(region.m_Frees.load(), 1u) << "the old block went back to the region";
    // Destroyed on another thread.
    std::thread([&] { a.Free(); }).join();
    // The second free is that of the grown block, made from a thread that never had the region as
    // its current allocator.
    EXPECT_EQ(region.m_Frees.load(), 2u);
}

// ---------------------------------------------------------------------------
// CKHashMap

TEST(HashMap, GrowsByTheEngineRuleAndKeepsEveryKey)
{
    CKHashMap<u32, u32> m;
    m.Init(16, 4096);
    EXPECT_EQ(m.GetSize(), 16u);
    for (u32 k = 0; k < 16; ++k)
    {
        *m.Insert(k * 7919u) = k;
    }
    EXPECT_EQ(m.GetSize(), 16u);
    *m.Insert(16 * 7919u) = 16;
    EXPECT_EQ(m.GetSize(), 36u) << "the 17th key";
    for (u32 k = 17; k < 37; ++k)
    {
        *m.Insert(k * 7919u) = k;
    }
    // The map follows the array's rule. Key number 37 no longer fits in 36 nodes, so the size
    // becomes 36 + 9 + 16 = 61.
    EXPECT_EQ(m.GetSize(), 61u);
    EXPECT_EQ(m.GetCount(), 37u);
    for (u32 k = 0; k < 37; ++k)
    {
        // Each growth changes the number of buckets and so where keys belong; every key must still
        // be found after two of them.
        u32* v = m.FindValue(k * 7919u);
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(*v, k);
    }
    EXPECT_EQ(m.Find(12345u), nullptr);
}

TEST(HashMap, UninitialisedOrFullMapsRefuseCleanly)
{
    CKHashMap<u32, int> never;
    EXPECT_EQ(never.Find(5u), nullptr) << "no storage, no division by zero";
    EXPECT_EQ(never.Insert(5u), nullptr);
    EXPECT_EQ(never.FindOrInsert(5u), nullptr);
    EXPECT_EQ(never.Remove(5u), nullptr);
    EXPECT_EQ(never.GetCount(), 0u);

    CKHashMap<u32, int> full(4, 4);
    for (u32 k = 0; k < 4; ++k)
    {
        ASSERT_NE(full.Insert(k), nullptr);
    }
    EXPECT_EQ(full.Insert(100u), nullptr) << "free list empty at the maximum";
    EXPECT_EQ(full.GetCount(), 4u);
    EXPECT_EQ(full.GetSize(), 4u);
    // The key is looked up before a free node is asked for, so a full map can still answer for
    // keys it holds.
    EXPECT_NE(full.FindOrInsert(2u), nullptr) << "present keys are still found";
    EXPECT_NE(full.Remove(3u), nullptr);
    EXPECT_NE(full.Insert(100u), nullptr) << "room again";

    // A map initialised with size 0 grows from nothing up to its maximum.
    CKHashMap<u32, int> lazy(0, 20);
    for (u32 k = 0; k < 20; ++k)
    {
        ASSERT_NE(lazy.Insert(k), nullptr) << k;
    }
    // The sizes go 0, 16, 20: the second step would be 16 + 4 + 16 = 36 and is cut to the maximum.
    EXPECT_EQ(lazy.GetSize(), 20u);
    EXPECT_EQ(lazy.Insert(20u), nullptr);
}

// Insert does not look for an existing key, so equal keys may coexist. Find, FindOrInsert and
// Remove all act on the newest one, and removing it uncovers the one before.
TEST(HashMap, InsertAddsDuplicatesAndTheNewestIsFoundFirst)
{
    CKHashMap<s32, int> m(4, 100);
    *m.Insert(-3) = 1;
    *m.Insert(-3) = 2;
    EXPECT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(*m.FindValue(-3), 2);
    *m.FindOrInsert(-3) = 3;
    EXPECT_EQ(m.GetCount(), 2u);
    EXPECT_NE(m.Remove(-3), nullptr);
    EXPECT_EQ(*m.FindValue(-3), 1) << "the older node shows again";
    EXPECT_EQ(m.Remove(77), nullptr);
    EXPECT_EQ(m.GetCount(), 1u);
    int out = 0;
    EXPECT_TRUE(m.Remove(-3, out));
    EXPECT_EQ(out, 1);
    EXPECT_FALSE(m.Remove(-3, out));

    // Clear keeps the pool; every node is free again.
    for (s32 k = 0; k < 50; ++k)
    {
        m.Insert(k);
    }
    u32 size = m.GetSize();
    m.Clear();
    EXPECT_EQ(m.GetCount(), 0u);
    EXPECT_EQ(m.begin(), m.end());
    // Takes as many nodes as the pool has. Had Clear failed to return even one to the free list,
    // the map would have to grow and the size check below would fail.
    for (s32 k = 0; k < s32(size); ++k)
    {
        ASSERT_NE(m.Insert(k), nullptr);
    }
    EXPECT_EQ(m.GetSize(), size) << "no growth needed after Clear";
    EXPECT_EQ(*m.FindValue(5), 0) << "values start zeroed";
}

TEST(HashMap, IteratesEveryNodeAndHandlesPointerKeys)
{
    int objects[30];
    CKHashMap<int*, std::string> m(1, 1000);
    std::map<int*, std::string> expected;
    for (int i = 0; i < 30; ++i)
    {
        *m.Insert(&objects[i]) = "value " + std::to_string(i) + std::string(30, '.');
        expected[&objects[i]] = "value " + std::to_string(i) + std::string(30, '.');
    }
    std::map<int*, std::string> seen;
    // The order of the nodes is not part of the contract, so they are gathered in an ordered map
    // before comparing. A node visited twice would go unnoticed here; the count kept in ForEach
    // covers that.
    for (auto& node : m)
    {
        seen[node.m_Key] = node.m_Value;
    }
    EXPECT_EQ(seen, expected);
    u32 n = 0;
    m.ForEach(
        [&](int* k, const std::string& v)
        {
            EXPECT_EQ(expected[k], v);
            ++n;
        });
    EXPECT_EQ(n, 30u);
    // Unlike Clear, this gives up the storage too, and lookups must then behave as on a map that
    // was never initialised.
    m.Release();
    EXPECT_EQ(m.GetSize(), 0u);
    EXPECT_EQ(m.Find(&objects[0]), nullptr);
}

TEST(HashMap, PoolGrowsThroughItsOwner)
{
    CTestRegionAllocator region;
    ASSERT_TRUE(region.Start('HMAP'));
    CKHashMap<u32, u32> m;
    {
        CPushAllocatorScope scope(&region);
        m.Init(2, 100);
    }
    m.Insert(1);
    m.Insert(2);
    m.Insert(3); // rehash with the global heap current
    // 2 + 0 + 16 = 18, as a quarter of 2 rounds down to 0.
    EXPECT_EQ(m.GetSize(), 18u);
    EXPECT_EQ(region.m_Frees.load(), 2u) << "old pool and old buckets went back to the region";
    m.Release();
}

TEST(StringMap, ValuesStartEmptyAndAreReleased)
{
    CKStringMap<u32> m(2, 64);
    CKStr* v = m.Insert(7u);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsEmpty());
    // v must not be used after the insertions below: they outgrow the initial 2 nodes and move the
    // pool. The text is therefore looked up afresh afterwards.
    v->Assign("seven, a text longer than any small buffer would hold");
    for (u32 k = 0; k < 40; ++k)
    {
        m.Insert(100 + k)->SetInteger(s32(k));
    }
    EXPECT_STREQ(m.FindValue(7u)->GetText(), "seven, a text longer than any small buffer would hold");
    EXPECT_STREQ(m.FindValue(139u)->GetText(), "39");
    m.Clear();
    // Key 7 had a long text before Clear; a node taken again must not show an old one.
    EXPECT_TRUE(m.Insert(7u)->IsEmpty());
}

// ---------------------------------------------------------------------------
// CKSortedArray, CKList, CKCountedArray

TEST(SortedArray, FindsExactKeysOnly)
{
    CKSortedArray<u32, void*> s;
    int dummy[4];
    // A marker that is never inserted, so that a failed Find that wrote to out would be noticed.
    void* out = &dummy[3];
    EXPECT_FALSE(s.Find(5u, out)) << "empty";
    s.Insert(50u, &dummy[0]);
    s.Insert(10u, &dummy[1]);
    s.Insert(30u, &dummy[2]);
    EXPECT_EQ(s[0].m_Key, 10u);
    EXPECT_EQ(s[1].m_Key, 30u);
    EXPECT_EQ(s[2].m_Key, 50u);
    EXPECT_FALSE(s.Find(5u, out)) << "below the first key";
    EXPECT_FALSE(s.Find(51u, out)) << "above the last key";
    EXPECT_FALSE(s.Find(20u, out)) << "between keys";
    EXPECT_EQ(out, &dummy[3]) << "untouched when absent";
    EXPECT_TRUE(s.Find(30u, out));
    EXPECT_EQ(out, &dummy[2]);
    EXPECT_TRUE(s.Find(10u, out));
    EXPECT_EQ(out, &dummy[1]);
    // Many keys in random order stay sorted.
    for (u32 i = 0; i < 500; ++i)
    {
        // The multiplication wraps at 32 bits and scatters the keys. The shift leaves 24 bits, so
        // equal keys are possible, and the check below accepts equal neighbours.
        s.Insert((i * 2654435761u) >> 8, nullptr);
    }
    for (u32 i = 1; i < s.GetCount(); ++i)
    {
        ASSERT_LE(s[i - 1].m_Key, s[i].m_Key);
    }
    EXPECT_TRUE(s.Remove(30u));
    EXPECT_FALSE(s.Contains(30u));
    EXPECT_FALSE(s.Remove(30u));
}

TEST(List, AppendsAndWalks)
{
    CKList<std::string> l;
    l.PushBack("one");
    l.PushBack("two");
    l.PushBack(std::string(50, '3'));
    EXPECT_EQ(l.GetCount(), 3u);
    EXPECT_EQ(*l.Get(0), "one");
    EXPECT_EQ(*l.Get(2), std::string(50, '3'));
    EXPECT_EQ(l.Get(3), nullptr);
    std::vector<std::string> seen(l.begin(), l.end());
    EXPECT_EQ(seen.size(), 3u);
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0u);
    EXPECT_EQ(l.Get(0), nullptr);
}

TEST(CountedArray, RefusesWhenFull)
{
    CKCountedArray<int, 3> c;
    EXPECT_TRUE(c.PushBack(1));
    EXPECT_TRUE(c.PushBack(2));
    EXPECT_TRUE(c.PushBack(3));
    EXPECT_TRUE(c.IsFull());
    EXPECT_FALSE(c.PushBack(4));
    EXPECT_EQ(c.GetCount(), 3u);
    // The last element, 3, fills the hole at index 0 and leaves {3, 2}. The value 9 is absent, so
    // the next call answers the count, 2.
    EXPECT_EQ(c.RemoveSwap(1), 0u);
    EXPECT_EQ(c[0], 3);
    EXPECT_EQ(c.RemoveSwap(9), 2u);
    EXPECT_TRUE(c.PushBack(4));
}

// Inserting a key or value that is one of the container's own elements: the
// storage moves when it grows (and sorted pairs shift), so the container must
// read the argument before that happens. The sanitizer build reports a read
// of the freed storage; every build checks the stored result.

TEST(HashMap, InsertingItsOwnKeyOrValueWhileGrowing)
{
    CKHashMap<u32, u32> m(4, 100);
    for (u32 k = 0; k < 4; ++k)
    {
        *m.Insert(k) = 100 + k;
    }
    ASSERT_EQ(m.GetSize(), 4u) << "full: the next insertion grows";
    // The second argument refers to a value in the pool that this insertion replaces. The new size
    // is 4 + 1 + 16 = 21.
    m.Insert(7u, *m.FindValue(2u));
    EXPECT_EQ(m.GetSize(), 21u);
    EXPECT_EQ(*m.FindValue(7u), 102u);

    // Fill the grown pool, then insert a duplicate of a node's own key.
    for (u32 k = 10; m.GetCount() < m.GetSize(); ++k)
    {
        *m.Insert(k) = k;
    }
    *m.Insert(m.Find(3u)->m_Key) = 999;
    // The loop brought the 5 nodes to 21 with keys 10 to 25, so the duplicate of key 3 is the 22nd
    // and forces 21 + 5 + 16 = 42. Its key was passed by way of a node in the old pool.
    EXPECT_EQ(m.GetSize(), 42u);
    EXPECT_EQ(*m.FindValue(3u), 999u) << "the newest node of the key";
    EXPECT_EQ(m.GetCount(), 22u);

    // The same with values that own memory.
    CKHashMap<u32, std::string> s(2, 50);
    *s.Insert(1u) = std::string(60, 'a');
    *s.Insert(2u) = std::string(60, 'b');
    // Both nodes are in use, so the map grows. If the source string were read only after being
    // moved to the new pool, the copy would no longer have its 60 characters.
    s.Insert(3u, *s.FindValue(2u));
    EXPECT_EQ(*s.FindValue(3u), std::string(60, 'b'));
    EXPECT_EQ(*s.FindValue(1u), std::string(60, 'a'));
}

TEST(SortedArray, InsertingItsOwnPairs)
{
    // keyFrom and valueFrom are indices of the existing pairs whose key and value are passed on.
    // In "shifts", key 30 and "value 5" go in near index 3, so the pair that holds the value moves
    // while it is still needed.
    struct Case
    {
        const char* what;
        u32 count; // pairs (key 10 i, value i) before the insertion
        u32 keyFrom;
        u32 valueFrom;
    };
    // 16 pairs fill the first storage (the insertion grows it); 10 leave room
    // (the insertion only shifts).
    const Case cases[] = {
        {"grows", 16, 3, 5},
        {"shifts", 10, 3, 5},
        {"shifts, value of the last pair", 10, 0, 9},
        {"grows, key of the last pair", 16, 15, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CKSortedArray<u32, std::string> s;
        for (u32 i = 0; i < c.count; ++i)
        {
            s.Insert(i * 10, "value " + std::to_string(i) + std::string(40, '.'));
        }
        // Copies taken before the insertion, since the references passed to Insert may not show
        // the same pair afterwards.
        const std::string expected = s[c.valueFrom].m_Value;
        const u32 key = s[c.keyFrom].m_Key;
        std::string* v = s.Insert(s[c.keyFrom].m_Key, s[c.valueFrom].m_Value);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, expected);
        EXPECT_EQ(s.GetCount(), c.count + 1);
        for (u32 i = 1; i < s.GetCount(); ++i)
        {
            ASSERT_LE(s[i - 1].m_Key, s[i].m_Key);
        }
        u32 withKey = 0;
        for (const auto& pair : s)
        {
            withKey += pair.m_Key == key ? 1 : 0;
        }
        // The original pair and the new one; the insertion must not replace the pair that has the
        // same key.
        EXPECT_EQ(withKey, 2u);
    }
}

TEST(SortedArray, FullAtItsMaximumRefusesAndStaysAsItWas)
{
    CKSortedArray<u32, int> s(2, 3);
    ASSERT_NE(s.Insert(20u, 2), nullptr);
    ASSERT_NE(s.Insert(10u, 1), nullptr);
    ASSERT_NE(s.Insert(30u, 3), nullptr) << "grows to the maximum";
    // Unlimited growth would give 2 + 0 + 16 = 18; the maximum cuts it to 3.
    EXPECT_EQ(s.GetCapacity(), 3u);
    // Key 5 belongs in front of all others, so the refusal must come before any pair is shifted.
    // The checks below would otherwise find 10 displaced from index 0.
    EXPECT_EQ(s.Insert(5u, 0), nullptr);
    EXPECT_EQ(s.GetCount(), 3u);
    int out = 0;
    EXPECT_FALSE(s.Find(5u, out));
    EXPECT_TRUE(s.Find(30u, out));
    EXPECT_EQ(out, 3);
    EXPECT_EQ(s[0].m_Key, 10u);
}
