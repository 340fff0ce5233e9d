/*
 * Gives scene nodes a render flag word, a cached bounding box and a drawable geometry named by a
 * manager key. PrepareRender readies the geometry, creates the render data and computes the flags;
 * Render and ForceMaterial then submit commands that work on that render data. Changes reach the
 * scene through one global hook, either by putting the entity on a dirty list or by asking for a
 * redispatch when its flags change. Materials are reached through the geometry's sequences, so
 * entities that share a geometry share material changes too. Copying either shares the geometry
 * key or clones the mesh.
 */
#include "kavu/entity/kavu_entity.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"

#include <atomic>
#include <cstring>

namespace Kavu
{

namespace
{
constexpr u32 HASH_EMISSIVE = KCRC32::Hash("Emissive");
constexpr u32 HASH_OPACITY = KCRC32::Hash("Opacity");

// Exchanged and loaded with acquire/release ordering, so a thread that sees a new hook also sees
// everything written before it was installed.
std::atomic<IEntitySceneHook*> g_Hook{nullptr};

u32 Bit(bool on, u32 flag)
{
    return on ? flag : 0u;
}

// Keeps a plain pointer to the render data, which therefore has to stay alive until the command
// has run.
class CEntityRenderCommandRender final : public CRenderCommand
{
public:
    explicit CEntityRenderCommandRender(CEntityRenderData* data) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Data(data)
    {
    }
    void Execute() override { m_Data->Render(); }
    const char* GetName() const override { return "CEntityRenderCommandRender"; }

private:
    CEntityRenderData* m_Data;
};

class CEntityRenderCommandForceMaterial final : public CRenderCommand
{
public:
    CEntityRenderCommandForceMaterial(CEntityRenderData* data, CMaterialRenderData* material)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Data(data), m_Material(material)
    {
    }
    void Execute() override { m_Data->ForceMaterial(m_Material); }
    const char* GetName() const override { return "CEntityRenderCommandForceMaterial"; }

private:
    CEntityRenderData* m_Data;
    CMaterialRenderData* m_Material;
};

// Null without a geometry. The material methods below use a sequence's position in this buffer as
// the material index.
CSequenceBuffer* SequencesOf(const CEntity* entity)
{
    CGeometryMesh* geometry = entity->GetGeometry();
    return geometry != nullptr ? geometry->GetSequenceBuffer() : nullptr;
}
} // namespace

IEntitySceneHook* SetEntitySceneHook(IEntitySceneHook* hook)
{
    return g_Hook.exchange(hook, std::memory_order_acq_rel);
}

IEntitySceneHook* GetEntitySceneHook()
{
    return g_Hook.load(std::memory_order_acquire);
}

// ---- renderable ------------------------------------------------------------------

CRenderable::CRenderable()
    : m_DrawOrder(0), m_ForcedFlags(0), m_ComputedFlags(1), m_SavedFlags(1), m_Visible(1), m_EffectiveFlags(1),
      m_GeometryUpdate(1)
{
    m_LocalBox.m_Centre = CKVector3();
    m_LocalBox.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
}

// A plain, case-sensitive substring search: looking for "NoFastZ" also succeeds inside a longer
// word that contains it.
bool CRenderable::HasKeyword(const char* keyword) const
{
    const char* properties = GetPropertyString();
    return properties != nullptr && std::strstr(properties, keyword) != nullptr;
}

void CRenderable::SetVisible(bool visible, bool recursive)
{
    CNode::SetVisible(visible, recursive);
    m_Visible = visible ? 1 : 0;
}

// Rebuilds the word from the virtual queries and overwrites both the computed and the effective
// flags. It does not redispatch; a caller that needs that must do it afterwards, as SetOpacity
// does.
u32 CRenderable::ComputeRenderFlags()
{
    u32 word = RENDER_FLAG_DRAWABLE;
    word |= Bit(IsAlpha(), RENDER_FLAG_ALPHA);
    word |= Bit(HasGlow(), RENDER_FLAG_GLOW);
    word |= Bit(IsDof(), RENDER_FLAG_DOF);
    word |= Bit(IsNoZTest(), RENDER_FLAG_NO_Z_TEST);
    word |= Bit(IsNoShadows(), RENDER_FLAG_NO_SHADOWS);
    word |= Bit(IsReceiveShadows(), RENDER_FLAG_RECEIVE_SHADOWS);
    word |= Bit(IsCastShadows(), RENDER_FLAG_CAST_SHADOWS);
    word |= Bit(IsNoReflectible(), RENDER_FLAG_NO_REFLECTION);
    word |= Bit(UsesLighting(), RENDER_FLAG_LIGHTING);
    word |= Bit(UsesAmbientSH(), RENDER_FLAG_AMBIENT_SH);
    word |= Bit(UsesAlphaSwitch(), RENDER_FLAG_ALPHA_SWITCH);
    // Inverted: an entity without geometry answers false to AllowFastZ and so gets the NO_FAST_Z
    // flag.
    word |= Bit(!AllowFastZ(), RENDER_FLAG_NO_FAST_Z);
    word |= Bit(IsNoRender(), RENDER_FLAG_HIDDEN);
    // The forced flags become part of the computed word as well, which is why ClearRenderFlag has
    // to remove a flag from both.
    word |= m_ForcedFlags;
    m_ComputedFlags = word;
    m_EffectiveFlags = word;
    return word;
}

// Compares the effective word with the one the caller passes and does nothing when they match. The
// class tag check is what makes the static_cast to CEntity valid.
void CRenderable::RedispatchIfChanged(u32 comparedWith)
{
    if (m_EffectiveFlags == comparedWith || !IsKindOf(CLASS_TAG_ENTITY))
    {
        return;
    }
    static_cast<CEntity*>(this)->RedispatchIfRegistered();
}

void CRenderable::SetRenderFlag(u32 flag)
{
    // Forcing "hidden" again would save the hidden word itself.
    const bool alreadyHidden = flag == RENDER_FLAG_HIDDEN && (m_ForcedFlags & RENDER_FLAG_HIDDEN) != 0;
    // The forced flag is remembered, so it survives the next ComputeRenderFlags.
    m_ForcedFlags |= flag;
    if (flag == RENDER_FLAG_HIDDEN)
    {
        if (!alreadyHidden)
        {
            // Hiding replaces the whole effective word instead of adding a bit, so the former word
            // is saved here for ClearRenderFlag to put back.
            m_SavedFlags = m_EffectiveFlags;
        }
        m_EffectiveFlags = RENDER_FLAGS_HIDDEN_WORD;
    }
    else
    {
        m_EffectiveFlags = m_ForcedFlags | m_ComputedFlags;
    }
    // With a computed word of 0x1 and a flag of value 0x4 the effective word becomes 0x5, which
    // differs and redispatches. A flag that was already computed leaves the words equal and costs
    // nothing.
    RedispatchIfChanged(m_ComputedFlags);
}

void CRenderable::ClearRenderFlag(u32 flag)
{
    // Taken before the flag is removed; comparing with the new computed word would miss the change
    // just made.
    const u32 oldComputed = m_ComputedFlags;
    m_ForcedFlags &= ~flag;
    // Holds until the next ComputeRenderFlags, which sets the flag again if its query still
    // answers yes.
    m_ComputedFlags &= ~flag;
    // Clearing "hidden" brings back the word saved by SetRenderFlag; other flags are simply taken
    // out of the combined word.
    m_EffectiveFlags = flag == RENDER_FLAG_HIDDEN ? m_SavedFlags : (m_ComputedFlags | m_ForcedFlags);
    RedispatchIfChanged(oldComputed);
}

// ---- entity ----------------------------------------------------------------------

CEntity::CEntity() : m_DirtyMask(0), m_Geometry(0), m_RenderData(nullptr), m_LightChannels(0xFFFFFFFFu)
{
    SetNotifySceneOnMove(true);
}

// The entity owns its render data. Queued commands may still point to it, so entities should go
// through Destroy while a render interface exists.
CEntity::~CEntity()
{
    delete m_RenderData;
    m_RenderData = nullptr;
}

// True just when there is render data, a hook is installed and the hook reports the render side as
// running.
bool CEntity::CanRedispatch() const
{
    IEntitySceneHook* hook = GetEntitySceneHook();
    return m_RenderData != nullptr && hook != nullptr && hook->IsRenderSideRunning();
}

void CEntity::RedispatchIfRegistered()
{
    if (CanRedispatch())
    {
        GetEntitySceneHook()->Redispatch(this);
    }
}

// The entity is appended when its mask leaves 0, so several changes in a row put it on the list
// once. Whoever handles the list has to reset the mask before the entity can be appended again.
void CEntity::AddDirtyFlags(u32 flags)
{
    if (m_DirtyMask == 0)
    {
        if (IEntitySceneHook* hook = GetEntitySceneHook())
            hook->AppendDirtyEntity(this);
    }
    m_DirtyMask |= flags;
}

void CEntity::SetVisible(bool visible, bool recursive)
{
    // Compared before the base class stores the new state; afterwards the two would match and the
    // change would go unnoticed.
    if (IsShown() != visible)
    {
        AddDirtyFlags(DIRTY_VISIBILITY);
    }
    CRenderable::SetVisible(visible, recursive);
}

void CEntity::SetUserValue(f32 value)
{
    if (value != GetUserValue())
    {
        CNode::SetUserValue(value);
        AddDirtyFlags(DIRTY_ALL);
    }
}

void CEntity::SetLightChannels(u32 mask)
{
    if (mask != m_LightChannels)
    {
        m_LightChannels = mask;
        AddDirtyFlags(DIRTY_ALL);
    }
}

// Marks the entity dirty just when a new bit appears: adding 0b0100 to 0b0101 changes nothing.
void CEntity::AddLightChannels(u32 mask)
{
    if ((m_LightChannels | mask) != m_LightChannels)
    {
        m_LightChannels |= mask;
        AddDirtyFlags(DIRTY_ALL);
    }
}

// Does nothing when none of the bits are set. Removing 0b0110 from 0b0101 leaves 0b0001, and bits
// that were not set are ignored.
void CEntity::RemoveLightChannels(u32 mask)
{
    if ((m_LightChannels & mask) != 0)
    {
        m_LightChannels &= ~mask;
        AddDirtyFlags(DIRTY_ALL);
    }
}

// Stores the key and marks the box stale. The render data gets the new geometry's data in
// PrepareRender, not here.
void CEntity::SetGeometry(u32 id)
{
    m_Geometry = id;
    m_WorldChanged = 1;
}

// Looks the mesh up by key on each call; key 0 means none. Callers must expect null, as the
// manager may also be absent.
CGeometryMesh* CEntity::GetGeometry() const
{
    CGeometryManager* manager = CGeometryManager::Instance();
    return m_Geometry != 0 && manager != nullptr ? manager->Get(m_Geometry) : nullptr;
}

const CAabb& CEntity::ComputeAabb()
{
    // Bringing the matrix up to date marks the box dirty: first.
    const CKMatrix4x3& object = GetObjectMatrix();
    CAabb local;
    // Stands in when there is no geometry: the unit box is transformed like any other bounds.
    local.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    if (m_WorldChanged != 0)
    {
        if (CGeometryMesh* geometry = GetGeometry())
        {
            local = geometry->GetBounds();
            // Cleared just when a geometry was found. Without one the flag stays set and GetAabb
            // computes again on the next call.
            m_WorldChanged = 0;
        }
    }
    else if (CGeometryMesh* geometry = GetGeometry())
    {
        local = geometry->GetBounds();
    }
    // The stored box is already transformed by the object matrix: the centre as a point, the half
    // size through RotateHalfSize, which does not need the translation.
    m_LocalBox.m_Centre = local.m_Centre.TransformByMatrix(object);
    m_LocalBox.m_HalfSize = CAabb::RotateHalfSize(local.m_HalfSize, object);
    return m_LocalBox;
}

// Returns a reference to the cached box, whose contents change with the next ComputeAabb or
// SetAabb.
const CAabb& CEntity::GetAabb()
{
    if (m_WorldChanged != 0)
    {
        ComputeAabb();
    }
    return m_LocalBox;
}

// The given box stays in force until something marks it stale again, such as SetGeometry or an
// Update with skinned geometry.
void CEntity::SetAabb(const CAabb& box)
{
    m_LocalBox = box;
    m_WorldChanged = 0;
}

void CEntity::Update(f32 dt)
{
    (void)dt;
    CGeometryMesh* geometry = GetGeometry();
    // A skinned mesh can change shape without the node moving, so its box is marked stale on every
    // update.
    if (geometry != nullptr && geometry->GetClassTag() == CLASS_TAG_GEOMETRY_SKIN)
    {
        m_WorldChanged = 1;
    }
}

// Slots that come from the geometry answer false without one.
bool CEntity::IsAlpha()
{
    CGeometryMesh* geometry = GetGeometry();
    return geometry != nullptr && geometry->HasAlpha();
}

bool CEntity::HasGlow()
{
    CGeometryMesh* geometry = GetGeometry();
    return geometry != nullptr && geometry->HasGlow();
}

bool CEntity::UsesLighting()
{
    CGeometryMesh* geometry = GetGeometry();
    return geometry != nullptr && geometry->UsesLighting();
}

bool CEntity::UsesAmbientSH()
{
    CGeometryMesh* geometry = GetGeometry();
    return geometry != nullptr && geometry->UsesAmbientSH();
}

bool CEntity::UsesAlphaSwitch()
{
    CGeometryMesh* geometry = GetGeometry();
    return geometry != nullptr && geometry->HasPunchThrough();
}

bool CEntity::AllowFastZ()
{
    CGeometryMesh* geometry = GetGeometry();
    // The property keyword "NoFastZ" overrules materials that would all allow it.
    return geometry != nullptr && geometry->AllMaterialsAllowFastZ() && !HasKeyword("NoFastZ");
}

// ---- rendering ---------------------------------------------------------------------

void CEntity::CreateEntityRenderData()
{
    // Safe to call repeatedly: existing render data is kept, so pointers held by queued commands
    // stay valid.
    if (m_RenderData != nullptr)
    {
        return;
    }
    CRenderDataFactory* factory = CRenderDataFactory::GetInstance();
    // A factory can supply its own kind of render data; without one the plain CEntityRenderData is
    // used.
    m_RenderData = factory != nullptr ? factory->CreateEntityRenderData(this) : new CEntityRenderData(this);
}

void CEntity::PrepareRender(u32 argument)
{
    CGeometryMesh* geometry = GetGeometry();
    if (geometry == nullptr)
    {
        return;
    }
    (void)argument;
    // Comes before GetRenderData so that the entity picks up the render data of a prepared
    // geometry. Until this method has created m_RenderData, Render and ForceMaterial return
    // without submitting anything.
    geometry->Prepare();
    CreateEntityRenderData();
    if (m_RenderData != nullptr)
    {
        m_RenderData->m_GeometryRenderData = geometry->GetRenderData();
    }
    ComputeRenderFlags();
}

void CEntity::Render()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    SubmitRenderCommand<CEntityRenderCommandRender>(m_RenderData);
}

// With a render interface the deletion is queued, because commands submitted earlier may still
// hold this entity's render data. Do not use the entity after this call in either case.
void CEntity::Destroy()
{
    if (CRenderInterface::GetInstance() != nullptr)
    {
        QueueDeferredDelete(this);
    }
    else
    {
        delete this;
    }
}

// ---- materials -----------------------------------------------------------------------

u32 CEntity::GetMaterialCount()
{
    CSequenceBuffer* sequences = SequencesOf(this);
    return sequences != nullptr ? sequences->GetSize() : 0;
}

// Returns 0 for an index out of range or an entity without geometry.
u32 CEntity::GetMaterial(u32 index)
{
    CSequenceBuffer* sequences = SequencesOf(this);
    return sequences != nullptr && index < sequences->GetSize() ? sequences->GetSequences()[index].m_MaterialKey : 0;
}

// Changes the geometry itself, so every entity with the same geometry key gets the new material.
// Call MakeGeometryUnique first to affect just one.
void CEntity::SetMaterial(u32 materialKey, u32 index)
{
    CGeometryMesh* geometry = GetGeometry();
    if (geometry != nullptr && index < GetMaterialCount())
    {
        geometry->SetMaterial(materialKey, s32(index));
    }
}

// The lookup result is passed on even when it is null. The change is made on the render data when
// the command runs, and the entity keeps no record of it.
void CEntity::ForceMaterial(u32 materialKey)
{
    CMaterialRenderData* material = GetMaterialRenderData(materialKey);
    if (m_RenderData == nullptr)
    {
        return;
    }
    SubmitRenderCommand<CEntityRenderCommandForceMaterial>(m_RenderData, material);
}

void CEntity::SetColor(u32 argb)
{
    // Reorders ARGB to red, green, blue, alpha in 0..1: 0x80FF4000 gives 1.0, about 0.251, 0.0 and
    // about 0.502.
    const f32 colour[4] = {f32((argb >> 16) & 0xFF) / 255.0f, f32((argb >> 8) & 0xFF) / 255.0f,
                           f32(argb & 0xFF) / 255.0f, f32(argb >> 24) / 255.0f};
    for (u32 i = 0; i < GetMaterialCount(); ++i)
    {
        IMaterial* material = FindMaterial(GetMaterial(i));
        if (material == nullptr)
        {
            continue;
        }
        CParameter* emissive = material->GetSettings().FindByHash(HASH_EMISSIVE);
        // A material without the parameter keeps its colour.
        if (emissive == nullptr || emissive->m_Type != PARAM_VECTOR4)
        {
            continue;
        }
        // The 16 bytes match the VECTOR4 type checked above. The value belongs to the material, so
        // other users of that material change colour too.
        material->GetSettings().SetValue(*emissive, colour, sizeof colour);
        material->MarkChanged();
    }
}

void CEntity::SetOpacity(f32 opacity)
{
    for (u32 i = 0; i < GetMaterialCount(); ++i)
    {
        IMaterial* material = FindMaterial(GetMaterial(i));
        CParameter* p = material != nullptr ? material->GetSettings().FindByHash(HASH_OPACITY) : nullptr;
        if (p == nullptr || p->m_Type != PARAM_FLOAT)
        {
            continue;
        }
        material->GetSettings().SetValue(*p, &opacity, sizeof opacity);
        material->MarkChanged();
    }
    // The order matters: the geometry works out its alpha state from the changed materials, the
    // flags read that state, and the redispatch then uses the new flags.
    if (CGeometryMesh* geometry = GetGeometry())
    {
        geometry->RecomputeAlpha();
        ComputeRenderFlags();
        RedispatchIfRegistered();
    }
}

// ---- copy and clone -----------------------------------------------------------------

void CEntity::CopyGeometry(CEntity* source, CResourceBank* bank, u32 mode)
{
    // Mode 0 shares the geometry where possible, while 1 and 2 clone it. A higher mode leaves the
    // present geometry as it is.
    if (mode > 2)
    {
        return;
    }
    CGeometryMesh* geometry = source != nullptr ? source->GetGeometry() : nullptr;
    CGeometryManager* manager = CGeometryManager::Instance();
    if (geometry == nullptr || manager == nullptr)
    {
        m_Geometry = 0;
        m_WorldChanged = 1;
        return;
    }
    // A geometry with deformation is cloned even in mode 0, so two entities do not deform the same
    // mesh.
    if (mode == 0 && !geometry->HasDeformation())
    {
        m_Geometry = source->GetGeometryId();
        m_WorldChanged = 1;
        if (bank != nullptr)
        {
            bank->Add(geometry);
        }
        return;
    }
    CGeometryMesh* clone = CGeometryMesh::Clone(geometry, mode != 0, bank, mode == 2);
    // The entity refers to geometry by key, so the clone's key is looked up by its name and class
    // tag. A failed clone leaves the entity without geometry.
    m_Geometry = clone != nullptr ? manager->GetKey(clone->GetName(), clone->GetClassTag()) : 0;
    m_WorldChanged = 1;
}

// The source must not be null, although CopyGeometry alone would accept that. The source's forced
// flags are not copied.
void CEntity::CopyFrom(CEntity* source, CResourceBank* bank, u32 mode, const char* name)
{
    CNode::CopyFrom(source);
    if (mode == 2)
    {
        // A mode 2 copy starts with the hidden word, which lasts until ComputeRenderFlags builds a
        // new one.
        m_ComputedFlags = RENDER_FLAGS_HIDDEN_WORD;
        m_EffectiveFlags = m_ForcedFlags | RENDER_FLAGS_HIDDEN_WORD;
    }
    SetPropertyString(source->GetPropertyString());
    m_DrawOrder = source->m_DrawOrder;
    SetName(name != nullptr ? name : (source->GetName() != nullptr ? source->GetName() : ""));
    CopyGeometry(source, bank, mode);
    // On an entity with empty settings this also creates the parameters, apart from those the
    // renderer fills.
    m_Settings.CopyFrom(source->m_Settings);
}

CNode* CEntity::Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName)
{
    (void)sourceActor;
    CBase* object = CFactory::CreateObject(GetClassTag());
    auto* clone = dynamic_cast<CEntity*>(object);
    // Covers both a failed creation and an object that is not an entity; deleting a null pointer
    // is harmless.
    if (clone == nullptr)
    {
        delete object;
        return nullptr;
    }
    // The flags argument is used as the copy mode. Without a new name the clone takes this
    // entity's name.
    clone->CopyFrom(this, GetOwnerBank(destActor), flags, newName);
    if (destActor != nullptr)
    {
        destActor->AddNode(clone);
    }
    // Points to the first original, not the nearest one: a clone of a clone gets the same source
    // node as the clone it was made from.
    clone->m_SourceNode = m_SourceNode != nullptr ? m_SourceNode : this;
    return clone;
}

void CEntity::MakeGeometryUnique(CResourceBank* bank, bool recursive)
{
    CGeometryMesh* geometry = GetGeometry();
    CGeometryManager* manager = CGeometryManager::Instance();
    if (geometry != nullptr && manager != nullptr)
    {
        CGeometryMesh* clone = CGeometryMesh::Clone(geometry, true, bank, false);
        // Unlike CopyGeometry, a failed clone keeps the shared key, so the entity does not lose
        // its mesh.
        m_Geometry = clone != nullptr ? manager->GetKey(clone->GetName(), clone->GetClassTag()) : m_Geometry;
    }
    m_WorldChanged = 1;
    // Descends through children that are entities themselves; other children are passed over along
    // with what hangs below them.
    for (u32 i = 0; recursive && i < GetChildCount(); ++i)
    {
        if (GetChild(i)->IsKindOf(CLASS_TAG_ENTITY))
            static_cast<CEntity*>(GetChild(i))->MakeGeometryUnique(bank, true);
    }
}

// ---- record ------------------------------------------------------------------------------

bool CEntity::Save(CKStream* stream)
{
    // Load reads these fields in the same order. Forced flags have no field of their own and are
    // stored just as far as ComputeRenderFlags has merged them into the computed word.
    return CNode::Save(stream) && KStreamWriteU32(stream, m_Geometry) && KStreamWriteU32(stream, m_ComputedFlags) &&
           m_Settings.Save(stream) && KStreamWriteU32(stream, m_LightChannels);
}

bool CEntity::Load(CKStream* stream)
{
    // Held in locals and applied after the whole record has been read, so a short stream leaves
    // the geometry and flags unchanged. The node part and the settings may already have changed by
    // then.
    u32 geometry, flags;
    if (!CNode::Load(stream) || !KStreamReadU32(stream, &geometry) || !KStreamReadU32(stream, &flags) ||
        !m_Settings.Load(stream) || !KStreamReadU32(stream, &m_LightChannels))
    {
        return false;
    }
    m_Geometry = geometry;
    m_WorldChanged = 1;
    m_ComputedFlags = flags;
    m_EffectiveFlags = flags | m_ForcedFlags;
    return true;
}

} // namespace Kavu
