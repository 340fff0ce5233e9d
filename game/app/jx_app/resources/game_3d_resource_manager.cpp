/*
 * Turns animation descriptions, read from XML documents, into animations on cloned model
 * instances. CreateModel fills the model cache and reads the description beside the model;
 * CreateFromDescription then clones the cached model, and ApplyDescription adds the animations to
 * the clone and gives their ids to the component. Models and descriptions are found by a hash of
 * their normalised path, so a model has to go through CreateModel before an instance of it can be
 * made. Files and engine are reached through C3DResourceFiles, which a caller may replace.
 */
#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_app/settings/game_documents.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_actor_animations.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <cstdio>
#include <cstring>

namespace game
{

namespace
{

// The file name of a path without its last extension.
std::string ResourceBaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later of the two separators wins, so a path that mixes them is still cut at its last
    // folder.
    const char* name = slash > back ? slash : back;
    std::string base(name != nullptr ? name + 1 : path);
    // The dot is sought after the folder is gone, so a dot in a folder name does not count:
    // "a.b/run.fast.ani" gives "run.fast".
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

// Reads an attribute through a buffer of size bytes, which must be at least 1. An attribute that
// cannot be read comes back as an empty string, which the callers treat as not given.
std::string ResourceText(const CKXmlNode* node, const char* name, u32 size)
{
    std::vector<char> buffer(size, 0);
    if (!node->GetAttributeText(name, buffer.data(), size))
    {
        return std::string();
    }
    // The forced terminator keeps the string constructor inside the buffer even when the text
    // fills it.
    buffer[size - 1] = 0;
    return std::string(buffer.data());
}

} // namespace

// ---- files ------------------------------------------------------------------------------------

bool C3DResourceFiles::Exists(const char* path)
{
    return KFileExists(path);
}

std::unique_ptr<CKXmlNode> C3DResourceFiles::LoadDocument(const char* path)
{
    return LoadCompiledDocument(path);
}

void C3DResourceFiles::LoadAnimationFile(const char* path, Kavu::CResourceBank* bank)
{
    Kavu::LoadAnimationResources(path, nullptr, 0, bank);
}

u32 C3DResourceFiles::FindAnimationData(const char* path)
{
    Kavu::CAnimationDataManager* data = Kavu::CAnimationDataManager::Instance();
    if (data == nullptr)
    {
        return 0;
    }
    // The key comes from the path alone, so it is returned only once the manager really holds data
    // under it.
    const u32 key = data->GetKey(path, 0);
    return data->Find(key) != nullptr ? key : 0;
}

// The id is the animation's index in the instance's animation manager. It is found by looking the
// new animation up by name and then scanning for the same pointer.
u32 C3DResourceFiles::AddAnimation(Kavu::CActor* instance, u32 dataKey, const char* name)
{
    if (instance == nullptr)
    {
        return 0;
    }
    instance->AddAnimation(dataKey, name);
    auto* anims = dynamic_cast<Kavu::CActorAnimations*>(instance->GetAnimations());
    if (anims == nullptr)
    {
        return 0;
    }
    const Kavu::CAnimationManager& manager = anims->GetAnimationManager();
    const Kavu::CAnimation* added = manager.Find(name);
    for (u32 i = 0; i < manager.GetCount(); ++i)
    {
        if (manager.Get(i) == added)
        {
            return i;
        }
    }
    return 0;
}

Kavu::CActor* C3DResourceFiles::LoadModel(const char* path)
{
    Kavu::CActor* actor = Kavu::LoadActor(path);
    // Geometry and animations are loaded only for an actor that is not instanced; an instanced one
    // is returned as LoadActor made it.
    if (!actor->IsInstanced())
    {
        Kavu::LoadGeometryResources(path, nullptr, &actor->GetBank());
        Kavu::LoadActorAnimations(actor, path);
    }
    return actor;
}

Kavu::CActor* C3DResourceFiles::CloneModel(Kavu::CActor* model, u32 flags)
{
    return model->Clone(nullptr, flags);
}

// ---- manager ----------------------------------------------------------------------------------

C3DResourceManager::C3DResourceManager(C3DResourceFiles* files)
    : m_Bank(std::make_unique<Kavu::CResourceBank>(MAX_ANIMATION_FILES))
{
    // A files object passed in is not owned and must outlive its use by the manager; only the
    // default one is deleted with it.
    if (files == nullptr)
    {
        m_DefaultFiles = std::make_unique<C3DResourceFiles>();
        files = m_DefaultFiles.get();
    }
    m_Files = files;
}

C3DResourceManager::~C3DResourceManager()
{
    // The map holds raw pointers, so the models must be deleted by hand. This runs before the
    // members go, so the animation bank still exists while the models are deleted.
    ReleaseAll();
}

// Descriptions, the animation bank and the set of loaded files stay, so a model created again
// afterwards finds its description already read. Clones are not in the map and are not deleted
// here.
void C3DResourceManager::ReleaseAll()
{
    for (auto& model : m_Models)
    {
        delete model.second;
    }
    m_Models.clear();
}

// Normalising first lets different spellings of a path share one cache entry. A path that cannot
// be normalised is hashed as it stands and must then be spelled the same way each time.
u32 C3DResourceManager::PathKey(const char* path)
{
    char normalised[1024];
    if (!KPathNormalize(path, normalised, sizeof normalised, '\\'))
    {
        return KCRC32String(path);
    }
    return KCRC32String(normalised);
}

// "models/hero.v2.mdl" gives "models/hero.v2.xmc", and "hero.mdl", having no folder, gives
// "./hero.xmc". outSize must not be 0, as the failure case writes a terminator.
bool C3DResourceManager::DefaultDescriptionPath(const char* modelPath, char* out, u32 outSize)
{
    const std::string path(modelPath != nullptr ? modelPath : "");
    const size_t cut = path.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut);
    const std::string base = ResourceBaseName(path.c_str());
    const int n = std::snprintf(out, outSize, "%s/%s.xmc", folder.c_str(), base.c_str());
    // snprintf returns the length without the terminator, so a result equal to outSize is already
    // cut: a buffer of 260 takes 259 characters.
    if (n < 0 || u32(n) >= outSize)
    {
        out[0] = 0;
        return false;
    }
    return true;
}

const SAnimationDescription* C3DResourceManager::FindDescription(const char* path) const
{
    auto found = m_Descriptions.find(PathKey(path));
    return found != m_Descriptions.end() ? found->second.get() : nullptr;
}

const SAnimationDescription* C3DResourceManager::LoadAnimationDescription(const char* path)
{
    const u32 key = PathKey(path);
    auto found = m_Descriptions.find(key);
    if (found != m_Descriptions.end())
    {
        return found->second.get();
    }
    // Checked after the lookup, so descriptions already cached are still served when the cache is
    // full.
    if (m_Descriptions.size() >= MAX_DESCRIPTIONS)
    {
        KTrace(0, KDebug::eTypeWarning, "3-D resources: more than %u descriptions, %s is not read\n", MAX_DESCRIPTIONS,
               path);
        return nullptr;
    }
    // The entry is made before the document is read, so one that fails to load stays cached as an
    // empty description and is not tried again. No method erases entries, so the pointer given to
    // components holds as long as the manager.
    SAnimationDescription* description =
        m_Descriptions.emplace(key, std::make_unique<SAnimationDescription>()).first->second.get();
    std::unique_ptr<CKXmlNode> root = m_Files->LoadDocument(path);
    ReadDescription(root.get(), description);
    return description;
}

void C3DResourceManager::ReadDescription(const CKXmlNode* root, SAnimationDescription* description)
{
    if (root == nullptr)
    {
        return;
    }
    // Only the first additive group is read, under layer -1. Entries are keyed by animation name,
    // so a layer read later replaces an additive animation of the same name.
    if (const CKXmlNode* additive = root->GetChild("anim_additive"))
    {
        ReadGroup(additive, -1, description);
    }
    // Layers are numbered by their order in the document, from 0; moving an "anim_layer" element
    // changes its index.
    s32 layer = 0;
    for (const CKXmlNode* group = root->GetChild("anim_layer"); group != nullptr;
         group = group->GetNextSiblingSameName(), ++layer)
    {
        description->m_Layers.push_back({layer, group->GetAttributeInt("type", 0)});
        ReadGroup(group, layer, description);
    }
}

void C3DResourceManager::ReadGroup(const CKXmlNode* group, s32 layer, SAnimationDescription* description)
{
    // Directory "hero/run" and name "walk" give "hero/run/walk.ani"; without a directory no slash
    // is put in front.
    std::string directory = ResourceText(group, "directory", PATH_SIZE);
    if (!directory.empty())
    {
        directory += "/";
    }
    // The group's fades are defaults for its animations: with a group "fade_in" of 250, an anim
    // without its own gets 250 and one that says 50 keeps 50.
    const s32 fadeIn = group->GetAttributeInt("fade_in", 100);
    const s32 fadeOut = group->GetAttributeInt("fade_out", 100);
    const s32 previousFadeOut = group->GetAttributeInt("previous_fade_out", -1);
    for (const CKXmlNode* anim = group->GetChild("anim"); anim != nullptr; anim = anim->GetNextSiblingSameName())
    {
        const std::string file = ResourceText(anim, "name", ANIM_NAME_SIZE);
        char path[PATH_SIZE];
        const int n = std::snprintf(path, sizeof path, "%s%s.ani", directory.c_str(), file.c_str());
        if (n < 0 || u32(n) >= sizeof path)
        {
            KTrace(0, KDebug::eTypeWarning, "3-D resources: the path of animation %s is too long, skipped\n",
                   file.c_str());
            continue;
        }
        // An animation whose file is missing gets no entry at all, so its name will not be found
        // in the description.
        if (!m_Files->Exists(path))
        {
            continue;
        }
        // Descriptions share a loaded file when directory and name build the same string.
        const u32 fileKey = KCRC32String(path);
        if (m_LoadedFiles.count(fileKey) == 0)
        {
            // The limit is the size the bank was created with. Files loaded earlier can still be
            // used by new entries.
            if (m_LoadedFiles.size() >= MAX_ANIMATION_FILES)
            {
                KTrace(0, KDebug::eTypeWarning, "3-D resources: more than %u animation files, %s is skipped\n",
                       MAX_ANIMATION_FILES, path);
                continue;
            }
            m_LoadedFiles.insert(fileKey);
            m_Files->LoadAnimationFile(path, m_Bank.get());
        }
        // "new_name" lets one file serve several entries under different names; without it the
        // file's base name is used.
        std::string name = ResourceText(anim, "new_name", ANIM_NAME_SIZE);
        if (name.empty())
        {
            name = ResourceBaseName(path);
        }
        SAnimationEntry& entry = description->m_Entries[KCRC32String(name.c_str())];
        // A name seen before yields its old entry, so it is reset first; otherwise transitions and
        // events of the earlier animation would mix with the new ones.
        entry = SAnimationEntry();
        entry.m_Layer = layer;
        entry.m_FadeIn = anim->GetAttributeInt("fade_in", fadeIn);
        entry.m_FadeOut = anim->GetAttributeInt("fade_out", fadeOut);
        entry.m_PreviousFadeOut = anim->GetAttributeInt("previous_fade_out", previousFadeOut);
        entry.m_Name = name;
        entry.m_Animation = m_Files->FindAnimationData(path);
        for (const CKXmlNode* t = anim->GetChild("transition"); t != nullptr; t = t->GetNextSiblingSameName())
        {
            if (entry.m_Transitions.size() >= SAnimationDescription::MAX_TRANSITIONS)
            {
                break;
            }
            const std::string other = ResourceText(t, "name", ANIM_NAME_SIZE);
            // Keyed by the case-insensitive hash, unlike m_Entries, so a key of one map must not
            // be used in the other. Fades not given are 100 here, not the group's values.
            entry.m_Transitions[KCRC32StringNoCase(other.c_str())] = {t->GetAttributeInt("fade_in", 100),
                                                                      t->GetAttributeInt("fade_out", 100)};
        }
        // Events keep the order of the document and are not sorted by time; those past the limit
        // are dropped.
        for (const CKXmlNode* e = anim->GetChild("event");
             e != nullptr && entry.m_Events.size() < SAnimationEntry::MAX_EVENTS; e = e->GetNextSiblingSameName())
        {
            entry.m_Events.push_back({e->GetAttributeInt("time", 0), u32(e->GetAttributeInt("value1", 0)),
                                      u32(e->GetAttributeInt("value2", 0))});
        }
    }
}

// Works only on a description already cached and does nothing otherwise. Without a component the
// animations are still added, but their ids are not kept.
void C3DResourceManager::ApplyDescription(const char* descriptionPath, Kavu::CActor* instance,
                                          IAnimationComponent* component)
{
    const SAnimationDescription* description = FindDescription(descriptionPath);
    if (description == nullptr)
    {
        return;
    }
    if (component != nullptr)
    {
        // The layers are added before any id is stored, because StoreAnimationId addresses a layer
        // by its index.
        component->SetAnimationDescription(description);
        for (const SAnimationLayerRecord& record : description->m_Layers)
        {
            component->AddAnimationLayer(record);
        }
    }
    // The map has no fixed order, so an animation's id must be looked up by its name hash and
    // never assumed from the document.
    for (const auto& item : description->m_Entries)
    {
        const SAnimationEntry& entry = item.second;
        const u32 id = m_Files->AddAnimation(instance, entry.m_Animation, entry.m_Name.c_str());
        if (component != nullptr)
        {
            component->StoreAnimationId(entry.m_Layer >= 0 ? entry.m_Layer : -1, item.first, id);
        }
    }
}

// Unlike ApplyDescription, this reads the description on first use; when the file does not exist
// the instance is left unchanged.
void C3DResourceManager::ApplyAnimationDescription(const char* descriptionPath, Kavu::CActor* instance,
                                                   IAnimationComponent* component)
{
    if (FindDescription(descriptionPath) == nullptr)
    {
        if (!m_Files->Exists(descriptionPath))
        {
            return;
        }
        LoadAnimationDescription(descriptionPath);
    }
    ApplyDescription(descriptionPath, instance, component);
}

Kavu::CActor* C3DResourceManager::CreateFromDescription(const char* modelPath, const char* descriptionPath,
                                                        IAnimationComponent* component, u32 cloneFlags)
{
    auto found = m_Models.find(PathKey(modelPath));
    if (found == m_Models.end())
    {
        return nullptr;
    }
    Kavu::CActor* instance = m_Files->CloneModel(found->second, cloneFlags);
    // If the description is not cached, the clone is returned all the same, without the
    // description's animations.
    if (instance != nullptr)
    {
        ApplyDescription(descriptionPath, instance, component);
    }
    return instance;
}

// Makes an instance, using the description that lies beside the model. The result is null when
// that path does not fit or the model is not cached.
Kavu::CActor* C3DResourceManager::LoadDescription(const char* modelPath, IAnimationComponent* component, u32 cloneFlags)
{
    char description[PATH_SIZE];
    if (!DefaultDescriptionPath(modelPath, description, sizeof description))
    {
        return nullptr;
    }
    return CreateFromDescription(modelPath, description, component, cloneFlags);
}

void C3DResourceManager::CreateModel(const char* modelPath)
{
    const u32 key = PathKey(modelPath);
    if (m_Models.count(key) != 0)
    {
        return;
    }
    // A model refused here is not loaded either, so CreateFromDescription later returns null for
    // it.
    if (m_Models.size() >= MAX_MODELS)
    {
        KTrace(0, KDebug::eTypeWarning, "3-D resources: more than %u models, %s is not cached\n", MAX_MODELS,
               modelPath);
        return;
    }
    Kavu::CActor* model = m_Files->LoadModel(modelPath);
    m_Models[key] = model;
    char description[PATH_SIZE];
    // Reading the description now is what lets CreateFromDescription apply it, as that path never
    // loads one.
    if (DefaultDescriptionPath(modelPath, description, sizeof description) && m_Files->Exists(description))
    {
        LoadAnimationDescription(description);
    }
    model->PrepareRender(1);
}

} // namespace game
