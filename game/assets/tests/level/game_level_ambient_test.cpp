// The level's ambient list: parallel entries, failed starts, removal in
// order, and the beat clock's music start and bar-of-eight queue through it.
#include "jx_assets/level/game_level_ambient.h"

#include "jx_platform/sound/jx_music_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct SSoundOut : game::ILevelSoundOut
{
    u32 m_Next = 100;
    u32 m_Silent = 0; // a code that names no sound
    std::vector<std::string> m_Log;

    u32 PlayOnce(u32 code, float) override { return code == m_Silent ? 0 : m_Next++; }
    u32 PlayLoop(u32 code, float) override { return code == m_Silent ? 0 : m_Next++; }
    void SetVolume(u32 handle, float volume, u32 fadeMs) override
    {
        m_Log.push_back("volume " + std::to_string(handle) + " " + std::to_string(int(volume * 100)) + " " +
                        std::to_string(fadeMs));
    }
    void Stop(u32 handle, u32 fadeMs) override
    {
        m_Log.push_back("stop " + std::to_string(handle) + " " + std::to_string(fadeMs));
    }
    float GetBaseVolume(u32) const override { return 0.8f; }
};

TEST(LevelAmbient, EntriesStayParallelAndLeaveInOrder)
{
    SSoundOut out;
    out.m_Silent = 'NONE';
    game::CLevelAmbientSounds list(&out);
    EXPECT_TRUE(list.AddAmbient('AMB1', 200, 0.5f));
    EXPECT_FALSE(list.AddAmbient('NONE', 0, 1.0f)); // an immediate start that fails records nothing
    list.AddRecorded('NONE', 0, 1.0f);              // a queued or music start records it
    EXPECT_TRUE(list.AddAmbient('AMB1', 0, 1.0f));
    EXPECT_TRUE(list.AddAmbient('AMB2', 0, 1.0f));
    ASSERT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.GetHandle(1), 0u);
    EXPECT_FLOAT_EQ(list.GetBaseVolume(1), 1.0f);
    EXPECT_FLOAT_EQ(list.GetBaseVolume(0), 0.8f);
    EXPECT_EQ(out.m_Log.front(), "volume 100 50 200");

    // Two entries of one code: the first leaves, the second plays on.
    out.m_Log.clear();
    EXPECT_EQ(list.RemoveAmbient('AMB1', 30), 100u);
    EXPECT_EQ(out.m_Log, std::vector<std::string>{"stop 100 30"});
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetCode(0), u32('NONE'));
    EXPECT_EQ(list.GetCode(1), u32('AMB1'));
    EXPECT_EQ(list.GetCode(2), u32('AMB2'));
    EXPECT_EQ(list.RemoveAmbient('ABSE', 0), 0u);
    // Stopping a failed entry's handle 0 does nothing.
    out.m_Log.clear();
    list.RemoveAmbient('NONE', 0);
    EXPECT_TRUE(out.m_Log.empty());

    for (u32 i = 0; i < 200; ++i)
    {
        list.AddRecorded('FILL', 0, 1.0f);
    }
    EXPECT_EQ(list.GetCount(), game::CLevelAmbientSounds::kMaxEntries);
}

TEST(LevelAmbient, MusicStartReplacesTheListThroughTheClock)
{
    SSoundOut out;
    game::CLevelAmbientSounds list(&out);
    game::CBeatClock clock(&list);
    game::CBeatClock::SetMargins(0, 0);
    list.AddAmbient('OLD1', 0, 1.0f);
    out.m_Log.clear();
    const u8 none[4] = {255, 255, 255, 255};
    clock.StartTransition('MUS1', 'MUS2', 'TRA1', none);
    int frames = 0;
    while (clock.IsCountingIn() && frames++ < 1000)
    {
        clock.AdvanceFrame(1.0 / 64.0, 15, false);
        clock.Update();
        clock.FinishFrame();
    }
    ASSERT_FALSE(clock.IsCountingIn());
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetCode(0), u32('MUS1'));
    EXPECT_EQ(list.GetCode(1), u32('MUS2'));
    // The old loop was faded at the transition and stopped at its beat.
    EXPECT_EQ(out.m_Log[0], "stop 100 50");
    EXPECT_EQ(out.m_Log[1], "stop 100 0");
    EXPECT_EQ(game::MusicClock, 0.0);
}

} // namespace
