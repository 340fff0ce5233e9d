// The only file of the launcher that talks to the graphics layer.
#include "stargle/stargle_display_modes.h"

#include "host/gfx/system.h"

namespace Stargle
{
namespace Gfx = ::JxHost::Gfx;

u32 BitsPerPixelOfFormat(u32 format)
{
    switch (Gfx::Format(format))
    {
    case Gfx::Format::X8R8G8B8:
    case Gfx::Format::A8R8G8B8:
        return 32;
    // Zero makes IsListed drop the mode, which asks for exactly 32.
    default:
        return 0;
    }
}

bool EnumerateVideoModes(std::vector<SVideoMode>& modes)
{
    modes.clear();
    Gfx::Ref<Gfx::System> system;
    if (Gfx::System::Open(&system) != Gfx::Ok || system->AdapterCount() == 0)
        return false;
    Gfx::DisplayMode desktop{};
    // After a failed query the size is 0 x 0, which no mode kept below can match, so none gets the
    // desktop flag.
    if (system->GetDesktopMode(0, &desktop) != Gfx::Ok)
        desktop = {};
    for (u32 i = 0; i < system->ModeCount(0); ++i)
    {
        Gfx::DisplayMode m{};
        if (system->GetMode(0, i, &m) != Gfx::Ok || m.m_Width < 640 || m.m_Height < 480)
            continue;
        // The first mode of a size wins, so its format alone decides the bits per pixel of that
        // entry.
        bool seen = false;
        for (const SVideoMode& known : modes)
            seen = seen || (known.m_Width == m.m_Width && known.m_Height == m.m_Height);
        if (seen)
            continue;
        SVideoMode mode;
        mode.m_Width = m.m_Width;
        mode.m_Height = m.m_Height;
        mode.m_BitsPerPixel = BitsPerPixelOfFormat(u32(m.m_Format));
        mode.m_Desktop = m.m_Width == desktop.m_Width && m.m_Height == desktop.m_Height;
        modes.push_back(mode);
    }
    // True can still come with an empty list, when no mode reaches 640 x 480.
    return true;
}

} // namespace Stargle
