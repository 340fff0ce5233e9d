// Fuzz target: the game's reading of "config.xml" (video and language). Any
// text parses or is refused, and the language read is two ASCII letters
// (the "en" kept when the file's value is anything else).
#include "jx_app/config/game_config.h"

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
    return 0;
}
