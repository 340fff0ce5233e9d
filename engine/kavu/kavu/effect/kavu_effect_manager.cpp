/*
 * Fills the effect table from records held in memory and from the kfx files of a folder, and
 * answers lookups by name with a fallback. InitializeResources sets the fallback, then takes each
 * record through CreateEffect, Load and RegisterEffect. LoadEffectFolder adds files whose keys are
 * still free. Both ways meet in the key made from name and class tag, so names that share a key
 * stand for one effect.
 */
#include "kavu/effect/kavu_effect_manager.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/file/jx_file_path.h"
#include "kavu/resource/kavu_resource_path.h"

namespace Kavu
{

// Nothing is loaded here. Only the pointers of the two tables are kept, so the records must stay
// in place until InitializeResources has read them.
CMaterialEffectManager::CMaterialEffectManager(u32 poolSize, const SBuiltInEffects& builtIns,
                                               const SBuiltInEffects& named)
    : CResourceManager<CEffect>(poolSize, poolSize), m_BuiltIns(builtIns), m_Named(named), m_DefaultFilter(3)
{
}

CMaterialEffectManager::~CMaterialEffectManager()
{
    // Gathered first, so that no effect is destroyed while the walk over the table is still going
    // on.
    std::vector<CEffect*> effects;
    ForEachResource([&](u32, CEffect* effect) { effects.push_back(effect); });
    for (CEffect* effect : effects)
    {
        Destroy(effect);
    }
}

const char* CMaterialEffectManager::CanonicalPath(const char* name, char* buffer, u32 size)
{
    CanonicalResourcePath(name, buffer, size);
    char* slash = std::strrchr(buffer, '/');
    // The search starts at the last slash, so a dot in a folder name is left alone:
    // "a.b/standard.fx" becomes "a.b/standard", while "a.b/standard" stays as it is.
    char* dot = std::strrchr(slash != nullptr ? slash : buffer, '.');
    if (dot != nullptr)
    {
        *dot = 0;
    }
    return buffer;
}

CEffect* CMaterialEffectManager::CreateEffect(const char* name, u32)
{
    CEffect* effect = new CEffect();
    if (name != nullptr && name[0] != 0)
    {
        effect->SetName(name);
    }
    return effect;
}

CEffect* CMaterialEffectManager::Create(const char* path, u32 classTag)
{
    CEffect* effect = CreateEffect(path, classTag);
    effect->GetDefaultSampler().SetFilterMode(m_DefaultFilter);
    return effect;
}

// Takes ownership of effect. Without a free slot it is deleted and 0 comes back, so the caller
// must not use the pointer after a 0. Another effect under the same key is deleted, which ends the
// life of pointers to it.
u32 CMaterialEffectManager::RegisterEffect(CEffect* effect)
{
    u32 key = GetKey(effect->GetName(), effect->GetClassTag());
    CEffect** slot = m_Resources.FindValue(key);
    if (slot == nullptr)
    {
        slot = m_Resources.Insert(key);
    }
    if (slot == nullptr)
    {
        delete effect;
        return 0;
    }
    if (*slot != nullptr && *slot != effect)
    {
        delete *slot;
    }
    *slot = effect;
    IncrementCounter();
    return key;
}

void CMaterialEffectManager::InitializeResources()
{
    CEffect* fallback = CreateEffect("unknown", 0);
    fallback->Prepare();
    SetDefaultResource(fallback);
    RegisterRecords(m_BuiltIns);
    // Comes second, so a named record replaces a built-in one that has the same key.
    RegisterRecords(m_Named);
}

void CMaterialEffectManager::RegisterRecords(const SBuiltInEffects& records)
{
    for (u32 i = 0; i < records.m_Count; ++i)
    {
        CKMemoryFile file;
        file.OpenMemory(const_cast<u8*>(records.m_Records[i]), records.m_Sizes[i], records.m_Sizes[i], eRead,
                        KFILE_FLAG_NATIVE, "");
        CEffect* effect = CreateEffect(nullptr, CLASS_TAG_RESOURCE);
        if (effect->Load(&file))
        {
            // The effect was created without a name and the key is made from the name, so this has
            // to wait until Load has succeeded.
            RegisterEffect(effect);
        }
        else
        {
            delete effect;
        }
        file.Close();
    }
}

bool CMaterialEffectManager::LoadEffectFolder(const char* folder)
{
    char full[KFILE_MAX_PATH];
    CKFilePath root(KGetDataRoot());
    root.GetFullPath(folder, full, sizeof full);
    u32 length = u32(std::strlen(full));
    // The slash is added only where it and the closing zero still fit.
    if (length + 1 < sizeof full && (length == 0 || full[length - 1] != '/'))
    {
        full[length++] = '/';
        full[length] = 0;
    }
    CKFileList list;
    KFileFindFiles(full, &list);
    for (CKFileListEntry* e = list.m_Head; e != nullptr; e = e->m_Next)
    {
        char extension[16];
        KPathGetExtension(e->m_Name, extension, sizeof extension);
        auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
        if (e->m_IsFolder != 0 || std::strlen(extension) != 3 || lower(extension[0]) != 'k' ||
            lower(extension[1]) != 'f' || lower(extension[2]) != 'x')
        {
            continue;
        }
        char path[KFILE_MAX_PATH];
        const int length = std::snprintf(path, sizeof path, "%s%s", full, e->m_Name);
        if (length < 0 || size_t(length) >= sizeof path)
        {
            continue; // cut short it would name another file
        }
        // An effect already registered under this key wins over the file.
        if (m_Resources.FindValue(GetKey(path, CLASS_TAG_RESOURCE)) != nullptr)
        {
            continue;
        }
        u32 key = Load(path, CLASS_TAG_RESOURCE, nullptr);
        CEffect* effect = key != 0 ? Get(key) : nullptr;
        // The default effect is shared by all misses, so a file is never loaded into it, nor is it
        // destroyed for a file that fails.
        if (effect != nullptr && effect != m_Default && !effect->LoadFile(path))
        {
            Destroy(effect);
        }
    }
    return true;
}

void CMaterialEffectManager::SetDefaultSamplerFiltering(u32 filter)
{
    // Kept for effects that Create makes later; the walk below brings the present ones into line.
    m_DefaultFilter = filter;
    ForEachResource([&](u32, CEffect* effect) { effect->GetDefaultSampler().SetFilterMode(filter); });
}

CEffect* CMaterialEffectManager::Find(const char* name)
{
    u32 key = GetKey(name, CLASS_TAG_RESOURCE);
    CEffect** found = m_Resources.FindValue(key);
    if (found != nullptr)
    {
        return *found;
    }
    // insert reports true only for a key not seen before, so names that share a key also share one
    // warning.
    if (m_Missed.insert(key).second)
    {
        char text[320];
        std::snprintf(text, sizeof text, "effect \"%s\" is not loaded: the default effect draws", name);
        EffectWarning(text);
    }
    return m_Default;
}

} // namespace Kavu
