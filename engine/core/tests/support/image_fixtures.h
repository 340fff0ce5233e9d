// Writers of tiny TGA, PNG and BMP files for the image tests and the image
// fuzz target's seed corpus. They are written independently of the readers
// (their own filter and packing code) so that a reader fault shows.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace ImageFixtures
{
struct Rgba
{
    u8 r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// w x h pixels, top row first, every pixel different; alpha varies when asked.
std::vector<Rgba> Pattern(u32 w, u32 h, bool alpha, u32 seed = 1);

struct TgaLayout
{
    u32 width = 3, height = 2, depth = 24;
    bool topLeft = false;
    u32 idLength = 0;
    u8 imageType = 2;
    u8 colourMapType = 0;
};
std::vector<u8> MakeTGA(const TgaLayout& layout, const std::vector<Rgba>& pixels);

struct PngLayout
{
    u32 width = 3, height = 2;
    u8 colourType = 2;
    u8 bitDepth = 8;
    u8 compression = 0, filterMethod = 0, interlace = 0;
    // Filter of row y: filters[y % size]; empty means 0 for every row.
    std::vector<u8> filters{0, 1, 2, 3, 4};
    // Image data split into IDAT chunks of at most this many bytes.
    u32 idatChunkSize = 0xFFFFFFFFu;
    // zlib level (0 stores, so the data is as large as the rows).
    int level = 6;
    // Palette entries written in PLTE (colour type 3).
    u32 paletteEntries = 0;
    bool writePalette = true;
    // An ancillary chunk before the image data.
    bool textChunk = true;
    // Cuts the compressed data to this many bytes (0 keeps all of it).
    u32 truncateData = 0;
    bool writeEnd = true;
};
// pixels: RGBA for types 2 and 6 (alpha used for 6), grey from r for 0,
// palette index from r for 3 (palette holds the colours of PaletteColour).
std::vector<u8> MakePNG(const PngLayout& layout, const std::vector<Rgba>& pixels);
Rgba PaletteColour(u32 index);

struct BmpLayout
{
    u32 width = 3, height = 2;
    u32 headerSize = 40;
    u32 bits = 24;
    bool topDown = false;
    u32 coloursUsed = 0;
    u32 compression = 0;
    // Bytes cut from the end of the pixel data (the file size says so too).
    u32 shortenData = 0;
};
// pixels: RGB for 24 bits; palette index from r for 4 and 8 bits (palette of
// PaletteColour, coloursUsed entries or all of them; the 12-byte header
// always has all of them).
std::vector<u8> MakeBMP(const BmpLayout& layout, const std::vector<Rgba>& pixels);

// Seeds of the image fuzz target: name -> bytes.
std::vector<std::pair<std::string, std::vector<u8>>> SeedCorpus();
} // namespace ImageFixtures
