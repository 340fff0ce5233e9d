/*
 * Turns a packed sound code back into text, one byte per character.
 */
#include "jx_assets/level/game_four_cc.h"

namespace game
{

void FourCCToText(u32 code, char (&text)[5])
{
    for (u32 i = 0; i < 4; ++i)
    {
        text[i] = char((code >> (24 - 8 * i)) & 0xFF);
    }
    text[4] = 0;
}

const char* FourCCToString(u32 code)
{
    static char s_Texts[8][5];
    static u32 s_Next = 0;
    // The ninth call gets buffer 0 again, since 8 & 7 is 0.
    char(&text)[5] = s_Texts[s_Next++ & 7];
    FourCCToText(code, text);
    return text;
}

} // namespace game
