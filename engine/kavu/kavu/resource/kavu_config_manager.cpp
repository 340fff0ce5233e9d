/*
 * Loads a configuration document and hands its root to the registered callbacks; the pool size
 * callback copies manager counts into the process-wide sizes. Load picks a parser by extension,
 * TakeRoot swaps the root only after a successful parse, and NotifyCallbacks then passes it on. A
 * callback added after loading gets the current root at once, so it may register before or after.
 * The manager owns the root and the callbacks.
 */
#include "kavu/resource/kavu_config_manager.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <strings.h>

namespace Kavu
{

SEnginePoolSizes& GetEnginePoolSizes()
{
    // Constructed on the first call, so the defaults are in place even for callers that run during
    // static initialisation.
    static SEnginePoolSizes sizes;
    return sizes;
}

namespace
{

// The count of managers/<key>, 0 when absent.
u32 Count(const CKXmlNode* managers, const char* key)
{
    const CKXmlNode* node = managers->GetChild(key);
    if (node == nullptr)
    {
        return 0;
    }
    // A negative count is treated as absent; cast directly, -1 would become 4294967295.
    const s32 count = node->GetAttributeInt("count", 0);
    return count > 0 ? u32(count) : 0;
}

void Set(u32 count, std::initializer_list<u32*> values)
{
    // A count of 0 means the key gave nothing, so the present values stay.
    if (count == 0)
    {
        return;
    }
    for (u32* value : values)
    {
        *value = count;
    }
}

} // namespace

void ApplyPoolSizes(const CKXmlNode* root, SEnginePoolSizes* s)
{
    const CKXmlNode* m = root != nullptr ? root->GetChild("managers") : nullptr;
    if (m == nullptr)
    {
        return;
    }
    // Order matters: mesh seeds several sizes that more specific keys below overwrite. A mesh
    // count of 1000 gives 3000 hardware buffers unless hardwarebuffer has its own count.
    const u32 mesh = Count(m, "mesh");
    Set(mesh, {&s->m_GeometryMap, &s->m_GeometryList, &s->m_FaceTreeMap, &s->m_FaceTreeList});
    Set(mesh * 3, {&s->m_HardwareBuffers});
    // Also a seed, which octreeelement and collision can replace further down.
    Set(Count(m, "entity"), {&s->m_CollisionElements, &s->m_OctreeElements});
    Set(Count(m, "actorelement"), {&s->m_ActorElements});
    Set(Count(m, "animation"), {&s->m_UnusedAnimation});
    Set(Count(m, "geometry"), {&s->m_GeometryMap, &s->m_GeometryList});
    Set(Count(m, "facetree"), {&s->m_FaceTreeMap, &s->m_FaceTreeList});
    Set(Count(m, "material"), {&s->m_MaterialMap, &s->m_MaterialList});
    Set(Count(m, "hardwarebuffer"), {&s->m_HardwareBuffers});
    Set(Count(m, "light"), {&s->m_Lights});
    Set(Count(m, "animationkeybuffer"), {&s->m_AnimationKeyBufferMap, &s->m_AnimationKeyBufferList});
    Set(Count(m, "animationdata"), {&s->m_AnimationDataMap, &s->m_AnimationDataList});
    Set(Count(m, "texture"), {&s->m_Texture});
    Set(Count(m, "animationevent"), {&s->m_AnimationEvents});
    Set(Count(m, "animation"), {&s->m_Animations});
    Set(Count(m, "animationparam"), {&s->m_AnimationParams});
    Set(Count(m, "nodeanimation"), {&s->m_NodeAnimations});
    Set(Count(m, "materialanimation"), {&s->m_MaterialAnimations});
    Set(Count(m, "resourcebank"), {&s->m_ResourceBanks});
    Set(Count(m, "actorinactorgroup"), {&s->m_ActorsInActorGroup});
    Set(Count(m, "octreeelement"), {&s->m_OctreeElements});
    Set(Count(m, "collision"), {&s->m_CollisionElements});
    Set(Count(m, "hardwarebuffer"), {&s->m_HardwareBuffers});
}

void CPoolSizeConfigCallback::OnConfigLoaded(const CKXmlNode* root)
{
    ApplyPoolSizes(root, &GetEnginePoolSizes());
}

CConfigManager::CConfigManager()
{
    // AddCallback stops at this size, so adding a callback does not reallocate the list.
    m_Callbacks.reserve(MAX_CALLBACKS);
}

CConfigManager::~CConfigManager()
{
    delete m_Root;
    for (CConfigCallback* callback : m_Callbacks)
    {
        delete callback;
    }
}

bool CConfigManager::AddCallback(CConfigCallback* callback)
{
    if (callback == nullptr)
    {
        return false;
    }
    if (m_Callbacks.size() >= MAX_CALLBACKS)
    {
        // Ownership passed with the call, so a refused callback is deleted here and the caller
        // must not touch it after a false result.
        delete callback;
        return false;
    }
    if (m_Root != nullptr)
    {
        callback->OnConfigLoaded(m_Root);
    }
    m_Callbacks.push_back(callback);
    return true;
}

void CConfigManager::Load(const char* path)
{
    CKFile* file = KFileOpen(path, eRead);
    if (file == nullptr)
    {
        return;
    }
    char extension[128];
    KPathGetExtension(path, extension, sizeof extension);
    if (strcasecmp(extension, "xml") == 0)
    {
        LoadXml(file);
    }
    else if (strcasecmp(extension, "xmc") == 0)
    {
        LoadXmc(file);
    }
    file->Close();
    delete file;
}

// Owns node from the call on: it either becomes the root or is deleted.
bool CConfigManager::TakeRoot(CKXmlNode* node, CKStream* stream)
{
    if (!node->Load(stream))
    {
        delete node; // a document that does not load leaves the previous one
        return false;
    }
    // Pointers into the previous document end here; a callback that kept any must replace them
    // when it is notified below.
    delete m_Root;
    m_Root = node;
    NotifyCallbacks();
    return true;
}

bool CConfigManager::LoadXml(CKStream* stream)
{
    return TakeRoot(new CKXmlNodeRaw(), stream);
}

bool CConfigManager::LoadXmc(CKStream* stream)
{
    return TakeRoot(new CKXmlNodeLite(), stream);
}

void CConfigManager::NotifyCallbacks()
{
    for (CConfigCallback* callback : m_Callbacks)
    {
        // The root is null if this is called before a document has loaded, so callbacks must
        // accept null, as ApplyPoolSizes does.
        callback->OnConfigLoaded(m_Root);
    }
}

} // namespace Kavu
