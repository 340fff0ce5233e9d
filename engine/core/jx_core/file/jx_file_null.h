// A file that counts bytes without storing them (used to measure how many
// bytes a writer produces).
#pragma once

#include "jx_core/file/jx_file.h"

class CKNullFile : public CKFile
{
public:
    CKNullFile();
    ~CKNullFile() override;

    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    void Close() override;

    u32 GetFileSize() override { return m_Size; }
    u32 GetPosition() override { return m_Position; }
    bool Seek(u32 position) override;

    using CKFile::Open;
    // Sets the size, position 0 and the byte order; the file is open
    // (read-write) afterwards.
    bool Open(u32 size, bool native);

protected:
    u32 m_Size;
    u32 m_Position;
};
