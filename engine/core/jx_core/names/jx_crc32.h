// Name hashing: the standard reflected CRC-32 of IEEE 802.3 (polynomial
// 0xEDB88320, register starting at 0xFFFFFFFF, result complemented).
// An empty and a null text both hash to 0.
#pragma once

#include "jx_core/base/jx_types.h"

// CRC-32 of length bytes; null bytes give 0.
u32 KCRC32Buffer(const void* bytes, u32 length);
// CRC-32 of the bytes up to the terminating zero; null gives 0.
u32 KCRC32String(const char* text);
// As KCRC32String after folding the 26 ASCII capitals to lower case; every
// other byte is hashed as it is.
u32 KCRC32StringNoCase(const char* text);
// Continues a CRC-32 over more bytes: crc is a previous result (0 to start).
u32 KCRC32Update(u32 crc, const void* bytes, u32 length);

// The 256-entry table of the polynomial, usable at compile time.
namespace KCRC32
{
struct STable
{
    u32 m_Entries[256];
};

constexpr STable MakeTable()
{
    STable table{};
    for (u32 i = 0; i < 256; ++i)
    {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
        {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        table.m_Entries[i] = c;
    }
    return table;
}

inline constexpr STable kTable = MakeTable();

// Compile-time hash of a fixed name (equal to KCRC32String).
constexpr u32 Hash(const char* text)
{
    if (text == nullptr || *text == 0)
    {
        return 0;
    }
    u32 crc = 0xFFFFFFFFu;
    for (; *text != 0; ++text)
    {
        crc = kTable.m_Entries[(crc ^ u8(*text)) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}
} // namespace KCRC32
