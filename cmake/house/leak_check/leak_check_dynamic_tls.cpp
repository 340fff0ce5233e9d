// The leak check of a test program's end, run while threads hold the
// thread-local blocks of a loaded module, as the GL driver's threads do when
// a GL test program ends. With the sanitizer options the test run sets
// (scripts/test-all.sh) the check ends cleanly; with the sanitizer's watch
// on __tls_get_addr it made up ranges for some blocks and its tracer died.
#include <sanitizer/lsan_interface.h>

#include <condition_variable>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using TouchFunction = char* (*)();

// Many threads, so that some block lands where the guess went wrong.
constexpr int kThreadCount = 300;

class CThreadHolder
{
public:
    ~CThreadHolder()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Done = true;
        }
        m_Wake.notify_all();
        for (std::thread& thread : m_Threads)
        {
            thread.join();
        }
    }

    // Starts the threads, each touching its block, and waits until all have.
    void Start(TouchFunction touch)
    {
        for (int i = 0; i < kThreadCount; ++i)
        {
            m_Threads.emplace_back([this, touch] { Hold(touch); });
        }
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Wake.wait(lock, [this] { return m_Touched == kThreadCount; });
    }

private:
    void Hold(TouchFunction touch)
    {
        touch();
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_Touched;
        m_Wake.notify_all();
        m_Wake.wait(lock, [this] { return m_Done; });
    }

    std::vector<std::thread> m_Threads;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    int m_Touched = 0;
    bool m_Done = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <module>\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (module == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const auto touch = reinterpret_cast<TouchFunction>(dlsym(module, "TouchThreadBlock"));
    if (touch == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    std::printf("leak check over %d threads' thread-local blocks of a loaded module\n", kThreadCount);
    std::fflush(stdout);
    {
        CThreadHolder holder;
        holder.Start(touch);
        __lsan_do_leak_check();
    }
    std::printf("leak check done\n");
    return 0;
}
