// Timing a path of ours and its peer side by side in one benchmark: every
// iteration runs both, in turn first, so that both see the same machine at
// the same moment; the counters give the time of each per iteration and
// their ratio. Registered with ->Apply(WithSpread), every repetition's
// counters are summarised by minimum and maximum as well as mean, median and
// deviation: run with
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
//
// On a shared machine the wall clock also counts the time a thread waits for
// a core, so work done on the calling thread alone is timed by that thread's
// processor time; work that other threads do (a decoding worker, the render
// thread) by the whole process's, or by the wall clock.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace JxBench
{

enum class EClock
{
    Thread,
    Process,
    Wall,
};

inline double Now(EClock clock)
{
    if (clock == EClock::Wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec t{};
    clock_gettime(clock == EClock::Thread ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds taken by one call of f.
template <class F> double Seconds(F&& f, EClock clock = EClock::Thread)
{
    const double start = Now(clock);
    f();
    return Now(clock) - start;
}

// What Seconds reports for no work at all: the clock's own reads (a
// thread-clock read is a system call, above a microsecond on some
// machines). Work timed in slices of a few microseconds takes it off each
// slice.
inline double ClockOverhead(EClock clock = EClock::Thread)
{
    std::vector<double> samples(101);
    for (double& sample : samples)
        sample = Seconds([] {}, clock);
    std::nth_element(samples.begin(), samples.begin() + 50, samples.end());
    return samples[50];
}

// The accumulated times of the two sides.
struct SSideBySide
{
    explicit SSideBySide(EClock clock = EClock::Thread) : m_Clock(clock) {}

    EClock m_Clock;
    double m_Ours = 0.0;
    double m_Peer = 0.0;
    unsigned long long m_Runs = 0;

    // One iteration: both sides, the peer first on every other one.
    template <class FOurs, class FPeer> void Run(FOurs&& ours, FPeer&& peer)
    {
        if ((m_Runs++ & 1) != 0)
        {
            m_Peer += Seconds(peer, m_Clock);
            m_Ours += Seconds(ours, m_Clock);
        }
        else
        {
            m_Ours += Seconds(ours, m_Clock);
            m_Peer += Seconds(peer, m_Clock);
        }
    }

    // One iteration whose two sides the caller timed itself (work that must
    // interleave, as a frame's parts around its physics step).
    void Add(double ours, double peer)
    {
        m_Ours += ours;
        m_Peer += peer;
        ++m_Runs;
    }

    // "<name>" = our rate / the peer's (above 1: ours is faster), with the
    // two times per iteration in milliseconds.
    void ReportRate(benchmark::State& state, const char* name) const { Report(state, name, m_Peer / m_Ours); }
    // "<name>" = our time / the peer's (below 1: ours is faster).
    void ReportTime(benchmark::State& state, const char* name) const { Report(state, name, m_Ours / m_Peer); }

private:
    void Report(benchmark::State& state, const char* name, double ratio) const
    {
        if (m_Runs == 0 || m_Ours <= 0.0 || m_Peer <= 0.0)
            return;
        state.counters[name] = ratio;
        state.counters["ours_ms"] = m_Ours * 1e3 / double(m_Runs);
        state.counters["peer_ms"] = m_Peer * 1e3 / double(m_Runs);
    }
};

// Minimum and maximum over the repetitions, beside the mean, median,
// standard deviation and coefficient of variation the library gives.
inline void WithSpread(benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics("min", [](const std::vector<double>& v)
                         { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v)
                            { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); });
}

} // namespace JxBench
