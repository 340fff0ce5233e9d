// Interning and looking up 100,000 names: CKName against
// std::unordered_map<std::string, ...>.
#include "jx_core/jx_name.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int kNames = 100000;

const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> texts = []
    {
        std::vector<std::string> t;
        t.reserve(kNames);
        char buffer[64];
        for (int i = 0; i < kNames; ++i)
        {
            std::snprintf(buffer, sizeof(buffer), "levels/world_%02d/props/prop_%06d", i % 17, i);
            t.emplace_back(buffer);
        }
        return t;
    }();
    return texts;
}

// The texts, every one interned into a fresh name table.
const std::vector<std::string>& InternedTexts()
{
    const std::vector<std::string>& texts = Texts();
    CKName::ReleaseChunks();
    for (const std::string& t : texts)
    {
        CKName n(t.c_str());
    }
    return texts;
}

void BM_CKName_Intern(benchmark::State& state)
{
    const std::vector<std::string>& texts = Texts();
    for (auto _ : state)
    {
        state.PauseTiming();
        CKName::ReleaseChunks();
        state.ResumeTiming();
        for (const std::string& t : texts)
        {
            CKName n(t.c_str());
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_UnorderedMap_Intern(benchmark::State& state)
{
    const std::vector<std::string>& texts = Texts();
    for (auto _ : state)
    {
        std::unordered_map<std::string, u32> map;
        u32 next = 0;
        for (const std::string& t : texts)
        {
            auto it = map.emplace(t, next).first;
            next += 1;
            benchmark::DoNotOptimize(it->second);
        }
        state.PauseTiming();
        map = std::unordered_map<std::string, u32>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

// Looking names up again: CKName::Set of a known text (the lock-free path)
// and CKName::Find, against unordered_map::find.
void BM_CKName_SetKnown(benchmark::State& state)
{
    const std::vector<std::string>& texts = InternedTexts();
    for (auto _ : state)
    {
        for (const std::string& t : texts)
        {
            CKName n(t.c_str());
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_CKName_Find(benchmark::State& state)
{
    const std::vector<std::string>& texts = InternedTexts();
    for (auto _ : state)
    {
        for (const std::string& t : texts)
        {
            CKName n;
            bool found = CKName::Find(t.c_str(), n);
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_UnorderedMap_Find(benchmark::State& state)
{
    const std::vector<std::string>& texts = Texts();
    std::unordered_map<std::string, u32> map;
    for (const std::string& t : texts)
    {
        map.emplace(t, u32(map.size()));
    }
    for (auto _ : state)
    {
        for (const std::string& t : texts)
        {
            auto it = map.find(t);
            benchmark::DoNotOptimize(it);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}

} // namespace

BENCHMARK(BM_CKName_Intern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Intern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CKName_SetKnown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CKName_Find)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap_Find)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
