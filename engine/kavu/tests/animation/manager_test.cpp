/*
 * Checks that a bounded list of item pointers refuses null and surplus items, finds them by name
 * hash in any letter case, and passes Update and Tick on to them.
 */
#include "jx_core/names/jx_crc32.h"
#include "kavu/animation/kavu_manager.h"

#include <gtest/gtest.h>

namespace
{

// Supplies the three calls the manager makes on its items and records what arrived.
struct SItem
{
    explicit SItem(const char* name) : m_Hash(KCRC32StringNoCase(name)) {}
    u32 GetNameHash() const { return m_Hash; }
    void Update(s32 dt) { m_Time += dt; }
    void Tick() { ++m_Ticks; }
    u32 m_Hash;
    s32 m_Time = 0;
    u32 m_Ticks = 0;
};

TEST(PointerListManager, AddsUpToItsMaximumAndPassesOverItemsInOrder)
{
    Kavu::CManager<SItem> manager(2);
    SItem a("Alpha"), b("beta"), c("gamma");
    EXPECT_EQ(manager.Add(&a), 1u);
    // Add returns the resulting count, so a refused item shows as an unchanged number.
    EXPECT_EQ(manager.Add(nullptr), 1u);
    EXPECT_EQ(manager.Add(&b), 2u);
    EXPECT_EQ(manager.Add(&c), 2u) << "beyond the maximum the item is refused";
    EXPECT_FALSE(manager.Exist(&c));
    EXPECT_EQ(manager.Find("ALPHA"), &a);
    EXPECT_EQ(manager.FindIndex("gamma"), -1);

    manager.Update(16);
    manager.Tick();
    EXPECT_EQ(a.m_Time, 16);
    EXPECT_EQ(b.m_Ticks, 1u);
    EXPECT_EQ(c.m_Time, 0);

    manager.Remove(&a);
    EXPECT_EQ(manager.Get(0), &b) << "the last item takes the removed one's place";
    // Reserve empties the list as well as setting the new maximum, so items must be added again.
    manager.Reserve(3);
    EXPECT_EQ(manager.GetCount(), 0u);
    EXPECT_EQ(manager.GetMaximum(), 3u);
    for (SItem* item : {&a, &b, &c})
    {
        manager.Add(item);
    }
    EXPECT_EQ(manager.GetCount(), 3u);
}

} // namespace
