// PNG reader: 8-bit greyscale, truecolour, indexed and truecolour-with-alpha
// images without interlacing. The image data is inflated straight into the
// pixel buffer (one byte per row larger than the image, for the filter
// bytes), fed to zlib in pieces of at most 1 KB, and unfiltered in place.
#include "jx_core/image/jx_image.h"
#include "jx_core/image/jx_image_private.h"

#include <zlib.h>

#include <cstring>

using namespace KImagePrivate;

namespace
{
const u8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr u32 kPieceSize = 1024;
// Deflate cannot expand one input byte into more than this many output bytes.
constexpr u64 kMostInflateRatio = 1032;

constexpr u32 ChunkType(char a, char b, char c, char d)
{
    return (u32(u8(a)) << 24) | (u32(u8(b)) << 16) | (u32(u8(c)) << 8) | u32(u8(d));
}
constexpr u32 kIHDR = ChunkType('I', 'H', 'D', 'R');
constexpr u32 kPLTE = ChunkType('P', 'L', 'T', 'E');
constexpr u32 kIDAT = ChunkType('I', 'D', 'A', 'T');
constexpr u32 kIEND = ChunkType('I', 'E', 'N', 'D');

voidpf PngZAlloc(voidpf, uInt items, uInt size)
{
    return TempAlloc(u64(items) * size);
}

void PngZFree(voidpf, voidpf block)
{
    TempFree(block);
}

bool ReadChunkHeader(CKStream* stream, u32* length, u32* type)
{
    u8 b[8];
    if (!ReadBytes(stream, b, sizeof b))
    {
        return false;
    }
    *length = BE32(b);
    *type = BE32(b + 4);
    return true;
}

u8 Paeth(u8 a, u8 b, u8 c)
{
    int p = int(a) + int(b) - int(c);
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    if (pb <= pc)
        return b;
    return c;
}

// Undoes one row's filter in place. prev is the unfiltered row above (zeros
// for the first row).
void Unfilter(u8 filter, u8* row, const u8* prev, u32 length, u32 bpp)
{
    switch (filter)
    {
    case 0:
        break;
    case 1:
        for (u32 i = bpp; i < length; ++i)
            row[i] = u8(row[i] + row[i - bpp]);
        break;
    case 2:
        for (u32 i = 0; i < length; ++i)
            row[i] = u8(row[i] + prev[i]);
        break;
    case 3:
        for (u32 i = 0; i < length; ++i)
        {
            u32 left = i >= bpp ? row[i - bpp] : 0;
            row[i] = u8(row[i] + ((left + prev[i]) >> 1));
        }
        break;
    case 4:
        for (u32 i = 0; i < length; ++i)
        {
            u8 left = i >= bpp ? row[i - bpp] : 0;
            u8 upLeft = i >= bpp ? prev[i - bpp] : 0;
            row[i] = u8(row[i] + Paeth(left, prev[i], upLeft));
        }
        break;
    default:
        break; // unknown filter: left as it is
    }
}

// The zlib stream and the previous-row buffer, released when the reader
// leaves.
struct CInflateState
{
    CInflateState() : m_Started(false), m_PreviousRow(nullptr) { std::memset(&m_Stream, 0, sizeof m_Stream); }
    ~CInflateState()
    {
        if (m_Started)
            inflateEnd(&m_Stream);
        TempFree(m_PreviousRow);
    }
    CInflateState(const CInflateState&) = delete;
    CInflateState& operator=(const CInflateState&) = delete;

    z_stream m_Stream;
    bool m_Started;
    u8* m_PreviousRow;
};
} // namespace

bool CKImage::LoadPNG(CKImage* image, CKStream* stream)
{
    if (image == nullptr)
    {
        return false;
    }
    image->Release();
    if (stream == nullptr)
    {
        return false;
    }
    u8 signature[8];
    if (!ReadBytes(stream, signature, sizeof signature) || std::memcmp(signature, kSignature, 8) != 0)
    {
        return false;
    }
    u32 length;
    u32 type;
    if (!ReadChunkHeader(stream, &length, &type) || type != kIHDR || length < 13)
    {
        return false;
    }
    u8 ihdr[13];
    if (!ReadBytes(stream, ihdr, sizeof ihdr) || !SkipBytes(stream, length - 13) || !SkipBytes(stream, 4))
    {
        return false;
    }
    u32 width = BE32(ihdr);
    u32 height = BE32(ihdr + 4);
    u32 depth = ihdr[8];
    u32 colourType = ihdr[9];
    if (depth != 8 || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
    {
        return false; // compression, filter method and interlacing must all be 0
    }
    u32 bpp;
    u32 format;
    switch (colourType)
    {
    case 0:
        bpp = 1;
        format = KIMAGE_FORMAT_RGB24;
        break;
    case 2:
        bpp = 3;
        format = KIMAGE_FORMAT_RGB24;
        break;
    case 3:
        bpp = 1;
        format = KIMAGE_FORMAT_INDEXED8_RGB;
        break;
    case 6:
        bpp = 4;
        format = KIMAGE_FORMAT_RGBA32;
        break;
    default:
        return false;
    }
    if (width == 0 || height == 0 || width >= 0x80000000u || height >= 0x80000000u)
    {
        return false;
    }
    u64 stride = u64(width) * bpp;
    u64 inflated = (stride + 1) * height;
    if (inflated > 0xFFFFFFFFull)
    {
        return false;
    }
    u32 remaining = KnownRemaining(stream);
    if (remaining != 0xFFFFFFFFu && inflated > u64(remaining) * kMostInflateRatio)
    {
        return false; // the file cannot hold that much image data
    }
    // One byte more per row for the filter bytes.
    if (!image->Create(width + 1, height, format))
    {
        return false;
    }
    image->m_Width = width;
    if (image->m_Palette != nullptr)
    {
        std::memset(image->m_Palette, 0, image->GetPaletteBytes());
    }

    CInflateState state;
    z_stream& z = state.m_Stream;
    z.zalloc = PngZAlloc;
    z.zfree = PngZFree;
    z.opaque = nullptr;
    if (inflateInit(&z) != Z_OK)
    {
        image->Release();
        return false;
    }
    state.m_Started = true;
    z.next_out = image->m_Pixels;
    z.avail_out = uInt(inflated);

    bool ended = false; // end of the zlib stream, or the image is full
    bool failed = false;
    u8 piece[kPieceSize];
    for (;;)
    {
        if (!ReadChunkHeader(stream, &length, &type))
        {
            image->Release();
            return false; // no IEND
        }
        if (type == kIEND)
        {
            break;
        }
        if (type == kPLTE)
        {
            // Truecolour images may carry a suggested palette, which is skipped.
            const bool suggested = image->m_Palette == nullptr;
            if (suggested && colourType == 0)
            {
                image->Release();
                return false; // greyscale images carry no palette
            }
            u32 n = suggested ? 0 : (length < 768 ? length : 768);
            if ((!suggested && !ReadBytes(stream, image->m_Palette, n)) || !SkipBytes(stream, length - n))
            {
                image->Release();
                return false;
            }
        }
        else if (type == kIDAT && !ended && !failed)
        {
            while (length > 0)
            {
                u32 n = length < kPieceSize ? length : kPieceSize;
                if (!ReadBytes(stream, piece, n))
                {
                    image->Release();
                    return false;
                }
                length -= n;
                if (ended || failed)
                {
                    continue;
                }
                z.next_in = piece;
                z.avail_in = n;
                int result = inflate(&z, Z_PARTIAL_FLUSH);
                if (result == Z_STREAM_END)
                {
                    ended = true;
                }
                else if (result == Z_OK || result == Z_BUF_ERROR)
                {
                    if (z.avail_out == 0 && z.avail_in != 0)
                    {
                        ended = true; // more data than the image holds: the rest is dropped
                    }
                }
                else
                {
                    failed = true;
                }
            }
        }
        else if (!SkipBytes(stream, length))
        {
            image->Release();
            return false;
        }
        if (!SkipBytes(stream, 4))
        {
            image->Release();
            return false;
        }
    }

    // Every row must have arrived intact.
    if (failed || z.total_out != inflated)
    {
        image->Release();
        return false;
    }
    state.m_PreviousRow = static_cast<u8*>(TempAlloc(stride));
    if (state.m_PreviousRow == nullptr)
    {
        image->Release();
        return false;
    }
    std::memset(state.m_PreviousRow, 0, size_t(stride));
    u8* pixels = image->m_Pixels;
    u32 rowBytes = u32(stride);
    for (u32 y = 0; y < height; ++y)
    {
        u8* source = pixels + u64(y) * (rowBytes + 1);
        const u8* prev = y == 0 ? state.m_PreviousRow : pixels + u64(y - 1) * rowBytes;
        Unfilter(source[0], source + 1, prev, rowBytes, bpp);
        // Drop the filter byte: the rows close up behind the one above.
        std::memmove(pixels + u64(y) * rowBytes, source + 1, rowBytes);
    }
    if (colourType == 0)
    {
        for (u64 i = u64(width) * height; i-- > 0;)
        {
            u8 grey = pixels[i];
            pixels[i * 3] = grey;
            pixels[i * 3 + 1] = grey;
            pixels[i * 3 + 2] = grey;
        }
    }
    return true;
}
