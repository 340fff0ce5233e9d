// Byte writer and reader of jxscene's records: every value in the file's
// byte order, except what the caller writes little-endian on purpose.
#pragma once

#include "jx_core/base/jx_types.h"

#include <cstring>
#include <string>
#include <vector>

namespace JxScene
{

// Packs numbers, strings and raw bytes into a growing vector and reads them back from a borrowed
// block, in the byte order chosen at construction. Both classes pass multi-byte values through an
// Ordered step, which works on an array with the lowest byte first and reverses it for big-endian
// unless the caller forces little. Floats travel as their 32-bit pattern, strings as a u32 length
// and then the bytes without a terminator. Raw and Append copy bytes unchanged, so an appended
// block must already be in the right order.
class CBytes
{
public:
    explicit CBytes(bool big) : m_Big(big) {}
    void U8(u8 v) { m_Bytes.push_back(v); }
    void U16(u16 v, bool little = false)
    {
        const u8 b[2] = {u8(v), u8(v >> 8)};
        Ordered(b, 2, little);
    }
    void U32(u32 v, bool little = false)
    {
        const u8 b[4] = {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
        Ordered(b, 4, little);
    }
    void F32(f32 f, bool little = false)
    {
        u32 v;
        std::memcpy(&v, &f, 4);
        U32(v, little);
    }
    void Str(const std::string& s)
    {
        U32(u32(s.size()));
        Raw(s.data(), s.size());
    }
    void Raw(const void* data, size_t size)
    {
        const u8* b = static_cast<const u8*>(data);
        m_Bytes.insert(m_Bytes.end(), b, b + size);
    }
    void Append(const std::vector<u8>& other) { m_Bytes.insert(m_Bytes.end(), other.begin(), other.end()); }
    const std::vector<u8>& Bytes() const { return m_Bytes; }
    bool IsBig() const { return m_Big; }

private:
    void Ordered(const u8* little, size_t n, bool forceLittle)
    {
        // For 0x1234 the input is 34 12: a big-endian stream gets 12 34, a little-endian or forced
        // one 34 12.
        for (size_t i = 0; i < n; ++i)
            m_Bytes.push_back(m_Big && !forceLittle ? little[n - 1 - i] : little[i]);
    }

    bool m_Big;
    std::vector<u8> m_Bytes;
};

// The data is not copied and must outlive the reader. m_At stays at or below m_Size because each
// step checks Left before moving, so the subtraction in Left cannot wrap.
class CByteReader
{
public:
    CByteReader(const u8* data, size_t size, bool big) : m_Data(data), m_Size(size), m_Big(big) {}
    bool U8(u8* v)
    {
        if (Left() < 1)
            return false;
        *v = m_Data[m_At++];
        return true;
    }
    bool U16(u16* v, bool little = false)
    {
        u8 b[2];
        if (!Ordered(b, 2, little))
            return false;
        *v = u16(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(u32* v, bool little = false)
    {
        u8 b[4];
        if (!Ordered(b, 4, little))
            return false;
        *v = u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
        return true;
    }
    bool F32(f32* f, bool little = false)
    {
        u32 v;
        if (!U32(&v, little))
            return false;
        std::memcpy(f, &v, 4);
        return true;
    }
    bool Floats(f32* out, u32 n, bool little = false)
    {
        for (u32 i = 0; i < n; ++i)
        {
            if (!F32(&out[i], little))
                return false;
        }
        return true;
    }
    bool Str(std::string* s, u32 most = 0xFFFFFFFFu)
    {
        // The length is consumed even when a check after it fails, so a false result can leave the
        // position four bytes on; s is then unchanged.
        u32 n;
        if (!U32(&n) || n > most || Left() < n)
            return false;
        s->assign(reinterpret_cast<const char*>(m_Data + m_At), n);
        m_At += n;
        return true;
    }
    bool Skip(size_t n)
    {
        if (Left() < n)
            return false;
        m_At += n;
        return true;
    }
    const u8* Here() const { return m_Data + m_At; }
    size_t Left() const { return m_Size - m_At; }

private:
    bool Ordered(u8* little, size_t n, bool forceLittle)
    {
        if (Left() < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            little[i] = m_Big && !forceLittle ? m_Data[m_At + n - 1 - i] : m_Data[m_At + i];
        m_At += n;
        return true;
    }

    const u8* m_Data;
    size_t m_Size;
    bool m_Big;
    size_t m_At = 0;
};

// A four-letter class tag as text ('KMAT'), else its number.
std::string ClassTagText(u32 tag);

} // namespace JxScene
