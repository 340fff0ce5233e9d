/*
 * Asks SDL once for the displays and their modes, then answers adapter queries from the stored
 * lists. Open starts SDL's video subsystem and the destructor stops it, so the two have to stay
 * paired. The vendor id and the anisotropy limit come from NoteContext, and queries made earlier
 * return the members' initial values. The withheld format is shared by all System objects in the
 * process.
 */
#include "host/gfx/system.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>

namespace JxHost::Gfx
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
    // From here the object's destructor balances the SDL start. The failed start above returns
    // before an object exists, so nothing is stopped twice.
    Ref<System> s = Ref<System>::Adopt(new System());
    int n = SDL_GetNumVideoDisplays();
    // SDL reports an error as a negative count. The loop is then skipped and Open still succeeds,
    // with no adapters.
    for (int i = 0; i < n && i < int(kMaxAdapters); ++i)
    {
        Adapter a;
        const char* name = SDL_GetDisplayName(i);
        a.m_Name = name ? name : "display";
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(i, &m) == 0)
            a.m_Desktop = {u32(m.w), u32(m.h), u32(m.refresh_rate), Format::X8R8G8B8};
        else
            a.m_Desktop = {0, 0, 0, Format::X8R8G8B8};
        int modes = SDL_GetNumDisplayModes(i);
        for (int k = 0; k < modes; ++k)
        {
            if (SDL_GetDisplayMode(i, k, &m) != 0 || m.w <= 0 || m.h <= 0)
                continue;
            // SDL counts 24 bits for a 32-bit format with an unused byte, so both depths pass; a
            // mode without a format counts as 32.
            int bpp = m.format ? int(SDL_BITSPERPIXEL(m.format)) : 32;
            if (bpp != 24 && bpp != 32)
                continue;
            DisplayMode d{u32(m.w), u32(m.h), u32(m.refresh_rate), Format::X8R8G8B8};
            // Modes that differ just in pixel format would look the same here, as all are stored
            // as X8R8G8B8. A 1920 by 1080 mode at 60 Hz offered in two formats is listed once.
            bool dup = std::any_of(a.m_Modes.begin(), a.m_Modes.end(),
                                   [&](const DisplayMode& o) {
                                       return o.m_Width == d.m_Width && o.m_Height == d.m_Height &&
                                              o.m_RefreshRate == d.m_RefreshRate;
                                   });
            if (!dup)
                a.m_Modes.push_back(d);
        }
        // some drivers (offscreen) list no usable mode: the desktop is one
        if (a.m_Modes.empty() && a.m_Desktop.m_Width && a.m_Desktop.m_Height)
            a.m_Modes.push_back(a.m_Desktop);
        s->m_Adapters.push_back(std::move(a));
    }
    *out = std::move(s);
    return Ok;
}

System::~System()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Result System::GetAdapterInfo(u32 adapter, AdapterInfo* out) const
{
    if (adapter >= m_Adapters.size() || !out)
        return InvalidCall;
    out->m_Description = m_Adapters[adapter].m_Name;
    out->m_VendorId = m_VendorId;
    out->m_DeviceId = 0;
    return Ok;
}

Result System::GetDesktopMode(u32 adapter, DisplayMode* out) const
{
    if (adapter >= m_Adapters.size() || !out)
        return InvalidCall;
    *out = m_Adapters[adapter].m_Desktop;
    return Ok;
}

// An unknown adapter has 0 modes instead of an error, so a loop over GetMode simply does not run.
u32 System::ModeCount(u32 adapter) const
{
    return adapter < m_Adapters.size() ? u32(m_Adapters[adapter].m_Modes.size()) : 0;
}

Result System::GetMode(u32 adapter, u32 mode, DisplayMode* out) const
{
    if (adapter >= m_Adapters.size() || !out || mode >= m_Adapters[adapter].m_Modes.size())
        return InvalidCall;
    *out = m_Adapters[adapter].m_Modes[mode];
    return Ok;
}

// The adapter number is checked but does not change the answer. Apart from the anisotropy limit
// the values are constants, not queried from the driver.
Result System::GetCaps(u32 adapter, Caps* out) const
{
    if (adapter >= m_Adapters.size() || !out)
        return InvalidCall;
    out->m_VertexShaderMajor = 3;
    out->m_PixelShaderMajor = 3;
    out->m_HardwareTransformAndLight = true;
    out->m_MaxAnisotropy = m_MaxAnisotropy;
    out->m_MaxTextureSize = 8192;
    return Ok;
}

namespace
{
// Unknown stands for nothing withheld, which works because CheckFormat refuses Unknown anyway.
std::atomic<Format> g_WithheldFormat{Format::Unknown};
} // namespace

void System::WithholdFormat(Format format)
{
    // Relaxed order is enough, since no other data is published along with this value.
    g_WithheldFormat.store(format, std::memory_order_relaxed);
}

Result System::CheckFormat(u32 adapter, u32, Format format) const
{
    if (adapter >= m_Adapters.size())
        return InvalidCall;
    if (format == Format::Unknown || format == g_WithheldFormat.load(std::memory_order_relaxed))
        return NotAvailable;
    return Ok;
}

// Accepts 0, 1, 2 and 4 samples; 3 or 8, for example, gives NotAvailable. The format plays no
// part.
Result System::CheckMultiSample(u32 adapter, Format, u32 samples) const
{
    if (adapter >= m_Adapters.size())
        return InvalidCall;
    return (samples <= 2 || samples == 4) ? Ok : NotAvailable;
}

// Stored once for the whole object, so the values are reported for each adapter alike.
void System::NoteContext(u32 vendorId, u32 maxAnisotropy)
{
    m_VendorId = vendorId;
    m_MaxAnisotropy = maxAnisotropy;
}

} // namespace JxHost::Gfx
