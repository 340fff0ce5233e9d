#include "jx_core/jx_collection_hash_map.h"
#include "jx_core/jx_collection_sorted_array.h"

#include <gtest/gtest.h>

#include <string>

// Inserting a key or value that is one of the container's own elements: the
// storage moves when it grows (and sorted pairs shift), so the container must
// read the argument before that happens. The sanitizer build reports a read
// of the freed storage; every build checks the stored result.

TEST(HashMapReview, InsertingItsOwnKeyOrValueWhileGrowing)
{
    CKHashMap<u32, u32> m(4, 100);
    for (u32 k = 0; k < 4; ++k)
    {
        *m.Insert(k) = 100 + k;
    }
    ASSERT_EQ(m.GetSize(), 4u) << "full: the next insertion grows";
    m.Insert(7u, *m.FindValue(2u));
    EXPECT_EQ(m.GetSize(), 21u);
    EXPECT_EQ(*m.FindValue(7u), 102u);

    // Fill the grown pool, then insert a duplicate of a node's own key.
    for (u32 k = 10; m.GetCount() < m.GetSize(); ++k)
    {
        *m.Insert(k) = k;
    }
    *m.Insert(m.Find(3u)->m_Key) = 999;
    EXPECT_EQ(m.GetSize(), 42u);
    EXPECT_EQ(*m.FindValue(3u), 999u) << "the newest node of the key";
    EXPECT_EQ(m.GetCount(), 22u);

    // The same with values that own memory.
    CKHashMap<u32, std::string> s(2, 50);
    *s.Insert(1u) = std::string(60, 'a');
    *s.Insert(2u) = std::string(60, 'b');
    s.Insert(3u, *s.FindValue(2u));
    EXPECT_EQ(*s.FindValue(3u), std::string(60, 'b'));
    EXPECT_EQ(*s.FindValue(1u), std::string(60, 'a'));
}

TEST(SortedArrayReview, InsertingItsOwnPairs)
{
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
        EXPECT_EQ(withKey, 2u);
    }
}

TEST(SortedArrayReview, FullAtItsMaximumRefusesAndStaysAsItWas)
{
    CKSortedArray<u32, int> s(2, 3);
    ASSERT_NE(s.Insert(20u, 2), nullptr);
    ASSERT_NE(s.Insert(10u, 1), nullptr);
    ASSERT_NE(s.Insert(30u, 3), nullptr) << "grows to the maximum";
    EXPECT_EQ(s.GetCapacity(), 3u);
    EXPECT_EQ(s.Insert(5u, 0), nullptr);
    EXPECT_EQ(s.GetCount(), 3u);
    int out = 0;
    EXPECT_FALSE(s.Find(5u, out));
    EXPECT_TRUE(s.Find(30u, out));
    EXPECT_EQ(out, 3);
    EXPECT_EQ(s[0].m_Key, 10u);
}
