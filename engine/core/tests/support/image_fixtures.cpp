/*
 * Builds small TGA, PNG and BMP files in memory from RGBA pixels stored top row first. Each writer
 * appends header fields and then pixel bytes to a growing vector through the byte-order helpers,
 * little-endian for TGA and BMP and big-endian for PNG. Many layout fields go into the header
 * without changing how pixels are encoded, so a test can produce a header that disagrees with its
 * data. Palette files carry indices taken from red, and their colours come from one shared
 * formula, so a test can work out the expected result. The seed list at the end runs these writers
 * over small fixed layouts.
 */
#include "tests/support/image_fixtures.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace ImageFixtures
{
namespace
{
void Put16(std::vector<u8>& out, u32 v)
{
    out.push_back(u8(v));
    out.push_back(u8(v >> 8));
}
void Put32(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(v >> (8 * i)));
}
void Put32BE(std::vector<u8>& out, u32 v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(u8(v >> (8 * i)));
}

// The length counts only the data, while the CRC covers type and data, so start is taken after the
// length is written. An empty chunk such as IEND still gets a CRC over its four type bytes.
void Chunk(std::vector<u8>& out, const char* type, const std::vector<u8>& data)
{
    Put32BE(out, u32(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    u32 crc = u32(crc32(0, out.data() + start, uInt(out.size() - start)));
    Put32BE(out, crc);
}

// Picks the neighbour (a left, b up, c up-left) closest to a + b - c, with ties going to a, then
// b. For 10, 20, 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20. The
// arithmetic needs int because the estimate can leave the byte range.
u8 PaethPredictor(int a, int b, int c)
{
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return u8(a);
    return pb <= pc ? u8(b) : u8(c);
}
} // namespace

// The same arguments give the same pixels. Red is unique within 256 consecutive pixels because 7
// is odd, and green shifts by 85 or 86 over that span, so the pairs stay distinct for up to 768
// pixels.
std::vector<Rgba> Pattern(u32 w, u32 h, bool alpha, u32 seed)
{
    std::vector<Rgba> px(size_t(w) * h);
    u32 state = seed * 2654435761u + 12345;
    for (u32 i = 0; i < w * h; ++i)
    {
        state = state * 1103515245u + 12345u;
        // Position in red and green keeps every pixel different; blue and
        // alpha come from the generator so that filters see varied bytes.
        px[i] = {u8(i * 7 + seed), u8(i / 3 + 40), u8(state >> 16), alpha ? u8(state >> 24) : u8(255)};
    }
    return px;
}

Rgba PaletteColour(u32 index)
{
    return {u8(index * 5 + 1), u8(255 - index), u8(index * 3 + 7), 255};
}

// pixels must hold at least width * height entries. The image type and colour map type are only
// written to the header; the data is uncompressed BGR, or BGRA at depth 32.
std::vector<u8> MakeTGA(const TgaLayout& s, const std::vector<Rgba>& pixels)
{
    std::vector<u8> out;
    out.push_back(u8(s.idLength));
    out.push_back(s.colourMapType);
    out.push_back(s.imageType);
    out.insert(out.end(), 5, 0); // colour map fields
    Put16(out, 0);
    Put16(out, 0); // origin
    Put16(out, s.width);
    Put16(out, s.height);
    out.push_back(u8(s.depth));
    // Bit 5 marks a top-left origin and the low bits give the alpha depth, so a 32-bit top-down
    // file gets 0x28.
    out.push_back(u8((s.topLeft ? 0x20 : 0) | (s.depth == 32 ? 8 : 0)));
    for (u32 i = 0; i < s.idLength; ++i)
        out.push_back(u8('a' + i % 26));
    for (u32 row = 0; row < s.height; ++row)
    {
        u32 y = s.topLeft ? row : s.height - 1 - row;
        for (u32 x = 0; x < s.width; ++x)
        {
            const Rgba& p = pixels[size_t(y) * s.width + x];
            out.push_back(p.b);
            out.push_back(p.g);
            out.push_back(p.r);
            if (s.depth == 32)
                out.push_back(p.a);
        }
    }
    return out;
}

// Samples are one byte and rows are not interlaced, whatever bitDepth, compression, filterMethod
// and interlace say in IHDR.
std::vector<u8> MakePNG(const PngLayout& s, const std::vector<Rgba>& pixels)
{
    u32 bpp = s.colourType == 2 ? 3 : s.colourType == 6 ? 4 : 1;
    u32 stride = s.width * bpp;
    std::vector<u8> raw;
    std::vector<u8> prev(stride, 0), cur(stride);
    for (u32 y = 0; y < s.height; ++y)
    {
        for (u32 x = 0; x < s.width; ++x)
        {
            const Rgba& p = pixels[size_t(y) * s.width + x];
            u8* c = &cur[size_t(x) * bpp];
            if (bpp == 1)
                c[0] = p.r;
            else
            {
                c[0] = p.r;
                c[1] = p.g;
                c[2] = p.b;
                if (bpp == 4)
                    c[3] = p.a;
            }
        }
        u8 filter = s.filters.empty() ? 0 : s.filters[y % s.filters.size()];
        raw.push_back(filter);
        // Predictions use unfiltered bytes of this row and the one above, with zero beyond the
        // left edge and above the first row. An unknown filter number is written as it is and its
        // row stays unfiltered.
        for (u32 i = 0; i < stride; ++i)
        {
            int left = i >= bpp ? cur[i - bpp] : 0;
            int up = prev[i];
            int upLeft = i >= bpp ? prev[i - bpp] : 0;
            int predicted = 0;
            switch (filter)
            {
            case 1:
                predicted = left;
                break;
            case 2:
                predicted = up;
                break;
            case 3:
                predicted = (left + up) / 2;
                break;
            case 4:
                predicted = PaethPredictor(left, up, upLeft);
                break;
            default:
                break;
            }
            // The difference wraps modulo 256: 3 predicted as 10 is stored as 249.
            raw.push_back(u8(cur[i] - predicted));
        }
        prev = cur;
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<u8> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), s.level);
    packed.resize(packedSize);
    // Cutting happens before the split into chunks, so lengths and CRCs still match and only the
    // zlib stream is incomplete.
    if (s.truncateData != 0 && s.truncateData < packed.size())
        packed.resize(s.truncateData);

    std::vector<u8> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<u8> ihdr;
    Put32BE(ihdr, s.width);
    Put32BE(ihdr, s.height);
    ihdr.insert(ihdr.end(), {s.bitDepth, s.colourType, s.compression, s.filterMethod, s.interlace});
    Chunk(out, "IHDR", ihdr);
    if (s.textChunk)
    {
        // The inner zero separates keyword from text and must stay; only the literal's final
        // terminator is dropped.
        const char text[] = "Comment\0tiny test image";
        Chunk(out, "tEXt", std::vector<u8>(text, text + sizeof text - 1));
    }
    if (s.writePalette && (s.colourType == 3 || s.paletteEntries != 0))
    {
        std::vector<u8> plte;
        u32 n = s.paletteEntries != 0 ? s.paletteEntries : 256;
        for (u32 i = 0; i < n; ++i)
        {
            Rgba c = PaletteColour(i);
            plte.insert(plte.end(), {c.r, c.g, c.b});
        }
        Chunk(out, "PLTE", plte);
    }
    // idatChunkSize is the loop step and must be above zero. With 9, a 20-byte stream becomes
    // chunks of 9, 9 and 2.
    for (size_t at = 0; at < packed.size(); at += s.idatChunkSize)
    {
        size_t n = std::min<size_t>(s.idatChunkSize, packed.size() - at);
        Chunk(out, "IDAT", std::vector<u8>(packed.begin() + at, packed.begin() + at + n));
    }
    if (s.writeEnd)
        Chunk(out, "IEND", {});
    return out;
}

std::vector<u8> MakeBMP(const BmpLayout& s, const std::vector<Rgba>& pixels)
{
    // With 8 bits and coloursUsed 20, a 40-byte header gets 20 entries and a 12-byte header gets
    // 256; 24 bits gets none.
    u32 entries = s.bits <= 8 ? (s.coloursUsed != 0 && s.headerSize != 12 ? s.coloursUsed : 1u << s.bits) : 0;
    u32 entryBytes = s.headerSize == 12 ? 3 : 4;
    u32 rowBytes = (s.width * s.bits + 7) / 8;
    // Rows are padded to four bytes: five 4-bit pixels need 3 bytes and take 4, five 24-bit pixels
    // need 15 and take 16.
    u32 sourceRow = (rowBytes + 3) & ~3u;
    u32 offset = 14 + s.headerSize + entries * entryBytes;
    // shortenData must not exceed the full pixel size, or the unsigned subtraction wraps. The file
    // size field uses this reduced value, while the image size field below keeps the full one.
    u32 dataSize = sourceRow * s.height - s.shortenData;
    std::vector<u8> out;
    Put16(out, 0x4D42);
    Put32(out, offset + dataSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, s.headerSize);
    if (s.headerSize == 12)
    {
        Put16(out, s.width);
        Put16(out, s.height);
        Put16(out, 1);
        Put16(out, s.bits);
    }
    else
    {
        Put32(out, s.width);
        // A negative height marks top-down rows, so 3 is stored as 0xFFFFFFFD.
        Put32(out, s.topDown ? u32(-s32(s.height)) : s.height);
        Put16(out, 1);
        Put16(out, s.bits);
        Put32(out, s.compression);
        Put32(out, sourceRow * s.height);
        Put32(out, 2835);
        Put32(out, 2835);
        Put32(out, s.coloursUsed);
        Put32(out, 0);
        // Headers longer than 40 bytes are filled with zeros, keeping the palette at the place the
        // offset assumes.
        out.resize(14 + s.headerSize, 0);
    }
    for (u32 i = 0; i < entries; ++i)
    {
        Rgba c = PaletteColour(i);
        out.insert(out.end(), {c.b, c.g, c.r});
        if (entryBytes == 4)
            out.push_back(0);
    }
    std::vector<u8> data;
    for (u32 row = 0; row < s.height; ++row)
    {
        u32 y = s.topDown ? row : s.height - 1 - row;
        std::vector<u8> line(sourceRow, 0);
        for (u32 x = 0; x < s.width; ++x)
        {
            const Rgba& p = pixels[size_t(y) * s.width + x];
            // At 4 bits the even pixel takes the high half, so indices 3 and 8 give 0x38; the OR
            // relies on the line starting at zero.
            if (s.bits == 24)
            {
                line[x * 3] = p.b;
                line[x * 3 + 1] = p.g;
                line[x * 3 + 2] = p.r;
            }
            else if (s.bits == 8)
                line[x] = p.r;
            else
                line[x / 2] |= u8((x & 1) == 0 ? (p.r & 15) << 4 : (p.r & 15));
        }
        data.insert(data.end(), line.begin(), line.end());
    }
    data.resize(dataSize);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::pair<std::string, std::vector<u8>>> SeedCorpus()
{
    std::vector<std::pair<std::string, std::vector<u8>>> seeds;
    // The modulo keeps every index inside the palette: with 20 entries the values run 3, 8, 13, 18
    // and repeat.
    auto indices = [](u32 w, u32 h, u32 entries)
    {
        std::vector<Rgba> px(size_t(w) * h);
        for (u32 i = 0; i < w * h; ++i)
            px[i] = {u8((i * 5 + 3) % entries), 0, 0, 255};
        return px;
    };
    for (u32 depth : {24u, 32u})
        for (bool topLeft : {false, true})
        {
            TgaLayout t;
            t.width = 5;
            t.height = 3;
            t.depth = depth;
            t.topLeft = topLeft;
            t.idLength = 4;
            seeds.push_back({"tga" + std::to_string(depth) + (topLeft ? "_top" : "_bottom") + ".tga",
                             MakeTGA(t, Pattern(5, 3, depth == 32))});
        }
    for (u8 type : {u8(0), u8(2), u8(3), u8(6)})
    {
        PngLayout p;
        p.width = 6;
        p.height = 5;
        p.colourType = type;
        // Such a small limit spreads the compressed stream over several IDAT chunks, so the seeds
        // exercise joining them.
        p.idatChunkSize = 9;
        p.paletteEntries = type == 3 ? 40 : 0;
        auto px = type == 3 ? indices(6, 5, 40) : Pattern(6, 5, type == 6);
        seeds.push_back({"png_type" + std::to_string(type) + ".png", MakePNG(p, px)});
    }
    for (u32 header : {12u, 40u, 64u})
        for (u32 bits : {4u, 8u, 24u})
        {
            BmpLayout b;
            b.width = 5;
            b.height = 3;
            b.headerSize = header;
            b.bits = bits;
            b.topDown = header == 40;
            // The 12-byte header has no field for this count and gets 256 entries, yet its indices
            // still stay below 20.
            b.coloursUsed = bits == 8 ? 20 : 0;
            auto px = bits == 24 ? Pattern(5, 3, false) : indices(5, 3, bits == 4 ? 16 : 20);
            seeds.push_back({"bmp" + std::to_string(header) + "_" + std::to_string(bits) + ".bmp", MakeBMP(b, px)});
        }
    return seeds;
}
} // namespace ImageFixtures
