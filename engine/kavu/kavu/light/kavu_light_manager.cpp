/*
 * Tracks the lights, ambient boxes and lighting contexts in use, and files lights and boxes in an
 * octree by their bounds. The light and box lists stand on their own; the octree is optional and
 * can be rebuilt from them. Its elements are owned by two maps, keyed by light and by box, so an
 * element has to leave the tree before it is deleted. Removing a light or a box also takes it out
 * of the registered contexts, which may still point to it. Ambient colour changes from a thread
 * with a render ring are queued and applied later.
 */
#include "kavu/light/kavu_light_manager.h"

#include "kavu/display/kavu_display.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/renderdata/kavu_render_data.h"

#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{

// Decides which bound a light is filed under: its own when this is true, the whole scene's
// otherwise.
bool IsRangedLocalLight(const CLightRenderData& light)
{
    const u32 kind = light.m_Properties.m_Kind;
    return (kind == LIGHT_KIND_POINT || kind == LIGHT_KIND_SPOT) && light.m_Properties.m_Range > LIGHT_EPSILON;
}

CAabb WorldVolume(const CAmbientBox& box, const CKMatrix4x3& world)
{
    CAabb out;
    out.m_Centre = box.m_Volume.m_Centre.TransformByMatrix(world);
    out.m_HalfSize = CAabb::RotateHalfSize(box.m_Volume.m_HalfSize, world);
    return out;
}

} // namespace

// The containers are sized to the limits that the add and register methods enforce. They exist
// before the body runs, so the context is handed a manager whose lists are ready.
CLightManager::CLightManager()
    : m_LightElements(MAX_LIGHTS, MAX_LIGHTS), m_BoxElements(MAX_AMBIENT_BOXES, MAX_AMBIENT_BOXES),
      m_VisibleLights(MAX_LIGHTS, MAX_LIGHTS), m_Contexts(MAX_CONTEXTS, MAX_CONTEXTS),
      m_AmbientBoxes(MAX_AMBIENT_BOXES, MAX_AMBIENT_BOXES)
{
    m_Context = new CLightingContext(this, DEFAULT_CONTEXT_LIGHTS);
}

CLightManager::~CLightManager()
{
    CGeometryManager* geometry = CGeometryManager::Instance();
    // A sphere is only returned when the geometry manager exists, so geometry is not null inside
    // this block.
    if (CGeometryMesh* sphere = GetDebugSphere())
    {
        geometry->Destroy(sphere);
    }
    // Must come before the box records are deleted, as it resets the element pointer in each of
    // them.
    ClearLightOctree();
    delete m_Context;
    m_Context = nullptr;
    // Contexts their users still hold no longer have a manager to leave.
    m_Contexts.Clear();
    for (SAmbientBoxRecord* record : m_AmbientBoxes)
    {
        delete record;
    }
    m_AmbientBoxes.Clear();
}

void CLightManager::Init()
{
    CGeometryManager* geometry = CGeometryManager::Instance();
    CDisplay* display = CDisplay::GetInstance();
    IMaterial* material =
        display != nullptr ? display->GetDebugMaterial(CDisplay::eDebugMaterialAmbientSpheres) : nullptr;
    // Does nothing once the sphere exists. When the geometry manager or the material is not there
    // yet, the key stays 0 and a later call can try again.
    if (m_DebugSphere != 0 || geometry == nullptr || material == nullptr)
    {
        return;
    }
    CGeometryMesh* sphere = geometry->CreateMesh(DEBUG_SPHERE_NAME, CLASS_TAG_GEOMETRY_MESH);
    if (sphere == nullptr)
    {
        return;
    }
    sphere->CreateRenderData();
    if (!sphere->CreateSphere(DEBUG_SPHERE_SEGMENTS, DEBUG_SPHERE_SEGMENTS))
    {
        geometry->Destroy(sphere);
        return;
    }
    sphere->SetMaterial(material->GetKey(), -1);
    sphere->SetSaved(true);
    sphere->Prepare();
    // The key is kept, not the pointer; GetDebugSphere looks the mesh up again on each call.
    m_DebugSphere = geometry->GetKey(DEBUG_SPHERE_NAME, CLASS_TAG_GEOMETRY_MESH);
}

CGeometryMesh* CLightManager::GetDebugSphere() const
{
    CGeometryManager* geometry = CGeometryManager::Instance();
    return geometry != nullptr && m_DebugSphere != 0 ? geometry->Get(m_DebugSphere) : nullptr;
}

void CLightManager::LogRefusal(bool& logged, const char* what, u32 maximum)
{
    // The flag belongs to the caller, one per kind of object, so a full list logs once and not at
    // each refusal.
    if (logged)
    {
        return;
    }
    logged = true;
    std::fprintf(stderr, "Kavu: light manager: no room for more %s (%u); further ones are refused\n", what, maximum);
}

// ---- contexts ---------------------------------------------------------------------------

bool CLightManager::RegisterContext(CLightingContext* context)
{
    if (m_Contexts.GetCount() >= MAX_CONTEXTS)
    {
        // A refused context is not in m_Contexts, so the removal loops below don't reach it; the
        // caller has to heed the false.
        LogRefusal(m_LoggedContexts, "lighting contexts", MAX_CONTEXTS);
        return false;
    }
    m_Contexts.PushBack(context);
    return true;
}

void CLightManager::UnregisterContext(CLightingContext* context)
{
    m_Contexts.RemoveSwap(context);
}

void CLightManager::SetLightingContext(CLightingContext* context)
{
    // Runs while the previous context is still the current one. Nothing in this method copies
    // lights added earlier into the new context.
    AdvanceFrame();
    m_Context = context;
}

// ---- lights -----------------------------------------------------------------------------

bool CLightManager::AddLight(CLightRenderData* light)
{
    if (light == nullptr)
    {
        return false;
    }
    // Find gives the count when the light is absent. A light already in the list counts as success
    // and is not added to the context again.
    if (m_VisibleLights.Find(light) != m_VisibleLights.GetCount())
    {
        return true;
    }
    if (m_VisibleLights.GetCount() >= MAX_LIGHTS)
    {
        LogRefusal(m_LoggedLights, "lights", MAX_LIGHTS);
        return false;
    }
    m_VisibleLights.PushBack(light);
    if (m_Context != nullptr)
    {
        m_Context->Add(light);
    }
    // The latest dominant light added takes the place of an earlier one, and only while global
    // shadows are on.
    if (light->m_Dominant != 0 && m_GlobalShadows != 0)
    {
        m_DominantLight = light->GetLight();
        m_DominantRenderData = light;
    }
    // Without an octree this does nothing; CreateLightOctree files the light from m_VisibleLights
    // later.
    FileLight(light);
    return true;
}

void CLightManager::RemoveLight(CLightRenderData* light)
{
    if (light == nullptr)
    {
        return;
    }
    m_VisibleLights.RemoveSwap(light);
    // The slot is left empty: no other dominant light in the list moves up.
    if (m_DominantRenderData == light)
    {
        m_DominantLight = nullptr;
        m_DominantRenderData = nullptr;
    }
    // Goes through the registered contexts and not just the current one, since a light may have
    // been added to a context that was current earlier.
    for (CLightingContext* context : m_Contexts)
    {
        context->Remove(light);
    }
    UnfileLight(light);
}

void CLightManager::UpdateLight(CLightRenderData* light)
{
    CLightOctreeElement** element = m_LightElements.FindValue(light);
    if (element == nullptr || m_Octree == nullptr || !IsRangedLocalLight(*light))
    {
        return;
    }
    // Taken out before its bound changes, so the element is never in the tree under a bound it no
    // longer has.
    m_Octree->Remove(*element);
    (*element)->m_Bound = light->m_Bound;
    m_Octree->Insert(*element);
}

void CLightManager::FileLight(CLightRenderData* light)
{
    if (m_Octree == nullptr || m_LightElements.Contains(light))
    {
        return;
    }
    CLightOctreeElement* element = new CLightOctreeElement;
    element->m_Light = light;
    element->m_Bound = IsRangedLocalLight(*light) ? light->m_Bound : GetSceneBound();
    // When the map takes no more, the element has no owner; it is deleted before the octree can
    // point to it.
    if (m_LightElements.Insert(light, element) == nullptr)
    {
        delete element;
        return;
    }
    m_Octree->Insert(element);
}

void CLightManager::UnfileLight(CLightRenderData* light)
{
    CLightOctreeElement* element = nullptr;
    if (!m_LightElements.Remove(light, element))
    {
        return;
    }
    // The map has given up the element by now, so this method must delete it, after the tree has
    // let go of it.
    if (m_Octree != nullptr)
    {
        m_Octree->Remove(element);
    }
    delete element;
}

// ---- ambient boxes ----------------------------------------------------------------------

SAmbientBoxRecord* CLightManager::FindBox(const CAmbientBox* box) const
{
    for (SAmbientBoxRecord* record : m_AmbientBoxes)
    {
        if (record->m_Box == box)
        {
            return record;
        }
    }
    return nullptr;
}

void CLightManager::AddAmbientBox(CAmbientBox* box, const CKMatrix4x3& world)
{
    if (box == nullptr || FindBox(box) != nullptr)
    {
        return;
    }
    if (m_AmbientBoxes.GetCount() >= MAX_AMBIENT_BOXES)
    {
        LogRefusal(m_LoggedBoxes, "ambient boxes", MAX_AMBIENT_BOXES);
        return;
    }
    SAmbientBoxRecord* record = new SAmbientBoxRecord;
    record->m_Box = box;
    // The record has to be in the list first: MoveAmbientBox finds it there, then fills in the
    // matrices and files it.
    m_AmbientBoxes.PushBack(record);
    MoveAmbientBox(box, world);
}

void CLightManager::MoveAmbientBox(CAmbientBox* box, const CKMatrix4x3& world)
{
    SAmbientBoxRecord* record = FindBox(box);
    if (record == nullptr)
    {
        return;
    }
    record->m_World = world;
    // A matrix that can't be inverted leaves the default matrix here in place of a failed result.
    if (!CKMatrix4x3::Invert(world, record->m_Inverse))
    {
        record->m_Inverse = CKMatrix4x3();
    }
    record->m_WorldVolume = WorldVolume(*box, world);
    // FileBox returns early for a box that is already filed, so the old element must go first for
    // the new world volume to count.
    UnfileBox(record);
    FileBox(record);
}

void CLightManager::RemoveAmbientBox(CAmbientBox* box)
{
    SAmbientBoxRecord* record = FindBox(box);
    if (record == nullptr)
    {
        return;
    }
    // The contexts drop the record before it is deleted below, or they could keep a dangling
    // pointer.
    for (CLightingContext* context : m_Contexts)
    {
        context->ForgetBox(record);
    }
    UnfileBox(record);
    m_AmbientBoxes.RemoveSwap(record);
    delete record;
}

void CLightManager::FileBox(SAmbientBoxRecord* record)
{
    if (m_Octree == nullptr || m_BoxElements.Contains(record->m_Box))
    {
        return;
    }
    CLightOctreeElement* element = new CLightOctreeElement;
    element->m_AmbientBox = record;
    element->m_Bound = record->m_WorldVolume;
    if (m_BoxElements.Insert(record->m_Box, element) == nullptr)
    {
        delete element;
        return;
    }
    // A second pointer to the element, which m_BoxElements owns; UnfileBox and ClearLightOctree
    // reset it.
    record->m_Element = element;
    m_Octree->Insert(element);
}

void CLightManager::UnfileBox(SAmbientBoxRecord* record)
{
    CLightOctreeElement* element = nullptr;
    if (!m_BoxElements.Remove(record->m_Box, element))
    {
        return;
    }
    if (m_Octree != nullptr)
    {
        m_Octree->Remove(element);
    }
    record->m_Element = nullptr;
    delete element;
}

void CLightManager::GetDefaultAmbientSH(f32* out) const
{
    std::memset(out, 0, sizeof(f32) * SH_COEFFICIENT_COUNT);
}

// ---- ambient colour ---------------------------------------------------------------------

void CLightManagerRenderCommandSetAmbientColor::Execute()
{
    // The manager is looked up when the command runs, as it may be gone by then.
    if (CLightManager* manager = CLightManager::GetInstance())
    {
        manager->SetAmbientColor(m_Colour);
    }
}

void CLightManager::SetAmbientColor(u32 colour)
{
    // The queued command calls this method again on the render thread, where the test fails and
    // the colour is stored. A thread without a ring stores it at once.
    if (!IsInRenderThread() && GetThreadRenderRing() != nullptr)
    {
        SubmitRenderCommand<CLightManagerRenderCommandSetAmbientColor>(colour);
        return;
    }
    m_AmbientColour = colour;
    // Set apart from the loop, since the current context need not be in m_Contexts.
    if (m_Context != nullptr)
    {
        m_Context->m_AmbientColour = colour;
    }
    for (CLightingContext* context : m_Contexts)
    {
        context->m_AmbientColour = colour;
    }
}

// ---- octree -----------------------------------------------------------------------------

CAabb CLightManager::GetSceneBound() const
{
    return m_Octree != nullptr && m_Octree->GetRoot() != nullptr ? m_Octree->GetRoot()->GetBox() : CAabb();
}

void CLightManager::CreateLightOctree(const CKVector3& centre, const CKVector3& halfSize)
{
    // Drops the old elements first; FileLight and FileBox skip whatever still has one. Lights and
    // boxes added before the octree existed are filed here.
    ClearLightOctree();
    m_Octree = std::make_unique<COctree>(centre, halfSize);
    for (CLightRenderData* light : m_VisibleLights)
    {
        FileLight(light);
    }
    for (SAmbientBoxRecord* record : m_AmbientBoxes)
    {
        FileBox(record);
    }
}

void CLightManager::ClearLightOctree()
{
    // The tree forgets its elements before the maps delete them. The light and box lists stay, so
    // a new octree can be filled from them.
    if (m_Octree != nullptr)
    {
        m_Octree->Clear();
    }
    for (auto& node : m_LightElements)
    {
        delete node.m_Value;
    }
    m_LightElements.Clear();
    for (auto& node : m_BoxElements)
    {
        delete node.m_Value;
    }
    m_BoxElements.Clear();
    for (SAmbientBoxRecord* record : m_AmbientBoxes)
    {
        record->m_Element = nullptr;
    }
    m_Octree.reset();
}

// ---- shadow-map pool ------------------------------------------------------------------------

CShadowMapPool* CLightManager::CreateShadowMapPool(const SShadowMapPoolEntry* entries, u32 count)
{
    m_ShadowMapPool = std::make_unique<CShadowMapPool>();
    // Null entries count as an empty list, whatever count says.
    m_ShadowMapPool->Create(entries, entries != nullptr ? count : 0);
    // The manager keeps ownership: the pointer is good until the pool is created again or
    // destroyed.
    return m_ShadowMapPool.get();
}

void CLightManager::DestroyShadowMapPool()
{
    m_ShadowMapPool.reset();
}

void CLightManager::ReleaseShadowMapPoolTextures()
{
    // Unlike DestroyShadowMapPool, this keeps the pool object, so pointers to it stay valid.
    if (m_ShadowMapPool != nullptr)
    {
        m_ShadowMapPool->ReleaseTextures();
    }
}

} // namespace Kavu
