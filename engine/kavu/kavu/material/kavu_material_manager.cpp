/*
 * Registers materials by key, creates and destroys them, and gathers changed ones so that each is
 * uploaded once per UploadDirty however often it changed. A material's m_Dirty flag and its place
 * in the dirty list change together under m_Lock, which is what keeps the list free of duplicates
 * and of destroyed materials. Destruction first cuts every game-side link and only then hands the
 * object over for deletion. The base class creates no objects itself; the KavuDx9 class supplies
 * them through CreateMaterial.
 */
#include "kavu/material/kavu_material_manager.h"

#include "kavu/render/kavu_render_interface.h"
#include "kavu/resource/kavu_config_manager.h"

#include <algorithm>

namespace Kavu
{

CMaterialManager::CMaterialManager(u32 poolSize, u32 listSize)
    : CResourceManager<CMaterial>(poolSize, listSize), m_Source(*this), m_PreviousSource(nullptr)
{
    m_Lock.Create();
    m_DirtyMaterials.reserve(DIRTY_CAPACITY);
    SetBankSectionManager(eBankSectionMaterial, this);
    m_PreviousSource = SetMaterialSource(&m_Source);
}

CMaterialManager::~CMaterialManager()
{
    // The previous source is put back only if this manager's is still installed; a source set
    // later by someone else stays.
    if (GetMaterialSource() == &m_Source)
    {
        SetMaterialSource(m_PreviousSource);
    }
    ForgetBankSectionManager(this);
    // Must run before m_Lock.Destroy, since Destroy takes the lock for each material.
    DestroyAll();
    m_Lock.Destroy();
}

void CMaterialManager::DestroyAll()
{
    // The pointers are collected first because Destroy removes entries from m_Resources, which
    // must not happen during the walk over it.
    std::vector<CMaterial*> materials;
    m_Resources.ForEach([&](u32, CMaterial* material) { materials.push_back(material); });
    for (CMaterial* material : materials)
    {
        Destroy(material);
    }
}

CMaterial* CMaterialManager::Create(const char* path, u32 classTag)
{
    return classTag == CLASS_TAG_MATERIAL ? CreateMaterial(path, classTag) : nullptr;
}

CMaterial* CMaterialManager::CreateMaterial(const char* name, u32 classTag)
{
    (void)name;
    (void)classTag;
    return nullptr;
}

u32 CMaterialManager::CreateByName(const char* name, u32 classTag)
{
    const u32 key = GetKey(name != nullptr ? name : "", classTag);
    if (key == 0 || classTag != CLASS_TAG_MATERIAL)
    {
        return 0;
    }
    // An existing material is answered as it is, so a second call with the same name creates
    // nothing.
    if (Find(key) != nullptr)
    {
        return key;
    }
    u32 created = 0;
    // No stream is passed, so there is no record to read. The name is set afterwards, and the key
    // answered is the one LoadResource reports.
    CMaterial* material = LoadResource(name, classTag, nullptr, &created);
    if (material == nullptr)
    {
        return 0;
    }
    material->SetName(name);
    return created;
}

void CMaterialManager::Destroy(CResourceBase* resource)
{
    auto* material = static_cast<CMaterial*>(resource);
    if (material == nullptr)
    {
        return;
    }
    material->ReleaseTextures();
    {
        KSystem::CMutexScope lock(m_Lock);
        if (material->m_Dirty)
        {
            // The last entry fills the gap, as the order of the list does not matter: removing A
            // from A, B, C leaves C, B.
            auto at = std::find(m_DirtyMaterials.begin(), m_DirtyMaterials.end(), material);
            if (at != m_DirtyMaterials.end())
            {
                *at = m_DirtyMaterials.back();
                m_DirtyMaterials.pop_back();
            }
            material->m_Dirty = false;
        }
    }
    u32 key = 0;
    bool found = false;
    // Searched by pointer, not by GetKey, so the entry is found even if the material was renamed
    // after it was registered. Removal waits until the walk is over.
    m_Resources.ForEach(
        [&](u32 k, CMaterial* value)
        {
            if (!found && value == material)
            {
                key = k;
                found = true;
            }
        });
    if (found)
    {
        m_Resources.Remove(key);
    }
    // Repeats until Find answers an index outside the list, which also removes repeated entries.
    for (u32 i = m_LastLoaded.Find(material); i < m_LastLoaded.GetCount(); i = m_LastLoaded.Find(material))
    {
        m_LastLoaded.RemoveAt(i);
    }
    if (material == m_Default)
    {
        m_Default = nullptr;
    }
    // Nothing on the game side reaches it from now on.
    material->m_MaterialSettings.SetOwner(nullptr);
    material->LeaveCloneChain();
    if (CRenderInterface::GetInstance() != nullptr)
    {
        // Deletion is put off because the material's destructor deletes its render data, and
        // queued commands may still hold a pointer to that.
        QueueDeferredDelete(material);
    }
    else
    {
        delete material;
    }
}

bool CMaterialManager::LoadAll(CKStream* stream, CResourceBank* bank, u32* keysOut, u32 keysCapacity, u32* countOut)
{
    const bool whole = CResourceManager<CMaterial>::LoadAll(stream, bank, keysOut, keysCapacity, countOut);
    // Runs even when the section was not read whole, so the materials that did arrive get bound.
    // For KavuHD materials bound earlier the call returns at once.
    m_Resources.ForEach([](u32, CMaterial* material) { material->BindEffect(); });
    return whole;
}

void CMaterialManager::MarkDirty(CMaterial* material)
{
    if (material == nullptr)
    {
        return;
    }
    KSystem::CMutexScope lock(m_Lock);
    if (!material->m_Dirty)
    {
        material->m_Dirty = true;
        m_DirtyMaterials.push_back(material);
    }
}

void CMaterialManager::UploadDirty()
{
    // Held through the uploads, so a MarkDirty from another thread waits and its material goes
    // into the next round instead of being lost in the clear.
    KSystem::CMutexScope lock(m_Lock);
    for (CMaterial* material : m_DirtyMaterials)
    {
        // Cleared even for a material that is not uploaded; otherwise MarkDirty would take it as
        // listed and never add it again.
        material->m_Dirty = false;
        // A material without render data has nowhere to send its values.
        if (material->GetRenderData() != nullptr)
        {
            material->Upload();
        }
    }
    m_DirtyMaterials.clear();
}

u32 CMaterialManager::GetDirtyCount()
{
    KSystem::CMutexScope lock(m_Lock);
    return u32(m_DirtyMaterials.size());
}

bool CMaterialManager::IsListedDirty(const CMaterial* material)
{
    KSystem::CMutexScope lock(m_Lock);
    return std::find(m_DirtyMaterials.begin(), m_DirtyMaterials.end(), material) != m_DirtyMaterials.end();
}

CMaterial* CMaterialManager::Find(u32 key) const
{
    // Key 0 stands for "no material", so a failed CreateByName can be passed straight to Find and
    // gives null.
    CMaterial** found = key != 0 ? m_Resources.FindValue(key) : nullptr;
    return found != nullptr ? *found : nullptr;
}

CMaterial* CMaterialManager::FindByName(const char* name)
{
    return Find(GetKey(name != nullptr ? name : "", CLASS_TAG_MATERIAL));
}

bool CMaterialManager::Exist(const char* name)
{
    return FindByName(name) != nullptr;
}

} // namespace Kavu

namespace KavuDx9
{

CMaterialManager::CMaterialManager(CDisplay* display)
    : Kavu::CMaterialManager(Kavu::GetEnginePoolSizes().m_MaterialMap, Kavu::GetEnginePoolSizes().m_MaterialList),
      m_Display(display)
{
    // Called here and not in the base constructor, where the virtual call would reach the base
    // version and give null. m_Display is already set, as the new material takes it.
    Kavu::CMaterial* fallback = CreateMaterial("default", Kavu::CLASS_TAG_MATERIAL);
    if (fallback != nullptr)
    {
        fallback->SetName("default");
    }
    SetDefaultResource(fallback);
}

Kavu::CMaterial* CMaterialManager::CreateMaterial(const char* name, u32 classTag)
{
    (void)name;
    (void)classTag;
    // Out of memory gives null instead of an exception, which the constructor above checks for.
    return new (std::nothrow) CMaterial(m_Display);
}

} // namespace KavuDx9
