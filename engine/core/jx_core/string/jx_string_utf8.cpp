/*
 * Implements a UTF-8 text that either owns a heap block or borrows bytes kept alive elsewhere, and
 * carries its byte count and character count side by side. Incoming text is measured, copied aside
 * if it lies in the string's own block, given room by Reserve, written at m_Text, counted and
 * terminated last. Cutting the front just moves m_Text forward inside the block, and the
 * tokenising and left-trimming methods build on that. Methods that alter bytes first copy a
 * borrowed text, except the in-place splits, which put a terminator over the separator in writable
 * text. Positions are byte offsets, not character indexes.
 */
#include "jx_core/string/jx_string_utf8.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/string/jx_string_text_private.h"
#include "jx_core/string/jx_text_encoding.h"
#include "jx_core/string/jx_utf8.h"

#include <cstring>

namespace
{

// Step in which blocks grow when the string is not in exact-size mode.
constexpr u32 kRoundSize = 128;
// Largest text a string may hold: the capacity (text + terminator) must stay
// below 2^32 after rounding.
constexpr u32 kMaxBytes = 0xFFFFFF00u - 2 * kRoundSize;

inline bool IsContinuation(u8 b)
{
    // A continuation byte has 10 as its top two bits: 0xA9 & 0xC0 is 0x80, while the lead byte
    // 0xC3 gives 0xC0.
    return (b & 0xC0) == 0x80;
}

using JxStrText::HexValue;

// 0xFFFFFFFF as length means "measure up to the terminator". A null text counts as empty whatever
// length is passed, so callers need no null test of their own.
u32 LengthOr(const char* text, u32 length)
{
    if (text == nullptr)
    {
        return 0;
    }
    return length == 0xFFFFFFFFu ? u32(strlen(text)) : length;
}

// A scratch copy of bytes that would be overwritten while they are read.
class CScratchCopy
{
public:
    // The caller works out needed before it touches the destination, and the object must outlive
    // the last read through Or. With needed false, or n 0, nothing is allocated.
    CScratchCopy(const void* bytes, u32 n, bool needed) : m_Block(nullptr)
    {
        if (needed && n != 0)
        {
            m_Block = KMemory::Alloc(n, 16);
            if (m_Block == nullptr)
            {
                KMemory::OutOfMemory(n);
            }
            memcpy(m_Block, bytes, n);
        }
    }
    ~CScratchCopy() { KMemory::Free(m_Block); }
    CScratchCopy(const CScratchCopy&) = delete;
    CScratchCopy& operator=(const CScratchCopy&) = delete;
    // Answers the copy if one was made, else the original pointer, so the code that follows reads
    // from one source in both cases.
    template <class T> const T* Or(const T* original) const
    {
        return m_Block != nullptr ? static_cast<const T*>(m_Block) : original;
    }

private:
    void* m_Block;
};

// Sizes are summed wide and checked, so a huge input cannot wrap them round.
u32 CheckedSize(u64 n)
{
    if (n > kMaxBytes)
    {
        KMemory::OutOfMemory(uptr(n));
    }
    return u32(n);
}

// Must agree byte for byte with what EncodeLatin1 writes, since the result is the room reserved
// for it. Latin-1 stops at 0xFF, so two bytes are enough for the upper half.
u32 Latin1EncodedSize(const char* text, u32 length)
{
    u64 n = 0;
    for (u32 i = 0; i < length; ++i)
    {
        n += u8(text[i]) < 0x80 ? 1 : 2;
    }
    return CheckedSize(n);
}

// Writes no terminator and answers the position after the last byte. Example: 0xE9 gives 0xC0 | 3
// = 0xC3, then 0x80 | 0x29 = 0xA9.
char* EncodeLatin1(const char* text, u32 length, char* out)
{
    for (u32 i = 0; i < length; ++i)
    {
        u8 b = u8(text[i]);
        if (b < 0x80)
        {
            *out++ = char(b);
        }
        else
        {
            *out++ = char(0xC0 | (b >> 6));
            *out++ = char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Walks the units exactly as EncodeWide does, so the size matches what is written later. A
// surrogate pair such as D83D DE00 takes two units and counts as one character of four bytes.
void WideEncodedSize(const char16_t* text, u32 units, u32* bytes, u32* chars)
{
    u64 b = 0;
    u32 c = 0;
    u32 pos = 0;
    while (pos < units)
    {
        u32 taken;
        u32 cp = KUTF16Decode(text + pos, units - pos, &taken);
        b += KUTF8EncodedSize(cp);
        ++c;
        pos += taken;
    }
    *bytes = CheckedSize(b);
    *chars = c;
}

char* EncodeWide(const char16_t* text, u32 units, char* out)
{
    u32 pos = 0;
    while (pos < units)
    {
        u32 taken;
        u32 cp = KUTF16Decode(text + pos, units - pos, &taken);
        out += KUTF8Encode(cp, out);
        pos += taken;
    }
    return out;
}

// Compares by subtraction, because a + b could already have wrapped in 32 bits before it was
// tested.
u32 CheckedSum(u32 a, u32 b)
{
    if (b > kMaxBytes || a > kMaxBytes - b)
    {
        KMemory::OutOfMemory(uptr(a) + b);
    }
    return a + b;
}

} // namespace

// ---------------------------------------------------------------- lifetime

CKStrUTF8::CKStrUTF8()
    : m_Buffer(nullptr), m_Capacity(0), m_Text(nullptr), m_ByteCount(0), m_CharCount(0), m_ExactSize(true),
      m_Owned(true), m_ReadOnly(false)
{
}

// The bytes are taken as Latin-1, not UTF-8. Passing the UTF-8 bytes C3 A9 would encode each again
// and store C3 83 C2 A9, two characters instead of one.
CKStrUTF8::CKStrUTF8(const char* latin1) : CKStrUTF8()
{
    AssignLatin1(latin1);
}

// The copy holds its own bytes even when other only borrows its text. It starts in exact-size
// mode, whatever mode other is in.
CKStrUTF8::CKStrUTF8(const CKStrUTF8& other) : CKStrUTF8()
{
    SetBytes(other.m_Text, other.m_ByteCount, other.m_CharCount);
}

// Takes over the block, the text position and the sizing mode without copying, so pointers into
// the text stay valid. A borrowed text stays borrowed.
CKStrUTF8::CKStrUTF8(CKStrUTF8&& other) noexcept
    : m_Buffer(other.m_Buffer), m_Capacity(other.m_Capacity), m_Text(other.m_Text), m_ByteCount(other.m_ByteCount),
      m_CharCount(other.m_CharCount), m_ExactSize(other.m_ExactSize), m_Owned(other.m_Owned),
      m_ReadOnly(other.m_ReadOnly)
{
    // The source must let go of the block, or both destructors would free it.
    other.m_Buffer = nullptr;
    other.m_Capacity = 0;
    other.m_Text = nullptr;
    other.m_ByteCount = 0;
    other.m_CharCount = 0;
    other.m_ExactSize = true;
    other.m_Owned = true;
    other.m_ReadOnly = false;
}

CKStrUTF8& CKStrUTF8::operator=(const CKStrUTF8& other)
{
    Assign(other);
    return *this;
}

CKStrUTF8& CKStrUTF8::operator=(CKStrUTF8&& other) noexcept
{
    // Without this test a self-move would free the block and then take over the emptied fields.
    if (this != &other)
    {
        ReleaseStorage();
        m_Buffer = other.m_Buffer;
        m_Capacity = other.m_Capacity;
        m_Text = other.m_Text;
        m_ByteCount = other.m_ByteCount;
        m_CharCount = other.m_CharCount;
        m_ExactSize = other.m_ExactSize;
        m_Owned = other.m_Owned;
        m_ReadOnly = other.m_ReadOnly;
        other.m_Buffer = nullptr;
        other.m_Capacity = 0;
        other.m_Text = nullptr;
        other.m_ByteCount = 0;
        other.m_CharCount = 0;
        other.m_ExactSize = true;
        other.m_Owned = true;
        other.m_ReadOnly = false;
    }
    return *this;
}

CKStrUTF8::~CKStrUTF8()
{
    ReleaseStorage();
}

// ---------------------------------------------------------------- storage

void CKStrUTF8::ReleaseStorage()
{
    // The block goes back to the allocator it came from, which need not be the current one.
    // m_Buffer is freed rather than m_Text, which may point into the middle of the block.
    if (m_Owned && m_Buffer != nullptr)
    {
        KMemory::GetAllocatorOfPointer(m_Buffer)->Free(m_Buffer);
    }
    m_Buffer = nullptr;
    m_Capacity = 0;
    m_Text = nullptr;
    m_ByteCount = 0;
    m_CharCount = 0;
    m_Owned = true;
    m_ReadOnly = false;
}

// Tells whether writing to or reallocating our block could disturb the given bytes. A range that
// merely touches the block also counts, which costs no more than a needless copy. Borrowed memory
// is left out, because Reserve neither writes to it nor frees it.
bool CKStrUTF8::Overlaps(const char* bytes, u32 n) const
{
    if (!m_Owned || m_Buffer == nullptr || bytes == nullptr)
    {
        return false;
    }
    uptr b = uptr(bytes);
    uptr start = uptr(m_Buffer);
    return b + n >= start && b < start + m_Capacity;
}

// Makes room for n bytes plus a terminator and leaves an owned block behind. It changes neither
// count and writes no terminator, so callers set the counts and then call Terminate. With
// keepText, n must cover the present text as well; without it the old content is lost.
void CKStrUTF8::Reserve(u32 n, bool keepText)
{
    if (n > kMaxBytes)
    {
        KMemory::OutOfMemory(n);
    }
    // m_Capacity includes the terminator, so a block of 128 serves up to 127 bytes of text.
    if (m_Owned && m_Buffer != nullptr && m_Capacity - 1 >= n)
    {
        u32 offset = u32(m_Text - m_Buffer);
        if (!keepText)
        {
            m_Text = m_Buffer;
        }
        else if (offset + n + 1 > m_Capacity)
        {
            // The block is large enough, but not behind the part already cut off. With capacity
            // 128, 20 bytes of text at offset 100 and n = 40, 100 + 40 + 1 exceeds 128, so the
            // text slides to the start. This overwrites the cut-off bytes, where tokens split in
            // place may still point.
            memmove(m_Buffer, m_Text, m_ByteCount);
            m_Text = m_Buffer;
        }
        return;
    }
    u32 capacity;
    if (m_ExactSize)
    {
        capacity = n + 1;
    }
    else
    {
        // Rounds n + 1 up to a multiple of 128: n = 127 gives 128, n = 128 gives 256 and n = 255
        // still gives 256.
        capacity = n + 1 <= kRoundSize ? kRoundSize : (n / kRoundSize + 1) * kRoundSize;
    }
    if (m_Owned && m_Buffer != nullptr)
    {
        if (keepText && m_Text != m_Buffer)
        {
            // Has to happen before Realloc, because m_Text is set to the start of the new block
            // afterwards and a former offset would be forgotten.
            memmove(m_Buffer, m_Text, m_ByteCount);
        }
        void* block = KMemory::GetAllocatorOfPointer(m_Buffer)->Realloc(m_Buffer, capacity, 4);
        if (block == nullptr)
        {
            KMemory::OutOfMemory(capacity);
        }
        m_Buffer = static_cast<char*>(block);
    }
    else
    {
        void* block = KMemory::GetCurrentAllocator()->Alloc(capacity, 16);
        if (block == nullptr)
        {
            KMemory::OutOfMemory(capacity);
        }
        // The borrowed bytes are only read here. Their owner remains responsible for them after
        // the string has moved to its own block.
        if (keepText && m_ByteCount != 0)
        {
            memcpy(block, m_Text, m_ByteCount);
        }
        m_Buffer = static_cast<char*>(block);
        m_Owned = true;
        m_ReadOnly = false;
    }
    m_Text = m_Buffer;
    m_Capacity = capacity;
}

// Switches between blocks of exactly the needed size and blocks rounded up to kRoundSize, and
// resizes an owned block at once. Going exact with an empty text gives the block back altogether.
void CKStrUTF8::SetExactSize(bool exact)
{
    if (exact == m_ExactSize)
    {
        return;
    }
    m_ExactSize = exact;
    if (!m_Owned || m_Buffer == nullptr)
    {
        return;
    }
    u32 capacity;
    if (exact)
    {
        if (m_ByteCount == 0)
        {
            ReleaseStorage();
            return;
        }
        capacity = m_ByteCount + 1;
    }
    else
    {
        // Rounds the capacity, not the text length, so this direction never shrinks the block: 201
        // bytes become 256.
        u32 n = m_Capacity - 1;
        capacity = n + 1 <= kRoundSize ? kRoundSize : (n / kRoundSize + 1) * kRoundSize;
    }
    if (capacity == m_Capacity)
    {
        return;
    }
    // The text goes to the front before Realloc, since a shrinking block loses its tail and the
    // text might be lying there.
    if (m_Text != m_Buffer)
    {
        memmove(m_Buffer, m_Text, m_ByteCount + 1);
    }
    void* block = KMemory::GetAllocatorOfPointer(m_Buffer)->Realloc(m_Buffer, capacity, 4);
    if (block == nullptr)
    {
        KMemory::OutOfMemory(capacity);
    }
    m_Buffer = static_cast<char*>(block);
    m_Text = m_Buffer;
    m_Capacity = capacity;
    Terminate();
}

// Decodes the character at byteOffset and moves the offset past it. The answer 0 does not prove
// the end was reached, so loops must test the offset against m_ByteCount.
u32 CKStrUTF8::DecodeNext(u32& byteOffset) const
{
    if (byteOffset >= m_ByteCount)
    {
        return 0;
    }
    u32 length;
    u32 cp = KUTF8Decode(m_Text + byteOffset, &length, m_ByteCount - byteOffset);
    // A zero byte inside the text answers 0 like the end, but still advances.
    byteOffset += length != 0 ? length : 1;
    return cp;
}

// Keeps an owned block for reuse and rewinds m_Text to its start, which recovers the room lost to
// cut heads. A borrowed text is simply let go.
void CKStrUTF8::Clear()
{
    if (m_Owned && m_Buffer != nullptr)
    {
        m_Text = m_Buffer;
        m_ByteCount = 0;
        m_CharCount = 0;
        Terminate();
    }
    else
    {
        ReleaseStorage();
    }
}

void CKStrUTF8::Free()
{
    ReleaseStorage();
}

// Drops the present text and makes room for n bytes, so that later additions up to that size need
// no new block.
void CKStrUTF8::Allocate(u32 n)
{
    Reserve(n, false);
    m_ByteCount = 0;
    m_CharCount = 0;
    Terminate();
}

// Must run before bytes are changed in place, because borrowed memory belongs to someone else even
// when it is writable. It can change m_Text, so pointers taken earlier must not be used
// afterwards, while offsets stay good.
void CKStrUTF8::MakeOwned()
{
    if (m_Owned)
    {
        return;
    }
    if (m_ByteCount == 0)
    {
        ReleaseStorage();
        return;
    }
    // Not owned: the text lies outside any block of ours.
    Reserve(m_ByteCount, true);
    Terminate();
}

// The character count is taken from the caller unchecked and must match the bytes. The source may
// lie inside this string, as when a text is set to a part of itself.
void CKStrUTF8::SetBytes(const char* bytes, u32 n, u32 chars)
{
    if (n == 0)
    {
        Clear();
        return;
    }
    CScratchCopy scratch(bytes, n, Overlaps(bytes, n));
    const char* source = scratch.Or(bytes);
    Reserve(n, false);
    memcpy(m_Text, source, n);
    m_ByteCount = n;
    m_CharCount = chars;
    Terminate();
}

void CKStrUTF8::AppendBytes(const char* bytes, u32 n, u32 chars)
{
    if (n == 0)
    {
        return;
    }
    // Reserve may slide or reallocate the block, which would pull the source away when a string is
    // appended to itself.
    CScratchCopy scratch(bytes, n, Overlaps(bytes, n));
    const char* source = scratch.Or(bytes);
    // Noted before the bytes are joined. Example: a text ending in a lone C3 gets A9 appended; the
    // two pieces count one character each, yet together they make a single one.
    bool joinsSequence = m_ByteCount != 0 && IsContinuation(u8(source[0]));
    Reserve(CheckedSum(m_ByteCount, n), true);
    memcpy(m_Text + m_ByteCount, source, n);
    m_ByteCount += n;
    m_CharCount += chars;
    if (joinsSequence)
    {
        // Continuation bytes may complete a sequence cut at the end of the
        // text, merging characters counted apart: count again.
        m_CharCount = KUTF8CountChars(m_Text, m_ByteCount);
    }
    Terminate();
}

void CKStrUTF8::SetBorrowed(char* text, u32 byteCount, bool readOnly)
{
    SetBorrowed(text, byteCount, text != nullptr ? KUTF8CountChars(text, byteCount) : 0, readOnly);
}

// Nothing is copied, so the memory must outlive this string and every token that borrows from it.
// charCount is taken as given. A null or empty text leaves the string owned and empty, so a
// borrowed text always starts out with at least one byte.
void CKStrUTF8::SetBorrowed(char* text, u32 byteCount, u32 charCount, bool readOnly)
{
    if (text == nullptr || byteCount == 0)
    {
        ReleaseStorage();
        return;
    }
    if (Overlaps(text, byteCount))
    {
        // Borrowing from our own block would leave the text dangling once the
        // block is freed: keep a copy instead.
        SetBytes(text, byteCount, charCount);
        return;
    }
    ReleaseStorage();
    m_Text = text;
    m_ByteCount = byteCount;
    m_CharCount = charCount;
    m_Owned = false;
    m_ReadOnly = readOnly;
}

// ---------------------------------------------------------------- assignment

void CKStrUTF8::Assign(const CKStrUTF8& other)
{
    if (this != &other)
    {
        SetBytes(other.m_Text, other.m_ByteCount, other.m_CharCount);
    }
}

// Encoding can double the length, so reading and writing the same block would overtake the unread
// bytes; hence the scratch copy. The character count is simply the input length, since each
// Latin-1 byte is one character.
void CKStrUTF8::AssignLatin1(const char* text, u32 length)
{
    length = LengthOr(text, length);
    if (length == 0)
    {
        Clear();
        return;
    }
    CScratchCopy scratch(text, length, Overlaps(text, length));
    const char* source = scratch.Or(text);
    u32 n = Latin1EncodedSize(source, length);
    Reserve(n, false);
    EncodeLatin1(source, length, m_Text);
    m_ByteCount = n;
    m_CharCount = length;
    Terminate();
}

// The bytes are stored as they come, malformed sequences included. Code further down therefore has
// to cope with stray continuation bytes.
void CKStrUTF8::AssignUTF8(const char* text, u32 length)
{
    length = LengthOr(text, length);
    SetBytes(text, length, KUTF8CountChars(text, length));
}

// Two passes over the same source: the first measures, the second encodes into the reserved room.
// units counts 16-bit units, with 0xFFFFFFFF meaning "up to the terminator".
void CKStrUTF8::AssignWide(const char16_t* text, u32 units)
{
    if (units == 0xFFFFFFFFu)
    {
        units = KUTF16Length(text);
    }
    if (text == nullptr || units == 0)
    {
        Clear();
        return;
    }
    u32 unitBytes = units > 0x7FFFFFFFu ? 0xFFFFFFFFu : units * 2;
    CScratchCopy scratch(text, unitBytes, Overlaps(reinterpret_cast<const char*>(text), unitBytes));
    const char16_t* source = scratch.Or(text);
    u32 bytes, chars;
    WideEncodedSize(source, units, &bytes, &chars);
    Reserve(bytes, false);
    EncodeWide(source, units, m_Text);
    m_ByteCount = bytes;
    m_CharCount = chars;
    Terminate();
}

// Borrows writable text. An in-place split may later write terminators into it.
void CKStrUTF8::Attach(char* text)
{
    SetBorrowed(text, text != nullptr ? u32(strlen(text)) : 0, false);
}

// The const is cast away only for storage. The read-only mark makes in-place splits hand out
// copies instead of writing into this text.
void CKStrUTF8::Attach(const char* text)
{
    SetBorrowed(const_cast<char*>(text), text != nullptr ? u32(strlen(text)) : 0, true);
}

void CKStrUTF8::AttachSized(char* text, u32 byteCount)
{
    SetBorrowed(text, byteCount, false);
}

void CKStrUTF8::AttachSized(const char* text, u32 byteCount)
{
    SetBorrowed(const_cast<char*>(text), byteCount, true);
}

void CKStrUTF8::AttachSized(const char* text, u32 byteCount, u32 charCount)
{
    SetBorrowed(const_cast<char*>(text), byteCount, charCount, true);
}

// ---------------------------------------------------------------- appending

void CKStrUTF8::Append(const CKStrUTF8& other)
{
    AppendBytes(other.m_Text, other.m_ByteCount, other.m_CharCount);
}

// No recount is needed as in AppendBytes: encoded Latin-1 never begins with a continuation byte,
// so it cannot complete a sequence left open at the end.
void CKStrUTF8::AppendLatin1(const char* text, u32 length)
{
    length = LengthOr(text, length);
    if (length == 0)
    {
        return;
    }
    CScratchCopy scratch(text, length, Overlaps(text, length));
    const char* source = scratch.Or(text);
    u32 n = Latin1EncodedSize(source, length);
    Reserve(CheckedSum(m_ByteCount, n), true);
    EncodeLatin1(source, length, m_Text + m_ByteCount);
    m_ByteCount += n;
    m_CharCount += length;
    Terminate();
}

void CKStrUTF8::AppendUTF8(const char* text, u32 length)
{
    length = LengthOr(text, length);
    AppendBytes(text, length, KUTF8CountChars(text, length));
}

// Code point 0 appends nothing. With n = 0 AppendBytes returns before it looks at seq, which is
// unset in that case, and the count of 1 is ignored.
void CKStrUTF8::AppendChar(u32 codePoint)
{
    char seq[KUTF8_MAX_SEQUENCE];
    u32 n = codePoint != 0 ? KUTF8Encode(codePoint, seq) : 0;
    AppendBytes(seq, n, 1);
}

void CKStrUTF8::AppendWide(const char16_t* text, u32 units)
{
    if (units == 0xFFFFFFFFu)
    {
        units = KUTF16Length(text);
    }
    if (text == nullptr || units == 0)
    {
        return;
    }
    u32 unitBytes = units > 0x7FFFFFFFu ? 0xFFFFFFFFu : units * 2;
    CScratchCopy scratch(text, unitBytes, Overlaps(reinterpret_cast<const char*>(text), unitBytes));
    const char16_t* source = scratch.Or(text);
    u32 bytes, chars;
    WideEncodedSize(source, units, &bytes, &chars);
    Reserve(CheckedSum(m_ByteCount, bytes), true);
    EncodeWide(source, units, m_Text + m_ByteCount);
    m_ByteCount += bytes;
    m_CharCount += chars;
    Terminate();
}

// ---------------------------------------------------------------- numbers

void CKStrUTF8::SetInteger(s32 value)
{
    char text[64];
    u32 n = KStrFormat64(text, "%d", value);
    SetBytes(text, n, n);
}

void CKStrUTF8::AppendInteger(s32 value)
{
    char text[64];
    u32 n = KStrFormat64(text, "%d", value);
    AppendBytes(text, n, n);
}

using JxStrText::FormatFloat;

// The formatted text is plain ASCII, so its length serves as both byte count and character count.
void CKStrUTF8::SetFloat(f32 value, s32 decimals)
{
    char text[128];
    u32 n = FormatFloat(text, value, decimals);
    SetBytes(text, n, n);
}

void CKStrUTF8::AppendFloat(f32 value, s32 decimals)
{
    char text[128];
    u32 n = FormatFloat(text, value, decimals);
    AppendBytes(text, n, n);
}

// Accepts "-12" but not "+12", "-" or an empty text. The range is not looked at: "99999999999" is
// an integer here, and ReadInteger saturates it.
bool CKStrUTF8::IsInteger() const
{
    return JxStrText::IsNumberText(m_Text, m_ByteCount, false);
}

bool CKStrUTF8::IsFloat() const
{
    return JxStrText::IsNumberText(m_Text, m_ByteCount, true);
}

bool CKStrUTF8::IsHex() const
{
    return JxStrText::IsHexText(m_Text, m_ByteCount);
}

s32 CKStrUTF8::ReadInteger() const
{
    s32 value;
    ReadInteger(&value);
    return value;
}

// Writes 0 and answers false when the text is not an integer, so the overload without an argument
// gives 0 for such a text.
bool CKStrUTF8::ReadInteger(s32* value) const
{
    *value = 0;
    if (!IsInteger())
    {
        return false;
    }
    // Digits only, so a bounded copy keeps a borrowed sized text safe.
    // Leading zeros carry no value and are left out of it.
    bool negative = m_Text[0] == '-';
    u32 first = negative ? 1 : 0;
    // The last digit is always left standing, so "-000" becomes "-0" and reads as 0 rather than as
    // a bare sign.
    while (first + 1 < m_ByteCount && m_Text[first] == '0')
    {
        ++first;
    }
    char text[64];
    u32 digits = m_ByteCount - first;
    // Up to 62 digits pass, which with a sign and the terminator fill the 64 bytes exactly.
    if (digits + 1 < sizeof(text))
    {
        u32 n = 0;
        if (negative)
        {
            text[n++] = '-';
        }
        memcpy(text + n, m_Text + first, digits);
        text[n + digits] = 0;
        *value = KStrToS32(text);
    }
    else
    {
        // More digits than any 32-bit value has: saturate.
        *value = m_Text[0] == '-' ? s32(-2147483647 - 1) : s32(2147483647);
    }
    return true;
}

f32 CKStrUTF8::ReadFloat()
{
    f32 value;
    ReadFloat(&value);
    return value;
}

// Not const: a decimal comma is replaced in the string itself, so "1,5" reads as 1.5 and the text
// is "1.5" afterwards. A borrowed text is copied first, and only when it holds a comma.
bool CKStrUTF8::ReadFloat(f32* value)
{
    *value = 0.0f;
    if (!IsFloat())
    {
        return false;
    }
    if (memchr(m_Text, ',', m_ByteCount) != nullptr)
    {
        MakeOwned();
        for (u32 i = 0; i < m_ByteCount; ++i)
        {
            if (m_Text[i] == ',')
            {
                m_Text[i] = '.';
            }
        }
    }
    // Parse a terminated copy: a borrowed sized text need not be terminated.
    *value = f32(JxStrText::ParseFloatCopy(m_Text, m_ByteCount));
    return true;
}

u32 CKStrUTF8::ReadHex() const
{
    u32 value;
    ReadHex(&value);
    return value;
}

bool CKStrUTF8::ReadHex(u32* value) const
{
    *value = 0;
    if (!IsHex())
    {
        return false;
    }
    u32 v = 0;
    for (u32 i = 0; i < m_ByteCount; ++i)
    {
        // IsHex allows at most eight digits, so no bits are shifted out. "1F" goes from 1 to (1 <<
        // 4) | 15 = 31.
        v = (v << 4) | u32(HexValue(m_Text[i]));
    }
    *value = v;
    return true;
}

// ---------------------------------------------------------------- conversion out

bool CKStrUTF8::ToLatin1(char* buffer, u32 size, char replacement) const
{
    // All or nothing: a buffer too small for the whole text gets an empty string and the answer
    // false. Each character becomes one byte, so the character count plus a terminator is enough.
    if (buffer == nullptr || size < m_CharCount + 1)
    {
        if (buffer != nullptr && size > 0)
        {
            buffer[0] = 0;
        }
        return false;
    }
    u32 offset = 0;
    u32 out = 0;
    // Bounded by the buffer as well as by the count checked above.
    while (offset < m_ByteCount && out + 1 < size)
    {
        u32 cp = DecodeNext(offset);
        buffer[out++] = cp <= 0xFF ? char(cp) : replacement;
    }
    buffer[out] = 0;
    return true;
}

bool CKStrUTF8::ToWide(char16_t* buffer, u32 size) const
{
    // size counts 16-bit units, not bytes.
    if (buffer == nullptr || size < m_CharCount + 1)
    {
        if (buffer != nullptr && size > 0)
        {
            buffer[0] = 0;
        }
        return false;
    }
    u32 offset = 0;
    u32 out = 0;
    while (offset < m_ByteCount && out + 1 < size)
    {
        u32 cp = DecodeNext(offset);
        // Characters above 0xFFFF become '_' instead of a surrogate pair, which keeps to one unit
        // per character and so to the size tested above.
        buffer[out++] = cp <= 0xFFFF ? char16_t(cp) : char16_t('_');
    }
    buffer[out] = 0;
    return true;
}

// ---------------------------------------------------------------- comparison

bool CKStrUTF8::operator==(const CKStrUTF8& other) const
{
    // The test for 0 keeps null text pointers of empty strings away from memcmp.
    return m_ByteCount == other.m_ByteCount && (m_ByteCount == 0 || memcmp(m_Text, other.m_Text, m_ByteCount) == 0);
}

bool CKStrUTF8::IsEqual(const char* latin1) const
{
    if (latin1 == nullptr)
    {
        return m_ByteCount == 0;
    }
    // Pure 7-bit texts compare byte-wise; others as the code points they hold,
    // which is what comparing with their UTF-8 conversion answers.
    u32 pos = 0;
    for (const u8* p = reinterpret_cast<const u8*>(latin1); *p != 0; ++p)
    {
        char seq[2];
        u32 n = 1;
        if (*p < 0x80)
        {
            seq[0] = char(*p);
        }
        else
        {
            EncodeLatin1(reinterpret_cast<const char*>(p), 1, seq);
            n = 2;
        }
        // pos never passes m_ByteCount, so the subtraction cannot wrap, and the length test keeps
        // memcmp inside the text.
        if (m_ByteCount - pos < n || memcmp(m_Text + pos, seq, n) != 0)
        {
            return false;
        }
        pos += n;
    }
    return pos == m_ByteCount;
}

// Encodes one code point at a time into a small buffer and compares it with the stored bytes, so
// no converted copy of the whole text is needed. Null equals an empty string.
bool CKStrUTF8::IsEqualWide(const char16_t* text) const
{
    if (text == nullptr)
    {
        return m_ByteCount == 0;
    }
    u32 units = KUTF16Length(text);
    u32 pos = 0;
    u32 unit = 0;
    while (unit < units)
    {
        u32 taken;
        u32 cp = KUTF16Decode(text + unit, units - unit, &taken);
        unit += taken;
        char seq[KUTF8_MAX_SEQUENCE];
        u32 n = KUTF8Encode(cp, seq);
        if (m_ByteCount - pos < n || memcmp(m_Text + pos, seq, n) != 0)
        {
            return false;
        }
        pos += n;
    }
    return pos == m_ByteCount;
}

// ---------------------------------------------------------------- search

using JxStrText::FindBytes;

s32 CKStrUTF8::FindChar(u32 codePoint, u32 fromByte) const
{
    char seq[KUTF8_MAX_SEQUENCE];
    u32 n = KUTF8Encode(codePoint, seq);
    // A code point without an encoding would otherwise be an empty pattern, which FindBytes
    // reports as found at fromByte.
    if (n == 0)
    {
        return -1;
    }
    return FindBytes(m_Text, m_ByteCount, fromByte, seq, n, false);
}

bool CKStrUTF8::SetContains(u32 codePoint) const
{
    u32 offset = 0;
    while (offset < m_ByteCount)
    {
        u32 before = offset;
        u32 cp = DecodeNext(offset);
        // Code point 0 counts as a member only if the set really holds a zero byte at that place.
        if (cp == codePoint && (cp != 0 || m_Text[before] == 0))
        {
            return true;
        }
    }
    return false;
}

// Decodes whole characters, so a set with multi-byte characters works. The set is scanned anew for
// each character, so the cost grows with text length times set length.
s32 CKStrUTF8::FindFirstOf(const CKStrUTF8& set) const
{
    u32 offset = 0;
    while (offset < m_ByteCount)
    {
        u32 at = offset;
        u32 cp = DecodeNext(offset);
        if (set.SetContains(cp))
        {
            return s32(at);
        }
    }
    return -1;
}

// A null pattern is never found, while an empty one is found at fromByte as long as that lies
// within the text. Ignoring case folds ASCII letters only.
s32 CKStrUTF8::Find(const char* text, u32 fromByte, bool ignoreCase) const
{
    if (text == nullptr)
    {
        return -1;
    }
    return FindBytes(m_Text, m_ByteCount, fromByte, text, u32(strlen(text)), ignoreCase);
}

// Answers the offset of the marker's first '-', so "a-->b" gives 1 and the text after the comment
// starts 3 bytes further on.
s32 CKStrUTF8::FindCommentEnd(u32 fromByte) const
{
    return FindBytes(m_Text, m_ByteCount, fromByte, "-->", 3, false);
}

s32 CKStrUTF8::FindWhitespace() const
{
    // Looking at single bytes is enough: ASCII values do not occur inside multi-byte UTF-8
    // sequences.
    for (u32 i = 0; i < m_ByteCount; ++i)
    {
        char c = m_Text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            return s32(i);
        }
    }
    return -1;
}

// ---------------------------------------------------------------- case

void CKStrUTF8::ToLowerASCII()
{
    // The search comes first so that a text with nothing to change stays borrowed. The index is
    // still right after MakeOwned, which copies the text from its start, and the counts stay as
    // they are.
    u32 i = JxStrText::FirstCaseChange(m_Text, m_ByteCount, false);
    if (i < m_ByteCount)
    {
        MakeOwned();
        JxStrText::ChangeCaseASCII(m_Text + i, m_ByteCount - i, false);
    }
}

void CKStrUTF8::ToUpperASCII()
{
    u32 i = JxStrText::FirstCaseChange(m_Text, m_ByteCount, true);
    if (i < m_ByteCount)
    {
        MakeOwned();
        JxStrText::ChangeCaseASCII(m_Text + i, m_ByteCount - i, true);
    }
}

// ---------------------------------------------------------------- tokenising

void CKStrUTF8::CutHead(u32 n, u32 chars)
{
    // m_Buffer stays where it is, because it is needed to free the block. Nothing is written, so
    // tokens borrowing the cut bytes remain intact.
    m_Text += n;
    m_ByteCount -= n;
    // chars may be a wrapped difference: taking the lead byte off a three-byte character leaves
    // two stray characters, so 1 - 2 is passed in, and subtracting it from 1 gives the right 2.
    m_CharCount -= chars;
    if (m_ByteCount == 0 && !m_Owned)
    {
        // A borrowed sized text need not be terminated after its end.
        m_Text = nullptr;
        m_Owned = true;
        m_ReadOnly = false;
    }
}

// Common end of all splits: token receives the part before the separator and this string keeps the
// part behind it. Without a separator token gets everything, this string becomes empty and the
// answer is false. So "a,b" gives "a" with true, then "b" with false, and a loop must still handle
// that last token. Tokens split in place point into this text's memory and hold only until that
// memory is freed, moved or reused.
bool CKStrUTF8::SplitAtFound(s32 pos, u32 separatorLength, CKStrUTF8* token, bool inPlace)
{
    // A string cannot be both token and rest; the rest wins and the token is dropped.
    if (token == this)
    {
        token = nullptr;
    }
    if (pos < 0 || u32(pos) >= m_ByteCount || separatorLength > m_ByteCount - u32(pos))
    {
        if (token != nullptr)
        {
            if (inPlace && m_ByteCount != 0)
            {
                // The token inherits the read-only mark, so splitting it further does not write
                // into constant text either.
                token->SetBorrowed(m_Text, m_ByteCount, m_ReadOnly);
            }
            else
            {
                token->SetBytes(m_Text, m_ByteCount, m_CharCount);
            }
        }
        if (inPlace)
        {
            // The token may borrow these bytes: move past them, write nothing.
            CutHead(m_ByteCount, m_CharCount);
        }
        else
        {
            Clear();
        }
        return false;
    }
    u32 at = u32(pos);
    u32 cut = at + separatorLength;
    // Counted before the terminator is written below, as are the characters of the separator.
    u32 tokenChars = KUTF8CountChars(m_Text, at);
    // Cuts in front of lead bytes split no character, so the counts of the
    // pieces add up to the whole. A cut inside a sequence (a one-byte
    // separator equal to a continuation byte) makes new characters of the
    // pieces: the rest is counted again.
    u32 restChars = IsCharBoundary(at) && IsCharBoundary(cut)
                        ? m_CharCount - tokenChars - KUTF8CountChars(m_Text + at, separatorLength)
                        : KUTF8CountChars(m_Text + cut, m_ByteCount - cut);
    if (token != nullptr)
    {
        // A separator of length 0 offers no byte to overwrite: the terminator would destroy the
        // first byte of the rest. Read-only text cannot take one at all, so in both cases the
        // token is a copy.
        if (inPlace && !m_ReadOnly && separatorLength != 0)
        {
            // The separator's first byte becomes the token's terminator; the
            // separator's length was taken before it was overwritten.
            m_Text[at] = 0;
            if (at == 0)
            {
                // Keeps a block the token owns for later use, whereas borrowing zero bytes would
                // release it.
                token->Clear();
            }
            else
            {
                token->SetBorrowed(m_Text, at, false);
            }
        }
        else
        {
            token->SetBytes(m_Text, at, tokenChars);
        }
    }
    // Passing the difference makes the remaining count come out as restChars in both cases above.
    CutHead(cut, m_CharCount - restChars);
    return true;
}

// Byte length of the character at pos (at least 1).
static u32 CharLengthAt(const char* text, u32 length, u32 pos)
{
    u32 n;
    KUTF8Decode(text + pos, &n, length - pos);
    return n != 0 ? n : 1;
}

bool CKStrUTF8::SplitAtChar(u32 codePoint, CKStrUTF8* token)
{
    s32 pos = FindChar(codePoint);
    return SplitAtFound(pos, pos >= 0 ? CharLengthAt(m_Text, m_ByteCount, u32(pos)) : 0, token, false);
}

bool CKStrUTF8::SplitAtCharInPlace(u32 codePoint, CKStrUTF8* token)
{
    s32 pos = FindChar(codePoint);
    return SplitAtFound(pos, pos >= 0 ? CharLengthAt(m_Text, m_ByteCount, u32(pos)) : 0, token, true);
}

// Searches for a raw byte but removes the whole character that starts there. If the byte is the
// lead byte C3 of C3 A9, both bytes go.
bool CKStrUTF8::SplitAtByte(char separator, CKStrUTF8* token)
{
    const void* p = m_ByteCount != 0 ? memchr(m_Text, separator, m_ByteCount) : nullptr;
    s32 pos = p != nullptr ? s32(static_cast<const char*>(p) - m_Text) : -1;
    return SplitAtFound(pos, pos >= 0 ? CharLengthAt(m_Text, m_ByteCount, u32(pos)) : 0, token, false);
}

bool CKStrUTF8::SplitAtByteInPlace(char separator, CKStrUTF8* token)
{
    const void* p = m_ByteCount != 0 ? memchr(m_Text, separator, m_ByteCount) : nullptr;
    s32 pos = p != nullptr ? s32(static_cast<const char*>(p) - m_Text) : -1;
    return SplitAtFound(pos, pos >= 0 ? CharLengthAt(m_Text, m_ByteCount, u32(pos)) : 0, token, true);
}

bool CKStrUTF8::SplitAtAnyOf(const CKStrUTF8& set, CKStrUTF8* token)
{
    s32 pos = FindFirstOf(set);
    return SplitAtFound(pos, pos >= 0 ? CharLengthAt(m_Text, m_ByteCount, u32(pos)) : 0, token, false);
}

bool CKStrUTF8::SplitAtAnyOfInPlace(const CKStrUTF8& set, CKStrUTF8* token)
{
    s32 pos = FindFirstOf(set);
    return SplitAtFound(pos, pos >= 0 ? CharLengthAt(m_Text, m_ByteCount, u32(pos)) : 0, token, true);
}

bool CKStrUTF8::SplitAtWhitespace(CKStrUTF8* token)
{
    // The length 1 does no harm when nothing is found, since a negative position is tested first.
    // Each whitespace byte separates on its own: "a  b" with two spaces gives "a", an empty token
    // and "b".
    return SplitAtFound(FindWhitespace(), 1, token, false);
}

bool CKStrUTF8::SplitAtWhitespaceInPlace(CKStrUTF8* token)
{
    return SplitAtFound(FindWhitespace(), 1, token, true);
}

void CKStrUTF8::SkipSetRun(const CKStrUTF8& set)
{
    TrimLeft(set);
}

// Treats neighbouring separators as one: for "a,,b" the token is "a" and the rest "b". Separators
// at the very start still give one empty token, as they are skipped only after a split.
bool CKStrUTF8::SplitAtAnyOfRun(const CKStrUTF8& set, CKStrUTF8* token)
{
    if (!SplitAtAnyOf(set, token))
    {
        return false;
    }
    SkipSetRun(set);
    return true;
}

bool CKStrUTF8::SplitAtAnyOfRunInPlace(const CKStrUTF8& set, CKStrUTF8* token)
{
    if (!SplitAtAnyOfInPlace(set, token))
    {
        return false;
    }
    // Skipping only moves m_Text on, so the terminator and the token just handed out are not
    // disturbed.
    SkipSetRun(set);
    return true;
}

// The position is tested before the subtraction, which could wrap otherwise. Both edges of the
// separator must fall between characters.
bool CKStrUTF8::IsSplitPoint(u32 bytePosition, u32 separatorLength) const
{
    return bytePosition < m_ByteCount && separatorLength <= m_ByteCount - bytePosition &&
           IsCharBoundary(bytePosition) && IsCharBoundary(bytePosition + separatorLength);
}

// An unusable position acts like a separator that was not found: the token takes the whole text,
// this string is emptied and the answer is false. Callers who want to keep the text must check the
// position beforehand.
bool CKStrUTF8::SplitAt(u32 bytePosition, u32 separatorLength, CKStrUTF8* token)
{
    s32 pos = IsSplitPoint(bytePosition, separatorLength) ? s32(bytePosition) : -1;
    return SplitAtFound(pos, separatorLength, token, false);
}

bool CKStrUTF8::SplitAtInPlace(u32 bytePosition, u32 separatorLength, CKStrUTF8* token)
{
    s32 pos = IsSplitPoint(bytePosition, separatorLength) ? s32(bytePosition) : -1;
    return SplitAtFound(pos, separatorLength, token, true);
}

// ---------------------------------------------------------------- trimming

void CKStrUTF8::TrimLeft(const CKStrUTF8& set)
{
    while (m_ByteCount != 0)
    {
        u32 offset = 0;
        u32 cp = DecodeNext(offset);
        if (!set.SetContains(cp))
        {
            return;
        }
        CutHead(offset, 1);
    }
}

void CKStrUTF8::TrimLeftBytes(const char* set)
{
    if (set == nullptr || m_ByteCount == 0)
    {
        return;
    }
    u32 k = 0;
    // strchr also finds the set's own terminator, so without the test for 0 a zero byte in the
    // text would pass as a member.
    while (k < m_ByteCount && m_Text[k] != 0 && strchr(set, m_Text[k]) != nullptr)
    {
        ++k;
    }
    if (k == 0)
    {
        return;
    }
    // The set is matched byte by byte, so the run may end inside a sequence. The rest is then
    // counted afresh, and the difference makes CutHead arrive at that count.
    u32 chars =
        IsCharBoundary(k) ? KUTF8CountChars(m_Text, k) : m_CharCount - KUTF8CountChars(m_Text + k, m_ByteCount - k);
    CutHead(k, chars);
}

bool CKStrUTF8::RemoveLeadingByte(char c)
{
    if (m_ByteCount == 0 || m_Text[0] != c)
    {
        return false;
    }
    // A lead byte taken off its continuation bytes leaves them as characters
    // of their own.
    CutHead(1, IsCharBoundary(1) ? 1 : m_CharCount - KUTF8CountChars(m_Text + 1, m_ByteCount - 1));
    return true;
}

// Removes at most maxCount characters, not bytes, working backwards from the end.
void CKStrUTF8::TrimRight(const CKStrUTF8& set, u32 maxCount)
{
    u32 end = m_ByteCount;
    u32 removed = 0;
    while (end != 0 && removed < maxCount)
    {
        // Step back to the start of the last character.
        u32 start = end - 1;
        // Finds the lead byte by stepping over continuation bytes, but no further than the longest
        // sequence, so a long run of stray bytes is not walked through for every character.
        while (start > 0 && end - start < KUTF8_MAX_SEQUENCE && IsContinuation(u8(m_Text[start])))
        {
            --start;
        }
        u32 length;
        u32 cp = KUTF8Decode(m_Text + start, &length, end - start);
        // Example: in 61 A9 the step back lands on 61, which decodes to length 1 although two
        // bytes are spanned, so only A9 is taken as the last character.
        if (length != end - start)
        {
            // Not one whole character (a stray continuation byte): only the
            // last byte is a character of its own.
            start = end - 1;
            cp = KUTF8_REPLACEMENT_CHAR;
        }
        if (!set.SetContains(cp))
        {
            break;
        }
        end = start;
        ++removed;
    }
    if (removed == 0)
    {
        return;
    }
    if (end == 0)
    {
        Clear();
        return;
    }
    // Shortening the end needs a terminator, which must not go into memory that belongs to someone
    // else, so the kept part is copied.
    if (!m_Owned)
    {
        SetBytes(m_Text, end, m_CharCount - removed);
        return;
    }
    m_ByteCount = end;
    m_CharCount -= removed;
    Terminate();
}

// ---------------------------------------------------------------- truncation

bool CKStrUTF8::IsCharBoundary(u32 n) const
{
    // Every position from the end onwards counts as a boundary. Position 0 is tested like the
    // others, so a text that begins with a stray continuation byte answers false there.
    return n >= m_ByteCount || !IsContinuation(u8(m_Text[n]));
}

// Never cuts through a character: for C3 A9 and n = 1 the answer is false and the text stays
// unchanged. An n beyond the end keeps everything and answers true.
bool CKStrUTF8::KeepFirstBytes(u32 n)
{
    if (n >= m_ByteCount)
    {
        return true;
    }
    if (!IsCharBoundary(n))
    {
        return false;
    }
    u32 chars = KUTF8CountChars(m_Text, n);
    if (n == 0)
    {
        Clear();
    }
    else if (!m_Owned)
    {
        SetBytes(m_Text, n, chars);
    }
    else
    {
        m_ByteCount = n;
        m_CharCount = chars;
        Terminate();
    }
    return true;
}

// Mirror of KeepFirstBytes, but it only moves m_Text, so a borrowed text can be shortened without
// a copy. An n at or past the end empties the string.
bool CKStrUTF8::DropFirstBytes(u32 n)
{
    if (n >= m_ByteCount)
    {
        if (m_ByteCount != 0)
        {
            CutHead(m_ByteCount, m_CharCount);
        }
        return true;
    }
    if (!IsCharBoundary(n))
    {
        return false;
    }
    CutHead(n, KUTF8CountChars(m_Text, n));
    return true;
}

// ---------------------------------------------------------------- XML

u32 CKStrUTF8::GetXmlEscapedLength() const
{
    // Adds the entity length minus the one byte it replaces: "a<b" is 3 + 3 = 6 bytes, the length
    // of "a&lt;b".
    u32 n = m_ByteCount;
    for (u32 i = 0; i < m_ByteCount; ++i)
    {
        switch (m_Text[i])
        {
        case '"':
        case '\'':
            n += 5;
            break;
        case '&':
            n += 4;
            break;
        case '<':
        case '>':
            n += 3;
            break;
        default:
            break;
        }
    }
    return n;
}

void CKStrUTF8::EscapeXml(CKStrUTF8& out) const
{
    // out may be this string or own the block this text borrows from, and Reserve would then
    // disturb bytes still to be read. The temporary owns no block at first, so the recursion goes
    // one level deep only.
    if (&out == this || out.Overlaps(m_Text, m_ByteCount))
    {
        CKStrUTF8 escaped;
        EscapeXml(escaped);
        out = static_cast<CKStrUTF8&&>(escaped);
        return;
    }
    u32 n = GetXmlEscapedLength();
    // Equal lengths mean there is nothing to escape, since every entity is longer than its
    // character.
    if (n == m_ByteCount)
    {
        out.Assign(*this);
        return;
    }
    out.Reserve(n, false);
    char* p = out.m_Text;
    u32 chars = m_CharCount;
    for (u32 i = 0; i < m_ByteCount; ++i)
    {
        const char* entity = nullptr;
        switch (m_Text[i])
        {
        case '"':
            entity = "&quot;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            *p++ = m_Text[i];
            continue;
        }
        u32 len = u32(strlen(entity));
        memcpy(p, entity, len);
        p += len;
        // One character gives way to len ASCII characters.
        chars += len - 1;
    }
    // n was computed in advance, so this switch and the one in GetXmlEscapedLength must cover the
    // same characters with matching lengths. An entity changed in just one of them would make the
    // byte count wrong or write past the reserved room.
    out.m_ByteCount = n;
    out.m_CharCount = chars;
    out.Terminate();
}
