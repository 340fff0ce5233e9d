// The background asset's level settings and what they do to the beat clock.
#include "jx_assets/background/game_background_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// A settings chain holding texts; numbers and booleans are read from them.
struct SFakeChain
{
    // Keyed by the hash of the setting's name, because the getters below receive a u32 key and not
    // the text.
    std::map<u32, std::string> m_Values;
    void Set(const char* key, const char* value) { m_Values[KCRC32String(key)] = value; }
    // The result points into the map's own string, so it holds only while the chain lives and the
    // key is not set again.
    const char* GetSettingString(u32 key, const char* fallback) const
    {
        auto it = m_Values.find(key);
        return it == m_Values.end() ? fallback : it->second.c_str();
    }
    s32 GetSettingInt(u32 key, s32 fallback) const
    {
        auto it = m_Values.find(key);
        return it == m_Values.end() ? fallback : std::stoi(it->second);
    }
    bool GetSettingBool(u32 key, bool fallback) const
    {
        auto it = m_Values.find(key);
        // Only this exact text is true here: "TRUE" would read as false.
        return it == m_Values.end() ? fallback : it->second == "true";
    }
};

TEST(BackgroundSettings, ReadsTheLevelSettingsAndTheirDefaults)
{
    SFakeChain none;
    game::SBackgroundSettings d;
    d.Read(none);
    EXPECT_EQ(d.m_Bpm, 500);
    EXPECT_EQ(d.m_BeatMargin, 125);
    EXPECT_EQ(d.m_MusicCode, 0u);
    EXPECT_TRUE(d.m_Layers[0].empty() && d.m_Layers[3].empty());
    EXPECT_FALSE(d.m_MultiUniverse);

    SFakeChain chain;
    chain.Set("bpm", "128");
    // The spelling is part of the contract: another spelling hashes to another key, and the margin
    // would fall back to 125.
    chain.Set("beat_marging", "110");
    chain.Set("music_id", "ZI");
    chain.Set("background_layer3", "hills");
    chain.Set("use_multi_universe", "true");
    chain.Set("hide_hud", "true");
    chain.Set("bank_name", "DEMB");
    game::SBackgroundSettings s;
    s.Read(chain);
    // A two-letter code fills the upper half of the u32: 'Z' is the top byte, 'I' the next, and
    // the low two bytes are zero.
    EXPECT_EQ(s.m_MusicCode, u32('ZI') << 16);
    // Layer settings count from 1, the array from 0.
    EXPECT_EQ(s.m_Layers[2], "hills");
    EXPECT_TRUE(s.m_Layers[1].empty());
    EXPECT_TRUE(s.m_MultiUniverse);
    EXPECT_TRUE(s.m_HideHud);
    EXPECT_EQ(s.m_BankName, "DEMB");

    game::CBeatClock clock(nullptr);
    EXPECT_TRUE(s.ApplyTo(clock));
    // 60000 ms / 128 beats = 468.75 ms.
    EXPECT_FLOAT_EQ(clock.GetBeatPeriodMs(), 468.75f);
    EXPECT_EQ(clock.GetBeatWindow(), 110u);
    // The margins are read without a clock object: they are static, while the window above belongs
    // to this clock.
    EXPECT_EQ(game::CBeatClock::GetEarlyMargin(), 110u);
    EXPECT_EQ(game::CBeatClock::GetLateMargin(), 110u);
}

TEST(BackgroundSettings, TempoOutsideItsRangeLeavesThePeriod)
{
    for (const char* bpm : {"0", "-60", "60001"})
    {
        SFakeChain chain;
        chain.Set("bpm", bpm);
        chain.Set("beat_marging", "-5");
        game::SBackgroundSettings s;
        s.Read(chain);
        game::CBeatClock clock(nullptr);
        EXPECT_FALSE(s.ApplyTo(clock)) << bpm;
        // A refused tempo keeps the period the clock was built with, and the negative margin ends
        // as a window of 0.
        EXPECT_FLOAT_EQ(clock.GetBeatPeriodMs(), 500.0f) << bpm;
        EXPECT_EQ(clock.GetBeatWindow(), 0u);
        // The clock still runs and counts beats.
        for (int i = 0; i < 40; ++i)
        {
            // 40 frames of 15.625 ms make 625 ms, past the first beat at 500 ms and short of the
            // second at 1000 ms.
            clock.AdvanceFrame(1.0 / 64.0, 15, false);
            clock.Update();
            clock.FinishFrame();
        }
        EXPECT_EQ(clock.GetBeatCounter(), 1) << bpm;
    }
}

} // namespace
