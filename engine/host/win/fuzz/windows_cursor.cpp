// Fuzz target: the Windows cursor decoder. Any input decodes or fails with
// an error, and a decoded image is consistent: its size within the limit,
// one RGBA pixel per position, the hot spot inside it. Embedded PNGs go to a
// reader that accepts nothing (the PNG reader has its own target).
#include "host/win/host_cursor.h"

#include <cstdlib>

namespace
{
bool RefusePng(const u8*, std::size_t, JxHost::Win::CursorImage*)
{
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
    JxHost::Win::CursorImage image;
    if (JxHost::Win::DecodeWindowsCursor(data, size, &image, &RefusePng) != JxHost::Win::CursorError::None)
    {
        if (image.m_Width != 0 || !image.m_Rgba.empty())
            std::abort();
        return 0;
    }
    const bool sane = image.m_Width > 0 && image.m_Height > 0 && image.m_Width <= JxHost::Win::kMaxCursorSize &&
                      image.m_Height <= JxHost::Win::kMaxCursorSize &&
                      image.m_Rgba.size() == std::size_t(image.m_Width) * std::size_t(image.m_Height) * 4 &&
                      image.m_HotX >= 0 && image.m_HotX < image.m_Width && image.m_HotY >= 0 &&
                      image.m_HotY < image.m_Height;
    if (!sane)
        std::abort();
    return 0;
}
