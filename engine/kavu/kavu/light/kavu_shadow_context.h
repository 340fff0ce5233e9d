// Kavu::CShadowContext: the render-thread object that turns one light's
// shadow into a texture the receivers sample. The base is the projected
// shadow: the casters seen along the light are drawn flat and unlit from an
// orthographic camera that holds all of their bounding spheres, and the
// shadow matrix (view x projection x texture bias) maps world points into
// the texture. The depth, pooled and cascaded contexts derive from it.
//
// Construction, CreateMaterial, CreateResources and ReleaseResources run on
// the thread that prepares or destroys the light; everything else on the
// render thread. The light's placement and properties are read from its
// render data (the render thread's copy), never from the light node.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>

namespace Kavu
{

class CEntityRenderData;
class CLight;
class CLightRenderData;
class CMaterialRenderData;
class CRenderer;

class CShadowContext
{
public:
    static constexpr u32 CASTER_CAPACITY = 16;
    static constexpr u32 MAX_CASTERS = 16384;
    // How far back along the light the camera stands from what it frames.
    static constexpr f32 CAMERA_DISTANCE = 500.0f;
    // Added to every side of the casters' window.
    static constexpr f32 WINDOW_MARGIN = 0.1f;
    // The effect of the context's own material.
    static constexpr const char* SHADOW_MATERIAL_EFFECT = "debug_line";

    // light may be null (a context that only answers its camera); data is
    // the light's render data, the light's own when null.
    explicit CShadowContext(CLight* light = nullptr, CLightRenderData* data = nullptr);
    CShadowContext(const CShadowContext&) = delete;
    CShadowContext& operator=(const CShadowContext&) = delete;
    // Frees the camera and the caster list; the texture and the material
    // go with ReleaseResources.
    virtual ~CShadowContext();

    virtual void Reset();
    virtual void AddCaster(CEntityRenderData* caster);
    virtual void RemoveCaster(CEntityRenderData* caster);
    virtual void CreateResources() {}
    // Frames the casters of this frame; without any the camera and the
    // matrix stay as they were.
    virtual void UpdateCamera();
    virtual void Render(CRenderer* renderer);
    virtual void BeginRender(bool keepDepth);
    virtual void EndRender();
    virtual TTextureHandle* GetShadowTexture() { return &m_ShadowTexture; }
    // A borrowed texture (the shadow-map pool's): an owned one is released
    // first, and the borrowed one is never released by this context.
    virtual void SetShadowTexture(const TTextureHandle& texture);
    virtual u32 GetWidth() const { return 256; }
    virtual u32 GetHeight() const { return 128; }
    virtual CCamera* GetCamera() { return m_Camera.get(); }
    CLight* GetLight() const { return m_Light; }
    virtual void ReleaseResources();
    virtual void CreateMaterial();
    virtual void CreateDeviceObjects() {}
    virtual void ReleaseDeviceObjects() {}

    // The next number of the process-wide material counter (first 1): any
    // thread, never the same number twice.
    static u32 NextMaterialNumber();

    CLightRenderData* GetLightData() const { return m_LightData; }
    void SetLightData(CLightRenderData* data) { m_LightData = data; }
    const CKMatrix4& GetShadowMatrix() const { return m_ShadowMatrix; }
    const CKArray<CEntityRenderData*>& GetCasters() const { return m_Entities; }
    // Smallest u, smallest v, largest u, largest v in the light's view plane.
    const CKVector4& GetCasterBounds() const { return m_CasterBounds; }
    // Bottom, left, right, top around the casters' mean.
    const CKVector4& GetExtents() const { return m_Extents; }
    const CKVector3& GetCentre() const { return m_Centre; }
    bool IsTextureBorrowed() const { return m_Borrowed; }
    u32 GetMaterialKey() const { return m_Material; }
    CMaterialRenderData* GetMaterialRenderData() const { return m_DefaultWhiteMaterialRenderData; }
    // The material the casters are drawn with, in place of the context's own
    // (which ReleaseResources still destroys).
    void SetCasterMaterial(CMaterialRenderData* material) { m_DefaultWhiteMaterialRenderData = material; }

protected:
    // The light's z axis in world space (unit; +z without render data).
    CKVector3 LightZAxis() const;
    // Shadow matrix from the camera's view and projection.
    void BuildShadowMatrix();
    // Puts the shadow camera into the render interface, keeping its camera.
    void ApplyShadowCamera();
    void RestoreSavedCamera();
    // Drops the owned texture (a borrowed one is only forgotten).
    void DropTexture();

    CLight* m_Light;
    CLightRenderData* m_LightData;
    CKArray<CEntityRenderData*> m_Entities;
    std::unique_ptr<CCamera> m_Camera;
    CKMatrix4 m_ShadowMatrix;
    CKMatrix4 m_TextureBias;
    CKVector4 m_CasterBounds;
    CKVector3 m_Centre;
    CKVector4 m_Extents;
    TTextureHandle m_ShadowTexture;
    bool m_Borrowed = false;
    u32 m_Material = 0;
    CMaterialRenderData* m_DefaultWhiteMaterialRenderData = nullptr;
    CCamera m_SavedCamera;
};

} // namespace Kavu
