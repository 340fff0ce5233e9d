/*
 * Runs four threads that each write 200 numbered lines through two log consoles, then reads both
 * files back. Once the threads have finished, each line must parse, have its full length and carry
 * the next index of its writer, so a torn, lost or reordered line shows up.
 */
#include "jx_core/file/jx_file.h"
#include "jx_core/stream/jx_console.h"
#include "jx_core/system/jx_thread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace
{

class Writer : public KSystem::CThread
{
public:
    Writer(CKStream& stream, int id) : m_Stream(stream), m_Id(id) {}
    // Waits here because Run uses this class's members, which must not be destroyed while the
    // thread is still running.
    ~Writer() override { Wait(); }
    void Run(u32) override
    {
        for (int i = 0; i < 200; ++i)
        {
            char line[64];
            int n = std::snprintf(line, sizeof line, "writer %d line %03d ........................\n", m_Id, i);
            m_Stream.Write(line, u32(n));
        }
    }
    CKStream& m_Stream;
    int m_Id;
};

} // namespace

// All consoles share one buffer: concurrent writers of two consoles must
// never mix their lines.
TEST(ConsoleThreads, WritesOfAllConsolesAreSerialised)
{
    char engineFolder[KFILE_MAX_PATH];
    ASSERT_TRUE(KCreateTempFolder(engineFolder, sizeof engineFolder)); // "Z:/tmp/jx_xxx/"
    // Skips the two characters "Z:" to get the plain path that the standard library calls below
    // need.
    const std::string folder = engineFolder + 2;
    const std::string a = folder + "a.log", b = folder + "b.log";
    CKStreamLogConsole logA(a.c_str()), logB(b.c_str());
    std::unique_ptr<Writer> writers[4];
    for (int i = 0; i < 4; ++i)
    {
        // Even writers go to a.log and odd ones to b.log, so each file ends with 2 * 200 = 400
        // lines.
        writers[i].reset(new Writer(i % 2 ? logB : logA, i));
        ASSERT_TRUE(writers[i]->Start(u32(i), "Writer", 0, KSystem::CThread::PRIORITY_NORMAL));
    }
    for (auto& w : writers)
        w->Wait();

    std::map<int, int> next;
    for (const std::string& file : {a, b})
    {
        std::ifstream in(file);
        std::string line;
        int lines = 0;
        while (std::getline(in, line))
        {
            int id = -1, index = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &id, &index), 2) << line;
            EXPECT_EQ(line.size(), 42u) << line;
            EXPECT_EQ(index, next[id]++) << line; // each writer's lines in order, whole
            ++lines;
        }
        EXPECT_EQ(lines, 400);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
