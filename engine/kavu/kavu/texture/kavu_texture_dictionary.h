// Texture dictionaries: every image file of one folder loaded through the
// texture manager and held by handles for as long as the dictionary lives,
// kept by folder name with a count of users.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <string>
#include <vector>

namespace Kavu
{

class CTextureDictionaryManager;

class CTextureDictionary
{
public:
    explicit CTextureDictionary(CTextureDictionaryManager* owner) : m_Owner(owner) {}

    void ClearTextures() { m_Textures.clear(); }
    bool Contains(const CTextureDescriptor* descriptor) const;
    u32 GetMemoryUsed() const;

    CTextureDictionaryManager* GetOwner() const { return m_Owner; }
    const char* GetFolderName() const { return m_FolderName.c_str(); }
    u32 GetRefCount() const { return m_RefCount; }
    u32 GetTextureCount() const { return u32(m_Textures.size()); }
    const TTextureHandle& GetTexture(u32 index) const { return m_Textures[index]; }

private:
    friend class CTextureDictionaryManager;

    CTextureDictionaryManager* m_Owner;
    std::vector<TTextureHandle> m_Textures;
    std::string m_FolderName;
    u32 m_RefCount = 0;
};

class CTextureDictionaryManager : public CKSingleton<CTextureDictionaryManager>
{
public:
    static constexpr u32 MAX_DICTIONARIES = 64;

    CTextureDictionaryManager() = default;
    ~CTextureDictionaryManager() override;

    // The folder's dictionary, loaded when absent, with one more reference;
    // null when the list is full.
    CTextureDictionary* Load(const char* folder);
    void Release(CTextureDictionary* dictionary);
    void ReleaseByName(const char* folder);
    CTextureDictionary* Find(const char* folder) const;
    u32 GetCount() const { return u32(m_Dictionaries.size()); }
    CTextureDictionary* Get(u32 index) const { return index < m_Dictionaries.size() ? m_Dictionaries[index] : nullptr; }

private:
    std::vector<CTextureDictionary*> m_Dictionaries;
};

} // namespace Kavu
