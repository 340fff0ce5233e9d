// The Direct3D 9 textures: the render data that decodes texture files onto
// the host graphics device and creates plain, volume and render-target
// textures, the texture and texture manager subclasses, and the factory
// that makes the render data. The only Kavu files that use the device.
#pragma once

#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace JxHost::Gfx
{
class Device;
class Texture;
class Surface;
} // namespace JxHost::Gfx

namespace Kavu
{
class CDisplay;
}

namespace KavuDx9
{

// The device the textures are made on (render thread); null: none.
void SetTextureDevice(JxHost::Gfx::Device* device);
JxHost::Gfx::Device* GetTextureDevice();

class CTextureRenderData : public Kavu::CTextureRenderData
{
public:
    explicit CTextureRenderData(Kavu::CTexture* texture);
    ~CTextureRenderData() override;

    bool ReloadJxt(CKStream* stream) override;
    bool Upload(const void* pixels, u32 pitch) override;
    bool Upload3D(const void* pixels, u32 rowPitch, u32 slicePitch) override;
    bool CreateEmpty(u32 width, u32 height, u32 format) override;
    bool CreateEmpty3D(u32 width, u32 height, u32 depth, u32 format) override;
    bool CreateRenderTarget(u32 width, u32 height, u32 format, bool flagA, bool screenRelative) override;
    bool LoadDds(CKStream* stream) override;
    bool LoadJxt(CKStream* stream, u32 maxSize) override;
    bool CreateFromImage(const CKImage& image, u32 imageFormat, u32 alphaMode, bool mipmaps) override;
    void OnDeviceLost();
    void OnDeviceReset();

    JxHost::Gfx::Texture* GetDeviceTexture() const { return m_DxTexture; }
    u32 GetDepth() const { return m_Depth; }

private:
    void ReleaseDeviceTexture();
    // Levels 1 and on from level 0's pixels (four bytes each, rows pitch apart).
    bool GenerateMipmaps(const u8* pixels, u32 pitch);

    u32 m_Depth = 1;
    JxHost::Gfx::Texture* m_DxTexture = nullptr;
    JxHost::Gfx::Surface* m_DxSurface = nullptr;
    f32 m_WidthScale = 1.0f;
    f32 m_HeightScale = 1.0f;
    u8 m_ScreenRelative = 0;
};

class CTexture : public Kavu::CTexture
{
public:
    explicit CTexture(Kavu::CTextureDescriptor* owner) : Kavu::CTexture(owner) {}
};

class CTextureManager : public Kavu::CTextureManager
{
public:
    explicit CTextureManager(Kavu::CDisplay* display = nullptr) : m_Display(display) { InitDefaultTexture(); }
    // The display that made the manager (null: made on its own).
    Kavu::CDisplay* GetDisplay() const { return m_Display; }
    Kavu::CTexture* CreateTextureObject(Kavu::CTextureDescriptor* descriptor) override
    {
        return new CTexture(descriptor);
    }

private:
    Kavu::CDisplay* m_Display;
};

// The device format of an engine texture format (Unknown when none).
u32 KavuFormatToDx(u32 format);

} // namespace KavuDx9

// The factory lives with the other render data of the device layer.
#include "kavu/device/kavu_dx9_render_data.h"
