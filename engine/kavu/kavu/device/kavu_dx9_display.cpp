/*
 * Lists the adapters' video modes, picks one, opens a window, creates the device and brings it
 * back after a loss or a mode change. The choice travels from m_Modes to m_CurrentMode and on to
 * m_Present, which is what the device is created and reset with. Work that needs the graphics
 * context is wrapped in render commands. Many of these hold bare pointers to the caller's data or
 * results, so such a submit is followed by SyncGPU before the data goes away or the result is
 * read. m_DeviceReady tells whether the device can be used, and Update calls Reset while it is
 * false.
 */
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/device/kavu_dx9_display_private.h"

#include "host/win/host_events.h"
#include "host/win/host_runtime.h"
#include "host/win/host_window.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/renderer/kavu_renderer_services.h"
#include "kavu/resource/kavu_config_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace KavuDx9
{
namespace Gfx = JxHost::Gfx;
namespace Win = JxHost::Win;

namespace
{
// Smaller modes are kept out when the list is built and again when it is handed out.
constexpr u32 MIN_MODE_WIDTH = 640;
constexpr u32 MIN_MODE_HEIGHT = 480;
// Format checks for textures that are sampled with filtering.
constexpr u32 USAGE_QUERY_FILTER = 0x20000;

// Cuts text that is too long, always terminates it for a size above 0, and turns null into an
// empty string.
void CopyText(char* out, u32 size, const char* text)
{
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// The refresh rate is not compared, so two modes that differ only in rate count as the same one.
bool SameMode(const CVideoMode& a, u32 adapter, u32 width, u32 height, u32 format)
{
    return a.m_Adapter == adapter && a.m_FullScreen != 0 && a.m_Width == width && a.m_Height == height &&
           a.m_Format == format;
}

// True when b must come before a.
bool ComesFirst(const CVideoMode& b, const CVideoMode& a)
{
    // Orders by adapter, device type, windowed before full screen, width and then height. Equal
    // modes give false both ways round, so the sort leaves them in place.
    if (b.m_Adapter != a.m_Adapter)
    {
        return b.m_Adapter < a.m_Adapter;
    }
    if (b.m_DeviceType != a.m_DeviceType)
    {
        return b.m_DeviceType < a.m_DeviceType;
    }
    if (b.m_FullScreen != a.m_FullScreen)
    {
        return b.m_FullScreen < a.m_FullScreen;
    }
    if (b.m_Width != a.m_Width)
    {
        return b.m_Width < a.m_Width;
    }
    return b.m_Height < a.m_Height;
}

// Holds the caller's element array and output by pointer, so both must outlive the command.
// Without a device the output is left as it was.
class CDisplayRenderCreateVertexDeclaration final : public Kavu::CRenderCommand
{
public:
    CDisplayRenderCreateVertexDeclaration(const Gfx::VertexElement* elements, u32 count,
                                          Gfx::Ref<Gfx::VertexLayout>* out)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_RESOURCE), m_Elements(elements), m_Count(count), m_Out(out)
    {
    }
    void Execute() override
    {
        Gfx::Device* device = Ri()->GetDevice();
        if (device != nullptr)
        {
            device->CreateVertexLayout(m_Elements, m_Count, m_Out);
        }
    }
    const char* GetName() const override { return "CDisplayRenderCreateVertexDeclaration"; }
    // The cast relies on the global render interface being the one of this namespace; the other
    // commands here reach it through this function too.
    static CRenderInterface* Ri() { return static_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance()); }

private:
    const Gfx::VertexElement* m_Elements;
    u32 m_Count;
    Gfx::Ref<Gfx::VertexLayout>* m_Out;
};

// Null data is no error: the buffer then stays unfilled and the answer is whether there is one at
// all. The length is in bytes and must not exceed the buffer's.
template <class TBuffer> bool FillBuffer(TBuffer* buffer, u32 length, const void* data)
{
    if (buffer == nullptr || data == nullptr)
    {
        return buffer != nullptr;
    }
    void* bits = nullptr;
    if (buffer->Lock(0, length, &bits) != Gfx::Ok || bits == nullptr)
    {
        return false;
    }
    std::memcpy(bits, data, length);
    buffer->Unlock();
    return true;
}

class CDisplayRenderCreateVertexBuffer final : public Kavu::CRenderCommand
{
public:
    CDisplayRenderCreateVertexBuffer(u32 length, Gfx::Ref<Gfx::VertexBuffer>* out, const void* data)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_RESOURCE), m_Length(length), m_Out(out), m_Data(data)
    {
    }
    void Execute() override
    {
        Gfx::Device* device = CDisplayRenderCreateVertexDeclaration::Ri()->GetDevice();
        // The tests run in order and stop at the first failure. A buffer that was made but could
        // not be filled is dropped as well, so the caller only has to check for null.
        if (device == nullptr || device->CreateVertexBuffer(m_Length, 0, m_Out) != Gfx::Ok ||
            !FillBuffer(m_Out->Get(), m_Length, m_Data))
        {
            *m_Out = nullptr;
        }
    }
    const char* GetName() const override { return "CDisplayRenderCreateVertexBuffer"; }

private:
    u32 m_Length;
    Gfx::Ref<Gfx::VertexBuffer>* m_Out;
    const void* m_Data;
};

// The length is in bytes and the indices are 16 bits wide, so 300 bytes hold 150 indices. As with
// vertex buffers, any failure leaves null in the output.
class CDisplayRenderCreateIndexBuffer final : public Kavu::CRenderCommand
{
public:
    CDisplayRenderCreateIndexBuffer(u32 length, Gfx::Ref<Gfx::IndexBuffer>* out, const void* data)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_RESOURCE), m_Length(length), m_Out(out), m_Data(data)
    {
    }
    void Execute() override
    {
        Gfx::Device* device = CDisplayRenderCreateVertexDeclaration::Ri()->GetDevice();
        if (device == nullptr || device->CreateIndexBuffer(m_Length, 0, Gfx::Format::Index16, m_Out) != Gfx::Ok ||
            !FillBuffer(m_Out->Get(), m_Length, m_Data))
        {
            *m_Out = nullptr;
        }
    }
    const char* GetName() const override { return "CDisplayRenderCreateIndexBuffer"; }

private:
    u32 m_Length;
    Gfx::Ref<Gfx::IndexBuffer>* m_Out;
    const void* m_Data;
};

class CDisplayRenderOnLostAll final : public Kavu::CRenderCommand
{
public:
    explicit CDisplayRenderOnLostAll(Kavu::CLightManager* lights)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Lights(lights)
    {
    }
    void Execute() override
    {
        // The render interface hears of the loss before the light manager does; the reset command
        // keeps the same order.
        CDisplayRenderCreateVertexDeclaration::Ri()->OnLostDevice();
        if (m_Lights != nullptr)
        {
            Kavu::GetDisplayServices()->OnLightManagerLost(m_Lights);
        }
    }
    const char* GetName() const override { return "CDisplayRenderOnLostAll"; }

private:
    Kavu::CLightManager* m_Lights;
};

// The GL context lives on the render thread, so the device resets there.
class CDisplayRenderResetDevice final : public Kavu::CRenderCommand
{
public:
    // The parameters are copied into the command, but the result is written through a pointer, so
    // the caller must wait before reading it.
    CDisplayRenderResetDevice(const Gfx::PresentParams& params, bool* result)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Params(params), m_Result(result)
    {
    }
    void Execute() override
    {
        Gfx::Device* device = CDisplayRenderCreateVertexDeclaration::Ri()->GetDevice();
        *m_Result = device != nullptr && device->Reset(m_Params) == Gfx::Ok;
    }
    const char* GetName() const override { return "CDisplayRenderResetDevice"; }

private:
    Gfx::PresentParams m_Params;
    bool* m_Result;
};

// Counterpart of the lost command, submitted only after the device reset has succeeded.
class CDisplayRenderOnResetAll final : public Kavu::CRenderCommand
{
public:
    explicit CDisplayRenderOnResetAll(Kavu::CLightManager* lights)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Lights(lights)
    {
    }
    void Execute() override
    {
        CDisplayRenderCreateVertexDeclaration::Ri()->OnResetDevice();
        if (m_Lights != nullptr)
        {
            Kavu::GetDisplayServices()->OnLightManagerReset(m_Lights);
        }
    }
    const char* GetName() const override { return "CDisplayRenderOnResetAll"; }

private:
    Kavu::CLightManager* m_Lights;
};

// The effect manager's device hook: effects get the device to make their
// shaders on, then the manager loads the program's effects.
class CDisplayRenderInitEffects final : public Kavu::CRenderCommand
{
public:
    CDisplayRenderInitEffects(Kavu::CMaterialEffectManager* manager, std::unique_ptr<Kavu::CEffectGfxDevice>* device,
                              u32 maxAnisotropy)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Manager(manager), m_Device(device),
          m_MaxAnisotropy(maxAnisotropy)
    {
    }
    void Execute() override
    {
        CRenderInterface* ri = CDisplayRenderCreateVertexDeclaration::Ri();
        Gfx::Device* device = ri->GetDevice();
        // Relies on the init command having run first, since that decides whether the render
        // interface is ready. An effect device that already exists is kept, so a second run
        // changes nothing.
        if (device == nullptr || !ri->m_DeviceReady || *m_Device)
        {
            return;
        }
        m_Device->reset(new Kavu::CEffectGfxDevice(device));
        (*m_Device)->SetMaxAnisotropy(m_MaxAnisotropy);
        // The effect device has to be installed before the effects load, because they make their
        // shaders on it.
        Kavu::SetEffectDevice(m_Device->get());
        InitializeEffects(m_Manager);
    }
    const char* GetName() const override { return "CDisplayRenderInitEffects"; }

private:
    Kavu::CMaterialEffectManager* m_Manager;
    std::unique_ptr<Kavu::CEffectGfxDevice>* m_Device;
    u32 m_MaxAnisotropy;
};

// Effects release their shaders, so they go where the context is.
class CDisplayRenderDeleteEffects final : public Kavu::CRenderCommand
{
public:
    CDisplayRenderDeleteEffects(Kavu::CMaterialEffectManager* manager, std::unique_ptr<Kavu::CEffectGfxDevice>* device)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Manager(manager), m_Device(device)
    {
    }
    void Execute() override
    {
        // Undoes the set-up backwards: the effects go while their device still exists, then the
        // global pointer is cleared, then the device is freed.
        DeleteEffectManager(m_Manager);
        // Clears the global pointer only when it is this display's device, so one installed by
        // somebody else stays.
        if (*m_Device && Kavu::GetEffectDevice() == m_Device->get())
        {
            Kavu::SetEffectDevice(nullptr);
        }
        m_Device->reset();
    }
    const char* GetName() const override { return "CDisplayRenderDeleteEffects"; }

private:
    Kavu::CMaterialEffectManager* m_Manager;
    std::unique_ptr<Kavu::CEffectGfxDevice>* m_Device;
};

class CDisplayRenderCommandSetMultiSampleActiveMode final : public Kavu::CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetMultiSampleActiveMode(u32 mode)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DELETE), m_Mode(mode)
    {
    }
    void Execute() override { CDisplayRenderCreateVertexDeclaration::Ri()->SetActiveMultiSampleMode(m_Mode); }
    const char* GetName() const override { return "CDisplayRenderCommandSetMultiSampleActiveMode"; }

private:
    u32 m_Mode;
};

// Collects the pump's verdict; input listens elsewhere.
class CQuitListener final : public Win::EventListener
{
};
} // namespace

// ---- modes ---------------------------------------------------------------------

CVideoMode::CVideoMode()
    : m_Caps(CAPS_NONE), m_Description{}, m_LongDescription{}, m_Width(0), m_Height(0), m_BitsPerPixel(0),
      m_FullScreen(0), m_Desktop(0), m_Adapter(0), m_DeviceType(0), m_BehaviourFlags(0), m_Format(0),
      m_DepthStencilFormat(0), m_MaxDepthBits(0), m_RefreshRate(0)
{
}

// Starts from the defaults because the assignment does not set every field: the refresh rate of a
// new copy is 0.
CVideoMode::CVideoMode(const CVideoMode& other) : CVideoMode()
{
    *this = other;
}

// Copies everything but m_RefreshRate, which keeps the target's own value. Code that needs the
// rate in the copy has to set it afterwards, as EnumerateVideoModes and SortVideoModes do.
CVideoMode& CVideoMode::operator=(const CVideoMode& other)
{
    if (this == &other)
    {
        return *this;
    }
    std::memcpy(m_Description, other.m_Description, sizeof(m_Description));
    std::memcpy(m_LongDescription, other.m_LongDescription, sizeof(m_LongDescription));
    m_Caps = other.m_Caps;
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_BitsPerPixel = other.m_BitsPerPixel;
    m_FullScreen = other.m_FullScreen;
    m_Adapter = other.m_Adapter;
    m_Format = other.m_Format;
    m_DeviceType = other.m_DeviceType;
    m_BehaviourFlags = other.m_BehaviourFlags;
    m_DepthStencilFormat = other.m_DepthStencilFormat;
    m_MaxDepthBits = other.m_MaxDepthBits;
    m_Desktop = other.m_Desktop;
    return *this;
}

// For a depth format the stencil bits are left out: code 75 gives 24 here and 8 from
// StencilBitsOfFormat, code 73 gives 15 and 1. An unknown code gives 0.
u32 BitsPerPixelOfFormat(u32 format)
{
    switch (format)
    {
    case 21:
    case 22:
    case 71:
        return 32;
    case 23:
    case 70:
    case 80:
        return 16;
    case 24:
    case 73:
        return 15;
    case 75:
    case 77:
    case 79:
        return 24;
    default:
        return 0;
    }
}

// Zero stands both for a format without stencil and for an unknown code.
u32 StencilBitsOfFormat(u32 format)
{
    switch (format)
    {
    case 73:
        return 1;
    case 75:
        return 8;
    case 79:
        return 4;
    default:
        return 0;
    }
}

// Both shader stages must reach a level for it to count. Vertex 3 with pixel 2 is shader model 2,
// and vertex 3 with pixel 1 is none.
u32 ShaderModelCaps(const Gfx::Caps& caps)
{
    if (caps.m_VertexShaderMajor >= 3 && caps.m_PixelShaderMajor >= 3)
    {
        return CAPS_SHADER_MODEL_3;
    }
    if (caps.m_VertexShaderMajor < 2 || caps.m_PixelShaderMajor < 2)
    {
        return CAPS_NONE;
    }
    return CAPS_SHADER_MODEL_2;
}

// Takes one bit, not a mask: 4 means 8 samples, while a combination such as 3 gives 0, as does no
// bit at all.
u32 SamplesOfMaskBit(u32 bit)
{
    switch (bit)
    {
    case 1:
        return 2;
    case 2:
        return 4;
    case 4:
        return 8;
    case 8:
        return 16;
    default:
        return 0;
    }
}

// The inverse of SamplesOfMaskBit. Another sample count gives 0, which adds nothing when it is
// or-ed into a mask.
u32 MaskBitOfSamples(u32 samples)
{
    switch (samples)
    {
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 4;
    case 16:
        return 8;
    default:
        return 0;
    }
}

// Finds the highest of the four sample bits that is set. Mask 5 (bits 1 and 4) gives 4, which
// stands for 8 samples; an empty mask gives 0.
u32 BestMaskBit(u32 mask)
{
    for (u32 bit = 8; bit != 0; bit >>= 1)
    {
        if ((mask & bit) != 0)
        {
            return bit;
        }
    }
    return 0;
}

// Appends to the list without clearing it, then sorts the whole. The position in adapters becomes
// the mode's adapter number, so skipped adapters still use up their index.
void EnumerateVideoModes(const std::vector<SAdapterModes>& adapters, std::vector<CVideoMode>* modes)
{
    const u32 count = std::min<u32>(u32(adapters.size()), CDisplay::MAX_ADAPTERS);
    for (u32 i = 0; i < count; ++i)
    {
        const SAdapterModes& adapter = adapters[i];
        const u32 caps = ShaderModelCaps(adapter.m_Caps);
        // An adapter without hardware transform and lighting, or below shader model 2, adds no
        // modes.
        if (!adapter.m_Caps.m_HardwareTransformAndLight || caps == CAPS_NONE)
        {
            continue;
        }
        for (const Gfx::DisplayMode& m : adapter.m_Modes)
        {
            // The break only ends this adapter; the following ones run into the same limit at
            // their first mode.
            if (modes->size() >= MAX_VIDEO_MODES)
            {
                break;
            }
            if (m.m_Width < MIN_MODE_WIDTH || m.m_Height < MIN_MODE_HEIGHT)
            {
                continue;
            }
            // Every mode is stored with the one format X8R8G8B8, so the check uses that and not
            // the reported format. If 1920x1080 is reported at 60 and then at 75 Hz, only the
            // first is listed.
            const bool listed = std::any_of(modes->begin(), modes->end(),
                                            [&](const CVideoMode& v)
                                            { return SameMode(v, i, m.m_Width, m.m_Height, FORMAT_X8R8G8B8); });
            if (listed)
            {
                continue;
            }
            CVideoMode mode;
            mode.m_Caps = caps;
            mode.m_Width = m.m_Width;
            mode.m_Height = m.m_Height;
            mode.m_BitsPerPixel = BitsPerPixelOfFormat(FORMAT_X8R8G8B8);
            mode.m_FullScreen = 1;
            // Compares the format the adapter reported, not the one stored for the mode.
            mode.m_Desktop = m.m_Width == adapter.m_Desktop.m_Width && m.m_Height == adapter.m_Desktop.m_Height &&
                             m.m_Format == adapter.m_Desktop.m_Format;
            mode.m_Adapter = i;
            mode.m_DeviceType = DEVICE_TYPE_HAL;
            mode.m_BehaviourFlags = BEHAVIOUR_HARDWARE_VERTEX_PROCESSING;
            mode.m_Format = FORMAT_X8R8G8B8;
            mode.m_DepthStencilFormat = FORMAT_D24S8;
            mode.m_MaxDepthBits = 24;
            mode.m_RefreshRate = m.m_RefreshRate;
            // The adapter's name is limited to 200 characters, so a long one does not crowd out
            // the size that follows.
            std::snprintf(mode.m_Description, sizeof(mode.m_Description), "%.200s [TnL HAL] - %ix%ix%i",
                          adapter.m_Description.c_str(), int(mode.m_Width), int(mode.m_Height),
                          int(mode.m_BitsPerPixel));
            std::snprintf(mode.m_LongDescription, sizeof(mode.m_LongDescription),
                          "%.200s - %s - depth=%i (max %i) - stencil=%i", mode.m_Description, "HAL",
                          int(BitsPerPixelOfFormat(FORMAT_D24S8)), 24, int(StencilBitsOfFormat(FORMAT_D24S8)));
            modes->push_back(mode);
            // push_back stores a copy, and a copy does not take the refresh rate along, so it is
            // set again on the stored mode.
            modes->back().m_RefreshRate = m.m_RefreshRate;
        }
    }
    SortVideoModes(modes);
}

void SortVideoModes(std::vector<CVideoMode>* modes)
{
    std::vector<CVideoMode>& list = *modes;
    // An exchange sort: after each pass of i, the mode that comes first among those left stands at
    // i.
    for (size_t i = 0; i < list.size(); ++i)
    {
        for (size_t k = i + 1; k < list.size(); ++k)
        {
            if (ComesFirst(list[k], list[i]))
            {
                // The copy leaves the refresh rate: the sort keeps it with its mode.
                const u32 rate = list[i].m_RefreshRate;
                // The swap leaves both rates where they were, so they are exchanged by hand. With
                // 60 at i and 75 at k, they are still 60 and 75 after the swap and 75 and 60 after
                // the two lines below.
                std::swap(list[i], list[k]);
                list[i].m_RefreshRate = list[k].m_RefreshRate;
                list[k].m_RefreshRate = rate;
            }
        }
    }
}

// With vsync on, only a full-screen display uses the swap interval. 2, 3 and 4 become the bits 2,
// 4 and 8, 0 and 1 become the default code 0, and anything higher falls back to 1.
u32 PresentIntervalCode(bool vsync, bool windowed, u32 swapInterval)
{
    if (!vsync)
    {
        return PRESENT_INTERVAL_IMMEDIATE;
    }
    if (windowed)
    {
        return 0;
    }
    switch (swapInterval)
    {
    case 0:
    case 1:
        return 0;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 1;
    }
}

// Code 0 and any code not listed mean the default interval.
Gfx::PresentInterval PresentIntervalOfCode(u32 code)
{
    switch (code)
    {
    case PRESENT_INTERVAL_IMMEDIATE:
        return Gfx::PresentInterval::Immediate;
    case 1:
        return Gfx::PresentInterval::One;
    case 2:
        return Gfx::PresentInterval::Two;
    case 4:
        return Gfx::PresentInterval::Three;
    case 8:
        return Gfx::PresentInterval::Four;
    default:
        return Gfx::PresentInterval::Default;
    }
}

// ---- construction ------------------------------------------------------------------

SDisplayOwned::SDisplayOwned()
    : m_TextureManager(nullptr), m_HardwareBuffers(nullptr), m_OwnWindow(nullptr),
      m_InstalledSceneServices(Kavu::CRendererDisplayServices::InstallIfDefault())
{
}

SDisplayOwned::~SDisplayOwned()
{
    // The scene services are only taken out by the object that put them in, as recorded by the
    // constructor.
    if (m_InstalledSceneServices)
    {
        Kavu::CRendererDisplayServices::Uninstall();
    }
    delete m_HardwareBuffers;
    delete m_TextureManager;
    // The window is hidden and not destroyed, since it is the one object of the process that the
    // next display opens again. An adopted window is never m_OwnWindow, so it is left alone.
    if (m_OwnWindow != nullptr)
    {
        m_OwnWindow->Hide();
    }
}

// Delegates with an empty adapter list first, because ReadSystemAdapters reports errors through
// m_Ri, which Construct makes. If no system opens, the mode list stays empty.
CDisplay::CDisplay() : CDisplay(std::vector<SAdapterModes>{})
{
    std::vector<SAdapterModes> adapters;
    ReadSystemAdapters(&adapters);
    FillModeList(adapters);
    if (!m_Modes.empty())
    {
        CheckCapabilities(m_Modes.front());
    }
    // Closed only after CheckCapabilities, which asks it about formats; Create opens the system
    // anew.
    m_System = nullptr;
}

CDisplay::CDisplay(const std::vector<SAdapterModes>& adapters)
    : m_Present{}, m_LastPresent{}, m_DeviceReady(false), m_HardwareSupported(true), m_NbAdapters(0), m_AdapterNames{},
      m_Window(nullptr), m_ExternalWindow(false), m_SavedWindowStyle(Win::WindowStyle::Framed),
      m_QuitRequested(false), m_Caption{}, m_DefaultWidth(1280), m_DefaultHeight(720), m_DesktopWidth(0),
      m_DesktopHeight(0), m_StencilBits(0), m_DepthBits(0), m_MaxAnisotropy(1), m_FloatFullFormat(FORMAT_R32F),
      m_FloatHalfFormat(FORMAT_R16F), m_IntZFormat(FORMAT_INTZ), m_NullFormat(FORMAT_NULL), m_FloatDepthTexture(false),
      m_MultiSampleMask(0), m_MultiSampleQuality(0), m_MultiSampleMode(0), m_Vendor(0), m_Ri(nullptr),
      m_EffectManager(nullptr)
{
    // Must come before the list is filled: it reserves the room the modes are stored in.
    Construct();
    FillModeList(adapters);
}

void CDisplay::Construct()
{
    // Room for the full list up front. Growing the vector later would copy the modes, and a copied
    // mode loses its refresh rate; EnumerateVideoModes never goes beyond this size.
    m_Modes.reserve(MAX_VIDEO_MODES);
    // The factory, the texture manager and the buffer manager are only made when no instance
    // exists yet, so a display can run on ones set up beforehand.
    if (Kavu::CRenderDataFactory::GetInstance() == nullptr)
    {
        new CRenderDataFactory();
        m_OwnsRenderDataFactory = true;
    }
    if (Kavu::CTextureManager::GetInstance() == nullptr)
    {
        m_TextureManager = new CTextureManager(this);
    }
    if (Kavu::CHardwareBufferManager::GetInstance() == nullptr)
    {
        m_HardwareBuffers = new CHardwareBufferManager(this, Kavu::GetEnginePoolSizes().m_HardwareBuffers);
    }
    Kavu::CDisplayServices* services = Kavu::GetDisplayServices();
    m_MaterialManager = services->CreateMaterialManager();
    m_EffectManager = CreateEffectManager();
    m_LightManager = services->CreateLightManager();
    m_Ri = new CRenderInterface();
    m_OwnsRenderInterface = true;
    // The texture manager is made before the render interface, so the two are joined here. This
    // also reaches a manager that existed before this display.
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->ConnectRenderInterface(m_Ri);
    }
    CopyText(m_Caption, sizeof(m_Caption), "KAVU DX9");
}

CDisplay::~CDisplay()
{
    // Waits for commands still queued, which may use what is torn down below.
    SyncGPU();
    if (m_EffectManager != nullptr || m_EffectDevice)
    {
        Kavu::SubmitRenderCommand<CDisplayRenderDeleteEffects>(m_EffectManager, &m_EffectDevice);
        m_EffectManager = nullptr;
        // The delete command works on m_EffectDevice through a pointer and releases shaders, so it
        // must have finished before the device is dropped.
        SyncGPU();
    }
    m_Device = nullptr;
    m_System = nullptr;
    std::vector<CVideoMode>().swap(m_Modes);
}

// Leaves the system open for the caller's capability check. When it cannot be opened, the error is
// reported and no adapter is added.
void CDisplay::ReadSystemAdapters(std::vector<SAdapterModes>* adapters)
{
    if (Gfx::System::Open(&m_System) != Gfx::Ok)
    {
        m_Ri->CheckError("kavu_dx9_display", __LINE__, s32(Gfx::Fail), "Direct3DCreate9()");
        return;
    }
    const u32 count = std::min<u32>(m_System->AdapterCount(), MAX_ADAPTERS);
    for (u32 i = 0; i < count; ++i)
    {
        SAdapterModes adapter;
        Gfx::AdapterInfo info{};
        m_System->GetAdapterInfo(i, &info);
        adapter.m_Description = info.m_Description;
        m_System->GetDesktopMode(i, &adapter.m_Desktop);
        m_Ri->CheckError("kavu_dx9_display", __LINE__, s32(m_System->GetCaps(i, &adapter.m_Caps)), "GetDeviceCaps()");
        const u32 modes = m_System->ModeCount(i);
        for (u32 m = 0; m < modes; ++m)
        {
            Gfx::DisplayMode mode{};
            // A mode that cannot be read is left out without failing its adapter.
            if (m_System->GetMode(i, m, &mode) == Gfx::Ok)
            {
                adapter.m_Modes.push_back(mode);
            }
        }
        adapters->push_back(std::move(adapter));
    }
}

void CDisplay::FillModeList(const std::vector<SAdapterModes>& adapters)
{
    // An empty list changes nothing, which lets the default constructor delegate with one and fill
    // in the real adapters later.
    if (adapters.empty())
    {
        return;
    }
    // Kept whole, because CheckCapabilities looks up the capabilities by the mode's adapter
    // number.
    m_Adapters = adapters;
    m_NbAdapters = std::min<u32>(u32(adapters.size()), MAX_ADAPTERS);
    for (u32 i = 0; i < m_NbAdapters; ++i)
    {
        CopyText(m_AdapterNames[i], ADAPTER_NAME_SIZE, adapters[i].m_Description.c_str());
    }
    m_Modes.clear();
    EnumerateVideoModes(adapters, &m_Modes);
}

// ---- modes ---------------------------------------------------------------------------

void CDisplay::GetVideoModes(std::vector<CVideoMode>* out, s32 adapter) const
{
    // A negative adapter asks for the modes of all adapters.
    out->clear();
    for (const CVideoMode& mode : m_Modes)
    {
        if ((adapter < 0 || mode.m_Adapter == u32(adapter)) && mode.m_Width >= MIN_MODE_WIDTH &&
            mode.m_Height >= MIN_MODE_HEIGHT)
        {
            out->push_back(mode);
        }
    }
}

// The list is sorted by adapter first, so with several desktops the lowest adapter's is found. The
// pointer goes into m_Modes and is valid until that list is filled again.
const CVideoMode* CDisplay::GetDesktopVideoMode() const
{
    for (const CVideoMode& mode : m_Modes)
    {
        if (mode.m_Desktop != 0)
        {
            return &mode;
        }
    }
    return nullptr;
}

// Considers shader model 3 modes only. In full screen a zero width or height matches any, and the
// first match in sorted order wins. When it answers false, m_CurrentMode is untouched.
bool CDisplay::SelectVideoMode(u32 width, u32 height, bool fullScreen)
{
    for (const CVideoMode& mode : m_Modes)
    {
        if (mode.m_Caps != CAPS_SHADER_MODEL_3)
        {
            continue;
        }
        if (!fullScreen)
        {
            if (width == 0 || height == 0)
            {
                return false;
            }
            // A windowed size need not be in the list: the first suitable mode only lends its
            // adapter and formats, and the size is replaced.
            m_CurrentMode = mode;
            m_CurrentMode.m_FullScreen = 0;
            m_CurrentMode.m_Width = width;
            m_CurrentMode.m_Height = height;
            return true;
        }
        if (mode.m_FullScreen != 0 && (width == 0 || mode.m_Width == width) && (height == 0 || mode.m_Height == height))
        {
            m_CurrentMode = mode;
            return true;
        }
    }
    return false;
}

// Used by ChooseStartMode when no mode was selected; a zero in either value asks for 640x480 in a
// window.
void CDisplay::SetDefaultSize(u32 width, u32 height)
{
    m_DefaultWidth = width;
    m_DefaultHeight = height;
}

// With an outside window the display neither opens one of its own nor pumps its messages. Passing
// null undoes this, so OpenWindow makes a window again.
void CDisplay::AdoptWindow(Win::Window* window)
{
    m_Window = window;
    m_ExternalWindow = window != nullptr;
    if (window != nullptr)
    {
        // Kept for RestoreWindowStyle, since PlaceWindow and SetWindowClientSize change the style.
        m_SavedWindowStyle = window->GetStyle();
    }
}

void CDisplay::RestoreWindowStyle()
{
    if (m_Window != nullptr)
    {
        m_Window->SetStyle(m_SavedWindowStyle);
    }
}

// Changes the window alone; the back buffer size in m_Present stays as it is.
void CDisplay::SetWindowClientSize(u32 width, u32 height)
{
    if (m_Window == nullptr)
    {
        return;
    }
    m_Window->SetStyle(Win::WindowStyle::Framed);
    m_Window->SetClientSize(int(width), int(height));
}

bool CDisplay::CheckDepthStencilFormat(u32 adapter) const
{
    // Opens a system of its own because the member is closed outside construction and Create.
    Gfx::Ref<Gfx::System> system;
    if (Gfx::System::Open(&system) != Gfx::Ok)
    {
        return false;
    }
    return system->CheckFormat(adapter, Gfx::UsageDepthStencil, Gfx::Format::D24S8) == Gfx::Ok;
}

// The text is kept even without a window, as OpenWindow uses it for the title.
void CDisplay::SetCaption(const char* text)
{
    CopyText(m_Caption, sizeof(m_Caption), text);
    if (m_Window != nullptr)
        m_Window->SetTitle(m_Caption);
}

// ---- slots ---------------------------------------------------------------------------

bool CDisplay::HasFocus()
{
    return m_Window != nullptr && m_Window->HasKeyboardFocus();
}

bool CDisplay::IsWideScreen()
{
    const u32 h = m_Ri->GetBackBufferHeight();
    // The limit lies just above 4:3, so rounding does not make 1024x768 wide. 1280x720 (1.78) is
    // wide, 1280x1024 (1.25) is not, and a height of zero answers false before the division.
    return h != 0 && f32(m_Ri->GetBackBufferWidth()) / f32(h) > 1.3333434f;
}

// The mode is a mask bit and not a sample count: 4 asks for 8 samples. CreateDevice converts it
// with SamplesOfMaskBit.
void CDisplay::SetMultiSampleMode(u32 mode)
{
    m_MultiSampleMode = mode;
    Kavu::SubmitRenderCommand<CDisplayRenderCommandSetMultiSampleActiveMode>(mode);
}

// Only changes the parameters, so it takes effect when the device is next created or reset.
// m_Windowed must be up to date by then, because it decides the code.
void CDisplay::UpdatePresentInterval()
{
    m_Present.m_Interval = PresentIntervalOfCode(PresentIntervalCode(m_VSync, m_Present.m_Windowed, m_SwapInterval));
}

void CDisplay::ApplyCurrentVideoMode()
{
    m_Present.m_BackBufferWidth = m_CurrentMode.m_Width;
    m_Present.m_BackBufferHeight = m_CurrentMode.m_Height;
    m_Present.m_Windowed = m_CurrentMode.m_FullScreen == 0;
    // The result is not needed here: a failed reset leaves m_DeviceReady false, and Update tries
    // again.
    Reset();
}

// ---- creation ------------------------------------------------------------------------

void CDisplay::ChooseStartMode(u32 flags)
{
    // A mode selected before Create wins over the defaults and the flags.
    if (m_CurrentMode.m_Width != 0 && m_CurrentMode.m_Height != 0)
    {
        return;
    }
    if (m_DefaultWidth == 0 || m_DefaultHeight == 0)
    {
        // Without a default size the start is always windowed, even when full screen was asked
        // for.
        if (SelectVideoMode(640, 480, false))
        {
            return;
        }
    }
    else if (SelectVideoMode(m_DefaultWidth, m_DefaultHeight, (flags & INIT_FULL_SCREEN) != 0))
    {
        return;
    }
    // Nothing selectable: the desktop mode, else the default size in a window.
    if (const CVideoMode* desktop = GetDesktopVideoMode())
    {
        m_CurrentMode = *desktop;
        return;
    }
    // A fresh mode is windowed on adapter 0. Each zero default is replaced by itself, so 0 by 600
    // becomes 640 by 600.
    m_CurrentMode = CVideoMode();
    m_CurrentMode.m_Width = m_DefaultWidth != 0 ? m_DefaultWidth : 640;
    m_CurrentMode.m_Height = m_DefaultHeight != 0 ? m_DefaultHeight : 480;
    m_CurrentMode.m_Format = FORMAT_X8R8G8B8;
    m_CurrentMode.m_DepthStencilFormat = FORMAT_D24S8;
    m_CurrentMode.m_BitsPerPixel = 32;
    m_CurrentMode.m_DeviceType = DEVICE_TYPE_HAL;
}

bool CDisplay::OpenWindow(u32 flags)
{
    // A window that was adopted, or opened by an earlier call, is used as it is.
    if (m_Window != nullptr || m_ExternalWindow)
    {
        return m_Window != nullptr;
    }
    if (!Win::Runtime::IsInitialised() && !Win::Runtime::Init())
    {
        return false;
    }
    // One window object for the process; each display opens it afresh, with
    // its own caption, size and style and a GL surface of that size (the
    // runtime keeps the GL driver loaded while windows close and open).
    static Win::Window& s_Window = *new Win::Window();
    // Closes what an earlier display left open; the object itself is never deleted.
    s_Window.Destroy();
    Win::WindowDesc desc;
    desc.m_Title = m_Caption;
    desc.m_Width = int(m_CurrentMode.m_Width);
    desc.m_Height = int(m_CurrentMode.m_Height);
    // Stays hidden until Create has a working device.
    desc.m_Hidden = true;
    desc.m_Style = (flags & INIT_POPUP) != 0 ? Win::WindowStyle::Popup : Win::WindowStyle::Framed;
    desc.m_HideCursor = false;
    if (!s_Window.Create(desc))
    {
        return false;
    }
    m_OwnWindow = &s_Window;
    m_Window = m_OwnWindow;
    if ((flags & INIT_POPUP) != 0)
    {
        m_Window->CentreOnDesktop();
    }
    if (m_CurrentMode.m_FullScreen != 0)
    {
        Gfx::SetWindowFullscreen(m_Window, true);
    }
    return true;
}

// Always answers true: missing shader support is reported, not refused. It fills in the formats,
// the sample mask and the anisotropy limit, and sets the global switch for secondary buffers, so
// the display checked last decides that one.
bool CDisplay::CheckCapabilities(const CVideoMode& mode)
{
    Gfx::Caps caps{};
    // The capabilities stored with the adapter list are preferred; the system is asked only for an
    // adapter outside it.
    if (mode.m_Adapter < m_Adapters.size())
    {
        caps = m_Adapters[mode.m_Adapter].m_Caps;
    }
    else if (m_System)
    {
        m_System->GetCaps(mode.m_Adapter, &caps);
    }
    if (caps.m_VertexShaderMajor < 3)
    {
        ReportUnsupportedFeature(s32(Gfx::Fail), FEATURE_VERTEX_SHADER_3);
    }
    if (caps.m_PixelShaderMajor < 3)
    {
        ReportUnsupportedFeature(s32(Gfx::Fail), FEATURE_PIXEL_SHADER_3);
    }
    // Depth textures are the device's own depth textures; without them the
    // secondary buffer sets (drawn by the depth passes) are not used.
    m_FloatDepthTexture = false;
    m_IntZFormat = FORMAT_INTZ;
    // Without an open system depth textures are taken as present. The branch below is therefore
    // only reached with a system, which it uses unchecked.
    const bool depthTextures = !m_System || m_System->CheckFormat(mode.m_Adapter, Gfx::UsageDepthStencil,
                                                                  Gfx::Format::DepthTexture) == Gfx::Ok;
    if (!depthTextures)
    {
        // No depth texture to sample: depths go into a float colour target.
        m_DepthTextureCompare = false;
        m_FloatDepthTexture = m_System->CheckFormat(mode.m_Adapter, USAGE_QUERY_FILTER, Gfx::Format::R32F) == Gfx::Ok;
        m_IntZFormat = m_FloatDepthTexture ? FORMAT_R32F : FORMAT_D24S8;
    }
    Kavu::GetRenderSwitches().m_UseSecondaryBuffers = depthTextures ? 1 : 0;
    // Emptied first, as the check can run more than once and the bits are or-ed in.
    m_MultiSampleMask = 0;
    if (m_System)
    {
        const u32 adapter = mode.m_Adapter;
        const u32 filter = USAGE_QUERY_FILTER;
        m_FloatHalfFormat =
            m_System->CheckFormat(adapter, filter, Gfx::Format::R16F) == Gfx::Ok ? FORMAT_R16F : FORMAT_A16B16G16R16F;
        // Falls back to the half format chosen just above, so the two must be set in this order.
        m_FloatFullFormat =
            m_System->CheckFormat(adapter, filter, Gfx::Format::R32F) == Gfx::Ok ? FORMAT_R32F : m_FloatHalfFormat;
        m_NullFormat = m_System->CheckFormat(adapter, Gfx::UsageNone, Gfx::Format::NullColor) == Gfx::Ok
                           ? FORMAT_NULL
                           : FORMAT_A8R8G8B8;
        for (u32 samples = 2; samples <= 16; samples *= 2)
        {
            if (m_System->CheckMultiSample(mode.m_Adapter, Gfx::Format::X8R8G8B8, samples) == Gfx::Ok)
            {
                // If 2, 4 and 8 samples work, the mask becomes 1 + 2 + 4 = 7.
                m_MultiSampleMask |= MaskBitOfSamples(samples);
            }
        }
    }
    m_MaxAnisotropy = std::max<u32>(caps.m_MaxAnisotropy, 1);
    return true;
}

bool CDisplay::CreateDevice()
{
    const Win::WindowRect desktop = Win::Window::GetDesktopRect();
    // A negative size becomes 0, which PlaceWindow takes as an unknown desktop.
    m_DesktopWidth = u32(std::max(desktop.m_Width, 0));
    m_DesktopHeight = u32(std::max(desktop.m_Height, 0));
    m_Present = Gfx::PresentParams{};
    m_Present.m_BackBufferWidth = m_CurrentMode.m_Width;
    m_Present.m_BackBufferHeight = m_CurrentMode.m_Height;
    m_Present.m_BackBufferFormat = Gfx::Format::X8R8G8B8;
    m_Present.m_BackBufferCount = 1;
    m_Present.m_Windowed = m_CurrentMode.m_FullScreen == 0;
    m_Present.m_AutoDepthStencil = true;
    m_Present.m_AutoDepthFormat = Gfx::Format::D24S8;
    m_Present.m_MultiSample = SamplesOfMaskBit(m_MultiSampleMode);
    m_StencilBits = StencilBitsOfFormat(m_CurrentMode.m_DepthStencilFormat);
    m_DepthBits = BitsPerPixelOfFormat(m_CurrentMode.m_DepthStencilFormat);
    // Comes after m_Windowed is set, as the interval depends on it.
    UpdatePresentInterval();
    // A performance-analysis adapter takes over, with the reference device.
    for (u32 i = 0; i < m_NbAdapters; ++i)
    {
        if (std::strstr(m_AdapterNames[i], "PerfHUD") != nullptr)
        {
            m_CurrentMode.m_Adapter = i;
            m_CurrentMode.m_DeviceType = DEVICE_TYPE_REFERENCE;
            break;
        }
    }
    // Runs after the adapter may have been replaced above, so that the check is made for the one
    // now in m_CurrentMode.
    CheckCapabilities(m_CurrentMode);
    if (Gfx::Device::Create(*m_Window, m_Present, &m_Device) != Gfx::Ok)
    {
        return false;
    }
    // The parameters the device last accepted; Reset updates them only when it succeeds.
    m_LastPresent = m_Present;
    return true;
}

// Needs a mode before the window, as the window takes its size, and a window before the device.
// Each failure returns false without showing the window.
bool CDisplay::Create(u32 flags)
{
    ChooseStartMode(flags);
    if (!OpenWindow(flags))
    {
        m_Ri->CheckError("kavu_dx9_display", __LINE__, s32(Gfx::Fail), "CreateWindow()");
        return false;
    }
    m_Ri->CheckError("kavu_dx9_display", __LINE__, s32(Gfx::System::Open(&m_System)), "Direct3DCreate9()");
    if (!CreateDevice())
    {
        m_Ri->CheckError("kavu_dx9_display", __LINE__, s32(Gfx::Fail), "CreateDevice()");
        return false;
    }
    if (m_System)
    {
        Gfx::AdapterInfo info{};
        m_System->GetAdapterInfo(0, &info);
        m_Vendor = info.m_VendorId == 0x10DE ? 1 : info.m_VendorId == 0x1002 ? 2 : 0;
    }
    m_System = nullptr;
    if (m_Ri->HasRenderThread())
    {
        // A graphics context can be current on one thread at a time, so this thread gives it up
        // before the render thread's commands need it.
        m_Device->ReleaseCurrent();
    }
    m_DeviceReady = true;
    SDeviceSettings settings;
    settings.m_DisplayFlags = flags;
    settings.m_MultiSampleMask = m_MultiSampleMask;
    settings.m_MultiSampleMode = m_MultiSampleMode;
    settings.m_Vendor = m_Vendor;
    bool ready = false;
    // Init goes first, because the effects command does nothing while the render interface is not
    // ready.
    Kavu::SubmitRenderCommand<CDisplayRenderCommandInit>(m_Device.Get(), settings, &ready);
    Kavu::SubmitRenderCommand<CDisplayRenderInitEffects>(m_EffectManager, &m_EffectDevice, m_MaxAnisotropy);
    // Both commands write through pointers, one of them to the local flag, so they must be done
    // before it is read.
    SyncGPU();
    if (!ready || !m_Ri->m_DeviceReady)
    {
        // Takes back the flag set ahead of the commands.
        m_DeviceReady = false;
        return false;
    }
    if ((flags & INIT_HIDDEN) == 0)
    {
        m_Window->Show();
    }
    m_SavedWindowStyle = m_Window->GetStyle();
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->UploadDefaultTexture();
    }
    CreatePostProcessResources();
    return true;
}

// ---- frames and reset ------------------------------------------------------------------

bool CDisplay::PumpMessages()
{
    CQuitListener listener;
    if (Win::EventPump::Poll(listener) == Win::PumpResult::Quit)
    {
        // Stays set once seen, so every later call answers false too.
        m_QuitRequested = true;
    }
    return !m_QuitRequested;
}

// False means either that the user quit or that the device could not be brought back. In the
// second case the next call tries again.
bool CDisplay::Update()
{
    if (m_Window != nullptr && !m_ExternalWindow && !PumpMessages())
    {
        return false;
    }
    if (!m_Ri->IsDeviceLost() && m_DeviceReady)
    {
        return true;
    }
    return Reset();
}

// Brings the window in line with m_Present. In a window, the style is set before the client size,
// and the frame is measured only after both, so that the borders count when centring.
void CDisplay::PlaceWindow()
{
    if (m_Window == nullptr)
    {
        return;
    }
    const int w = int(m_Present.m_BackBufferWidth), h = int(m_Present.m_BackBufferHeight);
    if (!m_Present.m_Windowed)
    {
        m_Window->SetStyle(Win::WindowStyle::Popup);
        Gfx::SetWindowFullscreen(m_Window, true);
        return;
    }
    Gfx::SetWindowFullscreen(m_Window, false);
    m_Window->SetStyle(Win::WindowStyle::Framed);
    m_Window->SetClientSize(w, h);
    int x = 0, y = 0;
    if (m_DesktopWidth != 0 && m_DesktopHeight != 0)
    {
        const Win::WindowRect frame = m_Window->GetFrameRect();
        // On a 1920x1080 desktop a frame of 1296x759 lands at x = 960 - 648 = 312 and y = 540 -
        // 379 = 161. With an unknown desktop the window goes to 0, 0.
        x = int(m_DesktopWidth) / 2 - frame.m_Width / 2;
        y = int(m_DesktopHeight) / 2 - frame.m_Height / 2;
    }
    m_Window->SetPosition(x, y);
    if ((m_InitFlags & INIT_HIDDEN) == 0)
    {
        m_Window->Show();
    }
}

bool CDisplay::Reset()
{
    // Cleared first, so every early return below leaves the device marked as not ready.
    m_DeviceReady = false;
    m_Ri->SetDeviceLost();
    // Lets the commands already queued finish before anything is told of the loss; the second wait
    // makes sure the loss is handled before the render stages hear of it.
    SyncGPU();
    Kavu::SubmitRenderCommand<CDisplayRenderOnLostAll>(m_LightManager);
    SyncGPU();
    Kavu::GetDisplayServices()->OnRenderStagesLost();
    if (!m_Device)
    {
        return false;
    }
    // The window gets its new size and style before the reset, so the device meets it as m_Present
    // describes it.
    PlaceWindow();
    UpdatePresentInterval();
    bool reset = false;
    Kavu::SubmitRenderCommand<CDisplayRenderResetDevice>(m_Present, &reset);
    // The command writes to the local above, so it must have run before the test.
    SyncGPU();
    if (!reset)
    {
        return false;
    }
    m_LastPresent = m_Present;
    // The notices mirror those of the loss: render interface, lights, then render stages, and only
    // once the device works again.
    Kavu::SubmitRenderCommand<CDisplayRenderOnResetAll>(m_LightManager);
    SyncGPU();
    Kavu::GetDisplayServices()->OnRenderStagesReset();
    // Goes back to the whole back buffer, whose size may have changed.
    m_Viewport = MakeViewport(GetWidth(), GetHeight());
    SetDefaultViewport();
    m_DeviceReady = true;
    return true;
}

// ---- buffers -----------------------------------------------------------------------------

void CDisplay::CreateVertexBuffer(Gfx::Ref<Gfx::VertexBuffer>* out, u32 length, const void* data)
{
    // Waiting for the command means the caller may free its data on return and can test the output
    // at once; it is null when the buffer could not be made or filled.
    Kavu::SubmitRenderCommand<CDisplayRenderCreateVertexBuffer>(length, out, data);
    SyncGPU();
}

void CDisplay::CreateIndexBuffer(Gfx::Ref<Gfx::IndexBuffer>* out, u32 length, const void* data)
{
    Kavu::SubmitRenderCommand<CDisplayRenderCreateIndexBuffer>(length, out, data);
    SyncGPU();
}

void CDisplay::CreateVertexDeclaration(const Gfx::VertexElement* elements, u32 count, Gfx::Ref<Gfx::VertexLayout>* out)
{
    // The element array is read on the render thread, so it only has to last until this call
    // returns.
    Kavu::SubmitRenderCommand<CDisplayRenderCreateVertexDeclaration>(elements, count, out);
    SyncGPU();
}

} // namespace KavuDx9
