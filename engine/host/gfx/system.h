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
    uint32_t m_Width, m_Height, m_RefreshRate;
    Format m_Format;
};

struct AdapterInfo
{
    std::string m_Description;
    uint32_t m_VendorId;
    uint32_t m_DeviceId;
};

struct Caps
{
    uint32_t m_VertexShaderMajor, m_PixelShaderMajor;
    bool m_HardwareTransformAndLight;
    uint32_t m_MaxAnisotropy;
    uint32_t m_MaxTextureSize;
};

constexpr uint32_t kMaxAdapters = 8;

class System : public Object
{
public:
    // Starts SDL's video subsystem; `Fail` when there is no video driver.
    static Result Open(Ref<System>* out);

    uint32_t AdapterCount() const { return uint32_t(m_Adapters.size()); }
    Result GetAdapterInfo(uint32_t adapter, AdapterInfo* out) const;
    Result GetDesktopMode(uint32_t adapter, DisplayMode* out) const;
    // 32-bit modes (SDL modes of 24 and 32 bits, reported as X8R8G8B8).
    uint32_t ModeCount(uint32_t adapter) const;
    Result GetMode(uint32_t adapter, uint32_t mode, DisplayMode* out) const;
    Result GetCaps(uint32_t adapter, Caps* out) const;
    // Every format the engine asks about is available.
    Result CheckFormat(uint32_t adapter, uint32_t usage, Format format) const;
    // 0 and 1 (none), 2 and 4 samples.
    Result CheckMultiSample(uint32_t adapter, Format format, uint32_t samples) const;

    // Filled in by a device once it has a context (vendor id, anisotropy).
    void NoteContext(uint32_t vendorId, uint32_t maxAnisotropy);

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
    uint32_t m_VendorId = 0;
    uint32_t m_MaxAnisotropy = 16;
};

} // namespace JxHost::Gfx
