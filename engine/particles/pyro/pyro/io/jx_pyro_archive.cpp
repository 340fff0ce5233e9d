/*
 * Reads and writes little-endian numbers and length-prefixed strings over a file object. The typed
 * calls all pass through ReadBytes or WriteBytes, where a short transfer sets a failure flag that
 * stays set. After a failure reads deliver zeros, so callers may read several fields and test the
 * flag once at the end.
 */
#include "pyro/io/jx_pyro_archive.h"

#include "pyro/base/jx_pyro_report.h"

#include <cstring>

namespace Engine
{

namespace
{
// Reads go through bytes assembled in file order, so the archive does not
// depend on the machine's byte order.
inline u32 LoadU32(const u8* b)
{
    return u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
}
inline void StoreU32(u8* b, u32 v)
{
    b[0] = u8(v);
    b[1] = u8(v >> 8);
    b[2] = u8(v >> 16);
    b[3] = u8(v >> 24);
}
} // namespace

void CArchive::ReadBytes(void* buffer, s32 count)
{
    if (count <= 0)
    {
        return;
    }
    if (m_Failed)
    {
        std::memset(buffer, 0, size_t(count));
        return;
    }
    s32 n = m_File->Read(buffer, count);
    if (n != count)
    {
        PyroParticles::Report("Archive serialization error: Cannot read %d bytes, %d readed", count, n);
        s32 delivered = n > 0 ? n : 0;
        // Zeroing the part that did not arrive keeps callers from seeing uninitialised bytes; a
        // negative result from Read counts as nothing delivered.
        std::memset(static_cast<u8*>(buffer) + delivered, 0, size_t(count - delivered));
        m_Failed = true;
    }
}

u8 CArchive::ReadU8()
{
    u8 value = 0;
    ReadBytes(&value, 1);
    return value;
}

u16 CArchive::ReadU16()
{
    u8 b[2];
    ReadBytes(b, 2);
    return u16(b[0] | (b[1] << 8));
}

u32 CArchive::ReadU32()
{
    u8 b[4];
    ReadBytes(b, 4);
    return LoadU32(b);
}

f32 CArchive::ReadF32()
{
    u32 bits = ReadU32();
    f32 value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void CArchive::ReadString(CString& out)
{
    out.Release();
    u32 length = ReadU8();
    // Short lengths take one byte; 255 announces a 16-bit length, and 0xFFFE or above there
    // announces a 32-bit one. A length of 300 is stored as 255, 0x2C, 0x01.
    if (length == 255)
    {
        length = ReadU16();
        if (length >= 0xFFFE)
        {
            length = ReadU32();
        }
    }
    // The length is checked before allocating, so a corrupt one fails the archive and leaves the
    // string released.
    if (length == 0 || !CheckCount(length, 1))
    {
        return;
    }
    out.Allocate(s32(length), s32(length));
    ReadBytes(out.GetBuffer(), s32(length));
    out.GetBuffer()[length] = 0;
}

s64 CArchive::GetBytesLeft()
{
    // A negative m_Size means the size has not been fetched yet; it is asked for once and then
    // reused.
    if (m_Size < 0)
    {
        m_Size = m_File->GetSize();
    }
    s64 left = m_Size - m_File->Tell();
    return left < 0 ? 0 : left;
}

// Tests that count elements plus extra bytes still fit in the file, and fails the archive if not.
// Ten elements of 12 bytes with 4 extra need 124 bytes, so 123 left is refused.
bool CArchive::CheckCount(s64 count, s64 bytesEach, s64 extra)
{
    if (m_Failed)
    {
        return false;
    }
    s64 left = GetBytesLeft();
    // Neither side can overflow: counts come from 32-bit fields and element
    // sizes are small.
    if (count >= 0 && count * bytesEach + extra <= left)
    {
        return true;
    }
    s64 wanted = count < 0 ? count : count * bytesEach + extra;
    PyroParticles::Report("Archive serialization error: Cannot read %lld bytes, %lld readed", (long long)wanted,
                          (long long)left);
    m_Failed = true;
    return false;
}

void CArchive::WriteBytes(const void* buffer, s32 count)
{
    if (count <= 0)
    {
        return;
    }
    // Unlike reads, writes are still attempted after an earlier failure.
    s32 n = m_File->Write(buffer, count);
    if (n != count)
    {
        PyroParticles::Report("Archive serialization error: Cannot write %d bytes, %d writed", count, n);
        m_Failed = true;
    }
}

void CArchive::WriteU16(u16 value)
{
    u8 b[2] = {u8(value), u8(value >> 8)};
    WriteBytes(b, 2);
}

void CArchive::WriteU32(u32 value)
{
    u8 b[4];
    StoreU32(b, value);
    WriteBytes(b, 4);
}

void CArchive::WriteF32(f32 value)
{
    u32 bits;
    std::memcpy(&bits, &value, 4);
    WriteU32(bits);
}

void CArchive::WriteString(const char* text, u32 length)
{
    // These limits must mirror ReadString: 254 is the longest one-byte length, since 255 is the
    // marker, and 0xFFFD the longest 16-bit one.
    if (length <= 254)
    {
        WriteU8(u8(length));
    }
    else if (length <= 0xFFFD)
    {
        WriteU8(255);
        WriteU16(u16(length));
    }
    else
    {
        WriteU8(255);
        WriteU16(0xFFFF);
        WriteU32(length);
    }
    WriteBytes(text, s32(length));
}

} // namespace Engine
