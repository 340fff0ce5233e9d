// Stream channels with the test running the channel passes: streams from
// loose files and packages, PCM and MS-ADPCM, looping or not, compared sample
// for sample with the file; the channel's life from open to free; missing
// files; pushed audio and its rings.
#include "tests/support/sound_world_fixture.h"

#include "jx_core/file/jx_file_async.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/package/jx_file_pack.h"
#include "jx_core/system/jx_thread.h"
#include "jx_platform/sound/jx_sound_channel_xa2.h"
#include "jxp/jxp.h"

#include "host/audio/audio_format.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

using namespace JxSoundTest;

namespace
{
// Interleaved stereo ramp that differs per channel.
std::vector<s16> StereoRamp(u32 frames)
{
    // Left climbs from 0 to 16383 and restarts, right falls from 0 to -8191 and restarts twice as
    // often. At frame 8192 the pair is (8192, 0), so swapped channels or a slipped frame give
    // wrong values rather than a lucky match.
    std::vector<s16> s;
    for (u32 i = 0; i < frames; ++i)
    {
        s.push_back(s16(i & 0x3FFF));
        s.push_back(s16(-s32(i & 0x1FFF)));
    }
    return s;
}

// The output frames a sound of one or two channels gives in front mode on a
// stereo device: mono lands on both speakers.
std::vector<f32> StereoOut(const std::vector<f32>& samples, int channels)
{
    // Stereo samples already have the layout of the output. Mono is doubled, so the result has two
    // floats for each output frame in both cases.
    if (channels == 2)
        return samples;
    std::vector<f32> out;
    for (f32 v : samples)
    {
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

std::vector<f32> ToFloat(const std::vector<s16>& samples)
{
    // Divides by 32768, so -32768 becomes exactly -1 and 32767 stays just below 1. The same scale
    // is used for ADPCM blocks in DecodeFile.
    std::vector<f32> out;
    for (s16 s : samples)
        out.push_back(s * (1.0f / 32768.0f));
    return out;
}

// The file's sample data decoded the way the mixer decodes it.
std::vector<f32> DecodeFile(const std::vector<u8>& file)
{
    CKMemoryFile memory;
    // The memory file is opened over this copy, so the copy has to stay in place while the reader
    // is used. A file that can't be opened or whose format has no mixer equivalent gives an empty
    // result.
    std::vector<u8> copy = file;
    CKWaveReader reader;
    SKWaveFormat format = {};
    JxHost::Audio::WaveFormat f;
    if (!memory.OpenMemory(copy.data(), u32(copy.size()), u32(copy.size()), eRead, 0, "w") ||
        !reader.OpenStream(&memory) || !reader.ReadFormat(&format) || !KSoundToMixerFormat(format, f))
        return {};
    std::vector<u8> data(reader.GetDataSize());
    reader.ReadData(u32(data.size()), data.data());
    std::vector<f32> out;
    if (f.m_Encoding == JxHost::Audio::Encoding::MsAdpcm)
    {
        // Scratch room for one full block, used again for each block. Its size comes from the
        // frames per block in the header, times the channels.
        std::vector<s16> block(size_t(f.m_FramesPerBlock) * f.m_Channels);
        for (size_t at = 0; at < data.size(); at += f.m_BlockAlign)
        {
            // The last block may be shorter than the block size: 2500 bytes with blocks of 1024
            // decode as 1024, 1024 and 452. The frame count returned by the decoder decides how
            // much of the scratch block is taken, so nothing left from an earlier block is
            // appended.
            u32 bytes = u32(std::min<size_t>(f.m_BlockAlign, data.size() - at));
            int frames = JxHost::Audio::DecodeAdpcmBlock(f, data.data() + at, bytes, block.data());
            for (int i = 0; i < frames * f.m_Channels; ++i)
                out.push_back(block[i] * (1.0f / 32768.0f));
        }
        return out;
    }
    u32 frames = JxHost::Audio::FrameCount(f, u32(data.size()));
    // One frame at a time is converted here, with room for up to eight channels. Only the first
    // m_Channels values are copied out.
    f32 frame[8];
    for (u32 i = 0; i < frames; ++i)
    {
        JxHost::Audio::ConvertPcmFrame(f, data.data(), i, frame);
        out.insert(out.end(), frame, frame + f.m_Channels);
    }
    return out;
}

// A 24-bit stereo file (six bytes a frame), built chunk by chunk.
std::vector<u8> Wav24(u32 frames)
{
    std::vector<u8> fmt, data;
    // The fields must go in the order of a wave format header: PCM tag, channels, rate, bytes per
    // second, bytes per frame, bits per sample. Bytes per second is the rate times the six-byte
    // frame, 288000.
    WavPut16(fmt, 1);
    WavPut16(fmt, 2);
    WavPut32(fmt, 48000);
    WavPut32(fmt, 48000 * 6);
    WavPut16(fmt, 6);
    WavPut16(fmt, 24);
    for (u32 i = 0; i < frames; ++i)
    {
        for (u32 c = 0; c < 2; ++c)
        {
            // A 24-bit value, written low byte first. Frame 1 on the right gives 977 + 5000 = 5977
            // = 0x001759, stored as 59 17 00. From frame 8587 the left value passes 0x7FFFFF, so
            // negative samples are covered too, and the mask makes it wrap later in a long file.
            u32 v = (i * 977 + c * 5000) & 0xFFFFFF;
            data.push_back(u8(v));
            data.push_back(u8(v >> 8));
            data.push_back(u8(v >> 16));
        }
    }
    return RiffWrite("WAVE", {SRiffChunk{"fmt ", fmt}, SRiffChunk{"data", data}});
}

class SoundStream : public CSoundWorldFixture
{
protected:
    void SetUp() override
    {
        CSoundWorldFixture::SetUp();
        // The output runs at 48000 because the files compared here do as well. With another output
        // rate the sound would be resampled and could not match its file sample for sample.
        ASSERT_TRUE(Open(2, 48000, false, false));
    }

    void TearDown() override
    {
        if (m_Manager != nullptr)
        {
            // The world goes first, so that no stream channel still has a file open in a package
            // when that package is unmounted.
            m_World.reset();
            // Unmounting the first package moves the next one to index 0, so the loop asks for
            // index 0 until none is left. Only then can the manager be deleted.
            while (CKPackage* package = m_Manager->GetPackage(0))
                m_Manager->Unmount(package);
            delete m_Manager;
        }
        CSoundWorldFixture::TearDown();
    }

    // Runs channel passes until the condition holds (20 s at most).
    bool PumpUntil(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;)
        {
            // A pass runs before the condition is tested, so even a condition that already holds
            // costs one pass. The deadline is looked at after the condition, which means a success
            // on the last pass still counts.
            m_World->RunChannelPass();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Gives other threads processor time between passes, so that waiting for a file does
            // not starve the work being waited for.
            KSystem::YieldThread();
        }
    }

    CKSoundChannelXA2* ChannelOf(u32 handle)
    {
        // The cast is unchecked, so the handle must belong to a stream sound. A handle whose
        // instance is gone gives null here, which is why tests fetch the channel before they stop
        // the sound.
        auto* instance = static_cast<CKSoundInstanceStreamXA2*>(m_World->GetInstance(handle));
        return instance != nullptr ? instance->GetChannel() : nullptr;
    }

    CKSoundData* LoadStream(const std::string& path)
    {
        CKSoundData* data = m_World->LoadSoundData(path.c_str(), eSoundDataStream);
        // Front mode is what StereoOut assumes when it builds the expected samples. Null is passed
        // through so that the caller can assert on it.
        if (data != nullptr)
            data->SetSpeakerMode(eSpeakerFront);
        return data;
    }

    // Plays the data until its channel plays at the instance's volume.
    u32 Play(CKSoundData* data, bool loop)
    {
        // A zero handle means the sound was not started. The channel lookup then normally fails
        // too, and the handle is returned without waiting.
        u32 handle = m_World->PlaySoundData(data, 1.0f, loop);
        EXPECT_NE(handle, 0u);
        CKSoundChannelXA2* channel = ChannelOf(handle);
        EXPECT_NE(channel, nullptr);
        if (channel == nullptr)
            return handle;
        EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelPlaying; }));
        // Once the channel reports that it plays, the world needs an update to react and the
        // channel another pass to take over the volume. Pulling before that could give samples at
        // the wrong level and break the exact comparison.
        Tick(10);
        m_World->RunChannelPass();
        return handle;
    }

    // Pulls frames 480 at a time, keeping the channel fed before each pull.
    std::vector<f32> PullFed(CKSoundChannelXA2* channel, u32 frames)
    {
        std::vector<f32> out;
        // The length is rounded up to whole pulls: a request for 1000 frames does three pulls and
        // returns 1440 frames, or 2880 floats. Callers therefore compare against the size they
        // get, or allow for the extra frames.
        for (u32 done = 0; done < frames; done += 480)
        {
            EXPECT_TRUE(PumpUntil(
                [&] {
                    // Two queued buffers let a pull cross a buffer boundary without a gap. A
                    // stream near its end, or one that has stopped playing, may never queue two
                    // again, so these states end the wait too instead of running into the time
                    // limit.
                    return channel->GetVoiceQueued() >= 2 || channel->IsEndSubmitted() ||
                           channel->GetState() != eChannelPlaying;
                }));
            std::vector<f32> part = Pull(480);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    }

    void ExpectSamples(const std::vector<f32>& got, const std::vector<f32>& expected, size_t count)
    {
        // These checks leave only this helper, not the test, and keep the loop from reading past
        // either vector.
        ASSERT_GE(got.size(), count);
        ASSERT_GE(expected.size(), count);
        size_t mismatches = 0;
        for (size_t i = 0; i < count; ++i)
        {
            // The tolerance is far below one 16-bit step, about 3.05e-5, so a sample that is off
            // by one step fails. Only the first five differences are printed, but the rest are
            // still counted because the increment comes before the comparison with five.
            if (std::fabs(got[i] - expected[i]) > 1e-6f && mismatches++ < 5)
                ADD_FAILURE() << "sample " << i << ": " << got[i] << " != " << expected[i];
        }
        EXPECT_EQ(mismatches, 0u);
    }

    // Mounts a package holding the file as <root>/<name>; answers its path.
    std::string InPackage(const std::string& name, const std::vector<u8>& bytes, JxJxp::EStorage storage)
    {
        // The manager is made on first use and kept for later packages of the same test. TearDown
        // unmounts them and deletes it.
        if (m_Manager == nullptr)
            m_Manager = CKPackageManager::Create();
        JxJxp::SInputEntry entry;
        // The entry path is relative to the mount root, so the file appears as packed/name
        // although only name.jxp exists on disk under the test folder.
        entry.m_Path = name;
        entry.m_Data.assign(bytes.begin(), bytes.end());
        entry.m_Storage = storage;
        std::string package, error;
        EXPECT_TRUE(JxJxp::BuildPackage({entry}, 5, &package, &error)) << error;
        std::string path = Write(name + ".jxp", std::vector<u8>(package.begin(), package.end()));
        EXPECT_NE(m_Manager->Mount(path.c_str(), 0, (m_Folder + "packed").c_str()), nullptr);
        return m_Folder + "packed/" + name;
    }

    // Owned by the fixture, and null in tests that use loose files only.
    CKPackageManager* m_Manager = nullptr;
};
} // namespace

// Each file is larger than one buffer, so the comparison runs over at least one buffer boundary.
// The mono PCM file, for example, has 70000 samples or 140000 bytes: two buffers of 65536 and a
// rest of 8928.
TEST_F(SoundStream, PlaysTheFileSampleForSampleAcrossBuffers)
{
    SWavSpec mono, stereo, adpcm, adpcmStereo;
    stereo.m_Channels = 2;
    adpcm.m_Encoding = EWavEncoding::MsAdpcm;
    adpcm.m_BlockAlign = 1024;
    // Copied once the encoding is set, so only the channels and the block size are changed. The
    // block is doubled because it carries two channels.
    adpcmStereo = adpcm;
    adpcmStereo.m_Channels = 2;
    adpcmStereo.m_BlockAlign = 2048;
    struct SCase
    {
        const char* m_Name;
        std::vector<u8> m_File;
        int m_Channels;
        bool m_Loop;
        bool m_Packed;
        // A buffer holds whole frames or blocks only. With six-byte frames 65536 is cut to 10922
        // frames, 65532 bytes or 0xFFFC, as a buffer ending inside a frame would shift the
        // channels after it.
        u32 m_Chunk; // bytes per buffer
    } cases[] = {
        {"pcm_mono", {}, 1, false, false, 0x10000},
        {"pcm_stereo_loop", {}, 2, true, false, 0x10000},
        {"pcm24_stereo_loop", Wav24(30000), 2, true, false, 0xFFFC},
        {"adpcm_mono_packed", {}, 1, false, true, 0x10000},
        {"adpcm_stereo_loop_packed", {}, 2, true, true, 0x10000 - 2048},
        {"pcm_stereo_packed_compressed", {}, 2, false, true, 0x10000},
    };
    // Takes the spec by value, so setting the rate does not change the spec that the other cases
    // share.
    auto wav = [](SWavSpec spec, const std::vector<s16>& samples)
    {
        spec.m_Rate = 48000;
        std::vector<u8> bytes;
        EXPECT_TRUE(WavWrite(spec, samples, bytes));
        return bytes;
    };
    cases[0].m_File = wav(mono, Ramp(70000));
    cases[1].m_File = wav(stereo, StereoRamp(40000));
    cases[3].m_File = wav(adpcm, WavSine(150000, 1, 48000, 440, 0.7));
    cases[4].m_File = wav(adpcmStereo, WavSine(70001, 2, 48000, 220, 0.6));
    cases[5].m_File = wav(stereo, StereoRamp(33000));
    // 65536 holds exactly 32 blocks of 2048 bytes, so nothing is cut off the buffer here. This
    // value takes the place of the one in the table.
    cases[4].m_Chunk = 0x10000 / 2048 * 2048;
    for (SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::string name = std::string(c.m_Name) + ".wav";
        // Of the packed files, looping ones are stored plain and the others compressed with zlib,
        // so streaming is tried with both kinds of storage.
        std::string path = c.m_Packed ? InPackage(name, c.m_File, c.m_Loop ? JxJxp::eStorePlain : JxJxp::eStoreZlib)
                                      : Write(name, c.m_File);
        CKSoundData* data = LoadStream(path);
        ASSERT_NE(data, nullptr);
        u32 handle = Play(data, c.m_Loop);
        CKSoundChannelXA2* channel = ChannelOf(handle);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetChunkSize(), c.m_Chunk);
        // The expected samples come from the bytes in memory and not from the stream's own
        // reading, so an error in file or package access can't hide on both sides.
        const std::vector<f32> file = StereoOut(DecodeFile(c.m_File), c.m_Channels);
        // StereoOut has made two floats per frame of mono sounds as well, so the division by two
        // holds for each case.
        const u32 fileFrames = u32(file.size() / 2);
        if (c.m_Loop)
        {
            // Past the end the loop starts again at the first frame.
            std::vector<f32> got = PullFed(channel, fileFrames * 2 + 4800);
            // Two rounds plus 4800 frames are pulled, rounded up to a multiple of 480. Three
            // copies of the file cover that as long as the file has at least 5279 frames, which
            // these do.
            std::vector<f32> expected = file;
            expected.insert(expected.end(), file.begin(), file.end());
            expected.insert(expected.end(), file.begin(), file.end());
            ExpectSamples(got, expected, got.size());
            m_World->StopSound(handle, 0);
        }
        else
        {
            // The extra 4800 frames reach past the end, where the output must be exactly zero: no
            // stale buffer and no repeated start.
            std::vector<f32> got = PullFed(channel, fileFrames + 4800);
            ExpectSamples(got, file, file.size());
            for (size_t i = file.size(); i < got.size(); ++i)
                ASSERT_EQ(got[i], 0.0f) << i;
            // The end closes the channel; the world lets go of it and the instance.
            EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelFinished; }));
            // Letting go takes two updates. The first sees the finished channel and takes its data
            // away, the second removes the instance, so the checks between them depend on this
            // order.
            Tick(10);
            EXPECT_EQ(channel->GetData(), nullptr);
            Tick(10);
            EXPECT_FALSE(m_World->IsSoundAlive(handle));
            EXPECT_EQ(m_World->GetInstance(handle), nullptr);
        }
        // A looping sound arrives here just after its stop, so its channel may still need passes
        // to close. The data is released only when the channel no longer uses it.
        EXPECT_TRUE(PumpUntil([&] { return channel->IsFree(); }));
        m_World->ReleaseSoundData(data, true);
    }
}

// Without the sound thread, passes until no channel waits for its file
// before each slice of output play a stream longer than the channel's ring
// whole, however fast the output is pulled (the program's sound capture).
TEST_F(SoundStream, PassesUntilFedPlayTheWholeStreamAtAnyPullRate)
{
    SWavSpec stereo;
    stereo.m_Channels = 2;
    stereo.m_Rate = 48000;
    std::vector<u8> bytes;
    // 90000 stereo frames are 360000 bytes, more than five buffers of 65536, so the channel has to
    // be refilled while it plays.
    ASSERT_TRUE(WavWrite(stereo, StereoRamp(90000), bytes));
    CKSoundData* data = LoadStream(Write("long.wav", bytes));
    ASSERT_NE(data, nullptr);
    // Started directly and not through Play, because the one call below has to bring the channel
    // from opening to playing with two buffers queued.
    const u32 handle = m_World->PlaySoundData(data, 1.0f, false);
    CKSoundChannelXA2* channel = ChannelOf(handle);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(m_World->RunChannelPassesUntilFed(5000));
    EXPECT_EQ(channel->GetState(), eChannelPlaying);
    EXPECT_GE(channel->GetVoiceQueued(), 2u);
    EXPECT_FALSE(channel->IsWaitingForFile());
    Tick(10);
    m_World->RunChannelPass();
    const std::vector<f32> file = StereoOut(DecodeFile(bytes), 2);
    std::vector<f32> got;
    // Goes on for 9600 floats, or 4800 frames, after the file's last sample to check that silence
    // follows.
    while (got.size() < file.size() + 9600)
    {
        ASSERT_TRUE(m_World->RunChannelPassesUntilFed(5000));
        // No condition on queued buffers is polled here; the call before the pull alone must keep
        // the voice fed. A buffer of 65536 bytes holds 16384 stereo frames, which 432 does not
        // divide, so pulls also straddle buffer boundaries.
        const std::vector<f32> part = Pull(432);
        got.insert(got.end(), part.begin(), part.end());
    }
    ExpectSamples(got, file, file.size());
    for (size_t i = file.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0.0f) << i;
    EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelFinished; }));
    // A finished channel must not count as waiting for its file, or passes until fed would wait
    // for data that never comes.
    EXPECT_FALSE(channel->IsWaitingForFile());
    Tick(10);
    Tick(10);
    EXPECT_TRUE(PumpUntil([&] { return channel->IsFree(); }));
    m_World->ReleaseSoundData(data, true);
}

TEST_F(SoundStream, AMissingFileEndsItsStreamAndFreesTheChannel)
{
    // A lower limit on the retry delay lets the missing file fail soon. The file manager is shared
    // by the whole process, so the normal limit is put back at the end of the test.
    CKAsyncFileManager::GetRealTime()->SetRetryDelayLimit(4);
    CKSoundData* playing = LoadStream(Write("ok.wav",
                                            []
                                            {
                                                SWavSpec spec;
                                                spec.m_Rate = 48000;
                                                std::vector<u8> bytes;
                                                WavWrite(spec, Ramp(48000), bytes);
                                                return bytes;
                                            }()));
    ASSERT_NE(playing, nullptr);
    // Looped so that it can't end by itself while the other stream is failing.
    u32 ok = Play(playing, true);
    CKSoundData* missing = LoadStream(m_Folder + "missing.wav");
    // Loading stream data succeeds even for a missing file, since the file is opened only once a
    // channel plays it.
    ASSERT_NE(missing, nullptr);
    u32 handle = m_World->PlaySoundData(missing, 1.0f, false);
    ASSERT_NE(handle, 0u);
    CKSoundChannelXA2* channel = ChannelOf(handle);
    ASSERT_NE(channel, nullptr);
    // After a single pass the failure is not known yet: the channel still reports buffering and
    // the sound counts as alive. The failure shows up in later passes and then takes the same way
    // out as a normal end.
    m_World->RunChannelPass();
    EXPECT_EQ(channel->GetReportedState(), eChannelBuffering);
    EXPECT_TRUE(m_World->IsSoundAlive(handle));
    EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelFinished; }));
    Tick(10);
    Tick(10);
    EXPECT_FALSE(m_World->IsSoundAlive(handle));
    EXPECT_TRUE(channel->IsFree());
    // The other stream plays on.
    EXPECT_TRUE(m_World->IsSoundRunning(ok));
    CKAsyncFileManager::GetRealTime()->SetRetryDelayLimit(KFILE_RETRY_DELAY_LIMIT);
}

TEST_F(SoundStream, ChannelsAreSixAndAStopFreesOne)
{
    std::vector<u8> bytes;
    SWavSpec spec;
    spec.m_Rate = 48000;
    ASSERT_TRUE(WavWrite(spec, Ramp(9600), bytes));
    std::vector<u32> handles;
    std::vector<CKSoundData*> data;
    // Each sound has data and a file of its own, so the seventh can be refused only for want of a
    // channel, not because data is shared.
    for (int i = 0; i < 7; ++i)
    {
        data.push_back(LoadStream(Write("s" + std::to_string(i) + ".wav", bytes)));
        ASSERT_NE(data.back(), nullptr);
        handles.push_back(m_World->PlaySoundData(data.back(), 1.0f, true));
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(handles[i], 0u) << i;
    // With six channels taken, playing gives handle 0 at once. It neither waits for a channel nor
    // takes one from a running stream.
    EXPECT_EQ(handles[6], 0u);
    // Fetched before the stop, because the instance is gone right after it and the handle would no
    // longer lead to the channel.
    CKSoundChannelXA2* channel = ChannelOf(handles[2]);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelPlaying; }));
    m_World->StopSound(handles[2], 0);
    EXPECT_EQ(m_World->GetInstance(handles[2]), nullptr);
    // The stop removes the instance at once, but the channel needs passes to close, an update to
    // be let go of and more passes to become idle. Only then can the seventh sound start.
    EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelFinished; }));
    Tick(10);
    EXPECT_TRUE(PumpUntil([&] { return channel->GetState() == eChannelIdle; }));
    EXPECT_NE(m_World->PlaySoundData(data[6], 1.0f, true), 0u);
}

TEST_F(SoundStream, APauseWhileLoadingLeavesTheStreamReady)
{
    std::vector<u8> bytes;
    SWavSpec spec;
    spec.m_Rate = 48000;
    ASSERT_TRUE(WavWrite(spec, Ramp(96000), bytes));
    CKSoundData* data = LoadStream(Write("p.wav", bytes));
    u32 handle = m_World->PlaySoundData(data, 1.0f, false);
    // Paused before the first pass, so the file has not been read yet. Loading goes on regardless
    // and stops at ready instead of playing.
    ASSERT_TRUE(m_World->PauseSound(handle));
    CKSoundChannelXA2* channel = ChannelOf(handle);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelReady; }));
    // Further passes must not start a paused channel, however many there are.
    for (int i = 0; i < 20; ++i)
        m_World->RunChannelPass();
    EXPECT_EQ(channel->GetReportedState(), eChannelReady);
    EXPECT_TRUE(m_World->ResumeSound(handle));
    EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelPlaying; }));
}

TEST_F(SoundStream, PreparedStreamsWaitReadyAndStartWhenPlayed)
{
    std::vector<u8> bytes;
    SWavSpec spec;
    spec.m_Rate = 48000;
    ASSERT_TRUE(WavWrite(spec, Ramp(4800), bytes));
    CKSoundData* data = LoadStream(Write("prepared.wav", bytes));
    // Preparing opens and fills the stream under a valid handle without starting it. RestartSound
    // later starts that same instance, so the handle stays good.
    u32 handle = m_World->PrepareStream(data);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(PumpUntil([&] { return m_World->IsSoundReady(handle); }));
    CKSoundPlayParams params;
    ASSERT_TRUE(m_World->RestartSound(handle, params));
    CKSoundChannelXA2* channel = ChannelOf(handle);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelPlaying; }));
    Tick(10);
    m_World->RunChannelPass();
    // The whole file is 9600 bytes and fits in one buffer, so two are never queued and PullFed
    // goes on because the end was submitted. 4800 mono samples make 9600 floats on the stereo
    // output.
    ExpectSamples(PullFed(channel, 4800), StereoOut(ToFloat(Ramp(4800)), 1), 9600);
}

TEST(SoundDirectData, RingsKeepOrderAndRefuseWhatDoesNotFit)
{
    struct SCase
    {
        const char* m_Name;
        bool m_Separate;
        bool m_Stereo;
    } cases[] = {{"one_ring_stereo", false, true}, {"two_rings_stereo", true, true}, {"mono", true, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // The base class keeps separate rings and the derived one a single ring. The same pushes
        // and pops must behave alike on both.
        std::unique_ptr<CKSoundDirectData> data(c.m_Separate ? new CKSoundDirectData() : new CKSoundDirectDataXA2());
        data->Init(c.m_Stereo, 22050);
        EXPECT_EQ(data->GetKind(), eSoundDataDirect);
        EXPECT_EQ(data->GetSampleFormat(), eSampleFormat16);
        EXPECT_EQ(data->IsStereo(), c.m_Stereo);
        // Pushes of frames that wrap around the ring come back in order.
        std::vector<s16> chunk(3000);
        u32 pushed = 0, popped = 0;
        for (int round = 0; round < 400; ++round)
        {
            // The samples carry on a running count cut to 16 bits, so a lost, repeated or swapped
            // sample differs from the count expected when popping.
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = s16(pushed + i);
            bool ok = c.m_Stereo ? data->PushFrames(chunk.data(), u32(chunk.size() * 2))
                                 : data->PushBytes(chunk.data(), u32(chunk.size() * 2));
            ASSERT_TRUE(ok) << round;
            pushed += u32(chunk.size());
            // Stereo counts frames and mono counts samples. After the first push of 3000 values
            // that is 1500 or 3000. Each round leaves 1000 values more in the ring, so it fills
            // slowly while its positions move on.
            EXPECT_EQ(data->GetQueuedSampleCount(), (pushed - popped) / (c.m_Stereo ? 2 : 1));
            std::vector<s16> out(2000);
            ok = c.m_Stereo ? data->PopFrames(out.data(), 4000) : data->PopBytes(out.data(), 4000);
            ASSERT_TRUE(ok);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], s16(popped + i)) << round;
            popped += u32(out.size());
        }
        // Filling up: the push that does not fit fails whole and is counted;
        // what was queued is untouched.
        u32 queuedBefore = 0;
        while (true)
        {
            // Read before each push, so when the loop ends it holds the count from just before the
            // refused push. The refusal must leave that count unchanged.
            queuedBefore = data->GetQueuedSampleCount();
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = s16(pushed + i);
            bool ok = c.m_Stereo ? data->PushFrames(chunk.data(), u32(chunk.size() * 2))
                                 : data->PushBytes(chunk.data(), u32(chunk.size() * 2));
            if (!ok)
                break;
            pushed += u32(chunk.size());
        }
        EXPECT_EQ(data->GetDroppedPushes(), 1u);
        EXPECT_EQ(data->GetQueuedSampleCount(), queuedBefore);
        std::vector<s16> out(2000);
        ASSERT_TRUE(c.m_Stereo ? data->PopFrames(out.data(), 4000) : data->PopBytes(out.data(), 4000));
        // The oldest value comes out first, which shows that the refused push neither overwrote
        // the start nor moved the read position.
        EXPECT_EQ(out[0], s16(popped));
        // More than is queued is not handed out.
        std::vector<s16> all(4 * 0x100000);
        EXPECT_FALSE(c.m_Stereo ? data->PopFrames(all.data(), u32(all.size() * 2))
                                : data->PopBytes(all.data(), u32(all.size() * 2)));
    }
}

TEST_F(SoundStream, VideoAudioPlaysPushedFramesInOrder)
{
    // The caller holds the only reference, and the data is not listed in the world's table, so the
    // table count stays at 0 and the release at the end of the test is what gives it up.
    CKSoundDirectData* data = m_World->CreateVideoAudioData(true, 48000);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->GetName(), "video_audio");
    EXPECT_EQ(data->GetReferenceCount(), 1u);
    EXPECT_EQ(m_World->GetSoundDataCount(), 0u);
    EXPECT_FALSE(data->HasSeparateRings());
    data->SetSpeakerMode(eSpeakerFront);
    const std::vector<s16> frames = StereoRamp(24000);
    // Half a second of frames is pushed before playing, so the channel finds data from its first
    // pass on.
    ASSERT_TRUE(data->PushFrames(frames.data(), u32(frames.size() * 2)));
    u32 handle = Play(data, false);
    CKSoundChannelXA2* channel = ChannelOf(handle);
    ASSERT_NE(channel, nullptr);
    // 48 frames per millisecond, 4 bytes per frame and 15 milliseconds give 2880 bytes, or 720
    // frames, per buffer.
    EXPECT_EQ(channel->GetChunkSize(), 48u * 4 * 15);
    // 19200 of the 24000 pushed frames are pulled, so the comparison ends before the data runs out
    // and has no silence in it.
    std::vector<f32> got = PullFed(channel, 19200);
    ExpectSamples(got, ToFloat(frames), got.size());
    // Running dry: silence, the voice stays on and plays what comes next.
    Pull(9600);
    std::vector<s16> more = StereoRamp(4800);
    ASSERT_TRUE(data->PushFrames(more.data(), u32(more.size() * 2)));
    m_World->RunChannelPass();
    EXPECT_TRUE(m_World->IsSoundRunning(handle));
    m_World->StopSound(handle, 0);
    m_World->ReleaseSoundData(data, true);
}

TEST_F(SoundStream, DirectChunkIsFifteenMillisecondsOfFrames)
{
    CKSoundDirectData* data = m_World->CreateVideoAudioData(true, 22050);
    ASSERT_NE(data, nullptr);
    // One second of silence, so the channel has enough queued to reach playing. The content does
    // not matter, as only the buffer size is checked.
    std::vector<s16> frames(22050 * 2);
    ASSERT_TRUE(data->PushFrames(frames.data(), u32(frames.size() * 2)));
    u32 handle = m_World->PlaySoundData(data, 1.0f, false);
    CKSoundChannelXA2* channel = ChannelOf(handle);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelPlaying; }));
    // 15 milliseconds at 22050 are 330.75 frames. Only 330 whole frames are taken, at 4 bytes each
    // 1320 bytes.
    EXPECT_EQ(channel->GetChunkSize(), 1320u);
    m_World->StopSound(handle, 0);
    m_World->ReleaseSoundData(data, true);
}

TEST_F(SoundStream, FilesThatCannotPlayEndTheirStream)
{
    SWavSpec spec;
    spec.m_Rate = 48000;
    std::vector<u8> good;
    ASSERT_TRUE(WavWrite(spec, Ramp(40000), good));
    // The good file is 80044 bytes, 44 of them header. Cutting 30000 leaves 50000 bytes of data,
    // so the stream must play the 25000 samples that exist and then end, although its header
    // promises 40000.
    std::vector<u8> shortData(good.begin(), good.end() - 30000); // the data chunk claims more
    std::vector<u8> floatFormat = good;
    // Byte 20 is the low byte of the format tag, and 3 stands for floating point samples. Bytes 40
    // to 43, cleared below, hold the size of the data chunk.
    floatFormat[20] = 3;
    std::vector<u8> emptyData = good;
    std::memset(&emptyData[40], 0, 4);
    struct SCase
    {
        const char* m_Name;
        std::vector<u8> m_Bytes;
        u32 m_PlayedFrames;
    } cases[] = {
        {"short_data", shortData, (u32(good.size()) - 30000 - 44) / 2},
        {"float_format", floatFormat, 0},
        {"empty_data", emptyData, 0},
        {"not_a_wave", std::vector<u8>(2000, 'x'), 0},
        {"empty_file", {}, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        CKSoundData* data = LoadStream(Write(std::string(c.m_Name) + ".wav", c.m_Bytes));
        // Stream data loads even for broken files, because the content is looked at only when a
        // channel opens it. The fault appears as a stream that ends, not as a failed load or a
        // zero handle.
        ASSERT_NE(data, nullptr);
        u32 handle = m_World->PlaySoundData(data, 1.0f, false);
        ASSERT_NE(handle, 0u);
        CKSoundChannelXA2* channel = ChannelOf(handle);
        ASSERT_NE(channel, nullptr);
        // Only the short file plays at all. The others may finish without ever reporting that they
        // play, so waiting for that state would run into the time limit.
        if (c.m_PlayedFrames != 0)
        {
            ASSERT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelPlaying; }));
            Tick(10);
            std::vector<f32> expected = StereoOut(ToFloat(Ramp(c.m_PlayedFrames)), 1);
            ExpectSamples(PullFed(channel, c.m_PlayedFrames + 960), expected, expected.size());
        }
        EXPECT_TRUE(PumpUntil([&] { return channel->GetReportedState() == eChannelFinished; }));
        Tick(10);
        Tick(10);
        EXPECT_FALSE(m_World->IsSoundAlive(handle));
        // No further passes are run here: two updates after the finish the channel must already be
        // free for another sound.
        EXPECT_TRUE(channel->IsFree());
        m_World->ReleaseSoundData(data, true);
    }
}
