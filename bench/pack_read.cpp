// Opening and reading every file of 2,000 small files: from a package held
// whole in memory, from the same files in a disk folder, from a stored
// (uncompressed) zip of the same files mounted from memory by PhysFS (when
// it is installed), and a plain memcpy of the same bytes. Every iteration
// reads all 2,000 files.
#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_file_pack.h"
#include "jxp/jxp.h"

#if JX_BENCH_HAS_PHYSFS
#include <physfs.h>
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{

// The same random text files are laid out in several forms by one fixture, built on first use, and
// every benchmark then goes through all of them in its timed loop, using one reused buffer. Names,
// contents and the byte total come from that fixture, so the reported bytes and files per second
// compare directly. The engine's two cases share one reading loop and differ only in the path
// prefix. The PhysFS case uses the package paths as well, because its zip is mounted under the
// same prefix.
constexpr int kFiles = 2000;

// Appends the low 16 bits, least significant byte first, as zip fields need on any host; higher
// bits are dropped.
void Put16(std::string& out, u32 value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char((value >> 8) & 0xFF));
}

// Low half first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
void Put32(std::string& out, u32 value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A zip archive with every file stored (method 0): local headers and data,
// then the central directory and its end record.
std::string BuildStoredZip(const std::vector<std::string>& names, const std::vector<std::string>& contents)
{
    // The directory is gathered in its own string because it has to follow the last file's data,
    // while each of its records repeats values of the local header written in the same pass.
    std::string zip, directory;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const std::string& name = names[i];
        const std::string& data = contents[i];
        const u32 crc = KCRC32Buffer(data.data(), u32(data.size()));
        // Taken before the local header is appended, so that the directory record points at the
        // header and not at the data.
        const u32 offset = u32(zip.size());
        Put32(zip, 0x04034B50);
        Put16(zip, 10);   // version needed
        Put16(zip, 0);    // flags
        Put16(zip, 0);    // stored
        Put16(zip, 0);    // time
        Put16(zip, 0x21); // date: 1980-01-01
        Put32(zip, crc);
        // Compressed and uncompressed size, equal because the data is stored as it is.
        Put32(zip, u32(data.size()));
        Put32(zip, u32(data.size()));
        Put16(zip, u32(name.size()));
        Put16(zip, 0);
        zip += name;
        zip += data;

        Put32(directory, 0x02014B50);
        Put16(directory, 20); // made by
        Put16(directory, 10);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0x21);
        Put32(directory, crc);
        Put32(directory, u32(data.size()));
        Put32(directory, u32(data.size()));
        Put16(directory, u32(name.size()));
        Put16(directory, 0); // extra
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, offset);
        directory += name;
    }
    // Has to be taken before the directory is appended, as the end record gives the position where
    // the directory starts.
    const u32 directoryOffset = u32(zip.size());
    zip += directory;
    Put32(zip, 0x06054B50);
    Put16(zip, 0);
    Put16(zip, 0);
    // Entries on this disk and in the whole archive. The fields have 16 bits, so this layout can
    // count at most 65535 files.
    Put16(zip, u32(names.size()));
    Put16(zip, u32(names.size()));
    Put32(zip, u32(directory.size()));
    Put32(zip, directoryOffset);
    Put16(zip, 0);
    return zip;
}

// Failure is reported through the flags alone: m_Ready becomes true only when the package mounts,
// m_ZipReady only when PhysFS mounts the zip.
struct SData
{
    std::string m_Os; // the temporary data root
    std::vector<std::string> m_Names;
    std::vector<std::string> m_Contents;
    std::vector<std::string> m_PackagePaths;
    std::vector<std::string> m_DiskPaths;
    // Only its length is used, as the number of bytes in one pass over all files.
    std::string m_Concatenated;
    // PhysFS reads from this string's memory after mounting, so it must not change or go away
    // before PHYSFS_deinit.
    std::string m_Zip;
    size_t m_Largest = 0;
    bool m_Ready = false;
    bool m_ZipReady = false;

    SData()
    {
        char folder[KFILE_MAX_PATH];
        if (!KCreateTempFolder(folder, sizeof(folder)))
            return;
        std::string engine = folder;
        // Drops the two-character drive prefix of the engine path for the standard library's file
        // calls. The rest has to end in a separator, as folder names are appended to it directly.
        m_Os = engine.substr(2);
        KSetDataRoot(engine.c_str());
        // The fixed seed gives the same sizes and contents in every run.
        std::mt19937 rng(1);
        std::vector<JxJxp::SInputEntry> entries;
        for (int i = 0; i < kFiles; ++i)
        {
            // Twenty folders of 100 files each; i = 27 gives dir07/file0027.txt.
            char name[64];
            std::snprintf(name, sizeof(name), "dir%02d/file%04d.txt", i % 20, i);
            size_t size = 64 + rng() % 1984; // 64 .. 2047 bytes
            std::string content(size, '\0');
            for (char& c : content)
                c = char('a' + rng() % 26);
            m_Names.push_back(name);
            m_Contents.push_back(content);
            m_PackagePaths.push_back(std::string("pkg/") + name);
            m_DiskPaths.push_back(std::string("disk/") + name);
            m_Concatenated += content;
            m_Largest = std::max(m_Largest, size);
            // The first five characters of the name are its folder, such as dir07.
            std::filesystem::create_directories(m_Os + "disk/" + std::string(name).substr(0, 5));
            JxJxp::WriteOsFile(m_Os + "disk/" + name, content);
            entries.push_back({name, content, JxJxp::eStorePlain});
        }
        std::string bytes, error;
        if (!JxJxp::BuildPackage(entries, 5, &bytes, &error) || !JxJxp::WriteOsFile(m_Os + "pkg.jxp", bytes))
            return;
        // The mount point puts the entry dir07/file0027.txt at pkg/dir07/file0027.txt, the form
        // kept in m_PackagePaths.
        m_Ready = CKPackageManager::Create()->Mount("pkg.jxp", KPACKAGE_MOUNT_WHOLE, "pkg") != nullptr;
        m_Zip = BuildStoredZip(m_Names, m_Contents);
#if JX_BENCH_HAS_PHYSFS
        m_ZipReady = PHYSFS_init(nullptr) &&
                     PHYSFS_mountMemory(m_Zip.data(), PHYSFS_uint64(m_Zip.size()), nullptr, "pkg.zip", "pkg", 1);
#endif
    }
    ~SData()
    {
#if JX_BENCH_HAS_PHYSFS
        // Runs before the members are destroyed, while the mounted archive's memory in m_Zip still
        // exists.
        PHYSFS_deinit();
#endif
        std::error_code ignored;
        // Without a temporary folder m_Os is empty, and the length test keeps such a path away
        // from remove_all.
        if (m_Os.size() > 8)
            std::filesystem::remove_all(m_Os, ignored);
    }
};

// The benchmarks call this before their timed loops, so building the fixture is not measured.
SData& Data()
{
    static SData data;
    return data;
}

// Opening, reading and closing all count towards the time. The disk paths need m_Ready too,
// although it tells of the package.
void ReadFiles(benchmark::State& state, const std::vector<std::string>& paths)
{
    SData& data = Data();
    if (!data.m_Ready)
    {
        state.SkipWithError("fixture not built");
        return;
    }
    // Sized for the largest file, since each read below asks for the whole file at once.
    std::vector<char> buffer(data.m_Largest);
    for (auto _ : state)
    {
        for (const std::string& path : paths)
        {
            CKFile* file = KFileOpen(path.c_str(), eRead);
            if (!file || !file->Read(buffer.data(), file->GetFileSize()))
            {
                state.SkipWithError(("cannot read " + path).c_str());
                // The file may be null here, which delete allows.
                delete file;
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
            delete file;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.m_Concatenated.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

void BM_PackageWholeInMemory(benchmark::State& state)
{
    ReadFiles(state, Data().m_PackagePaths);
}

void BM_DiskFolder(benchmark::State& state)
{
    ReadFiles(state, Data().m_DiskPaths);
}

#if JX_BENCH_HAS_PHYSFS
void BM_PhysFsStoredZipInMemory(benchmark::State& state)
{
    SData& data = Data();
    if (!data.m_ZipReady)
    {
        state.SkipWithError("zip not mounted");
        return;
    }
    std::vector<char> buffer(data.m_Largest);
    for (auto _ : state)
    {
        for (const std::string& path : data.m_PackagePaths)
        {
            PHYSFS_File* file = PHYSFS_openRead(path.c_str());
            // A file that did not open gets size -1, so the test below ends before
            // PHYSFS_readBytes is given a null handle.
            const PHYSFS_sint64 size = file ? PHYSFS_fileLength(file) : -1;
            if (size < 0 || PHYSFS_readBytes(file, buffer.data(), PHYSFS_uint64(size)) != size)
            {
                state.SkipWithError(("cannot read " + path).c_str());
                if (file)
                    PHYSFS_close(file);
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
            PHYSFS_close(file);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.m_Concatenated.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
#endif

// Copies from the strings in memory and needs no mount, hence no test of the ready flags.
void BM_Memcpy(benchmark::State& state)
{
    SData& data = Data();
    std::vector<char> buffer(data.m_Largest);
    for (auto _ : state)
    {
        for (const std::string& content : data.m_Contents)
        {
            std::memcpy(buffer.data(), content.data(), content.size());
            benchmark::DoNotOptimize(buffer.data());
            // Makes each copy count as observed; otherwise the compiler could drop writes that the
            // next copy replaces.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.m_Concatenated.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

} // namespace

BENCHMARK(BM_PackageWholeInMemory)->Unit(benchmark::kMicrosecond);
#if JX_BENCH_HAS_PHYSFS
BENCHMARK(BM_PhysFsStoredZipInMemory)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_DiskFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
