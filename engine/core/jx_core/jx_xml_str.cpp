#include "jx_core/jx_xml_str.h"

#include "jx_core/jx_crc32.h"
#include "jx_core/jx_string_utf8.h"
#include "jx_core/jx_xml_value.h"

#include <cstring>

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <emmintrin.h>
#define JX_XML_NAME_CACHE 1
#endif

#ifdef JX_XML_NAME_CACHE
namespace
{
// Readers ask the same few attribute names over and over. Each thread keeps
// the hashes of recent short names, keyed by where the name lies and checked
// against its bytes: an entry answers only for a name of the same text, so a
// reused buffer is hashed again. A name and its terminator are read as one
// 16-byte block, which never runs past the name's 4 KB page (the sanitizers
// see such reads as overruns, so their builds always hash).
struct alignas(32) SNameCacheEntry
{
    __m128i m_Bytes; // the name, its terminator, then zeros
    u32 m_Hash;
};

constexpr u32 kNameCacheSize = 64;                       // the slot is the top 6 bits of a product
thread_local SNameCacheEntry tNameCache[kNameCacheSize]; // zero: the empty name, hash 0

alignas(16) const u8 kKeepBytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
} // namespace

u32 KXmlHashName(const char* name)
{
    const uptr at = reinterpret_cast<uptr>(name);
    if (name == nullptr || (at & 4095) > 4096 - 16)
    {
        return KCRC32String(name);
    }
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
    const u32 zeros = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
    if (zeros == 0)
    {
        return KCRC32String(name);
    }
    // The bytes up to the terminator; those after it are cleared.
    const u32 length = u32(__builtin_ctz(zeros));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepBytes + 16 - length));
    const __m128i bytes = _mm_and_si128(block, keep);
    // Names given as literals may lie a byte or two apart: the slot comes from
    // every bit of the address.
    SNameCacheEntry& entry = tNameCache[(u64(at) * 0x9E3779B97F4A7C15ull) >> 58];
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(entry.m_Bytes, bytes)) == 0xFFFF)
    {
        return entry.m_Hash;
    }
    const u32 hash = KCRC32String(name);
    entry.m_Bytes = bytes;
    entry.m_Hash = hash;
    return hash;
}
#else
u32 KXmlHashName(const char* name)
{
    return KCRC32String(name);
}
#endif

u32 KXmlHashName(const char* name, u32 length)
{
    return name ? KCRC32Buffer(name, length) : 0;
}

const char* KXmlStrData(const CKStrUTF8& text)
{
    return text.GetText();
}

u32 KXmlStrSize(const CKStrUTF8& text)
{
    return text.GetByteCount();
}

bool KXmlStrToLatin1(const CKStrUTF8& text, char* buffer, u32 bufferSize, char replacement)
{
    return KXmlUTF8ToLatin1(text.GetText(), text.GetByteCount(), buffer, bufferSize, replacement);
}

bool KXmlStrCopyUTF8(const CKStrUTF8& text, char* buffer, u32 bufferSize)
{
    // A name with an embedded zero is cut there, as a C text would be.
    const char* t = text.GetText();
    const u32 n = u32(strnlen(t, text.GetByteCount()));
    return KXmlCopyText(t, n, buffer, bufferSize);
}

void KXmlStrAssignLatin1(CKStrUTF8& text, const char* latin1)
{
    text.AssignLatin1(latin1 ? latin1 : "");
}

void KXmlStrAssignUTF8(CKStrUTF8& text, const char* utf8, u32 length)
{
    text.AssignUTF8(utf8 ? utf8 : "", utf8 ? length : 0);
}

void KXmlStrBorrowUTF8(CKStrUTF8& text, const char* utf8, u32 length)
{
    text.AttachSized(utf8 ? utf8 : "", utf8 ? length : 0);
}

void KXmlStrClear(CKStrUTF8& text)
{
    text.Clear();
}
