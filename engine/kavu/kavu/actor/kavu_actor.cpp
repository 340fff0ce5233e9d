/*
 * Builds, indexes, clones, merges and tears down actors, each a node tree under one root plus flat
 * lists over the same nodes. LoadActor clones an actor the scene already has under that path, or
 * reads the file: the tree is loaded, AddTree fills the lists, links between nodes are resolved
 * through them, and CActor::Load reserves animations last. AddNode and RemoveNode keep the lists
 * and the name map in step, and the destructor destroys what m_Nodes holds. A thread-local pointer
 * names the actor being filled during a load or clone. The scene singleton may be null, so its
 * users test it first.
 */
#include "kavu/actor/kavu_actor.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/actor/kavu_actor_group.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/resource/kavu_resource_path.h"
#include "kavu/skin/kavu_bone_skin.h"
#include "kavu/skin/kavu_geometry_skin.h"
#include "kavu/world/kavu_scene.h"

#include <cstdio>
#include <strings.h>

namespace Kavu
{

namespace
{
// One pointer per thread, so loads running on different threads do not see each other's actor.
thread_local CActor* t_LoadingActor = nullptr;

constexpr u32 NAME_MAP_BUCKETS = 16;
constexpr u32 LIST_CAPACITY = 16;

// A null string counts as an empty one, so a null name matches a node whose name is empty.
bool SameNoCase(const char* a, const char* b)
{
    return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// The loading actor of this thread for the scope.
class CLoadingScope
{
public:
    // Keeps the earlier pointer, so a Clone started while another actor is being filled gives that
    // actor back when its scope ends.
    explicit CLoadingScope(CActor* actor) : m_Previous(t_LoadingActor) { t_LoadingActor = actor; }
    ~CLoadingScope() { t_LoadingActor = m_Previous; }

private:
    CActor* m_Previous;
};

u32 Cap(u32 value, u32 limit)
{
    return value < limit ? value : limit;
}

void LogOnce(bool& logged, const char* what, const CActor* actor)
{
    if (!logged)
    {
        logged = true;
        std::fprintf(stderr, "Kavu: actor '%s': the %s is full; further nodes are refused\n", actor->GetName(), what);
    }
}
} // namespace

CActor* GetLoadingActor()
{
    return t_LoadingActor;
}

void SetLoadingActor(CActor* actor)
{
    t_LoadingActor = actor;
}

SActorAnimationCounts CActor::GetCountLimits()
{
    const SEnginePoolSizes& sizes = GetEnginePoolSizes();
    SActorAnimationCounts limits;
    limits.m_NodeAnimations = sizes.m_NodeAnimations;
    limits.m_MaterialAnimations = sizes.m_MaterialAnimations;
    limits.m_Animations = sizes.m_Animations;
    limits.m_Parameters = sizes.m_AnimationParams;
    limits.m_Events = sizes.m_AnimationEvents;
    return limits;
}

// The three lists and the name map share one ceiling, the m_ActorElements setting. m_Animations
// starts empty, so each use of it tests for null.
CActor::CActor()
    : m_Scene(CScene::GetInstance()), m_Group(nullptr), m_Root(nullptr), m_Instanced(0), m_InScene(0), m_RootMotion(0)
{
    const u32 limit = GetEnginePoolSizes().m_ActorElements;
    m_Nodes.Reset(LIST_CAPACITY, limit);
    m_Entities.Reset(LIST_CAPACITY, limit);
    m_UpdateNodes.Reset(LIST_CAPACITY, limit);
    m_NameMap.Init(NAME_MAP_BUCKETS, limit);
    m_Bank.Init(CResourceBank::GetDefaultMaximum());
    // ComputeBoundingBox returns this box unchanged while the actor has no entities.
    m_Box.m_Centre = CKVector3();
    m_Box.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
}

// First cuts the links that lead to this actor from the display, the scene and the group, then
// gives up animations, nodes and resources in that order.
CActor::~CActor()
{
    if (CDisplay* display = CDisplay::GetInstance())
    {
        display->ForgetHighlighted(this);
    }
    CScene* scene = CScene::GetInstance();
    if (m_Root != nullptr)
    {
        m_Root->Detach(false);
    }
    for (CNode* node : m_Nodes)
    {
        // Also takes dirty entities out of the scene's dirty list.
        if (scene != nullptr)
            scene->RemoveFromScene(node);
    }
    m_InScene = 0;
    if (scene != nullptr)
    {
        scene->RemoveActor(this);
        // Goes through the scene, which changes group membership under its actor lock; the direct
        // call below serves when there is no scene.
        if (m_Group != nullptr)
            scene->RemoveActorFromGroup(m_Group, this);
    }
    else if (m_Group != nullptr)
    {
        m_Group->RemoveActor(this);
    }
    m_Group = nullptr;
    // The animations go while the nodes they were made for still exist.
    m_Animations.reset();
    // The whole tree is unlinked before the first Destroy, so each node goes by way of the flat
    // list and not through its parent.
    for (CNode* node : m_Nodes)
    {
        node->DetachAllChildren();
    }
    for (CNode* node : m_Nodes)
    {
        node->Destroy();
    }
    m_Nodes.Free();
    m_Entities.Free();
    m_UpdateNodes.Free();
    m_Root = nullptr;
    // Released last, after the nodes that may use these resources have been told to go.
    m_Bank.ReleaseAll();
}

// ---- records ---------------------------------------------------------------------

bool CActor::Save(CKStream* stream)
{
    // An actor without a root writes id 0. The fields must stay in the order in which Load reads
    // them.
    const u32 rootId = m_Root != nullptr ? u32(m_Root->GetNodeId()) : 0;
    return CNamed::Save(stream) && KStreamWriteU32(stream, rootId) &&
           KStreamWriteU32(stream, m_Counts.m_NodeAnimations) &&
           KStreamWriteU32(stream, m_Counts.m_MaterialAnimations) && KStreamWriteU32(stream, m_Counts.m_Animations) &&
           KStreamWriteU32(stream, m_Counts.m_Parameters) && KStreamWriteU32(stream, m_Counts.m_Events);
}

// Any short read returns before Reserve, so m_Counts and m_Animations keep their earlier state.
bool CActor::Load(CKStream* stream)
{
    u32 rootId;
    SActorAnimationCounts counts;
    if (!CNamed::Load(stream) || !KStreamReadU32(stream, &rootId) ||
        !KStreamReadU32(stream, &counts.m_NodeAnimations) || !KStreamReadU32(stream, &counts.m_MaterialAnimations) ||
        !KStreamReadU32(stream, &counts.m_Animations) || !KStreamReadU32(stream, &counts.m_Parameters) ||
        !KStreamReadU32(stream, &counts.m_Events))
    {
        return false;
    }
    // Provisional: LoadActor replaces it with the canonical form of the requested name once the
    // file is read.
    SetResourcePath(GetName());
    // The file's counts only size reservations: never beyond the pools.
    const SActorAnimationCounts limits = GetCountLimits();
    // With a pool setting of 200, a file count of 5000 becomes 200 and a count of 30 stays 30.
    counts.m_NodeAnimations = Cap(counts.m_NodeAnimations, limits.m_NodeAnimations);
    counts.m_MaterialAnimations = Cap(counts.m_MaterialAnimations, limits.m_MaterialAnimations);
    counts.m_Animations = Cap(counts.m_Animations, limits.m_Animations);
    counts.m_Parameters = Cap(counts.m_Parameters, limits.m_Parameters);
    counts.m_Events = Cap(counts.m_Events, limits.m_Events);
    Reserve(counts);
    return true;
}

// Replaces any earlier animation set, which the unique_ptr deletes. The counts are kept because
// Save writes them and Clone reserves from them when there is no set to copy.
void CActor::Reserve(const SActorAnimationCounts& counts)
{
    m_Counts = counts;
    m_Animations.reset(GetSceneAnimation().CreateActorAnimations(this, counts));
}

// ---- node lists ------------------------------------------------------------------------

bool CActor::ContainsNode(const CNode* node) const
{
    // The cast is needed only because the list holds non-const pointers; the node is not changed.
    return m_Nodes.Contains(const_cast<CNode*>(node));
}

// Files a node in m_Nodes first, then in the lists that fit its kind. A node refused by m_Nodes
// enters no other list, while one refused by a later list stays in m_Nodes and is still destroyed
// with the actor. There is no test for a node already present, so callers add each one once.
void CActor::AddNode(CNode* node)
{
    // One flag serves all three lists and all actors on the thread, so only the first refusal is
    // logged there.
    static thread_local bool s_Logged = false;
    if (node == nullptr)
    {
        return;
    }
    if (m_Nodes.PushBack(node) == nullptr)
    {
        LogOnce(s_Logged, "node list", this);
        return;
    }
    if (node->NeedsUpdate() && m_UpdateNodes.PushBack(node) == nullptr)
    {
        LogOnce(s_Logged, "update list", this);
    }
    if (node->IsKindOf(CLASS_TAG_ENTITY) && m_Entities.PushBack(node) == nullptr)
    {
        LogOnce(s_Logged, "entity list", this);
    }
    // A hash of 0 marks a node that cannot be looked up by name; it stays in the lists but out of
    // the map.
    const u32 hash = node->GetNameHash();
    if (hash == 0)
    {
        return;
    }
    // The later node takes over the map entry and both stay in the lists. With two entities named
    // "wheel", FindNodeByCrc gives the second, while FindEntity walks the list and gives the first
    // it meets.
    if (CNode** existing = m_NameMap.FindValue(hash))
    {
        std::fprintf(stderr,
                     "Node '%s' already exists. You must have more than one object with the same name which is not "
                     "supported!\n",
                     node->GetName());
        *existing = node;
        return;
    }
    // When the map has no room the node is still listed, but FindNodeByCrc will not find it.
    if (CNode** slot = m_NameMap.Insert(hash))
    {
        *slot = node;
    }
}

// Only unfiles the node: it is neither detached nor destroyed, and the destructor no longer covers
// it, so the caller takes charge of it. Swap removal changes the list order, so indices obtained
// earlier may now name another node.
void CActor::RemoveNode(CNode* node)
{
    m_UpdateNodes.RemoveSwap(node);
    m_Entities.RemoveSwap(node);
    m_Nodes.RemoveSwap(node);
    if (node == nullptr)
    {
        return;
    }
    CNode** mapped = m_NameMap.FindValue(node->GetNameHash());
    // A later node of the same name may own the entry; removing the older one must leave it alone.
    if (mapped != nullptr && *mapped == node)
    {
        m_NameMap.Remove(node->GetNameHash());
    }
}

// Files a parent before its children, so a freshly loaded actor has its root at index 0. The
// recursion goes as deep as the tree.
void CActor::AddTree(CNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    AddNode(node);
    for (u32 i = 0; i < node->GetChildCount(); ++i)
    {
        AddTree(node->GetChild(i));
    }
}

CNode* CActor::FindNodeByCrc(u32 hash) const
{
    CNode** found = m_NameMap.FindValue(hash);
    return found != nullptr ? *found : nullptr;
}

// Compares the names themselves, ignoring case, in a linear walk. It covers entities only, so a
// plain node of that name is not found.
CNode* CActor::FindEntity(const char* name) const
{
    for (CNode* node : m_Entities)
    {
        if (SameNoCase(node->GetName(), name))
            return node;
    }
    return nullptr;
}

CNode* CActor::FindEntityByCrc(u32 hash) const
{
    for (CNode* node : m_Entities)
    {
        if (node->GetNameHash() == hash)
            return node;
    }
    return nullptr;
}

// An entity with the right name that is not a skin is passed over and the search goes on.
CNode* CActor::FindSkin(const char* name) const
{
    for (CNode* node : m_Entities)
    {
        if (node->IsKindOf(CLASS_TAG_SKIN) && SameNoCase(node->GetName(), name))
            return node;
    }
    return nullptr;
}

// The cast holds because AddNode lets only nodes of CLASS_TAG_ENTITY into m_Entities. An index
// past the end gives null.
CEntity* CActor::GetEntity(u32 index) const
{
    return index < m_Entities.GetCount() ? static_cast<CEntity*>(m_Entities[index]) : nullptr;
}

// ---- scene -----------------------------------------------------------------------------------

void CActor::SetActorGroup(CActorGroup* group)
{
    CScene* scene = CScene::GetInstance();
    // Null asks for the scene's default group. Without a scene it really means no group.
    if (group == nullptr && scene != nullptr)
    {
        group = scene->GetDefaultActorGroup();
    }
    // Tested after the default is filled in, so asking for null while already in the default group
    // changes nothing.
    if (group == m_Group)
    {
        return;
    }
    if (m_Group != nullptr)
    {
        // The scene makes the change under its actor lock, which its group update holds too, so an
        // update never walks a group's list while it changes.
        if (scene != nullptr)
            scene->RemoveActorFromGroup(m_Group, this);
        else
            m_Group->RemoveActor(this);
    }
    m_Group = group;
    if (group != nullptr)
    {
        if (scene != nullptr)
            scene->AddActorToGroup(group, this);
        else
            group->AddActor(this);
    }
}

// Hangs the root under the given parent, or under the scene's root for null, then files every node
// of the flat list one by one. The node calls do not depend on the root being set.
void CActor::AddToScene(CNode* parent)
{
    CScene* scene = CScene::GetInstance();
    if (parent == nullptr && scene != nullptr)
    {
        parent = scene->GetRoot();
    }
    if (m_Root != nullptr && parent != nullptr)
    {
        m_Root->SetParent(parent, false);
    }
    for (u32 i = 0; scene != nullptr && i < m_Nodes.GetCount(); ++i)
    {
        scene->AddToScene(m_Nodes[i]);
    }
    // Set even when there is no scene, which is why PrepareRender tests both the flag and the
    // scene.
    m_InScene = 1;
}

// Takes out the nodes only; the actor stays in the scene's actor list and in its group, so its
// Update goes on.
void CActor::RemoveFromScene()
{
    CScene* scene = CScene::GetInstance();
    if (m_Root != nullptr)
    {
        m_Root->Detach(false);
    }
    for (u32 i = 0; scene != nullptr && i < m_Nodes.GetCount(); ++i)
    {
        scene->RemoveFromScene(m_Nodes[i]);
    }
    m_InScene = 0;
}

void CActor::PrepareRender(u32 argument)
{
    for (u32 i = 0; i < m_Nodes.GetCount(); ++i)
    {
        m_Nodes[i]->PrepareRender(argument);
    }
    CScene* scene = CScene::GetInstance();
    if (m_InScene == 0 || scene == nullptr)
    {
        return;
    }
    // A second pass, so every node of the actor is prepared before the first entity is filed
    // again.
    for (u32 i = 0; i < m_Nodes.GetCount(); ++i)
    {
        if (m_Nodes[i]->IsKindOf(CLASS_TAG_ENTITY))
            scene->RedispatchEntity(static_cast<CEntity*>(m_Nodes[i]));
    }
}

void CActor::SetVisible(bool visible)
{
    for (CNode* node : m_Nodes)
    {
        node->SetVisible(visible, false);
    }
}

// A node that is not renderable is skipped itself, but its children are still visited.
void SetRenderFlagRecursive(CNode* node, u32 flag)
{
    if (node == nullptr)
    {
        return;
    }
    if (node->IsKindOf(CLASS_TAG_RENDERABLE))
    {
        static_cast<CRenderable*>(node)->SetRenderFlag(flag);
    }
    for (u32 i = 0; i < node->GetChildCount(); ++i)
    {
        SetRenderFlagRecursive(node->GetChild(i), flag);
    }
}

void ClearRenderFlagRecursive(CNode* node, u32 flag)
{
    if (node == nullptr)
    {
        return;
    }
    if (node->IsKindOf(CLASS_TAG_RENDERABLE))
    {
        static_cast<CRenderable*>(node)->ClearRenderFlag(flag);
    }
    for (u32 i = 0; i < node->GetChildCount(); ++i)
    {
        ClearRenderFlagRecursive(node->GetChild(i), flag);
    }
}

// The whole-tree form starts at the root and also reaches renderables that are not entities, as
// well as nodes attached below the root without being listed. The other form touches listed
// entities only.
void CActor::SetRenderFlag(u32 flag, bool wholeTree)
{
    if (wholeTree)
    {
        SetRenderFlagRecursive(m_Root, flag);
        return;
    }
    for (CNode* node : m_Entities)
    {
        static_cast<CRenderable*>(node)->SetRenderFlag(flag);
    }
}

void CActor::ClearRenderFlag(u32 flag, bool wholeTree)
{
    if (wholeTree)
    {
        ClearRenderFlagRecursive(m_Root, flag);
        return;
    }
    for (CNode* node : m_Entities)
    {
        static_cast<CRenderable*>(node)->ClearRenderFlag(flag);
    }
}

void CActor::SetUserValue(f32 value)
{
    for (CNode* node : m_Entities)
    {
        node->SetUserValue(value);
    }
}

void CActor::RenderEntities()
{
    for (CNode* node : m_Entities)
    {
        node->Render();
    }
}

void CActor::SetLightChannels(u32 mask)
{
    for (CNode* node : m_Entities)
    {
        static_cast<CEntity*>(node)->SetLightChannels(mask);
    }
}

// Walks all nodes and not the entity list, as a light need not be an entity. UpdateLight follows
// each change so that it works with the new value.
void CActor::SetLightsValue(u32 value)
{
    ISceneLighting& lighting = GetSceneLighting();
    for (CNode* node : m_Nodes)
    {
        if (!node->IsKindOf(CLASS_TAG_LIGHT))
            continue;
        lighting.SetLightsValue(node, value);
        lighting.UpdateLight(node, 0);
    }
}

// Without refresh it joins the boxes the entities already hold. With refresh it recomputes each
// mesh box first, then the entity box. The reference returned is to m_Box, so the next call
// changes what the caller sees.
const CAabb& CActor::ComputeBoundingBox(bool refresh)
{
    if (m_Entities.GetCount() == 0)
    {
        return m_Box;
    }
    for (u32 i = 0; i < m_Entities.GetCount(); ++i)
    {
        CEntity* entity = static_cast<CEntity*>(m_Entities[i]);
        if (refresh)
        {
            if (CGeometryMesh* geometry = entity->GetGeometry())
                geometry->ComputeAabb();
        }
        const CAabb& box = refresh ? entity->ComputeAabb() : entity->GetAabb();
        // The first entity replaces the old box instead of growing it. For entities spanning 4 to
        // 6 and 8 to 9 on one axis the result is 4 to 9; joining onto an old box of -1 to 1 would
        // give -1 to 9.
        if (i == 0)
            m_Box.SetMinMax(box.GetMax(), box.GetMin());
        else
            m_Box.AddAabb(box);
    }
    return m_Box;
}

// ---- animation --------------------------------------------------------------------------------

void CActor::AddAnimation(u32 dataKey, const char* name)
{
    // Without an animation set the request is dropped silently.
    if (m_Animations)
    {
        m_Animations->AddAnimation(dataKey, name);
    }
}

void CActor::ResetAnimations()
{
    if (m_Animations)
    {
        m_Animations->Reset();
    }
}

// Animations advance before the nodes, so each node's own Update already sees this frame's pose
// and root position.
void CActor::Update(f32 dt)
{
    if (m_Animations)
    {
        m_Animations->Update(dt);
        CKVector3 translation;
        CKQuaternion rotation;
        if (m_RootMotion != 0 && m_Root != nullptr && m_Animations->GetRootMotion(dt, &translation, &rotation))
        {
            CKVector3 moved;
            // The matrix must be current before the step is turned by it. With the root turned a
            // quarter about the vertical, a step of 1 straight ahead becomes a step of 1 sideways.
            // This frame's rotation is applied only afterwards.
            m_Root->UpdateLocalMatrix();
            RotateVector(translation, moved, m_Root->GetLocalMatrix());
            m_Root->SetPosition(m_Root->GetPosition() + moved);
            CTransformer& local = m_Root->GetLocalTransformer();
            local.SetRotation(CKQuaternion::Multiply(rotation, local.Rotation()));
            // The rotation was written straight into the transformer, so the node has to be told
            // that its transform changed.
            m_Root->SetTransformDirty();
        }
    }
    // The count is read on every pass, so a node appended during an Update is still reached in the
    // same frame.
    for (u32 i = 0; i < m_UpdateNodes.GetCount(); ++i)
    {
        m_UpdateNodes[i]->Update(dt);
    }
}

// ---- cloning and merging ---------------------------------------------------------------------

CActor* CActor::Clone(CActorGroup* group, u32 flags)
{
    // The order matters: the tree comes first, then the root pointer, then animations and skins,
    // which are tied to the new tree. The clone joins the scene's actor list only once its name
    // and path are set.
    CActor* clone = new CActor();
    CLoadingScope loading(clone);
    clone->m_Scene = m_Scene;
    CNode* root = m_Root != nullptr ? m_Root->Clone(this, clone, flags, nullptr) : nullptr;
    if (root != nullptr)
    {
        root->CloneChildren(m_Root, this, clone, flags);
    }
    else
    {
        // A source without a root, or one whose root could not be cloned, still yields a clone
        // with a root.
        root = new CRootNode();
        clone->AddNode(root);
    }
    clone->m_Root = root;
    clone->m_Counts = m_Counts;
    if (m_Animations)
    {
        clone->m_Animations.reset(m_Animations->CloneFor(this, clone));
    }
    else
    {
        clone->Reserve(m_Counts);
    }
    clone->SetName(GetName());
    clone->SetResourcePath(GetResourcePath());
    clone->CopySkinsFrom(this);
    clone->CopyBankFrom(this, flags);
    if (CScene* scene = CScene::GetInstance())
    {
        scene->AddActor(clone);
    }
    clone->SetActorGroup(group);
    // LoadActorWithResources reads this flag and skips the companion files, since the clone's bank
    // was filled from the source.
    clone->m_Instanced = 1;
    return clone;
}

void CActor::CopySkinsFrom(CActor* source)
{
    // The two lists may differ in length (nodes added by code after loading).
    const u32 count =
        source->m_Entities.GetCount() < m_Entities.GetCount() ? source->m_Entities.GetCount() : m_Entities.GetCount();
    for (u32 i = 0; i < count; ++i)
    {
        // Only skinned geometry holds bone links; other entities need nothing here.
        CGeometryMesh* geometry = static_cast<CEntity*>(m_Entities[i])->GetGeometry();
        if (geometry == nullptr || !geometry->IsKindOf(CLASS_TAG_GEOMETRY_SKIN))
            continue;
        auto* skin = static_cast<CGeometrySkin*>(geometry);
        // The data comes from the geometry this one was cloned from, not from the source entity at
        // the same index, so the two lists need not match in order. Without such a source only the
        // rebinding below is done.
        CGeometryMesh* from = skin->GetCloneSource();
        if (from != nullptr && from->IsKindOf(CLASS_TAG_GEOMETRY_SKIN))
        {
            CopySkinDataRemapped(static_cast<CGeometrySkin*>(from)->GetSkinData(), skin->GetSkinData(), m_Root);
        }
        // Done after the copy, so that the bones are those under this actor's root. Otherwise the
        // clone would follow the source actor's bones.
        RebindBones(skin->GetSkinData(), m_Root);
    }
}

// Shares the source's resources by adding the same pointers to this bank. Skins are left out for
// every flag value, as CopySkinsFrom handles them per clone; with flags 1, materials of class
// 'KMAT' and meshes are left out too.
void CActor::CopyBankFrom(CActor* source, u32 flags)
{
    for (u32 i = 0; i < source->m_Bank.GetCount(); ++i)
    {
        CResourceBase* resource = source->m_Bank.GetAt(i);
        if (resource->IsKindOf(CLASS_TAG_GEOMETRY_SKIN))
            continue;
        if (flags == 1 && (resource->IsKindOf('KMAT') || resource->IsKindOf(CLASS_TAG_GEOMETRY_MESH)))
            continue;
        m_Bank.Add(resource);
    }
}

// Moves nodes, resources and animations here and leaves the source an empty shell that the caller
// still has to delete. Merging an actor with itself is refused, as the clearing below would empty
// its own lists.
void CActor::Merge(CActor* source)
{
    if (source == nullptr || source == this)
    {
        return;
    }
    CNode* sourceRoot = source->m_Root;
    if (sourceRoot != nullptr)
    {
        sourceRoot->Detach(false);
        // SetParent takes the child away from the source root, so the count falls with each pass;
        // children A, B, C move in the order C, B, A. The break stops the loop when a move is
        // refused, since the count would then never fall.
        while (sourceRoot->GetChildCount() != 0 && m_Root != nullptr)
        {
            if (!sourceRoot->GetChild(sourceRoot->GetChildCount() - 1)->SetParent(m_Root, false))
                break;
        }
    }
    for (CNode* node : source->m_Nodes)
    {
        m_Nodes.PushBack(node);
    }
    for (CNode* node : source->m_Entities)
    {
        m_Entities.PushBack(node);
    }
    for (CNode* node : source->m_UpdateNodes)
    {
        m_UpdateNodes.PushBack(node);
    }
    m_Bank.MoveFrom(source->m_Bank);
    if (source->m_Animations)
    {
        // Either the source's set is merged into the existing one, or ownership passes here whole.
        // The reset further down deletes what a merge leaves and does nothing after a move.
        if (m_Animations)
            m_Animations->MergeFrom(source->m_Animations.get());
        else
            m_Animations = std::move(source->m_Animations);
    }
    source->m_Animations.reset();
    // The nodes now belong to this actor; if they stayed listed, the source's destructor would
    // destroy them too.
    source->m_Nodes.Clear();
    source->m_Entities.Clear();
    source->m_UpdateNodes.Clear();
    source->m_NameMap.Clear();
    source->m_Root = nullptr;
    if (CScene* scene = CScene::GetInstance())
    {
        scene->RemoveActor(source);
        if (source->m_Group != nullptr)
            scene->RemoveActorFromGroup(source->m_Group, source);
    }
    // Out of its group, the source is no longer deleted along with that group.
    source->m_Group = nullptr;
    ComputeBoundingBox(true);
}

// Sets only the node's own id to 0 and keeps its target id. ReadActorFile treats id 0 as having no
// link to resolve.
void CActor::ClearFileIds()
{
    for (CNode* node : m_Nodes)
    {
        node->SetFileIds(0, node->GetFileTargetId());
    }
}

// The clone goes directly under the destination's root, however deep the original sat. Without a
// destination root it is returned with no parent. Unlike CActor::Clone, no CloneChildren call
// follows.
CNode* CloneNodeIntoActor(CNode* node, CActor* sourceActor, CActor* destActor, u32 flags, const char* newName)
{
    if (node == nullptr)
    {
        return nullptr;
    }
    CNode* clone = node->Clone(sourceActor, destActor, flags, newName);
    if (clone != nullptr && destActor != nullptr && destActor->GetRoot() != nullptr)
    {
        clone->SetParent(destActor->GetRoot(), false);
    }
    return clone;
}

// ---- files ------------------------------------------------------------------------------------

bool ReadActorFile(CKStream* stream, CActor* actor)
{
    u32 header;
    if (stream == nullptr || actor == nullptr || !KStreamReadU32(stream, &header))
    {
        return false;
    }
    CNode* root = CNode::LoadTree(stream);
    if (root == nullptr)
    {
        return false;
    }
    // Root and lists are filled before the links are resolved, because both kinds of link are
    // searched for among the actor's nodes.
    actor->SetRoot(root);
    actor->AddTree(root);
    const CKArray<CNode*>& nodes = actor->GetNodes();
    ISceneLighting& lighting = GetSceneLighting();
    for (u32 i = 0; i < nodes.GetCount(); ++i)
    {
        CNode* node = nodes[i];
        if (node->GetFileNodeId() != 0 && node->GetFileTargetId() != 0)
        {
            CNode* target = nullptr;
            // Searches from the end, so of several nodes with the same id the last one wins. With
            // ids 1, 2, 3 and a target id of 3 on the first node, that node looks at the third. If
            // no id matches, the target set is null.
            for (u32 j = nodes.GetCount(); j-- > 0 && target == nullptr;)
            {
                if (nodes[j]->GetFileNodeId() == node->GetFileTargetId())
                    target = nodes[j];
            }
            node->SetLookAtTarget(target, node->GetLookAtAxis());
            // Clears the target id, now resolved, but keeps the node's own id, since nodes further
            // on may still point to it.
            node->SetFileIds(node->GetFileNodeId(), 0);
        }
        if (node->IsKindOf(CLASS_TAG_LIGHT))
        {
            // Lights name their reference by hash, so the lookup goes through the name map. If no
            // node has that name, the light is left as it was read.
            const u32 hash = lighting.GetReferenceHash(node);
            CNode* reference = hash != 0 ? actor->FindNodeByCrc(hash) : nullptr;
            if (reference != nullptr)
                lighting.SetReferenceNode(node, reference, KCRC32StringNoCase(reference->GetName()));
        }
    }
    // The record follows the tree in the stream, so it is read last. If it fails, the tree and
    // links stay in the actor.
    return actor->Load(stream);
}

// Writes in the order ReadActorFile reads. The first failed write stops the rest, so a false
// result can leave a partly written stream.
bool WriteActorFile(CKStream* stream, CActor* actor)
{
    if (stream == nullptr || actor == nullptr || actor->GetRoot() == nullptr)
    {
        return false;
    }
    return KStreamWriteU32(stream, ACTOR_FILE_HEADER) && actor->GetRoot()->SaveTree(stream) && actor->Save(stream);
}

CActor* LoadActor(const char* name)
{
    CScene* scene = CScene::GetInstance();
    // A null name finds nothing here and goes on as an empty file name.
    CActor* loaded = scene != nullptr && name != nullptr ? scene->FindActorByPath(name) : nullptr;
    if (loaded != nullptr)
    {
        // Flags 1 keeps materials and meshes out of the bank copy, and the null group means the
        // default one.
        CActor* clone = loaded->Clone(nullptr, 1);
        SetLoadingActor(nullptr);
        return clone;
    }
    CActor* actor = new CActor();
    if (scene != nullptr)
    {
        scene->AddActor(actor);
    }
    {
        CLoadingScope loading(actor);
        char stripped[KPATH_JOIN];
        // The extension is replaced, so "models/car" and "models/car.abc" both read
        // "models/car.kwo". The 8 spare bytes hold the 4 added characters.
        KPathStripExtension(name != nullptr ? name : "", stripped, sizeof stripped);
        char file[KPATH_JOIN + 8];
        std::snprintf(file, sizeof file, "%s.kwo", stripped);
        char full[KPATH_JOIN + 8];
        CKFilePath(KGetDataRoot()).GetFullPath(file, full, sizeof full);
        CKFile* stream = KFileOpen(full, eRead);
        if (stream == nullptr)
        {
            std::fprintf(stderr, "Kavu: the actor file %s cannot be opened; an empty actor stands in\n", full);
        }
        else
        {
            // A failed read is only logged; the actor keeps whatever arrived before the failure.
            if (!ReadActorFile(stream, actor))
                std::fprintf(stderr, "Kavu: the actor file %s cannot be read whole\n", full);
            stream->Close();
            delete stream;
        }
        char canonical[1024];
        actor->SetResourcePath(CanonicalResourcePath(name, canonical, sizeof canonical));
        if (actor->GetRoot() == nullptr)
        {
            // Callers reach the tree through the root.
            CRootNode* root = new CRootNode();
            actor->SetRoot(root);
            actor->AddNode(root);
        }
        actor->SetActorGroup(nullptr);
    }
    // The scope has just put back the earlier pointer; this clears it, so LoadActor leaves the
    // thread without a loading actor even when one was set before the call.
    SetLoadingActor(nullptr);
    return actor;
}

// LoadActor never gives null, so the result is used untested.
CActor* LoadActorWithResources(const char* name)
{
    CActor* actor = LoadActor(name);
    if (!actor->IsInstanced())
    {
        LoadGeometryResources(name, nullptr, &actor->GetBank());
        LoadActorAnimations(actor, name);
    }
    return actor;
}

namespace
{
// Walks everything the animation seam lists as loaded, so it has to run right after a successful
// load. Names lose their directory: "hero/walk" is added as "walk".
void AddLoadedAnimations(CActor* actor)
{
    const ISceneAnimation& animation = GetSceneAnimation();
    for (u32 i = 0; i < animation.GetLoadedDataCount(); ++i)
    {
        u32 key = 0;
        const char* dataName = nullptr;
        if (!animation.GetLoadedData(i, &key, &dataName) || dataName == nullptr)
            continue;
        char file[KPATH_MAX];
        KPathGetFileName(dataName, file);
        actor->AddAnimation(key, file);
    }
}
} // namespace

void LoadActorAnimations(CActor* actor, const char* name)
{
    if (actor == nullptr || !GetSceneAnimation().LoadAnimationData(name, nullptr, &actor->GetBank()))
    {
        return;
    }
    AddLoadedAnimations(actor);
}

// The actor is tested first, as its own bank is used when no bank is given.
void LoadActorAnimationsFromStream(CKStream* stream, CResourceBank* bank, CActor* actor)
{
    if (actor == nullptr ||
        !GetSceneAnimation().LoadAnimationData(nullptr, stream, bank != nullptr ? bank : &actor->GetBank()))
    {
        return;
    }
    AddLoadedAnimations(actor);
}

// Gives the actor a root, a place in the scene's list and the default group, like a loaded one. A
// null name becomes empty, and the path is the name as given, not the canonical form.
CActor* CreateEmptyActor(const char* name)
{
    CActor* actor = new CActor();
    actor->SetName(name != nullptr ? name : "");
    actor->SetResourcePath(name);
    if (CScene* scene = CScene::GetInstance())
    {
        scene->AddActor(actor);
    }
    actor->SetActorGroup(nullptr);
    CRootNode* root = new CRootNode();
    actor->SetRoot(root);
    actor->AddNode(root);
    return actor;
}

} // namespace Kavu
