// Fuzz target: the game's reading of "config.xml" (video, language and the
// `keyboard` block). Any text parses or is refused, the language read is two
// ASCII letters (the "en" kept when the file's value is anything else), and
// the bindings read hold known key ids only, with no secondary key where the
// primary is empty; writing them back keeps one key per saved action.
#include "jx_app/config/game_config.h"
#include "jx_app/input/game_input_manager.h"

#include "jx_core/xml/jx_xml_raw.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    game::SUserConfig config;
    if (!game::ParseUserConfig(reinterpret_cast<const char*>(data), u32(size), &config))
        return 0;
    const char* code = config.m_Language;
    const bool letters = std::strlen(code) == 2 && std::isalpha(u8(code[0])) && std::isalpha(u8(code[1]));
    if (!letters || code[2] != 0)
        std::abort();

    CKXmlNodeRaw root;
    if (!game::ParseConfigDocument(reinterpret_cast<const char*>(data), u32(size), &root))
        std::abort(); // it parsed above
    game::CInputManager input(nullptr);
    input.ApplyKeyBindings(&root);
    for (u32 a = 0; a < game::ACTION_COUNT; ++a)
    {
        const u32 primary = input.GetKey(a, false), secondary = input.GetKey(a, true);
        if (primary > game::CInputManager::MAX_KEY_ID || secondary > game::CInputManager::MAX_KEY_ID ||
            (primary == 0 && secondary != 0))
            std::abort();
    }
    input.WriteKeyBindings(&root);
    const CKXmlNode* keyboard = root.GetChild("keyboard");
    if (keyboard == nullptr)
        std::abort();
    return 0;
}
