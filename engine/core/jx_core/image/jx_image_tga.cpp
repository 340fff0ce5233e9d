// TGA reader: uncompressed true-colour images of 24 or 32 bits only.
#include "jx_core/image/jx_image.h"
#include "jx_core/image/jx_image_private.h"

using namespace KImagePrivate;

bool CKImage::LoadTGA(CKImage* image, CKStream* stream)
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
    u8 header[18];
    if (!ReadBytes(stream, header, sizeof header))
    {
        return false;
    }
    u32 idLength = header[0];
    u32 colourMapType = header[1];
    u32 imageType = header[2];
    u32 width = LE16(header + 12);
    u32 height = LE16(header + 14);
    u32 depth = header[16];
    u32 descriptor = header[17];
    if (colourMapType != 0 || imageType != 2 || (depth != 24 && depth != 32))
    {
        return false;
    }
    if (!SkipBytes(stream, idLength))
    {
        return false;
    }
    // A 65535 by 65535 image at 32 bits needs 17179344900 bytes, so the product is formed in 64
    // bits. A zero width or height gives 0 and is refused, and the stream bound is at most
    // 0xFFFFFFFF, which keeps the cast to u32 in the read below lossless.
    u64 pixelBytes = u64(width) * height * (depth / 8);
    if (pixelBytes == 0 || pixelBytes > KnownRemaining(stream))
    {
        return false;
    }
    if (!image->Create(width, height, depth << 8))
    {
        return false;
    }
    if (!ReadBytes(stream, image->m_Pixels, u32(pixelBytes)))
    {
        image->Release();
        return false;
    }
    // The file stores blue first, so the pixels are read as they are and reordered afterwards.
    if (!image->ConvertTo((depth << 8) | KIMAGE_ORDER_RED_FIRST))
    {
        image->Release();
        return false;
    }
    // Bit 5 of the descriptor means the top row comes first; without it the rows run bottom up.
    if ((descriptor & 0x20) == 0)
    {
        image->FlipVertical();
    }
    return true;
}
