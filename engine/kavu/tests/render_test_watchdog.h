// Bounds a threaded render test: if the test has not finished within the
// time (a thread stuck in a ring, an event never signalled), the watchdog
// names the test and ends the program with a failure instead of letting the
// whole run hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class CTestWatchdog
{
public:
    explicit CTestWatchdog(const char* what, int seconds = 60)
        : m_Thread([this, what, seconds] {
              std::unique_lock<std::mutex> lock(m_Lock);
              if (!m_Done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Finished; }))
              {
                  std::fprintf(stderr, "watchdog: '%s' did not finish within %d s (hang)\n", what, seconds);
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
