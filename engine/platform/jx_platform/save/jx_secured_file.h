// Protected files: the payload is stored behind its CRC-32 and passed through
// a position-keyed byte transform, so that a damaged or hand-edited file is
// refused when it is read back. Save files and the achievement flags use it.
//
// On disk: a 32-bit check word (little-endian; 0 marks a file that was never
// finished) followed by the transformed payload. Callers write and read the
// plain payload; positions count from its first byte.
//
// A file opened for writing replaces the old one only when it is closed and
// every byte reached the disk (CloseChecked answers it); until then, and
// after any failure, the old file stays as it was.
#pragma once

#include "jx_core/file/jx_file.h"

#include <memory>
#include <vector>

namespace KPlatformUtilityWin
{

class CSecuredFile : public CKFile
{
public:
    static constexpr u32 kCheckWordSize = 4;
    // Files whose payload would be larger are refused when read.
    static constexpr u32 kDefaultMaxPayload = 64u << 20;

    // mode eRead or eWrite.
    CSecuredFile(const char* path, u32 mode, u32 maxPayload = kDefaultMaxPayload);
    ~CSecuredFile() override;

    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    void Close() override;
    bool CloseChecked() override;
    bool IsOpen() override;
    u32 GetFileSize() override;
    u32 GetPosition() override;
    bool Seek(u32 position) override;

    // Opened for writing, or read back with a matching check word.
    bool IsValid() const { return m_Valid != 0; }

    // The transform in place; Decode(Encode(x)) == x.
    static void Encode(u8* data, u32 size);
    static void Decode(u8* data, u32 size);
    // The stored form of a payload (check word and transformed bytes), and
    // the payload of a stored form (false when damaged).
    static std::vector<u8> Protect(const u8* payload, u32 size);
    static bool Unprotect(const u8* stored, u32 size, std::vector<u8>& payload);

private:
    void OpenForReading(const char* path, u32 maxPayload);
    void OpenForWriting(const char* path);
    bool Finish();

    std::unique_ptr<CKFile> m_DiskFile;
    u8 m_Valid = 0;
    s32 m_OpenMode = 0;
    // Reading: the decoded payload. Writing: the payload written so far,
    // stored at close.
    std::vector<u8> m_Plain;
    u32 m_Position = 0;
};

} // namespace KPlatformUtilityWin
