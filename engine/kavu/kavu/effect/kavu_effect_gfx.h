// Kavu::CEffectGfxDevice: what effects need of the device (IEffectDevice)
// on the host graphics device. Shaders are the device's "KGLS" GLSL
// payloads; Direct3D code of data files is refused as not available.
// Blend, cull, filter and address modes are the engine's values, turned
// into device states here.
//
// Float registers keep a copy of what was sent, so an upload only sends the
// registers whose values changed. Whoever writes those registers on the
// device directly (or resets it) calls Invalidate.
#pragma once

#include "kavu/effect/kavu_effect_device.h"

namespace JxHost::Gfx
{
class Device;
} // namespace JxHost::Gfx

namespace Kavu
{

class CEffectGfxDevice : public IEffectDevice
{
public:
    static constexpr u32 FLOAT_REGISTERS = 256;

    // The device outlives the adapter.
    explicit CEffectGfxDevice(JxHost::Gfx::Device* device);

    EShaderCreateResult CreateShader(EShaderStage stage, const u8* code, u32 size, void** shader) override;
    void ReleaseShader(void* shader) override;
    void SetShader(EShaderStage stage, void* shader) override;
    void SetConstantF(EShaderStage stage, u32 first, const f32* values, u32 registers) override;
    void SetConstantI(EShaderStage stage, u32 reg, const s32* values) override;
    void SetConstantB(EShaderStage stage, u32 reg, bool value) override;
    void SetTexture(u32 sampler, void* deviceTexture) override;
    void SetSampler(u32 sampler, u32 filter, u32 address) override;
    void SetBlendMode(u32 mode) override;
    void SetCullMode(u32 mode) override;
    void SetDepthWrite(bool on) override;
    void SetDepthTest(bool on) override;

    // Forgets the copies of the float registers: the next upload sends all.
    void Invalidate();
    void SetMaxAnisotropy(u32 anisotropy) { m_MaxAnisotropy = anisotropy; }
    // Float registers sent to the device so far.
    u64 GetRegistersSent() const { return m_RegistersSent; }

private:
    void SendRun(EShaderStage stage, u32 first, const f32* values, u32 registers);

    JxHost::Gfx::Device* m_Device;
    f32 m_Float[2][FLOAT_REGISTERS][4];
    bool m_Known[2][FLOAT_REGISTERS];
    bool m_DepthWrite = true;
    bool m_DepthTest = true;
    u32 m_MaxAnisotropy = 16;
    u64 m_RegistersSent = 0;
};

} // namespace Kavu
