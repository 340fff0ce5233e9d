/*
 * Builds groups of particle systems from set files or from settings in memory, and passes calls
 * such as start, stop and visibility on to every system of a group. Creation makes the set node
 * first, joins it to the actor and parent, and then adds systems below it; a set file is read
 * either as a list of system files or as one system. The actor functions wrap this, making the
 * actor before its set so that the nodes have an owner to join, then placing it in the scene. The
 * set's list only points to its systems and does not own them.
 */
#include "kavu_particles/set/kavu_particle_system_set.h"

#include "kavu_particles/system/kavu_geometry_particle.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"

#include <cstring>
#include <memory>
#include <strings.h>

namespace Kavu
{

namespace
{

// Longest name read from a `psystem` element; the buffer has one byte more for the terminator.
constexpr u32 SET_NAME_MAX = 255;

std::string SetExtensionOf(const char* path)
{
    char extension[KPATH_MAX] = {};
    KPathGetExtension(path, extension, sizeof extension);
    return extension;
}

// Takes the later of the two kinds of separator and keeps it in the result, so a file name can be
// appended directly: "fx/fire.xmc" gives "fx/". A path without a separator gives an empty string.
std::string SetFolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* last = slash > back ? slash : back;
    return last != nullptr ? std::string(path, size_t(last - path) + 1) : std::string();
}

std::unique_ptr<CKXmlNode> LoadSetDocument(const char* path)
{
    std::unique_ptr<CKFile> file(KFileOpen(path, 1));
    if (file == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<CKXmlNode> root;
    // The extension alone picks the reader, in any letter case; the file's content is not looked
    // at.
    if (strcasecmp(SetExtensionOf(path).c_str(), "xmc") == 0)
    {
        root.reset(new CKXmlNodeLite());
    }
    else
    {
        root.reset(new CKXmlNodeRaw());
    }
    // The result is kept so that the file is closed whether or not the document loaded.
    const bool ok = root->Load(file.get());
    file->Close();
    return ok ? std::move(root) : nullptr;
}

// With neither an actor nor a parent, the returned pointer is the only hold on the set, and the
// caller has to destroy it if creation fails.
CEntityParticleSystemSet* NewParticleSet(CActor* actor, CNode* parent)
{
    auto* set = new CEntityParticleSystemSet;
    set->CreateRenderData();
    if (actor != nullptr)
    {
        actor->AddNode(set);
    }
    if (parent != nullptr)
    {
        set->SetParent(parent, false);
    }
    return set;
}

void ReadSingleSystem(CEntityParticleSystemSet* set, const CKXmlNode* root, const char* path, CActor* actor,
                      CResourceBank* bank)
{
    auto* system = new CEntityParticleSystem;
    system->CreateRenderData();
    // The bank and file name are set before Load, so both are in place while the description is
    // read.
    system->SetBank(bank);
    system->SetFileName(path);
    system->Load(root);
    if (actor != nullptr)
    {
        actor->AddNode(system);
    }
    char fir[KPATH_MAX] = {};
    KPathSetExtension("fir", path, fir, sizeof fir);
    // The point list is optional: it sits beside the description under the same name with the
    // extension "fir", and a system without one is still added.
    std::unique_ptr<CKFile> points(fir[0] != 0 ? KFileOpen(fir, 1) : nullptr);
    if (points != nullptr)
    {
        CParticleSystemSettings::LoadPointList(system->GetPointList(), points.get());
        points->Close();
    }
    set->AddSystem(system);
    system->SetParent(set, false);
}

} // namespace

// ---- set --------------------------------------------------------------------------------------

void CEntityParticleSystemSet::Update(f32 dt)
{
    (void)dt;
    AddDirtyFlags(2);
}

void CEntityParticleSystemSet::PrepareRender(u32 argument)
{
    (void)argument;
    ComputeRenderFlags();
    // Added after ComputeRenderFlags, so these bits are set whatever it came to.
    m_EffectiveFlags |= 0x3u;
}

void CEntityParticleSystemSet::SetVisible(bool visible, bool recursive)
{
    // Has to be tested before the base call changes the visibility, or no change would be seen.
    if (IsVisible() != visible)
    {
        AddDirtyFlags(DIRTY_VISIBILITY);
    }
    CNode::SetVisible(visible, recursive);
    m_Visible = visible ? 1 : 0;
    for (CEntityParticleSystem* system : m_Systems)
    {
        // Each listed system is switched with its whole subtree, even when the caller asked for no
        // recursion on the set itself.
        system->SetVisible(visible, true);
    }
}

void CEntityParticleSystemSet::CloneChildren(CNode* sourceNode, CNodeOwner* sourceActor, CNodeOwner* destActor,
                                             u32 flags)
{
    // Runs before the loop, which reads this node's children to refill the list. The pointers must
    // come from this set's own children, as the source's list points to the source's systems.
    CNode::CloneChildren(sourceNode, sourceActor, destActor, flags);
    m_Actor = dynamic_cast<CActor*>(destActor);
    for (u32 i = 0; i < GetChildCount(); ++i)
    {
        CNode* child = GetChild(i);
        if (child != nullptr && child->IsKindOf(CLASS_TAG_PARTICLE_SYSTEM))
        {
            // The class check above is what makes the static cast valid; children of other classes
            // stay nodes but are not listed.
            m_Systems.push_back(static_cast<CEntityParticleSystem*>(child));
        }
    }
}

void CEntityParticleSystemSet::Reset()
{
    for (CEntityParticleSystem* system : m_Systems)
    {
        system->Reset();
    }
}

void CEntityParticleSystemSet::Start()
{
    for (CEntityParticleSystem* system : m_Systems)
    {
        system->Start();
    }
}

void CEntityParticleSystemSet::Stop()
{
    for (CEntityParticleSystem* system : m_Systems)
    {
        system->Stop();
    }
}

void CEntityParticleSystemSet::SetAttractorNode(CNode* node)
{
    for (CEntityParticleSystem* system : m_Systems)
    {
        system->SetAttractorNode(node);
    }
}

void CEntityParticleSystemSet::SetAttractorParams(f32 coefficient, f32 distance)
{
    for (CEntityParticleSystem* system : m_Systems)
    {
        system->SetAttractorParams(coefficient, distance);
    }
}

// Joins the systems' boxes by their corners, since centres and half sizes cannot be merged
// directly. Centre 0 with half size 1 and centre 4 with half size 2 span -1 to 1 and 2 to 6, so
// the result runs from -1 to 6: centre 2.5, half size 3.5. A set without systems gets a zero box
// at the origin.
const CAabb& CEntityParticleSystemSet::ComputeAabb()
{
    CAabb box;
    box.m_Centre = CKVector3(0.0f, 0.0f, 0.0f);
    box.m_HalfSize = CKVector3(0.0f, 0.0f, 0.0f);
    bool first = true;
    CKVector3 lo, hi;
    for (CEntityParticleSystem* system : m_Systems)
    {
        const CAabb& b = system->ComputeAabb();
        const CKVector3 bl = b.m_Centre - b.m_HalfSize;
        const CKVector3 bh = b.m_Centre + b.m_HalfSize;
        for (int a = 0; a < 3; ++a)
        {
            // The first system's corners are taken as they are, because lo and hi hold nothing
            // meaningful before it.
            lo[a] = first || bl[a] < lo[a] ? bl[a] : lo[a];
            hi[a] = first || bh[a] > hi[a] ? bh[a] : hi[a];
        }
        first = false;
    }
    if (!first)
    {
        box.m_Centre = (lo + hi) * 0.5f;
        box.m_HalfSize = (hi - lo) * 0.5f;
    }
    m_LocalBox = box;
    return m_LocalBox;
}

// ---- creation ---------------------------------------------------------------------------------

std::string ParticleSetChildPath(const char* setPath, const char* name)
{
    // For the set "fx/fire.xmc" the name "spark" gives "fx/spark.xmc". A folder in the name is
    // dropped, so systems are looked for beside the set file; a null name counts as empty.
    char base[KPATH_MAX] = {};
    KPathGetBaseName(name != nullptr ? name : "", base, sizeof base);
    return SetFolderOf(setPath) + base + "." + SetExtensionOf(setPath);
}

void FillParticleSystemSet(CEntityParticleSystemSet* set, const CKXmlNode* root, const char* path, CActor* actor,
                           CResourceBank* bank)
{
    const CKXmlNode* listed = root->GetChild("psystem");
    for (const CKXmlNode* p = listed; p != nullptr; p = p->GetNextSiblingSameName())
    {
        char name[SET_NAME_MAX + 1] = {};
        if (!p->GetAttributeText("name", name, sizeof name))
        {
            name[0] = 0;
        }
        const std::string child = ParticleSetChildPath(path, name);
        // A listed system that does not load is left out; the others stay.
        if (CEntityParticleSystem* system = CreateParticleSystem(child.c_str(), bank, actor, set))
        {
            system->SetFileName(child.c_str());
            set->AddSystem(system);
        }
    }
    // Asks whether any system was listed, not whether one loaded: a list whose systems all fail
    // leaves the set empty and is not read as a single system.
    if (listed == nullptr)
    {
        ReadSingleSystem(set, root, path, actor, bank);
    }
}

CEntityParticleSystemSet* CreateParticleSystemSet(const char* path, CActor* actor, CResourceBank* bank, CNode* parent)
{
    // An explicit bank wins; the actor's own is used only when none was given.
    if (bank == nullptr && actor != nullptr)
    {
        bank = actor->GetResourceBank();
    }
    CEntityParticleSystemSet* set = NewParticleSet(actor, parent);
    std::unique_ptr<CKXmlNode> root = path != nullptr ? LoadSetDocument(path) : nullptr;
    if (root == nullptr)
    {
        if (actor == nullptr)
        {
            set->Destroy(); // nobody else holds it
        }
        return nullptr;
    }
    FillParticleSystemSet(set, root.get(), path, actor, bank);
    // Name and actor are set only on success, after the systems have been added.
    set->SetName(path);
    set->SetActor(actor);
    return set;
}

CEntityParticleSystemSet* CreateParticleSystemSetFromSettings(const CParticleSystemSettings* settings, u32 count,
                                                              CActor* actor, CResourceBank* bank, CNode* parent)
{
    if (bank == nullptr && actor != nullptr)
    {
        bank = actor->GetResourceBank();
    }
    CEntityParticleSystemSet* set = NewParticleSet(actor, parent);
    // Null settings or a count of 0 give an empty set and not null, unlike a set file that cannot
    // be read.
    for (u32 i = 0; settings != nullptr && i < count; ++i)
    {
        if (CEntityParticleSystem* system = CreateParticleSystemFromSettings(settings[i], bank, actor, set))
        {
            set->AddSystem(system);
        }
    }
    set->SetActor(actor);
    return set;
}

// The two creators take the bank and the actor in opposite order, so the arguments are swapped
// between the calls.
CNode* CreateParticleSystemNode(const char* path, CResourceBank* bank, CActor* actor, CNode* parent, bool asSet)
{
    if (asSet)
    {
        return CreateParticleSystemSet(path, actor, bank, parent);
    }
    return CreateParticleSystem(path, bank, actor, parent);
}

namespace
{

// Takes over the actor: without a set it is deleted and null returned, so callers must use only
// the result. Without a scene the actor is still set up and returned, just not added to one.
CActorParticleSystem* PlaceParticleActor(CActorParticleSystem* actor, CEntityParticleSystemSet* set, CActorGroup* group,
                                         CNode* parent)
{
    if (set == nullptr)
    {
        delete actor;
        return nullptr;
    }
    actor->SetSet(set);
    if (CScene* scene = CScene::GetInstance())
    {
        scene->AddActor(actor);
    }
    actor->SetRoot(set);
    actor->SetActorGroup(group);
    if (parent != nullptr)
    {
        actor->AddToScene(parent);
    }
    return actor;
}

} // namespace

CActorParticleSystem* CreateParticleSystemActor(const char* path, CActorGroup* group, CNode* parent)
{
    auto* actor = new CActorParticleSystem;
    // The actor is passed so that the set joins it, and the null bank makes the creator use the
    // actor's own. The set gets no parent, as it becomes the actor's root.
    return PlaceParticleActor(actor, CreateParticleSystemSet(path, actor, nullptr, nullptr), group, parent);
}

CActorParticleSystem* CreateParticleSystemActorFromSettings(const CParticleSystemSettings* settings, u32 count,
                                                            CActorGroup* group, CNode* parent)
{
    auto* actor = new CActorParticleSystem;
    return PlaceParticleActor(actor, CreateParticleSystemSetFromSettings(settings, count, actor, nullptr, nullptr),
                              group, parent);
}

bool RegisterParticleSystemClasses()
{
    CFactory* factory = CFactory::GetInstance();
    if (factory == nullptr)
    {
        return false;
    }
    struct SCreator
    {
        u32 m_Tag;
        CFactory::Creator m_Creator;
    };
    const SCreator creators[] = {
        {CEntityParticleSystem::ClassType, &CreateFactoryObject<CEntityParticleSystem>},
        {CEntityParticleSystemSet::ClassType, &CreateFactoryObject<CEntityParticleSystemSet>},
        {CGeometryParticle::ClassType, &CreateFactoryObject<CGeometryParticle>},
    };
    for (const SCreator& c : creators)
    {
        // A tag that already has a creator is left alone and counts as success, so calling again
        // is harmless. If one cannot be registered, those before it stay.
        if (factory->Find(c.m_Tag) == nullptr && !factory->Register(c.m_Tag, c.m_Creator))
        {
            return false;
        }
    }
    return true;
}

} // namespace Kavu
