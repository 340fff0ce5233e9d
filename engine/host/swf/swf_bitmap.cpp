/*
 * Turns embedded image data into tightly packed RGB or RGBA rows and hands them to a BitmapDef
 * through SetPixels. ReadLosslessBitmap inflates and unpacks palette, 15-bit or 32-bit pixels;
 * ReadJpegBitmap assembles one JPEG stream, runs DecodeJpeg and may merge in a separately
 * compressed alpha plane. Both expect the reader to stand at the start of the payload. Bad data
 * makes them return before SetPixels, so the BitmapDef keeps its earlier state.
 */
#include "host/swf/swf_shape.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <zlib.h>

namespace JxHost
{
namespace Swf
{

namespace
{

bool SizeFits(long w, long h)
{
    // Limiting each side also bounds the width times height products that size the buffers later.
    return w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide;
}

// Exactly `size` bytes out of the zlib stream, or false.
bool InflateExact(const u8* data, std::size_t size, std::size_t want, std::vector<u8>* out)
{
    out->assign(want, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out->data();
    z.avail_out = uInt(want);
    int rc = Z_OK;
    // Input that ends early makes inflate return an error code, which ends the loop with output
    // space left. Data beyond the wanted size is ignored.
    while (rc == Z_OK && z.avail_out > 0)
        rc = inflate(&z, Z_NO_FLUSH);
    bool ok = z.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END);
    inflateEnd(&z);
    return ok;
}

struct JpegError
{
    // Must stay the first member: libjpeg only holds a pointer to the manager, and OnJpegError
    // casts it back to the whole struct.
    jpeg_error_mgr m_Manager;
    std::jmp_buf m_Jump;
};

// libjpeg requires error_exit not to return, so this jumps back to the setjmp in RunJpeg.
void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->m_Jump, 1);
}

// Swallows messages that libjpeg would otherwise print to stderr.
void OnJpegMessage(j_common_ptr) {}

// Everything the decoder touches across the longjmp lives here, outside
// the function that calls setjmp.
struct JpegJob
{
    jpeg_decompress_struct m_Info{};
    JpegError m_Error{};
    std::vector<u8>* m_Out = nullptr;
    int m_Width = 0, m_Height = 0;
};

bool RunJpeg(JpegJob& job, const u8* data, std::size_t size)
{
    // Armed before the first libjpeg call, since any of them can raise an error. Only plain locals
    // live in this function, because the jump runs no destructors.
    if (setjmp(job.m_Error.m_Jump))
        return false;
    jpeg_create_decompress(&job.m_Info);
    jpeg_mem_src(&job.m_Info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    if (jpeg_read_header(&job.m_Info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!SizeFits(long(job.m_Info.image_width), long(job.m_Info.image_height)))
        return false;
    // Set after the header is read, because reading it fills in default output settings.
    job.m_Info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&job.m_Info);
    if (job.m_Info.output_components != 3)
        return false;
    job.m_Width = int(job.m_Info.output_width);
    job.m_Height = int(job.m_Info.output_height);
    std::size_t stride = std::size_t(job.m_Width) * 3;
    job.m_Out->assign(stride * std::size_t(job.m_Height), 0);
    while (job.m_Info.output_scanline < job.m_Info.output_height)
    {
        // jpeg_read_scanlines advances output_scanline, which both picks the next row and ends the
        // loop.
        JSAMPROW row = job.m_Out->data() + stride * job.m_Info.output_scanline;
        jpeg_read_scanlines(&job.m_Info, &row, 1);
    }
    jpeg_finish_decompress(&job.m_Info);
    return true;
}

// Movies may start the stream with a stray end-of-image marker pair.
std::vector<u8> CleanJpeg(const u8* data, std::size_t size)
{
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD9 && data[2] == 0xFF && data[3] == 0xD8)
    {
        data += 4;
        size -= 4;
    }
    return std::vector<u8>(data, data + size);
}

} // namespace

bool DecodeJpeg(const u8* data, std::size_t size, int* w, int* h, std::vector<u8>* rgb)
{
    if (!data || size < 4)
        return false;
    JpegJob job;
    job.m_Out = rgb;
    // The error manager must be in place before RunJpeg creates the decoder.
    job.m_Info.err = jpeg_std_error(&job.m_Error.m_Manager);
    job.m_Error.m_Manager.error_exit = &OnJpegError;
    job.m_Error.m_Manager.output_message = &OnJpegMessage;
    bool ok = RunJpeg(job, data, size);
    // Runs on success and failure alike, so every early return in RunJpeg can leave the decoder as
    // it is.
    jpeg_destroy_decompress(&job.m_Info);
    if (!ok)
    {
        rgb->clear();
        return false;
    }
    *w = job.m_Width;
    *h = job.m_Height;
    return true;
}

void ReadLosslessBitmap(TagReader& r, int code, BitmapDef* out)
{
    bool alpha = code == 36;
    int format = r.ReadU8();
    int w = r.ReadU16(), h = r.ReadU16();
    // The count is stored less one, so a byte of 255 means 256 colours.
    int colors = format == 3 ? r.ReadU8() + 1 : 0;
    if (r.Failed() || !SizeFits(w, h) || (format != 3 && format != 4 && format != 5) || (format == 4 && alpha))
        return;
    std::size_t entry = alpha ? 4 : 3;
    std::size_t bpp = format == 3 ? 1 : format == 4 ? 2 : 4;
    // Rows are padded to four bytes: three 2-byte pixels take 6 bytes and occupy 8.
    std::size_t stride = (std::size_t(w) * bpp + 3) & ~std::size_t(3);
    std::size_t table = std::size_t(colors) * entry;
    std::vector<u8> raw;
    if (!InflateExact(r.Data() + r.Tell(), r.Remaining(), table + stride * std::size_t(h), &raw))
        return;
    std::vector<u8> pixels;
    pixels.reserve(std::size_t(w) * std::size_t(h) * entry);
    for (int y = 0; y < h; ++y)
    {
        const u8* row = raw.data() + table + stride * std::size_t(y);
        for (int x = 0; x < w; ++x)
        {
            u8 c[4] = {0, 0, 0, 255};
            if (format == 3)
            {
                std::size_t index = row[x];
                // An index past the palette gives black, fully transparent if the image has alpha.
                if (index < std::size_t(colors))
                    std::memcpy(c, raw.data() + index * entry, entry);
                else
                    c[3] = alpha ? 0 : 255;
            }
            else if (format == 4)
            {
                // High byte first, five bits per channel, top bit unused. A channel of 16 becomes
                // 16 * 255 / 31 = 131.
                unsigned v = unsigned(row[x * 2]) << 8 | row[x * 2 + 1];
                c[0] = u8(((v >> 10) & 31) * 255 / 31);
                c[1] = u8(((v >> 5) & 31) * 255 / 31);
                c[2] = u8((v & 31) * 255 / 31);
            }
            else
            {
                const u8* p = row + x * 4;
                c[0] = p[1];
                c[1] = p[2];
                c[2] = p[3];
                c[3] = alpha ? p[0] : 255;
            }
            // Undoes premultiplied alpha: colour 64 at alpha 128 becomes 127. Alpha 0 is skipped
            // to avoid dividing by zero, and the cap handles colours larger than their alpha.
            if (alpha && c[3] > 0 && c[3] < 255)
                for (int k = 0; k < 3; ++k)
                    c[k] = u8(std::min(255, c[k] * 255 / c[3]));
            pixels.insert(pixels.end(), c, c + entry);
        }
    }
    out->SetPixels(w, h, alpha, std::move(pixels));
}

void ReadJpegBitmap(TagReader& r, int code, const std::vector<u8>& tables, BitmapDef* out)
{
    std::size_t size = r.Remaining();
    const u8* data = r.Data() + r.Tell();
    std::size_t alphaOffset = size;
    if (code == 35)
    {
        alphaOffset = r.ReadU32();
        // The pointer was taken before ReadU32 moved the reader, so the four offset bytes are
        // skipped by hand. The offset counts from here.
        data += 4;
        size = size >= 4 ? size - 4 : 0;
        if (r.Failed() || alphaOffset > size)
            return;
    }
    std::vector<u8> stream;
    if (code == 6)
    {
        // The movie's tables without their end marker, then the image
        // without its start marker.
        if (tables.size() < 4 || size < 2)
            return;
        stream.assign(tables.begin(), tables.end() - 2);
        std::vector<u8> image = CleanJpeg(data, size);
        if (image.size() < 2)
            return;
        stream.insert(stream.end(), image.begin() + 2, image.end());
    }
    else
        stream = CleanJpeg(data, alphaOffset);
    // For codes other than 35 alphaOffset still equals the full size, so the whole payload went
    // into the stream.
    int w = 0, h = 0;
    std::vector<u8> rgb;
    if (!DecodeJpeg(stream.data(), stream.size(), &w, &h, &rgb))
        return;
    if (code != 35)
    {
        out->SetPixels(w, h, false, std::move(rgb));
        return;
    }
    std::vector<u8> alpha;
    std::size_t count = std::size_t(w) * std::size_t(h);
    // One alpha byte per pixel follows the JPEG data, compressed with zlib.
    if (!InflateExact(data + alphaOffset, size - alphaOffset, count, &alpha))
        return;
    std::vector<u8> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i)
    {
        std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
        rgba[i * 4 + 3] = alpha[i];
    }
    out->SetPixels(w, h, true, std::move(rgba));
}

} // namespace Swf
} // namespace JxHost
