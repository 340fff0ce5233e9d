/*
 * Turns the bytes of a Windows cursor file into a top-down RGBA image and installs such an image
 * as the SDL mouse cursor. Decoding walks the directory, picks one entry, and hands its bytes
 * either to the caller's PNG reader or to the bitmap decoder here. The hot spot comes from the
 * directory and is added only after the pixels succeed; a failure leaves an empty image. Decoding
 * keeps no state, while the installing half owns one cursor between calls.
 */
#include "host/win/host_cursor.h"

#include <SDL.h>

#include <cstring>

namespace JxHost::Win
{
namespace
{

u16 U16(const u8* p)
{
    return u16(p[0] | (p[1] << 8));
}

u32 U32(const u8* p)
{
    // Each byte is widened first, as shifting a promoted int by 24 could reach its sign bit.
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;

// The directory's size serves only to choose an entry; the finished image takes its size from the
// image data.
struct SEntry
{
    int m_Width;
    int m_Height;
    int m_HotX;
    int m_HotY;
    u32 m_Size;
    u32 m_Offset;
    int m_Depth; // from the image's own header, 0 for PNG
};

// Rows are padded to whole 32-bit words: 33 pixels at 1 bit need two words, so 8 bytes.
std::size_t RowBytes(int width, int bits)
{
    return ((std::size_t(width) * std::size_t(bits) + 31) / 32) * 4;
}

bool IsPng(const u8* data, std::size_t size)
{
    static const u8 kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

// Expects header, palette, colour rows and mask rows back to back. It may fail with out partly
// filled, which the caller clears.
CursorError DecodeDib(const u8* data, std::size_t size, CursorImage* out)
{
    if (size < kInfoHeaderSize)
        return CursorError::Truncated;
    const u32 headerSize = U32(data);
    if (headerSize < kInfoHeaderSize || headerSize > size)
        return headerSize < kInfoHeaderSize ? CursorError::BadImage : CursorError::Truncated;
    const s32 width = s32(U32(data + 4));
    const s32 doubleHeight = s32(U32(data + 8));
    const int planes = U16(data + 12);
    const int bits = U16(data + 14);
    const u32 compression = U32(data + 16);
    const u32 colours = U32(data + 32);
    // The stored height covers the colour bitmap and the mask, bottom-up.
    if (width <= 0 || width > kMaxCursorSize || doubleHeight <= 0 || doubleHeight % 2 != 0 ||
        doubleHeight / 2 > kMaxCursorSize || planes != 1 || compression != 0)
        return CursorError::BadImage;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return CursorError::BadImage;
    const int height = doubleHeight / 2;
    std::size_t paletteCount = 0;
    if (bits <= 8)
    {
        const std::size_t full = std::size_t(1) << bits;
        if (colours > full)
            return CursorError::BadImage;
        paletteCount = colours != 0 ? colours : full;
    }
    const u8* palette = data + headerSize;
    const std::size_t colourRow = RowBytes(width, bits);
    const std::size_t maskRow = RowBytes(width, 1);
    // This one check covers the pixel, palette and mask reads below. A 32x32 image at 4 bits with
    // a 40-byte header and full palette needs 40 + 64 + 512 + 128 = 744 bytes. The mask must be
    // present even when alpha makes it unused.
    const std::size_t need =
        std::size_t(headerSize) + paletteCount * 4 + colourRow * std::size_t(height) + maskRow * std::size_t(height);
    if (need > size)
        return CursorError::Truncated;
    const u8* colour = palette + paletteCount * 4;
    const u8* mask = colour + colourRow * std::size_t(height);
    out->m_Width = width;
    out->m_Height = height;
    out->m_Rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y)
    {
        const u8* row = colour + colourRow * std::size_t(height - 1 - y);
        u8* to = out->m_Rgba.data() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x, to += 4)
        {
            u8 b = 0, g = 0, r = 0, a = 255;
            if (bits == 32 || bits == 24)
            {
                const u8* p = row + std::size_t(x) * std::size_t(bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                if (bits == 32)
                {
                    a = p[3];
                    // A 32-bit image whose alpha bytes are all zero counts as having no alpha;
                    // otherwise it would come out invisible.
                    anyAlpha = anyAlpha || a != 0;
                }
            }
            else
            {
                const std::size_t bit = std::size_t(x) * std::size_t(bits);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and
                // x = 1 gives shift 0 in the same byte.
                const int shift = 8 - bits - int(bit % 8);
                const std::size_t index = (row[bit / 8] >> shift) & ((1u << bits) - 1);
                // A palette may hold fewer colours than the bit depth can address, and a larger
                // index would read into the colour rows.
                if (index >= paletteCount)
                    return CursorError::BadImage;
                b = palette[index * 4];
                g = palette[index * 4 + 1];
                r = palette[index * 4 + 2];
            }
            to[0] = r;
            to[1] = g;
            to[2] = b;
            to[3] = a;
        }
    }
    // Without an alpha channel of its own, the AND mask says what is
    // transparent (a set bit); the inverting pixels of a mask have no
    // equivalent in a colour cursor and are left transparent too.
    if (bits != 32 || !anyAlpha)
    {
        for (int y = 0; y < height; ++y)
        {
            const u8* row = mask + maskRow * std::size_t(height - 1 - y);
            u8* to = out->m_Rgba.data() + std::size_t(y) * std::size_t(width) * 4;
            for (int x = 0; x < width; ++x)
                to[std::size_t(x) * 4 + 3] = ((row[x / 8] >> (7 - x % 8)) & 1) != 0 ? 0 : 255;
        }
    }
    return CursorError::None;
}

} // namespace

// Prefers the largest listed area, then the greater depth; on a full tie the earlier entry stays.
// If the chosen image fails to decode, no other entry is tried.
CursorError DecodeWindowsCursor(const u8* data, std::size_t size, CursorImage* out, CursorPngReader png)
{
    *out = CursorImage();
    if (data == nullptr || size < kDirectorySize)
        return CursorError::Truncated;
    if (U16(data) != 0 || U16(data + 2) != 2)
        return CursorError::NotACursor;
    const std::size_t count = U16(data + 4);
    if (count == 0)
        return CursorError::NotACursor;
    if (kDirectorySize + count * kEntrySize > size)
        return CursorError::Truncated;
    bool found = false;
    SEntry best{};
    for (std::size_t i = 0; i < count; ++i)
    {
        const u8* e = data + kDirectorySize + i * kEntrySize;
        SEntry entry{};
        // The size is held in one byte, so 0 stands for 256.
        entry.m_Width = e[0] != 0 ? e[0] : 256;
        entry.m_Height = e[1] != 0 ? e[1] : 256;
        entry.m_HotX = U16(e + 4);
        entry.m_HotY = U16(e + 6);
        entry.m_Size = U32(e + 8);
        entry.m_Offset = U32(e + 12);
        // The sum is made in 64 bits, since two large 32-bit values could wrap to a small one. The
        // 8-byte minimum lets the signature be compared. One bad entry fails the whole file, even
        // if it would not be chosen.
        if (u64(entry.m_Offset) + entry.m_Size > size || entry.m_Size < 8)
            return CursorError::Truncated;
        const u8* image = data + entry.m_Offset;
        // PNG entries rank as depth 0, so a bitmap of equal area with a nonzero depth wins.
        // Entries too short for a header also get 0, which keeps the read at offset 14 inside the
        // entry.
        entry.m_Depth = IsPng(image, entry.m_Size) || entry.m_Size < kInfoHeaderSize ? 0 : U16(image + 14);
        const long area = long(entry.m_Width) * entry.m_Height, bestArea = long(best.m_Width) * best.m_Height;
        if (!found || area > bestArea || (area == bestArea && entry.m_Depth > best.m_Depth))
        {
            best = entry;
            found = true;
        }
    }
    const u8* image = data + best.m_Offset;
    CursorError result;
    if (IsPng(image, best.m_Size))
    {
        result = png != nullptr && png(image, best.m_Size, out) ? CursorError::None : CursorError::PngRejected;
        // The reader's result is held to the same size limit and pixel count as a bitmap.
        if (result == CursorError::None &&
            (out->m_Width <= 0 || out->m_Height <= 0 || out->m_Width > kMaxCursorSize ||
             out->m_Height > kMaxCursorSize ||
             out->m_Rgba.size() != std::size_t(out->m_Width) * std::size_t(out->m_Height) * 4))
            result = CursorError::PngRejected;
    }
    else
    {
        result = DecodeDib(image, best.m_Size, out);
    }
    if (result != CursorError::None)
    {
        *out = CursorImage();
        return result;
    }
    // Clamped to the decoded size, which may differ from the directory's: a hot spot of 40 in a
    // 32-pixel width becomes 31.
    out->m_HotX = best.m_HotX < out->m_Width ? best.m_HotX : out->m_Width - 1;
    out->m_HotY = best.m_HotY < out->m_Height ? best.m_HotY : out->m_Height - 1;
    return CursorError::None;
}

namespace
{
// The installed cursor, owned here; null while the system cursor is in use.
SDL_Cursor* g_Cursor = nullptr;
}

bool SetCursorImage(const CursorImage& image)
{
    if (image.m_Width <= 0 || image.m_Height <= 0 ||
        image.m_Rgba.size() != std::size_t(image.m_Width) * std::size_t(image.m_Height) * 4)
        return false;
    // The surface borrows the image's pixels without copying them, so it must be freed while the
    // image still exists.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<u8*>(image.m_Rgba.data()), image.m_Width, image.m_Height, 32,
                                           image.m_Width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr)
        return false;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.m_HotX, image.m_HotY);
    SDL_FreeSurface(surface);
    if (cursor == nullptr)
        return false;
    // The new cursor goes in before the old one is freed, because SDL falls back to its default
    // when the active cursor is freed. Failures above leave the old cursor in place.
    SDL_SetCursor(cursor);
    if (g_Cursor != nullptr)
        SDL_FreeCursor(g_Cursor);
    g_Cursor = cursor;
    return true;
}

void SetSystemCursor()
{
    SDL_SetCursor(SDL_GetDefaultCursor());
    if (g_Cursor != nullptr)
        SDL_FreeCursor(g_Cursor);
    // Cleared so that a later call does not free the same cursor again.
    g_Cursor = nullptr;
}

} // namespace JxHost::Win
