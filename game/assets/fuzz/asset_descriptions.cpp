// Fuzz target: a description document. A compiled document loads or is
// refused; a loaded one is registered with the factory and the global
// settings, and every getter over the blocks it made, and a lookup of every
// class it names, answers without reading past what was stored (default
// chains that loop end).
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdlib>
#include <cstring>

namespace
{

const char* const s_Keys[] = {"priority", "speed", "v", "name", "enabled", "list", "script", "id"};

void ReadEverything(const game::CGlobalSettings& global, u32 blockId)
{
    for (const char* name : s_Keys)
    {
        const u32 key = KCRC32String(name);
        (void)global.GetBool(blockId, key, false);
        (void)global.GetFloat(blockId, key, 0.0f);
        (void)global.GetInt(blockId, key, 0);
        (void)global.GetId(blockId, key, 0, 0);
        const char* text = global.GetString(blockId, key, "");
        if (text == nullptr || std::strlen(text) > (1u << 20))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "descriptions.xmc"))
        return 0;
    CKXmlNodeLite root;
    if (!root.Load(&file))
        return 0;
    game::CGlobalSettings::DestroyInstance();
    game::CGlobalSettings* global = new game::CGlobalSettings();
    game::CAssetFactory& factory = *game::CAssetFactory::GetInstance();
    factory.Clear();
    factory.RegisterDocument(root);
    if (global->GetBlockCount() > game::CGlobalSettings::MAX_BLOCKS)
        std::abort();
    char text[256];
    for (const CKXmlNode* asset = root.GetChild("asset"); asset != nullptr; asset = asset->GetNextSibling("asset"))
    {
        const u32 id = asset->GetAttributeText("type", text, sizeof text) ? KCRC32String(text) : 0;
        const CKXmlNode* found = factory.FindDescription(id);
        if (id != 0 && found == nullptr)
            std::abort();
        ReadEverything(*global, id);
        for (const CKXmlNode* c = asset->GetChild("component"); c != nullptr; c = c->GetNextSibling("component"))
            if (c->GetAttributeText("type", text, sizeof text))
                ReadEverything(*global, id ^ KCRC32String(text));
    }
    for (const CKXmlNode* s = root.GetChild("settings"); s != nullptr; s = s->GetNextSibling("settings"))
        if (s->GetAttributeText("name", text, sizeof text))
            ReadEverything(*global, KCRC32String(text));
    (void)factory.FindDescription(KCRC32String("CNotDescribed"));
    factory.Clear();
    game::CGlobalSettings::DestroyInstance();
    return 0;
}
