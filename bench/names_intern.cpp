// Interning and looking up 1,000, 10,000 and 100,000 names: CKName against
// std::unordered_map<std::string, ...>. BM_InternVsUnorderedMap times both
// inserting the same names side by side in each iteration ("vs_map": the
// table's rate over the map's), freeing both outside the timed part, by the
// thread's processor time or (wall:1) by the wall clock;
// BM_InternGrowingVsUnorderedMap does so with a table that keeps growing.
#include "bench_side_by_side.h"
#include "jx_core/names/jx_name.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

const std::vector<std::string>& AllTexts()
{
    static const std::vector<std::string> texts = []
    {
        std::vector<std::string> t;
        t.reserve(100000);
        char buffer[64];
        for (int i = 0; i < 100000; ++i)
        {
            std::snprintf(buffer, sizeof(buffer), "levels/world_%02d/props/prop_%06d", i % 17, i);
            t.emplace_back(buffer);
        }
        return t;
    }();
    return texts;
}

// The first count texts.
std::vector<std::string> Texts(const benchmark::State& state)
{
    const std::vector<std::string>& all = AllTexts();
    return std::vector<std::string>(all.begin(), all.begin() + state.range(0));
}

// The texts, every one interned into a fresh name table.
std::vector<std::string> InternedTexts(const benchmark::State& state)
{
    std::vector<std::string> texts = Texts(state);
    CKName::ReleaseChunks();
    for (const std::string& t : texts)
    {
        CKName n(t.c_str());
    }
    return texts;
}

void BM_CKName_Intern(benchmark::State& state)
{
    const std::vector<std::string> texts = Texts(state);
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
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedMap_Intern(benchmark::State& state)
{
    const std::vector<std::string> texts = Texts(state);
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
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InternVsUnorderedMap(benchmark::State& state)
{
    const std::vector<std::string> texts = Texts(state);
    JxBench::SSideBySide times(state.range(1) != 0 ? JxBench::EClock::Wall : JxBench::EClock::Thread);
    for (auto _ : state)
    {
        std::unordered_map<std::string, u32> map;
        CKName::ReleaseChunks();
        times.Run(
            [&]
            {
                for (const std::string& t : texts)
                {
                    CKName n(t.c_str());
                    benchmark::DoNotOptimize(n);
                }
            },
            [&]
            {
                u32 next = 0;
                for (const std::string& t : texts)
                {
                    auto it = map.emplace(t, next++).first;
                    benchmark::DoNotOptimize(it->second);
                }
            });
    }
    times.ReportRate(state, "vs_map");
}

// The same side by side, but the table is never released: every iteration
// interns 100,000 names it has not seen (an iteration number in front), so
// the table keeps growing while each map starts empty. The iterations in
// which the index doubles pay for copying it whole.
void BM_InternGrowingVsUnorderedMap(benchmark::State& state)
{
    CKName::ReleaseChunks();
    JxBench::SSideBySide times;
    u32 run = 0;
    std::vector<std::string> texts(100000);
    char buffer[96];
    for (auto _ : state)
    {
        for (u32 i = 0; i < texts.size(); ++i)
        {
            std::snprintf(buffer, sizeof(buffer), "run%05u/levels/world_%02u/props/prop_%06u", run, i % 17, i);
            texts[i] = buffer;
        }
        ++run;
        std::unordered_map<std::string, u32> map;
        times.Run(
            [&]
            {
                for (const std::string& t : texts)
                {
                    CKName n(t.c_str());
                    benchmark::DoNotOptimize(n);
                }
            },
            [&]
            {
                u32 next = 0;
                for (const std::string& t : texts)
                {
                    auto it = map.emplace(t, next++).first;
                    benchmark::DoNotOptimize(it->second);
                }
            });
    }
    times.ReportRate(state, "vs_map");
    state.counters["names_in_table"] = double(CKName::GetRecordCount());
    CKName::ReleaseChunks();
}

// Looking names up again: CKName::Set of a known text (the lock-free path)
// and CKName::Find, against unordered_map::find.
void BM_CKName_SetKnown(benchmark::State& state)
{
    const std::vector<std::string> texts = InternedTexts(state);
    for (auto _ : state)
    {
        for (const std::string& t : texts)
        {
            CKName n(t.c_str());
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CKName_Find(benchmark::State& state)
{
    const std::vector<std::string> texts = InternedTexts(state);
    for (auto _ : state)
    {
        for (const std::string& t : texts)
        {
            CKName n;
            bool found = CKName::Find(t.c_str(), n);
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedMap_Find(benchmark::State& state)
{
    const std::vector<std::string> texts = Texts(state);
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
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_CKName_Intern)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMap_Intern)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InternVsUnorderedMap)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->ArgNames({"names", "wall"})
    ->Unit(benchmark::kMicrosecond)
    ->Apply(JxBench::WithSpread);
BENCHMARK(BM_InternGrowingVsUnorderedMap)->Iterations(10)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK(BM_CKName_SetKnown)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CKName_Find)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMap_Find)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
