// game::CShadow2DLightManager: a set of 2-D shadow lights behind one
// (recursive) lock. The main thread updates them once a frame; the render
// thread draws them: the untextured lights (points and cones) add into a
// full-size light buffer that is reduced to half size and added over the
// frame, the textured ones (beams) are drawn straight into the frame.
//
// A list that is full (100 active lights of a kind, 200 disabled) takes no
// further light: the refusal is logged, and such a light is never updated
// nor drawn and is safe to delete.
#pragma once

#include "jx_app/lights/game_shadow_light.h"

#include "jx_core/base/jx_critical_section.h"

#include <atomic>
#include <memory>
#include <vector>

namespace game
{

class CShadow2DLightManager;

// The device side of the drawing (render thread). The manager calls the
// steps in order; each light's own draw hands its vertices to DrawFan or
// DrawBeam.
class IShadowLightPainter
{
public:
    virtual ~IShadowLightPainter() = default;
    // Light buffer cleared to transparent black, additive blending.
    virtual void BeginLightBuffer() = 0;
    // A triangle fan around vertex 0 (count - 2 triangles).
    virtual void DrawFan(const SLightVertex* vertices, u32 count) = 0;
    virtual void EndLightBuffer() = 0;
    // The light buffer reduced into "_PingHalfSize".
    virtual void DownScale() = 0;
    // "_PingHalfSize" added over the frame.
    virtual void Composite() = 0;
    // A textured triangle strip (count - 2 triangles), alpha blended.
    virtual void DrawBeam(const Kavu::TTextureHandle& texture, const STexturedLightVertex* vertices, u32 count) = 0;
};

// The targets and effects of the drawing: the light buffer from the engine
// post-process manager's pool, the shared half-size targets and the
// effect keys.
class CShadow2DLightBuffer
{
public:
    CShadow2DLightBuffer(CShadow2DLightManager* manager, u32 width, u32 height);
    ~CShadow2DLightBuffer();
    CShadow2DLightBuffer(const CShadow2DLightBuffer&) = delete;
    CShadow2DLightBuffer& operator=(const CShadow2DLightBuffer&) = delete;

    void Release();
    u32 GetWidth() const { return m_Width; }
    u32 GetHeight() const { return m_Height; }
    u32 GetDownScaleKey() const { return m_DownScaleKey; }
    Kavu::TTextureHandle& GetLightBuffer() { return m_LightBuffer; }
    Kavu::TTextureHandle& GetPing() { return m_Ping; }
    Kavu::TTextureHandle& GetPong() { return m_Pong; }

private:
    CShadow2DLightManager* m_Manager;
    u32 m_DownScaleKey = 0;
    u32 m_Width;
    u32 m_Height;
    Kavu::TTextureHandle m_LightBuffer;
    Kavu::TTextureHandle m_Ping;
    Kavu::TTextureHandle m_Pong;
};

class CShadow2DLightManager
{
public:
    static constexpr u32 MAX_ACTIVE = 100;
    static constexpr u32 MAX_DISABLED = 200;
    enum EList : u32
    {
        eUntextured,
        eTextured,
        eDisabled,
        LIST_COUNT
    };

    CShadow2DLightManager();
    // Deletes the lights still registered (under the lock).
    ~CShadow2DLightManager();
    CShadow2DLightManager(const CShadow2DLightManager&) = delete;
    CShadow2DLightManager& operator=(const CShadow2DLightManager&) = delete;

    // Main thread, right after the physics step.
    void UpdateLights(u32 elapsedMs);
    // Render thread.
    void Render();

    // Set by the level's entry before its lights exist (null: no level).
    void SetRayWorld(IShadowRayWorld* world) { m_World.store(world, std::memory_order_release); }
    IShadowRayWorld* GetRayWorld() const { return m_World.load(std::memory_order_acquire); }
    // Null: the device painter.
    void SetPainter(IShadowLightPainter* painter);
    IShadowLightPainter* GetPainter() const { return m_Painter; }

    // List maintenance of the lights (they hold the lock). Append answers
    // false (logged) when the list is full or the light already in it.
    bool Append(EList list, CShadow2DLight* light);
    bool Contains(EList list, const CShadow2DLight* light) const;
    void Remove(EList list, const CShadow2DLight* light);
    u32 GetCount(EList list) const { return u32(m_Lists[list].size()); }
    CShadow2DLight* GetLight(EList list, u32 i) const { return m_Lists[list][i]; }

    KSystem::CMutex& GetLock() { return m_Lock; }
    s32 GetDrawnCounter() const { return m_Drawn.load(std::memory_order_acquire); }
    void AddDrawn() { m_Drawn.fetch_add(1, std::memory_order_acq_rel); }
    f32 GetRadiusScale() const { return m_RadiusScale; }
    CShadow2DLightBuffer* GetLightBuffer() const { return m_Buffer.get(); }
    u32 GetLightEffectKey() const { return m_LightEffectKey; }
    u32 GetTexturedLightEffectKey() const { return m_TexturedLightEffectKey; }
    // Passes with a skipped composite (nothing untextured drew).
    u32 GetSkippedComposites() const { return m_SkippedComposites; }

    // A light's vertex copy for the render side. During UpdateLights the
    // copies wait until the lock is released: a full command ring waits for
    // the render thread, which may itself wait for the lock in Render.
    void QueueCopy(CShadow2DLight* light, void* copy, void* destination, u32 bytes);

private:
    mutable KSystem::CMutex m_Lock;
    s32 m_DownScalePasses = 1;
    u32 m_LightEffectKey = 0;
    u32 m_TexturedLightEffectKey = 0;
    std::atomic<IShadowRayWorld*> m_World{nullptr};
    std::unique_ptr<CShadow2DLightBuffer> m_Buffer;
    std::vector<CShadow2DLight*> m_Lists[LIST_COUNT];
    std::atomic<s32> m_Drawn{0};
    f32 m_RadiusScale = 1.0f;
    IShadowLightPainter* m_Painter = nullptr;
    std::unique_ptr<IShadowLightPainter> m_DevicePainter;
    u32 m_SkippedComposites = 0;
    struct SPendingCopy
    {
        CShadow2DLight* m_Light;
        void* m_Copy;
        void* m_Destination;
        u32 m_Bytes;
    };
    std::vector<SPendingCopy> m_PendingCopies;
    std::vector<SPendingCopy> m_SubmittedCopies;
    bool m_Updating = false;
};

// The painter that draws through the render interface.
std::unique_ptr<IShadowLightPainter> MakeDeviceLightPainter(CShadow2DLightManager* manager);

} // namespace game
