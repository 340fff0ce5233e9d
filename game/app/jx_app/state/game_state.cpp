/*
 * Turns four-character text into a state type id: "INIT" becomes 0x494E4954.
 */
#include "jx_app/state/game_state.h"

#include <cstring>

namespace game
{

u32 StateTypeOfText(const char* text)
{
    if (text == nullptr || std::strlen(text) != 4)
    {
        return 0;
    }
    u32 code = 0;
    for (u32 i = 0; i < 4; ++i)
    {
        // The cast keeps characters above 127 from sign-extending over earlier bytes.
        code = (code << 8) | u8(text[i]);
    }
    return code;
}

} // namespace game
