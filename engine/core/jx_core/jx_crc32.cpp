#include "jx_core/jx_crc32.h"

namespace
{

inline u32 Step(u32 crc, u8 byte)
{
    return KCRC32::kTable.m_Entries[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

inline u8 FoldAscii(u8 c)
{
    return (c >= 'A' && c <= 'Z') ? u8(c + ('a' - 'A')) : c;
}

} // namespace

u32 KCRC32Update(u32 crc, const void* bytes, u32 length)
{
    if (bytes == nullptr || length == 0)
    {
        return crc;
    }
    const u8* p = static_cast<const u8*>(bytes);
    u32 r = ~crc;
    for (u32 i = 0; i < length; ++i)
    {
        r = Step(r, p[i]);
    }
    return ~r;
}

u32 KCRC32Buffer(const void* bytes, u32 length)
{
    if (bytes == nullptr || length == 0)
    {
        return 0;
    }
    return KCRC32Update(0, bytes, length);
}

u32 KCRC32String(const char* text)
{
    if (text == nullptr || *text == 0)
    {
        return 0;
    }
    u32 r = 0xFFFFFFFFu;
    for (const u8* p = reinterpret_cast<const u8*>(text); *p != 0; ++p)
    {
        r = Step(r, *p);
    }
    return ~r;
}

u32 KCRC32StringNoCase(const char* text)
{
    if (text == nullptr || *text == 0)
    {
        return 0;
    }
    u32 r = 0xFFFFFFFFu;
    for (const u8* p = reinterpret_cast<const u8*>(text); *p != 0; ++p)
    {
        r = Step(r, FoldAscii(*p));
    }
    return ~r;
}
