// The texture manager: one shared descriptor per texture name (keyed by the
// lower-cased base name), counted handles on descriptors, the default
// texture shown until a texture is decoded, deferred destruction of
// placeholders, texture folders, load flags and the memory report.
//
// The game thread and the loading thread use the manager at once (the
// loading screen keeps drawing while the next state loads), so the maps and
// lists are guarded by one lock and reference counts are atomic.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/render/kavu_render_host.h"
#include "kavu/resource/kavu_base.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CKStream;

namespace Kavu
{

class CRenderInterface;
class CTexture;
class CTextureManager;

enum : u32
{
    CLASS_TAG_TEXTURE_DESCRIPTOR = 'KTED',
};

class CTextureDescriptor : public CBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TEXTURE_DESCRIPTOR;
    static constexpr u32 MAX_NAME_LENGTH = 31;
    enum EState : u32
    {
        eStatePlaceholder = 0,
        eStateKept = 1,
        eStateLoaded = 2,
    };

    CTextureDescriptor(u32 key, const char* name, CTexture* shown);
    ~CTextureDescriptor() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CBase::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const { return "CTextureDescriptor"; }

    u32 GetKey() const { return m_Key; }
    const char* GetName() const { return m_Name; }
    CTexture* GetShownTexture() const { return m_Shown.load(std::memory_order_acquire); }
    CTexture* GetOwnedTexture() const { return m_Owned.load(std::memory_order_acquire); }
    u32 GetState() const { return m_State; }
    u32 GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    bool IsInDeferredDestroyList() const { return m_InDeferredDestroyList != 0; }
    bool IsLoaded() const { return GetShownTexture() == GetOwnedTexture(); }
    void SetLoaded() { m_Shown.store(GetOwnedTexture(), std::memory_order_release); }
    void Unload();

    bool m_RT_InAsyncLoadList = false;

private:
    friend class CTextureManager;
    friend class TTextureHandle;

    u32 m_Key;
    char m_Name[MAX_NAME_LENGTH + 1];
    std::atomic<CTexture*> m_Shown;
    // Set under the manager's lock; read from any thread (the game thread
    // asks IsLoaded of a name the loading thread is loading).
    std::atomic<CTexture*> m_Owned{nullptr};
    u32 m_State = eStatePlaceholder;
    std::atomic<u32> m_RefCount{0};
    u8 m_InDeferredDestroyList = 0;
};

class TTextureHandle
{
public:
    TTextureHandle() = default;
    TTextureHandle(const TTextureHandle& other);
    TTextureHandle& operator=(const TTextureHandle& other);
    ~TTextureHandle() { Release(); }

    CTextureDescriptor* GetDescriptor() const { return m_Descriptor; }
    CTexture* GetTexture() const { return m_Descriptor != nullptr ? m_Descriptor->GetShownTexture() : nullptr; }
    void Release();

    // Record: u8 has-texture, then u8 length and the name with its zero.
    bool Save(CKStream* stream) const;
    bool Load(CKStream* stream);

private:
    friend class CTextureManager;
    // Takes one reference on descriptor (null: none).
    void Attach(CTextureDescriptor* descriptor);

    CTextureDescriptor* m_Descriptor = nullptr;
};

// Key-form name of a texture name or path (lower-cased base name, at most
// 31 characters) and its key. False when the key form is too long.
bool GetTextureKeyName(const char* name, char* out, u32 outSize);

class CTextureHandle;
// The key of a texture's descriptor: what texture parameters of effects and
// materials hold, and what CTextureManager::FindHandle takes back. 0 for no
// texture or one the manager does not know.
u32 TextureKeyOf(const CTextureHandle* texture);

class CTextureManager : public CKSingleton<CTextureManager>
{
public:
    typedef u32 (*LoadFlagsProvider)(const char* path, u32 value);

    CTextureManager();
    // Hands file loads of a render interface made after the manager to it
    // (the constructor does so for one that exists already).
    void ConnectRenderInterface(CRenderInterface* ri);
    ~CTextureManager() override;

    virtual CTexture* CreateTextureObject(CTextureDescriptor* descriptor);

    // A handle on the name's descriptor, created when absent. A key-form name
    // over 31 characters gives a null handle (logged).
    void GetTextureHandle(const char* name, TTextureHandle* out);
    void FindHandle(u32 key, TTextureHandle* out);
    bool HasTexture(const char* keyName);
    bool ContainsDescriptor(const CTextureDescriptor* descriptor);
    void LoadTexture(const char* name, TTextureHandle* out);
    void LoadTextureFile(const char* path, TTextureHandle* out);
    void CreateTexture(const char* name, bool streamed, bool unique, TTextureHandle* out);
    void CreateEmptyTexture(const char* name, bool unique, u32 width, u32 height, u32 format, TTextureHandle* out);
    void CreateEmpty3DTexture(const char* name, bool unique, u32 width, u32 height, u32 depth, u32 format,
                              TTextureHandle* out);
    void CreateRenderTargetTexture(const char* name, bool unique, u32 width, u32 height, u32 format, bool flagA,
                                   bool flagB, TTextureHandle* out);

    // Drops a handle's last reference (handles call it): at 0, as
    // ReleaseDescriptor.
    void ReleaseLastReference(CTextureDescriptor* descriptor);
    void ReleaseDescriptor(CTextureDescriptor* descriptor);
    void DestroyDescriptor(CTextureDescriptor* descriptor);
    void FlushDeferredDestroyList();

    void SetLoadFlags(u32 value, LoadFlagsProvider provider);
    u32 GetLoadFlags(const char* path) const;

    bool AddFolder(const char* path);
    bool RemoveFolder(const char* path);
    bool RemoveAllFolders();
    void LoadFolderTextures();
    // The path a registered folder gave for a key, empty when none.
    std::string GetFolderPath(u32 key);

    void InitDefaultTexture();
    void UploadDefaultTexture();
    CTexture* GetDefaultTexture() const { return m_DefaultTexture; }

    u32 GetMemoryUsed(bool renderTargets);
    s32 GetPendingLoadCount() const;
    void WriteMemoryReport(CKStream* stream);

    u32 GetDescriptorCount();
    u32 GetTextureCount();
    // A copy of the texture list, in its order (main thread readers).
    std::vector<CTexture*> GetTextures();
    // Each registered folder's path with the memory of its loaded textures.
    struct SFolderMemory
    {
        std::string m_Name;
        u32 m_Bytes;
    };
    std::vector<SFolderMemory> GetFolderMemory();
    u32 GetDeferredDestroyCount();

    void SetStreaming(bool on) { m_Streaming.store(on, std::memory_order_release); }
    bool IsStreaming() const { return m_Streaming.load(std::memory_order_acquire); }
    void SetStreamingPaused(bool on) { m_StreamingPaused.store(on, std::memory_order_release); }
    bool IsStreamingPaused() const { return m_StreamingPaused.load(std::memory_order_acquire); }

    // The render host that connects the render interface's texture queue
    // to this manager and the texture decoders.
    CRenderHost* GetRenderHost();

private:
    struct SFolder
    {
        std::string m_Path;
        std::vector<u32> m_Keys;
    };

    CTextureDescriptor* CreateDescriptorLocked(u32 key, const char* name);
    CTextureDescriptor* AcquireLocked(const char* keyName);
    void AttachTextureLocked(CTextureDescriptor* descriptor, CTexture* texture);
    void StartLoad(CTexture* texture, const char* path);
    void DestroyDescriptorLocked(CTextureDescriptor* descriptor, std::vector<CTextureDescriptor*>* doomed);
    void RemoveFromDeferredLocked(CTextureDescriptor* descriptor);
    void FreeFolderLocked(SFolder& folder);
    static void DeleteOnRenderThread(const std::vector<CTextureDescriptor*>& doomed);

    mutable std::recursive_mutex m_Lock;
    u32 m_PoolSize;
    std::vector<SFolder> m_Folders;
    std::unordered_map<u32, std::string> m_FolderPaths;
    std::unordered_map<u32, CTextureDescriptor*> m_Descriptors;
    std::vector<CTexture*> m_Textures;
    std::vector<CTextureDescriptor*> m_DeferredDestroy;
    CTexture* m_DefaultTexture = nullptr;
    CTextureDescriptor* m_DefaultDescriptor = nullptr;
    std::atomic<bool> m_Streaming{false};
    std::atomic<bool> m_StreamingPaused{false};
    u32 m_LoadFlags = 0;
    LoadFlagsProvider m_LoadFlagsProvider = nullptr;
    CRenderHost* m_Host = nullptr;
    CRenderHost* m_PreviousHost = nullptr;
};

} // namespace Kavu
