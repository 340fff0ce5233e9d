#include "kavu/render/kavu_render_command.h"

#include "jx_core/system/jx_thread.h"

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

namespace
{

// The reader gives bytes back at least this often inside a span, so a
// writer waiting for room never waits for a whole span to run.
constexpr u32 kAdvanceStep = 4096;
constexpr u32 kLine = 64;

// Commands often come in runs of one size (sprites, state changes): guessing
// that the next ones are as long as this one, asks for their first and last
// lines while this one runs. Only inside the published span: the lines
// beyond are still the writer's.
inline void PrefetchFollowing(const u8* at, u32 step, const u8* end)
{
    for (u32 k = 2; k <= 4; ++k)
    {
        const u8* next = at + k * step;
        if (next >= end)
        {
            return;
        }
        __builtin_prefetch(next);
        if (step > kLine)
        {
            __builtin_prefetch(next - 1);
        }
    }
}

} // namespace

u32 ExecutePublishedRenderCommands(CKRingBuffer& ring, u32* bytes)
{
    if (bytes != nullptr)
    {
        *bytes = 0;
    }
    u8* start = nullptr;
    u32 contiguous = 0;
    if (!ring.Peek(&start, &contiguous))
    {
        return 0;
    }
    const u8* end = start + contiguous;
    u32 count = 0;
    u32 pending = 0;
    u8* at = start;
    while (at < end)
    {
        CRenderCommand* command = reinterpret_cast<CRenderCommand*>(at);
        const u32 size = command->GetSize();
        // A zero size cannot come from PushRenderCommand; step over one
        // alignment unit rather than run the same bytes for ever.
        const u32 step = ring.RoundUp(size != 0 ? size : ring.GetAlignment());
        if (step < contiguous)
        {
            __builtin_prefetch(at + step);
            PrefetchFollowing(at, step, end);
        }
        command->Execute();
        command->~CRenderCommand();
        ++count;
        at += step;
        pending += step;
        if (pending >= kAdvanceStep)
        {
            ring.Advance(pending);
            pending = 0;
        }
    }
    if (pending != 0)
    {
        ring.Advance(pending);
    }
    if (bytes != nullptr)
    {
        *bytes = u32(at - start);
    }
    return count;
}

u32 ExecuteAllRenderCommands(CKRingBuffer& ring)
{
    u32 count = 0;
    while (const u32 ran = ExecutePublishedRenderCommands(ring, nullptr))
    {
        count += ran;
    }
    return count;
}

} // namespace Kavu
