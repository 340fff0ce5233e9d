/*
 * Keeps the ids of the render, update and loading threads and runs the commands queued in a ring
 * buffer. The ids are atomics stored with release and loaded with acquire, so any thread may ask
 * for them. The ring pointer is separate for each thread and starts as null.
 */
#include "kavu/kavu_render_command.h"

#include "jx_core/jx_thread.h"

#include <atomic>

namespace Kavu
{

namespace
{
std::atomic<u32> s_RenderThreadId{0};
std::atomic<u32> s_UpdateThreadId{0};
std::atomic<u32> s_LoadingThreadId{0};
thread_local CKRingBuffer* t_RenderRing = nullptr;
} // namespace

u32 GetRenderThreadId()
{
    return s_RenderThreadId.load(std::memory_order_acquire);
}
u32 GetUpdateThreadId()
{
    return s_UpdateThreadId.load(std::memory_order_acquire);
}
u32 GetLoadingThreadId()
{
    return s_LoadingThreadId.load(std::memory_order_acquire);
}
void SetRenderThreadId(u32 id)
{
    s_RenderThreadId.store(id, std::memory_order_release);
}
void SetUpdateThreadId(u32 id)
{
    s_UpdateThreadId.store(id, std::memory_order_release);
}
void SetLoadingThreadId(u32 id)
{
    s_LoadingThreadId.store(id, std::memory_order_release);
}

bool IsInRenderThread()
{
    const u32 render = GetRenderThreadId();
    // Id 0 means that no render thread is registered, and every thread then counts as it.
    // IsNotInRenderThread lacks this case, so it is not an exact opposite.
    return render == 0 || render == KSystem::CThread::GetCurrentThreadId();
}

bool IsInUpdateThread()
{
    const u32 self = KSystem::CThread::GetCurrentThreadId();
    return self == GetUpdateThreadId() || self == GetLoadingThreadId();
}

bool IsNotInRenderThread()
{
    return KSystem::CThread::GetCurrentThreadId() != GetRenderThreadId();
}

bool IsInWorkerThread()
{
    const u32 self = KSystem::CThread::GetCurrentThreadId();
    // The loading thread counts as a worker here, though IsInUpdateThread accepts it too.
    return self != GetUpdateThreadId() && self != GetRenderThreadId();
}

CKRingBuffer* GetThreadRenderRing()
{
    return t_RenderRing;
}
void SetThreadRenderRing(CKRingBuffer* ring)
{
    t_RenderRing = ring;
}

bool ExecuteNextRenderCommand(CKRingBuffer& ring)
{
    u8* start = nullptr;
    u32 contiguous = 0;
    if (!ring.Peek(&start, &contiguous))
    {
        return false;
    }
    CRenderCommand* command = reinterpret_cast<CRenderCommand*>(start);
    // Read before Execute and the destructor, after which the object is gone. The ring advances
    // last, so its bytes are not released while the command still runs.
    const u32 size = command->GetSize();
    if (size < contiguous)
    {
        // The next command's header, written by another core, arrives while
        // this one runs.
        __builtin_prefetch(start + size);
    }
    command->Execute();
    command->~CRenderCommand();
    // A zero size cannot come from PushRenderCommand; step over one alignment
    // unit rather than spin on the same bytes for ever.
    ring.Advance(size != 0 ? size : ring.GetAlignment());
    return true;
}

u32 ExecuteAllRenderCommands(CKRingBuffer& ring)
{
    u32 count = 0;
    while (ExecuteNextRenderCommand(ring))
    {
        ++count;
    }
    return count;
}

} // namespace Kavu
