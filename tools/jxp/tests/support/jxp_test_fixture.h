// A temporary data root for package tests: packages are built with the
// writer, written there and mounted through the engine's package manager.
#pragma once

#include "jxp/jxp.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_file_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// SetUp points the engine's data root at a new temporary folder, tests write and mount packages
// there, and TearDown unmounts them, restores the root and deletes the folder. The static helpers
// work on package bytes in memory, so a test can build a package, change a record with a matching
// checksum, and only then pass the bytes to MountBytes.
class PackageTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        char folder[KFILE_MAX_PATH];
        ASSERT_TRUE(KCreateTempFolder(folder, sizeof(folder)));
        m_Engine = folder; // "Z:/tmp/jx_xxx/"
        // Dropping the two-character drive prefix turns "Z:/tmp/jx_xxx/" into "/tmp/jx_xxx/", the
        // form the file system calls need. Both strings name the same folder.
        m_Os = m_Engine.substr(2);
        // The old root has to be read before the next line replaces it, or TearDown would have
        // nothing to restore.
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot(m_Engine.c_str());
        m_Manager = CKPackageManager::Create();
        ASSERT_NE(m_Manager, nullptr);
    }
    void TearDown() override
    {
        // Index 0 is asked for again after every unmount, so the loop never holds an index that a
        // shrinking list has made stale.
        while (CKPackage* package = m_Manager->GetPackage(0))
            m_Manager->Unmount(package);
        KSetDataRoot(m_PreviousRoot.c_str());
        std::error_code ignored;
        // The length check keeps remove_all away from an empty or very short path such as "/". The
        // error code overload stops a failed delete from throwing.
        if (m_Os.size() > 8)
            std::filesystem::remove_all(m_Os, ignored);
    }

    static std::string Random(size_t size, u32 seed)
    {
        // The standard fixes the sequence of mt19937, so the same size and seed give the same
        // bytes on every run.
        std::mt19937 rng(seed);
        std::string s(size, '\0');
        for (char& c : s)
            c = char(rng());
        return s;
    }
    static std::string Text(size_t size)
    {
        std::string s;
        for (u32 i = 0; s.size() < size; ++i)
            s += "line " + std::to_string(i % 97) + " of some text that repeats\n";
        s.resize(size);
        return s;
    }

    static std::string Build(const std::vector<JxJxp::SInputEntry>& entries, u32 version = 5)
    {
        std::string bytes, error;
        // EXPECT is used because ASSERT needs a function that returns void. A failed build marks
        // the test as failed, and the caller still gets the string.
        EXPECT_TRUE(JxJxp::BuildPackage(entries, version, &bytes, &error)) << error;
        return bytes;
    }
    void WriteOs(const std::string& name, const std::string& bytes) const
    {
        // The name may contain folders, which must exist before the file can be written.
        std::filesystem::create_directories(std::filesystem::path(m_Os + name).parent_path());
        ASSERT_TRUE(JxJxp::WriteOsFile(m_Os + name, bytes));
    }
    CKPackage* MountBytes(const std::string& name, const std::string& bytes, u32 mode, const char* root)
    {
        WriteOs(name, bytes);
        return m_Manager->Mount(name.c_str(), mode, root);
    }

    // Reads a whole file through the factory; "<null>" when it does not open,
    // "<read failed>" when the read fails.
    static std::string ReadAll(const char* path, u32 flags = 0, bool* cached = nullptr)
    {
        CKFile* file = KFileOpen(path, eRead, flags);
        if (!file)
            return "<null>";
        if (cached)
            *cached = file->IsCached();
        std::string bytes(file->GetFileSize(), '\0');
        // An empty file skips Read and returns "", so it stays distinct from the two failure
        // strings.
        bool ok = bytes.empty() || file->Read(&bytes[0], u32(bytes.size()));
        delete file;
        return ok ? bytes : "<read failed>";
    }

    // Byte offset of record `index` in a package's bytes.
    static size_t RecordOffset(const std::string& bytes, u32 index)
    {
        u32 version, poolSize = 0;
        std::memcpy(&version, bytes.data(), 4);
        // The table follows a 16-byte header. Version 5 puts a 4-byte pool size and the pool in
        // between, so a pool of 30 bytes moves record 0 to offset 50. Nothing is checked against
        // the size of the bytes.
        size_t table = 16;
        if (version == KPACKAGE_VERSION_5)
        {
            std::memcpy(&poolSize, bytes.data() + 16, 4);
            table = 20 + poolSize;
        }
        return table + size_t(index) * sizeof(SKPackageEntry);
    }
    static SKPackageEntry GetRecord(const std::string& bytes, u32 index)
    {
        SKPackageEntry record;
        // Copying avoids an unaligned read, since the pool's length can leave the table at any
        // offset. The index must be below the record count.
        std::memcpy(&record, bytes.data() + RecordOffset(bytes, index), sizeof(record));
        return record;
    }
    // Replaces a record and stores the table CRC that matches.
    static void SetRecord(std::string* bytes, u32 index, const SKPackageEntry& record)
    {
        std::memcpy(&(*bytes)[RecordOffset(*bytes, index)], &record, sizeof(record));
        FixCrc(bytes);
    }
    static void FixCrc(std::string* bytes)
    {
        // The count sits at byte 8 and the checksum at byte 12. The checksum covers the records
        // alone, so changes to the header or the pool leave it valid.
        u32 count;
        std::memcpy(&count, bytes->data() + 8, 4);
        size_t table = RecordOffset(*bytes, 0);
        u32 crc = KCRC32Buffer(bytes->data() + table, count * u32(sizeof(SKPackageEntry)));
        std::memcpy(&(*bytes)[12], &crc, 4);
    }
    // Index of the first record whose name hash is that of `name`.
    static u32 FindRecord(const std::string& bytes, const char* name)
    {
        u32 count;
        std::memcpy(&count, bytes.data() + 8, 4);
        // The hash ignores case, so "A.txt" and "a.txt" find the same record. Check for 0xFFFFFFFF
        // before using the result as an index.
        u32 hash = KCRC32StringNoCase(name);
        for (u32 i = 0; i < count; ++i)
            if (GetRecord(bytes, i).m_Hash == hash)
                return i;
        return 0xFFFFFFFFu;
    }

    std::string m_Engine;
    std::string m_Os;
    std::string m_PreviousRoot;
    CKPackageManager* m_Manager = nullptr;
};
