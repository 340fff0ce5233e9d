// The "tempo" words of a rhythmic object.
#include "jx_assets/beat/game_beat_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Runs the parser over 16 flags and writes them as text, 'x' for a set step and '.' for a clear
// one, so character i of the result is step i.
std::string MaskOf(const char* tempo)
{
    bool mask[16];
    for (bool& b : mask)
    {
        b = true; // stale content must not survive
    }
    game::ParseBeatMask(tempo, mask);
    std::string s;
    for (bool b : mask)
    {
        s += b ? 'x' : '.';
    }
    return s;
}

TEST(BeatMask, TempoWordsSetTheirSteps)
{
    // A step is set by the whole word "true" in any letter case, without spaces around it. An
    // empty word still uses up its step, so "true;;true" sets steps 0 and 2. Words past the
    // sixteenth have no step: after fifteen "false", the first "true" sets step 15 and the second
    // is dropped.
    const struct
    {
        const char* m_Tempo;
        const char* m_Mask;
    } cases[] = {
        {"true;false;false;false;true;false;false;false;true;false;false;false;true;false;false;false",
         "x...x...x...x..."},
        {"TRUE;True;tRuE", "xxx............."},
        {"true;;true", "x.x............."},
        {" true;true ;yes;1", "................"},
        {"false;false;false;false;false;false;false;false;false;false;false;false;false;false;false;true;true",
         "...............x"},
        {"", "................"},
        {nullptr, "................"},
        {";;;;;;;;;;;;;;;;;;;;true", "................"},
        {"truetrue;true", ".x.............."},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(MaskOf(c.m_Tempo), c.m_Mask) << (c.m_Tempo ? c.m_Tempo : "(null)");
    }
}

} // namespace
