/*
 * Keeps one template actor per loaded effect file and clones it for each spawned instance. Files
 * and requests meet through a key hashed from the path, and a nonzero id names an instance from
 * then on. Live instances sit in a fixed pool of nodes, chained into hash buckets by id, with
 * unused nodes on a free list. Creation passes a frame rate test, a reduced effects test, room in
 * the pool and a per-template limit before it clones. Update, to be called with the elapsed
 * milliseconds, advances the clock that dates instances and destroys those that are finished, too
 * costly or culled.
 */
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"

#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "kavu/display/kavu_display.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/world/kavu_scene.h"

#include <atomic>
#include <cctype>
#include <cmath>

namespace Kavu
{

namespace
{

// Ids start at 1, so 0 is free to mean that no instance was made. The counter is outside the
// manager, so unloading does not restart it.
std::atomic<u32> g_ParticleInstanceCounter{0};
// A minimum frame rate up to this value counts as none.
constexpr f32 PARTICLE_SMALL = 0.00001f;

} // namespace

// The last id handed out may belong to a refused request or to an instance already destroyed.
u32 CParticleSystemManager::GetLastId()
{
    return g_ParticleInstanceCounter.load(std::memory_order_relaxed);
}

CParticleSystemManager::CParticleSystemManager()
{
    InitInstanceTable();
}

CParticleSystemManager::~CParticleSystemManager()
{
    UnloadAll();
}

// Puts every node on the free list and empties the buckets without deleting actors, so live
// instances must be destroyed before this runs on a used table.
void CParticleSystemManager::InitInstanceTable()
{
    for (u32 i = 0; i < MAX_INSTANCES; ++i)
    {
        m_Buckets[i] = nullptr;
        m_Nodes[i] = SNode();
        m_Nodes[i].m_Next = i + 1 < MAX_INSTANCES ? &m_Nodes[i + 1] : nullptr;
    }
    m_Free = &m_Nodes[0];
    m_LiveCount = 0;
}

// Lower case makes lookups ignore case. Paths with the same base name share one key, and a null
// path is hashed as an empty one.
u32 CParticleSystemManager::KeyOf(const char* path)
{
    char base[260];
    KPathGetBaseName(path != nullptr ? path : "", base, sizeof(base));
    for (char* c = base; *c != 0; ++c)
    {
        *c = *c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(*c)));
    }
    return KCRC32String(base);
}

f32 CParticleSystemManager::GetFrameRate() const
{
    CDisplay* display = CDisplay::GetInstance();
    return display != nullptr ? display->GetFramesPerSecond() : 0.0f;
}

CCamera* CParticleSystemManager::GetCamera() const
{
    CDisplay* display = CDisplay::GetInstance();
    return display != nullptr ? display->GetCamera() : nullptr;
}

// The floor of 1 also covers a missing display, whose rate reads as 0: a template that needs 30 is
// then refused, one that needs 1 or less still passes.
f32 CParticleSystemManager::EffectiveFrameRate() const
{
    const f32 rate = GetFrameRate();
    return rate < 1.0f ? 1.0f : rate;
}

// Walks bucket by bucket, so the order is not that of age. A visitor that returns false ends the
// whole walk, not just the current chain.
template <class F> void CParticleSystemManager::ForEachLive(F&& visit) const
{
    for (u32 b = 0; b < MAX_INSTANCES; ++b)
    {
        for (SNode* n = m_Buckets[b]; n != nullptr;)
        {
            // Read before the visit, so the walk does not depend on the node's link afterwards.
            SNode* next = n->m_Next;
            if (!visit(*n))
            {
                return;
            }
            n = next;
        }
    }
}

// ---- templates ----------------------------------------------------------------------

u32 CParticleSystemManager::LoadFolder(const char* folder)
{
    CKFileList list;
    KFileFindFiles(folder, &list);
    u32 loaded = 0;
    for (CKFileListEntry* e = list.m_Head; e != nullptr; e = e->m_Next)
    {
        // Subfolders are skipped, not searched.
        if (e->m_IsFolder != 0)
        {
            continue;
        }
        char path[260];
        KStrFormat260(path, "%s/%s", folder, e->m_Name);
        loaded += LoadTemplate(path, e->m_Name) ? 1 : 0;
    }
    return loaded;
}

bool CParticleSystemManager::LoadTemplate(const char* path, const char* fileName)
{
    // The table is full: the file is refused before anything is loaded.
    if (m_TemplateCount >= MAX_TEMPLATES)
    {
        return false;
    }
    CActorParticleSystemPyro* actor = LoadPyroActor(path);
    if (actor == nullptr)
    {
        return false;
    }
    CSystemEntry& entry = m_Templates[m_TemplateCount++];
    entry = CSystemEntry();
    entry.m_Actor = actor;
    // The key comes from the path, not from the name given to the actor. If two files yield the
    // same key, both take a slot but lookups find the one loaded first.
    entry.m_Key = KeyOf(path);
    actor->PrepareRender(0);
    actor->SetName(fileName != nullptr ? fileName : path);
    return true;
}

CParticleSystemManager::CSystemEntry* CParticleSystemManager::FindTemplateEntry(u32 key)
{
    for (u32 i = 0; i < m_TemplateCount; ++i)
    {
        if (m_Templates[i].m_Key == key)
        {
            return &m_Templates[i];
        }
    }
    return nullptr;
}

const CParticleSystemManager::CSystemEntry* CParticleSystemManager::FindTemplate(u32 key) const
{
    return const_cast<CParticleSystemManager*>(this)->FindTemplateEntry(key);
}

void CParticleSystemManager::UnloadAll()
{
    // Instances go first, while the templates they were cloned from still exist.
    DestroyAllInstances();
    for (u32 i = 0; i < m_TemplateCount; ++i)
    {
        delete m_Templates[i].m_Actor;
        m_Templates[i] = CSystemEntry();
    }
    m_TemplateCount = 0;
}

void CParticleSystemManager::SetTemplateLimit(const char* path, u32 limit)
{
    if (CSystemEntry* t = FindTemplateEntry(KeyOf(path)))
    {
        // Read only when an instance is created, and only if the template also has
        // eLimitInstances; 0 means no limit. Lowering it destroys nothing by itself.
        t->m_Limit = limit;
    }
}

void CParticleSystemManager::SetTemplateMinFrameRate(const char* path, f32 rate)
{
    if (CSystemEntry* t = FindTemplateEntry(KeyOf(path)))
    {
        // Instances carry their own copy of the entry, so those already alive keep the old rate.
        t->m_MinFrameRate = rate;
    }
}

void CParticleSystemManager::AddTemplateFlags(const char* path, u32 flags)
{
    AddTemplateFlagsByKey(KeyOf(path), flags);
}

void CParticleSystemManager::AddTemplateFlagsByKey(u32 key, u32 flags)
{
    CSystemEntry* t = FindTemplateEntry(key);
    if (t == nullptr)
    {
        return;
    }
    // Flags are only added, never cleared, and reach instances created later through the copied
    // entry.
    t->m_Flags |= flags;
    if ((flags & ePauseOutsideFrustum) != 0 && t->m_Actor != nullptr)
    {
        // Update does not look at this flag, so the emitters have to be told directly.
        t->m_Actor->SetPauseOutsideFrustum();
    }
}

// ---- instance table -----------------------------------------------------------------

CParticleSystemManager::SNode* CParticleSystemManager::FindNode(u32 id) const
{
    if (id == 0)
    {
        return nullptr;
    }
    for (SNode* n = m_Buckets[id % MAX_INSTANCES]; n != nullptr; n = n->m_Next)
    {
        if (n->m_Id == id)
        {
            return n;
        }
    }
    return nullptr;
}

// The entry's id must be set, since it picks the bucket. Fails only when the free list is empty;
// CreateInstanceByKey makes room beforehand.
bool CParticleSystemManager::Insert(const CSystemEntry& entry)
{
    if (m_Free == nullptr)
    {
        return false;
    }
    SNode* n = m_Free;
    m_Free = n->m_Next;
    n->m_Id = entry.m_Id;
    n->m_Entry = entry;
    SNode*& head = m_Buckets[entry.m_Id % MAX_INSTANCES];
    n->m_Next = head;
    head = n;
    ++m_LiveCount;
    return true;
}

void CParticleSystemManager::DestroyNode(u32 id)
{
    // Following the address of each link lets the head of a bucket and a later node be unlinked in
    // the same way.
    SNode** link = &m_Buckets[id % MAX_INSTANCES];
    while (*link != nullptr && (*link)->m_Id != id)
    {
        link = &(*link)->m_Next;
    }
    SNode* n = *link;
    if (n == nullptr)
    {
        return;
    }
    *link = n->m_Next;
    CActorParticleSystemPyro* actor = n->m_Entry.m_Actor;
    // At this point the id can no longer be found, but the actor still exists and may be used by
    // the callee.
    OnInstanceDestroyed(id, actor);
    if (actor != nullptr)
    {
        actor->RemoveFromScene();
        delete actor;
    }
    *n = SNode();
    // The link is set after the node has been cleared, because clearing resets it too.
    n->m_Next = m_Free;
    m_Free = n;
    --m_LiveCount;
}

const CParticleSystemManager::CSystemEntry* CParticleSystemManager::FindEntry(u32 id) const
{
    SNode* n = FindNode(id);
    return n != nullptr ? &n->m_Entry : nullptr;
}

CActorParticleSystemPyro* CParticleSystemManager::GetInstance(u32 id) const
{
    SNode* n = FindNode(id);
    return n != nullptr ? n->m_Entry.m_Actor : nullptr;
}

void CParticleSystemManager::DestroyInstance(u32 id)
{
    if (FindNode(id) != nullptr)
    {
        DestroyNode(id);
    }
}

void CParticleSystemManager::DestroyAllInstances()
{
    for (u32 b = 0; b < MAX_INSTANCES; ++b)
    {
        // The head is read again each time, as DestroyNode unlinks it.
        while (m_Buckets[b] != nullptr)
        {
            DestroyNode(m_Buckets[b]->m_Id);
        }
    }
    InitInstanceTable();
}

void CParticleSystemManager::AddInstanceFlags(u32 id, u32 flags)
{
    SNode* n = FindNode(id);
    if (n == nullptr)
    {
        return;
    }
    n->m_Entry.m_Flags |= flags;
    if ((flags & ePauseOutsideFrustum) != 0 && n->m_Entry.m_Actor != nullptr)
    {
        n->m_Entry.m_Actor->SetPauseOutsideFrustum();
    }
}

u32 CParticleSystemManager::GetInstanceCount(u32 key) const
{
    u32 count = 0;
    ForEachLive(
        [&](const SNode& n)
        {
            count += n.m_Entry.m_Key == key ? 1 : 0;
            return true;
        });
    return count;
}

// A null path lists instances of all templates. The result is the number written, so a value equal
// to capacity may mean that more exist.
u32 CParticleSystemManager::GetInstanceList(const char* path, CActorParticleSystemPyro** out, u32 capacity) const
{
    const u32 key = path != nullptr ? KeyOf(path) : 0;
    u32 count = 0;
    ForEachLive(
        [&](const SNode& n)
        {
            if (count >= capacity)
            {
                return false;
            }
            if (path == nullptr || n.m_Entry.m_Key == key)
            {
                out[count++] = n.m_Entry.m_Actor;
            }
            return true;
        });
    return count;
}

// ---- creation -----------------------------------------------------------------------

bool CParticleSystemManager::Evict()
{
    // Picks the instance with the highest minimum frame rate, the first one met on a tie. With
    // rates 0, 20 and 30 the last goes; if all are 0, nothing may be evicted and the result is
    // false.
    f32 best = -3.4028235e38f;
    u32 bestId = 0;
    ForEachLive(
        [&](const SNode& n)
        {
            if (n.m_Entry.m_MinFrameRate > best)
            {
                best = n.m_Entry.m_MinFrameRate;
                bestId = n.m_Id;
            }
            return true;
        });
    if (bestId == 0 || best <= PARTICLE_SMALL)
    {
        return false;
    }
    DestroyNode(bestId);
    return true;
}

// Destroys the oldest instances of a key until limit remain, looking at no more than LIMIT_SCAN of
// them. The one about to be created is not counted: with 5 alive and a limit of 3, two passes
// leave 3.
bool CParticleSystemManager::ApplyLimit(u32 key, u32 limit)
{
    u32 ids[LIMIT_SCAN];
    u32 n = 0;
    ForEachLive(
        [&](const SNode& node)
        {
            if (node.m_Entry.m_Key == key && n < LIMIT_SCAN)
            {
                ids[n++] = node.m_Id;
            }
            return n < LIMIT_SCAN;
        });
    if (n <= limit)
    {
        return true;
    }
    for (u32 pass = 0; pass < n - limit; ++pass)
    {
        u32 oldest = 0;
        u32 oldestTime = 0x7FFFFFFFu;
        for (u32 i = 0; i < n; ++i)
        {
            SNode* node = FindNode(ids[i]);
            // Ids destroyed in an earlier pass stay in the array but no longer resolve, which
            // keeps them from being chosen again.
            if (node != nullptr && node->m_Entry.m_SpawnTime < oldestTime)
            {
                oldestTime = node->m_Entry.m_SpawnTime;
                oldest = ids[i];
            }
        }
        if (oldest == 0)
        {
            return false;
        }
        DestroyNode(oldest);
    }
    return true;
}

u32 CParticleSystemManager::CreateInstance(const char* path, const CKVector3* offset)
{
    return CreateInstanceByKey(KeyOf(path), offset);
}

u32 CParticleSystemManager::CreateInstanceByKey(u32 key, const CKVector3* offset)
{
    // Taken before any test, so refused requests leave gaps in the ids.
    const u32 id = g_ParticleInstanceCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    const f32 rate = EffectiveFrameRate();
    CSystemEntry* t = FindTemplateEntry(key);
    if (t == nullptr || t->m_Actor == nullptr || t->m_MinFrameRate > rate)
    {
        return 0;
    }
    // In reduced mode eKeepInReducedMode overrides everything else. Without it, a template is
    // dropped if it has a minimum frame rate or any of the three listed flags.
    if (m_ReducedEffects && (t->m_Flags & eKeepInReducedMode) == 0 &&
        (t->m_MinFrameRate > PARTICLE_SMALL ||
         (t->m_Flags & (eCullOutsideFrustum | ePauseOutsideFrustum | eDropInReducedMode)) != 0))
    {
        return 0;
    }
    // With a full table, only a template without a minimum frame rate may push another instance
    // out; others are refused.
    if (m_LiveCount >= MAX_INSTANCES && (t->m_MinFrameRate > PARTICLE_SMALL || !Evict()))
    {
        return 0;
    }
    if ((t->m_Flags & eLimitInstances) != 0 && t->m_Limit > 0 && !ApplyLimit(key, t->m_Limit))
    {
        return 0;
    }
    auto* clone = static_cast<CActorParticleSystemPyro*>(t->m_Actor->Clone(nullptr, 0));
    if (clone == nullptr)
    {
        return 0;
    }
    clone->PrepareRender(0);
    CScene* scene = CScene::GetInstance();
    clone->AddToScene(scene != nullptr ? scene->GetRoot() : nullptr);
    clone->ResetEmitters();
    if (CNode* root = clone->GetRoot())
    {
        root->UpdateLocalMatrix();
        const CKVector3 zero(0, 0, 0);
        // The offset is added to the position the root already has, so a null offset leaves the
        // effect where its file placed it.
        root->SetPosition(root->GetPosition() + (offset != nullptr ? *offset : zero));
    }
    clone->Start();
    // The copy gives the instance the template's key, flags and minimum frame rate as they are
    // now.
    CSystemEntry entry = *t;
    entry.m_Actor = clone;
    entry.m_Id = id;
    entry.m_SpawnTime = m_Clock;
    Insert(entry);
    // Called after the insertion, so the callee can already look the instance up by id.
    OnInstanceCreated(id, clone);
    return id;
}

u32 CParticleSystemManager::CreateInstanceIfVisible(const char* path, const CKVector3& position, f32 radius)
{
    CCamera* camera = GetCamera();
    // Tested before creation, so an unseen effect uses up no id; without a camera nothing is
    // created.
    if (camera == nullptr || !camera->GetFrustum().IsSphereVisible(position, radius))
    {
        return 0;
    }
    const u32 id = CreateInstance(path, &position);
    SNode* n = FindNode(id);
    if (n == nullptr)
    {
        return id;
    }
    n->m_Entry.m_CullRadius = radius;
    if (CNode* root = n->m_Entry.m_Actor->GetRoot())
    {
        // Replaces the sum made during creation. A root authored at (0, 1, 0) and spawned at (10,
        // 0, 0) stood at (10, 1, 0) and now moves to (10, 0, 0).
        root->SetPosition(position);
    }
    return id;
}

// ---- update -------------------------------------------------------------------------

void CParticleSystemManager::Update(s32 dtMs)
{
    if (CEntityParticlePyroManager* binding = CEntityParticlePyroManager::GetInstance())
    {
        binding->CloseStatisticsFrame();
    }
    m_Clock += u32(dtMs);
    CCamera* camera = GetCamera();
    const f32 rate = EffectiveFrameRate();
    // Each live node is added at most once, whatever the number of reasons, so the array cannot
    // overflow.
    u32 kill[MAX_INSTANCES];
    u32 killCount = 0;
    ForEachLive(
        [&](const SNode& n)
        {
            const CSystemEntry& e = n.m_Entry;
            CActorParticleSystemPyro* actor = e.m_Actor;
            // Stays true without a camera or a root, so instances with eCullOutsideFrustum are
            // then destroyed.
            bool outside = true;
            CNode* root = actor != nullptr ? actor->GetRoot() : nullptr;
            if (camera != nullptr && root != nullptr)
            {
                root->UpdateWorldMatrix();
                outside = !camera->GetFrustum().IsSphereVisible(root->GetWorldPosition(), e.m_CullRadius);
            }
            const bool finished = actor == nullptr || actor->IsFinished();
            const bool slow = e.m_MinFrameRate > rate;
            if (finished || slow || (outside && (e.m_Flags & eCullOutsideFrustum) != 0))
            {
                kill[killCount++] = n.m_Id;
            }
            if (camera != nullptr && actor != nullptr && (e.m_Flags & eCameraFade) != 0)
            {
                camera->UpdateWorldMatrix();
                for (CEntityParticlePyro* emitter : actor->GetEmitters())
                {
                    emitter->UpdateWorldMatrix();
                    const CKVector3 d = camera->GetWorldPosition() - emitter->GetWorldPosition();
                    const f32 distance = d.Length();
                    // Fades over one unit of distance: 0 up to 5, 0.4 at 5.4 and 1 from 6 on.
                    emitter->SetFade(std::fmin(std::fmax(distance - 5.0f, 0.0f), 1.0f));
                    emitter->SetSoftParticles(distance > 4.5f);
                }
            }
            return true;
        });
    // Destruction waits until the walk is over, so the chains do not change under it.
    for (u32 i = 0; i < killCount; ++i)
    {
        DestroyNode(kill[i]);
    }
}

// ---- free functions -----------------------------------------------------------------

u32 SpawnParticleSystem(u32 key)
{
    // Like the functions below, this works without a manager and then answers 0, the same as a
    // refused creation.
    CParticleSystemManager* m = CParticleSystemManager::GetInstance();
    return m != nullptr ? m->CreateInstanceByKey(key) : 0;
}

u32 SpawnParticleSystemByPath(const char* path)
{
    CParticleSystemManager* m = CParticleSystemManager::GetInstance();
    return m != nullptr ? m->CreateInstance(path) : 0;
}

u32 SpawnParticleSystemIfVisible(const char* path, const CKVector3& position, f32 radius)
{
    CParticleSystemManager* m = CParticleSystemManager::GetInstance();
    return m != nullptr ? m->CreateInstanceIfVisible(path, position, radius) : 0;
}

CActorParticleSystemPyro* FindParticleSystem(u32 id)
{
    CParticleSystemManager* m = CParticleSystemManager::GetInstance();
    // Null for an id whose instance is gone, so callers can keep the id and ask again instead of
    // holding the pointer.
    return m != nullptr ? m->GetInstance(id) : nullptr;
}

} // namespace Kavu
