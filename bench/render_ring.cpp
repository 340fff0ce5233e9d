// Render commands per second from one producer through ring A to the render
// thread, against a plain memcpy of the same bytes and (when Boost is there)
// boost::lockfree::spsc_queue carrying the same 32 bytes between two threads.
// The "vs_memcpy" counter of each ring run is its rate divided by memcpy's
// for that size (above 1: the ring is faster); "vs_spsc" the same against the
// queue. The counted run repeats the 32-byte run with the render-command
// counting of the debug view switched on; its "vs_counting_off" is its rate
// divided by the plain run's (below 1: what counting costs). Both consumers
// read the first and last byte of every record into a sink that only they
// write, so neither pays for a locked add per record.
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_command_stats.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/render/kavu_render_thread.h"

#include "host/thread/host_thread.h"

#include <benchmark/benchmark.h>
#if JX_BENCH_HAS_BOOST
#include <boost/lockfree/spsc_queue.hpp>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

using namespace Kavu;

namespace
{

std::atomic<u64> g_Sink{0};

// Called by the one consuming thread of a run only.
inline void Sink(u32 value)
{
    g_Sink.store(g_Sink.load(std::memory_order_relaxed) + value, std::memory_order_relaxed);
}
std::map<u32, double> g_MemcpyNsPerCommand;
double g_SpscNsPerCommand = 0.0;
double g_Ring32NsPerCommand = 0.0;

template <u32 Size> class CBenchCommand final : public CRenderCommand
{
public:
    static constexpr u32 PAYLOAD = Size - CRenderCommand::HEADER_SIZE;
    explicit CBenchCommand(const u8* data) : CRenderCommand(RENDER_COMMAND_DISPLAY)
    {
        std::memcpy(m_Payload.m_Bytes, data, PAYLOAD);
    }
    void Execute() override { Sink(m_Payload.m_Bytes[0] + m_Payload.m_Bytes[PAYLOAD - 1]); }
    const char* GetName() const override { return "CBenchCommand"; }

private:
    SRenderCommandPayload<PAYLOAD> m_Payload;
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
        state.counters["vs_memcpy"] = memcpy->second / (ns / double(commands));
    }
    if (Size == 32 && g_SpscNsPerCommand > 0.0)
    {
        state.counters["vs_spsc"] = g_SpscNsPerCommand / (ns / double(commands));
    }
    if (Size == 32)
    {
        g_Ring32NsPerCommand = ns / double(commands);
    }
}

// The 32-byte run with counting on: every command also pays the flag test,
// the thread test and one look-up in the 128-entry map.
void BM_RingToRenderThreadCounted32(benchmark::State& state)
{
    CRenderInterface renderInterface; // this thread becomes the counted one
    CRenderCommandStats stats;
    stats.Enable(true);
    renderInterface.StartRenderThread();
    std::vector<u8> source(32, 7);
    const auto start = std::chrono::steady_clock::now();
    u64 commands = 0;
    for (auto _ : state)
    {
        for (u32 i = 0; i < BATCH; ++i)
        {
            SubmitRenderCommand<CBenchCommand<32>>(source.data());
        }
        commands += BATCH;
    }
    renderInterface.DrainRing(renderInterface.GetRenderRing());
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    renderInterface.StopRenderThread();
    stats.Publish();
    if (stats.GetTotal() != commands)
    {
        state.SkipWithError("the counted total differs from the commands issued");
    }
    stats.Enable(false);
    state.SetItemsProcessed(s64(commands));
    state.SetBytesProcessed(s64(commands * 32));
    if (g_Ring32NsPerCommand > 0.0)
    {
        state.counters["vs_counting_off"] = g_Ring32NsPerCommand / (ns / double(commands));
    }
}

// The ring's own cost without a second core: one thread fills a batch and
// runs it. The gap to the two-thread run is what moving the commands'
// cache lines between cores costs.
template <u32 Size> void BM_RingSameThread(benchmark::State& state)
{
    CKRingBuffer ring;
    std::vector<u8> source(Size, 7);
    const u32 batch = CKRingBuffer::DEFAULT_CAPACITY / Size / 2;
    const auto start = std::chrono::steady_clock::now();
    u64 commands = 0;
    for (auto _ : state)
    {
        for (u32 i = 0; i < batch; ++i)
        {
            PushRenderCommand<CBenchCommand<Size>>(ring, source.data());
        }
        ExecuteAllRenderCommands(ring);
        commands += batch;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(s64(commands));
    state.SetBytesProcessed(s64(commands * Size));
    const auto memcpy = g_MemcpyNsPerCommand.find(Size);
    if (memcpy != g_MemcpyNsPerCommand.end() && memcpy->second > 0.0)
    {
        state.counters["vs_memcpy"] = memcpy->second / (ns / double(commands));
    }
}

#if JX_BENCH_HAS_BOOST
struct SBlock32
{
    u8 m_Bytes[32];
};

// The peer: 32-byte records through a lock-free single-producer queue of the
// ring's capacity to a consumer thread that reads each one, as the render
// thread reads each command. The consumer runs on the render thread's
// processor, so a busy machine slows both alike.
void BM_BoostSpsc32(benchmark::State& state)
{
    auto* queue = new boost::lockfree::spsc_queue<SBlock32>(CKRingBuffer::DEFAULT_CAPACITY / sizeof(SBlock32));
    std::atomic<bool> done{false};
    std::atomic<u64> consumed{0};
    std::thread consumer(
        [&]
        {
            JxHost::ThreadSetAffinity(u64(1) << CRenderThread::PROCESSOR);
            SBlock32 block;
            u64 n = 0;
            for (;;)
            {
                if (queue->pop(block))
                {
                    Sink(block.m_Bytes[0] + block.m_Bytes[31]);
                    ++n;
                    continue;
                }
                if (done.load(std::memory_order_acquire) && queue->read_available() == 0)
                {
                    break;
                }
            }
            consumed.store(n, std::memory_order_release);
        });
    SBlock32 source;
    std::memset(source.m_Bytes, 7, sizeof(source.m_Bytes));
    const auto start = std::chrono::steady_clock::now();
    u64 commands = 0;
    for (auto _ : state)
    {
        for (u32 i = 0; i < BATCH; ++i)
        {
            while (!queue->push(source))
            {
            }
        }
        commands += BATCH;
    }
    done.store(true, std::memory_order_release);
    consumer.join();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    g_SpscNsPerCommand = ns / double(commands);
    delete queue;
    state.SetItemsProcessed(s64(consumed.load()));
    state.SetBytesProcessed(s64(commands * 32));
}
#endif

// Not a peer: the time a cache line takes to go from this thread to the
// render thread's processor and back. Every figure above that crosses cores
// depends on it, and on a virtual machine it changes with where the host
// puts the two threads (from about 100 ns on one core complex to 500 ns
// across them), so read the ratios of a run together with it.
void BM_CoreRoundTrip(benchmark::State& state)
{
    alignas(64) std::atomic<u64> line{0};
    std::atomic<bool> done{false};
    std::thread echo(
        [&]
        {
            JxHost::ThreadSetAffinity(u64(1) << CRenderThread::PROCESSOR);
            for (u64 seen = 0; !done.load(std::memory_order_relaxed);)
            {
                const u64 value = line.load(std::memory_order_acquire);
                if (value != seen && (value & 1) != 0)
                {
                    seen = value + 1;
                    line.store(seen, std::memory_order_release);
                }
            }
        });
    u64 value = 0;
    for (auto _ : state)
    {
        line.store(++value, std::memory_order_release);
        ++value;
        while (line.load(std::memory_order_acquire) != value)
        {
        }
    }
    done.store(true, std::memory_order_relaxed);
    echo.join();
}

} // namespace

// The peers first: the ring runs compare with them.
#if JX_BENCH_HAS_BOOST
BENCHMARK(BM_BoostSpsc32)->UseRealTime();
#endif
BENCHMARK_TEMPLATE(BM_Memcpy, 32);
BENCHMARK_TEMPLATE(BM_Memcpy, 128);
BENCHMARK_TEMPLATE(BM_Memcpy, 1024);
BENCHMARK_TEMPLATE(BM_RingSameThread, 32);
BENCHMARK_TEMPLATE(BM_RingSameThread, 1024);
BENCHMARK_TEMPLATE(BM_RingToRenderThread, 32)->UseRealTime();
BENCHMARK(BM_RingToRenderThreadCounted32)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RingToRenderThread, 128)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RingToRenderThread, 1024)->UseRealTime();
BENCHMARK(BM_CoreRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
