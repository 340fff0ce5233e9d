// Sound instances on the pulled mixer: handles and slot stealing, play, stop,
// pause, volume, pitch, fades, distance attenuation and loops that start at
// the music clock.
#include "tests/support/sound_world_fixture.h"

#include "jx_platform/sound/jx_music_clock.h"

#include <cmath>

using namespace JxSoundTest;

namespace
{
class SoundInstance : public CSoundWorldFixture
{
protected:
    void SetUp() override
    {
        CSoundWorldFixture::SetUp();
        ASSERT_TRUE(Open());
        // Half scale, one second: a voice that nobody pulls stays queued.
        m_Half = LoadWav("half.wav", Constant(48000, 16384));
        ASSERT_NE(m_Half, nullptr);
    }

    u32 Play(s8 priority, bool loop, f32 volume = 1.0f)
    {
        CKSoundPlayParams params;
        params.m_Priority = priority;
        params.m_Loop = loop ? 1 : 0;
        params.m_Volume = volume;
        return m_World->PlaySound(params, nullptr, m_Half);
    }

    // Left output sample after one more pass (gain changes ramp over one pass).
    f32 SettledLeft()
    {
        Pull(480);
        return Pull(480)[0];
    }

    CKSoundData* m_Half = nullptr;
};
} // namespace

TEST_F(SoundInstance, HandlesNameTheirSlotAndGrow)
{
    u32 previous = 0;
    for (int i = 0; i < 200; ++i)
    {
        u32 h = Play(-1, false);
        ASSERT_NE(h, 0u);
        EXPECT_GT(h, previous);
        EXPECT_EQ(m_World->GetSlot(h % KSOUND_INSTANCE_SLOTS)->GetHandle(), h);
        previous = h;
        m_World->StopSound(h, 0);
        // A stopped sound's handle names nothing any more.
        EXPECT_EQ(m_World->GetInstance(h), nullptr);
        EXPECT_FALSE(m_World->PauseSound(h));
        EXPECT_FALSE(m_World->IsSoundRunning(h));
    }
    EXPECT_EQ(m_World->GetInstance(0), nullptr);
}

TEST_F(SoundInstance, StealingFollowsPriorityAndPrefersNonLooping)
{
    struct SCase
    {
        const char* m_Name;
        s8 m_FillPriority;
        bool m_FillLoop;
        s8 m_LoopingPriority; // priority of the looping sounds in slots 10..19 (fill when -2)
        s8 m_Request;
        bool m_Granted;
        u32 m_VictimSlot;
    } cases[] = {
        {"equal_priority_steals_first_in_slot_order", 0, false, -2, 0, true, 0},
        {"higher_request_steals", 0, false, -2, 1, true, 0},
        {"lower_request_refused", 5, false, -2, 3, false, 0},
        {"highest_request_steals_looping", 5, true, -2, -1, true, 0},
        {"never_from_negative_priority", -1, false, -2, -1, false, 0},
        {"non_looping_preferred_to_lower_looping", 5, false, 1, 5, true, 0},
        {"looping_taken_when_non_looping_too_important", 9, false, 1, 2, true, 10},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        m_World->StopAll();
        std::vector<u32> handles(KSOUND_INSTANCE_SLOTS, 0);
        for (u32 i = 0; i < KSOUND_INSTANCE_SLOTS; ++i)
        {
            u32 h = Play(c.m_FillPriority, c.m_FillLoop);
            ASSERT_NE(h, 0u);
            handles[h % KSOUND_INSTANCE_SLOTS] = h;
        }
        if (c.m_LoopingPriority != -2)
        {
            for (u32 slot = 10; slot < 20; ++slot)
            {
                m_World->StopSound(handles[slot], 0);
                u32 h = Play(c.m_LoopingPriority, true);
                ASSERT_EQ(h % KSOUND_INSTANCE_SLOTS, slot);
                handles[slot] = h;
            }
        }
        u32 next = m_World->GetNextHandle();
        u32 h = Play(c.m_Request, false);
        ASSERT_EQ(h != 0, c.m_Granted);
        if (!c.m_Granted)
        {
            for (u32 old : handles)
                EXPECT_NE(m_World->GetInstance(old), nullptr);
            continue;
        }
        EXPECT_EQ(h % KSOUND_INSTANCE_SLOTS, c.m_VictimSlot);
        EXPECT_GE(h, next);
        EXPECT_EQ(m_World->GetInstance(handles[c.m_VictimSlot]), nullptr); // the victim's handle is stale
        EXPECT_EQ(m_World->GetInstance(h)->GetParams().m_Priority, c.m_Request);
    }
}

TEST_F(SoundInstance, PlayPauseResumeStopOnTheOutput)
{
    EXPECT_EQ(SettledLeft(), 0.0f);
    u32 h = Play(-1, false);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(m_World->IsSoundRunning(h));
    std::vector<f32> first = Pull(480);
    EXPECT_EQ(first[0], 0.5f); // no fade-in
    EXPECT_EQ(first[1], 0.5f);

    EXPECT_TRUE(m_World->PauseSound(h));
    EXPECT_TRUE(m_World->IsSoundPaused(h));
    EXPECT_EQ(SettledLeft(), 0.0f);
    Tick(16);
    EXPECT_NE(m_World->GetInstance(h), nullptr); // a paused sound is kept

    EXPECT_TRUE(m_World->ResumeSound(h));
    EXPECT_EQ(SettledLeft(), 0.5f);

    m_World->GetInstance(h)->SetVolume(0.5f);
    Tick(16);
    EXPECT_EQ(SettledLeft(), 0.25f);

    m_World->StopSound(h, 0);
    EXPECT_EQ(m_World->GetInstance(h), nullptr);
    EXPECT_EQ(Pull(480)[0], 0.0f);
}

TEST_F(SoundInstance, PitchChangesHowFastTheSoundEnds)
{
    CKSoundData* short_ = LoadWav("short.wav", Constant(9600, 8192));
    ASSERT_NE(short_, nullptr);
    for (f32 pitch : {1.0f, 2.0f})
    {
        SCOPED_TRACE(pitch);
        CKSoundPlayParams params;
        params.m_Pitch = pitch;
        u32 h = m_World->PlaySound(params, nullptr, short_);
        ASSERT_NE(h, 0u);
        Pull(4800 + 480);
        Tick(16);
        // At pitch 2 the 9600 frames are used up after 4800 output frames.
        EXPECT_EQ(m_World->GetInstance(h) == nullptr, pitch == 2.0f);
        m_World->StopAll();
    }
}

TEST_F(SoundInstance, FadesReachTheirTargetAndStopAfterFade)
{
    u32 h = Play(-1, false);
    CKSoundInstance* instance = m_World->GetInstance(h);
    instance->FadeTo(0, 0.3f);
    EXPECT_FLOAT_EQ(instance->GetVolume(), 0.3f);
    EXPECT_FALSE(instance->IsFading());

    instance->SetVolume(1.0f);
    instance->FadeTo(1000, 0.0f);
    for (int i = 0; i < 5; ++i)
        Tick(100);
    EXPECT_NEAR(instance->GetVolume(), 0.5f, 1e-5f);
    EXPECT_NEAR(SettledLeft(), 0.25f, 1e-5f);
    for (int i = 0; i < 5; ++i)
        Tick(100);
    EXPECT_EQ(instance->GetVolume(), 0.0f);
    EXPECT_FALSE(instance->IsFading());
    EXPECT_NE(m_World->GetInstance(h), nullptr); // a plain fade keeps the sound

    // A stop with a fade runs the fade, then the sound ends.
    instance->SetVolume(1.0f);
    m_World->StopSound(h, 500);
    ASSERT_NE(m_World->GetInstance(h), nullptr);
    Tick(250);
    ASSERT_NE(m_World->GetInstance(h), nullptr);
    EXPECT_NEAR(instance->GetVolume(), 0.5f, 1e-5f);
    Tick(250);
    EXPECT_EQ(m_World->GetInstance(h), nullptr);

    // A silent sound stops at once, fade or not.
    u32 quiet = Play(-1, false, 0.000001f);
    ASSERT_NE(quiet, 0u);
    m_World->StopSound(quiet, 500);
    EXPECT_EQ(m_World->GetInstance(quiet), nullptr);
}

TEST_F(SoundInstance, DistanceAttenuation)
{
    struct SCase
    {
        f32 m_Distance;
        f32 m_Min, m_Max;
        f32 m_Volume;
    } cases[] = {
        {2.0f, 2.0f, 10.0f, 1.0f},
        {0.5f, 2.0f, 10.0f, 1.0f},
        {6.0f, 2.0f, 10.0f, 0.5f},
        {10.0f, 2.0f, 10.0f, 0.0f},
        {20.0f, 2.0f, 10.0f, 0.0f},
        // The world's defaults: min 0, scale 1 unless set.
        {0.25f, -1.0f, -1.0f, 0.75f},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Distance);
        CKSoundPlayParams params;
        params.m_MinDistance = c.m_Min;
        params.m_MaxDistance = c.m_Max;
        CKVector3 at(0, c.m_Distance, 0);
        u32 h = m_World->PlaySound(params, &at, m_Half);
        ASSERT_NE(h, 0u);
        EXPECT_NEAR(m_World->GetInstance(h)->GetFinalVolume(), c.m_Volume, 1e-6f);
        m_World->StopSound(h, 0);
    }
    m_World->SetMasterVolume(0.5f);
    CKVector3 near(0, 1, 0);
    CKSoundPlayParams params;
    params.m_MinDistance = 2.0f;
    params.m_MaxDistance = 10.0f;
    u32 h = m_World->PlaySound(params, &near, m_Half);
    EXPECT_FLOAT_EQ(m_World->GetInstance(h)->GetFinalVolume(), 0.5f);
    m_World->SetSilenced(true);
    Tick(16);
    EXPECT_EQ(m_World->GetInstance(h)->GetFinalVolume(), 0.0f);
    m_World->SetSilenced(false);

    // Stop-when-silent sounds beyond their range do not start.
    CKVector3 far(0, 50, 0);
    params.m_StopWhenSilent = 1;
    EXPECT_EQ(m_World->PlaySound(params, &far, m_Half), 0u);
}

TEST_F(SoundInstance, LoopsStartAtTheMusicClock)
{
    CKSoundData* ramp = LoadWav("ramp.wav", Ramp(48000)); // one second
    ASSERT_NE(ramp, nullptr);
    struct SCase
    {
        f64 m_Clock;
        u32 m_Begin;
    } cases[] = {{0.0, 0}, {0.5, 23936}, {3.25, 11904}, {0.001, 0}, {-2.0, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Clock);
        game::MusicClock = c.m_Clock;
        CKSoundPlayParams params;
        params.m_Loop = 1;
        u32 h = m_World->PlaySound(params, nullptr, ramp);
        ASSERT_NE(h, 0u);
        auto* instance = static_cast<CKSoundInstanceMemoryXA2*>(m_World->GetInstance(h));
        EXPECT_EQ(instance->GetPlayBegin(), c.m_Begin);
        // Whole passes, so that the next case starts on a fresh one.
        std::vector<f32> out = Pull((48000 - c.m_Begin + 2 + 479) / 480 * 480);
        EXPECT_EQ(out[0], f32(c.m_Begin & 0x3FFF) / 32768.0f);
        EXPECT_EQ(out[2], f32((c.m_Begin + 1) & 0x3FFF) / 32768.0f);
        // The loop wraps to the first frame with nothing missing or repeated.
        size_t wrap = size_t(48000 - c.m_Begin) * 2;
        EXPECT_EQ(out[wrap - 2], f32(47999 & 0x3FFF) / 32768.0f);
        EXPECT_EQ(out[wrap], 0.0f);
        EXPECT_EQ(out[wrap + 2], 1.0f / 32768.0f);
        Tick(16);
        EXPECT_NE(m_World->GetInstance(h), nullptr); // a loop stays alive
        m_World->StopAll();
    }
    game::MusicClock = 0.0;

    // Without a loop the same sound plays from its start and then ends.
    game::MusicClock = 0.5;
    u32 once = m_World->PlaySoundData(ramp, 1.0f, false);
    EXPECT_EQ(Pull(2)[2], 1.0f / 32768.0f);
    Pull(48000);
    Tick(16);
    EXPECT_EQ(m_World->GetInstance(once), nullptr);
    game::MusicClock = 0.0;
}

TEST_F(SoundInstance, PreparedInstancesWaitForRestart)
{
    u32 h = m_World->PrepareStream(m_Half);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(m_World->GetInstance(h)->IsPrepared());
    Tick(16);
    EXPECT_NE(m_World->GetInstance(h), nullptr); // updates keep prepared instances
    EXPECT_EQ(Pull(480)[0], 0.0f);
    CKSoundPlayParams params;
    EXPECT_TRUE(m_World->RestartSound(h, params));
    EXPECT_EQ(Pull(480)[0], 0.5f);
    EXPECT_FALSE(m_World->RestartSound(h + KSOUND_INSTANCE_SLOTS, params)); // a stale handle
}

namespace
{
// A world whose handle counter can be placed near the 32-bit limit.
class CHandleWorld : public CKSoundWorldXA2
{
public:
    void SetNextHandle(u32 handle) { m_NextHandle = handle; }
};
} // namespace

TEST_F(SoundInstance, HandleCounterRestartsBeforeOverflow)
{
    m_World.reset();
    auto* world = new CHandleWorld();
    m_World.reset(world);
    JxHost::Audio::MixerOptions options;
    options.m_Output = JxHost::Audio::Output::Pull;
    options.m_PullDevice = {2, 48000, false};
    world->SetMixerOptions(options);
    ASSERT_TRUE(world->Init());
    CKSoundData* data = LoadWav("wrap.wav", Constant(4800, 100));
    ASSERT_NE(data, nullptr);
    m_Half = data; // the first world took its data with it
    for (u32 start : {0xFFFFFFFFu - 80, 0xFFFFFFFFu - 64})
    {
        SCOPED_TRACE(start);
        world->StopAll();
        world->SetNextHandle(start);
        u32 previous = 0;
        bool restarted = false;
        for (int i = 0; i < 40; ++i)
        {
            u32 h = world->PlaySoundData(data, 1.0f, false);
            ASSERT_NE(h, 0u);
            EXPECT_EQ(world->GetSlot(h % KSOUND_INSTANCE_SLOTS)->GetHandle(), h);
            restarted |= h < previous;
            previous = h;
            world->StopSound(h, 0);
        }
        EXPECT_TRUE(restarted);
        EXPECT_LT(previous, 100u);
    }
    // With every slot taken near the limit, a stolen slot's handle stays valid too.
    world->StopAll();
    world->SetNextHandle(0xFFFFFFFFu - 200);
    for (u32 i = 0; i < KSOUND_INSTANCE_SLOTS; ++i)
        ASSERT_NE(Play(0, false), 0u);
    u32 stolen = Play(0, false);
    ASSERT_NE(stolen, 0u);
    EXPECT_EQ(world->GetSlot(stolen % KSOUND_INSTANCE_SLOTS)->GetHandle(), stolen);
}
