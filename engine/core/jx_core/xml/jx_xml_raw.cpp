#include "jx_core/xml/jx_xml_raw.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/xml/jx_xml_value.h"

#include <cstdio>
#include <cstring>

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool BytesEqual(const CKStrUTF8& s, const char* bytes, u32 length)
{
    return s.GetByteCount() == length && std::memcmp(s.GetText(), bytes, length) == 0;
}

// Position of the first occurrence of pattern in [from, end), or -1.
s64 FindBytes(const char* text, u32 from, u32 end, const char* pattern, u32 patternLength)
{
    if (end < patternLength)
        return -1;
    for (u32 i = from; i + patternLength <= end; ++i)
        if (text[i] == pattern[0] && std::memcmp(text + i, pattern, patternLength) == 0)
            return i;
    return -1;
}

s64 FindByte(const char* text, u32 from, u32 end, char c)
{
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
    u32 copied = 0;
    for (u32 i = 0; i < length;)
    {
        if (text[i] != '&')
        {
            ++i;
            continue;
        }
        out.AppendUTF8(text + copied, i - copied);
        const s64 semicolon = FindByte(text, i + 1, length, ';');
        if (semicolon < 0)
            return;
        const char* name = text + i + 1;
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
        out.AppendUTF8(replacement, u32(std::strlen(replacement)));
        i = u32(semicolon) + 1;
        copied = i;
    }
    out.AppendUTF8(text + copied, length - copied);
}

// A value: borrowed from the source, or decoded into an own copy.
void TakeText(const char* text, u32 length, CKStrUTF8& out)
{
    if (std::memchr(text, '&', length))
        DecodeEntities(text, length, out);
    else
        out.AttachSized(text, length);
}

void TrimBlank(const char*& text, u32& length)
{
    while (length && IsBlank(text[0]))
    {
        ++text;
        --length;
    }
    while (length && IsBlank(text[length - 1]))
        --length;
}

char* WriteBytes(char* out, const char* bytes, u32 length)
{
    std::memcpy(out, bytes, length);
    return out + length;
}

// The 8-bit form of a value for the getters ('_' beyond Latin-1).
bool Latin1Value(const CKStrUTF8& value, char* buffer, u32 bufferSize)
{
    return KXmlUTF8ToLatin1(value.GetText(), value.GetByteCount(), buffer, bufferSize, '_');
}

// The getters behind both name forms, over the attribute found (or null).
bool CopyAttribute(const CKXmlNodeRaw::SAttribute* a, CKStrUTF8& value)
{
    if (!a)
    {
        value.Clear();
        return false;
    }
    value.AssignUTF8(a->m_Value.GetText(), a->m_Value.GetByteCount());
    return true;
}

bool AttributeText(const CKXmlNodeRaw::SAttribute* a, char* buffer, u32 bufferSize)
{
    if (!buffer || bufferSize == 0)
        return false;
    if (!a)
    {
        buffer[0] = 0;
        return false;
    }
    return Latin1Value(a->m_Value, buffer, bufferSize);
}

// The 8-bit name or value of the index-th attribute; empty when there is no
// such attribute or it does not fit.
void AttributeAtText(const CKXmlNodeRaw::SAttribute* a, u32 index, bool name, char* buffer, u32 bufferSize)
{
    if (!buffer || bufferSize == 0)
        return;
    buffer[0] = 0;
    for (u32 i = 0; a && i < index; ++i)
        a = a->m_Next;
    if (a && !Latin1Value(name ? a->m_Name : a->m_Value, buffer, bufferSize))
        buffer[0] = 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Parser

struct CKXmlNodeRaw::SParser
{
    const char* m_Text;
    u32 m_Length;
    u32 m_Cursor;

    // Reads the tag at the cursor ('<' there): the token between '<' and '>'
    // (a comment runs to "-->", keeping the trailing "--"). False when the
    // tag does not end.
    bool ReadTag(u32& tokenStart, u32& tokenLength)
    {
        const u32 start = m_Cursor + 1;
        if (m_Length - start >= 3 && std::memcmp(m_Text + start, "!--", 3) == 0)
        {
            const s64 end = FindBytes(m_Text, start, m_Length, "-->", 3);
            if (end < 0)
                return false;
            tokenStart = start;
            tokenLength = u32(end) + 2 - start;
            m_Cursor = u32(end) + 3;
            return true;
        }
        const s64 end = FindByte(m_Text, start, m_Length, '>');
        if (end < 0)
            return false;
        tokenStart = start;
        tokenLength = u32(end) - start;
        m_Cursor = u32(end) + 1;
        return true;
    }

    static bool IsComment(const char* token, u32 length)
    {
        return length >= 5 && std::memcmp(token, "!--", 3) == 0 && token[length - 2] == '-' && token[length - 1] == '-';
    }

    bool ParseElement(CKXmlNodeRaw* node, const char* token, u32 length, u32 depth)
    {
        if (depth > kMaxDepth)
            return false;
        node->Clear(true);
        bool empty = false;
        if (length && token[length - 1] == '/')
        {
            empty = true;
            --length;
        }
        while (length && (token[0] == ' ' || token[0] == '\t'))
        {
            ++token;
            --length;
        }
        while (length && (token[length - 1] == ' ' || token[length - 1] == '\t'))
            --length;

        u32 nameLength = 0;
        while (nameLength < length && !IsBlank(token[nameLength]))
            ++nameLength;
        // Names that could not be written back readably fail: none ("</>"
        // reads as an end tag), one that reads as an end tag or a comment,
        // and a root that reads as the XML declaration.
        if (nameLength == 0 || token[0] == '/' || (nameLength >= 3 && std::memcmp(token, "!--", 3) == 0) ||
            (depth == 0 && nameLength == 4 && std::memcmp(token, "?xml", 4) == 0))
            return false;
        node->m_Name.AttachSized(token, nameLength);
        const char* rest = token + nameLength;
        u32 restLength = length - nameLength;
        if (!ParseAttributes(node, rest, restLength))
            return false;
        if (empty)
            return true;

        for (;;)
        {
            if (m_Cursor >= m_Length)
                return false;
            const s64 lt = FindByte(m_Text, m_Cursor, m_Length, '<');
            if (lt < 0)
                return false;
            u32 i = m_Cursor;
            while (i < u32(lt) && IsBlank(m_Text[i]))
                ++i;
            if (i < u32(lt))
            {
                // A text run; the longest one is the element's value.
                const char* run = m_Text + m_Cursor;
                u32 runLength = u32(lt) - m_Cursor;
                CKStrUTF8 text;
                if (std::memchr(run, '&', runLength))
                {
                    DecodeEntities(run, runLength, text);
                    const char* t = text.GetText();
                    u32 n = text.GetByteCount();
                    TrimBlank(t, n);
                    if (KXmlUTF8CountChars(t, n) > node->m_Value.GetCharCount())
                        node->m_Value.AssignUTF8(t, n);
                }
                else
                {
                    TrimBlank(run, runLength);
                    if (KXmlUTF8CountChars(run, runLength) > node->m_Value.GetCharCount())
                        node->m_Value.AttachSized(run, runLength);
                }
                m_Cursor = u32(lt);
                continue;
            }
            m_Cursor = u32(lt);
            u32 tagStart, tagLength;
            if (!ReadTag(tagStart, tagLength))
                return false;
            const char* tag = m_Text + tagStart;
            if (tagLength >= 3 && std::memcmp(tag, "!--", 3) == 0)
            {
                if (!IsComment(tag, tagLength))
                    return false;
                CKXmlNodeRaw* comment = new CKXmlNodeRaw();
                comment->m_Comment = true;
                comment->m_Name.AttachSized(tag + 3, tagLength - 5);
                node->AppendChild(comment);
                continue;
            }
            if (tagLength && tag[0] == '/')
                return tagLength - 1 == nameLength && std::memcmp(tag + 1, token, nameLength) == 0;
            CKXmlNodeRaw* child = new CKXmlNodeRaw();
            node->AppendChild(child);
            if (!ParseElement(child, tag, tagLength, depth + 1))
                return false;
        }
    }

    static bool ParseAttributes(CKXmlNodeRaw* node, const char* text, u32 length)
    {
        u32 i = 0;
        for (;;)
        {
            while (i < length && IsBlank(text[i]))
                ++i;
            if (i == length)
                return true;
            const s64 eq = FindByte(text, i, length, '=');
            if (eq < 0)
                return false;
            const char* name = text + i;
            u32 nameLength = u32(eq) - i;
            TrimBlank(name, nameLength);
            i = u32(eq) + 1;
            while (i < length && IsBlank(text[i]))
                ++i;
            if (i == length || text[i] != '"')
                return false;
            const s64 close = FindByte(text, i + 1, length, '"');
            if (close < 0)
                return false;
            SAttribute* a = node->AppendAttribute();
            a->m_Name.AttachSized(name, nameLength);
            TakeText(text + i + 1, u32(close) - (i + 1), a->m_Value);
            i = u32(close) + 1;
        }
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
    SParser p;
    p.m_Text = m_Source.GetText();
    p.m_Length = m_Source.GetByteCount();
    p.m_Cursor = 0;
    if (p.m_Length >= 6 && std::memcmp(p.m_Text, "<?xml", 5) == 0 && (p.m_Text[5] == ' ' || p.m_Text[5] == '\t'))
    {
        const s64 end = FindByte(p.m_Text, 0, p.m_Length, '>');
        if (end < 0)
            return false;
        p.m_Cursor = u32(end) + 1;
    }
    for (;;)
    {
        while (p.m_Cursor < p.m_Length && IsBlank(p.m_Text[p.m_Cursor]))
            ++p.m_Cursor;
        if (p.m_Cursor >= p.m_Length || p.m_Text[p.m_Cursor] != '<')
            return false;
        u32 tokenStart, tokenLength;
        if (!p.ReadTag(tokenStart, tokenLength))
            return false;
        const char* token = p.m_Text + tokenStart;
        if (tokenLength >= 3 && std::memcmp(token, "!--", 3) == 0)
        {
            if (!SParser::IsComment(token, tokenLength))
                return false;
            continue;
        }
        return p.ParseElement(this, token, tokenLength, 0);
    }
}

bool CKXmlNodeRaw::Load(CKStream* stream)
{
    Clear(false);
    if (!stream || !m_Source.ReadTextStream(stream))
        return false;
    return Parse(m_Source);
}

// ---------------------------------------------------------------------------
// Construction and structure

CKXmlNodeRaw::CKXmlNodeRaw()
    : m_FirstAttribute(nullptr), m_LastAttribute(nullptr), m_AttributeCount(0), m_FirstChild(nullptr),
      m_LastChild(nullptr), m_NextSibling(nullptr), m_ChildCount(0), m_Parent(nullptr), m_Comment(false)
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

void CKXmlNodeRaw::Clear(bool keepSource)
{
    CKXmlNodeRaw* c = m_FirstChild;
    while (c)
    {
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
    if (!keepSource)
        m_Source.Free();
}

void CKXmlNodeRaw::FreeAttributes()
{
    SAttribute* a = m_FirstAttribute;
    while (a)
    {
        SAttribute* next = a->m_Next;
        delete a;
        a = next;
    }
    m_FirstAttribute = m_LastAttribute = nullptr;
    m_AttributeCount = 0;
}

CKXmlNodeRaw::SAttribute* CKXmlNodeRaw::AppendAttribute()
{
    SAttribute* a = new SAttribute();
    if (m_LastAttribute)
        m_LastAttribute->m_Next = a;
    else
        m_FirstAttribute = a;
    m_LastAttribute = a;
    ++m_AttributeCount;
    return a;
}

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
        n->m_Name.MakeOwned();
        n->m_Value.MakeOwned();
        for (SAttribute* a = n->m_FirstAttribute; a; a = a->m_Next)
        {
            a->m_Name.MakeOwned();
            a->m_Value.MakeOwned();
        }
        if (n->m_FirstChild)
            n = n->m_FirstChild;
        else
        {
            while (n != this && !n->m_NextSibling)
                n = n->m_Parent;
            n = n == this ? nullptr : n->m_NextSibling;
        }
    }
}

CKXmlNodeRaw* CKXmlNodeRaw::AddChild(CKXmlNodeRaw* node)
{
    if (!node)
        return nullptr;
    for (const CKXmlNodeRaw* a = this; a; a = a->m_Parent)
        if (a == node)
            return nullptr;
    if (node->m_Parent)
    {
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
        CKXmlNodeRaw copy;
        copy.CopyFrom(node);
        Clear(false);
        m_Name = static_cast<CKStrUTF8&&>(copy.m_Name);
        m_Value = static_cast<CKStrUTF8&&>(copy.m_Value);
        m_Comment = copy.m_Comment;
        m_FirstAttribute = copy.m_FirstAttribute;
        m_LastAttribute = copy.m_LastAttribute;
        m_AttributeCount = copy.m_AttributeCount;
        m_FirstChild = copy.m_FirstChild;
        m_LastChild = copy.m_LastChild;
        m_ChildCount = copy.m_ChildCount;
        for (CKXmlNodeRaw* c = m_FirstChild; c; c = c->m_NextSibling)
            c->m_Parent = this;
        copy.m_FirstAttribute = copy.m_LastAttribute = nullptr;
        copy.m_AttributeCount = 0;
        copy.m_FirstChild = copy.m_LastChild = nullptr;
        copy.m_ChildCount = 0;
        return;
    }
    Clear(false);
    m_Name.AssignUTF8(node.m_Name.GetText(), node.m_Name.GetByteCount());
    m_Value.AssignUTF8(node.m_Value.GetText(), node.m_Value.GetByteCount());
    m_Comment = node.m_Comment;
    for (const SAttribute* a = node.m_FirstAttribute; a; a = a->m_Next)
    {
        SAttribute* copy = AppendAttribute();
        copy->m_Name.AssignUTF8(a->m_Name.GetText(), a->m_Name.GetByteCount());
        copy->m_Value.AssignUTF8(a->m_Value.GetText(), a->m_Value.GetByteCount());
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
    SAttribute* a = const_cast<SAttribute*>(FindAttribute(name));
    if (!a)
    {
        a = AppendAttribute();
        a->m_Name.AssignUTF8(name.GetText(), name.GetByteCount());
    }
    a->m_Value.AssignUTF8(value.GetText(), value.GetByteCount());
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
    for (SAttribute* a = m_FirstAttribute; a; previous = a, a = a->m_Next)
    {
        if (!BytesEqual(a->m_Name, name, length))
            continue;
        if (previous)
            previous->m_Next = a->m_Next;
        else
            m_FirstAttribute = a->m_Next;
        if (m_LastAttribute == a)
            m_LastAttribute = previous;
        --m_AttributeCount;
        delete a;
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
        static u64 Size(const CKXmlNodeRaw* n, u64 depth)
        {
            u64 size = depth;
            if (n->m_Comment)
                return size + 4 + n->m_Name.GetByteCount() + 3 + 2;
            size += 1 + n->m_Name.GetByteCount();
            for (const SAttribute* a = n->m_FirstAttribute; a; a = a->m_Next)
                size += 1 + a->m_Name.GetByteCount() + 2 + a->m_Value.GetXmlEscapedLength() + 1;
            const bool hasValue = !n->m_Value.IsEmpty();
            if (!n->m_FirstChild && !hasValue)
                return size + 2 + 2;
            size += 1;
            if (n->m_FirstChild && !hasValue)
                size += 2;
            if (hasValue)
                size += n->m_Value.GetXmlEscapedLength();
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
            for (const SAttribute* a = n->m_FirstAttribute; a; a = a->m_Next)
            {
                *out++ = ' ';
                out = WriteBytes(out, a->m_Name.GetText(), a->m_Name.GetByteCount());
                out = WriteBytes(out, "=\"", 2);
                out = a->m_Value.WriteXmlEscaped(out);
                *out++ = '"';
            }
            const bool hasValue = !n->m_Value.IsEmpty();
            if (!n->m_FirstChild && !hasValue)
                return WriteBytes(out, "/>\r\n", 4);
            *out++ = '>';
            if (n->m_FirstChild && !hasValue)
                out = WriteBytes(out, "\r\n", 2);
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
    if (size > 0xFFFFFFFFu)
        return false;
    char* text = static_cast<char*>(KMemory::Alloc(uptr(size) + 1, 16));
    char* end = SWriter::Write(this, 0, text);
    const bool ok = u64(end - text) == size && stream->Write(text, u32(size));
    KMemory::Free(text);
    return ok;
}

// ---------------------------------------------------------------------------
// Reading

const CKXmlNodeRaw::SAttribute* CKXmlNodeRaw::FindAttribute(const char* name, u32 length) const
{
    for (const SAttribute* a = m_FirstAttribute; a; a = a->m_Next)
        if (BytesEqual(a->m_Name, name, length))
            return a;
    return nullptr;
}

const CKXmlNodeRaw::SAttribute* CKXmlNodeRaw::FindAttribute(const char* name) const
{
    return name ? FindAttribute(name, u32(std::strlen(name))) : nullptr;
}

const CKXmlNodeRaw::SAttribute* CKXmlNodeRaw::FindAttribute(const CKStrUTF8& name) const
{
    return FindAttribute(name.GetText(), name.GetByteCount());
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

#define JX_XML_RAW_GETTER(Type, Name, Rule)                                                                            \
    Type CKXmlNodeRaw::Name(const char* name, Type defaultValue) const                                                 \
    {                                                                                                                  \
        const SAttribute* a = FindAttribute(name);                                                                     \
        return a ? Rule(a->m_Value.GetText(), a->m_Value.GetByteCount(), defaultValue) : defaultValue;                 \
    }                                                                                                                  \
    Type CKXmlNodeRaw::Name(const CKStrUTF8& name, Type defaultValue) const                                            \
    {                                                                                                                  \
        const SAttribute* a = FindAttribute(name);                                                                     \
        return a ? Rule(a->m_Value.GetText(), a->m_Value.GetByteCount(), defaultValue) : defaultValue;                 \
    }

JX_XML_RAW_GETTER(s32, GetAttributeInt, KXmlTextInt)
JX_XML_RAW_GETTER(bool, GetAttributeBool, KXmlTextBool)
JX_XML_RAW_GETTER(u32, GetAttributeHex, KXmlTextHex)
JX_XML_RAW_GETTER(f32, GetAttributeFloat, KXmlTextFloat)
#undef JX_XML_RAW_GETTER

u32 CKXmlNodeRaw::GetAttributeFourCC(const char* name, u32 defaultValue) const
{
    const SAttribute* a = FindAttribute(name);
    return a ? KXmlTextFourCC(a->m_Value.GetText(), a->m_Value.GetByteCount(), 4, defaultValue) : defaultValue;
}

u32 CKXmlNodeRaw::GetAttributeFourCC(const CKStrUTF8& name, u32 defaultValue) const
{
    const SAttribute* a = FindAttribute(name);
    return a ? KXmlTextFourCC(a->m_Value.GetText(), a->m_Value.GetByteCount(), 14, defaultValue) : defaultValue;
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
    const CKXmlNodeRaw* n = this;
    for (;;)
    {
        const void* slash = std::memchr(path, '/', length);
        if (!slash)
            return n->FindChild(path, length);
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
    name.AssignUTF8(m_Name.GetText(), m_Name.GetByteCount());
}

bool CKXmlNodeRaw::IsComment() const
{
    return m_Comment;
}
