/*
 * Walks a semicolon-separated string in place, without copying it, and writes one flag per word
 * into the caller's array of sixteen steps.
 */
#include "jx_assets/beat/game_beat_mask.h"

namespace game
{

namespace
{

bool BeatWordIsTrue(const char* word, const char* end)
{
    static const char kTrue[] = "true";
    // The word is a range inside the list, not a terminated string, so its length is checked
    // before four characters are read.
    if (end - word != 4)
    {
        return false;
    }
    for (int i = 0; i < 4; ++i)
    {
        char c = word[i];
        if (c >= 'A' && c <= 'Z')
        {
            c = char(c - 'A' + 'a');
        }
        if (c != kTrue[i])
        {
            return false;
        }
    }
    return true;
}

} // namespace

void ParseBeatMask(const char* tempo, bool (&mask)[16])
{
    for (bool& step : mask)
    {
        step = false;
    }
    if (tempo == nullptr || *tempo == 0)
    {
        return;
    }
    const char* word = tempo;
    for (int i = 0; i < 16; ++i)
    {
        const char* end = word;
        while (*end != 0 && *end != ';')
        {
            ++end;
        }
        mask[i] = BeatWordIsTrue(word, end);
        // Returning at the terminator keeps word from moving past the string; steps not reached
        // stay false from the clearing above.
        if (*end == 0)
        {
            return;
        }
        word = end + 1;
    }
}

} // namespace game
