// Image readers, writer, conversions and alpha tests over tiny images that
// the tests write themselves (support/image_fixtures).
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/image/jx_image.h"
#include "test_common/image_fixtures.h"

#include "test_common/seed_corpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ImageFixtures;

namespace
{
enum Reader
{
    kTGA,
    kPNG,
    kBMP
};

// Reads bytes through a memory file in the byte order CKImage::Load uses.
bool Decode(Reader reader, const std::vector<u8>& bytes, CKImage* image)
{
    CKMemoryFile file;
    u32 flags = reader == kPNG ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    std::vector<u8> storage = bytes;
    storage.push_back(0); // OpenMemory needs a buffer even for no bytes
    EXPECT_TRUE(file.OpenMemory(storage.data(), u32(bytes.size()), u32(storage.size()), eRead, flags, "img"));
    switch (reader)
    {
    case kTGA:
        return CKImage::LoadTGA(image, &file);
    case kPNG:
        return CKImage::LoadPNG(image, &file);
    default:
        return CKImage::LoadBMP(image, &file);
    }
}

// Every pixel through GetPixel against the expected colours.
void ExpectPixels(const CKImage& image, u32 w, u32 h, const std::vector<Rgba>& expected)
{
    ASSERT_EQ(image.GetWidth(), w);
    ASSERT_EQ(image.GetHeight(), h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
        {
            Rgba got{};
            ASSERT_TRUE(image.GetPixel(x, y, &got.r, &got.g, &got.b, &got.a));
            const Rgba& want = expected[size_t(y) * w + x];
            ASSERT_TRUE(got == want) << "pixel " << x << "," << y << ": got " << int(got.r) << " " << int(got.g) << " "
                                     << int(got.b) << " " << int(got.a) << ", want " << int(want.r) << " "
                                     << int(want.g) << " " << int(want.b) << " " << int(want.a);
        }
}

std::vector<Rgba> Opaque(std::vector<Rgba> px)
{
    for (Rgba& p : px)
        p.a = 255;
    return px;
}

// Index pictures for palette images and the colours they stand for.
std::vector<Rgba> Indices(u32 w, u32 h, u32 entries)
{
    std::vector<Rgba> px(size_t(w) * h);
    for (u32 i = 0; i < w * h; ++i)
        px[i] = {u8((i * 7 + 2) % entries), 0, 0, 255};
    return px;
}
std::vector<Rgba> Colours(const std::vector<Rgba>& indices)
{
    std::vector<Rgba> px;
    for (const Rgba& i : indices)
        px.push_back(PaletteColour(i.r));
    return px;
}

// Offset of the first chunk of that type (its length field).
size_t FindChunk(const std::vector<u8>& png, const char* type)
{
    for (size_t at = 8; at + 8 <= png.size();)
    {
        if (std::memcmp(&png[at + 4], type, 4) == 0)
            return at;
        at += 12 + ((size_t(png[at]) << 24) | (size_t(png[at + 1]) << 16) | (size_t(png[at + 2]) << 8) | png[at + 3]);
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// ---------------------------------------------------------------------------

TEST(ImageTga, AcceptedVariantsDecodeTopRowFirstRedFirst)
{
    for (u32 depth : {24u, 32u})
        for (bool topLeft : {false, true})
        {
            SCOPED_TRACE(testing::Message() << depth << " bits, top-left " << topLeft);
            TgaLayout s;
            s.width = 4;
            s.height = 3;
            s.depth = depth;
            s.topLeft = topLeft;
            s.idLength = 5;
            auto px = Pattern(4, 3, depth == 32);
            CKImage image;
            ASSERT_TRUE(Decode(kTGA, MakeTGA(s, px), &image));
            EXPECT_EQ(image.GetFormat(), depth == 32 ? u32(KIMAGE_FORMAT_RGBA32) : u32(KIMAGE_FORMAT_RGB24));
            ExpectPixels(image, 4, 3, px);
        }
}

TEST(ImageTga, RefusedLayoutsAndShortFilesFail)
{
    auto px = Pattern(3, 2, false);
    TgaLayout rle;
    rle.imageType = 10;
    TgaLayout mapped;
    mapped.colourMapType = 1;
    TgaLayout sixteen;
    sixteen.depth = 16;
    TgaLayout empty;
    empty.width = 0;
    std::vector<u8> truncated = MakeTGA(TgaLayout{}, px);
    truncated.pop_back();
    std::vector<u8> header = MakeTGA(TgaLayout{}, px);
    header.resize(10);
    // Declares 65535 x 65535 pixels with none present: refused before any
    // buffer is allocated.
    TgaLayout huge;
    std::vector<u8> hugeBytes = MakeTGA(huge, px);
    hugeBytes[12] = hugeBytes[13] = hugeBytes[14] = hugeBytes[15] = 0xFF;
    const std::vector<std::pair<const char*, std::vector<u8>>> cases = {
        {"run-length", MakeTGA(rle, px)},    {"colour map", MakeTGA(mapped, px)}, {"16-bit", MakeTGA(sixteen, px)},
        {"zero width", MakeTGA(empty, {})},  {"truncated pixels", truncated},     {"short header", header},
        {"size beyond the file", hugeBytes},
    };
    for (const auto& c : cases)
    {
        CKImage image;
        EXPECT_FALSE(Decode(kTGA, c.second, &image)) << c.first;
        EXPECT_TRUE(image.IsEmpty()) << c.first;
    }
}

// ---------------------------------------------------------------------------

TEST(ImagePng, ColourTypesDecodeThroughEveryFilter)
{
    struct Case
    {
        u8 type;
        u32 format;
    } cases[] = {
        {0, KIMAGE_FORMAT_RGB24}, {2, KIMAGE_FORMAT_RGB24}, {3, KIMAGE_FORMAT_INDEXED8_RGB}, {6, KIMAGE_FORMAT_RGBA32}};
    for (const Case& c : cases)
    {
        // 7 x 6 cycles the five filters over the rows; IDAT chunks of 5 bytes
        // make the zlib stream cross many chunk boundaries.
        SCOPED_TRACE(testing::Message() << "colour type " << int(c.type));
        PngLayout s;
        s.width = 7;
        s.height = 6;
        s.colourType = c.type;
        s.idatChunkSize = 5;
        std::vector<Rgba> px, expected;
        if (c.type == 3)
        {
            s.paletteEntries = 50; // a short palette loads
            px = Indices(7, 6, 50);
            expected = Colours(px);
        }
        else
        {
            px = Pattern(7, 6, c.type == 6);
            expected = px;
            if (c.type == 0)
                for (Rgba& p : expected)
                    p = {p.r, p.r, p.r, 255};
            if (c.type == 2)
                expected = Opaque(expected);
        }
        CKImage image;
        ASSERT_TRUE(Decode(kPNG, MakePNG(s, px), &image));
        EXPECT_EQ(image.GetFormat(), c.format);
        ExpectPixels(image, 7, 6, expected);
    }
}

TEST(ImagePng, TruecolourWithSuggestedPaletteDecodes)
{
    // Colour types 2 and 6 may carry a PLTE chunk as a suggested palette.
    for (u8 type : {u8(2), u8(6)})
    {
        SCOPED_TRACE(testing::Message() << "colour type " << int(type));
        PngLayout s;
        s.width = 5;
        s.height = 3;
        s.colourType = type;
        s.paletteEntries = 4;
        std::vector<Rgba> px = Pattern(5, 3, type == 6);
        CKImage image;
        ASSERT_TRUE(Decode(kPNG, MakePNG(s, px), &image));
        EXPECT_EQ(image.GetPalette(), nullptr);
        ExpectPixels(image, 5, 3, type == 6 ? px : Opaque(px));
    }
}

TEST(ImagePng, LargeChunkIsFedInPiecesAndUnfilteredInPlace)
{
    // Stored (level 0) data of 61 x 23 RGBA rows: one IDAT of about 5.7 KB.
    PngLayout s;
    s.width = 61;
    s.height = 23;
    s.colourType = 6;
    s.level = 0;
    s.filters = {4, 3, 1, 2, 0, 4, 4};
    auto px = Pattern(61, 23, true, 7);
    std::vector<u8> bytes = MakePNG(s, px);
    ASSERT_GT(bytes.size(), 5000u);
    CKImage image;
    ASSERT_TRUE(Decode(kPNG, bytes, &image));
    ExpectPixels(image, 61, 23, px);
}

TEST(ImagePng, RefusedLayoutsAndBrokenDataFail)
{
    auto px = Pattern(4, 3, true);
    auto with = [&](auto change)
    {
        PngLayout s;
        s.width = 4;
        s.height = 3;
        s.colourType = 6;
        change(s);
        return MakePNG(s, px);
    };
    std::vector<u8> badSignature = with([](PngLayout&) {});
    badSignature[1] = 'Q';
    std::vector<u8> noEnd = with([](PngLayout& s) { s.writeEnd = false; });
    // Stored data whose block length no longer matches its complement.
    std::vector<u8> corrupt = with([](PngLayout& s) { s.level = 0; });
    corrupt[FindChunk(corrupt, "IDAT") + 8 + 3] ^= 0x55;
    // No IDAT chunk at all.
    std::vector<u8> noData = with([](PngLayout&) {});
    size_t idat = FindChunk(noData, "IDAT");
    noData.erase(noData.begin() + idat, noData.begin() + idat + 12 + (noData[idat + 2] << 8 | noData[idat + 3]));
    std::vector<u8> overflow = with([](PngLayout&) {});
    // width 0x7FFFFFFF, height 0x7FFFFFFF: 2^64 bytes of rows from a tiny file
    for (int i = 0; i < 8; ++i)
        overflow[16 + i] = (i % 4 == 0) ? 0x7F : 0xFF;
    std::vector<u8> large = with([](PngLayout&) {});
    // 20000 x 20000 RGBA fits in 32 bits but no 100-byte file can hold it
    large[16] = 0, large[17] = 0, large[18] = 0x4E, large[19] = 0x20;
    large[20] = 0, large[21] = 0, large[22] = 0x4E, large[23] = 0x20;
    std::vector<u8> ihdrNotFirst = with([](PngLayout&) {});
    std::memcpy(&ihdrNotFirst[12], "IHDX", 4);

    const std::vector<std::pair<const char*, std::vector<u8>>> cases = {
        {"16 bits", with([](PngLayout& s) { s.bitDepth = 16; })},
        {"interlaced", with([](PngLayout& s) { s.interlace = 1; })},
        {"grey with alpha", with([](PngLayout& s) { s.colourType = 4; })},
        {"compression 1", with([](PngLayout& s) { s.compression = 1; })},
        {"filter method 1", with([](PngLayout& s) { s.filterMethod = 1; })},
        {"palette in greyscale", with([](PngLayout& s) { s.colourType = 0, s.paletteEntries = 4; })},
        {"truncated data", with([](PngLayout& s) { s.truncateData = 20; })},
        {"missing data", noData},
        {"no end chunk", noEnd},
        {"corrupt zlib data", corrupt},
        {"size overflow", overflow},
        {"size beyond the file", large},
        {"first chunk not IHDR", ihdrNotFirst},
        {"bad signature", badSignature},
    };
    for (const auto& c : cases)
    {
        CKImage image;
        EXPECT_FALSE(Decode(kPNG, c.second, &image)) << c.first;
        EXPECT_TRUE(image.IsEmpty()) << c.first;
    }
}

// ---------------------------------------------------------------------------

TEST(ImageBmp, HeadersDepthsAndRowOrdersDecode)
{
    for (u32 header : {12u, 40u, 64u})
        for (u32 bits : {4u, 8u, 24u})
            for (bool topDown : {false, true})
            {
                if (header == 12 && topDown)
                    continue; // the 12-byte header's height is unsigned
                SCOPED_TRACE(testing::Message() << header << "-byte header, " << bits << " bits, top-down " << topDown);
                BmpLayout s;
                s.width = 5; // odd: the last 4-bit pixel is a high nibble; rows padded
                s.height = 3;
                s.headerSize = header;
                s.bits = bits;
                s.topDown = topDown;
                s.coloursUsed = bits == 8 ? 30 : 0;
                std::vector<Rgba> px, expected;
                if (bits == 24)
                    expected = px = Opaque(Pattern(5, 3, false));
                else
                    expected = Colours(px = Indices(5, 3, bits == 4 ? 16 : 30));
                CKImage image;
                ASSERT_TRUE(Decode(kBMP, MakeBMP(s, px), &image));
                EXPECT_EQ(image.GetFormat(), bits == 24 ? u32(KIMAGE_FORMAT_RGB24) : u32(0x180001 | (bits << 8)));
                ExpectPixels(image, 5, 3, expected);
                if (bits == 8 && header != 12)
                {
                    // Entries beyond the colours used are white.
                    const u8* last = image.GetPalette() + 255 * 3;
                    EXPECT_EQ(last[0] & last[1] & last[2], 255);
                }
            }
}

TEST(ImageBmp, RefusedLayoutsAndShortDataFail)
{
    auto px = Indices(5, 3, 16);
    auto with = [&](auto change)
    {
        BmpLayout s;
        s.width = 5;
        s.height = 3;
        s.bits = 8;
        change(s);
        return MakeBMP(s, s.bits == 24 ? Pattern(5, 3, false) : px);
    };
    std::vector<u8> badMagic = with([](BmpLayout&) {});
    badMagic[0] = 'X';
    std::vector<u8> offsetInPalette = with([](BmpLayout&) {});
    offsetInPalette[10] = 20; // pixel data "inside" the headers
    std::vector<u8> fileShort = with([](BmpLayout&) {});
    fileShort.resize(fileShort.size() - 3); // the file size says more than there is
    std::vector<u8> huge = with([](BmpLayout& s) { s.bits = 24; });
    huge[18] = huge[19] = huge[20] = 0xFF, huge[21] = 0x3F; // width 0x3FFFFFFF
    const std::vector<std::pair<const char*, std::vector<u8>>> cases = {
        {"compressed", with([](BmpLayout& s) { s.compression = 1; })},
        {"colour count above 16 at 4 bits", with([](BmpLayout& s) { s.bits = 4, s.coloursUsed = 17; })},
        {"colour count above 256 at 8 bits", with([](BmpLayout& s) { s.coloursUsed = 257; })},
        {"pixel data one row short", with([](BmpLayout& s) { s.shortenData = 8; })},
        {"pixel data one byte short", with([](BmpLayout& s) { s.shortenData = 4; })},
        {"16 bits", with([](BmpLayout& s) { s.bits = 16; })},
        {"108-byte header", with([](BmpLayout& s) { s.headerSize = 108; })},
        {"bad magic", badMagic},
        {"data offset before its palette", offsetInPalette},
        {"file shorter than its size", fileShort},
        {"width beyond the data", huge},
    };
    for (const auto& c : cases)
    {
        CKImage image;
        EXPECT_FALSE(Decode(kBMP, c.second, &image)) << c.first;
        EXPECT_TRUE(image.IsEmpty()) << c.first;
    }
}

TEST(ImageBmp, WriteThenReadGivesTheSameImage)
{
    for (u32 width : {1u, 2u, 3u, 4u, 7u}) // every padding from 0 to 3
    {
        SCOPED_TRACE(width);
        auto px = Opaque(Pattern(width, 3, false, width));
        CKImage image;
        ASSERT_TRUE(image.Create(width, 3, KIMAGE_FORMAT_BGR24));
        for (u32 i = 0; i < width * 3; ++i)
        {
            u8* p = image.GetPixels() + i * 3;
            p[0] = px[i].b, p[1] = px[i].g, p[2] = px[i].r;
        }
        std::vector<u8> buffer(54 + 3 * 32);
        CKMemoryFile out;
        ASSERT_TRUE(out.OpenMemory(buffer.data(), 0, u32(buffer.size()), eWrite, KFILE_FLAG_NATIVE, "out.bmp"));
        ASSERT_TRUE(CKImage::SaveBMP(&image, &out));
        u32 rowSize = (width * 3 + 3) & ~3u;
        ASSERT_EQ(out.GetFileSize(), 54 + 3 * rowSize);
        buffer.resize(out.GetFileSize());
        CKImage back;
        ASSERT_TRUE(Decode(kBMP, buffer, &back));
        ExpectPixels(back, width, 3, px);
        ASSERT_TRUE(back.ConvertTo(KIMAGE_FORMAT_BGR24));
        EXPECT_EQ(std::memcmp(back.GetPixels(), image.GetPixels(), width * 9), 0);
    }
    CKImage rgb;
    ASSERT_TRUE(rgb.Create(2, 2, KIMAGE_FORMAT_RGB24));
    CKImage empty;
    CKMemoryFile sink;
    ASSERT_TRUE(sink.Create(256, eWrite, KFILE_FLAG_NATIVE, "sink"));
    EXPECT_FALSE(CKImage::SaveBMP(&rgb, &sink));
    EXPECT_FALSE(CKImage::SaveBMP(&empty, &sink));
    EXPECT_EQ(sink.GetFileSize(), 0u);
}

// ---------------------------------------------------------------------------

TEST(ImageConvert, ExpansionsDropsAndChannelOrder)
{
    // 24-bit red first to 32-bit: alpha 255 everywhere and opaque.
    auto px = Opaque(Pattern(3, 2, false));
    CKImage image;
    ASSERT_TRUE(image.Create(3, 2, KIMAGE_FORMAT_RGB24));
    for (u32 i = 0; i < 6; ++i)
    {
        u8* p = image.GetPixels() + i * 3;
        p[0] = px[i].r, p[1] = px[i].g, p[2] = px[i].b;
    }
    ASSERT_TRUE(image.ConvertTo(KIMAGE_FORMAT_RGBA32));
    EXPECT_EQ(image.GetFormat(), u32(KIMAGE_FORMAT_RGBA32));
    EXPECT_TRUE(image.IsOpaque());
    ExpectPixels(image, 3, 2, px);
    // To 24-bit blue first: alpha dropped, bytes swapped, colours unchanged.
    ASSERT_TRUE(image.ConvertTo(KIMAGE_FORMAT_BGR24));
    EXPECT_EQ(image.GetPixels()[0], px[0].b);
    EXPECT_EQ(image.GetPixels()[2], px[0].r);
    ExpectPixels(image, 3, 2, px);
    // Asking for the order it already has changes nothing.
    image.SetChannelOrder(KIMAGE_ORDER_BLUE_FIRST);
    ExpectPixels(image, 3, 2, px);
    // Targets other than 24 and 32 bits fail; so does an empty image.
    EXPECT_FALSE(image.ConvertTo(KIMAGE_FORMAT_INDEXED8_RGB));
    CKImage empty;
    EXPECT_FALSE(empty.ConvertTo(KIMAGE_FORMAT_RGBA32));

    // An 8-bit image with a 32-bit palette expands through it, alpha kept.
    CKImage indexed;
    ASSERT_TRUE(indexed.Create(2, 2, 0x200801));
    for (u32 i = 0; i < 256; ++i)
    {
        u8* e = indexed.GetPalette() + i * 4;
        e[0] = u8(i), e[1] = u8(i + 1), e[2] = u8(i + 2), e[3] = u8(i * 2);
    }
    const u8 idx[4] = {0, 9, 128, 255};
    std::memcpy(indexed.GetPixels(), idx, 4);
    EXPECT_FALSE(indexed.IsOpaque());
    ASSERT_TRUE(indexed.ConvertTo(KIMAGE_FORMAT_BGRA32));
    EXPECT_EQ(indexed.GetPalette(), nullptr);
    for (u32 i = 0; i < 4; ++i)
    {
        Rgba got{};
        indexed.GetPixel(i % 2, i / 2, &got.r, &got.g, &got.b, &got.a);
        // red first entries read blue first after the swap: same colour
        EXPECT_TRUE((got == Rgba{idx[i], u8(idx[i] + 1), u8(idx[i] + 2), u8(idx[i] * 2)})) << i;
    }
}

TEST(ImageAlpha, OpaqueAndBinaryAlpha)
{
    struct Case
    {
        const char* name;
        std::vector<u8> alphas;
        bool opaque, binary;
    } cases[] = {
        {"all 255", {255, 255, 255}, true, true},
        {"0 and 255", {0, 255, 0}, false, true},
        {"0, 255 and 128", {0, 255, 128}, false, false},
    };
    for (const Case& c : cases)
    {
        CKImage image;
        ASSERT_TRUE(image.Create(3, 1, KIMAGE_FORMAT_RGBA32));
        for (u32 i = 0; i < 3; ++i)
            image.GetPixels()[i * 4 + 3] = c.alphas[i];
        EXPECT_EQ(image.IsOpaque(), c.opaque) << c.name;
        EXPECT_EQ(image.HasBinaryAlpha(), c.binary) << c.name;
    }
    CKImage rgb, empty, palette24;
    ASSERT_TRUE(rgb.Create(2, 1, KIMAGE_FORMAT_RGB24));
    ASSERT_TRUE(palette24.Create(2, 1, KIMAGE_FORMAT_INDEXED8_RGB));
    EXPECT_TRUE(rgb.IsOpaque());
    EXPECT_FALSE(rgb.HasBinaryAlpha());
    EXPECT_TRUE(palette24.IsOpaque());
    EXPECT_FALSE(palette24.HasBinaryAlpha());
    EXPECT_FALSE(empty.IsOpaque());
    EXPECT_FALSE(empty.HasBinaryAlpha());
}

TEST(ImageBuffer, CreateFlipsAndCopy)
{
    CKImage image;
    EXPECT_FALSE(image.Create(0, 4, KIMAGE_FORMAT_RGB24));
    EXPECT_FALSE(image.Create(0x10000, 0x10000, KIMAGE_FORMAT_RGBA32)); // 16 GB does not fit in 32 bits
    EXPECT_TRUE(image.IsEmpty());
    ASSERT_TRUE(image.Create(3, 2, KIMAGE_FORMAT_RGBA32));
    for (u32 i = 0; i < 24; ++i)
        image.GetPixels()[i] = u8(i);
    image.FlipHorizontal();
    image.FlipVertical();
    // Pixel (0,0) is now the old (2,1); (2,1) the old (0,0).
    EXPECT_EQ(image.GetPixels()[0], 20);
    EXPECT_EQ(image.GetPixels()[20], 0);
    EXPECT_EQ(image.GetPixels()[4], 16); // old (1,1)
    CKImage copy;
    ASSERT_TRUE(copy.CopyFrom(image));
    EXPECT_EQ(copy.GetFormat(), image.GetFormat());
    EXPECT_EQ(std::memcmp(copy.GetPixels(), image.GetPixels(), 24), 0);
    u8 r, g, b, a;
    EXPECT_FALSE(image.GetPixel(3, 0, &r, &g, &b, &a));
    EXPECT_EQ(r & g & b & a, 255);
    image.Release();
    EXPECT_EQ(image.GetWidth() + image.GetHeight() + image.GetFormat(), 0u);
}

// ---------------------------------------------------------------------------

class ImageFiles : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(KCreateTempFolder(m_Folder, sizeof m_Folder)); }
    void TearDown() override
    {
        for (const std::string& f : m_Written)
            KFileDelete(f.c_str());
    }
    std::string Write(const char* name, const std::vector<u8>& bytes)
    {
        std::string path = std::string(m_Folder) + name;
        CKFile* file = KFileOpen(path.c_str(), eWrite, KFILE_FLAG_NATIVE);
        EXPECT_NE(file, nullptr);
        if (file != nullptr)
        {
            EXPECT_TRUE(file->Write(bytes.data(), u32(bytes.size())));
            delete file;
        }
        m_Written.push_back(path);
        return path;
    }
    std::string Path(const char* name) const { return std::string(m_Folder) + name; }

    char m_Folder[KFILE_MAX_PATH];
    std::vector<std::string> m_Written;
};

TEST_F(ImageFiles, LoadByExtensionAndFallback)
{
    auto px = Pattern(3, 2, true);
    TgaLayout t;
    t.depth = 32;
    PngLayout p;
    p.colourType = 6;
    Write("a.TGA", MakeTGA(t, px));
    Write("b.Png", MakePNG(p, px));
    Write("c.png", MakePNG(p, px));
    Write("d.tga", MakeTGA(t, px));
    Write("e.jpg", MakeTGA(t, px));

    CKImage image;
    EXPECT_TRUE(CKImage::Load(Path("a.TGA").c_str(), &image));
    ExpectPixels(image, 3, 2, px);
    EXPECT_TRUE(CKImage::Load(Path("b.Png").c_str(), &image)); // extension without case
    ExpectPixels(image, 3, 2, px);
    EXPECT_FALSE(CKImage::Load(Path("e.jpg").c_str(), &image));
    EXPECT_TRUE(CKImage::Load(Path("e.jpg").c_str(), &image, eImageTypeTGA));
    EXPECT_FALSE(CKImage::Load(Path("b.Png").c_str(), &image, eImageTypeBMP)); // wrong reader
    EXPECT_FALSE(CKImage::Load(Path("missing.tga").c_str(), &image));

    // Fallback: no extension tries .bmp, .tga, .png in turn.
    EXPECT_TRUE(CKImage::LoadWithFallback(Path("c").c_str(), &image));
    ExpectPixels(image, 3, 2, px);
    EXPECT_TRUE(CKImage::LoadWithFallback(Path("d").c_str(), &image));
    ExpectPixels(image, 3, 2, px);
    EXPECT_TRUE(CKImage::LoadWithFallback(Path("a.TGA").c_str(), &image)); // exact extension
    EXPECT_FALSE(CKImage::LoadWithFallback(Path("missing").c_str(), &image));
}

// ---------------------------------------------------------------------------

// The fuzz target's seeds are written by SeedCorpus. With JX_WRITE_IMAGE_CORPUS
// set the test (re)writes them into engine/core/fuzz/image_corpus; otherwise it
// checks that the committed seeds are current and that each one decodes.
TEST(ImageCorpus, SeedsAreCurrentAndDecode)
{
    std::string corpus = JxTest::SeedCorpusDir(__FILE__, "image_corpus");
    for (const auto& seed : SeedCorpus())
    {
        SCOPED_TRACE(seed.first);
        std::string ext = seed.first.substr(seed.first.size() - 3);
        CKImage image;
        EXPECT_TRUE(Decode(ext == "tga" ? kTGA : ext == "png" ? kPNG : kBMP, seed.second, &image));
        JxTest::CheckOrWriteSeed(corpus, seed.first, seed.second, "JX_WRITE_IMAGE_CORPUS");
    }
}
} // namespace
