// Kavu::CDisplay: the game thread's face of the renderer. Every state change
// and drawing call either builds a display command in the calling thread's
// ring or, on a thread without a ring, does the same work at once on the
// render interface. The display keeps the state that lives between frames
// (viewports, camera, vsync, clear colour, fog, 2-D nesting, the Flash draw
// state, frame statistics), batches sprites and debug lines, and owns the
// fatal path. The device layers derive from it; the game creates the most
// derived one.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/display/kavu_display_services.h"
#include "kavu/display/kavu_flash_draw_state.h"
#include "kavu/display/kavu_frame_statistics.h"
#include "kavu/display/kavu_sprite_batch.h"
#include "kavu/render/kavu_render_frame.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <atomic>
#include <cstdarg>

namespace KMemory
{
class CAllocator;
}

namespace Kavu
{

struct CAabb;
class CActor;
class CCamera;
class CNode;
class CConfigCallback;
class IMaterial;
class CSprite2D;

class CDisplay : public CKSingleton<CDisplay>
{
public:
    enum : u32
    {
        INIT_FULL_SCREEN = 0x01,
        INIT_HIDDEN = 0x02,
        INIT_POPUP = 0x04,
        INIT_HDR_TARGET = 0x10,
        INIT_Z_TEXTURES = 0x20,
        INIT_RENDER_THREAD = 0x80,
        INIT_ASYNC_TEXTURES = 0x100,
        INIT_FIXED_RENDER_SIZE = 0x400,
    };
    // Statistics overlay flags.
    enum : u32
    {
        OVERLAY_FPS = 1,
        OVERLAY_TIMES = 2,
        OVERLAY_MEMORY = 4,
        OVERLAY_RESOURCES = 8,
    };
    // Kinds of ReportUnsupportedFeature.
    enum : s32
    {
        FEATURE_INT_Z = 4,
        FEATURE_VERTEX_SHADER_3 = 5,
        FEATURE_PIXEL_SHADER_3 = 6,
    };
    static constexpr u32 SPRITE_BATCH_SIZE = 256;
    static constexpr u32 SCREENSHOT_NAME_SIZE = 260;
    static constexpr u32 TEXT_BUFFER_SIZE = 2048;
    static constexpr u32 FATAL_TEXT_SIZE = 1024;
    static constexpr u32 FLASH_GRADIENT_WIDTH = 32;
    static constexpr u32 FLASH_GRADIENT_HEIGHT = 4;
    static constexpr const char* FLASH_GRADIENT_NAME = "__flash_line_gradiant";
    static constexpr const char* DEBUG_FONT_NAME = "__debug_font";

    typedef void (*EndFrameCallback)();

    CDisplay();
    ~CDisplay() override;
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    // ---- virtual slots -----------------------------------------------------
    virtual bool Init(u32 flags);
    virtual bool Update() { return true; }
    virtual bool IsReady() { return m_Initialized; }
    virtual bool HasFocus() { return true; }
    // One axis-aligned sprite with its top-left corner at (x, y).
    virtual void DrawTexture(const TTextureHandle& texture, f32 x, f32 y, f32 width, f32 height, u32 colour,
                             s32 blendingMode);
    virtual CRenderStage* CreateDefaultRenderStage();
    virtual CShadowContext* CreateShadowContext(CLight* light, bool depth);
    virtual CShadowContext* CreateGlobalShadowContext(CLight* light);
    virtual CReflectionNodeConverter* CreateReflectionConverter(CNode* node)
    {
        (void)node;
        return nullptr;
    }
    // Wider than 4:3 (exactly 4:3 is not).
    virtual bool IsWideScreen();
    virtual void EnableHDR(bool on) { (void)on; }
    virtual bool IsDepthTextureFloat() { return false; }
    // Shadow maps are float colour targets with a depth surface of their
    // own: only on a device without a depth-texture format.
    bool UsesFloatShadowMaps() { return IsDepthTextureFloat(); }
    virtual bool HasSecondaryDepthFormat() { return false; }
    // Writes the back buffer as a BMP under the data root; names of more
    // than 259 characters are refused.
    virtual void Screenshot(const char* fileName);
    // The device layer's hook: create the window, device and managers.
    virtual bool Create(u32 flags)
    {
        (void)flags;
        return true;
    }
    virtual CSprite2DBatch* CreateSpriteBatch(u32 maxSprites);
    // Shows the fatal text to the user (a message box titled "Fatal error").
    virtual void ShowFatalMessage(const char* text);

    // ---- frames ------------------------------------------------------------
    void BeginFrame();
    void EndFrame();
    void SyncGPU();
    void Begin2D();
    void End2D();
    bool In2D() const { return m_2DCount != 0; }
    u32 Get2DCount() const { return m_2DCount; }

    // ---- state -------------------------------------------------------------
    void SetVSync(bool enabled);
    void SetVSyncInterval();
    // Null only forgets the stored camera.
    void SetCamera(CCamera* camera);
    // Forgets the camera only while it is the current one, in one step with
    // the frame's re-send (for an owner about to destroy it on another
    // thread); true when it was current.
    bool ForgetCamera(CCamera* camera);
    CCamera* GetCamera();
    // Render-thread size of the current target, else the back buffer's (or
    // the fixed render size while that switch is on).
    u32 GetWidth();
    u32 GetHeight();
    // Horizontal and vertical scale of the current size against the
    // reference size the 2-D layouts are made for.
    f32 GetScaleX();
    f32 GetScaleY();
    void SetReferenceSize(u32 width, u32 height);
    void SetViewport(const SViewport& viewport);
    void SetDefaultViewport();
    const SViewport& GetViewport() const { return m_Viewport; }
    const SViewport& GetDefaultViewportRecord() const { return m_DefaultViewport; }
    void SetClearColor(u32 argb);
    u32 GetClearColor() const { return m_ClearColour; }
    void EnableFog(bool on);
    void SetFogParam(u32 colour, f32 a, f32 b, f32 c);
    // The values last given to SetFogParam (colour, range, density,
    // intensity); any pointer may be null.
    void GetFogParam(u32* colour, f32* a, f32* b, f32* c) const;
    void SetDisableFilteringOn2D(bool on);
    void SetInverseCullMode(bool on);
    void SetCullingMode(s32 mode);
    void SetBlendingMode(s32 mode);
    void SetClampingMode(s32 mode, u32 sampler);
    void SetFilteringMode(s32 mode);
    void SetDepthBias(f32 bias);
    void Grab(TTextureHandle texture);
    void BeginRenderToTexture(TTextureHandle texture, bool clear);
    void EndRenderToTexture();
    void ClearZBuffer();
    void ClearZBufferRect(const CKVector2& position, const CKVector2& size);
    void ClearBackBuffer(u32 colour, bool clearDepth);
    void SwitchToNormalRenderSize();
    void SetRenderThreadAllocator(KMemory::CAllocator* allocator);
    void SetEndFrameCallback(EndFrameCallback callback) { m_EndFrameCallback = callback; }

    // ---- Flash drawing -----------------------------------------------------
    SFlashDrawState& GetFlashDrawState() { return m_FlashState; }
    // Holds the reference for the borrowed pointer in the draw state.
    void SetFlashTexture(const TTextureHandle& texture);
    // count x 28 bytes: the adaptor writes the positions, the rest starts as
    // a white vertex (w 1, no texture coordinates). Null for count 0.
    SSpriteVertex* BeginFlashPrimitive(u32 count, u32 type);
    void FlashDrawPrimitive();
    void FlashDrawVertices(u32 count, u32 type, const SSpriteVertex* vertices);
    void FlashBeginMask();
    void FlashEndMask();
    void FlashDisableMask();
    bool IsBuildingFlashPrimitive() const { return m_FlashBuilding; }

    // ---- sprites -----------------------------------------------------------
    void DrawSprite(CSprite2D& sprite);
    CSprite2DBatch* GetSpriteBatch() const { return m_SpriteBatch; }
    CLineBatch& GetLineBatch() { return m_LineBatch; }

    // ---- debug drawing (colour: ARGB; depth: depth-tested) -----------------
    void DrawLine(const CKVector3& a, const CKVector3& b, const u32* colour, bool depth);
    void DrawPolyline3D(const CKVector3* points, u32 count, const u32* colour, bool closed, bool depth);
    void DrawBoxCorners(const CKVector3* corners, const u32* colour, bool depth);
    void DrawBoxMinMax(const CKVector3& a, const CKVector3& b, const u32* colour, bool depth);
    void DrawBox(const CKVector3& centre, const CKVector3& halfExtents, const u32* colour, bool depth);
    void DrawAabb(const CAabb& box, const u32* colour, bool depth);
    void DrawOrientedBox(const CKVector3& a1, const CKVector3& a2, const CKVector3& a3, const CKVector3& centre,
                         const u32* colour, bool depth);
    void DrawWireSphere(const CKVector3& centre, f32 radius, const u32* colour, bool depth);
    void DrawWireCapsule(const CKVector3& a, const CKVector3& b, f32 radius, const u32* colour, bool depth);
    void DrawPolyline2D(const CKVector2* points, u32 count, u32 colour, bool closed);
    void DrawLine2D(const CKVector2& a, const CKVector2& b, u32 colour);
    void DrawTriangle2D(const CKVector2& a, const CKVector2& b, const CKVector2& c, u32 colour);
    void DrawRect2D(const CKVector2& centre, f32 width, f32 height, u32 colour);

    void Printf(f32 x, f32 y, u32 colour, const char* format, ...) __attribute__((format(printf, 5, 6)));
    void PrintfScaled(f32 x, f32 y, f32 scale, u32 colour, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void PrintfRelative(f32 x, f32 y, u32 colour, const char* format, ...) __attribute__((format(printf, 5, 6)));
    void DrawText(const char* text, f32 x, f32 y, f32 scale, u32 colour);

    // Creates the 256 x 128 debug font texture when no font exists yet.
    bool CreateDebugFont();
    bool HasDebugFont() const { return m_DebugFont != nullptr; }
    const TTextureHandle* GetDebugFont() const { return m_DebugFont; }

    // ---- statistics --------------------------------------------------------
    f32 GetFramesPerSecond() const { return m_Statistics.GetFramesPerSecond(); }
    f32 GetUpdateTime() const { return m_Statistics.GetUpdateTime(); }
    f32 GetRenderTime() const { return m_Statistics.GetRenderTime(); }
    // The average GPU time of a frame in milliseconds, from the device
    // layer's timer queries; 0 without them.
    f32 GetGpuTime() const { return m_Statistics.GetGpuTime(); }
    const CFrameStatistics& GetStatistics() const { return m_Statistics; }
    void SetDebugFrame(bool on) { m_DebugFrame = on; }
    bool GetDebugFrame() const { return m_DebugFrame; }
    void SetOverlayFlags(u32 flags) { m_OverlayFlags = flags; }
    u32 GetOverlayFlags() const { return m_OverlayFlags; }
    // What the render side drew: it adds every batch (with its vertices and
    // faces) and every entity drawn; each frame end shows the totals added
    // since the one before.
    static void CountRenderedBatch(u32 vertices, u32 faces);
    static void CountRenderedEntity();
    u32 GetRenderedVertices() const { return m_RenderedVertices; }
    u32 GetRenderedFaces() const { return m_RenderedFaces; }
    u32 GetRenderedEntities() const { return m_RenderedEntities; }
    u32 GetRenderedBatches() const { return m_RenderedBatches; }
    void SetFreeVideoMemory(u32 bytes) { m_FreeVideoMemory = bytes; }
    u32 GetFreeVideoMemory() const { return m_FreeVideoMemory; }

    // ---- debug state (switched by the renderer's debug plug-in) -------------
    enum EDebugMode : u32
    {
        eDebugModeNone = 0,
        eDebugModeMipmap = 1,
        eDebugModeTextureDensityDiffuse = 2,
        eDebugModeTextureDensityNormal = 3,
        eDebugModeTextureDensitySpecular = 4,
        eDebugModeMeshEdges = 5,
        eDebugModeOverDraw = 6,
        eDebugModeLightPassCount = 7,
    };
    enum EShowFlag : u32
    {
        eShowShadows = 0,
        eShowPostProcesses = 1,
        eShowReflections = 2,
        eShowDiffuseMaps = 3,
        eShowNormalMaps = 4,
        eShowSpecularMaps = 5,
        eShowAmbientSpheres = 6,
        eShowLights = 7,
        eShowSafeFrame = 8,
        eShowFreezeCamera = 9,
        SHOW_FLAG_COUNT = 10,
    };
    enum EFillMode : u32
    {
        eFillPoints = 0,
        eFillWireframe = 1,
        eFillSolid = 2,
    };
    // Written by the main thread, read by the render side from its next
    // frame on; plain words, so a read sees the old or the new value.
    void SetDebugMode(u32 mode) { m_DebugMode.store(mode, std::memory_order_relaxed); }
    u32 GetDebugMode() const { return m_DebugMode.load(std::memory_order_relaxed); }
    bool IsDebugModeActivated(u32 mode) const { return GetDebugMode() == mode; }
    // Flags beyond the ten read as off and are not written.
    void SetShowFlag(u32 flag, bool on);
    bool GetShowFlag(u32 flag) const;
    void ResetShowFlags();
    void SetFillMode(u32 mode) { m_FillMode.store(mode, std::memory_order_relaxed); }
    u32 GetFillMode() const { return m_FillMode.load(std::memory_order_relaxed); }
    void SetSafeFrame(bool on) { m_SafeFrame.store(on, std::memory_order_relaxed); }
    bool GetSafeFrame() const { return m_SafeFrame.load(std::memory_order_relaxed); }
    void SetVramStats(bool on) { m_VramStats = on; }
    bool GetVramStats() const { return m_VramStats; }
    void SetHighlightedActor(CActor* actor) { m_HighlightedActor.store(actor, std::memory_order_release); }
    CActor* GetHighlightedActor() const { return m_HighlightedActor.load(std::memory_order_acquire); }
    void SetHighlightedEntity(CNode* entity) { m_HighlightedEntity.store(entity, std::memory_order_release); }
    CNode* GetHighlightedEntity() const { return m_HighlightedEntity.load(std::memory_order_acquire); }
    // A node or actor being destroyed leaves the highlight.
    void ForgetHighlighted(const void* object);
    // The materials the debug modes draw with, made by Init (null before, or
    // without a material layer).
    enum EDebugMaterial : u32
    {
        eDebugMaterialMipmap = 0,
        eDebugMaterialWireframe = 1,
        eDebugMaterialOverdraw = 2,
        eDebugMaterialLightPassCount = 3,
        eDebugMaterialTextureDensity = 4,
        eDebugMaterialAmbientSpheres = 5,
        DEBUG_MATERIAL_COUNT = 6,
    };
    IMaterial* GetDebugMaterial(u32 index) const
    {
        return index < DEBUG_MATERIAL_COUNT ? m_DebugMaterials[index] : nullptr;
    }

    // ---- fatal path --------------------------------------------------------
    // "Error %s : video card doesn't support %s", then FatalError.
    [[noreturn]] void ReportUnsupportedFeature(s32 resultCode, s32 kind);
    // The registered fatal-error hook gets (kind, text); without one the text
    // is shown while the crash message is enabled. Exits with -1.
    [[noreturn]] void FatalError(const char* text, s32 kind);
    static const char* GetFeatureName(s32 kind);
    static void FormatUnsupportedFeature(char* out, u32 outSize, const char* resultText, s32 kind);

    // ---- rings -------------------------------------------------------------
    bool IsRenderRingEmpty();
    u32 GetRenderRingUsedSize();
    void BindUpdateThread();
    void BindLoadingRing();

    // ---- plain reads -------------------------------------------------------
    bool IsInitialized() const { return m_Initialized; }
    bool IsRenderStarted() const { return m_RenderStarted; }
    u32 GetInitFlags() const { return m_InitFlags; }
    bool IsFixedRenderSize() const { return m_FixedRenderSize; }
    bool IsHDRTarget() const { return m_HDRTarget; }
    bool GetVSync() const { return m_VSync; }
    u32 GetSwapInterval() const { return m_SwapInterval; }
    bool GetDisableFilteringOn2D() const { return m_DisableFilteringOn2D; }
    u32 GetFogColour() const { return m_FogColour; }
    const TTextureHandle& GetFlashGradient() const { return m_FlashGradient; }
    void* GetDefaultMaterial(u32 index) const { return index < 2 ? m_DefaultMaterials[index] : nullptr; }

    u32 m_DefaultVertexFormats[2];
    bool m_DepthTextureCompare;
    // Reflection and other scene-side render targets are ARGB16F when set.
    u8 m_FloatRenderTarget = 0;
    f32 m_Tuning[5];

protected:
    // Flash line gradient: 32 x 4 white, alpha rising across the row.
    void FlashInit();
    void CreateDefaultMaterials();
    void CreateDebugMaterials();
    void ReleaseDebugMaterials();
    void UpdateDefaultViewport();
    // Under the lock: stores the camera when replace is set, then copies the
    // current one for the render thread.
    void SendCamera(bool replace, CCamera* camera);
    void StoreCamera(CCamera* camera);
    SViewport MakeViewport(u32 width, u32 height) const;
    void DrawSafeAreaFrame();
    void DrawOverlay();
    void SubmitPolyline3D(const CKVector3* points, u32 count, u32 colour, bool closed, bool depth);
    void VPrintf(f32 x, f32 y, f32 scale, u32 colour, const char* format, va_list args);
    void SubmitFlashPrimitive(SSpriteVertex* vertices, u32 count, u32 type);

    u32 m_FreeVideoMemory;
    bool m_FixedRenderSize;
    CSprite2DBatch* m_SpriteBatch;
    CLineBatch m_LineBatch;
    CCamera* m_Camera;
    u32 m_ClearColour;
    TTextureHandle* m_DebugFont;
    u32 m_FogColour;
    f32 m_FogA;
    f32 m_FogB;
    f32 m_FogC;
    CFrameStatistics m_Statistics;
    u32 m_OverlayFlags;
    bool m_DisableFilteringOn2D;
    SViewport m_Viewport;
    SViewport m_DefaultViewport;
    void* m_DefaultMaterials[2];
    SFlashDrawState m_FlashState;
    TTextureHandle m_FlashTexture;
    bool m_FlashBuilding;
    u32 m_FlashVertexCount;
    SSpriteVertex* m_FlashVertices;
    u32 m_FlashType;
    TTextureHandle m_FlashGradient;
    EndFrameCallback m_EndFrameCallback;
    u32 m_InitFlags;
    bool m_Initialized;
    bool m_RenderStarted;
    bool m_DebugFrame;
    bool m_HDRTarget;
    u32 m_2DCount;
    bool m_VSync;
    u32 m_SwapInterval;
    u32 m_ReferenceWidth;
    u32 m_ReferenceHeight;
    KSystem::CMutex m_Lock;
    CFrameSync m_FrameSync;
    CConfigCallback* m_ConfigCallback;
    bool m_OwnsConfigManager;
    bool m_OwnsFactory;
    bool m_OwnsDictionaries;
    // Set by the device layer that created them: the destructor deletes them.
    bool m_OwnsRenderInterface;
    bool m_OwnsRenderDataFactory;
    bool m_OwnsRenderCommandStats = false;
    std::atomic<u32> m_DebugMode{eDebugModeNone};
    std::atomic<bool> m_ShowFlags[SHOW_FLAG_COUNT];
    std::atomic<u32> m_FillMode{eFillSolid};
    std::atomic<bool> m_SafeFrame{false};
    bool m_VramStats = false;
    u32 m_RenderedVertices = 0;
    u32 m_RenderedFaces = 0;
    u32 m_RenderedEntities = 0;
    u32 m_RenderedBatches = 0;
    std::atomic<CActor*> m_HighlightedActor{nullptr};
    std::atomic<CNode*> m_HighlightedEntity{nullptr};
    IMaterial* m_DebugMaterials[DEBUG_MATERIAL_COUNT] = {};
    // Made through the services by the device layer; handed back to them here.
    CMaterialManager* m_MaterialManager = nullptr;
    CLightManager* m_LightManager = nullptr;
};

} // namespace Kavu
