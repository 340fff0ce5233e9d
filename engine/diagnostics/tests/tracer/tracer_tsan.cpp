/*
 * Lets four threads trace through one tracer at the same time and checks that each message comes
 * out whole and once. The threads share the tracer and a capturing stream that has no lock of its
 * own, and the result is read only after they are joined.
 */
#include "jx_diagnostics/tracer/jx_tracer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Not thread safe on its own: the tracer's lock must cover every write.
class CCaptureStream : public CKStream
{
public:
    bool Write(const void* data, u32 size) override
    {
        m_Writes.emplace_back(static_cast<const char*>(data), size);
        return true;
    }
    std::vector<std::string> m_Writes;
};

void TraceFrom(KDebug::CTracer& tracer, s32 thread, s32 count)
{
    for (s32 i = 0; i < count; ++i)
    {
        char text[64];
        std::snprintf(text, sizeof text, "thread %d message %d", thread, i);
        tracer.TracePlain(0, thread % 2 ? KDebug::eTypeWarning : KDebug::eTypeInfo, text);
    }
}

TEST(TracerThreads, EachMessageIsBuiltAndWrittenWhole)
{
    KDebug::CTracer tracer;
    CCaptureStream out;
    // Both types write to the same stream, so even and odd threads compete for it.
    tracer.SetOutput(0, KDebug::eTypeInfo, &out);
    tracer.SetOutput(0, KDebug::eTypeWarning, &out);
    const s32 threads = 4, count = 400;
    std::vector<std::thread> pool;
    for (s32 t = 0; t < threads; ++t)
        pool.emplace_back(TraceFrom, std::ref(tracer), t, count);
    for (std::thread& t : pool)
        t.join();
    // The set below ignores order, which can differ between runs, but also drops duplicates; the
    // count of 4 * 400 = 1600 catches those.
    ASSERT_EQ(out.m_Writes.size(), size_t(threads * count));
    std::set<std::string> expected;
    for (s32 t = 0; t < threads; ++t)
        for (s32 i = 0; i < count; ++i)
            expected.insert(std::string(t % 2 ? "[WARNING] " : "[INFO] ") + "thread " + std::to_string(t) +
                            " message " + std::to_string(i) + "\n");
    EXPECT_EQ(std::set<std::string>(out.m_Writes.begin(), out.m_Writes.end()), expected);
}

} // namespace
