// Allocation records: the records of tagged and untagged blocks, the tag
// table and its overflow, allocator statistics and tracing, the record line
// and the four-character texts.
#include "jx_core/base/jx_crash.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/memory/jx_memory_records.h"
#include "jx_core/stream/jx_stream.h"

#include "tests/support/memory_test_allocator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace KMemory;

namespace
{

// Collects the output of Trace and WriteTo in one string, so that a test can compare the whole
// text. The size decides how much is appended, so the data needs no terminating zero.
class CTextStream : public CKStream
{
public:
    bool Write(const void* data, u32 size) override
    {
        m_Text.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string m_Text;
};

// KeepMessage is installed as a plain function pointer and can't capture a local, so the messages
// go to a global. A test must clear it before use.
std::vector<std::string> g_Messages;
// Puts the message type in front of the text, so type 2 is kept as "2:Failed to trace ...".
void KeepMessage(s32 type, const char* text)
{
    g_Messages.push_back(std::to_string(type) + ":" + text);
}

// Records are on for the length of each test and go off even when an assertion ends it early.
// Turning them off also empties the tag table, so a test doesn't inherit the tags of the one
// before.
class MemoryRecords : public ::testing::Test
{
protected:
    void SetUp() override { EnableAllocationRecords(true); }
    void TearDown() override { EnableAllocationRecords(false); }

    // The first call, with no buffer, only asks for the count. Creating the vector can itself add
    // an untagged record, as can other allocations, hence 16 spare entries; the second count then
    // trims the result.
    static std::vector<SAllocationRecord> RecordsOf(const CAllocator* allocator, u32 tag)
    {
        u32 n = CopyRecords(allocator, tag, nullptr, 0);
        std::vector<SAllocationRecord> out(n + 16);
        n = CopyRecords(allocator, tag, out.data(), u32(out.size()));
        out.resize(n);
        return out;
    }
};

TEST_F(MemoryRecords, TaggedBlocksAreRecordedAndForgottenWhenFreed)
{
    // The line is taken once, so the expected values line and line + 1 hold wherever the test
    // stands in the file.
    const s32 line = __LINE__;
    void* a = KMemory::Alloc(100, 16, 'TST1', __FILE__, line);
    void* b = KMemory::Alloc(28, 16, 'TST1', __FILE__, line + 1);
    void* c = KMemory::Alloc(7, 16, 'TST2', "other.cpp", 9);

    // A null allocator selects the records of all allocators; the tag alone narrows the result.
    std::vector<SAllocationRecord> one = RecordsOf(nullptr, 'TST1');
    ASSERT_EQ(one.size(), 2u);
    for (const SAllocationRecord& r : one)
    {
        EXPECT_EQ(r.m_Allocator, GetGlobalHeap());
        EXPECT_EQ(r.m_State, RECORD_ALLOCATED);
        EXPECT_STREQ(r.GetFileName(), __FILE__);
        EXPECT_EQ(r.GetTag(), u32('TST1'));
        EXPECT_NE(r.m_Stack[0], nullptr);
        // The order of the records isn't assumed: the address tells which block a record belongs
        // to, and so which line and size to expect.
        EXPECT_EQ(r.m_Line, r.m_Address == a ? line : line + 1);
        EXPECT_EQ(r.m_Size, r.m_Address == a ? 100u : 28u);
    }
    STagStatistics s1 = GetTagStatistics('TST1');
    EXPECT_EQ(s1.m_Count, 2u);
    // 100 + 28 = 128 requested bytes. The gross count may be larger, so it only has a lower bound.
    EXPECT_EQ(s1.m_RequestedBytes, 128u);
    EXPECT_GE(s1.m_GrossBytes, 128u);
    EXPECT_EQ(s1.m_Other, 0u);

    // The table keeps the order of first use.
    std::vector<STagRecord> table(MAX_MEMORY_TAGS);
    u32 n = CopyTagTable(table.data(), MAX_MEMORY_TAGS);
    std::vector<u32> order;
    // Other entries are skipped, because the vectors in this test allocate through operator new
    // and can put the untagged entry in the table.
    for (u32 i = 0; i < n; ++i)
        if (table[i].m_Tag == 'TST1' || table[i].m_Tag == 'TST2')
            order.push_back(table[i].m_Tag);
    EXPECT_EQ(order, (std::vector<u32>{'TST1', 'TST2'}));

    KMemory::Free(a);
    KMemory::Free(c);
    // Only b is left under 'TST1', with its 28 bytes.
    EXPECT_EQ(GetTagStatistics('TST1').m_Count, 1u);
    EXPECT_EQ(GetTagStatistics('TST1').m_RequestedBytes, 28u);
    EXPECT_EQ(GetTagStatistics('TST2').m_Count, 0u);
    EXPECT_EQ(RecordsOf(nullptr, 'TST2').size(), 0u);
    // A tag that was never used gives zero counts, not an error.
    EXPECT_EQ(GetTagStatistics('NONE').m_Count, 0u);
    KMemory::Free(b);
    EXPECT_EQ(GetTagStatistics('TST1').m_GrossBytes, 0u);
}

TEST_F(MemoryRecords, OperatorNewRecordsUntaggedBlocksOnlyWhileOn)
{
    // Tag 0 stands for the untagged blocks, those of plain new among them.
    const u32 before = GetTagStatistics(0).m_Count;
    auto* block = new char[333];
    bool found = false;
    // RecordsOf allocates untagged blocks of its own, so the block is looked up by address and not
    // by position or count.
    for (const SAllocationRecord& r : RecordsOf(GetGlobalHeap(), 0))
    {
        if (r.m_Address == block)
        {
            found = true;
            EXPECT_EQ(r.m_Size, 333u);
            // Plain new passes no source position, and the record then answers "?" as its file
            // name.
            EXPECT_STREQ(r.GetFileName(), "?");
        }
    }
    EXPECT_TRUE(found);
    EXPECT_GE(GetTagStatistics(0).m_Count, before + 1);
    delete[] block;

    EnableAllocationRecords(false);
    auto* unrecorded = new char[333];
    EXPECT_EQ(GetTagCount(), 0u);
    EXPECT_EQ(CopyRecords(nullptr, ALL_TAGS, nullptr, 0), 0u);
    EnableAllocationRecords(true);
    // Taken before the delete, so that a count lowered for a block without a record would show.
    const u32 live = GetTagStatistics(0).m_Count;
    delete[] unrecorded; // freed with records on: it has no record to lose
    EXPECT_EQ(GetTagStatistics(0).m_Count, live);
}

TEST_F(MemoryRecords, FullTagTableCountsNewTagsUnderItsFirstEntry)
{
    std::vector<void*> blocks;
    // The loop runs until the table is full and not a fixed number of times, since untagged
    // blocks, such as the storage of the vector, can take an entry too. 'F000' + t changes the
    // last character first: 'F001', 'F002' and so on.
    for (u32 t = 1; GetTagCount() < MAX_MEMORY_TAGS; ++t)
    {
        blocks.push_back(KMemory::Alloc(8, 16, 'F000' + t, __FILE__, __LINE__));
    }
    STagRecord first{};
    ASSERT_EQ(CopyTagTable(&first, 1), 1u);
    // The first entry may be the untagged one, so nothing else may be allocated with new between
    // this count and the checks below.
    const u32 firstCount = GetTagStatistics(first.m_Tag).m_Count;
    void* overflow = KMemory::Alloc(40, 16, 'OVER', __FILE__, __LINE__);
    EXPECT_EQ(GetTagCount(), MAX_MEMORY_TAGS);
    EXPECT_EQ(GetTagStatistics('OVER').m_Count, 0u);
    EXPECT_EQ(GetTagStatistics(first.m_Tag).m_Count, firstCount + 1);
    KMemory::Free(overflow);
    // The free must lower the same entry that the overflowing block was counted under, although
    // that entry has another tag.
    EXPECT_EQ(GetTagStatistics(first.m_Tag).m_Count, firstCount);
    for (void* b : blocks)
        KMemory::Free(b);
}

TEST_F(MemoryRecords, AllocatorStatisticsAndTraceOfOneTag)
{
    CTestRegionAllocator region(1 << 14);
    ASSERT_TRUE(region.Start('TRGN', "Test Region"));
    void* a = region.AllocTagged(64, 16, 'GLAL', "a.cpp", 120);
    void* b = region.AllocTagged(32, 16, 'OTHR', "b.cpp", 7);
    ASSERT_NE(a, nullptr);

    SAllocatorStats all{};
    region.GetStats(&all);
    EXPECT_EQ(all.m_AllocationCount, 2u);
    // 64 + 32 = 96 requested bytes. The used bytes below are measured from the region instead, as
    // its size less its free space.
    EXPECT_EQ(all.m_AllocatedBytes, 96u);
    EXPECT_EQ(all.m_FreeBytes, region.GetFreeSize());
    EXPECT_EQ(all.m_UsedBytes, region.GetRegionSize() - region.GetFreeSize());
    SAllocatorStats one{};
    region.GetStats(&one, 'GLAL');
    EXPECT_EQ(one.m_AllocationCount, 1u);
    EXPECT_EQ(one.m_AllocatedBytes, 64u);

    CTextStream out;
    region.Trace('GLAL', &out, 0);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  ">> TRACING 'Test Region' (ID=TRGN)\na.cpp(120) : 64 bytes allocated at 0x%016llX (TAG=GLAL)\n"
                  ">> TRACE COMPLETE\n",
                  static_cast<unsigned long long>(reinterpret_cast<uptr>(a)));
    // The whole text is compared, so the 'OTHR' block must not appear in it. The address is padded
    // to 16 hexadecimal digits.
    EXPECT_EQ(out.m_Text, expected);

    // Not thread safe: another thread than the owner is refused.
    MemoryMessageHandler previous = SetMemoryMessageHandler(&KeepMessage);
    g_Messages.clear();
    CTextStream other;
    // Joined at once, so the text and the messages are read only after the thread has ended.
    std::thread([&] { region.Trace(ALL_TAGS, &other, 0); }).join();
    // The old handler goes back before the checks, because a failing ASSERT leaves the test at
    // once.
    SetMemoryMessageHandler(previous);
    EXPECT_EQ(other.m_Text, "");
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_EQ(g_Messages[0], "2:Failed to trace allocator 'Test Region'. Allocator is not thread safe and current "
                             "thread is not the owner!");

    region.Free(a);
    region.Free(b);
    region.GetStats(&all);
    EXPECT_EQ(all.m_AllocationCount, 0u);
    // Destroying an allocator drops the records it still has.
    region.AllocTagged(16, 16, 'LEFT', "c.cpp", 1);
    region.Destroy();
    EXPECT_EQ(GetTagStatistics('LEFT').m_Count, 0u);
}

// Kept out of line so that it has a stack frame of its own, whose name the record line test looks
// for.
__attribute__((noinline)) void* AllocateHere(CAllocator& allocator)
{
    void* block = allocator.AllocTagged(64, 16, 0, "src/f.cpp", 120);
    // With something left to do after the call, the compiler can't turn it into a jump that would
    // drop this frame from the recorded stack.
    asm volatile("" ::: "memory");
    return block;
}

TEST_F(MemoryRecords, RecordLineWithAndWithoutCallStack)
{
    CTestRegionAllocator region(1 << 12);
    ASSERT_TRUE(region.Start('RLIN'));
    void* block = AllocateHere(region);
    std::vector<SAllocationRecord> records = RecordsOf(&region, ALL_TAGS);
    ASSERT_EQ(records.size(), 1u);
    char buffer[RECORD_LINE_SIZE];
    CTextStream plain;
    records[0].WriteTo(&plain, false, buffer);
    char expected[128];
    std::snprintf(expected, sizeof expected, "src/f.cpp(120) : 64 bytes allocated at 0x%016llX (TAG=)\n",
                  static_cast<unsigned long long>(reinterpret_cast<uptr>(block)));
    // Tag 0 gives an empty text after "TAG=".
    EXPECT_EQ(plain.m_Text, expected);

    // This changes a copy of the record, so only the printed wording differs and the block can
    // still be freed below.
    records[0].m_State = RECORD_FREED;
    CTextStream stacked;
    // The stack holds addresses, and finding the name AllocateHere needs the symbols loaded, so
    // WriteTo is called between SymbolsInit and SymbolsRelease.
    ASSERT_TRUE(KSystem::SymbolsInit());
    records[0].WriteTo(&stacked, true, buffer);
    KSystem::SymbolsRelease();
    EXPECT_NE(stacked.m_Text.find(" bytes free at "), std::string::npos);
    EXPECT_NE(stacked.m_Text.find("    - 0x"), std::string::npos);
    EXPECT_NE(stacked.m_Text.find("AllocateHere"), std::string::npos) << stacked.m_Text;
    region.Free(block);
}

TEST(MemoryCodes, FourCharacterTexts)
{
    struct
    {
        // The first character is the highest byte: 0x47 is 'G' and 0x4C is 'L', and zero bytes
        // after them end the text.
        u32 m_Code;
        const char* m_Text;
    } cases[] = {{'GLAL', "GLAL"}, {0x474C0000u, "GL"}, {0, ""}, {'PROF', "PROF"}};
    for (const auto& c : cases)
    {
        EXPECT_STREQ(FourCCText(c.m_Code), c.m_Text);
        EXPECT_EQ(StringToFourCC(c.m_Text), c.m_Code) << c.m_Text;
    }
    // Characters after the fourth are ignored, and a null text gives 0.
    EXPECT_EQ(StringToFourCC("GLALX"), u32('GLAL'));
    EXPECT_EQ(StringToFourCC(nullptr), 0u);
    // Eight texts stay valid at once.
    const char* texts[8];
    // All eight texts are made before any is read. With a single shared buffer each would read
    // 'A007'.
    for (u32 i = 0; i < 8; ++i)
        texts[i] = FourCCText('A000' + i);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(StringToFourCC(texts[i]), u32('A000' + i));
}

TEST(MemoryCodes, InitMemoryManagerAnswersTheOneManager)
{
    EXPECT_EQ(InitMemoryManager(), GetManager());
    EXPECT_EQ(InitMemoryManager(), InitMemoryManager());
    // The two addresses are mere markers, different so that mixed-up settings would show. They are
    // set back to null below so that they don't carry over into later tests.
    SetBreakOnAlloc(reinterpret_cast<void*>(0x10));
    SetBreakOnFree(reinterpret_cast<void*>(0x20));
    EXPECT_EQ(GetBreakOnAlloc(), reinterpret_cast<void*>(0x10));
    EXPECT_EQ(GetBreakOnFree(), reinterpret_cast<void*>(0x20));
    SetBreakOnAlloc(nullptr);
    SetBreakOnFree(nullptr);
}

} // namespace
