/*
 * Loads and saves material effects and applies their passes to the device. Load reads parameters,
 * shaders, samplers, selection trees and passes in a fixed order, then ties the trees to the
 * shaders they choose from. At draw time Apply counts lights and hands over to ApplyPass, which
 * sets render states, has Select walk the trees over the values in the material binding, and binds
 * the chosen shaders with their constants. The choice is kept in the binding's pass slot and
 * reused while the binding stays clean. One state cache is shared by all effects, so repeated
 * states are not sent again.
 */
#include "kavu/kavu_effect.h"

#include <algorithm>
#include <cstring>

#include "jx_core/jx_crc32.h"
#include "jx_core/jx_file.h"
#include "jx_core/jx_file_path.h"
#include "jx_core/jx_stream.h"
#include "jx_core/jx_string.h"

namespace Kavu
{

namespace
{

constexpr u32 kMaxNodes = 65536;
constexpr u32 kMaxGroupName = 255;
constexpr u32 kBlendModes2_64_512 = 2 | 64 | 512;

// Last blend, cull and depth states set through the effects. Code that changes these on the device
// by another route has to update this as well, or ApplyRenderStates will skip a call that is
// needed.
SEffectStateCache g_StateCache;

// A test node (key not 0) is kind 7 or 8 with at least one branch entry
// inside the array; every branch leads to a later node that is not itself a
// branch entry, so a walk from node 0 always ends at a leaf.
bool CheckTreeNodes(const std::vector<STreeNode>& nodes, std::vector<bool>* branches)
{
    u32 count = u32(nodes.size());
    branches->assign(count, false);
    for (u32 i = 0; i < count; ++i)
    {
        const STreeNode& n = nodes[i];
        if ((*branches)[i] || n.m_Key == 0)
        {
            continue;
        }
        // m_Value is the number of branch entries that follow the test node. With 5 nodes and a
        // test at index 0, at most 4 entries fit, hence the limit of count - i. Zero is refused
        // because the walk could not go on from there.
        if ((n.m_Kind != PARAM_BOOL && n.m_Kind != PARAM_INT) || n.m_Value == 0 || n.m_Value >= count - i)
        {
            return false;
        }
        for (u32 b = 1; b <= n.m_Value; ++b)
        {
            (*branches)[i + b] = true;
        }
    }
    // Targets need a second pass: they lie further on in the array, and whether one is itself a
    // branch entry is known for certain only once the first pass has marked them all.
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
            // A target has to lie past this node's last branch entry: a test at 0 with 2 branches
            // may lead to node 3 or later. This rules out cycles and also means that 0 is not a
            // valid target, which lets SelectShader use 0 for "no match".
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
    char buffer[kMaxGroupName + 1];
    if (!KStreamReadString(stream, buffer, sizeof buffer))
    {
        return false;
    }
    name->Set(buffer);
    *hash = KCRC32String(buffer);
    return true;
}

// Reads a u32 count no larger than maximum whose entries (at least
// entryBytes each) the stream can hold.
bool ReadCount(CKStream* stream, u32 maximum, u32 entryBytes, u32* count)
{
    // The product is formed in 64 bits because 0x20000000 entries of 12 bytes would wrap to
    // 0x80000000 in 32. Callers allocate or loop only after this check, so a damaged count cannot
    // ask for more than the stream could fill.
    return KStreamReadU32(stream, count) && *count <= maximum &&
           u64(*count) * entryBytes <= KStreamKnownRemaining(stream);
}

} // namespace

SEffectStateCache& GetEffectStateCache()
{
    return g_StateCache;
}

// ---- CEffectSampler ---------------------------------------------------------

bool CEffectSampler::Save(CKStream* stream)
{
    return CNamed::Save(stream) && KStreamWriteU32(stream, m_Filter) && KStreamWriteU32(stream, m_Address);
}

// The hash that FindSampler compares is not in the stream. It is rebuilt from the name, so
// CNamed::Load has to come first.
bool CEffectSampler::Load(CKStream* stream)
{
    if (!CNamed::Load(stream) || !KStreamReadU32(stream, &m_Filter) || !KStreamReadU32(stream, &m_Address))
    {
        return false;
    }
    m_SamplerHash = KCRC32String(GetName());
    // A value out of range makes the whole effect fail to load, since LoadBody stops at the first
    // sampler that returns false.
    return m_Filter <= 4 && m_Address <= 2;
}

// ---- CEffectPass ------------------------------------------------------------

bool CEffectPass::Save(CKStream* stream)
{
    return CNamed::Save(stream) && KStreamWriteString(stream, m_VertexGroup.GetText()) &&
           KStreamWriteString(stream, m_PixelGroup.GetText()) && KStreamWriteU32(stream, m_Blend) &&
           KStreamWriteU32(stream, m_Cull) && KStreamWriteS32(stream, m_DepthWrite) &&
           KStreamWriteS32(stream, m_DepthTest) && KStreamWriteU32(stream, m_Reserved) &&
           KStreamWriteU8(stream, m_Lit) && KStreamWriteU32(stream, m_LightsPerDraw) &&
           KStreamWriteU32(stream, m_Tree[0]) && KStreamWriteU32(stream, m_Tree[1]) &&
           KStreamWriteU32(stream, m_Tree[2]);
}

// Order and widths must mirror Save. The group hashes are rebuilt from the names, and the tree
// indices are taken as they come, because only LoadBody knows how many trees there are to check
// them against.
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

void CEffectPass::ApplyRenderStates() const
{
    IEffectDevice* device = GetEffectDevice();
    SEffectStateCache& cache = g_StateCache;
    // Blend and cull modes are compared as bit masks: a mode counts as already set when it shares
    // a bit with the cached one. A pass with mode 64 after a cached 512 has no common bit and is
    // sent to the device.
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
    // STATE_UNCHANGED leaves the depth state as the previous pass left it. Of the other values, 1
    // turns it on and anything else turns it off.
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

// The binding was built on the address of m_Merged, so it goes before that set is reset. The
// well-known lookups are rebuilt afterwards, since the parameters they referred to are gone.
void CEffect::Clear()
{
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

// The effect is either complete or empty: a failure part of the way through LoadBody is followed
// by a second Clear. Anything loaded earlier is lost even when the new load fails.
bool CEffect::Load(CKStream* stream)
{
    Clear();
    if (stream != nullptr && LoadBody(stream))
    {
        return true;
    }
    Clear();
    return false;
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
        // The shader is stored before it is loaded, so a failed one stays in the list until Load
        // clears the effect.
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
    // Each node takes 12 bytes, three u32 values. An empty tree is refused because the walk reads
    // node 0 first.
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
    if (!CheckTreeNodes(tree.m_Nodes, &branches))
    {
        return false;
    }
    m_Trees.push_back(std::move(tree));
    return true;
}

// Turns each tree's group hash into the index of the first shader of its stage with that hash.
// Leaves are offsets from that index, so the order in which the shaders were loaded matters. It
// runs last in LoadBody, when all shaders are present.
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
        // A group without shaders is no error. The index stays at -1 and SelectShader returns null
        // for this tree.
        if (tree.m_FirstIndex < 0)
        {
            continue;
        }
        std::vector<bool> branches;
        // The tree passed this check in LoadTree. It runs again only to rebuild the marks, which
        // are needed because a branch entry may also have key 0, as the value it matches, and
        // would otherwise look like a leaf.
        CheckTreeNodes(tree.m_Nodes, &branches);
        for (u32 i = 0; i < tree.m_Nodes.size(); ++i)
        {
            const STreeNode& n = tree.m_Nodes[i];
            // If the group starts at shader 4, a leaf value of 2 means shader 6. With only 6
            // shaders in the stage (0 to 5) the effect is refused here.
            if (!branches[i] && n.m_Key == 0 && u64(tree.m_FirstIndex) + n.m_Value >= shaders.size())
            {
                return false;
            }
        }
    }
    return true;
}

// Reads the sections in the order in which Save writes them. The order also carries dependencies:
// passes are checked against the trees, and trees are resolved against the shaders.
bool CEffect::LoadBody(CKStream* stream)
{
    u32 version;
    if (!KStreamReadU32(stream, &version) || !CNamed::Load(stream) || !m_Parameters.Load(stream) ||
        !m_Switches.Load(stream))
    {
        return false;
    }
    CParameterSet::AddMissingParameters(m_Parameters, m_Merged, true);
    CParameterSet::AddMissingParameters(m_Switches, m_Merged, true);
    m_Merged.CacheWellKnownParameters();
    // The binding is made only after both sets have been merged, because it works on m_Merged,
    // which SetValue later uses to look up offsets into the binding's block.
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
    // The smallest tree header is 9 bytes: a u32 group hash, a u8 stage flag and a u32 node count.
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
        // Apply and Select index m_Trees with these values and do not check them again, so a bad
        // index has to be refused here.
        if (!m_Passes.back()->Load(stream) || pass.m_Tree[0] >= m_Trees.size() || pass.m_Tree[1] >= m_Trees.size() ||
            pass.m_Tree[2] >= m_Trees.size())
        {
            return false;
        }
    }
    return ResolveTrees();
}

// Must stay in step with LoadBody. The merged set, the hashes made from names and the first shader
// index of each tree are left out, since loading derives them again. After the first failed write
// nothing more is written.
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

// Accepts only paths whose last extension is kfx in any letter case. "hero.KFX" passes, while
// "hero.kfx.bak" fails because strrchr finds the last dot. The length of 4 includes that dot.
bool CEffect::LoadFile(const char* path)
{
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
    // The file object belongs to this method and is closed and deleted whether or not the load
    // worked.
    bool ok = Load(file);
    file->Close();
    delete file;
    return ok;
}

void CEffect::CopyParametersTo(CMaterialSettings& settings) const
{
    // With nothing to add, the settings are left untouched, including their cached well-known
    // lookups.
    if (m_Parameters.GetCount() == 0 && m_Switches.GetCount() == 0)
    {
        return;
    }
    CParameterSet::AddMissingParameters(m_Parameters, settings, true);
    CParameterSet::AddMissingParameters(m_Switches, settings, true);
    settings.CacheWellKnownParameters();
}

// Falls back to the effect's default sampler, so callers need no null check. The reference lasts
// no longer than the effect, and one to a loaded sampler ends with the next Load or Clear.
const CEffectSampler& CEffect::FindSampler(u32 nameHash) const
{
    for (const auto& s : m_Samplers)
    {
        if (s->GetSamplerHash() == nameHash)
        {
            return *s;
        }
    }
    return m_DefaultSampler;
}

// Writes into the effect's own binding. A value shorter than the parameter is accepted and leaves
// the remaining bytes as they were; a longer one, or an unknown name, changes nothing and returns
// false.
bool CEffect::SetValue(u32 nameHash, const void* value, u32 size)
{
    const CParameter* p = m_Merged.FindByHash(nameHash);
    if (p == nullptr || m_Binding == nullptr || size > p->m_ByteSize ||
        p->m_Offset + size > m_Binding->GetBlock().size())
    {
        return false;
    }
    std::memcpy(m_Binding->GetValue(*p), value, size);
    m_Binding->SetDirty(true);
    return true;
}

// Walks from node 0 to a leaf, reading one parameter from the binding's block at each test node.
// Say node 0 tests a bool with entries {1, 3} and {0, 4}, and nodes 3 and 4 are leaves with values
// 0 and 1: a byte of 1 picks the group's first shader, a byte of 0 its second. Null means that no
// shader fits.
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
        u32 need = node.m_Kind == PARAM_BOOL ? 1 : 4;
        // The settings come from the material and need not match the effect, so a missing or too
        // small parameter ends the selection instead of reading past the block.
        if (p == nullptr || p->m_ByteSize < need || p->m_Offset + need > block.size())
        {
            return nullptr;
        }
        const u8* value = block.data() + p->m_Offset;
        if (node.m_Kind == PARAM_BOOL)
        {
            // For a bool only the first entry's key is compared. Any other value takes the second
            // entry, whatever key that one holds.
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
        // An int has to match one of the entries exactly; there is no default branch.
        u32 next = 0;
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

// Returns true when the pass needs no further draw for the remaining lights. The caller keeps
// lightCursor between calls, since its value on entry is the first light of this draw. An index
// past the last pass also returns true, so a loop over draws ends.
bool CEffect::Apply(CMaterialSettingsBinding& binding, u32 passIndex, u32 flags, u32* lightCursor,
                    const SEffectDrawContext& context)
{
    if (passIndex >= m_Passes.size())
    {
        return true;
    }
    const CEffectPass& pass = *m_Passes[passIndex];
    u32 first = *lightCursor;
    bool done = true;
    if (pass.m_Lit != 0 && (flags & APPLY_LIGHTING) != 0)
    {
        *lightCursor += pass.m_LightsPerDraw;
        // With 10 visible lights and 4 per draw, the cursor goes 0, 4, 8 and the calls return
        // false, false, true, as 8 + 4 reaches 10.
        done = first + pass.m_LightsPerDraw >= context.m_VisibleLights;
    }
    if ((flags & APPLY_VERTEX_ONLY) != 0)
    {
        CEffectShader* vs = SelectShader(binding, m_Trees[pass.m_Tree[0]]);
        if (vs != nullptr && vs->IsUsable())
        {
            // The table is local, so a vertex-only draw leaves the binding's pass slot and its
            // stored shaders alone.
            SBindTable table;
            vs->BindEffectParameters(binding, table, false, *this);
            vs->Bind();
            vs->ApplyConstants(binding, table);
        }
        return done;
    }
    SEffectDrawContext lit = context;
    lit.m_VisibleLights = first;
    ApplyPass(binding, passIndex, flags, lit);
    return done;
}

// Fills the current slot with one shader per stage. m_Tree[0] serves the vertex stage; the pixel
// stage uses m_Tree[1] for the first draw and m_Tree[2] for draws that add more lights.
void CEffect::Select(CMaterialSettingsBinding& binding, const CEffectPass& pass, bool furtherPass)
{
    SPassSlot& slot = binding.GetCurrentSlot();
    const SSelectionTree* trees[2] = {&m_Trees[pass.m_Tree[0]], &m_Trees[pass.m_Tree[furtherPass ? 2 : 1]]};
    for (u32 stage = 0; stage < 2; ++stage)
    {
        CEffectShader* shader = SelectShader(binding, *trees[stage]);
        if (!slot.m_Table[stage])
        {
            slot.m_Table[stage] = std::make_unique<SBindTable>();
        }
        // Matching parameters to a shader is repeated only if the shader changed or the table was
        // last built for another one. A null shader is stored too, and ApplyPass then reports the
        // pass as not drawable.
        if (shader != nullptr && (shader != slot.m_Shader[stage] || slot.m_Table[stage]->m_Owner != shader))
        {
            shader->BindEffectParameters(binding, *slot.m_Table[stage], stage == STAGE_PIXEL, *this);
        }
        slot.m_Shader[stage] = shader;
    }
}

bool CEffect::ApplyPass(CMaterialSettingsBinding& binding, u32 passIndex, u32 flags, const SEffectDrawContext& context)
{
    if (passIndex >= m_Passes.size())
    {
        return false;
    }
    const CEffectPass& pass = *m_Passes[passIndex];
    // m_VisibleLights here is the first light of this draw (see Apply).
    u32 firstLight = context.m_VisibleLights;
    // Changed values can lead the trees to other shaders, so a dirty binding forces a new
    // selection below. The flag is read up front because it is cleared at the end.
    bool dirty = binding.IsDirty();
    if (dirty)
    {
        binding.ResetPasses();
    }
    CMaterialSettings& settings = *binding.GetSettings();
    auto write = [&](CMaterialSettings::EWellKnown which, const void* data, u32 size)
    {
        const CParameter* p = settings.GetWellKnown(which);
        if (p != nullptr && size <= p->m_ByteSize && p->m_Offset + size <= binding.GetBlock().size())
        {
            std::memcpy(binding.GetValue(*p), data, size);
        }
    };
    const s32 lights = 0;
    write(CMaterialSettings::WK_NUMBER_OF_ACTIVE_LIGHTS, &lights, 4);
    // Without APPLY_LIGHTING the UseLighting byte is set to 0 while shaders are selected and
    // constants applied, then put back to 1. Do not return early in between, or the material stays
    // unlit.
    const CParameter* useLighting = settings.FindByHash(KCRC32String("UseLighting"));
    u8* useLightingValue = nullptr;
    if ((flags & APPLY_LIGHTING) == 0 && useLighting != nullptr && useLighting->m_ByteSize >= 1 &&
        useLighting->m_Offset < binding.GetBlock().size() && *binding.GetValue(*useLighting) != 0)
    {
        useLightingValue = binding.GetValue(*useLighting);
        *useLightingValue = 0;
    }
    const s32 projectors = 0;
    write(CMaterialSettings::WK_NUMBER_OF_PROJECTIVE_TEXTURES, &projectors, 4);
    pass.ApplyRenderStates();
    bool further = firstLight > 0;
    // Both the lighting flag and further take part in the slot choice because both change the
    // outcome of Select: one through UseLighting, the other through the choice of pixel tree.
    bool reselect = !binding.SelectPassSlot(passIndex, 0, 0, (flags & APPLY_LIGHTING) != 0, further) || dirty;
    if (further)
    {
        // Draws for further lights replace the pass's own blend mode, which ApplyRenderStates has
        // just put in the cache: 64 becomes 512, while a mode without any of the three bits
        // becomes 8. Storing the result in the cache lets the next pass notice the difference.
        u32 mode = (g_StateCache.m_Blend & kBlendModes2_64_512) != 0 ? 512 : 8;
        if (mode != g_StateCache.m_Blend)
        {
            g_StateCache.m_Blend = mode;
            if (GetEffectDevice() != nullptr)
            {
                GetEffectDevice()->SetBlendMode(mode);
            }
        }
    }
    if (reselect)
    {
        Select(binding, pass, further);
    }
    write(CMaterialSettings::WK_CAMERA_WORLD_POSITION, context.m_CameraPosition, 12);
    // Unpacks the colour with bits 16 to 23 first and the top byte last: 0xFF804020 becomes about
    // 0.502, 0.251, 0.125, 1.0.
    const f32 ambient[4] = {f32((context.m_Ambient >> 16) & 0xFF) / 255.0f,
                            f32((context.m_Ambient >> 8) & 0xFF) / 255.0f, f32(context.m_Ambient & 0xFF) / 255.0f,
                            f32(context.m_Ambient >> 24) / 255.0f};
    write(CMaterialSettings::WK_AMBIENT, ambient, 16);
    SPassSlot& slot = binding.GetCurrentSlot();
    bool drawable = true;
    for (u32 stage = 0; stage < 2; ++stage)
    {
        CEffectShader* shader = slot.m_Shader[stage];
        if (shader == nullptr || !shader->IsUsable() || !slot.m_Table[stage])
        {
            // The other stage is still bound when one is missing; only the return value tells that
            // the pass cannot be drawn.
            drawable = false;
            continue;
        }
        shader->Bind();
        shader->ApplyConstants(binding, *slot.m_Table[stage]);
    }
    if (useLightingValue != nullptr)
    {
        *useLightingValue = 1;
    }
    binding.SetDirty(false);
    return drawable;
}

} // namespace Kavu
