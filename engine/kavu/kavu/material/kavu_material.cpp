/*
 * Keeps a material's effect name and parameter values on the game side and sends the values to its
 * render data as copies. Load and Clone fill in the name and settings first and call BindEffect
 * last, because binding in KavuHD::CMaterial looks the effect up by name, creates the render data
 * and uploads. Later changes pass through MarkChanged, which either leaves the upload to the
 * manager's dirty list or does it at once when there is no manager. The blending queries read the
 * same settings by hashed parameter name.
 */
#include "kavu/material/kavu_material.h"

#include "jx_core/file/jx_file_path.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{

const u32 HASH_ALPHA = KCRC32String("Alpha");
const u32 HASH_FORCE_ALPHA = KCRC32String("ForceAlpha");
const u32 HASH_ADDITIVE = KCRC32String("Additive");
const u32 HASH_OPACITY = KCRC32String("Opacity");
const u32 HASH_TRANSPARENCY = KCRC32String("Transparency");
const u32 HASH_USE_ALPHA = KCRC32String("UseAlpha");

// A switch of any scalar type: non-zero is on.
bool FlagOf(const CMaterialSettings& settings, const CParameter& p)
{
    // The value is raw bytes in the settings block, so memcpy reads the wider types without
    // assuming that the address is aligned.
    const u8* v = settings.GetValue(p);
    switch (p.m_Type)
    {
    case PARAM_BOOL:
        return *v != 0;
    case PARAM_INT:
    {
        s32 i;
        std::memcpy(&i, v, 4);
        return i != 0;
    }
    case PARAM_FLOAT:
    {
        f32 f;
        std::memcpy(&f, v, 4);
        return f != 0.0f;
    }
    default:
        return false;
    }
}

// Reads one float from a parameter: the first component of a vector, or an int converted. For
// other types, bool included, it answers false and leaves *out alone, so the caller's preset value
// survives.
bool ScalarOf(const CMaterialSettings& settings, const CParameter& p, f32* out)
{
    if (p.m_Type == PARAM_FLOAT || p.m_Type == PARAM_VECTOR2 || p.m_Type == PARAM_VECTOR3 || p.m_Type == PARAM_VECTOR4)
    {
        std::memcpy(out, settings.GetValue(p), 4);
        return true;
    }
    if (p.m_Type == PARAM_INT)
    {
        s32 i;
        std::memcpy(&i, settings.GetValue(p), 4);
        *out = f32(i);
        return true;
    }
    return false;
}

CResourceManager<CEffect>* Effects()
{
    return CResourceManager<CEffect>::GetInstance();
}

// The named effect, null when unknown (the manager's default one).
CEffect* FindEffect(const char* name)
{
    CResourceManager<CEffect>* effects = Effects();
    if (effects == nullptr || name == nullptr || name[0] == '\0')
    {
        return nullptr;
    }
    CEffect* effect = effects->Get(effects->GetKey(name, 0));
    return effect != effects->GetDefaultResource() ? effect : nullptr;
}

} // namespace

CMaterial::CMaterial()
    : m_RenderData(nullptr), m_ForcedBlendingMode(-1), m_PassCount(0), m_EffectBound(false), m_Dirty(false), m_Key(0)
{
    // As owner, the material hears of setting changes through OnSettingsDirty.
    m_MaterialSettings.SetOwner(this);
}

CMaterial::~CMaterial()
{
    // The owner is cleared first so that the settings cannot call back into a material that is
    // being torn down.
    m_MaterialSettings.SetOwner(nullptr);
    delete m_RenderData;
    m_RenderData = nullptr;
}

u32 CMaterial::ComputeMaterialKey(const char* name)
{
    // A null name counts as empty. Folder and extension are dropped before hashing, so
    // "props/wall.mat" is hashed as "wall", in any letter case.
    char base[NAME_BUFFER];
    KPathGetBaseName(name != nullptr ? name : "", base, sizeof base);
    return KCRC32StringNoCase(base);
}

bool CMaterial::Save(CKStream* stream)
{
    // Computed again on each save, so a rename, or a key that CopyFrom took from another material,
    // does not end up in the record. The && chain stops at the first failed write, which leaves a
    // partial record in the stream.
    m_Key = ComputeMaterialKey(GetName());
    return KStreamWriteString(stream, m_EffectName.GetText()) && CNamed::Save(stream) &&
           m_MaterialSettings.Save(stream) && KStreamWriteU32(stream, m_Key);
}

bool CMaterial::Load(CKStream* stream)
{
    char effect[MAX_EFFECT_NAME + 1];
    u32 stored = 0;
    // The string is cut to the buffer while stored receives the length in the stream, so a name of
    // 256 bytes is refused instead of being bound under a shortened name.
    if (!StreamReadStringCut(stream, effect, sizeof effect, &stored) || stored > MAX_EFFECT_NAME)
    {
        return false;
    }
    u32 key;
    if (!CNamed::Load(stream) || !m_MaterialSettings.Load(stream) || !KStreamReadU32(stream, &key))
    {
        return false;
    }
    // Effect name and key are taken only after the whole record was read. On failure these two
    // keep their old values, though the named part and the settings may already have changed. The
    // name must be in place before BindEffect.
    m_EffectName.Assign(effect);
    m_Key = key;
    BindEffect();
    AfterLoad();
    return true;
}

u32 CMaterial::GetMemorySize() const
{
    return u32(sizeof(*this)) + m_MaterialSettings.GetBlockUsed();
}

bool CMaterial::BindEffect()
{
    m_EffectBound = true;
    return true;
}

void CMaterial::Upload()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    const std::vector<u8>& block = m_MaterialSettings.GetBlock();
    const u32 size = u32(block.size());
    // The command gets a copy, so later edits of the settings do not alter an upload that is still
    // queued. An empty block still allocates 16 bytes: the pointer is then non-null and the size
    // passed on is 0.
    void* copy = KMemory::Alloc(size != 0 ? size : 16, 16);
    if (copy == nullptr)
    {
        return;
    }
    if (size != 0)
    {
        std::memcpy(copy, block.data(), size);
    }
    SubmitRenderCommand<CMaterialRenderCommandUpload>(m_RenderData, copy, size);
}

u32 CMaterial::GetKey() const
{
    CResourceManagerBase* manager = GetManager();
    return manager != nullptr ? manager->GetKey(GetName(), ClassType) : MaterialKeyOf(GetName());
}

void CMaterial::SetEffectName(const char* name)
{
    m_EffectName.Assign(name != nullptr ? name : "");
}

bool CMaterial::IsAlpha() const
{
    const CMaterialSettings& s = m_MaterialSettings;
    // "Alpha" decides alone when it exists: with "Alpha" off and "Opacity" at 0.5 the material is
    // still not alpha.
    if (const CParameter* alpha = s.FindByHash(HASH_ALPHA))
    {
        return FlagOf(s, *alpha);
    }
    const CParameter* force = s.FindByHash(HASH_FORCE_ALPHA);
    const CParameter* additive = s.FindByHash(HASH_ADDITIVE);
    if ((force != nullptr && FlagOf(s, *force)) || (additive != nullptr && FlagOf(s, *additive)))
    {
        return true;
    }
    f32 opacity = 1.0f;
    const CParameter* p = s.FindByHash(HASH_OPACITY);
    // "Transparency" is consulted when "Opacity" is missing or has a type ScalarOf refuses. A
    // transparency of 0.25 gives an opacity of 0.75, hence alpha; with neither parameter the
    // opacity is 1 and the material is opaque.
    if (p == nullptr || !ScalarOf(s, *p, &opacity))
    {
        f32 transparency = 0.0f;
        const CParameter* t = s.FindByHash(HASH_TRANSPARENCY);
        opacity = t != nullptr && ScalarOf(s, *t, &transparency) ? 1.0f - transparency : 1.0f;
    }
    // The margin below 1 keeps a value such as 0.999995, off by rounding, opaque.
    return opacity < 0.99999f;
}

bool CMaterial::IsPunchThrough() const
{
    // Alpha wins: a material that is both blended and "UseAlpha" is not punch-through.
    if (IsAlpha())
    {
        return false;
    }
    const CParameter* use = m_MaterialSettings.FindByHash(HASH_USE_ALPHA);
    return use != nullptr && FlagOf(m_MaterialSettings, *use);
}

bool CMaterial::Prepare()
{
    BindEffect();
    return m_RenderData != nullptr;
}

CMaterialManager* CMaterial::GetMaterialManager() const
{
    return static_cast<CMaterialManager*>(GetManager());
}

void CMaterial::MarkChanged()
{
    if (CMaterialManager* manager = GetMaterialManager())
    {
        manager->MarkDirty(this);
    }
    else
    {
        Upload();
    }
}

void CMaterial::OnSettingsDirty(CMaterialSettings&)
{
    MarkChanged();
}

const CMaterial* CMaterial::GetCloneRoot() const
{
    const CNamed* root = this;
    // The step limit ends the walk even if the links formed a ring.
    for (u32 guard = 0; root->GetSource() != nullptr && guard < (1u << 20); ++guard)
    {
        root = root->GetSource();
    }
    return static_cast<const CMaterial*>(root);
}

CMaterial* CMaterial::GetNewestClone()
{
    CNamed* last = this;
    for (u32 guard = 0; last->GetClone() != nullptr && guard < (1u << 20); ++guard)
    {
        last = last->GetClone();
    }
    return static_cast<CMaterial*>(last);
}

u32 CMaterial::Clone(CResourceBank* bank, const char* suffix)
{
    CMaterialManager* manager = GetMaterialManager();
    if (manager == nullptr)
    {
        return 0;
    }
    char base[NAME_BUFFER];
    std::snprintf(base, sizeof base, "%s", GetName());
    // The cut is at the first "_clone", so cloning "wall_clone8" starts from "wall" again and the
    // names do not grow with each generation.
    if (char* cut = std::strstr(base, "_clone"))
    {
        *cut = '\0';
    }
    const size_t baseLength = std::strlen(base);
    char name[NAME_BUFFER];
    // A name that exists already (a material loaded as wall_clone8) takes
    // the counter's next value. When two counter values of one width give
    // the same key, the digits do not reach the key (they fall into an
    // extension, or the name is too long for one): every value of that width
    // exists too, and only a wider one, which shortens the kept name, can
    // differ.
    int taken = -1;
    // -1 matches no real tail length, so the first collision cannot set taken.
    int lastWidth = -1;
    u32 lastKey = 0;
    for (u32 attempt = 0;; ++attempt)
    {
        // Skipped values count as attempts too, and each one uses up a value of the manager's
        // counter.
        if (attempt == 4096)
        {
            return 0;
        }
        char tail[NAME_BUFFER];
        const int tailLength = std::snprintf(tail, sizeof tail, "%s_clone%u", suffix != nullptr ? suffix : "",
                                             manager->IncrementCounter());
        if (tailLength < 0 || size_t(tailLength) >= sizeof tail)
        {
            return 0;
        }
        // Example: if "_clone10" and "_clone11" lead to the same key, taken becomes 8 and values
        // up to 99 are skipped without a look-up; "_clone100" has 9 characters and is tried.
        if (tailLength == taken)
        {
            continue;
        }
        // A long name is shortened so that the tail fits.
        const size_t room = sizeof name - 1 - size_t(tailLength);
        // With the tail "_clone12" there is room for 255 - 8 = 247 characters, so a base of 250
        // loses its last three. The tail is kept whole because it makes the name unique.
        const size_t kept = baseLength < room ? baseLength : room;
        std::memcpy(name, base, kept);
        std::memcpy(name + kept, tail, size_t(tailLength) + 1);
        if (!manager->Exist(name))
        {
            break;
        }
        const u32 key = manager->GetKey(name, GetClassTag());
        taken = tailLength == lastWidth && key == lastKey ? tailLength : -1;
        lastWidth = tailLength;
        lastKey = key;
    }
    const u32 key = manager->CreateByName(name, GetClassTag());
    CMaterial* clone = manager->Find(key);
    // Copying onto itself or linking itself as its own clone is ruled out here.
    if (clone == nullptr || clone == this)
    {
        return 0;
    }
    CNamed::SetupClone(this, clone);
    // The order matters: CopyFrom sets the effect name BindEffect needs, the missing parameters
    // are added before the values are copied, and binding follows once the settings are filled.
    clone->CopyFrom(*this);
    CParameterSet::AddMissingParameters(m_MaterialSettings, clone->m_MaterialSettings, false);
    clone->m_MaterialSettings.CopyFrom(m_MaterialSettings);
    clone->m_MaterialSettings.CacheWellKnownParameters();
    clone->BindEffect();
    if (bank != nullptr)
    {
        bank->Add(clone);
    }
    return key;
}

void CMaterial::CopyFrom(const CMaterial& source)
{
    SetEffectName(source.GetEffectName());
    // This is the record's key, not the one the manager files the material under, so a clone
    // shares it with its source until it is saved or given another.
    m_Key = source.m_Key;
}

void CMaterial::SetForcedBlendingMode(s32 mode)
{
    // Stored even without render data; KavuHD's BindEffect hands it over once the render data
    // exists.
    m_ForcedBlendingMode = mode;
    if (m_RenderData != nullptr)
    {
        SubmitRenderCommand<CMaterialRenderCommandSetForcedBlendingMode>(mode, m_RenderData);
    }
}

void CMaterial::ReleaseTextures()
{
    for (u32 i = 0; i < m_MaterialSettings.GetCount(); ++i)
    {
        m_MaterialSettings.GetParameter(i).ReleaseValue();
    }
}

void CMaterialRenderCommandSetForcedBlendingMode::Execute()
{
    if (m_Data != nullptr)
    {
        m_Data->SetForcedBlendMode(m_Mode);
    }
}

} // namespace Kavu

namespace KavuHD
{

// Does its work once. The flag is set before the look-up, so an unknown effect is not searched for
// again, and a SetEffectName after the first call does not rebind the material.
bool CMaterial::BindEffect()
{
    if (m_EffectBound)
    {
        return true;
    }
    m_EffectBound = true;
    Kavu::CEffect* effect = Kavu::FindEffect(GetEffectName());
    if (effect == nullptr)
    {
        return true;
    }
    m_PassCount = effect->GetPassCount();
    // The effect's parameters go into the settings before the render data is made from this
    // material. Upload comes last because it does nothing while m_RenderData is null.
    effect->CopyParametersTo(m_MaterialSettings);
    Kavu::CRenderDataFactory* factory = Kavu::CRenderDataFactory::GetInstance();
    m_RenderData = factory != nullptr ? factory->CreateMaterialRenderData(this) : nullptr;
    // Covers a mode chosen before binding, when SetForcedBlendingMode could only store it.
    // Negative means none and is not passed on.
    if (m_RenderData != nullptr && m_ForcedBlendingMode >= 0)
    {
        m_RenderData->SetForcedBlendMode(m_ForcedBlendingMode);
    }
    Upload();
    return true;
}

bool CMaterial::GetEffectOption() const
{
    // Looked up by name on each call, so it follows the current effect name even if the material
    // was bound under another.
    Kavu::CEffect* effect = Kavu::FindEffect(GetEffectName());
    return effect == nullptr || effect->GetEffectFlag() != 0;
}

} // namespace KavuHD
