// Strings of the engine.
//
// CKStr: a small 8-bit string for names and paths inside the engine. Its
// empty value points at one shared static byte; lengths and capacities are
// limited by their 15-bit fields, so a text holds at most KSTR_MAX_LENGTH
// bytes and longer texts are cut there.
//
// This header also gives CKStrUTF8 (jx_string_utf8.h), the bounded
// formatters (jx_string_format.h), the UTF-8 codec (jx_utf8.h), the text
// encodings (jx_text_encoding.h) and the length-prefixed stream strings.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/string/jx_text_encoding.h"
#include "jx_core/string/jx_utf8.h"

class CKStream;

// Capacity (text + terminator) of at most 32,767 bytes.
constexpr u32 KSTR_MAX_CAPACITY = 0x7FFF;
constexpr u32 KSTR_MAX_LENGTH = KSTR_MAX_CAPACITY - 1;

class CKStr
{
public:
    enum : u8
    {
        // The text is a borrowed C text.
        FLAG_BORROWED = 1 << 0,
        // The text belongs to somebody else (not freed, copied before change).
        FLAG_FOREIGN = 1 << 1,
        FLAG_NOT_OWNED = FLAG_BORROWED | FLAG_FOREIGN,
    };

    CKStr();
    explicit CKStr(const char* text);
    CKStr(const CKStr& other);
    CKStr(CKStr&& other) noexcept;
    CKStr& operator=(const CKStr& other);
    CKStr& operator=(CKStr&& other) noexcept;
    ~CKStr();

    // Never null; the shared empty text when empty.
    const char* GetText() const { return m_Text; }
    u32 GetLength() const { return m_Length & KSTR_MAX_CAPACITY; }
    u32 GetCapacity() const { return m_Capacity & KSTR_MAX_CAPACITY; }
    bool IsEmpty() const { return GetLength() == 0; }
    u8 GetFlags() const { return m_Flags; }
    // True while the text is the shared empty byte.
    bool IsSharedEmpty() const;

    // Storage of at least n bytes, text emptied; n < 2 gives the shared empty
    // text.
    void Reserve(u32 n);
    // Storage of at least n bytes, text kept (cut to n - 1 bytes when longer).
    void Grow(u32 n);
    // Back to the shared empty text, freeing owned storage.
    void Free();
    // Copies a text the string does not own into own storage.
    void Unshare();

    // A copy of a C text; null frees.
    void Assign(const char* text);
    void AssignCopy(const CKStr& other);
    // Borrows a C text (never freed, copied before any change).
    void Attach(const char* text);
    void Append(const char* text);
    void AppendChar(char c);
    // "%d" in a 64-byte buffer.
    void SetInteger(s32 value);
    // decimals < 0 formats with "%f", otherwise with that many decimals.
    void SetFloat(f32 value, s32 decimals);
    void SetChar(char c);

    // Equal to "true" ignoring case.
    bool IsTrue() const;
    // Offsets, or -1 when absent.
    s32 Find(const char* text, bool ignoreCase = false) const;
    s32 FindChar(char c) const;
    s32 FindAnyOf(const char* set) const;

    // An optional '-' (only first, not alone) followed by digits only.
    bool IsInteger() const;
    // As IsInteger, plus at most one '.' or ','; at least one digit.
    bool IsFloat() const;
    // 0 for texts that are not such numbers. A ',' reads as the decimal
    // separator (the string itself is not changed).
    s32 ReadInteger() const;
    f32 ReadFloat() const;

    // Keep the first or the last n characters.
    void KeepLeft(u32 n);
    void KeepRight(u32 n);
    // ASCII letters only.
    void ToUpper();
    void ToLower();

    // Moves the text before the position to the optional out string and
    // removes it and the separator (separatorLength bytes) from this string;
    // position -1 (or beyond the end) moves everything.
    void SplitHead(s32 position, CKStr* out, u32 separatorLength);
    // Split at the first such separator: true when found; otherwise the whole
    // text moves to out and the answer is false.
    bool SplitAtChar(char separator, CKStr* out);
    bool SplitAtAnyOf(const char* set, CKStr* out);
    bool SplitAtString(const char* separator, CKStr* out);

    // Lengths first, then bytes.
    bool operator==(const CKStr& other) const;
    bool operator!=(const CKStr& other) const { return !(*this == other); }

    // u32 length in the stream's byte order, then the bytes.
    bool Write(CKStream* stream) const;
    // Reads that form; a failed read (or a stored length above
    // KSTR_MAX_LENGTH) leaves the string empty and answers false.
    bool Read(CKStream* stream);

private:
    void SetLength(u32 n) { m_Length = u16((m_Length & 0x8000) | (n & KSTR_MAX_CAPACITY)); }
    void SetCapacity(u32 n) { m_Capacity = u16((m_Capacity & 0x8000) | (n & KSTR_MAX_CAPACITY)); }
    bool Owns() const { return (m_Flags & FLAG_NOT_OWNED) == 0 && !IsSharedEmpty(); }
    // Own storage of at least n bytes holding the first keep bytes of the text.
    void MakeRoom(u32 n, u32 keep);
    void SetBytes(const char* text, u32 n);
    void AppendBytes(const char* text, u32 n);

    char* m_Text;
    u16 m_Capacity;
    u16 m_Length;
    u8 m_Flags;
};

// Length-prefixed strings: a u32 byte count (in the stream's byte order),
// then the bytes without a terminator.
bool KStreamWriteString(CKStream* stream, const char* text);
// Reads that form into a caller buffer of bufferSize bytes and terminates it.
// False (buffer set to "" when it has room) when the stream fails or the
// stored text does not fit; nothing is written beyond bufferSize bytes.
bool KStreamReadString(CKStream* stream, char* buffer, u32 bufferSize);
template <u32 N> inline bool KStreamReadString(CKStream* stream, char (&buffer)[N])
{
    return KStreamReadString(stream, buffer, N);
}
