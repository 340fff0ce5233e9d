// The stream forms of the strings: length-prefixed strings and text files.
#include "jx_core/memory/jx_memory.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/string/jx_string.h"

#include <cstring>

namespace
{

// A length read from a file is not trusted: a string's storage grows with
// the bytes actually read, in steps of at most this much beyond what is there.
constexpr u32 kReadStep = 1u << 16;

} // namespace

bool KStreamWriteString(CKStream* stream, const char* text)
{
    if (stream == nullptr)
    {
        return false;
    }
    u32 length = text != nullptr ? u32(strlen(text)) : 0;
    if (!KStreamWriteU32(stream, length))
    {
        return false;
    }
    return length == 0 || stream->Write(text, length);
}

bool KStreamReadString(CKStream* stream, char* buffer, u32 bufferSize)
{
    if (buffer == nullptr || bufferSize == 0)
    {
        return false;
    }
    buffer[0] = 0;
    u32 length;
    if (stream == nullptr || !KStreamReadU32(stream, &length))
    {
        return false;
    }
    if (length >= bufferSize)
    {
        return false;
    }
    if (length != 0 && !stream->Read(buffer, length))
    {
        buffer[0] = 0;
        return false;
    }
    buffer[length] = 0;
    return true;
}

bool CKStr::Write(CKStream* stream) const
{
    if (stream == nullptr)
    {
        return false;
    }
    u32 length = GetLength();
    if (!KStreamWriteU32(stream, length))
    {
        return false;
    }
    return length == 0 || stream->Write(m_Text, length);
}

bool CKStr::Read(CKStream* stream)
{
    u32 length;
    if (stream == nullptr || !KStreamReadU32(stream, &length) || length > KSTR_MAX_LENGTH)
    {
        Free();
        return false;
    }
    if (length == 0)
    {
        Free();
        return true;
    }
    Reserve(length + 1);
    if (!stream->Read(m_Text, length))
    {
        Free();
        return false;
    }
    SetLength(length);
    m_Text[length] = 0;
    return true;
}

bool CKStrUTF8::Write(CKStream* stream) const
{
    if (stream == nullptr)
    {
        return false;
    }
    if (!KStreamWriteU32(stream, m_ByteCount))
    {
        return false;
    }
    return m_ByteCount == 0 || stream->Write(m_Text, m_ByteCount);
}

bool CKStrUTF8::Read(CKStream* stream)
{
    u32 length;
    if (stream == nullptr || !KStreamReadU32(stream, &length))
    {
        Free();
        return false;
    }
    if (length == 0)
    {
        Clear();
        return true;
    }
    // Grow with what was read, so a damaged length fails at the read instead
    // of asking for gigabytes first.
    u32 got = 0;
    Allocate(length < kReadStep ? length : kReadStep);
    while (got < length)
    {
        // The text stays at the block's start: Allocate and Reserve put it there.
        u32 room = m_Capacity - 1 - got;
        if (room == 0)
        {
            u32 target = got * 2 > got + kReadStep ? got * 2 : got + kReadStep;
            if (target > length || target < got)
            {
                target = length;
            }
            m_ByteCount = got;
            Reserve(target, true);
            room = m_Capacity - 1 - got;
        }
        u32 step = room < length - got ? room : length - got;
        if (!stream->Read(m_Text + got, step))
        {
            Free();
            return false;
        }
        got += step;
    }
    m_ByteCount = length;
    m_CharCount = KUTF8CountChars(m_Text, length);
    Terminate();
    return true;
}

bool CKStrUTF8::ReadTextStream(CKStream* stream)
{
    if (stream == nullptr)
    {
        return false;
    }
    u32 size = stream->GetRemainingSize();
    if (size == 0)
    {
        Clear();
        return true;
    }
    if (size > 0xFFFFFFF0u)
    {
        return false;
    }
    // Read into this string's own block, with two zero bytes behind the text
    // for 8- and 16-bit readers: UTF-8 text, the common case, stays where it
    // was read. The other encodings are converted from the block (the
    // assignments copy a source that overlaps their target first).
    Allocate(size + 1);
    if (!stream->Read(m_Text, size))
    {
        Clear();
        return false;
    }
    u8* block = reinterpret_cast<u8*>(m_Text);
    block[size] = 0;
    block[size + 1] = 0;
    u32 start = 0;
    u32 length = size;
    EKTextEncoding encoding = KDetectTextEncoding(block, size, &start, &length);
    switch (encoding)
    {
    case eTextEncodingUTF8:
        if (start != 0)
        {
            memmove(m_Text, m_Text + start, length);
        }
        m_ByteCount = length;
        m_CharCount = KUTF8CountChars(m_Text, length);
        Terminate();
        break;
    case eTextEncodingUTF16LE:
    case eTextEncodingUTF16BE:
    {
        // Units into machine order in place (the block is 16-byte aligned
        // and the text starts at byte 2), then converted.
        u8* p = block + start;
        u32 units = length / 2;
        for (u32 i = 0; i < units; ++i)
        {
            u16 unit = encoding == eTextEncodingUTF16LE ? u16(p[2 * i] | (p[2 * i + 1] << 8))
                                                        : u16((p[2 * i] << 8) | p[2 * i + 1]);
            memcpy(p + 2 * i, &unit, 2);
        }
        AssignWide(reinterpret_cast<const char16_t*>(p), units);
        break;
    }
    case eTextEncodingLatin1:
    case eTextEncodingInvalid:
    default:
        // An invalid text (a mark that does not fit what follows) is taken
        // as Latin-1, mark and all.
        AssignLatin1(m_Text, size);
        break;
    }
    return true;
}
