/*
 * Holds counted sets of resources and moves them between bank files and their managers. Each bank
 * holding a resource owns one reference, and the bank that drops the last one has the resource
 * destroyed. A file is a run of sections in fixed order, each handled by the manager registered
 * for it in g_Sections. A section with no manager is skipped on load and written empty on save, so
 * the sections after it stay aligned. The slots are atomic; the bank lists have no lock here.
 */
#include "kavu/resource/kavu_resource_bank.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "kavu/resource/kavu_resource_manager.h"

#include <atomic>

namespace Kavu
{

namespace
{
constexpr u32 kFirstCapacity = 32;
std::atomic<u32> g_DefaultMaximum{8192};
std::atomic<CResourceManagerBase*> g_Sections[eBankSectionCount];

void DestroyResource(CResourceBase* resource)
{
    // A managed resource goes through its manager, which also holds it; only one without a manager
    // is deleted directly.
    CResourceManagerBase* manager = resource->GetManager();
    if (manager != nullptr)
        manager->Destroy(resource);
    else
        delete resource;
}

// The bank file's path: extension replaced, relative to the data root.
bool BankFilePath(const char* name, const char* extension, char* out, u32 size)
{
    out[0] = 0;
    if (name == nullptr)
        return false;
    char withExtension[KPATH_JOIN];
    KPathSetExtension(extension, name, withExtension, sizeof withExtension);
    if (withExtension[0] == 0)
        return false;
    CKFilePath root(KGetDataRoot());
    root.GetRelativePath(withExtension, out, size);
    return out[0] != 0;
}

bool LoadSection(EBankSection section, CKStream* stream, CResourceBank* bank, u32* keysOut, u32 keysCapacity,
                 u32* countOut)
{
    if (countOut != nullptr)
        *countOut = 0;
    // Acquire pairs with the release store in SetBankSectionManager, so the manager's state from
    // before registration is visible here.
    CResourceManagerBase* manager = g_Sections[section].load(std::memory_order_acquire);
    if (manager == nullptr)
        return SkipResourceSection(stream);
    return manager->LoadAll(stream, bank, keysOut, keysCapacity, countOut);
}

bool SaveSection(EBankSection section, CKStream* stream)
{
    CResourceManagerBase* manager = g_Sections[section].load(std::memory_order_acquire);
    // The two zeros are an empty section's table size and record count, the head that
    // SkipResourceSection reads.
    if (manager == nullptr)
        return KStreamWriteU32(stream, 0) && KStreamWriteU32(stream, 0);
    return manager->SaveAll(stream);
}
} // namespace

// ---------------------------------------------------------------------------

CResourceBank::CResourceBank(u32 maximum)
{
    Init(maximum);
}

CResourceBank::~CResourceBank()
{
    ReleaseAll();
    m_Resources.Free();
}

void CResourceBank::Init(u32 maximum)
{
    // A maximum of 0 gives a limit of 32, not the process-wide default.
    m_Resources.Init(kFirstCapacity, maximum != 0 ? maximum : kFirstCapacity);
}

bool CResourceBank::Contains(const CResourceBase* resource) const
{
    for (CResourceBase* r : m_Resources)
    {
        if (r == resource)
            return true;
    }
    return false;
}

bool CResourceBank::Add(CResourceBase* resource)
{
    if (resource == nullptr)
        return false;
    // A duplicate counts as success but takes no second reference, so one Remove undoes any number
    // of Adds.
    if (Contains(resource))
        return true;
    if (IsFull() || m_Resources.PushBack(resource) == nullptr)
        return false;
    // Taken only once the resource is in the list, so a failed Add leaves the count unchanged.
    resource->AddRef();
    return true;
}

bool CResourceBank::Remove(CResourceBase* resource)
{
    u32 index = m_Resources.Find(resource);
    if (resource == nullptr || index >= m_Resources.GetCount())
        return false;
    // Leaves the list before the reference is dropped, so the bank never lists a destroyed
    // resource.
    m_Resources.RemoveAt(index);
    if (resource->ReleaseRef() == 0)
        DestroyResource(resource);
    return true;
}

void CResourceBank::ReleaseAll()
{
    // Destroying a resource may reach other banks, never this one: take the
    // list first so that the bank is empty whatever happens.
    CKArray<CResourceBase*> held(std::move(m_Resources));
    // Set up again with the same limit, so the bank can be refilled afterwards.
    m_Resources.Init(kFirstCapacity, held.GetMaximum());
    for (CResourceBase* resource : held)
    {
        if (resource->ReleaseRef() == 0)
            DestroyResource(resource);
    }
}

void CResourceBank::MoveFrom(CResourceBank& other)
{
    if (&other == this)
        return;
    // Counts the leading entries of other that are dealt with, whether transferred or duplicate;
    // exactly these are removed at the end.
    u32 moved = 0;
    for (; moved < other.m_Resources.GetCount(); ++moved)
    {
        CResourceBase* resource = other.m_Resources[moved];
        if (Contains(resource))
        {
            // Cannot reach zero, as this bank keeps its own reference, so nothing has to be
            // destroyed.
            resource->ReleaseRef(); // both banks held it: one reference is enough
            continue;
        }
        // No AddRef, since other's reference travels with the pointer. With five new entries and
        // room for three, moved stops at 3 and the last two stay in other.
        if (IsFull() || m_Resources.PushBack(resource) == nullptr)
            break;
    }
    // What did not fit stays in other.
    for (u32 i = 0; i < moved; ++i)
        other.m_Resources.RemoveAt(0);
}

CResourceBase* CResourceBank::FindMaterial(u32 key) const
{
    for (CResourceBase* resource : m_Resources)
    {
        // An exact tag test, so a derived class with its own tag is passed over.
        if (resource->GetClassTag() != CLASS_TAG_MATERIAL)
            continue;
        const CNamed* root = resource;
        // Clones are matched by the name of the first object in their chain. The guard ends the
        // walk after 1048576 steps should the links form a loop.
        for (u32 guard = 0; root->GetSource() != nullptr && guard < 1u << 20; ++guard)
            root = root->GetSource();
        CResourceManagerBase* manager = resource->GetManager();
        u32 rootKey;
        if (manager != nullptr)
            rootKey = manager->GetKey(root->GetName(), CLASS_TAG_MATERIAL);
        else
        {
            char path[RESOURCE_NAME_MAX + 1];
            // The name's stored hash will not do here: it ignores case and is not taken from the
            // canonical path.
            rootKey = KCRC32String(CanonicalResourcePath(root->GetName(), path, sizeof path));
        }
        if (rootKey == key)
            return resource;
    }
    return nullptr;
}

u32 CResourceBank::GetDefaultMaximum()
{
    return g_DefaultMaximum.load();
}

void CResourceBank::SetDefaultMaximum(u32 maximum)
{
    g_DefaultMaximum.store(maximum);
}

// ---------------------------------------------------------------------------

void SetBankSectionManager(EBankSection section, CResourceManagerBase* manager)
{
    if (section < eBankSectionCount)
        g_Sections[section].store(manager, std::memory_order_release);
}

CResourceManagerBase* GetBankSectionManager(EBankSection section)
{
    return section < eBankSectionCount ? g_Sections[section].load(std::memory_order_acquire) : nullptr;
}

void ForgetBankSectionManager(CResourceManagerBase* manager)
{
    for (auto& slot : g_Sections)
    {
        // Reset for every slot because a failed exchange writes the slot's own value into
        // expected, and the next comparison would then test for another manager. A slot already
        // taken over by another manager is left alone.
        CResourceManagerBase* expected = manager;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

bool SkipResourceSection(CKStream* stream)
{
    u32 tableSize;
    u32 count;
    // The table size is read only to get past it; the record count drives the loop.
    if (stream == nullptr || !KStreamReadU32(stream, &tableSize) || !KStreamReadU32(stream, &count))
        return false;
    for (u32 i = 0; i < count; ++i)
    {
        SResourceRecordHead head;
        // The payload size in each head is enough to step over a record without knowing its type.
        if (!ReadResourceRecordHead(stream, &head) || !StreamSkip(stream, head.m_PayloadSize))
            return false;
    }
    return true;
}

bool LoadGeometryResources(const char* name, CKStream* stream, CResourceBank* bank, u32* keysOut, u32 keysCapacity,
                           u32* countOut)
{
    if (countOut != nullptr)
        *countOut = 0;
    CKFile* file = nullptr;
    // A given stream takes precedence and stays the caller's to close; name matters only without
    // one.
    if (stream == nullptr)
    {
        char path[RESOURCE_NAME_MAX + 1];
        if (!BankFilePath(name, "geo", path, sizeof path))
            return false;
        file = KFileOpen(path, eRead);
        if (file == nullptr)
            return false;
        stream = file;
    }
    bool whole = LoadSection(eBankSectionGeometryMesh, stream, bank, keysOut, keysCapacity, countOut);
    // The call stands left of the && so that it runs even after a failed section; the other way
    // round, one failure would stop the rest from loading. Keys and count are reported for the
    // geometry section alone.
    whole = LoadSection(eBankSectionMaterial, stream, bank, nullptr, 0, nullptr) && whole;
    whole = LoadSection(eBankSectionFaceTree, stream, bank, nullptr, 0, nullptr) && whole;
    if (file != nullptr)
    {
        file->Close();
        delete file;
    }
    return whole;
}

bool LoadAnimationResources(const char* name, void* buffer, u32 bufferSize, CResourceBank* bank)
{
    char path[RESOURCE_NAME_MAX + 1];
    if (!BankFilePath(name, "ani", path, sizeof path))
        return false;
    // A caller's buffer is needed only until the file is closed below.
    CKFile* file =
        buffer != nullptr ? KFileOpen(path, eRead, KFILE_FLAG_BUFFERED, buffer, bufferSize) : KFileOpen(path, eRead);
    if (file == nullptr)
        return false;
    bool whole = LoadAnimationResourcesFromStream(file, bank);
    file->Close();
    delete file;
    return whole;
}

bool LoadAnimationResourcesFromStream(CKStream* stream, CResourceBank* bank)
{
    if (stream == nullptr)
        return false;
    // Animation data comes before key buffers, the order in which SaveAnimationResources writes
    // them.
    bool whole = LoadSection(eBankSectionAnimationData, stream, bank, nullptr, 0, nullptr);
    return LoadSection(eBankSectionAnimationKeyBuffer, stream, bank, nullptr, 0, nullptr) && whole;
}

bool SaveGeometryResources(CKStream* stream)
{
    // Unlike loading, saving stops at the first section that fails. The order must stay that of
    // LoadGeometryResources, as nothing read here identifies a section.
    return stream != nullptr && SaveSection(eBankSectionGeometryMesh, stream) &&
           SaveSection(eBankSectionMaterial, stream) && SaveSection(eBankSectionFaceTree, stream);
}

bool SaveAnimationResources(CKStream* stream)
{
    return stream != nullptr && SaveSection(eBankSectionAnimationData, stream) &&
           SaveSection(eBankSectionAnimationKeyBuffer, stream);
}

} // namespace Kavu
