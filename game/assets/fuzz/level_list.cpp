// Fuzz target: a level list. A compiled document loads or is refused; a
// loaded one is read by the asset manager with test classes (a component, a
// behaviour, an asset that creates, spawns and destroys others) under a
// fixed description, then the level runs a few frames and is torn down.
// Placement data stays within its limits and no list holds a deleted asset.
// Where the build links the level objects (JX_FUZZ_LEVEL_OBJECTS) their
// classes are registered too and every rhythmic asset hears a bar of beats.
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/file/jx_file_system.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_lite.h"

#if defined(JX_FUZZ_LEVEL_OBJECTS)
#include "host/video/video.h"
#include "jx_objects/common/game_object_links.h"
#include "ogvgen/ogvgen.h"
#endif

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

class CFuzzPart final : public game::CComponent
{
    JX_COMPONENT_CLASS(CFuzzPart, game::CComponent)

public:
    using CComponent::CComponent;
    void LoadInstance(const CKXmlNode* element) override { m_Value = element->GetAttributeInt("value", 0); }
    s32 m_Value = 0;
};

class CFuzzBehaviour final : public game::CComponentBehavior
{
public:
    using CComponentBehavior::CComponentBehavior;
    void Update(u32) override { SetEnabled(GetOwner()->GetSettingBool(KCRC32String("flip"), false)); }
};

// Makes, spawns and destroys assets from its settings while the level runs.
class CAssetFuzz final : public game::CAsset
{
    JX_ASSET_CLASS(CAssetFuzz, game::CAsset)

public:
    CAssetFuzz()
    {
        AddComponent<CFuzzPart>();
        AddComponent<CFuzzBehaviour>();
    }
    void Update(u32) override
    {
        game::CAssetManager* manager = game::CAssetManager::GetInstance();
        const s32 action = GetSettingInt(KCRC32String("action"), 0);
        if (action == 1 && manager->GetAssets().GetCount() < 200)
            manager->CreateAsset("CAsset", CKVector3(), CKQuaternion(), true);
        else if (action == 2 && manager->GetPendingSpawns().GetCount() < 200)
            manager->SpawnAsset("CAsset", CKVector3(), CKQuaternion());
        else if (action == 3)
            manager->RequestDestroy(this);
        else if (action == 4)
            DisableAll();
    }
};
JX_REGISTER_ASSET_CLASS(CAssetFuzz);

#if defined(JX_FUZZ_LEVEL_OBJECTS)
const u32 s_LevelObjectsLinked = game::LinkObjectClasses();
#endif

// A bar of beats to every rhythmic asset, a frame after each.
void RunBar(game::CAssetManager& manager)
{
    for (u32 step = 0; step < 16; ++step)
    {
        for (u32 i = 0; i < manager.GetAssets().GetCount(); ++i)
        {
            game::CAsset* asset = manager.GetAssets()[i];
            if (asset->IsA(game::CAssetRhythmic::CLASS_ID))
                static_cast<game::CAssetRhythmic*>(asset)->OnBeat(step);
        }
        manager.Update(31);
        manager.PostUpdate(31);
    }
}

#if defined(JX_FUZZ_LEVEL_OBJECTS)
// A video a level names must exist (the game stops on a missing one), so
// every video is this clip: two frames of 16 x 16, made once per process.
const std::vector<u8>& LevelListClip()
{
    static const std::vector<u8> s_Clip = []
    {
        JxOgvgen::SOgvOptions options;
        options.m_Width = 16;
        options.m_Height = 16;
        options.m_Fps = 25;
        options.m_Frames = 2;
        options.m_Block = 4;
        std::vector<std::uint8_t> out;
        std::string error;
        if (!JxOgvgen::OgvGenerate(options, &out, &error))
            std::abort();
        return std::vector<u8>(out.begin(), out.end());
    }();
    return s_Clip;
}

bool IsVideoPath(const char* path)
{
    const size_t length = std::strlen(path);
    return length >= 4 && KStrEqualsNoCase(path + length - 4, ".ogv");
}

// Every video class and video setting has "video" in its name.
bool MayNameVideos(const u8* data, size_t size)
{
    static const char s_Word[] = "video";
    const size_t length = sizeof s_Word - 1;
    for (size_t i = 0; i + length <= size; ++i)
    {
        size_t matched = 0;
        while (matched < length && std::tolower(data[i + matched]) == s_Word[matched])
            ++matched;
        if (matched == length)
            return true;
    }
    return false;
}

// The videos of one input: clips opened by name read the clip from memory;
// the manager, its worker and its kept pictures go with the input.
class CLevelListVideos final
{
public:
    CLevelListVideos()
    {
        m_Manager.SetFileOpener(
            [](const char* path) -> std::unique_ptr<JxHost::Video::DataSource>
            {
                const std::vector<u8>& clip = LevelListClip();
                return std::make_unique<JxHost::Video::MemorySource>(clip.data(), clip.size(), path);
            });
    }

private:
    JxHost::Video::Manager m_Manager{1};
};
#endif

// The files a level names (models, animations, scripts) are answered from
// memory, where none exists: on the disk each missing name cost a search of
// its folder, with a fresh buffer for the listing, and a level with a player
// names some seventy. Existence checks still ask the disk. Videos, which
// the game needs to exist, are the clip above.
class CLevelListNoFiles final : public IKFileProvider
{
public:
    CLevelListNoFiles() : m_Previous(KFileSetProvider(this)) {}
    ~CLevelListNoFiles() override { KFileSetProvider(m_Previous); }
    CLevelListNoFiles(const CLevelListNoFiles&) = delete;
    CLevelListNoFiles& operator=(const CLevelListNoFiles&) = delete;

    bool FindEntry(const char*, bool* readWhole) override
    {
        *readWhole = true;
        return false;
    }
    CKFile* OpenEntry(const char*, u32, u32, void*, u32, KMemory::CAllocator*, bool) override { return nullptr; }
    CKFile* FindAndOpen(const char* path, u32 mode, u32, void*, u32, KMemory::CAllocator*, bool, bool* found) override
    {
        *found = true;
#if defined(JX_FUZZ_LEVEL_OBJECTS)
        if (mode == eRead && IsVideoPath(path))
        {
            const std::vector<u8>& clip = LevelListClip();
            std::unique_ptr<CKMemoryFile> file(new CKMemoryFile());
            if (file->OpenMemory(const_cast<u8*>(clip.data()), u32(clip.size()), u32(clip.size()), eRead, 0, path))
                return file.release();
        }
#else
        (void)path;
        (void)mode;
#endif
        return nullptr;
    }
    u32 ListFolder(const char*, CKFileNameSet*, CKFileList*) override
    {
        return 0;
    }

private:
    IKFileProvider* m_Previous;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "level.xmc"))
        return 0;
    CKXmlNodeLite root;
    if (!root.Load(&file))
        return 0;
    if (game::CGlobalSettings::GetInstance() == nullptr)
        new game::CGlobalSettings();
    {
#if defined(JX_FUZZ_LEVEL_OBJECTS)
        // A manager starts a worker thread: only a list that could name a
        // video object pays for one.
        std::unique_ptr<CLevelListVideos> videos;
        if (MayNameVideos(data, size))
            videos = std::make_unique<CLevelListVideos>();
#endif
        const CLevelListNoFiles files;
        game::CAssetManager manager;
        manager.LoadAssets(root);
        manager.BuildCategoryLists();
        manager.InitAllAssets();
        manager.StartAllAssets();
        for (u32 frame = 0; frame < 4; ++frame)
        {
            manager.Update(frame == 2 ? 0 : 16);
            manager.PostUpdate(16);
        }
        RunBar(manager);
        for (game::CAsset* asset : manager.GetAssets())
        {
            if (asset->GetPathSegmentCount() > game::CAsset::MAX_PATH_SEGMENTS ||
                asset->GetPathSegmentCount() != asset->GetPathPointCount() ||
                asset->GetComponentCount() > game::CAsset::MAX_COMPONENTS)
                std::abort();
        }
    }
    return 0;
}
