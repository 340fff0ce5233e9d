/*
 * Answers the parts of CKFile that need no particular storage, keeps the process-wide file
 * settings and path rules, and decides which class serves an open. KFileOpen resolves the path,
 * settles the allocator, then tries the asynchronous opener, the provider and the disk classes in
 * that order. The callback, allocator, provider and opener are atomics read when a call needs
 * them, so a change reaches later calls and leaves files that are already open alone. Existence,
 * delete and open share KFileResolvePath, which leaves an empty string when it refuses a path.
 */
#include "jx_core/file/jx_file.h"

#include "jx_core/file/jx_file_buffered.h"
#include "jx_core/file/jx_file_cached.h"
#include "jx_core/file/jx_file_disk.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/file/jx_file_system.h"
#include "jx_core/memory/jx_memory.h"

#include "host/file/host_file.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

// ---------------------------------------------------------------------------
// CKFile

CKFile::CKFile() : m_Allocator(KMemory::GetCurrentAllocator()), m_Mode(eClosed), m_Flags(0)
{
    m_Name[0] = 0;
}

CKFile::~CKFile() {}

// Clamped at 0: with a size of 100 and a position of 120 a plain subtraction would wrap to a huge
// unsigned value, and Skip would then let the move through.
u32 CKFile::GetRemainingSize()
{
    if (!IsOpen())
        return 0;
    u32 size = GetFileSize();
    u32 position = GetPosition();
    return position < size ? size - position : 0;
}

// All or nothing: at position 90 of 100, Skip(10) seeks to 100, while Skip(11) fails and leaves
// the position alone. The check also keeps the sum below from overflowing, as it cannot pass the
// file size.
bool CKFile::Skip(u32 size)
{
    if (GetRemainingSize() < size)
        return false;
    return Seek(GetPosition() + size);
}

bool CKFile::IsOpen()
{
    return m_Mode != eClosed;
}

// Built from Seek and Read, with the old position put back even when the read fails. The answer is
// that of the read.
bool CKFile::ReadAt(void* data, u32 size, u32 position)
{
    u32 previous = GetPosition();
    if (!Seek(position))
        return false;
    bool ok = Read(data, size);
    Seek(previous);
    return ok;
}

const void* CKFile::GetCacheBuffer()
{
    return nullptr;
}

u32 CKFile::GetCacheBufferSize()
{
    return 0;
}

bool CKFile::IsCached()
{
    return false;
}

u32 CKFile::GetAsyncState()
{
    return eAsyncStateSucceed;
}

u32 CKFile::WaitAsync()
{
    return eAsyncStateSucceed;
}

bool CKFile::Open(const char*, u32, u32)
{
    return false;
}

bool CKFile::CloseChecked()
{
    Close();
    return true;
}

// A caller may pass GetName() back in; the copy is then skipped, since source and target are the
// same buffer. Null gives an empty name, and a longer name is cut to 259 characters.
void CKFile::SetOpenInfo(const char* name, u32 mode, u32 flags)
{
    if (name != m_Name)
    {
        const size_t length = name ? strnlen(name, KFILE_MAX_PATH - 1) : 0;
        std::memcpy(m_Name, name ? name : "", length);
        m_Name[length] = 0;
    }
    m_Mode = mode;
    m_Flags = flags;
    if (flags & KFILE_FLAG_NATIVE)
        m_NativeByteOrder = true;
    else
        m_NativeByteOrder = (flags & KFILE_FLAG_SWAPPED) == 0;
}

// Storing eClosed is what makes the base IsOpen answer false. The byte order chosen by SetOpenInfo
// stays as it was.
void CKFile::ClearOpenInfo()
{
    m_Name[0] = 0;
    m_Mode = eClosed;
    m_Flags = 0;
}

// ---------------------------------------------------------------------------
// Process-wide settings

namespace
{

// Replacing one of these does not wait for threads that have already loaded the former pointer, so
// the former object or function has to outlive their use of it.
std::atomic<KIOErrorCallback> g_IOErrorCallback{nullptr};
std::atomic<KMemory::CAllocator*> g_FileAllocator{nullptr};
std::atomic<IKFileProvider*> g_Provider{nullptr};
std::atomic<KFileAsyncOpener> g_AsyncOpener{nullptr};
std::atomic<u32> g_RetryCount{0};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Built on first use, so a path resolved during static initialisation already finds a root.
CKFilePath& DataRoot()
{
    static CKFilePath root("./");
    return root;
}

template <class T> T* NewFile(KMemory::CAllocator* allocator)
{
    // The object comes from the chosen allocator: pushed for the allocation
    // when the thread has an allocator stack, else taken from it directly.
    T* file = nullptr;
    if (allocator == KMemory::GetCurrentAllocator())
        file = new T();
    else if (KMemory::PushAllocator(allocator))
    {
        file = new T();
        KMemory::PopAllocator();
    }
    else
    {
        void* block = allocator->Alloc(sizeof(T), KMemory::DEFAULT_ALIGNMENT);
        if (!block)
            return nullptr;
        file = new (block) T();
    }
    // The constructor recorded the current allocator, which in the direct branch above is not the
    // one the object came from.
    file->SetAllocator(allocator);
    return file;
}

} // namespace

KIOErrorCallback KSetIOErrorCallback(KIOErrorCallback callback)
{
    return g_IOErrorCallback.exchange(callback, std::memory_order_acq_rel);
}

KIOErrorCallback KGetIOErrorCallback()
{
    return g_IOErrorCallback.load(std::memory_order_acquire);
}

// The shift stops at 16 so that it stays within 32 bits however long the retrying lasts. With the
// default limit, attempt 3 gives 8 ms and attempt 9 gives 500 instead of 512; a limit of 0 counts
// as 1, so the delay is at least 1 ms.
u32 KFileRetryDelay(u32 attempt, u32 limit)
{
    u32 shift = attempt < 16 ? attempt : 16;
    u32 delay = u32(1) << shift;
    if (limit == 0)
        limit = 1;
    return delay < limit ? delay : limit;
}

// Under KFILE_FLAG_RETRY the back-off sleep takes place here, in the caller's thread. The counter
// goes up before the sleep, so a watcher sees the retry while the thread is still waiting.
bool KFileShouldRetry(const char* fileName, u32 flags, u32 operation, u32 systemError, u32 attempt)
{
    if (flags & KFILE_FLAG_NO_RETRY)
        return false;
    if (flags & KFILE_FLAG_RETRY)
    {
        // Retried for ever, but backing off so the thread that may fix the
        // cause gets the machine and a missing file is not polled every
        // millisecond.
        g_RetryCount.fetch_add(1, std::memory_order_acq_rel);
        std::this_thread::sleep_for(std::chrono::milliseconds(KFileRetryDelay(attempt)));
        return true;
    }
    // No delay is added on this path: a callback that answers true has the call repeated at once,
    // so any pacing is up to the callback.
    KIOErrorCallback callback = KGetIOErrorCallback();
    if (!callback)
        return false;
    return callback(fileName, operation, systemError);
}

u32 KFileGetRetryCount()
{
    return g_RetryCount.load(std::memory_order_acquire);
}

void KSetFileAllocator(KMemory::CAllocator* allocator)
{
    g_FileAllocator.store(allocator, std::memory_order_release);
}

KMemory::CAllocator* KGetFileAllocator()
{
    KMemory::CAllocator* allocator = g_FileAllocator.load(std::memory_order_acquire);
    return allocator ? allocator : KMemory::GetCurrentAllocator();
}

// found is kept apart from the returned file so that KFileOpen can tell a path the provider lacks
// from one it holds but does not open. Entries are opened for plain reading; any other mode, or a
// buffered open, gives null with found still true.
CKFile* IKFileProvider::FindAndOpen(const char* resolvedPath, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                                    KMemory::CAllocator* allocator, bool cache, bool* found)
{
    bool readWhole = false;
    *found = FindEntry(resolvedPath, &readWhole);
    if (!*found || mode != eRead || (flags & KFILE_FLAG_BUFFERED))
        return nullptr;
    return OpenEntry(resolvedPath, mode, flags, buffer, bufferSize, allocator, cache || readWhole);
}

IKFileProvider* KFileSetProvider(IKFileProvider* provider)
{
    return g_Provider.exchange(provider, std::memory_order_acq_rel);
}

IKFileProvider* KFileGetProvider()
{
    return g_Provider.load(std::memory_order_acquire);
}

KFileAsyncOpener KFileSetAsyncOpener(KFileAsyncOpener opener)
{
    return g_AsyncOpener.exchange(opener, std::memory_order_acq_rel);
}

// Bits outside the mask are ignored and the other flags survive: flags 0x082 with bits 0x100
// become 0x102, which turns a retrying file into one that fails at once.
void KFileSetErrorMode(CKFile* file, u32 bits)
{
    if (file)
        file->SetFlags((file->GetFlags() & ~KFILE_ERROR_MODE_MASK) | (bits & KFILE_ERROR_MODE_MASK));
}

// ---------------------------------------------------------------------------
// Paths

void KSetDataRoot(const char* folder)
{
    DataRoot().Set(folder ? folder : "");
}

const char* KGetDataRoot()
{
    return DataRoot().GetPath();
}

// The output is emptied first, so an early failure leaves no old text in it. The root test runs on
// the finished path and so covers both the raw and the joined form.
bool KFileResolvePath(const char* path, u32 flags, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    if (!path)
        return false;
    if (flags & KFILE_FLAG_RAW_PATH)
        KPathNormalize(path, out, outSize, '\\');
    else
        DataRoot().GetFullPath(path, out, outSize);
    if (KFileHasForeignRoot(out))
        out[0] = 0;
    return out[0] != 0;
}

bool KFileHasForeignRoot(const char* path)
{
    if (!path || !KPathHasRoot(path))
        return false;
    return !((path[0] == 'Z' || path[0] == 'z') && path[1] == ':');
}

namespace
{

// Folds ASCII letters only and treats both separators as equal. The final comparison rejects a
// mere prefix: "ab" against "abc" ends with 0 against 'c'.
bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (IsSeparator(x) && IsSeparator(y))
            continue;
        if (x != y)
            return false;
    }
    return *a == *b;
}

} // namespace

// Works by recursion: the parent is created before the folder itself, and the climb ends at the
// first folder that exists. A parent that cannot be made stops the folders below it from being
// tried.
bool KFileCreatePath(const char* folder)
{
    if (!folder || KFileHasForeignRoot(folder))
        return false;
    if (folder[0] == 0 || JxHost::FolderExists(folder))
        return true;
    char path[KFILE_MAX_PATH];
    std::strncpy(path, folder, KFILE_MAX_PATH - 1);
    path[KFILE_MAX_PATH - 1] = 0;
    size_t n = std::strlen(path);
    // A parent may come back with its separator still on; dropping it lets such a path be handled
    // like one without.
    if (n > 0 && IsSeparator(path[n - 1]))
        path[--n] = 0;
    char parent[KFILE_MAX_PATH];
    KPathGetDirectory(path, parent, KFILE_MAX_PATH);
    if (path[0] == 0)
        return true;
    // No parent: a root, which is there, or the first folder of a relative
    // path, which is made.
    if (EqualNoCase(path, parent))
        return KPathIsRootOnly(path) || JxHost::FolderCreate(path, nullptr);
    bool parentOk = true;
    if (parent[0] != 0)
        parentOk = KFileCreatePath(parent);
    return parentOk && JxHost::FolderCreate(path, nullptr);
}

bool KFileCreateParentPath(const char* filePath)
{
    if (!filePath)
        return false;
    char folder[KFILE_MAX_PATH];
    KPathGetDirectory(filePath, folder, KFILE_MAX_PATH);
    // A bare file name has no folder to create.
    if (EqualNoCase(folder, filePath))
        return true;
    return KFileCreatePath(folder);
}

bool KCreateTempFolder(char* buffer, u32 bufferSize)
{
    // The system makes the fresh name and the folder in one step (no other
    // process can take the name in between).
    for (int attempt = 0; attempt < 10; ++attempt)
        if (JxHost::CreateTempFolder(buffer, bufferSize))
            return true;
    if (buffer && bufferSize)
        buffer[0] = 0;
    return false;
}

// ---------------------------------------------------------------------------
// Existence and delete

bool KFileExists(const char* path)
{
    char full[KFILE_MAX_PATH];
    if (!KFileResolvePath(path, 0, full, KFILE_MAX_PATH) || full[0] == 0)
        return false;
    // The provider is asked before the disk, as in KFileOpen, so a path it holds exists even with
    // no such file on disk.
    if (IKFileProvider* provider = KFileGetProvider())
    {
        bool readWhole = false;
        if (provider->FindEntry(full, &readWhole))
            return true;
    }
    return JxHost::FileExists(full);
}

// Touches the disk alone. A path that the provider also holds still exists for KFileExists
// afterwards.
bool KFileDelete(const char* path)
{
    char full[KFILE_MAX_PATH];
    if (!KFileResolvePath(path, 0, full, KFILE_MAX_PATH) || full[0] == 0)
        return false;
    return JxHost::FileDelete(full, nullptr);
}

// ---------------------------------------------------------------------------
// Open factory

CKFile* KFileOpen(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize, KMemory::CAllocator* allocator,
                  s32 priority)
{
    if (!path)
        return nullptr;
    char full[KFILE_MAX_PATH];
    if (!KFileResolvePath(path, flags, full, KFILE_MAX_PATH) || full[0] == 0)
        return nullptr;

    if (!allocator)
        allocator = KGetFileAllocator();

    bool cache = (flags & KFILE_FLAG_CACHE) != 0;
    IKFileProvider* provider = KFileGetProvider();

    // An asynchronous open resolves packages itself, and it fails outside
    // read mode whether or not a package holds the path.
    if (flags & KFILE_FLAG_ASYNC)
    {
        if (mode != eRead || (flags & KFILE_FLAG_BUFFERED))
            return nullptr;
        // The path is already resolved. Without this flag the worker's own KFileOpen would join it
        // to the data root a second time.
        u32 asyncFlags = flags | KFILE_FLAG_RAW_PATH;
        if (KFileAsyncOpener opener = g_AsyncOpener.load(std::memory_order_acquire))
            return opener(full, asyncFlags, buffer, bufferSize, allocator, priority);
        if (provider)
            return provider->OpenAsync(full, asyncFlags, buffer, bufferSize, allocator, priority);
        return nullptr;
    }

    if (provider)
    {
        bool found = false;
        // A hit ends the open even when file is null, so an entry hides a disk file of the same
        // path, for writing as well as reading.
        CKFile* file = provider->FindAndOpen(full, mode, flags, buffer, bufferSize, allocator, cache, &found);
        if (found)
            return file;
    }

    // The disk classes open the resolved path as given.
    if (flags & KFILE_FLAG_BUFFERED)
    {
        CKBufferDiskFile* file = NewFile<CKBufferDiskFile>(allocator);
        if (!file)
            return nullptr;
        bool ok = file->Open(full, mode, flags);
        if (ok)
        {
            u32 size = file->GetFileSize();
            // A buffered open of an empty file counts as failed. Without a caller buffer, the
            // allocated one is as large as the file.
            if (size == 0)
                ok = false;
            else if (buffer && bufferSize)
                ok = file->SetBuffer(buffer, bufferSize);
            else
                ok = file->AllocBuffer(size);
        }
        if (!ok)
        {
            delete file;
            return nullptr;
        }
        return file;
    }

    if (cache)
    {
        CKCacheDiskFile* file = NewFile<CKCacheDiskFile>(allocator);
        if (!file)
            return nullptr;
        if (!file->Open(full, mode, flags, buffer, bufferSize))
        {
            delete file;
            return nullptr;
        }
        return file;
    }

    // Reached when neither buffering nor caching was asked for; the caller's buffer plays no part
    // here.
    CKDiskFile* file = NewFile<CKDiskFile>(allocator);
    if (!file)
        return nullptr;
    if (!file->Open(full, mode, flags))
    {
        delete file;
        return nullptr;
    }
    return file;
}
