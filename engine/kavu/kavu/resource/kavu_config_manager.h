// The engine configuration: process-wide pool sizes that objects read when
// they are constructed, and the manager that loads a configuration document
// (text ".xml" or compiled ".xmc") and hands its root to every callback.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"

#include <vector>

class CKStream;
class CKXmlNode;

namespace Kavu
{

// Built-in defaults are the effective sizes of a run without configuration.
struct SEnginePoolSizes
{
    u32 m_GeometryMap = 4096;
    u32 m_GeometryList = 4096;
    u32 m_FaceTreeMap = 4096;
    u32 m_FaceTreeList = 4096;
    u32 m_HardwareBuffers = 4096;
    u32 m_CollisionElements = 8192;
    u32 m_OctreeElements = 8192;
    u32 m_ActorElements = 2048;
    u32 m_UnusedAnimation = 256;
    u32 m_MaterialMap = 4096;
    u32 m_MaterialList = 4096;
    u32 m_Lights = 256;
    u32 m_AnimationKeyBufferMap = 4096;
    u32 m_AnimationKeyBufferList = 4096;
    u32 m_AnimationDataMap = 4096;
    u32 m_AnimationDataList = 4096;
    u32 m_Texture = 8192;
    u32 m_AnimationEvents = 1024;
    u32 m_Animations = 1024;
    u32 m_AnimationParams = 1024;
    u32 m_NodeAnimations = 1024;
    u32 m_MaterialAnimations = 1024;
    u32 m_ResourceBanks = 8192;
    u32 m_ActorsInActorGroup = 4096;
};

// The process-wide values (read and written on the update threads before
// the objects that use them are made).
SEnginePoolSizes& GetEnginePoolSizes();
// Applies the "managers" element of a configuration root, key by key; a
// missing element or attribute, or a count of 0, keeps the value.
void ApplyPoolSizes(const CKXmlNode* root, SEnginePoolSizes* sizes);

class CConfigCallback
{
public:
    virtual ~CConfigCallback() = default;
    virtual void OnConfigLoaded(const CKXmlNode* root) { (void)root; }
};

// The display's callback: applies the pool sizes.
class CPoolSizeConfigCallback : public CConfigCallback
{
public:
    void OnConfigLoaded(const CKXmlNode* root) override;
};

class CConfigManager : public CKSingleton<CConfigManager>
{
public:
    static constexpr u32 MAX_CALLBACKS = 128;

    CConfigManager();
    ~CConfigManager() override;

    // Takes ownership. A loaded root is given to the callback first. False
    // (and the callback deleted) when the list is full.
    bool AddCallback(CConfigCallback* callback);
    // "xml" or "xmc" by extension, without case; anything else, or a file
    // that cannot be opened, changes nothing.
    void Load(const char* path);
    bool LoadXml(CKStream* stream);
    bool LoadXmc(CKStream* stream);
    void NotifyCallbacks();

    const CKXmlNode* GetRoot() const { return m_Root; }
    u32 GetCallbackCount() const { return u32(m_Callbacks.size()); }

private:
    bool TakeRoot(CKXmlNode* node, CKStream* stream);

    std::vector<CConfigCallback*> m_Callbacks;
    CKXmlNode* m_Root = nullptr;
};

} // namespace Kavu
