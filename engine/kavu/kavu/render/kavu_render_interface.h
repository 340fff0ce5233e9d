// The render interface: the render thread's side of the renderer.
//
// A process-wide singleton holding the device-independent render state
// (viewports, camera, render-state cache, vsync, fog, frame flags), the two
// command rings (ring A written by the game thread, ring B by the loading
// thread), the pending-free ring, the asynchronous texture list and the
// render thread. Every device operation is a virtual slot that the device
// layers override; the slots run on the render thread only.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_host.h"
#include "kavu/render/kavu_render_ring.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/scene/kavu_camera.h"

#include <atomic>

class CKFile;

namespace Kavu
{

class CRenderStage;
class CRenderThread;
class CTextureDescriptor;

// Display initialisation flags the render interface keeps.
enum : u32
{
    DISPLAY_FLAG_Z_TEXTURES = 0x20,
    DISPLAY_FLAG_RENDER_THREAD = 0x80,
    DISPLAY_FLAG_ASYNC_TEXTURES = 0x100,
    DISPLAY_FLAG_FIXED_RENDER_SIZE = 0x400,
};

// One deferred deletion: the frame number of the request and the object with
// the function that destroys it (its virtual destructor).
struct SPendingFree
{
    u32 m_Frame;
    void* m_Object;
    void (*m_Destroy)(void*);
};

// The pending-free ring: 16,384 entries, oldest first.
class CPendingFreeRing
{
public:
    static constexpr u32 CAPACITY = 16384;
    CPendingFreeRing();
    ~CPendingFreeRing();
    CPendingFreeRing(const CPendingFreeRing&) = delete;
    CPendingFreeRing& operator=(const CPendingFreeRing&) = delete;

    bool Push(const SPendingFree& entry); // false when full
    bool Peek(SPendingFree* out) const;   // false when empty
    bool Pop(SPendingFree* out);
    u32 GetCount() const { return m_Count; }

private:
    SPendingFree* m_Storage;
    u32 m_Count;
    u32 m_Read;
    u32 m_Write;
};

// An asynchronous texture load waiting in the render interface's list.
struct SAsyncTextureEntry
{
    CTextureDescriptor* m_Descriptor;
    CTexture* m_Texture;
    u32 m_Argument;
    char m_Name[256];
    u8 m_Flag;
    SAsyncTextureEntry* m_Next;
};

class CRenderInterface : public CKSingleton<CRenderInterface>
{
public:
    static constexpr u32 STAGE_COUNT = 16;
    static constexpr u32 FLASH_VERTEX_BUFFER_SIZE = 1024 * sizeof(SSpriteVertex);
    static constexpr u32 DEFAULT_FRAME_TIME_MS = 33;

    CRenderInterface();
    ~CRenderInterface() override;

    // ---- virtual slots ---------------------------------------------------
    // What a device back end must do in each slot; the base does what its
    // body (or kavu_render_interface.cpp) shows. All run on the render thread.

    // Answer the number of depth targets SetZTarget selects from (2 with multisampling).
    virtual u32 GetZTargetCount() { return 1; }
    // Bind depth target index (1: the multisampled one, 0: the resolve one); ignore other indices.
    virtual void SetZTarget(u32 index) { (void)index; }
    // Answer the handle of the depth texture the scene was rendered with (the null handle when none).
    virtual CTextureHandle* GetZBufferTexture() { return GetNullTextureHandle(); }
    // Copy the current image (colour or depth) into destination, drawing it when asked; clear depth when asked.
    virtual void Grab(CTextureHandle* destination, bool draw, bool clearDepth);
    // Call the base (viewport of the texture), then bind texture as the target, cleared when asked.
    virtual void BeginRenderToTexture(CTextureHandle* texture, bool clear);
    // Rebind the saved target (clearing depth when asked), then call the base (viewport restored).
    virtual void EndRenderToTexture(bool clearDepth);
    // Go back from the fixed render size to the back buffer's size for rendering.
    virtual void SwitchToNormalRenderSize() {}
    // Render depth only into depthTexture: bind its depth surface, clear it, colour writes off.
    virtual void BeginDepthOnly(CTextureHandle* depthTexture) { (void)depthTexture; }
    // Restore the depth surface BeginDepthOnly replaced, colour writes on.
    virtual void EndDepthOnly() {}
    // Begin rendering into the z-buffer texture (as BeginRenderToTexture, cleared to white when asked).
    virtual void BeginZBufferRender(bool clear) { (void)clear; }
    // End rendering into the z-buffer texture (as EndRenderToTexture without a depth clear).
    virtual void EndZBufferRender() {}
    // Bind the shaders 2-D sprites are drawn with.
    virtual void SetSpriteShaders() {}
    // Copy the multisampled render surface into the resolve surface (nothing without multisampling).
    virtual void ResolveMultiSample() {}
    // Answer the full-screen target the frame is rendered into (the HDR one when HDR is on).
    virtual CTextureHandle* GetHDRTexture() { return GetNullTextureHandle(); }
    // Call the base (device objects released on the render thread, thread stopped), then release the device.
    virtual void DeleteDevice();
    // Create the targets of the render size (z-buffer textures, the full-screen target).
    virtual void CreateRenderTargets() {}
    // Release what CreateRenderTargets made.
    virtual void ReleaseRenderTargets() {}
    // Clear depth (and stencil) to 1 and 0 inside one rectangle of the target.
    virtual void ClearZBufferRect(const CKVector2& position, const CKVector2& size);
    // Clear depth (and stencil) of the whole target to 1 and 0.
    virtual void ClearZBuffer() {}
    // Depth 1.0 (and stencil 0 where the depth format has one) over the
    // whole current target, or inside one rectangle of it.
    void ClearDepth() { ClearZBuffer(); }
    void ClearDepthRect(const CKVector2& position, const CKVector2& size) { ClearZBufferRect(position, size); }
    // Fill the current target with colour, and clear depth (and stencil) when asked.
    virtual void ClearBackBuffer(u32 colour, bool clearDepth);
    // Answer the device's free texture memory in bytes.
    virtual u32 GetAvailableTextureMemory() { return 0; }
    // Answer the back buffer's width in pixels.
    virtual u32 GetBackBufferWidth() { return 1; }
    // Answer the back buffer's height in pixels.
    virtual u32 GetBackBufferHeight() { return 1; }
    // Answer the width the scene is rendered at (the fixed render size when active).
    virtual u32 GetRenderWidth() { return 1; }
    // Answer the height the scene is rendered at (the fixed render size when active).
    virtual u32 GetRenderHeight() { return 1; }
    // Draw count pre-transformed sprite vertices as primitives of kind with the current 2-D state.
    virtual void DrawPrimitive2D(u32 kind, const SSpriteVertex* vertices, u32 count);
    // With display flag 0x400: render at the fixed size (sizes and default viewport follow); else nothing.
    virtual void SwitchToFixedRenderSize() {}
    // With display flag 0x400: render at the back buffer's size again; else nothing.
    virtual void SwitchToBackBufferSize() {}
    // Start writing the Flash stencil mask (one level deeper, colour writes off).
    virtual void FlashBeginMask() {}
    // Stop writing the mask: later primitives draw only where the mask is.
    virtual void FlashEndMask() {}
    // Switch the Flash stencil mask off.
    virtual void FlashDisableMask() {}
    // Send the fog state (m_FogEnabled, m_FogColour, m_FogParameters) to the device.
    virtual void UploadFog() {}
    // Set the device viewport to m_CurrentViewport.
    virtual void ApplyViewport() {}
    // Set the device's presentation interval from m_VSync and m_SwapInterval.
    virtual void ApplyVSync() {}
    // Send m_Camera's view and projection to the device.
    virtual void ApplyCamera() {}
    // Hooks around a stage and its alpha bucket; the device layer needs none.
    virtual void OnBeginStage(CRenderStage* stage) { (void)stage; }
    virtual void BeginAlpha() {}
    virtual void EndAlpha() {}
    // Set the depth bias of the following draws.
    virtual void SetDepthBias(f32 bias) { (void)bias; }
    // Call the base (cached states reset and applied through the slots), then set the device's own defaults.
    virtual void ResetRenderStates();
    // Set the device's culling for mode (callers keep m_CullingMode and call on a change only).
    virtual void SetCullingMode(s32 mode) { (void)mode; }
    // Set the device's blending for mode (callers keep m_BlendingMode).
    virtual void SetBlendingMode(s32 mode) { (void)mode; }
    // Set texture filtering of sampler stage for mode (callers keep m_FilteringMode).
    virtual void SetFilteringMode(s32 mode, u32 stage);
    // Set texture addressing of sampler stage for mode (callers keep m_ClampingMode).
    virtual void SetClampingMode(s32 mode, u32 stage);
    // Set the fill mode (point, wireframe, solid) for mode.
    virtual void SetFillMode(s32 mode) { (void)mode; }
    // Switch depth writes on or off.
    virtual void SetDepthWrite(bool on) { (void)on; }
    // Switch the depth test on or off.
    virtual void SetDepthTest(bool on) { (void)on; }
    // Switch the stencil test on or off.
    virtual void SetStencilEnable(bool on) { (void)on; }
    // Set the stencil comparison.
    virtual void SetStencilFunc(u32 comparison) { (void)comparison; }
    // Set the stencil operation when both tests pass.
    virtual void SetStencilPass(u32 operation) { (void)operation; }
    // Set the stencil operation when the stencil test fails.
    virtual void SetStencilFail(u32 operation) { (void)operation; }
    // Set the stencil operation when the depth test fails.
    virtual void SetStencilZFail(u32 operation) { (void)operation; }
    // Set the stencil reference value.
    virtual void SetStencilRef(u8 reference) { (void)reference; }
    // Set the stencil write mask.
    virtual void SetStencilWriteMask(u8 mask) { (void)mask; }
    // Set the stencil read mask.
    virtual void SetStencilMask(u8 mask) { (void)mask; }
    // Set the whole stencil state at once.
    virtual void SetStencil(bool enable, u32 comparison, u32 pass, u32 fail, u32 depthFail, u8 reference, u8 mask,
                            u8 writeMask);
    // Draw a line strip through count world points (closed when asked) in colour, depth-tested when asked.
    virtual void DrawLines3D(const CKVector3* points, u32 count, u32 colour, bool close, bool depthTest, u32 kind);
    // Begin the frame on the device: bind the render surface, default viewport, clear, apply the camera.
    virtual void BeginScene() {}
    // End the frame on the device: bring the rendered image to the back buffer, then end the scene.
    virtual void EndScene() {}
    // Show the back buffer, never letting the CPU get more than one frame ahead of the GPU.
    virtual void Present() {}
    // Make the device execute every command queued so far (FlushGPU calls it once per frame).
    virtual void FlushDevice() {}
    // Begin the HDR pass (at the fixed render size when display flag 0x400 is set).
    virtual void BeginHDR() {}
    // End the HDR pass: resolve, bind the back buffer.
    virtual void EndHDR() {}
    // Release every device object (shaders, declarations, buffers) before the device goes.
    virtual void ReleaseDeviceObjects() {}
    // Save the front buffer (the client area when windowed) as a BMP at path; false on failure.
    virtual bool Screenshot(const char* path);
    // Draw spriteCount sprites (4 vertices each) with texture and blendingMode.
    virtual void DrawSprites(const SSpriteVertex* vertices, u32 spriteCount, CTextureHandle* texture, bool hasAlpha,
                             s32 blendingMode);
    // Draw a 2-D line strip through count points (closed when asked) in colour.
    virtual void DrawPolyLine2D(const CKVector2* points, u32 count, u32 colour, bool closed);
    // Call the base (texture kept, 2-D vertex buffer allocated), then prepare Flash drawing.
    virtual void FlashInit(CTextureHandle* texture);
    // Draw one Flash primitive of kind from count vertices.
    virtual void FlashDrawPrimitive(const void* primitive, u32 kind, const SSpriteVertex* vertices, u32 count);
    // Answer the device's symbolic name of an error code.
    virtual const char* DeviceErrorToText(s32 code);
    // Answer the fatal category of an error code (1 out of memory, 2 invalid call, 3 not available, else -1).
    virtual s32 GetErrorCategory(s32 code);
    // Set the device state of a 2-D section (called after the cached 2-D states are set).
    virtual void Begin2D() {}
    // Leave the 2-D section's device state.
    virtual void End2D() {}
    // Draw the image the frame was rendered into over the whole render size (the HDR pass's end).
    virtual void DrawRenderedImage(CTextureHandle* image);
    // Keep the base: destroy the oldest pending free when it is two frames old (or the GPU was flushed).
    virtual bool ReleasePendingFree();

    // ---- render thread and rings -----------------------------------------
    // Starts "RenderThread" on ring A and binds the calling (game) thread to
    // ring A. A render thread that cannot be created is fatal (category 3,
    // not available): nobody would ever read the ring.
    void StartRenderThread();
    // Stops and deletes the render thread; the caller executes inline again.
    void StopRenderThread();
    bool HasRenderThread() const { return m_RenderThread.load(std::memory_order_acquire) != nullptr; }
    CRenderThread* GetRenderThread() const { return m_RenderThread.load(std::memory_order_acquire); }

    // The loading thread's binding to ring B.
    void BindLoadingRing();
    void UnbindLoadingRing();
    bool IsLoadingRingEmpty() const { return m_LoadingCommandsBuffer.IsEmpty(); }
    u32 GetLoadingRingUsedSize() const { return m_LoadingCommandsBuffer.GetUsedSize(); }

    CKRingBuffer& GetRenderRing() { return m_RenderCommandsBuffer; }
    CKRingBuffer& GetLoadingRing() { return m_LoadingCommandsBuffer; }

    // Without a render thread runs every command of the ring on the caller;
    // with one, waits until the render thread has emptied it.
    void DrainRing(CKRingBuffer& ring);
    // Queues a GPU flush with pending-free release and waits for ring A.
    void SyncGPU();

    // ---- render-thread work ----------------------------------------------
    // One idle pass with a budget in milliseconds (0: exactly one round).
    // Answers whether any work was done.
    bool Idle(s32 budgetMilliseconds);
    void StreamTextures();
    void QueueTextureLoad(const char* name, CTexture* texture, u32 argument, u8 flag);
    void DeferredDelete(void* object, void (*destroy)(void*), CTextureDescriptor* descriptor = nullptr);
    // The frame's GPU flush: the device flush (FlushDevice) unless this frame
    // had one already; with releaseAll, then every deferred object is freed.
    void FlushGPU(bool releaseAll);

    // Render-side frame begin and end.
    void BeginFrame();
    void EndFrame();
    void BeginHDRPass();
    void EndHDRPass();
    // 2-D section entry and exit with the state cache.
    void Enter2D();
    void Leave2D();

    void DrawRect(CTextureHandle* texture, f32 x, f32 y, f32 width, f32 height, u32 colour, s32 blendingMode);
    bool SaveScreenshot(const char* path);

    // Any non-zero device result is fatal: formats the report and takes the
    // display's fatal path with the code's category.
    void CheckError(const char* file, s32 line, s32 code, const char* format = nullptr, ...)
        __attribute__((format(printf, 5, 6)));

    // The frame budget in milliseconds of the frame end's idle pass.
    u32 GetFrameBudgetMilliseconds() const;

    // ---- state -----------------------------------------------------------
    void SetHost(CRenderHost* host) { m_Host = host != nullptr ? host : GetDefaultRenderHost(); }
    CRenderHost* GetHost() const { return m_Host; }

    u32 GetFrameNumber() const { return m_FrameNumber; }
    bool IsFrameBegun() const { return m_BeginCalled; }
    bool IsIn2D() const { return m_Begin2DCalled; }
    bool IsHDRBegun() const { return m_BeginHDRCalled; }
    bool IsGPUFlushed() const { return m_GPUFlushed; }
    // Written by the render thread, read by the game thread's statistics.
    f32 GetRenderFrameTime() const { return m_RenderFrameTime.load(std::memory_order_relaxed); }
    // The GPU's milliseconds of the last frame the device layer timed (0
    // without timer queries); the same threads.
    f32 GetGpuFrameTime() const { return m_GpuFrameTime.load(std::memory_order_relaxed); }
    void SetGpuFrameTime(f32 milliseconds) { m_GpuFrameTime.store(milliseconds, std::memory_order_relaxed); }
    void AddWaitTicks(s64 ticks) { m_WaitTicks += ticks; }
    u32 GetPendingFreeCount() const { return m_PendingFreeItems.GetCount(); }
    u32 GetAsyncTextureCount() const { return m_AsyncTextureCount; }
    // 2-D drawing runs without depth: turns writes, then the test, off where
    // the cached state has them on.
    void TurnDepthOff();

    std::atomic<s32> m_PendingTexturesCount;

    bool m_InverseCulling;
    bool m_DepthWrite;
    bool m_DepthTest;
    s32 m_FilteringMode[STAGE_COUNT];
    s32 m_ClampingMode[STAGE_COUNT];
    s32 m_BlendingMode;
    s32 m_CullingMode;
    s32 m_FillMode;
    bool m_StencilEnabled;
    SViewport m_CurrentViewport;
    SViewport m_DefaultViewport;
    SViewport m_Viewports[2];
    SViewport m_SavedViewport;
    CTextureHandle* m_CurrentRenderTexture;
    bool m_VSync;
    u32 m_SwapInterval;
    bool m_DeviceReady;
    u32 m_DisplayFlags;
    u32 m_RenderWidth;
    u32 m_RenderHeight;
    bool m_NoFilteringIn2D;
    bool m_FogEnabled;
    u32 m_FogColour;
    f32 m_FogParameters[4];
    u32 m_ClearColour;
    CCamera m_Camera;
    SSpriteVertex* m_Vertices2D;
    CTextureHandle m_FlashTexture;

protected:
    friend class CRenderThread;
    void RunRenderLoop(CRenderThread& thread);

private:
    // Runs what a ring still holds once no reader thread reads it.
    static void RunRestOfRing(CKRingBuffer& ring, bool callerIsWriter);
    void FinishStreamedFile(CKFile* file, CTexture* texture, u8 flag, u32 argument);
    void LoadTextureNow(const char* name, CTexture* texture, u8 flag, u32 argument);
    SAsyncTextureEntry* RemoveAsyncEntry(SAsyncTextureEntry* entry);

    CRenderHost* m_Host;

    CKRingBuffer m_RenderCommandsBuffer;
    CKRingBuffer m_LoadingCommandsBuffer;
    std::atomic<CRenderThread*> m_RenderThread;

    u32 m_FrameNumber;
    bool m_BeginCalled;
    bool m_Begin2DCalled;
    bool m_BeginHDRCalled;
    bool m_GPUFlushed;
    s64 m_LastFrameBegin;
    s64 m_WaitTicks;
    std::atomic<f32> m_RenderFrameTime;
    std::atomic<f32> m_GpuFrameTime{0.0f};
    s64 m_LastPresent;

    CPendingFreeRing m_PendingFreeItems;
    SAsyncTextureEntry* m_AsyncTextures;
    SAsyncTextureEntry* m_AsyncTexturesTail;
    u32 m_AsyncTextureCount;
    SAsyncTextureEntry* m_CurrentAsyncTexture;
    CKFile* m_CurrentAsyncFile;
};

// ---- commands of the render thread's own work -------------------------------

// Deletes an object two frames after the request.
class CDeferredDeleteRenderCommand final : public CRenderCommand
{
public:
    CDeferredDeleteRenderCommand(void* object, void (*destroy)(void*), CTextureDescriptor* descriptor)
        : CRenderCommand(RENDER_COMMAND_DELETE), m_Object(object), m_Destroy(destroy), m_Descriptor(descriptor)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDeferredDeleteRenderCommand"; }

private:
    void* m_Object;
    void (*m_Destroy)(void*);
    CTextureDescriptor* m_Descriptor;
};

// Frees a producer-allocated block after the commands that read it.
class CFreeRenderCommand final : public CRenderCommand
{
public:
    explicit CFreeRenderCommand(void* block) : CRenderCommand(RENDER_COMMAND_DELETE), m_Block(block) {}
    void Execute() override;
    const char* GetName() const override { return "CFreeRenderCommand"; }

private:
    void* m_Block;
};

// Releases the device objects on the render thread.
class CDeleteDeviceRenderCommand final : public CRenderCommand
{
public:
    CDeleteDeviceRenderCommand() : CRenderCommand(RENDER_COMMAND_DELETE) {}
    void Execute() override;
    const char* GetName() const override { return "CDeleteDeviceRenderCommand"; }
};

// Deletes an engine object (through its virtual destructor) on the render
// thread, two frames after this call; at once when there is no render
// interface (no frame would ever release it).
template <class T> void QueueDeferredDelete(T* object, CTextureDescriptor* descriptor = nullptr)
{
    if (object == nullptr)
    {
        return;
    }
    if (CRenderInterface::GetInstance() == nullptr)
    {
        delete object;
        return;
    }
    SubmitRenderCommand<CDeferredDeleteRenderCommand>(
        static_cast<void*>(object), +[](void* p) { delete static_cast<T*>(p); }, descriptor);
}

// Frees a KMemory block on the render thread after the commands queued before.
void QueueFree(void* block);

} // namespace Kavu
