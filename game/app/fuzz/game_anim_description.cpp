// Fuzz target: an animation description. A compiled document loads or is
// refused; every entry read names a group that exists (the additive set or
// one of the layers), within the bounds of the maps.
#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Every other animation file exists; nothing is loaded.
class CFuzzResourceFiles : public game::C3DResourceFiles
{
public:
    bool Exists(const char* path) override { return std::strlen(path) % 2 == 0; }
    std::unique_ptr<CKXmlNode> LoadDocument(const char*) override { return nullptr; }
    void LoadAnimationFile(const char*, Kavu::CResourceBank*) override {}
    u32 FindAnimationData(const char*) override { return 1; }
    u32 AddAnimation(Kavu::CActor*, u32, const char*) override { return m_Added++; }
    u32 m_Added = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "anims.xmc"))
        return 0;
    CKXmlNodeLite root;
    const bool loaded = root.Load(&file);
    CFuzzResourceFiles files;
    game::C3DResourceManager manager(&files);
    game::SAnimationDescription description;
    manager.ReadDescription(loaded ? &root : nullptr, &description);
    for (const auto& item : description.m_Entries)
    {
        if (item.second.m_Layer < -1 || item.second.m_Layer >= s32(description.m_Layers.size()))
            std::abort();
        if (item.second.m_Transitions.size() > game::SAnimationDescription::MAX_TRANSITIONS)
            std::abort();
    }
    if (manager.GetLoadedAnimationFileCount() > game::C3DResourceManager::MAX_ANIMATION_FILES)
        std::abort();
    return 0;
}
