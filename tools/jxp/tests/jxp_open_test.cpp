#include "jxp/tests/support/jxp_test_fixture.h"

#include "jx_core/file/jx_file_list.h"

#include "host/file/host_file.h"

using JxJxp::eStoreLzo;
using JxJxp::eStorePlain;
using JxJxp::eStoreZlib;
using JxJxp::SInputEntry;

namespace
{

// System calls the file layer makes on this thread while fn runs.
template <class F> u64 CallsDuring(F fn)
{
    const u64 before = JxHost::FileSystemCallCount();
    fn();
    return JxHost::FileSystemCallCount() - before;
}

} // namespace

TEST_F(PackageTest, PathsThatNeedNormalisingFindTheirEntry)
{
    ASSERT_NE(MountBytes("pkg.jxp", Build({{"Dir/Sub/a.txt", "AAA", eStorePlain}}), KPACKAGE_MOUNT_WHOLE, nullptr),
              nullptr);
    struct SCase
    {
        const char* m_Path;
        const char* m_Expected;
    };
    const SCase cases[] = {
        {"pkg/dir/sub/a.txt", "AAA"},
        {"PKG/Dir/./Sub//A.TXT", "AAA"},
        {"pkg\\dir\\x\\..\\sub\\a.txt", "AAA"},
        {"/pkg/dir/sub/a.txt", "AAA"},
        {"./pkg/dir/sub/../sub/a.txt", "AAA"},
        {"pkg/dir/sub/a.txt/", "AAA"},
        {"pkg/", ""},      // the mount folder is the root entry
        {"pkg", "<null>"}, // without its separator it is no path under the root
        {"pkgx/dir/sub/a.txt", "<null>"},
        {"pkg/dir/sub/b.txt", "<null>"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ReadAll(c.m_Path), c.m_Expected) << c.m_Path;
}

// Siblings are searched in table order: the first with a hash wins, whether
// the folder's children are indexed or, when folders share children (no
// tree), scanned.
TEST_F(PackageTest, FirstSiblingWithAHashWinsIndexedOrScanned)
{
    std::string bytes =
        Build({{"a", "A", eStorePlain}, {"b", "B", eStorePlain}, {"c", "C", eStorePlain}, {"d/e", "E", eStorePlain}});
    const u32 b = FindRecord(bytes, "b");
    const u32 c = FindRecord(bytes, "c");
    const u32 d = FindRecord(bytes, "d");
    ASSERT_LT(b, c);
    SKPackageEntry record = GetRecord(bytes, c);
    record.m_Hash = GetRecord(bytes, b).m_Hash;
    SetRecord(&bytes, c, record);
    CKPackage* indexed = MountBytes("p.jxp", bytes, KPACKAGE_MOUNT_WHOLE, nullptr);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(ReadAll("p/b"), "B");
    EXPECT_EQ(ReadAll("p/c"), "<null>");
    EXPECT_EQ(ReadAll("p/d/e"), "E");
    m_Manager->Unmount(indexed);

    // d's children are now every entry after the root, d itself included.
    u32 count;
    std::memcpy(&count, bytes.data() + 8, 4);
    record = GetRecord(bytes, d);
    record.m_Offset = count - 1;
    record.m_StoredSize = 1;
    SetRecord(&bytes, d, record);
    ASSERT_NE(MountBytes("p.jxp", bytes, KPACKAGE_MOUNT_WHOLE, nullptr), nullptr);
    EXPECT_EQ(ReadAll("p/b"), "B");
    EXPECT_EQ(ReadAll("p/d/b"), "B");
    EXPECT_EQ(ReadAll("p/d/d/d/e"), "E");
    EXPECT_EQ(ReadAll("p/d/c"), "<null>");
}

TEST_F(PackageTest, MountedFromMemoryServesAsAPackageFileDoes)
{
    const std::vector<SInputEntry> entries = {
        {"Sub/plain.bin", Random(3000, 1), eStorePlain},
        {"Sub/z.txt", Text(9000), eStoreZlib},
        {"l.txt", Text(7000), eStoreLzo},
        {"p2", Random(100, 2), eStorePlain},
        {"p3", Random(200, 3), eStorePlain},
    };
    const std::string bytes = Build(entries);
    for (u32 mode : {0u, u32(KPACKAGE_MOUNT_WHOLE)})
    {
        SCOPED_TRACE(mode);
        CKPackage* package = m_Manager->MountMemory(bytes.data(), u32(bytes.size()), "mem.jxp", mode, nullptr);
        ASSERT_NE(package, nullptr);
        for (const SInputEntry& e : entries)
            EXPECT_EQ(ReadAll(("mem/" + e.m_Path).c_str()), e.m_Data) << e.m_Path;
        CKFileList list;
        EXPECT_EQ(KFileFindFiles("mem/sub", &list), 2u);

        // More streamed readers at once than there are pooled handles.
        CKFile* open[3] = {KFileOpen("mem/sub/plain.bin", eRead), KFileOpen("mem/p2", eRead),
                           KFileOpen("mem/p3", eRead)};
        const std::string* expected[3] = {&entries[0].m_Data, &entries[3].m_Data, &entries[4].m_Data};
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_NE(open[i], nullptr);
            std::string read(open[i]->GetFileSize(), '\0');
            EXPECT_TRUE(open[i]->Read(&read[0], u32(read.size())));
            EXPECT_EQ(read, *expected[i]);
        }
        for (CKFile* file : open)
            delete file;
        EXPECT_TRUE(m_Manager->Unmount(package));
    }
    std::string broken = bytes;
    broken[12] ^= 1; // the table CRC
    EXPECT_EQ(m_Manager->MountMemory(broken.data(), u32(broken.size()), "mem.jxp", 0, nullptr), nullptr);
    EXPECT_EQ(m_Manager->MountMemory(nullptr, 0, "mem.jxp", 0, nullptr), nullptr);
}

TEST_F(PackageTest, SystemCallsPerOpenAndRead)
{
    WriteOs("loose.txt", "loose bytes");
    EXPECT_EQ(CallsDuring([] { EXPECT_EQ(ReadAll("loose.txt"), "loose bytes"); }), 4u); // open, fstat, read, close

    const std::vector<SInputEntry> entries = {{"f", Random(5000, 4), eStorePlain}};
    ASSERT_NE(MountBytes("s.jxp", Build(entries), 0, nullptr), nullptr);
    ASSERT_NE(MountBytes("w.jxp", Build(entries), KPACKAGE_MOUNT_WHOLE, nullptr), nullptr);

    // A streamed entry opens on a pooled handle and reads with one
    // positioned read each time, wherever it was sought to.
    CKFile* file = nullptr;
    EXPECT_EQ(CallsDuring([&] { file = KFileOpen("s/f", eRead); }), 0u);
    ASSERT_NE(file, nullptr);
    char head[100], tail[100];
    EXPECT_EQ(CallsDuring([&] { EXPECT_TRUE(file->Read(head, sizeof(head))); }), 1u);
    EXPECT_EQ(CallsDuring([&] { EXPECT_TRUE(file->Seek(4900) && file->Read(tail, sizeof(tail))); }), 1u);
    EXPECT_EQ(std::string(head, sizeof(head)), entries[0].m_Data.substr(0, 100));
    EXPECT_EQ(std::string(tail, sizeof(tail)), entries[0].m_Data.substr(4900));
    EXPECT_EQ(file->GetPosition(), 5000u);
    delete file;

    EXPECT_EQ(CallsDuring([&] { EXPECT_EQ(ReadAll("w/f"), entries[0].m_Data); }), 0u);
}

TEST_F(PackageTest, LooseFileOpensKeepTheirResults)
{
    WriteOs("Data/Mixed.TXT", "mixed");
    std::filesystem::create_directories(m_Os + "folder");
    struct SCase
    {
        const char* m_Path;
        const char* m_Expected;
    };
    const SCase cases[] = {
        {"Data/Mixed.TXT", "mixed"},
        {"data/mixed.txt", "mixed"}, // found without regard to case
        {"DATA\\MIXED.txt", "mixed"},
        {"Data/Mixed.TXT/x", "<null>"}, // below a file
        {"Data/missing.txt", "<null>"},
        {"nowhere/x.txt", "<null>"},
        {"folder", "<null>"}, // a folder is no file
        {"Data", "<null>"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ReadAll(c.m_Path, KFILE_FLAG_NO_RETRY), c.m_Expected) << c.m_Path;
}
