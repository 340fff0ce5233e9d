/*
 * Carries texture work from the calling thread to the render data that does it. CTexture gets its
 * render data from a factory and deletes it at the end; loads always go through commands, while
 * creation calls the device directly when the thread allows it. Pixels are written to a block of
 * system memory handed out by Lock, and Unlock gives that block to an upload command, which frees
 * it. A pending count on the render interface goes up when a load is queued, and the stream
 * commands lower it once they have run.
 */
#include "kavu/texture/kavu_texture.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/image/jx_image.h"
#include "jx_core/memory/jx_memory.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <cstring>
#include <strings.h>

namespace Kavu
{

// ---- portable render data ---------------------------------------------------

bool CTextureRenderData::ReloadJxt(CKStream*)
{
    // Like the other operations of this group it ignores its arguments and reports failure, so a
    // load through them ends as not loaded.
    return false;
}
bool CTextureRenderData::Upload(const void*, u32)
{
    return false;
}
bool CTextureRenderData::Upload3D(const void*, u32, u32)
{
    return false;
}
bool CTextureRenderData::CreateEmpty(u32, u32, u32)
{
    return false;
}
bool CTextureRenderData::CreateEmpty3D(u32, u32, u32, u32)
{
    return false;
}
bool CTextureRenderData::CreateRenderTarget(u32, u32, u32, bool, bool)
{
    return false;
}
bool CTextureRenderData::LoadDds(CKStream*)
{
    return false;
}
bool CTextureRenderData::LoadJxt(CKStream*, u32)
{
    return false;
}
bool CTextureRenderData::CreateFromImage(const CKImage&, u32, u32, bool)
{
    return false;
}

namespace
{

// 32-bit B, G, R, A pixels of an image read by one of the image readers.
bool ReadImage(CKStream* stream, const char* extension, CKImage* image)
{
    bool read = false;
    if (strcasecmp(extension, "BMP") == 0)
    {
        read = CKImage::LoadBMP(image, stream);
    }
    else if (strcasecmp(extension, "TGA") == 0)
    {
        read = CKImage::LoadTGA(image, stream);
    }
    else
    {
        // Any other extension ends up here, so the caller has to filter them first; LoadFromStream
        // lets only BMP, TGA and PNG through.
        read = CKImage::LoadPNG(image, stream);
    }
    // Whatever the file held, the caller gets one pixel layout. A failed conversion counts as a
    // failed read.
    return read && image->ConvertTo(KIMAGE_FORMAT_BGRA32);
}

// Gives 0 for an opaque image, 2 when alpha is only on or off, and 1 for graded alpha. Opaque has
// to be tested first, as full alpha everywhere is also a binary alpha.
u32 ImageAlphaMode(const CKImage& image)
{
    if (image.IsOpaque())
    {
        return 0;
    }
    return image.HasBinaryAlpha() ? 2 : 1;
}

} // namespace

// Loads on the calling thread and returns when the file has been read.
bool CTextureRenderData::LoadFromFile(const char* path, CTextureRenderData* data, bool mipmaps, u32 flags)
{
    if (path == nullptr || data == nullptr)
    {
        return false;
    }
    char extension[11];
    KPathGetExtension(path, extension, sizeof extension);
    CKFile* file = KFileOpen(path, eRead, GetTextureFileOpenFlag(extension));
    if (file == nullptr)
    {
        return false;
    }
    // The result is held back so that the file is closed and deleted after a failure too.
    const bool loaded = LoadFromStream(data, file, extension, mipmaps, flags);
    file->Close();
    delete file;
    return loaded;
}

bool CTextureRenderData::LoadFromStream(CTextureRenderData* data, CKStream* stream, const char* extension, bool mipmaps,
                                        u32 flags)
{
    if (data == nullptr || stream == nullptr || extension == nullptr)
    {
        return false;
    }
    bool loaded = false;
    // Mipmaps matter just for these image formats, and flags just for JXT. An extension outside
    // the list leaves loaded false.
    if (strcasecmp(extension, "BMP") == 0 || strcasecmp(extension, "TGA") == 0 || strcasecmp(extension, "PNG") == 0)
    {
        CKImage image;
        if (ReadImage(stream, extension, &image))
        {
            const bool bmp = strcasecmp(extension, "BMP") == 0;
            // A BMP is treated as having no alpha: it gets the format without alpha and mode 0,
            // whatever its fourth byte holds.
            loaded = data->CreateFromImage(image, bmp ? CTexture::eFormatXRGB32 : CTexture::eFormatARGB32,
                                           bmp ? 0 : ImageAlphaMode(image), mipmaps);
        }
    }
    else if (strcasecmp(extension, "JXT") == 0)
    {
        loaded = data->LoadJxt(stream, flags);
    }
    else if (strcasecmp(extension, "DDS") == 0)
    {
        loaded = data->LoadDds(stream);
    }
    CTexture* texture = data->GetTexture();
    if (texture == nullptr)
    {
        return loaded;
    }
    // The size is taken over after a failed load as well; only a successful one marks the
    // descriptor as loaded.
    data->m_Width = texture->GetWidth();
    data->m_Height = texture->GetHeight();
    if (loaded && texture->GetDescriptor() != nullptr)
    {
        texture->GetDescriptor()->SetLoaded();
    }
    return loaded;
}

// The texture that asks for it becomes the owner and deletes it in its destructor.
CTextureRenderData* CRenderDataFactory::CreateTextureRenderData(CTexture* texture)
{
    return new CTextureRenderData(texture);
}

// ---- render commands ---------------------------------------------------------

namespace
{

// Takes +1 for a load queued and -1 for one finished. Without a render interface nothing is
// counted.
void AddPendingLoad(s32 delta)
{
    if (CRenderInterface* ri = CRenderInterface::GetInstance())
    {
        ri->m_PendingTexturesCount.fetch_add(delta, std::memory_order_acq_rel);
    }
}

class CTextureRenderCommand : public CRenderCommand
{
public:
    explicit CTextureRenderCommand(CTextureRenderData* data) : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data) {}

protected:
    // Borrowed from the texture, so it has to stay alive until the command has run.
    CTextureRenderData* m_Data;
};

class CTextureRenderCommandLoad final : public CTextureRenderCommand
{
public:
    CTextureRenderCommandLoad(CTextureRenderData* data, u32 flags, const char* path)
        : CTextureRenderCommand(data), m_Flags(flags), m_Mipmaps(1)
    {
        // strncpy writes no terminator when the path fills the space, so the last byte is set by
        // hand. The array has one byte more than MAX_LOAD_PATH, so the longest path that Load
        // accepts is not cut.
        std::strncpy(m_Path, path, sizeof m_Path - 1);
        m_Path[sizeof m_Path - 1] = 0;
        // Counted when the command is made, so a load still waiting in the queue is already
        // pending.
        AddPendingLoad(1);
    }
    void Execute() override
    {
        CRenderInterface* ri = CRenderInterface::GetInstance();
        // With a render interface the command only passes the load on to its queue; without one
        // the file is read right here.
        if (ri != nullptr)
        {
            ri->QueueTextureLoad(m_Path, m_Data->GetTexture(), m_Flags, m_Mipmaps);
            return;
        }
        CTextureRenderData::LoadFromFile(m_Path, m_Data, m_Mipmaps != 0, m_Flags);
    }
    const char* GetName() const override { return "CTextureRenderCommandLoad"; }

private:
    u32 m_Flags;
    u8 m_Mipmaps;
    char m_Path[CTexture::MAX_LOAD_PATH + 1];
};

class CTextureRenderCommandLoadStream final : public CTextureRenderCommand
{
public:
    CTextureRenderCommandLoadStream(CTextureRenderData* data, u32 flags, bool mipmaps, CKStream* stream)
        : CTextureRenderCommand(data), m_Flags(flags), m_Mipmaps(mipmaps ? 1 : 0), m_Stream(stream)
    {
    }
    void Execute() override
    {
        // The format is fixed, so the stream must hold a JXT texture. It is neither closed nor
        // deleted here.
        CTextureRenderData::LoadFromStream(m_Data, m_Stream, "JXT", m_Mipmaps != 0, m_Flags);
        // Balances the increment in LoadStream whether the load worked or not; otherwise a bad
        // stream would stay pending for good.
        AddPendingLoad(-1);
    }
    const char* GetName() const override { return "CTextureRenderCommandLoadStream"; }

private:
    u32 m_Flags;
    u8 m_Mipmaps;
    // Has to remain valid until Execute, which may run well after LoadStream has returned.
    CKStream* m_Stream;
};

class CTextureRenderCommandReloadStream final : public CTextureRenderCommand
{
public:
    CTextureRenderCommandReloadStream(CTextureRenderData* data, CKStream* stream)
        : CTextureRenderCommand(data), m_Stream(stream)
    {
    }
    void Execute() override
    {
        // The result is dropped and the count lowered either way, matching the increment in
        // ReloadStream.
        m_Data->ReloadJxt(m_Stream);
        AddPendingLoad(-1);
    }
    const char* GetName() const override { return "CTextureRenderCommandReloadStream"; }

private:
    CKStream* m_Stream;
};

class CTextureRenderCommandUpload final : public CTextureRenderCommand
{
public:
    CTextureRenderCommandUpload(CTextureRenderData* data, void* pixels, u32 pitch)
        : CTextureRenderCommand(data), m_Pixels(pixels), m_Pitch(pitch)
    {
    }
    void Execute() override
    {
        m_Data->Upload(m_Pixels, m_Pitch);
        // The block came from KMemory::Alloc in Lock and belongs to the command since Unlock.
        // Upload must be done with the pixels when it returns.
        KMemory::Free(m_Pixels);
    }
    const char* GetName() const override { return "CTextureRenderCommandUpload"; }

private:
    void* m_Pixels;
    u32 m_Pitch;
};

class CTextureRenderCommandUpload3D final : public CTextureRenderCommand
{
public:
    CTextureRenderCommandUpload3D(CTextureRenderData* data, void* pixels, u32 rowPitch, u32 slicePitch)
        : CTextureRenderCommand(data), m_Pixels(pixels), m_RowPitch(rowPitch), m_SlicePitch(slicePitch)
    {
    }
    void Execute() override
    {
        // Both pitches are those Lock worked out for this block, which is freed right after the
        // upload.
        m_Data->Upload3D(m_Pixels, m_RowPitch, m_SlicePitch);
        KMemory::Free(m_Pixels);
    }
    const char* GetName() const override { return "CTextureRenderCommandUpload3D"; }

private:
    void* m_Pixels;
    u32 m_RowPitch;
    u32 m_SlicePitch;
};

class CTextureRenderCommandCreateEmpty : public CTextureRenderCommand
{
public:
    CTextureRenderCommandCreateEmpty(CTextureRenderData* data, u32 width, u32 height, u32 format)
        : CTextureRenderCommand(data), m_Width(width), m_Height(height), m_Format(format)
    {
    }
    void Execute() override { m_Data->CreateEmpty(m_Width, m_Height, m_Format); }
    const char* GetName() const override { return "CTextureRenderCommandCreateEmpty"; }

protected:
    // Protected because the render target command derives from this one and uses the same three
    // values.
    u32 m_Width;
    u32 m_Height;
    u32 m_Format;
};

class CTextureRenderCommandCreateEmpty3D final : public CTextureRenderCommand
{
public:
    CTextureRenderCommandCreateEmpty3D(CTextureRenderData* data, u32 width, u32 height, u32 depth, u32 format)
        : CTextureRenderCommand(data), m_Width(width), m_Height(height), m_Depth(depth), m_Format(format)
    {
    }
    void Execute() override { m_Data->CreateEmpty3D(m_Width, m_Height, m_Depth, m_Format); }
    const char* GetName() const override { return "CTextureRenderCommandCreateEmpty3D"; }

private:
    u32 m_Width;
    u32 m_Height;
    u32 m_Depth;
    u32 m_Format;
};

class CTextureRenderCommandCreateRenderTarget final : public CTextureRenderCommandCreateEmpty
{
public:
    CTextureRenderCommandCreateRenderTarget(CTextureRenderData* data, u32 width, u32 height, u32 format, bool flagA,
                                            bool flagB)
        : CTextureRenderCommandCreateEmpty(data, width, height, format), m_FlagA(flagA), m_FlagB(flagB)
    {
    }
    void Execute() override { m_Data->CreateRenderTarget(m_Width, m_Height, m_Format, m_FlagA, m_FlagB); }

private:
    bool m_FlagA;
    bool m_FlagB;
};

} // namespace

// ---- texture -------------------------------------------------------------------

CTexture::CTexture() : CTexture(nullptr) {}

CTexture::CTexture(CTextureDescriptor* owner, const char* name) : m_Owner(owner)
{
    SetName(name);
    // There may be no factory, which is why the other methods test m_RenderData before using it.
    if (CRenderDataFactory* factory = CRenderDataFactory::GetInstance())
    {
        m_RenderData = factory->CreateTextureRenderData(this);
    }
}

CTexture::~CTexture()
{
    // A block still locked belongs to the texture and has not been handed to a command, so it is
    // freed here.
    DiscardLock();
    delete m_RenderData;
}

void CTexture::SetPixel(u32 x, u32 y, u32 colour)
{
    if (m_LockedPtr == nullptr || (m_Format != eFormatARGB32 && m_Format != eFormatXRGB32) || x >= m_Width ||
        y >= m_Height)
    {
        return;
    }
    // Counts in pixels, which works because a locked row of a 32-bit format is exactly m_Width
    // pixels long. In a texture 64 wide, pixel (3, 2) is element 3 + 2 * 64 = 131.
    static_cast<u32*>(m_LockedPtr)[x + y * m_Width] = colour;
}

u32 CTexture::GetDataSize() const
{
    // Divides by 8 last, so formats with less than a byte per pixel come out right: 256 x 256 DXT1
    // is 4 * 65536 / 8 = 32768 bytes. The product is formed in 64 bits before it is narrowed.
    return u32(u64(GetBitsPerPixel(m_Format)) * m_Width * m_Height * m_Depth / 8);
}

u32 CTexture::GetMipChainSize(u32 width, u32 height, u32 format, u32 mipCount)
{
    // The block formats store 4 x 4 blocks, so their small levels never count as less than one
    // block. An 8 x 8 DXT1 chain of 4 levels takes 32 + 8 + 8 + 8 = 56 bytes.
    const u32 least = (format == eFormatDXT1 || format == eFormatDXT5) ? 4 : 1;
    const u32 bits = GetBitsPerPixel(format);
    u64 total = 0;
    for (u32 level = 0; level < mipCount; ++level)
    {
        total += u64(width) * height * bits / 8;
        width = width / 2 < least ? least : width / 2;
        height = height / 2 < least ? least : height / 2;
    }
    return u32(total);
}

const char* CTexture::GetFormatName(u32 format)
{
    // Indexed by the format value, so the order must follow the format constants, as must the
    // table in GetBitsPerPixel.
    static const char* const names[] = {"Unknown", "ARGB32", "XRGB32", "ARGB16F", "Depth24",
                                        "DXT1",    "DXT5",   "L8",     "R16F"};
    return format < sizeof names / sizeof names[0] ? names[format] : "Unknown";
}

u32 CTexture::GetBitsPerPixel(u32 format)
{
    static const u32 bits[] = {0, 32, 32, 64, 32, 4, 8, 8, 16};
    // An unknown format has 0 bits, which makes GetDataSize 0 and Lock return null.
    return format < sizeof bits / sizeof bits[0] ? bits[format] : 0;
}

u32 CTexture::FormatFromFourCC(u32 code)
{
    switch (code)
    {
    case 'ARGB':
        return eFormatARGB32;
    case 'XRGB':
        return eFormatXRGB32;
    case 'DXT1':
        return eFormatDXT1;
    case 'DXT5':
        return eFormatDXT5;
    default:
        // ReadHead refuses a texture whose code ends up here.
        return eFormatUnknown;
    }
}

void* CTexture::Lock()
{
    // Locks do not nest: a second call returns the same block, and a single Unlock ends both.
    if (m_Locked != 0)
    {
        return m_LockedPtr;
    }
    const u32 size = GetDataSize();
    if (size == 0 || m_Height == 0)
    {
        return nullptr;
    }
    // A 256 x 128 ARGB32 texture has 131072 bytes, so a row takes 1024.
    m_RowPitch = size / m_Height;
    m_SlicePitch = 0;
    // For a volume of 16 x 16 x 4 at 32 bits, 4096 bytes split into slices of 1024 and rows of 64.
    if (m_Depth > 1)
    {
        m_SlicePitch = size / m_Depth;
        m_RowPitch = size / m_Depth / m_Height;
    }
    // Ordinary memory, not the texture's own; the device sees nothing of it before Unlock.
    m_LockedPtr = KMemory::Alloc(size, 16);
    if (m_LockedPtr == nullptr)
    {
        return nullptr;
    }
    m_Locked = 1;
    m_LockMode = eLockWrite;
    return m_LockedPtr;
}

void CTexture::Unlock()
{
    if (m_Locked == 0)
    {
        return;
    }
    // The texture lets go of the block before the command is queued, because the command frees it.
    // A new Lock then gets a fresh block and cannot disturb an upload still waiting.
    void* pixels = m_LockedPtr;
    m_LockedPtr = nullptr;
    m_Locked = 0;
    // Nobody could take the pixels, so they are freed instead of sent.
    if (m_RenderData == nullptr)
    {
        KMemory::Free(pixels);
        return;
    }
    if (m_Depth > 1)
    {
        SubmitRenderCommand<CTextureRenderCommandUpload3D>(m_RenderData, pixels, m_RowPitch, m_SlicePitch);
        return;
    }
    SubmitRenderCommand<CTextureRenderCommandUpload>(m_RenderData, pixels, m_RowPitch);
}

// Ends a lock without uploading, so what was written to the block is lost.
void CTexture::DiscardLock()
{
    KMemory::Free(m_LockedPtr);
    m_LockedPtr = nullptr;
    m_Locked = 0;
}

namespace
{

struct SLayout
{
    u32 m_SourceBytes;
    // Entry j names the source byte that goes to destination byte j; 255 means that the byte is
    // filled with 255 instead.
    u8 m_Map[4];
};

// Layout 1 turns the bytes 10, 20, 30 into 30, 20, 10, 255. Layout 5 turns a single byte 80 into
// 255, 255, 255, 80, and layout 6 into 80, 80, 80, 255.
const SLayout kLayouts[8] = {
    {3, {0, 1, 2, 255}}, {3, {2, 1, 0, 255}},     {4, {0, 1, 2, 3}},   {4, {2, 1, 0, 3}},
    {4, {1, 2, 3, 0}},   {1, {255, 255, 255, 0}}, {1, {0, 0, 0, 255}}, {4, {3, 2, 1, 0}},
};

// Destination bytes per pixel for a layout, 0 when the format cannot take it.
u32 DestinationBytes(u32 format, u32 layout)
{
    // A one-byte texture takes its value from the single-byte layout 6 and from no other.
    if (format == CTexture::eFormatL8)
    {
        return layout == 6 ? 1 : 0;
    }
    return format == CTexture::eFormatARGB32 || format == CTexture::eFormatXRGB32 ? 4 : 0;
}

u8 SourceByte(const u8* src, u32 pitch, u32 bytes, u32 x, u32 y, u8 index)
{
    // Widened before multiplying, so the offset into a large image does not wrap at 32 bits.
    return src[u64(y) * pitch + u64(x) * bytes + index];
}

// One destination pixel of d bytes from a source pixel through the map.
void MapPixel(u8* out, const u8* in, const u8* map, u32 d)
{
    // Only the first d map entries are used; with d = 1 that is the first one alone.
    for (u32 j = 0; j < d; ++j)
    {
        out[j] = map[j] == 255 ? 255 : in[map[j]];
    }
}

// Device work of the creation operations: the render data is called
// directly when the caller may touch the device, else through a command.
template <class Command, class... Params, class... Args>
void CreateOnDevice(CTextureRenderData* data, bool direct, bool (CTextureRenderData::*create)(Params...), Args... args)
{
    if (data == nullptr)
    {
        return;
    }
    if (direct)
    {
        (data->*create)(args...);
        return;
    }
    // The command class must have a constructor that takes the same arguments, in the same order,
    // as the render data method.
    SubmitRenderCommand<Command>(data, args...);
}

} // namespace

bool CTexture::UploadPixels(u32 layout, const void* pixels, u32 srcWidth, u32 srcHeight, u32 pitch)
{
    // Volumes go through UploadPixels3D instead.
    if (layout >= 8 || pixels == nullptr || srcWidth == 0 || srcHeight == 0 || m_Depth > 1)
    {
        return false;
    }
    const u32 d = DestinationBytes(m_Format, layout);
    if (d == 0)
    {
        return false;
    }
    const SLayout& l = kLayouts[layout];
    const u8* map = d == 1 ? kLayouts[6].m_Map : l.m_Map;
    const u32 s = l.m_SourceBytes;
    // A pitch of 0 means that the source rows follow each other without padding.
    if (pitch == 0)
    {
        pitch = srcWidth * s;
    }
    u8* dst = static_cast<u8*>(Lock());
    if (dst == nullptr)
    {
        return false;
    }
    const u8* src = static_cast<const u8*>(pixels);
    // Equal sizes are copied pixel by pixel; any other size is resampled bilinearly from the four
    // nearest source pixels.
    const bool same = srcWidth == m_Width && srcHeight == m_Height;
    for (u32 y = 0; y < m_Height; ++y)
    {
        for (u32 x = 0; x < m_Width; ++x)
        {
            u8* out = dst + u64(y) * m_RowPitch + u64(x) * d;
            if (same)
            {
                MapPixel(out, src + u64(y) * pitch + u64(x) * s, map, d);
                continue;
            }
            // From a source 2 wide to a texture 4 wide, x = 1 gives u = 0.5, an even mix of source
            // columns 0 and 1.
            const f32 u = f32(x) / f32(m_Width) * f32(srcWidth);
            const f32 v = f32(y) / f32(m_Height) * f32(srcHeight);
            const u32 x0 = u32(u);
            const u32 y0 = u32(v);
            const f32 fx = u - f32(x0);
            const f32 fy = v - f32(y0);
            // At the last column or row the neighbour is the pixel itself, so nothing is read past
            // the source. In the example above x = 3 gives u = 1.5, and both columns are 1.
            const u32 x1 = x0 < srcWidth - 1 ? x0 + 1 : x0;
            const u32 y1 = y0 < srcHeight - 1 ? y0 + 1 : y0;
            for (u32 j = 0; j < d; ++j)
            {
                // A filled byte has no source byte to blend.
                if (map[j] == 255)
                {
                    out[j] = 255;
                    continue;
                }
                const f32 top = fx * SourceByte(src, pitch, s, x1, y0, map[j]) +
                                (1.0f - fx) * SourceByte(src, pitch, s, x0, y0, map[j]);
                const f32 bottom = fx * SourceByte(src, pitch, s, x1, y1, map[j]) +
                                   (1.0f - fx) * SourceByte(src, pitch, s, x0, y1, map[j]);
                // The conversion cuts off the fraction: halfway between 10 and 21 gives 15.
                out[j] = u8(top * (1.0f - fy) + fy * bottom);
            }
        }
    }
    Unlock();
    return true;
}

bool CTexture::UploadPixels3D(u32 layout, const void* pixels, u32 srcWidth, u32 srcHeight, u32 srcSize)
{
    // Nothing is resampled here. A wider or taller source is cropped, and each slice supplies its
    // first m_Width columns and m_Height rows.
    if (layout >= 8 || pixels == nullptr || srcWidth < m_Width || srcHeight < m_Height)
    {
        return false;
    }
    const u32 d = DestinationBytes(m_Format, layout);
    if (d == 0)
    {
        return false;
    }
    const SLayout& l = kLayouts[layout];
    const u8* map = d == 1 ? kLayouts[6].m_Map : l.m_Map;
    const u64 sliceBytes = u64(srcWidth) * srcHeight * l.m_SourceBytes;
    // All slices have to be present in full: 16 x 16 x 4 with 4 source bytes per pixel needs 4096
    // bytes.
    if (sliceBytes * m_Depth > srcSize)
    {
        return false; // the source is smaller than the texture
    }
    u8* dst = static_cast<u8*>(Lock());
    if (dst == nullptr)
    {
        return false;
    }
    const u8* src = static_cast<const u8*>(pixels);
    // Has to follow Lock, which sets the pitches. Lock leaves the slice pitch at 0 for a depth of
    // 1, so it is worked out from the rows then.
    const u32 slicePitch = m_Depth > 1 ? m_SlicePitch : m_RowPitch * m_Height;
    for (u32 z = 0; z < m_Depth; ++z)
    {
        for (u32 y = 0; y < m_Height; ++y)
        {
            for (u32 x = 0; x < m_Width; ++x)
            {
                u8* out = dst + u64(z) * slicePitch + u64(y) * m_RowPitch + u64(x) * d;
                // Source rows are srcWidth pixels apart, not m_Width, which is how a larger source
                // is cropped.
                MapPixel(out, src + z * sliceBytes + (u64(y) * srcWidth + x) * l.m_SourceBytes, map, d);
            }
        }
    }
    Unlock();
    return true;
}

bool CTexture::Load(const char* path, u32 flags)
{
    if (path == nullptr || m_RenderData == nullptr || std::strlen(path) > MAX_LOAD_PATH)
    {
        return false; // does not fit a load command
    }
    SubmitRenderCommand<CTextureRenderCommandLoad>(m_RenderData, flags, path);
    // True means that the load was queued; whether the file could be read is not known yet.
    return true;
}

void CTexture::LoadStream(CKStream* stream, bool mipmaps, u32 flags)
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    // Raised before the command is submitted, so the decrement in Execute cannot come first.
    AddPendingLoad(1);
    SubmitRenderCommand<CTextureRenderCommandLoadStream>(m_RenderData, flags, mipmaps, stream);
}

void CTexture::ReloadStream(CKStream* stream)
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    // Same order as in LoadStream: count first, then submit.
    AddPendingLoad(1);
    SubmitRenderCommand<CTextureRenderCommandReloadStream>(m_RenderData, stream);
}

bool CTexture::IsDirectDeviceCall() const
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    // Direct when there is no render interface or no render thread, when this is the render
    // thread, or when the calling thread has no ring to put commands in.
    return ri == nullptr || !ri->HasRenderThread() || IsInRenderThread() || GetThreadRenderRing() == nullptr;
}

void CTexture::SetShape(u32 width, u32 height, u32 depth, u32 format, bool renderTarget)
{
    // Set on the calling thread before any device work, so Lock can size its block even while the
    // creation command is still queued.
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_IsCubeMap = 0;
    m_RenderTarget = renderTarget ? 1 : 0;
}

bool CTexture::CreateEmpty(u32 width, u32 height, u32 format)
{
    SetShape(width, height, 1, format, false);
    CreateOnDevice<CTextureRenderCommandCreateEmpty>(m_RenderData, IsDirectDeviceCall(),
                                                     &CTextureRenderData::CreateEmpty, width, height, format);
    // Says that the request was made; the result of the device call is not passed back.
    return true;
}

bool CTexture::CreateEmpty3D(u32 width, u32 height, u32 depth, u32 format)
{
    // The depth set here makes Lock work out a slice pitch and Unlock choose the volume upload.
    SetShape(width, height, depth, format, false);
    CreateOnDevice<CTextureRenderCommandCreateEmpty3D>(
        m_RenderData, IsDirectDeviceCall(), &CTextureRenderData::CreateEmpty3D, width, height, depth, format);
    return true;
}

bool CTexture::CreateRenderTarget(u32 width, u32 height, u32 format, bool flagA, bool flagB)
{
    // Differs from CreateEmpty by the render target mark and by the two flags, which are passed
    // through unchanged.
    SetShape(width, height, 1, format, true);
    CreateOnDevice<CTextureRenderCommandCreateRenderTarget>(m_RenderData, IsDirectDeviceCall(),
                                                            &CTextureRenderData::CreateRenderTarget, width, height,
                                                            format, flagA, flagB);
    return true;
}

} // namespace Kavu
