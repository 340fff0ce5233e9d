// Disk files: direct reads and writes through the system's file handles, with
// the retry rule for system errors.
#pragma once

#include "jx_core/file/jx_file.h"

namespace JxHost
{
struct File;
}

class CKDiskFile : public CKFile
{
public:
    CKDiskFile();
    ~CKDiskFile() override;

    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    void Close() override;
    void Flush() override;

    u32 GetFileSize() override;
    u32 GetPosition() override;
    bool Seek(u32 position) override;
    // Reads at a position without moving the file's own (a positioned
    // system read).
    bool ReadAt(void* data, u32 size, u32 position) override;
    bool Open(const char* path, u32 mode, u32 flags) override;

    // The system handle (null when closed).
    JxHost::File* GetHandle() const { return m_Handle; }
    // Closes and answers whether everything written reached the disk: false
    // after a failed write or a failed write-back. A file opened in a
    // truncating mode (write, read-write) replaces the old file only when
    // every byte was written and flushed; otherwise the old file survives.
    bool CloseChecked() override;

protected:
    // Closes the handle only (retry rule, operation close); commit false
    // drops what a truncating open wrote. Answers whether the close (and the
    // commit) succeeded. Keeps name and mode.
    bool CloseHandle(bool commit);

    u32 m_Position;
    u32 m_Size;
    JxHost::File* m_Handle;
    bool m_WriteFailed;
};
