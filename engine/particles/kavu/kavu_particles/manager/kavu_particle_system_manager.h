// Kavu::CParticleSystemManager: the one door through which game code plays
// Pyro effects. Every effect file of a few folders becomes a template actor
// that is never shown; an instance is a clone of a template in the scene,
// known to callers only by its 32-bit id. Each frame the manager destroys
// the instances whose emitters all finished and applies the templates'
// culling and camera-fade options. The tables live inside the manager.
#pragma once

#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"

namespace Kavu
{

class CActorParticleSystemPyro;
class CCamera;

class CParticleSystemManager : public CKSingleton<CParticleSystemManager>
{
public:
    static constexpr u32 MAX_TEMPLATES = 256;
    static constexpr u32 MAX_INSTANCES = 256;
    static constexpr u32 LIMIT_SCAN = 64;

    enum : u32
    {
        eCullOutsideFrustum = 0x01,
        ePauseOutsideFrustum = 0x02,
        eLimitInstances = 0x04,
        eCameraFade = 0x08,
        eDropInReducedMode = 0x10,
        eKeepInReducedMode = 0x20,
    };

    struct CSystemEntry
    {
        CActorParticleSystemPyro* m_Actor = nullptr;
        u32 m_Key = 0;
        u32 m_Flags = 0;
        u32 m_Id = 0;
        f32 m_CullRadius = 1.0f;
        f32 m_MinFrameRate = 0.0f;
        u32 m_SpawnTime = 0;
        u32 m_Limit = 0;
    };

    CParticleSystemManager();
    ~CParticleSystemManager() override;
    CParticleSystemManager(const CParticleSystemManager&) = delete;
    CParticleSystemManager& operator=(const CParticleSystemManager&) = delete;

    // The key of an effect name or path: its base name without extension,
    // lower case, hashed.
    static u32 KeyOf(const char* path);
    using CKSingleton<CParticleSystemManager>::GetInstance;

    // Adds a template for every file of the folder; answers how many. A
    // file that does not load, or would be the 257th template, is skipped.
    u32 LoadFolder(const char* folder);
    // A template from one file; false when skipped.
    bool LoadTemplate(const char* path, const char* fileName);
    void UnloadAll();
    void DestroyAllInstances();
    void Update(s32 dtMs);

    CActorParticleSystemPyro* GetInstance(u32 id) const;
    u32 CreateInstance(const char* path, const CKVector3* offset = nullptr);
    u32 CreateInstanceByKey(u32 key, const CKVector3* offset = nullptr);
    u32 CreateInstanceIfVisible(const char* path, const CKVector3& position, f32 radius);
    void DestroyInstance(u32 id);
    u32 GetInstanceList(const char* path, CActorParticleSystemPyro** out, u32 capacity) const;
    u32 GetInstanceCount(u32 key) const;

    void SetTemplateLimit(const char* path, u32 limit);
    void SetTemplateMinFrameRate(const char* path, f32 rate);
    void AddTemplateFlags(const char* path, u32 flags);
    void AddTemplateFlagsByKey(u32 key, u32 flags);
    void AddInstanceFlags(u32 id, u32 flags);

    u32 GetTemplateCount() const { return m_TemplateCount; }
    const CSystemEntry* FindTemplate(u32 key) const;
    const CSystemEntry* FindEntry(u32 id) const;
    u32 GetLiveCount() const { return m_LiveCount; }
    u32 GetClock() const { return m_Clock; }
    void SetReducedEffects(bool on) { m_ReducedEffects = on; }
    bool IsReducedEffects() const { return m_ReducedEffects; }
    // The last id handed out by any manager (ids are never reused).
    static u32 GetLastId();

protected:
    virtual void OnInstanceDestroyed(u32 id, CActorParticleSystemPyro* actor)
    {
        (void)id;
        (void)actor;
    }
    virtual void OnInstanceCreated(u32 id, CActorParticleSystemPyro* actor)
    {
        (void)id;
        (void)actor;
    }
    // The display's measured frame rate and camera (null: none).
    virtual f32 GetFrameRate() const;
    virtual CCamera* GetCamera() const;

private:
    struct SNode
    {
        u32 m_Id = 0;
        CSystemEntry m_Entry;
        SNode* m_Next = nullptr;
    };

    void InitInstanceTable();
    CSystemEntry* FindTemplateEntry(u32 key);
    SNode* FindNode(u32 id) const;
    bool Insert(const CSystemEntry& entry);
    void DestroyNode(u32 id);
    bool Evict();
    bool ApplyLimit(u32 key, u32 limit);
    f32 EffectiveFrameRate() const;
    template <class F> void ForEachLive(F&& visit) const;

    u32 m_TemplateCount = 0;
    CSystemEntry m_Templates[MAX_TEMPLATES];
    SNode* m_Buckets[MAX_INSTANCES];
    SNode m_Nodes[MAX_INSTANCES];
    SNode* m_Free = nullptr;
    u32 m_LiveCount = 0;
    u32 m_Clock = 0;
    bool m_ReducedEffects = false;
};

u32 SpawnParticleSystem(u32 key);
u32 SpawnParticleSystemByPath(const char* path);
u32 SpawnParticleSystemIfVisible(const char* path, const CKVector3& position, f32 radius);
CActorParticleSystemPyro* FindParticleSystem(u32 id);

} // namespace Kavu
