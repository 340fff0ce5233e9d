// Cursor files: what the writer makes of a description decodes, in the
// window layer's decoder, to the same pixels and hot spot for every kind of
// image (palette bitmaps with their mask, 24 and 32 bits, embedded PNG), the
// largest image of a directory is the one taken, and cut or bent files are
// errors.
#include "cur/cur_writer.h"

#include "host/win/host_cursor.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/image/jx_image.h"

#include <gtest/gtest.h>

namespace
{

using JxHost::Win::CursorError;
using JxHost::Win::CursorImage;

// Five by six pixels at the default depth of 32, with three opaque colours and transparency. One
// of the opaque colours is black, which must stay distinct from the transparent pixels.
const char* kArrow = R"(# a small arrow
image hotspot 1 2
colour . #00000000
colour X #000000
colour o #FFFFFF
colour r #C02020
row X....
row XX...
row XoX..
row XorX.
row XXXXX
row .X...
)";

// The PNG reader handed to the cursor decoder. The image is filled only once opening, loading and
// conversion have all succeeded.
bool DecodePng(const u8* data, std::size_t size, CursorImage* image)
{
    CKMemoryFile file;
    CKImage decoded;
    // OpenMemory takes a pointer to writable bytes, hence the cast; the file is opened for
    // reading.
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "c.png") ||
        !CKImage::LoadPNG(&decoded, &file) || !decoded.ConvertTo(KIMAGE_FORMAT_BGRA32))
        return false;
    image->m_Width = int(decoded.GetWidth());
    image->m_Height = int(decoded.GetHeight());
    image->m_Rgba.resize(size_t(image->m_Width) * size_t(image->m_Height) * 4);
    for (size_t i = 0; i < image->m_Rgba.size(); i += 4)
    {
        const u8* p = decoded.GetPixels() + i;
        // The converted pixels are in BGRA order and the cursor image holds RGBA, so red and blue
        // change places.
        image->m_Rgba[i] = p[2];
        image->m_Rgba[i + 1] = p[1];
        image->m_Rgba[i + 2] = p[0];
        image->m_Rgba[i + 3] = p[3];
    }
    return true;
}

std::vector<SCurImage> Parse(const std::string& text)
{
    std::vector<SCurImage> images;
    std::string error;
    EXPECT_TRUE(ParseCurDescription(text, &images, &error)) << error;
    return images;
}

std::vector<u8> Write(const std::vector<SCurImage>& images)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(WriteCur(images, &bytes, &error)) << error;
    return bytes;
}

TEST(CursorFile, EveryDepthDecodesToTheDescribedPixels)
{
    const SCurImage arrow = Parse(kArrow)[0];
    // Depth 1 is left out because the arrow needs four palette entries, its three colours and the
    // transparent one, and 1 bit holds two. Depth 0 takes the PNG path through DecodePng.
    for (u32 depth : {4u, 8u, 24u, 32u, 0u})
    {
        SCurImage image = arrow;
        image.m_Depth = depth;
        const std::vector<u8> bytes = Write({image});
        CursorImage decoded;
        ASSERT_EQ(CursorError::None, JxHost::Win::DecodeWindowsCursor(bytes.data(), bytes.size(), &decoded, &DecodePng))
            << depth;
        EXPECT_EQ(5, decoded.m_Width);
        EXPECT_EQ(6, decoded.m_Height);
        EXPECT_EQ(1, decoded.m_HotX);
        EXPECT_EQ(2, decoded.m_HotY);
        // The whole RGBA buffer is compared, so transparent pixels must come back as 0,0,0,0 at
        // the depths without alpha too, where only the mask tells them apart.
        EXPECT_EQ(arrow.m_Rgba, decoded.m_Rgba) << depth;
    }
}

TEST(CursorFile, OneBitCursorKeepsItsTwoColoursAndMask)
{
    // Transparency and one opaque colour fill the two palette entries exactly.
    SCurImage image = Parse("image depth 1\ncolour . #00000000\ncolour X #FFFFFF\nrow X.X\nrow .X.\n")[0];
    const std::vector<u8> bytes = Write({image});
    CursorImage decoded;
    ASSERT_EQ(CursorError::None, JxHost::Win::DecodeWindowsCursor(bytes.data(), bytes.size(), &decoded));
    EXPECT_EQ(image.m_Rgba, decoded.m_Rgba);
}

TEST(CursorFile, LargestImageOfTheDirectoryIsTaken)
{
    // The sizes are 2 by 2, 4 by 3 and 1 by 1. The largest stands in the middle, so a decoder that
    // takes the first or the last entry fails.
    const std::vector<SCurImage> images = Parse("image hotspot 0 0\ncolour X #102030\nrow XX\nrow XX\n"
                                                "image hotspot 3 1\ncolour Y #405060\nrow YYYY\nrow YYYY\nrow YYYY\n"
                                                "image\ncolour Z #708090\nrow Z\n");
    const std::vector<u8> bytes = Write(images);
    CursorImage decoded;
    ASSERT_EQ(CursorError::None, JxHost::Win::DecodeWindowsCursor(bytes.data(), bytes.size(), &decoded));
    EXPECT_EQ(4, decoded.m_Width);
    EXPECT_EQ(3, decoded.m_Height);
    EXPECT_EQ(3, decoded.m_HotX);
    // Red of the second image's colour, #405060, which shows that the pixels came from the same
    // entry as the size.
    EXPECT_EQ(0x40, decoded.m_Rgba[0]);
}

TEST(CursorFile, BrokenFilesAreErrorsAndLeaveNoImage)
{
    // With one 32-bit image the layout is fixed: 6 bytes of header, 16 of entry, then the bitmap
    // at byte 22 with 40 bytes of header and 144 of pixels, 206 in all. The edits below rely on
    // these positions.
    const std::vector<u8> good = Write(Parse(kArrow));
    // The bare header still announces one entry, and the seven bytes cut from the end belong to
    // the mask.
    struct SCase
    {
        const char* m_What;
        std::vector<u8> m_Bytes;
        CursorError m_Error;
    } cases[] = {
        {"empty", {}, CursorError::Truncated},
        {"header only", {good.begin(), good.begin() + 6}, CursorError::Truncated},
        {"image cut", {good.begin(), good.end() - 7}, CursorError::Truncated},
    };
    std::vector<u8> icon = good;
    icon[2] = 1; // an icon, not a cursor
    std::vector<u8> none = good;
    none[4] = 0; // no entry
    std::vector<u8> offset = good;
    // Low byte of the entry's data offset. It changes 22 to 240, beyond the 206 bytes of the file.
    offset[6 + 12] = 0xF0; // the image past the end
    std::vector<u8> depth = good;
    // The bit count stands 14 bytes into the bitmap header.
    depth[22 + 14] = 7; // 7 bits per pixel
    std::vector<u8> huge = good;
    // The width is stored low byte first, so 01 10 reads as 0x1001.
    huge[22 + 4] = 0x01;
    huge[22 + 5] = 0x10; // 4097 pixels wide
    for (const SCase& c : cases)
    {
        CursorImage decoded;
        EXPECT_EQ(c.m_Error, JxHost::Win::DecodeWindowsCursor(c.m_Bytes.data(), c.m_Bytes.size(), &decoded))
            << c.m_What;
        EXPECT_TRUE(decoded.m_Rgba.empty());
    }
    // These cases keep the full length and change a field, so the decoder has to notice the value
    // and not a short buffer.
    struct SBent
    {
        const char* m_What;
        const std::vector<u8>* m_Bytes;
        CursorError m_Error;
    } bent[] = {{"icon", &icon, CursorError::NotACursor},
                {"no entry", &none, CursorError::NotACursor},
                {"offset", &offset, CursorError::Truncated},
                {"depth", &depth, CursorError::BadImage},
                {"size", &huge, CursorError::BadImage}};
    for (const SBent& b : bent)
    {
        CursorImage decoded;
        EXPECT_EQ(b.m_Error, JxHost::Win::DecodeWindowsCursor(b.m_Bytes->data(), b.m_Bytes->size(), &decoded))
            << b.m_What;
        EXPECT_TRUE(decoded.m_Rgba.empty()) << b.m_What;
    }
    // An embedded PNG without a reader is refused too.
    SCurImage png = Parse(kArrow)[0];
    png.m_Depth = 0;
    const std::vector<u8> bytes = Write({png});
    CursorImage decoded;
    // No reader is passed here, unlike in the depth test, so the PNG entry cannot be decoded.
    EXPECT_EQ(CursorError::PngRejected, JxHost::Win::DecodeWindowsCursor(bytes.data(), bytes.size(), &decoded));
}

TEST(CursorDescription, MistakesAreNamed)
{
    // Each text holds one mistake, and the message must contain the given fragment. The uneven
    // rows and the missing colour show up only when the image is finished at the end of the text.
    struct SCase
    {
        const char* m_Text;
        const char* m_Says;
    } cases[] = {{"row X\n", "row"},
                 {"image\ncolour X #000000\nrow XX\nrow X\n", "lengths"},
                 {"image\nrow Q\n", "no colour"},
                 {"image depth 3\n", "depth"},
                 {"", "no image"}};
    for (const SCase& c : cases)
    {
        std::vector<SCurImage> images;
        std::string error;
        EXPECT_FALSE(ParseCurDescription(c.m_Text, &images, &error)) << c.m_Text;
        EXPECT_NE(std::string::npos, error.find(c.m_Says)) << error;
    }
    // Parsing accepts this image; the palette limit is checked when it is written.
    SCurImage many = Parse("image depth 1\ncolour a #010101\ncolour b #020202\nrow ab\n")[0];
    std::vector<u8> bytes;
    std::string error;
    EXPECT_FALSE(WriteCur({many}, &bytes, &error)); // three colours with transparency's do not fit 1 bit
}

} // namespace
