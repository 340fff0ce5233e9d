// Adapters, display modes and capabilities (no GL context needed).
#pragma once

#include <string>
#include <vector>

#include "host/gfx/ref.h"
#include "host/gfx/result.h"
#include "host/gfx/types.h"

namespace JxHost::Gfx
{

struct DisplayMode
{
    u32 m_Width, m_Height, m_RefreshRate;
    Format m_Format;
};

struct AdapterInfo
{
    std::string m_Description;
    u32 m_VendorId;
    u32 m_DeviceId;
};

struct Caps
{
    u32 m_VertexShaderMajor, m_PixelShaderMajor;
    bool m_HardwareTransformAndLight;
    u32 m_MaxAnisotropy;
    u32 m_MaxTextureSize;
};

constexpr u32 kMaxAdapters = 8;

class System : public Object
{
public:
    // Starts SDL's video subsystem; `Fail` when there is no video driver.
    static Result Open(Ref<System>* out);

    u32 AdapterCount() const { return u32(m_Adapters.size()); }
    Result GetAdapterInfo(u32 adapter, AdapterInfo* out) const;
    Result GetDesktopMode(u32 adapter, DisplayMode* out) const;
    // 32-bit modes (SDL modes of 24 and 32 bits, reported as X8R8G8B8).
    u32 ModeCount(u32 adapter) const;
    Result GetMode(u32 adapter, u32 mode, DisplayMode* out) const;
    Result GetCaps(u32 adapter, Caps* out) const;
    // Every format the engine asks about is available, but the withheld one.
    Result CheckFormat(u32 adapter, u32 usage, Format format) const;
    // Process-wide: CheckFormat answers NotAvailable for format (Unknown:
    // none withheld). Lets a program see how the engine does on a device
    // without, say, depth textures.
    static void WithholdFormat(Format format);
    // 0 and 1 (none), 2 and 4 samples.
    Result CheckMultiSample(u32 adapter, Format format, u32 samples) const;

    // Filled in by a device once it has a context (vendor id, anisotropy).
    void NoteContext(u32 vendorId, u32 maxAnisotropy);

private:
    System() = default;
    ~System() override;
    struct Adapter
    {
        std::string m_Name;
        DisplayMode m_Desktop;
        std::vector<DisplayMode> m_Modes;
    };
    std::vector<Adapter> m_Adapters;
    u32 m_VendorId = 0;
    u32 m_MaxAnisotropy = 16;
};

} // namespace JxHost::Gfx
