// Kavu::CEffect: one loaded effect (parameters, switches, shader variants,
// samplers, selection trees, passes) and its record.
//
// Effect record: u32 version (17, not compared), CNamed record, parameters
// and switches (two settings records), u8 effect flag, then counted lists
// (u32 count each) of vertex shaders (at most 64), pixel shaders (1024),
// samplers (16), trees (16) and passes (16).
//
// Sampler record: CNamed record, u32 filter, u32 address. Tree record: u32
// group hash, u8 pixel group, u32 node count, (kind, key, value) triples.
// Pass record: CNamed record, vertex and pixel group names, u32 blend, u32
// cull, i32 depth writes, i32 depth test, u32 reserved, u8 lit flag, u32
// lights per draw, three u32 tree indices (vertex, first-light pixel,
// further-light pixel).
//
// A reader checks the whole record: counts against the lists' sizes and
// the stream, tree indices of passes, every node of every tree (a test node
// is kind 7 or 8 with at least one branch; a branch leads to a later node,
// so no walk loops; a leaf's shader lies within the shader list). A record
// that fails leaves the effect empty and answers false.
#pragma once

#include <memory>
#include <vector>

#include "kavu/effect/kavu_effect_shader.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/resource/kavu_resource.h"

namespace Kavu
{

class CEffectSampler : public CNamed
{
public:
    CEffectSampler() : m_Filter(3), m_Address(0), m_SamplerHash(0) {}
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CEffectSampler"; }

    u32 GetFilterMode() const { return m_Filter; }
    u32 GetAddressMode() const { return m_Address; }
    void SetFilterMode(u32 filter) { m_Filter = filter; }
    void SetAddressMode(u32 address) { m_Address = address; }
    // KCRC32String of the texture parameter it serves.
    u32 GetSamplerHash() const { return m_SamplerHash; }

private:
    u32 m_Filter;
    u32 m_Address;
    u32 m_SamplerHash;
};

struct STreeNode
{
    u32 m_Kind;
    u32 m_Key;
    u32 m_Value;
};

struct SSelectionTree
{
    u32 m_GroupHash = 0;
    bool m_PixelGroup = false;
    std::vector<STreeNode> m_Nodes;
    // Resolved after loading: the group's first shader, -1 when missing.
    s32 m_FirstIndex = -1;
};

class CEffect;
class CTextureHandle;

class CEffectPass : public CNamed
{
public:
    static constexpr s32 STATE_UNCHANGED = -1;

    explicit CEffectPass(CEffect* effect) : m_Effect(effect) {}
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CEffectPass"; }
    // Sets blend, cull, depth writes and depth test where they change.
    void ApplyRenderStates() const;

    u32 m_Blend = 0xFFFFFFFF;
    u32 m_Cull = 0xFFFFFFFF;
    s32 m_DepthWrite = STATE_UNCHANGED;
    s32 m_DepthTest = STATE_UNCHANGED;
    // CRC-32 of the bool parameter that enables the pass (0: always on).
    u32 m_Reserved = 0;
    u8 m_Lit = 0;
    u32 m_LightsPerDraw = 0;
    CKName m_VertexGroup;
    CKName m_PixelGroup;
    u32 m_VertexHash = 0;
    u32 m_PixelHash = 0;
    // Indices into the effect's trees.
    u32 m_Tree[3] = {};

private:
    CEffect* m_Effect;
};

// The render interface's cached states, which passes and samplers compare
// against so that unchanged states are not sent again.
struct SEffectStateCache
{
    u32 m_Blend = 0;
    u32 m_Cull = 0;
    bool m_DepthWrite = true;
    bool m_DepthTest = true;
};
SEffectStateCache& GetEffectStateCache();

// One visible light of the lighting context, as Apply packs it.
struct SEffectLight
{
    enum EKind : u32
    {
        KIND_POINT = 1,
        KIND_SPOT = 2,
        KIND_DIRECTIONAL = 3,
    };
    u32 m_Kind = KIND_DIRECTIONAL;
    f32 m_Position[3] = {};
    // Directional and spot lights.
    f32 m_Direction[3] = {0, 0, 1};
    f32 m_Color[4] = {0, 0, 0, 1};
    f32 m_Intensity = 1;
    // Distance falloff from m_FalloffStart to m_Range; no range below 0.00001.
    f32 m_FalloffStart = 0;
    f32 m_Range = 0;
    // Spot cone angles in radians.
    f32 m_InnerAngle = 0.7853982f;
    f32 m_OuterAngle = 0.7853982f;
    // Texture key of a spot light's projector, 0 for none, and its matrix.
    u32 m_ProjectorTexture = 0;
    f32 m_ProjectorMatrix[16] = {};
};

struct SEffectProjector
{
    bool m_Enabled = true;
    bool m_HasCamera = true;
    f32 m_Projection[16] = {};
    f32 m_TextureSize = 1;
    f32 m_Intensity = 1;
    u32 m_Texture = 0;
};

// The lighting context's shadow context.
struct SEffectShadow
{
    u32 m_ShadowMap = 0;
    SEffectLight m_Dominant;
    const f32* m_Info = nullptr;
    u32 m_InfoFloats = 0;
};

// Nine coefficients L00, L1-1, L10, L11, L2-2, L2-1, L20, L21, L22 per
// colour channel, and the four values that close the shader's table.
struct SEffectAmbientSH
{
    f32 m_Red[9] = {};
    f32 m_Green[9] = {};
    f32 m_Blue[9] = {};
    f32 m_Extra[4] = {};
};

// What a draw gives Apply besides the binding: the camera, the lighting
// context (null members for none) and the render interface's targets.
struct SEffectDrawContext
{
    f32 m_CameraPosition[3] = {};
    // 0xAARRGGBB.
    u32 m_Ambient = 0;
    u32 m_VisibleLights = 0;
    // m_VisibleLights entries when set.
    const SEffectLight* m_Lights = nullptr;
    const SEffectProjector* m_Projectors = nullptr;
    u32 m_ProjectorCount = 0;
    const SEffectShadow* m_Shadow = nullptr;
    const SEffectAmbientSH* m_AmbientSH = nullptr;
    u32 m_DepthTexture = 0;
    u32 m_SceneColorTexture = 0;
    // A skinned draw's palette: m_BoneCount 4x3 bone matrices of 12 floats
    // (CKMatrix4x3 order) for the vertex shader's "BoneMatrices".
    const f32* m_Bones = nullptr;
    u32 m_BoneCount = 0;
    f32 m_InvProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The 16 floats of a light (four groups of four) and the 28 of the ambient
// spherical harmonics that open the shader's 32-float table.
void PackEffectLight(const SEffectLight& light, f32 out[16]);
void PackAmbientSH(const SEffectAmbientSH& sh, f32 out[32]);

enum EEffectApplyFlags : u32
{
    APPLY_PROJECTORS_OFF = 0x100,
    APPLY_PROJECTORS = 0x800,
    APPLY_LIGHTING = 0x4000,
    APPLY_SH = 0x8000,
    APPLY_VERTEX_ONLY = 0x100000,
};

class CEffect : public CResource<CEffect>
{
public:
    static constexpr u32 VERSION = 17;
    static constexpr u32 MAX_VERTEX_SHADERS = 64;
    static constexpr u32 MAX_PIXEL_SHADERS = 1024;
    static constexpr u32 MAX_SAMPLERS = 16;
    static constexpr u32 MAX_TREES = 16;
    static constexpr u32 MAX_PASSES = 16;

    CEffect();
    ~CEffect() override;

    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CResource"; }

    // False unless the extension is kfx (any case).
    virtual bool LoadFile(const char* path);
    virtual bool LoadFromFile(const char* path);
    virtual bool Prepare() { return true; }
    // Adds the effect's parameters and switches that settings lacks, with
    // their values, then recaches settings' well-known parameters.
    void CopyParametersTo(CMaterialSettings& settings) const;

    // Done (true) when no further light pass of this draw is needed.
    bool Apply(CMaterialSettingsBinding& binding, u32 passIndex, u32 flags, u32* lightCursor,
               const SEffectDrawContext& context);
    // False when the last Apply left a stage it needs without a usable
    // shader (no variant for the switches, or code the device refused): the
    // caller skips that draw.
    bool IsDrawable() const { return m_Drawable; }
    // The apply procedure from the first light.
    bool ApplyPass(CMaterialSettingsBinding& binding, u32 passIndex, u32 flags, const SEffectDrawContext& context);

    // Null when a switch value has no branch or the tree's group is missing.
    CEffectShader* SelectShader(CMaterialSettingsBinding& binding, const SSelectionTree& tree) const;
    // The sampler of that texture parameter, else the default sampler.
    const CEffectSampler& FindSampler(u32 nameHash) const;
    // Writes into the effect's binding and marks it dirty; false (nothing
    // changes) when the effect has no such parameter or it is too small.
    bool SetValue(u32 nameHash, const void* value, u32 size);
    template <class T> bool SetValue(u32 nameHash, const T& value) { return SetValue(nameHash, &value, sizeof(T)); }
    // A texture parameter by handle (null: none): the block holds its key
    // and a reference until the value changes or the effect goes.
    bool SetTexture(u32 nameHash, const CTextureHandle* texture);

    // A pass naming an enabling parameter draws only while the binding's
    // value of that bool is true (absent: off).
    bool IsPassEnabled(CMaterialSettingsBinding& binding, u32 passIndex) const;
    u32 GetPassCount() const { return u32(m_Passes.size()); }
    const CEffectPass& GetPass(u32 i) const { return *m_Passes[i]; }
    u32 GetVertexShaderCount() const { return u32(m_Shaders[STAGE_VERTEX].size()); }
    u32 GetPixelShaderCount() const { return u32(m_Shaders[STAGE_PIXEL].size()); }
    CEffectShader* GetShader(EShaderStage stage, u32 i) const { return m_Shaders[stage][i].get(); }
    u32 GetTreeCount() const { return u32(m_Trees.size()); }
    const SSelectionTree& GetTree(u32 i) const { return m_Trees[i]; }
    u32 GetSamplerCount() const { return u32(m_Samplers.size()); }
    const CEffectSampler& GetSampler(u32 i) const { return *m_Samplers[i]; }
    CEffectSampler& GetDefaultSampler() { return m_DefaultSampler; }
    const CMaterialSettings& GetParameters() const { return m_Parameters; }
    const CMaterialSettings& GetSwitches() const { return m_Switches; }
    CMaterialSettings& GetMergedSettings() { return m_Merged; }
    CMaterialSettingsBinding* GetBinding() const { return m_Binding.get(); }
    u8 GetEffectFlag() const { return m_Flag; }

protected:
    virtual CEffectShader* NewShader(EShaderStage stage) { return new CEffectShader(stage); }

private:
    void Clear();
    void WarnRefusedShaders() const;
    bool LoadBody(CKStream* stream);
    bool LoadShaders(CKStream* stream, EShaderStage stage, u32 maximum);
    bool LoadTree(CKStream* stream);
    bool ResolveTrees();
    void Select(CMaterialSettingsBinding& binding, const CEffectPass& pass, bool furtherPass);
    // False when a stage has no usable shader: the draw is skipped.
    bool ApplyFrom(CMaterialSettingsBinding& binding, u32 passIndex, u32 flags, u32 firstLight,
                   const SEffectDrawContext& context);
    void ApplyVertexOnly(CMaterialSettingsBinding& binding, const CEffectPass& pass, const SEffectDrawContext& context);

    CMaterialSettings m_Parameters;
    CMaterialSettings m_Switches;
    CMaterialSettings m_Merged;
    std::unique_ptr<CMaterialSettingsBinding> m_Binding;
    std::vector<std::unique_ptr<CEffectShader>> m_Shaders[2];
    std::vector<std::unique_ptr<CEffectPass>> m_Passes;
    std::vector<std::unique_ptr<CEffectSampler>> m_Samplers;
    std::vector<SSelectionTree> m_Trees;
    u8 m_Flag;
    bool m_Drawable = false;
    CEffectSampler m_DefaultSampler;
};

} // namespace Kavu
