// Kavu::CTexture: the texture object the update threads see (size, format,
// mips, alpha mode, a CPU buffer between Lock and Unlock), its render data
// (all device work, render thread only), the render-data factory slot that
// makes it, and the texture render commands that carry the work across.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/resource/kavu_named.h"

class CKStream;
class CKFile;
class CKImage;

namespace Kavu
{

class CTexture;
class CTextureDescriptor;

// The portable render data: every operation answers false and does nothing.
class CTextureRenderData
{
public:
    explicit CTextureRenderData(CTexture* texture) : m_KavuTexture(texture) {}
    virtual ~CTextureRenderData() = default;
    CTextureRenderData(const CTextureRenderData&) = delete;
    CTextureRenderData& operator=(const CTextureRenderData&) = delete;

    virtual bool ReloadJxt(CKStream* stream);
    virtual bool Upload(const void* pixels, u32 pitch);
    virtual bool Upload3D(const void* pixels, u32 rowPitch, u32 slicePitch);
    virtual bool CreateEmpty(u32 width, u32 height, u32 format);
    virtual bool CreateEmpty3D(u32 width, u32 height, u32 depth, u32 format);
    virtual bool CreateRenderTarget(u32 width, u32 height, u32 format, bool flagA, bool flagB);
    virtual bool LoadDds(CKStream* stream);
    virtual bool LoadJxt(CKStream* stream, u32 maxSize);
    // image: 32-bit pixels (bytes B, G, R, A); imageFormat is the texture
    // format they go to (ARGB32 or XRGB32).
    virtual bool CreateFromImage(const CKImage& image, u32 imageFormat, u32 alphaMode, bool mipmaps);

    CTexture* GetTexture() const { return m_KavuTexture; }
    u32 GetWidth() const { return m_Width; }
    u32 GetHeight() const { return m_Height; }

    // Opens path (byte-swapped for PNG, native otherwise), decodes it by its
    // extension and closes it; false when it cannot be opened or decoded.
    static bool LoadFromFile(const char* path, CTextureRenderData* data, bool mipmaps, u32 flags);
    // Decodes by extension (BMP, TGA, PNG, JXT, DDS, without case); on
    // success the owner descriptor shows the texture.
    static bool LoadFromStream(CTextureRenderData* data, CKStream* stream, const char* extension, bool mipmaps,
                               u32 flags);

protected:
    CTexture* m_KavuTexture;
    u32 m_Width = 0;
    u32 m_Height = 0;
};

class CTexture : public CNamed
{
public:
    enum EFormat : u32
    {
        eFormatUnknown = 0,
        eFormatARGB32 = 1,
        eFormatXRGB32 = 2,
        eFormatARGB16F = 3,
        eFormatDepth24 = 4,
        eFormatDXT1 = 5,
        eFormatDXT5 = 6,
        eFormatL8 = 7,
        eFormatR16F = 8,
    };
    enum ELockMode : u32
    {
        eLockWrite = 1,
        eLockNone = 2,
    };
    // Longest load path a load command carries.
    static constexpr u32 MAX_LOAD_PATH = 262;

    CTexture();
    explicit CTexture(CTextureDescriptor* owner, const char* name = "unknown");
    ~CTexture() override;

    virtual void SetPixel(u32 x, u32 y, u32 colour);

    CTextureDescriptor* GetDescriptor() const { return m_Owner; }
    CTextureRenderData* GetRenderData() const { return m_RenderData; }

    u32 GetWidth() const { return m_Width; }
    u32 GetHeight() const { return m_Height; }
    u32 GetDepth() const { return m_Depth; }
    u32 GetMipCount() const { return m_MipCount; }
    u32 GetAlphaMode() const { return m_AlphaMode; }
    u32 GetFormat() const { return m_Format; }
    bool IsRenderTarget() const { return m_RenderTarget != 0; }
    bool IsCubeMap() const { return m_IsCubeMap != 0; }
    bool IsLocked() const { return m_Locked != 0; }
    u32 GetRowPitch() const { return m_RowPitch; }
    u32 GetSlicePitch() const { return m_SlicePitch; }
    u32 GetLockMode() const { return m_LockMode; }
    u32 GetMemorySize() const { return m_MemorySize; }

    // Written by the decoders and the render data.
    void SetSize(u32 width, u32 height)
    {
        m_Width = width;
        m_Height = height;
    }
    void SetDepth(u32 depth) { m_Depth = depth; }
    void SetFormat(u32 format) { m_Format = format; }
    void SetMipCount(u32 count) { m_MipCount = count; }
    void SetAlphaMode(u32 mode) { m_AlphaMode = mode; }
    void SetCubeMap(bool on) { m_IsCubeMap = on ? 1 : 0; }
    void SetMemorySize(u32 bytes) { m_MemorySize = bytes; }

    u32 GetDataSize() const;
    static u32 GetMipChainSize(u32 width, u32 height, u32 format, u32 mipCount);
    static const char* GetFormatName(u32 format);
    static u32 GetBitsPerPixel(u32 format);
    static u32 FormatFromFourCC(u32 code);

    // CPU access (update threads).
    void* Lock();
    void Unlock();
    void DiscardLock();
    // False (nothing uploaded) for a layout outside 0-7, a format the layouts
    // do not write, or a size that does not give a buffer.
    bool UploadPixels(u32 layout, const void* pixels, u32 srcWidth, u32 srcHeight, u32 pitch);
    // srcSize: bytes the caller has at pixels; false when that is less than
    // the texture needs.
    bool UploadPixels3D(u32 layout, const void* pixels, u32 srcWidth, u32 srcHeight, u32 srcSize);

    // Device work (queued, or at once on a thread without a ring). Load
    // refuses (false) a path longer than a load command holds.
    bool Load(const char* path, u32 flags);
    void LoadStream(CKStream* stream, bool mipmaps, u32 flags);
    void ReloadStream(CKStream* stream);
    bool CreateEmpty(u32 width, u32 height, u32 format);
    bool CreateEmpty3D(u32 width, u32 height, u32 depth, u32 format);
    bool CreateRenderTarget(u32 width, u32 height, u32 format, bool flagA, bool flagB);

private:
    bool IsDirectDeviceCall() const;
    // Size and format of a creation; the cube-map flag is cleared.
    void SetShape(u32 width, u32 height, u32 depth, u32 format, bool renderTarget);

    u32 m_Width = 0;
    u32 m_Height = 0;
    u32 m_Depth = 1;
    u32 m_MipCount = 0;
    u32 m_AlphaMode = 0;
    u32 m_Format = eFormatUnknown;
    u8 m_RenderTarget = 0;
    u8 m_IsCubeMap = 0;
    void* m_LockedPtr = nullptr;
    u8 m_Locked = 0;
    u32 m_RowPitch = 0;
    u32 m_SlicePitch = 0;
    u32 m_LockMode = eLockNone;
    u32 m_MemorySize = 0;
    CTextureRenderData* m_RenderData = nullptr;
    CTextureDescriptor* m_Owner = nullptr;
};

} // namespace Kavu
