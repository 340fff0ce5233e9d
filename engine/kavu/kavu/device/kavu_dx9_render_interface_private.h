// The device objects of KavuDx9::CRenderInterface, shared by its two
// source files.
#pragma once

#include "host/gfx/device.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace KavuDx9
{

namespace Gfx = JxHost::Gfx;

// The effect device of the render interface: render and sampler states go
// through the interface's cached setters, so the cache and the device agree
// whether an effect pass or the interface changed them.
class CRenderInterface::CEffectDevice final : public Kavu::CEffectGfxDevice
{
public:
    CEffectDevice(CRenderInterface& owner, Gfx::Device* device) : Kavu::CEffectGfxDevice(device), m_Owner(owner) {}
    void SetSampler(u32 sampler, u32 filter, u32 address) override;
    void SetBlendMode(u32 mode) override;
    void SetCullMode(u32 mode) override;
    void SetDepthWrite(bool on) override;
    void SetDepthTest(bool on) override;

private:
    CRenderInterface& m_Owner;
};

// Texture keys of effect parameters are texture-manager keys: a reference
// on a key holds a handle on its descriptor.
class CRenderInterface::CTextureKeys final : public Kavu::ITextureSeam
{
public:
    void AddRef(u32 key) override;
    void Release(u32 key) override;
    void* GetDeviceTexture(u32 key) override;

private:
    struct SHeld
    {
        Kavu::TTextureHandle m_Handle;
        u32 m_Count = 0;
    };
    std::mutex m_Lock;
    std::unordered_map<u32, SHeld> m_Held;
};

// The effect "flash" as the vector primitives use it.
class CRenderInterface::CFlashEffect final : public KavuHD::IFlashEffect
{
public:
    CFlashEffect(CRenderInterface& owner, Kavu::CEffect* effect) : m_Owner(owner), m_Effect(effect) {}
    bool SetFloats(u32 nameHash, const f32* values, u32 count) override;
    bool SetBool(u32 nameHash, bool value) override;
    bool SetTexture(u32 nameHash, Kavu::CTexture* texture) override;
    void BeginPass() override;

private:
    CRenderInterface& m_Owner;
    Kavu::CEffect* m_Effect;
    Kavu::CTexture* m_Texture = nullptr;
};

struct CRenderInterface::SDeviceObjects
{
    Gfx::Ref<Gfx::Device> m_Device;
    Gfx::PresentParams m_PresentParams;
    u32 m_TargetWidth = 1;
    u32 m_TargetHeight = 1;
    Gfx::Ref<Gfx::Texture> m_ResolveTexture;
    Gfx::Ref<Gfx::Surface> m_RenderSurface;
    Gfx::Ref<Gfx::Surface> m_ResolveSurface;
    Gfx::Ref<Gfx::Surface> m_StencilSurface;
    Gfx::Ref<Gfx::Surface> m_StencilSurfaceAA;
    Gfx::Ref<Gfx::Surface> m_DownscaledZBuffer;
    Gfx::Ref<Gfx::Surface> m_BackBuffer;
    Gfx::Ref<Gfx::Surface> m_OldRenderTarget;
    Gfx::Ref<Gfx::Surface> m_OldDepthSurface;
    Gfx::Ref<Gfx::Texture> m_GrabZRenderingTexture;
    Gfx::Ref<Gfx::Surface> m_GrabZSurface;
    Gfx::Ref<Gfx::VertexBuffer> m_GrabVertexBuffer;
    Gfx::Ref<Gfx::VertexBuffer> m_VertexBufferBillboard3D;
    Gfx::Ref<Gfx::IndexBuffer> m_IndexBufferBillboard;
    Gfx::Ref<Gfx::Shader> m_SpriteVS;
    Gfx::Ref<Gfx::Shader> m_SpritePS;
    Gfx::Ref<Gfx::Shader> m_SpriteNoTexPS;
    Gfx::Ref<Gfx::Shader> m_SpriteDepthPS;
    Gfx::Ref<Gfx::VertexLayout> m_SpriteLayout;
    Gfx::Ref<Gfx::Fence> m_Query;
    // The frames' GPU timers, used in turn: a result is read a few frames
    // after its frame, without waiting. Empty without timer queries.
    static constexpr u32 GPU_TIMER_COUNT = 4;
    Gfx::Ref<Gfx::TimerQuery> m_GpuTimers[GPU_TIMER_COUNT];
    u32 m_GpuTimerNext = 0;
    Gfx::Surface* m_Target = nullptr; // what is bound as render target 0
    Gfx::Surface* m_Depth = nullptr;
    std::vector<u16> m_QuadIndices;
    std::vector<Kavu::SSpriteVertex> m_Scratch;
    std::unique_ptr<CEffectDevice> m_EffectDevice;
    std::unique_ptr<CTextureKeys> m_TextureKeys;
    // The effect manager this interface made when none existed.
    std::unique_ptr<Kavu::CMaterialEffectManager> m_EffectManager;
    std::unique_ptr<CFlashEffect> m_Flash;
};

} // namespace KavuDx9
