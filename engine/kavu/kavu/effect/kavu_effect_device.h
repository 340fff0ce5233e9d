// What effects need of the device: shader objects, the constant register
// files, textures with sampler states and the pass render states. The
// host-device implementation is kavu_effect_gfx; tests record the calls.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

enum EShaderStage : u32
{
    STAGE_VERTEX = 0,
    STAGE_PIXEL = 1,
};

enum EShaderCreateResult : u32
{
    SHADER_CREATED,
    // Code that is not ours (Direct3D bytecode of data files).
    SHADER_NOT_AVAILABLE,
    SHADER_INVALID,
};

class IEffectDevice
{
public:
    virtual ~IEffectDevice() {}

    virtual EShaderCreateResult CreateShader(EShaderStage stage, const u8* code, u32 size, void** shader) = 0;
    virtual void ReleaseShader(void* shader) = 0;
    virtual void SetShader(EShaderStage stage, void* shader) = 0;
    virtual void SetConstantF(EShaderStage stage, u32 first, const f32* values, u32 registers) = 0;
    // One register of (x, y, z, w).
    virtual void SetConstantI(EShaderStage stage, u32 reg, const s32* values) = 0;
    virtual void SetConstantB(EShaderStage stage, u32 reg, bool value) = 0;
    virtual void SetTexture(u32 sampler, void* deviceTexture) = 0;
    // Filter 0 none, 1 point, 2 bilinear, 3 trilinear, 4 anisotropic;
    // address 0 wrap, 1 mirror, 2 clamp.
    virtual void SetSampler(u32 sampler, u32 filter, u32 address) = 0;
    virtual void SetBlendMode(u32 mode) = 0;
    virtual void SetCullMode(u32 mode) = 0;
    virtual void SetDepthWrite(bool on) = 0;
    virtual void SetDepthTest(bool on) = 0;
};

// The device effects draw with (set by the renderer once it has one).
void SetEffectDevice(IEffectDevice* device);
IEffectDevice* GetEffectDevice();

// Warnings of the effect code (unusable shaders, failed look-ups). The
// default writes them to standard error.
using EffectWarningHandler = void (*)(const char* text);
void SetEffectWarningHandler(EffectWarningHandler handler);
void EffectWarning(const char* text);

} // namespace Kavu
