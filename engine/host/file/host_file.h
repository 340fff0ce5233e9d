// POSIX file services under the engine's file layer.
//
// Paths given here are engine paths: '\\' and '/' both separate, and an
// OS-absolute path carries the drive root "Z:" in front of the Linux path
// ("Z:/home/ana/Documents/x.sav"); the prefix is stripped and '\\' turned into
// '/'. Any other path is relative to the working folder (the data root "./").
//
// Loose data files are authored on a case-insensitive system: when a path
// does not exist as written, each component is looked up without regard to
// ASCII case (exact matches win, then the first match in name order).
//
// Files opened for writing with truncation (eFileWrite, eFileReadWrite) are
// written to a temporary file in the same folder ("jx_<name>.XXXXXX") and renamed over the old
// file only when they are closed with commit after every byte was written
// and flushed; otherwise the temporary file is removed and the old file
// survives. A file that may not be written (no write permission, or no write
// bit at all) is not opened for writing or appending.
//
// Every call that fails reports the errno value through *error (when given).
#pragma once

#include "host/base/host_types.h"

#include <cstddef>

namespace JxHost
{

struct File; // opaque

enum FileAccess : int
{
    eFileRead = 1,      // read; the file must exist
    eFileWrite = 2,     // write; created or truncated (replacing write)
    eFileAppend = 3,    // read and write; opened or created, pointer at the end
    eFileReadWrite = 4, // read and write; created or truncated (replacing write)
};

// Converts an engine path to the OS form ("Z:" stripped, '\\' -> '/').
// False when it does not fit.
bool ToOsPath(const char* path, char* out, size_t outSize);
// Finds an existing path, as written or without regard to case. Answers
// false when no such path exists; out receives the OS form found.
bool ResolveExisting(const char* path, char* out, size_t outSize);
// The OS form to create a path at: existing leading folders found without
// regard to case, the rest as written (an existing final component in another
// case is used as it is on disk).
bool ResolveForCreate(const char* path, char* out, size_t outSize);

// size (when given) receives the file's size at open.
File* FileOpen(const char* path, FileAccess access, int* error, s64* size = nullptr);
// Closes the handle. commit false (or an earlier failure flushing) drops the
// content of a replacing write and keeps the old file. The handle is freed
// whatever the result.
bool FileClose(File* file, bool commit, int* error);
// Reads up to size bytes; *got receives the count (0 at the end of the file).
bool FileRead(File* file, void* data, size_t size, size_t* got, int* error);
// The same at an absolute position, leaving the file pointer where it is.
bool FileReadAt(File* file, void* data, size_t size, u64 position, size_t* got, int* error);
// Writes size bytes (looping over partial writes); false unless all were
// written. *written receives the count actually written.
bool FileWrite(File* file, const void* data, size_t size, size_t* written, int* error);
bool FileSeek(File* file, u64 position, int* error);
bool FileSeekEnd(File* file, int* error);
bool FileFlush(File* file, int* error);
// Size in bytes, or -1 (with *error) on failure.
s64 FileGetSize(File* file, int* error);

// A regular file exists (as written or without case) and can be read.
bool FileExists(const char* path);
bool FileDelete(const char* path, int* error);
// The last write of a file or folder, in seconds since 1970 (UTC).
bool FileGetModifiedTime(const char* path, s64* seconds, int* error);

// A folder exists (as written or without case).
bool FolderExists(const char* path);
// Creates one folder (its parent must exist); true when it exists afterwards.
bool FolderCreate(const char* path, int* error);

struct FolderEntry
{
    const char* m_Name; // bare name
    bool m_IsFolder;
    u64 m_Size;
};
typedef void (*FolderCallback)(const FolderEntry& entry, void* context);
// Lists a folder in name order, ASCII letters compared upper-cased (the
// order of the system the data were authored on; "." and ".." skipped). False when the folder
// cannot be opened.
bool FolderList(const char* path, FolderCallback callback, void* context, int* error);

// System calls this layer has made on the calling thread so far.
u64 FileSystemCallCount();

// Creates a fresh folder "jx_XXXXXX" in the system's temporary folder
// ($TMPDIR, else /tmp) and answers its engine path ("Z:/tmp/jx_abc123/").
bool CreateTempFolder(char* out, size_t outSize);

} // namespace JxHost
