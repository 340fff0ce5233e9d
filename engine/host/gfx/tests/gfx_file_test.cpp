// DDS files from memory and the 24-bit BMP encoder.
#include "host/gfx/bmp.h"
#include "host/gfx/dds.h"
#include "host/gfx/tests/support/gfx_test.h"

namespace
{

using namespace JxHost::Gfx;
using namespace JxHost::Gfx::TestSupport;

// Stores x at byte offset at with the least significant byte first, whatever the host's byte
// order, so 0x20000 becomes 00 00 02 00. Nothing checks the range: v must already hold at least at
// + 4 bytes.
void Put32(std::vector<u8>& v, size_t at, u32 x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = u8(x >> (8 * i));
}
// The inverse of Put32. Every byte is widened to u32 before its shift, because a byte of 0x80 or
// more moved up by 24 would overflow a signed int.
u32 Get32(const std::vector<u8>& v, size_t at)
{
    return u32(v[at]) | u32(v[at + 1]) << 8 | u32(v[at + 2]) << 16 | u32(v[at + 3]) << 24;
}

// The header fields that Dds writes. The defaults describe a 4x4 DXT1 image, whose data is a
// single 8-byte block. Tests fill this struct by position, so inserting or reordering members
// would silently shift the values in their braces.
struct DdsSpec
{
    u32 m_W = 4, m_H = 4, m_Levels = 0; // 0: no mip count
    // 0x4 marks a fourcc format. The mask tests use 0x40 for RGB, 0x41 for RGB with alpha and
    // 0x20000 for luminance.
    u32 m_PfFlags = 0x4;
    const char* m_Fourcc = "DXT1";
    u32 m_Bits = 0, m_Rm = 0, m_Gm = 0, m_Bm = 0, m_Am = 0;
    u32 m_Caps2 = 0;
};

// Builds a file from 4 bytes of magic, a 124-byte header and the body as given. The body's length
// is not compared with the sizes in the header, which is what lets the refusal test make files
// with too little data.
std::vector<u8> Dds(const DdsSpec& s, const std::vector<u8>& body)
{
    std::vector<u8> f(128 + body.size(), 0);
    std::memcpy(f.data(), "DDS ", 4);
    Put32(f, 4, 124);
    // 0x1007 declares that caps, height, width and pixel format are present. The mip-count bit
    // 0x20000 goes in only for a nonzero m_Levels, so 0 gives a file that makes no claim about its
    // levels.
    Put32(f, 8, 0x1007 | (s.m_Levels ? 0x20000 : 0));
    // The header stores height before width.
    Put32(f, 12, s.m_H);
    Put32(f, 16, s.m_W);
    Put32(f, 28, s.m_Levels);
    // The size of the nested pixel-format structure, which starts here and ends before offset 108.
    Put32(f, 76, 32);
    Put32(f, 80, s.m_PfFlags);
    // Mask formats pass a null m_Fourcc, so the flag must be tested before the copy.
    if (s.m_PfFlags & 0x4)
        std::memcpy(&f[84], s.m_Fourcc, 4);
    Put32(f, 88, s.m_Bits);
    Put32(f, 92, s.m_Rm);
    Put32(f, 96, s.m_Gm);
    Put32(f, 100, s.m_Bm);
    Put32(f, 104, s.m_Am);
    Put32(f, 108, 0x1000);
    Put32(f, 112, s.m_Caps2);
    // With an empty body f is exactly 128 bytes long and f[128] would be out of range.
    if (!body.empty())
        std::memcpy(&f[128], body.data(), body.size());
    return f;
}

// Returns a copy of one level, taken before the unlock because the locked pointer is not to be
// used after it. LevelBytes supplies the length since compressed formats are sized by block: a 4x4
// DXT1 level is 8 bytes, not 64. The bytes are read as one run, so comparisons expect rows without
// gaps.
std::vector<u8> Level0(Texture* t, u32 level = 0)
{
    LockedRect lr;
    EXPECT_EQ(Ok, t->LockRect(level, &lr));
    SurfaceDesc d;
    t->GetLevelDesc(level, &d);
    std::vector<u8> v(static_cast<u8*>(lr.m_Bits),
                      static_cast<u8*>(lr.m_Bits) + LevelBytes(t->GetFormat(), d.m_Width, d.m_Height));
    t->UnlockRect(level);
    return v;
}

TEST_F(GfxTest, DdsCompressedFormatsKeepTheirBlocksAndNames)
{
    // The two end colours are 0x001F (blue) and 0xF800 (red), low byte first. As the first is not
    // greater than the second, DXT1 uses three colours and makes index 3 transparent. 0xE4 is 11
    // 10 01 00 in binary, read from the low end, so the pixels of a row use indices 0, 1, 2 and 3.
    const std::vector<u8> b8 = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    std::vector<u8> b16(16);
    // Gives 16 different bytes, 1 to 196, so a moved or swapped byte shows up in the comparison.
    for (int i = 0; i < 16; ++i)
        b16[i] = u8(i * 13 + 1);
    const struct
    {
        const char* m_Fourcc;
        Format m_Format;
        const std::vector<u8>* m_Block;
    } cases[] = {{"DXT1", Format::DXT1, &b8},
                 {"DXT2", Format::DXT2, &b16},
                 {"DXT3", Format::DXT3, &b16},
                 {"DXT4", Format::DXT4, &b16},
                 {"DXT5", Format::DXT5, &b16}};
    for (const auto& c : cases)
    {
        DdsSpec s;
        s.m_Fourcc = c.m_Fourcc;
        Ref<Texture> t;
        auto file = Dds(s, *c.m_Block);
        ASSERT_EQ(Ok, CreateTextureFromDds(m_Dev.Get(), file.data(), file.size(), &t)) << c.m_Fourcc;
        SurfaceDesc d;
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(c.m_Format, d.m_Format) << c.m_Fourcc;
        EXPECT_EQ(1u, t->GetLevelCount()) << c.m_Fourcc;
        EXPECT_EQ(*c.m_Block, Level0(t.Get())) << c.m_Fourcc;
    }
    // DXT1 drawn: the transparent index has alpha 0
    DdsSpec s;
    auto file = Dds(s, b8);
    Ref<Texture> t;
    ASSERT_EQ(Ok, CreateTextureFromDds(m_Dev.Get(), file.data(), file.size(), &t));
    UseSprite(true);
    m_Dev->SetTexture(0, t.Get());
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    // Pixel centres lie on whole coordinates, so edges at -0.5 and 3.5 cover pixels 0 to 3 and map
    // one texel to one pixel.
    Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    auto px = Read();
    EXPECT_EQ(0xFF0000FFu, px[0]);
    // The target was cleared with alpha 255, so a zero here shows that the transparent texel was
    // really written.
    EXPECT_EQ(0x00000000u, px[3]);
}

TEST_F(GfxTest, DdsMaskFormatsConvert)
{
    const struct
    {
        const char* m_Name;
        DdsSpec m_Spec;
        std::vector<u8> m_Pixel; // one pixel in the file
        Format m_Format;
        // Locked bytes run blue, green, red, alpha. For "red first" the mask 0xFF picks 0x10 as
        // red, which must move to the third byte. Without an alpha mask the fourth byte becomes
        // 0xFF, even where the file holds 0x40. The 565 pixel is 0xF81F, with red and blue at 31
        // and green at 0, widened to 255 and 0.
        std::vector<u8> m_Want; // the pixel as locked
    } cases[] = {
        {"32-bit with alpha",
         {1, 1, 0, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
         {0x10, 0x20, 0x30, 0x40},
         Format::A8R8G8B8,
         {0x10, 0x20, 0x30, 0x40}},
        {"32-bit without alpha",
         {1, 1, 0, 0x40, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0},
         {0x10, 0x20, 0x30, 0x40},
         Format::X8R8G8B8,
         {0x10, 0x20, 0x30, 0xFF}},
        {"32-bit red first",
         {1, 1, 0, 0x41, nullptr, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
         {0x10, 0x20, 0x30, 0x40},
         Format::A8R8G8B8,
         {0x30, 0x20, 0x10, 0x40}},
        {"24-bit",
         {1, 1, 0, 0x40, nullptr, 24, 0xFF0000, 0xFF00, 0xFF, 0},
         {0x10, 0x20, 0x30},
         Format::X8R8G8B8,
         {0x10, 0x20, 0x30, 0xFF}},
        {"16-bit 565",
         {1, 1, 0, 0x40, nullptr, 16, 0xF800, 0x07E0, 0x1F, 0},
         {0x1F, 0xF8},
         Format::X8R8G8B8,
         {0xFF, 0x00, 0xFF, 0xFF}},
        {"L8", {1, 1, 0, 0x20000, nullptr, 8, 0xFF, 0, 0, 0}, {0x77}, Format::L8, {0x77}},
    };
    for (const auto& c : cases)
    {
        Ref<Texture> t;
        auto file = Dds(c.m_Spec, c.m_Pixel);
        ASSERT_EQ(Ok, CreateTextureFromDds(m_Dev.Get(), file.data(), file.size(), &t)) << c.m_Name;
        EXPECT_EQ(c.m_Format, t->GetFormat()) << c.m_Name;
        EXPECT_EQ(c.m_Want, Level0(t.Get())) << c.m_Name;
    }
}

TEST_F(GfxTest, DdsLevelsKeptOrBuilt)
{
    // two levels in the file: kept as they are
    DdsSpec s{2, 2, 2, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0};
    std::vector<u8> body;
    for (int i = 0; i < 4; ++i)
        body.insert(body.end(), {0, 0, 0xFF, 0xFF});
    // Level 0 is all red and this level is blue, so a level rebuilt by filtering would come out
    // red and fail.
    body.insert(body.end(), {0xFF, 0, 0, 0xFF});
    auto file = Dds(s, body);
    Ref<Texture> t;
    ASSERT_EQ(Ok, CreateTextureFromDds(m_Dev.Get(), file.data(), file.size(), &t));
    EXPECT_EQ(2u, t->GetLevelCount());
    EXPECT_EQ((std::vector<u8>{0xFF, 0, 0, 0xFF}), Level0(t.Get(), 1));
    // one level, uncompressed: a box-filtered chain
    DdsSpec one{2, 2, 0, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0};
    // Greys 0, 64, 128 and 192 average to 96, which is 0x60; alpha is 255 throughout and stays so.
    std::vector<u8> b1 = {0, 0, 0, 0xFF, 0x40, 0x40, 0x40, 0xFF, 0x80, 0x80, 0x80, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF};
    file = Dds(one, b1);
    ASSERT_EQ(Ok, CreateTextureFromDds(m_Dev.Get(), file.data(), file.size(), &t));
    EXPECT_EQ(2u, t->GetLevelCount());
    EXPECT_EQ((std::vector<u8>{0x60, 0x60, 0x60, 0xFF}), Level0(t.Get(), 1));
    // a cube file gives its first face (+x)
    DdsSpec cube{1, 1, 0, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0xFE00};
    // Face f is filled with the value f, so the result tells which face was taken. 0xFE00 in the
    // spec is the cube flag 0x200 together with all six face bits.
    std::vector<u8> faces;
    for (u8 f = 0; f < 6; ++f)
        faces.insert(faces.end(), {f, f, f, 0xFF});
    file = Dds(cube, faces);
    ASSERT_EQ(Ok, CreateTextureFromDds(m_Dev.Get(), file.data(), file.size(), &t));
    EXPECT_EQ((std::vector<u8>{0, 0, 0, 0xFF}), Level0(t.Get()));
}

// Starts from a file that loads, then breaks one property per case. A refusal must return
// NotAvailable and also leave the output reference empty.
TEST_F(GfxTest, DdsBadFilesAreRefused)
{
    DdsSpec s;
    const std::vector<u8> block(8, 0);
    auto good = Dds(s, block);
    Ref<Texture> t;
    ASSERT_EQ(Ok, CreateTextureFromDds(m_Dev.Get(), good.data(), good.size(), &t));
    std::vector<std::pair<const char*, std::vector<u8>>> bad;
    bad.push_back({"truncated data", std::vector<u8>(good.begin(), good.end() - 1)});
    // Ends inside the 128 bytes of magic and header.
    bad.push_back({"truncated header", std::vector<u8>(good.begin(), good.begin() + 100)});
    auto magic = good;
    magic[0] = 'X';
    bad.push_back({"bad magic", magic});
    auto hsize = good;
    Put32(hsize, 4, 100);
    bad.push_back({"header size", hsize});
    DdsSpec unknown;
    unknown.m_Fourcc = "ATI2";
    // Sixteen bytes would fill a 4x4 block of this format, so the refusal is not about length.
    bad.push_back({"unknown fourcc", Dds(unknown, std::vector<u8>(16, 0))});
    // Even the 2x2 and 1x1 levels take a whole 8-byte block, so three levels need 24 bytes and
    // only 16 are there.
    DdsSpec mips{4, 4, 3};
    bad.push_back({"declared levels missing", Dds(mips, std::vector<u8>(16, 0))});
    // 4x4 halves to 2x2 and 1x1, so three levels are the limit.
    DdsSpec tooMany{4, 4, 9};
    bad.push_back({"more levels than the size allows", Dds(tooMany, std::vector<u8>(64, 0))});
    DdsSpec zero{0, 4};
    bad.push_back({"zero width", Dds(zero, block)});
    // Only the first face would be used, yet a file with 40 of its 48 bytes is still refused.
    DdsSpec cube{4, 4, 0, 0x4, "DXT1", 0, 0, 0, 0, 0, 0xFE00};
    bad.push_back({"cube missing faces", Dds(cube, std::vector<u8>(8 * 5, 0))});
    for (const auto& b : bad)
    {
        Ref<Texture> none;
        EXPECT_EQ(NotAvailable, CreateTextureFromDds(m_Dev.Get(), b.second.data(), b.second.size(), &none)) << b.first;
        EXPECT_FALSE(none) << b.first;
    }
}

// Decodes a 24-bit BMP as the engine's reader does (bottom-up when the
// height is positive), to 0xAARRGGBB with alpha 255.
std::vector<u32> DecodeBmp(const std::vector<u8>& f, u32* w, u32* h)
{
    *w = Get32(f, 18);
    // Read as signed, because a negative height means the rows are stored top-down.
    s32 hh = s32(Get32(f, 22));
    *h = u32(hh < 0 ? -hh : hh);
    // Rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and occupy 12.
    const u32 row = (3 * *w + 3) & ~3u, off = Get32(f, 10);
    std::vector<u32> px(size_t(*w) * *h);
    for (u32 y = 0; y < *h; ++y)
    {
        const u32 src = hh > 0 ? *h - 1 - y : y;
        for (u32 x = 0; x < *w; ++x)
        {
            const u8* p = &f[off + size_t(src) * row + 3 * x];
            px[y * *w + x] = 0xFF000000u | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
        }
    }
    return px;
}

TEST_F(GfxTest, BmpHeaderRowsAndPadding)
{
    Ref<Surface> s;
    ASSERT_EQ(Ok, m_Dev->CreateOffscreenPlainSurface(3, 2, Format::A8R8G8B8, &s));
    LockedRect lr;
    s->LockRect(&lr);
    const u32 px[6] = {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112};
    // Rows are placed by the lock's pitch, which may be larger than the 12 bytes of pixels.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<u8*>(lr.m_Bits) + y * lr.m_Pitch, px + 3 * y, 12);
    s->UnlockRect();
    std::vector<u8> f;
    ASSERT_EQ(Ok, EncodeBmp24(s.Get(), nullptr, &f));
    // 14 bytes of file header, 40 of info header and two padded rows make 78.
    ASSERT_EQ(54u + 2 * 12, f.size());
    EXPECT_EQ('B', f[0]);
    EXPECT_EQ('M', f[1]);
    EXPECT_EQ(78u, Get32(f, 2));
    EXPECT_EQ(0u, Get32(f, 6));
    EXPECT_EQ(54u, Get32(f, 10));
    EXPECT_EQ(40u, Get32(f, 14));
    EXPECT_EQ(3u, Get32(f, 18));
    EXPECT_EQ(2u, Get32(f, 22));
    EXPECT_EQ(0x00180001u, Get32(f, 26)); // 1 plane, 24 bits
    for (size_t i = 30; i < 54; ++i)
        EXPECT_EQ(0, f[i]) << i;
    // the bottom row first, blue green red, padded to 12 bytes
    const std::vector<u8> rows = {0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0,
                                  0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0};
    EXPECT_EQ(rows, std::vector<u8>(f.begin() + 54, f.end()));
    const Rect r{1, 1, 9, 9}; // clipped to the surface
    // On a 3x2 surface the rectangle keeps columns 1 and 2 of row 1, hence 2x1.
    ASSERT_EQ(Ok, EncodeBmp24(s.Get(), &r, &f));
    EXPECT_EQ(2u, Get32(f, 18));
    EXPECT_EQ(1u, Get32(f, 22));
    // Starts at the column just past the surface, so clipping leaves no width.
    const Rect empty{3, 0, 5, 2};
    EXPECT_EQ(InvalidCall, EncodeBmp24(s.Get(), &empty, &f));
}

TEST_F(GfxTest, ScreenshotRoundTrip)
{
    Ref<Surface> bb;
    m_Dev->GetBackBuffer(&bb);
    m_Dev->SetRenderTarget(0, bb.Get());
    m_Dev->SetDepthStencilSurface(nullptr);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF102030, 1, 0);
    UseSprite(false);
    // Covers columns 10 to 20 and rows 5 to 40. The placement is off centre on purpose of the
    // check: upside down it would fill rows 23 to 58.
    Quad(9.5f, 4.5f, 20.5f, 40.5f, 0xFFC08040);
    ASSERT_EQ(Ok, m_Dev->Present());
    Ref<Surface> shot;
    ASSERT_EQ(Ok, m_Dev->CreateOffscreenPlainSurface(64, 64, Format::A8R8G8B8, &shot));
    ASSERT_EQ(Ok, m_Dev->GetFrontBufferData(shot.Get()));
    std::vector<u8> f;
    ASSERT_EQ(Ok, EncodeBmp24(shot.Get(), nullptr, &f));
    u32 w, h;
    auto px = DecodeBmp(f, &w, &h);
    ASSERT_EQ(64u, w);
    ASSERT_EQ(64u, h);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
        {
            bool in = x >= 10 && x <= 20 && y >= 5 && y <= 40;
            ASSERT_EQ(in ? 0xFFC08040u : 0xFF102030u, px[y * 64 + x]) << x << "," << y;
        }
}

} // namespace
