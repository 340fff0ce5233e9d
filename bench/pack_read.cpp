// Opening and reading every file of 2,000 small files: from a package held
// whole in memory, from the same files in a disk folder, and a plain memcpy
// of the same bytes. Every iteration reads all 2,000 files.
#include "jx_core/jx_file.h"
#include "jx_core/jx_file_pack.h"
#include "jxp/jxp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kFiles = 2000;

struct SData
{
    std::string m_Os; // the temporary data root
    std::vector<std::string> m_Names;
    std::vector<std::string> m_Contents;
    std::vector<std::string> m_PackagePaths;
    std::vector<std::string> m_DiskPaths;
    std::string m_Concatenated;
    size_t m_Largest = 0;
    bool m_Ready = false;

    SData()
    {
        char folder[KFILE_MAX_PATH];
        if (!KCreateTempFolder(folder, sizeof(folder)))
            return;
        std::string engine = folder;
        m_Os = engine.substr(2);
        KSetDataRoot(engine.c_str());
        std::mt19937 rng(1);
        std::vector<JxJxp::SInputEntry> entries;
        for (int i = 0; i < kFiles; ++i)
        {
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
            std::filesystem::create_directories(m_Os + "disk/" + std::string(name).substr(0, 5));
            JxJxp::WriteOsFile(m_Os + "disk/" + name, content);
            entries.push_back({name, content, JxJxp::eStorePlain});
        }
        std::string bytes, error;
        if (!JxJxp::BuildPackage(entries, 5, &bytes, &error) || !JxJxp::WriteOsFile(m_Os + "pkg.jxp", bytes))
            return;
        m_Ready = CKPackageManager::Create()->Mount("pkg.jxp", KPACKAGE_MOUNT_WHOLE, "pkg") != nullptr;
    }
    ~SData()
    {
        std::error_code ignored;
        if (m_Os.size() > 8)
            std::filesystem::remove_all(m_Os, ignored);
    }
};

SData& Data()
{
    static SData data;
    return data;
}

void ReadFiles(benchmark::State& state, const std::vector<std::string>& paths)
{
    SData& data = Data();
    if (!data.m_Ready)
    {
        state.SkipWithError("fixture not built");
        return;
    }
    std::vector<char> buffer(data.m_Largest);
    for (auto _ : state)
    {
        for (const std::string& path : paths)
        {
            CKFile* file = KFileOpen(path.c_str(), eRead);
            if (!file || !file->Read(buffer.data(), file->GetFileSize()))
            {
                state.SkipWithError(("cannot read " + path).c_str());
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
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.m_Concatenated.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

} // namespace

BENCHMARK(BM_PackageWholeInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
