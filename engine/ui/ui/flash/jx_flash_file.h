// The SWF kit's files: CKFlashFile reads an engine file (a package entry or a
// file under the data root) for the kit, and FlashOpenFile is the opener the
// players install. Files are opened for reading with the swapped byte-order
// flag, so the little-endian reads read little-endian bytes and the
// big-endian, raw and floating-point reads big-endian bytes; with a file in
// native order the two families trade places.
#pragma once

#include "host/swf/swf_host.h"
#include "jx_core/base/jx_types.h"

class CKFile;

class CKFlashFile : public JxHost::Swf::InputFile
{
public:
    // The open flag of the kit's files: data byte-swapped.
    static constexpr u32 OPEN_FLAGS = 0x10;

    explicit CKFlashFile(const char* path);
    // Takes an open engine file (owned).
    explicit CKFlashFile(CKFile* file);
    ~CKFlashFile() override;
    CKFlashFile(const CKFlashFile&) = delete;
    CKFlashFile& operator=(const CKFlashFile&) = delete;

    // The kit's reads. The count is clamped to what is left; 0 when the
    // engine read fails.
    std::size_t ReadBytes(void* buffer, std::size_t count) override;
    s64 Size() override;
    bool HasError() override { return m_Error; }

    u8 ReadU8();
    u16 ReadLE16();
    u32 ReadLE32();
    u64 ReadLE64();
    u16 ReadBE16();
    u32 ReadBE32();
    u64 ReadBE64();
    u16 ReadRaw16() { return ReadBE16(); }
    u32 ReadRaw32() { return ReadBE32(); }
    u64 ReadRaw64() { return ReadBE64(); }
    u8 ReadRaw8() { return ReadU8(); }
    f32 ReadFloat();
    f64 ReadDouble();
    // One line into buffer, without its line feed and a carriage return
    // before it; a zero byte or the end of the file also ends it. Answers the
    // line's length + 1, or capacity when the line filled the buffer: it is
    // then cut after capacity - 1 bytes and the next read goes on from there.
    u32 ReadLine(char* buffer, u32 capacity);

    u32 Tell();
    bool Seek(u32 position);
    bool SeekToEnd();
    bool IsAtEnd();
    void Close();

private:
    // n bytes composed in the order the read asks for: little-endian when
    // littleEndian, else big-endian; bytes the file does not have read 0.
    u64 ReadOrdered(u32 n, bool littleEndian);

    CKFile* m_File = nullptr;
    bool m_Error = false;
};

// The kit's opener: null when the path does not open.
JxHost::Swf::InputFile* FlashOpenFile(const char* path);
