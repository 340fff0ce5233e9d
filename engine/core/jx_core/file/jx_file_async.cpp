/*
 * Carries out opens, reads and seeks in worker threads while the calling thread goes on.
 * CKAsyncFile is the caller's side: it holds a manager and a handle and turns its calls into
 * requests, which the manager keeps in a fixed table of tasks. A worker picks a task under m_Lock,
 * does the I/O with the lock released, then locks again to publish the result. A task holds one
 * request at a time, so the caller has to see it finish through GetAsyncState or WaitAsync before
 * making the next. A file that proves to be wholly in memory is handed to CKAsyncFile, which then
 * serves it directly.
 */
#include "jx_core/file/jx_file_async.h"

#include "jx_core/file/jx_file_system.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/package/jx_file_packed.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

// The steady clock does not jump when the system time is set, so a back-off deadline is neither
// skipped nor stretched.
u64 NowMs()
{
    return u64(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Returns once the open is queued. A missing file therefore still gives an object here, and the
// failure shows up later in its asynchronous state.
CKFile* AsyncOpen(const char* resolvedPath, u32 flags, void* buffer, u32 bufferSize, KMemory::CAllocator* allocator,
                  s32 priority)
{
    CKAsyncFile* file = KPackNewFile<CKAsyncFile>(allocator);
    if (!file)
        return nullptr;
    if (!file->Open(resolvedPath, eRead, flags, buffer, bufferSize, priority))
    {
        delete file;
        return nullptr;
    }
    return file;
}

// Registers the opener during static initialisation. g_AsyncOpener is constant-initialised, so its
// own initial null cannot come later and overwrite this.
const bool g_Installed = (KAsyncFileInstall(), true);

CKAsyncFileManager* MakeManager(bool realTime)
{
    // Process-wide: from the global heap, whatever allocator the first
    // caller has current.
    void* block = KMemory::GetGlobalHeap()->Alloc(sizeof(CKAsyncFileManager), KMemory::DEFAULT_ALIGNMENT);
    return block ? new (block) CKAsyncFileManager(realTime) : nullptr;
}

u32 OperationOf(u32 request)
{
    switch (request)
    {
    case CKAsyncFileManager::eRequestOpen:
        return eFileOpOpen;
    case CKAsyncFileManager::eRequestSeek:
        return eFileOpSeek;
    default:
        return eFileOpRead;
    }
}

} // namespace

void KAsyncFileInstall()
{
    (void)g_Installed;
    KFileSetAsyncOpener(&AsyncOpen);
}

// ---------------------------------------------------------------------------
// CKAsyncFileManager

CKAsyncFileManager::CKAsyncFileManager(bool realTime)
    : m_Stop(false), m_RealTime(realTime), m_HandleBase(0), m_Sequence(1), m_Started(false), m_StartFailed(false),
      m_RetryDelayLimit(500), m_Hook(nullptr), m_HookContext(nullptr)
{
    // Only the lock, the event and the table are set up here; the threads wait for the first Open,
    // which calls EnsureStarted.
    m_Lock.Create();
    m_Wake.Create();
    for (STask& task : m_Tasks)
        ClearTask(task);
}

CKAsyncFileManager::~CKAsyncFileManager()
{
    {
        KSystem::CMutexScope lock(m_Lock);
        // Set under the lock because Run tests m_Stop under the same lock before it resets m_Wake;
        // the wake-up below then cannot be wiped out unseen.
        m_Stop.store(true, std::memory_order_release);
        m_Wake.Set();
    }
    // The workers use m_Lock, m_Wake and the table until they leave Run, so none of these may go
    // before that.
    while (IsRunning())
        KSystem::Sleep(1);
    {
        KSystem::CMutexScope lock(m_Lock);
        for (STask& task : m_Tasks)
        {
            delete task.m_File;
            ClearTask(task);
        }
    }
    m_Wake.Close();
    m_Lock.Destroy();
}

CKAsyncFileManager* CKAsyncFileManager::GetNormal()
{
    // A static pointer has no destructor to run, so the manager and its threads stay usable while
    // other statics are destroyed at exit.
    static CKAsyncFileManager* s_Manager = MakeManager(false);
    return s_Manager;
}

CKAsyncFileManager* CKAsyncFileManager::GetRealTime()
{
    static CKAsyncFileManager* s_Manager = MakeManager(true);
    return s_Manager;
}

// Makes the slot free again but does not delete m_File: the caller must have deleted the file or
// taken it over first. TakeFile relies on this.
void CKAsyncFileManager::ClearTask(STask& task)
{
    task.m_Handle = INVALID_HANDLE;
    task.m_File = nullptr;
    task.m_State.store(eAsyncStateNone, std::memory_order_relaxed);
    task.m_Used = false;
    task.m_CloseRequested = false;
    task.m_Executing = false;
    task.m_WaitCount = 0;
    task.m_Priority = 0;
    task.m_Sequence = 0;
    task.m_WorkerInfo = {0, 0, 0};
    task.m_CallerInfo = {0, 0, 0};
    task.m_IsCached.store(0, std::memory_order_relaxed);
    task.m_Request = eRequestNone;
    task.m_FailedRequest = eRequestNone;
    task.m_RetryCount = 0;
    task.m_NotBefore = 0;
    task.m_Mode = 0;
    task.m_Flags = 0;
    task.m_Path[0] = 0;
    task.m_Allocator = nullptr;
    task.m_Buffer = nullptr;
    task.m_BufferSize = 0;
    task.m_Destination = nullptr;
    task.m_Size = 0;
    task.m_Position = 0;
}

bool CKAsyncFileManager::EnsureStarted()
{
    if (m_Started.load(std::memory_order_acquire))
        return !m_StartFailed.load(std::memory_order_acquire);
    // One lock shared by both managers, as it is a static of the member function; it guards the
    // start alone and is separate from m_Lock.
    static KSystem::CMutex s_StartLock{KSystem::CMutex::CREATED};
    KSystem::CMutexScope guard(s_StartLock);
    if (!m_Started.load(std::memory_order_acquire))
    {
        bool ok = Start(5, m_RealTime ? "AsyncFileRT" : "AsyncFile", 0x4000,
                        m_RealTime ? PRIORITY_HIGHEST : PRIORITY_BELOW_NORMAL);
        // Stored before m_Started, so a thread that sees the start as done also sees how it went.
        // A failed start is remembered and not tried again.
        m_StartFailed.store(!ok, std::memory_order_release);
        m_Started.store(true, std::memory_order_release);
    }
    return !m_StartFailed.load(std::memory_order_acquire);
}

// The low bits of a handle are the slot and the rest tells successive users of that slot apart,
// which needs TASK_COUNT to be a power of two. A handle of 2 * TASK_COUNT + 3 leads to slot 3, but
// matches only while that very task is there, so a stale handle gives null. Call it with m_Lock
// held; the pointer means little once the lock is released.
CKAsyncFileManager::STask* CKAsyncFileManager::TaskOf(s32 handle)
{
    if (handle < 0)
        return nullptr;
    STask& task = m_Tasks[u32(handle) & (TASK_COUNT - 1)];
    return task.m_Used && task.m_Handle == handle ? &task : nullptr;
}

s32 CKAsyncFileManager::Open(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                             KMemory::CAllocator* allocator, u32 priority)
{
    if (!path)
        return INVALID_HANDLE;
    // A failed start does not stop the open from being queued. With no worker running, GetState
    // and Wait then report the task as failed.
    EnsureStarted();
    KSystem::CMutexScope lock(m_Lock);
    // Takes the first free slot. With the table full the open fails at once rather than waiting
    // for one.
    for (u32 i = 0; i < TASK_COUNT; ++i)
    {
        STask& task = m_Tasks[i];
        if (task.m_Used)
            continue;
        ClearTask(task);
        s32 handle = s32(u32(m_HandleBase) + i);
        if (handle < 0)
        {
            m_HandleBase = 0;
            handle = s32(i);
        }
        task.m_Handle = handle;
        // The path is copied, so the caller's string may go away after the call. The buffer is
        // kept as a bare pointer and has to stay valid for as long as the file may use it.
        std::snprintf(task.m_Path, sizeof(task.m_Path), "%s", path);
        task.m_Mode = mode;
        // Without KFILE_FLAG_ASYNC the worker's KFileOpen does the real work instead of queueing
        // another task. The quiet flag is added because a failed open is reported through Wait.
        task.m_Flags = (flags & ~u32(KFILE_FLAG_ASYNC)) | KFILE_FLAG_QUIET;
        task.m_Buffer = buffer;
        task.m_BufferSize = bufferSize;
        task.m_Allocator = allocator;
        task.m_Used = true;
        task.m_Request = eRequestOpen;
        task.m_State.store(eAsyncStateBusy, std::memory_order_release);
        task.m_WaitCount = 0;
        task.m_Priority = priority;
        task.m_Sequence = m_Sequence++;
        m_Wake.Set();
        // Past the largest positive value the base starts again at 0.
        m_HandleBase = s32(u32(m_HandleBase) + TASK_COUNT) < 0 ? 0 : m_HandleBase + s32(TASK_COUNT);
        return handle;
    }
    return INVALID_HANDLE;
}

// Runs without m_Lock so that slow I/O does not hold up callers. It may read the request's fields
// unlocked because RequestRead and RequestSeek refuse to change them while m_Request is set.
bool CKAsyncFileManager::Execute(STask& task, u32 request)
{
    switch (request)
    {
    case eRequestOpen:
    {
        // A synchronous open of any kind; the worker itself never retries
        // inside the file.
        CKFile* file =
            KFileOpen(task.m_Path, task.m_Mode, (task.m_Flags & ~u32(KFILE_FLAG_RETRY)) | KFILE_FLAG_NO_RETRY,
                      task.m_Buffer, task.m_BufferSize, task.m_Allocator);
        if (!file)
            return false;
        // The lock covers just the exchange of the pointer, as the open itself is already done.
        KSystem::CMutexScope lock(m_Lock);
        delete task.m_File;
        task.m_File = file;
        return true;
    }
    case eRequestRead:
        return task.m_File && task.m_File->Read(task.m_Destination, task.m_Size);
    case eRequestReadAt:
        return task.m_File && task.m_File->ReadAt(task.m_Destination, task.m_Size, task.m_Position);
    case eRequestSeek:
        return task.m_File && task.m_File->Seek(task.m_Position);
    default:
        return false;
    }
}

void CKAsyncFileManager::Run(u32)
{
    while (!m_Stop.load(std::memory_order_acquire) && !IsStopRequested())
    {
        m_Lock.Lock();
        // Checked again under the lock: a stop that came after the check
        // above has already set the wake event, which the reset below would
        // otherwise lose, leaving the worker asleep and its owner waiting.
        if (m_Stop.load(std::memory_order_acquire) || IsStopRequested())
        {
            m_Lock.Unlock();
            break;
        }
        STask* best = nullptr;
        u32 pending = 0;
        const u64 now = NowMs();
        // The largest value stands for "no task is backing off".
        u64 nextDue = ~u64(0);
        for (STask& task : m_Tasks)
        {
            // Closed tasks are cleaned up by this scan, which is why RequestClose sets the wake
            // event. One still being carried out is left for a later pass.
            if (task.m_CloseRequested && !task.m_Executing)
            {
                delete task.m_File;
                ClearTask(task);
                continue;
            }
            if (!task.m_Used || task.m_Request == eRequestNone)
                continue;
            if (task.m_NotBefore > now)
            {
                // Backing off after a failure.
                if (task.m_NotBefore < nextDue)
                    nextDue = task.m_NotBefore;
                continue;
            }
            ++pending;
            // The lowest wait count goes first, then the highest priority, then the oldest
            // request. Ordering by sequence last keeps equal tasks in the order they were queued.
            if (!best || task.m_WaitCount < best->m_WaitCount ||
                (task.m_WaitCount == best->m_WaitCount &&
                 (task.m_Priority > best->m_Priority ||
                  (task.m_Priority == best->m_Priority && task.m_Sequence < best->m_Sequence))))
                best = &task;
        }
        // Each scan brings the due tasks that stepped back one place nearer. A task with a wait
        // count of 4 is passed over for tasks at 0 until the count has run down, yet is picked at
        // once when it is the only one due.
        for (STask& task : m_Tasks)
            if (task.m_Used && task.m_Request != eRequestNone && task.m_NotBefore <= now && task.m_WaitCount)
                --task.m_WaitCount;
        if (!best)
        {
            // Reset before the lock is released. A request made after the scan sets the event
            // under the lock, hence after this reset, and the wait below returns at once.
            m_Wake.Reset();
            m_Lock.Unlock();
            u32 timeout = KSystem::WAIT_INFINITE;
            // With a task backing off, the sleep lasts until the earliest one is due: at 1000 with
            // a deadline of 1008 the worker waits 8 ms, unless a new request wakes it sooner.
            if (nextDue != ~u64(0))
                timeout = u32(nextDue > now ? nextDue - now : 1);
            m_Wake.Wait(timeout);
            continue;
        }
        STask& task = *best;
        // Copied while locked because RequestClose may clear m_Request during the I/O. The hook
        // and its context are copied too, so that they match, and the hook is called without the
        // lock.
        const u32 request = task.m_Request;
        const s32 handle = task.m_Handle;
        task.m_Executing = true;
        TaskHook hook = m_Hook;
        void* hookContext = m_HookContext;
        m_Lock.Unlock();

        if (hook)
            hook(handle, request, hookContext);
        bool ok = Execute(task, request);

        SFileInfo info = {0, 0, 0};
        if (CKFile* file = task.m_File)
        {
            info.m_Size = file->GetFileSize();
            info.m_Position = file->GetPosition();
            // The low byte says the file is open and bit 0x100 that it is in memory, so an open
            // cached file gives 0x101. GetState, Wait, TakeFile and GetCachedIsOpen take these
            // apart again.
            info.m_Flags = (file->IsOpen() ? 1u : 0u) | (file->IsCached() ? 0x100u : 0u);
        }

        KSystem::CMutexScope lock(m_Lock);
        task.m_WorkerInfo = info;
        task.m_Executing = false;
        if (ok)
        {
            task.m_Request = eRequestNone;
            task.m_WaitCount = 0;
            task.m_RetryCount = 0;
            task.m_NotBefore = 0;
            task.m_State.store(eAsyncStateSucceed, std::memory_order_release);
        }
        else if ((task.m_Flags & KFILE_FLAG_RETRY) && !task.m_CloseRequested)
        {
            // Stays pending; steps back behind the others and waits a
            // growing delay before the next attempt.
            task.m_WaitCount = pending + 1;
            task.m_FailedRequest = request;
            ++task.m_RetryCount;
            // The count has just gone up, so the first failure waits KFileRetryDelay(0), 1 ms, and
            // the third in a row KFileRetryDelay(2), 4 ms. The clock is read again because the
            // attempt itself may have taken long. Success sets the count back to 0.
            task.m_NotBefore = NowMs() + KFileRetryDelay(task.m_RetryCount - 1, m_RetryDelayLimit);
        }
        else
        {
            // Only a failed open is offered to the I/O error callback (Wait);
            // a failed read or seek simply fails.
            task.m_Request = eRequestNone;
            task.m_WaitCount = 0;
            task.m_FailedRequest = request == eRequestOpen ? request : u32(eRequestNone);
            task.m_State.store(eAsyncStateFailed, std::memory_order_release);
        }
    }
    KSystem::CMutexScope lock(m_Lock);
    for (STask& task : m_Tasks)
    {
        delete task.m_File;
        // Set to null so that a later delete, in the destructor or in RequestClose, does nothing.
        task.m_File = nullptr;
    }
}

// Sets the event under the lock to pair with the second stop check in Run, so the request is
// either seen there or ends the wait.
void CKAsyncFileManager::OnStopRequest()
{
    KSystem::CMutexScope lock(m_Lock);
    m_Wake.Set();
}

// Besides answering the state, this is where the worker's size, position and flags are copied for
// the caller. Until GetState or Wait has been called after a request, the GetCached functions
// still give the older values.
u32 CKAsyncFileManager::GetState(s32 handle)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    if (!task)
        return eAsyncStateFailed;
    // Without a worker a pending task would stay busy for ever, so it is reported as failed. A
    // file in memory needs no worker and is exempt.
    if (!task->m_IsCached.load(std::memory_order_relaxed) && !IsRunning())
        return eAsyncStateFailed;
    if (!task->m_IsCached.load(std::memory_order_relaxed))
    {
        task->m_CallerInfo = task->m_WorkerInfo;
        // Flags 0x101 give 1 here and 0x001 gives 0. Once this is set the copy above stops, and
        // RequestRead and RequestSeek keep the position up to date themselves.
        task->m_IsCached.store(u8((task->m_WorkerInfo.m_Flags >> 8) & 0xFF), std::memory_order_relaxed);
    }
    return task->m_State.load(std::memory_order_acquire);
}

// Polls every millisecond until the task is no longer busy. A failed open may be put back in the
// queue by the I/O error callback, and the wait then goes on. A task under KFILE_FLAG_RETRY stays
// busy between attempts, so this returns when it succeeds, is closed or loses its workers.
u32 CKAsyncFileManager::Wait(s32 handle)
{
    struct SWaiterScope
    {
        explicit SWaiterScope(std::atomic<u32>& count) : m_Count(count) { m_Count.fetch_add(1); }
        ~SWaiterScope() { m_Count.fetch_sub(1); }
        std::atomic<u32>& m_Count;
    } waiter(m_Waiters);
    // Each turn takes the lock twice, and the callback runs in between with the lock free, as it
    // may take as long as it likes and the workers must go on.
    for (;;)
    {
        u32 failed;
        u32 flags;
        char path[KFILE_MAX_PATH];
        {
            KSystem::CMutexScope lock(m_Lock);
            STask* task = TaskOf(handle);
            if (!task)
                return eAsyncStateFailed;
            if (!IsRunning() && !task->m_IsCached.load(std::memory_order_relaxed))
                return eAsyncStateFailed;
            failed = task->m_FailedRequest;
            flags = task->m_Flags;
            std::memcpy(path, task->m_Path, sizeof(path));
        }
        bool retry = false;
        // Tasks under 0x080 retry by themselves; the callback is asked for
        // the others.
        if (failed && !(flags & KFILE_FLAG_RETRY))
            if (KIOErrorCallback callback = KGetIOErrorCallback())
                retry = callback(path, OperationOf(failed), 0);
        {
            KSystem::CMutexScope lock(m_Lock);
            // Looked up again because the task may have been closed during the callback.
            STask* task = TaskOf(handle);
            if (!task)
                return eAsyncStateFailed;
            if (task->m_FailedRequest && !(task->m_Flags & KFILE_FLAG_RETRY) && retry && !task->m_CloseRequested)
            {
                // The path, mode, flags and buffer are still in the task, so putting the request
                // back repeats the same open.
                task->m_Request = task->m_FailedRequest;
                task->m_State.store(eAsyncStateBusy, std::memory_order_release);
                m_Wake.Set();
            }
            // Cleared so that the next turn of this loop does not ask the callback again about the
            // same failure.
            task->m_FailedRequest = eRequestNone;
            u32 state = task->m_State.load(std::memory_order_acquire);
            if (state != eAsyncStateBusy)
            {
                if (!task->m_IsCached.load(std::memory_order_relaxed))
                {
                    task->m_CallerInfo = task->m_WorkerInfo;
                    task->m_IsCached.store(u8((task->m_WorkerInfo.m_Flags >> 8) & 0xFF), std::memory_order_relaxed);
                }
                return state;
            }
        }
        KSystem::Sleep(1);
    }
}

// Hands the file to the caller, who must delete it, and frees the slot, so the handle is dead
// afterwards. It works for files in memory only, and only after GetState or Wait has noted that;
// until then, or with a request outstanding, the answer is null and nothing changes.
CKFile* CKAsyncFileManager::TakeFile(s32 handle)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    if (!task || !task->m_File || task->m_State.load(std::memory_order_acquire) != eAsyncStateSucceed ||
        !task->m_IsCached.load(std::memory_order_relaxed))
        return nullptr;
    if (task->m_Request != eRequestNone || task->m_Executing || !(task->m_WorkerInfo.m_Flags & 0x100))
        return nullptr;
    CKFile* file = task->m_File;
    ClearTask(*task);
    return file;
}

// For a file in memory, true means the data has been read; otherwise it means the read is queued,
// and data must stay valid until the state leaves busy or RequestClose returns.
bool CKAsyncFileManager::RequestRead(s32 handle, void* data, u32 size, u32 position)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    if (!task || task->m_CloseRequested)
        return false;
    if (task->m_IsCached.load(std::memory_order_relaxed))
    {
        // A file in memory is served in the caller's thread.
        bool ok = task->m_File && task->m_File->Seek(position) && task->m_File->Read(data, size);
        if (task->m_File)
        {
            // Both copies are moved because GetState no longer carries one to the other for a file
            // in memory.
            task->m_WorkerInfo.m_Position = task->m_CallerInfo.m_Position = task->m_File->GetPosition();
        }
        task->m_State.store(ok ? eAsyncStateSucceed : eAsyncStateFailed, std::memory_order_release);
        return ok;
    }
    // A second request is refused while one is outstanding, and the first goes on undisturbed.
    if (task->m_Request != eRequestNone)
        return false;
    task->m_Destination = data;
    task->m_Size = size;
    task->m_Position = position;
    task->m_FailedRequest = eRequestNone;
    task->m_State.store(eAsyncStateBusy, std::memory_order_release);
    // With the caller's position at 4096, a read at 4096 goes on from there and moves the
    // position, while a read at 0 becomes a ReadAt, whose base version puts the position back. The
    // position compared is the one from the last GetState or Wait, so call one of them between
    // requests.
    task->m_Request = position != task->m_CallerInfo.m_Position ? eRequestReadAt : eRequestRead;
    task->m_Sequence = m_Sequence++;
    task->m_WaitCount = 0;
    m_Wake.Set();
    return true;
}

// Follows the rules of RequestRead: done at once for a file in memory, else queued and refused
// while another request is outstanding.
bool CKAsyncFileManager::RequestSeek(s32 handle, u32 position)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    if (!task || task->m_CloseRequested)
        return false;
    if (task->m_IsCached.load(std::memory_order_relaxed))
    {
        bool ok = task->m_File && task->m_File->Seek(position);
        if (ok)
            task->m_WorkerInfo.m_Position = task->m_CallerInfo.m_Position = position;
        task->m_State.store(ok ? eAsyncStateSucceed : eAsyncStateFailed, std::memory_order_release);
        return ok;
    }
    if (task->m_Request != eRequestNone)
        return false;
    task->m_Position = position;
    task->m_FailedRequest = eRequestNone;
    task->m_State.store(eAsyncStateBusy, std::memory_order_release);
    task->m_Request = eRequestSeek;
    task->m_Sequence = m_Sequence++;
    task->m_WaitCount = 0;
    m_Wake.Set();
    return true;
}

void CKAsyncFileManager::RequestClose(s32 handle)
{
    m_Lock.Lock();
    STask* task = TaskOf(handle);
    if (!task)
    {
        m_Lock.Unlock();
        return;
    }
    // Besides marking the slot for cleaning, this makes RequestRead and RequestSeek refuse new
    // work and stops Run from retrying a failure.
    task->m_CloseRequested = true;
    // A queued request is dropped; one being carried out is waited for, so
    // that the caller may free its buffer afterwards.
    task->m_Request = eRequestNone;
    m_Wake.Set();
    while (task->m_Executing && IsRunning())
    {
        // Released while sleeping, since the worker needs the lock to report that it has finished.
        m_Lock.Unlock();
        KSystem::Sleep(1);
        m_Lock.Lock();
    }
    // The handle is compared again because the slot may have been cleaned, or given to another
    // open, during the wait.
    if (!IsRunning() && task->m_Used && task->m_Handle == handle)
    {
        // No worker to do it.
        delete task->m_File;
        ClearTask(*task);
    }
    m_Lock.Unlock();
}

// True from RequestClose until the slot is cleaned; after that the handle is unknown and the
// answer is false.
bool CKAsyncFileManager::IsClosePending(s32 handle)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    return task && task->m_CloseRequested;
}

// The handles are gathered first because RequestClose takes the lock itself and may sleep. Tasks
// opened after the gathering are not closed.
void CKAsyncFileManager::RequestCloseAll()
{
    s32 handles[TASK_COUNT];
    u32 count = 0;
    {
        KSystem::CMutexScope lock(m_Lock);
        for (STask& task : m_Tasks)
            if (task.m_Used && !task.m_CloseRequested)
                handles[count++] = task.m_Handle;
    }
    for (u32 i = 0; i < count; ++i)
        RequestClose(handles[i]);
}

// Turns true when GetState or Wait first sees the finished open, not when the worker completes it.
bool CKAsyncFileManager::IsCached(s32 handle)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    return task && task->m_IsCached.load(std::memory_order_relaxed);
}

u32 CKAsyncFileManager::GetCachedSize(s32 handle)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    return task ? task->m_CallerInfo.m_Size : 0;
}

u32 CKAsyncFileManager::GetCachedPosition(s32 handle)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    return task ? task->m_CallerInfo.m_Position : 0;
}

bool CKAsyncFileManager::GetCachedIsOpen(s32 handle)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    return task && (task->m_CallerInfo.m_Flags & 0xFF) != 0;
}

// Counts the failures since the last success, for tasks under KFILE_FLAG_RETRY; an unknown handle
// gives 0.
u32 CKAsyncFileManager::GetRetryCount(s32 handle)
{
    KSystem::CMutexScope lock(m_Lock);
    STask* task = TaskOf(handle);
    return task ? task->m_RetryCount : 0;
}

void CKAsyncFileManager::SetRetryDelayLimit(u32 milliseconds)
{
    KSystem::CMutexScope lock(m_Lock);
    m_RetryDelayLimit = milliseconds ? milliseconds : 1;
    // Tasks backing off for longer come due at once.
    for (STask& task : m_Tasks)
        task.m_NotBefore = 0;
    m_Wake.Set();
}

// The hook runs in a worker thread just before the request is carried out. A worker that has
// already copied the former hook may still call it after this returns, so its context must outlast
// that.
void CKAsyncFileManager::SetTaskHook(TaskHook hook, void* context)
{
    KSystem::CMutexScope lock(m_Lock);
    m_Hook = hook;
    m_HookContext = context;
}

// ---------------------------------------------------------------------------
// CKAsyncFile

CKAsyncFile::CKAsyncFile()
    : m_AsyncFileManager(nullptr), m_AsyncFileHandle(CKAsyncFileManager::INVALID_HANDLE), m_IsOpening(false),
      m_File(nullptr)
{
}

// Waits, through RequestClose, for a request that is being carried out.
CKAsyncFile::~CKAsyncFile()
{
    Close();
}

bool CKAsyncFile::Write(const void*, u32)
{
    return false;
}

bool CKAsyncFile::Open(const char* path, u32 mode, u32 flags)
{
    return Open(path, mode, flags, nullptr, 0, 0);
}

bool CKAsyncFile::Open(const char* path, u32 mode, u32 flags, s32 priority)
{
    return Open(path, mode, flags, nullptr, 0, priority);
}

bool CKAsyncFile::Open(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize, s32 priority)
{
    CKAsyncFileManager* manager = priority == -1 ? CKAsyncFileManager::GetRealTime() : CKAsyncFileManager::GetNormal();
    return OpenOn(manager, path, mode, flags, buffer, bufferSize, priority);
}

// Closes first, so one object can be opened again and again. That also clears the stored name, so
// path must not be this object's own GetName(). True means that the open is queued; its outcome
// comes from the asynchronous state.
bool CKAsyncFile::OpenOn(CKAsyncFileManager* manager, const char* path, u32 mode, u32 flags, void* buffer,
                         u32 bufferSize, s32 priority)
{
    Close();
    if (!manager || !path)
        return false;
    SetOpenInfo(path, mode, flags);
    m_AsyncFileManager = manager;
    m_AsyncFileHandle =
        manager->Open(path, mode, flags & ~u32(KFILE_FLAG_ASYNC), buffer, bufferSize, m_Allocator, u32(priority));
    if (m_AsyncFileHandle == CKAsyncFileManager::INVALID_HANDLE)
    {
        m_AsyncFileManager = nullptr;
        ClearOpenInfo();
        return false;
    }
    m_IsOpening = true;
    return true;
}

// Polling is what moves the object on: the first success ends the opening and, for a file in
// memory, takes the file out of the manager. After that the state is always succeeded, so a failed
// read shows only in the answer of Read. A failed open leaves m_IsOpening set, which keeps IsOpen
// false.
u32 CKAsyncFile::GetAsyncState()
{
    if (m_File)
        return eAsyncStateSucceed;
    if (m_AsyncFileHandle == CKAsyncFileManager::INVALID_HANDLE || !m_AsyncFileManager)
        return eAsyncStateNone;
    u32 state = m_AsyncFileManager->GetState(m_AsyncFileHandle);
    if (m_IsOpening && state == eAsyncStateSucceed)
    {
        m_IsOpening = false;
        if (m_AsyncFileManager->IsCached(m_AsyncFileHandle))
            if (CKFile* file = m_AsyncFileManager->TakeFile(m_AsyncFileHandle))
            {
                m_File = file;
                m_AsyncFileHandle = CKAsyncFileManager::INVALID_HANDLE;
            }
    }
    return state;
}

// The state from Wait is dropped in favour of GetAsyncState, which also takes over a file in
// memory.
u32 CKAsyncFile::WaitAsync()
{
    if (!m_File && m_AsyncFileManager && m_AsyncFileHandle != CKAsyncFileManager::INVALID_HANDLE)
        m_AsyncFileManager->Wait(m_AsyncFileHandle);
    return GetAsyncState();
}

// Reads on from the position last seen by the caller. Unless the file is in memory, true means
// queued, and data is filled once the state is succeeded.
bool CKAsyncFile::Read(void* data, u32 size)
{
    if (m_File)
        return m_File->Read(data, size);
    if (!m_AsyncFileManager || m_AsyncFileHandle == CKAsyncFileManager::INVALID_HANDLE)
        return false;
    return m_AsyncFileManager->RequestRead(m_AsyncFileHandle, data, size,
                                           m_AsyncFileManager->GetCachedPosition(m_AsyncFileHandle));
}

bool CKAsyncFile::ReadAt(void* data, u32 size, u32 position)
{
    if (m_File)
        return m_File->ReadAt(data, size, position);
    if (!m_AsyncFileManager || m_AsyncFileHandle == CKAsyncFileManager::INVALID_HANDLE)
        return false;
    return m_AsyncFileManager->RequestRead(m_AsyncFileHandle, data, size, position);
}

bool CKAsyncFile::Seek(u32 position)
{
    if (m_File)
        return m_File->Seek(position);
    if (!m_AsyncFileManager || m_AsyncFileHandle == CKAsyncFileManager::INVALID_HANDLE)
        return false;
    return m_AsyncFileManager->RequestSeek(m_AsyncFileHandle, position);
}

// Gives 0 until GetAsyncState or WaitAsync has seen the open finish.
u32 CKAsyncFile::GetFileSize()
{
    if (m_File)
        return m_File->GetFileSize();
    return m_AsyncFileManager ? m_AsyncFileManager->GetCachedSize(m_AsyncFileHandle) : 0;
}

u32 CKAsyncFile::GetPosition()
{
    if (m_File)
        return m_File->GetPosition();
    return m_AsyncFileManager ? m_AsyncFileManager->GetCachedPosition(m_AsyncFileHandle) : 0;
}

// Also false while a read or seek is pending, since the state is then busy.
bool CKAsyncFile::IsOpen()
{
    if (m_File)
        return m_File->IsOpen();
    if (!m_AsyncFileManager || m_AsyncFileHandle == CKAsyncFileManager::INVALID_HANDLE)
        return false;
    if (GetAsyncState() != eAsyncStateSucceed || m_IsOpening)
        return false;
    // Tested a second time because the GetAsyncState call above may just have taken the file over
    // and given up the handle.
    if (m_File)
        return m_File->IsOpen();
    return m_AsyncFileManager->GetCachedIsOpen(m_AsyncFileHandle);
}

const void* CKAsyncFile::GetCacheBuffer()
{
    return m_File ? m_File->GetCacheBuffer() : nullptr;
}

u32 CKAsyncFile::GetCacheBufferSize()
{
    return m_File ? m_File->GetCacheBufferSize() : 0;
}

bool CKAsyncFile::IsCached()
{
    return m_File != nullptr;
}

// A handle and m_File are not held together, as taking the file over drops the handle, so either
// the manager or the delete below releases the file. Every field is reset, which makes a repeated
// Close harmless.
void CKAsyncFile::Close()
{
    if (m_AsyncFileManager && m_AsyncFileHandle != CKAsyncFileManager::INVALID_HANDLE)
        m_AsyncFileManager->RequestClose(m_AsyncFileHandle);
    m_AsyncFileHandle = CKAsyncFileManager::INVALID_HANDLE;
    m_AsyncFileManager = nullptr;
    delete m_File;
    m_File = nullptr;
    m_IsOpening = false;
    ClearOpenInfo();
}
