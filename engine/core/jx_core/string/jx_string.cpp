/*
 * Implements a compact byte string whose text is either the shared empty byte, a heap block it
 * owns, or memory belonging to someone else. Replacing text goes through SetBytes and extending it
 * through AppendBytes; both write in place when the owned block is big enough and otherwise copy
 * into a new one. Owns() decides whether a block may be written or freed, so the pointer, capacity
 * and flags must change together. The splitting methods search first, then hand the offset to
 * SplitHead, which copies the head out and shortens this string.
 */
#include "jx_core/string/jx_string.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_text_private.h"

#include <cstring>

namespace
{

// The one byte every empty CKStr points at. Never written.
char sEmptyText[1] = {0};

// Scans at most 32,767 bytes, so a longer text reports 32,766. That result alone does not tell an
// exact fit from a cut text; Attach looks at the next byte to decide.
u32 BoundedLength(const char* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    const void* end = memchr(text, 0, KSTR_MAX_LENGTH + 1);
    return end != nullptr ? u32(static_cast<const char*>(end) - text) : KSTR_MAX_LENGTH;
}

} // namespace

using JxStrText::LowerASCII;

CKStr::CKStr() : m_Text(sEmptyText), m_Capacity(0), m_Length(0), m_Flags(0) {}

// Delegating to the default constructor matters: Assign reaches Owns(), which reads the flags and
// pointer before anything is stored.
CKStr::CKStr(const char* text) : CKStr()
{
    Assign(text);
}

CKStr::CKStr(const CKStr& other) : CKStr()
{
    AssignCopy(other);
}

CKStr::CKStr(CKStr&& other) noexcept
    : m_Text(other.m_Text), m_Capacity(other.m_Capacity), m_Length(other.m_Length), m_Flags(other.m_Flags)
{
    other.m_Text = sEmptyText;
    // The top bit lies outside the 15-bit value, and the accessors mask it off. Here it is copied
    // to the new string and also left in the source.
    other.m_Capacity = u16(other.m_Capacity & 0x8000);
    other.m_Length = u16(other.m_Length & 0x8000);
    other.m_Flags = 0;
}

CKStr& CKStr::operator=(const CKStr& other)
{
    AssignCopy(other);
    return *this;
}

CKStr& CKStr::operator=(CKStr&& other) noexcept
{
    // Without this test, Free() would release the very block about to be taken over.
    if (this != &other)
    {
        Free();
        m_Text = other.m_Text;
        // The setters keep this object's own top bits, unlike the move constructor, which copies
        // the source's. A borrowed text stays borrowed after the move, because the flags travel
        // with the pointer.
        SetCapacity(other.GetCapacity());
        SetLength(other.GetLength());
        m_Flags = other.m_Flags;
        other.m_Text = sEmptyText;
        other.SetCapacity(0);
        other.SetLength(0);
        other.m_Flags = 0;
    }
    return *this;
}

CKStr::~CKStr()
{
    Free();
}

bool CKStr::IsSharedEmpty() const
{
    // Compares the pointer, not the length: a string emptied after Reserve has length 0 but still
    // owns its block.
    return m_Text == sEmptyText;
}

// Callers pass n of at least 2, since n - 1 would wrap at 0. They also set the length and
// terminator afterwards, because the early return leaves the text untouched.
void CKStr::MakeRoom(u32 n, u32 keep)
{
    if (n > KSTR_MAX_CAPACITY)
    {
        n = KSTR_MAX_CAPACITY;
    }
    if (keep > n - 1)
    {
        keep = n - 1;
    }
    if (Owns() && GetCapacity() >= n)
    {
        return;
    }
    char* block = static_cast<char*>(KMemory::Alloc(n, 16));
    if (block == nullptr)
    {
        KMemory::OutOfMemory(n);
    }
    if (keep != 0)
    {
        memcpy(block, m_Text, keep);
    }
    block[keep] = 0;
    // The old block goes only after its kept bytes are copied. A text that is not owned is simply
    // let go.
    if (Owns())
    {
        KMemory::Free(m_Text);
    }
    m_Text = block;
    SetCapacity(n);
    m_Flags = u8(m_Flags & ~FLAG_NOT_OWNED);
}

void CKStr::Reserve(u32 n)
{
    if (n < 2)
    {
        Free();
        return;
    }
    MakeRoom(n, 0);
    SetLength(0);
    m_Text[0] = 0;
}

// Never shrinks the block, yet does cut the text: with 10 characters and capacity 16, Grow(6)
// keeps the block and leaves 5 characters.
void CKStr::Grow(u32 n)
{
    if (n < 2)
    {
        Free();
        return;
    }
    if (n > KSTR_MAX_CAPACITY)
    {
        n = KSTR_MAX_CAPACITY;
    }
    u32 keep = GetLength() < n - 1 ? GetLength() : n - 1;
    MakeRoom(n, keep);
    SetLength(keep);
    m_Text[keep] = 0;
}

void CKStr::Free()
{
    if (Owns())
    {
        KMemory::Free(m_Text);
    }
    m_Text = sEmptyText;
    SetCapacity(0);
    SetLength(0);
    m_Flags = 0;
}

void CKStr::Unshare()
{
    if ((m_Flags & FLAG_NOT_OWNED) == 0 || IsSharedEmpty())
    {
        return;
    }
    u32 length = GetLength();
    if (length == 0)
    {
        Free();
        return;
    }
    // Owns() is false here, so MakeRoom is sure to allocate, copy the text and clear both
    // not-owned flags.
    MakeRoom(length + 1, length);
    m_Text[length] = 0;
}

void CKStr::SetBytes(const char* text, u32 n)
{
    if (n > KSTR_MAX_LENGTH)
    {
        n = KSTR_MAX_LENGTH;
    }
    if (n == 0)
    {
        // An owned block is kept for reuse when the text becomes empty; only Free() gives it back.
        if (Owns())
        {
            SetLength(0);
            m_Text[0] = 0;
        }
        else
        {
            Free();
        }
        return;
    }
    if (Owns() && GetCapacity() >= n + 1)
    {
        // The source may be a part of this text.
        memmove(m_Text, text, n);
    }
    else
    {
        // Not owned, or too small: the source lies outside our own block or
        // within a block this call does not free before copying.
        char* block = static_cast<char*>(KMemory::Alloc(n + 1, 16));
        if (block == nullptr)
        {
            KMemory::OutOfMemory(n + 1);
        }
        memcpy(block, text, n);
        if (Owns())
        {
            KMemory::Free(m_Text);
        }
        m_Text = block;
        SetCapacity(n + 1);
        m_Flags = u8(m_Flags & ~FLAG_NOT_OWNED);
    }
    SetLength(n);
    m_Text[n] = 0;
}

void CKStr::AppendBytes(const char* text, u32 n)
{
    u32 length = GetLength();
    // Cuts what does not fit: at length 32,760, appending 10 bytes stores 6.
    if (n > KSTR_MAX_LENGTH - length)
    {
        n = KSTR_MAX_LENGTH - length;
    }
    if (n == 0)
    {
        return;
    }
    if (Owns() && GetCapacity() >= length + n + 1)
    {
        memmove(m_Text + length, text, n);
    }
    else
    {
        u32 capacity = length + n + 1;
        // Room to grow: double, within the 15-bit limit.
        u32 doubled = GetCapacity() * 2;
        // Doubling keeps repeated small appends from reallocating each time: a full 16-byte block
        // that gets one more character needs 17 and takes 32. A borrowed text has capacity 0, so
        // its first append allocates just what is needed.
        if (doubled > capacity)
        {
            capacity = doubled > KSTR_MAX_CAPACITY ? KSTR_MAX_CAPACITY : doubled;
        }
        char* block = static_cast<char*>(KMemory::Alloc(capacity, 16));
        if (block == nullptr)
        {
            KMemory::OutOfMemory(capacity);
        }
        memcpy(block, m_Text, length);
        // Copied before the old block is freed: the source may lie in it.
        memcpy(block + length, text, n);
        if (Owns())
        {
            KMemory::Free(m_Text);
        }
        m_Text = block;
        SetCapacity(capacity);
        m_Flags = u8(m_Flags & ~FLAG_NOT_OWNED);
    }
    SetLength(length + n);
    m_Text[length + n] = 0;
}

void CKStr::Assign(const char* text)
{
    if (text == nullptr)
    {
        Free();
        return;
    }
    SetBytes(text, BoundedLength(text));
}

void CKStr::AssignCopy(const CKStr& other)
{
    if (this != &other)
    {
        SetBytes(other.m_Text, other.GetLength());
    }
}

// The caller's text must outlive the borrowing, since only the pointer is kept. Capacity stays 0,
// and null or "" gives the shared empty text.
void CKStr::Attach(const char* text)
{
    u32 length = BoundedLength(text);
    Free();
    if (text == nullptr || length == 0)
    {
        return;
    }
    // A text of exactly 32,766 bytes has its terminator at this index and can still be borrowed.
    if (length == KSTR_MAX_LENGTH && text[KSTR_MAX_LENGTH] != 0)
    {
        // Longer than a string may be: keep a cut copy.
        SetBytes(text, length);
        return;
    }
    m_Text = const_cast<char*>(text);
    SetLength(length);
    m_Flags = FLAG_BORROWED;
}

void CKStr::Append(const char* text)
{
    AppendBytes(text, BoundedLength(text));
}

void CKStr::AppendChar(char c)
{
    if (c != 0)
    {
        AppendBytes(&c, 1);
    }
}

void CKStr::SetInteger(s32 value)
{
    char text[64];
    SetBytes(text, KStrFormat64(text, "%d", value));
}

void CKStr::SetFloat(f32 value, s32 decimals)
{
    char text[128];
    SetBytes(text, JxStrText::FormatFloat(text, value, decimals));
}

void CKStr::SetChar(char c)
{
    SetBytes(&c, c != 0 ? 1 : 0);
}

bool CKStr::IsTrue() const
{
    static const char kTrue[] = "true";
    if (GetLength() != 4)
    {
        return false;
    }
    for (u32 i = 0; i < 4; ++i)
    {
        if (LowerASCII(m_Text[i]) != kTrue[i])
        {
            return false;
        }
    }
    return true;
}

s32 CKStr::Find(const char* text, bool ignoreCase) const
{
    if (text == nullptr)
    {
        return -1;
    }
    return JxStrText::FindBytes(m_Text, GetLength(), 0, text, u32(strlen(text)), ignoreCase);
}

s32 CKStr::FindChar(char c) const
{
    // Searches by length, so the terminator is never reported as a match.
    const void* p = memchr(m_Text, c, GetLength());
    return p != nullptr ? s32(static_cast<const char*>(p) - m_Text) : -1;
}

s32 CKStr::FindAnyOf(const char* set) const
{
    if (set == nullptr)
    {
        return -1;
    }
    u32 length = GetLength();
    for (u32 i = 0; i < length; ++i)
    {
        // strchr also matches the set's own terminator, so a zero byte in the text has to be ruled
        // out first.
        if (m_Text[i] != 0 && strchr(set, m_Text[i]) != nullptr)
        {
            return s32(i);
        }
    }
    return -1;
}

bool CKStr::IsInteger() const
{
    return JxStrText::IsNumberText(m_Text, GetLength(), false);
}

bool CKStr::IsFloat() const
{
    return JxStrText::IsNumberText(m_Text, GetLength(), true);
}

s32 CKStr::ReadInteger() const
{
    // Values beyond the s32 range are clamped: "3000000000" reads as 2147483647.
    return KStrToS32(m_Text);
}

f32 CKStr::ReadFloat() const
{
    u32 length = GetLength();
    if (memchr(m_Text, ',', length) == nullptr)
    {
        return f32(KStrToF64(m_Text));
    }
    return f32(JxStrText::ParseFloatCopy(m_Text, length));
}

void CKStr::KeepLeft(u32 n)
{
    u32 length = GetLength();
    if (n >= length)
    {
        return;
    }
    // A borrowed text cannot take a terminator in the middle, so the kept part is copied instead.
    if (!Owns())
    {
        SetBytes(m_Text, n);
        return;
    }
    SetLength(n);
    m_Text[n] = 0;
}

void CKStr::KeepRight(u32 n)
{
    u32 length = GetLength();
    if (n >= length)
    {
        return;
    }
    // The source lies inside this text. An owned block is always big enough for the shorter
    // result, so SetBytes takes its overlapping move: "abcdef" with n = 2 moves "ef" to the front.
    SetBytes(m_Text + (length - n), n);
}

void CKStr::ToUpper()
{
    u32 length = GetLength();
    u32 i = JxStrText::FirstCaseChange(m_Text, length, true);
    // With no letter to change, a borrowed text stays borrowed and nothing is allocated. The
    // offset i remains valid after Unshare replaces the pointer.
    if (i < length)
    {
        Unshare();
        JxStrText::ChangeCaseASCII(m_Text + i, length - i, true);
    }
}

void CKStr::ToLower()
{
    u32 length = GetLength();
    u32 i = JxStrText::FirstCaseChange(m_Text, length, false);
    if (i < length)
    {
        Unshare();
        JxStrText::ChangeCaseASCII(m_Text + i, length - i, false);
    }
}

void CKStr::SplitHead(s32 position, CKStr* out, u32 separatorLength)
{
    // Writing the head into this string would destroy the tail still needed, so such a call only
    // drops the head.
    if (out == this)
    {
        out = nullptr;
    }
    u32 length = GetLength();
    if (position < 0 || u32(position) >= length)
    {
        if (out != nullptr)
        {
            out->SetBytes(m_Text, length);
        }
        Free();
        return;
    }
    u32 at = u32(position);
    if (out != nullptr)
    {
        out->SetBytes(m_Text, at);
    }
    // Comparing with the remaining length avoids overflow in the sum. For "a=b" split at 1 with a
    // one-byte separator, cut is 2 and rest is 1, leaving "b".
    u32 cut = separatorLength > length - at ? length : at + separatorLength;
    u32 rest = length - cut;
    if (rest == 0)
    {
        Free();
    }
    else if (Owns())
    {
        memmove(m_Text, m_Text + cut, rest);
        SetLength(rest);
        m_Text[rest] = 0;
    }
    else
    {
        // A borrowed C text: its tail is still a terminated text.
        m_Text += cut;
        SetLength(rest);
    }
}

// Repeated calls walk a list: "a,b" gives "a" and true, then "b" and false with this string empty.
// The position is found first because SplitHead changes the text.
bool CKStr::SplitAtChar(char separator, CKStr* out)
{
    s32 pos = FindChar(separator);
    SplitHead(pos, out, 1);
    return pos >= 0;
}

bool CKStr::SplitAtAnyOf(const char* set, CKStr* out)
{
    s32 pos = FindAnyOf(set);
    SplitHead(pos, out, 1);
    return pos >= 0;
}

bool CKStr::SplitAtString(const char* separator, CKStr* out)
{
    // A null or empty separator counts as not found, so the whole text moves to out.
    s32 pos = separator != nullptr && separator[0] != 0 ? Find(separator) : -1;
    SplitHead(pos, out, pos >= 0 ? u32(strlen(separator)) : 0);
    return pos >= 0;
}

bool CKStr::operator==(const CKStr& other) const
{
    u32 length = GetLength();
    return length == other.GetLength() && memcmp(m_Text, other.m_Text, length) == 0;
}
