/*
 * Groups the textures of one folder under a counted dictionary. Load finds the folder's dictionary
 * or builds it by passing its image files to the texture manager, and the handles it keeps hold a
 * reference on their descriptors. Each successful Load needs one matching Release; the last one
 * drops the handles and deletes the object. The dictionary list has no lock of its own.
 */
#include "kavu/texture/kavu_texture_dictionary.h"

#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_path.h"
#include "kavu/texture/kavu_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Kavu
{

bool CTextureDictionary::Contains(const CTextureDescriptor* descriptor) const
{
    for (const TTextureHandle& handle : m_Textures)
    {
        if (handle.GetDescriptor() == descriptor)
        {
            return true;
        }
    }
    return false;
}

u32 CTextureDictionary::GetMemoryUsed() const
{
    u32 total = 0;
    for (const TTextureHandle& handle : m_Textures)
    {
        const CTextureDescriptor* descriptor = handle.GetDescriptor();
        // A texture held by two dictionaries counts in full in both totals.
        if (descriptor != nullptr && descriptor->IsLoaded() && descriptor->GetOwnedTexture() != nullptr)
        {
            total += descriptor->GetOwnedTexture()->GetMemorySize();
        }
    }
    return total;
}

CTextureDictionaryManager::~CTextureDictionaryManager()
{
    // Deletes the dictionaries whatever their counts, so pointers returned by Load end here.
    for (CTextureDictionary* dictionary : m_Dictionaries)
    {
        delete dictionary;
    }
}

CTextureDictionary* CTextureDictionaryManager::Find(const char* folder) const
{
    char wanted[1024];
    // Both sides are normalised because the stored folder name keeps the caller's spelling, apart
    // from trimmed separators.
    KPathNormalize(folder, wanted, sizeof wanted, '\\');
    for (CTextureDictionary* dictionary : m_Dictionaries)
    {
        char name[1024];
        KPathNormalize(dictionary->GetFolderName(), name, sizeof name, '\\');
        if (strcasecmp(wanted, name) == 0)
        {
            return dictionary;
        }
    }
    return nullptr;
}

CTextureDictionary* CTextureDictionaryManager::Load(const char* folder)
{
    CTextureDictionary* dictionary = Find(folder);
    if (dictionary != nullptr)
    {
        ++dictionary->m_RefCount;
        return dictionary;
    }
    if (m_Dictionaries.size() >= MAX_DICTIONARIES)
    {
        return nullptr;
    }
    dictionary = new CTextureDictionary(this);
    char name[260];
    std::snprintf(name, sizeof name, "%s", folder);
    KPathTrimSeparators(name);
    dictionary->m_FolderName = name;
    CKFileList list;
    KFileFindFiles(name, &list);
    dictionary->m_Textures.reserve(list.m_Count);
    CTextureManager* manager = CTextureManager::GetInstance();
    // Without a texture manager the loop does not run, and the dictionary is still listed, but
    // empty.
    for (const CKFileListEntry* entry = list.m_Head; entry != nullptr && manager != nullptr; entry = entry->m_Next)
    {
        char extension[32];
        KPathGetExtension(entry->m_Name, extension, sizeof extension);
        static const char* const kinds[] = {"BMP", "PNG", "TGA", "JXT", "DDS"};
        if (entry->m_IsFolder != 0 || std::none_of(std::begin(kinds), std::end(kinds),
                                                   [&](const char* kind) { return strcasecmp(kind, extension) == 0; }))
        {
            continue;
        }
        char path[600];
        std::snprintf(path, sizeof path, "%s/%s", name, entry->m_Name);
        TTextureHandle handle;
        manager->LoadTextureFile(path, &handle);
        // Two files that reduce to the same key share one descriptor, which is kept once.
        if (handle.GetDescriptor() != nullptr && !dictionary->Contains(handle.GetDescriptor()))
        {
            dictionary->m_Textures.push_back(handle);
        }
    }
    m_Dictionaries.push_back(dictionary);
    // The count starts at 0, so a new dictionary leaves with 1, the caller's reference.
    ++dictionary->m_RefCount;
    return dictionary;
}

void CTextureDictionaryManager::Release(CTextureDictionary* dictionary)
{
    // Stopping at 0 keeps the unsigned count from wrapping.
    if (dictionary == nullptr || dictionary->m_RefCount == 0)
    {
        return;
    }
    if (--dictionary->m_RefCount != 0)
    {
        return;
    }
    dictionary->ClearTextures();
    // The last dictionary moves into the freed slot, so an index used with Get may name another
    // one afterwards.
    auto it = std::find(m_Dictionaries.begin(), m_Dictionaries.end(), dictionary);
    if (it != m_Dictionaries.end())
    {
        *it = m_Dictionaries.back();
        m_Dictionaries.pop_back();
    }
    delete dictionary;
}

void CTextureDictionaryManager::ReleaseByName(const char* folder)
{
    // An unknown folder gives null, which Release ignores.
    Release(Find(folder));
}

} // namespace Kavu
