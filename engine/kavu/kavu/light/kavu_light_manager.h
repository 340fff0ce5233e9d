// Kavu::CLightManager: the render thread's registry of lights and ambient
// boxes, the ambient colour, the dominant light, the lighting contexts, and
// the light octree over the scene bounds in which every light and box is
// filed by its bound. KavuDx9::CLightManager is the display's variant.
//
// Bounds: 256 lights, 256 boxes, 16 contexts; a further one is refused and
// the first refusal of each kind is logged. A new octree files every light
// and box registered so far. Render thread only, but SetAmbientColor.
#pragma once

#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/light/kavu_octree.h"
#include "kavu/light/kavu_shadow_map_pool.h"
#include "kavu/render/kavu_render_command.h"

#include <atomic>
#include <memory>

namespace Kavu
{

class CGeometryMesh;
class CLight;
class CLightingContext;
class CLightRenderData;

// The render side's copy of an ambient box's placement: the game thread
// owns the node, so the matrices travel with the add and move commands.
struct SAmbientBoxRecord
{
    CAmbientBox* m_Box = nullptr;
    CKMatrix4x3 m_World;
    CKMatrix4x3 m_Inverse;
    // The authored volume in world space.
    CAabb m_WorldVolume;
    CLightOctreeElement* m_Element = nullptr;
};

class CLightManager : public CKSingleton<CLightManager>
{
public:
    static constexpr u32 MAX_LIGHTS = 256;
    static constexpr u32 MAX_AMBIENT_BOXES = 256;
    static constexpr u32 MAX_CONTEXTS = 16;
    static constexpr u32 DEFAULT_CONTEXT_LIGHTS = 14;
    static constexpr const char* DEBUG_SPHERE_NAME = "__debug_sphere";
    static constexpr u32 DEBUG_SPHERE_SEGMENTS = 10;

    CLightManager();
    ~CLightManager() override;

    virtual void AddAmbientBox(CAmbientBox* box, const CKMatrix4x3& world);
    virtual void RemoveAmbientBox(CAmbientBox* box);
    virtual void GetDefaultAmbientSH(f32* out) const;
    virtual void AdvanceFrame() { ++m_FrameCounter; }
    // Builds the debug sphere the ambient-sphere display draws (once, when
    // the geometry manager and the display's debug material exist).
    virtual void Init();
    // The pool's textures go; it lends nothing until created again.
    virtual void ReleaseShadowMapPoolTextures();
    virtual void ApplyAmbientColor() {}
    virtual void IncrementFrameCounter() { ++m_FrameCounter; }
    virtual void SetLightingContext(CLightingContext* context);
    virtual CLightingContext* GetLightingContext() const { return m_Context; }
    // Debug switch: while set, lighting contexts gather no lights.
    void SetLightingDisabled(bool on) { m_LightingDisabled.store(on, std::memory_order_relaxed); }
    bool IsLightingDisabled() const { return m_LightingDisabled.load(std::memory_order_relaxed); }

    // False when refused (full); adding a registered light changes nothing.
    bool AddLight(CLightRenderData* light);
    void RemoveLight(CLightRenderData* light);
    // Refiles a ranged point or spot light whose bound changed.
    void UpdateLight(CLightRenderData* light);
    // A box that moved: its matrices and its place in the octree.
    void MoveAmbientBox(CAmbientBox* box, const CKMatrix4x3& world);
    // Any thread: queued for the render thread from another one.
    void SetAmbientColor(u32 colour);
    u32 GetAmbientColor() const { return m_AmbientColour; }

    // The octree over a database's bounds, in place of any that exists.
    void CreateLightOctree(const CKVector3& centre, const CKVector3& halfSize);
    // Frees the octree and every element; lights and boxes stay registered.
    void ClearLightOctree();
    COctree* GetOctree() const { return m_Octree.get(); }
    // The root's box, or the empty box without an octree.
    CAabb GetSceneBound() const;

    // The shared depth maps of the spot lights, in place of any pool (the
    // depth contexts made before keep their own maps).
    CShadowMapPool* CreateShadowMapPool(const SShadowMapPoolEntry* entries, u32 count);
    void DestroyShadowMapPool();
    CShadowMapPool* GetShadowMapPool() const { return m_ShadowMapPool.get(); }

    bool RegisterContext(CLightingContext* context);
    void UnregisterContext(CLightingContext* context);

    const CKArray<CLightRenderData*>& GetVisibleLights() const { return m_VisibleLights; }
    const CKArray<SAmbientBoxRecord*>& GetAmbientBoxes() const { return m_AmbientBoxes; }
    const CKArray<CLightingContext*>& GetContexts() const { return m_Contexts; }
    // Also read on the game thread (the global shadow stage's Update).
    CLight* GetDominantLight() const { return m_DominantLight.load(std::memory_order_acquire); }
    const CLightRenderData* GetDominantRenderData() const
    {
        return m_DominantRenderData.load(std::memory_order_acquire);
    }
    bool IsGlobalShadowEnabled() const { return m_GlobalShadows != 0; }
    void SetGlobalShadowEnabled(bool enabled) { m_GlobalShadows = enabled ? 1 : 0; }
    u32 GetFrameCounter() const { return m_FrameCounter; }
    u32 GetLightElementCount() const { return m_LightElements.GetCount(); }
    // "__debug_sphere": 10 x 10 segments of unit radius, drawn with the
    // display's ambient-sphere material (null before Init).
    CGeometryMesh* GetDebugSphere() const;
    u32 GetBoxElementCount() const { return m_BoxElements.GetCount(); }

    u32 m_GlobalShadowMapSize = 512;
    u32 m_CascadePeriods[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    u32 m_CascadePhases[8] = {};

protected:
    u32 m_AmbientColour = 0xFF000000u;

private:
    void FileLight(CLightRenderData* light);
    void FileBox(SAmbientBoxRecord* record);
    void UnfileLight(CLightRenderData* light);
    void UnfileBox(SAmbientBoxRecord* record);
    SAmbientBoxRecord* FindBox(const CAmbientBox* box) const;
    static void LogRefusal(bool& logged, const char* what, u32 maximum);

    CKHashMap<CLightRenderData*, CLightOctreeElement*> m_LightElements;
    CKHashMap<CAmbientBox*, CLightOctreeElement*> m_BoxElements;
    CKArray<CLightRenderData*> m_VisibleLights;
    u8 m_GlobalShadows = 0;
    CLightingContext* m_Context = nullptr;
    CKArray<CLightingContext*> m_Contexts;
    CKArray<SAmbientBoxRecord*> m_AmbientBoxes;
    std::atomic<CLight*> m_DominantLight{nullptr};
    std::atomic<const CLightRenderData*> m_DominantRenderData{nullptr};
    std::unique_ptr<COctree> m_Octree;
    std::unique_ptr<CShadowMapPool> m_ShadowMapPool;
    u32 m_FrameCounter = 0;
    u32 m_DebugSphere = 0;
    std::atomic<bool> m_LightingDisabled{false};
    bool m_LoggedLights = false;
    bool m_LoggedBoxes = false;
    bool m_LoggedContexts = false;
};

class CLightManagerRenderCommandSetAmbientColor final : public CRenderCommand
{
public:
    explicit CLightManagerRenderCommandSetAmbientColor(u32 colour)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Colour(colour)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CLightManagerRenderCommandSetAmbientColor"; }

private:
    u32 m_Colour;
};

} // namespace Kavu
