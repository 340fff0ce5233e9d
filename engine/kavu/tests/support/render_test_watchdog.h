// Bounds a threaded render test: if the test has not finished within the
// time (a thread stuck in a ring, an event never signalled), the watchdog
// names the test and ends the program with a failure instead of letting the
// whole run hang.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

class CTestWatchdog
{
public:
    // With a progress counter, the time bounds each stretch without
    // progress instead of the whole test (long runs on loaded machines).
    explicit CTestWatchdog(const char* what, int seconds = 60, const std::atomic<std::uint32_t>* progress = nullptr)
        : m_Thread(
              [this, what, seconds, progress]
              {
                  std::unique_lock<std::mutex> lock(m_Lock);
                  std::uint32_t seen = progress ? progress->load() : 0;
                  while (!m_Done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Finished; }))
                  {
                      if (progress && progress->load() != seen)
                      {
                          seen = progress->load();
                          continue;
                      }
                      std::fprintf(stderr, "watchdog: '%s' %s %d s (hang)\n", what,
                                   progress ? "made no progress for" : "did not finish within", seconds);
                      std::fflush(stderr);
                      std::_Exit(3);
                  }
              })
    {
    }
    ~CTestWatchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Finished = true;
        }
        m_Done.notify_all();
        m_Thread.join();
    }
    CTestWatchdog(const CTestWatchdog&) = delete;
    CTestWatchdog& operator=(const CTestWatchdog&) = delete;

private:
    std::mutex m_Lock;
    std::condition_variable m_Done;
    bool m_Finished = false;
    std::thread m_Thread; // last: starts once the members above exist
};

// Yields until the condition holds, false once the time has run out (the
// test fails instead of waiting on a thread that never gets there).
inline bool WaitUntil(const std::function<bool()>& condition, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}
