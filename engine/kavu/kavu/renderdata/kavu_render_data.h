// The render-side companions the render-data factory makes: materials with
// their render states, entities with their sort key, geometry meshes and
// skins that draw, lights, Pyro particle entities and lens flares. The
// portable (Kavu) versions hold the fields and draw nothing; KavuHD adds
// the effect-driven material and lens flare; the device layer (KavuDx9)
// draws. Everything but construction runs on the render thread.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/renderdata/kavu_light_properties.h"
#include "kavu/renderdata/kavu_render_data_base.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>

namespace Kavu
{

class CCamera;
class CDisplay;
class CEffect;
class CEntity;
class CGeometryMesh;
class CLight;
class CNamed;
class IMaterial;
class CMaterialSettingsBinding;
class CVertexBufferRenderData;
class CFaceBufferRenderData;
class CSequenceBufferRenderData;
class CShadowContext;
class CSprite2D;
struct SEffectDrawContext;

// Render flag bits of the scene.
enum : u32
{
    RENDER_FLAG_DRAWABLE = 0x1,
    RENDER_FLAG_GLOW = 0x8,
    RENDER_FLAG_DOF = 0x10,
    RENDER_FLAG_NO_Z_TEST = 0x40,
    RENDER_FLAG_CAST_SHADOWS = 0x80,
    RENDER_FLAG_NO_SHADOWS = 0x100,
    RENDER_FLAG_RECEIVE_SHADOWS = 0x800,
    RENDER_FLAG_NO_REFLECTION = 0x1000,
    RENDER_FLAG_HIDDEN = 0x2000,
    RENDER_FLAG_LIGHTING = 0x4000,
    RENDER_FLAG_AMBIENT_SH = 0x8000,
    RENDER_FLAG_ALPHA_SWITCH = 0x10000,
    RENDER_FLAG_NO_FAST_Z = 0x80000,
    // Lights are selected without their light boxes.
    RENDER_FLAG_NO_LIGHT_BOXES = 0x400000,
    // What forcing "hidden" leaves: hidden, no reflection, no shadows.
    RENDER_FLAGS_HIDDEN_WORD = 0x3100,
};

// Draw flags of RenderSimple and of the material passes.
enum : u32
{
    DRAW_WHOLE_FACE_BUFFER = 0x1,
    DRAW_DIFFUSE_TEXTURE = 0x2,
    DRAW_WITH_MATERIAL = 0x8,
    DRAW_NO_MATERIAL_STATES = 0x100000,
};

// ---- materials -------------------------------------------------------------------

class CMaterialRenderData : public CRenderData
{
public:
    enum : u32
    {
        BLEND_OPAQUE = 1,
        BLEND_PUNCH_THROUGH = 2,
        BLEND_ALPHA = 4,
        BLEND_ADDITIVE = 8,
        BLEND_PUNCH_THROUGH_DXT1 = 64,
        CULL_NONE = 1,
        CULL_BACK = 2,
    };

    explicit CMaterialRenderData(IMaterial* material);
    ~CMaterialRenderData() override;

    // Done (true) when the pass needs no further draw; the portable data
    // never draws.
    virtual bool BeginPass(u32 pass, u32 flags, u32* state);
    virtual void EndPass() {}
    // Whether the last BeginPass left the device able to draw.
    virtual bool CanDraw() const { return false; }
    // A pass switched off by its enabling parameter is not drawn at all.
    virtual bool IsPassEnabled(u32 pass) const
    {
        (void)pass;
        return true;
    }
    virtual u32 GetPassCount() const;
    // The pass applies lights (the effect's lit flag).
    virtual bool IsPassLit(u32 pass) const
    {
        (void)pass;
        return false;
    }
    // -1: none.
    void SetForcedBlendMode(s32 mode);
    // The packed parameter values (taken: freed with KMemory::Free).
    void SetConstantData(u32 size, void* data);
    // From the settings: blend mode, cull mode; computed again while the
    // diffuse texture is still the default one.
    void ComputeStates();
    void ApplyStates();

    IMaterial* GetMaterial() const { return m_Material; }
    CMaterialSettingsBinding* GetBinding() const { return m_Binding.get(); }
    bool AreStatesComputed() const { return m_StatesComputed != 0; }
    u32 GetBlendMode() const { return m_BlendMode; }
    u32 GetCullMode() const { return m_CullMode; }
    s32 GetForcedBlendMode() const { return m_ForcedBlendMode; }
    // "Additive" set (the render stages treat such draws as alpha).
    bool IsAdditive() const;

protected:
    IMaterial* m_Material;
    std::unique_ptr<CMaterialSettingsBinding> m_Binding;
    u8 m_StatesComputed;
    u32 m_BlendMode;
    u32 m_CullMode;
    s32 m_ForcedBlendMode;
};

class CMaterialRenderCommandUpload final : public CRenderCommand
{
public:
    CMaterialRenderCommandUpload(CMaterialRenderData* data, void* block, u32 size)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data), m_Block(block), m_Size(size)
    {
    }
    ~CMaterialRenderCommandUpload() override;
    void Execute() override
    {
        m_Data->SetConstantData(m_Size, m_Block);
        m_Block = nullptr;
    }
    const char* GetName() const override { return "CMaterialRenderCommandUpload"; }

private:
    CMaterialRenderData* m_Data;
    void* m_Block;
    u32 m_Size;
};

// ---- geometry ---------------------------------------------------------------------

// The four buffers a draw uses.
struct SGeometryBuffers
{
    CVertexBufferRenderData* m_Vertices = nullptr;
    CVertexBufferRenderData* m_Instances = nullptr;
    CFaceBufferRenderData* m_Faces = nullptr;
    CSequenceBufferRenderData* m_Sequences = nullptr;
};

class CGeometryMeshRenderData : public CRenderData
{
public:
    explicit CGeometryMeshRenderData(CGeometryMesh* geometry) : m_Geometry(geometry) {}

    virtual void Render(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                        const SGeometryBuffers& buffers);
    virtual void RenderSimple(const CKMatrix4x3& object, const CKMatrix4x3& inverse, u32 flags,
                              const SGeometryBuffers& buffers);
    // A deforming geometry's rewritten vertices go to the device (render
    // thread only).
    virtual void UpdateDeformation();
    // The render data of the geometry this one was cloned from.
    virtual void SetSource(CGeometryMeshRenderData* source) { (void)source; }
    virtual void SetForcedMaterial(CMaterialRenderData* material) { m_ForcedMaterial = material; }
    virtual void SetBuffers(const SGeometryBuffers& main, const SGeometryBuffers& secondary);
    // After the buffers were bound the first time (skins make their skinned
    // buffer here).
    virtual void AfterBind() {}
    virtual u32 GetMemorySize() const { return 0; }
    virtual void ReleaseBuffers() {}
    // The render blob of a mesh record (the device layers ignore it).
    virtual bool LoadBlob(const void* data, u32 size, bool native)
    {
        (void)data;
        (void)size;
        (void)native;
        return true;
    }

    CGeometryMesh* GetGeometry() const { return m_Geometry; }
    const SGeometryBuffers& GetBuffers() const { return m_Main; }
    const SGeometryBuffers& GetSecondaryBuffers() const { return m_Secondary; }
    CSequenceBufferRenderData* GetSequenceBuffer() const { return m_Main.m_Sequences; }
    CVertexBufferRenderData* GetVertexBuffer() const { return m_Main.m_Vertices; }
    CFaceBufferRenderData* GetFaceBuffer() const { return m_Main.m_Faces; }
    CMaterialRenderData* GetForcedMaterial() const { return m_ForcedMaterial; }
    // The texture parameter (its name hash, 0: none) whose size the next
    // draws give the debug effects; each sequence's own material holds it.
    void SetStudiedTexture(u32 parameterHash) { m_StudiedTexture = parameterHash; }
    u32 GetStudiedTexture() const { return m_StudiedTexture; }

protected:
    CGeometryMesh* m_Geometry;
    u32 m_Word = 1;
    SGeometryBuffers m_Main;
    SGeometryBuffers m_Secondary;
    CMaterialRenderData* m_ForcedMaterial = nullptr;
    u32 m_StudiedTexture = 0;
};

// One bone matrix per palette entry.
struct SBonePalette
{
    const CKMatrix4x3* m_Bones = nullptr;
    u32 m_Count = 0;
};

class CGeometrySkinRenderData : public CGeometryMeshRenderData
{
public:
    explicit CGeometrySkinRenderData(CGeometryMesh* geometry) : CGeometryMeshRenderData(geometry) {}
    virtual void Skin(const SBonePalette& palette) { (void)palette; }
    // The buffer the skinned vertices go to (made once).
    virtual void CreateSkinnedBuffer() {}
    // Render thread, once the skinned buffer exists.
    virtual void InitSkin() {}
    void SetSkinPending(bool pending) { m_SkinPending = pending ? 1 : 0; }
    bool IsSkinPending() const { return m_SkinPending != 0; }

protected:
    CMaterialRenderData* m_SecondForcedMaterial = nullptr;
    u32 m_Reserved = 0;
    u8 m_SkinPending = 1;
};

// ---- entities ---------------------------------------------------------------------

class CEntityRenderData : public CRenderData, public IStageRenderData
{
public:
    static constexpr u32 STAGE_COUNT = 16;

    explicit CEntityRenderData(CEntity* entity);

    // The geometry's draw with the entity's matrices, flags and main buffers,
    // in the display's fill mode, and what the display's debug mode draws.
    void Render() override;
    virtual CKVector3 GetBoxCentre() const { return m_WorldBox.m_Centre; }
    virtual CKVector3 GetBoxHalfSize() const { return m_WorldBox.m_HalfSize; }
    // The secondary set when the geometry has one and the display draws it.
    void RenderSimple(u32 flags);
    void UpdateSortKey();
    void UpdateCulling(CCamera* camera);
    bool IsShown() const { return m_Shown != 0; }
    void ForceMaterial(CMaterialRenderData* material);
    // One draw with material standing in for the entity's own (a depth or
    // shadow pass): the whole geometry, or the simple stream.
    void RenderWithMaterial(CMaterialRenderData* material, bool wholeGeometry);

    // What the render stages read.
    u32 GetRenderFlags() const override { return m_RenderFlags; }
    bool HasDrawable() const override { return m_GeometryRenderData != nullptr; }
    bool HasAdditiveMaterial() const override;
    bool IsAlphaMaterial() const override { return m_Transparent != 0; }
    bool IsHidden() const override { return m_Shown == 0; }
    f32 GetSortKey() const override { return m_WorldBox.m_Centre.y; }
    const CAabb* GetLightingBound() const override { return &m_WorldBox; }
    u32 GetLightingChannels() const override { return m_LightChannels; }

    // The packed key: depth is the object matrix's y translation. Depths
    // that are not numbers count as -320 (t = 0).
    static u32 ComputeSortKey(f32 depth, u32 sortBits, bool transparent);
    // Debug mode 7's colour of an object reached by lightCount lights,
    // drawn with a lit (or unlit) material.
    static u32 LightCountColour(u32 lightCount, bool lit);
    // Pulls the mesh-edge overlay in front of the surface it outlines.
    static constexpr f32 WIREFRAME_DEPTH_BIAS = -0.0001f;

    s8 m_Buckets[STAGE_COUNT];
    CEntityRenderData* m_Next = nullptr;
    s32 m_RendererIndex = -1;
    u32 m_RendererWords[2] = {0, 0};
    u8 m_RendererBytes[2] = {0, 0};
    CAabb m_WorldBox;
    CKMatrix4x3 m_ObjectMatrix;
    CKMatrix4x3 m_InverseObjectMatrix;
    u32 m_RenderFlags = 0;
    u32 m_LightChannels = 0xFFFFFFFFu;
    CMaterialRenderData* m_ForcedMaterial = nullptr;
    CEntity* m_Entity;
    f32 m_UserValue = 0.0f;
    CGeometryMeshRenderData* m_GeometryRenderData = nullptr;
    u8 m_Culled = 0;
    u8 m_Shown;
    u32 m_SortBits = 0;
    u32 m_SortKey = 0;
    u8 m_Transparent;

private:
    void RenderNormally(u32 fillMode);
    void RenderDebugPass(const CDisplay& display, u32 mode);
    void RenderWithDebugMaterial(const CDisplay& display, u32 index, u32 studiedTexture);
    void RenderWireframeOverlay(const CDisplay& display);
    // A material of the entity's own applies lights.
    bool DrawsLitMaterial() const;
};

// ---- lights ------------------------------------------------------------------------

class CLightRenderData : public CRenderData
{
public:
    explicit CLightRenderData(CLight* light);
    // Gives the projector texture back (render thread).
    ~CLightRenderData() override;
    virtual void OnDelete(u32 a, u32 b)
    {
        (void)a;
        (void)b;
    }
    virtual void SetProperties(const SLightProperties& properties) { m_Properties = properties; }
    // "" without a light.
    virtual const char* GetName() const;
    virtual u32 GetNameHash() const;
    virtual void Update(s32 dtMs) { (void)dtMs; }
    virtual void Tick() {}
    // The world matrix's z axis, normalised: from a lit point towards the
    // light for spot and directional lights.
    virtual CKVector3 GetDirection() const;

    CLight* GetLight() const { return m_Light; }
    // The named part of the light (the light layer sets it).
    void SetNamed(const CNamed* named) { m_Named = named; }
    TTextureHandle& GetProjectorTexture() { return m_ProjectorTexture; }
    const TTextureHandle& GetProjectorTexture() const { return m_ProjectorTexture; }
    CKVector3 GetPosition() const { return m_WorldMatrix.GetTranslation(); }

    SLightProperties m_Properties;
    f32 m_UserValue = 0.0f;
    CKMatrix4x3 m_WorldMatrix;
    CAabb m_Bound;
    CAabb m_LightBoxBound;
    u8 m_HasLightBox = 0;
    // The light's dominant flag as of its last preparation.
    u8 m_Dominant = 0;
    CKVector3 m_Direction = CKVector3(0.0f, 0.0f, 1.0f);
    // The light's shadow context (null until one exists).
    CShadowContext* m_ShadowContext = nullptr;

protected:
    CLight* m_Light;
    const CNamed* m_Named = nullptr;
    TTextureHandle m_ProjectorTexture;
};

// ---- Pyro particles -----------------------------------------------------------------

// The 48-byte vertex of a Pyro quad corner.
struct SPyroVertex
{
    f32 m_Centre[3];
    f32 m_Angle;
    f32 m_Direction[3];
    u32 m_Colour;
    f32 m_Uv[2];
    f32 m_Corner[2];
};
static_assert(sizeof(SPyroVertex) == 48, "48-byte Pyro vertex");

class CEntityParticlePyroRenderData;

// The particle layer's render side of a Pyro entity: its draw records and
// the draw of them, handed to the render data once by the entity that made
// it (before the render data is in the scene) and deleted with it.
class IPyroDrawList
{
public:
    virtual ~IPyroDrawList() = default;
    virtual void Render(CEntityParticlePyroRenderData& data) = 0;
};

class CEntityParticlePyroRenderData : public CEntityRenderData
{
public:
    explicit CEntityParticlePyroRenderData(CEntity* entity) : CEntityRenderData(entity) {}
    // The draw list draws; without one the render data draws nothing.
    void Render() override
    {
        if (m_DrawList != nullptr)
        {
            m_DrawList->Render(*this);
        }
    }
    // Drawable once a draw list is given (the quads come from its records,
    // not from a geometry).
    bool HasDrawable() const override { return m_DrawList != nullptr || CEntityRenderData::HasDrawable(); }
    // Takes the list over.
    void SetDrawList(IPyroDrawList* list) { m_DrawList.reset(list); }
    IPyroDrawList* GetDrawList() const { return m_DrawList.get(); }
    // quadCount quads of four vertices through the shared quad index list.
    virtual void DrawParticles(const SPyroVertex* vertices, u32 quadCount)
    {
        (void)vertices;
        (void)quadCount;
    }
    // Given by the creator: the simulation runs in world space, and the
    // shared index list of quadCapacity quads (six 16-bit indices each).
    void SetWorldSpace(bool on) { m_WorldSpace = on ? 1 : 0; }
    bool IsWorldSpace() const { return m_WorldSpace != 0; }
    void SetQuadIndices(const u16* indices, u32 quadCapacity)
    {
        m_QuadIndices = indices;
        m_QuadCapacity = indices != nullptr ? quadCapacity : 0;
    }

protected:
    CKArray<SPyroVertex> m_EmitterVertices;
    void* m_Emitter = nullptr;
    u8 m_WorldSpace = 0;
    const u16* m_QuadIndices = nullptr;
    u32 m_QuadCapacity = 0;
    std::unique_ptr<IPyroDrawList> m_DrawList;
};

// ---- lens flares --------------------------------------------------------------------

// One sprite of a flare chain: where it sits on the line from the light
// through the screen centre (0 on the light, 1 opposite), its tint and
// texture, and how it turns and scales.
struct SLensFlareElement
{
    f32 m_Position = 0.0f;
    u32 m_Colour = 0xFFFFFFFFu;
    TTextureHandle m_Texture;
    u8 m_Oriented = 0;
    f32 m_Angle = 0.0f; // radians
    f32 m_Size = 0.1f;
    f32 m_ScaleIn = 1.0f;
    f32 m_ScaleOut = 1.0f;
    f32 m_ScaleX = 1.0f;
    f32 m_ScaleY = 1.0f;
    f32 m_CameraStartDistance = 1.0f;
    f32 m_CameraStartScale = 1.0f;
    f32 m_CameraEndDistance = 1.0f;
    f32 m_CameraEndScale = 1.0f;
};

// What a flare type gives each flare placed from it.
struct SLensFlareValues
{
    bool m_Local = false;
    f32 m_FadeStart = 0.0f;
    f32 m_FadeEnd = 0.0f;
    bool m_Filtered = false;
    f32 m_FadeSpeed = 200.0f;
};

// What the flare pass gives Begin: the filter texture and its coefficients.
struct SLensFlareState
{
    CTextureHandle* m_FilterTexture = nullptr;
    f32 m_Coeffs[2] = {0, 0};
};

// One placed flare on the render side: made (with its copies of the type's
// elements, its box and its node) on the thread that places it, owned by the
// flare renderer from then on. Ids come from one process-wide counter that
// starts at 1; 0 names no flare.
class CLensFlareRenderData : public CRenderData
{
public:
    static constexpr u32 MAX_ELEMENTS = 16;

    explicit CLensFlareRenderData(const SLensFlareValues& values);
    virtual void Begin(const SLensFlareState& state) { (void)state; }
    virtual void End() {}
    virtual void Draw(const CSprite2D& sprite, CTextureHandle* texture)
    {
        (void)sprite;
        (void)texture;
    }
    const SLensFlareValues& GetValues() const { return m_Values; }
    bool UsesFiltering() const { return m_Values.m_Filtered; }
    bool IsLocal() const { return m_Values.m_Local; }
    u32 GetId() const { return m_Id; }

    // False (nothing stored) once MAX_ELEMENTS are held.
    bool AddElement(const SLensFlareElement& element);
    u32 GetElementCount() const { return m_ElementCount; }
    const SLensFlareElement& GetElement(u32 index) const { return m_Elements[index]; }

    // The box whose centre the flare follows (an offset from the camera when
    // the flare is not local).
    CAabb m_Box;
    // The placed node when it is a renderable (only compared, never read),
    // and its render data, whose box the flare follows on the render side.
    const void* m_Node = nullptr;
    CEntityRenderData* m_NodeRenderData = nullptr;
    f32 m_CurrentFade = 0.0f;
    f32 m_TargetFade = 0.0f;
    // The occlusion factor multiplied into the target fade.
    f32 m_Visibility = 0.0f;
    u32 m_Colour = 0xFFFFFFFFu;

protected:
    SLensFlareValues m_Values;
    u32 m_Id;
    u32 m_ElementCount = 0;
    SLensFlareElement m_Elements[MAX_ELEMENTS];
};

} // namespace Kavu

namespace KavuHD
{

// The draw context effect passes get (camera, lights); the renderer sets
// it before drawing, null restores the empty one.
void SetEffectDrawContext(const Kavu::SEffectDrawContext* context);
const Kavu::SEffectDrawContext& GetEffectDrawContext();

class CMaterialRenderData : public Kavu::CMaterialRenderData
{
public:
    // A pass that keeps asking for another draw is cut after this many.
    static constexpr u32 MAX_PASS_REPEATS = 64;

    explicit CMaterialRenderData(Kavu::IMaterial* material);

    bool BeginPass(u32 pass, u32 flags, u32* state) override;
    bool CanDraw() const override { return m_CanDraw; }
    bool IsPassEnabled(u32 pass) const override;
    u32 GetPassCount() const override;
    bool IsPassLit(u32 pass) const override;
    void SetOverrideEffect(u32 effectId) { m_OverrideEffect = effectId; }
    u32 GetEffectId() const { return m_Effect; }

private:
    Kavu::CEffect* GetEffect() const;

    u32 m_Effect;
    u32 m_OverrideEffect = 0;
    bool m_CanDraw = false;
};

class CLensFlareRenderData : public Kavu::CLensFlareRenderData
{
public:
    explicit CLensFlareRenderData(const Kavu::SLensFlareValues& values);
    void Begin(const Kavu::SLensFlareState& state) override;
    void End() override;
    void Draw(const Kavu::CSprite2D& sprite, Kavu::CTextureHandle* texture) override;
    u32 GetEffectId() const { return m_Effect; }

private:
    u32 m_Effect;
};

} // namespace KavuHD
