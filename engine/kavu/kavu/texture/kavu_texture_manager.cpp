/*
 * Keeps one descriptor for each texture name, found by the CRC of its lower-case base name, and
 * decides when the descriptor and its texture are created, loaded and destroyed. Handles count
 * references without the lock until the last one, which goes through the manager; the descriptor's
 * state then chooses between a deferred list, destruction and keeping it. The maps, lists and pool
 * limits are guarded by one recursive lock, since public methods call each other while holding it.
 * File loads go to the texture object, and a host object answers the render interface's questions.
 */
#include "kavu/texture/kavu_texture_manager.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/texture/kavu_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Kavu
{

namespace
{

// A texture manager's link to the render interface's texture queue.
class CTextureRenderHost final : public CRenderHost
{
public:
    // The host keeps a plain pointer, so the manager must outlive it; the manager's destructor
    // deletes it last.
    explicit CTextureRenderHost(CTextureManager* manager) : m_Manager(manager) {}
    bool IsTextureStreamingOn() override { return m_Manager->IsStreaming(); }
    bool IsTextureStreamingPaused() override { return m_Manager->IsStreamingPaused(); }
    CTextureDescriptor* GetTextureDescriptor(CTexture* texture) override
    {
        return texture != nullptr ? texture->GetDescriptor() : nullptr;
    }
    bool IsInAsyncLoadList(CTextureDescriptor* descriptor) override
    {
        // The list membership is a flag on the descriptor itself, so this test needs no search and
        // no manager lock.
        return descriptor != nullptr && descriptor->m_RT_InAsyncLoadList;
    }
    void SetInAsyncLoadList(CTextureDescriptor* descriptor, bool on) override
    {
        if (descriptor != nullptr)
        {
            descriptor->m_RT_InAsyncLoadList = on;
        }
    }
    bool LoadTextureFromFile(const char* path, CTexture* texture, u32 flag, u32 argument) override
    {
        // The two integers take the loader's last two parameters: flag becomes the mipmap choice,
        // where any non-zero value means yes, and argument becomes the load flags.
        return texture != nullptr &&
               CTextureRenderData::LoadFromFile(path, texture->GetRenderData(), flag != 0, argument);
    }
    bool LoadTextureFromStream(CTexture* texture, CKFile* file, const char* extension, u32 flag, u32 argument) override
    {
        return texture != nullptr &&
               CTextureRenderData::LoadFromStream(texture->GetRenderData(), file, extension, flag != 0, argument);
    }

private:
    CTextureManager* m_Manager;
};

// Atomic because CreateTexture draws a number before it takes the manager's lock.
std::atomic<s32> s_UniqueCounter{0};

void Warn(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

} // namespace

// ---- descriptor ----------------------------------------------------------------

CTextureDescriptor::CTextureDescriptor(u32 key, const char* name, CTexture* shown) : m_Key(key), m_Shown(shown)
{
    std::strncpy(m_Name, name, sizeof m_Name - 1);
    // strncpy writes no terminator when the name fills the space it is given, so the last byte is
    // set here.
    m_Name[sizeof m_Name - 1] = 0;
}

CTextureDescriptor::~CTextureDescriptor()
{
    // The descriptor owns its texture object, so deleting the descriptor deletes the texture too.
    // m_Shown may point at the shared default texture and is left alone.
    delete m_Owned.load();
}

void CTextureDescriptor::Unload()
{
    delete m_Owned.load();
    m_Owned = nullptr;
    CTextureManager* manager = CTextureManager::GetInstance();
    // Readers of the shown texture fall back to the default one, or to null when there is no
    // manager. The descriptor stays registered and can be given a texture again by
    // LoadTextureFile.
    m_Shown.store(manager != nullptr ? manager->GetDefaultTexture() : nullptr, std::memory_order_release);
}

// ---- handle ------------------------------------------------------------------------

void TTextureHandle::Attach(CTextureDescriptor* descriptor)
{
    m_Descriptor = descriptor;
    if (descriptor == nullptr)
    {
        return;
    }
    // A descriptor waiting for destruction has to leave the list before it is used again.
    // FindHandle does that under the lock and gives a temporary reference, so the count goes to 1,
    // then 2 with ours, and back to 1 when the temporary handle ends.
    if (descriptor->m_InDeferredDestroyList != 0)
    {
        if (CTextureManager* manager = CTextureManager::GetInstance())
        {
            TTextureHandle found;
            manager->FindHandle(descriptor->GetKey(), &found); // takes it out of the list
            descriptor->m_RefCount.fetch_add(1, std::memory_order_acq_rel);
            return; // found's release gives back its own reference
        }
    }
    descriptor->m_RefCount.fetch_add(1, std::memory_order_acq_rel);
}

TTextureHandle::TTextureHandle(const TTextureHandle& other)
{
    Attach(other.m_Descriptor);
}

TTextureHandle& TTextureHandle::operator=(const TTextureHandle& other)
{
    if (this == &other)
    {
        return *this;
    }
    CTextureDescriptor* next = other.m_Descriptor;
    if (next != nullptr)
    {
        next->m_RefCount.fetch_add(1, std::memory_order_acq_rel); // keeps it alive across the release
    }
    // When both handles share one descriptor, its count goes from 2 to 3, then 2 here, 3 in Attach
    // and 2 again, and never touches 0, so nothing is destroyed on the way.
    Release();
    Attach(next);
    if (next != nullptr)
    {
        next->m_RefCount.fetch_sub(1, std::memory_order_acq_rel);
    }
    return *this;
}

void TTextureHandle::Release()
{
    CTextureDescriptor* descriptor = m_Descriptor;
    // The handle is emptied first, so a second Release on it does nothing.
    m_Descriptor = nullptr;
    if (descriptor == nullptr)
    {
        return;
    }
    // A reference that is not the last one goes without the lock.
    u32 count = descriptor->m_RefCount.load(std::memory_order_acquire);
    // A failed exchange reloads count, so the loop ends either with one reference given back or
    // with a count of 1 or 0. With a count of 3 the exchange writes 2 and returns; with 1 the drop
    // is left to the manager.
    while (count > 1)
    {
        if (descriptor->m_RefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
        {
            return;
        }
    }
    if (count == 0)
    {
        return;
    }
    if (CTextureManager* manager = CTextureManager::GetInstance())
    {
        manager->ReleaseLastReference(descriptor);
        return;
    }
    // With no manager left the count still drops, but nobody destroys the descriptor.
    descriptor->m_RefCount.fetch_sub(1, std::memory_order_acq_rel);
}

bool TTextureHandle::Save(CKStream* stream) const
{
    // The stream gets a presence byte, then the length and the name with its terminator. An empty
    // handle is the single byte 0, while "rock" takes 7 bytes: 1, 4, four letters and 0.
    const u8 has = m_Descriptor != nullptr ? 1 : 0;
    if (!stream->Write(&has, 1))
    {
        return false;
    }
    if (has == 0)
    {
        return true;
    }
    const u8 length = u8(std::strlen(m_Descriptor->GetName()));
    return stream->Write(&length, 1) && stream->Write(m_Descriptor->GetName(), u32(length) + 1);
}

bool TTextureHandle::Load(CKStream* stream)
{
    Release();
    u8 has = 0;
    if (!stream->Read(&has, 1) || has == 0)
    {
        return has == 0;
    }
    u8 length = 0;
    char name[260];
    // The length is one byte, so at most 256 bytes are read with the terminator and the 260-byte
    // buffer holds them.
    if (!stream->Read(&length, 1) || !stream->Read(name, u32(length) + 1))
    {
        return false;
    }
    name[length] = 0;
    if (CTextureManager* manager = CTextureManager::GetInstance())
    {
        // Only the name is resolved here: the handle gets the existing descriptor or a new one,
        // and no file load is started. The handle stays empty when the manager is absent or has no
        // room, and the result is still true.
        manager->GetTextureHandle(name, this);
    }
    return true;
}

bool GetTextureKeyName(const char* name, char* out, u32 outSize)
{
    char base[260];
    // The folder part is dropped and A to Z are lowered, so "Data/Rock" and "other/rock" lead to
    // the same key "rock". Textures in different folders therefore share a descriptor when their
    // base names match.
    KPathGetBaseName(name != nullptr ? name : "", base, sizeof base);
    const size_t length = std::strlen(base);
    for (size_t i = 0; i < length; ++i)
    {
        if (base[i] >= 'A' && base[i] <= 'Z')
        {
            base[i] = char(base[i] - 'A' + 'a');
        }
    }
    // An overlong name is refused, not cut, since two long names could become equal after cutting.
    // The second test leaves room for the terminator in the caller's buffer.
    if (length > CTextureDescriptor::MAX_NAME_LENGTH || length + 1 > outSize)
    {
        char message[400];
        std::snprintf(message, sizeof message, "Texture name too long (max 31 chars) : %s (strlen=%d)", base,
                      int(length));
        Warn(message);
        return false;
    }
    std::memcpy(out, base, length + 1);
    return true;
}

// ---- manager -------------------------------------------------------------------------

CTextureManager::CTextureManager() : m_PoolSize(GetEnginePoolSizes().m_Texture)
{
    m_Host = new CTextureRenderHost(this);
    // The render interface may not exist yet; ConnectRenderInterface then installs the host later.
    if (CRenderInterface* ri = CRenderInterface::GetInstance())
    {
        m_PreviousHost = ri->GetHost();
        ri->SetHost(m_Host);
    }
}

void CTextureManager::ConnectRenderInterface(CRenderInterface* ri)
{
    // A repeated call must not save our own host as the previous one, because the destructor would
    // put it back and then delete it.
    if (ri != nullptr && ri->GetHost() != m_Host)
    {
        m_PreviousHost = ri->GetHost();
        ri->SetHost(m_Host);
    }
}

CTextureManager::~CTextureManager()
{
    if (m_DefaultDescriptor != nullptr)
    {
        // The default descriptor is in the kept state, which ReleaseDescriptor ignores. As a
        // placeholder with no references it goes to the deferred list, and the flush that follows
        // destroys it, so this order matters.
        m_DefaultDescriptor->m_State = CTextureDescriptor::eStatePlaceholder;
        ReleaseDescriptor(m_DefaultDescriptor);
    }
    FlushDeferredDestroyList();
    RemoveAllFolders();
    if (m_DefaultDescriptor == nullptr)
    {
        delete m_DefaultTexture;
    }
    if (CRenderInterface* ri = CRenderInterface::GetInstance())
    {
        // The previous host returns only if ours is still installed; a host set by someone else
        // stays. This has to happen before ours is deleted.
        if (ri->GetHost() == m_Host)
        {
            ri->SetHost(m_PreviousHost);
        }
    }
    delete m_Host;
}

CRenderHost* CTextureManager::GetRenderHost()
{
    return m_Host;
}

CTexture* CTextureManager::CreateTextureObject(CTextureDescriptor*)
{
    // This version makes no texture; the callers test for null and leave the descriptor without an
    // object.
    return nullptr;
}

CTextureDescriptor* CTextureManager::CreateDescriptorLocked(u32 key, const char* name)
{
    // The pool size limits descriptors here and texture objects elsewhere, each counted
    // separately. A full pool gives null, which reaches the caller as an empty handle.
    if (m_Descriptors.size() >= m_PoolSize)
    {
        return nullptr;
    }
    // A new descriptor shows the default texture, or null if that does not exist yet;
    // InitDefaultTexture fills in the latter.
    CTextureDescriptor* descriptor = new CTextureDescriptor(key, name, m_DefaultTexture);
    m_Descriptors[key] = descriptor;
    return descriptor;
}

void CTextureManager::RemoveFromDeferredLocked(CTextureDescriptor* descriptor)
{
    if (descriptor->m_InDeferredDestroyList == 0)
    {
        return;
    }
    descriptor->m_InDeferredDestroyList = 0;
    auto it = std::find(m_DeferredDestroy.begin(), m_DeferredDestroy.end(), descriptor);
    // The order of the list has no meaning, so the last entry fills the gap and nothing is
    // shifted. The flag and the list must always change together.
    if (it != m_DeferredDestroy.end())
    {
        *it = m_DeferredDestroy.back();
        m_DeferredDestroy.pop_back();
    }
}

CTextureDescriptor* CTextureManager::AcquireLocked(const char* keyName)
{
    // Adds no reference. The caller must add one before it lets go of the lock, or the descriptor
    // could be destroyed by another thread. Taking it off the deferred list here keeps the next
    // flush from visiting it.
    const u32 key = KCRC32String(keyName);
    auto it = m_Descriptors.find(key);
    CTextureDescriptor* descriptor = it != m_Descriptors.end() ? it->second : CreateDescriptorLocked(key, keyName);
    if (descriptor != nullptr)
    {
        RemoveFromDeferredLocked(descriptor);
    }
    return descriptor;
}

void CTextureManager::GetTextureHandle(const char* name, TTextureHandle* out)
{
    // Released before the lock and the lookup, so the handle is empty on every early return.
    out->Release();
    char keyName[CTextureDescriptor::MAX_NAME_LENGTH + 1];
    if (!GetTextureKeyName(name, keyName, sizeof keyName))
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    CTextureDescriptor* descriptor = AcquireLocked(keyName);
    if (descriptor != nullptr)
    {
        descriptor->m_RefCount.fetch_add(1, std::memory_order_acq_rel);
    }
    out->m_Descriptor = descriptor;
}

u32 TextureKeyOf(const CTextureHandle* texture)
{
    // A missing texture handle, texture or descriptor gives 0.
    const CTexture* t = texture != nullptr ? texture->GetTexture() : nullptr;
    const CTextureDescriptor* d = t != nullptr ? t->GetDescriptor() : nullptr;
    return d != nullptr ? d->GetKey() : 0;
}

void CTextureManager::FindHandle(u32 key, TTextureHandle* out)
{
    // Unlike GetTextureHandle this creates nothing: an unknown key leaves the handle empty.
    out->Release();
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_Descriptors.find(key);
    if (it == m_Descriptors.end())
    {
        return;
    }
    RemoveFromDeferredLocked(it->second);
    it->second->m_RefCount.fetch_add(1, std::memory_order_acq_rel);
    out->m_Descriptor = it->second;
}

bool CTextureManager::HasTexture(const char* keyName)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    // The name is hashed as given, so it must already be in key form: lower case, without a
    // folder.
    return m_Descriptors.count(KCRC32String(keyName)) != 0;
}

bool CTextureManager::ContainsDescriptor(const CTextureDescriptor* descriptor)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    for (const auto& entry : m_Descriptors)
    {
        // Compares addresses only and never reads through the argument, so it can be asked about a
        // descriptor that may already be deleted.
        if (entry.second == descriptor)
        {
            return true;
        }
    }
    return false;
}

void CTextureManager::LoadTexture(const char* name, TTextureHandle* out)
{
    char stem[260];
    // Any extension in the name is replaced by the first one that exists on disk, in the order of
    // the list. With both rock.png and rock.dds present, "rock.tga" loads rock.png.
    KPathStripExtension(name, stem, sizeof stem);
    char candidate[270];
    for (const char* extension : {".jxt", ".png", ".dds", ".tga"})
    {
        std::snprintf(candidate, sizeof candidate, "%s%s", stem, extension);
        if (KFileExists(candidate))
        {
            LoadTextureFile(candidate, out);
            return;
        }
    }
    // With no file found the .jxt path is used anyway, so the caller still goes through the normal
    // creation of a descriptor.
    std::snprintf(candidate, sizeof candidate, "%s.jxt", stem);
    LoadTextureFile(candidate, out);
}

void CTextureManager::AttachTextureLocked(CTextureDescriptor* descriptor, CTexture* texture)
{
    texture->SetName(descriptor->GetName());
    // m_Textures lists the object for counting and reports, but the descriptor owns it.
    // DestroyDescriptorLocked takes it off the list again.
    m_Textures.push_back(texture);
    descriptor->m_Owned = texture;
}

void CTextureManager::StartLoad(CTexture* texture, const char* path)
{
    // Load refuses a path that does not fit a load command. The texture object then stays attached
    // without content, and the warning prints at most 64 characters of the path.
    if (!texture->Load(path, GetLoadFlags(path)))
    {
        char message[320];
        std::snprintf(message, sizeof message, "Texture path too long for a load: %.64s...", path);
        Warn(message);
    }
}

void CTextureManager::LoadTextureFile(const char* path, TTextureHandle* out)
{
    out->Release();
    char keyName[CTextureDescriptor::MAX_NAME_LENGTH + 1];
    if (!GetTextureKeyName(path, keyName, sizeof keyName))
    {
        return;
    }
    CTexture* toLoad = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        // The test and the creation share one lock, so two threads asking for the same file cannot
        // both create it.
        if (m_Descriptors.count(KCRC32String(keyName)) == 0)
        {
            CreateTexture(keyName, true, false, out);
            if (out->GetDescriptor() == nullptr)
            {
                return;
            }
            // In this state the last release destroys the descriptor at once and does not put it
            // on the deferred list.
            out->m_Descriptor->m_State = CTextureDescriptor::eStateLoaded;
            toLoad = out->m_Descriptor->m_Owned;
        }
        else
        {
            CTextureDescriptor* descriptor = AcquireLocked(keyName);
            descriptor->m_RefCount.fetch_add(1, std::memory_order_acq_rel);
            out->m_Descriptor = descriptor;
            // A descriptor that was only asked for by name so far has no object and gets one now.
            // If it already owns a texture, toLoad stays null and the file is not loaded again.
            if (descriptor->m_Owned == nullptr && m_Textures.size() < m_PoolSize)
            {
                descriptor->m_State = CTextureDescriptor::eStateLoaded;
                if (CTexture* texture = CreateTextureObject(descriptor))
                {
                    AttachTextureLocked(descriptor, texture);
                    toLoad = texture;
                }
            }
        }
    }
    if (toLoad != nullptr)
    {
        // The load starts outside the lock; the caller's handle already holds a reference, which
        // keeps the descriptor alive meanwhile.
        StartLoad(toLoad, path);
    }
}

void CTextureManager::CreateTexture(const char* name, bool streamed, bool unique, TTextureHandle* out)
{
    char buffer[260];
    const char* used = name;
    if (unique)
    {
        // The counter starts at 0, so the first unique "smoke" becomes "smoke_1". The suffix
        // counts toward the name limit, and a name that passes it leaves the handle empty.
        std::snprintf(buffer, sizeof buffer, "%s_%d", name, int(s_UniqueCounter.fetch_add(1) + 1));
        used = buffer;
    }
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    GetTextureHandle(used, out);
    CTextureDescriptor* descriptor = out->GetDescriptor();
    // When the texture pool is full the handle still holds its descriptor, only without an object
    // of its own, so callers have to test m_Owned separately.
    if (descriptor == nullptr || descriptor->m_Owned != nullptr || m_Textures.size() >= m_PoolSize)
    {
        return; // an existing texture keeps its object
    }
    CTexture* texture = CreateTextureObject(descriptor);
    if (texture == nullptr)
    {
        return;
    }
    AttachTextureLocked(descriptor, texture);
    // A streamed texture is not marked loaded here, because its content is still to come.
    if (!streamed)
    {
        descriptor->SetLoaded();
    }
}

void CTextureManager::CreateEmptyTexture(const char* name, bool unique, u32 width, u32 height, u32 format,
                                         TTextureHandle* out)
{
    CreateTexture(name, false, unique, out);
    // An existing name passes this test with its old object, which CreateEmpty then gives the new
    // size and format. Only a missing descriptor or object ends here.
    if (out->GetDescriptor() == nullptr || out->GetDescriptor()->m_Owned == nullptr)
    {
        return;
    }
    out->m_Descriptor->m_State = CTextureDescriptor::eStateLoaded;
    out->m_Descriptor->GetOwnedTexture()->CreateEmpty(width, height, format);
}

void CTextureManager::CreateEmpty3DTexture(const char* name, bool unique, u32 width, u32 height, u32 depth, u32 format,
                                           TTextureHandle* out)
{
    CreateTexture(name, false, unique, out);
    if (out->GetDescriptor() == nullptr || out->GetDescriptor()->m_Owned == nullptr)
    {
        return;
    }
    // Set after CreateTexture so that the last handle's release destroys the volume texture
    // directly.
    out->m_Descriptor->m_State = CTextureDescriptor::eStateLoaded;
    out->m_Descriptor->GetOwnedTexture()->CreateEmpty3D(width, height, depth, format);
}

void CTextureManager::CreateRenderTargetTexture(const char* name, bool unique, u32 width, u32 height, u32 format,
                                                bool flagA, bool flagB, TTextureHandle* out)
{
    CreateTexture(name, false, unique, out);
    if (out->GetDescriptor() == nullptr || out->GetDescriptor()->m_Owned == nullptr)
    {
        return;
    }
    // As with the empty textures, a render target lives only as long as its handles.
    out->m_Descriptor->m_State = CTextureDescriptor::eStateLoaded;
    out->m_Descriptor->GetOwnedTexture()->CreateRenderTarget(width, height, format, flagA, flagB);
}

void CTextureManager::ReleaseLastReference(CTextureDescriptor* descriptor)
{
    // The last reference drops under the lock, so a second thread cannot
    // take the descriptor and drop it again (destroying it twice) between
    // the count reaching 0 and the release below.
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (descriptor->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        ReleaseDescriptor(descriptor);
    }
}

void CTextureManager::ReleaseDescriptor(CTextureDescriptor* descriptor)
{
    std::vector<CTextureDescriptor*> doomed;
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        // The caller's view of the count may be old by now, so it is read again under the lock.
        if (descriptor->GetRefCount() != 0)
        {
            return; // a new handle took it meanwhile
        }
        switch (descriptor->m_State)
        {
        case CTextureDescriptor::eStatePlaceholder:
            // A placeholder stays in the map and can be picked up again by name until the next
            // flush. The flag prevents a second entry for the same descriptor.
            if (descriptor->m_InDeferredDestroyList == 0 && m_DeferredDestroy.size() < m_PoolSize)
            {
                descriptor->m_InDeferredDestroyList = 1;
                m_DeferredDestroy.push_back(descriptor);
            }
            break;
        case CTextureDescriptor::eStateLoaded:
            DestroyDescriptorLocked(descriptor, &doomed);
            break;
        default:
            break;
        }
    }
    // The local list separates removal from deletion: once here, the descriptor can no longer be
    // found by key.
    DeleteOnRenderThread(doomed);
}

void CTextureManager::DestroyDescriptorLocked(CTextureDescriptor* descriptor, std::vector<CTextureDescriptor*>* doomed)
{
    // The name is already in key form, so hashing it gives the key under which the descriptor was
    // stored.
    m_Descriptors.erase(KCRC32String(descriptor->GetName()));
    // The default texture never entered m_Textures, so there is nothing to take off for it.
    if (descriptor->m_Owned != nullptr && descriptor->m_Owned != m_DefaultTexture)
    {
        auto it = std::find(m_Textures.begin(), m_Textures.end(), descriptor->m_Owned);
        if (it != m_Textures.end())
        {
            *it = m_Textures.back();
            m_Textures.pop_back();
        }
    }
    if (descriptor == m_DefaultDescriptor)
    {
        // The doomed descriptor owns the default texture and will delete it, so both members are
        // cleared together.
        m_DefaultDescriptor = nullptr;
        m_DefaultTexture = nullptr;
    }
    doomed->push_back(descriptor);
}

void CTextureManager::DeleteOnRenderThread(const std::vector<CTextureDescriptor*>& doomed)
{
    for (CTextureDescriptor* descriptor : doomed)
    {
        // While a render interface exists the deletion is queued through it; without one the
        // descriptor is deleted on the spot.
        if (CRenderInterface::GetInstance() != nullptr)
        {
            QueueDeferredDelete(descriptor, descriptor);
        }
        else
        {
            delete descriptor;
        }
    }
}

void CTextureManager::DestroyDescriptor(CTextureDescriptor* descriptor)
{
    std::vector<CTextureDescriptor*> doomed;
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        // The reference count is not looked at, so the caller must know that no handle still uses
        // the descriptor. It leaves the deferred list first, or a later flush would visit a
        // deleted object.
        RemoveFromDeferredLocked(descriptor);
        DestroyDescriptorLocked(descriptor, &doomed);
    }
    DeleteOnRenderThread(doomed);
}

void CTextureManager::FlushDeferredDestroyList()
{
    std::vector<CTextureDescriptor*> doomed;
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        for (CTextureDescriptor* descriptor : m_DeferredDestroy)
        {
            // The flag is cleared by hand because RemoveFromDeferredLocked would change the vector
            // during this loop. An entry with references again only loses its place in the list
            // and lives on.
            descriptor->m_InDeferredDestroyList = 0;
            if (descriptor->GetRefCount() == 0)
            {
                DestroyDescriptorLocked(descriptor, &doomed);
            }
        }
        m_DeferredDestroy.clear();
    }
    DeleteOnRenderThread(doomed);
}

void CTextureManager::SetLoadFlags(u32 value, LoadFlagsProvider provider)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    m_LoadFlags = value;
    m_LoadFlagsProvider = provider;
}

u32 CTextureManager::GetLoadFlags(const char* path) const
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    // The provider runs with the lock held. It may call back into the manager on this thread, but
    // must not wait for another thread that needs the lock.
    return m_LoadFlagsProvider != nullptr ? m_LoadFlagsProvider(path, m_LoadFlags) : m_LoadFlags;
}

bool CTextureManager::AddFolder(const char* path)
{
    SFolder folder;
    char normalised[260];
    KPathNormalize(path, normalised, sizeof normalised, '\\');
    folder.m_Path = normalised;
    CKFileList list;
    // The folder is read before the lock is taken, so other threads do not wait for the disk.
    KFileFindFiles(normalised, &list);
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (m_Folders.size() >= 128)
    {
        return false;
    }
    for (const CKFileListEntry* entry = list.m_Head; entry != nullptr; entry = entry->m_Next)
    {
        const char* file = entry->m_Name;
        char keyName[CTextureDescriptor::MAX_NAME_LENGTH + 1];
        if (!GetTextureKeyName(file, keyName, sizeof keyName))
        {
            continue;
        }
        const u32 key = KCRC32String(keyName);
        if (m_FolderPaths.count(key) != 0)
        {
            continue; // an earlier folder keeps its file
        }
        // A folder records only the keys it won. If two folders hold "rock", the first owns the
        // path, and removing the second leaves that path in place.
        folder.m_Keys.push_back(key);
        m_FolderPaths[key] = folder.m_Path + "/" + file;
    }
    m_Folders.push_back(std::move(folder));
    return true;
}

void CTextureManager::FreeFolderLocked(SFolder& folder)
{
    for (u32 key : folder.m_Keys)
    {
        // Erases just this folder's keys. A file hidden by it in another folder does not take over
        // until that folder is added again.
        m_FolderPaths.erase(key);
    }
    folder.m_Keys.clear();
}

bool CTextureManager::RemoveFolder(const char* path)
{
    char normalised[260];
    KPathNormalize(path, normalised, sizeof normalised, '\\');
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    for (auto it = m_Folders.begin(); it != m_Folders.end(); ++it)
    {
        if (strcasecmp(it->m_Path.c_str(), normalised) == 0)
        {
            FreeFolderLocked(*it);
            // The erase invalidates the iterator, so the loop has to end here. Only the first
            // match is removed.
            m_Folders.erase(it);
            return true;
        }
    }
    return false;
}

bool CTextureManager::RemoveAllFolders()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    for (SFolder& folder : m_Folders)
    {
        FreeFolderLocked(folder);
    }
    m_Folders.clear();
    return true;
}

std::string CTextureManager::GetFolderPath(u32 key)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    auto it = m_FolderPaths.find(key);
    // Returned by value, so the text stays valid after the folder is removed; an unknown key gives
    // an empty string.
    return it != m_FolderPaths.end() ? it->second : std::string();
}

void CTextureManager::LoadFolderTextures()
{
    // Loads start under the lock: no handle holds these descriptors, so
    // another thread could otherwise destroy one before its load is queued.
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    for (const SFolder& folder : m_Folders)
    {
        for (u32 key : folder.m_Keys)
        {
            auto it = m_Descriptors.find(key);
            // Only names that somebody has already asked for are loaded, and only if they have no
            // object yet. Files nobody asked for create no descriptor.
            if (it == m_Descriptors.end() || it->second->m_Owned != nullptr || m_Textures.size() >= m_PoolSize)
            {
                continue;
            }
            if (CTexture* texture = CreateTextureObject(it->second))
            {
                AttachTextureLocked(it->second, texture);
                StartLoad(texture, m_FolderPaths[key].c_str());
            }
        }
    }
}

void CTextureManager::InitDefaultTexture()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (m_DefaultDescriptor != nullptr)
    {
        return;
    }
    TTextureHandle handle;
    GetTextureHandle("__default", &handle);
    CTextureDescriptor* descriptor = handle.GetDescriptor();
    if (descriptor == nullptr)
    {
        return;
    }
    // When the local handle ends, its last release finds this state and does nothing, so the
    // descriptor survives with a count of 0.
    descriptor->m_State = CTextureDescriptor::eStateKept;
    m_DefaultDescriptor = descriptor;
    // Created directly and not through AttachTextureLocked, so it stays out of m_Textures, the
    // pool count and the memory totals.
    m_DefaultTexture = CreateTextureObject(descriptor);
    if (m_DefaultTexture != nullptr)
    {
        m_DefaultTexture->SetName("__default");
    }
    descriptor->m_Owned = m_DefaultTexture;
    descriptor->SetLoaded();
    for (auto& entry : m_Descriptors)
    {
        // Descriptors created before this point show null, so those without an object of their own
        // are pointed at the default now.
        if (entry.second->m_Owned == nullptr)
        {
            entry.second->m_Shown.store(m_DefaultTexture, std::memory_order_release);
        }
    }
}

void CTextureManager::UploadDefaultTexture()
{
    if (m_DefaultTexture == nullptr)
    {
        return;
    }
    // A grey and magenta checker board, 8 by 8 squares, bytes R, G, B, A.
    std::vector<u8> picture(64 * 64 * 4);
    for (u32 y = 0; y < 64; ++y)
    {
        for (u32 x = 0; x < 64; ++x)
        {
            u8* p = &picture[(y * 64 + x) * 4];
            // The square is odd when its column and row differ in parity: pixel (8, 0) gives 1 xor
            // 0, magenta, and (8, 8) gives 1 xor 1, grey.
            const bool odd = ((x / 8) ^ (y / 8)) & 1;
            p[0] = odd ? 255 : 128;
            p[1] = odd ? 0 : 128;
            p[2] = odd ? 255 : 128;
            p[3] = 255;
        }
    }
    // The size and format must be set first, because the upload needs them to get its buffer.
    m_DefaultTexture->CreateEmpty(64, 64, CTexture::eFormatXRGB32);
    m_DefaultTexture->UploadPixels(3, picture.data(), 64, 64, 0);
}

u32 CTextureManager::GetMemoryUsed(bool renderTargets)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    u32 total = 0;
    for (const CTexture* texture : m_Textures)
    {
        // Counts either the render targets or the other textures, never both; the full total takes
        // two calls.
        if (texture->IsRenderTarget() == renderTargets)
        {
            total += texture->GetMemorySize();
        }
    }
    return total;
}

s32 CTextureManager::GetPendingLoadCount() const
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    // Without a render interface nothing can be pending in its queue, so the answer is 0.
    return ri != nullptr ? ri->m_PendingTexturesCount.load(std::memory_order_acquire) : 0;
}

void CTextureManager::WriteMemoryReport(CKStream* stream)
{
    static const char header[] = "Name,Type,Flags,Width,Height,Format,Nb Mipmaps,Memory used (Ko)\r\n";
    stream->Write(header, u32(sizeof header - 1));
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    for (const CTexture* texture : m_Textures)
    {
        if (texture->IsRenderTarget())
        {
            continue;
        }
        const u32 alpha = texture->GetAlphaMode();
        // Modes 2 and 3 share one label, and any value other than 1 to 3 is reported as opaque.
        const char* flags = alpha == 1 ? "Alpha" : (alpha == 2 || alpha == 3 ? "PunchThrough" : "Opaque");
        char line[512];
        // The memory column is rounded down to whole units of 1024 bytes, so a texture of 1023
        // bytes shows 0.
        int length = std::snprintf(line, sizeof line, "%s,%s,%s,%d,%d,%s,%d,%d\r\n",
                                   texture->GetName() != nullptr ? texture->GetName() : "",
                                   texture->IsCubeMap() ? "Cube" : "2D", flags, int(texture->GetWidth()),
                                   int(texture->GetHeight()), CTexture::GetFormatName(texture->GetFormat()),
                                   int(texture->GetMipCount()), int(texture->GetMemorySize() >> 10));
        if (length < 0)
        {
            continue;
        }
        // snprintf returns the length the full line would have had, so it is capped at the 511
        // characters that are really in the buffer.
        stream->Write(line, u32(std::min(length, int(sizeof line - 1))));
    }
}

u32 CTextureManager::GetDescriptorCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return u32(m_Descriptors.size());
}

u32 CTextureManager::GetTextureCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return u32(m_Textures.size());
}

std::vector<CTexture*> CTextureManager::GetTextures()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    // The list is a copy, but its pointers are not references: a texture may be destroyed once the
    // lock is gone.
    return m_Textures;
}

std::vector<CTextureManager::SFolderMemory> CTextureManager::GetFolderMemory()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    std::vector<SFolderMemory> folders;
    folders.reserve(m_Folders.size());
    for (const SFolder& folder : m_Folders)
    {
        u32 bytes = 0;
        for (u32 key : folder.m_Keys)
        {
            const auto found = m_Descriptors.find(key);
            const CTextureDescriptor* descriptor = found != m_Descriptors.end() ? found->second : nullptr;
            // Keys without a loaded descriptor add nothing, so a folder nobody uses is listed with
            // 0 bytes. A key belongs to one folder only, so no texture is counted twice.
            if (descriptor != nullptr && descriptor->IsLoaded() && descriptor->GetOwnedTexture() != nullptr)
            {
                bytes += descriptor->GetOwnedTexture()->GetMemorySize();
            }
        }
        folders.push_back(SFolderMemory{folder.m_Path, bytes});
    }
    return folders;
}

u32 CTextureManager::GetDeferredDestroyCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return u32(m_DeferredDestroy.size());
}

} // namespace Kavu
