// KavuDx9::CDisplay: the display the game creates. It lists the usable
// full-screen modes at construction, opens (or adopts) the window, creates
// the graphics device and hands it to the render thread, pumps the window's
// events, and resets the device when the mode changes. Everything here runs
// on the game (main) thread; device work goes through render commands.
#pragma once
#include "host/gfx/device.h"
#include "host/gfx/system.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/device/kavu_hd_display.h"
#include <memory>
#include <string>
#include <vector>

namespace JxHost::Win
{
class Window;
enum class WindowStyle;
} // namespace JxHost::Win

namespace Kavu
{
class CMaterialEffectManager;
class CEffectGfxDevice;
} // namespace Kavu

namespace KavuDx9
{
class CTextureManager;
class CRenderDataFactory;
class CDisplay;

// The hardware-buffer registry the device display makes; it knows the
// display whose buffer creators its buffers use.
class CHardwareBufferManager : public Kavu::CHardwareBufferManager
{
public:
    CHardwareBufferManager(CDisplay* display, u32 poolSize) : Kavu::CHardwareBufferManager(poolSize), m_Display(display)
    {
    }
    CDisplay* GetDisplay() const { return m_Display; }

private:
    CDisplay* m_Display;
};

// Device format codes the mode records carry.
enum : u32
{
    FORMAT_A8R8G8B8 = 21,
    FORMAT_X8R8G8B8 = 22,
    FORMAT_D24S8 = 75,
    FORMAT_R16F = 111,
    FORMAT_A16B16G16R16F = 113,
    FORMAT_R32F = 114,
    FORMAT_INTZ = 0x5A544E49u, // 'INTZ'
    FORMAT_NULL = 0x4C4C554Eu, // 'NULL'
    DEVICE_TYPE_HAL = 1,
    DEVICE_TYPE_REFERENCE = 2,
    BEHAVIOUR_HARDWARE_VERTEX_PROCESSING = 0x40,
    PRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
    MAX_VIDEO_MODES = 2048,
};

enum : u32
{
    CAPS_NONE = 0,
    CAPS_SHADER_MODEL_2 = 1,
    CAPS_SHADER_MODEL_3 = 2,
};

struct CVideoMode
{
    CVideoMode();
    CVideoMode(const CVideoMode& other);
    CVideoMode& operator=(const CVideoMode& other);

    u32 m_Caps;
    char m_Description[256];
    char m_LongDescription[256];
    u32 m_Width;
    u32 m_Height;
    u32 m_BitsPerPixel;
    u32 m_FullScreen;
    u32 m_Desktop;
    u32 m_Adapter;
    u32 m_DeviceType;
    u32 m_BehaviourFlags;
    u32 m_Format;
    u32 m_DepthStencilFormat;
    u32 m_MaxDepthBits;
    u32 m_RefreshRate; // not copied
};

// What the enumeration reads of one adapter.
struct SAdapterModes
{
    std::string m_Description;
    JxHost::Gfx::DisplayMode m_Desktop{};
    JxHost::Gfx::Caps m_Caps{};
    std::vector<JxHost::Gfx::DisplayMode> m_Modes;
};

u32 BitsPerPixelOfFormat(u32 format);
u32 StencilBitsOfFormat(u32 format);
// 2 when both shader versions reach 3, 0 when either is below 2, else 1.
u32 ShaderModelCaps(const JxHost::Gfx::Caps& caps);
// Multisample mask bits (1, 2, 4, 8) and sample counts (2, 4, 8, 16).
u32 SamplesOfMaskBit(u32 bit);
u32 MaskBitOfSamples(u32 samples);
u32 BestMaskBit(u32 mask);
// Appends the usable modes of every adapter (at least 640 x 480, the first
// refresh rate of a size only, shader model 2 or better, hardware transform
// and lighting) and sorts the list.
void EnumerateVideoModes(const std::vector<SAdapterModes>& adapters, std::vector<CVideoMode>* modes);
// Adapter, HAL before reference, windowed before full screen, width, height.
void SortVideoModes(std::vector<CVideoMode>* modes);
// The device's presentation interval code for the vertical-sync settings.
u32 PresentIntervalCode(bool vsync, bool windowed, u32 swapInterval);
JxHost::Gfx::PresentInterval PresentIntervalOfCode(u32 code);

// Outlives the display's base: the base's destruction still releases
// textures and the device, which need the manager and the window.
struct SDisplayOwned
{
    SDisplayOwned();
    ~SDisplayOwned();
    SDisplayOwned(const SDisplayOwned&) = delete;
    SDisplayOwned& operator=(const SDisplayOwned&) = delete;
    CTextureManager* m_TextureManager;
    CHardwareBufferManager* m_HardwareBuffers;
    // The program's window once a display opened it (see OpenWindow).
    JxHost::Win::Window* m_OwnWindow;
    // The scene layer's services, installed before the base makes the scene.
    bool m_InstalledSceneServices;
};

class CDisplay : private SDisplayOwned, public KavuHD::CDisplay
{
public:
    static constexpr u32 MAX_ADAPTERS = 8;
    static constexpr u32 ADAPTER_NAME_SIZE = 128;
    static constexpr u32 CAPTION_SIZE = 256;

    CDisplay();
    // Lists the modes of the given adapters instead of the system's.
    explicit CDisplay(const std::vector<SAdapterModes>& adapters);
    ~CDisplay() override;

    bool Update() override;
    bool IsReady() override { return m_Initialized && m_DeviceReady; }
    bool HasFocus() override;
    bool IsWideScreen() override;
    bool IsDepthTextureFloat() override { return m_FloatDepthTexture; }
    bool HasSecondaryDepthFormat() override { return false; }
    bool Create(u32 flags) override;
    void SetMultiSampleMode(u32 mode) override;
    virtual bool IsHardwareSupported() { return m_HardwareSupported; }
    virtual bool Reset();
    virtual void ApplyCurrentVideoMode();
    virtual void UpdatePresentInterval();

    void GetVideoModes(std::vector<CVideoMode>* out, s32 adapter) const;
    const CVideoMode* GetDesktopVideoMode() const;
    bool SelectVideoMode(u32 width, u32 height, bool fullScreen);
    const CVideoMode& GetCurrentVideoMode() const { return m_CurrentMode; }
    const std::vector<CVideoMode>& GetModeList() const { return m_Modes; }

    void CreateVertexBuffer(JxHost::Gfx::Ref<JxHost::Gfx::VertexBuffer>* out, u32 length, const void* data);
    void CreateIndexBuffer(JxHost::Gfx::Ref<JxHost::Gfx::IndexBuffer>* out, u32 length, const void* data);
    void CreateVertexDeclaration(const JxHost::Gfx::VertexElement* elements, u32 count,
                                 JxHost::Gfx::Ref<JxHost::Gfx::VertexLayout>* out);

    // The game's own window, set before Init (null: the display opens one);
    // its style is kept as the saved style.
    void AdoptWindow(JxHost::Win::Window* window);
    // Back to the style saved when the window was made (or adopted).
    void RestoreWindowStyle();
    // The windowed style with a client area of width x height.
    void SetWindowClientSize(u32 width, u32 height);
    JxHost::Win::WindowStyle GetSavedWindowStyle() const { return m_SavedWindowStyle; }
    JxHost::Win::Window* GetWindow() const { return m_Window; }
    bool IsExternalWindow() const { return m_ExternalWindow; }
    void SetCaption(const char* text);
    const char* GetCaption() const { return m_Caption; }
    void SetDefaultSize(u32 width, u32 height);
    bool IsQuitRequested() const { return m_QuitRequested; }
    bool IsDeviceReady() const { return m_DeviceReady; }

    u32 GetAdapterCount() const { return m_NbAdapters; }
    const char* GetAdapterName(u32 index) const { return index < m_NbAdapters ? m_AdapterNames[index] : nullptr; }
    u32 GetShaderModelCaps(const JxHost::Gfx::Caps& caps) const { return ShaderModelCaps(caps); }
    // Whether the adapter takes D24S8 depth-stencil surfaces with its modes.
    bool CheckDepthStencilFormat(u32 adapter) const;
    u32 GetSamplesOfMaskBit(u32 bit) const { return SamplesOfMaskBit(bit); }
    u32 GetMaskBitOfSamples(u32 samples) const { return MaskBitOfSamples(samples); }
    u32 GetBestMaskBit(u32 mask) const { return BestMaskBit(mask); }
    u32 GetMultiSampleMask() const { return m_MultiSampleMask; }
    u32 GetMultiSampleMode() const { return m_MultiSampleMode; }
    u32 GetVendor() const { return m_Vendor; }
    u32 GetMaxAnisotropy() const { return m_MaxAnisotropy; }
    u32 GetStencilBits() const { return m_StencilBits; }
    u32 GetDepthBits() const { return m_DepthBits; }
    const JxHost::Gfx::PresentParams& GetPresentParams() const { return m_Present; }
    const JxHost::Gfx::PresentParams& GetLastPresentParams() const { return m_LastPresent; }
    JxHost::Gfx::Device* GetDevice() const { return m_Device.Get(); }
    CRenderInterface* GetRenderInterface() const { return m_Ri; }
    Kavu::CMaterialEffectManager* GetEffectManager() const { return m_EffectManager; }
    Kavu::CMaterialManager* GetMaterialManager() const { return m_MaterialManager; }
    Kavu::CLightManager* GetLightManager() const { return m_LightManager; }
    CHardwareBufferManager* GetHardwareBufferManager() const { return m_HardwareBuffers; }
    CTextureManager* GetTextureManager() const { return m_TextureManager; }
    u32 GetFloatFullFormat() const { return m_FloatFullFormat; }
    u32 GetFloatHalfFormat() const { return m_FloatHalfFormat; }
    u32 GetDepthTextureFormat() const { return m_IntZFormat; }
    u32 GetNullTargetFormat() const { return m_NullFormat; }

protected:
    void Construct();
    void ReadSystemAdapters(std::vector<SAdapterModes>* adapters);
    void FillModeList(const std::vector<SAdapterModes>& adapters);
    void ChooseStartMode(u32 flags);
    bool OpenWindow(u32 flags);
    void PlaceWindow();
    bool CheckCapabilities(const CVideoMode& mode);
    bool CreateDevice();
    bool PumpMessages();

    JxHost::Gfx::PresentParams m_Present;
    JxHost::Gfx::PresentParams m_LastPresent;
    bool m_DeviceReady;
    bool m_HardwareSupported;
    JxHost::Gfx::Ref<JxHost::Gfx::System> m_System;
    JxHost::Gfx::Ref<JxHost::Gfx::Device> m_Device;
    u32 m_NbAdapters;
    char m_AdapterNames[MAX_ADAPTERS][ADAPTER_NAME_SIZE];
    std::vector<SAdapterModes> m_Adapters;
    std::vector<CVideoMode> m_Modes;
    CVideoMode m_CurrentMode;
    JxHost::Win::Window* m_Window;
    bool m_ExternalWindow;
    JxHost::Win::WindowStyle m_SavedWindowStyle;
    bool m_QuitRequested;
    char m_Caption[CAPTION_SIZE];
    u32 m_DefaultWidth;
    u32 m_DefaultHeight;
    u32 m_DesktopWidth;
    u32 m_DesktopHeight;
    u32 m_StencilBits;
    u32 m_DepthBits;
    u32 m_MaxAnisotropy;
    u32 m_FloatFullFormat;
    u32 m_FloatHalfFormat;
    u32 m_IntZFormat;
    u32 m_NullFormat;
    bool m_FloatDepthTexture;
    u32 m_MultiSampleMask;
    u32 m_MultiSampleQuality;
    u32 m_MultiSampleMode;
    u32 m_Vendor;
    CRenderInterface* m_Ri;
    Kavu::CMaterialEffectManager* m_EffectManager;
    // What the effects draw with, made on the render thread once the device
    // is there.
    std::unique_ptr<Kavu::CEffectGfxDevice> m_EffectDevice;
};

} // namespace KavuDx9
