// A sound world on a pulled mixer, with wave files written by the WAV writer
// into a temporary folder.
#pragma once

#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "host/audio/mixer.h"
#include "wav/wav.h"

#include "jx_core/file/jx_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace JxSoundTest
{

// Mono 16-bit samples, every one holding value.
inline std::vector<s16> Constant(u32 frames, s16 value)
{
    return std::vector<s16>(frames, value);
}

// Mono 16-bit ramp: frame i holds (i & 0x3FFF).
inline std::vector<s16> Ramp(u32 frames)
{
    std::vector<s16> s(frames);
    for (u32 i = 0; i < frames; ++i)
        s[i] = s16(i & 0x3FFF);
    return s;
}

class CSoundWorldFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[KFILE_MAX_PATH];
        ASSERT_TRUE(KCreateTempFolder(folder, sizeof(folder)));
        m_Folder = folder;
    }

    void TearDown() override
    {
        m_World.reset();
        for (const std::string& path : m_Files)
            KFileDelete(path.c_str());
    }

    // Without the sound thread the test runs the channel passes itself.
    bool Open(int channels = 2, int rate = 48000, bool lfe = false, bool soundThread = true)
    {
        m_World.reset(new CKSoundWorldXA2());
        m_World->SetSoundThreadEnabled(soundThread);
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {channels, rate, lfe};
        options.m_FramesPerPass = 480;
        m_World->SetMixerOptions(options);
        return m_World->Init();
    }

    // Writes name (with its extension) into the folder; answers its path.
    std::string Write(const std::string& name, const std::vector<u8>& bytes)
    {
        std::string path = m_Folder + name;
        CKFile* file = KFileOpen(path.c_str(), eWrite, KFILE_FLAG_RAW_PATH);
        EXPECT_NE(file, nullptr);
        if (file == nullptr)
            return path;
        EXPECT_TRUE(file->Write(bytes.data(), u32(bytes.size())));
        delete file;
        m_Files.push_back(path);
        return path;
    }

    std::string WriteWav(const std::string& name, const std::vector<s16>& samples, SWavSpec spec = SWavSpec())
    {
        if (spec.m_Rate == 22050)
            spec.m_Rate = 48000;
        std::vector<u8> bytes;
        EXPECT_TRUE(WavWrite(spec, samples, bytes));
        return Write(name, bytes);
    }

    // Memory data of a file written for the test; speaker mode front so that
    // a level of 1 lands unchanged in both stereo speakers.
    CKSoundData* LoadWav(const std::string& name, const std::vector<s16>& samples, SWavSpec spec = SWavSpec())
    {
        CKSoundData* data = m_World->LoadSoundData(WriteWav(name, samples, spec).c_str(), eSoundDataMemory);
        if (data != nullptr)
            data->SetSpeakerMode(eSpeakerFront);
        return data;
    }

    std::vector<f32> Pull(u32 frames)
    {
        std::vector<f32> out(size_t(frames) * m_World->GetOutputChannels());
        EXPECT_TRUE(m_World->RenderOutput(out.data(), frames));
        return out;
    }

    // One game frame of ms milliseconds with the listener at the origin.
    void Tick(u32 ms, CKVector3 side = CKVector3(0, 0, 1), CKVector3 front = CKVector3(1, 0, 0),
              CKVector3 position = CKVector3())
    {
        m_World->Update(position, side, front, ms);
    }

    std::unique_ptr<CKSoundWorldXA2> m_World;
    std::string m_Folder;
    std::vector<std::string> m_Files;
};

} // namespace JxSoundTest
