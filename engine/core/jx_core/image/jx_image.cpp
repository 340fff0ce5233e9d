// CKImage buffers, conversions and alpha tests. The readers and the writer
// are in jx_image_tga.cpp, jx_image_png.cpp and jx_image_bmp.cpp.
#include "jx_core/image/jx_image.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/image/jx_image_private.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_format.h"

#include <cstring>
#include <strings.h>

namespace KImagePrivate
{
// The buffers of CKImage are created, replaced and rearranged here. Create sets the size, the
// format and both buffers together and Release clears them together; everything else relies on
// those fields agreeing, so code that changes the pixel layout rewrites the format word too. Load
// and LoadWithFallback settle on a type, open the file and hand it to the matching reader.
// ConvertTo first expands to the wanted depth and then corrects the channel order. TempAlloc and
// TempFree serve the readers' scratch blocks; a size of zero or one beyond 32 bits gives null.
void* TempAlloc(u64 size)
{
    if (size == 0 || size > 0xFFFFFFFFull)
    {
        return nullptr;
    }
    return KMemory::GetTemporaryAllocator()->Alloc(uptr(size));
}

void TempFree(void* block)
{
    KMemory::Free(block);
}

} // namespace KImagePrivate

CKImage::CKImage() : m_Width(0), m_Height(0), m_Format(0), m_Pixels(nullptr), m_Palette(nullptr) {}

CKImage::~CKImage()
{
    Release();
}

// The count follows from the index width, not from the colours a file supplied: 4 bits per pixel
// give 16 entries, 8 bits give 256.
u32 CKImage::GetPaletteEntries() const
{
    if (m_Palette == nullptr || GetPaletteBits() == 0)
    {
        return 0;
    }
    return 1u << GetBitsPerPixel();
}

// The fields are assigned only after both allocations succeed, so a failure at any step leaves the
// released state set up by the first call.
bool CKImage::Create(u32 width, u32 height, u32 format)
{
    Release();
    if (width == 0 || height == 0)
    {
        return false;
    }
    u32 bits = (format >> 8) & 0xFF;
    u32 paletteBits = (format >> 16) & 0xFF;
    // Indices are kept one per byte, so more than 8 bits cannot index a palette, and entries must
    // be whole bytes.
    if (paletteBits != 0 && (bits == 0 || bits > 8 || paletteBits % 8 != 0))
    {
        return false;
    }
    u64 pixelBytes = u64(width) * height * BytesPerPixel(format);
    if (pixelBytes > 0xFFFFFFFFull)
    {
        return false;
    }
    u8* pixels = static_cast<u8*>(KMemory::Alloc(uptr(pixelBytes)));
    if (pixels == nullptr)
    {
        return false;
    }
    u8* palette = nullptr;
    if (paletteBits != 0)
    {
        // Format 0x180401 has 4-bit indices and 24-bit entries: 16 * 3 = 48 bytes.
        palette = static_cast<u8*>(KMemory::Alloc(uptr((1u << bits) * (paletteBits / 8))));
        if (palette == nullptr)
        {
            // The block is not yet in m_Pixels, so Release would not find it.
            KMemory::Free(pixels);
            return false;
        }
    }
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_Pixels = pixels;
    m_Palette = palette;
    return true;
}

// The pointers are nulled so that a later Release, from Create or the destructor, does not free
// the same blocks again.
void CKImage::Release()
{
    KMemory::Free(m_Pixels);
    KMemory::Free(m_Palette);
    m_Pixels = nullptr;
    m_Palette = nullptr;
    m_Width = 0;
    m_Height = 0;
    m_Format = 0;
}

bool CKImage::CopyFrom(const CKImage& other)
{
    // Create releases this image first, so a copy from itself would destroy its own source.
    if (&other == this)
    {
        return !IsEmpty();
    }
    if (other.IsEmpty() || !Create(other.m_Width, other.m_Height, other.m_Format))
    {
        // A failed copy, or one from an empty image, does not keep the old pixels.
        Release();
        return false;
    }
    std::memcpy(m_Pixels, other.m_Pixels, GetPixelBytes());
    if (m_Palette != nullptr && other.m_Palette != nullptr)
    {
        std::memcpy(m_Palette, other.m_Palette, GetPaletteBytes());
    }
    return true;
}

// ---------------------------------------------------------------------------
// Loading by path

namespace
{
// eImageTypeByExtension doubles as the answer for an extension that is not recognised.
u32 TypeOfExtension(const char* path, bool ignoreCase)
{
    char extension[KPATH_MAX];
    KPathGetExtension(path, extension, sizeof extension);
    auto same = [&](const char* name)
    { return ignoreCase ? strcasecmp(extension, name) == 0 : std::strcmp(extension, name) == 0; };
    if (same("BMP"))
        return eImageTypeBMP;
    if (same("TGA"))
        return eImageTypeTGA;
    if (same("PNG"))
        return eImageTypePNG;
    return eImageTypeByExtension;
}

// Takes over the file and deletes it whether or not the reader succeeds, so callers must not touch
// it afterwards.
bool ReadFile(CKFile* file, CKImage* image, u32 type)
{
    bool ok = false;
    switch (type)
    {
    case eImageTypeTGA:
        ok = CKImage::LoadTGA(image, file);
        break;
    case eImageTypeBMP:
        ok = CKImage::LoadBMP(image, file);
        break;
    case eImageTypePNG:
        ok = CKImage::LoadPNG(image, file);
        break;
    default:
        break;
    }
    delete file;
    return ok;
}

CKFile* OpenForType(const char* path, u32 type)
{
    u32 flags = type == eImageTypePNG ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    return KFileOpen(path, eRead, flags);
}
} // namespace

bool CKImage::Load(const char* path, CKImage* image, u32 type)
{
    if (path == nullptr || image == nullptr)
    {
        return false;
    }
    if (type == eImageTypeByExtension)
    {
        type = TypeOfExtension(path, true);
    }
    // An unrecognised extension is still eImageTypeByExtension here and is refused before any file
    // is opened.
    if (type != eImageTypeTGA && type != eImageTypeBMP && type != eImageTypePNG)
    {
        return false;
    }
    CKFile* file = OpenForType(path, type);
    if (file == nullptr)
    {
        return false;
    }
    return ReadFile(file, image, type);
}

bool CKImage::LoadWithFallback(const char* path, CKImage* image)
{
    if (path == nullptr || image == nullptr)
    {
        return false;
    }
    // The case counts here, unlike in Load: "hero.TGA" is loaded directly, while "hero.tga" goes
    // on to try "hero.tga.bmp", "hero.tga.tga" and "hero.tga.png".
    u32 type = TypeOfExtension(path, false);
    if (type != eImageTypeByExtension)
    {
        return Load(path, image, type);
    }
    static const struct
    {
        const char* format;
        u32 type;
    } kTries[] = {{"%s.bmp", eImageTypeBMP}, {"%s.tga", eImageTypeTGA}, {"%s.png", eImageTypePNG}};
    for (const auto& t : kTries)
    {
        char name[KFILE_MAX_PATH];
        // The 4 is the length of the added suffix; >= keeps one byte for the terminator.
        if (std::strlen(path) + 4 >= sizeof name)
        {
            return false; // the name does not fit: a cut name would open a different file
        }
        KStrFormat260(name, t.format, path);
        CKFile* file = OpenForType(name, t.type);
        if (file != nullptr)
        {
            // The first file that opens decides the result: if its reader refuses it, the
            // remaining types are not tried.
            return ReadFile(file, image, t.type);
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Conversions

bool CKImage::Expand(u32 outBytes)
{
    // The old buffers stay in place until the new one is filled, so a failure leaves the image as
    // it was.
    u32 bytes = GetBytesPerPixel();
    u32 bits = GetBitsPerPixel();
    u32 count = m_Width * m_Height;
    // Widened because expansion can outgrow 32 bits: 40000 x 40000 indexed pixels take 1.6 billion
    // bytes, but 6.4 billion at 4 bytes each.
    u64 size = u64(count) * outBytes;
    if (size > 0xFFFFFFFFull)
    {
        return false;
    }
    u8* out = static_cast<u8*>(KMemory::Alloc(uptr(size)));
    if (out == nullptr)
    {
        return false;
    }
    const u8* in = m_Pixels;
    if (m_Palette != nullptr && bits <= 8)
    {
        u32 entryBytes = GetPaletteBits() / 8;
        u32 entries = GetPaletteEntries();
        for (u32 i = 0; i < count; ++i)
        {
            u32 index = in[i];
            u8* o = out + u64(i) * outBytes;
            // A 4-bit image still stores a whole byte per index, so a value such as 20 can exceed
            // its 16 entries. Such pixels become white, opaque at 4 bytes, instead of reading past
            // the palette.
            if (index < entries)
            {
                const u8* e = m_Palette + index * entryBytes;
                o[0] = e[0];
                o[1] = e[1];
                o[2] = e[2];
                if (outBytes == 4)
                    o[3] = entryBytes == 4 ? e[3] : 255;
            }
            else
            {
                std::memset(o, 255, outBytes);
            }
        }
    }
    else
    {
        for (u32 i = 0; i < count; ++i)
        {
            const u8* p = in + u64(i) * bytes;
            u8* o = out + u64(i) * outBytes;
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
            // Going from 3 to 4 bytes adds an opaque alpha; going from 4 to 3 drops the alpha for
            // good.
            if (outBytes == 4)
                o[3] = bytes == 4 ? p[3] : 255;
        }
    }
    // Both loops read from these buffers, so they can be freed only now.
    KMemory::Free(m_Pixels);
    KMemory::Free(m_Palette);
    m_Pixels = out;
    m_Palette = nullptr;
    // The palette bits become zero and the order is kept, since bytes were copied in place order:
    // 0x180801 expanded to 4 bytes becomes 0x2001.
    m_Format = ((outBytes * 8) << 8) | GetChannelOrder();
    return true;
}

// Direct 24-bit pixels and 4- or 8-bit indices with a 24- or 32-bit palette can be expanded; other
// layouts answer false and stay untouched.
bool CKImage::ExpandTo32()
{
    if (IsEmpty())
    {
        return false;
    }
    u32 bits = GetBitsPerPixel();
    u32 paletteBits = GetPaletteBits();
    if (bits == 32 && paletteBits == 0)
    {
        return true;
    }
    if (bits == 24 && paletteBits == 0)
    {
        return Expand(4);
    }
    if ((bits == 4 || bits == 8) && (paletteBits == 24 || paletteBits == 32) && m_Palette != nullptr)
    {
        return Expand(4);
    }
    return false;
}

bool CKImage::ExpandTo24()
{
    if (IsEmpty())
    {
        return false;
    }
    u32 bits = GetBitsPerPixel();
    u32 paletteBits = GetPaletteBits();
    if (bits == 24 && paletteBits == 0)
    {
        return true;
    }
    if (bits == 32 && paletteBits == 0)
    {
        return Expand(3);
    }
    if ((bits == 4 || bits == 8) && (paletteBits == 24 || paletteBits == 32) && m_Palette != nullptr)
    {
        return Expand(3);
    }
    return false;
}

// Expansion keeps the old order, so the order is fixed second. From 0x180801 to 0x2000, ExpandTo32
// yields 0x2001 and the swap of first and third bytes then yields 0x2000.
bool CKImage::ConvertTo(u32 format)
{
    if (IsEmpty())
    {
        return false;
    }
    if (m_Format == format)
    {
        return true;
    }
    u32 bits = (format >> 8) & 0xFF;
    bool expanded;
    if (bits == 32)
        expanded = ExpandTo32();
    else if (bits == 24)
        expanded = ExpandTo24();
    else
        return false;
    if (!expanded)
    {
        return false;
    }
    if (GetChannelOrder() != (format & KIMAGE_ORDER_MASK))
    {
        SetChannelOrder(format & KIMAGE_ORDER_MASK);
    }
    // Rejects targets with bits that the steps above cannot produce, such as palette bits beside a
    // depth of 24. The pixels may already have been converted by then.
    return m_Format == format;
}

void CKImage::SetChannelOrder(u32 order)
{
    order &= KIMAGE_ORDER_MASK;
    // With no pixels, or with the order already right, there is nothing to swap and only the
    // format word is written.
    if (IsEmpty() || order == GetChannelOrder())
    {
        m_Format = (m_Format & ~u32(KIMAGE_ORDER_MASK)) | order;
        return;
    }
    auto swap = [](u8* data, u32 count, u32 stride)
    {
        for (u32 i = 0; i < count; ++i, data += stride)
        {
            u8 t = data[0];
            data[0] = data[2];
            data[2] = t;
        }
    };
    u32 bits = GetBitsPerPixel();
    // An indexed image holds its colours in the palette; its pixel bytes are indices and must not
    // be swapped.
    if (m_Palette != nullptr && GetPaletteBits() >= 24)
    {
        swap(m_Palette, GetPaletteEntries(), GetPaletteBits() / 8);
    }
    else if (bits == 24 || bits == 32)
    {
        swap(m_Pixels, m_Width * m_Height, bits / 8);
    }
    m_Format = (m_Format & ~u32(KIMAGE_ORDER_MASK)) | order;
}

void CKImage::FlipVertical()
{
    if (IsEmpty())
    {
        return;
    }
    u32 row = m_Width * GetBytesPerPixel();
    u8* top = m_Pixels;
    u8* bottom = m_Pixels + u64(m_Height - 1) * row;
    // The pointers close in from both ends and stop when they meet. With 5 rows, 0 and 4 are
    // swapped, then 1 and 3, and row 2 stays.
    for (; top < bottom; top += row, bottom -= row)
    {
        for (u32 i = 0; i < row; ++i)
        {
            u8 t = top[i];
            top[i] = bottom[i];
            bottom[i] = t;
        }
    }
}

// Whole pixels trade places, so the channel order within each is kept. A row of four 3-byte pixels
// swaps offsets 0 and 9, then 3 and 6.
void CKImage::FlipHorizontal()
{
    if (IsEmpty())
    {
        return;
    }
    u32 bytes = GetBytesPerPixel();
    u32 row = m_Width * bytes;
    for (u32 y = 0; y < m_Height; ++y)
    {
        u8* left = m_Pixels + u64(y) * row;
        u8* right = left + row - bytes;
        for (; left < right; left += bytes, right -= bytes)
        {
            for (u32 b = 0; b < bytes; ++b)
            {
                u8 t = left[b];
                left[b] = right[b];
                right[b] = t;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Alpha tests

namespace
{
// Calls test on every alpha byte; answers false without alpha.
template <class F> bool EveryAlpha(const CKImage& image, F test)
{
    const u8* data;
    u32 count;
    if (image.GetBitsPerPixel() == 32 && image.GetPaletteBits() == 0)
    {
        data = image.GetPixels();
        count = image.GetWidth() * image.GetHeight();
    }
    else if (image.GetBitsPerPixel() <= 8 && image.GetPaletteBits() == 32 && image.GetPalette() != nullptr)
    {
        // The whole palette is tested, including entries that no pixel uses, so one unused
        // transparent entry is enough to make IsOpaque answer false.
        data = image.GetPalette();
        count = image.GetPaletteEntries();
    }
    else
    {
        return false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        // Alpha is the fourth byte in either channel order, so the order need not be looked at.
        if (!test(data[u64(i) * 4 + 3]))
        {
            return false;
        }
    }
    return true;
}

// Must accept the same layouts as EveryAlpha, whose false can mean either a failed test or no
// alpha. IsOpaque needs the two told apart, because an image without alpha counts as opaque.
bool HasAlphaChannel(const CKImage& image)
{
    return (image.GetBitsPerPixel() == 32 && image.GetPaletteBits() == 0) ||
           (image.GetBitsPerPixel() <= 8 && image.GetPaletteBits() == 32 && image.GetPalette() != nullptr);
}
} // namespace

bool CKImage::IsOpaque() const
{
    if (IsEmpty())
    {
        return false;
    }
    if (!HasAlphaChannel(*this))
    {
        return true;
    }
    return EveryAlpha(*this, [](u8 a) { return a == 255; });
}

bool CKImage::HasBinaryAlpha() const
{
    if (IsEmpty() || !HasAlphaChannel(*this))
    {
        return false;
    }
    return EveryAlpha(*this, [](u8 a) { return a == 0 || a == 255; });
}

bool CKImage::GetPixel(u32 x, u32 y, u8* red, u8* green, u8* blue, u8* alpha) const
{
    u8 c[4] = {255, 255, 255, 255};
    bool inside = !IsEmpty() && x < m_Width && y < m_Height;
    if (inside)
    {
        u32 bits = GetBitsPerPixel();
        u32 bytes = GetBytesPerPixel();
        // Rows have no padding: x = 2, y = 1 in a 10-pixel-wide 24-bit image is pixel 12, at byte
        // 36.
        const u8* p = m_Pixels + (u64(y) * m_Width + x) * bytes;
        const u8* colour = nullptr;
        u32 colourBytes = 0;
        if (GetPaletteBits() == 0 && (bits == 24 || bits == 32))
        {
            colour = p;
            colourBytes = bytes;
        }
        else if (bits <= 8 && m_Palette != nullptr && GetPaletteBits() >= 24 && *p < GetPaletteEntries())
        {
            colourBytes = GetPaletteBits() / 8;
            colour = m_Palette + u32(*p) * colourBytes;
        }
        if (colour != nullptr)
        {
            bool redFirst = GetChannelOrder() == KIMAGE_ORDER_RED_FIRST;
            // The result is given as red, green, blue whatever the stored order, so blue-first
            // colours are read from the third byte back.
            c[0] = redFirst ? colour[0] : colour[2];
            c[1] = colour[1];
            c[2] = redFirst ? colour[2] : colour[0];
            c[3] = colourBytes == 4 ? colour[3] : 255;
        }
    }
    // Outputs are written even for a pixel outside the image, as 255, and null pointers are
    // skipped. The answer reports only the position: an unsupported format inside the image gives
    // true with white.
    if (red)
        *red = c[0];
    if (green)
        *green = c[1];
    if (blue)
        *blue = c[2];
    if (alpha)
        *alpha = c[3];
    return inside;
}
