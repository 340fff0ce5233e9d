/*
 * Turns materials, entities, lights and flares into the state that draws read. A material derives
 * its blend and cull modes from its settings, caches them, and sends them to the interface only
 * when they differ from what is set. New values or a forced blend mode drop that cache. Entities
 * pass their matrices and flags to their geometry's draw, swap in a forced material for single
 * passes, and pack depth and sort bits into one key. The geometry draws here are empty and are
 * meant to be overridden.
 */
#include "kavu/renderdata/kavu_render_data.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace Kavu
{

namespace
{
constexpr u32 HASH_DIFFUSE_TEXTURE = KCRC32::Hash("DiffuseTexture");
constexpr u32 HASH_USE_DIFFUSE_TEXTURE = KCRC32::Hash("UseDiffuseTexture");
constexpr u32 HASH_ADDITIVE = KCRC32::Hash("Additive");
constexpr u32 HASH_TWO_SIDED = KCRC32::Hash("TwoSided");

// A bool parameter of the settings: absent reads as false.
bool BoolOf(const CMaterialSettings& settings, u32 hash, bool* present = nullptr)
{
    // A parameter of another type counts as absent. The optional flag lets a caller tell a missing
    // switch from one that is set to false.
    const CParameter* p = settings.FindByHash(hash);
    const bool has = p != nullptr && p->m_Type == PARAM_BOOL;
    if (present != nullptr)
    {
        *present = has;
    }
    return has && *settings.GetValue(*p) != 0;
}
} // namespace

// ---- materials -------------------------------------------------------------------

CMaterialRenderData::CMaterialRenderData(IMaterial* material)
    : m_Material(material), m_StatesComputed(0), m_BlendMode(BLEND_OPAQUE), m_CullMode(0xFFFFFFFFu),
      m_ForcedBlendMode(-1)
{
    // The binding takes its own copy of the values, so later uploads replace that copy and not the
    // material's settings.
    if (material != nullptr)
    {
        m_Binding = std::make_unique<CMaterialSettingsBinding>(&material->GetSettings());
        m_Binding->CopyValues();
    }
}

CMaterialRenderData::~CMaterialRenderData() = default;

bool CMaterialRenderData::BeginPass(u32 pass, u32 flags, u32* state)
{
    (void)pass;
    (void)flags;
    (void)state;
    return false;
}

u32 CMaterialRenderData::GetPassCount() const
{
    return m_Material != nullptr ? m_Material->GetPassCount() : 0;
}

void CMaterialRenderData::SetForcedBlendMode(s32 mode)
{
    m_ForcedBlendMode = mode;
    // Clearing the flag makes the next ApplyStates derive the modes again; without it the cached
    // blend mode would stay in use.
    m_StatesComputed = 0;
}

void CMaterialRenderData::SetConstantData(u32 size, void* data)
{
    if (data == nullptr)
    {
        return;
    }
    if (m_Binding)
    {
        // The dirty mark follows the copy, so whoever acts on it finds the new values.
        m_Binding->ReceiveValues(static_cast<const u8*>(data), size);
        m_Binding->SetDirty(true);
    }
    m_StatesComputed = 0;
    // The block is freed even when there is no binding to receive it. The caller must drop its
    // pointer, as the upload command does after the call.
    KMemory::Free(data);
}

CMaterialRenderCommandUpload::~CMaterialRenderCommandUpload()
{
    // Still holds the block only if the command was destroyed without running, because Execute
    // clears the pointer once the block has been handed over.
    KMemory::Free(m_Block);
}

bool CMaterialRenderData::IsAdditive() const
{
    return m_Material != nullptr && BoolOf(m_Material->GetSettings(), HASH_ADDITIVE);
}

void CMaterialRenderData::ComputeStates()
{
    if (m_Material == nullptr)
    {
        // The constructor's cull mode, 0xFFFFFFFF, stays. It shares a bit with any non-zero
        // culling mode, so ApplyStates then leaves culling alone.
        m_StatesComputed = 1;
        return;
    }
    CMaterialSettings& settings = m_Material->GetSettings();
    // Starts true so that a material which uses no diffuse texture has its states settled by the
    // first computation.
    bool realTexture = true;
    bool punchThrough = false;
    bool punchThroughDxt1 = false;
    const CParameter* texture = settings.FindByHash(HASH_DIFFUSE_TEXTURE);
    bool hasUse = false;
    const bool use = BoolOf(settings, HASH_USE_DIFFUSE_TEXTURE, &hasUse);
    CTextureManager* manager = CTextureManager::GetInstance();
    // The texture counts only if it is a texture parameter, its switch exists and is on, and a
    // manager can resolve it. Otherwise the settings alone decide the blend mode.
    if (texture != nullptr && texture->m_Type == PARAM_TEXTURE && hasUse && use && manager != nullptr)
    {
        u32 key;
        // The value is raw bytes holding the texture's key; copying them out avoids any assumption
        // about alignment.
        std::memcpy(&key, settings.GetValue(*texture), 4);
        TTextureHandle handle;
        manager->FindHandle(key, &handle);
        const CTexture* shown = handle.GetTexture();
        if (shown == nullptr || shown == manager->GetDefaultTexture())
        {
            realTexture = false;
        }
        else
        {
            punchThroughDxt1 = shown->GetAlphaMode() == 3;
            punchThrough = shown->GetAlphaMode() == 2;
        }
    }
    const bool additive = BoolOf(settings, HASH_ADDITIVE);
    m_CullMode = BoolOf(settings, HASH_TWO_SIDED) ? CULL_NONE : CULL_BACK;
    // The order is the precedence: a forced mode beats additive, additive beats the texture's
    // punch-through, and the material's alpha flag counts last.
    if (m_ForcedBlendMode != -1)
    {
        m_BlendMode = u32(m_ForcedBlendMode);
    }
    else if (additive)
    {
        m_BlendMode = BLEND_ADDITIVE;
    }
    else if (punchThroughDxt1)
    {
        m_BlendMode = BLEND_PUNCH_THROUGH_DXT1;
    }
    else if (punchThrough)
    {
        m_BlendMode = BLEND_PUNCH_THROUGH;
    }
    else
    {
        m_BlendMode = m_Material->IsAlpha() ? BLEND_ALPHA : BLEND_OPAQUE;
    }
    // While the texture is missing or still the default one, the flag stays 0. The modes found are
    // used for now, and each ApplyStates computes them again until the real texture shows its
    // alpha mode.
    m_StatesComputed = realTexture ? 1 : 0;
}

void CMaterialRenderData::ApplyStates()
{
    if (m_StatesComputed == 0)
    {
        ComputeStates();
    }
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr)
    {
        return;
    }
    // Modes are single bits, so a zero result means the current mode is a different one. Alpha, 4,
    // against opaque, 1, gives 0 and is sent; 4 against 4 is skipped.
    if ((m_BlendMode & u32(ri->m_BlendingMode)) == 0)
    {
        ri->m_BlendingMode = s32(m_BlendMode);
        ri->SetBlendingMode(s32(m_BlendMode));
    }
    if ((m_CullMode & u32(ri->m_CullingMode)) == 0)
    {
        ri->m_CullingMode = s32(m_CullMode);
        ri->SetCullingMode(s32(m_CullMode));
    }
}

// ---- geometry ---------------------------------------------------------------------

void CGeometryMeshRenderData::Render(const CKMatrix4x3&, const CKMatrix4x3&, u32, const SGeometryBuffers&) {}

void CGeometryMeshRenderData::RenderSimple(const CKMatrix4x3&, const CKMatrix4x3&, u32, const SGeometryBuffers&) {}

void CGeometryMeshRenderData::UpdateDeformation()
{
    if (m_Geometry == nullptr || !m_Geometry->HasDeformation() || m_Main.m_Vertices == nullptr)
    {
        return;
    }
    // Once a render thread id is recorded, only that thread may go on. With id 0 there is none,
    // and the calling thread does the work itself.
    if (GetRenderThreadId() != 0 && !IsInRenderThread())
    {
        return;
    }
    m_Main.m_Vertices->ApplyDeformation();
}

void CGeometryMeshRenderData::SetBuffers(const SGeometryBuffers& main, const SGeometryBuffers& secondary)
{
    m_Main = main;
    m_Secondary = secondary;
}

// ---- entities ---------------------------------------------------------------------

CEntityRenderData::CEntityRenderData(CEntity* entity) : m_Entity(entity), m_Shown(0), m_Transparent(0)
{
    // Filling signed bytes with 0xFF makes every bucket -1.
    std::memset(m_Buckets, 0xFF, sizeof m_Buckets);
    m_WorldBox.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    if (entity == nullptr)
    {
        return;
    }
    m_Shown = entity->IsShown() ? 1 : 0;
    CGeometryMesh* geometry = entity->GetGeometry();
    // Only the first sequence's material decides transparency, and it is read once, here; later
    // changes of that material do not reach m_Transparent by themselves.
    IMaterial* first = geometry != nullptr ? FindMaterial(geometry->GetSequenceMaterial(0)) : nullptr;
    m_Transparent = first != nullptr && first->IsAlpha() ? 1 : 0;
}

void CEntityRenderData::RenderSimple(u32 flags)
{
    if (m_GeometryRenderData == nullptr)
    {
        return;
    }
    const SGeometryBuffers& secondary = m_GeometryRenderData->GetSecondaryBuffers();
    // Both are needed: secondary vertices and the switch that lets them be drawn. Otherwise the
    // main buffers serve.
    const bool useSecondary = secondary.m_Vertices != nullptr && GetRenderSwitches().DrawsSecondaryBuffers();
    m_GeometryRenderData->RenderSimple(m_ObjectMatrix, m_InverseObjectMatrix, flags,
                                       useSecondary ? secondary : m_GeometryRenderData->GetBuffers());
}

void CEntityRenderData::RenderWithMaterial(CMaterialRenderData* material, bool wholeGeometry)
{
    if (m_GeometryRenderData == nullptr)
    {
        return;
    }
    // Saved so that the entity's own forced material, or null for none, returns after the draw.
    // Both changes go through ForceMaterial, which keeps the entity and its geometry in agreement.
    CMaterialRenderData* own = m_ForcedMaterial;
    ForceMaterial(material);
    if (wholeGeometry)
    {
        m_GeometryRenderData->Render(m_ObjectMatrix, m_InverseObjectMatrix, m_RenderFlags | DRAW_WITH_MATERIAL,
                                     m_GeometryRenderData->GetBuffers());
    }
    else
    {
        RenderSimple(DRAW_WITH_MATERIAL);
    }
    ForceMaterial(own);
}

bool CEntityRenderData::HasAdditiveMaterial() const
{
    const CSequenceBufferRenderData* sequences =
        m_GeometryRenderData != nullptr ? m_GeometryRenderData->GetSequenceBuffer() : nullptr;
    // A forced material replaces those of all sequences, so it answers alone. Otherwise one
    // additive sequence is enough.
    if (m_ForcedMaterial != nullptr)
    {
        return m_ForcedMaterial->IsAdditive();
    }
    if (sequences == nullptr)
    {
        return false;
    }
    for (const SRenderSequence& s : sequences->GetSequences())
    {
        if (s.m_Material != nullptr && s.m_Material->IsAdditive())
            return true;
    }
    return false;
}

u32 CEntityRenderData::ComputeSortKey(f32 depth, u32 sortBits, bool transparent)
{
    // Clamped before the conversion: NaN and huge depths are not integers.
    f64 scaled = (f64(depth) + 320.0) / 1000.0 * 262143.0;
    if (!(scaled == scaled))
    {
        scaled = 0.0;
    }
    scaled = scaled < -4.0e15 ? -4.0e15 : (scaled > 4.0e15 ? 4.0e15 : scaled);
    // Depths from -320 to 680 span the 18-bit range 0 to 262143; depth 0 gives 83885.
    const s64 t = s64(scaled);
    if (transparent)
    {
        // Depth sits above the ten sort bits, so it orders first and the key grows with it. Depth
        // 0 with no sort bits gives 83884 shifted left by 9, or 42948608.
        return (u32(t & 0x7FFFE) << 9) | (sortBits & 0x3FF);
    }
    // The sort bits sit above the depth here, so they group draws first. Inverting t makes the key
    // fall as depth grows: depth 0 gives 178258 in the low 18 bits. The 0x1000 lands on bit 29,
    // which puts every opaque key above every transparent one.
    return (((sortBits & 0x7FE) | 0x1000) << 17) | (u32(~t) & 0x3FFFF);
}

void CEntityRenderData::UpdateSortKey()
{
    // The key is a snapshot, so this must run again after the matrix, the sort bits or the
    // transparency change.
    m_SortKey = ComputeSortKey(m_ObjectMatrix.m[10], m_SortBits, m_Transparent != 0);
}

void CEntityRenderData::UpdateCulling(CCamera* camera)
{
    // Without a camera the last verdict stands.
    if (camera != nullptr)
    {
        m_Culled = camera->GetFrustum().IsAabbVisible(m_WorldBox) ? 0 : 1;
    }
}

void CEntityRenderData::ForceMaterial(CMaterialRenderData* material)
{
    m_ForcedMaterial = material;
    if (m_GeometryRenderData != nullptr)
    {
        // The geometry keeps its own copy for its draws, and only a geometry attached by now
        // receives it.
        m_GeometryRenderData->SetForcedMaterial(material);
    }
}

// ---- lights ------------------------------------------------------------------------

CLightRenderData::CLightRenderData(CLight* light) : m_Light(light)
{
    m_Bound.m_Centre = CKVector3();
    m_Bound.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    m_LightBoxBound = m_Bound;
}

CLightRenderData::~CLightRenderData()
{
    m_ProjectorTexture.Release();
}

const char* CLightRenderData::GetName() const
{
    return m_Named != nullptr ? m_Named->GetName() : "";
}

u32 CLightRenderData::GetNameHash() const
{
    // Ignores case, so names that differ only in case share a hash.
    return KCRC32StringNoCase(GetName());
}

CKVector3 CLightRenderData::GetDirection() const
{
    const CKVector3 z(m_WorldMatrix(2, 0), m_WorldMatrix(2, 1), m_WorldMatrix(2, 2));
    const f32 length = z.Length();
    // A matrix with a zero z axis cannot be normalised, so it yields +z instead of dividing by
    // zero.
    return length > 0.0f ? z * (1.0f / length) : CKVector3(0.0f, 0.0f, 1.0f);
}

// ---- lens flares --------------------------------------------------------------------

namespace
{
// Placements happen on the game and the loading thread.
std::atomic<u32> g_NextLensFlareId{1};
} // namespace

CLensFlareRenderData::CLensFlareRenderData(const SLensFlareValues& values)
    : m_Values(values), m_Id(g_NextLensFlareId.fetch_add(1, std::memory_order_relaxed))
{
    // The counter wraps after 2^32 ids and can then hand out 0, so a second draw replaces it.
    // Relaxed order is enough because ids need only differ; no other data is published through
    // them.
    if (m_Id == 0)
    {
        m_Id = g_NextLensFlareId.fetch_add(1, std::memory_order_relaxed); // 0 names none
    }
}

bool CLensFlareRenderData::AddElement(const SLensFlareElement& element)
{
    // Tested before the store, so the last slot written is 15.
    if (m_ElementCount >= MAX_ELEMENTS)
    {
        return false;
    }
    m_Elements[m_ElementCount++] = element;
    return true;
}

} // namespace Kavu
