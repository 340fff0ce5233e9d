// CKStrUTF8: Unicode text held as UTF-8.
//
// Used for everything a user may see or that comes from outside: localised
// texts, file contents, XML values, command-line arguments, profile names.
// The string keeps its byte count and its character (code point) count up to
// date with every operation.
//
// Storage: an owned block from the engine's allocators, or borrowed text that
// the string neither frees nor (except for the in-place tokenising forms on a
// text attached writable) writes. Any operation that must change the bytes of
// a borrowed text first copies it into an owned block; cutting off the head
// of a text only moves the text pointer forward, for owned and borrowed text
// alike.
//
// Latin-1 means: each byte is one code point 0 to 255. 16-bit texts are
// UTF-16: a surrogate pair is one code point, a surrogate without its partner
// becomes U+FFFD.
#pragma once

#include "jx_core/base/jx_types.h"

class CKStream;

class CKStrUTF8
{
public:
    CKStrUTF8();
    // From a zero-terminated Latin-1 text (null gives the empty string).
    explicit CKStrUTF8(const char* latin1);
    // An own block of exactly byte count + 1 bytes (none for an empty text).
    CKStrUTF8(const CKStrUTF8& other);
    // Takes the other's storage and flags; the other is left empty with the
    // default flags.
    CKStrUTF8(CKStrUTF8&& other) noexcept;
    CKStrUTF8& operator=(const CKStrUTF8& other);
    CKStrUTF8& operator=(CKStrUTF8&& other) noexcept;
    ~CKStrUTF8();

    // ---- access
    // The text; never null ("" when empty). Zero-terminated, except that a
    // text borrowed with AttachSized is only as terminated as the caller's
    // bytes after byte count: every operation of the class keeps to the byte
    // count.
    const char* GetText() const { return m_Text != nullptr ? m_Text : ""; }
    u32 GetByteCount() const { return m_ByteCount; }
    u32 GetCharCount() const { return m_CharCount; }
    // Bytes of the storage, terminator room included; 0 when borrowing.
    u32 GetCapacity() const { return m_Owned ? m_Capacity : 0; }
    bool IsEmpty() const { return m_ByteCount == 0; }
    bool IsOwned() const { return m_Owned; }
    bool IsExactSize() const { return m_ExactSize; }
    // Clearing the flag rounds the present block up to a multiple of 128
    // bytes; setting it shrinks the block to the text (freed when empty).
    void SetExactSize(bool exact);
    // Code point at the byte offset; advances the offset past it. 0 at the
    // end of the text (offset unchanged).
    u32 DecodeNext(u32& byteOffset) const;

    // ---- storage
    // Empties the text; an owned block is kept for reuse.
    void Clear();
    // Empties the text and frees the storage.
    void Free();
    // Room for n bytes of text (a block of at least n + 1 bytes), empty text.
    void Allocate(u32 n);
    // Makes a borrowed string own a copy of its text. Nothing for an owned one.
    void MakeOwned();

    // ---- assignment
    void Assign(const CKStrUTF8& other);
    // Latin-1 text, zero-terminated, or of the given byte length.
    void AssignLatin1(const char* text, u32 length = 0xFFFFFFFFu);
    // UTF-8 text copied as is, characters counted.
    void AssignUTF8(const char* text, u32 length = 0xFFFFFFFFu);
    // UTF-16 text, zero-terminated, or of the given number of units.
    void AssignWide(const char16_t* text, u32 units = 0xFFFFFFFFu);
    // Borrows a zero-terminated UTF-8 text. The writable form lets the
    // in-place tokenising forms write their terminators into it; the const
    // form is never written.
    void Attach(char* text);
    void Attach(const char* text);
    // Borrows byteCount bytes of UTF-8 text (see GetText on termination).
    void AttachSized(char* text, u32 byteCount);
    void AttachSized(const char* text, u32 byteCount);
    // The same with the character count the caller has already taken.
    void AttachSized(const char* text, u32 byteCount, u32 charCount);

    // ---- appending
    void Append(const CKStrUTF8& other);
    void AppendLatin1(const char* text, u32 length = 0xFFFFFFFFu);
    void AppendUTF8(const char* text, u32 length = 0xFFFFFFFFu);
    // One code point; 0 and values with the top bit set append nothing.
    void AppendChar(u32 codePoint);
    void AppendWide(const char16_t* text, u32 units = 0xFFFFFFFFu);

    // ---- numbers (C locale whatever the process locale)
    void SetInteger(s32 value);
    void AppendInteger(s32 value);
    // decimals < 0 formats with "%f", otherwise with that many decimals.
    void SetFloat(f32 value, s32 decimals);
    void AppendFloat(f32 value, s32 decimals);
    // An optional '-' (only first, not alone) followed by digits only.
    bool IsInteger() const;
    // As IsInteger, plus at most one '.' or ','; at least one digit.
    bool IsFloat() const;
    // Hexadecimal digits only, 1 to 8 of them.
    bool IsHex() const;
    // Each answers 0 (or false with 0 written) for a text that is not such a
    // number. ReadFloat first replaces every ',' by '.' in the string itself.
    s32 ReadInteger() const;
    bool ReadInteger(s32* value) const;
    f32 ReadFloat();
    bool ReadFloat(f32* value);
    u32 ReadHex() const;
    bool ReadHex(u32* value) const;

    // ---- conversion out
    // False (buffer set to "" when size > 0) when size < character count + 1;
    // code points above 255 become the replacement byte.
    bool ToLatin1(char* buffer, u32 size, char replacement = '?') const;
    // False (buffer set to "" when size > 0) when size < character count + 1;
    // one unit per code point, code points above 0xFFFF become '_'.
    bool ToWide(char16_t* buffer, u32 size) const;

    // ---- comparison
    bool operator==(const CKStrUTF8& other) const;
    bool operator!=(const CKStrUTF8& other) const { return !(*this == other); }
    // With a zero-terminated Latin-1 text.
    bool IsEqual(const char* latin1) const;
    // With a zero-terminated UTF-16 text.
    bool IsEqualWide(const char16_t* text) const;

    // ---- search (byte offsets, -1 when absent)
    s32 FindChar(u32 codePoint, u32 fromByte = 0) const;
    // First character of this string that is one of the set's characters.
    s32 FindFirstOf(const CKStrUTF8& set) const;
    // A zero-terminated UTF-8 substring from a byte offset, optionally
    // ignoring ASCII case.
    s32 Find(const char* text, u32 fromByte = 0, bool ignoreCase = false) const;
    // The end of an XML comment, "-->".
    s32 FindCommentEnd(u32 fromByte = 0) const;

    // ---- case (only the 26 ASCII letters change)
    void ToLowerASCII();
    void ToUpperASCII();

    // ---- tokenising
    // Each looks for the first separator. Found: the text before it is the
    // token, the text moves past the separator (one whole character) and the
    // answer is true. Not found: the whole text is the token, this string
    // becomes empty, the answer is false. The token goes to the optional out
    // string, copied, or - in the InPlace forms - borrowed: a zero is written
    // over the separator and the out string borrows the token's bytes (a text
    // attached read-only is not written: its token is copied).
    bool SplitAtChar(u32 codePoint, CKStrUTF8* token);
    bool SplitAtCharInPlace(u32 codePoint, CKStrUTF8* token);
    bool SplitAtByte(char separator, CKStrUTF8* token);
    bool SplitAtByteInPlace(char separator, CKStrUTF8* token);
    bool SplitAtAnyOf(const CKStrUTF8& set, CKStrUTF8* token);
    bool SplitAtAnyOfInPlace(const CKStrUTF8& set, CKStrUTF8* token);
    // Space, tab, carriage return or line feed.
    bool SplitAtWhitespace(CKStrUTF8* token);
    bool SplitAtWhitespaceInPlace(CKStrUTF8* token);
    // As SplitAtAnyOf, then the run of set characters that follows is removed
    // from the remaining text.
    bool SplitAtAnyOfRun(const CKStrUTF8& set, CKStrUTF8* token);
    bool SplitAtAnyOfRunInPlace(const CKStrUTF8& set, CKStrUTF8* token);
    // At a byte position with a separator of the given byte length. A
    // position at or beyond the end (or a separator reaching past it) takes
    // the whole text and answers false.
    bool SplitAt(u32 bytePosition, u32 separatorLength, CKStrUTF8* token);
    bool SplitAtInPlace(u32 bytePosition, u32 separatorLength, CKStrUTF8* token);

    // ---- trimming
    // Leading characters that are in the set (compared as code points).
    void TrimLeft(const CKStrUTF8& set);
    // Leading bytes that are in a zero-terminated C text.
    void TrimLeftBytes(const char* set);
    // Removes one leading byte when it is c (a quotation mark, a '<').
    bool RemoveLeadingByte(char c);
    // Trailing characters of the set, at most maxCount of them.
    void TrimRight(const CKStrUTF8& set, u32 maxCount = 0xFFFFFFFFu);

    // ---- truncation (false, nothing changed, when n is not on a character
    // boundary; n at or beyond the end keeps or drops everything)
    bool KeepFirstBytes(u32 n);
    bool DropFirstBytes(u32 n);

    // ---- XML
    // Byte length after escaping: +5 for each '"' or '\'', +4 for each '&',
    // +3 for each '<' or '>'.
    u32 GetXmlEscapedLength() const;
    // Writes the escaped text into out.
    void EscapeXml(CKStrUTF8& out) const;

    // ---- streams
    // Decodes the rest of a stream as text (encoding detection: UTF-16 with a
    // mark, UTF-8 with or without mark, otherwise Latin-1). Nothing left gives
    // the empty string and true; a failed read answers false.
    bool ReadTextStream(CKStream* stream);
    // u32 byte count in the stream's byte order, then the bytes.
    bool Write(CKStream* stream) const;
    // Reads that form. On failure the string is empty and the answer false.
    bool Read(CKStream* stream);

private:
    // Room for n bytes of text in an owned block; keepText keeps the present
    // text (moved to the block's start when needed).
    void Reserve(u32 n, bool keepText);
    void ReleaseStorage();
    void SetBorrowed(char* text, u32 byteCount, bool readOnly);
    void SetBorrowed(char* text, u32 byteCount, u32 charCount, bool readOnly);
    // Replaces the text by n bytes holding chars code points.
    void SetBytes(const char* bytes, u32 n, u32 chars);
    void AppendBytes(const char* bytes, u32 n, u32 chars);
    void Terminate() { m_Text[m_ByteCount] = 0; }
    bool Overlaps(const char* bytes, u32 n) const;
    // Moves the text past n bytes holding chars code points.
    void CutHead(u32 n, u32 chars);
    // Shared work of the tokenisers: separator at byte pos of sepLength bytes,
    // or pos == -1 for none.
    bool SplitAtFound(s32 pos, u32 sepLength, CKStrUTF8* token, bool inPlace);
    s32 FindWhitespace() const;
    bool IsCharBoundary(u32 n) const;
    // A separator of separatorLength bytes at bytePosition lies inside the
    // text and starts and ends on character boundaries.
    bool IsSplitPoint(u32 bytePosition, u32 separatorLength) const;
    void SkipSetRun(const CKStrUTF8& set);
    bool SetContains(u32 codePoint) const;

    char* m_Buffer;
    u32 m_Capacity;
    char* m_Text;
    u32 m_ByteCount;
    u32 m_CharCount;
    bool m_ExactSize;
    bool m_Owned;
    // Borrowed text that must never be written.
    bool m_ReadOnly;
};
