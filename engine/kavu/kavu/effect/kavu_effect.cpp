/*
 * Loads, saves and applies effects made of shaders, samplers, selection trees and passes. Loading
 * checks the trees and indices up front, so the draw path can follow them with few tests of its
 * own. For a draw, ApplyFrom writes per-draw values into the material's value block, sets render
 * states, lets the trees pick a vertex and a pixel shader from the block's values, then uploads
 * the block and the light, shadow and projector tables. Block values must therefore be written
 * before ApplyConstants runs. Effects share one cache of the device states last set.
 */
#include "kavu/effect/kavu_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/string/jx_string.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{

namespace
{

constexpr u32 kMaxNodes = 65536;
constexpr u32 kMaxGroupName = 255;
constexpr u32 kBlendModes2_64_512 = 2 | 64 | 512;

// Shared by every effect. Code that changes these states on the device directly has to update this
// cache too, or ApplyRenderStates skips changes that are needed.
SEffectStateCache g_StateCache;

// A test node (key not 0) is kind 7 or 8 with at least one branch entry
// inside the array; every branch leads to a later node that is not itself a
// branch entry, so a walk from node 0 always ends at a leaf.
bool CheckTreeNodes(const std::vector<STreeNode>& nodes, std::vector<bool>* branches)
{
    // The array must not be empty, as the last line reads entry 0; LoadTree refuses a count of 0.
    // The filled branches list is also used by ResolveTrees.
    u32 count = u32(nodes.size());
    branches->assign(count, false);
    for (u32 i = 0; i < count; ++i)
    {
        const STreeNode& n = nodes[i];
        if ((*branches)[i] || n.m_Key == 0)
        {
            continue;
        }
        // A test node's m_Value is its number of branch entries, which follow it directly. With 5
        // nodes and i = 2, count - i is 3, so at most 2 entries fit, at 3 and 4.
        if ((n.m_Kind != PARAM_BOOL && n.m_Kind != PARAM_INT) || n.m_Value == 0 || n.m_Value >= count - i)
        {
            return false;
        }
        for (u32 b = 1; b <= n.m_Value; ++b)
        {
            (*branches)[i + b] = true;
        }
    }
    // A second pass is needed because a branch may lead to a node that the first pass marks as a
    // branch entry only later.
    for (u32 i = 0; i < count; ++i)
    {
        const STreeNode& n = nodes[i];
        if ((*branches)[i] || n.m_Key == 0)
        {
            continue;
        }
        for (u32 b = 1; b <= n.m_Value; ++b)
        {
            u32 next = nodes[i + b].m_Value;
            // Targets must lie behind the node's own entries. This rules out loops, and it also
            // means 0 is no valid target, which SelectShader uses as its mark for "not found".
            if (next <= i + n.m_Value || next >= count || (*branches)[next])
            {
                return false;
            }
        }
    }
    return !(*branches)[0];
}

bool ReadGroupName(CKStream* stream, CKName* name, u32* hash)
{
    // Room for 255 characters and the terminator.
    char buffer[kMaxGroupName + 1];
    if (!KStreamReadString(stream, buffer, sizeof buffer))
    {
        return false;
    }
    // The stream holds the text alone; the hash is worked out again on each load.
    name->Set(buffer);
    *hash = KCRC32String(buffer);
    return true;
}

// Reads a u32 count no larger than maximum whose entries (at least
// entryBytes each) the stream can hold.
bool ReadCount(CKStream* stream, u32 maximum, u32 entryBytes, u32* count)
{
    // The product is taken in 64 bits so that it cannot wrap. 65536 tree nodes of 12 bytes need
    // 786432 bytes left in the stream, so a damaged count is refused before memory is sized by it.
    return KStreamReadU32(stream, count) && *count <= maximum &&
           u64(*count) * entryBytes <= KStreamKnownRemaining(stream);
}

constexpr u32 SAMPLER_POINT = 1;
constexpr u32 ADDRESS_CLAMP = 2;
constexpr u32 MAX_SPOT_PROJECTORS = 4;
constexpr u32 MAX_PROJECTED_TEXTURES = 4;
constexpr u32 kProjectorFloats = 24;

// Writes into a binding's value block through its settings' parameters,
// each only when the settings have it and it is large enough.
class BlockWriter
{
public:
    explicit BlockWriter(CMaterialSettingsBinding& binding) : m_Binding(binding) {}
    u8* Find(u32 hash, u32 size) const { return Fit(m_Binding.GetSettings()->FindByHash(hash), size); }
    void Write(CMaterialSettings::EWellKnown which, const void* data, u32 size) const
    {
        Put(Fit(m_Binding.GetSettings()->GetWellKnown(which), size), data, size);
    }
    void WriteNamed(const char* name, const void* data, u32 size) const
    {
        Put(Find(KCRC32String(name), size), data, size);
    }

private:
    u8* Fit(const CParameter* p, u32 size) const
    {
        // Both the parameter's own size and the block's end are checked. A 16-byte value at offset
        // 60 of a 64-byte block ends at 76 and is refused. Callers get null, and Put then writes
        // nothing.
        if (p == nullptr || size > p->m_ByteSize || u32(p->m_Offset) + size > m_Binding.GetBlock().size())
        {
            return nullptr;
        }
        return m_Binding.GetValue(*p);
    }
    static void Put(u8* at, const void* data, u32 size)
    {
        if (at != nullptr)
        {
            std::memcpy(at, data, size);
        }
    }
    CMaterialSettingsBinding& m_Binding;
};

// The two arrays must not overlap, since values are written while others are still to be read.
void Transpose(const f32 in[16], f32 out[16])
{
    for (u32 r = 0; r < 4; ++r)
    {
        for (u32 c = 0; c < 4; ++c)
        {
            out[c * 4 + r] = in[r * 4 + c];
        }
    }
}

// Parameter names count from 1: slot 0 is "SpotProjectedTexture1". The projected texture names
// below follow the same rule.
std::string SpotTextureName(u32 slot)
{
    return "SpotProjectedTexture" + std::to_string(slot + 1);
}

std::string ProjectedTextureName(u32 slot)
{
    return "ProjectedTexture" + std::to_string(slot + 1);
}

// Sets the device sampler of a pixel texture constant.
void SetSamplerOf(const CEffectShader* shader, const SEffectConstant* constant, u32 filter, u32 address)
{
    // A negative register means the constant has no place in that register set; cast to u32 it
    // would become a huge sampler index.
    IEffectDevice* device = GetEffectDevice();
    if (device == nullptr || shader == nullptr || constant == nullptr || constant->m_Register[REGSET_FLOAT] < 0)
    {
        return;
    }
    device->SetSampler(u32(constant->m_Register[REGSET_FLOAT]), filter, address);
}

// Each 4x3 bone matrix becomes three registers, one per output coordinate,
// so that the shader forms a coordinate with one dot product of (p, 1).
void SetBoneMatrices(const CEffectShader& vs, const SEffectDrawContext& context)
{
    static const u32 kBoneMatrices = KCRC32String("BoneMatrices");
    const SEffectConstant* constant = context.m_Bones != nullptr ? vs.FindConstant(kBoneMatrices) : nullptr;
    if (constant == nullptr)
    {
        return;
    }
    // A bone takes three registers, so a constant of 7 registers holds 2 bones and further bones
    // are left out.
    u32 bones = std::min<u32>(context.m_BoneCount, constant->m_RegisterCount / 3);
    std::vector<f32> registers(bones * 12);
    for (u32 b = 0; b < bones; ++b)
    {
        const f32* m = context.m_Bones + b * 12;
        for (u32 column = 0; column < 3; ++column)
        {
            for (u32 row = 0; row < 4; ++row)
            {
                // The source has four rows of three floats and the target three rows of four. For
                // bone 0, column 1 and row 3, m[10] goes to registers[7].
                registers[b * 12 + column * 4 + row] = m[row * 3 + column];
            }
        }
    }
    vs.SetConstant(constant, registers.data(), u32(registers.size()));
}

// The projected-texture records of the projectors from the first light on
// (at most perDraw of them, and no more than there are texture parameters);
// each record's texture goes to ProjectedTexture<n>. Answers the count.
u32 FillProjectors(const BlockWriter& block, const SEffectDrawContext& context, u32 first, u32 perDraw,
                   std::vector<f32>* records)
{
    u32 count = 0;
    u32 end = std::min<u32>(context.m_ProjectorCount, first + perDraw);
    for (u32 i = first; i < end && context.m_Projectors != nullptr && count < MAX_PROJECTED_TEXTURES; ++i)
    {
        const SEffectProjector& p = context.m_Projectors[i];
        // A skipped projector still uses up one of the perDraw places but takes no texture slot.
        // If the second of four is disabled, the result is three records with textures 1 to 3.
        if (!p.m_Enabled || !p.m_HasCamera)
        {
            continue;
        }
        f32 record[kProjectorFloats] = {};
        Transpose(p.m_Projection, record);
        record[16] = 1;
        record[18] = 1;
        // Replaces a missing size so that the divisions below stay finite.
        f32 size = p.m_TextureSize > 0 ? p.m_TextureSize : 1;
        // Half a texel and a whole texel in texture coordinates: for a size of 512, 0.0009765625
        // and 0.001953125.
        record[20] = 0.5f / size;
        record[21] = 1.0f / size;
        record[22] = p.m_Intensity;
        records->insert(records->end(), record, record + kProjectorFloats);
        // Numbered by count and not by i, so that record n and texture n belong to the same
        // projector.
        block.WriteNamed(ProjectedTextureName(count).c_str(), &p.m_Texture, 4);
        ++count;
    }
    return count;
}

} // namespace

// Packs a light into 16 floats: 0 to 3 position or direction, 4 to 7 range, 8 to 10 colour times
// intensity, 11 to 15 cone. Slot 3 is 0 for a directional light and 1 otherwise.
void PackEffectLight(const SEffectLight& light, f32 out[16])
{
    std::memset(out, 0, 16 * sizeof(f32));
    // A kind that is neither point nor spot is packed as directional.
    const bool directional = light.m_Kind != SEffectLight::KIND_POINT && light.m_Kind != SEffectLight::KIND_SPOT;
    for (u32 c = 0; c < 3; ++c)
    {
        out[c] = directional ? light.m_Direction[c] : light.m_Position[c];
        out[8 + c] = light.m_Color[c] * light.m_Intensity;
    }
    out[3] = directional ? 0.0f : 1.0f;
    const f32 noRange[4] = {0, 1, 0, 0};
    if (directional || light.m_Range < 0.00001f)
    {
        std::memcpy(out + 4, noRange, sizeof noRange);
    }
    else
    {
        // With range 10 and falloff start 6 the span is 4, and slots 4, 5 and 7 become 1, -6 and
        // 0.25. A span close to zero stores 0 in place of a huge quotient.
        f32 span = light.m_Range - light.m_FalloffStart;
        out[4] = 1;
        out[5] = -light.m_FalloffStart;
        out[7] = std::fabs(span) > 1e-20f ? 1.0f / span : 0.0f;
    }
    out[11] = 1;
    // Neutral cone values, kept for lights that are not spots.
    const f32 noCone[4] = {1, 0, 0, -1};
    std::memcpy(out + 12, noCone, sizeof noCone);
    if (light.m_Kind != SEffectLight::KIND_SPOT)
    {
        return;
    }
    // The angles are in radians, as std::cos takes them.
    f32 cosInner = std::cos(light.m_InnerAngle);
    f32 cosOuter = std::cos(light.m_OuterAngle);
    // The lower bound keeps the cosine difference positive when the inner and outer angles are
    // equal or swapped.
    out[11] = std::max(cosInner - cosOuter, 0.00001f);
    const f32* d = light.m_Direction;
    f32 length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (u32 c = 0; c < 3; ++c)
    {
        // Only the cone axis is normalised here; a direction of length zero gives a zero axis and
        // no division by zero.
        out[12 + c] = length > 0 ? d[c] / length : 0.0f;
    }
    out[15] = cosOuter;
}

// Turns nine spherical harmonic coefficients per colour channel into 32 floats that a shader can
// evaluate with a few dot products. Floats 0 to 11 hold the linear and constant terms, 12 to 23
// four quadratic terms per channel, 24 to 26 the last quadratic term, and 28 onward the extra
// values.
void PackAmbientSH(const SEffectAmbientSH& sh, f32 out[32])
{
    const f32 pi = 3.14159265358979f;
    const f32 c0 = 1.0f / (2.0f * std::sqrt(pi));
    const f32 c1 = std::sqrt(3.0f) / (3.0f * std::sqrt(pi));
    const f32 c2 = std::sqrt(15.0f) / (8.0f * std::sqrt(pi));
    const f32 c3 = std::sqrt(5.0f) / (16.0f * std::sqrt(pi));
    const f32 c4 = std::sqrt(15.0f) / (16.0f * std::sqrt(pi));
    const f32* channels[3] = {sh.m_Red, sh.m_Green, sh.m_Blue};
    for (u32 c = 0; c < 3; ++c)
    {
        const f32* L = channels[c];
        f32* a = out + c * 4;
        a[0] = -c1 * L[3];
        a[1] = -c1 * L[1];
        a[2] = c1 * L[2];
        // The basis function of coefficient 6 has the form 3z² - 1. Its constant part is taken off
        // here, and its 3z² part goes into b[2]; the two lines have to change together.
        a[3] = c0 * L[0] - c3 * L[6];
        f32* b = out + 12 + c * 4;
        b[0] = c2 * L[4];
        b[1] = -c2 * L[5];
        b[2] = 3.0f * c3 * L[6];
        b[3] = -c2 * L[7];
        out[24 + c] = c4 * L[8];
    }
    out[27] = 1;
    std::memcpy(out + 28, sh.m_Extra, sizeof sh.m_Extra);
}

SEffectStateCache& GetEffectStateCache()
{
    return g_StateCache;
}

// ---- CEffectSampler ---------------------------------------------------------

bool CEffectSampler::Save(CKStream* stream)
{
    return CNamed::Save(stream) && KStreamWriteU32(stream, m_Filter) && KStreamWriteU32(stream, m_Address);
}

bool CEffectSampler::Load(CKStream* stream)
{
    if (!CNamed::Load(stream) || !KStreamReadU32(stream, &m_Filter) || !KStreamReadU32(stream, &m_Address))
    {
        return false;
    }
    // FindSampler looks samplers up by this hash, which is not stored in the stream.
    m_SamplerHash = KCRC32String(GetName());
    // A filter above 4 or an address above 2 makes the whole effect fail to load.
    return m_Filter <= 4 && m_Address <= 2;
}

// ---- CEffectPass ------------------------------------------------------------

bool CEffectPass::Save(CKStream* stream)
{
    // The order must match Load. The two group hashes are not written, as ReadGroupName works them
    // out from the names.
    return CNamed::Save(stream) && KStreamWriteString(stream, m_VertexGroup.GetText()) &&
           KStreamWriteString(stream, m_PixelGroup.GetText()) && KStreamWriteU32(stream, m_Blend) &&
           KStreamWriteU32(stream, m_Cull) && KStreamWriteS32(stream, m_DepthWrite) &&
           KStreamWriteS32(stream, m_DepthTest) && KStreamWriteU32(stream, m_Reserved) &&
           KStreamWriteU8(stream, m_Lit) && KStreamWriteU32(stream, m_LightsPerDraw) &&
           KStreamWriteU32(stream, m_Tree[0]) && KStreamWriteU32(stream, m_Tree[1]) &&
           KStreamWriteU32(stream, m_Tree[2]);
}

bool CEffectPass::Load(CKStream* stream)
{
    return CNamed::Load(stream) && ReadGroupName(stream, &m_VertexGroup, &m_VertexHash) &&
           ReadGroupName(stream, &m_PixelGroup, &m_PixelHash) && KStreamReadU32(stream, &m_Blend) &&
           KStreamReadU32(stream, &m_Cull) && KStreamReadS32(stream, &m_DepthWrite) &&
           KStreamReadS32(stream, &m_DepthTest) && KStreamReadU32(stream, &m_Reserved) &&
           KStreamReadU8(stream, &m_Lit) && KStreamReadU32(stream, &m_LightsPerDraw) &&
           KStreamReadU32(stream, &m_Tree[0]) && KStreamReadU32(stream, &m_Tree[1]) &&
           KStreamReadU32(stream, &m_Tree[2]);
}

// Sends just those states that differ from the cache. The cache is updated even when there is no
// device.
void CEffectPass::ApplyRenderStates() const
{
    IEffectDevice* device = GetEffectDevice();
    SEffectStateCache& cache = g_StateCache;
    // Modes are compared as bits, and a shared bit counts as already set. With 2 in the cache a
    // pass asking for 2 sends nothing, while one asking for 8 gives 2 & 8 = 0 and sends 8.
    if ((m_Blend & cache.m_Blend) == 0)
    {
        cache.m_Blend = m_Blend;
        if (device != nullptr)
        {
            device->SetBlendMode(m_Blend);
        }
    }
    if ((m_Cull & cache.m_Cull) == 0)
    {
        cache.m_Cull = m_Cull;
        if (device != nullptr)
        {
            device->SetCullMode(m_Cull);
        }
    }
    // STATE_UNCHANGED leaves the state of earlier draws in place; a value other than that and 1
    // switches it off.
    if (m_DepthWrite != STATE_UNCHANGED && (m_DepthWrite == 1) != cache.m_DepthWrite)
    {
        cache.m_DepthWrite = m_DepthWrite == 1;
        if (device != nullptr)
        {
            device->SetDepthWrite(cache.m_DepthWrite);
        }
    }
    if (m_DepthTest != STATE_UNCHANGED && (m_DepthTest == 1) != cache.m_DepthTest)
    {
        cache.m_DepthTest = m_DepthTest == 1;
        if (device != nullptr)
        {
            device->SetDepthTest(cache.m_DepthTest);
        }
    }
}

// ---- CEffect ----------------------------------------------------------------

CEffect::CEffect() : m_Flag(1)
{
    m_Merged.CacheWellKnownParameters();
}

CEffect::~CEffect()
{
    Clear();
}

void CEffect::Clear()
{
    // The binding was built on m_Merged, so it goes before that set is reset.
    m_Binding.reset();
    m_Shaders[0].clear();
    m_Shaders[1].clear();
    m_Passes.clear();
    m_Samplers.clear();
    m_Trees.clear();
    m_Parameters.Reset(0);
    m_Switches.Reset(0);
    m_Merged.Reset(0);
    m_Merged.CacheWellKnownParameters();
    m_Parameters.CacheWellKnownParameters();
    m_Switches.CacheWellKnownParameters();
    m_Flag = 1;
}

// Loading is all or nothing: on a null stream or a failed read the effect ends up empty. Shaders
// that cannot be used do not fail the load; they lead to a warning, and draws with them are
// skipped.
bool CEffect::Load(CKStream* stream)
{
    Clear();
    if (stream != nullptr && LoadBody(stream))
    {
        WarnRefusedShaders();
        return true;
    }
    Clear();
    return false;
}

void CEffect::WarnRefusedShaders() const
{
    u32 refused = 0;
    u32 foreign = 0;
    for (const auto& stage : m_Shaders)
    {
        for (const auto& shader : stage)
        {
            refused += shader->GetRefusal() != SHADER_CREATED ? 1 : 0;
            foreign += shader->GetRefusal() == SHADER_NOT_AVAILABLE ? 1 : 0;
        }
    }
    if (refused == 0)
    {
        return;
    }
    char text[400];
    // The shorter reason is given when the two counts agree, that is, when each refused shader was
    // refused for not being available.
    std::snprintf(text, sizeof text, "effect \"%s\": %u of %u shaders unusable (%s), draws with them are skipped",
                  GetName(), refused, GetVertexShaderCount() + GetPixelShaderCount(),
                  foreign == refused ? "code is not GLSL" : "code does not compile or is not GLSL");
    EffectWarning(text);
}

bool CEffect::LoadShaders(CKStream* stream, EShaderStage stage, u32 maximum)
{
    u32 count;
    // Group name, constant count and code size.
    if (!ReadCount(stream, maximum, 12, &count))
    {
        return false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        // The shader is in the list before it is read; if reading fails, the Clear in
        // CEffect::Load removes it with the rest.
        m_Shaders[stage].emplace_back(NewShader(stage));
        if (!m_Shaders[stage].back()->Load(stream))
        {
            return false;
        }
    }
    return true;
}

bool CEffect::LoadTree(CKStream* stream)
{
    SSelectionTree tree;
    u8 pixel;
    u32 count;
    if (!KStreamReadU32(stream, &tree.m_GroupHash) || !KStreamReadU8(stream, &pixel) ||
        !ReadCount(stream, kMaxNodes, 12, &count) || count == 0)
    {
        return false;
    }
    tree.m_PixelGroup = pixel != 0;
    tree.m_Nodes.resize(count);
    for (STreeNode& n : tree.m_Nodes)
    {
        if (!KStreamReadU32(stream, &n.m_Kind) || !KStreamReadU32(stream, &n.m_Key) ||
            !KStreamReadU32(stream, &n.m_Value))
        {
            return false;
        }
    }
    std::vector<bool> branches;
    // The tree is checked while still local, so m_Trees receives checked trees alone.
    if (!CheckTreeNodes(tree.m_Nodes, &branches))
    {
        return false;
    }
    m_Trees.push_back(std::move(tree));
    return true;
}

// Finds the first shader of each tree's group, to which the leaf values are added as offsets, and
// checks that each leaf stays inside the shader list. Shaders and trees must both be loaded.
bool CEffect::ResolveTrees()
{
    for (SSelectionTree& tree : m_Trees)
    {
        const auto& shaders = m_Shaders[tree.m_PixelGroup ? STAGE_PIXEL : STAGE_VERTEX];
        tree.m_FirstIndex = -1;
        for (u32 i = 0; i < shaders.size(); ++i)
        {
            if (shaders[i]->GetGroupHash() == tree.m_GroupHash)
            {
                tree.m_FirstIndex = s32(i);
                break;
            }
        }
        // A tree whose group has no shader keeps -1 and is no load error; SelectShader answers
        // null for it.
        if (tree.m_FirstIndex < 0)
        {
            continue;
        }
        std::vector<bool> branches;
        // Run again for the branch list: a branch entry may have key 0 as the value to compare
        // with, and must not be taken for a leaf.
        CheckTreeNodes(tree.m_Nodes, &branches);
        for (u32 i = 0; i < tree.m_Nodes.size(); ++i)
        {
            const STreeNode& n = tree.m_Nodes[i];
            // With the group's first shader at 3, a leaf value of 2 means shader 5, so the stage
            // needs at least 6 shaders. The sum is 64 bits wide and cannot wrap.
            if (!branches[i] && n.m_Key == 0 && u64(tree.m_FirstIndex) + n.m_Value >= shaders.size())
            {
                return false;
            }
        }
    }
    return true;
}

bool CEffect::LoadBody(CKStream* stream)
{
    u32 version;
    if (!KStreamReadU32(stream, &version) || !CNamed::Load(stream) || !m_Parameters.Load(stream) ||
        !m_Switches.Load(stream))
    {
        return false;
    }
    // Parameters and switches go into one set, so a single value block holds both the shader
    // constants and the values that the selection trees test.
    CParameterSet::AddMissingParameters(m_Parameters, m_Merged, true);
    CParameterSet::AddMissingParameters(m_Switches, m_Merged, true);
    m_Merged.CacheWellKnownParameters();
    m_Binding = std::make_unique<CMaterialSettingsBinding>(&m_Merged);
    m_Merged.SetBinding(m_Binding.get());
    m_Binding->CopyValues();
    u32 count;
    if (!KStreamReadU8(stream, &m_Flag) || !LoadShaders(stream, STAGE_VERTEX, MAX_VERTEX_SHADERS) ||
        !LoadShaders(stream, STAGE_PIXEL, MAX_PIXEL_SHADERS) || !ReadCount(stream, MAX_SAMPLERS, 20, &count))
    {
        return false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        m_Samplers.push_back(std::make_unique<CEffectSampler>());
        if (!m_Samplers.back()->Load(stream))
        {
            return false;
        }
    }
    // A tree takes at least 9 bytes: a 4-byte group hash, a 1-byte stage flag and a 4-byte node
    // count.
    if (!ReadCount(stream, MAX_TREES, 9, &count))
    {
        return false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        if (!LoadTree(stream))
        {
            return false;
        }
    }
    if (!ReadCount(stream, MAX_PASSES, 12, &count))
    {
        return false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        m_Passes.push_back(std::make_unique<CEffectPass>(this));
        const CEffectPass& pass = *m_Passes.back();
        // Select and ApplyVertexOnly index m_Trees with these values unchecked, so they are tested
        // here. This needs the trees to come before the passes in the stream.
        if (!m_Passes.back()->Load(stream) || pass.m_Tree[0] >= m_Trees.size() || pass.m_Tree[1] >= m_Trees.size() ||
            pass.m_Tree[2] >= m_Trees.size())
        {
            return false;
        }
    }
    return ResolveTrees();
}

// Writes in the order LoadBody reads. The merged set is not written, since loading builds it again
// from the parameters and switches.
bool CEffect::Save(CKStream* stream)
{
    bool ok = KStreamWriteU32(stream, VERSION) && CNamed::Save(stream) && m_Parameters.Save(stream) &&
              m_Switches.Save(stream) && KStreamWriteU8(stream, m_Flag);
    for (u32 stage = 0; stage < 2 && ok; ++stage)
    {
        ok = KStreamWriteU32(stream, u32(m_Shaders[stage].size()));
        for (u32 i = 0; ok && i < m_Shaders[stage].size(); ++i)
        {
            ok = m_Shaders[stage][i]->Save(stream);
        }
    }
    ok = ok && KStreamWriteU32(stream, u32(m_Samplers.size()));
    for (u32 i = 0; ok && i < m_Samplers.size(); ++i)
    {
        ok = m_Samplers[i]->Save(stream);
    }
    ok = ok && KStreamWriteU32(stream, u32(m_Trees.size()));
    for (u32 i = 0; ok && i < m_Trees.size(); ++i)
    {
        const SSelectionTree& t = m_Trees[i];
        ok = KStreamWriteU32(stream, t.m_GroupHash) && KStreamWriteU8(stream, t.m_PixelGroup ? 1 : 0) &&
             KStreamWriteU32(stream, u32(t.m_Nodes.size()));
        for (u32 n = 0; ok && n < t.m_Nodes.size(); ++n)
        {
            ok = KStreamWriteU32(stream, t.m_Nodes[n].m_Kind) && KStreamWriteU32(stream, t.m_Nodes[n].m_Key) &&
                 KStreamWriteU32(stream, t.m_Nodes[n].m_Value);
        }
    }
    ok = ok && KStreamWriteU32(stream, u32(m_Passes.size()));
    for (u32 i = 0; ok && i < m_Passes.size(); ++i)
    {
        ok = m_Passes[i]->Save(stream);
    }
    return ok;
}

bool CEffect::LoadFile(const char* path)
{
    // Takes the last dot, so "a.KFX" passes and "a.kfx.bak" is refused. LoadFromFile makes no such
    // test.
    const char* dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
    auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (dot == nullptr || std::strlen(dot) != 4 || lower(dot[1]) != 'k' || lower(dot[2]) != 'f' || lower(dot[3]) != 'x')
    {
        return false;
    }
    return LoadFromFile(path);
}

bool CEffect::LoadFromFile(const char* path)
{
    CKFile* file = KFileOpen(path, eRead, KFILE_FLAG_NATIVE | KFILE_FLAG_QUIET);
    if (file == nullptr)
    {
        return false;
    }
    bool ok = Load(file);
    file->Close();
    delete file;
    return ok;
}

void CEffect::CopyParametersTo(CMaterialSettings& settings) const
{
    if (m_Parameters.GetCount() == 0 && m_Switches.GetCount() == 0)
    {
        return;
    }
    CParameterSet::AddMissingParameters(m_Parameters, settings, true);
    CParameterSet::AddMissingParameters(m_Switches, settings, true);
    // Adding parameters can change what the well-known lookups should find, and BlockWriter writes
    // through those lookups, so they are refreshed last.
    settings.CacheWellKnownParameters();
}

const CEffectSampler& CEffect::FindSampler(u32 nameHash) const
{
    for (const auto& s : m_Samplers)
    {
        if (s->GetSamplerHash() == nameHash)
        {
            return *s;
        }
    }
    // Callers get a usable sampler for an unknown name and need no null test. If two samplers
    // share a hash, the first one wins.
    return m_DefaultSampler;
}

bool CEffect::SetValue(u32 nameHash, const void* value, u32 size)
{
    const CParameter* p = m_Merged.FindByHash(nameHash);
    // A value shorter than the parameter is accepted and leaves the remaining bytes as they were.
    if (p == nullptr || m_Binding == nullptr || size > p->m_ByteSize ||
        p->m_Offset + size > m_Binding->GetBlock().size())
    {
        return false;
    }
    std::memcpy(m_Binding->GetValue(*p), value, size);
    // The value may be a switch that a selection tree tests. The dirty flag makes the next
    // ApplyFrom with this binding choose its shaders again.
    m_Binding->SetDirty(true);
    return true;
}

bool CEffect::SetTexture(u32 nameHash, const CTextureHandle* texture)
{
    const CParameter* p = m_Merged.FindByHash(nameHash);
    if (p == nullptr || m_Binding == nullptr || p->m_Type != PARAM_TEXTURE || p->m_ByteSize < 4 ||
        p->m_Offset + 4u > m_Binding->GetBlock().size())
    {
        return false;
    }
    AssignTextureKey(m_Binding->GetValue(*p), TextureKeyOf(texture));
    m_Binding->SetDirty(true);
    return true;
}

// Walks from node 0, at each test node comparing a value from the block with the branch keys,
// until it reaches a leaf. The leaf's value is an offset from the group's first shader. A missing
// parameter or an unmatched value gives null, and the draw is then not drawable.
CEffectShader* CEffect::SelectShader(CMaterialSettingsBinding& binding, const SSelectionTree& tree) const
{
    if (tree.m_FirstIndex < 0 || tree.m_Nodes.empty())
    {
        return nullptr;
    }
    const std::vector<u8>& block = binding.GetBlock();
    const CMaterialSettings& settings = *binding.GetSettings();
    u32 at = 0;
    // Every branch leads forward (checked at load), so the walk ends.
    while (tree.m_Nodes[at].m_Key != 0)
    {
        const STreeNode& node = tree.m_Nodes[at];
        const CParameter* p = settings.FindByHash(node.m_Key);
        // Kinds other than bool are compared as four raw bytes.
        u32 need = node.m_Kind == PARAM_BOOL ? 1 : 4;
        if (p == nullptr || p->m_ByteSize < need || p->m_Offset + need > block.size())
        {
            return nullptr;
        }
        const u8* value = block.data() + p->m_Offset;
        if (node.m_Kind == PARAM_BOOL)
        {
            // The second branch serves as "otherwise" and its key is not compared. With entries 1
            // -> 5 and 0 -> 8, the value 1 leads to node 5 and 0 or 2 to node 8.
            if (*value == tree.m_Nodes[at + 1].m_Key)
            {
                at = tree.m_Nodes[at + 1].m_Value;
            }
            else if (node.m_Value < 2)
            {
                return nullptr;
            }
            else
            {
                at = tree.m_Nodes[at + 2].m_Value;
            }
            continue;
        }
        u32 v;
        std::memcpy(&v, value, 4);
        u32 next = 0;
        // 0 can stand for "no match yet" because load-time checks allow no branch to lead to node
        // 0. The loop ends at the first matching entry.
        for (u32 b = 1; b <= node.m_Value && next == 0; ++b)
        {
            next = tree.m_Nodes[at + b].m_Key == v ? tree.m_Nodes[at + b].m_Value : 0;
        }
        if (next == 0)
        {
            return nullptr;
        }
        at = next;
    }
    const auto& shaders = m_Shaders[tree.m_PixelGroup ? STAGE_PIXEL : STAGE_VERTEX];
    u64 index = u64(tree.m_FirstIndex) + tree.m_Nodes[at].m_Value;
    return index < shaders.size() ? shaders[index].get() : nullptr;
}

// Prepares one draw of a pass that may need several draws to get through its lights. The answer
// says whether the pass is finished, not whether something can be drawn; that is left in
// m_Drawable. The caller keeps the light cursor and calls again until the answer is true.
bool CEffect::Apply(CMaterialSettingsBinding& binding, u32 passIndex, u32 flags, u32* lightCursor,
                    const SEffectDrawContext& context)
{
    m_Drawable = false;
    if (passIndex >= m_Passes.size())
    {
        // Answers "finished" so that a caller's loop ends for a pass that does not exist.
        return true;
    }
    const CEffectPass& pass = *m_Passes[passIndex];
    u32 first = *lightCursor;
    bool done = true;
    if (pass.m_Lit != 0 && (flags & APPLY_LIGHTING) != 0)
    {
        *lightCursor += pass.m_LightsPerDraw;
        // With 10 visible lights and 4 per draw, the calls start at lights 0, 4 and 8. The first
        // two answer false; the third has 8 + 4 >= 10 and answers true.
        done = first + pass.m_LightsPerDraw >= context.m_VisibleLights;
    }
    if ((flags & APPLY_VERTEX_ONLY) != 0)
    {
        ApplyVertexOnly(binding, pass, context);
        return done;
    }
    m_Drawable = ApplyFrom(binding, passIndex, flags, first, context);
    return done;
}

void CEffect::Select(CMaterialSettingsBinding& binding, const CEffectPass& pass, bool furtherPass)
{
    SPassSlot& slot = binding.GetCurrentSlot();
    // The vertex tree is the same for all draws of a pass, while the pixel tree differs between
    // the first draw and the further light draws.
    const SSelectionTree* trees[2] = {&m_Trees[pass.m_Tree[0]], &m_Trees[pass.m_Tree[furtherPass ? 2 : 1]]};
    for (u32 stage = 0; stage < 2; ++stage)
    {
        CEffectShader* shader = SelectShader(binding, *trees[stage]);
        if (!slot.m_Table[stage])
        {
            slot.m_Table[stage] = std::make_unique<SBindTable>();
        }
        // The bind table is rebuilt when the shader changed or when the table belongs to another
        // shader; otherwise the earlier one is used again.
        if (shader != nullptr && (shader != slot.m_Shader[stage] || slot.m_Table[stage]->m_Owner != shader))
        {
            shader->BindEffectParameters(binding, *slot.m_Table[stage], stage == STAGE_PIXEL, *this);
        }
        // Null is stored too, which makes ApplyFrom treat the draw as not drawable.
        slot.m_Shader[stage] = shader;
    }
}

bool CEffect::IsPassEnabled(CMaterialSettingsBinding& binding, u32 passIndex) const
{
    if (passIndex >= m_Passes.size())
    {
        return false;
    }
    // m_Reserved holds the hash of a bool parameter that switches the pass. 0 means the pass has
    // no switch and is on; a hash the settings lack, or one of another type, turns the pass off.
    const u32 hash = m_Passes[passIndex]->m_Reserved;
    if (hash == 0)
    {
        return true;
    }
    CMaterialSettings* settings = binding.GetSettings();
    const CParameter* p = settings != nullptr ? settings->FindByHash(hash) : nullptr;
    if (p == nullptr || p->m_Type != PARAM_BOOL || size_t(p->m_Offset) >= binding.GetBlock().size())
    {
        return false;
    }
    return *binding.GetValue(*p) != 0;
}

bool CEffect::ApplyPass(CMaterialSettingsBinding& binding, u32 passIndex, u32 flags, const SEffectDrawContext& context)
{
    // Prepares a single draw starting at light 0, with no cursor; lights beyond the pass's
    // m_LightsPerDraw are left out.
    m_Drawable = ApplyFrom(binding, passIndex, flags, 0, context);
    return m_Drawable;
}

// Sets up the vertex stage alone: no render states, no pixel shader and no light tables.
void CEffect::ApplyVertexOnly(CMaterialSettingsBinding& binding, const CEffectPass& pass,
                              const SEffectDrawContext& context)
{
    SPassSlot& slot = binding.GetCurrentSlot();
    if (!slot.m_Table[STAGE_VERTEX])
    {
        slot.m_Table[STAGE_VERTEX] = std::make_unique<SBindTable>();
    }
    // The dirty flag is read but not cleared, so the next ApplyFrom still resets the passes and
    // selects both stages again.
    if (binding.IsDirty() || slot.m_Shader[STAGE_VERTEX] == nullptr)
    {
        CEffectShader* vs = SelectShader(binding, m_Trees[pass.m_Tree[0]]);
        if (vs != nullptr && (vs != slot.m_Shader[STAGE_VERTEX] || slot.m_Table[STAGE_VERTEX]->m_Owner != vs))
        {
            vs->BindEffectParameters(binding, *slot.m_Table[STAGE_VERTEX], false, *this);
        }
        slot.m_Shader[STAGE_VERTEX] = vs;
    }
    BlockWriter(binding).Write(CMaterialSettings::WK_CAMERA_WORLD_POSITION, context.m_CameraPosition, 12);
    CEffectShader* vs = slot.m_Shader[STAGE_VERTEX];
    m_Drawable = vs != nullptr && vs->IsUsable();
    if (m_Drawable)
    {
        vs->Bind();
        vs->ApplyConstants(binding, *slot.m_Table[STAGE_VERTEX]);
        SetBoneMatrices(*vs, context);
    }
}

bool CEffect::ApplyFrom(CMaterialSettingsBinding& binding, u32 passIndex, u32 flags, u32 firstLight,
                        const SEffectDrawContext& context)
{
    if (passIndex >= m_Passes.size())
    {
        return false;
    }
    const CEffectPass& pass = *m_Passes[passIndex];
    IEffectDevice* device = GetEffectDevice();
    // Kept in a local because it is needed again below, after the passes have been reset, to force
    // a new selection.
    bool dirty = binding.IsDirty();
    if (dirty)
    {
        binding.ResetPasses();
    }
    const bool lighting = (flags & APPLY_LIGHTING) != 0;
    u32 lights = 0;
    if (lighting && context.m_VisibleLights > firstLight)
    {
        // The test above keeps the subtraction from wrapping. With 10 visible lights, 4 per draw
        // and the first at 8, this draw gets min(4, 2) = 2.
        lights = std::min(pass.m_LightsPerDraw, context.m_VisibleLights - firstLight);
    }
    const SEffectShadow* shadow = lighting ? context.m_Shadow : nullptr;
    BlockWriter block(binding);
    block.Write(CMaterialSettings::WK_NUMBER_OF_ACTIVE_LIGHTS, &lights, 4);
    block.Write(CMaterialSettings::WK_DEPTH_TEXTURE, &context.m_DepthTexture, 4);
    block.Write(CMaterialSettings::WK_INV_PROJECTION, context.m_InvProjection, 64);
    block.Write(CMaterialSettings::WK_SCENE_COLOR_TEXTURE, &context.m_SceneColorTexture, 4);
    u8* useLighting = block.Find(KCRC32String("UseLighting"), 1);
    // In a draw without lighting, a set UseLighting value is turned off while shaders are chosen
    // and constants uploaded, and put back at the end. A null pointer means there is nothing to
    // put back.
    if (lighting || useLighting == nullptr || *useLighting == 0)
    {
        useLighting = nullptr;
    }
    else
    {
        *useLighting = 0;
    }
    if (shadow != nullptr)
    {
        block.Write(CMaterialSettings::WK_CASCADE_SHADOW_MAP, &shadow->m_ShadowMap, 4);
    }
    std::vector<f32> projected;
    u32 projectors = 0;
    if ((flags & APPLY_PROJECTORS) != 0 && (flags & APPLY_PROJECTORS_OFF) == 0)
    {
        projectors = FillProjectors(block, context, firstLight, pass.m_LightsPerDraw, &projected);
    }
    // Written even when it is 0, so that the count of an earlier draw does not stay in the block.
    block.Write(CMaterialSettings::WK_NUMBER_OF_PROJECTIVE_TEXTURES, &projectors, 4);
    // Light records and the spot projectors' textures go into the block
    // before the upload, so this draw already samples them.
    std::vector<f32> lightRecords(lights * 16);
    f32 spotProjectors[16 * MAX_SPOT_PROJECTORS] = {};
    bool spotProjector = false;
    for (u32 i = 0; i < lights && context.m_Lights != nullptr; ++i)
    {
        const SEffectLight& light = context.m_Lights[firstLight + i];
        PackEffectLight(light, &lightRecords[i * 16]);
        // Matrix and texture are placed by the light's index in this draw, not packed together:
        // light 2 uses floats 32 to 47 and SpotProjectedTexture3. Lights from index 4 on get no
        // projected texture.
        if (light.m_Kind == SEffectLight::KIND_SPOT && light.m_ProjectorTexture != 0 && i < MAX_SPOT_PROJECTORS)
        {
            Transpose(light.m_ProjectorMatrix, spotProjectors + i * 16);
            block.WriteNamed(SpotTextureName(i).c_str(), &light.m_ProjectorTexture, 4);
            spotProjector = true;
        }
    }
    pass.ApplyRenderStates();
    const bool further = firstLight > 0;
    // SelectPassSlot must run even when the binding is dirty, as it makes the slot current that
    // Select fills. With dirty on the left of the || it would be skipped.
    bool reselect = !binding.SelectPassSlot(passIndex, lights, projectors, lighting, further) || dirty;
    if (further)
    {
        // Has to follow ApplyRenderStates, which sets the pass's own blend mode. If the cached
        // mode shares a bit with 2, 64 or 512 the further draw uses 512, otherwise 8; so 2 becomes
        // 512 and 1 becomes 8.
        u32 mode = (g_StateCache.m_Blend & kBlendModes2_64_512) != 0 ? 512 : 8;
        if (mode != g_StateCache.m_Blend)
        {
            g_StateCache.m_Blend = mode;
            if (device != nullptr)
            {
                device->SetBlendMode(mode);
            }
        }
    }
    if (reselect)
    {
        Select(binding, pass, further);
    }
    block.Write(CMaterialSettings::WK_CAMERA_WORLD_POSITION, context.m_CameraPosition, 12);
    // The colour is packed as ARGB and unpacked to red, green, blue, alpha: 0x80FF0000 gives 1, 0,
    // 0 and about 0.502.
    const f32 ambient[4] = {f32((context.m_Ambient >> 16) & 0xFF) / 255.0f,
                            f32((context.m_Ambient >> 8) & 0xFF) / 255.0f, f32(context.m_Ambient & 0xFF) / 255.0f,
                            f32(context.m_Ambient >> 24) / 255.0f};
    block.Write(CMaterialSettings::WK_AMBIENT, ambient, 16);
    SPassSlot& slot = binding.GetCurrentSlot();
    bool drawable = true;
    for (u32 stage = 0; stage < 2; ++stage)
    {
        CEffectShader* shader = slot.m_Shader[stage];
        if (shader == nullptr || !shader->IsUsable() || !slot.m_Table[stage])
        {
            // The other stage is still bound, but vs and ps below become null, so none of the
            // per-draw tables are uploaded.
            drawable = false;
            continue;
        }
        shader->Bind();
        shader->ApplyConstants(binding, *slot.m_Table[stage]);
    }
    CEffectShader* vs = drawable ? slot.m_Shader[STAGE_VERTEX] : nullptr;
    CEffectShader* ps = drawable ? slot.m_Shader[STAGE_PIXEL] : nullptr;
    if (vs != nullptr)
    {
        SetBoneMatrices(*vs, context);
    }
    // Renderer-filled tables a draw does not fill are cleared, so that no
    // draw lights or shadows with what an earlier draw left in the registers.
    static const f32 kNone[4] = {};
    if (ps != nullptr && shadow == nullptr)
    {
        ps->SetConstant(ps->GetWellKnown(CEffectShader::WK_DOMINANT_INFO), kNone, 0);
    }
    if (ps != nullptr && shadow != nullptr)
    {
        f32 dominant[8] = {};
        const SEffectLight& d = shadow->m_Dominant;
        for (u32 c = 0; c < 3; ++c)
        {
            dominant[c] = d.m_Color[c] * d.m_Intensity;
            // The shader gets the direction towards the light: a light shining along (0, -1, 0) is
            // stored as (0, 1, 0).
            dominant[4 + c] = -d.m_Direction[c];
        }
        // The fourth colour value is passed on without the intensity.
        dominant[3] = d.m_Color[3];
        ps->SetConstant(ps->GetWellKnown(CEffectShader::WK_DOMINANT_INFO), dominant, 8);
        if (shadow->m_Info != nullptr)
        {
            ps->SetConstant(ps->GetWellKnown(CEffectShader::WK_SHADOW_INFO), shadow->m_Info, shadow->m_InfoFloats);
        }
        SetSamplerOf(ps, ps->GetWellKnown(CEffectShader::WK_CASCADE_SHADOW_MAP), SAMPLER_POINT, ADDRESS_CLAMP);
    }
    const u8* useDecal = block.Find(KCRC32String("UseDecal"), 1);
    if (ps != nullptr && useDecal != nullptr && *useDecal != 0)
    {
        for (const char* name : {"DiffuseTexture", "NormalTexture", "SpecularTexture"})
        {
            u32 hash = KCRC32String(name);
            // Decal textures are clamped whatever address mode the effect's sampler has; the
            // filter is still taken from that sampler, or from the default one.
            SetSamplerOf(ps, ps->FindConstant(hash), FindSampler(hash).GetFilterMode(), ADDRESS_CLAMP);
        }
    }
    if (drawable && (flags & APPLY_SH) != 0 && context.m_AmbientSH != nullptr)
    {
        f32 sh[32];
        PackAmbientSH(*context.m_AmbientSH, sh);
        vs->SetConstant(vs->GetWellKnown(CEffectShader::WK_SH_COEFFS), sh, 32);
        ps->SetConstant(ps->GetWellKnown(CEffectShader::WK_SH_COEFFS), sh, 32);
    }
    if (drawable && !lightRecords.empty())
    {
        vs->SetConstant(vs->GetWellKnown(CEffectShader::WK_LIGHTS), lightRecords.data(), u32(lightRecords.size()));
        ps->SetConstant(ps->GetWellKnown(CEffectShader::WK_LIGHTS), lightRecords.data(), u32(lightRecords.size()));
        // With 6 lights and at least one projector, 16 * 4 = 64 floats are sent, with zeros for
        // lights that have none. A count of 0 clears the table when no light projects a texture.
        ps->SetConstant(ps->GetWellKnown(CEffectShader::WK_SPOT_PROJECTORS), spotProjectors,
                        spotProjector ? 16 * std::min(lights, MAX_SPOT_PROJECTORS) : 0);
        for (u32 i = 0; i < lights && i < MAX_SPOT_PROJECTORS; ++i)
        {
            const SEffectLight& light = context.m_Lights[firstLight + i];
            if (light.m_Kind == SEffectLight::KIND_SPOT && light.m_ProjectorTexture != 0)
            {
                u32 hash = KCRC32String(SpotTextureName(i).c_str());
                SetSamplerOf(ps, ps->FindConstant(hash), FindSampler(hash).GetFilterMode(), ADDRESS_CLAMP);
            }
        }
    }
    if (ps != nullptr && projectors == 0)
    {
        ps->SetConstant(ps->GetWellKnown(CEffectShader::WK_PROJECTED_TEXTURES), kNone, 0);
    }
    if (ps != nullptr && projectors > 0)
    {
        ps->SetConstant(ps->GetWellKnown(CEffectShader::WK_PROJECTED_TEXTURES), projected.data(),
                        u32(projected.size()));
        // Goes through all four names even for fewer projectors; SetSamplerOf ignores those the
        // shader does not have.
        for (u32 i = 0; i < MAX_PROJECTED_TEXTURES; ++i)
        {
            SetSamplerOf(ps, ps->FindConstant(KCRC32String(ProjectedTextureName(i).c_str())), SAMPLER_POINT,
                         ADDRESS_CLAMP);
        }
    }
    if (useLighting != nullptr)
    {
        *useLighting = 1;
    }
    // Cleared last, and also when the draw is not drawable, so the next draw can use this slot's
    // selection again until a value changes.
    binding.SetDirty(false);
    return drawable;
}

} // namespace Kavu
