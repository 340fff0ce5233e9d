// CKImage: a plain pixel buffer in system memory, its TGA, PNG and BMP
// readers, the BMP writer, the pixel-format conversions and the alpha tests.
//
// Format word: bits 0-3 channel order (0 blue first, 1 red first), bits 8-15
// bits per pixel (4, 8, 24 or 32), bits 16-23 bits per palette entry (0
// without palette, 24 or 32). Pixels run top row first without padding; 4-
// and 8-bit images keep one palette index per byte; 24- and 32-bit pixels are
// 3 or 4 bytes in the channel order, alpha last.
//
// Pixel and palette buffers come from the current allocator; the readers'
// scratch buffers (BMP source rows, the PNG previous row, zlib's working
// memory) come from the temporary allocator.
//
// The readers refuse what they do not understand and everything that does
// not add up against the bytes actually there: they answer false and leave
// the image released or partly filled, never with rows of undefined bytes.
#pragma once

#include "jx_core/base/jx_types.h"

class CKStream;

// Formats in use.
enum : u32
{
    KIMAGE_ORDER_BLUE_FIRST = 0,
    KIMAGE_ORDER_RED_FIRST = 1,
    KIMAGE_ORDER_MASK = 0x0F,

    KIMAGE_FORMAT_BGR24 = 0x1800,
    KIMAGE_FORMAT_RGB24 = 0x1801,
    KIMAGE_FORMAT_BGRA32 = 0x2000,
    KIMAGE_FORMAT_RGBA32 = 0x2001,
    KIMAGE_FORMAT_INDEXED8_RGB = 0x180801,
    KIMAGE_FORMAT_INDEXED4_RGB = 0x180401,
};

// File types of CKImage::Load.
enum EKImageType : u32
{
    eImageTypeByExtension = 0,
    eImageTypeTGA = 1,
    eImageTypeBMP = 2,
    eImageTypePNG = 3,
};

class CKImage
{
public:
    CKImage();
    ~CKImage();

    CKImage(const CKImage&) = delete;
    CKImage& operator=(const CKImage&) = delete;

    // Release, then room for width x height pixels (one byte each below 5
    // bits per pixel, else bits / 8) and, with palette bits, 2^bits entries
    // of palette bits / 8 bytes. False for a zero size, a buffer that would
    // not fit in 32 bits, or an allocation failure (the image stays
    // released). The buffers are not cleared.
    bool Create(u32 width, u32 height, u32 format);
    // Frees both buffers and zeroes width, height and format.
    void Release();
    // Create with the other's size and format, then copy pixels and palette.
    bool CopyFrom(const CKImage& other);

    // Opens path with KFileOpen and reads it with the reader of the type
    // (eImageTypeByExtension: "BMP", "TGA" or "PNG", compared without case).
    static bool Load(const char* path, CKImage* image, u32 type = eImageTypeByExtension);
    // An extension of exactly "BMP", "TGA" or "PNG" loads that type;
    // otherwise path + ".bmp", ".tga" and ".png" are tried in this order and
    // the first that opens is read.
    static bool LoadWithFallback(const char* path, CKImage* image);

    // Readers. TGA and BMP numbers are little-endian, PNG numbers big-endian,
    // whatever the stream's byte-order flag.
    static bool LoadTGA(CKImage* image, CKStream* stream);
    static bool LoadPNG(CKImage* image, CKStream* stream);
    static bool LoadBMP(CKImage* image, CKStream* stream);
    // 24-bit BMP of a KIMAGE_FORMAT_BGR24 image with a non-zero size; the
    // answer is whether every write succeeded.
    static bool SaveBMP(const CKImage* image, CKStream* stream);

    // True when the image ends in exactly that format (24- or 32-bit
    // targets, either channel order).
    bool ConvertTo(u32 format);
    // The conversions ConvertTo uses; palette images are expanded through
    // their palette. The channel order is kept.
    bool ExpandTo32();
    bool ExpandTo24();
    // Puts pixels (24/32-bit) or palette entries into the channel order by
    // swapping their first and third bytes, and stores the order. Asking for
    // the order the image already has changes no byte.
    void SetChannelOrder(u32 order);
    void FlipVertical();
    void FlipHorizontal();

    // Every alpha byte is 255 (32-bit pixels, or a 32-bit palette); images
    // without alpha are opaque; an empty image is not.
    bool IsOpaque() const;
    // Every alpha byte is 0 or 255; images without alpha answer false.
    bool HasBinaryAlpha() const;
    // Colour of one pixel: 24-bit alpha 255; 32-bit all four; palette images
    // the entry's colour (alpha from a 4-byte entry, else 255). Other formats
    // and pixels outside the image give all 255 (false outside the image).
    bool GetPixel(u32 x, u32 y, u8* red, u8* green, u8* blue, u8* alpha) const;

    u32 GetWidth() const { return m_Width; }
    u32 GetHeight() const { return m_Height; }
    u32 GetFormat() const { return m_Format; }
    u32 GetBitsPerPixel() const { return (m_Format >> 8) & 0xFF; }
    u32 GetPaletteBits() const { return (m_Format >> 16) & 0xFF; }
    u32 GetChannelOrder() const { return m_Format & KIMAGE_ORDER_MASK; }
    // Bytes of one pixel in the buffer (1 for palette indices).
    u32 GetBytesPerPixel() const { return BytesPerPixel(m_Format); }
    u32 GetPixelBytes() const { return m_Width * m_Height * GetBytesPerPixel(); }
    u32 GetPaletteEntries() const;
    u32 GetPaletteBytes() const { return GetPaletteEntries() * (GetPaletteBits() / 8); }
    u8* GetPixels() { return m_Pixels; }
    const u8* GetPixels() const { return m_Pixels; }
    u8* GetPalette() { return m_Palette; }
    const u8* GetPalette() const { return m_Palette; }
    bool IsEmpty() const { return m_Pixels == nullptr || m_Width == 0 || m_Height == 0; }

    static u32 BytesPerPixel(u32 format)
    {
        u32 bits = (format >> 8) & 0xFF;
        return bits < 5 ? 1 : bits / 8;
    }

private:
    // Replaces the pixels with a 3- or 4-byte expansion; frees the palette.
    bool Expand(u32 bytesPerPixel);

    u32 m_Width;
    u32 m_Height;
    u32 m_Format;
    u8* m_Pixels;
    u8* m_Palette;
};
