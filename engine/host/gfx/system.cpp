#include "host/gfx/system.h"

#include <SDL.h>

#include <algorithm>

namespace gfx
{

Result System::Open(Ref<System>* out)
{
    if (!out)
        return InvalidCall;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        Log("video start failed: %s", SDL_GetError());
        return Fail;
    }
    Ref<System> s = Ref<System>::Adopt(new System());
    int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n && i < int(kMaxAdapters); ++i)
    {
        Adapter a;
        const char* name = SDL_GetDisplayName(i);
        a.name = name ? name : "display";
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(i, &m) == 0)
            a.desktop = {uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), Format::X8R8G8B8};
        else
            a.desktop = {0, 0, 0, Format::X8R8G8B8};
        int modes = SDL_GetNumDisplayModes(i);
        for (int k = 0; k < modes; ++k)
        {
            if (SDL_GetDisplayMode(i, k, &m) != 0 || m.w <= 0 || m.h <= 0)
                continue;
            int bpp = m.format ? int(SDL_BITSPERPIXEL(m.format)) : 32;
            if (bpp != 24 && bpp != 32)
                continue;
            DisplayMode d{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), Format::X8R8G8B8};
            bool dup =
                std::any_of(a.modes.begin(), a.modes.end(),
                            [&](const DisplayMode& o)
                            { return o.width == d.width && o.height == d.height && o.refreshRate == d.refreshRate; });
            if (!dup)
                a.modes.push_back(d);
        }
        // some drivers (offscreen) list no usable mode: the desktop is one
        if (a.modes.empty() && a.desktop.width && a.desktop.height)
            a.modes.push_back(a.desktop);
        s->adapters_.push_back(std::move(a));
    }
    *out = std::move(s);
    return Ok;
}

System::~System()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Result System::GetAdapterInfo(uint32_t adapter, AdapterInfo* out) const
{
    if (adapter >= adapters_.size() || !out)
        return InvalidCall;
    out->description = adapters_[adapter].name;
    out->vendorId = vendorId_;
    out->deviceId = 0;
    return Ok;
}

Result System::GetDesktopMode(uint32_t adapter, DisplayMode* out) const
{
    if (adapter >= adapters_.size() || !out)
        return InvalidCall;
    *out = adapters_[adapter].desktop;
    return Ok;
}

uint32_t System::ModeCount(uint32_t adapter) const
{
    return adapter < adapters_.size() ? uint32_t(adapters_[adapter].modes.size()) : 0;
}

Result System::GetMode(uint32_t adapter, uint32_t mode, DisplayMode* out) const
{
    if (adapter >= adapters_.size() || !out || mode >= adapters_[adapter].modes.size())
        return InvalidCall;
    *out = adapters_[adapter].modes[mode];
    return Ok;
}

Result System::GetCaps(uint32_t adapter, Caps* out) const
{
    if (adapter >= adapters_.size() || !out)
        return InvalidCall;
    out->vertexShaderMajor = 3;
    out->pixelShaderMajor = 3;
    out->hardwareTransformAndLight = true;
    out->maxAnisotropy = maxAnisotropy_;
    out->maxTextureSize = 8192;
    return Ok;
}

Result System::CheckFormat(uint32_t adapter, uint32_t, Format format) const
{
    if (adapter >= adapters_.size())
        return InvalidCall;
    return format == Format::Unknown ? NotAvailable : Ok;
}

Result System::CheckMultiSample(uint32_t adapter, Format, uint32_t samples) const
{
    if (adapter >= adapters_.size())
        return InvalidCall;
    return (samples <= 2 || samples == 4) ? Ok : NotAvailable;
}

void System::NoteContext(uint32_t vendorId, uint32_t maxAnisotropy)
{
    vendorId_ = vendorId;
    maxAnisotropy_ = maxAnisotropy;
}

} // namespace gfx
