// Canonical resource paths and byte arrays through streams and files.
#include "kavu/resource/kavu_resource_path.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace Kavu;

namespace
{

// Checks that differently written resource names reduce to one canonical path, and that byte
// arrays survive a trip through streams and disk files. The path tests share a fixture that
// remembers the data root, which is global state, and puts it back after each test, so a test may
// set its own root freely. The byte array tests need no fixture: they write, rewind and read back,
// then try input that must be refused.
class ResourcePath : public testing::Test
{
protected:
    void SetUp() override { m_Root = KGetDataRoot(); }
    void TearDown() override { KSetDataRoot(m_Root.c_str()); }
    std::string Canonical(const char* name, u32 size = 260)
    {
        char out[1024];
        // The returned text is copied into the std::string before out goes away. size is what the
        // callee is told, so it must stay at or below 1024.
        return CanonicalResourcePath(name, out, size);
    }
    std::string m_Root;
};

TEST_F(ResourcePath, EveryFormOfANameUnderTheDataRootGivesOnePath)
{
    KSetDataRoot("Z:/game/");
    const char* forms[] = {"Levels\\Foo.dae", "levels/foo.kwo",         "levels/FOO",
                           "levels//foo.x",   "Z:/Game/Levels/Foo.dae", "z:\\game\\levels\\foo"};
    for (const char* name : forms)
    {
        EXPECT_EQ(Canonical(name), "levels/foo") << name;
    }
}

TEST_F(ResourcePath, ExtensionsFoldersAndNamesOutsideTheRoot)
{
    KSetDataRoot("Z:/game/");
    struct
    {
        const char* m_Name;
        const char* m_Path;
    } cases[] = {
        {"levels/foo", "levels/foo"},                       // no extension: the whole text
        {"Levels.v2\\Foo", "levels.v2/foo"},                // a dot in a folder is no extension
        {"Levels.v2\\Foo.dae", "levels.v2/foo"},            //
        {"Z:/Other/Place/Mesh.geo", "z:/other/place/mesh"}, // outside the root: the full path
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Canonical(c.m_Name), c.m_Path) << c.m_Name;
    }
}

TEST_F(ResourcePath, APathLongerThanTheBufferIsEmpty)
{
    EXPECT_EQ(Canonical("abc/defg.dae", 9), "abc/defg");
    // The terminator counts and the extension does not: "abc/defg" needs 8 + 1 = 9 bytes and fits,
    // "abc/defgh" needs 10 and gives an empty path, not a cut one.
    EXPECT_EQ(Canonical("abc/defgh.dae", 9), "");
    std::string name(250, 'x');
    EXPECT_EQ(Canonical((name + ".geo").c_str(), 1024), name);
    EXPECT_EQ(Canonical((name + ".geo").c_str(), 256), name);
    EXPECT_EQ(Canonical((name + ".geo").c_str(), 250), "");
    // Beyond the 260 bytes a name is read into, nothing is taken.
    std::string huge(300, 'y');
    EXPECT_EQ(Canonical(huge.c_str(), 1024), "");
}

TEST(ByteArray, RoundTripsInBothByteOrdersAndRefusesShortStreams)
{
    for (u32 flags : {u32(KFILE_FLAG_NATIVE), u32(KFILE_FLAG_SWAPPED)})
    {
        CKArray<u8> bytes;
        for (u8 b : {1, 2, 3, 250, 0, 7})
            bytes.PushBack(b);
        CKMemoryFile file;
        ASSERT_TRUE(file.Create(64, eReadWrite, flags, "bytes"));
        ASSERT_TRUE(WriteByteArray(&file, bytes));
        EXPECT_EQ(file.GetFileSize(), 10u);
        // The count is a four-byte integer ahead of the data, hence 4 + 6 = 10 bytes. Its low
        // byte, 6, comes first in native order and last, at index 3, when swapped.
        const u8 countByte = file.GetData()[(flags & KFILE_FLAG_SWAPPED) != 0 ? 3 : 0];
        EXPECT_EQ(countByte, 6u);
        ASSERT_TRUE(file.Seek(0));
        CKArray<u8> back;
        ASSERT_TRUE(ReadByteArray(&file, back));
        ASSERT_EQ(back.GetCount(), 6u);
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(back[i], bytes[i]);

        // A count beyond what the stream holds is refused before allocating.
        CKMemoryFile bad;
        ASSERT_TRUE(bad.Create(16, eReadWrite, flags, "bad"));
        ASSERT_TRUE(WriteByteArray(&bad, bytes));
        // Leaves the count of 6 but just 4 data bytes. back still holds six elements from the good
        // read, so the zero count below shows that a refused read empties the array.
        ASSERT_TRUE(bad.SetFileSize(8));
        ASSERT_TRUE(bad.Seek(0));
        EXPECT_FALSE(ReadByteArray(&bad, back));
        EXPECT_EQ(back.GetCount(), 0u);
    }
}

TEST(ByteArray, ReadsAWholeFile)
{
    std::string path = testing::TempDir() + "kavu_byte_array.bin";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite("shader", 1, 6, f);
        std::fclose(f);
    }
    // The same file is written under its plain path and read with a drive prefix in front.
    std::string raw = "Z:" + path;
    CKArray<u8> bytes;
    ASSERT_TRUE(ReadFileToArray(raw.c_str(), bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetCount()), "shader");
    EXPECT_FALSE(ReadFileToArray("Z:/no/such/file.bin", bytes));
    std::remove(path.c_str());
}

} // namespace
