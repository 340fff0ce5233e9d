// Image descriptions: fills, rectangles (clipped), frames and gradients land
// on the pixels they name, comments and colours are told apart, and bad
// descriptions say which line is wrong.
#include "image/image_description.h"

#include <gtest/gtest.h>

namespace
{

// Gives the pixel as 0xAARRGGBB, so the alpha moves to the front: "#FF000080" in a description is
// read back as 0x80FF0000.
u32 At(const SDescribedImage& image, u32 x, u32 y)
{
    const u8* p = &image.m_Rgba[(size_t(y) * image.m_Width + x) * 4];
    return (u32(p[3]) << 24) | (u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2];
}

// One small picture exercises each painting command. The rectangle reaches past the image and is
// cut to columns 6 and 7 and rows 4 and 5.
TEST(ImageDescription, CommandsPaintTheirPixels)
{
    SDescribedImage image;
    std::string error;
    ASSERT_TRUE(DrawImageDescription("# a test picture\n"
                                     "size 8 6\n"
                                     "fill #102030   # the background\n"
                                     "rect 6 4 10 10 #FF000080\n"
                                     "frame 0 0 4 4 1 #00FF00\n"
                                     "gradient 0 5 5 1 #000000 #FFFFFF horizontal\n",
                                     &image, &error))
        << error;
    ASSERT_EQ(8u, image.m_Width);
    ASSERT_EQ(6u, image.m_Height);
    // Points on both sides of the edges: (5, 4) lies just left of the rectangle, (1, 1) inside the
    // frame's hole, (5, 5) just past the gradient. At (2, 5) the gradient is halfway, (255 * 2 +
    // 2) / 4 = 128, or 0x80.
    struct SPixel
    {
        u32 m_X, m_Y, m_Colour;
    } pixels[] = {{5, 1, 0xFF102030}, {7, 4, 0x80FF0000}, {6, 4, 0x80FF0000}, {5, 4, 0xFF102030},
                  {0, 0, 0xFF00FF00}, {3, 3, 0xFF00FF00}, {1, 1, 0xFF102030}, {0, 5, 0xFF000000},
                  {4, 5, 0xFFFFFFFF}, {2, 5, 0xFF808080}, {5, 5, 0xFF102030}};
    for (const SPixel& p : pixels)
        EXPECT_EQ(p.m_Colour, At(image, p.m_X, p.m_Y)) << p.m_X << "," << p.m_Y;
}

// With 3 rows there are 2 steps, so the middle row is (254 + 1) / 2 = 127, or 0x7F; the first and
// last rows must match the given colours exactly.
TEST(ImageDescription, VerticalGradientRunsTopToBottom)
{
    SDescribedImage image;
    std::string error;
    ASSERT_TRUE(DrawImageDescription("size 1 3\ngradient 0 0 1 3 #000000 #0000FE vertical\n", &image, &error));
    EXPECT_EQ(0xFF000000u, At(image, 0, 0));
    EXPECT_EQ(0xFF00007Fu, At(image, 0, 1));
    EXPECT_EQ(0xFF0000FEu, At(image, 0, 2));
}

TEST(ImageDescription, BadDescriptionsNameTheirLine)
{
    // m_Says is a fragment the message must contain, either the line number or the words of the
    // rule that was broken. The cases cover a missing size, a missing number, a size out of range
    // on either side, a second size, a bad colour and an empty description.
    struct SCase
    {
        const char* m_Text;
        const char* m_Says;
    } cases[] = {
        {"fill #000000\n", "line 1"},      {"size 4 4\nrect 0 0 2 #FFFFFF\n", "line 2"}, {"size 0 4\n", "line 1"},
        {"size 4 4\nsize 2 2\n", "twice"}, {"size 4 4\nfill #GG0000\n", "line 2"},       {"size 5000 4\n", "4096"},
        {"# nothing\n", "no size"}};
    for (const SCase& c : cases)
    {
        SDescribedImage image;
        std::string error;
        EXPECT_FALSE(DrawImageDescription(c.m_Text, &image, &error)) << c.m_Text;
        EXPECT_NE(std::string::npos, error.find(c.m_Says)) << c.m_Text << ": " << error;
    }
}

} // namespace
