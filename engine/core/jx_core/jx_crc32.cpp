#include "jx_core/jx_crc32.h"

#include <cstring>

// Sixteen bytes per step ("slicing by 16"): table k holds the CRC of a byte
// followed by k zero bytes, so sixteen independent lookups replace sixteen
// dependent steps. The values are those of the byte-at-a-time method.
namespace
{

struct SSlicedTables
{
    u32 m_Entries[16][256];
};

constexpr SSlicedTables MakeSlicedTables()
{
    SSlicedTables t{};
    for (u32 i = 0; i < 256; ++i)
    {
        t.m_Entries[0][i] = KCRC32::kTable.m_Entries[i];
    }
    for (u32 k = 1; k < 16; ++k)
    {
        for (u32 i = 0; i < 256; ++i)
        {
            u32 prev = t.m_Entries[k - 1][i];
            t.m_Entries[k][i] = (prev >> 8) ^ t.m_Entries[0][prev & 0xFF];
        }
    }
    return t;
}

constexpr SSlicedTables kSliced = MakeSlicedTables();

inline u64 Load64(const u8* p)
{
    u64 v;
    std::memcpy(&v, p, sizeof(v));
    return v; // little-endian host
}

// Eight bytes whose CRC contribution is shifted by 'after' more bytes.
template <int after> inline u32 Slice8(u64 x)
{
    const auto& t = kSliced.m_Entries;
    return t[after + 7][x & 0xFF] ^ t[after + 6][(x >> 8) & 0xFF] ^ t[after + 5][(x >> 16) & 0xFF] ^
           t[after + 4][(x >> 24) & 0xFF] ^ t[after + 3][(x >> 32) & 0xFF] ^ t[after + 2][(x >> 40) & 0xFF] ^
           t[after + 1][(x >> 48) & 0xFF] ^ t[after][x >> 56];
}

inline u32 Step16(u32 crc, u64 first, u64 second)
{
    return Slice8<8>(first ^ crc) ^ Slice8<0>(second);
}

inline u32 Step8(u32 crc, u64 word)
{
    return Slice8<0>(word ^ crc);
}

// Folds the ASCII capitals of eight bytes at once: a byte's high bit in the
// mask is set when it lies in 'A'..'Z'; no subtraction borrows across bytes.
inline u64 FoldAscii8(u64 x)
{
    const u64 high = 0x8080808080808080ull;
    u64 set = x | high;
    u64 atLeastA = set - 0x4141414141414141ull;
    u64 pastZ = set - 0x5B5B5B5B5B5B5B5Bull;
    u64 mask = atLeastA & ~pastZ & ~x & high;
    return x ^ (mask >> 2);
}

inline u32 Load32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// The last 1 to 7 bytes as one little-endian word, read without going past
// them (two overlapping reads when there are four or more).
inline u64 LoadTail(const u8* p, uptr n)
{
    if (n >= 4)
    {
        return u64(Load32(p)) | (u64(Load32(p + n - 4)) << (8 * (n - 4)));
    }
    u64 x = p[0];
    if (n > 1)
    {
        x |= u64(p[1]) << 8;
    }
    if (n > 2)
    {
        x |= u64(p[2]) << 16;
    }
    return x;
}

// n (1 to 7) bytes of x at once: byte k is followed by n - 1 - k more bytes,
// so each needs one independent lookup.
inline u32 StepTail(u32 crc, u64 x, uptr n)
{
    x ^= crc;
    u32 r = n < 4 ? u32(u64(crc) >> (8 * n)) : 0;
    for (uptr k = 0; k < n; ++k)
    {
        r ^= kSliced.m_Entries[n - 1 - k][(x >> (8 * k)) & 0xFF];
    }
    return r;
}

// Register form (not complemented) over length bytes.
inline u32 Run(u32 r, const u8* p, uptr length)
{
    for (; length >= 16; length -= 16, p += 16)
    {
        r = Step16(r, Load64(p), Load64(p + 8));
    }
    if (length >= 8)
    {
        r = Step8(r, Load64(p));
        length -= 8;
        p += 8;
    }
    return length != 0 ? StepTail(r, LoadTail(p, length), length) : r;
}

inline u32 RunNoCase(u32 r, const u8* p, uptr length)
{
    for (; length >= 16; length -= 16, p += 16)
    {
        r = Step16(r, FoldAscii8(Load64(p)), FoldAscii8(Load64(p + 8)));
    }
    if (length >= 8)
    {
        r = Step8(r, FoldAscii8(Load64(p)));
        length -= 8;
        p += 8;
    }
    return length != 0 ? StepTail(r, FoldAscii8(LoadTail(p, length)), length) : r;
}

} // namespace

u32 KCRC32Update(u32 crc, const void* bytes, u32 length)
{
    if (bytes == nullptr || length == 0)
    {
        return crc;
    }
    return ~Run(~crc, static_cast<const u8*>(bytes), length);
}

u32 KCRC32Buffer(const void* bytes, u32 length)
{
    if (bytes == nullptr || length == 0)
    {
        return 0;
    }
    return ~Run(0xFFFFFFFFu, static_cast<const u8*>(bytes), length);
}

u32 KCRC32String(const char* text)
{
    if (text == nullptr || *text == 0)
    {
        return 0;
    }
    return ~Run(0xFFFFFFFFu, reinterpret_cast<const u8*>(text), std::strlen(text));
}

u32 KCRC32StringNoCase(const char* text)
{
    if (text == nullptr || *text == 0)
    {
        return 0;
    }
    return ~RunNoCase(0xFFFFFFFFu, reinterpret_cast<const u8*>(text), std::strlen(text));
}
