/*
 * Turns engine texture requests into device textures and keeps the engine's texture description in
 * step with them. Callers come in through the render data: file loads, image uploads, empty
 * textures and render targets each create a device texture, fill it through write-only locks where
 * there are pixels, and then take over the single texture pointer that the object owns. JXT files
 * are written by the decoder through a small target object that works directly on that pointer.
 * The device is shared by the whole file and must be set before a texture can be created. Render
 * targets are dropped on device loss and made again on reset from the stored size or scale.
 */
#include "kavu/device/kavu_dx9_texture.h"

#include "host/gfx/dds.h"
#include "host/gfx/device.h"
#include "jx_core/image/jx_image.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/texture/kavu_jxt.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace KavuDx9
{

namespace
{

// No reference is taken on the device here, so whoever sets it must keep it alive while it is set.
std::atomic<JxHost::Gfx::Device*> s_Device{nullptr};

// Device failures of the texture code are reported here and answered with
// false: a texture file that the device refuses must not end the program.
void Report(const char* call, u32 result)
{
    // The text goes to stderr only. The caller still has to return its own failure.
    std::fprintf(stderr, "kavu_dx9_texture: %s failed (0x%x)\n", call, result);
}

// Maps an engine format number to the host format. A number not listed becomes Unknown, which the
// create functions pass on unchecked, so it is the device's result that decides whether the call
// fails.
JxHost::Gfx::Format ToFormat(u32 format)
{
    switch (format)
    {
    case Kavu::CTexture::eFormatARGB32:
        return JxHost::Gfx::Format::A8R8G8B8;
    case Kavu::CTexture::eFormatXRGB32:
        return JxHost::Gfx::Format::X8R8G8B8;
    case Kavu::CTexture::eFormatARGB16F:
        return JxHost::Gfx::Format::A16B16G16R16F;
    case Kavu::CTexture::eFormatDepth24:
        return JxHost::Gfx::Format::DepthTexture;
    case Kavu::CTexture::eFormatDXT1:
        return JxHost::Gfx::Format::DXT1;
    case Kavu::CTexture::eFormatDXT5:
        return JxHost::Gfx::Format::DXT5;
    case Kavu::CTexture::eFormatL8:
        return JxHost::Gfx::Format::L8;
    case Kavu::CTexture::eFormatR16F:
        return JxHost::Gfx::Format::R16F;
    case 9:
        return JxHost::Gfx::Format::R32F;
    case 10:
        return JxHost::Gfx::Format::NullColor;
    default:
        return JxHost::Gfx::Format::Unknown;
    }
}

bool IsPowerOfTwo(u32 v)
{
    // Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, while 96 & 95
    // is 64. Zero needs its own test because it would pass the mask.
    return v != 0 && (v & (v - 1)) == 0;
}

// Copies rows of rowBytes between two pitches (one block when both pitches
// are the row).
void CopyRows(u8* dst, u32 dstPitch, const u8* src, u32 srcPitch, u32 rowBytes, u32 rows)
{
    // With equal tight pitches the rows lie end to end, so one copy covers them. Otherwise only
    // rowBytes of each row are written and the padding of the destination stays as it was.
    if (dstPitch == rowBytes && srcPitch == rowBytes)
    {
        // The product is widened to size_t before multiplying, so large images do not wrap in 32
        // bits.
        std::memcpy(dst, src, size_t(rowBytes) * rows);
        return;
    }
    for (u32 y = 0; y < rows; ++y)
    {
        std::memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * srcPitch, rowBytes);
    }
}

u32 LevelSize(const JxHost::Gfx::Texture* texture, u32 level)
{
    // A side stops at 1 when the shift runs past it: a 256 x 64 texture at level 7 gives 2 x 1,
    // not 2 x 0.
    const u32 w = std::max(1u, texture->Width() >> level);
    const u32 h = std::max(1u, texture->Height() >> level);
    return JxHost::Gfx::LevelBytes(texture->GetFormat(), w, h);
}

// Writes the DATA chunks of a file into a device texture.
class CJxtDeviceTarget final : public Kavu::CJxtTarget
{
public:
    // Takes the address of the owner's texture pointer, not its value, so a texture made during
    // decoding lands in the render data at once. The target must not outlive that pointer.
    CJxtDeviceTarget(JxHost::Gfx::Device* device, JxHost::Gfx::Texture** texture) : m_Device(device), m_Texture(texture)
    {
    }

    bool Create(const Kavu::SJxtInfo& info) override
    {
        const JxHost::Gfx::Format format = ToFormat(info.m_Format);
        JxHost::Gfx::Ref<JxHost::Gfx::Texture> created;
        // A cube has square faces, so only the width is passed for it.
        JxHost::Gfx::Result result =
            info.m_Cube ? m_Device->CreateCubeTexture(info.m_Width, info.m_Levels, 0, format, &created)
                        : m_Device->CreateTexture(info.m_Width, info.m_Height, info.m_Levels, 0, format, &created);
        if (result != JxHost::Gfx::Ok)
        {
            char call[160];
            std::snprintf(call, sizeof call, "CreateTexture(%d,%d,%d,0,0x%x,D3DPOOL_MANAGED,&m_DxTexture2D,NULL)",
                          int(info.m_Width), int(info.m_Height), int(info.m_Levels), unsigned(format));
            Report(call, result);
            return false;
        }
        // The old texture is released only after the new one exists. A failed creation leaves the
        // owner's pointer as it was.
        if (*m_Texture != nullptr)
        {
            (*m_Texture)->Release();
        }
        *m_Texture = created.Detach();
        return true;
    }

    u8* Lock(u32 level, u32 face, u32* size) override
    {
        // Read again on each call, because Create may have replaced the texture since the target
        // was built.
        JxHost::Gfx::Texture* texture = *m_Texture;
        // Level and face come from the decoder and are checked against the real texture: six faces
        // for a cube, one for anything else. A null return tells the decoder that the level cannot
        // be written.
        if (texture == nullptr || level >= texture->GetLevelCount() ||
            face >= (texture->Type() == JxHost::Gfx::TextureType::Cube ? 6u : 1u))
        {
            return nullptr;
        }
        JxHost::Gfx::LockedRect rect{};
        if (texture->LockRect(level, &rect, JxHost::Gfx::LockWriteOnly, face) != JxHost::Gfx::Ok)
        {
            Report("LockRect()", 0);
            return nullptr;
        }
        *size = LevelSize(texture, level);
        return static_cast<u8*>(rect.m_Bits);
    }

    bool Unlock(u32 level, u32 face) override
    {
        // Uses the texture without a null test, so it may only follow a Lock that succeeded for
        // the same level and face.
        const JxHost::Gfx::Result result = (*m_Texture)->UnlockRect(level, face);
        if (result != JxHost::Gfx::Ok)
        {
            Report("UnlockRect()", result);
        }
        return result == JxHost::Gfx::Ok;
    }

private:
    JxHost::Gfx::Device* m_Device;
    JxHost::Gfx::Texture** m_Texture;
};

} // namespace

void SetTextureDevice(JxHost::Gfx::Device* device)
{
    // Release here pairs with acquire in the getter: a thread that sees the new pointer also sees
    // what was written to the device object before it was published.
    s_Device.store(device, std::memory_order_release);
}

JxHost::Gfx::Device* GetTextureDevice()
{
    return s_Device.load(std::memory_order_acquire);
}

u32 KavuFormatToDx(u32 format)
{
    return u32(ToFormat(format));
}

CTextureRenderData::CTextureRenderData(Kavu::CTexture* texture) : Kavu::CTextureRenderData(texture) {}

CTextureRenderData::~CTextureRenderData()
{
    ReleaseDeviceTexture();
}

void CTextureRenderData::ReleaseDeviceTexture()
{
    // Both pointers are set to null after release, so calling this again, as the destructor does
    // after a device loss, does nothing. The surface is a level of the texture and is given up
    // together with it.
    if (m_DxSurface != nullptr)
    {
        m_DxSurface->Release();
        m_DxSurface = nullptr;
    }
    if (m_DxTexture != nullptr)
    {
        m_DxTexture->Release();
        m_DxTexture = nullptr;
    }
}

bool CTextureRenderData::LoadJxt(CKStream* stream, u32 maxSize)
{
    JxHost::Gfx::Device* device = GetTextureDevice();
    if (device == nullptr)
    {
        return false;
    }
    CJxtDeviceTarget target(device, &m_DxTexture);
    Kavu::SJxtInfo info;
    // The decoder drives the target: Create puts the texture into m_DxTexture, and Lock and Unlock
    // fill its levels. The engine texture is described only after all of this has succeeded.
    if (!Kavu::DecodeJxt(stream, maxSize, false, &target, &info))
    {
        // This also drops a texture that was there before the call, if decoding failed before a
        // new one was created.
        ReleaseDeviceTexture(); // a partly written texture is not shown
        return false;
    }
    Kavu::CTexture* texture = m_KavuTexture;
    texture->SetFormat(info.m_Format);
    // Only the width counts for a cube, so it is stored for both sides, matching how the device
    // texture was made.
    texture->SetSize(info.m_Width, info.m_Cube ? info.m_Width : info.m_Height);
    texture->SetDepth(1);
    texture->SetAlphaMode(info.m_AlphaMode);
    texture->SetMipCount(info.m_Levels);
    texture->SetCubeMap(info.m_Cube);
    texture->SetMemorySize(info.m_Memory);
    m_Depth = 1;
    return true;
}

bool CTextureRenderData::ReloadJxt(CKStream* stream)
{
    JxHost::Gfx::Device* device = GetTextureDevice();
    // A reload needs a texture from an earlier load; without one there is nothing to refresh.
    if (device == nullptr || m_DxTexture == nullptr)
    {
        return false;
    }
    CJxtDeviceTarget target(device, &m_DxTexture);
    Kavu::SJxtInfo info;
    // Unlike a first load, a failure does not release the texture, and the decoded info is
    // dropped, so the engine texture's description stays unchanged.
    return Kavu::DecodeJxt(stream, 0, true, &target, &info);
}

bool CTextureRenderData::LoadDds(CKStream* stream)
{
    JxHost::Gfx::Device* device = GetTextureDevice();
    if (device == nullptr || stream == nullptr)
    {
        return false;
    }
    // The DDS reader works on one block of memory, so the stream is first gathered in pieces of up
    // to 16384 bytes.
    std::vector<u8> bytes;
    u8 piece[16384];
    for (;;)
    {
        const u32 remaining = stream->GetRemainingSize();
        const u32 n = std::min<u32>(remaining, sizeof piece);
        // The third test keeps the gathered data within 256 MiB: a piece that would pass the limit
        // is not appended.
        if (n == 0 || !stream->Read(piece, n) || bytes.size() + n > (256u << 20))
        {
            break;
        }
        bytes.insert(bytes.end(), piece, piece + n);
    }
    JxHost::Gfx::Ref<JxHost::Gfx::Texture> created;
    const JxHost::Gfx::Result result = JxHost::Gfx::CreateTextureFromDds(device, bytes.data(), bytes.size(), &created);
    if (result != JxHost::Gfx::Ok)
    {
        Report("LoadDDS()", result); // not fatal: the texture keeps the default texture
        return false;
    }
    // Reached only once the new texture exists, so a file that cannot be turned into a texture
    // leaves the present one in place.
    ReleaseDeviceTexture();
    m_DxTexture = created.Detach();
    JxHost::Gfx::SurfaceDesc desc{};
    m_DxTexture->GetLevelDesc(0, &desc);
    Kavu::CTexture* texture = m_KavuTexture;
    const u32 w = desc.m_Width, h = desc.m_Height;
    // The device texture keeps its own format; this only picks what the engine is told. Sizes
    // count level 0 alone: a 256 x 256 DXT1 texture is recorded as 32768 bytes, and the other
    // block formats as 65536.
    switch (desc.m_Format)
    {
    case JxHost::Gfx::Format::DXT1:
        texture->SetFormat(Kavu::CTexture::eFormatDXT1);
        texture->SetAlphaMode(2);
        texture->SetMemorySize(w * h / 2);
        break;
    // These four share the 16-byte block of DXT5, so the engine records them all under that one
    // format.
    case JxHost::Gfx::Format::DXT2:
    case JxHost::Gfx::Format::DXT3:
    case JxHost::Gfx::Format::DXT4:
    case JxHost::Gfx::Format::DXT5:
        texture->SetFormat(Kavu::CTexture::eFormatDXT5);
        texture->SetAlphaMode(1);
        texture->SetMemorySize(w * h);
        break;
    default:
        texture->SetFormat(Kavu::CTexture::eFormatUnknown);
        texture->SetAlphaMode(0);
        texture->SetMemorySize(0);
        break;
    }
    texture->SetSize(w, h);
    texture->SetMipCount(m_DxTexture->GetLevelCount());
    texture->SetCubeMap(false);
    m_Depth = 1;
    return true;
}

bool CTextureRenderData::CreateFromImage(const CKImage& image, u32 imageFormat, u32 alphaMode, bool mipmaps)
{
    JxHost::Gfx::Device* device = GetTextureDevice();
    // The row copy and the mip filter below both assume four bytes per pixel, so any other image
    // is refused.
    if (device == nullptr || image.IsEmpty() || image.GetBytesPerPixel() != 4)
    {
        return false;
    }
    const u32 w = image.GetWidth(), h = image.GetHeight();
    // Other sizes get a single level even when mipmaps were asked for.
    const bool chain = mipmaps && IsPowerOfTwo(w) && IsPowerOfTwo(h);
    const JxHost::Gfx::Format format = ToFormat(imageFormat);
    JxHost::Gfx::Ref<JxHost::Gfx::Texture> created;
    // For a chain the level count is passed as 0, which leaves the number to the device;
    // GetLevelCount gives the real one afterwards.
    const JxHost::Gfx::Result result = device->CreateTexture(w, h, chain ? 0 : 1, 0, format, &created);
    if (result != JxHost::Gfx::Ok)
    {
        char call[160];
        std::snprintf(call, sizeof call, "CreateTexture(%d,%d,%d,0,0x%x,D3DPOOL_MANAGED,&m_DxTexture2D,NULL);", int(w),
                      int(h), chain ? 0 : 1, unsigned(format));
        Report(call, result);
        return false;
    }
    JxHost::Gfx::LockedRect rect{};
    if (created->LockRect(0, &rect, JxHost::Gfx::LockWriteOnly) != JxHost::Gfx::Ok)
    {
        Report("LockRect()", 0);
        return false; // the texture is released, nothing else is built on it
    }
    // The image rows are tight, w * 4 bytes, while the device may pad its own, so each side has
    // its own pitch.
    CopyRows(static_cast<u8*>(rect.m_Bits), u32(rect.m_Pitch), image.GetPixels(), w * 4, w * 4, h);
    created->UnlockRect(0);
    // The new texture must become m_DxTexture before the next step, because GenerateMipmaps works
    // on that member. From here on the previous texture is gone, even if the mip levels fail.
    ReleaseDeviceTexture();
    m_DxTexture = created.Detach();
    if (chain && !GenerateMipmaps(image.GetPixels(), w * 4))
    {
        // A chain with unwritten levels is not kept.
        ReleaseDeviceTexture();
        return false;
    }
    Kavu::CTexture* texture = m_KavuTexture;
    texture->SetFormat(imageFormat);
    texture->SetSize(w, h);
    texture->SetDepth(1);
    texture->SetAlphaMode(alphaMode);
    texture->SetMipCount(m_DxTexture->GetLevelCount());
    texture->SetCubeMap(false);
    texture->SetMemorySize(w * h * 4);
    m_Depth = 1;
    return true;
}

namespace
{
// One level of the chain from the level above it, four-byte pixels: each
// byte the mean (rounded down) of the 2 x 2 it covers, the last row or
// column repeated where the level above has only one.
void HalveLevel(const u8* s, u32 sp, u32 sw, u32 sh, u8* d, u32 dp, u32 dw, u32 dh)
{
    for (u32 y = 0; y < dh; ++y)
    {
        // The clamp to sh - 1 matters when the level above has one row: both pointers then name
        // row 0, and the mean is taken over two columns only.
        const u8* r0 = s + size_t(std::min(2 * y, sh - 1)) * sp;
        const u8* r1 = s + size_t(std::min(2 * y + 1, sh - 1)) * sp;
        u8* out = d + size_t(y) * dp;
        // False only for a source one pixel wide, since dw is half of sw but at least 1.
        if (sw >= 2 * dw)
        {
            // Whole 2 x 2 blocks: no column is clamped.
            for (u32 x = 0; x < dw * 4; ++x)
            {
                // Turns an output byte into the matching byte of the left source pixel. For x = 5,
                // byte 1 of output pixel 1, c is 4 * 2 + 1 = 9, byte 1 of source pixel 2; c + 4 is
                // the same channel of pixel 3.
                const u32 c = (x & ~3u) * 2 + (x & 3u);
                // The sum is made in int, at most 4 * 255 = 1020, so it cannot overflow before the
                // shift brings it back to a byte.
                out[x] = u8((r0[c] + r0[c + 4] + r1[c] + r1[c + 4]) >> 2);
            }
            continue;
        }
        for (u32 x = 0; x < dw; ++x)
        {
            // For a one-pixel-wide source both offsets are 0, so the single column is counted
            // twice.
            const u32 x0 = std::min(2 * x, sw - 1) * 4, x1 = std::min(2 * x + 1, sw - 1) * 4;
            for (u32 j = 0; j < 4; ++j)
            {
                out[x * 4 + j] = u8((r0[x0 + j] + r0[x1 + j] + r1[x0 + j] + r1[x1 + j]) >> 2);
            }
        }
    }
}
} // namespace

bool CTextureRenderData::GenerateMipmaps(const u8* pixels, u32 pitch)
{
    // Each level is made from the one above it in memory and written once
    // through a write-only lock: nothing is read back from the device.
    const u32 count = m_DxTexture->GetLevelCount();
    std::vector<u8> above, level;
    const u8* s = pixels;
    u32 sp = pitch;
    // Written as i + 1 < count so that a count of 0 cannot wrap. An 8 x 2 texture has levels 8 x
    // 2, 4 x 1, 2 x 1 and 1 x 1, so the body runs three times.
    for (u32 i = 0; i + 1 < count; ++i)
    {
        const u32 sw = std::max(1u, m_DxTexture->Width() >> i), sh = std::max(1u, m_DxTexture->Height() >> i);
        const u32 dw = std::max(1u, sw / 2), dh = std::max(1u, sh / 2);
        // Resizing is harmless to s, which points at the caller's pixels or into the other vector.
        level.resize(size_t(dw) * dh * 4);
        HalveLevel(s, sp, sw, sh, level.data(), dw * 4, dw, dh);
        JxHost::Gfx::LockedRect to{};
        if (m_DxTexture->LockRect(i + 1, &to, JxHost::Gfx::LockWriteOnly) != JxHost::Gfx::Ok)
        {
            return false;
        }
        CopyRows(static_cast<u8*>(to.m_Bits), u32(to.m_Pitch), level.data(), dw * 4, dw * 4, dh);
        m_DxTexture->UnlockRect(i + 1);
        // The finished level becomes the source of the next one, and the old source's storage is
        // reused. s must be set after the swap, and sp becomes the tight pitch of the new source.
        above.swap(level);
        s = above.data();
        sp = dw * 4;
    }
    return true;
}

bool CTextureRenderData::Upload(const void* pixels, u32 pitch)
{
    // Cube and volume textures are refused; a volume goes through Upload3D.
    if (m_DxTexture == nullptr || pixels == nullptr || m_DxTexture->Type() != JxHost::Gfx::TextureType::Tex2D)
    {
        return false;
    }
    JxHost::Gfx::LockedRect rect{};
    const JxHost::Gfx::Result result = m_DxTexture->LockRect(0, &rect, JxHost::Gfx::LockWriteOnly);
    if (result != JxHost::Gfx::Ok)
    {
        Report("LockRect()", result);
        return false;
    }
    const u32 levelRows = JxHost::Gfx::RowCount(m_DxTexture->GetFormat(), m_DxTexture->Height());
    // Never more rows than the device level holds, nor more than the engine texture's height says
    // the caller supplies.
    const u32 rows = std::min(levelRows, m_KavuTexture->GetHeight());
    // A write-only lock is not filled in advance: what the pixels do not
    // cover is made zero.
    if (rows < levelRows || pitch < u32(rect.m_Pitch))
    {
        std::memset(rect.m_Bits, 0, size_t(rect.m_Pitch) * levelRows);
    }
    // The shorter pitch bounds each row. With a source pitch of 400 and a device pitch of 512, 400
    // bytes are copied and the other 112 keep the zeros written above.
    CopyRows(static_cast<u8*>(rect.m_Bits), u32(rect.m_Pitch), static_cast<const u8*>(pixels), pitch,
             std::min(u32(rect.m_Pitch), pitch), rows);
    return m_DxTexture->UnlockRect(0) == JxHost::Gfx::Ok;
}

bool CTextureRenderData::Upload3D(const void* pixels, u32 rowPitch, u32 slicePitch)
{
    // The stored depth is what marks a volume: the other create and load paths set it to 1, so a
    // volume one slice deep is refused as well.
    if (m_DxTexture == nullptr || pixels == nullptr || m_Depth <= 1)
    {
        return false;
    }
    JxHost::Gfx::LockedBox box{};
    const JxHost::Gfx::Result result = m_DxTexture->LockBox(0, &box, JxHost::Gfx::LockWriteOnly);
    if (result != JxHost::Gfx::Ok)
    {
        Report("LockBox()", result);
        return false;
    }
    // The volume is copied in one block, which is only right when both row and slice pitches agree
    // with the device's.
    if (u32(box.m_RowPitch) == rowPitch && u32(box.m_SlicePitch) == slicePitch)
    {
        std::memcpy(box.m_Bits, pixels, size_t(slicePitch) * m_Depth);
    }
    else
    {
        // Pixels of another layout are not taken: the volume becomes zero.
        std::memset(box.m_Bits, 0, size_t(box.m_SlicePitch) * m_Depth);
    }
    return m_DxTexture->UnlockBox(0) == JxHost::Gfx::Ok;
}

bool CTextureRenderData::CreateEmpty(u32 width, u32 height, u32 format)
{
    JxHost::Gfx::Device* device = GetTextureDevice();
    if (device == nullptr)
    {
        return false;
    }
    JxHost::Gfx::Ref<JxHost::Gfx::Texture> created;
    const JxHost::Gfx::Result result = device->CreateTexture(width, height, 1, 0, ToFormat(format), &created);
    if (result != JxHost::Gfx::Ok)
    {
        char call[160];
        std::snprintf(call, sizeof call, "CreateTexture (%d, %d, 1, 0 , 0x%x, D3DPOOL_MANAGED, &m_DxTexture2D, 0)",
                      int(width), int(height), unsigned(ToFormat(format)));
        Report(call, result);
        return false;
    }
    // A failed creation returns before this, so the earlier texture and its stored size survive
    // it.
    ReleaseDeviceTexture();
    m_DxTexture = created.Detach();
    m_Width = width;
    m_Height = height;
    m_Depth = 1;
    // One level only, matching the single level asked of the device.
    m_KavuTexture->SetMemorySize(Kavu::CTexture::GetMipChainSize(width, height, format, 1));
    return true;
}

bool CTextureRenderData::CreateEmpty3D(u32 width, u32 height, u32 depth, u32 format)
{
    JxHost::Gfx::Device* device = GetTextureDevice();
    if (device == nullptr)
    {
        return false;
    }
    JxHost::Gfx::Ref<JxHost::Gfx::Texture> created;
    const JxHost::Gfx::Result result =
        device->CreateVolumeTexture(width, height, depth, 1, 0, ToFormat(format), &created);
    if (result != JxHost::Gfx::Ok)
    {
        char call[160];
        std::snprintf(call, sizeof call,
                      "CreateVolumeTexture (%d, %d, %d, 1, 0 , 0x%x, D3DPOOL_MANAGED, &m_DxTexture3D, 0)", int(width),
                      int(height), int(depth), unsigned(ToFormat(format)));
        Report(call, result);
        return false;
    }
    ReleaseDeviceTexture();
    m_DxTexture = created.Detach();
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    // The size helper counts one slice, so it is multiplied by the depth.
    m_KavuTexture->SetMemorySize(depth * Kavu::CTexture::GetMipChainSize(width, height, format, 1));
    return true;
}

bool CTextureRenderData::CreateRenderTarget(u32 width, u32 height, u32 format, bool, bool screenRelative)
{
    JxHost::Gfx::Device* device = GetTextureDevice();
    if (device == nullptr)
    {
        return false;
    }
    // Here the old target goes first, so a failure below leaves the object without a texture,
    // unlike in the other create functions.
    ReleaseDeviceTexture();
    // A depth format needs the depth-stencil usage instead of the colour target one; the device
    // call and the failure text both follow this choice.
    const bool depth = format == Kavu::CTexture::eFormatDepth24;
    JxHost::Gfx::Ref<JxHost::Gfx::Texture> created;
    JxHost::Gfx::Result result =
        device->CreateTexture(width, height, 1, depth ? JxHost::Gfx::UsageDepthStencil : JxHost::Gfx::UsageRenderTarget,
                              ToFormat(format), &created);
    if (result != JxHost::Gfx::Ok)
    {
        char call[160];
        std::snprintf(call, sizeof call, "CreateTexture (%d, %d, 1, %s, 0x%x, %s, &m_DxTexture2D, 0)", int(width),
                      int(height), depth ? "D3DUSAGE_DEPTHSTENCIL" : "D3DUSAGE_RENDERTARGET",
                      unsigned(ToFormat(format)), "D3DPOOL_DEFAULT");
        Report(call, result);
        return false;
    }
    JxHost::Gfx::Ref<JxHost::Gfx::Surface> surface;
    // The level 0 surface is held beside the texture. Neither is stored in the object until both
    // exist, so it never ends up with only one of them.
    result = created->GetSurfaceLevel(0, &surface);
    if (result != JxHost::Gfx::Ok)
    {
        Report("GetSurfaceLevel()", result);
        return false;
    }
    m_DxTexture = created.Detach();
    m_DxSurface = surface.Detach();
    m_ScreenRelative = screenRelative ? 1 : 0;
    if (screenRelative)
    {
        Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
        // The lower bound of 1 avoids dividing by zero before a render size is known.
        const u32 rw = ri != nullptr ? std::max(1u, ri->GetRenderWidth()) : 1;
        const u32 rh = ri != nullptr ? std::max(1u, ri->GetRenderHeight()) : 1;
        // The share of the render size is kept for the next reset: a 640 wide target at a render
        // width of 1280 stores 0.5.
        m_WidthScale = f32(width) / f32(rw);
        m_HeightScale = f32(height) / f32(rh);
    }
    m_Width = width;
    m_Height = height;
    m_Depth = 1;
    m_KavuTexture->SetMemorySize(Kavu::CTexture::GetMipChainSize(width, height, format, 1));
    return true;
}

void CTextureRenderData::OnDeviceLost()
{
    // Only render targets are dropped. They live in the default pool, which Direct3D 9 requires to
    // be empty before a device reset; other textures stay.
    if (m_KavuTexture->IsRenderTarget())
    {
        ReleaseDeviceTexture();
    }
}

void CTextureRenderData::OnDeviceReset()
{
    if (!m_KavuTexture->IsRenderTarget())
    {
        return;
    }
    if (m_ScreenRelative != 0)
    {
        Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
        if (ri != nullptr)
        {
            // The cast drops fractions: a scale of 0.5 at a new width of 1920 gives 960, while
            // 0.25 at 1366 gives 341. Without a render interface the last size is used again.
            m_Width = u32(m_WidthScale * f32(ri->GetRenderWidth()));
            m_Height = u32(m_HeightScale * f32(ri->GetRenderHeight()));
            m_KavuTexture->SetSize(m_Width, m_Height);
        }
    }
    // A zero side, from a target never sized or a scale that rounds down to nothing, skips the
    // creation and leaves the object without a texture.
    if (m_Width != 0 && m_Height != 0)
    {
        CreateRenderTarget(m_Width, m_Height, m_KavuTexture->GetFormat(), true, m_ScreenRelative != 0);
    }
}

} // namespace KavuDx9
