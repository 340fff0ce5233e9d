/*
 * Hands text to the sink if one is set, otherwise to standard error under a tracer; sink and user
 * pointer are separate atomics.
 */
#include "host/crash/debug_output.h"

#include "host/crash/crash_handler.h"

#include <atomic>
#include <unistd.h>

namespace JxHost
{
namespace
{
std::atomic<DebugOutputSink> s_Sink{nullptr};
std::atomic<void*> s_SinkUser{nullptr};
} // namespace

void DebugOutput(const char* text)
{
    if (!text)
        return;
    DebugOutputSink sink = s_Sink.load(std::memory_order_acquire);
    if (sink)
        sink(text, s_SinkUser.load(std::memory_order_acquire));
    else if (IsDebuggerPresent())
        SafeWrite(kStandardError, text, SafeLength(text));
}

void SetDebugOutputSink(DebugOutputSink sink, void* user)
{
    // Stored first, so a caller that sees the new sink also sees its user.
    s_SinkUser.store(user, std::memory_order_release);
    s_Sink.store(sink, std::memory_order_release);
}

} // namespace JxHost
