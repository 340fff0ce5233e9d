/*
 * Builds the renderer's branch of the debug menu and carries out the "KAVU ..." command lines its
 * items hold. Most entries carry only text: ExecuteCommand takes the line apart word by word and
 * passes SHOW, STAT and DEBUGMODE on to their own methods, which open a window or change state in
 * the display, the light manager, the renderer or a post-process. BuildMenu has to run before the
 * lists can be filled, because it stores the menu items the Fill methods empty and rebuild. Item
 * identifiers link the two halves: they tell OnSubMenuOpened which list to refresh and
 * OnItemHighlighted what type the item's user data has.
 */
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"

#include "jx_diagnostics_kavu/views/jx_kavu_animation_view.h"
#include "jx_diagnostics_kavu/views/jx_kavu_material_view.h"
#include "jx_diagnostics_kavu/views/jx_kavu_scene_views.h"
#include "jx_diagnostics_kavu/views/jx_kavu_settings_views.h"
#include "jx_diagnostics_kavu/views/jx_kavu_stats_views.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_seams.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace Kavu
{

// Constructed during static initialisation, which needs this unit to be linked in; the empty
// function at the end of the file gives the host a symbol to reference for that.
CDebugPlugin::CKDebugPluginHelper_CDebugPlugin CDebugPlugin::s_Helper;

namespace
{

// Marks entries that are listed but inactive: actors out of the scene, hidden renderables and
// disabled post-processes.
constexpr CKDebugUIColor KAVU_PLUGIN_GREY{200, 200, 200, 255};

// Sets index and colour together: -1 stands in place of a palette index when an explicit colour is
// given, as in the views' print calls.
void KavuPluginGrey(CKDebugUIMenuItem* item)
{
    item->m_TextColorIndex = -1;
    item->m_TextColor = KAVU_PLUGIN_GREY;
}

// The rest of the line without the blanks that end it.
std::string KavuPluginRest(const char* cursor)
{
    // A null cursor gives an empty string. Blanks inside the name stay, so "Old Tree \r\n" becomes
    // "Old Tree".
    std::string rest(cursor != nullptr ? cursor : "");
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r' || rest.back() == '\n'))
    {
        rest.pop_back();
    }
    return rest;
}

// The text between the next pair of double quotes, whole; false when the
// line holds no such pair.
bool KavuPluginQuoted(const char** cursor, std::string* out)
{
    // Given "Tree" "Leaf", each in quotes, the first call yields Tree and leaves the cursor just
    // after its closing quote, so a second call yields Leaf. Without a full pair, neither the
    // cursor nor the output is changed.
    const char* open = std::strchr(*cursor, '"');
    const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
    if (close == nullptr)
    {
        return false;
    }
    out->assign(open + 1, close);
    *cursor = close + 1;
    return true;
}

// Formats one or two strings into a std::string of the right length, so long names are not cut. A
// format with a single %s may leave b at null, since printf ignores surplus arguments.
void KavuPluginFormat(std::string* out, const char* format, const char* a, const char* b = nullptr)
{
    // The first pass only measures. For "KAVU SHOW ACTOR %s" with "Tree" it returns 20, not
    // counting the terminator.
    const int length = std::snprintf(nullptr, 0, format, a, b);
    if (length < 0)
    {
        out->clear();
        return;
    }
    // Room for the terminator snprintf writes: 21 characters in the example, cut back to 20
    // afterwards so that size() matches the text.
    out->resize(size_t(length) + 1);
    std::snprintf(&(*out)[0], out->size(), format, a, b);
    out->resize(size_t(length));
}

} // namespace

// ---- scene look-ups ---------------------------------------------------------------

bool DebugSceneHoldsActor(const CActor* actor)
{
    // With no scene, or a null actor, the answer is false; callers use it to check a stored
    // pointer before handing it on.
    CScene* scene = CScene::GetInstance();
    return actor != nullptr && scene != nullptr && scene->ContainsActor(actor);
}

// Asks every actor in the scene in turn, so the cost grows with the scene. This function does not
// dereference the node itself, which matters because a menu item may still carry a node that is
// gone.
bool DebugSceneHoldsNode(const CNode* node)
{
    CScene* scene = CScene::GetInstance();
    if (node == nullptr || scene == nullptr)
    {
        return false;
    }
    const u32 count = scene->GetActorCount();
    for (u32 i = 0; i < count; ++i)
    {
        CActor* actor = scene->GetActor(i);
        if (actor != nullptr && actor->ContainsNode(node))
        {
            return true;
        }
    }
    return false;
}

// ---- menu ---------------------------------------------------------------------------

void CDebugPlugin::BuildMenu(CKDebugUIMenuItem* root)
{
    // Without a root nothing is stored, and the Fill methods then return early on their null
    // lists.
    if (root == nullptr)
    {
        return;
    }
    // KavuDebugId packs four characters into a u32, first one highest: "TEXL" gives 0x5445584C.
    // The same text must be used here and in the handlers that compare identifiers.
    CKDebugUIMenuItem* renderMode = root->AddMenu("Render Mode", nullptr, KavuDebugId("RDRM"));
    if (renderMode != nullptr)
    {
        renderMode->AddItem("Solid", "KAVU SHOW SOLID", KavuDebugId("SOLI"));
        renderMode->AddItem("Wireframe", "KAVU SHOW WIREFRAME", KavuDebugId("WIRE"));
        renderMode->AddItem("Point", "KAVU SHOW POINT", KavuDebugId("POIN"));
    }
    // This and the other three list items are kept because their contents are rebuilt later.
    // AddMenu may give null, which each Fill method checks for.
    m_TextureList = root->AddMenu("Textures List", nullptr, KavuDebugId("TEXL"));
    root->AddMenu("Dump Textures List", "KAVU DUMP TEXTURES", KavuDebugId("DTEX"));
    m_ActorList = root->AddMenu("Actor List", nullptr, KavuDebugId("ACTL"));
    m_ActorListByInstance = root->AddMenu("Actor List By Instance", nullptr, KavuDebugId("ACTI"));
    root->AddMenu("Pick entity", "KAVU SHOW PICK", KavuDebugId("PICK"));
    m_PostProcessList = root->AddMenu("PostProcesses", nullptr, KavuDebugId("POPL"));

    // Label and command line. The last word of each command must match a word tested in
    // ExecuteStat, or the entry does nothing.
    static const char* const STATS[][2] = {
        {"Frame Timing", "KAVU STAT TIMING"},
        {"Renderer", "KAVU STAT RENDERER"},
        {"Memory", "KAVU STAT MEMORY"},
        {"Texture", "KAVU STAT TEXTURE"},
        {"VRAM", "KAVU STAT VRAM"},
        {"Render Commands", "KAVU STAT RENDERCMD"},
        {"Manager Sizes", "KAVU STAT MANAGERS"},
        {"Particle Systems", "KAVU STAT PARTICLESYSTEMS"},
    };
    if (CKDebugUIMenuItem* stats = root->AddMenu("Stats", nullptr, 0))
    {
        for (const auto& entry : STATS)
        {
            stats->AddItem(entry[0], entry[1], 0);
        }
    }

    // The words after DEBUGMODE are matched in ExecuteDebugMode; the texture density entries need
    // two of them.
    static const char* const MODES[][2] = {
        {"Disable", "KAVU DEBUGMODE NONE"},
        {"Mesh Edges", "KAVU DEBUGMODE MESHEDGES"},
        {"Mipmap", "KAVU DEBUGMODE MIPMAP"},
        {"Texture Density Diffuse", "KAVU DEBUGMODE TEXTUREDENSITY DIFFUSE"},
        {"Texture Density Normal", "KAVU DEBUGMODE TEXTUREDENSITY NORMAL"},
        {"Texture Density Specular", "KAVU DEBUGMODE TEXTUREDENSITY SPECULAR"},
        {"Overdraw", "KAVU DEBUGMODE OVERDRAW"},
        {"Light Pass Count", "KAVU DEBUGMODE LIGHTPASSCOUNT"},
    };
    if (CKDebugUIMenuItem* modes = root->AddMenu("Debug Modes", nullptr, KavuDebugId("DMOD")))
    {
        // Only the first radio entry, "Disable", is created as the chosen one.
        bool first = true;
        for (const auto& entry : MODES)
        {
            auto* item = new CKDebugUIMenuItemRadio(entry[0], first, entry[1], 0);
            // A successful AddSubItem hands the item to the menu. When it is refused, the item
            // still belongs to this code and has to be deleted; the on/off items below and in
            // FillPostProcessList follow the same rule.
            if (!modes->AddSubItem(item))
            {
                delete item;
            }
            first = false;
        }
    }

    // One row of the Show/Hide menu. m_On is a fixed starting state, so it has to agree with the
    // default of the state its command flips.
    struct SOnOff
    {
        const char* m_Text;
        bool m_On;
        const char* m_Command;
        // Four characters and the terminator, the exact array type KavuDebugId accepts; a pointer
        // would not compile there.
        const char m_Id[5];
    };
    static const SOnOff SHOW[] = {
        {"PostProcesses", true, "KAVU SHOW POSTPROCESSES", "PPSS"},
        {"Reflections", true, "KAVU SHOW REFLECTIONS", "REFL"},
        {"Shadows", true, "KAVU SHOW SHADOWS", "SHDW"},
        {"Diffuse Maps", true, "KAVU SHOW DIFFUSEMAPS", "DIFM"},
        {"Normal Maps", true, "KAVU SHOW NORMALMAPS", "NORM"},
        {"Specular maps", true, "KAVU SHOW SPECULARMAPS", "SPEM"},
        {"Ambient spheres", false, "KAVU SHOW AMBIENTSH", "AMSH"},
        {"Lights", false, "KAVU SHOW LIGHTS", "SHLI"},
        {"Disable Lighting", false, "KAVU SHOW DIS_LIGHTING", "DISL"},
        {"Safe Frame", false, "KAVU SHOW SAFEFRAME", "SAFF"},
        {"Freeze Camera", false, "KAVU SHOW FREEZCAM", "FRCA"},
    };
    if (CKDebugUIMenuItem* show = root->AddMenu("Show/Hide", nullptr, KavuDebugId("SHHI")))
    {
        for (const SOnOff& entry : SHOW)
        {
            auto* item = new CKDebugUIMenuItemOnOff(entry.m_Text, entry.m_On, entry.m_Command, KavuDebugId(entry.m_Id));
            if (!show->AddSubItem(item))
            {
                delete item;
            }
        }
    }
    if (CKDebugUIMenuItem* tracking = root->AddMenu("Data Problem Tracking", nullptr, KavuDebugId("DPTR")))
    {
        tracking->AddItem("Material/texture Alpha", "KAVU DEBUG MATERIALALPHA", 0);
    }
    root->AddMenu("Dominant Lighting", "KAVU DOMINANT", 0);
    root->AddMenu("SSAO Settings", "KAVU SSAO", 0);

    // GetDesktop reads this root to find where new windows go. The lists are filled straight away,
    // so they have contents before anyone opens them.
    m_Root = root;
    FillTextureList();
    FillActorList();
    FillActorListByInstance();
    FillPostProcessList();
}

// Refreshes a list at the moment it is opened, so it shows the current objects rather than those
// present at BuildMenu. Returns false for a control that is no menu item or has an identifier
// other than the four lists'.
bool CDebugPlugin::OnSubMenuOpened(CKDebugUIControl* control)
{
    auto* item = dynamic_cast<CKDebugUIMenuItem*>(control);
    if (item == nullptr)
    {
        return false;
    }
    const u32 id = item->GetUserValue();
    if (id == KavuDebugId("TEXL"))
    {
        FillTextureList();
        return true;
    }
    if (id == KavuDebugId("ACTL"))
    {
        FillActorList();
    }
    else if (id == KavuDebugId("ACTI"))
    {
        FillActorListByInstance();
    }
    else if (id == KavuDebugId("POPL"))
    {
        FillPostProcessList();
    }
    else
    {
        return false;
    }
    // The refill above deleted and recreated the sub-items, so the item is opened again and given
    // the focus afterwards.
    item->Open();
    item->SetFocus();
    return true;
}

// Sets both highlights on each call with a display, so moving to an actor clears the entity,
// moving to an entity clears the actor, and any other item or a null control clears both.
bool CDebugPlugin::OnItemHighlighted(CKDebugUIControl* control)
{
    CDisplay* display = CDisplay::GetInstance();
    if (display == nullptr)
    {
        return true;
    }
    // A null control gets identifier 0, which matches neither branch below, so the control is not
    // dereferenced there.
    const u32 id = control != nullptr ? control->GetUserValue() : 0;
    CActor* actor = nullptr;
    CNode* entity = nullptr;
    // The item may outlive its object (an unload while the menu is open):
    // only what the scene still holds is highlighted.
    if (id == KavuDebugId("ACTO"))
    {
        // The identifier decides the cast: AddActorItems stores a CActor* under "ACTO" and a
        // CNode* under "ENTT". A new item with either identifier must store that same pointer
        // type.
        actor = static_cast<CActor*>(control->GetUserData());
        actor = DebugSceneHoldsActor(actor) ? actor : nullptr;
    }
    else if (id == KavuDebugId("ENTT"))
    {
        entity = static_cast<CNode*>(control->GetUserData());
        entity = DebugSceneHoldsNode(entity) ? entity : nullptr;
    }
    display->SetHighlightedActor(actor);
    display->SetHighlightedEntity(entity);
    return true;
}

void CDebugPlugin::FillTextureList()
{
    if (m_TextureList == nullptr)
    {
        return;
    }
    // Invalidates pointers to the old entries; nothing may hold on to a sub-item across a refill.
    m_TextureList->DeleteSubItems();
    u32 added = 0;
    if (CTextureManager* textures = CTextureManager::GetInstance())
    {
        std::string command;
        for (CTexture* texture : textures->GetTextures())
        {
            const char* name = texture->GetName() != nullptr ? texture->GetName() : "";
            KavuPluginFormat(&command, "KAVU SHOW TEXTURE %s", name);
            // Counts only entries really created, so "[None]" also appears when there are textures
            // but no item could be made for them.
            added += m_TextureList->AddItem(name, command.c_str(), KavuDebugId("TEXT")) != nullptr ? 1 : 0;
        }
    }
    if (added == 0)
    {
        m_TextureList->AddItem("[None]", nullptr, KavuDebugId("NONE"));
    }
    m_TextureList->SortSubItems();
}

// Adds one actor with its entities below it, used by both actor lists. The actor must not be null;
// the callers skip null ones.
void CDebugPlugin::AddActorItems(CKDebugUIMenuItem* parent, CActor* actor)
{
    std::string command;
    KavuPluginFormat(&command, "KAVU SHOW ACTOR %s", actor->GetName());
    CKDebugUIMenuItem* item = parent->AddItem(actor->GetName(), command.c_str(), KavuDebugId("ACTO"));
    if (item == nullptr)
    {
        return;
    }
    // A raw pointer that does not keep the actor alive, which is why OnItemHighlighted asks the
    // scene before using it.
    item->SetUserData(actor);
    if (!actor->IsInScene())
    {
        KavuPluginGrey(item);
    }
    KavuPluginFormat(&command, "KAVU SHOW ANIMATIONS %s", actor->GetName());
    item->AddItem("[Animations]", command.c_str(), KavuDebugId("ANIM"));
    const CKArray<CNode*>& entities = actor->GetEntities();
    for (u32 i = 0; i < entities.GetCount(); ++i)
    {
        CNode* node = entities[i];
        // The quotes mark where the actor name ends and the entity name starts, as either may hold
        // blanks; ExecuteShow reads them back with KavuPluginQuoted.
        KavuPluginFormat(&command, "KAVU SHOW ENTITY \"%s\" \"%s\"", actor->GetName(), node->GetName());
        CKDebugUIMenuItem* entry = item->AddItem(node->GetName(), command.c_str(), KavuDebugId("ENTT"));
        if (entry == nullptr)
        {
            continue;
        }
        entry->SetUserData(node);
        // Only renderables have the visible switch and the no-render state; other nodes fail the
        // cast and keep the normal colour.
        auto* renderable = dynamic_cast<CRenderable*>(node);
        if (renderable != nullptr && (!renderable->GetVisibleSwitch() || renderable->IsNoRender()))
        {
            KavuPluginGrey(entry);
        }
    }
    item->SortSubItems();
}

void CDebugPlugin::FillActorList()
{
    if (m_ActorList == nullptr)
    {
        return;
    }
    m_ActorList->DeleteSubItems();
    CScene* scene = CScene::GetInstance();
    // A missing scene counts as zero actors, so the loop below never touches the null pointer.
    const u32 count = scene != nullptr ? scene->GetActorCount() : 0;
    if (count == 0)
    {
        m_ActorList->AddItem("[None]", nullptr, KavuDebugId("NONE"));
    }
    for (u32 i = 0; i < count; ++i)
    {
        CActor* actor = scene->GetActor(i);
        if (actor == nullptr)
        {
            continue;
        }
        KTrace(KDebug::eDefaultChannel, KDebug::eTypeInfo, "Actor %d : %s", int(i), actor->GetFileName());
        AddActorItems(m_ActorList, actor);
    }
    m_ActorList->SortSubItems();
}

void CDebugPlugin::FillActorListByInstance()
{
    if (m_ActorListByInstance == nullptr)
    {
        return;
    }
    m_ActorListByInstance->DeleteSubItems();
    CScene* scene = CScene::GetInstance();
    const u32 count = scene != nullptr ? scene->GetActorCount() : 0;
    if (count == 0)
    {
        m_ActorListByInstance->AddItem("[None]", nullptr, KavuDebugId("NONE"));
    }
    // Lives for one refill only, as the items it points to are deleted by the next one.
    std::unordered_map<u32, CKDebugUIMenuItem*> groups;
    for (u32 i = 0; i < count; ++i)
    {
        CActor* actor = scene->GetActor(i);
        if (actor == nullptr)
        {
            continue;
        }
        const char* path = actor->GetFileName() != nullptr ? actor->GetFileName() : "";
        // The key is the checksum of the path without regard to case, so "Tree.act" and "TREE.ACT"
        // share one group, labelled with the spelling met first. The reference lets the new item
        // be written straight into the map; a new slot starts as null.
        CKDebugUIMenuItem*& group = groups[KCRC32StringNoCase(path)];
        if (group == nullptr)
        {
            group = m_ActorListByInstance->AddItem(path, nullptr, KavuDebugId("ACTG"));
            if (group == nullptr)
            {
                // The slot stays null, so the next actor with the same path tries again to create
                // the group.
                continue;
            }
            // The group carries its first actor, but "ACTG" is not an identifier OnItemHighlighted
            // looks for, so highlighting a group clears the highlight.
            group->SetUserData(actor);
        }
        AddActorItems(group, actor);
    }
    m_ActorListByInstance->SortSubItems();
}

void CDebugPlugin::FillPostProcessList()
{
    if (m_PostProcessList == nullptr)
    {
        return;
    }
    m_PostProcessList->DeleteSubItems();
    CPostProcessManager* manager = CPostProcessManager::GetInstance();
    if (manager == nullptr || manager->GetRegisteredCount() == 0)
    {
        m_PostProcessList->AddItem("[None]", nullptr, KavuDebugId("NONE"));
        return;
    }
    std::string command;
    for (u32 i = 0; i < manager->GetRegisteredCount(); ++i)
    {
        CPostProcess* post = manager->GetRegistered(i);
        // With an active chain only its members are listed; without one, every registered
        // post-process is.
        if (post == nullptr || (manager->GetActiveChain() != nullptr && !manager->IsInActiveChain(post)))
        {
            continue;
        }
        KavuPluginFormat(&command, "KAVU SHOW POSTPROCESS %s", post->GetName());
        // The starting state is read from the post-process here, unlike the fixed table of the
        // Show/Hide menu, so each refill brings the mark up to date.
        auto* item =
            new CKDebugUIMenuItemOnOff(post->GetName(), post->IsEnabled(), command.c_str(), KavuDebugId("POPO"));
        if (!m_PostProcessList->AddSubItem(item))
        {
            delete item;
            continue;
        }
        item->SetUserData(post);
        if (!post->IsEnabled())
        {
            KavuPluginGrey(item);
        }
    }
    m_PostProcessList->SortSubItems();
}

bool CDebugPlugin::DumpTextures(const char* path)
{
    CTextureManager* textures = CTextureManager::GetInstance();
    if (textures == nullptr)
    {
        return false;
    }
    // Opened only once the manager is known to exist, so a failed call does not leave an empty
    // report behind.
    CKFile* file = KFileOpen(path, eWrite);
    if (file == nullptr)
    {
        return false;
    }
    textures->WriteMemoryReport(file);
    // The file object belongs to this method and is deleted as soon as the report is written.
    delete file;
    return true;
}

// ---- commands -------------------------------------------------------------------------

CKDebugUIDesktop* CDebugPlugin::GetDesktop() const
{
    // Checked before anything else so that the manager is not asked for when there is none;
    // callers take null to mean that no window can be opened.
    if (!CKDebugUIManager::HasInstance())
    {
        return nullptr;
    }
    // Prefers the desktop that holds the menu, and falls back to the manager's when commands
    // arrive before BuildMenu.
    return m_Root != nullptr ? m_Root->GetDesktop() : KDebugUIGetManager()->GetDesktop();
}

// For windows that exist at most once through this path: a repeated command brings the existing
// one forward. T needs a static GetInstance and a default constructor, and must be a debug window.
template <class T> void CDebugPlugin::OpenSingle()
{
    T* view = T::GetInstance();
    if (view == nullptr)
    {
        CKDebugUIDesktop* desktop = GetDesktop();
        // Tested before the window is created, so there is nothing to delete on this way out.
        if (desktop == nullptr)
        {
            return;
        }
        view = new T();
        desktop->AddWindow(view, true);
    }
    view->Activate();
}

// Allows several windows of one type side by side, one per target. It takes over the view in every
// case, so a caller must set the target first and not touch the view afterwards.
void CDebugPlugin::OpenNew(CKDebugUIWindow* view)
{
    CKDebugUIDesktop* desktop = GetDesktop();
    if (desktop == nullptr)
    {
        delete view;
        return;
    }
    desktop->AddWindow(view, true);
    view->Activate();
}

// Returns false only when the line does not begin with KAVU. Unknown words after it still count as
// handled and do nothing.
bool CDebugPlugin::ExecuteCommand(const char* line)
{
    const char* cursor = line;
    if (!MatchCommandToken(&cursor, "KAVU"))
    {
        return false;
    }
    // A match moves the cursor past the word, and a failed one must leave it in place, since the
    // following tests read the same word.
    if (MatchCommandToken(&cursor, "SSAO"))
    {
        OpenSingle<CDebugViewSSAOSettings>();
        return true;
    }
    if (MatchCommandToken(&cursor, "DOMINANT"))
    {
        OpenSingle<CDebugViewDominantLightShadows>();
        return true;
    }
    // TONEMAPPING and FOG have no entry in BuildMenu and are reached by command line only.
    if (MatchCommandToken(&cursor, "TONEMAPPING"))
    {
        OpenSingle<CDebugViewToneMappingWindow>();
        return true;
    }
    if (MatchCommandToken(&cursor, "FOG"))
    {
        OpenSingle<CDebugViewFogWindow>();
        return true;
    }
    if (MatchCommandToken(&cursor, "DUMP"))
    {
        if (MatchCommandToken(&cursor, "TEXTURES"))
        {
            DumpTextures(TEXTURE_REPORT_NAME);
        }
        return true;
    }
    if (MatchCommandToken(&cursor, "SHOW"))
    {
        return ExecuteShow(cursor);
    }
    // Tested before DEBUGMODE, so the match has to compare whole words; a prefix match would
    // swallow the DEBUGMODE lines here.
    if (MatchCommandToken(&cursor, "DEBUG"))
    {
        if (MatchCommandToken(&cursor, "MATERIALALPHA"))
        {
            OpenSingle<CDebugViewAlphaMismatch>();
        }
        return true;
    }
    if (MatchCommandToken(&cursor, "STAT"))
    {
        return ExecuteStat(cursor);
    }
    if (MatchCommandToken(&cursor, "DEBUGMODE"))
    {
        return ExecuteDebugMode(cursor);
    }
    return true;
}

// Handles the word after SHOW. Commands that open windows or toggle a post-process come first and
// work without a display; those below the null check need one.
bool CDebugPlugin::ExecuteShow(const char* cursor)
{
    CDisplay* display = CDisplay::GetInstance();
    if (MatchCommandToken(&cursor, "TEXTURE"))
    {
        auto* view = new CDebugViewTextureWindow();
        // The rest of the line is the name, so names with blanks need no quotes when they come
        // last.
        view->SetTexture(KavuPluginRest(cursor).c_str());
        OpenNew(view);
        return true;
    }
    if (MatchCommandToken(&cursor, "POSTPROCESS"))
    {
        const std::string name = KavuPluginRest(cursor);
        CPostProcessManager* manager = CPostProcessManager::GetInstance();
        // A missing manager ends the loop at once and leads to the same warning as an unknown
        // name.
        for (u32 i = 0; manager != nullptr && i < manager->GetRegisteredCount(); ++i)
        {
            CPostProcess* post = manager->GetRegistered(i);
            if (post != nullptr && KStrEqualsNoCase(post->GetName(), name.c_str()))
            {
                // Flips the first post-process whose name matches, ignoring case, and stops there.
                post->SetEnabled(!post->IsEnabled());
                return true;
            }
        }
        KTrace(KDebug::eDefaultChannel, KDebug::eTypeWarning, "KAVU SHOW POSTPROCESS: no post-process named '%s'",
               name.c_str());
        return true;
    }
    if (MatchCommandToken(&cursor, "ACTOR"))
    {
        auto* view = new CDebugViewActorWindow();
        view->SetTarget(KavuPluginRest(cursor).c_str());
        OpenNew(view);
        return true;
    }
    if (MatchCommandToken(&cursor, "PICK"))
    {
        OpenNew(new CDebugViewEntityPickWindow());
        return true;
    }
    if (MatchCommandToken(&cursor, "MATERIAL"))
    {
        auto* view = new CDebugViewMaterialWindow();
        view->SetTarget(KavuPluginRest(cursor).c_str());
        OpenNew(view);
        return true;
    }
    if (MatchCommandToken(&cursor, "ANIMATIONS"))
    {
        auto* view = new CDebugViewAnimationsWindow();
        view->SetTarget(KavuPluginRest(cursor).c_str());
        OpenNew(view);
        return true;
    }
    if (MatchCommandToken(&cursor, "ENTITY"))
    {
        // Both names are read whole; a line without two quoted names opens
        // nothing.
        std::string actor;
        std::string entity;
        if (KavuPluginQuoted(&cursor, &actor) && KavuPluginQuoted(&cursor, &entity))
        {
            auto* view = new CDebugViewEntityWindow();
            view->SetTarget(actor.c_str(), entity.c_str());
            OpenNew(view);
        }
        return true;
    }
    if (display == nullptr)
    {
        return true;
    }
    struct SFill
    {
        const char* m_Word;
        u32 m_Mode;
    };
    static const SFill FILLS[] = {
        {"WIREFRAME", CDisplay::eFillWireframe}, {"SOLID", CDisplay::eFillSolid}, {"POINT", CDisplay::eFillPoints}};
    // Fill modes are set, not flipped: repeating "KAVU SHOW WIREFRAME" changes nothing, and SOLID
    // is the way back.
    for (const SFill& fill : FILLS)
    {
        if (MatchCommandToken(&cursor, fill.m_Word))
        {
            display->SetFillMode(fill.m_Mode);
            return true;
        }
    }
    struct SFlag
    {
        const char* m_Word;
        u32 m_Flag;
    };
    static const SFlag FLAGS[] = {
        {"POSTPROCESSES", CDisplay::eShowPostProcesses}, {"SHADOWS", CDisplay::eShowShadows},
        {"REFLECTIONS", CDisplay::eShowReflections},     {"DIFFUSEMAPS", CDisplay::eShowDiffuseMaps},
        {"NORMALMAPS", CDisplay::eShowNormalMaps},       {"SPECULARMAPS", CDisplay::eShowSpecularMaps},
        {"AMBIENTSH", CDisplay::eShowAmbientSpheres},    {"LIGHTS", CDisplay::eShowLights},
    };
    for (const SFlag& flag : FLAGS)
    {
        if (MatchCommandToken(&cursor, flag.m_Word))
        {
            // Flips the flag, so sending "KAVU SHOW SHADOWS" twice restores the first state.
            display->SetShowFlag(flag.m_Flag, !display->GetShowFlag(flag.m_Flag));
            return true;
        }
    }
    // This switch is kept in the light manager, not in the display's flags.
    if (MatchCommandToken(&cursor, "DIS_LIGHTING"))
    {
        if (CLightManager* lights = CLightManager::GetInstance())
        {
            lights->SetLightingDisabled(!lights->IsLightingDisabled());
        }
        return true;
    }
    if (MatchCommandToken(&cursor, "SAFEFRAME"))
    {
        // The new value is worked out once and given to both calls, so the flag and the safe frame
        // setting stay equal.
        const bool on = !display->GetShowFlag(CDisplay::eShowSafeFrame);
        display->SetShowFlag(CDisplay::eShowSafeFrame, on);
        display->SetSafeFrame(on);
        return true;
    }
    if (MatchCommandToken(&cursor, "FREEZCAM"))
    {
        // The display's flag is the state being flipped; the renderer is told the result and is
        // never asked for its own.
        const bool on = !display->GetShowFlag(CDisplay::eShowFreezeCamera);
        display->SetShowFlag(CDisplay::eShowFreezeCamera, on);
        CScene* scene = CScene::GetInstance();
        if (scene != nullptr && scene->GetRenderer() != nullptr)
        {
            scene->GetRenderer()->SetFreezeCamera(on);
        }
        return true;
    }
    return true;
}

// Each known word opens a single-instance window or brings it forward; an unknown one is ignored
// but still handled.
bool CDebugPlugin::ExecuteStat(const char* cursor)
{
    if (MatchCommandToken(&cursor, "TIMING"))
    {
        OpenSingle<CDebugViewTimingStats>();
    }
    else if (MatchCommandToken(&cursor, "PARTICLESYSTEMS"))
    {
        OpenSingle<CDebugViewParticleSystemStats>();
    }
    else if (MatchCommandToken(&cursor, "MANAGERS"))
    {
        OpenSingle<CDebugManagerStats>();
    }
    else if (MatchCommandToken(&cursor, "RENDERER"))
    {
        OpenSingle<CDebugRendererStats>();
    }
    else if (MatchCommandToken(&cursor, "TEXTURE"))
    {
        OpenSingle<CDebugViewTextureStats>();
    }
    else if (MatchCommandToken(&cursor, "MEMORY"))
    {
        OpenSingle<CDebugViewMemoryWindow>();
    }
    else if (MatchCommandToken(&cursor, "VRAM"))
    {
        OpenSingle<CDebugViewVramStats>();
    }
    else if (MatchCommandToken(&cursor, "RENDERCMD"))
    {
        OpenSingle<CDebugViewRenderCommandStats>();
    }
    return true;
}

// Selects one debug mode, replacing the previous one; NONE switches back. An unknown word leaves
// the mode as it is.
bool CDebugPlugin::ExecuteDebugMode(const char* cursor)
{
    CDisplay* display = CDisplay::GetInstance();
    if (display == nullptr)
    {
        return true;
    }
    struct SMode
    {
        const char* m_Word;
        const char* m_Second;
        u32 m_Mode;
    };
    static const SMode MODES[] = {
        {"NONE", nullptr, CDisplay::eDebugModeNone},
        {"MESHEDGES", nullptr, CDisplay::eDebugModeMeshEdges},
        {"MIPMAP", nullptr, CDisplay::eDebugModeMipmap},
        {"OVERDRAW", nullptr, CDisplay::eDebugModeOverDraw},
        {"LIGHTPASSCOUNT", nullptr, CDisplay::eDebugModeLightPassCount},
    };
    for (const SMode& mode : MODES)
    {
        if (MatchCommandToken(&cursor, mode.m_Word))
        {
            display->SetDebugMode(mode.m_Mode);
            return true;
        }
    }
    // Needs a second word to pick the map. "KAVU DEBUGMODE TEXTUREDENSITY" alone keeps the current
    // mode.
    if (MatchCommandToken(&cursor, "TEXTUREDENSITY"))
    {
        if (MatchCommandToken(&cursor, "DIFFUSE"))
        {
            display->SetDebugMode(CDisplay::eDebugModeTextureDensityDiffuse);
        }
        else if (MatchCommandToken(&cursor, "NORMAL"))
        {
            display->SetDebugMode(CDisplay::eDebugModeTextureDensityNormal);
        }
        else if (MatchCommandToken(&cursor, "SPECULAR"))
        {
            display->SetDebugMode(CDisplay::eDebugModeTextureDensitySpecular);
        }
    }
    return true;
}

} // namespace Kavu

// Empty on purpose: only the reference to it matters.
extern "C" void KDebugLinkKavuPlugin() {}
