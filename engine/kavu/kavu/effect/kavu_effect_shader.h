// Kavu::CEffectShader: one compiled shader variant of an effect with its
// constant table, and the binding of a settings object's parameters to it.
//
// Shader record: group name (stream string), u32 constant count, constants,
// u32 code size, code ("KGLS" GLSL for our effects). Constant entry: name
// (stream string), u8 type, then either u8 register count, u8 element
// count and three i16 register numbers in the order float, bool, int (-1
// where absent), or u8 255, u8 element count, i16 buffer index, i32 offset,
// i32 size. A name that repeats only fills in the register numbers it gives.
//
// A reader refuses registers outside the stage's files (vertex float 0-255,
// pixel float 0-223, bool and int 0-15, textures on samplers 0-15), counts
// the stream cannot hold and code sizes past the stream's end. Code the
// device does not take (Direct3D bytecode) leaves the shader loaded but
// unusable; the effect gives one warning for all its refused shaders.
#pragma once

#include <memory>
#include <vector>

#include "jx_core/names/jx_name.h"
#include "kavu/effect/kavu_effect_device.h"

class CKStream;

namespace Kavu
{

class CEffect;
class CEffectSampler;
class CEffectShader;
class CMaterialSettingsBinding;
struct CParameter;
struct SPassSlot;

enum ERegisterSet : u32
{
    REGSET_FLOAT = 0,
    REGSET_BOOL = 1,
    REGSET_INT = 2,
};

struct SEffectConstant
{
    CKName m_Name;
    u32 m_Hash = 0;
    u8 m_ElementCount = 1;
    u8 m_Type = 0;
    u8 m_RegisterCount = 0;
    s16 m_Register[3] = {-1, -1, -1};
    s16 m_BufferIndex = -1;
    s32 m_Offset = 0;
    s32 m_Size = 0;
};

struct SBindEntry
{
    const CParameter* m_Parameter;
    const SEffectConstant* m_Constant;
    const CEffectSampler* m_Sampler;
};

struct SBindTable
{
    static constexpr u32 MAX_GROUP = 64;
    enum EGroup : u32
    {
        GROUP_FLOAT,
        GROUP_BOOL,
        GROUP_INT,
        GROUP_TEXTURE,
        GROUP_COUNT
    };

    void Clear()
    {
        m_Owner = nullptr;
        m_Entries.clear();
        for (u32 i = 0; i <= GROUP_COUNT; ++i)
        {
            m_Start[i] = 0;
        }
    }

    const CEffectShader* m_Owner = nullptr;
    std::vector<SBindEntry> m_Entries;
    // Group g holds entries m_Start[g] .. m_Start[g + 1] - 1.
    u32 m_Start[GROUP_COUNT + 1] = {};
};

class CEffectShader
{
public:
    enum EWellKnown : u32
    {
        WK_CASCADE_SHADOW_MAP,
        WK_DIFFUSE_TEXTURE,
        WK_SH_COEFFS,
        WK_DOMINANT_INFO,
        WK_SHADOW_INFO,
        WK_LIGHTS,
        WK_PROJECTED_TEXTURES,
        WK_SPOT_PROJECTORS,
        WK_COUNT
    };

    explicit CEffectShader(EShaderStage stage) : m_Stage(stage) {}
    virtual ~CEffectShader();
    CEffectShader(const CEffectShader&) = delete;
    CEffectShader& operator=(const CEffectShader&) = delete;

    // False on a short or refused record (see above).
    bool Load(CKStream* stream);
    bool Save(CKStream* stream) const;

    // Maps the binding's parameters to this shader's constants into table.
    // Without bindAll, vertex float constants in 185-223 (the engine's) are
    // skipped.
    void BindEffectParameters(CMaterialSettingsBinding& binding, SBindTable& table, bool bindAll,
                              const CEffect& effect) const;
    // Uploads the table's values from the binding's block.
    void ApplyConstants(CMaterialSettingsBinding& binding, const SBindTable& table) const;
    // Makes the shader current on the device.
    void Bind() const;
    // Floats into the constant's float registers.
    void SetConstant(const SEffectConstant* constant, const f32* values, u32 floatCount) const;

    const SEffectConstant* FindConstant(u32 hash) const;
    const SEffectConstant* GetWellKnown(EWellKnown which) const { return m_WellKnown[which]; }
    u32 GetGroupHash() const { return m_GroupHash; }
    const char* GetGroupName() const { return m_Group.GetText(); }
    EShaderStage GetStage() const { return m_Stage; }
    // False when the device refused the code: draws with it are skipped.
    bool IsUsable() const { return m_DeviceShader != nullptr; }
    // Why the device refused the code; SHADER_CREATED when it did not.
    EShaderCreateResult GetRefusal() const { return m_Refused; }
    u32 GetConstantCount() const { return u32(m_Constants.size()); }
    const SEffectConstant& GetConstant(u32 i) const { return *m_Constants[i]; }

private:
    bool ReadConstant(CKStream* stream);
    bool CheckRegisters(const SEffectConstant& c) const;
    void CreateDeviceShader();

    EShaderStage m_Stage;
    std::vector<std::unique_ptr<SEffectConstant>> m_Constants;
    // (hash, constant) ascending by hash.
    std::vector<std::pair<u32, SEffectConstant*>> m_Index;
    const SEffectConstant* m_WellKnown[WK_COUNT] = {};
    std::vector<u8> m_Code;
    CKName m_Group;
    u32 m_GroupHash = 0;
    void* m_DeviceShader = nullptr;
    EShaderCreateResult m_Refused = SHADER_CREATED;
};

} // namespace Kavu
