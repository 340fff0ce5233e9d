/*
 * Builds and refills the device textures behind Kavu textures: from JXT or DDS streams, from a
 * four-byte-per-pixel image, empty for later uploads, or as render targets. Each creation path
 * takes the device from one shared pointer, answers false while that is null, and on success
 * leaves its reference in m_DxTexture. JXT decoding writes through a small target object that
 * creates the texture and locks its levels. Render targets are dropped when the device is lost and
 * built again on reset from the stored size or screen ratio, so the lost call has to come before
 * the reset call.
 */
#include "kavu/kavu_dx9_texture.h"

#include "host/gfx/dds.h"
#include "host/gfx/device.h"
#include "jx_core/jx_image.h"
#include "jx_core/jx_stream.h"
#include "kavu/kavu_jxt.h"
#include "kavu/kavu_render_interface.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace KavuDx9
{

namespace
{

// Holds the bare pointer without taking a reference, so the device must stay alive while it is set
// here. The release store pairs with the acquire load: a thread that sees the pointer also sees
// whatever was written before it was stored.
std::atomic<gfx::Device*> s_Device{nullptr};

// Device failures of the texture code are reported here and answered with
// false: a texture file that the device refuses must not end the program.
void Report(const char* call, u32 result)
{
    std::fprintf(stderr, "kavu_dx9_texture: %s failed (0x%x)\n", call, result);
}

// A value outside the table becomes Unknown and is still handed to the device's create call, whose
// result then decides.
gfx::Format ToFormat(u32 format)
{
    switch (format)
    {
    case Kavu::CTexture::eFormatARGB32:
        return gfx::Format::A8R8G8B8;
    case Kavu::CTexture::eFormatXRGB32:
        return gfx::Format::X8R8G8B8;
    case Kavu::CTexture::eFormatARGB16F:
        return gfx::Format::A16B16G16R16F;
    case Kavu::CTexture::eFormatDepth24:
        return gfx::Format::DepthTexture;
    case Kavu::CTexture::eFormatDXT1:
        return gfx::Format::DXT1;
    case Kavu::CTexture::eFormatDXT5:
        return gfx::Format::DXT5;
    case Kavu::CTexture::eFormatL8:
        return gfx::Format::L8;
    case Kavu::CTexture::eFormatR16F:
        return gfx::Format::R16F;
    case 9:
        return gfx::Format::R32F;
    case 10:
        return gfx::Format::NullColor;
    default:
        return gfx::Format::Unknown;
    }
}

bool IsPowerOfTwo(u32 v)
{
    // Clearing the lowest set bit leaves zero only when there was a single one: 64 & 63 is 0,
    // while 96 & 95 is 64. Zero is excluded first because it would pass the same test.
    return v != 0 && (v & (v - 1)) == 0;
}

u32 LevelSize(const gfx::Texture* texture, u32 level)
{
    // Each side stops at 1 while the longer one keeps halving: a 256 x 64 texture at level 7
    // shifts to 2 x 0 and is counted as 2 x 1.
    const u32 w = std::max(1u, texture->Width() >> level);
    const u32 h = std::max(1u, texture->Height() >> level);
    return gfx::LevelBytes(texture->GetFormat(), w, h);
}

// Writes the DATA chunks of a file into a device texture.
class CJxtDeviceTarget final : public Kavu::CJxtTarget
{
public:
    // Takes the address of the owner's texture pointer, not the texture, because Create puts a new
    // texture there and the later locks must reach that one.
    CJxtDeviceTarget(gfx::Device* device, gfx::Texture** texture) : m_Device(device), m_Texture(texture) {}

    bool Create(const Kavu::SJxtInfo& info) override
    {
        const gfx::Format format = ToFormat(info.m_Format);
        gfx::Ref<gfx::Texture> created;
        gfx::Result result =
            info.m_Cube ? m_Device->CreateCubeTexture(info.m_Width, info.m_Levels, 0, format, &created)
                        : m_Device->CreateTexture(info.m_Width, info.m_Height, info.m_Levels, 0, format, &created);
        if (result != gfx::Ok)
        {
            char call[160];
            std::snprintf(call, sizeof call, "CreateTexture(%d,%d,%d,0,0x%x,D3DPOOL_MANAGED,&m_DxTexture2D,NULL)",
                          int(info.m_Width), int(info.m_Height), int(info.m_Levels), unsigned(format));
            Report(call, result);
            return false;
        }
        // The old texture goes only once the new one exists, so a refused creation leaves the
        // owner's pointer as it was. Detach then hands the reference to that pointer, and from
        // here the owner has to release it.
        if (*m_Texture != nullptr)
        {
            (*m_Texture)->Release();
        }
        *m_Texture = created.Detach();
        return true;
    }

    u8* Lock(u32 level, u32 face, u32* size) override
    {
        gfx::Texture* texture = *m_Texture;
        // Cube maps accept faces 0 to 5 and other textures only face 0. On any refusal the answer
        // is null and size is left unwritten, so the caller must test the pointer first.
        if (texture == nullptr || level >= texture->GetLevelCount() ||
            face >= (texture->Type() == gfx::TextureType::Cube ? 6u : 1u))
        {
            return nullptr;
        }
        gfx::LockedRect rect{};
        if (texture->LockRect(level, &rect, gfx::LockWriteOnly, face) != gfx::Ok)
        {
            Report("LockRect()", 0);
            return nullptr;
        }
        *size = LevelSize(texture, level);
        return static_cast<u8*>(rect.bits);
    }

    bool Unlock(u32 level, u32 face) override
    {
        const gfx::Result result = (*m_Texture)->UnlockRect(level, face);
        if (result != gfx::Ok)
        {
            Report("UnlockRect()", result);
        }
        return result == gfx::Ok;
    }

private:
    gfx::Device* m_Device;
    gfx::Texture** m_Texture;
};

} // namespace

void SetTextureDevice(gfx::Device* device)
{
    s_Device.store(device, std::memory_order_release);
}

gfx::Device* GetTextureDevice()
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

// Drops the surface and the texture, each with its own reference, and nulls both, so it can be
// called again or on an object that has neither. The stored width, height and scales stay, which
// is what lets OnDeviceReset rebuild a render target.
void CTextureRenderData::ReleaseDeviceTexture()
{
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
    gfx::Device* device = GetTextureDevice();
    if (device == nullptr)
    {
        return false;
    }
    CJxtDeviceTarget target(device, &m_DxTexture);
    Kavu::SJxtInfo info;
    // The target writes straight into m_DxTexture while decoding, so on failure that member may
    // already hold a new, half-filled texture. The CTexture properties below are therefore set
    // only after the whole stream has been decoded.
    if (!Kavu::DecodeJxt(stream, maxSize, false, &target, &info))
    {
        ReleaseDeviceTexture(); // a partly written texture is not shown
        return false;
    }
    Kavu::CTexture* texture = m_KavuTexture;
    texture->SetFormat(info.m_Format);
    // Cube faces are square and are created from the width alone, so the width stands for the
    // height too.
    texture->SetSize(info.m_Width, info.m_Cube ? info.m_Width : info.m_Height);
    texture->SetDepth(1);
    texture->SetAlphaMode(info.m_AlphaMode);
    texture->SetMipCount(info.m_Levels);
    texture->SetCubeMap(info.m_Cube);
    texture->SetMemorySize(info.m_Memory);
    m_Depth = 1;
    return true;
}

// Decodes into the texture that already exists and therefore needs one. Unlike LoadJxt, a failure
// keeps m_DxTexture, and the CTexture's properties are not touched in either case.
bool CTextureRenderData::ReloadJxt(CKStream* stream)
{
    gfx::Device* device = GetTextureDevice();
    if (device == nullptr || m_DxTexture == nullptr)
    {
        return false;
    }
    CJxtDeviceTarget target(device, &m_DxTexture);
    Kavu::SJxtInfo info;
    return Kavu::DecodeJxt(stream, 0, true, &target, &info);
}

bool CTextureRenderData::LoadDds(CKStream* stream)
{
    gfx::Device* device = GetTextureDevice();
    if (device == nullptr || stream == nullptr)
    {
        return false;
    }
    std::vector<u8> bytes;
    u8 piece[16384];
    for (;;)
    {
        // Gathers the rest of the stream in pieces of at most 16 KiB: 40000 bytes arrive as 16384,
        // 16384 and 7232. The loop ends at the end of the stream, at a failed read, or before the
        // buffer would pass 256 MiB.
        const u32 remaining = stream->GetRemainingSize();
        const u32 n = std::min<u32>(remaining, sizeof piece);
        if (n == 0 || !stream->Read(piece, n) || bytes.size() + n > (256u << 20))
        {
            break;
        }
        bytes.insert(bytes.end(), piece, piece + n);
    }
    gfx::Ref<gfx::Texture> created;
    const gfx::Result result = gfx::CreateTextureFromDds(device, bytes.data(), bytes.size(), &created);
    if (result != gfx::Ok)
    {
        Report("LoadDDS()", result); // not fatal: the texture keeps the default texture
        return false;
    }
    // Reached only with a new texture in hand, so a DDS file that the device refuses leaves the
    // previous texture in place.
    ReleaseDeviceTexture();
    m_DxTexture = created.Detach();
    gfx::SurfaceDesc desc{};
    m_DxTexture->GetLevelDesc(0, &desc);
    Kavu::CTexture* texture = m_KavuTexture;
    const u32 w = desc.width, h = desc.height;
    switch (desc.format)
    {
    case gfx::Format::DXT1:
        texture->SetFormat(Kavu::CTexture::eFormatDXT1);
        texture->SetAlphaMode(2);
        // DXT1 packs each 4 x 4 block into 8 bytes, half a byte per texel: 256 x 256 gives 32768.
        // The formats in the next case use 16 bytes per block, one byte per texel, and give 65536.
        texture->SetMemorySize(w * h / 2);
        break;
    case gfx::Format::DXT2:
    case gfx::Format::DXT3:
    case gfx::Format::DXT4:
    case gfx::Format::DXT5:
        // All four formats share the 16-byte block size and are recorded under the one Kavu format
        // for it.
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
    gfx::Device* device = GetTextureDevice();
    if (device == nullptr || image.IsEmpty() || image.GetBytesPerPixel() != 4)
    {
        return false;
    }
    const u32 w = image.GetWidth(), h = image.GetHeight();
    // Mipmaps are built only when both sides are powers of two: 256 x 128 gets a chain, 300 x 128
    // keeps a single level even when mipmaps are asked for. A level count of 0 in the call below
    // requests the full chain.
    const bool chain = mipmaps && IsPowerOfTwo(w) && IsPowerOfTwo(h);
    const gfx::Format format = ToFormat(imageFormat);
    gfx::Ref<gfx::Texture> created;
    const gfx::Result result = device->CreateTexture(w, h, chain ? 0 : 1, 0, format, &created);
    if (result != gfx::Ok)
    {
        char call[160];
        std::snprintf(call, sizeof call, "CreateTexture(%d,%d,%d,0,0x%x,D3DPOOL_MANAGED,&m_DxTexture2D,NULL);", int(w),
                      int(h), chain ? 0 : 1, unsigned(format));
        Report(call, result);
        return false;
    }
    gfx::LockedRect rect{};
    if (created->LockRect(0, &rect, gfx::LockWriteOnly) != gfx::Ok)
    {
        Report("LockRect()", 0);
        return false; // the texture is released, nothing else is built on it
    }
    const u8* src = image.GetPixels();
    u8* dst = static_cast<u8*>(rect.bits);
    // One copy is enough only when the locked rows are packed tightly. Otherwise the device pads
    // its rows, and each one has to start at a multiple of the locked pitch.
    if (u32(rect.pitch) == w * 4)
    {
        std::memcpy(dst, src, size_t(w) * h * 4);
    }
    else
    {
        for (u32 y = 0; y < h; ++y)
        {
            std::memcpy(dst + size_t(y) * rect.pitch, src + size_t(y) * w * 4, size_t(w) * 4);
        }
    }
    created->UnlockRect(0);
    // The swap waits until level 0 is filled, so earlier failures keep the old texture. It has to
    // come before GenerateMipmaps, which works on m_DxTexture; if that fails, the object ends up
    // with no texture at all.
    ReleaseDeviceTexture();
    m_DxTexture = created.Detach();
    if (chain && !GenerateMipmaps())
    {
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

// Fills each level from the one above it with a 2 x 2 box filter, so level 0 must be written
// first. It reads four bytes per texel and averages each byte separately, which makes the channel
// order irrelevant. With a single level the loop does not run and the answer is true.
bool CTextureRenderData::GenerateMipmaps()
{
    // The device holds one lock per texture: each level is copied out
    // before the next one is locked.
    const u32 count = m_DxTexture->GetLevelCount();
    std::vector<u8> source;
    for (u32 i = 0; i + 1 < count; ++i)
    {
        const u32 sw = std::max(1u, m_DxTexture->Width() >> i), sh = std::max(1u, m_DxTexture->Height() >> i);
        const u32 dw = std::max(1u, sw / 2), dh = std::max(1u, sh / 2);
        gfx::LockedRect from{}, to{};
        if (m_DxTexture->LockRect(i, &from) != gfx::Ok)
        {
            return false;
        }
        const u32 sp = u32(from.pitch);
        // Copies whole rows including any padding, so the source keeps its own pitch, sp, while
        // the level being written uses to.pitch.
        source.assign(static_cast<const u8*>(from.bits), static_cast<const u8*>(from.bits) + size_t(sp) * sh);
        m_DxTexture->UnlockRect(i);
        if (m_DxTexture->LockRect(i + 1, &to, gfx::LockWriteOnly) != gfx::Ok)
        {
            return false;
        }
        const u8* s = source.data();
        u8* d = static_cast<u8*>(to.bits);
        for (u32 y = 0; y < dh; ++y)
        {
            // Clamping matters once a side has shrunk to 1. For a 4 x 1 level, y0 and y1 are both
            // 0, so the single row counts twice and the divisor stays 4; the texel at x = 1 still
            // averages columns 2 and 3.
            const u32 y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
            for (u32 x = 0; x < dw; ++x)
            {
                const u32 x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
                for (u32 j = 0; j < 4; ++j)
                {
                    const u32 sum = s[y0 * sp + x0 * 4 + j] + s[y0 * sp + x1 * 4 + j] + s[y1 * sp + x0 * 4 + j] +
                                    s[y1 * sp + x1 * 4 + j];
                    // Four bytes add up to at most 1020, and 1020 >> 2 is 255, so the result fits
                    // a byte. The shift rounds down: a sum of 7 gives 1.
                    d[y * to.pitch + x * 4 + j] = u8(sum >> 2);
                }
            }
        }
        m_DxTexture->UnlockRect(i + 1);
    }
    return true;
}

// Replaces level 0 of a plain 2D texture; cube and volume textures are refused, and lower levels
// keep their old contents. The pitch is the distance in bytes between the caller's rows.
bool CTextureRenderData::Upload(const void* pixels, u32 pitch)
{
    if (m_DxTexture == nullptr || pixels == nullptr || m_DxTexture->Type() != gfx::TextureType::Tex2D)
    {
        return false;
    }
    gfx::LockedRect rect{};
    const gfx::Result result = m_DxTexture->LockRect(0, &rect, gfx::LockWriteOnly);
    if (result != gfx::Ok)
    {
        Report("LockRect()", result);
        return false;
    }
    // Counted in the rows the format stores, and capped by the height recorded in the CTexture, so
    // the copy stays within the smaller of the two.
    const u32 rows =
        std::min(gfx::RowCount(m_DxTexture->GetFormat(), m_DxTexture->Height()), m_KavuTexture->GetHeight());
    const u8* src = static_cast<const u8*>(pixels);
    u8* dst = static_cast<u8*>(rect.bits);
    // The shorter pitch limits each copy so that neither row is overrun: a locked pitch of 1024
    // and a caller pitch of 1000 copy 1000 bytes, then step 1024 in the texture and 1000 in the
    // source.
    const u32 bytes = std::min(u32(rect.pitch), pitch);
    for (u32 y = 0; y < rows; ++y)
    {
        std::memcpy(dst + size_t(y) * rect.pitch, src + size_t(y) * pitch, bytes);
    }
    return m_DxTexture->UnlockRect(0) == gfx::Ok;
}

bool CTextureRenderData::Upload3D(const void* pixels, u32 rowPitch, u32 slicePitch)
{
    // The depth tells volume textures apart: CreateEmpty3D stores the real slice count, while the
    // other creation paths set it to 1.
    if (m_DxTexture == nullptr || pixels == nullptr || m_Depth <= 1)
    {
        return false;
    }
    gfx::LockedBox box{};
    const gfx::Result result = m_DxTexture->LockBox(0, &box, gfx::LockWriteOnly);
    if (result != gfx::Ok)
    {
        Report("LockBox()", result);
        return false;
    }
    if (u32(box.rowPitch) == rowPitch && u32(box.slicePitch) == slicePitch)
    {
        std::memcpy(box.bits, pixels, size_t(slicePitch) * m_Depth);
    }
    return m_DxTexture->UnlockBox(0) == gfx::Ok;
}

// Makes a one-level texture whose contents come later, for example through Upload. Only the memory
// size is passed on to the CTexture; its format and dimensions are not set here.
bool CTextureRenderData::CreateEmpty(u32 width, u32 height, u32 format)
{
    gfx::Device* device = GetTextureDevice();
    if (device == nullptr)
    {
        return false;
    }
    gfx::Ref<gfx::Texture> created;
    const gfx::Result result = device->CreateTexture(width, height, 1, 0, ToFormat(format), &created);
    if (result != gfx::Ok)
    {
        Report("CreateTexture()", result);
        return false;
    }
    ReleaseDeviceTexture();
    m_DxTexture = created.Detach();
    m_Width = width;
    m_Height = height;
    m_Depth = 1;
    m_KavuTexture->SetMemorySize(Kavu::CTexture::GetMipChainSize(width, height, format, 1));
    return true;
}

bool CTextureRenderData::CreateEmpty3D(u32 width, u32 height, u32 depth, u32 format)
{
    gfx::Device* device = GetTextureDevice();
    if (device == nullptr)
    {
        return false;
    }
    gfx::Ref<gfx::Texture> created;
    const gfx::Result result = device->CreateVolumeTexture(width, height, depth, 1, 0, ToFormat(format), &created);
    if (result != gfx::Ok)
    {
        Report("CreateVolumeTexture()", result);
        return false;
    }
    ReleaseDeviceTexture();
    m_DxTexture = created.Detach();
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    // The size of a single slice is multiplied by the slice count, because GetMipChainSize is
    // given only a width and a height.
    m_KavuTexture->SetMemorySize(depth * Kavu::CTexture::GetMipChainSize(width, height, format, 1));
    return true;
}

// Creates a one-level texture to render into and also keeps its level 0 surface. Depth24 is
// created with depth-stencil usage, other formats with render-target usage. The unnamed flag has
// no effect here.
bool CTextureRenderData::CreateRenderTarget(u32 width, u32 height, u32 format, bool, bool screenRelative)
{
    gfx::Device* device = GetTextureDevice();
    if (device == nullptr)
    {
        return false;
    }
    // Unlike the other creation paths, this one frees the old texture before asking for the new
    // one, so after a failure the object has neither texture nor surface.
    ReleaseDeviceTexture();
    const bool depth = format == Kavu::CTexture::eFormatDepth24;
    gfx::Ref<gfx::Texture> created;
    gfx::Result result = device->CreateTexture(
        width, height, 1, depth ? gfx::UsageDepthStencil : gfx::UsageRenderTarget, ToFormat(format), &created);
    if (result != gfx::Ok)
    {
        Report("CreateTexture(render target)", result);
        return false;
    }
    gfx::Ref<gfx::Surface> surface;
    result = created->GetSurfaceLevel(0, &surface);
    if (result != gfx::Ok)
    {
        Report("GetSurfaceLevel()", result);
        return false;
    }
    // Both members are set only after both calls have succeeded, so they are either both filled or
    // both null.
    m_DxTexture = created.Detach();
    m_DxSurface = surface.Detach();
    m_ScreenRelative = screenRelative ? 1 : 0;
    if (screenRelative)
    {
        Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
        const u32 rw = ri != nullptr ? std::max(1u, ri->GetRenderWidth()) : 1;
        const u32 rh = ri != nullptr ? std::max(1u, ri->GetRenderHeight()) : 1;
        // Stores the size as a share of the render size, so that a reset can follow a new
        // resolution: 640 wide at a render width of 1280 gives 0.5. The lower bound of 1 on rw and
        // rh prevents a division by zero.
        m_WidthScale = f32(width) / f32(rw);
        m_HeightScale = f32(height) / f32(rh);
    }
    m_Width = width;
    m_Height = height;
    m_Depth = 1;
    m_KavuTexture->SetMemorySize(Kavu::CTexture::GetMipChainSize(width, height, format, 1));
    return true;
}

// Direct3D 9 refuses to reset a device while render targets are still held, so these are let go
// here. Other textures are left alone.
void CTextureRenderData::OnDeviceLost()
{
    if (m_KavuTexture->IsRenderTarget())
    {
        ReleaseDeviceTexture();
    }
}

// Rebuilds what OnDeviceLost released. Contents are not restored, so whatever draws into the
// target has to do so again.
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
            // Applies the stored share to the current render size, dropping any fraction: 0.5 of a
            // new width of 1920 gives 960. The CTexture is told the new size as well, so that both
            // agree. Fixed-size targets skip this and keep their old dimensions.
            m_Width = u32(m_WidthScale * f32(ri->GetRenderWidth()));
            m_Height = u32(m_HeightScale * f32(ri->GetRenderHeight()));
            m_KavuTexture->SetSize(m_Width, m_Height);
        }
    }
    // A target that was never given a size, or whose scaled size came out as 0, is not created.
    if (m_Width != 0 && m_Height != 0)
    {
        CreateRenderTarget(m_Width, m_Height, m_KavuTexture->GetFormat(), true, m_ScreenRelative != 0);
    }
}

} // namespace KavuDx9
