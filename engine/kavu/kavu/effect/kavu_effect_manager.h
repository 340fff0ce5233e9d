// Kavu::CMaterialEffectManager: the resource manager of effects. It owns
// the default effect "unknown", the built-in effect records and the kfx
// files of a folder, and the default filter of every effect's default
// sampler. Keys drop a remaining extension once more, so "standard.fx" and
// "standard" share a key, while a kfx file keeps its folder in its key.
#pragma once

#include <set>

#include "kavu/effect/kavu_effect.h"
#include "kavu/resource/kavu_resource_manager.h"

namespace Kavu
{

struct SBuiltInEffects
{
    const u8* const* m_Records = nullptr;
    const u32* m_Sizes = nullptr;
    u32 m_Count = 0;
};

// The effects packed into the program from engine/kavu/effects.
SBuiltInEffects GetBuiltInEffects();
// Our versions of the effects the game loads by name from data files.
SBuiltInEffects GetNamedEffects();

class CMaterialEffectManager : public CResourceManager<CEffect>
{
public:
    CMaterialEffectManager(u32 poolSize, const SBuiltInEffects& builtIns,
                           const SBuiltInEffects& named = SBuiltInEffects());
    ~CMaterialEffectManager() override;

    const char* CanonicalPath(const char* name, char* buffer, u32 size) override;
    CEffect* Create(const char* path, u32 classTag) override;
    // The default effect, then every built-in record that loads, then every
    // record of the named table.
    void InitializeResources() override;
    virtual CEffect* CreateEffect(const char* name, u32 classTag);

    u32 RegisterEffect(CEffect* effect);
    // Loads every kfx file (extension in any case) of folder once.
    bool LoadEffectFolder(const char* folder);
    void SetDefaultSamplerFiltering(u32 filter);
    u32 GetDefaultSamplerFilter() const { return m_DefaultFilter; }
    // The effect of that name, else the default one; a miss is logged once
    // per name.
    CEffect* Find(const char* name);

private:
    void RegisterRecords(const SBuiltInEffects& records);

    SBuiltInEffects m_BuiltIns;
    SBuiltInEffects m_Named;
    u32 m_DefaultFilter;
    std::set<u32> m_Missed;
};

} // namespace Kavu
