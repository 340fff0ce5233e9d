// Kavu::CRenderDataFactory: the one object that decides which render data
// classes are built, one creation slot per kind. The display of the active
// layer creates its own (Kavu portable, KavuHD shader, KavuDx9 device); the
// portable render data do not draw. Creations run on the game and loading
// threads, allocate and fill plain fields only, and answer null when
// allocation fails.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"

namespace Kavu
{

class CTexture;
class CTextureRenderData;
class IMaterial;
class CMaterialRenderData;
class CFaceBufferBase;
class CFaceBufferRenderData;
class CVertexBufferBase;
class CVertexBufferRenderData;
class CSequenceBufferBase;
class CSequenceBufferRenderData;
class CEntity;
class CEntityRenderData;
class CGeometryMesh;
class CGeometryMeshRenderData;
class CGeometrySkinRenderData;
class CLight;
class CLightRenderData;
class CEntityParticlePyroRenderData;
class CLensFlareRenderData;
struct SLensFlareValues;

class CRenderDataFactory : public CKSingleton<CRenderDataFactory>
{
public:
    CRenderDataFactory() = default;
    ~CRenderDataFactory() override = default;

    virtual CTextureRenderData* CreateTextureRenderData(CTexture* texture);
    virtual CMaterialRenderData* CreateMaterialRenderData(IMaterial* material);
    virtual CFaceBufferRenderData* CreateFaceBufferRenderData(CFaceBufferBase* faceBuffer);
    virtual CVertexBufferRenderData* CreateVertexBufferRenderData(CVertexBufferBase* vertexBuffer);
    virtual CSequenceBufferRenderData* CreateSequenceBufferRenderData(CSequenceBufferBase* sequenceBuffer);
    virtual CEntityRenderData* CreateEntityRenderData(CEntity* entity);
    virtual CGeometrySkinRenderData* CreateGeometrySkinRenderData(CGeometryMesh* geometry);
    virtual CGeometryMeshRenderData* CreateGeometryMeshRenderData(CGeometryMesh* geometry);
    virtual CLightRenderData* CreateLightRenderData(CLight* light);
    virtual CEntityParticlePyroRenderData* CreateEntityParticlePyroRenderData(CEntity* entity);
    virtual CLensFlareRenderData* CreateLensFlareRenderData(const SLensFlareValues& values);
};

} // namespace Kavu

namespace KavuHD
{

// Effect-driven materials and lens flares.
class CRenderDataFactory : public Kavu::CRenderDataFactory
{
public:
    Kavu::CMaterialRenderData* CreateMaterialRenderData(Kavu::IMaterial* material) override;
    Kavu::CLensFlareRenderData* CreateLensFlareRenderData(const Kavu::SLensFlareValues& values) override;
};

} // namespace KavuHD
