// Fuzz target: text files and length-prefixed stream strings over arbitrary
// bytes. The bytes are read as a text file (encoding detection, then
// conversion to UTF-8) from the start and from the second byte, decoded as
// UTF-16 units, and read as a run of stream strings by each string reader in
// both byte orders. Every result is checked against what the bytes say:
// converted text is valid UTF-8 with a matching character count, and a stream
// string reader succeeds exactly when the stored length fits, taking exactly
// the stored bytes, and writes nothing beyond the caller's buffer.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Open(CKMemoryFile& file, std::vector<u8>& bytes, u32 size, bool native)
{
    return file.OpenMemory(bytes.data(), size, size, eRead, native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED, "fuzz");
}

// The text is what the class promises: terminated, its character count the
// one a fresh count gives, and - when converted from a text file - valid
// UTF-8 (a stream string keeps its bytes as they are).
void CheckText(const CKStrUTF8& text, bool converted)
{
    const char* p = text.GetText();
    Check(p != nullptr);
    Check(p[text.GetByteCount()] == 0);
    Check(!converted || KUTF8IsValid(p, text.GetByteCount()));
    Check(text.GetCharCount() == KUTF8CountChars(p, text.GetByteCount()));
    Check(text.IsEmpty() == (text.GetCharCount() == 0));
}

// Code points of a UTF-16 block as the text reader decodes it.
u32 CountUnits(const u8* p, u32 units, bool littleEndian)
{
    std::vector<char16_t> wide(units + 1);
    for (u32 i = 0; i < units; ++i)
        wide[i] = char16_t(littleEndian ? p[2 * i] | (p[2 * i + 1] << 8) : (p[2 * i] << 8) | p[2 * i + 1]);
    u32 count = 0;
    u32 pos = 0;
    while (pos < units)
    {
        u32 taken = 0;
        u32 cp = KUTF16Decode(wide.data() + pos, units - pos, &taken);
        Check(taken == 1 || taken == 2);
        Check(taken <= units - pos);
        Check(cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF));
        if (taken == 2)
            Check(cp >= 0x10000);
        pos += taken;
        ++count;
    }
    u32 taken = 7;
    Check(KUTF16Decode(wide.data(), 0, &taken) == 0 && taken == 0);
    return count;
}

void DetectAndRead(std::vector<u8>& bytes, u32 size, u32 skip)
{
    const u8* text = bytes.data() + skip;
    u32 length = size - skip;
    u32 start = 99;
    u32 textLength = 99;
    EKTextEncoding encoding = KDetectTextEncoding(text, length, &start, &textLength);
    Check(start + textLength == length);
    switch (encoding)
    {
    case eTextEncodingUTF16LE:
    case eTextEncodingUTF16BE:
        Check(start == 2 && length % 2 == 0);
        break;
    case eTextEncodingUTF8:
        Check(start == 0 || start == 3);
        Check(KUTF8IsValid(text + start, textLength));
        break;
    case eTextEncodingLatin1:
        Check(start == 0 && !KUTF8IsValid(text, length));
        break;
    default:
        Check(encoding == eTextEncodingInvalid && start == 0);
        break;
    }

    CKMemoryFile file;
    Check(Open(file, bytes, size, true));
    Check(skip == 0 || file.Skip(skip));
    CKStrUTF8 out("stale");
    Check(out.ReadTextStream(&file));
    CheckText(out, true);
    Check(file.GetRemainingSize() == 0);
    switch (encoding)
    {
    case eTextEncodingUTF8:
        Check(out.GetByteCount() == textLength && std::memcmp(out.GetText(), text + start, textLength) == 0);
        break;
    case eTextEncodingUTF16LE:
    case eTextEncodingUTF16BE:
        Check(out.GetCharCount() == CountUnits(text + start, textLength / 2, encoding == eTextEncodingUTF16LE));
        break;
    default:
        // Latin-1 (an invalid mark included): one character per byte.
        Check(out.GetCharCount() == length);
        break;
    }
}

u32 StoredLength(const u8* p, bool native)
{
    u32 v = u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
    return native ? v : KByteSwap32(v);
}

enum EReader
{
    eBuffer1,
    eBuffer16,
    eBuffer300,
    eStr,
    eStrUTF8,
    eReaderCount
};

// Reads strings one after the other until a reader fails; each outcome must
// be the one the stored length decides.
void ReadStrings(std::vector<u8>& bytes, u32 size, bool native, EReader reader)
{
    CKMemoryFile file;
    Check(Open(file, bytes, size, native));
    u32 pos = 0;
    for (u32 round = 0; round < 4096; ++round)
    {
        u32 left = size - pos;
        bool haveLength = left >= 4;
        u32 stored = haveLength ? StoredLength(bytes.data() + pos, native) : 0;
        bool fits = haveLength && stored <= left - 4;
        const u8* payload = bytes.data() + pos + 4;
        bool ok;
        bool expected;
        switch (reader)
        {
        case eBuffer1:
        case eBuffer16:
        case eBuffer300:
        {
            u32 bufferSize = reader == eBuffer1 ? 1 : reader == eBuffer16 ? 16 : 300;
            std::vector<char> buffer(bufferSize + 8, '#');
            ok = KStreamReadString(&file, buffer.data(), bufferSize);
            expected = fits && stored < bufferSize;
            for (u32 i = bufferSize; i < bufferSize + 8; ++i)
                Check(buffer[i] == '#');
            if (ok)
                Check(buffer[stored] == 0 && std::memcmp(buffer.data(), payload, stored) == 0);
            else
                Check(buffer[0] == 0);
            break;
        }
        case eStr:
        {
            CKStr str("stale");
            ok = str.Read(&file);
            expected = fits && stored <= KSTR_MAX_LENGTH;
            if (ok)
                Check(str.GetLength() == stored && str.GetText()[stored] == 0 &&
                      std::memcmp(str.GetText(), payload, stored) == 0);
            else
                Check(str.IsEmpty() && str.GetText()[0] == 0);
            break;
        }
        default:
        {
            CKStrUTF8 str("stale");
            ok = str.Read(&file);
            expected = fits;
            if (ok)
            {
                Check(str.GetByteCount() == stored && std::memcmp(str.GetText(), payload, stored) == 0);
                CheckText(str, false);
                // Written back in the same byte order, the record is the same bytes.
                std::vector<u8> again(stored + 4 + 1);
                CKMemoryFile out;
                Check(out.OpenMemory(again.data(), 0, u32(again.size()), eWrite,
                                     native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED, "out"));
                Check(str.Write(&out) && out.GetFileSize() == stored + 4);
                Check(std::memcmp(again.data(), bytes.data() + pos, stored + 4) == 0);
            }
            else
            {
                Check(str.IsEmpty());
            }
            break;
        }
        }
        Check(ok == expected);
        if (!ok)
            return;
        pos += 4 + stored;
        Check(file.GetPosition() == pos);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::vector<u8> bytes(data, data + size);
    bytes.push_back(0); // a buffer even for no bytes
    u32 n = u32(size);
    DetectAndRead(bytes, n, 0);
    if (n > 0)
        DetectAndRead(bytes, n, 1);
    for (bool native : {true, false})
    {
        for (int reader = 0; reader < eReaderCount; ++reader)
            ReadStrings(bytes, n, native, EReader(reader));
    }
    return 0;
}
