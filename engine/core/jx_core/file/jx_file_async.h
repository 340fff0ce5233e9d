// Asynchronous files: a worker thread opens and reads files for callers that
// poll or wait. Two process-wide managers: "AsyncFile" (below normal) and
// "AsyncFileRT" (highest, for streaming). A file opened with the cache flag is
// read whole by the worker and handed over to the caller; other files stay
// with the worker and each read or seek is a request.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_event.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/system/jx_thread.h"

#include <atomic>

// Installs the asynchronous open into the file factory (done once; the
// package manager does it too).
void KAsyncFileInstall();

class CKAsyncFileManager : public KSystem::CThread
{
public:
    static constexpr s32 INVALID_HANDLE = -1;
    static constexpr u32 TASK_COUNT = 8;

    enum ERequest : u32
    {
        eRequestNone = 0,
        eRequestOpen = 1,
        eRequestRead = 2,
        eRequestReadAt = 3,
        eRequestSeek = 4,
    };

    explicit CKAsyncFileManager(bool realTime);
    ~CKAsyncFileManager() override;

    // The two process-wide managers, created on first use.
    static CKAsyncFileManager* GetNormal();
    static CKAsyncFileManager* GetRealTime();

    // Queues an open; the handle, or -1 when all 8 slots are in use.
    s32 Open(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize, KMemory::CAllocator* allocator,
             u32 priority);
    u32 GetState(s32 handle);
    // Waits until the task is no longer busy (asking the I/O error callback
    // whether to retry a failed request); answers the state.
    u32 Wait(s32 handle);
    // The worker's file once a cached open succeeded; the slot is freed.
    CKFile* TakeFile(s32 handle);
    bool RequestRead(s32 handle, void* data, u32 size, u32 position);
    bool RequestSeek(s32 handle, u32 position);
    // The worker destroys the task's file. A request the worker is carrying
    // out at this moment is waited for (it may write into the caller's
    // buffer); a request still queued is dropped without waiting.
    void RequestClose(s32 handle);
    void RequestCloseAll();
    bool IsCached(s32 handle);
    u32 GetCachedSize(s32 handle);
    u32 GetCachedPosition(s32 handle);
    bool GetCachedIsOpen(s32 handle);
    // Number of failed attempts of a retried (0x080) task so far.
    u32 GetRetryCount(s32 handle);
    // Threads inside Wait right now.
    u32 GetWaiterCount() const { return m_Waiters.load(std::memory_order_acquire); }
    // A close of the handle was asked for and has not finished: the closing
    // thread waits for the request the worker is carrying out.
    bool IsClosePending(s32 handle);

    // Failed requests under 0x080 are retried after a delay that doubles
    // from 1 ms up to this limit (500 ms by default).
    void SetRetryDelayLimit(u32 milliseconds);

    // Called by the worker before it carries out a request (tests watch the
    // order with it; it may block).
    typedef void (*TaskHook)(s32 handle, u32 request, void* context);
    void SetTaskHook(TaskHook hook, void* context);

    bool IsRealTime() const { return m_RealTime; }

    void Run(u32 argument) override;
    void OnStopRequest() override;

private:
    struct SFileInfo
    {
        u32 m_Size;
        u32 m_Position;
        u32 m_Flags; // byte 0 is-open, byte 1 is-cached
    };

    struct STask
    {
        s32 m_Handle;
        CKFile* m_File;
        std::atomic<u32> m_State;
        bool m_Used;
        bool m_CloseRequested;
        bool m_Executing;
        u32 m_WaitCount;
        u32 m_Priority;
        u32 m_Sequence;
        SFileInfo m_WorkerInfo;
        SFileInfo m_CallerInfo;
        std::atomic<u8> m_IsCached; // byte 1 of the caller's flags
        u32 m_Request;
        u32 m_FailedRequest;
        u32 m_RetryCount;
        u64 m_NotBefore; // back-off: not retried before this tick (ms)
        u32 m_Mode;
        u32 m_Flags;
        char m_Path[KFILE_MAX_PATH];
        KMemory::CAllocator* m_Allocator;
        void* m_Buffer;
        u32 m_BufferSize;
        void* m_Destination;
        u32 m_Size;
        u32 m_Position;
    };

    bool EnsureStarted();
    STask* TaskOf(s32 handle);
    void ClearTask(STask& task);
    bool Execute(STask& task, u32 request);

    std::atomic<bool> m_Stop;
    KSystem::CMutex m_Lock;
    KSystem::CEvent m_Wake;
    std::atomic<u32> m_Waiters{0};
    bool m_RealTime;
    s32 m_HandleBase;
    u32 m_Sequence;
    STask m_Tasks[TASK_COUNT];
    std::atomic<bool> m_Started;
    std::atomic<bool> m_StartFailed;
    u32 m_RetryDelayLimit;
    TaskHook m_Hook;
    void* m_HookContext;
};

class CKAsyncFile : public CKFile
{
public:
    CKAsyncFile();
    ~CKAsyncFile() override;

    bool Write(const void* data, u32 size) override;
    // A direct read of a taken-over file, else a read request at the cached
    // position (true when queued).
    bool Read(void* data, u32 size) override;
    void Close() override;
    bool IsOpen() override;

    u32 GetFileSize() override;
    u32 GetPosition() override;
    bool Seek(u32 position) override;
    bool ReadAt(void* data, u32 size, u32 position) override;
    const void* GetCacheBuffer() override;
    u32 GetCacheBufferSize() override;
    bool IsCached() override;
    u32 GetAsyncState() override;
    u32 WaitAsync() override;

    bool Open(const char* path, u32 mode, u32 flags) override;
    // priority -1 takes the real-time manager.
    bool Open(const char* path, u32 mode, u32 flags, s32 priority);
    bool Open(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize, s32 priority);
    // The same on a given manager.
    bool OpenOn(CKAsyncFileManager* manager, const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                s32 priority);

    s32 GetHandle() const { return m_AsyncFileHandle; }
    CKAsyncFileManager* GetManager() const { return m_AsyncFileManager; }

private:
    CKAsyncFileManager* m_AsyncFileManager;
    s32 m_AsyncFileHandle;
    bool m_IsOpening;
    CKFile* m_File;
};
