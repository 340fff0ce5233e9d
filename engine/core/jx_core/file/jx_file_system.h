// The seam through which the file factory and the folder services reach the
// mounted packages and the asynchronous file service, without the file layer
// depending on them. The package manager installs its provider when it is
// created and removes it when it is destroyed.
#pragma once

#include "jx_core/file/jx_file.h"

struct CKFileList;
class CKFileNameSet;

class IKFileProvider
{
public:
    virtual ~IKFileProvider() {}

    // Package lookup of a path already resolved by KFileResolvePath. False
    // when no mounted package holds it. On a hit *readWhole tells whether the
    // entry must be read whole (compressed, or its package held in memory).
    virtual bool FindEntry(const char* resolvedPath, bool* readWhole) = 0;

    // Opens a package entry found by FindEntry: the cached form (read whole)
    // or the streamed one; the file object is allocated from allocator.
    // Null when the open fails.
    virtual CKFile* OpenEntry(const char* resolvedPath, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                              KMemory::CAllocator* allocator, bool cached) = 0;

    // The factory's package step in one lookup: null with *found false when
    // no mounted package holds the path (the disk is asked next); on a hit
    // *found is true and the entry is opened unless the open must fail
    // (packages are read-only and never buffered). cache asks for the read-
    // whole form, which compressed entries and packages held in memory get
    // anyway. The default looks up with FindEntry and opens with OpenEntry.
    virtual CKFile* FindAndOpen(const char* resolvedPath, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                                KMemory::CAllocator* allocator, bool cache, bool* found);

    // Appends the children of the folder (resolved, ending in '\\') held by
    // the mounted packages whose name hash is not yet in seen, inserting each
    // hash; answers the number appended.
    virtual u32 ListFolder(const char* resolvedFolder, CKFileNameSet* seen, CKFileList* list) = 0;

    // Creates and opens an asynchronous file (resolved path, read mode).
    // Null when there is no asynchronous service or the open fails.
    virtual CKFile* OpenAsync(const char* resolvedPath, u32 flags, void* buffer, u32 bufferSize,
                              KMemory::CAllocator* allocator, s32 priority)
    {
        (void)resolvedPath, (void)flags, (void)buffer, (void)bufferSize, (void)allocator, (void)priority;
        return nullptr;
    }
};

// Installs the provider (null removes it); answers the previous one.
IKFileProvider* KFileSetProvider(IKFileProvider* provider);
IKFileProvider* KFileGetProvider();

// Installs the asynchronous file service separately from the packages (the
// asynchronous file manager may exist without a package manager); when set
// it is asked before the provider's OpenAsync.
typedef CKFile* (*KFileAsyncOpener)(const char* resolvedPath, u32 flags, void* buffer, u32 bufferSize,
                                    KMemory::CAllocator* allocator, s32 priority);
KFileAsyncOpener KFileSetAsyncOpener(KFileAsyncOpener opener);
