/*
 * Turns XML text into a tree of nodes, lets callers search, edit and copy that tree, and writes it
 * back as indented text. Loading fills the root's source text and parses it in place, so parsed
 * names and values point into that text, while nodes and attributes are carved from counted memory
 * blocks. Whatever is edited, copied or moved to another parent gets texts of its own, because the
 * source lives only as long as the root that holds it. Each node owns its children, and clearing a
 * node deletes its whole branch before it lets go of the blocks and the source.
 */
#include "jx_core/xml/jx_xml_raw.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/string/jx_utf8.h"
#include "jx_core/xml/jx_xml_value.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// Space, tab, carriage return and line feed.
constexpr bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Narrower than IsBlank: a line break does not match. It trims both ends of a tag and checks the
// byte behind "<?xml", while the gaps between attributes accept all four blanks.
constexpr bool IsSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// The token is the text behind '<', so "<!--" arrives here as "!--". The length is tested first
// because a tag near the end of the text may leave fewer than three bytes.
bool IsCommentStart(const char* token, u32 length)
{
    return length >= 3 && token[0] == '!' && token[1] == '-' && token[2] == '-';
}

bool BytesEqual(const char* a, u32 aLength, const char* b, u32 bLength)
{
    return aLength == bLength && std::memcmp(a, b, aLength) == 0;
}

bool BytesEqual(const CKStrUTF8& s, const char* bytes, u32 length)
{
    return BytesEqual(s.GetText(), s.GetByteCount(), bytes, length);
}

// Position of the first occurrence of pattern in [from, end), or -1.
s64 FindBytes(const char* text, u32 from, u32 end, const char* pattern, u32 patternLength)
{
    // The result is signed and 64 bits wide so that -1 cannot be mistaken for a u32 position.
    while (from + patternLength <= end)
    {
        // Searches only the starts where the whole pattern still fits: from 2, end 10 and a
        // pattern of 3 bytes give 6 starts, 2 to 7. That keeps the memcmp below inside the range.
        const void* p = std::memchr(text + from, pattern[0], end - from - patternLength + 1);
        if (!p)
            return -1;
        const u32 at = u32(static_cast<const char*>(p) - text);
        if (std::memcmp(text + at, pattern, patternLength) == 0)
            return at;
        from = at + 1;
    }
    return -1;
}

s64 FindByte(const char* text, u32 from, u32 end, char c)
{
    // Without this test an empty or reversed range would make end - from wrap to a huge count.
    if (from >= end)
        return -1;
    const void* p = std::memchr(text + from, c, end - from);
    return p ? static_cast<const char*>(p) - text : -1;
}

// Entities of a value or text run: the five named ones; a numeric reference
// is dropped; an unknown name or an '&' without ';' ends the text.
void DecodeEntities(const char* text, u32 length, CKStrUTF8& out)
{
    out.Clear();
    // Bytes from copied up to i are plain text not yet written out. They go out in one piece at
    // the next '&' or at the end.
    u32 copied = 0;
    for (u32 i = 0; i < length;)
    {
        if (text[i] != '&')
        {
            ++i;
            continue;
        }
        // The run before the '&' is written before the reference is looked at, so an early return
        // keeps it: "a&b" gives "a".
        out.AppendUTF8(text + copied, i - copied);
        const s64 semicolon = FindByte(text, i + 1, length, ';');
        if (semicolon < 0)
            return;
        const char* name = text + i + 1;
        // For "a&lt;b" the '&' is at 1 and the ';' at 4, so the name is 4 - 2 = 2 bytes long.
        // Scanning resumes at 5 and the result is "a<b".
        const u32 nameLength = u32(semicolon) - (i + 1);
        const char* replacement = nullptr;
        if (nameLength == 3 && std::memcmp(name, "amp", 3) == 0)
            replacement = "&";
        else if (nameLength == 2 && std::memcmp(name, "lt", 2) == 0)
            replacement = "<";
        else if (nameLength == 2 && std::memcmp(name, "gt", 2) == 0)
            replacement = ">";
        else if (nameLength == 4 && std::memcmp(name, "apos", 4) == 0)
            replacement = "'";
        else if (nameLength == 4 && std::memcmp(name, "quot", 4) == 0)
            replacement = "\"";
        else if (std::memchr(name, '#', nameLength))
            replacement = "";
        else
            return;
        // A name with a '#' anywhere in it arrives here with an empty replacement, so "a&#65;b"
        // becomes "ab".
        out.AppendUTF8(replacement, u32(std::strlen(replacement)));
        i = u32(semicolon) + 1;
        copied = i;
    }
    out.AppendUTF8(text + copied, length - copied);
}

// Moves the caller's pointer and length and leaves the bytes alone. Text made only of blanks ends
// with length 0, and the length test in the second loop then stops it from reading in front of the
// text.
template <class TChar> void TrimBlank(TChar*& text, u32& length)
{
    while (length && IsBlank(text[0]))
    {
        ++text;
        --length;
    }
    while (length && IsBlank(text[length - 1]))
        --length;
}

// Returns the position behind the bytes written so that calls can be chained. It checks no bound:
// the caller must have sized the block.
char* WriteBytes(char* out, const char* bytes, u32 length)
{
    std::memcpy(out, bytes, length);
    return out + length;
}

// The 8-bit form of a text for the getters ('_' beyond Latin-1).
bool Latin1Text(const char* text, u32 length, char* buffer, u32 bufferSize)
{
    return KXmlUTF8ToLatin1(text, length, buffer, bufferSize, '_');
}

// The getters behind both name forms, over the attribute found (or null).
template <class TAttribute> bool CopyAttribute(const TAttribute* a, CKStrUTF8& value)
{
    // A missing attribute empties the output and answers false. One that is present but empty also
    // gives an empty value but answers true, so only the result tells them apart.
    if (!a)
    {
        value.Clear();
        return false;
    }
    value.AssignUTF8(a->m_Value, a->m_ValueLength);
    return true;
}

template <class TAttribute> bool AttributeText(const TAttribute* a, char* buffer, u32 bufferSize)
{
    // Tested before the attribute, because even the empty answer needs room for its terminating
    // zero.
    if (!buffer || bufferSize == 0)
        return false;
    if (!a)
    {
        buffer[0] = 0;
        return false;
    }
    return Latin1Text(a->m_Value, a->m_ValueLength, buffer, bufferSize);
}

// The 8-bit name or value of the index-th attribute; empty when there is no
// such attribute or it does not fit.
template <class TAttribute>
void AttributeAtText(const TAttribute* a, u32 index, bool name, char* buffer, u32 bufferSize)
{
    if (!buffer || bufferSize == 0)
        return;
    // Set first so that an index past the last attribute leaves an empty string.
    buffer[0] = 0;
    // Walks the list from its head on every call, so reading all attributes by index takes
    // quadratic time. VisitAttributes passes over them once.
    for (u32 i = 0; a && i < index; ++i)
        a = a->Next();
    if (a && !(name ? Latin1Text(a->m_Name, a->m_NameLength, buffer, bufferSize)
                    : Latin1Text(a->m_Value, a->m_ValueLength, buffer, bufferSize)))
        buffer[0] = 0;
}

// An own zero-terminated copy.
char* CopyText(const char* text, u32 length)
{
    // The sum is made in uptr, so that with a 64-bit uptr the largest u32 length does not wrap to
    // 0 when the terminator is added.
    char* copy = static_cast<char*>(KMemory::Alloc(uptr(length) + 1, 4));
    if (!copy)
        KMemory::OutOfMemory(uptr(length) + 1);
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Where the allocation header of a node lies: the arena it lives in, or
// null for a node of its own.
constexpr uptr kNodeHeader = 8;
// A node of its own starts 16 bytes into its block. The 8-byte header in front of it then lies
// inside the block, and the node keeps the block's alignment up to 16.
constexpr uptr kOwnNodePrefix = 16;
} // namespace

// ---------------------------------------------------------------------------
// Attributes and blocks

// Name and value, each zero-terminated: borrowed from the source or owned.
// The flags live in the low bits of the link to the next attribute.
struct CKXmlNodeRaw::SAttribute
{
    // The three low bits of the link are free only while attributes start at multiples of 8.
    // SArena::Alloc rounds its sizes to 8 for that, and a change to either must keep them in step.
    enum : uptr
    {
        OWNS_NAME = 1,
        OWNS_VALUE = 2,
        // Carved out of a document's blocks: freed with them.
        IN_ARENA = 4,
        FLAGS = 7,
    };

    uptr m_Link;
    const char* m_Name;
    const char* m_Value;
    u32 m_NameLength;
    u32 m_ValueLength;

    // The flags must be masked off before the link is used as an address.
    SAttribute* Next() const { return reinterpret_cast<SAttribute*>(m_Link & ~uptr(FLAGS)); }
    // Keeps this attribute's own flags. Storing the bare pointer would lose track of which texts
    // to free and of where the attribute's memory came from.
    void SetNext(SAttribute* next) { m_Link = reinterpret_cast<uptr>(next) | (m_Link & FLAGS); }
    bool Has(uptr flag) const { return (m_Link & flag) != 0; }

    // For fresh memory only, since it overwrites the fields without freeing anything. The empty
    // literals carry no owner flag, so they are not passed to Free.
    void Init(uptr flags)
    {
        m_Link = flags;
        m_Name = m_Value = "";
        m_NameLength = m_ValueLength = 0;
    }

    void SetName(const char* text, u32 length)
    {
        // The copy is made before the old name is freed, so text may be the current name itself,
        // as it is when MakeOwned calls this.
        char* copy = CopyText(text, length);
        if (Has(OWNS_NAME))
            KMemory::Free(const_cast<char*>(m_Name));
        m_Name = copy;
        m_NameLength = length;
        m_Link |= OWNS_NAME;
    }

    void SetValue(const char* text, u32 length)
    {
        char* copy = CopyText(text, length);
        if (Has(OWNS_VALUE))
            KMemory::Free(const_cast<char*>(m_Value));
        m_Value = copy;
        m_ValueLength = length;
        m_Link |= OWNS_VALUE;
    }

    // Afterwards neither text points into a source, so the attribute can outlive the document it
    // was parsed from. Texts already owned are not copied again.
    void MakeOwned()
    {
        if (!Has(OWNS_NAME))
            SetName(m_Name, m_NameLength);
        if (!Has(OWNS_VALUE))
            SetValue(m_Value, m_ValueLength);
    }

    // The caller must have unlinked the attribute and read its Next beforehand. Texts and memory
    // are decided separately: an attribute inside the blocks may still own a decoded or edited
    // value.
    static void Destroy(SAttribute* a)
    {
        if (a->Has(OWNS_NAME))
            KMemory::Free(const_cast<char*>(a->m_Name));
        if (a->Has(OWNS_VALUE))
            KMemory::Free(const_cast<char*>(a->m_Value));
        if (!a->Has(IN_ARENA))
            ::operator delete(a);
    }
};

// Blocks that one parse carves its nodes and attributes from, freed when
// the document that parsed and every node living in them are gone.
struct CKXmlNodeRaw::SArena
{
    struct SBlock
    {
        SBlock* m_Next;
    };
    // Larger than SBlock itself, so that the first allocation in a block starts at a multiple of
    // 16 from the block's address.
    static constexpr uptr kBlockHeader = 16;
    static constexpr uptr kFirstBlock = 4096;
    static constexpr uptr kLargestBlock = 4u << 20;

    SBlock* m_Blocks = nullptr;
    u8* m_Current = nullptr;
    u8* m_End = nullptr;
    uptr m_NextBlock;
    // The document's own, plus one for each node living in the blocks.
    u32 m_References = 1;

    explicit SArena(uptr firstBlock) : m_NextBlock(firstBlock) {}

    // Sized for the text: a document takes several times its text.
    static SArena* Create(u32 textBytes)
    {
        // Doubles until it reaches twice the text or 64 KiB: a text of 10000 bytes needs 20000 and
        // goes 4096, 8192, 16384, 32768.
        uptr first = kFirstBlock;
        while (first < uptr(textBytes) * 2 && first < (64u << 10))
            first *= 2;
        return new SArena(first);
    }

    void* Alloc(uptr size)
    {
        // Rounds up to a multiple of 8, so 33 becomes 40. This keeps the next allocation aligned
        // and the attribute flag bits free.
        size = (size + 7) & ~uptr(7);
        // A new arena has null for both pointers, so the first request arrives here with 0 bytes
        // left and allocates the first block.
        if (uptr(m_End - m_Current) < size)
            Grow(size);
        void* p = m_Current;
        m_Current += size;
        return p;
    }

    void Grow(uptr size)
    {
        uptr bytes = m_NextBlock;
        // A request larger than the next planned block gets a block of exactly its size plus the
        // header. Whatever was left in the previous block is not used again.
        if (bytes < size + kBlockHeader)
            bytes = size + kBlockHeader;
        if (m_NextBlock < kLargestBlock)
            m_NextBlock *= 2;
        SBlock* block = static_cast<SBlock*>(::operator new(bytes));
        // Blocks are chained only so that Release can find them. Allocation uses just the newest
        // one.
        block->m_Next = m_Blocks;
        m_Blocks = block;
        m_Current = reinterpret_cast<u8*>(block) + kBlockHeader;
        m_End = reinterpret_cast<u8*>(block) + bytes;
    }

    // Deletes the arena itself with the last reference, so a caller must not touch it afterwards
    // unless it holds another reference.
    void Release()
    {
        if (--m_References != 0)
            return;
        for (SBlock* b = m_Blocks; b;)
        {
            SBlock* next = b->m_Next;
            ::operator delete(b);
            b = next;
        }
        delete this;
    }
};

// Out of line, so that the compiler does not pair the inner allocation with
// the node's own delete.
__attribute__((noinline)) void* CKXmlNodeRaw::operator new(std::size_t size)
{
    // The header slot is set to null to mark a node with a block of its own. operator delete reads
    // that slot to choose how to free, so both forms of operator new must fill it.
    u8* block = static_cast<u8*>(::operator new(size + kOwnNodePrefix));
    *reinterpret_cast<SArena**>(block + kOwnNodePrefix - kNodeHeader) = nullptr;
    return block + kOwnNodePrefix;
}

void* CKXmlNodeRaw::operator new(std::size_t size, SArena* arena)
{
    u8* block = static_cast<u8*>(arena->Alloc(size + kNodeHeader));
    *reinterpret_cast<SArena**>(block) = arena;
    // Each node counts as a reference, so a node moved to another tree keeps the blocks alive
    // after its document is cleared. Attributes are not counted, because they live and die with
    // their node.
    ++arena->m_References;
    return block + kNodeHeader;
}

__attribute__((noinline)) void CKXmlNodeRaw::operator delete(void* node)
{
    if (!node)
        return;
    u8* at = static_cast<u8*>(node);
    // The destructor has already run, but the header lies in front of the object and can still be
    // read. A node from the blocks only gives back its reference; its bytes are freed with the
    // whole block.
    if (SArena* arena = *reinterpret_cast<SArena**>(at - kNodeHeader))
        arena->Release();
    else
        ::operator delete(at - kOwnNodePrefix);
}

// Pairs with the arena form of operator new: the language calls it when the constructor throws,
// and the reference taken there is given back.
void CKXmlNodeRaw::operator delete(void* node, SArena*)
{
    CKXmlNodeRaw::operator delete(node);
}

// Gives up the document's own reference. The blocks may live on if nodes from them were moved
// elsewhere, so this node must not use them any more.
void CKXmlNodeRaw::ReleaseArena()
{
    if (m_Arena)
        m_Arena->Release();
    m_Arena = nullptr;
}

// ---------------------------------------------------------------------------
// Parser

// Works in place on the root's source: every name and value it hands out is
// cut from the text by a zero written over the byte behind it (a blank, the
// '=' or closing quote of an attribute, the '/' or '>' of a tag, the '<' of
// the tag after a text, the "--" of a comment), each only once the parser
// has read past it.
struct CKXmlNodeRaw::SParser
{
    char* m_Text;
    u32 m_Length;
    // Position of the first byte not yet read. ReadTag moves it behind the tag, and the next text
    // run starts from it.
    u32 m_Cursor;

    SArena* m_Arena;

    // Reads the tag whose '<' stands at lt: the token [start, end) between
    // '<' and '>' (a comment runs to "-->", keeping the trailing "--"); the
    // cursor moves past it. False when the tag does not end.
    bool ReadTag(u32 lt, u32& start, u32& end)
    {
        start = lt + 1;
        // Comments are recognized before any '>' is searched for, because their text may contain
        // one.
        if (IsCommentStart(m_Text + start, m_Length - start))
        {
            const s64 close = FindBytes(m_Text, start, m_Length, "-->", 3);
            if (close < 0)
                return false;
            // In "<!--a-->" start is 1 and the "-->" is found at 5, so the token is [1, 7),
            // "!--a--", and the cursor moves to 8.
            end = u32(close) + 2;
            m_Cursor = u32(close) + 3;
            return true;
        }
        const s64 gt = FindByte(m_Text, start, m_Length, '>');
        if (gt < 0)
            return false;
        end = u32(gt);
        m_Cursor = end + 1;
        return true;
    }

    static bool IsComment(const char* token, u32 length)
    {
        // Needs five bytes so that the opening and closing dashes are not the same ones: "<!-->"
        // yields the token "!--" and fails, while "<!---->" yields "!----" and is an empty
        // comment.
        return length >= 5 && IsCommentStart(token, length) && token[length - 2] == '-' && token[length - 1] == '-';
    }

    // Fills the node from its start tag, then reads texts, comments and child elements until the
    // matching end tag, calling itself for each child. On failure the partly built branch stays
    // linked and is freed by the next Clear.
    bool ParseElement(CKXmlNodeRaw* node, u32 start, u32 end, u32 depth)
    {
        // Bounds the recursion, and with it the stack that a deeply nested text can use.
        if (depth > kMaxDepth)
            return false;
        char* const t = m_Text;
        // The '/' must be the last byte before '>'. It is cut off here so that it does not end up
        // in the name or the attributes.
        const bool empty = end > start && t[end - 1] == '/';
        if (empty)
            --end;
        while (start < end && IsSpaceOrTab(t[start]))
            ++start;
        while (end > start && IsSpaceOrTab(t[end - 1]))
            --end;

        u32 nameEnd = start;
        // Collects the bits of all name bytes. If the result stays below 0x80 the name is pure
        // ASCII, its character count equals its byte count, and no separate count is needed.
        u8 high = 0;
        while (nameEnd < end && !IsBlank(t[nameEnd]))
            high |= u8(t[nameEnd++]);
        const char* const name = t + start;
        const u32 nameLength = nameEnd - start;
        // Names that could not be written back readably fail: none ("</>"
        // reads as an end tag), one that reads as an end tag or a comment,
        // and a root that reads as the XML declaration.
        if (nameLength == 0 || name[0] == '/' || IsCommentStart(name, nameLength) ||
            (depth == 0 && nameLength == 4 && std::memcmp(name, "?xml", 4) == 0))
            return false;
        if (!ParseAttributes(node, nameEnd, end))
            return false;
        // Must come after ParseAttributes, which starts on this very byte. A zero there is not a
        // blank and would be taken as the start of the first attribute's name.
        t[nameEnd] = 0;
        node->m_Name.AttachSized(name, nameLength, high < 0x80 ? nameLength : KUTF8CountChars(name, nameLength));
        if (empty)
            return true;

        for (;;)
        {
            // Looks past blanks without moving the cursor. Blanks alone between two tags are
            // thereby skipped, while a real text run is still handed over from its first byte and
            // trimmed in TakeText.
            u32 lt = m_Cursor;
            while (lt < m_Length && IsBlank(t[lt]))
                ++lt;
            if (lt >= m_Length)
                return false;
            if (t[lt] != '<')
            {
                const s64 next = FindByte(t, lt, m_Length, '<');
                if (next < 0)
                    return false;
                // TakeText may write its zero over this '<'. That does no harm, because ReadTag
                // starts at lt + 1 and does not look at the '<' again.
                lt = u32(next);
                TakeText(node, m_Cursor, lt);
            }
            u32 tagStart, tagEnd;
            if (!ReadTag(lt, tagStart, tagEnd))
                return false;
            char* const tag = t + tagStart;
            const u32 tagLength = tagEnd - tagStart;
            if (IsCommentStart(tag, tagLength))
            {
                if (!IsComment(tag, tagLength))
                    return false;
                CKXmlNodeRaw* comment = new (m_Arena) CKXmlNodeRaw();
                comment->m_Comment = true;
                // For the token "!--a--" of 6 bytes the zero goes to index 4, the first closing
                // dash. The comment's text then starts at index 3 and has 6 - 5 = 1 byte.
                tag[tagLength - 2] = 0;
                comment->m_Name.AttachSized(tag + 3, tagLength - 5, KUTF8CountChars(tag + 3, tagLength - 5));
                node->AppendChild(comment);
                continue;
            }
            // The end tag must repeat the name byte for byte. The zero written behind the start
            // tag's name does not disturb this, because only nameLength bytes are compared.
            if (tagLength && tag[0] == '/')
                return tagLength - 1 == nameLength && std::memcmp(tag + 1, name, nameLength) == 0;
            CKXmlNodeRaw* child = new (m_Arena) CKXmlNodeRaw();
            // Linked before it is parsed, so that a failure further down leaves the child owned by
            // the tree instead of lost.
            node->AppendChild(child);
            if (!ParseElement(child, tagStart, tagEnd, depth + 1))
                return false;
        }
    }

    // A text run [from, lt) before a tag; the longest one is the element's
    // value (the first among equals).
    void TakeText(CKXmlNodeRaw* node, u32 from, u32 lt)
    {
        char* run = m_Text + from;
        u32 length = lt - from;
        // Lengths are compared in characters, not bytes. In "<a>ab<b/>abcd<c/>xyzw</a>" the run
        // "abcd" replaces "ab" with 4 > 2, and "xyzw" is dropped because 4 is not greater than 4.
        const u32 held = node->m_Value.GetCharCount();
        if (std::memchr(run, '&', length))
        {
            // Decoded text differs from the source bytes, so it cannot be borrowed: it is built in
            // a temporary and the value takes its own copy. Trimming follows decoding, and the
            // length that counts is the decoded one.
            CKStrUTF8 text;
            DecodeEntities(run, length, text);
            const char* decoded = text.GetText();
            u32 n = text.GetByteCount();
            TrimBlank(decoded, n);
            if (KXmlUTF8CountChars(decoded, n) > held)
                node->m_Value.AssignUTF8(decoded, n);
            return;
        }
        TrimBlank(run, length);
        // No more characters than bytes.
        if (length <= held || KXmlUTF8CountChars(run, length) <= held)
            return;
        // Ends the run at the byte behind its last character, which is a trimmed blank or the '<'
        // of the next tag. The value can then point straight into the source.
        run[length] = 0;
        node->m_Value.AttachSized(static_cast<const char*>(run), length);
    }

    // The first '"' or '&' in [p, end) (end when there is none), eight
    // bytes at a time while they lie inside.
    static char* FindQuoteOrAmpersand(char* p, char* end)
    {
        constexpr u64 kOnes = 0x0101010101010101ull;
        constexpr u64 kHighs = 0x8080808080808080ull;
        while (end - p >= 8)
        {
            u64 word;
            std::memcpy(&word, p, 8);
            // The exclusive-or turns each matching byte into zero, so finding a character becomes
            // finding a zero byte.
            const u64 quote = word ^ (kOnes * '"');
            const u64 ampersand = word ^ (kOnes * '&');
            // The lowest byte flagged is the first that is zero in either.
            const u64 hits = (((quote - kOnes) & ~quote) | ((ampersand - kOnes) & ~ampersand)) & kHighs;
            // With the first quote at byte 3 the lowest flag is bit 31, and 31 >> 3 gives 3. False
            // flags can appear only above a true one, because the subtraction borrows upwards, so
            // the lowest flag is exact. This relies on little-endian order, where the lowest byte
            // is the first in the text.
            if (hits)
                return p + (__builtin_ctzll(hits) >> 3);
            p += 8;
        }
        // The last seven bytes or fewer are tested one by one, since an eight-byte load would
        // reach past the end.
        while (p < end && *p != '"' && *p != '&')
            ++p;
        return p;
    }

    // The attributes of a start tag, [i, end) of the text, appended in
    // order to the node (which has none yet).
    bool ParseAttributes(CKXmlNodeRaw* node, u32 i, u32 end)
    {
        char* p = m_Text + i;
        char* const e = m_Text + end;
        SArena* const arena = m_Arena;
        SAttribute* first = nullptr;
        SAttribute* last = nullptr;
        u32 count = 0;
        bool ok = true;
        for (;;)
        {
            while (p < e && IsBlank(*p))
                ++p;
            if (p == e)
                break;
            char* const name = p;
            while (p < e && *p != '=')
                ++p;
            if (p == e)
            {
                ok = false;
                break;
            }
            // Blanks between the name and '=' do not belong to the name: for 'a = "1"' the name is
            // "a".
            char* nameEnd = p;
            while (nameEnd > name && IsBlank(nameEnd[-1]))
                --nameEnd;
            ++p;
            while (p < e && IsBlank(*p))
                ++p;
            // Only double quotes open a value. A missing value or a single quote makes the whole
            // tag fail.
            if (p == e || *p != '"')
            {
                ok = false;
                break;
            }
            char* const value = ++p;
            p = FindQuoteOrAmpersand(p, e);
            const bool entity = p < e && *p == '&';
            // An '&' was met before the closing quote, so the value needs decoding. The search
            // then continues for the quote alone and gives null if there is none.
            if (entity)
                p = static_cast<char*>(std::memchr(p, '"', uptr(e - p)));
            if (!p || p == e)
            {
                ok = false;
                break;
            }
            SAttribute* a = static_cast<SAttribute*>(arena->Alloc(sizeof(SAttribute)));
            // Sets the flags and a null next link together. This must precede SetValue, which
            // tests the owner flag to decide whether an old value has to be freed.
            a->m_Link = SAttribute::IN_ARENA;
            *nameEnd = 0;
            a->m_Name = name;
            a->m_NameLength = u32(nameEnd - name);
            if (entity)
            {
                a->m_Value = "";
                a->m_ValueLength = 0;
                CKStrUTF8 decoded;
                DecodeEntities(value, u32(p - value), decoded);
                a->SetValue(decoded.GetText(), decoded.GetByteCount());
                // The decoded value is an allocation of its own inside an arena attribute. Without
                // this flag FreeAttributes would skip the list and the value would leak.
                node->m_AttributesToFree = true;
            }
            else
            {
                *p = 0;
                a->m_Value = value;
                a->m_ValueLength = u32(p - value);
            }
            if (last)
                last->SetNext(a);
            else
                first = a;
            last = a;
            ++count;
            ++p;
        }
        // Stored on failure too, because the attributes read so far may own decoded values that
        // Clear has to find.
        node->m_FirstAttribute = first;
        node->m_LastAttribute = last;
        node->m_AttributeCount = count;
        return ok;
    }
};

bool CKXmlNodeRaw::Parse(const CKStrUTF8& text)
{
    if (&text != &m_Source)
    {
        // The text may be one this document holds (a value, or a part of
        // the source): copy it before clearing frees it.
        CKStrUTF8 copy;
        copy.AssignUTF8(text.GetText(), text.GetByteCount());
        Clear(false);
        m_Source = static_cast<CKStrUTF8&&>(copy);
    }
    else
        Clear(true);
    // The parser cuts the text in place: it must be this node's own.
    m_Source.MakeOwned();
    SParser p;
    p.m_Text = const_cast<char*>(m_Source.GetText());
    p.m_Length = m_Source.GetByteCount();
    p.m_Cursor = 0;
    // Both branches above have cleared the node and released any earlier arena, so this assignment
    // drops no reference.
    m_Arena = SArena::Create(p.m_Length);
    p.m_Arena = m_Arena;
    const char* t = p.m_Text;
    // The sixth byte must be a space or tab, so a tag whose name merely begins with "?xml" is not
    // taken for the declaration.
    if (p.m_Length >= 6 && std::memcmp(t, "<?xml", 5) == 0 && IsSpaceOrTab(t[5]))
    {
        const s64 end = FindByte(t, 0, p.m_Length, '>');
        if (end < 0)
            return false;
        p.m_Cursor = u32(end) + 1;
    }
    for (;;)
    {
        while (p.m_Cursor < p.m_Length && IsBlank(t[p.m_Cursor]))
            ++p.m_Cursor;
        // Only blanks and comments may stand before the root, so an empty text or loose characters
        // fail here.
        if (p.m_Cursor >= p.m_Length || t[p.m_Cursor] != '<')
            return false;
        u32 start, end;
        if (!p.ReadTag(p.m_Cursor, start, end))
            return false;
        if (IsCommentStart(t + start, end - start))
        {
            if (!SParser::IsComment(t + start, end - start))
                return false;
            // Comments before the root are checked but not kept, since there is no node yet to
            // hold them.
            continue;
        }
        // This node itself becomes the root element. Parsing stops at its end tag, and text behind
        // it is not read.
        return p.ParseElement(this, start, end, 0);
    }
}

bool CKXmlNodeRaw::Load(CKStream* stream)
{
    Clear(false);
    if (!stream || !m_Source.ReadTextStream(stream))
        return false;
    // Passing m_Source itself makes Parse take its branch without a copy, and the text just read
    // becomes the buffer that is cut up.
    return Parse(m_Source);
}

// ---------------------------------------------------------------------------
// Construction and structure

CKXmlNodeRaw::CKXmlNodeRaw()
    : m_FirstAttribute(nullptr), m_LastAttribute(nullptr), m_AttributeCount(0), m_FirstChild(nullptr),
      m_LastChild(nullptr), m_NextSibling(nullptr), m_ChildCount(0), m_Parent(nullptr), m_Comment(false),
      m_AttributesToFree(false), m_Arena(nullptr)
{
}

CKXmlNodeRaw::CKXmlNodeRaw(const char* name) : CKXmlNodeRaw()
{
    SetName(name);
}

CKXmlNodeRaw::~CKXmlNodeRaw()
{
    Clear(false);
}

// Empties the node but leaves its own parent and sibling links alone, so a cleared child stays in
// its tree. The order matters: children and attributes may lie in the arena and point into the
// source, so those two go last.
void CKXmlNodeRaw::Clear(bool keepSource)
{
    CKXmlNodeRaw* c = m_FirstChild;
    while (c)
    {
        // Read before the delete, which destroys the link. Deleting the child clears its own
        // branch in the same way.
        CKXmlNodeRaw* next = c->m_NextSibling;
        c->m_Parent = nullptr;
        c->m_NextSibling = nullptr;
        delete c;
        c = next;
    }
    m_FirstChild = m_LastChild = nullptr;
    m_ChildCount = 0;
    FreeAttributes();
    m_Name.Free();
    m_Value.Free();
    ReleaseArena();
    if (!keepSource)
        m_Source.Free();
}

void CKXmlNodeRaw::FreeAttributes()
{
    // The list is walked only if something in it has an allocation of its own. Otherwise the
    // attributes belong to the blocks and their texts to the source, and forgetting the list is
    // enough.
    for (SAttribute* a = m_AttributesToFree ? m_FirstAttribute : nullptr; a;)
    {
        SAttribute* next = a->Next();
        SAttribute::Destroy(a);
        a = next;
    }
    m_FirstAttribute = m_LastAttribute = nullptr;
    m_AttributeCount = 0;
    m_AttributesToFree = false;
}

void CKXmlNodeRaw::LinkAttribute(SAttribute* a)
{
    // The attribute must come with a null next link, because it becomes the end of the list.
    if (m_LastAttribute)
        m_LastAttribute->SetNext(a);
    else
        m_FirstAttribute = a;
    m_LastAttribute = a;
    ++m_AttributeCount;
}

CKXmlNodeRaw::SAttribute* CKXmlNodeRaw::AppendAttribute()
{
    SAttribute* a = static_cast<SAttribute*>(::operator new(sizeof(SAttribute)));
    a->Init(0);
    LinkAttribute(a);
    // The attribute has heap memory of its own, so the list must be walked when it is freed.
    m_AttributesToFree = true;
    return a;
}

// Overwrites the child's parent and sibling links, so the child must not be in a list any more.
// The parent becomes its owner and will delete it.
void CKXmlNodeRaw::AppendChild(CKXmlNodeRaw* child)
{
    child->m_Parent = this;
    child->m_NextSibling = nullptr;
    if (m_LastChild)
        m_LastChild->m_NextSibling = child;
    else
        m_FirstChild = child;
    m_LastChild = child;
    ++m_ChildCount;
}

// Only unlinks: the child is not deleted and passes to the caller. A node that is not in the list
// changes nothing.
void CKXmlNodeRaw::RemoveChild(CKXmlNodeRaw* child)
{
    CKXmlNodeRaw* previous = nullptr;
    for (CKXmlNodeRaw* c = m_FirstChild; c; previous = c, c = c->m_NextSibling)
    {
        if (c != child)
            continue;
        if (previous)
            previous->m_NextSibling = c->m_NextSibling;
        else
            m_FirstChild = c->m_NextSibling;
        if (m_LastChild == c)
            m_LastChild = previous;
        --m_ChildCount;
        c->m_Parent = nullptr;
        c->m_NextSibling = nullptr;
        return;
    }
}

void CKXmlNodeRaw::MakeOwnedDeep()
{
    // Iterative: a built document may nest deeper than a parsed one.
    CKXmlNodeRaw* n = this;
    while (n)
    {
        // Texts are the only thing that ties a moved branch to its old source. Its nodes can stay
        // in the old blocks, which their references keep alive.
        n->m_Name.MakeOwned();
        n->m_Value.MakeOwned();
        for (SAttribute* a = n->m_FirstAttribute; a; a = a->Next())
        {
            a->MakeOwned();
            n->m_AttributesToFree = true;
        }
        if (n->m_FirstChild)
            n = n->m_FirstChild;
        else
        {
            // With no children left, climbs until a node has a next sibling. The test against this
            // keeps the walk from running on into the siblings of the branch itself.
            while (n != this && !n->m_NextSibling)
                n = n->m_Parent;
            n = n == this ? nullptr : n->m_NextSibling;
        }
    }
}

// Takes ownership of the node, so it must have been created with new. A node that already has a
// parent is moved, and adding a child again to the same parent puts it last.
CKXmlNodeRaw* CKXmlNodeRaw::AddChild(CKXmlNodeRaw* node)
{
    if (!node)
        return nullptr;
    // Refuses the node itself and any of its ancestors, since linking one of them would close a
    // cycle. Null is returned and nothing changes.
    for (const CKXmlNodeRaw* a = this; a; a = a->m_Parent)
        if (a == node)
            return nullptr;
    if (node->m_Parent)
    {
        // The old tree may be cleared before the new one, so the texts are made independent of its
        // source while the node is still attached.
        node->MakeOwnedDeep();
        node->m_Parent->RemoveChild(node);
    }
    AppendChild(node);
    return node;
}

void CKXmlNodeRaw::CopyFrom(const CKXmlNodeRaw& node)
{
    if (&node == this)
        return;
    // A node of this one's own branch is copied aside first: clearing this
    // node would delete a descendant before it is read, and copying an
    // ancestor straight in would keep meeting the copy being made.
    bool related = false;
    for (const CKXmlNodeRaw* a = node.m_Parent; a && !related; a = a->m_Parent)
        related = a == this;
    for (const CKXmlNodeRaw* a = m_Parent; a && !related; a = a->m_Parent)
        related = a == &node;
    if (related)
    {
        // The temporary has no parent and appears in no other node's parent chain, so this inner
        // call takes the plain path below.
        CKXmlNodeRaw copy;
        copy.CopyFrom(node);
        Clear(false);
        m_Name = static_cast<CKStrUTF8&&>(copy.m_Name);
        m_Value = static_cast<CKStrUTF8&&>(copy.m_Value);
        m_Comment = copy.m_Comment;
        m_FirstAttribute = copy.m_FirstAttribute;
        m_LastAttribute = copy.m_LastAttribute;
        m_AttributeCount = copy.m_AttributeCount;
        m_AttributesToFree = copy.m_AttributesToFree;
        m_FirstChild = copy.m_FirstChild;
        m_LastChild = copy.m_LastChild;
        m_ChildCount = copy.m_ChildCount;
        // The children still name the temporary on the stack as their parent and must be pointed
        // at this node.
        for (CKXmlNodeRaw* c = m_FirstChild; c; c = c->m_NextSibling)
            c->m_Parent = this;
        // The temporary must forget what it handed over, or its destructor would delete the
        // children and attributes that now belong here.
        copy.m_FirstAttribute = copy.m_LastAttribute = nullptr;
        copy.m_AttributeCount = 0;
        copy.m_FirstChild = copy.m_LastChild = nullptr;
        copy.m_ChildCount = 0;
        return;
    }
    Clear(false);
    // Assigns copies instead of borrowing, so the result does not depend on the other document's
    // source or blocks.
    m_Name.AssignUTF8(node.m_Name.GetText(), node.m_Name.GetByteCount());
    m_Value.AssignUTF8(node.m_Value.GetText(), node.m_Value.GetByteCount());
    m_Comment = node.m_Comment;
    for (const SAttribute* a = node.m_FirstAttribute; a; a = a->Next())
    {
        SAttribute* copy = AppendAttribute();
        copy->SetName(a->m_Name, a->m_NameLength);
        copy->SetValue(a->m_Value, a->m_ValueLength);
    }
    for (const CKXmlNodeRaw* c = node.m_FirstChild; c; c = c->m_NextSibling)
    {
        CKXmlNodeRaw* copy = new CKXmlNodeRaw();
        AppendChild(copy);
        copy->CopyFrom(*c);
    }
}

// ---------------------------------------------------------------------------
// Editing

void CKXmlNodeRaw::SetName(const char* name)
{
    // Input of the 8-bit setters is read as Latin-1 and stored as UTF-8. Null counts as the empty
    // text.
    m_Name.AssignLatin1(name ? name : "");
}

void CKXmlNodeRaw::SetValue(const char* value)
{
    m_Value.AssignLatin1(value ? value : "");
}

void CKXmlNodeRaw::SetAttribute(const char* name, const char* value)
{
    if (!name)
        return;
    CKStrUTF8 n(name), v(value ? value : "");
    SetAttribute(n, v);
}

void CKXmlNodeRaw::SetAttribute(const CKStrUTF8& name, const CKStrUTF8& value)
{
    // An attribute that exists keeps its name and its place in the order, and only its value
    // changes. A new one goes to the end.
    SAttribute* a = const_cast<SAttribute*>(FindAttribute(name));
    if (!a)
    {
        a = AppendAttribute();
        a->SetName(name.GetText(), name.GetByteCount());
    }
    a->SetValue(value.GetText(), value.GetByteCount());
    // Needed for a parsed attribute as well: its memory lies in the blocks, but the value just set
    // is a separate allocation.
    m_AttributesToFree = true;
}

void CKXmlNodeRaw::SetAttributeInt(const char* name, s32 value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d", value);
    SetAttribute(name, text);
}

void CKXmlNodeRaw::SetAttributeBool(const char* name, bool value)
{
    SetAttribute(name, value ? "1" : "0");
}

void CKXmlNodeRaw::SetAttributeHex(const char* name, u32 value)
{
    char text[16];
    // Upper-case digits without prefix or leading zeros: 255 becomes "FF".
    std::snprintf(text, sizeof(text), "%X", value);
    SetAttribute(name, text);
}

void CKXmlNodeRaw::SetAttributeFloat(const char* name, f32 value, s32 decimals)
{
    char text[128];
    KXmlFormatFloat(text, sizeof(text), value, decimals);
    SetAttribute(name, text);
}

void CKXmlNodeRaw::SetAttributeFourCC(const char* name, u32 code)
{
    char text[5];
    u32 n = 0;
    for (u32 i = 0; i < 4; ++i)
    {
        // Takes the highest byte first and stops at the first zero byte: 0x41424300 gives "ABC".
        const char c = char(u8(code >> (24 - 8 * i)));
        if (c == 0)
            break;
        text[n++] = c;
    }
    text[n] = 0;
    SetAttribute(name, text);
}

void CKXmlNodeRaw::RemoveAttribute(const char* name)
{
    if (!name)
        return;
    const u32 length = u32(std::strlen(name));
    SAttribute* previous = nullptr;
    for (SAttribute* a = m_FirstAttribute; a; previous = a, a = a->Next())
    {
        if (!BytesEqual(a->m_Name, a->m_NameLength, name, length))
            continue;
        // Uses the link of the attribute before it is destroyed. SetNext keeps the previous
        // attribute's own flags.
        if (previous)
            previous->SetNext(a->Next());
        else
            m_FirstAttribute = a->Next();
        if (m_LastAttribute == a)
            m_LastAttribute = previous;
        --m_AttributeCount;
        // Frees the texts it owns. If the attribute came from the parser its memory stays in the
        // blocks until they are released.
        SAttribute::Destroy(a);
        return;
    }
}

// ---------------------------------------------------------------------------
// Saving

bool CKXmlNodeRaw::Save(CKStream* stream) const
{
    if (!stream)
        return false;
    // Two passes over the tree: the size, then the text into one block.
    struct SWriter
    {
        // Must count exactly what Write puts out, because the block has no room to spare. An
        // element "a" without content at depth 0 is 1 + 1 + 2 + 2 = 6 bytes, "<a/>" and a line
        // break.
        static u64 Size(const CKXmlNodeRaw* n, u64 depth)
        {
            u64 size = depth;
            if (n->m_Comment)
                return size + 4 + n->m_Name.GetByteCount() + 3 + 2;
            size += 1 + n->m_Name.GetByteCount();
            for (const SAttribute* a = n->m_FirstAttribute; a; a = a->Next())
                size += 1 + a->m_NameLength + 2 + CKStrUTF8::GetXmlEscapedLength(a->m_Value, a->m_ValueLength) + 1;
            const bool hasValue = !n->m_Value.IsEmpty();
            if (!n->m_FirstChild && !hasValue)
                return size + 2 + 2;
            size += 1;
            // The line break after the start tag is left out when there is a value. The first
            // child's tabs then follow the value directly and are trimmed again when the text is
            // parsed.
            if (n->m_FirstChild && !hasValue)
                size += 2;
            if (hasValue)
                size += n->m_Value.GetXmlEscapedLength();
            // For "a" holding an empty "b" the start tag takes 5 bytes, the child 7 with its tab
            // and the end tag 6, 18 in all.
            for (const CKXmlNodeRaw* c = n->m_FirstChild; c; c = c->m_NextSibling)
                size += Size(c, depth + 1);
            if (n->m_FirstChild)
                size += depth;
            return size + 2 + n->m_Name.GetByteCount() + 1 + 2;
        }
        static char* Write(const CKXmlNodeRaw* n, u32 depth, char* out)
        {
            for (u32 i = 0; i < depth; ++i)
                *out++ = '\t';
            if (n->m_Comment)
            {
                out = WriteBytes(out, "<!--", 4);
                out = WriteBytes(out, n->m_Name.GetText(), n->m_Name.GetByteCount());
                return WriteBytes(out, "-->\r\n", 5);
            }
            *out++ = '<';
            out = WriteBytes(out, n->m_Name.GetText(), n->m_Name.GetByteCount());
            for (const SAttribute* a = n->m_FirstAttribute; a; a = a->Next())
            {
                *out++ = ' ';
                out = WriteBytes(out, a->m_Name, a->m_NameLength);
                out = WriteBytes(out, "=\"", 2);
                out = CKStrUTF8::WriteXmlEscaped(out, a->m_Value, a->m_ValueLength);
                *out++ = '"';
            }
            const bool hasValue = !n->m_Value.IsEmpty();
            if (!n->m_FirstChild && !hasValue)
                return WriteBytes(out, "/>\r\n", 4);
            *out++ = '>';
            if (n->m_FirstChild && !hasValue)
                out = WriteBytes(out, "\r\n", 2);
            // The value comes before all children, wherever its text stood among them in the
            // source.
            if (hasValue)
                out = n->m_Value.WriteXmlEscaped(out);
            for (const CKXmlNodeRaw* c = n->m_FirstChild; c; c = c->m_NextSibling)
                out = Write(c, depth + 1, out);
            if (n->m_FirstChild)
                for (u32 i = 0; i < depth; ++i)
                    *out++ = '\t';
            out = WriteBytes(out, "</", 2);
            out = WriteBytes(out, n->m_Name.GetText(), n->m_Name.GetByteCount());
            return WriteBytes(out, ">\r\n", 3);
        }
    };
    const u64 size = SWriter::Size(this, 0);
    // The sum is kept in 64 bits so that this test sees the true size. Without it the cast to u32
    // below would cut the length.
    if (size > 0xFFFFFFFFu)
        return false;
    char* text = static_cast<char*>(KMemory::Alloc(uptr(size) + 1, 16));
    char* end = SWriter::Write(this, 0, text);
    // The size is compared only after the text has been written, so it confirms that the two
    // passes agree but does not guard the block. A change to one pass needs the same change in the
    // other.
    const bool ok = u64(end - text) == size && stream->Write(text, u32(size));
    KMemory::Free(text);
    return ok;
}

// ---------------------------------------------------------------------------
// Reading

const CKXmlNodeRaw::SAttribute* CKXmlNodeRaw::FindAttribute(const char* name, u32 length) const
{
    // Compares exact bytes, so case matters, and the first of several attributes with the same
    // name wins.
    for (const SAttribute* a = m_FirstAttribute; a; a = a->Next())
        if (BytesEqual(a->m_Name, a->m_NameLength, name, length))
            return a;
    return nullptr;
}

const CKXmlNodeRaw::SAttribute* CKXmlNodeRaw::FindAttribute(const char* name) const
{
    // A null name finds nothing, and the getters then answer with their default or an empty text.
    return name ? FindAttribute(name, u32(std::strlen(name))) : nullptr;
}

const CKXmlNodeRaw::SAttribute* CKXmlNodeRaw::FindAttribute(const CKStrUTF8& name) const
{
    return FindAttribute(name.GetText(), name.GetByteCount());
}

void CKXmlNodeRaw::VisitAttributes(AttributeVisitor visit, void* context) const
{
    // The texts are passed as stored, without a copy, so they are valid only until the attribute
    // is changed or freed.
    for (const SAttribute* a = m_FirstAttribute; a != nullptr; a = a->Next())
        visit(context, a->m_Name, a->m_NameLength, a->m_Value, a->m_ValueLength);
}

u32 CKXmlNodeRaw::GetAttributeCount() const
{
    return m_AttributeCount;
}

bool CKXmlNodeRaw::GetAttribute(const char* name, CKStrUTF8& value) const
{
    return CopyAttribute(FindAttribute(name), value);
}

bool CKXmlNodeRaw::GetAttribute(const CKStrUTF8& name, CKStrUTF8& value) const
{
    return CopyAttribute(FindAttribute(name), value);
}

// Defines both name forms of one getter. The default is returned when the attribute is missing,
// and it is also handed to the conversion rule for an attribute that exists.
#define JX_XML_RAW_GETTER(Type, Name, Rule)                                                                            \
    Type CKXmlNodeRaw::Name(const char* name, Type defaultValue) const                                                 \
    {                                                                                                                  \
        const SAttribute* a = FindAttribute(name);                                                                     \
        return a ? Rule(a->m_Value, a->m_ValueLength, defaultValue) : defaultValue;                                    \
    }                                                                                                                  \
    Type CKXmlNodeRaw::Name(const CKStrUTF8& name, Type defaultValue) const                                            \
    {                                                                                                                  \
        const SAttribute* a = FindAttribute(name);                                                                     \
        return a ? Rule(a->m_Value, a->m_ValueLength, defaultValue) : defaultValue;                                    \
    }

JX_XML_RAW_GETTER(s32, GetAttributeInt, KXmlTextInt)
JX_XML_RAW_GETTER(bool, GetAttributeBool, KXmlTextBool)
JX_XML_RAW_GETTER(u32, GetAttributeHex, KXmlTextHex)
JX_XML_RAW_GETTER(f32, GetAttributeFloat, KXmlTextFloat)
#undef JX_XML_RAW_GETTER

u32 CKXmlNodeRaw::GetAttributeFourCC(const char* name, u32 defaultValue) const
{
    const SAttribute* a = FindAttribute(name);
    return a ? KXmlTextFourCC(a->m_Value, a->m_ValueLength, 4, defaultValue) : defaultValue;
}

u32 CKXmlNodeRaw::GetAttributeFourCC(const CKStrUTF8& name, u32 defaultValue) const
{
    const SAttribute* a = FindAttribute(name);
    return a ? KXmlTextFourCC(a->m_Value, a->m_ValueLength, 14, defaultValue) : defaultValue;
}

bool CKXmlNodeRaw::GetAttributeText(const char* name, char* buffer, u32 bufferSize) const
{
    return AttributeText(FindAttribute(name), buffer, bufferSize);
}

bool CKXmlNodeRaw::GetAttributeText(const CKStrUTF8& name, char* buffer, u32 bufferSize) const
{
    return AttributeText(FindAttribute(name), buffer, bufferSize);
}

void CKXmlNodeRaw::GetValue(CKStrUTF8& value) const
{
    value.AssignUTF8(m_Value.GetText(), m_Value.GetByteCount());
}

bool CKXmlNodeRaw::GetValueText(char* buffer, u32 bufferSize, char replacement) const
{
    // Unlike the attribute getters, which put '_' for characters outside Latin-1, this one lets
    // the caller choose the replacement.
    return KXmlUTF8ToLatin1(m_Value.GetText(), m_Value.GetByteCount(), buffer, bufferSize, replacement);
}

CKXmlNodeRaw* CKXmlNodeRaw::FindChild(const char* name, u32 length) const
{
    // Comments keep their text in the name field: they never match a name.
    for (CKXmlNodeRaw* c = m_FirstChild; c; c = c->m_NextSibling)
        if (!c->m_Comment && BytesEqual(c->m_Name, name, length))
            return c;
    return nullptr;
}

CKXmlNodeRaw* CKXmlNodeRaw::FindPath(const char* path, u32 length) const
{
    // Follows the first child that matches at each step and never turns back: if the first "a" has
    // no "b", "a/b" gives null even when a second "a" has one.
    const CKXmlNodeRaw* n = this;
    for (;;)
    {
        const void* slash = std::memchr(path, '/', length);
        if (!slash)
            return n->FindChild(path, length);
        // For "a/b" head is 1, path moves on by 2 and length drops from 3 to 1, which leaves "b"
        // for the last step.
        const u32 head = u32(static_cast<const char*>(slash) - path);
        n = n->FindChild(path, head);
        if (!n)
            return nullptr;
        path += head + 1;
        length -= head + 1;
    }
}

CKXmlNode* CKXmlNodeRaw::GetChild(const char* name) const
{
    return name ? FindPath(name, u32(std::strlen(name))) : nullptr;
}

CKXmlNode* CKXmlNodeRaw::GetChild(const CKStrUTF8& name) const
{
    return FindPath(name.GetText(), name.GetByteCount());
}

CKXmlNode* CKXmlNodeRaw::GetFirstChild() const
{
    // May be a comment, as may the sibling from the form without a name, so callers that want
    // elements must test IsComment.
    return m_FirstChild;
}

CKXmlNode* CKXmlNodeRaw::GetNextSibling(const char* name) const
{
    if (!m_Parent || !name)
        return nullptr;
    for (CKXmlNodeRaw* s = m_NextSibling; s; s = s->m_NextSibling)
        if (!s->m_Comment && s->m_Name.IsEqual(name))
            return s;
    return nullptr;
}

CKXmlNode* CKXmlNodeRaw::GetNextSibling(const CKStrUTF8& name) const
{
    if (!m_Parent)
        return nullptr;
    for (CKXmlNodeRaw* s = m_NextSibling; s; s = s->m_NextSibling)
        if (!s->m_Comment && s->m_Name == name)
            return s;
    return nullptr;
}

CKXmlNode* CKXmlNodeRaw::GetNextSibling() const
{
    return m_Parent ? m_NextSibling : nullptr;
}

CKXmlNode* CKXmlNodeRaw::GetNextSiblingSameName() const
{
    // A comment has its text in the name field, so it has no name that siblings could share.
    if (!m_Parent || m_Comment)
        return nullptr;
    for (CKXmlNodeRaw* s = m_NextSibling; s; s = s->m_NextSibling)
        if (!s->m_Comment && s->m_Name == m_Name)
            return s;
    return nullptr;
}

u32 CKXmlNodeRaw::GetChildCount(const char* name) const
{
    if (!name)
        return 0;
    u32 count = 0;
    for (const CKXmlNodeRaw* c = m_FirstChild; c; c = c->m_NextSibling)
        if (!c->m_Comment && c->m_Name.IsEqual(name))
            ++count;
    return count;
}

u32 CKXmlNodeRaw::GetChildCount(const CKStrUTF8& name) const
{
    u32 count = 0;
    for (const CKXmlNodeRaw* c = m_FirstChild; c; c = c->m_NextSibling)
        if (!c->m_Comment && c->m_Name == name)
            ++count;
    return count;
}

u32 CKXmlNodeRaw::GetChildCount() const
{
    // Counts comments too, unlike the forms that take a name: "<a><!--x--><b/></a>" has 2 children
    // but only 1 named "b".
    return m_ChildCount;
}

void CKXmlNodeRaw::GetAttributeName(u32 index, char* buffer, u32 bufferSize) const
{
    AttributeAtText(m_FirstAttribute, index, true, buffer, bufferSize);
}

void CKXmlNodeRaw::GetAttributeValue(u32 index, char* buffer, u32 bufferSize) const
{
    AttributeAtText(m_FirstAttribute, index, false, buffer, bufferSize);
}

CKXmlNode* CKXmlNodeRaw::GetParent() const
{
    return m_Parent;
}

void CKXmlNodeRaw::GetName(CKStrUTF8& name) const
{
    // For a comment this gives the comment's text.
    name.AssignUTF8(m_Name.GetText(), m_Name.GetByteCount());
}

bool CKXmlNodeRaw::IsComment() const
{
    return m_Comment;
}
