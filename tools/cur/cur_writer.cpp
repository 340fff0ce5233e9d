/*
 * Turns a text description into images, and images into the bytes of a Windows cursor file.
 * ParseCurDescription fills one SCurImage per "image" line with size, hot spot, depth and RGBA
 * pixels. WriteCur checks each image, encodes it through Dib or as a PNG, and then lays out the
 * directory followed by the encoded bodies. Both return false with a message in *error when the
 * input cannot be used. Multi-byte numbers are pushed byte by byte, so the result does not depend
 * on the host's byte order.
 */
#include "cur/cur_writer.h"

#include "image/png_writer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

namespace
{

// Low byte first, and the bits above 16 are dropped: 0x1234 becomes 34 12.
void Put16(std::vector<u8>& out, u32 v)
{
    out.push_back(u8(v));
    out.push_back(u8(v >> 8));
}

void Put32(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(u8(v >> (8 * i)));
    }
}

// Bytes in one row, rounded up to a multiple of four as bitmap rows must be. Five pixels of 4 bits
// are 20 bits and give 4 bytes; 33 pixels of 1 bit give 8.
u32 Stride(u32 width, u32 bits)
{
    return (width * bits + 31) / 32 * 4;
}

// Appends one bitmap to *out: header, palette, colour rows, mask rows. It indexes m_Rgba without
// checks, so the size test in WriteCur has to come first.
bool Dib(const SCurImage& image, std::vector<u8>* out, std::string* error)
{
    const u32 bits = image.m_Depth;
    std::vector<u32> palette; // 0x00RRGGBB
    std::vector<u32> indices(size_t(image.m_Width) * image.m_Height, 0);
    if (bits <= 8)
    {
        // Entry 0 is kept for transparent pixels even if the image has none, which leaves room for
        // 1, 15 or 255 opaque colours.
        palette.push_back(0);
        for (size_t i = 0; i < indices.size(); ++i)
        {
            const u8* p = &image.m_Rgba[i * 4];
            if (p[3] == 0)
            {
                continue;
            }
            const u32 rgb = (u32(p[0]) << 16) | (u32(p[1]) << 8) | p[2];
            // The search starts after entry 0, so opaque black gets an entry of its own and is not
            // mixed up with transparency.
            auto it = std::find(palette.begin() + 1, palette.end(), rgb);
            if (it == palette.end())
            {
                palette.push_back(rgb);
                it = palette.end() - 1;
            }
            indices[i] = u32(it - palette.begin());
        }
        if (palette.size() > (size_t(1) << bits))
        {
            *error = "more colours than a " + std::to_string(bits) + "-bit palette holds";
            return false;
        }
        // The table is filled up to its full size, since the pixel data begins right behind it; a
        // 4-bit image has 16 entries even if it uses three.
        palette.resize(size_t(1) << bits, 0);
    }
    Put32(*out, 40);
    Put32(*out, image.m_Width);
    // The height counts the colour rows and the mask rows together, so it is twice that of the
    // picture.
    Put32(*out, image.m_Height * 2);
    Put16(*out, 1);
    Put16(*out, bits);
    Put32(*out, 0); // no compression
    const u32 colourStride = Stride(image.m_Width, bits), maskStride = Stride(image.m_Width, 1);
    // Size of both pixel parts: a 5 by 6 image of 32 bits has rows of 20 and 4 bytes, which makes
    // 144.
    Put32(*out, (colourStride + maskStride) * image.m_Height);
    Put32(*out, 0);
    Put32(*out, 0);
    Put32(*out, u32(palette.size()));
    Put32(*out, 0);
    for (u32 rgb : palette)
    {
        out->push_back(u8(rgb));
        out->push_back(u8(rgb >> 8));
        out->push_back(u8(rgb >> 16));
        out->push_back(0);
    }
    // Rows are stored bottom first. The test decrements after comparing, so the unsigned counter
    // ends correctly at row 0.
    for (u32 row = image.m_Height; row-- > 0;)
    {
        std::vector<u8> line(colourStride, 0);
        for (u32 x = 0; x < image.m_Width; ++x)
        {
            const size_t i = size_t(row) * image.m_Width + x;
            const u8* p = &image.m_Rgba[i * 4];
            if (bits == 24 || bits == 32)
            {
                u8* to = &line[size_t(x) * (bits / 8)];
                to[0] = p[2];
                to[1] = p[1];
                to[2] = p[0];
                if (bits == 32)
                {
                    // Only this depth stores alpha; in the others a partly transparent pixel
                    // becomes opaque, as the mask marks alpha 0 alone.
                    to[3] = p[3];
                }
                continue;
            }
            const u32 bit = x * bits;
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 2 is bit 8 and
            // shifts by 4 into the high half of byte 1, and x = 3 shifts by 0 into the low half.
            line[bit / 8] |= u8(indices[i] << (8 - bits - bit % 8));
        }
        out->insert(out->end(), line.begin(), line.end());
    }
    for (u32 row = image.m_Height; row-- > 0;)
    {
        std::vector<u8> line(maskStride, 0);
        for (u32 x = 0; x < image.m_Width; ++x)
        {
            if (image.m_Rgba[(size_t(row) * image.m_Width + x) * 4 + 3] == 0)
            {
                line[x / 8] |= u8(0x80 >> (x % 8));
            }
        }
        out->insert(out->end(), line.begin(), line.end());
    }
    return true;
}

} // namespace

bool WriteCur(const std::vector<SCurImage>& images, std::vector<u8>* out, std::string* error)
{
    // All images are encoded before *out is touched: the directory needs their sizes, and a
    // refused image leaves the caller's bytes as they were.
    std::vector<std::vector<u8>> bodies;
    for (const SCurImage& image : images)
    {
        if (image.m_Width < 1 || image.m_Width > 256 || image.m_Height < 1 || image.m_Height > 256 ||
            image.m_Rgba.size() != size_t(image.m_Width) * image.m_Height * 4)
        {
            *error = "an image must be 1 to 256 pixels each way";
            return false;
        }
        std::vector<u8> body;
        if (image.m_Depth == 0)
        {
            body = WritePng(image.m_Width, image.m_Height, image.m_Rgba, true);
        }
        else if (!Dib(image, &body, error))
        {
            return false;
        }
        bodies.push_back(std::move(body));
    }
    out->clear();
    Put16(*out, 0);
    Put16(*out, 2);
    Put16(*out, u32(images.size()));
    // The first body follows the 6-byte header and 16 bytes per entry: 22 for one image, 38 for
    // two.
    u32 offset = u32(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i)
    {
        const SCurImage& image = images[i];
        // One byte cannot hold 256, so the format writes that size as 0.
        out->push_back(u8(image.m_Width == 256 ? 0 : image.m_Width));
        out->push_back(u8(image.m_Height == 256 ? 0 : image.m_Height));
        out->push_back(0); // colour count
        out->push_back(0);
        Put16(*out, image.m_HotX);
        Put16(*out, image.m_HotY);
        Put32(*out, u32(bodies[i].size()));
        Put32(*out, offset);
        offset += u32(bodies[i].size());
    }
    for (const std::vector<u8>& body : bodies)
    {
        out->insert(out->end(), body.begin(), body.end());
    }
    return true;
}

bool ParseCurDescription(const std::string& text, std::vector<SCurImage>* out, std::string* error)
{
    out->clear();
    // Colours stay defined for the images that follow. They are looked up when an image is
    // finished, so a colour line may also stand after the rows that use it.
    std::map<char, u32> colours; // 0xRRGGBBAA
    std::vector<std::string> rows;
    int number = 0;
    // Turns the collected rows into the pixels of the last image. It runs at the next "image" line
    // and once more at the end of the text; before the first image there is nothing to do.
    auto finish = [&]() -> bool
    {
        if (out->empty())
        {
            return true;
        }
        SCurImage& image = out->back();
        if (rows.empty())
        {
            *error = "an image without rows";
            return false;
        }
        image.m_Width = u32(rows[0].size());
        image.m_Height = u32(rows.size());
        for (const std::string& row : rows)
        {
            if (row.size() != rows[0].size())
            {
                *error = "rows of different lengths";
                return false;
            }
            for (char c : row)
            {
                auto it = colours.find(c);
                if (it == colours.end())
                {
                    *error = std::string("no colour for '") + c + "'";
                    return false;
                }
                for (int k = 3; k >= 0; --k)
                {
                    image.m_Rgba.push_back(u8(it->second >> (8 * k)));
                }
            }
        }
        rows.clear();
        return true;
    };
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        ++number;
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#')
        {
            continue;
        }
        auto fail = [&](const std::string& why)
        {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (command == "image")
        {
            if (!finish())
            {
                return fail(*error);
            }
            SCurImage image;
            for (std::string key; words >> key;)
            {
                if (key == "depth")
                {
                    std::string d;
                    words >> d;
                    // Depth 0 stands for PNG inside the record, but a written "0" is refused
                    // below, as is a missing value.
                    image.m_Depth = d == "png" ? 0 : u32(std::strtoul(d.c_str(), nullptr, 10));
                    if (d != "png" && image.m_Depth != 1 && image.m_Depth != 4 && image.m_Depth != 8 &&
                        image.m_Depth != 24 && image.m_Depth != 32)
                    {
                        return fail("depth is 1, 4, 8, 24, 32 or png");
                    }
                }
                else if (key == "hotspot" && (words >> image.m_HotX >> image.m_HotY))
                {
                }
                else
                {
                    return fail("unknown image option '" + key + "'");
                }
            }
            out->push_back(image);
        }
        else if (command == "colour")
        {
            std::string c, value;
            if (!(words >> c >> value) || c.size() != 1 || value[0] != '#' || (value.size() != 7 && value.size() != 9))
            {
                return fail("colour needs a character and #RRGGBB[AA]");
            }
            u32 v = u32(std::strtoul(value.c_str() + 1, nullptr, 16));
            // Six digits get an opaque alpha: #C02020 becomes 0xC02020FF. Eight digits already
            // carry theirs.
            colours[c[0]] = value.size() == 7 ? (v << 8) | 0xFF : v;
        }
        else if (command == "row")
        {
            std::string row;
            if (out->empty() || !(words >> row))
            {
                return fail("a row needs an image before it and its pixels");
            }
            rows.push_back(row);
        }
        else
        {
            return fail("unknown command '" + command + "'");
        }
    }
    if (out->empty())
    {
        *error = "no image";
        return false;
    }
    // The last image has no "image" line after it, so it is finished here; its errors carry no
    // line number.
    return finish();
}
