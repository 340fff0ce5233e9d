/*
 * Builds a whole PNG file in memory. The pixels are first laid out as rows with a filter byte in
 * front, then compressed with zlib in one go, and the result is wrapped in chunks after the
 * signature. The chunk order IHDR, IDAT, IEND is required by the format.
 */
#include "image/png_writer.h"

#include <zlib.h>

namespace
{

void PutU32BE(std::vector<u8>& out, u32 v)
{
    out.push_back(u8(v >> 24));
    out.push_back(u8(v >> 16));
    out.push_back(u8(v >> 8));
    out.push_back(u8(v));
}

// The length field counts the data alone, while the CRC covers tag and data; start therefore marks
// the place just after the length.
void PutChunk(std::vector<u8>& out, const char* tag, const std::vector<u8>& data)
{
    PutU32BE(out, u32(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), tag, tag + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    PutU32BE(out, u32(crc));
}

} // namespace

std::vector<u8> WritePng(u32 width, u32 height, const std::vector<u8>& rgba, bool alpha)
{
    const u32 channels = alpha ? 4 : 3;
    std::vector<u8> raw;
    raw.reserve(size_t(height) * (size_t(width) * channels + 1));
    for (u32 y = 0; y < height; ++y)
    {
        raw.push_back(0); // filter: none
        for (u32 x = 0; x < width; ++x)
        {
            const u8* p = rgba.data() + (size_t(y) * width + x) * 4;
            // Copies 3 or 4 of the 4 source bytes, which is how the alpha is dropped.
            raw.insert(raw.end(), p, p + channels);
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<u8> packed(packedSize);
    // On input packedSize is the room available, on success the size used, to which the buffer is
    // then cut. A failure gives an empty vector, which callers must check for.
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
    {
        return {};
    }
    packed.resize(packedSize);
    std::vector<u8> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<u8> header;
    PutU32BE(header, width);
    PutU32BE(header, height);
    header.push_back(8);             // bit depth
    header.push_back(alpha ? 6 : 2); // colour type
    header.push_back(0);             // compression
    header.push_back(0);             // filter method
    header.push_back(0);             // interlace
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}
