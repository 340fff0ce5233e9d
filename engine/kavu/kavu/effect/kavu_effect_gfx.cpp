/*
 * Carries the effect code's device calls over to the host graphics device. Shaders, integer and
 * bool constants, textures and samplers pass straight through, while float constants are compared
 * with a per-stage copy of what was last sent, so that only changed registers go up. Blend and
 * cull modes are translated from the engine's bit values, and depth writes and depth test are
 * remembered because the device takes both in one call. Whenever the device's float registers may
 * have changed by another route, Invalidate has to run before the next SetConstantF, or stale
 * values count as already set.
 */
#include "kavu/effect/kavu_effect_gfx.h"

#include <cstring>

#include "host/gfx/device.h"

namespace Kavu
{

using namespace JxHost::Gfx;

namespace
{

constexpr u32 kPixelFloatRegisters = 224;

// One row per engine mode, found by linear search in SetBlendMode. With m_SeparateAlpha set,
// m_Blend is not read, since that path turns blending on itself.
struct SBlendState
{
    u32 m_Mode;
    bool m_Blend;
    Blend m_Source;
    Blend m_Destination;
    bool m_SeparateAlpha;
    // Alpha test reference, 0 for none.
    u32 m_AlphaRef;
};

// The engine's blend modes (one bit each).
const SBlendState kBlendModes[] = {
    {1, false, Blend::One, Blend::Zero, false, 0},
    {2, false, Blend::One, Blend::Zero, false, 128},
    {4, true, Blend::SrcAlpha, Blend::InvSrcAlpha, false, 0},
    {8, true, Blend::SrcAlpha, Blend::One, false, 0},
    {16, true, Blend::Zero, Blend::SrcColor, false, 0},
    {32, true, Blend::SrcAlpha, Blend::InvSrcAlpha, false, 1},
    {64, true, Blend::One, Blend::InvSrcAlpha, false, 128},
    {128, true, Blend::SrcAlpha, Blend::InvSrcAlpha, true, 0},
    {256, true, Blend::One, Blend::SrcAlpha, false, 0},
    {512, true, Blend::SrcAlpha, Blend::One, false, 128},
    {1024, true, Blend::One, Blend::InvSrcAlpha, false, 0},
    {2048, true, Blend::SrcAlpha, Blend::One, false, 0},
};

} // namespace

CEffectGfxDevice::CEffectGfxDevice(Device* device) : m_Device(device)
{
    Invalidate();
}

// Clears just the known flags; the stored floats may stay, as they are not compared until their
// register has been sent again.
void CEffectGfxDevice::Invalidate()
{
    std::memset(m_Known, 0, sizeof m_Known);
}

// On success the caller owns one reference and gives it back through ReleaseShader; on either
// failure the output is null.
EShaderCreateResult CEffectGfxDevice::CreateShader(EShaderStage stage, const u8* code, u32 size, void** shader)
{
    *shader = nullptr;
    Ref<Shader> created;
    Result r = stage == STAGE_VERTEX ? m_Device->CreateVertexShader(code, size, &created)
                                     : m_Device->CreatePixelShader(code, size, &created);
    if (r == NotAvailable)
    {
        return SHADER_NOT_AVAILABLE;
    }
    if (r != Ok || !created)
    {
        return SHADER_INVALID;
    }
    *shader = created.Detach();
    // Detach hands the reference over; otherwise the Ref would release the shader on return.
    return SHADER_CREATED;
}

void CEffectGfxDevice::ReleaseShader(void* shader)
{
    if (shader != nullptr)
    {
        static_cast<Shader*>(shader)->Release();
    }
}

void CEffectGfxDevice::SetShader(EShaderStage stage, void* shader)
{
    // The pointer has to be one that CreateShader returned, because the cast from void* checks
    // nothing.
    Shader* s = static_cast<Shader*>(shader);
    if (stage == STAGE_VERTEX)
    {
        m_Device->SetVertexShader(s);
        return;
    }
    m_Device->SetPixelShader(s);
}

void CEffectGfxDevice::SendRun(EShaderStage stage, u32 first, const f32* values, u32 registers)
{
    // SetConstantF calls this for every unchanged register, often with no run pending.
    if (registers == 0)
    {
        return;
    }
    if (stage == STAGE_VERTEX)
    {
        m_Device->SetVertexShaderConstantF(first, values, registers);
    }
    else
    {
        m_Device->SetPixelShaderConstantF(first, values, registers);
    }
    m_RegistersSent += registers;
}

void CEffectGfxDevice::SetConstantF(EShaderStage stage, u32 first, const f32* values, u32 registers)
{
    u32 limit = stage == STAGE_VERTEX ? FLOAT_REGISTERS : kPixelFloatRegisters;
    // Testing first before subtracting keeps limit - first from wrapping. A range that does not
    // fit is dropped whole, not clipped.
    if (first >= limit || registers > limit - first)
    {
        return;
    }
    // Runs of changed registers go up together.
    u32 runStart = 0;
    u32 runLength = 0;
    for (u32 i = 0; i < registers; ++i)
    {
        u32 reg = first + i;
        // The comparison is bitwise over four floats, so 0.0 and -0.0 count as different.
        bool same = m_Known[stage][reg] && std::memcmp(m_Float[stage][reg], values + i * 4, 16) == 0;
        if (!same)
        {
            std::memcpy(m_Float[stage][reg], values + i * 4, 16);
            m_Known[stage][reg] = true;
            runStart = runLength == 0 ? i : runStart;
            ++runLength;
            continue;
        }
        // An unchanged register ends the run. With first 10 and changes at i = 1, 2 and 4,
        // registers 11 and 12 go up here at i = 3, and 14 after the loop.
        SendRun(stage, first + runStart, values + runStart * 4, runLength);
        runLength = 0;
    }
    SendRun(stage, first + runStart, values + runStart * 4, runLength);
}

void CEffectGfxDevice::SetConstantI(EShaderStage stage, u32 reg, const s32* values)
{
    if (stage == STAGE_VERTEX)
    {
        m_Device->SetVertexShaderConstantI(reg, values, 1);
        return;
    }
    m_Device->SetPixelShaderConstantI(reg, values, 1);
}

void CEffectGfxDevice::SetConstantB(EShaderStage stage, u32 reg, bool value)
{
    const s32 v = value ? 1 : 0;
    if (stage == STAGE_VERTEX)
    {
        m_Device->SetVertexShaderConstantB(reg, &v, 1);
        return;
    }
    m_Device->SetPixelShaderConstantB(reg, &v, 1);
}

void CEffectGfxDevice::SetTexture(u32 sampler, void* deviceTexture)
{
    m_Device->SetTexture(sampler, static_cast<Texture*>(deviceTexture));
}

void CEffectGfxDevice::SetSampler(u32 sampler, u32 filter, u32 address)
{
    switch (filter)
    {
    case 1:
        m_Device->SetSamplerFilter(sampler, Filter::Point, Filter::Point, Filter::None);
        break;
    case 2:
        m_Device->SetSamplerFilter(sampler, Filter::Linear, Filter::Linear, Filter::None);
        break;
    case 3:
        m_Device->SetSamplerFilter(sampler, Filter::Linear, Filter::Linear, Filter::Linear);
        break;
    case 4:
        m_Device->SetSamplerFilter(sampler, Filter::Anisotropic, Filter::Anisotropic, Filter::Linear, m_MaxAnisotropy);
        break;
    default:
        m_Device->SetSamplerFilter(sampler, Filter::None, Filter::None, Filter::None);
        break;
    }
    // Any address above 1 clamps.
    Address a = address == 0 ? Address::Wrap : address == 1 ? Address::Mirror : Address::Clamp;
    m_Device->SetSamplerAddress(sampler, a, a, a);
}

void CEffectGfxDevice::SetBlendMode(u32 mode)
{
    // A mode that matches no row, such as a combination of bits, leaves blending and alpha test as
    // they were.
    for (const SBlendState& s : kBlendModes)
    {
        if (s.m_Mode != mode)
        {
            continue;
        }
        if (s.m_SeparateAlpha)
        {
            // Destination alpha becomes its old value times (1 - source alpha): 1.0 under a source
            // alpha of 0.25 gives 0.75.
            m_Device->SetBlend(true, s.m_Source, s.m_Destination, true, Blend::Zero, Blend::InvSrcAlpha);
        }
        else
        {
            m_Device->SetBlend(s.m_Blend, s.m_Source, s.m_Destination);
        }
        // Greater is strict, so a reference of 128 rejects an alpha of exactly 128.
        m_Device->SetAlphaTest(s.m_AlphaRef != 0, Cmp::Greater, s.m_AlphaRef);
        return;
    }
}

void CEffectGfxDevice::SetCullMode(u32 mode)
{
    // Values other than 1, 2 and 4 keep the current culling.
    if (mode == 1)
    {
        m_Device->SetCull(Cull::None);
    }
    else if (mode == 2)
    {
        m_Device->SetCull(Cull::CW);
    }
    else if (mode == 4)
    {
        m_Device->SetCull(Cull::CCW);
    }
}

void CEffectGfxDevice::SetDepthWrite(bool on)
{
    m_DepthWrite = on;
    // Depth stays enabled even with the test off, where Always lets every pixel through; in
    // Direct3D, disabling depth would stop depth writes too.
    m_Device->SetDepth(true, m_DepthWrite, m_DepthTest ? Cmp::LessEqual : Cmp::Always);
}

void CEffectGfxDevice::SetDepthTest(bool on)
{
    m_DepthTest = on;
    m_Device->SetDepth(true, m_DepthWrite, m_DepthTest ? Cmp::LessEqual : Cmp::Always);
}

} // namespace Kavu
