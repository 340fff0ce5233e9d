#include "jx_core/names/jx_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Several threads intern the same new names at the same moment: each name
// ends with exactly one record, and every thread gets that record.
TEST(NamesThreads, ConcurrentInterningMakesOneRecordPerName)
{
    const int kNames = 3000;
    const int kThreads = 4;
    // Names stay interned for the program: each run takes new ones.
    static int s_Run = 0;
    const std::string prefix = "Threads.Shared." + std::to_string(s_Run++) + ".";
    std::vector<std::string> texts;
    for (int i = 0; i < kNames; ++i)
    {
        texts.push_back(prefix + std::to_string(i));
    }
    u32 before = CKName::GetRecordCount();

    std::vector<std::vector<const SKNameRecord*>> seen(kThreads, std::vector<const SKNameRecord*>(kNames));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                ++ready;
                while (ready.load() < kThreads)
                {
                }
                // Half the threads walk the names backwards, so adds and lock-free
                // look-ups of the same buckets interleave.
                for (int k = 0; k < kNames; ++k)
                {
                    int i = (t % 2 == 0) ? k : kNames - 1 - k;
                    CKName n(texts[size_t(i)].c_str());
                    seen[size_t(t)][size_t(i)] = n.GetRecord();
                    CKName found;
                    if (!CKName::Find(texts[size_t(i)].c_str(), found) || found != n)
                    {
                        ADD_FAILURE() << "look-up after interning failed for " << texts[size_t(i)];
                    }
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(CKName::GetRecordCount(), before + u32(kNames));
    for (int i = 0; i < kNames; ++i)
    {
        for (int t = 1; t < kThreads; ++t)
        {
            ASSERT_EQ(seen[size_t(t)][size_t(i)], seen[0][size_t(i)]) << texts[size_t(i)];
        }
        ASSERT_STREQ(seen[0][size_t(i)]->m_Text, texts[size_t(i)].c_str());
    }
}

// The index doubles several times while threads intern names of their own;
// every name interned before (by this thread, so before some of the growths)
// is found again, as the same record, while the others keep adding.
TEST(NamesThreads, IndexGrowsUnderConcurrentInterning)
{
    CKName::ReleaseChunks();
    const int kNames = 8000;
    const int kThreads = 4;
    std::atomic<int> ready{0};
    std::atomic<int> lost{0};
    std::vector<std::vector<const SKNameRecord*>> mine(kThreads, std::vector<const SKNameRecord*>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                ++ready;
                while (ready.load() < kThreads)
                {
                }
                std::string prefix = "Grow." + std::to_string(t) + ".";
                for (int i = 0; i < kNames; ++i)
                {
                    CKName n((prefix + std::to_string(i)).c_str());
                    mine[size_t(t)][size_t(i)] = n.GetRecord();
                    int earlier = i / 2;
                    const SKNameRecord* again = nullptr;
                    if (!CKName::Find((prefix + std::to_string(earlier)).c_str(), again) ||
                        again != mine[size_t(t)][size_t(earlier)])
                    {
                        ++lost;
                    }
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(CKName::GetRecordCount(), u32(kNames * kThreads));
    for (int t = 0; t < kThreads; ++t)
    {
        for (int i = 0; i < kNames; i += 97)
        {
            std::string text = "Grow." + std::to_string(t) + "." + std::to_string(i);
            CKName n(text.c_str());
            ASSERT_EQ(n.GetRecord(), mine[size_t(t)][size_t(i)]);
            ASSERT_STREQ(n.GetText(), text.c_str());
        }
    }
}
