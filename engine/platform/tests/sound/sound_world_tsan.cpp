// The sound world on the SDL output: the device thread mixes while the game
// thread plays, moves, fades, steals and stops sounds and releases their
// data. Run under ThreadSanitizer and AddressSanitizer.
#include "tests/support/sound_world_fixture.h"

#include <chrono>
#include <thread>

using namespace JxSoundTest;

namespace
{
class SoundWorldThreads : public CSoundWorldFixture
{
};
} // namespace

TEST_F(SoundWorldThreads, GameThreadChurnWhileTheDeviceMixes)
{
    m_World.reset(new CKSoundWorldXA2());
    ASSERT_TRUE(m_World->Init());
    m_World->EnableEffects(true);
    m_World->SetDefaultReverbSlot(1);
    WriteWav("a.wav", Constant(2400, 8192));
    WriteWav("b.wav", WavSine(4800, 1, 48000, 440, 0.5));
    const std::string a = m_Folder + "a.wav", b = m_Folder + "b.wav";
    const u64 passesAtStart = m_World->GetMixer()->GetPasses();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    u32 played = 0;
    for (u32 frame = 0; frame < 400 && std::chrono::steady_clock::now() < deadline; ++frame)
    {
        CKSoundData* data = m_World->LoadSoundData(frame % 2 ? a.c_str() : b.c_str(), eSoundDataMemory);
        ASSERT_NE(data, nullptr);
        for (int i = 0; i < 12; ++i)
        {
            CKSoundPlayParams params;
            params.m_Priority = s8(i % 3);
            params.m_Loop = u8(i % 4 == 0);
            params.m_Pitch = 0.5f + 0.1f * i;
            CKVector3 at(f32(i), 0, f32(frame % 7));
            u32 h = m_World->PlaySound(params, i % 2 ? &at : nullptr, data);
            played += h != 0;
            if (i % 5 == 0)
                m_World->StopSound(h, 100);
            if (i % 6 == 0)
                m_World->PauseSound(h);
        }
        m_World->ResumeAll();
        m_World->SetFilterCutoff(f32(1000 + frame * 10));
        m_World->Update(CKVector3(0, 0, 0), CKVector3(0, 0, 1), CKVector3(1, 0, 0), 16);
        m_World->ReleaseSoundData(data, frame % 3 == 0);
        if (frame % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let the device take a few passes
    }
    EXPECT_GT(played, 0u);
    // The device kept mixing through the churn.
    while (m_World->GetMixer()->GetPasses() < passesAtStart + 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(m_World->GetMixer()->GetPasses(), passesAtStart + 4);
    m_World->Shutdown();
    EXPECT_EQ(m_World->GetSoundDataCount(), 0u);
}
