// Kavu::CMaterialManager: the resource manager of materials (key: the
// KCRC32String of the canonical resource path) and the list of materials
// whose settings changed, uploaded once per frame. It serves the "geo"
// banks' material section and is the scene's material source while it
// exists. KavuDx9::CMaterialManager is the one the device display makes.
//
// The dirty list starts with room for 2048 materials and grows beyond
// them, so that no changed material loses its upload; every change of it
// happens under the manager's lock.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "kavu/material/kavu_material.h"
#include "kavu/resource/kavu_resource_manager.h"

#include <vector>

namespace KavuDx9
{
class CDisplay;
}

namespace Kavu
{

class CMaterialManager : public CResourceManager<CMaterial>
{
public:
    static constexpr u32 DIRTY_CAPACITY = 2048;

    CMaterialManager(u32 poolSize, u32 listSize);
    // Destroys every material still registered, then the default one.
    ~CMaterialManager() override;

    // A new material of the class for tag ('KMAT' only), through
    // CreateMaterial.
    CMaterial* Create(const char* path, u32 classTag) override;
    void InitializeResources() override {}
    // Lets the material's textures go, takes it off the dirty list,
    // unregisters it and deletes it on the render thread two frames later
    // (at once without a render interface).
    void Destroy(CResourceBase* resource) override;
    // The bank section, then BindEffect on every registered material.
    bool LoadAll(CKStream* stream, CResourceBank* bank, u32* keysOut, u32 keysCapacity, u32* countOut) override;

    // The key of name: the registered material's, or a new one's (named
    // name). 0 when none can be made.
    virtual u32 CreateByName(const char* name, u32 classTag);
    // The concrete object; none in this class.
    virtual CMaterial* CreateMaterial(const char* name, u32 classTag);

    // Onto the dirty list, once.
    void MarkDirty(CMaterial* material);
    // Uploads every dirty material (those with render data) and empties the
    // list. The display calls it at every frame begin.
    void UploadDirty();
    u32 GetDirtyCount();
    bool IsListedDirty(const CMaterial* material);

    // The registered material (null for unknown keys, never the default).
    CMaterial* Find(u32 key) const;
    CMaterial* FindByName(const char* name);
    bool Exist(const char* name);

    static CMaterialManager* Instance() { return static_cast<CMaterialManager*>(GetInstance()); }

private:
    class CSource final : public IMaterialSource
    {
    public:
        explicit CSource(CMaterialManager& owner) : m_Owner(owner) {}
        IMaterial* Find(u32 key) override { return m_Owner.Find(key); }
        IMaterial* FindByName(const char* name) override { return m_Owner.FindByName(name); }
        u32 Create(const char* name, u32 classTag) override { return m_Owner.CreateByName(name, classTag); }

    private:
        CMaterialManager& m_Owner;
    };

    void DestroyAll();

    KSystem::CMutex m_Lock;
    std::vector<CMaterial*> m_DirtyMaterials;
    CSource m_Source;
    IMaterialSource* m_PreviousSource;
};

} // namespace Kavu

namespace KavuDx9
{

class CMaterialManager : public Kavu::CMaterialManager
{
public:
    // Sizes from the engine's pool sizes; a default material without effect.
    explicit CMaterialManager(CDisplay* display);
    Kavu::CMaterial* CreateMaterial(const char* name, u32 classTag) override;
    CDisplay* GetDisplay() const { return m_Display; }

private:
    CDisplay* m_Display;
};

} // namespace KavuDx9
