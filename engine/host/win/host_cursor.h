// Windows cursor files (".cur"): the icon directory of type 2 and its
// images, decoded to RGBA for the window's cursor.
//
// The decoder takes the largest image of the directory (then the deepest)
// with its hot spot. An image is a device-independent bitmap of 1, 4, 8, 24
// or 32 bits per pixel followed by its 1-bit AND mask (the stored height
// covers both), or an embedded PNG, which the caller's PNG reader decodes.
// The file is outside input: every count, size and offset is checked against
// the bytes given, and anything that does not fit is an error.
#pragma once

#include "host/base/host_types.h"

#include <cstddef>
#include <vector>

namespace JxHost::Win
{

struct CursorImage
{
    int m_Width = 0;
    int m_Height = 0;
    int m_HotX = 0;
    int m_HotY = 0;
    std::vector<u8> m_Rgba; // R, G, B, A per pixel, rows top-down
};

enum class CursorError
{
    None,
    Truncated,   // a header, table, palette or bitmap runs past the data
    NotACursor,  // reserved word, type or count wrong
    BadImage,    // size, depth, compression or planes not supported
    PngRejected, // an embedded PNG the reader refused (or no reader)
};

// Decodes an embedded PNG into image (size and pixels; hot spot untouched).
typedef bool (*CursorPngReader)(const u8* data, std::size_t size, CursorImage* image);

constexpr int kMaxCursorSize = 256;

CursorError DecodeWindowsCursor(const u8* data, std::size_t size, CursorImage* out, CursorPngReader png = nullptr);

// Main thread: makes the image the window's cursor (its visibility is kept).
// False when the system cannot make a cursor of it: the system arrow stays.
bool SetCursorImage(const CursorImage& image);
// Back to the system arrow.
void SetSystemCursor();

} // namespace JxHost::Win
