/*
 * Makes and reads small TrueType fonts. RenameTrueType copies a font's tables and replaces its
 * names, and BuildTinyFont writes a four-glyph font from nothing; both end in Assemble, which lays
 * out the directory and computes the checksums. RenderBitmapFont goes the other way: it draws
 * chosen characters through FreeType onto a sheet of key caps and returns a TGA picture with an
 * XML list of the cells. Values in the font tables are big-endian, those in the TGA little-endian.
 */
#include "font/font_tool.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace JxFont
{
namespace
{

// Does no bounds check; callers must first make sure that at + 3 lies inside the buffer.
u32 Get32(const std::vector<u8>& b, size_t at)
{
    return u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | b[at + 3];
}
u16 Get16(const std::vector<u8>& b, size_t at)
{
    return u16(b[at] << 8 | b[at + 1]);
}
void Put32(std::vector<u8>& b, size_t at, u32 v)
{
    b[at] = u8(v >> 24);
    b[at + 1] = u8(v >> 16);
    b[at + 2] = u8(v >> 8);
    b[at + 3] = u8(v);
}
// Keeps the low 16 bits only, so a larger value is cut without notice. Negative values are passed
// as u32(u16(x)) to keep their two's complement form.
void Append16(std::vector<u8>& b, u32 v)
{
    b.push_back(u8(v >> 8));
    b.push_back(u8(v));
}

// Sums big-endian 32-bit words modulo 2^32 and treats bytes past the end as zero. The bytes 00 00
// 00 01 02 give 0x00000001 + 0x02000000 = 0x02000001, the same as if the table were already
// padded.
u32 Checksum(const u8* data, size_t size)
{
    u32 sum = 0;
    for (size_t i = 0; i < size; i += 4)
    {
        u32 word = 0;
        for (size_t k = 0; k < 4; ++k)
        {
            word = word << 8 | (i + k < size ? data[i + k] : 0);
        }
        sum += word;
    }
    return sum;
}

struct STable
{
    u32 m_Tag;
    std::vector<u8> m_Data;
};

// The array of five takes exactly four letters and the terminator, so a tag of another length does
// not compile.
constexpr u32 Tag(const char (&t)[5])
{
    return u32(u8(t[0])) << 24 | u32(u8(t[1])) << 16 | u32(u8(t[2])) << 8 | u8(t[3]);
}

std::vector<u8> NameTable(const SNames& names)
{
    std::string postscript;
    // A PostScript name may not contain spaces: family "My Font" with style "Regular" gives
    // "MyFont-Regular".
    for (char c : names.m_Family + "-" + names.m_Style)
    {
        if (c != ' ')
        {
            postscript.push_back(c);
        }
    }
    const std::string full = names.m_Style == "Regular" ? names.m_Family : names.m_Family + " " + names.m_Style;
    const std::string texts[7] = {"Glyphs from the DejaVu fonts, renamed (see the copyright file beside it).",
                                  names.m_Family,
                                  names.m_Style,
                                  full + " 1.0",
                                  full,
                                  "Version 1.0",
                                  postscript};
    struct SRecord
    {
        u16 m_Platform, m_Encoding, m_Language;
    };
    std::vector<SRecord> sets;
    if (names.m_MacRoman)
    {
        sets.push_back({1, 0, 0});
    }
    // Comes after the Macintosh set because name records must be sorted by platform, encoding,
    // language and id.
    sets.push_back({3, 1, 0x409});
    std::vector<u8> strings, records;
    for (const SRecord& set : sets)
    {
        for (u16 id = 0; id < 7; ++id)
        {
            std::vector<u8> bytes;
            for (unsigned char c : texts[id])
            {
                // The Windows platform stores UTF-16 big-endian, so 'A' becomes 00 41. Putting a
                // zero before each byte is right for ASCII names.
                if (set.m_Platform == 3)
                {
                    bytes.push_back(0);
                }
                bytes.push_back(c);
            }
            Append16(records, set.m_Platform);
            Append16(records, set.m_Encoding);
            Append16(records, set.m_Language);
            Append16(records, id);
            Append16(records, u32(bytes.size()));
            // The offset counts from the start of the string area, so it is taken before the bytes
            // are added.
            Append16(records, u32(strings.size()));
            strings.insert(strings.end(), bytes.begin(), bytes.end());
        }
    }
    const u32 count = u32(sets.size() * 7);
    std::vector<u8> table;
    Append16(table, 0);
    Append16(table, count);
    // Strings start after the 6-byte header and the 12-byte records; two sets make 14 records, so
    // 6 + 168 = 174.
    Append16(table, 6 + 12 * count);
    table.insert(table.end(), records.begin(), records.end());
    table.insert(table.end(), strings.begin(), strings.end());
    return table;
}

void Append32(std::vector<u8>& b, u32 v)
{
    Append16(b, v >> 16);
    Append16(b, v & 0xFFFF);
}

// An sfnt file of the tables (sorted by tag by the caller): directory,
// 4-byte aligned tables, their checksums and the head adjustment.
std::vector<u8> Assemble(const std::vector<STable>& tables)
{
    const u32 count = u32(tables.size());
    u32 power = 1, log = 0;
    // Finds the largest power of two not above count, for the directory's search fields. Ten
    // tables give power 8 and log 3, so the fields are 128, 3 and 160 - 128 = 32.
    while (power * 2 <= count)
    {
        power *= 2;
        ++log;
    }
    std::vector<u8> out;
    Append32(out, 0x00010000u);
    Append16(out, count);
    Append16(out, power * 16);
    Append16(out, log);
    Append16(out, count * 16 - power * 16);
    // Reserves the directory first, so that table offsets are final when the loop fills in the
    // entries.
    out.resize(12 + size_t(count) * 16, 0);
    size_t headAt = 0;
    for (u32 i = 0; i < count; ++i)
    {
        const STable& t = tables[i];
        // Pads before the offset is recorded. The directory keeps the table's true length, without
        // padding.
        while (out.size() % 4 != 0)
        {
            out.push_back(0);
        }
        const size_t entry = 12 + size_t(i) * 16;
        Put32(out, entry, t.m_Tag);
        Put32(out, entry + 4, Checksum(t.m_Data.data(), t.m_Data.size()));
        Put32(out, entry + 8, u32(out.size()));
        Put32(out, entry + 12, u32(t.m_Data.size()));
        if (t.m_Tag == Tag("head"))
        {
            headAt = out.size();
        }
        out.insert(out.end(), t.m_Data.begin(), t.m_Data.end());
    }
    while (out.size() % 4 != 0)
    {
        out.push_back(0);
    }
    if (headAt != 0)
    {
        // The field at offset 8 of head must be zero until now, as both callers leave it, because
        // the table checksum and this sum are taken with it at zero. It can only be filled once
        // the whole file, padding included, is in place.
        Put32(out, headAt + 8, 0xB1B0AFBAu - Checksum(out.data(), out.size()));
    }
    return out;
}

} // namespace

// Checks the input before reading it and sets output only when everything has passed. Tables other
// than name and head are copied unchanged, but a font lacking either of those two is refused.
bool RenameTrueType(const std::vector<u8>& input, const SNames& names, std::vector<u8>* output, std::string* error)
{
    if (names.m_Family.empty())
    {
        *error = "no family name";
        return false;
    }
    if (input.size() < 12 || (Get32(input, 0) != 0x00010000u && Get32(input, 0) != Tag("true")))
    {
        *error = "not a TrueType file";
        return false;
    }
    const u32 count = Get16(input, 4);
    if (count == 0 || input.size() < 12 + size_t(count) * 16)
    {
        *error = "table directory beyond the file";
        return false;
    }
    std::vector<STable> tables;
    bool hasName = false, hasHead = false;
    for (u32 i = 0; i < count; ++i)
    {
        const size_t at = 12 + size_t(i) * 16;
        const u32 tag = Get32(input, at), offset = Get32(input, at + 8), length = Get32(input, at + 12);
        // Written as a subtraction because offset + length could wrap in 32 bits and seem to fit.
        if (offset > input.size() || length > input.size() - offset)
        {
            *error = "table beyond the file";
            return false;
        }
        STable t{tag, std::vector<u8>(input.begin() + offset, input.begin() + offset + length)};
        if (tag == Tag("name"))
        {
            t.m_Data = NameTable(names);
            hasName = true;
        }
        if (tag == Tag("head"))
        {
            if (length < 12)
            {
                *error = "head table too short";
                return false;
            }
            // Clears the old adjustment before Assemble computes any checksum; the length test
            // above guarantees that bytes 8 to 11 exist.
            Put32(t.m_Data, 8, 0);
            hasHead = true;
        }
        // Keeps the order of the input directory. Assemble does not sort, so sorted output depends
        // on sorted input.
        tables.push_back(std::move(t));
    }
    if (!hasName || !hasHead)
    {
        *error = "no name or head table";
        return false;
    }
    *output = Assemble(tables);
    return true;
}

std::vector<u8> BuildTinyFont(const SNames& names)
{
    // Glyphs: 0 .notdef (empty), 1 space, 2 'A' a square, 3 'B' a triangle.
    struct SPoint
    {
        s32 x, y;
    };
    // The index here is the glyph number used by advances, cmap and kern below, so a change of
    // order has to be made in all of them.
    const std::vector<std::vector<SPoint>> outlines = {
        {}, {}, {{100, 0}, {100, 700}, {600, 700}, {600, 0}}, {{50, 0}, {350, 700}, {650, 0}}};
    const u32 advances[] = {500, 300, 700, 700};
    const u32 glyphs = u32(outlines.size());
    std::vector<u8> glyf, loca, hmtx;
    for (u32 g = 0; g < glyphs; ++g)
    {
        // The short loca format stores half the offset, which is why each glyph is padded to an
        // even length. An empty glyph adds no bytes, so its entry equals the next one and marks it
        // as having no outline.
        Append16(loca, u32(glyf.size() / 2));
        const std::vector<SPoint>& points = outlines[g];
        s32 minX = 0, maxX = 0, maxY = 0;
        if (!points.empty())
        {
            minX = points[0].x;
            maxX = points[0].x;
            for (const SPoint& p : points)
            {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                maxY = std::max(maxY, p.y);
            }
            Append16(glyf, 1); // one contour
            Append16(glyf, u32(u16(minX)));
            // The lowest y is written as 0, which holds because each outline has a point at y = 0
            // and none below.
            Append16(glyf, 0);
            Append16(glyf, u32(u16(maxX)));
            Append16(glyf, u32(u16(maxY)));
            Append16(glyf, u32(points.size() - 1));
            Append16(glyf, 0); // no instructions
            for (size_t i = 0; i < points.size(); ++i)
            {
                glyf.push_back(0x01); // on the curve, 16-bit deltas
            }
            SPoint last{0, 0};
            for (const SPoint& p : points)
            {
                // Coordinates are stored as steps from the previous point, all x before all y. The
                // square's x values 100, 100, 600, 600 become 100, 0, 500, 0.
                Append16(glyf, u32(u16(s16(p.x - last.x))));
                last.x = p.x;
            }
            for (const SPoint& p : points)
            {
                Append16(glyf, u32(u16(s16(p.y - last.y))));
                last.y = p.y;
            }
            if (glyf.size() % 2 != 0)
            {
                glyf.push_back(0);
            }
        }
        Append16(hmtx, advances[g]);
        Append16(hmtx, u32(u16(minX)));
    }
    // loca needs one entry more than there are glyphs, so that the last glyph has an end.
    Append16(loca, u32(glyf.size() / 2));

    std::vector<u8> head;
    // The third value is the checksum adjustment, left at zero for Assemble to fill in.
    for (u32 v : {0x00010000u, 0x00010000u, 0u, 0x5F0F3CF5u})
    {
        Append32(head, v);
    }
    Append16(head, 0x000B);
    Append16(head, 1000);             // units per em
    head.resize(head.size() + 16, 0); // created, modified
    for (u32 v : {0u, 0u, 1000u, 1000u, 0u, 8u, 2u, 0u, 0u})
    {
        Append16(head, v); // box, mac style, smallest size, direction, short loca, glyph format
    }
    std::vector<u8> hhea;
    Append32(hhea, 0x00010000u);
    for (u32 v : {800u, u32(u16(-200)), 0u, 1000u, 0u, 0u, 1000u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, glyphs})
    {
        Append16(hhea, v);
    }
    std::vector<u8> maxp;
    Append32(maxp, 0x00010000u);
    for (u32 v : {glyphs, 8u, 1u, 0u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
    {
        Append16(maxp, v);
    }
    // cmap: one format 4 table for U+0020 and U+0041-U+0042.
    std::vector<u8> cmap;
    for (u32 v : {0u, 1u, 3u, 1u})
    {
        Append16(cmap, v);
    }
    Append32(cmap, 12);
    const u32 segments = 3;
    const u32 ends[] = {0x20, 0x42, 0xFFFF}, starts[] = {0x20, 0x41, 0xFFFF};
    // A code plus its delta, modulo 65536, is the glyph: 0x20 gives 1, 0x41 gives 2, 0x42 gives 3.
    // The required last segment maps 0xFFFF + 1 to 0, the .notdef glyph.
    const u32 deltas[] = {u32(u16(1 - 0x20)), u32(u16(2 - 0x41)), 1};
    Append16(cmap, 4);
    Append16(cmap, 16 + segments * 8);
    Append16(cmap, 0);
    Append16(cmap, segments * 2);
    Append16(cmap, 4); // search range
    Append16(cmap, 1);
    Append16(cmap, segments * 2 - 4);
    for (u32 v : ends)
    {
        Append16(cmap, v);
    }
    Append16(cmap, 0);
    for (u32 v : starts)
    {
        Append16(cmap, v);
    }
    for (u32 v : deltas)
    {
        Append16(cmap, v);
    }
    // A zero range offset makes the reader use the delta alone, so no glyph array follows.
    for (u32 i = 0; i < segments; ++i)
    {
        Append16(cmap, 0);
    }
    // kern: A then B moves 100 units closer.
    std::vector<u8> kern;
    for (u32 v : {0u, 1u, 0u, 20u, 1u, 1u, 6u, 0u, 0u, 2u, 3u, u32(u16(-100))})
    {
        Append16(kern, v);
    }
    std::vector<u8> post;
    Append32(post, 0x00030000u);
    Append32(post, 0);
    Append16(post, u32(u16(-100)));
    Append16(post, 50);
    post.resize(32, 0);
    // Listed in ascending tag order, which Assemble expects from its caller.
    return Assemble({{Tag("cmap"), cmap},
                     {Tag("glyf"), glyf},
                     {Tag("head"), head},
                     {Tag("hhea"), hhea},
                     {Tag("hmtx"), hmtx},
                     {Tag("kern"), kern},
                     {Tag("loca"), loca},
                     {Tag("maxp"), maxp},
                     {Tag("name"), NameTable(names)},
                     {Tag("post"), post}});
}

// Draws a light-rimmed dark cap for each character the font has and blends the white glyph over
// it. Cells stand 16 to a row in the order of the requested codes, and the XML gives the position
// of each.
bool RenderBitmapFont(const std::vector<u8>& ttf, const SSheet& sheet, std::vector<u8>* tga, std::string* xml,
                      std::string* error)
{
    if (sheet.m_Size < 8 || sheet.m_Size > 256 || sheet.m_Codes.empty())
    {
        *error = "size must be 8 to 256 and at least one code point given";
        return false;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        *error = "FreeType failed";
        return false;
    }
    // FreeType reads from the caller's buffer without copying it, so ttf must stay unchanged until
    // FT_Done_Face.
    if (FT_New_Memory_Face(library, ttf.data(), FT_Long(ttf.size()), 0, &face) != 0)
    {
        FT_Done_FreeType(library);
        *error = "not a font FreeType reads";
        return false;
    }
    const u32 cell = u32(sheet.m_Size);
    const u32 columns = 16;
    std::vector<u32> codes;
    for (u32 c : sheet.m_Codes)
    {
        // Characters without a glyph and repeated codes are left out silently, so the XML may list
        // fewer entries than were asked for.
        if (FT_Get_Char_Index(face, c) != 0 && std::find(codes.begin(), codes.end(), c) == codes.end())
        {
            codes.push_back(c);
        }
    }
    const u32 rows = (u32(codes.size()) + columns - 1) / columns;
    // Each cell has one spare pixel to the right and below, so size 30 gives a width of 16 * 31 =
    // 496. The minimum of one row keeps the picture from having no height when no code is found.
    const u32 width = columns * (cell + 1), height = std::max(1u, rows) * (cell + 1);
    std::vector<u32> pixels(size_t(width) * height, 0);
    FT_Set_Pixel_Sizes(face, 0, cell * 6 / 10);
    char line[256];
    std::snprintf(line, sizeof line,
                  "<font>\n  <settings name=\"%s\" size=\"%d\" texture_name=\"%s\" offset_y=\"%u\" "
                  "force_no_shadow=\"true\"/>\n",
                  sheet.m_Name.c_str(), sheet.m_Size, sheet.m_Texture.c_str(), cell * 8 / 10);
    *xml = line;
    const u32 border = std::max(1u, cell / 15), radius = cell / 5;
    for (size_t i = 0; i < codes.size(); ++i)
    {
        const u32 x0 = u32(i % columns) * (cell + 1), y0 = u32(i / columns) * (cell + 1);
        // The cap: a light rim around a dark face with rounded corners.
        for (u32 y = 0; y < cell; ++y)
        {
            for (u32 x = 0; x < cell; ++x)
            {
                // Distances to the nearest edge, so one quarter of the cap describes all four
                // corners.
                const s32 cx = s32(std::min(x, cell - 1 - x)), cy = s32(std::min(y, cell - 1 - y));
                const s32 r = s32(radius);
                const bool corner = cx < r && cy < r;
                const s32 dx = r - cx, dy = r - cy;
                // Leaves the pixel fully transparent outside the corner's arc. At size 30 the
                // radius is 6: pixel (0,0) gives 36 + 36 = 72, above 36, and is skipped, while
                // (2,2) gives 32 and is drawn.
                if (corner && dx * dx + dy * dy > r * r)
                {
                    continue;
                }
                const bool rim = u32(std::min(cx, cy)) < border ||
                                 (corner && dx * dx + dy * dy > (r - s32(border)) * (r - s32(border)));
                pixels[size_t(y0 + y) * width + x0 + x] = rim ? 0xFFE0E0E0u : 0xFF303030u;
            }
        }
        if (FT_Load_Char(face, codes[i], FT_LOAD_RENDER) == 0)
        {
            const FT_Bitmap& b = face->glyph->bitmap;
            // Centres the bitmap itself, not its baseline. The arithmetic is signed because a
            // glyph larger than the cell gives a negative margin.
            const s32 left = s32(x0) + (s32(cell) - s32(b.width)) / 2;
            const s32 top = s32(y0) + (s32(cell) - s32(b.rows)) / 2;
            for (u32 y = 0; y < b.rows; ++y)
            {
                for (u32 x = 0; x < b.width; ++x)
                {
                    // Rows are pitch bytes apart, which may be more than the width.
                    const u32 k = b.buffer[size_t(y) * u32(std::abs(b.pitch)) + x];
                    const s32 px = left + s32(x), py = top + s32(y);
                    // Clips to the glyph's own cell, so an oversized glyph neither paints a
                    // neighbour nor writes outside the picture.
                    if (k == 0 || px < s32(x0) || py < s32(y0) || px >= s32(x0 + cell) || py >= s32(y0 + cell))
                    {
                        continue;
                    }
                    u32& p = pixels[size_t(py) * width + u32(px)];
                    u32 out = p & 0xFF000000u;
                    for (u32 shift = 0; shift < 24; shift += 8)
                    {
                        const u32 c = (p >> shift) & 0xFF;
                        // Moves each colour channel towards white by the coverage k and keeps the
                        // cap's alpha. On the dark face 48 with k = 128 becomes 48 + 128 * 207 /
                        // 255 = 151, and k = 255 gives 255.
                        out |= (c + k * (255 - c) / 255) << shift;
                    }
                    p = out;
                }
            }
        }
        std::snprintf(line, sizeof line, "  <char code=\"%u\" w=\"%u\" h=\"%u\" x=\"%u\" y=\"%u\"/>\n", codes[i], cell,
                      cell, x0, y0);
        *xml += line;
    }
    *xml += "</font>\n";
    *tga = WriteTga(width, height, pixels);
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

// Reads codes and ranges separated by commas, in decimal, 0x hexadecimal or octal with a leading
// 0: "0x41-0x43,32" gives 65, 66, 67, 32. On failure out may already hold the codes read so far,
// and an empty text fails.
bool ParseCodeList(const char* text, std::vector<u32>* out)
{
    out->clear();
    const char* p = text;
    while (*p != 0)
    {
        errno = 0;
        char* end = nullptr;
        const unsigned long first = std::strtoul(p, &end, 0);
        // strtoul reports overflow through errno alone, hence the reset before each item. The
        // upper limit is the last Unicode code point and also bounds the length of a range.
        if (end == p || errno != 0 || first > 0x10FFFF)
        {
            return false;
        }
        unsigned long last = first;
        p = end;
        if (*p == '-')
        {
            last = std::strtoul(p + 1, &end, 0);
            if (end == p + 1 || errno != 0 || last > 0x10FFFF || last < first)
            {
                return false;
            }
            p = end;
        }
        for (unsigned long c = first; c <= last; ++c)
        {
            out->push_back(u32(c));
        }
        // A comma may also end the text: "65," is accepted as one code.
        if (*p == ',')
        {
            ++p;
        }
        else if (*p != 0)
        {
            return false;
        }
    }
    return !out->empty();
}

// Writes an uncompressed true-colour TGA with an 18-byte header. Sides are stored in 16 bits, and
// argb must hold width * height pixels in rows from the top.
std::vector<u8> WriteTga(u32 width, u32 height, const std::vector<u32>& argb)
{
    std::vector<u8> out(18, 0);
    out[2] = 2;
    out[12] = u8(width);
    out[13] = u8(width >> 8);
    out[14] = u8(height);
    out[15] = u8(height >> 8);
    out[16] = 32;
    out[17] = 0x28; // eight alpha bits, top row first
    for (u32 p : argb)
    {
        // Low byte first gives the order blue, green, red, alpha that TGA uses.
        out.push_back(u8(p));
        out.push_back(u8(p >> 8));
        out.push_back(u8(p >> 16));
        out.push_back(u8(p >> 24));
    }
    return out;
}

} // namespace JxFont
