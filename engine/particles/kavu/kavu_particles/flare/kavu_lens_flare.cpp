/*
 * Reads flare types from XML into a table and places flares of those types for scene nodes.
 * LoadConfig fills the table through AppendDescriptor. Placement starts from a node's property
 * string, goes through PlaceLensFlare to AddFlare, finds the type by the case-blind hash of its
 * name and hands a new render data to the renderer in a command. Types must therefore be loaded
 * before flares are placed, as an unknown hash places nothing. The game side does not touch a
 * placed flare again except by sending commands. Containers in the scene are reached through one
 * shared seam object, which the manager's constructor installs and its destructor removes.
 */
#include "kavu_particles/flare/kavu_lens_flare.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_node.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_seams.h"
#include "kavu_particles/flare/kavu_lens_flare_container.h"
#include "kavu_particles/flare/kavu_lens_flare_renderer.h"

#include <cstring>
#include <memory>
#include <typeinfo>

namespace Kavu
{

namespace
{
constexpr f32 kDegreesToRadians = 3.14159265358979f / 180.0f;

// Clamped into [low, high]; a value that is not a number takes low.
f32 ClampFlareValue(f32 value, f32 low, f32 high)
{
    // The test is negated on purpose: every comparison with NaN is false, so "value < low" would
    // let NaN through, while this form turns it into low.
    return !(value >= low) ? low : (value > high ? high : value);
}

// Reads one colour channel and moves it to its place in the packed colour. A missing attribute
// counts as 255. Red 300 is clamped to 255 and, shifted by 16, gives 0x00FF0000. Clamping comes
// before the shift so that a channel cannot spill into its neighbour.
u32 FlareColourByte(const CKXmlNode* sub, const char* name, u32 shift)
{
    const s32 v = sub->GetAttributeInt(name, 255);
    return u32(v < 0 ? 0 : (v > 255 ? 255 : v)) << shift;
}

// Gives a default handle when there is no texture manager or the name is empty, so flare types can
// be loaded without textures.
TTextureHandle FlareTextureByName(const char* name)
{
    TTextureHandle handle;
    CTextureManager* textures = CTextureManager::GetInstance();
    if (textures != nullptr && name[0] != '\0')
    {
        textures->GetTextureHandle(name, &handle);
    }
    return handle;
}

SLensFlareElement ReadFlareElement(const CKXmlNode* sub)
{
    SLensFlareElement e;
    e.m_Position = ClampFlareValue(sub->GetAttributeFloat("pos", 0.0f), 0.0f, 1.0f);
    // Packed with alpha in the top byte, then red, green and blue: alpha 128, red 255, green 0,
    // blue 16 gives 0x80FF0010.
    e.m_Colour = FlareColourByte(sub, "alpha", 24) | FlareColourByte(sub, "red", 16) |
                 FlareColourByte(sub, "green", 8) | FlareColourByte(sub, "blue", 0);
    e.m_Oriented = sub->GetAttributeBool("oriented", false) ? 1 : 0;
    // Clamped while still in degrees, then stored in radians: 90 becomes about 1.571, and 720 is
    // first cut to 360.
    e.m_Angle = ClampFlareValue(sub->GetAttributeFloat("angle", 0.0f), -360.0f, 360.0f) * kDegreesToRadians;
    e.m_Size = ClampFlareValue(sub->GetAttributeFloat("size", 0.1f), 0.0f, 10.0f);
    e.m_ScaleIn = ClampFlareValue(sub->GetAttributeFloat("scale_in", 1.0f), 0.0f, 100.0f);
    e.m_ScaleOut = ClampFlareValue(sub->GetAttributeFloat("scale_out", 1.0f), 0.0f, 100.0f);
    // Unlike the size and the in and out scales, these two may be negative.
    e.m_ScaleX = ClampFlareValue(sub->GetAttributeFloat("scale_x", 1.0f), -100.0f, 100.0f);
    e.m_ScaleY = ClampFlareValue(sub->GetAttributeFloat("scale_y", 1.0f), -100.0f, 100.0f);
    e.m_CameraStartDistance = sub->GetAttributeFloat("scale_by_camera_dist_start_dist", 1.0f);
    e.m_CameraStartScale = sub->GetAttributeFloat("scale_by_camera_dist_start_scale", 1.0f);
    e.m_CameraEndDistance = sub->GetAttributeFloat("scale_by_camera_dist_end_dist", 1.0f);
    e.m_CameraEndScale = sub->GetAttributeFloat("scale_by_camera_dist_end_scale", 1.0f);
    char texture[CLensFlareDesc::MAX_NAME_LENGTH + 1];
    // When the attribute cannot be read into the buffer, the element keeps its default handle and
    // is still used.
    if (sub->GetAttributeText("texture", texture, sizeof texture))
    {
        e.m_Texture = FlareTextureByName(texture);
    }
    return e;
}

// The scene's container seam.
class CSceneLensFlaresLayer final : public ISceneLensFlares
{
public:
    void RegisterContainer(CNode* container) override
    {
        // A node of another class, or a null one, gives null here and is ignored.
        if (auto* c = dynamic_cast<CLensFlareContainer*>(container))
        {
            c->RegisterFlares();
        }
    }
    void UnregisterContainer(CNode* container) override
    {
        if (auto* c = dynamic_cast<CLensFlareContainer*>(container))
        {
            c->UnregisterFlares();
        }
    }
};

// Holds no state of its own. Its address is what UninstallSceneLensFlares compares to tell this
// seam from another.
CSceneLensFlaresLayer g_SceneLensFlares;

// Deletes the renderer with the render data it owns.
void DeleteFlareRenderer(CLensFlareManagerRenderer* renderer)
{
    // Without a render interface the renderer is deleted at once. Otherwise deletion is queued,
    // because commands already submitted carry this pointer.
    if (CRenderInterface::GetInstance() == nullptr)
    {
        delete renderer;
        return;
    }
    QueueDeferredDelete(renderer);
}
} // namespace

// ---- descriptors -------------------------------------------------------------------------

bool CLensFlareDesc::AddElement(const SLensFlareElement& element)
{
    if (m_ElementCount >= MAX_ELEMENTS)
    {
        return false;
    }
    m_Elements[m_ElementCount++] = element;
    return true;
}

// Returns a copy, so a flare is created from plain values and needs no pointer back to its type.
// That lets the types be deleted while the renderer still exists.
SLensFlareValues CLensFlareDesc::GetValues() const
{
    SLensFlareValues values;
    values.m_Local = m_Local != 0;
    values.m_FadeStart = m_FadeStart;
    values.m_FadeEnd = m_FadeEnd;
    values.m_Filtered = m_UseFilterTexture != 0;
    values.m_FadeSpeed = m_FadeSpeed;
    return values;
}

bool GetLensFlareTypeName(const char* properties, char* name, u32 nameSize)
{
    // Has to come first: nameSize - 1 below would wrap around for 0, and there would be no room
    // even for the terminator.
    if (nameSize == 0)
    {
        return false;
    }
    // Set before the search, so the caller gets an empty string on each later failure.
    name[0] = '\0';
    if (properties == nullptr)
    {
        return false;
    }
    const char* keyword = "lens_flare=";
    // The spelling without spaces is tried first and wins when both occur, wherever they stand in
    // the string.
    const char* at = std::strstr(properties, keyword);
    if (at == nullptr)
    {
        keyword = "lens_flare = ";
        at = std::strstr(properties, keyword);
    }
    if (at == nullptr)
    {
        return false;
    }
    const char* start = at + std::strlen(keyword);
    const size_t length = std::strcspn(start, "\r\n");
    // One byte is kept back for the terminator, so a 64-byte buffer takes at most 63 characters
    // and a longer name is cut. For "lens_flare = sun" followed by a line feed, length is 3 and
    // the name is "sun".
    const size_t kept = length < nameSize - 1 ? length : nameSize - 1;
    std::memcpy(name, start, kept);
    name[kept] = '\0';
    return true;
}

// ---- manager ------------------------------------------------------------------------------

void CLensFlareManager::CLensFlareManagerConfigCallback::OnConfigLoaded(const CKXmlNode* root)
{
    // Null once Forget has run, which lets the callback outlive the manager and do nothing.
    if (m_Manager != nullptr)
    {
        m_Manager->OnConfigLoaded(root);
    }
}

CLensFlareManager::CLensFlareManager()
{
    // Made before the callback is registered, because a configuration that arrives through it can
    // reach SetFilterTexture, which submits a command on m_Renderer.
    m_Renderer = new CLensFlareManagerRenderer();
    CConfigManager* config = CConfigManager::GetInstance();
    if (config == nullptr)
    {
        // Remembered separately from a shared configuration manager, since the destructor may
        // delete just the one made here.
        m_OwnedConfig = new CConfigManager();
        config = m_OwnedConfig;
    }
    m_Callback = new CLensFlareManagerConfigCallback(this);
    if (!config->AddCallback(m_Callback))
    {
        // Clearing the pointer keeps the destructor from calling Forget on a deleted object.
        m_Callback = nullptr; // deleted by the full list
    }
    RegisterLensFlareClasses();
    InstallSceneLensFlaresIfDefault();
}

CLensFlareManager::~CLensFlareManager()
{
    // The seam goes first, so the scene stops passing containers on before the manager is taken
    // apart.
    UninstallSceneLensFlares();
    if (m_Callback != nullptr)
    {
        // Must come before the delete of m_OwnedConfig. The callback is not deleted here: a shared
        // configuration manager may still call it later, and then finds no manager.
        m_Callback->Forget();
    }
    // Null, and so without effect, when a shared configuration manager was used.
    delete m_OwnedConfig;
    for (u32 i = 0; i < m_DescriptorCount; ++i)
    {
        delete m_Descriptors[i];
    }
    m_DescriptorCount = 0;
    DeleteFlareRenderer(m_Renderer);
    m_Renderer = nullptr;
    m_FilterTexture.Release();
}

void CLensFlareManager::OnConfigLoaded(const CKXmlNode* root)
{
    // Takes the document root, whereas LoadConfig takes the "flares" block itself.
    const CKXmlNode* flares = root != nullptr ? root->GetChild("flares") : nullptr;
    if (flares != nullptr)
    {
        LoadConfig(flares);
    }
}

// Adds to the table without clearing it, so a second load appends. When a name occurs twice both
// types are stored, and FindDescriptor returns the earlier one.
void CLensFlareManager::LoadConfig(const CKXmlNode* flares)
{
    if (flares == nullptr)
    {
        return;
    }
    if (const CKXmlNode* filter = flares->GetChild("filter_texture"))
    {
        char name[256];
        // A filter element without a readable name still sets the filter, with a default handle
        // and its two coefficients.
        const TTextureHandle texture =
            filter->GetAttributeText("name", name, sizeof name) ? FlareTextureByName(name) : TTextureHandle();
        SetFilterTexture(texture, filter->GetAttributeFloat("coeff1", 0.3f), filter->GetAttributeFloat("coeff2", 2.0f));
    }
    for (const CKXmlNode* flare = flares->GetChild("flare"); flare != nullptr; flare = flare->GetNextSiblingSameName())
    {
        if (!AppendDescriptor(flare))
        {
            return; // the table is full
        }
    }
}

bool CLensFlareManager::AppendDescriptor(const CKXmlNode* flare)
{
    char name[CLensFlareDesc::MAX_NAME_LENGTH + 1];
    // Tested before the table's limit, so that a skipped flare returns true and the caller goes on
    // to the next one. False is kept for a full table.
    if (!flare->GetAttributeText("name", name, sizeof name))
    {
        return true; // skipped: no name, or one too long
    }
    if (m_DescriptorCount >= MAX_DESCRIPTORS)
    {
        return false;
    }
    // Held by the smart pointer until the table takes it over at the end, so an early exit frees
    // it.
    std::unique_ptr<CLensFlareDesc> desc(new CLensFlareDesc());
    desc->SetName(name);
    desc->m_Local = flare->GetAttributeBool("local", false) ? 1 : 0;
    desc->m_FadeStart = flare->GetAttributeFloat("fade_start", 0.0f);
    desc->m_FadeEnd = flare->GetAttributeFloat("fade_end", 0.0f);
    desc->m_UseFilterTexture = flare->GetAttributeBool("use_filter_texture", false) ? 1 : 0;
    desc->m_FadeSpeed = flare->GetAttributeFloat("fade_speed", 200.0f);
    for (const CKXmlNode* sub = flare->GetChild("sub"); sub != nullptr; sub = sub->GetNextSiblingSameName())
    {
        // Elements past MAX_ELEMENTS are dropped, but the flare keeps those already read and is
        // still added.
        if (!desc->AddElement(ReadFlareElement(sub)))
        {
            break;
        }
    }
    m_Descriptors[m_DescriptorCount++] = desc.release();
    return true;
}

void CLensFlareManager::LoadFlaresFile(const char* path)
{
    CKFile* file = KFileOpen(path, eRead);
    if (file == nullptr)
    {
        return;
    }
    CKXmlNodeLite document;
    if (document.Load(file))
    {
        // A document without that child gives null, which LoadConfig ignores.
        LoadConfig(document.GetChild("flares"));
    }
    // Reached whether or not the document loaded, so the file is closed and deleted in both cases.
    file->Close();
    delete file;
}

CLensFlareDesc* CLensFlareManager::FindDescriptor(const char* name) const
{
    // Must use the same hash as GetNameHash, or no name would be found. CParseNodeForLensFlare
    // hashes with this function too.
    return FindDescriptor(KCRC32StringNoCase(name));
}

CLensFlareDesc* CLensFlareManager::FindDescriptor(u32 hash) const
{
    // A linear search is enough for at most MAX_DESCRIPTORS entries. The first match wins.
    for (u32 i = 0; i < m_DescriptorCount; ++i)
    {
        if (m_Descriptors[i]->GetNameHash() == hash)
        {
            return m_Descriptors[i];
        }
    }
    return nullptr;
}

void CLensFlareManager::ClearDescriptors()
{
    // Placed flares are removed together with their types, by a command sent before the types are
    // freed.
    DeleteAll();
    for (u32 i = 0; i < m_DescriptorCount; ++i)
    {
        delete m_Descriptors[i];
        m_Descriptors[i] = nullptr;
    }
    m_DescriptorCount = 0;
}

u32 CLensFlareManager::AddFlare(u32 typeHash, const CAabb& box, CNode* node)
{
    const CLensFlareDesc* desc = FindDescriptor(typeHash);
    CRenderDataFactory* factory = CRenderDataFactory::GetInstance();
    // Checked before anything is created, so an unknown type costs no allocation. The 0 returned
    // here means that no flare was placed.
    if (desc == nullptr || factory == nullptr)
    {
        return 0;
    }
    CLensFlareRenderData* data = factory->CreateLensFlareRenderData(desc->GetValues());
    if (data == nullptr)
    {
        return 0;
    }
    for (u32 i = 0; i < desc->GetElementCount(); ++i)
    {
        data->AddElement(desc->GetElement(i));
    }
    data->m_Box = box;
    auto* entity = dynamic_cast<CEntity*>(node);
    // The node is kept just when it is renderable; for others the flare has its box alone.
    data->m_Node = node != nullptr && node->IsKindOf(CLASS_TAG_RENDERABLE) ? node : nullptr;
    // Fetched here on the game side, so the render side need not ask the entity for it. Null when
    // the node is not an entity.
    data->m_NodeRenderData = entity != nullptr ? entity->GetRenderData() : nullptr;
    // Read before the submit: once the Add command has run the renderer owns the data, so it must
    // not be touched afterwards.
    const u32 id = data->GetId();
    SubmitRenderCommand<ClensFlareManagerRenderCommandAdd>(m_Renderer, data);
    return id;
}

void CLensFlareManager::Render()
{
    SubmitRenderCommand<ClensFlareManagerRenderCommandRender>(m_Renderer);
}

void CLensFlareManager::SetTimeIncrement(u32 ms)
{
    SubmitRenderCommand<ClensFlareManagerRenderCommandUpdate>(m_Renderer, ms);
}

void CLensFlareManager::Remove(u32 id)
{
    SubmitRenderCommand<ClensFlareManagerRenderCommandRemove>(m_Renderer, id);
}

void CLensFlareManager::Change(u32 id, u32 colour)
{
    SubmitRenderCommand<ClensFlareManagerRenderCommandChange>(m_Renderer, id, colour);
}

void CLensFlareManager::SetFilterTexture(const TTextureHandle& texture, f32 coefficient1, f32 coefficient2)
{
    // This copy answers GetFilterTexture on the game side; the renderer gets the texture through
    // the command.
    m_FilterTexture = texture;
    SubmitRenderCommand<CLensFlareManagerRenderCommandSetFilterTexture>(m_Renderer, true, texture, coefficient1,
                                                                        coefficient2);
}

void CLensFlareManager::DeleteAll()
{
    SubmitRenderCommand<ClensFlareManagerRenderCommandDeleteAll>(m_Renderer);
}

// Walks the actor's tree and collects the naming nodes. The caller receives the new container,
// which is not registered here.
CLensFlareContainer* CLensFlareManager::CreateContainer(CActor* actor)
{
    if (actor == nullptr || actor->GetRoot() == nullptr)
    {
        return nullptr;
    }
    auto* container = new CLensFlareContainer();
    container->SetActor(actor);
    CParseNodeForLensFlareContainer visitor(container);
    actor->GetRoot()->Parse(&visitor);
    // An empty container is deleted here, so the caller has just null to test for.
    if (container->GetEntryCount() == 0)
    {
        delete container;
        return nullptr;
    }
    return container;
}

void CLensFlareManager::RegisterSceneFlares()
{
    CScene* scene = CScene::GetInstance();
    if (scene != nullptr && scene->GetRoot() != nullptr)
    {
        CParseNodeForLensFlare visitor(this);
        scene->GetRoot()->Parse(&visitor);
    }
}

void CLensFlareManager::RegisterActorFlares(CActor* actor)
{
    if (actor != nullptr && actor->GetRoot() != nullptr)
    {
        CParseNodeForLensFlare visitor(this);
        actor->GetRoot()->Parse(&visitor);
    }
}

// ---- placement and parsing ------------------------------------------------------------------

u32 PlaceLensFlare(CLensFlareManager* manager, u32 typeHash, CNode* node)
{
    if (manager == nullptr || node == nullptr)
    {
        return 0;
    }
    // Refreshed first, because the box or the position read below depends on it.
    node->UpdateWorldMatrix();
    // Entities are tried before the general renderable case because they offer a box through
    // GetAabb, while other renderables have theirs computed.
    if (auto* entity = dynamic_cast<CEntity*>(node))
    {
        return manager->AddFlare(typeHash, entity->GetAabb(), node);
    }
    if (node->IsKindOf(CLASS_TAG_RENDERABLE))
    {
        // The class tag tested above is what permits the static_cast.
        return manager->AddFlare(typeHash, static_cast<CRenderable*>(node)->ComputeAabb(), node);
    }
    // The node's scale as its world matrix carries it (the loaded and the
    // local transformer together).
    const CKMatrix4x3& world = node->GetWorldMatrix();
    // Each scale is the length of one row of the matrix's 3x3 part, so rotation does not change it
    // and it is never negative. A row (0, 2, 0) gives scale 2 and a half size of 1 on that axis.
    const CKVector3 scale(CKVector3(world.m[0], world.m[1], world.m[2]).Length(),
                          CKVector3(world.m[3], world.m[4], world.m[5]).Length(),
                          CKVector3(world.m[6], world.m[7], world.m[8]).Length());
    CAabb box;
    box.m_Centre = node->GetWorldPosition();
    box.m_HalfSize = scale * 0.5f;
    return manager->AddFlare(typeHash, box, nullptr);
}

bool CParseNodeForLensFlareContainer::Visit(CNode* node)
{
    char name[CLensFlareDesc::MAX_NAME_LENGTH + 1];
    if (node != nullptr && GetLensFlareTypeName(node->GetPropertyString(), name, sizeof name))
    {
        node->UpdateWorldMatrix();
        m_Container->AddEntry(node, name);
    }
    return true;
}

bool CParseNodeForLensFlare::Visit(CNode* node)
{
    char name[CLensFlareDesc::MAX_NAME_LENGTH + 1];
    if (node != nullptr && GetLensFlareTypeName(node->GetPropertyString(), name, sizeof name))
    {
        // The returned id is dropped, so a caller of this walk cannot later pass it to Remove or
        // Change.
        PlaceLensFlare(m_Manager, KCRC32StringNoCase(name), node);
    }
    return true;
}

// ---- registration -----------------------------------------------------------------------------

bool RegisterLensFlareClasses()
{
    CFactory* factory = CFactory::GetInstance();
    if (factory == nullptr)
    {
        return false;
    }
    // Each manager constructor calls this, so a class already registered counts as success and is
    // not added again.
    if (factory->Find(CLensFlareContainer::ClassType) != nullptr)
    {
        return true;
    }
    return factory->Register(CLensFlareContainer::ClassType, &CreateFactoryObject<CLensFlareContainer>);
}

bool InstallSceneLensFlaresIfDefault()
{
    // Only the seam that does nothing is replaced: a test's own stays.
    ISceneLensFlares& current = GetSceneLensFlares();
    // Compares the exact class, so a derived seam counts as installed. That includes
    // g_SceneLensFlares itself: a second call returns false.
    if (typeid(current) != typeid(ISceneLensFlares))
    {
        return false;
    }
    SetSceneLensFlares(&g_SceneLensFlares);
    return true;
}

void UninstallSceneLensFlares()
{
    // Another seam set in the meantime is left in place.
    if (&GetSceneLensFlares() == &g_SceneLensFlares)
    {
        SetSceneLensFlares(nullptr);
    }
}

} // namespace Kavu
