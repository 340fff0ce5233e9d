// Fuzz target: the TGA, PNG and BMP readers over arbitrary bytes, then the
// conversions, alpha tests and the BMP writer on whatever loads. A loaded
// image must be self-consistent, and a BMP written from it must read back
// unchanged.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/image/jx_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool Open(CKMemoryFile& file, std::vector<u8>& bytes, u32 size, u32 flags)
{
    return file.OpenMemory(bytes.data(), size, size, eRead, flags, "fuzz");
}

void ImageCheck(bool condition)
{
    if (!condition)
        std::abort();
}

void Exercise(CKImage& image)
{
    u32 bits = image.GetBitsPerPixel();
    ImageCheck(!image.IsEmpty());
    ImageCheck(bits == 8 || bits == 4 || bits == 24 || bits == 32);
    u8 r, g, b, a;
    image.GetPixel(0, 0, &r, &g, &b, &a);
    image.GetPixel(image.GetWidth() - 1, image.GetHeight() - 1, &r, &g, &b, &a);
    ImageCheck(!image.GetPixel(image.GetWidth(), 0, &r, &g, &b, &a));
    bool opaque = image.IsOpaque();
    bool binary = image.HasBinaryAlpha();
    if (opaque && bits == 32)
        ImageCheck(binary);

    CKImage copy;
    ImageCheck(copy.CopyFrom(image));
    ImageCheck(copy.ConvertTo(KIMAGE_FORMAT_RGBA32));
    ImageCheck(copy.IsOpaque() == opaque);
    copy.FlipHorizontal();
    copy.FlipVertical();

    // BMP write, then read: the same pixels in red-first order.
    CKImage bgr;
    ImageCheck(bgr.CopyFrom(image));
    ImageCheck(bgr.ConvertTo(KIMAGE_FORMAT_BGR24));
    u64 row = (u64(bgr.GetWidth()) * 3 + 3) & ~u64(3);
    u64 size = 54 + row * bgr.GetHeight();
    if (size > (1u << 24))
        return;
    std::vector<u8> bytes(static_cast<size_t>(size));
    CKMemoryFile out;
    ImageCheck(out.OpenMemory(bytes.data(), 0, u32(size), eWrite, KFILE_FLAG_NATIVE, "out.bmp"));
    ImageCheck(CKImage::SaveBMP(&bgr, &out));
    CKMemoryFile in;
    ImageCheck(Open(in, bytes, u32(size), KFILE_FLAG_NATIVE));
    CKImage back;
    ImageCheck(CKImage::LoadBMP(&back, &in));
    ImageCheck(back.GetFormat() == KIMAGE_FORMAT_RGB24);
    ImageCheck(back.ConvertTo(KIMAGE_FORMAT_BGR24));
    ImageCheck(std::memcmp(back.GetPixels(), bgr.GetPixels(), bgr.GetPixelBytes()) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::vector<u8> bytes(data, data + size);
    bytes.push_back(0); // a buffer even for no bytes
    struct
    {
        bool (*read)(CKImage*, CKStream*);
        u32 flags;
    } readers[] = {{CKImage::LoadTGA, KFILE_FLAG_NATIVE},
                   {CKImage::LoadPNG, KFILE_FLAG_SWAPPED},
                   {CKImage::LoadBMP, KFILE_FLAG_NATIVE}};
    for (const auto& reader : readers)
    {
        CKMemoryFile file;
        if (!Open(file, bytes, u32(size), reader.flags))
            return 0;
        CKImage image;
        if (reader.read(&image, &file))
            Exercise(image);
        else
            ImageCheck(image.IsEmpty());
    }
    return 0;
}
