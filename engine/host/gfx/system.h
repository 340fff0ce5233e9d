// Adapters, display modes and capabilities (no GL context needed).
#pragma once

#include <string>
#include <vector>

#include "host/gfx/ref.h"
#include "host/gfx/result.h"
#include "host/gfx/types.h"

namespace gfx
{

struct DisplayMode
{
    uint32_t width, height, refreshRate;
    Format format;
};

struct AdapterInfo
{
    std::string description;
    uint32_t vendorId;
    uint32_t deviceId;
};

struct Caps
{
    uint32_t vertexShaderMajor, pixelShaderMajor;
    bool hardwareTransformAndLight;
    uint32_t maxAnisotropy;
    uint32_t maxTextureSize;
};

constexpr uint32_t kMaxAdapters = 8;

class System : public Object
{
public:
    // Starts SDL's video subsystem; `Fail` when there is no video driver.
    static Result Open(Ref<System>* out);

    uint32_t AdapterCount() const { return uint32_t(adapters_.size()); }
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
        std::string name;
        DisplayMode desktop;
        std::vector<DisplayMode> modes;
    };
    std::vector<Adapter> adapters_;
    uint32_t vendorId_ = 0;
    uint32_t maxAnisotropy_ = 16;
};

} // namespace gfx
