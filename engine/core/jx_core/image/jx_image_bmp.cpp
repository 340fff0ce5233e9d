// BMP reader (uncompressed 4-, 8- and 24-bit images with 12-, 40- or 64-byte
// info headers) and the 24-bit BMP writer.
#include "jx_core/image/jx_image.h"
#include "jx_core/image/jx_image_private.h"

#include <cstring>

using namespace KImagePrivate;

namespace
{
// Converts between BMP streams and CKImage buffers. LoadBMP parses the headers, checks the
// declared sizes against each other and against the bytes left in the stream, and only then
// allocates. It reads palette, gap and pixel data in stream order, unpacks them to one index per
// byte or to red-first colour, and flips the image if its rows were stored bottom up. SaveBMP goes
// the other way for 24-bit blue-first images.
constexpr u16 kBitmapMagic = 0x4D42; // "BM"

// Frees a scratch block when the reader leaves.
struct CScratch
{
    // m_Data is null when the allocation fails, so it must be tested before use.
    explicit CScratch(u64 size) : m_Data(static_cast<u8*>(TempAlloc(size))) {}
    ~CScratch() { TempFree(m_Data); }
    // A copy would free the same block twice.
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    u8* m_Data;
};
} // namespace

bool CKImage::LoadBMP(CKImage* image, CKStream* stream)
{
    if (image == nullptr)
    {
        return false;
    }
    // Released before the stream is looked at, so a failed load does not leave the previous
    // picture behind.
    image->Release();
    if (stream == nullptr)
    {
        return false;
    }
    // The 14-byte file header plus the first 4 bytes of the info header, whose size decides the
    // layout of the rest.
    u8 header[18];
    if (!ReadBytes(stream, header, sizeof header) || LE16(header) != kBitmapMagic)
    {
        return false;
    }
    u32 fileSize = LE32(header + 2);
    u32 dataOffset = LE32(header + 10);
    u32 infoSize = LE32(header + 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 64)
    {
        return false;
    }
    u8 info[64];
    // The size field is already consumed; putting it back lets the offsets below count from the
    // start of the info header.
    PutLE32(info, infoSize);
    if (!ReadBytes(stream, info + 4, infoSize - 4))
    {
        return false;
    }
    u32 width;
    u32 height;
    u32 bits;
    u32 coloursUsed = 0;
    bool topDown = false;
    if (infoSize == 12)
    {
        width = LE16(info + 4);
        height = LE16(info + 6);
        bits = LE16(info + 10);
    }
    else
    {
        s32 w = s32(LE32(info + 4));
        s32 h = s32(LE32(info + 8));
        bits = LE16(info + 14);
        if (LE32(info + 16) != 0 || w <= 0 || h == 0)
        {
            return false; // compressed, or no pixels
        }
        coloursUsed = LE32(info + 32);
        width = u32(w);
        topDown = h < 0;
        // A negative height marks rows stored top first: -2 gives 2. Unsigned subtraction also
        // handles the lowest s32, which has no positive counterpart.
        height = topDown ? 0u - u32(h) : u32(h);
    }
    if (width == 0 || height == 0 || (bits != 4 && bits != 8 && bits != 24))
    {
        return false;
    }
    u32 paletteEntries = 0;
    u32 entryBytes = infoSize == 12 ? 3 : 4;
    if (bits <= 8)
    {
        u32 most = 1u << bits;
        // The palette buffer has 2^bits entries, so more colours would overrun it. A count of 0
        // means all of them.
        if (coloursUsed > most)
        {
            return false;
        }
        paletteEntries = coloursUsed != 0 ? coloursUsed : most;
    }

    // Everything the file has to hold must be there before anything large is
    // allocated.
    u64 position = 14 + u64(infoSize) + u64(paletteEntries) * entryBytes;
    // An 8-bit image with a 40-byte header and a full palette has its position at 14 + 40 + 1024 =
    // 1078. Both tests also keep the later subtractions from wrapping.
    if (dataOffset < position || fileSize < dataOffset)
    {
        return false;
    }
    u32 dataSize = fileSize - dataOffset;
    u64 rowBytes = (u64(width) * bits + 7) / 8;
    u64 sourceRow = (rowBytes + 3) & ~u64(3);
    // The last row may lack its padding. At 4 bits, 5 pixels need 3 bytes, padded to 4, so two
    // rows need 4 + 3 = 7.
    if (u64(height - 1) * sourceRow + rowBytes > dataSize)
    {
        return false; // pixel data shorter than the rows need
    }
    // Palette, gap and pixel data all follow the info header.
    u32 remaining = KnownRemaining(stream);
    // 0xFFFFFFFF means the remaining length is unknown; a short stream is then caught by the reads
    // below.
    if (remaining != 0xFFFFFFFFu && u64(fileSize) - 14 - infoSize > remaining)
    {
        return false;
    }

    u32 format = bits <= 8 ? ((24u << 16) | (bits << 8) | KIMAGE_ORDER_RED_FIRST) : KIMAGE_FORMAT_RGB24;
    if (!image->Create(width, height, format))
    {
        return false;
    }
    if (bits <= 8)
    {
        u32 readBytes = paletteEntries * entryBytes;
        CScratch source(readBytes);
        if (source.m_Data == nullptr || !ReadBytes(stream, source.m_Data, readBytes))
        {
            image->Release();
            return false;
        }
        u8* palette = image->m_Palette;
        // Entries the file does not supply stay white, so an index beyond the stored colours still
        // has a defined colour.
        std::memset(palette, 255, size_t(3) << bits);
        for (u32 i = 0; i < paletteEntries; ++i)
        {
            const u8* e = source.m_Data + i * entryBytes;
            // Entries are stored blue first and turned round to match the red-first format; a
            // fourth byte is dropped.
            palette[i * 3 + 0] = e[2];
            palette[i * 3 + 1] = e[1];
            palette[i * 3 + 2] = e[0];
        }
    }
    if (!SkipBytes(stream, u32(dataOffset - position)))
    {
        image->Release();
        return false;
    }
    CScratch data(dataSize);
    if (data.m_Data == nullptr || !ReadBytes(stream, data.m_Data, dataSize))
    {
        image->Release();
        return false;
    }

    u32 outRow = width * image->GetBytesPerPixel();
    for (u32 y = 0; y < height; ++y)
    {
        const u8* src = data.m_Data + u64(y) * sourceRow;
        u8* dst = image->m_Pixels + u64(y) * outRow;
        if (bits == 4)
        {
            for (u32 x = 0; x < width; ++x)
            {
                u8 b = src[x / 2];
                // The high half of a byte is the left pixel: 0x3A gives indices 3 and 10.
                dst[x] = (x & 1) == 0 ? u8(b >> 4) : u8(b & 0x0F);
            }
        }
        else
        {
            std::memcpy(dst, src, outRow);
            if (bits == 24)
            {
                for (u32 x = 0; x < width; ++x)
                {
                    u8 t = dst[x * 3];
                    dst[x * 3] = dst[x * 3 + 2];
                    dst[x * 3 + 2] = t;
                }
            }
        }
    }
    if (!topDown)
    {
        // The rows were copied in file order, which puts the bottom one first unless the height
        // was negative.
        image->FlipVertical();
    }
    return true;
}

bool CKImage::SaveBMP(const CKImage* image, CKStream* stream)
{
    if (image == nullptr || stream == nullptr || image->IsEmpty() || image->m_Format != KIMAGE_FORMAT_BGR24)
    {
        return false;
    }
    u32 width = image->m_Width;
    u32 height = image->m_Height;
    // Rows are padded to a multiple of 4: 5 pixels take 15 bytes, stored as 16, so two rows make a
    // file of 54 + 32 = 86 bytes.
    u64 rowSize = (u64(width) * 3 + 3) & ~u64(3);
    u64 fileSize = 54 + u64(height) * rowSize;
    // The header holds the dimensions as signed numbers, so a larger height would read back as
    // negative.
    if (fileSize > 0xFFFFFFFFull || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    {
        return false;
    }
    u8 header[54] = {};
    PutLE16(header + 0, kBitmapMagic);
    PutLE32(header + 2, u32(fileSize));
    // Pixel data starts right after the 14 + 40 header bytes. Fields not set here stay zero,
    // including compression, where zero means none.
    PutLE32(header + 10, 54);
    PutLE32(header + 14, 40);
    PutLE32(header + 18, width);
    PutLE32(header + 22, height);
    PutLE16(header + 26, 1);
    PutLE16(header + 28, 24);
    if (!stream->Write(header, sizeof header))
    {
        return false;
    }
    // A positive height means bottom-up rows: the bottom row goes first.
    const u8 padding[3] = {0, 0, 0};
    u32 pixelRow = width * 3;
    u32 pad = u32(rowSize - pixelRow);
    // The test runs before the decrement, so the unsigned counter ends after row 0: height 3
    // visits 2, 1, 0.
    for (u32 y = height; y-- > 0;)
    {
        if (!stream->Write(image->m_Pixels + u64(y) * pixelRow, pixelRow) || (pad != 0 && !stream->Write(padding, pad)))
        {
            return false;
        }
    }
    return true;
}
