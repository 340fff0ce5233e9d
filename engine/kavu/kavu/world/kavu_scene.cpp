/*
 * Keeps the game-side lists of nodes, actors, groups and changed entities, and turns each change
 * the renderer must see into a command for the render thread. A registered node enters the
 * registry, gets a parent and is added to the scene by its kind; unregistering reverses these
 * steps. Each frame Update runs groups, updating nodes, transforms and deforming geometry in that
 * order, then Render sends the pending entity changes ahead of the render command. The renderer
 * and the database each have two pointers, one for this side and one that changes only when the
 * queued command runs. One lock guards the actor list and group membership.
 */
#include "kavu/world/kavu_scene.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/actor/kavu_actor_group.h"
#include "kavu/collision/kavu_scene_collision.h"
#include "kavu/database/kavu_database.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/resource/kavu_resource_path.h"
#include "kavu/world/kavu_scene_commands.h"
#include "kavu/world/kavu_scene_seams.h"

#include <cstdio>
#include <strings.h>
#include <vector>

namespace Kavu
{

namespace
{
// Indexes m_Logged, one slot for each list, so that a list that fills up is reported once and does
// not hide the first report of another.
enum ELogSlot
{
    LOG_REGISTRY,
    LOG_UPDATE,
    LOG_ACTORS,
    LOG_DYNAMIC,
    LOG_GROUPS,
    LOG_DIRTY,
};

// The moved handler is a plain function pointer without a scene argument, so the scene is looked
// up at each call. Moves made while no scene exists are dropped.
void MovedThunk(CNode* node)
{
    if (CScene* scene = CScene::GetInstance())
    {
        scene->MarkNodeMoved(node);
    }
}

// Null counts as an empty string, so a node without a name can be compared without a test by the
// caller.
bool SameNoCase(const char* a, const char* b)
{
    return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// Nodes without a file name are hashed as an empty string, so they all share one CRC and a search
// cannot tell them apart.
u32 FileNameCrc(const CNode* node)
{
    return KCRC32String(node->GetFileName() != nullptr ? node->GetFileName() : "");
}

// Zero means "not given" and leaves the earlier count standing, so an incomplete configuration
// cannot shrink a list to nothing.
void SetCount(u32& field, u32 count)
{
    if (count != 0)
    {
        field = count;
    }
}

// The render data a command is about to carry.
CEntityRenderData* HandRenderData(CEntity* entity)
{
    // Once marked, the data may be in use by the render thread. AddEntityToScene tests this mark
    // and from then on sends changes through the ring where it would otherwise write the fields
    // itself.
    entity->MarkRenderDataHanded();
    return entity->GetRenderData();
}

// Gathers the entity's state at the moment the command is queued, on the calling thread, so that
// the command carries the values with it.
SEntityMove MoveOf(CEntity* entity, bool shown)
{
    SEntityMove move;
    move.m_Object = entity->GetObjectMatrix();
    move.m_Inverse = entity->GetObjectMatrixInverse();
    move.m_Box = entity->GetAabb();
    move.m_Shown = shown ? 1 : 0;
    move.m_LightChannels = entity->GetLightChannels();
    move.m_UserValue = entity->GetUserValue();
    return move;
}
} // namespace

// ---- pool counts ---------------------------------------------------------------

SScenePoolCounts& CScene::GetPoolCounts()
{
    // One set of counts serves every scene and may be filled before the first one exists.
    // Construct reads it when it sizes the lists, so setting a count later does not resize a scene
    // already built.
    static SScenePoolCounts counts;
    return counts;
}

void CScene::SetActorCount(u32 count)
{
    SetCount(GetPoolCounts().m_Actors, count);
}

void CScene::SetEntityCount(u32 count)
{
    SetCount(GetPoolCounts().m_DirtyEntities, count);
}

void CScene::SetActorGroupCount(u32 count)
{
    SetCount(GetPoolCounts().m_ActorGroups, count);
}

void CScene::SetDynamicEntityCount(u32 count)
{
    SetCount(GetPoolCounts().m_DynamicEntities, count);
}

void CScene::SetSceneElementCount(u32 count)
{
    SetCount(GetPoolCounts().m_SceneElements, count);
}

void CScene::CSceneConfigCallback::OnConfigLoaded(const CKXmlNode* root)
{
    const CKXmlNode* managers = root != nullptr ? root->GetChild("managers") : nullptr;
    if (managers == nullptr)
    {
        return;
    }
    auto count = [managers](const char* key) -> u32
    {
        const CKXmlNode* node = managers->GetChild(key);
        // A missing element, a missing attribute and a negative number all end as 0, which
        // SetCount ignores. For example, count="200" under "actor" sets 200 actors, while
        // count="-5" keeps the earlier number.
        const s32 value = node != nullptr ? node->GetAttributeInt("count", 0) : 0;
        return value > 0 ? u32(value) : 0;
    };
    SetActorCount(count("actor"));
    SetEntityCount(count("entity"));
    SetActorGroupCount(count("actorgroup"));
    SetDynamicEntityCount(count("dynamicentity"));
    SetSceneElementCount(count("sceneelement"));
}

// ---- construction ----------------------------------------------------------------

CScene::CScene()
{
    Construct();
}

CScene::CScene(ISceneRenderer* renderer)
{
    Construct();
    SetRenderer(renderer);
}

// Shared by both constructors. The lists must be sized before the first group is created, and the
// pointers cleared before the hooks let nodes call into the scene.
void CScene::Construct()
{
    m_Lock.Create();
    m_Bank.Init(CResourceBank::GetDefaultMaximum());
    if (CConfigManager::GetInstance() == nullptr)
    {
        // The scene makes a configuration manager only if none exists, and remembers that it did
        // so that the destructor deletes only its own.
        new CConfigManager();
        m_OwnsConfigManager = true;
    }
    CConfigManager::GetInstance()->AddCallback(new CSceneConfigCallback());
    m_SceneTime = 0;
    m_LastFrameTime = 0;
    m_Paused = 0;
    m_Renderer = nullptr;
    m_Database = nullptr;
    m_RenderRenderer = nullptr;
    m_RenderDatabase = nullptr;
    m_Collision = nullptr;
    // The root never enters the registry. RegisterNode refuses it, IsRegistered answers for it
    // separately, and the hierarchy walks step over it by comparing pointers.
    m_Root = new CRootNode();
    m_Root->SetTransformDirty();
    const SScenePoolCounts& counts = GetPoolCounts();
    m_Actors.Reset(counts.m_Actors, counts.m_Actors);
    // The first size is the smaller of REGISTRY_CAPACITY and the configured count, so it never
    // exceeds the maximum given second.
    m_Registry.Reset(REGISTRY_CAPACITY < counts.m_SceneElements ? REGISTRY_CAPACITY : counts.m_SceneElements,
                     counts.m_SceneElements);
    m_Dynamic.Reset(counts.m_DynamicEntities, counts.m_DynamicEntities);
    m_UpdateList.Reset(counts.m_DynamicEntities, counts.m_DynamicEntities);
    m_LightShafts.Reset(LIGHT_SHAFT_MAXIMUM, LIGHT_SHAFT_MAXIMUM);
    m_Groups.Reset(counts.m_ActorGroups, counts.m_ActorGroups);
    m_Dirty.Reset(counts.m_DirtyEntities, counts.m_DirtyEntities);
    // The previous hook and handler are kept so that the destructor can put them back.
    m_PreviousHook = SetEntitySceneHook(this);
    m_PreviousMoved = CNode::SetMovedHandler(&MovedThunk);
    // This must be the first group created, because GetDefaultActorGroup returns the group at
    // index 0 whatever its name.
    CreateActorGroup("default");
}

// Nodes and actors go while the lists, the lighting calls and the render ring can still be used,
// because their removal updates lists and queues commands. The lock goes last, since actors
// leaving the scene take it.
CScene::~CScene()
{
    DestroyRenderer();
    DestroyDatabase();
    // Groups own their actors; the actors leave the scene as they go.
    while (m_Groups.GetCount() != 0)
    {
        // The group leaves the list before it is deleted, so nothing that runs during its
        // destruction finds it there.
        CActorGroup* group = m_Groups.Back();
        m_Groups.PopBack();
        delete group;
    }
    // This deletes everything below the root but spares the root itself, which is why the root is
    // deleted separately.
    DeleteHierarchy(m_Root);
    delete m_Root;
    m_Root = nullptr;
    delete m_Collision;
    m_Collision = nullptr;
    // If another hook was installed after this one, it stays in place.
    if (GetEntitySceneHook() == this)
    {
        SetEntitySceneHook(m_PreviousHook);
    }
    // Setting a handler is also how the current one is read. If the handler returned is not this
    // scene's, someone replaced it later, and the second call puts that one back.
    CNode::MovedHandler current = CNode::SetMovedHandler(m_PreviousMoved);
    if (current != &MovedThunk)
    {
        CNode::SetMovedHandler(current);
    }
    m_Bank.ReleaseAll();
    if (m_OwnsConfigManager)
    {
        delete CConfigManager::GetInstance();
    }
    // The render thread runs what this destructor queued (the renderer's and
    // the database's destruction look the scene up to forget them) while the
    // scene still stands.
    if (CRenderInterface* ri = CRenderInterface::GetInstance())
    {
        if (CKRingBuffer* ring = GetThreadRenderRing())
        {
            ri->DrainRing(*ring);
        }
    }
    m_Lock.Destroy();
}

// A null result from PushBack is taken to mean the list is full. The caller must look at the
// result wherever a refused entry has to be undone, as RegisterNode and CreateActorGroup do.
template <class T> bool CScene::Append(CKArray<T>& list, const T& value, bool& logged, const char* what)
{
    if (list.PushBack(value) != nullptr)
    {
        return true;
    }
    if (!logged)
    {
        logged = true;
        std::fprintf(stderr, "Kavu: scene: the %s list is full (%u); further entries are refused\n", what,
                     list.GetMaximum());
    }
    return false;
}

// ---- registry ------------------------------------------------------------------------

bool CScene::RegisterNode(CNode* node)
{
    // Null, the root and a node already present are refused, so a node is in the registry at most
    // once and its scene commands are not queued twice.
    if (node == nullptr || node == m_Root || m_Registry.Contains(node))
    {
        return false;
    }
    if (!Append(m_Registry, node, m_Logged[LOG_REGISTRY], "registered node"))
    {
        return false;
    }
    if (node->NeedsUpdate())
    {
        Append(m_UpdateList, node, m_Logged[LOG_UPDATE], "update");
    }
    // A node without a parent is hung under the root, otherwise the transform pass, which starts
    // at the root, would not reach it. This comes before AddToScene, which may read the node's
    // matrices.
    if (node->GetParent() == nullptr)
    {
        node->SetParent(m_Root, false);
    }
    AddToScene(node);
    return true;
}

// NeedsUpdate must still answer as it did at registration. A node that has since changed its
// answer to false would leave its pointer behind in the update list.
void CScene::RemoveFromLists(CNode* node)
{
    m_Registry.RemoveSwap(node);
    if (node->NeedsUpdate())
    {
        m_UpdateList.RemoveSwap(node);
    }
}

// Takes out this node alone and does not destroy it; registered children keep their own entries.
// Detach must stay here, because DeleteHierarchy relies on it to shorten the parent's child list.
void CScene::UnregisterNode(CNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    RemoveFromLists(node);
    node->Detach(false);
    RemoveFromScene(node);
}

// Only empties the lists for the whole subtree. Parent links and the render side stay as they are,
// unlike with UnregisterNode.
void CScene::UnregisterHierarchy(CNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    if (node != m_Root)
    {
        RemoveFromLists(node);
    }
    for (u32 i = node->GetChildCount(); i-- > 0;)
    {
        UnregisterHierarchy(node->GetChild(i));
    }
}

// Works from the leaves up: a node is destroyed only when it has no children left. Called on the
// root, it removes everything below and leaves the root standing.
void CScene::DeleteHierarchy(CNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    // Each child leaves this node's children as it is unregistered.
    while (node->GetChildCount() != 0)
    {
        DeleteHierarchy(node->GetChild(node->GetChildCount() - 1));
    }
    if (node != m_Root)
    {
        UnregisterNode(node);
        node->Destroy();
    }
}

// The cast only satisfies the element type of Contains; the node is not changed.
bool CScene::IsRegistered(const CNode* node) const
{
    return node != nullptr && (node == m_Root || m_Registry.Contains(const_cast<CNode*>(node)));
}

// Parents are registered before their children. A node that is refused because it is already
// registered does not stop the walk, so its new children are still picked up.
void CScene::RegisterHierarchy(CNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    if (node != m_Root)
    {
        RegisterNode(node);
    }
    for (u32 i = 0; i < node->GetChildCount(); ++i)
    {
        RegisterHierarchy(node->GetChild(i));
    }
}

// Lighter than UnregisterNode: the node keeps its parent, and no removal is sent to the render
// side.
void CScene::UnlinkNode(CNode* node)
{
    if (node != nullptr)
    {
        RemoveFromLists(node);
    }
}

// ---- frame -------------------------------------------------------------------------------

void CScene::Update(u32 dt)
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_UPDATE_SCENE);
    m_LastFrameTime = dt;
    // Pausing stops only the scene clock. The last frame time and all the passes below still
    // receive dt.
    if (m_Paused == 0)
    {
        m_SceneTime += dt;
        // Past the limit the clock starts again from 0 and the excess is lost, so differences of
        // scene time are not valid across this point.
        if (m_SceneTime > SCENE_TIME_LIMIT)
        {
            m_SceneTime = 0;
        }
    }
    {
        // The loading thread changes group lists while this pass walks them.
        KSystem::CMutexScope lock(m_Lock);
        for (u32 i = 0; i < m_Groups.GetCount(); ++i)
        {
            m_Groups[i]->Update(f32(dt));
        }
    }
    {
        KPROFILER_TICK(KDebug::PROFILE_KAVU_DYNAMIC_NODES);
        for (u32 i = 0; i < m_UpdateList.GetCount(); ++i)
        {
            m_UpdateList[i]->Update(f32(dt));
        }
    }
    {
        KPROFILER_TICK(KDebug::PROFILE_KAVU_UPDATE_TRANSFORMATION);
        // Runs after the groups and the updating nodes so that their moves count in this frame,
        // and before the geometry pass, which therefore follows finished transforms.
        m_Root->UpdateHierarchy(f32(dt));
    }
    UpdateGeometries(dt);
}

// Hidden entities and those without geometry get nothing here. A shown entity that does not drive
// its geometry still has the box measured again, since a deforming mesh may have changed its
// extent.
void CScene::UpdateGeometries(u32 dt)
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_UPDATE_GEOMETRY);
    for (u32 i = 0; i < m_Dynamic.GetCount(); ++i)
    {
        CEntity* entity = m_Dynamic[i];
        CGeometryMesh* geometry = entity->IsShown() ? entity->GetGeometry() : nullptr;
        if (geometry == nullptr)
        {
            continue;
        }
        if (entity->UpdatesGeometry())
        {
            geometry->Update(f32(dt));
        }
        else
        {
            geometry->ComputeAabb();
        }
    }
}

void CScene::PrepareAll(bool redispatch, void (*progress)())
{
    // No post-process of this engine takes light shafts ('PPLS'): the
    // light-shaft list stays empty.
    std::vector<CActor*> actors;
    {
        // The list is copied so that the lock is not held while each actor prepares. The copy
        // holds plain pointers, so the actors must outlive the loop below.
        KSystem::CMutexScope lock(m_Lock);
        actors.assign(m_Actors.begin(), m_Actors.end());
    }
    for (CActor* actor : actors)
    {
        actor->PrepareRender(0);
    }
    {
        KPROFILER_TICK(KDebug::PROFILE_KAVU_UPDATE_TRANSFORMATION);
        // All world matrices are brought up to date in a pass of their own, so a node that reads
        // another node's matrix while preparing does not depend on registry order.
        for (u32 i = 0; i < m_Registry.GetCount(); ++i)
        {
            m_Registry[i]->UpdateWorldMatrix();
        }
    }
    for (u32 i = 0; i < m_Registry.GetCount(); ++i)
    {
        CNode* node = m_Registry[i];
        if (progress != nullptr)
        {
            // Called once before each registered node, so 300 nodes give 300 calls; null turns it
            // off.
            progress();
        }
        node->PrepareRender(0);
        if (redispatch && node->IsKindOf(CLASS_TAG_ENTITY))
        {
            RedispatchEntity(static_cast<CEntity*>(node));
        }
    }
}

void CScene::Render()
{
    // The flush comes first so that this frame's moves are queued ahead of the command that draws
    // them. It also runs without a renderer, which keeps the dirty list from filling up.
    FlushDirtyEntities();
    if (m_Renderer == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < m_Renderer->GetStageCount(); ++i)
    {
        if (CRenderStage* stage = m_Renderer->GetStage(i))
            stage->Upload();
    }
    QueueSceneCommand<CSceneRenderCommandRender>(m_Renderer, MeasureHighlight());
}

SSceneHighlight CScene::MeasureHighlight()
{
    SSceneHighlight highlight;
    const CDisplay* display = CDisplay::GetInstance();
    if (display == nullptr)
    {
        return highlight;
    }
    // Measured here, on the thread that destroys nodes: a destroyed actor or
    // entity has left the highlight before this reads it.
    if (CActor* actor = display->GetHighlightedActor())
    {
        highlight.m_HasActor = true;
        highlight.m_ActorBox = actor->ComputeBoundingBox(true);
    }
    CNode* node = display->GetHighlightedEntity();
    if (node == nullptr)
    {
        return highlight;
    }
    highlight.m_HasEntity = true;
    if (node->IsKindOf(CRenderable::ClassType))
    {
        highlight.m_EntityBox = static_cast<CRenderable*>(node)->ComputeAabb();
    }
    else
    {
        // A node with no extent of its own gets a box of half size 1 around its position: at (10,
        // 0, 5) it spans 9 to 11, -1 to 1 and 4 to 6.
        highlight.m_EntityBox.m_Centre = node->GetWorldPosition();
        highlight.m_EntityBox.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    }
    if (node->IsKindOf(CEntity::ClassType))
    {
        const CEntity* entity = static_cast<const CEntity*>(node);
        highlight.m_LightChannels = entity->GetLightChannels();
        highlight.m_RenderFlags = entity->GetRenderFlag();
    }
    return highlight;
}

bool CScene::SaveActor(CKStream* stream, CActor* actor)
{
    return WriteActorFile(stream, actor);
}

// ---- dirty entities ---------------------------------------------------------------------

void CScene::AppendDirtyEntity(CEntity* entity)
{
    // No search for a duplicate is made here, so the caller must add an entity only when it goes
    // from no dirty bits to some.
    Append(m_Dirty, entity, m_Logged[LOG_DIRTY], "dirty entity");
}

// Entities only collect a bit and are sent once at the next flush, however often they move. Lights
// and ambient boxes have no dirty list and are passed on at each move. Other kinds need nothing.
void CScene::MarkNodeMoved(CNode* node)
{
    if (node->IsKindOf(CLASS_TAG_ENTITY))
    {
        static_cast<CEntity*>(node)->AddDirtyFlags(2);
    }
    else if (node->IsKindOf(CLASS_TAG_LIGHT))
    {
        GetSceneLighting().UpdateLight(node, 1);
    }
    else if (node->IsKindOf(CLASS_TAG_AMBIENT_BOX))
    {
        QueueSceneCommand<CSceneRenderCommandMoveAmbientBox>(node, node->GetWorldMatrix());
    }
}

void CScene::MarkEntityBoundsDirty(CEntity* entity)
{
    entity->AddDirtyFlags(4);
}

// Bit 1 stands for visibility, bit 2 for a move and bit 4 for changed bounds. The walk goes
// backwards because RemoveAtSwap fills the gap from the end of the list, with an entry that has
// already been handled.
void CScene::FlushDirtyEntities()
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_UPLOAD_DIRTY_ENTITIES);
    for (u32 i = m_Dirty.GetCount(); i-- > 0;)
    {
        CEntity* entity = m_Dirty[i];
        const u32 mask = entity->GetDirtyFlags();
        bool drop = false;
        if (!entity->IsShown())
        {
            // A hidden entity sends only its visibility and keeps its other bits. With mask 3, the
            // hide command goes out, bit 2 remains and the entity stays listed, so the move is
            // sent once it is shown again.
            if ((mask & 1) != 0)
            {
                QueueSceneCommand<CEntityRenderCommandSetVisible>(HandRenderData(entity), false);
                entity->ClearDirtyFlags(1);
                drop = mask == 1;
            }
        }
        else if ((mask & 2) != 0)
        {
            // A move carries the matrices, the box and the shown flag together, so it settles all
            // three bits (1 + 2 + 4 = 7) and no separate visibility or bounds command is needed.
            if (m_Collision != nullptr)
            {
                m_Collision->Move(entity);
            }
            QueueSceneCommand<CSceneRenderCommandMoveEntity>(HandRenderData(entity), m_Database, MoveOf(entity, true));
            entity->ClearDirtyFlags(7);
            drop = true;
        }
        else
        {
            if ((mask & 1) != 0)
            {
                QueueSceneCommand<CEntityRenderCommandSetVisible>(HandRenderData(entity), true);
                entity->ClearDirtyFlags(1);
                drop = mask == 1;
            }
            // With mask 5, the visibility part above clears bit 1 but does not drop the entity;
            // this part clears bit 4, finds no bits left and drops it.
            if ((mask & 4) != 0)
            {
                entity->ClearDirtyFlags(4);
                drop = entity->GetDirtyFlags() == 0;
                QueueSceneCommand<CSceneRenderCommandUpdateAabb>(HandRenderData(entity), m_Database, entity->GetAabb());
            }
            // Nothing of the three bits left: nothing will ever flush it.
            drop = drop || (entity->GetDirtyFlags() & 7) == 0;
        }
        if (drop)
        {
            m_Dirty.RemoveAtSwap(i);
        }
    }
}

// ---- scene membership ---------------------------------------------------------------------

void CScene::AddToScene(CNode* node)
{
    // The first matching kind decides. A node of none of these kinds is still registered and
    // updated but has nothing added here.
    if (node == nullptr)
    {
        return;
    }
    if (node->IsKindOf(CLASS_TAG_LIGHT))
    {
        node->PrepareRender(0);
        QueueSceneCommand<CSceneRenderCommandAddLight>(GetSceneLighting().GetLightRenderData(node));
    }
    else if (node->IsKindOf(CLASS_TAG_ENTITY))
    {
        AddEntityToScene(static_cast<CEntity*>(node));
    }
    else if (node->IsKindOf(CLASS_TAG_AMBIENT_BOX))
    {
        // The node may have been given its parent only a moment ago, so the matrix is computed
        // now, before the command takes it.
        node->UpdateWorldMatrix();
        QueueSceneCommand<CSceneRenderCommandAddAmbientBox>(node, node->GetWorldMatrix());
    }
    else if (node->IsKindOf(CLASS_TAG_LENS_FLARE_CONTAINER))
    {
        GetSceneLensFlares().RegisterContainer(node);
    }
}

void CScene::AddEntityToScene(CEntity* entity)
{
    entity->CreateEntityRenderData();
    CEntityRenderData* data = entity->GetRenderData();
    const bool shown = entity->IsShown();
    // An entity without a geometry id is filed with no render flags, whatever it reports itself.
    const u32 flags = entity->GetGeometryId() != 0 ? entity->GetRenderFlag() : 0;
    if (data != nullptr && entity->IsRenderDataHanded())
    {
        // Added again (an actor added, then registered): the render thread
        // may be filing or drawing it, so its state goes through the ring.
        QueueSceneCommand<CSceneRenderCommandMoveEntity>(data, m_Database, MoveOf(entity, shown));
        // The move does not carry the render flags, so a second command is needed to bring them.
        QueueSceneCommand<CSceneRenderCommandRedispatchEntity>(data, m_Renderer, flags, shown);
    }
    else if (data != nullptr)
    {
        // No command has carried this data yet, so this thread may still write it directly.
        data->m_WorldBox = entity->GetAabb();
        data->m_ObjectMatrix = entity->GetObjectMatrix();
        data->m_InverseObjectMatrix = entity->GetObjectMatrixInverse();
        data->m_Shown = shown ? 1 : 0;
        data->m_LightChannels = entity->GetLightChannels();
        data->m_UserValue = entity->GetUserValue();
        data->m_RenderFlags = flags;
    }
    // The current state has just been written or queued, so pending bits are out of date. Bits and
    // list entry go together, because an entity is listed exactly while a bit is set.
    entity->ClearDirtyFlags(7);
    m_Dirty.RemoveSwap(entity);
    // New data of a hidden entity is not handed over here, so adding the entity again may still
    // take the direct path above.
    if (shown)
    {
        QueueSceneCommand<CSceneRenderCommandAddEntity>(HandRenderData(entity), m_Renderer, m_Database);
    }
    if (entity->GetGeometryId() == 0)
    {
        return;
    }
    if (m_Collision != nullptr)
    {
        m_Collision->Add(entity);
    }
    CGeometryMesh* geometry = entity->GetGeometry();
    // The test for an existing entry matters because an entity can be added twice; listed twice,
    // its geometry would be advanced twice a frame.
    if (geometry != nullptr && geometry->HasDeformation() && !geometry->IsParticleGeometry() &&
        !m_Dynamic.Contains(entity))
    {
        Append(m_Dynamic, entity, m_Logged[LOG_DYNAMIC], "dynamic-geometry");
    }
}

void CScene::RemoveFromScene(CNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    if (node->IsKindOf(CLASS_TAG_LIGHT))
    {
        QueueSceneCommand<CSceneRenderCommandRemoveLight>(GetSceneLighting().GetLightRenderData(node));
    }
    else if (node->IsKindOf(CLASS_TAG_PARTICLE_ENTITY) || node->IsKindOf(CLASS_TAG_ENTITY))
    {
        RemoveEntityFromScene(static_cast<CEntity*>(node));
    }
    else if (node->IsKindOf(CLASS_TAG_AMBIENT_BOX))
    {
        QueueSceneCommand<CSceneRenderCommandRemoveAmbientBox>(node);
    }
    else if (node->IsKindOf(CLASS_TAG_LENS_FLARE_CONTAINER))
    {
        GetSceneLensFlares().UnregisterContainer(node);
    }
}

void CScene::RemoveEntityFromScene(CEntity* entity)
{
    // The dirty, collision and dynamic lists refer to the entity itself, so it must leave them all
    // before its owner may destroy it. The render side is told last, through the ring, after any
    // commands already queued for this data.
    m_Dirty.RemoveSwap(entity);
    // Listed exactly while a bit is set: it is listed again when it changes.
    entity->ClearDirtyFlags(0xFFFFFFFFu);
    if (m_Collision != nullptr)
    {
        m_Collision->Remove(entity);
    }
    m_Dynamic.RemoveSwap(entity);
    if (CEntityRenderData* data = HandRenderData(entity))
    {
        QueueSceneCommand<CSceneRenderCommandRemoveEntity>(data, m_Renderer, m_Database);
    }
}

void CScene::RedispatchEntity(CEntity* entity)
{
    if (entity == nullptr || !entity->IsKindOf(CLASS_TAG_ENTITY))
    {
        return;
    }
    QueueSceneCommand<CSceneRenderCommandRedispatchEntity>(HandRenderData(entity), m_Renderer, entity->GetRenderFlag(),
                                                           entity->IsShown());
    if (m_Collision == nullptr)
    {
        return;
    }
    if ((entity->GetRenderFlag() & RENDER_FLAG_NO_COLLISION) != 0)
    {
        m_Collision->Remove(entity);
    }
    m_Collision->Add(entity);
}

// ---- actors ------------------------------------------------------------------------------

bool CScene::AddActor(CActor* actor)
{
    // The lock covers both the search and the append, so two threads adding the same actor cannot
    // both succeed.
    KSystem::CMutexScope lock(m_Lock);
    if (actor == nullptr || m_Actors.Contains(actor))
    {
        return false;
    }
    return Append(m_Actors, actor, m_Logged[LOG_ACTORS], "actor");
}

void CScene::RemoveActor(CActor* actor)
{
    KSystem::CMutexScope lock(m_Lock);
    // Only forgets the actor; its group owns it.
    m_Actors.RemoveSwap(actor);
}

bool CScene::ContainsActor(const CActor* actor)
{
    KSystem::CMutexScope lock(m_Lock);
    return m_Actors.Contains(const_cast<CActor*>(actor));
}

u32 CScene::GetActorCount()
{
    KSystem::CMutexScope lock(m_Lock);
    return m_Actors.GetCount();
}

CActor* CScene::GetActor(u32 index)
{
    KSystem::CMutexScope lock(m_Lock);
    // The list may change between a call to GetActorCount and this one, so a loop over indices
    // must accept null and cannot count on an index keeping its actor.
    return index < m_Actors.GetCount() ? m_Actors[index] : nullptr;
}

CActor* CScene::FindActorByName(const char* name)
{
    char canonical[1024];
    // The name is brought to canonical form before the lock is taken, and the comparison ignores
    // case. The first match in list order wins.
    CanonicalResourcePath(name, canonical, sizeof canonical);
    KSystem::CMutexScope lock(m_Lock);
    for (CActor* actor : m_Actors)
    {
        if (SameNoCase(actor->GetName(), canonical))
            return actor;
    }
    return nullptr;
}

CActor* CScene::FindActorByPath(const char* name)
{
    char canonical[1024];
    CanonicalResourcePath(name, canonical, sizeof canonical);
    KSystem::CMutexScope lock(m_Lock);
    for (CActor* actor : m_Actors)
    {
        // Differs from FindActorByName only in comparing the resource path in place of the actor's
        // name.
        if (SameNoCase(actor->GetResourcePath(), canonical))
            return actor;
    }
    return nullptr;
}

// ---- look-up -------------------------------------------------------------------------------

CNode* CScene::FindNodeByName(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    {
        // Actors' trees are searched before the registry, so a node inside an actor wins over a
        // registered node of the same name.
        KSystem::CMutexScope lock(m_Lock);
        for (CActor* actor : m_Actors)
        {
            CNode* found = actor->GetRoot() != nullptr ? actor->GetRoot()->FindChild(name) : nullptr;
            if (found != nullptr)
                return found;
        }
    }
    for (CNode* node : m_Registry)
    {
        if (SameNoCase(node->GetName(), name))
            return node;
    }
    return nullptr;
}

CNode* CScene::FindNodeById(s32 id)
{
    // Id 0 is treated as no id, otherwise the search could return an arbitrary node that was never
    // given one.
    if (id == 0)
    {
        return nullptr;
    }
    {
        KSystem::CMutexScope lock(m_Lock);
        for (CActor* actor : m_Actors)
        {
            const CKArray<CNode*>& nodes = actor->GetNodes();
            // Searched from the end, so among nodes with the same id the one listed last in its
            // actor is returned.
            for (u32 i = nodes.GetCount(); i-- > 0;)
            {
                if (nodes[i]->GetNodeId() == id)
                    return nodes[i];
            }
        }
    }
    for (u32 i = m_Registry.GetCount(); i-- > 0;)
    {
        if (m_Registry[i]->GetNodeId() == id)
            return m_Registry[i];
    }
    return nullptr;
}

CNode* CScene::FindNodeByNameCrc(const char* name)
{
    // The text is compared with nodes' file names, not their names, and only in the registry;
    // FindNodeByCrc also looks inside the actors.
    const u32 crc = KCRC32String(name != nullptr ? name : "");
    for (u32 i = m_Registry.GetCount(); i-- > 0;)
    {
        if (FileNameCrc(m_Registry[i]) == crc)
            return m_Registry[i];
    }
    return nullptr;
}

CNode* CScene::FindNodeByCrc(u32 crc)
{
    {
        KSystem::CMutexScope lock(m_Lock);
        for (CActor* actor : m_Actors)
        {
            CNode* found = actor->GetRoot() != nullptr ? actor->GetRoot()->FindByFileNameCrc(crc) : nullptr;
            if (found != nullptr)
                return found;
        }
    }
    for (u32 i = m_Registry.GetCount(); i-- > 0;)
    {
        if (FileNameCrc(m_Registry[i]) == crc)
            return m_Registry[i];
    }
    return nullptr;
}

// ---- groups ----------------------------------------------------------------------------------

CActorGroup* CScene::CreateActorGroup(const char* name)
{
    CActorGroup* group = new CActorGroup(name);
    // A group that cannot be listed would have no owner, so it is deleted and the caller gets
    // null.
    if (!Append(m_Groups, group, m_Logged[LOG_GROUPS], "actor group"))
    {
        delete group;
        return nullptr;
    }
    return group;
}

void CScene::DeleteActorGroup(CActorGroup* group)
{
    if (group == nullptr || !m_Groups.Contains(group))
    {
        return;
    }
    // RemoveAt is used here, not the swapping form, so that the default group stays at index 0:
    // removing the second of three groups leaves the first in place. Deleting the first makes the
    // next one the default.
    m_Groups.RemoveAt(m_Groups.Find(group));
    delete group;
}

CActorGroup* CScene::GetDefaultActorGroup() const
{
    return m_Groups.GetCount() != 0 ? m_Groups[0] : nullptr;
}

CActorGroup* CScene::FindActorGroup(const char* name) const
{
    // No name means the default group, while an unknown name gives null, so a misspelt name does
    // not silently land in the default group.
    if (name == nullptr || name[0] == 0)
    {
        return GetDefaultActorGroup();
    }
    for (CActorGroup* group : m_Groups)
    {
        if (SameNoCase(group->GetName(), name))
            return group;
    }
    return nullptr;
}

bool CScene::AddActorToGroup(CActorGroup* group, CActor* actor)
{
    // The same lock is held by Update while it walks the groups, so membership does not change in
    // the middle of that pass.
    KSystem::CMutexScope lock(m_Lock);
    return group->AddActor(actor);
}

void CScene::RemoveActorFromGroup(CActorGroup* group, CActor* actor)
{
    KSystem::CMutexScope lock(m_Lock);
    group->RemoveActor(actor);
}

// ---- render side -------------------------------------------------------------------------------

void CScene::SetDatabase(CDatabase* database)
{
    // This side sees the new database at once; the render side's pointer follows when the queued
    // command reaches ApplyDatabase. The previous database is not destroyed here, which is what
    // ReplaceDatabase is for.
    m_Database = database;
    QueueSceneCommand<CSceneRenderCommandSetDatabase>(database, this);
}

void CScene::ApplyDatabase(CDatabase* database)
{
    // The light octree is built to the bounds of the database, so it is rebuilt with each new one
    // and torn down when there is none.
    m_RenderDatabase.store(database, std::memory_order_release);
    if (database == nullptr)
    {
        GetSceneLighting().TearDownLightOctree();
        return;
    }
    GetSceneLighting().BuildLightOctree(database->GetBounds());
}

void CScene::SetRenderer(ISceneRenderer* renderer)
{
    m_Renderer = renderer;
    QueueSceneCommand<CSceneRenderCommandSetRenderer>(renderer, this);
}

void CScene::ApplyRenderer(ISceneRenderer* renderer)
{
    m_RenderRenderer.store(renderer, std::memory_order_release);
}

void CScene::ForgetRenderDatabase(CDatabase* database)
{
    // Clears the pointer only if it still names the given database, so forgetting an old one
    // cannot wipe out a newer one already applied.
    m_RenderDatabase.compare_exchange_strong(database, nullptr, std::memory_order_acq_rel);
}

void CScene::ForgetRenderRenderer(ISceneRenderer* renderer)
{
    m_RenderRenderer.compare_exchange_strong(renderer, nullptr, std::memory_order_acq_rel);
}

void CScene::DestroyDatabase()
{
    if (m_Database == nullptr)
    {
        return;
    }
    // Destruction is queued so that commands already in the ring can still use the database; this
    // side lets go of its pointer immediately.
    QueueSceneCommand<CSceneRenderCommandDestroyDatabase>(m_Database);
    m_Database = nullptr;
}

void CScene::DestroyRenderer()
{
    if (m_Renderer == nullptr)
    {
        return;
    }
    // The stages release their resources while the renderer still exists, before its destruction
    // is queued.
    for (u32 i = 0; i < m_Renderer->GetStageCount(); ++i)
    {
        if (CRenderStage* stage = m_Renderer->GetStage(i))
            stage->ReleaseResources();
    }
    QueueSceneCommand<CSceneRenderCommandDestroyRenderer>(m_Renderer);
    m_Renderer = nullptr;
}

void CScene::ReplaceDatabase(CDatabase* database)
{
    // The old database's destruction must be queued before the new one is set, since
    // DestroyDatabase acts on whatever m_Database holds.
    DestroyDatabase();
    SetDatabase(database);
}

void CScene::ReplaceRenderer(ISceneRenderer* renderer)
{
    DestroyRenderer();
    SetRenderer(renderer);
}

void CScene::ResetDatabase()
{
    QueueSceneCommand<CSceneRenderCommandResetDatabase>(m_Database);
}

CSceneCollision* CScene::CreateCollision(const CKVector3& centre, const CKVector3& halfSize)
{
    // A second call returns the existing collision and ignores the new centre and size. The scene
    // owns it and deletes it in the destructor. Entities added before the first call are not
    // entered here.
    if (m_Collision == nullptr)
    {
        m_Collision = new CSceneCollision(centre, halfSize);
    }
    return m_Collision;
}

} // namespace Kavu
