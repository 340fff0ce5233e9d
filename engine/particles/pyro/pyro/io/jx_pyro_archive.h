// A binary archive over a library file: little-endian values and strings
// with a 1-, 3- or 7-byte length prefix. A read that cannot deliver all its
// bytes is reported and makes the archive fail for good: the missing bytes
// and every later read deliver zeros, and IsFailed answers true, so a cut
// file is never taken for a whole one. Counts read from a file are checked
// against the bytes left before anything is allocated for them.
#pragma once

#include "pyro/base/jx_pyro_string.h"
#include "pyro/io/jx_pyro_file.h"

namespace Engine
{

class CArchive
{
public:
    CArchive(CAbstractFile* file, bool storing) : m_File(file), m_Storing(storing) {}

    CAbstractFile* GetFile() const { return m_File; }
    bool IsStoring() const { return m_Storing; }
    bool IsFailed() const { return m_Failed; }
    // Refuses the rest of the data (a record that cannot be right).
    void Fail() { m_Failed = true; }

    // Reading.
    void ReadBytes(void* buffer, s32 count);
    u8 ReadU8();
    u16 ReadU16();
    u32 ReadU32();
    s32 ReadS32() { return s32(ReadU32()); }
    f32 ReadF32();
    bool ReadBool8() { return ReadU8() != 0; }
    bool ReadBool32() { return ReadU32() != 0; }
    void ReadString(CString& out);

    // True when `count` elements of at least `bytesEach` bytes, plus `extra`
    // bytes, can still come from the file. Otherwise (a negative count too)
    // the shortfall counts as a short read: reported, and the archive fails.
    bool CheckCount(s64 count, s64 bytesEach, s64 extra = 0);
    s64 GetBytesLeft();

    // Writing.
    void WriteBytes(const void* buffer, s32 count);
    void WriteU8(u8 value) { WriteBytes(&value, 1); }
    void WriteU16(u16 value);
    void WriteU32(u32 value);
    void WriteS32(s32 value) { WriteU32(u32(value)); }
    void WriteF32(f32 value);
    void WriteString(const char* text, u32 length);
    void WriteString(const CString& text) { WriteString(text.CStr(), u32(text.GetLength())); }

private:
    CAbstractFile* m_File;
    bool m_Storing;
    bool m_Failed = false;
    s64 m_Size = -1;
};

} // namespace Engine
