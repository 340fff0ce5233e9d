/*
 * Builds packages in memory, mounts them through the package manager and reads them back through
 * the engine's file layer, comparing the bytes with what went in. Failure cases patch the built
 * bytes first: a record is fetched, changed and put back with the table CRC still matching, so
 * that a refusal comes from the changed field and not from the CRC. Loops that reuse a package
 * name unmount it at the end of each round, since an earlier mount left in place would serve the
 * next round's reads. The writer tests need no manager and look at the produced bytes directly.
 */
#include "jxp/tests/support/jxp_test_fixture.h"

#include "jx_core/file/jx_file_list.h"
#include "jx_core/package/jx_checksum.h"
#include "jx_core/package/jx_file_packed.h"
#include "jx_core/system/jx_thread.h"

#include <functional>
#include <set>

using JxJxp::EStorage;
using JxJxp::eStoreLzo;
using JxJxp::eStorePlain;
using JxJxp::eStoreZlib;
using JxJxp::SInputEntry;

namespace
{

// The sizes cover the edges: 5000 and 70000 bytes (the latter more than 16 bits can count), a
// single byte, an empty file and a folder without children. The trailing true marks the folder,
// which the read loop skips.
std::vector<SInputEntry> Sample(EStorage storage)
{
    return {
        {"Dir/Text.txt", PackageTest::Text(5000), storage},
        {"Dir/Sub/random.bin", PackageTest::Random(70000, 7), storage},
        {"one.byte", "x", storage},
        {"empty.dat", "", storage},
        {"Dir/Empty", "", storage, true},
    };
}

} // namespace

// Every storage, both versions, streamed and whole: the bytes come back.
TEST_F(PackageTest, EntriesReadBackByteForByte)
{
    for (EStorage storage : {eStorePlain, eStoreZlib, eStoreLzo})
        for (u32 version : {4u, 5u})
            for (u32 mode : {0u, u32(KPACKAGE_MOUNT_WHOLE)})
            {
                SCOPED_TRACE(std::string(JxJxp::StorageName(storage)) + " v" + std::to_string(version) + " mode " +
                             std::to_string(mode));
                std::vector<SInputEntry> entries = Sample(storage);
                // Each combination gets its own name, and with no root given the package is
                // mounted under its file name without the extension.
                std::string name = "p" + std::to_string(storage) + std::to_string(version) + std::to_string(mode);
                CKPackage* package = MountBytes(name + ".jxp", Build(entries, version), mode, nullptr);
                ASSERT_NE(package, nullptr);
                for (const SInputEntry& entry : entries)
                {
                    if (entry.m_IsFolder)
                        continue;
                    bool cached = false;
                    std::string path = name + "/" + entry.m_Path;
                    EXPECT_EQ(ReadAll(path.c_str(), 0, &cached), entry.m_Data) << path;
                    // Streamed only for plain entries of a streamed package.
                    EXPECT_EQ(cached, storage != eStorePlain || mode != 0) << path;
                }
                EXPECT_TRUE(m_Manager->Unmount(package));
            }
}

// A streamed plain entry reads in pieces, seeks, and refuses reads past its end.
TEST_F(PackageTest, StreamedEntryReadsInPiecesAndStopsAtItsEnd)
{
    std::string data = Random(1000, 3);
    // The second entry puts readable bytes behind the first. A reader that stopped just at the end
    // of the package file would get through the oversized read below.
    ASSERT_NE(MountBytes("s.jxp", Build({{"a.bin", data}, {"b.bin", "neighbour"}}), 0, nullptr), nullptr);
    CKFile* file = KFileOpen("s/a.bin", eRead);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->IsCached());
    char piece[600];
    ASSERT_TRUE(file->Read(piece, 600));
    EXPECT_EQ(std::string(piece, 600), data.substr(0, 600));
    // 600 + 401 is 1001, one more than the entry holds. The read fails as a whole and leaves the
    // position at 600, so the 400 bytes that do remain can still be read.
    EXPECT_FALSE(file->Read(piece, 401)); // would run into the next entry
    EXPECT_EQ(file->GetPosition(), 600u);
    ASSERT_TRUE(file->Read(piece, 400));
    EXPECT_EQ(std::string(piece, 400), data.substr(600));
    ASSERT_TRUE(file->Seek(10));
    ASSERT_TRUE(file->Read(piece, 5));
    EXPECT_EQ(std::string(piece, 5), data.substr(10, 5));
    // One past the size of 1000 is refused.
    EXPECT_FALSE(file->Seek(1001));
    delete file;
}

// More simultaneous readers than pooled handles each get their own handle.
TEST_F(PackageTest, SimultaneousStreamedReadersDoNotDisturbEachOther)
{
    std::vector<SInputEntry> entries;
    // The index seeds the data, so each file differs and a read served from another reader's
    // handle shows up in the comparison.
    for (int i = 0; i < 4; ++i)
        entries.push_back({"f" + std::to_string(i), Random(3000, u32(i)), eStorePlain});
    ASSERT_NE(MountBytes("h.jxp", Build(entries), 0, nullptr), nullptr);
    std::vector<CKFile*> files;
    for (int i = 0; i < 4; ++i)
    {
        files.push_back(KFileOpen(("h/f" + std::to_string(i)).c_str(), eRead));
        ASSERT_NE(files.back(), nullptr);
    }
    // Interleaved reads of 100 bytes.
    std::vector<std::string> got(4);
    // 30 rounds of 100 bytes make up the 3000 of each file. Between two reads of one file the
    // three others move on, which a shared file position would not survive.
    for (int round = 0; round < 30; ++round)
        for (int i = 0; i < 4; ++i)
        {
            char piece[100];
            ASSERT_TRUE(files[i]->Read(piece, 100));
            got[i].append(piece, 100);
        }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(got[i], entries[i].m_Data);
        // Deleting the file gives its handle back, which the last read of this test relies on.
        delete files[i];
    }
    // The pooled handles are free again.
    EXPECT_EQ(ReadAll("h/f2"), entries[2].m_Data);
}

// One changed stored byte: compressed entries fail their checksum; when the
// checksum is made to match, the decoder's result is still never served.
TEST_F(PackageTest, CorruptedCompressedEntriesFailAndPlainOnesAreServed)
{
    for (EStorage storage : {eStoreZlib, eStoreLzo, eStorePlain})
        for (bool fixChecksum : {false, true})
            for (u32 mode : {0u, u32(KPACKAGE_MOUNT_WHOLE)})
            {
                SCOPED_TRACE(std::string(JxJxp::StorageName(storage)) + (fixChecksum ? " checksum fixed" : "") +
                             " mode " + std::to_string(mode));
                std::string data = Text(4000);
                std::string bytes = Build({{"e.txt", data, storage}});
                u32 index = FindRecord(bytes, "e.txt");
                SKPackageEntry record = GetRecord(bytes, index);
                // Offsets count from the start of the package, so this is the middle of the
                // entry's stored bytes. For the plain entry that is 2000 bytes in.
                size_t at = record.m_Offset + record.m_StoredSize / 2;
                // XOR with a nonzero value is sure to change the byte.
                bytes[at] = char(bytes[at] ^ 0x5A);
                if (fixChecksum)
                {
                    // The checksum covers the stored, still compressed bytes. Matching it to the
                    // damage takes that check out of the way and leaves the decoder to notice.
                    record.m_Checksum = KChecksum32(bytes.data() + record.m_Offset, record.m_StoredSize);
                    SetRecord(&bytes, index, record);
                }
                CKPackage* package = MountBytes("c.jxp", bytes, mode, nullptr);
                ASSERT_NE(package, nullptr);
                // ReadAll gives a string for a failure too. Both failure strings are accepted for
                // compressed entries, so the test does not fix whether the open or the read
                // reports the damage.
                std::string got = ReadAll("c/e.txt");
                // The content now differs from data by one byte, so the size is what can be
                // compared.
                if (storage == eStorePlain)
                    EXPECT_EQ(got.size(), data.size()); // served without a check
                else
                    EXPECT_TRUE(got == "<null>" || got == "<read failed>") << got.size();
                m_Manager->Unmount(package);
            }
}

// The recorded size must be what the decoder yields, for zlib and LZO1X.
TEST_F(PackageTest, CompressedEntryWithAnotherRecordedSizeFails)
{
    for (EStorage storage : {eStoreZlib, eStoreLzo})
        for (s32 delta : {-1, 1, -3900})
        {
            SCOPED_TRACE(std::string(JxJxp::StorageName(storage)) + " " + std::to_string(delta));
            std::string bytes = Build({{"e.txt", Text(4000), storage}});
            u32 index = FindRecord(bytes, "e.txt");
            SKPackageEntry record = GetRecord(bytes, index);
            // The sum is made in signed arithmetic because delta can be negative.
            record.m_Size = u32(s32(record.m_Size) + delta);
            SetRecord(&bytes, index, record);
            CKPackage* package = MountBytes("z.jxp", bytes, KPACKAGE_MOUNT_WHOLE, nullptr);
            ASSERT_NE(package, nullptr);
            // Unlike a changed byte, a wrong size has to fail the open itself.
            EXPECT_EQ(ReadAll("z/e.txt"), "<null>");
            m_Manager->Unmount(package);
        }
}

// LZO1X capacity: 1000 bytes need (1000 + 62 + 194) & ~31 = 1248.
TEST_F(PackageTest, LzoEntryNeedsItsCapacityInACallerBuffer)
{
    std::string data = Text(1000);
    ASSERT_NE(MountBytes("l.jxp", Build({{"e.txt", data, eStoreLzo}}), 0, nullptr), nullptr);
    CKPackage* package = nullptr;
    const SKPackageEntry* record = m_Manager->FindEntry("l/e.txt", &package);
    ASSERT_NE(record, nullptr);
    // The sum is 1256, and clearing the low five bits rounds it down to the multiple of 32 below,
    // 1248.
    EXPECT_EQ(CKCachePackedFile::GetNeededCapacity(*record), 1248u);
    std::vector<u8> buffer(1248);
    // 1247 bytes would hold the 1000 bytes of data, yet the open is refused: the capacity is what
    // counts, not the decoded size.
    EXPECT_EQ(KFileOpen("l/e.txt", eRead, KFILE_FLAG_CACHE, buffer.data(), 1247), nullptr);
    CKFile* file = KFileOpen("l/e.txt", eRead, KFILE_FLAG_CACHE, buffer.data(), 1248);
    ASSERT_NE(file, nullptr);
    // The file works in the caller's buffer and makes no copy, so the buffer has to outlive the
    // file.
    EXPECT_EQ(file->GetCacheBuffer(), buffer.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 1000), data);
    delete file;
}

// Mount-time validation: a table whose CRC matches but whose contents are
// inconsistent is refused, as a bad CRC is.
TEST_F(PackageTest, InconsistentTablesAreNotMounted)
{
    const std::string good = Build({{"dir/a.txt", "alpha"}, {"dir/b.txt", Text(300), eStoreZlib}});
    const u32 dir = FindRecord(good, "dir");
    const u32 a = FindRecord(good, "a.txt");
    // The root, dir and its two files, in table order 0 to 3. It has to follow the package built
    // above.
    const u32 count = 4;
    // One way of damaging a good package. Each spoil function gets a fresh copy, so the cases do
    // not add up.
    struct Case
    {
        const char* what;
        std::function<void(std::string*)> spoil;
    };
    // Makes a spoil function that sets one field of one record. It captures by value because it
    // runs long after this call's parameters are gone.
    auto field = [](u32 index, u32 SKPackageEntry::*member, u32 value)
    {
        return [=](std::string* bytes)
        {
            SKPackageEntry record = GetRecord(*bytes, index);
            record.*member = value;
            SetRecord(bytes, index, record);
        };
    };
    // In a folder record m_Offset holds the number of children and m_StoredSize the index of the
    // first. For dir, 4 children from index 2 would end at 6 in a table of 4. A first child of
    // 0xFFFFFFFE plus 2 children wraps to 0 in 32 bits, so a check that merely adds the two would
    // pass it. The stored size of 0xFFFFFFF0 wraps in the same way once the offset is added.
    std::vector<Case> cases = {
        {"bad table CRC", [](std::string* b) { (*b)[12] = char((*b)[12] ^ 1); }},
        {"unknown version", [](std::string* b) { (*b)[2] = 6; }},
        {"no entries", [](std::string* b) { std::memset(&(*b)[8], 0, 4); }},
        {"table past the end",
         [](std::string* b)
         {
             // The count sits at byte 8 of the header. 1000 records reach far beyond the end of
             // this small file.
             u32 n = 1000;
             std::memcpy(&(*b)[8], &n, 4);
         }},
        {"pool past the end",
         [](std::string* b)
         {
             // The pool size sits at byte 16. This is the largest signed 32-bit value, so adding
             // the 20 header bytes to it in signed arithmetic would overflow.
             u32 n = 0x7FFFFFFF;
             std::memcpy(&(*b)[16], &n, 4);
         }},
        {"truncated", [](std::string* b) { b->resize(RecordOffset(*b, 2)); }},
        {"children past the table", field(dir, &SKPackageEntry::m_Offset, count)},
        {"first child past the table", field(dir, &SKPackageEntry::m_StoredSize, 0xFFFFFFFE)},
        {"root as a child", field(0, &SKPackageEntry::m_StoredSize, 0)},
        {"name past the pool", field(a, &SKPackageEntry::m_NameOffset, 0x10000)},
        {"data past the end", field(a, &SKPackageEntry::m_Offset, u32(good.size()) - 2)},
        {"stored size past the end", field(a, &SKPackageEntry::m_StoredSize, 0xFFFFFFF0)},
        {"plain size past the end", field(a, &SKPackageEntry::m_Size, u32(good.size()))},
        {"pool not terminated",
         [](std::string* b)
         {
             // The pool starts at byte 20, so its last byte is at 20 + pool - 1. Without that zero
             // the last name would run on into the table. The CRC covers the table alone and still
             // matches.
             u32 pool;
             std::memcpy(&pool, b->data() + 16, 4);
             (*b)[20 + pool - 1] = 'x';
         }},
    };
    for (const Case& c : cases)
        for (u32 mode : {0u, u32(KPACKAGE_MOUNT_WHOLE)})
        {
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
            std::string bytes = good;
            c.spoil(&bytes);
            EXPECT_EQ(MountBytes("bad.jxp", bytes, mode, nullptr), nullptr);
            // A refused mount must not leave a package behind in the manager.
            EXPECT_EQ(m_Manager->GetPackageCount(), 0u);
        }
    // The untouched package mounts.
    EXPECT_NE(MountBytes("bad.jxp", good, 0, nullptr), nullptr);
}

// A package with a bad table CRC is not mounted: the disk file is served.
TEST_F(PackageTest, BadTableCrcServesTheDiskFile)
{
    std::string bytes = Build({{"a.txt", "from the package"}});
    bytes[12] = char(bytes[12] ^ 0xFF);
    // The same path as the package's entry, so the content read tells which of the two served it.
    WriteOs("d/a.txt", "from the disk");
    EXPECT_EQ(MountBytes("d.jxp", bytes, 0, nullptr), nullptr);
    EXPECT_EQ(ReadAll("d/a.txt"), "from the disk");
    // With the CRC put right the same bytes mount, and the package now goes before the disk file.
    FixCrc(&bytes);
    ASSERT_NE(MountBytes("d.jxp", bytes, 0, nullptr), nullptr);
    EXPECT_EQ(ReadAll("d/a.txt"), "from the package");
}

// Version 4 serves entries; its listings have empty names.
TEST_F(PackageTest, VersionFourServesEntriesAndListsEmptyNames)
{
    ASSERT_NE(MountBytes("v4.jxp", Build({{"dir/a.txt", "aa"}, {"dir/sub/b.txt", "bbb", eStoreZlib}}, 4),
                         KPACKAGE_MOUNT_WHOLE, "mnt"),
              nullptr);
    // The lookup works by path although the listing below has no names to show.
    EXPECT_EQ(ReadAll("mnt/dir/sub/b.txt"), "bbb");
    CKFileList list;
    // Direct children are counted, a.txt and sub. The file inside sub is not.
    EXPECT_EQ(KFileFindFiles("mnt/dir", &list), 2u);
    // With empty names the entries have to be told apart by kind and size: a.txt is {0, 2} and the
    // folder sub is {1, 0}.
    std::set<std::pair<u32, u32>> kinds; // (is-folder, size)
    for (CKFileListEntry* e = list.m_Head; e; e = e->m_Next)
    {
        EXPECT_STREQ(e->m_Name, "");
        kinds.insert({e->m_IsFolder, e->m_Size});
    }
    EXPECT_EQ(kinds, (std::set<std::pair<u32, u32>>{{0, 2}, {1, 0}}));
}

// Two packages holding one path: the first mounted serves it, unless a
// priority puts the other first.
TEST_F(PackageTest, FirstMountedPackageWinsAndPriorityReorders)
{
    CKPackage* first = MountBytes("one.jxp", Build({{"same.txt", "first"}}), 0, "both");
    CKPackage* second = MountBytes("two.jxp", Build({{"same.txt", "second"}, {"only.txt", "2"}}), 2, "both");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ReadAll("both/same.txt"), "first");
    // A path missing from the first package is looked for in the next.
    EXPECT_EQ(ReadAll("both/only.txt"), "2");
    CKPackage* holder = nullptr;
    // The entry itself is not needed here, just the package it was found in.
    m_Manager->FindEntry("both/same.txt", &holder);
    EXPECT_EQ(holder, first);
    m_Manager->SetPriority(second, 5);
    EXPECT_EQ(ReadAll("both/same.txt"), "second");
    EXPECT_TRUE(m_Manager->Unmount(second));
    EXPECT_EQ(ReadAll("both/same.txt"), "first");
    // The package is already unmounted, so a second attempt has to report false.
    EXPECT_FALSE(m_Manager->Unmount(second));
}

// Case and separators do not matter; a folder path finds its folder entry,
// which opens as an empty file; packages are read-only.
TEST_F(PackageTest, PathsMatchWithoutCaseOrSeparatorAndFoldersAreFound)
{
    for (u32 mode : {0u, u32(KPACKAGE_MOUNT_WHOLE)})
    {
        CKPackage* package = MountBytes("Case.jxp", Build({{"Textures/Hero/Face.PNG", "face"}}), mode, nullptr);
        ASSERT_NE(package, nullptr);
        // Comparing the returned record pointers shows that the spellings reach the very same
        // entry, which equal contents would not prove.
        const SKPackageEntry* lower = m_Manager->FindEntry("case\\textures\\hero\\face.png");
        ASSERT_NE(lower, nullptr);
        EXPECT_EQ(m_Manager->FindEntry("CASE/TEXTURES/HERO/FACE.PNG"), lower);
        EXPECT_EQ(m_Manager->FindEntry("Case/Textures\\Hero/face.png"), lower);
        EXPECT_EQ(ReadAll("CASE/TEXTURES/HERO/FACE.PNG"), "face");
        // One letter short: a name has to match in full, not by its beginning.
        EXPECT_EQ(m_Manager->FindEntry("case/textures/hero/face.pn"), nullptr);

        const SKPackageEntry* folder = m_Manager->FindEntry("CASE/Textures/hero");
        ASSERT_NE(folder, nullptr);
        EXPECT_TRUE(folder->IsFolder());
        EXPECT_EQ(m_Manager->FindEntry("case/textures/hero/"), folder);
        EXPECT_TRUE(KFileExists("case/textures"));
        CKFile* file = KFileOpen("case/textures/hero", eRead);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetFileSize(), 0u);
        delete file;
        // A file is no folder to walk through.
        EXPECT_EQ(m_Manager->FindEntry("case/textures/hero/face.png/more"), nullptr);
        EXPECT_EQ(KFileOpen("case/textures/hero/face.png", eWrite), nullptr);
        m_Manager->Unmount(package);
    }
}

// A folder present in a package and on disk lists each name once, with the
// package's size.
TEST_F(PackageTest, ListingMergesPackageAndDisk)
{
    // The disk name differs from the package's in case alone, so merging has to ignore case.
    // Otherwise the folder would list 4 names and not 3.
    WriteOs("m/dir/shared.txt", "disk version, longer");
    WriteOs("m/dir/disk_only.txt", "d");
    ASSERT_NE(MountBytes("m.jxp", Build({{"dir/Shared.txt", "pkg"}, {"dir/pkg_only.txt", "pp"}}), 0, nullptr), nullptr);
    CKFileList list;
    EXPECT_EQ(KFileFindFiles("m/dir", &list), 3u);
    CKFileListEntry* shared = list.Find("shared.txt");
    ASSERT_NE(shared, nullptr);
    // The package gives the spelling as well as the size: 3 bytes of "pkg", against 20 on disk.
    EXPECT_STREQ(shared->m_Name, "Shared.txt");
    EXPECT_EQ(shared->m_Size, 3u);
    EXPECT_NE(list.Find("disk_only.txt"), nullptr);
    EXPECT_NE(list.Find("pkg_only.txt"), nullptr);
}

// A disk folder mounted as a package serves its files under the root.
TEST_F(PackageTest, FolderMountServesDiskFiles)
{
    WriteOs("src/a.txt", "alpha");
    WriteOs("src/Sub/b.bin", Random(5000, 1));
    CKPackage* package = m_Manager->MountFolder("src", "virtual", nullptr);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->GetMounted(), u32(CKPackage::eDiskFolder));
    EXPECT_EQ(ReadAll("virtual/a.txt"), "alpha");
    EXPECT_EQ(ReadAll("VIRTUAL/sub/B.BIN"), Random(5000, 1));
    EXPECT_EQ(ReadAll("virtual/sub/b.bin", KFILE_FLAG_CACHE), Random(5000, 1));
    // The match runs one way: what the package lists must be on disk with the same size. A new
    // c.txt changes nothing, while a.txt growing from 5 to 8 bytes breaks it.
    EXPECT_TRUE(KPackageMatchesFolder(package, "src"));
    WriteOs("src/Sub/c.txt", "new"); // more on disk still matches
    EXPECT_TRUE(KPackageMatchesFolder(package, "src"));
    WriteOs("src/a.txt", "alphabet"); // another size does not
    EXPECT_FALSE(KPackageMatchesFolder(package, "src"));
    // The package's own record of a.txt is out of date by now, yet the read returns the new 8
    // bytes, as the file comes from disk when it is opened.
    EXPECT_EQ(ReadAll("virtual/a.txt"), "alphabet");
    // A folder mounted over itself does not send the factory round in circles.
    CKPackage* self = m_Manager->MountFolder("src", "src", nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(ReadAll("src/a.txt"), "alphabet");
}

// An asynchronous mount becomes visible once its file has arrived.
TEST_F(PackageTest, AsynchronousMountServesAfterWait)
{
    WriteOs("async.jxp", Build({{"a.txt", "late", eStoreLzo}}));
    CKPackage* package = m_Manager->Mount("async.jxp", KPACKAGE_MOUNT_ASYNC, nullptr);
    // A non-null result means that the mount was started. The package serves files once Wait
    // returns true or IsMounted does.
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(m_Manager->Wait(package));
    EXPECT_TRUE(package->IsMounted());
    EXPECT_EQ(ReadAll("async/a.txt"), "late");
    // Polled instead of waited for.
    WriteOs("polled.jxp", Build({{"b.txt", "polled", eStoreZlib}}));
    CKPackage* polled = m_Manager->Mount("polled.jxp", KPACKAGE_MOUNT_ASYNC, nullptr);
    ASSERT_NE(polled, nullptr);
    // Update has to be called for an arrived file to become a mounted package. The loop is
    // bounded, so a mount that does not arrive fails the check below instead of hanging the run.
    for (int i = 0; i < 5000 && !polled->IsMounted(); ++i)
    {
        m_Manager->Update();
        KSystem::Sleep(1);
    }
    EXPECT_TRUE(polled->IsMounted());
    EXPECT_EQ(ReadAll("polled/b.txt"), "polled");
    // A missing package fails in the worker and is closed by the update.
    CKPackage* missing = m_Manager->Mount("missing.jxp", KPACKAGE_MOUNT_ASYNC, nullptr);
    // Mount may also refuse the missing file at once, and then there is nothing to wait for. When
    // it does not, the package can still be asked for its state after the failed wait.
    if (missing)
    {
        EXPECT_FALSE(m_Manager->Wait(missing));
        EXPECT_FALSE(missing->IsMounted());
    }
}

// The writer refuses what the format cannot hold.
TEST(PackageWriter, RefusesInconsistentInput)
{
    std::string bytes, error;
    // Names are compared without case, so these two are one path given twice.
    EXPECT_FALSE(JxJxp::BuildPackage({{"a.txt", "1"}, {"A.TXT", "2"}}, 5, &bytes, &error));
    // Here "a" would have to be a file and a folder at once.
    EXPECT_FALSE(JxJxp::BuildPackage({{"a", "1"}, {"a/b", "2"}}, 5, &bytes, &error));
    EXPECT_FALSE(JxJxp::BuildPackage({{"a", "1"}}, 6, &bytes, &error));
    // A path of nothing but a separator leaves no name for the entry.
    EXPECT_FALSE(JxJxp::BuildPackage({{"/", "1"}}, 5, &bytes, &error));
    EXPECT_TRUE(JxJxp::BuildPackage({}, 5, &bytes, &error)) << error; // just the root
}

// The writer's layout: header, pool, table with consecutive children.
TEST(PackageWriter, LayoutFollowsTheFormat)
{
    std::string bytes, error;
    // The input order is kept within a folder, so b comes before a. The table goes level by level,
    // which puts x, the child of b, after a and keeps siblings next to each other.
    ASSERT_TRUE(JxJxp::BuildPackage({{"b/x", "12345", eStoreZlib}, {"a", "hello"}}, 5, &bytes, &error));
    u32 head[5];
    std::memcpy(head, bytes.data(), sizeof(head));
    EXPECT_EQ(head[0], KPACKAGE_VERSION_5);
    EXPECT_EQ(head[2], 4u); // root, b, a, x
    const std::string pool(bytes.data() + 20, head[4]);
    // The root's empty name comes first, then b at 1, a at 3 and x at 5, each ended by a zero. The
    // length of 7 is needed because the literal would otherwise stop at its first zero.
    EXPECT_EQ(pool, std::string("\0b\0a\0x\0", 7));
    SKPackageEntry table[4];
    // The table follows the pool without padding, here at byte 20 + 7 = 27. Records in the file
    // may therefore be unaligned and are copied out, not pointed at.
    std::memcpy(table, bytes.data() + 20 + head[4], sizeof(table));
    EXPECT_EQ(head[3], KCRC32Buffer(table, sizeof(table)));
    EXPECT_EQ(table[0].m_Flags, u32(KPACKAGE_ENTRY_FOLDER));
    EXPECT_EQ(table[0].GetChildCount(), 2u);
    EXPECT_EQ(table[0].GetFirstChild(), 1u);
    EXPECT_EQ(table[1].m_Hash, KCRC32String("b"));
    EXPECT_EQ(table[1].GetFirstChild(), 3u);
    EXPECT_EQ(table[3].m_Flags, u32(KPACKAGE_ENTRY_ZLIB));
    // m_Size is the decoded size, while m_StoredSize counts the bytes in the file.
    EXPECT_EQ(table[3].m_Size, 5u);
    EXPECT_EQ(table[3].m_Checksum, KChecksum32(bytes.data() + table[3].m_Offset, table[3].m_StoredSize));
    EXPECT_EQ(std::string(bytes.data() + table[2].m_Offset, 5), "hello");
    // Plain entries get a checksum too, although reading them does not check it.
    EXPECT_EQ(table[2].m_Checksum, KChecksum32("hello", 5));
}

// Listing and extraction go through the engine; names that would leave the
// target folder are written under their hash.
TEST_F(PackageTest, ToolListsAndExtracts)
{
    // The last path climbs out of whatever folder it is extracted into.
    std::vector<SInputEntry> entries = {{"dir/a.txt", "aaa", eStoreLzo},
                                        {"dir/b.bin", Random(2000, 9), eStoreZlib},
                                        {"c", "", eStorePlain},
                                        {"../escape.txt", "no", eStorePlain}};
    WriteOs("tool.jxp", Build(entries));
    std::vector<JxJxp::SListedEntry> listed;
    std::string error;
    ASSERT_TRUE(JxJxp::ListPackage(m_Os + "tool.jxp", false, &listed, &error)) << error;
    std::string text = JxJxp::FormatListing(listed);
    // The columns after the storage are the decoded and the stored size. Three bytes take 7 as
    // LZO, so small data can grow.
    EXPECT_NE(text.find("file   lzo            3          7 dir/a.txt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("dir/b.bin"), std::string::npos) << text;
    EXPECT_NE(text.find("folder"), std::string::npos) << text;

    u32 written = 0;
    // The target lies one level down, so that "../escape.txt" would land in out, where the check
    // below looks for it.
    ASSERT_TRUE(JxJxp::ExtractPackage(m_Os + "tool.jxp", m_Os + "out/inner", &written, &error)) << error;
    // The empty file and the one written under its hash both count, folders do not.
    EXPECT_EQ(written, 4u);
    std::string got;
    ASSERT_TRUE(JxJxp::ReadOsFile(m_Os + "out/inner/dir/b.bin", &got));
    EXPECT_EQ(got, entries[1].m_Data);
    EXPECT_FALSE(std::filesystem::exists(m_Os + "out/escape.txt"));
    // Listing and extracting mount the package for their own use and must leave nothing mounted.
    EXPECT_EQ(m_Manager->GetPackageCount(), 0u);

    // A spoiled package is reported, not listed.
    std::string bad;
    JxJxp::ReadOsFile(m_Os + "tool.jxp", &bad);
    bad[12] = char(bad[12] ^ 1);
    WriteOs("bad.jxp", bad);
    listed.clear();
    EXPECT_FALSE(JxJxp::ListPackage(m_Os + "bad.jxp", true, &listed, &error));
}

// An asynchronous open of a package entry: handed over whole when cached
// (or compressed), served by requests when streamed.
TEST_F(PackageTest, AsynchronousOpenOfPackageEntries)
{
    std::string data = Random(3000, 5);
    ASSERT_NE(MountBytes("as.jxp", Build({{"plain.bin", data}, {"z.bin", data, eStoreZlib}}), 0, nullptr), nullptr);
    for (const char* path : {"as/z.bin", "as/plain.bin"})
        for (u32 flags : {0u, u32(KFILE_FLAG_CACHE)})
        {
            SCOPED_TRACE(std::string(path) + " flags " + std::to_string(flags));
            CKFile* file = KFileOpen(path, eRead, KFILE_FLAG_ASYNC | flags);
            ASSERT_NE(file, nullptr);
            // The open has to finish before IsCached and the size can be relied on.
            ASSERT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
            const bool whole = flags != 0 || std::string(path) == "as/z.bin";
            EXPECT_EQ(file->IsCached(), whole);
            ASSERT_EQ(file->GetFileSize(), 3000u);
            // A streamed read may fill this after Read has returned, so the buffer has to stay in
            // place until the second wait is over.
            std::string got(3000, '\0');
            ASSERT_TRUE(file->Read(&got[0], 3000));
            ASSERT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
            EXPECT_EQ(got, data);
            delete file;
        }
}
