#include "jxp/tests/support/jxp_test_fixture.h"

#include "jx_core/file/jx_file_list.h"

#include <atomic>
#include <thread>

// Several threads open and read entries of one streamed and one whole
// package at the same time: each reader gets its own pooled or new handle,
// and lookups and listings share the manager's lock.
TEST_F(PackageTest, ConcurrentReadersOfStreamedAndWholePackages)
{
    std::vector<JxJxp::SInputEntry> entries;
    for (int i = 0; i < 12; ++i)
        entries.push_back({"f" + std::to_string(i), Random(2000 + i, u32(i)),
                           i % 3 == 0 ? JxJxp::eStorePlain : (i % 3 == 1 ? JxJxp::eStoreZlib : JxJxp::eStoreLzo)});
    ASSERT_NE(MountBytes("s.jxp", Build(entries), 0, nullptr), nullptr);
    ASSERT_NE(MountBytes("w.jxp", Build(entries), KPACKAGE_MOUNT_WHOLE, nullptr), nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 25; ++round)
                {
                    int i = (t * 7 + round) % 12;
                    std::string path = std::string(round % 2 ? "w/f" : "s/f") + std::to_string(i);
                    if (ReadAll(path.c_str()) != entries[i].m_Data)
                        ++wrong;
                    if (round % 5 == 0)
                    {
                        CKFileList list;
                        if (KFileFindFiles("s", &list) != 12)
                            ++wrong;
                    }
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
