#include "jx_core/names/jx_crc32.h"

#include "jx_core/base/jx_sanitizer.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Eight bytes whose CRC contribution is shifted by as many more bytes as
// the first of the tables t is past the plain table.
inline u32 Slice8At(const u32 (*t)[256], u64 x)
{
    return t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][(x >> 24) & 0xFF] ^
           t[3][(x >> 32) & 0xFF] ^ t[2][(x >> 40) & 0xFF] ^ t[1][(x >> 48) & 0xFF] ^ t[0][x >> 56];
}

// Eight bytes whose CRC contribution is shifted by 'after' more bytes.
template <int after> inline u32 Slice8(u64 x)
{
    return Slice8At(kSliced.m_Entries + after, x);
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

// The low n (1 to 7) bytes of x at once (the others are ignored): placed at
// the top of a word, they take the last n lookups of an eight-byte step, and
// the zero bytes below them add nothing. Register bytes the tail does not
// reach move down by n bytes.
inline u32 StepTail(u32 crc, u64 x, uptr n)
{
    const u32 shift = u32(8 * n);
    if (n <= 4)
    {
        // Four lookups do for names of up to four bytes.
        const auto& t = kSliced.m_Entries;
        const u32 bytes = u32(u64(u32(x) ^ crc) << (32 - shift));
        const u32 rest = n < 4 ? crc >> shift : 0;
        return rest ^ t[3][bytes & 0xFF] ^ t[2][(bytes >> 8) & 0xFF] ^ t[1][(bytes >> 16) & 0xFF] ^ t[0][bytes >> 24];
    }
    return Slice8<0>((x ^ crc) << (64 - shift));
}

// Register form, from zero, of the eight bytes z followed by the low n (0
// to 7) bytes of tail: z takes the tables as if n zero bytes followed it,
// and the tail bytes, behind zeros that add nothing, are XORed in.
inline u32 EightThenTail(u64 z, u64 tail, u32 n)
{
    const u32 r = Slice8At(kSliced.m_Entries + n, z);
    return n != 0 ? r ^ StepTail(0, tail, n) : r;
}

inline u64 Unfolded(u64 x)
{
    return x;
}

// Register form (not complemented) over length bytes, each word passed
// through Fold first.
template <u64 (*Fold)(u64)> inline u32 RunBytes(u32 r, const u8* p, uptr length)
{
    for (; length >= 16; length -= 16, p += 16)
    {
        r = Step16(r, Fold(Load64(p)), Fold(Load64(p + 8)));
    }
    if (length >= 8)
    {
        r = Step8(r, Fold(Load64(p)));
        length -= 8;
        p += 8;
    }
    return length != 0 ? StepTail(r, Fold(LoadTail(p, length)), length) : r;
}

constexpr uptr kPageSize = 4096;

template <u64 (*Fold)(u64)> u32 RunString(u32 r, const u8* p);

#if defined(__x86_64__)
// Carry-less multiplication (PCLMULQDQ) folds sixteen bytes per step into a
// 128-bit remainder, then that to eight bytes with the same CRC, reduced to
// the CRC by Barrett reduction; up to seven last bytes of a text then go
// through the tables. The constants are powers of x modulo the polynomial.
// Chosen at run time: processors without the instruction use the tables
// alone.
bool HasCarrylessMultiply()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

// Before this is set (code run during static initialisation) the tables
// serve, with the same results.
const bool sHasCarrylessMultiply = HasCarrylessMultiply();

#define JX_CRC32_BLOCKS __attribute__((target("pclmul,sse4.1")))

// x^n modulo the polynomial, bit-reflected into the top half of a 64-bit
// lane: a 32-bit factor there puts the product in the lane above.
constexpr u64 ReflectedPower(u32 n)
{
    u64 r = 1;
    for (u32 i = 0; i < n; ++i)
    {
        r <<= 1;
        if ((r >> 32) != 0)
        {
            r ^= 0x104C11DB7ull;
        }
    }
    u64 reflected = 0;
    for (u32 i = 0; i < 32; ++i)
    {
        reflected |= ((r >> i) & 1) << (63 - i);
    }
    return reflected;
}

// x^96 / P without its x^64 term, bit-reflected: the reciprocal that gives
// the quotient of eight bytes in one multiplication.
constexpr u64 ReflectedReciprocal()
{
    u64 window = u64(1) << 32; // the dividend's leading 33 coefficients
    u64 quotient = 0;
    for (int d = 64; d >= 0; --d)
    {
        if ((window >> 32) != 0)
        {
            quotient |= d < 64 ? u64(1) << d : 0;
            window ^= 0x104C11DB7ull;
        }
        window <<= 1;
    }
    u64 reflected = 0;
    for (u32 i = 0; i < 64; ++i)
    {
        reflected |= ((quotient >> i) & 1) << (63 - i);
    }
    return reflected;
}

struct SFoldConstants
{
    __m128i m_Fold;    // x^(128+32) and x^(128-32), for one block
    __m128i m_To64;    // x^63 and x^95, for 128 bits to 64
    __m128i m_Second;  // the second 32-bit quarter
    __m128i m_Barrett; // the reciprocal and the polynomial below x^32
};

JX_CRC32_BLOCKS inline SFoldConstants FoldConstants()
{
    return {_mm_set_epi64x(0x00CCAA009Ell, 0x01751997D0ll),
            _mm_set_epi64x(s64(ReflectedPower(95)), s64(ReflectedPower(63))),
            _mm_set_epi64x(0, s64(0xFFFFFFFF00000000ull)),
            _mm_set_epi64x(s64(u64(0xEDB88320u) << 32), s64(ReflectedReciprocal()))};
}

JX_CRC32_BLOCKS inline __m128i Load128(const u8* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The remainder carried sixteen bytes further.
JX_CRC32_BLOCKS inline __m128i FoldBlock(__m128i x, const SFoldConstants& k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k.m_Fold, 0x00), _mm_clmulepi64_si128(x, k.m_Fold, 0x11));
}

// Byte shuffles: from +n the bytes move up by 16 - n (the lower ones are
// cleared); from +16 + n they move down by n and the top n bytes are cleared
// (their high bits set, which also selects them in a blend).
alignas(16) const u8 kShuffle[48] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                     0x80, 0x80, 0x80, 0x80, 0,    1,    2,    3,    4,    5,    6,    7,
                                     8,    9,    10,   11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80,
                                     0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// n (1 to 15) more bytes, the last sixteen bytes of the data ending with
// them being 'last': the remainder's first n bytes, moved to the top of a
// block (leading zeros add nothing), are folded over the sixteen bytes that
// now end the data.
JX_CRC32_BLOCKS inline __m128i FoldPartial(__m128i x, __m128i last, u32 n, const SFoldConstants& k)
{
    const __m128i up = Load128(kShuffle + n);
    const __m128i down = Load128(kShuffle + 16 + n);
    const __m128i ending = _mm_blendv_epi8(_mm_shuffle_epi8(x, down), last, down);
    return _mm_xor_si128(FoldBlock(_mm_shuffle_epi8(x, up), k), ending);
}

// Eight bytes with the CRC of the remainder's sixteen: its first two 32-bit
// quarters, times x^95 and x^63 (a product carries one more power of x),
// moved onto its last eight bytes. Two independent multiplications.
JX_CRC32_BLOCKS inline __m128i FoldTo64(__m128i x, const SFoldConstants& k)
{
    const __m128i first = _mm_slli_epi64(x, 32);
    const __m128i second = _mm_and_si128(x, k.m_Second);
    const __m128i moved =
        _mm_xor_si128(_mm_clmulepi64_si128(first, k.m_To64, 0x10), _mm_clmulepi64_si128(second, k.m_To64, 0x00));
    return _mm_xor_si128(x, moved);
}

// Register form, from zero, of the eight bytes in the upper lane of z, by
// Barrett reduction: the quotient by the polynomial is z plus the top of z
// times the reciprocal, the CRC the low 32 coefficients of the quotient
// times the polynomial. A product carries one more power of x, which the
// shifts take out.
JX_CRC32_BLOCKS inline u32 Reduce64(__m128i z, const SFoldConstants& k)
{
    const __m128i top = _mm_clmulepi64_si128(z, k.m_Barrett, 0x01);
    const __m128i quotient = _mm_xor_si128(_mm_slli_epi64(top, 1), _mm_srli_si128(z, 8));
    return u32(u64(_mm_extract_epi64(_mm_clmulepi64_si128(quotient, k.m_Barrett, 0x10), 1)) >> 31);
}

JX_CRC32_BLOCKS inline __m128i UnfoldedBlock(__m128i x)
{
    return x;
}

// The ASCII capitals of a block to lower case; bytes above 127 compare as
// negative and stay as they are.
JX_CRC32_BLOCKS inline __m128i FoldAsciiBlock(__m128i x)
{
    const __m128i capital =
        _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('A' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), x));
    return _mm_or_si128(x, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
}

// The remainder x of everything before p, carried over length more bytes.
template <__m128i (*Fold)(__m128i)>
JX_CRC32_BLOCKS inline u32 FinishBlocks(__m128i x, const u8* p, uptr length, const SFoldConstants& k)
{
    for (; length >= 16; p += 16, length -= 16)
    {
        x = _mm_xor_si128(FoldBlock(x, k), Fold(Load128(p)));
    }
    if (length != 0)
    {
        x = FoldPartial(x, Fold(Load128(p + length - 16)), u32(length), k);
    }
    return Reduce64(FoldTo64(x, k), k);
}

// Register form over length (at least 16) bytes.
JX_CRC32_BLOCKS u32 FoldBuffer(u32 r, const u8* p, uptr length)
{
    const SFoldConstants k = FoldConstants();
    const __m128i x = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(r)));
    return FinishBlocks<UnfoldedBlock>(x, p + 16, length - 16, k);
}

// The rest of a text running on into the next page, measured first; kept
// out of line, off the common path.
template <__m128i (*Fold)(__m128i)> JX_CRC32_BLOCKS __attribute__((noinline)) u32 FinishText(__m128i x, const u8* p)
{
    return FinishBlocks<Fold>(x, p, std::strlen(reinterpret_cast<const char*>(p)), FoldConstants());
}

// Register form, started at all ones, of the first n (0 to 15) bytes of x,
// from the tables alone.
JX_CRC32_BLOCKS inline u32 FoldShort(__m128i x, u32 n)
{
    const u64 first = u64(_mm_cvtsi128_si64(x));
    if (n < 8)
    {
        return StepTail(0xFFFFFFFFu, first, n);
    }
    return EightThenTail(first ^ 0xFFFFFFFFu, u64(_mm_extract_epi64(x, 1)), n - 8);
}

// Register form, started at all ones, over a zero-terminated text whose
// first block lies in its page (p not past lastInPage, the last start of a
// block there). Blocks are tested for the terminator as they are read, and
// read only while they stay in that page; the block ending at the
// terminator brings in the last bytes.
template <__m128i (*Fold)(__m128i)>
JX_CRC32_BLOCKS inline __attribute__((always_inline)) u32 FoldString(const u8* p, const u8* lastInPage)
{
    const SFoldConstants k = FoldConstants();
    const __m128i zero = _mm_setzero_si128();
    __m128i block = Load128(p);
    u32 zeros = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
    if (zeros != 0)
    {
        return FoldShort(Fold(block), u32(__builtin_ctz(zeros)));
    }
    __m128i x = _mm_xor_si128(Fold(block), _mm_cvtsi32_si128(-1));
    for (p += 16;; p += 16)
    {
        if (p > lastInPage)
        {
            return FinishText<Fold>(x, p);
        }
        block = Load128(p);
        zeros = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
        if (zeros != 0)
        {
            // Eight or more last bytes are folded in; fewer take the
            // tables after the reduction, cheaper than a fold.
            const u32 n = u32(__builtin_ctz(zeros));
            if (n >= 8)
            {
                return Reduce64(FoldTo64(FoldPartial(x, Fold(Load128(p + n - 16)), n, k), k), k);
            }
            const u32 r = Reduce64(FoldTo64(x, k), k);
            return n != 0 ? StepTail(r, u64(_mm_cvtsi128_si64(Fold(block))), n) : r;
        }
        x = _mm_xor_si128(FoldBlock(x, k), Fold(block));
    }
}

[[maybe_unused]] inline bool HasBlocks()
{
    return sHasCarrylessMultiply;
}

// The last start of a sixteen-byte block within the page holding p.
inline const u8* LastBlockInPage(const u8* p)
{
    return p + (kPageSize - (uptr(p) & (kPageSize - 1))) - 16;
}

// The CRC of a text, by blocks unless its first block runs into the next
// page.
[[maybe_unused]] JX_CRC32_BLOCKS inline u32 PlainStringByBlocks(const u8* p)
{
    const u8* last = LastBlockInPage(p);
    return p <= last ? ~FoldString<UnfoldedBlock>(p, last) : ~RunString<Unfolded>(0xFFFFFFFFu, p);
}

[[maybe_unused]] JX_CRC32_BLOCKS inline u32 NoCaseStringByBlocks(const u8* p)
{
    const u8* last = LastBlockInPage(p);
    return p <= last ? ~FoldString<FoldAsciiBlock>(p, last) : ~RunString<FoldAscii8>(0xFFFFFFFFu, p);
}

inline u32 RunBlocks(u32 r, const u8* p, uptr length)
{
    if (length < 16 || !sHasCarrylessMultiply)
    {
        return RunBytes<Unfolded>(r, p, length);
    }
    return FoldBuffer(r, p, length);
}
#else
[[maybe_unused]] inline bool HasBlocks()
{
    return false;
}

[[maybe_unused]] inline u32 PlainStringByBlocks(const u8*)
{
    return 0;
}

[[maybe_unused]] inline u32 NoCaseStringByBlocks(const u8*)
{
    return 0;
}

inline u32 RunBlocks(u32 r, const u8* p, uptr length)
{
    return RunBytes<Unfolded>(r, p, length);
}
#endif

// Zero-terminated texts are hashed a word at a time without measuring them
// first. A word read may run past the terminator, but never past the end of
// the 4 KB page holding its first byte, so it cannot touch an unmapped page;
// near a page end the bytes are taken one by one. The sanitizers track bytes,
// not pages, so their builds measure the text first instead.
#if JX_SANITIZED
#define JX_CRC32_MEASURE_FIRST 1
#endif

// High bit set in each byte of x that is zero, and (harmlessly) in bytes above
// the first zero one.
[[maybe_unused]] inline u64 ZeroBytes(u64 x)
{
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

[[maybe_unused]] inline u32 FirstZeroByte(u64 zeros)
{
    return u32(__builtin_ctzll(zeros)) / 8;
}

// Out of line: the callers' common path then needs no saved registers.
template <u64 (*Fold)(u64)> __attribute__((noinline)) u32 RunString(u32 r, const u8* p)
{
#ifdef JX_CRC32_MEASURE_FIRST
    constexpr bool kPlain = Fold == Unfolded;
    const uptr length = std::strlen(reinterpret_cast<const char*>(p));
    return kPlain ? RunBlocks(r, p, length) : RunBytes<Fold>(r, p, length);
#else
    for (;;)
    {
        const uptr room = kPageSize - (uptr(p) & (kPageSize - 1));
        if (room >= 16)
        {
            const u64 first = Load64(p);
            const u64 second = Load64(p + 8);
            const u64 zerosFirst = ZeroBytes(first);
            if (zerosFirst != 0)
            {
                const u32 n = FirstZeroByte(zerosFirst);
                return n != 0 ? StepTail(r, Fold(first), n) : r;
            }
            const u64 zerosSecond = ZeroBytes(second);
            if (zerosSecond != 0)
            {
                r = Step8(r, Fold(first));
                const u32 n = FirstZeroByte(zerosSecond);
                return n != 0 ? StepTail(r, Fold(second), n) : r;
            }
            r = Step16(r, Fold(first), Fold(second));
            p += 16;
            continue;
        }
        if (room >= 8)
        {
            const u64 word = Load64(p);
            const u64 zeros = ZeroBytes(word);
            if (zeros != 0)
            {
                const u32 n = FirstZeroByte(zeros);
                return n != 0 ? StepTail(r, Fold(word), n) : r;
            }
            r = Step8(r, Fold(word));
            p += 8;
            continue;
        }
        for (const u8* end = p + room; p != end; ++p)
        {
            if (*p == 0)
            {
                return r;
            }
            r = StepTail(r, Fold(*p), 1);
        }
    }
#endif
}

} // namespace

u32 KCRC32Update(u32 crc, const void* bytes, u32 length)
{
    if (bytes == nullptr || length == 0)
    {
        return crc;
    }
    return ~RunBlocks(~crc, static_cast<const u8*>(bytes), length);
}

u32 KCRC32Buffer(const void* bytes, u32 length)
{
    if (bytes == nullptr || length == 0)
    {
        return 0;
    }
    return ~RunBlocks(0xFFFFFFFFu, static_cast<const u8*>(bytes), length);
}

// Every path gives 0 for an empty text.
u32 KCRC32String(const char* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    const u8* p = reinterpret_cast<const u8*>(text);
#ifndef JX_CRC32_MEASURE_FIRST
    if (HasBlocks())
    {
        return PlainStringByBlocks(p);
    }
#endif
    return ~RunString<Unfolded>(0xFFFFFFFFu, p);
}

u32 KCRC32StringNoCase(const char* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    const u8* p = reinterpret_cast<const u8*>(text);
#ifndef JX_CRC32_MEASURE_FIRST
    if (HasBlocks())
    {
        return NoCaseStringByBlocks(p);
    }
#endif
    return ~RunString<FoldAscii8>(0xFFFFFFFFu, p);
}
