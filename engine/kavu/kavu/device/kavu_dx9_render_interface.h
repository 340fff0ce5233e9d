// KavuDx9::CRenderInterface: the render interface on the host graphics
// device. Device objects, render targets (multisampled scene target with its
// resolve texture, depth surfaces, depth textures), render-to-texture,
// clears, scene begin and end, present paced by a GPU fence, screenshots,
// the render-state mapping, the sprite programs and the 2-D drawing.
//
// Everything here runs on the render thread, where the display's init
// command hands the device over.
#pragma once

#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/render/kavu_render_command.h"

#include <memory>

namespace JxHost::Gfx
{
class Device;
class Surface;
class Texture;
class VertexBuffer;
class IndexBuffer;
class VertexLayout;
class Shader;
class Fence;
} // namespace JxHost::Gfx

namespace KavuDx9
{

// Register numbers of the vertex constants the render core sets.
enum : u32
{
    VS_FOG_PARAMETERS = 202,
    VS_FOG_COLOUR = 203,
    VS_TIME = 204,
    VS_SECOND_MATRIX = 206,
    VS_WORLD = 210,
    VS_SCREEN_SIZE = 214,
    VS_CAMERA_POSITION = 215,
    VS_PROJECTION = 216,
    VS_VIEW = 220,
};

enum : u32
{
    QUAD_BATCH = 256,
    POLYLINE_SCRATCH_BYTES = 4096,
    BILLBOARD_VERTEX_BYTES = 24576,
    BILLBOARD_INDEX_BYTES = 3072,
};

struct SDeviceSettings
{
    u32 m_DisplayFlags = 0;
    u32 m_MultiSampleMask = 0;
    // The chosen mode: 0 none, else one of the mask bits (1: 2 samples,
    // 2: 4, 4: 8, 8: 16).
    u32 m_MultiSampleMode = 0;
    u32 m_Vendor = 0;
};

// The device texture behind a texture or handle (null: none).
JxHost::Gfx::Texture* DeviceTextureOf(const Kavu::CTexture* texture);
JxHost::Gfx::Texture* DeviceTextureOf(const Kavu::CTextureHandle* handle);

// Samples of a multisample setting: the highest of the bits 1, 2, 4, 8.
u32 MultiSampleCount(u32 setting);

class CRenderInterface : public KavuHD::CRenderInterface
{
public:
    CRenderInterface();
    ~CRenderInterface() override;

    // The init command's work. False when the viewport or a buffer cannot be made.
    bool InitDevice(JxHost::Gfx::Device* device, const SDeviceSettings& settings);
    JxHost::Gfx::Device* GetDevice() const;
    // Mode changes: release what depends on the back buffer, then make it
    // again at the new size (the device itself is never lost).
    void OnLostDevice();
    void OnResetDevice();

    // ---- targets and frames -------------------------------------------------
    u32 GetZTargetCount() override;
    void SetZTarget(u32 index) override;
    void Grab(Kavu::CTextureHandle* destination, bool draw, bool clearDepth) override;
    void BeginRenderToTexture(Kavu::CTextureHandle* texture, bool clear) override;
    void EndRenderToTexture(bool clearDepth) override;
    void BeginDepthOnly(Kavu::CTextureHandle* depthTexture) override;
    void EndDepthOnly() override;
    void BeginZBufferRender(bool clear) override;
    void EndZBufferRender() override;
    void ResolveMultiSample() override;
    Kavu::CTextureHandle* GetHDRTexture() override;
    void DeleteDevice() override;
    void CreateRenderTargets() override;
    void ReleaseRenderTargets() override;
    void RecreateRenderTargets() override;
    void ClearZBuffer() override;
    void ClearZBufferRect(const CKVector2& position, const CKVector2& size) override;
    void ClearBackBuffer(u32 colour, bool clearDepth) override;
    u32 GetAvailableTextureMemory() override;
    u32 GetBackBufferWidth() override;
    u32 GetBackBufferHeight() override;
    void BeginScene() override;
    void EndScene() override;
    void Present() override;
    void FlushDevice() override {}
    void BeginHDR() override;
    void EndHDR() override;
    void ReleaseDeviceObjects() override;
    bool Screenshot(const char* path) override;
    const char* DeviceErrorToText(s32 code) override;
    s32 GetErrorCategory(s32 code) override;
    void SetBackBufferTarget() override;
    bool IsDeviceLost() const { return m_DeviceLost; }
    void SetDeviceLost();

    // ---- states and 2-D drawing ---------------------------------------------
    void SetSpriteShaders() override;
    void DrawPrimitive2D(u32 kind, const Kavu::SSpriteVertex* vertices, u32 count) override;
    void FlashBeginMask() override;
    void FlashEndMask() override;
    void FlashDisableMask() override;
    void UploadFog() override;
    void ApplyViewport() override;
    void ApplyVSync() override;
    void ApplyCamera() override;
    void SetDepthBias(f32 bias) override;
    void ResetRenderStates() override;
    void SetCullingMode(s32 mode) override;
    void SetBlendingMode(s32 mode) override;
    void SetFilteringMode(s32 mode, u32 stage) override;
    void SetClampingMode(s32 mode, u32 stage) override;
    void SetFillMode(s32 mode) override;
    void SetDepthWrite(bool on) override;
    void SetDepthTest(bool on) override;
    void SetStencilEnable(bool on) override;
    void SetStencilFunc(u32 comparison) override;
    void SetStencilPass(u32 operation) override;
    void SetStencilFail(u32 operation) override;
    void SetStencilZFail(u32 operation) override;
    void SetStencilRef(u8 reference) override;
    void SetStencilWriteMask(u8 mask) override;
    void SetStencilMask(u8 mask) override;
    void SetStencil(bool enable, u32 comparison, u32 pass, u32 fail, u32 depthFail, u8 reference, u8 mask,
                    u8 writeMask) override;
    void DrawLines3D(const CKVector3* points, u32 count, u32 colour, bool close, bool depthTest, u32 kind) override;
    void DrawSprites(const Kavu::SSpriteVertex* vertices, u32 spriteCount, Kavu::CTextureHandle* texture, bool hasAlpha,
                     s32 blendingMode) override;
    void DrawPolyLine2D(const CKVector2* points, u32 count, u32 colour, bool closed) override;
    void DrawSpritesWithEffect(const Kavu::SSpriteVertex* vertices, u32 spriteCount, Kavu::CTextureHandle* texture,
                               bool hasAlpha, s32 blendingMode, u32 effectId) override;
    Kavu::CEffect* FindEffect(u32 effectId) override;
    void Begin2D() override;
    void End2D() override {}

    void SetVertexShaderConstants(u32 first, const f32* data, u32 count);
    // Two 4 x 3 matrices (12 floats each, rows) as 4 x 4: the first
    // transposed into the world registers, the second as stored into 206.
    void SetMatrixConstants(const f32* world, const f32* second);
    void SetSceneTime(u32 milliseconds) { m_SceneTimeMs = milliseconds; }

    u32 GetFlashMaskDepth() const { return m_FlashMaskDepth; }
    bool IsMultiSampling() const { return m_MultiSampling; }
    u32 GetStencilBits() const { return m_StencilBits; }
    JxHost::Gfx::Surface* GetRenderSurface() const;
    // The depth-stencil surface bound now (null: none) and a replacement
    // for it; the shadow contexts draw behind their own.
    JxHost::Gfx::Surface* GetBoundDepthSurface() const;
    void SetBoundDepthSurface(JxHost::Gfx::Surface* surface);
    // Every pixel stage without a texture.
    void UnbindTextures();
    JxHost::Gfx::Surface* GetResolveSurface() const;
    // Draws counted since the device was handed over.
    u32 GetDrawCount() const { return m_DrawCount; }
    // The multisample mode the display chose after init (a mask bit, 0 none).
    void SetActiveMultiSampleMode(u32 mode) { m_ActiveMultiSampleMode = mode; }
    u32 GetActiveMultiSampleMode() const { return m_ActiveMultiSampleMode; }

protected:
    KavuHD::IFlashEffect* AcquireFlashEffect() override;

private:
    struct SDeviceObjects;
    struct SStencilState
    {
        bool m_On = false;
        u32 m_Comparison = 8;
        u32 m_Pass = 0, m_Fail = 0, m_DepthFail = 0;
        u8 m_Reference = 0, m_ReadMask = 255, m_WriteMask = 255;
    };
    class CEffectDevice;
    class CTextureKeys;
    class CFlashEffect;

    // The effect of that name from the effect manager; null when it has no pass.
    Kavu::CEffect* FindEffect(const char* name);
    // The effect device and texture keys, made current unless others are.
    void CreateEffectDevice();
    // Makes an effect manager with the built-in effects when none exists
    // (on first use: loading compiles every shader).
    bool PrepareEffects();
    void ReleaseEffects();
    // Applies the effect's first pass with the cached states kept in step,
    // binds texture to its diffuse sampler and sets the screen size. False
    // when the pass cannot draw.
    bool BeginEffectPass(Kavu::CEffect& effect, Kavu::CTexture* texture);
    // Culling, filtering and blending of a sprite draw (blending -1 picks from
    // the texture's alpha), then the quads in index-buffer sized batches.
    void SetSpriteStates(const Kavu::CTexture* texture, bool hasAlpha, s32 blendingMode);
    void DrawSpriteQuads(const Kavu::SSpriteVertex* vertices, u32 spriteCount);
    bool CreateDeviceObjects();
    bool CreateSpriteShaders();
    void ReleaseLostObjects();
    void ReadPresentParameters();
    void SetSizesFromBackBuffer();
    void BindTarget(JxHost::Gfx::Surface* surface);
    void BindDepth(JxHost::Gfx::Surface* surface);
    void ApplyStencil();
    void ApplyDepth();
    void SetScreenSize(f32 width, f32 height);
    void DrawQuadFromVertexBuffer(f32 width, f32 height, f32 offset);
    void DrawFilledRect(u32 colour, u32 width, u32 height);
    bool TargetIsHalfFloat() const;
    Kavu::CTexture* ResolveKavuTexture() const;
    void CreateGpuTimers();
    // Reads the timers whose results are in, then starts the next one.
    void BeginGpuTimer();
    void EndGpuTimer();

    std::unique_ptr<SDeviceObjects> m_Objects;
    bool m_DeviceLost;
    bool m_QueryIssued;
    bool m_MultiSampling;
    u32 m_MultiSample;
    u32 m_StencilBits;
    u32 m_FlashMaskDepth;
    u32 m_SceneTimeMs;
    u32 m_DrawCount;
    u32 m_ActiveMultiSampleMode = 0;
    SDeviceSettings m_Settings;
    SStencilState m_Stencil;
    bool m_DepthWriteOn;
    bool m_DepthTestOn;
    Kavu::TTextureHandle m_HDRTarget;
    Kavu::TTextureHandle m_PlainTarget;
    Kavu::CTextureHandle m_HDRView;
};

// Hands the device to the render interface (render thread). The answer is
// the render interface's device-ready flag, read by the display after the
// ring has drained.
class CDisplayRenderCommandInit final : public Kavu::CRenderCommand
{
public:
    CDisplayRenderCommandInit(JxHost::Gfx::Device* device, const SDeviceSettings& settings, bool* result)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Device(device), m_Settings(settings), m_Result(result)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandInit"; }

private:
    JxHost::Gfx::Device* m_Device;
    SDeviceSettings m_Settings;
    bool* m_Result;
};

} // namespace KavuDx9
