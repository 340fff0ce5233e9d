// The level's beat clock over scripted frame times: beats, steps, pulse ticks,
// margins and offsets, the frame cap, registrations during a dispatch, music
// transitions through the count-in, tempo requests, the bar-of-eight queue,
// pause and the tempo's bounds.
#include "jx_assets/beat/game_beat_clock.h"

#include "jx_platform/sound/jx_music_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using game::CBeatClock;

// Writes the clock's calls to the host as short texts, so a test can compare both what was called
// and in which order. Restarts and piano calls are only counted, which keeps them out of the
// compared log.
struct SRecordingHost : game::IBeatClockHost
{
    std::vector<std::string> m_Log;
    u32 m_NextHandle = 1;
    u32 m_PianoCalls = 0;
    u32 m_Restarts = 0;

    // Handles count up from 1, so the first sound a test plays has handle 1 and 0 is not handed
    // out. The float argument is ignored.
    u32 PlaySoundOnce(u32 code, float) override
    {
        m_Log.push_back("once " + Code(code));
        return m_NextHandle++;
    }
    void AddAmbientSound(u32 code, u32 fadeMs, float) override
    {
        m_Log.push_back("ambient " + Code(code) + " " + std::to_string(fadeMs));
    }
    // The second argument is not logged, so these tests do not check it.
    void StopAmbientSound(u32 code, u32) override { m_Log.push_back("stop " + Code(code)); }
    void StopSoundHandle(u32 handle, u32 fadeMs) override
    {
        m_Log.push_back("stophandle " + std::to_string(handle) + " " + std::to_string(fadeMs));
    }
    void StopLevelLoops(u32 fadeMs, bool clear) override
    {
        m_Log.push_back("stoploops " + std::to_string(fadeMs) + (clear ? " clear" : ""));
    }
    void RestartLoopingSounds() override { ++m_Restarts; }
    void OnMusicCycleRestart(bool) override { m_Log.push_back("cycle"); }
    void PlayPendingPianoKeys() override { ++m_PianoCalls; }

    // Reads the code from the top byte down and skips zero bytes, so 'MUS1' gives "MUS1" and a
    // shorter code gives only its own letters.
    static std::string Code(u32 code)
    {
        std::string s;
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            if (char c = char((code >> shift) & 0xFF))
            {
                s += c;
            }
        }
        return s;
    }
    // Returns the log and leaves it empty, so the next check sees only the calls made since this
    // one.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(m_Log);
        return out;
    }
};

// One object for both registries. It records what it receives, and its hooks let a test change the
// registries in the middle of a dispatch.
struct SReceiver : game::IBeatReceiver, game::IPulseReceiver
{
    std::vector<u32> m_Steps;
    u32 m_Ticks = 0;
    u32 m_Transitions = 0;
    u32 m_MusicStarts = 0;
    std::function<void()> m_OnBeatHook;
    std::function<void()> m_OnTickHook;

    void OnBeat(u32 step) override
    {
        m_Steps.push_back(step);
        // A copy: a hook may clear itself.
        if (std::function<void()> hook = m_OnBeatHook)
        {
            hook();
        }
    }
    void OnTransition() override { ++m_Transitions; }
    void OnMusicStart() override { ++m_MusicStarts; }
    void OnPulseTick() override
    {
        ++m_Ticks;
        // Copied like the beat hook, since a tick hook may also clear itself while it runs.
        if (std::function<void()> hook = m_OnTickHook)
        {
            hook();
        }
    }
};

// 255 marks an unused slot. Steps run from 0 to 15, so it matches none, and with four of them a
// transition waits for no particular step.
const u8 kNoSteps[4] = {255, 255, 255, 255};

class BeatClock : public ::testing::Test
{
protected:
    // The host is declared before the clock that keeps its address, so it is built first and
    // destroyed last.
    BeatClock() : m_Clock(&m_Host) {}
    // The margins are static and outlive a clock; without this reset one test would inherit the
    // margins of another.
    void SetUp() override { CBeatClock::SetMargins(0, 0); }

    // One level frame: the frame clock, the beat clock, then the frame's end.
    void Frame(double seconds)
    {
        // The whole milliseconds are cut, not rounded: 1/64 s is passed as 15.
        m_Clock.AdvanceFrame(seconds, u32(seconds * 1000.0), false);
        m_Clock.Update();
        m_Clock.FinishFrame();
    }
    // Frames of 1/64 s until the clock has counted one more beat.
    void UntilNextBeat()
    {
        const s32 start = m_Clock.GetBeatCounter();
        const u32 startIns = m_Clock.GetCountInBeats();
        for (int i = 0; i < 1000; ++i)
        {
            Frame(1.0 / 64.0);
            if (m_Clock.GetBeatCounter() != start || u32(m_Clock.GetCountInBeats()) != startIns)
            {
                return;
            }
        }
        FAIL() << "no beat";
    }

    SRecordingHost m_Host;
    CBeatClock m_Clock;
};

TEST_F(BeatClock, CountsBeatsTicksMarginsAndOffsetsOverFrames)
{
    // 120 beats a minute (500 ms), window and margins of 100 ms, frames of
    // 62.5 ms: eight frames a beat.
    ASSERT_TRUE(m_Clock.SetBeatsPerMinute(120));
    m_Clock.SetBeatMargin(100);
    SReceiver r;
    m_Clock.RegisterRhythmic(&r);
    m_Clock.RegisterPulse(&r);
    // The state expected after a given frame. With 62.5 ms a frame, frame 7 stands at 437.5 ms,
    // within 100 ms of the next beat; cut to 437, its offset is 437 - 500 = -63.
    struct SRow
    {
        int m_Frame;
        s32 m_Counter, m_Ticked, m_Expected;
        bool m_OnBeat, m_MidBeat;
        s32 m_Offset;
        u32 m_Ticks, m_Beats;
    };
    const SRow rows[] = {
        {1, 0, 0, 0, true, false, 62, 0, 0},   // early margin of the start
        {2, 0, 0, 0, false, true, 62, 0, 0},   // mid-beat; offset unchanged
        {7, 0, 0, 1, true, false, -63, 0, 0},  // late margin: next beat expected
        {8, 1, 0, 1, true, false, 0, 0, 1},    // the beat: position wrapped to 0
        {9, 1, 0, 1, true, false, 62, 0, 1},   // tick still waits for the margin
        {10, 1, 1, 1, false, true, 62, 1, 1},  // margin passed: the pulse tick
        {15, 1, 1, 2, true, false, -63, 1, 1}, //
        {16, 2, 1, 2, true, false, 0, 1, 2},   //
        {18, 2, 2, 2, false, true, 62, 2, 2},  //
        {130, 16, 16, 16, false, true, 62, 16, 16},
    };
    int frame = 0;
    for (const SRow& row : rows)
    {
        // The rows skip frames, so the clock runs on to the row's frame and is never reset between
        // rows.
        while (frame < row.m_Frame)
        {
            Frame(0.0625);
            ++frame;
        }
        SCOPED_TRACE("frame " + std::to_string(row.m_Frame));
        EXPECT_EQ(m_Clock.GetBeatCounter(), row.m_Counter);
        EXPECT_EQ(m_Clock.GetTickedBeat(), row.m_Ticked);
        EXPECT_EQ(m_Clock.GetExpectedBeat(), row.m_Expected);
        EXPECT_EQ(m_Clock.IsOnBeat(), row.m_OnBeat);
        EXPECT_EQ(m_Clock.IsInMidBeat(), row.m_MidBeat);
        EXPECT_EQ(m_Clock.GetBeatOffset(), row.m_Offset);
        EXPECT_EQ(r.m_Ticks, row.m_Ticks);
        EXPECT_EQ(r.m_Steps.size(), row.m_Beats);
    }
    // Steps are the beat number modulo 16.
    ASSERT_EQ(r.m_Steps.size(), 16u);
    for (u32 i = 0; i < 16; ++i)
    {
        // The first beat carries step 1; the sixteenth wraps to 0.
        EXPECT_EQ(r.m_Steps[i], (i + 1) & 15);
    }
    EXPECT_EQ(m_Clock.GetBeatPeriod(), 500u);
    // 130 frames are 16 beats of eight frames and two more: 2 x 62.5 = 125 ms.
    EXPECT_EQ(m_Clock.GetBeatPosition(), 125u);
}

TEST_F(BeatClock, LongFramesAreCappedAndEqualPositionsAreNoBeat)
{
    // A frame of 0.25 s moves the music clock by only 0.1 s and makes the host restart its looping
    // sounds. The 0.05 s frame below is short enough to do neither.
    m_Clock.AdvanceFrame(0.25, 250, false);
    EXPECT_DOUBLE_EQ(game::MusicClock, 0.1);
    EXPECT_EQ(m_Host.m_Restarts, 1u);
    m_Clock.AdvanceFrame(0.05, 50, false);
    EXPECT_EQ(m_Host.m_Restarts, 1u);

    // A period of 62.5 ms: a frame of exactly one period lands on the same
    // position, which is no beat; the next wrap is.
    game::MusicClock = 0.0;
    ASSERT_TRUE(m_Clock.SetBeatsPerMinute(960));
    // Position 15.625 ms. Adding 62.5 gives 78.125, which wraps to 15.625 again. A beat is seen
    // when the position falls, so an equal one does not count.
    Frame(1.0 / 64.0);
    Frame(0.0625);
    EXPECT_FLOAT_EQ(m_Clock.GetBeatPositionMs(), 15.625f);
    EXPECT_EQ(m_Clock.GetBeatCounter(), 0);
    // 128.125 ms in all wraps to 3.125, below 15.625, and that is a beat.
    Frame(0.05);
    EXPECT_EQ(m_Clock.GetBeatCounter(), 1);
}

TEST_F(BeatClock, TempoOnlyFromOneToSixtyThousandBeatsAMinute)
{
    // The order matters: the refused tempos come after 60000, so each has to leave the 1 ms period
    // set by that case.
    const struct
    {
        s32 m_Bpm;
        bool m_Taken;
        float m_Period;
    } cases[] = {{120, true, 500.0f}, {128, true, 468.75f}, {1, true, 60000.0f}, {60000, true, 1.0f},
                 {0, false, 1.0f},    {-120, false, 1.0f},  {60001, false, 1.0f}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(m_Clock.SetBeatsPerMinute(c.m_Bpm), c.m_Taken) << c.m_Bpm;
        EXPECT_FLOAT_EQ(m_Clock.GetBeatPeriodMs(), c.m_Period) << c.m_Bpm;
    }
}

TEST_F(BeatClock, RegistrationsDuringADispatchTakeEffectAfterIt)
{
    SReceiver self, adder, added, deleted, last;
    // Leaves from inside its own call. This is held back until the dispatch is over, so the
    // objects after it are not skipped.
    self.m_OnBeatHook = [&] { m_Clock.UnregisterRhythmic(&self); };
    adder.m_OnBeatHook = [&]
    {
        m_Clock.RegisterRhythmic(&added);
        // Clears itself so that the second beat does not register the newcomer again.
        adder.m_OnBeatHook = nullptr;
        // The asset manager deletes an object that this beat has not reached.
        m_Clock.ForgetRhythmic(&deleted);
    };
    for (SReceiver* r : {&self, &adder, &deleted, &last})
    {
        ASSERT_TRUE(m_Clock.RegisterRhythmic(r));
    }
    UntilNextBeat();
    EXPECT_EQ(self.m_Steps.size(), 1u);
    EXPECT_EQ(adder.m_Steps.size(), 1u);
    EXPECT_EQ(added.m_Steps.size(), 0u);
    EXPECT_EQ(deleted.m_Steps.size(), 0u);
    EXPECT_EQ(last.m_Steps.size(), 1u);
    // Four registered, one unregistered, one forgotten and one added leaves three.
    EXPECT_EQ(m_Clock.GetRhythmicCount(), 3u);
    UntilNextBeat();
    EXPECT_EQ(self.m_Steps.size(), 1u);
    EXPECT_EQ(adder.m_Steps.size(), 2u);
    // The newcomer missed beat 1, so the only step it has seen is 2.
    EXPECT_EQ(added.m_Steps, std::vector<u32>{2});
    EXPECT_EQ(last.m_Steps.size(), 2u);
}

TEST_F(BeatClock, RegistriesAndPendingListsRefuseExtras)
{
    // Two more than the pending list can take, so the hook below makes more attempts than there
    // are places.
    std::vector<SReceiver> many(CBeatClock::kMaxPending + 2);
    for (u32 i = 0; i < CBeatClock::kMaxRegistered; ++i)
    {
        ASSERT_TRUE(m_Clock.RegisterRhythmic(&many[i]));
        ASSERT_TRUE(m_Clock.RegisterPulse(&many[i]));
    }
    EXPECT_FALSE(m_Clock.RegisterRhythmic(&many[500]));
    EXPECT_FALSE(m_Clock.RegisterPulse(&many[500]));
    EXPECT_EQ(m_Clock.GetRhythmicCount(), CBeatClock::kMaxRegistered);

    // During a dispatch the pending list takes 2048 and the flush still stops
    // at the registry's size.
    for (u32 i = 1; i < CBeatClock::kMaxRegistered; ++i)
    {
        m_Clock.UnregisterRhythmic(&many[i]);
    }
    u32 accepted = 0;
    many[0].m_OnBeatHook = [&]
    {
        for (SReceiver& r : many)
        {
            accepted += m_Clock.RegisterRhythmic(&r) ? 1 : 0;
        }
        many[0].m_OnBeatHook = nullptr;
    };
    UntilNextBeat();
    // The pending list fills up first, and what it accepted can still be dropped at the flush when
    // the registry is full.
    EXPECT_EQ(accepted, CBeatClock::kMaxPending);
    EXPECT_EQ(m_Clock.GetRhythmicCount(), CBeatClock::kMaxRegistered);
}

TEST_F(BeatClock, CountInPulseTickDefersRegistrations)
{
    // Three pulse objects; during the count-in's tick the first leaves and
    // registers a newcomer: the other two still get this tick, the newcomer
    // only the next.
    SReceiver a, b, c, newcomer;
    a.m_OnTickHook = [&]
    {
        m_Clock.UnregisterPulse(&a);
        m_Clock.RegisterPulse(&newcomer);
        a.m_OnTickHook = nullptr;
    };
    for (SReceiver* r : {&a, &b, &c})
    {
        m_Clock.RegisterPulse(r);
    }
    // With no start steps the transition begins on the very next beat.
    m_Clock.StartTransition('MUS1', 0, 'TRA1', kNoSteps);
    UntilNextBeat(); // the transition's beat
    ASSERT_TRUE(m_Clock.IsCountingIn());
    // The beat only makes the tick due; it is sent one frame later, when the position has moved
    // past the margin of 0.
    Frame(1.0 / 64.0);
    EXPECT_EQ(a.m_Ticks, 1u);
    EXPECT_EQ(b.m_Ticks, 1u);
    EXPECT_EQ(c.m_Ticks, 1u);
    EXPECT_EQ(newcomer.m_Ticks, 0u);
    // One left and one joined after the tick, so the count is three again.
    EXPECT_EQ(m_Clock.GetPulseCount(), 3u);
    UntilNextBeat();
    Frame(1.0 / 64.0);
    EXPECT_EQ(a.m_Ticks, 1u);
    EXPECT_EQ(b.m_Ticks, 2u);
    EXPECT_EQ(newcomer.m_Ticks, 1u);
}

TEST_F(BeatClock, TransitionWithoutStepsStopsAtOnceThenCountsFourBeats)
{
    SReceiver r;
    m_Clock.RegisterRhythmic(&r);
    // One ordinary beat first, so the checks below can tell beats sent before the transition from
    // beats sent during it.
    UntilNextBeat();
    m_Host.Take();
    m_Clock.StartTransition('MUS1', 'MUS2', 'TRA1', kNoSteps);
    // The old loops are faded as soon as the call is made, before any beat.
    EXPECT_EQ(m_Host.Take(), std::vector<std::string>{"stoploops 50"});
    EXPECT_EQ(r.m_Transitions, 1u);
    UntilNextBeat();
    EXPECT_EQ(m_Host.Take(), (std::vector<std::string>{"stoploops 0", "once TRA1"}));
    EXPECT_FALSE(m_Clock.IsWaitingStartStep());
    // The count-in shows 1, 2 and 3; its fourth beat starts the music and ends it.
    for (int beat = 1; beat <= 3; ++beat)
    {
        UntilNextBeat();
        EXPECT_EQ(m_Clock.GetCountInBeats(), beat);
        EXPECT_TRUE(m_Clock.IsCountingIn());
    }
    UntilNextBeat();
    EXPECT_FALSE(m_Clock.IsCountingIn());
    EXPECT_EQ(r.m_MusicStarts, 1u);
    EXPECT_EQ(game::MusicClock, 0.0);
    EXPECT_TRUE(m_Clock.GetBeatFlip());
    // The order counts: the cycle restarts and the old loops are cleared before the new music is
    // added, or the clearing would take the new loops too.
    EXPECT_EQ(m_Host.Take(),
              (std::vector<std::string>{"cycle", "stoploops 0 clear", "ambient MUS1 0", "ambient MUS2 0"}));
    // No beat went to the objects during the count-in; the first after the
    // music start carries step 1.
    EXPECT_EQ(r.m_Steps.size(), 1u);
    UntilNextBeat();
    // The counter began again with the music, so its first beat is 1 whatever the old music had
    // reached.
    EXPECT_EQ(r.m_Steps.back(), 1u);
}

TEST_F(BeatClock, TransitionOnStepsZeroAndEightWaitsForTheStep)
{
    SReceiver r;
    m_Clock.RegisterRhythmic(&r);
    for (int i = 0; i < 3; ++i)
    {
        UntilNextBeat();
    }
    // Two start steps; the 255s are unused slots. Three beats have passed, so step 8 comes before
    // step 0.
    const u8 steps[4] = {0, 8, 255, 255};
    m_Clock.StartTransition('MUS1', 0, 'TRA1', steps);
    EXPECT_TRUE(m_Host.Take().empty()); // the old music plays on
    int beats = 0;
    while (m_Clock.IsWaitingStartStep())
    {
        UntilNextBeat();
        ++beats;
    }
    // Beats 4 to 8: the step 8 starts the transition.
    EXPECT_EQ(beats, 5);
    EXPECT_EQ(m_Clock.GetBeatCounter() & 15, 8);
    EXPECT_EQ(m_Host.Take(), (std::vector<std::string>{"stoploops 0", "once TRA1"}));
    // The first sound this host was asked to play, so its handle is 1.
    EXPECT_EQ(m_Clock.GetTransitionSoundHandle(), 1u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(r.m_MusicStarts, 0u);
        UntilNextBeat();
    }
    EXPECT_EQ(r.m_MusicStarts, 1u);
    // Still the three beats from before the request: objects hear nothing during the five beats of
    // waiting or the four of the count-in, although the beat counter runs on while waiting.
    EXPECT_EQ(r.m_Steps.size(), 3u);
}

TEST_F(BeatClock, TempoRequestsWaitForTheirStepsInOrder)
{
    const u8 threeEleven[4] = {3, 11, 255, 255};
    const u8 five[4] = {5, 255, 255, 255};
    m_Clock.PlaySoundOneShotOnTempo('ONE1', threeEleven);
    // More unmatched loop requests than a short carry-over list would hold.
    for (char c = 'a'; c < 'a' + 12; ++c)
    {
        // Builds the four-letter codes LP0a to LP0l by placing the last letter in the low byte.
        ASSERT_TRUE(m_Clock.PlaySoundOnTempo(u32('LP0') << 8 | u32(c), five));
    }
    m_Clock.StopSoundOnTempo('STP1', threeEleven);
    for (int i = 0; i < 2; ++i)
    {
        UntilNextBeat();
    }
    EXPECT_TRUE(m_Host.Take().empty());
    UntilNextBeat(); // step 3
    // Both requests name step 3 and are carried out in the order they were made.
    EXPECT_EQ(m_Host.Take(), (std::vector<std::string>{"once ONE1", "stop STP1"}));
    UntilNextBeat();
    UntilNextBeat(); // step 5
    std::vector<std::string> loops = m_Host.Take();
    ASSERT_EQ(loops.size(), 12u);
    for (size_t i = 0; i < loops.size(); ++i)
    {
        EXPECT_EQ(loops[i], std::string("ambient LP0") + char('a' + i) + " 0");
    }
    // A request is used up by its first matching step: the two that also named step 11 are no
    // longer waiting.
    EXPECT_EQ(m_Clock.GetPendingRequestCount(), 0u);

    // Requests made during a count-in wait until the music runs.
    m_Clock.StartTransition('MUS1', 0, 'TRA1', kNoSteps);
    const u8 any[4] = {0, 1, 2, 3};
    m_Clock.PlaySoundOneShotOnTempo('LATE', any);
    // One beat starts the transition and four count in, so the music has just started when this
    // loop ends.
    for (int i = 0; i < 5; ++i)
    {
        UntilNextBeat();
    }
    m_Host.Take();
    // Step 0 is in the request's list, yet the start of the music does not set it off; step 1 is
    // the first to do so.
    EXPECT_EQ(m_Clock.GetPendingRequestCount(), 1u);
    UntilNextBeat(); // step 1 of the new music
    EXPECT_EQ(m_Host.Take(), std::vector<std::string>{"once LATE"});
}

TEST_F(BeatClock, QueuedAmbientSoundsWaitForTheBarOfEight)
{
    for (int i = 0; i < 5; ++i)
    {
        UntilNextBeat();
    }
    ASSERT_EQ(m_Clock.GetBeatCounter(), 5);
    // Queued after beat 5, so beats 6 and 7 pass in silence and beat 8, the next multiple of
    // eight, carries out both.
    m_Clock.QueueAmbientStart('AMB1', 200, 0.5f);
    m_Clock.QueueAmbientStop(7, 300);
    UntilNextBeat();
    UntilNextBeat();
    EXPECT_TRUE(m_Host.Take().empty());
    UntilNextBeat();
    EXPECT_EQ(m_Clock.GetBeatCounter(), 8);
    EXPECT_EQ(m_Host.Take(), (std::vector<std::string>{"ambient AMB1 200", "stophandle 7 300"}));
    EXPECT_EQ(m_Clock.GetQueuedAmbientCount(), 0u);
}

TEST_F(BeatClock, PauseFreezesTheClockAndLosesNothing)
{
    SReceiver r;
    m_Clock.RegisterRhythmic(&r);
    m_Clock.RegisterPulse(&r);
    for (int i = 0; i < 20; ++i)
    {
        Frame(1.0 / 64.0); // 312.5 ms: the first beat's tick is pending
    }
    const double frozen = game::MusicClock;
    // Ten seconds paused: the level runs only the frame clock.
    for (int i = 0; i < 600; ++i)
    {
        // A paused frame must not move the music clock at all, hence the exact comparison below.
        m_Clock.AdvanceFrame(1.0 / 60.0, 16, true);
    }
    EXPECT_EQ(game::MusicClock, frozen);
    // 21 frames make 328.125 ms, still short of the beat. If the paused time had been added, a
    // beat would have come here.
    Frame(1.0 / 64.0);
    EXPECT_EQ(r.m_Steps.size(), 0u);
    // 33 frames in all make 515.625 ms, so the first beat arrives just after 500 ms of running
    // time.
    for (int i = 0; i < 12; ++i)
    {
        Frame(1.0 / 64.0);
    }
    EXPECT_EQ(r.m_Steps.size(), 1u);
    EXPECT_EQ(m_Clock.GetBeatCounter(), 1);
}

TEST_F(BeatClock, MarginsOutliveTheLevelThatSetThem)
{
    m_Clock.SetBeatMargin(90);
    {
        SRecordingHost host;
        CBeatClock next(&host);
        EXPECT_EQ(CBeatClock::GetEarlyMargin(), 90u);
        EXPECT_EQ(CBeatClock::GetLateMargin(), 90u);
        // The window belongs to each clock: the new one starts at its default of 125 and a 500 ms
        // period, while the static margins keep the 90 set through the other clock.
        EXPECT_EQ(next.GetBeatWindow(), 125u);
        EXPECT_EQ(next.GetBeatPeriod(), 500u);
    }
}

TEST_F(BeatClock, QuarterStepsAndResetOfTheCycle)
{
    // Frames of 31.25 ms over a 500 ms beat: three quarter steps, then the beat.
    for (int i = 0; i < 15; ++i)
    {
        Frame(1.0 / 32.0);
    }
    EXPECT_EQ(m_Clock.GetSubBeatStep(), 3);
    EXPECT_EQ(m_Host.m_PianoCalls, 3u);
    Frame(1.0 / 32.0);
    EXPECT_EQ(m_Clock.GetSubBeatStep(), 0);
    EXPECT_EQ(m_Host.m_PianoCalls, 4u);

    m_Clock.ResetBeatClock();
    EXPECT_EQ(m_Clock.GetBeatCounter(), 0);
    // One below the beat counter, which is why a pulse tick is due again for beat 0.
    EXPECT_EQ(m_Clock.GetTickedBeat(), -1);
    EXPECT_TRUE(m_Clock.IsPulseTickPending());
    EXPECT_EQ(game::MusicClock, 0.0);
    EXPECT_EQ(m_Host.Take().back(), "cycle");
}

TEST_F(BeatClock, HelpFlipsUnlessBlockedAndCountsAsUsed)
{
    // The second argument blocks the flip, and a blocked request does not count as use either.
    m_Clock.UpdateHelp(true, true);
    EXPECT_FALSE(m_Clock.m_BeatHelp);
    EXPECT_FALSE(m_Clock.m_BeatHelpUsed);
    m_Clock.UpdateHelp(true, false);
    EXPECT_TRUE(m_Clock.m_BeatHelp);
    m_Clock.UpdateHelp(true, false);
    EXPECT_FALSE(m_Clock.m_BeatHelp);
    // Stays set after the help is switched off again: it records that the help was used, not that
    // it is on.
    EXPECT_TRUE(m_Clock.m_BeatHelpUsed);
}

} // namespace
