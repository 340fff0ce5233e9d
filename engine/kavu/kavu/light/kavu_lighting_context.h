// Kavu::CLightingContext: turns the light manager's lights and ambient boxes
// into what one drawn object needs: the few lights that reach it, in the
// order the shaders take them, and its spherical-harmonic ambient light.
//
// Per camera the stage calls CollectVisible; per object SelectLights and
// ApplyAmbientColor, or ComputeAmbientSH for objects lit by ambient boxes;
// a pass without lights calls ClearSelection. Render thread only.
#pragma once

#include "kavu/animation/kavu_manager.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/renderdata/kavu_render_data.h"

namespace Kavu
{

class CCamera;
class CLightManager;
struct SAmbientBoxRecord;

template <> struct SManagerItemOps<CLightRenderData>
{
    static u32 NameHash(const CLightRenderData& item) { return item.GetNameHash(); }
    static void Update(CLightRenderData& item, s32 dtMs) { item.Update(dtMs); }
    static void Tick(CLightRenderData& item) { item.Tick(); }
};

// Strict box overlap: on every axis |cb - ca| < ha + hb (touching is not).
bool LightBoxesOverlap(const CAabb& a, const CAabb& b);
// p strictly inside a grown by margin on every side.
bool LightBoxNearPoint(const CAabb& a, const CKVector3& p, f32 margin);
// Sphere (centre, radius) against the cone from apex along the unit axis
// with the half-angle; a half-angle of 0 or less reaches nothing.
bool SphereTouchesCone(const CKVector3& centre, f32 radius, const CKVector3& apex, const CKVector3& axis, f32 angle);

class CLightingContext : public CManager<CLightRenderData>
{
public:
    static constexpr u32 MAX_SELECTED_LIGHTS = 16;
    static constexpr u32 LIGHT_LIST_CAPACITY = 256;
    static constexpr u32 LIGHT_LIST_MAXIMUM = 1024;
    static constexpr u32 MAX_BLENDED_BOXES = 4;

    // More than 16 simultaneous lights are clamped to 16. A manager that has
    // no room for another context leaves it unregistered.
    CLightingContext(CLightManager* manager, u32 numSimultaneousLights);
    ~CLightingContext() override;

    // Off the selected, collected and listed lights.
    void Remove(CLightRenderData* light) override;
    // Off the collected boxes (the manager drops a box).
    void ForgetBox(SAmbientBoxRecord* box);
    virtual void ApplyAmbientColor();
    virtual void SelectLights(const CAabb& bound, u32 includeMask, u32 unused, bool useLightBoxes, u32 unused2);
    virtual void ComputeAmbientSH(const CKVector3& point);
    virtual void SetAmbientSH(const f32* coefficients);
    virtual u32* GetDefaultColor(u32* out) const;
    virtual void SetDefaultColor(u32 colour) { (void)colour; }
    virtual void ClearSelection();
    virtual void CollectVisible(const CCamera* camera, u32 includeMask, u32 excludeMask);

    CLightManager* GetManager() const { return m_Manager; }
    bool IsRegistered() const { return m_Registered; }
    u32 GetNumSimultaneousLights() const { return m_NumSimultaneousLights; }
    const CKArray<CLightRenderData*>& GetSelectedLights() const { return m_Selected; }
    const CKArray<CLightRenderData*>& GetCollectedLights() const { return m_CollectedLights; }
    const CKArray<SAmbientBoxRecord*>& GetCollectedBoxes() const { return m_CollectedBoxes; }
    const f32* GetAmbientSH() const { return m_AmbientSH; }
    bool HasCollected() const { return m_Collected != 0; }

    u32 m_AmbientColour = 0;
    f32 m_SHTint[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    bool PassesSpotTests(const CLightRenderData& light, const CAabb& bound, f32 radius, bool useLightBoxes,
                         f32* key) const;

    CLightManager* m_Manager;
    CKArray<CLightRenderData*> m_Selected;
    CKArray<CLightRenderData*> m_CollectedLights;
    CKArray<SAmbientBoxRecord*> m_CollectedBoxes;
    f32 m_AmbientSH[SH_COEFFICIENT_COUNT] = {};
    u32 m_NumSimultaneousLights;
    u8 m_Collected = 0;
    bool m_Registered = false;
};

} // namespace Kavu
