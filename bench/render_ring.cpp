// Render commands per second from one producer through ring A to the render
// thread, against a plain memcpy of the same bytes. The "x_memcpy" counter of
// each ring run is its time per command divided by memcpy's for that size.
#include "kavu/kavu_render_command.h"
#include "kavu/kavu_render_interface.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

using namespace Kavu;

namespace
{

std::atomic<u64> g_Sink{0};
std::map<u32, double> g_MemcpyNsPerCommand;

template <u32 Size> class CBenchCommand final : public CRenderCommand
{
public:
    static constexpr u32 PAYLOAD = Size - 16;
    explicit CBenchCommand(const u8* data) : CRenderCommand(RENDER_COMMAND_DISPLAY)
    {
        std::memcpy(m_Payload, data, PAYLOAD);
    }
    void Execute() override { g_Sink.fetch_add(m_Payload[0] + m_Payload[PAYLOAD - 1], std::memory_order_relaxed); }
    const char* GetName() const override { return "CBenchCommand"; }

private:
    u8 m_Payload[PAYLOAD];
};

constexpr u32 BATCH = 4096;

template <u32 Size> void BM_Memcpy(benchmark::State& state)
{
    std::vector<u8> source(Size, 7);
    std::vector<u8> ring(CKRingBuffer::DEFAULT_CAPACITY);
    u32 offset = 0;
    const auto start = std::chrono::steady_clock::now();
    u64 commands = 0;
    for (auto _ : state)
    {
        for (u32 i = 0; i < BATCH; ++i)
        {
            if (offset + Size > ring.size())
            {
                offset = 0;
            }
            std::memcpy(ring.data() + offset, source.data(), Size);
            offset += Size;
        }
        benchmark::ClobberMemory();
        commands += BATCH;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    g_MemcpyNsPerCommand[Size] = ns / double(commands);
    state.SetItemsProcessed(s64(commands));
    state.SetBytesProcessed(s64(commands * Size));
}

template <u32 Size> void BM_RingToRenderThread(benchmark::State& state)
{
    static_assert(sizeof(CBenchCommand<Size>) == Size, "command size");
    CRenderInterface renderInterface;
    renderInterface.StartRenderThread();
    std::vector<u8> source(Size, 7);
    const auto start = std::chrono::steady_clock::now();
    u64 commands = 0;
    for (auto _ : state)
    {
        for (u32 i = 0; i < BATCH; ++i)
        {
            SubmitRenderCommand<CBenchCommand<Size>>(source.data());
        }
        commands += BATCH;
    }
    renderInterface.DrainRing(renderInterface.GetRenderRing()); // every command executed
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    renderInterface.StopRenderThread();
    state.SetItemsProcessed(s64(commands));
    state.SetBytesProcessed(s64(commands * Size));
    const auto memcpy = g_MemcpyNsPerCommand.find(Size);
    if (memcpy != g_MemcpyNsPerCommand.end() && memcpy->second > 0.0)
    {
        state.counters["x_memcpy"] = (ns / double(commands)) / memcpy->second;
    }
}

} // namespace

// memcpy first: the ring runs compare with it.
BENCHMARK_TEMPLATE(BM_Memcpy, 32);
BENCHMARK_TEMPLATE(BM_Memcpy, 128);
BENCHMARK_TEMPLATE(BM_Memcpy, 1024);
BENCHMARK_TEMPLATE(BM_RingToRenderThread, 32)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RingToRenderThread, 128)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RingToRenderThread, 1024)->UseRealTime();

BENCHMARK_MAIN();
