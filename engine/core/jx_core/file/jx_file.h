// Files: the abstract file over a stream, the open factory and its flags, the
// folder services (existence, delete, listing, folder creation) and the I/O
// error callback with its retry rule.
//
// Paths are 8-bit strings of at most 260 characters including the
// terminator. Without KFILE_FLAG_RAW_PATH a path is taken under the data root
// ("./" for the game); '/' and '\\' both separate.
#pragma once

#include "jx_core/stream/jx_stream.h"

namespace KMemory
{
class CAllocator;
}
class CKFilePath;
class CKFile;

constexpr u32 KFILE_MAX_PATH = 260;

// Open modes.
enum EKFileMode : u32
{
    eClosed = 0,
    eRead = 1,
    eWrite = 2,
    eAppend = 3,
    eReadWrite = 4,
};

// Open flags (single bits).
enum : u32
{
    KFILE_FLAG_ASYNC = 0x001,    // open as an asynchronous file; read mode only
    KFILE_FLAG_CACHE = 0x002,    // read the whole file into memory at open
    KFILE_FLAG_NO_CACHE = 0x004, // the default; no further effect
    KFILE_FLAG_NATIVE = 0x008,   // data in native byte order
    KFILE_FLAG_SWAPPED = 0x010,  // data byte-swapped (unless 0x008 is given too)
    KFILE_FLAG_BUFFERED = 0x020, // read a disk file through a buffer
    KFILE_FLAG_RAW_PATH = 0x040, // path used as given (separators normalised only)
    KFILE_FLAG_RETRY = 0x080,    // on an I/O error, retry for ever
    KFILE_FLAG_NO_RETRY = 0x100, // on an I/O error, fail at once (wins over 0x080)
    KFILE_FLAG_QUIET = 0x200,    // a failed open is not reported
    KFILE_ERROR_MODE_MASK = 0x380,
};

// Asynchronous states; a synchronous file is always eAsyncStateSucceed.
enum EKAsyncState : u32
{
    eAsyncStateNone = 0,
    eAsyncStateBusy = 1,
    eAsyncStateSucceed = 2,
    eAsyncStateFailed = 3,
};

// Operations reported to the I/O error callback.
enum EKFileOperation : u32
{
    eFileOpOpen = 0,
    eFileOpClose = 1,
    eFileOpRead = 2,
    eFileOpWrite = 3,
    eFileOpSeek = 4,
};

// (file name, operation, system error code) -> true to retry.
typedef bool (*KIOErrorCallback)(const char* fileName, u32 operation, u32 systemError);

class CKFile : public CKStream
{
public:
    CKFile();
    ~CKFile() override;

    // CKStream: GetRemainingSize, Skip and IsOpen are answered from the
    // operations below.
    u32 GetRemainingSize() override;
    bool Skip(u32 size) override;
    bool IsOpen() override;

    virtual u32 GetFileSize() = 0;
    virtual u32 GetPosition() = 0;
    // Absolute position from the start.
    virtual bool Seek(u32 position) = 0;
    virtual bool ReadAt(void* data, u32 size, u32 position);
    virtual const void* GetCacheBuffer();
    virtual u32 GetCacheBufferSize();
    virtual bool IsCached();
    virtual u32 GetAsyncState();
    virtual u32 WaitAsync();
    // Open by path, for the classes that open that way; the base fails.
    virtual bool Open(const char* path, u32 mode, u32 flags);
    // Close that reports whether everything written was kept (a failed write
    // or write-back answers false). Close is the same without the answer.
    virtual bool CloseChecked();

    // Short names used by callers that see a file only as a memory block.
    u32 GetSize() { return GetFileSize(); }
    bool IsMemoryFile() { return IsCached(); }
    const void* GetBuffer() { return GetCacheBuffer(); }

    const char* GetName() const { return m_Name; }
    u32 GetMode() const { return m_Mode; }
    u32 GetFlags() const { return m_Flags; }
    void SetFlags(u32 flags) { m_Flags = flags; }
    KMemory::CAllocator* GetAllocator() const { return m_Allocator; }
    void SetAllocator(KMemory::CAllocator* allocator) { m_Allocator = allocator; }

    // Copies the name, stores mode and flags and sets the byte order from the
    // flags: 0x008 forces native, otherwise native unless 0x010.
    void SetOpenInfo(const char* name, u32 mode, u32 flags);
    // Clears name, mode and flags.
    void ClearOpenInfo();

protected:
    KMemory::CAllocator* m_Allocator;
    char m_Name[KFILE_MAX_PATH];
    u32 m_Mode;
    u32 m_Flags;
};

// Opens a file: a disk file (plain, buffered or cached by the flags), a
// package entry or an asynchronous file. buffer/bufferSize are an optional
// caller buffer (buffered and cached classes); allocator null means the file
// allocator override, then the current allocator; priority goes to
// asynchronous opens only. Null when the open fails. The caller releases the
// file with delete (or through its reference count).
CKFile* KFileOpen(const char* path, u32 mode, u32 flags = 0, void* buffer = nullptr, u32 bufferSize = 0,
                  KMemory::CAllocator* allocator = nullptr, s32 priority = 0);

bool KFileExists(const char* path);
bool KFileDelete(const char* path);

// Replaces the error-mode group (0x380) of an open file's flags.
void KFileSetErrorMode(CKFile* file, u32 bits);

// I/O error callback. Without one an error is retried only under 0x080.
KIOErrorCallback KSetIOErrorCallback(KIOErrorCallback callback);
KIOErrorCallback KGetIOErrorCallback();

// The retry rule shared by every file class: called after a failed system
// call; answers true when the call must be tried again. 0x100 gives up,
// 0x080 retries, otherwise the I/O error callback decides (no callback: give
// up).
//
// Retries under 0x080 back off: attempt n (counted from 0 by the caller's
// loop) first waits KFileRetryDelay(n) milliseconds, doubling from 1 ms up to
// KFILE_RETRY_DELAY_LIMIT, so a missing file is not hammered every
// millisecond for ever.
bool KFileShouldRetry(const char* fileName, u32 flags, u32 operation, u32 systemError, u32 attempt = 0);

const u32 KFILE_RETRY_DELAY_LIMIT = 500;
// Back-off delay in milliseconds before retry number `attempt` (0-based),
// capped at `limit`.
u32 KFileRetryDelay(u32 attempt, u32 limit = KFILE_RETRY_DELAY_LIMIT);
// Retries under 0x080 that KFileShouldRetry has granted in this process so
// far (tests wait on it to know that a call is retrying).
u32 KFileGetRetryCount();

// Allocator override for file and package objects (null unless set).
void KSetFileAllocator(KMemory::CAllocator* allocator);
// The override or, when none is set, the current allocator.
KMemory::CAllocator* KGetFileAllocator();

// The data root under which relative paths are resolved ("./" by default).
void KSetDataRoot(const char* folder);
const char* KGetDataRoot();
// Resolves a path as KFileOpen does: with 0x040 only its separators are
// normalised, otherwise it is joined to the data root. Output uses '\\'.
// False (and an empty output) when the result does not fit.
// A path whose root names nothing here (a drive other than "Z:", or a network
// root) is refused.
bool KFileResolvePath(const char* path, u32 flags, char* out, u32 outSize);
// True when the path's root names nothing on this system: a drive letter
// other than "Z:" or a network root ("\\\\server\\share\\", which the system
// would otherwise read as an absolute Linux path). Relative paths and "Z:"
// paths are usable.
bool KFileHasForeignRoot(const char* path);

// Folder creation: every missing folder of the path, outermost first.
bool KFileCreatePath(const char* folder);
// Creates the folder that holds a file path.
bool KFileCreateParentPath(const char* filePath);
// Creates a fresh temporary folder (name beginning with "jx_") and answers
// its path, ending in a separator.
bool KCreateTempFolder(char* buffer, u32 bufferSize);
