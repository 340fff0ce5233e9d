// The sound thread with the SDL output: it starts and stops with the world,
// and services six channels (files, a missing file, pushed video audio from
// a producer thread) while the game thread plays, pauses and stops them and
// the device keeps mixing. Run under ThreadSanitizer and AddressSanitizer.
#include "tests/support/sound_world_fixture.h"

#include "jx_core/system/jx_thread.h"
#include "jx_platform/sound/jx_sound_channel_xa2.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace JxSoundTest;

namespace
{
// Adds only a polling helper. No world is opened in advance, since the tests here make their own
// with a real output and a running sound thread.
class SoundThread : public CSoundWorldFixture
{
protected:
    template <class F> static bool Eventually(F done, int seconds = 30)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // Only sleeps and polls, and never runs a pass itself, so progress can come from the sound
        // and device threads alone. The condition is read while these run, so it must use values
        // that may be read from another thread.
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};
} // namespace

TEST_F(SoundThread, StartsAndStopsWithTheWorld)
{
    for (int round = 0; round < 3; ++round)
    {
        // The new world is built before the old one is destroyed, so both objects exist for a
        // moment. The old one was shut down at the end of its round and no longer has a thread.
        m_World.reset(new CKSoundWorldXA2());
        ASSERT_TRUE(m_World->Init());
        const CKSoundChannelUpdaterXA2* thread = m_World->GetSoundThread();
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(thread->IsRunning());
        char name[32];
        ASSERT_TRUE(KSystem::CThread::FindThreadName(thread->GetThreadId(), name, sizeof(name)));
        EXPECT_STREQ(name, "SoundThread");
        // Five more passes after this reading show that the thread keeps looping and did not just
        // start once.
        const u64 passes = thread->GetPasses();
        EXPECT_TRUE(Eventually([&] { return thread->GetPasses() >= passes + 5; }));
        // Kept because the thread object is no longer available after Shutdown. The lookup by this
        // id then has to fail, which shows that the thread had ended when Shutdown returned.
        const u32 id = thread->GetThreadId();
        m_World->Shutdown();
        EXPECT_EQ(m_World->GetSoundThread(), nullptr);
        EXPECT_FALSE(KSystem::CThread::FindThreadName(id, name, sizeof(name)));
    }
}

TEST_F(SoundThread, ChannelsChurnWhileVideoAudioIsPushedAndTheDeviceMixes)
{
    m_World.reset(new CKSoundWorldXA2());
    ASSERT_TRUE(m_World->Init());
    SWavSpec stereo;
    stereo.m_Channels = 2;
    SWavSpec adpcm;
    adpcm.m_Encoding = EWavEncoding::MsAdpcm;
    std::vector<std::string> paths;
    // Even files are mono ADPCM with 70000 frames, odd ones stereo PCM with 30000, so both
    // decoders and different lengths are at work together.
    for (int i = 0; i < 4; ++i)
        paths.push_back(
            WriteWav("s" + std::to_string(i) + ".wav",
                     i % 2 ? WavSine(30000, 2, 48000, 200 + i, 0.3) : WavSine(70000, 1, 48000, 300 + i, 0.3),
                     i % 2 ? stereo : adpcm));
    paths.push_back(m_Folder + "absent.wav");
    CKSoundDirectData* video = m_World->CreateVideoAudioData(true, 44100);
    ASSERT_NE(video, nullptr);
    std::atomic<bool> stop(false);
    std::atomic<u32> pushed(0);
    std::thread producer(
        [&]
        {
            // 441 stereo frames are 10 milliseconds at 44100, pushed about every 5, so the
            // producer outruns playback. Refused pushes are expected and simply not counted.
            std::vector<s16> frames(2 * 441);
            while (!stop.load())
            {
                if (video->PushFrames(frames.data(), u32(frames.size() * 2)))
                    pushed.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    // The video audio takes one channel for the whole test, which leaves five for the five paths.
    const u32 videoHandle = m_World->PlaySoundData(video, 1.0f, false);
    EXPECT_NE(videoHandle, 0u);
    std::vector<CKSoundData*> data;
    for (const std::string& path : paths)
        data.push_back(m_World->LoadSoundData(path.c_str(), eSoundDataStream));
    const u64 mixerPasses = m_World->GetMixer()->GetPasses();
    const u64 threadPasses = m_World->GetSoundThread()->GetPasses();
    u32 handles[5] = {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // 150 rounds of at least 10 milliseconds each. The time limit only cuts the churn short on a
    // slow instrumented run.
    for (u32 frame = 0; frame < 150 && std::chrono::steady_clock::now() < deadline; ++frame)
    {
        const u32 i = frame % 5;
        // Handles start at 0, which is not alive, so each sound starts on its first turn. One that
        // ended, was stopped or had no file starts again when its turn comes round.
        if (!m_World->IsSoundAlive(handles[i]))
            handles[i] = m_World->PlaySoundData(data[i], 0.5f, frame % 3 == 0);
        if (frame % 7 == 0)
            m_World->PauseSound(handles[(i + 1) % 5]);
        if (frame % 11 == 0)
            m_World->ResumeAll();
        // The rules use different periods and neighbouring handles, so the calls hit channels in
        // changing states. At frame 13, i is 3, handle 0 is stopped, and the odd frame passes 50
        // where an even one passes 0.
        if (frame % 13 == 0)
            m_World->StopSound(handles[(i + 2) % 5], frame % 2 ? 50 : 0);
        m_World->Update(CKVector3(), CKVector3(0, 0, 1), CKVector3(1, 0, 0), 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Eventually([&] { return m_World->IsSoundRunning(videoHandle); }));
    // Both threads kept going through the churn.
    EXPECT_TRUE(Eventually([&] { return m_World->GetMixer()->GetPasses() >= mixerPasses + 20; }));
    EXPECT_TRUE(Eventually([&] { return m_World->GetSoundThread()->GetPasses() >= threadPasses + 20; }));
    EXPECT_GT(pushed.load(), 0u);
    m_World->StopAll();
    // The producer must be joined before the video data is released, as it pushes into that object
    // until it sees the flag.
    stop.store(true);
    producer.join();
    m_World->ReleaseSoundData(video, true);
    m_World->Shutdown();
    // The data of the five paths was never released one by one, so Shutdown has to empty the
    // table.
    EXPECT_EQ(m_World->GetSoundDataCount(), 0u);
}
