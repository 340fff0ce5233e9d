// The video player and the video textures on the kit's test movies: the
// upload pacing of an animated range (its own 25 fps) and of a streamed
// video (30 fps whatever its rate), the sound blocks the audio interface
// pushes, and three ends the kit's own state decides: a clip shorter than
// the pre-roll, a clip whose frames are dropped, a texture reopened with a
// larger clip.
#include "jx_app/video/game_fmv_player.h"
#include "jx_app/video/game_video_texture.h"

#include "host/audio/mixer.h"
#include "host/video/video.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/texture/kavu_texture.h"
#include "test_common/program_run.h"
#include "xmlc/xmlc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace
{

namespace fs = std::filesystem;

// Waits (on the decoder's state) until the clip has a frame for the next
// update, or has none left to give.
bool WaitForFrame(JxHost::Video::Clip* clip)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (clip->ReadyCount() < 1 && !clip->DecodingEnded())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Video : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = JxTestSupport::MakeTempFolder("jx_game_video");
        for (const char* movie : {"mono44", "p420", "odd", "short", "stereo48"})
            fs::copy_file(fs::path(JX_VIDEO_MOVIE_DIR) / (std::string(movie) + ".ogv"),
                          fs::path(m_Folder) / (std::string(movie) + ".ogv"));
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot(("Z:" + m_Folder + "/").c_str());
        m_Player.reset(new game::CFMVPlayerWin());
    }
    void TearDown() override
    {
        m_Player.reset();
        KSetDataRoot(m_PreviousRoot.c_str());
        fs::remove_all(m_Folder);
    }
    void WriteRanges(const std::string& name, const std::string& xml)
    {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(XmlcCompile(xml.data(), xml.size(), bytes, error)) << error;
        std::ofstream(m_Folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::string m_Folder, m_PreviousRoot;
    std::unique_ptr<game::CFMVPlayerWin> m_Player;
};

TEST_F(Video, AnimatedRangeUploadsAtItsOwnRate)
{
    WriteRanges("mono44.xmc", "<r><anim name='run' start_frame='1' end_frame='40'/><anim name='run'/></r>");
    game::CVideoTexture texture;
    texture.OpenAnimated("mono44.ogv");
    EXPECT_EQ(25, texture.GetFramesPerSecond());
    EXPECT_EQ(1u, texture.GetRangeCount());
    texture.PlayRange(KCRC32String("run"), true);
    ASSERT_TRUE(texture.IsRangePlaying());
    // 16 ms updates against a 40 ms interval: an upload once elapsed passes it.
    const s32 expected[] = {16, 32, 8, 24, 40, 16, 32, 8, 24, 40, 16};
    s32 frame = texture.GetCurrentFrame();
    u32 uploads = 0;
    for (s32 elapsed : expected)
    {
        ASSERT_TRUE(WaitForFrame(texture.GetClip()));
        const s32 before = texture.GetElapsed();
        texture.Update(16);
        EXPECT_EQ(elapsed, texture.GetElapsed());
        if (texture.GetElapsed() < before + 16)
        {
            ++uploads;
            EXPECT_EQ(frame + 1, texture.GetCurrentFrame());
        }
        frame = texture.GetCurrentFrame();
    }
    EXPECT_EQ(4u, uploads);
}

TEST_F(Video, UnknownRangePlaysNothing)
{
    game::CVideoTexture texture;
    texture.OpenAnimated("mono44.ogv"); // no ranges file
    EXPECT_EQ(0u, texture.GetRangeCount());
    texture.PlayRange(KCRC32String("run"), true);
    EXPECT_FALSE(texture.IsRangePlaying());
}

TEST_F(Video, StreamedVideoIsPacedAtThirtyUploadsASecond)
{
    game::CVideoTexture texture;
    ASSERT_TRUE(texture.Open("mono44.ogv", false)); // its own rate is 25
    EXPECT_EQ(30, texture.GetFramesPerSecond());
    // The first frame goes up at once, then the clock starts.
    ASSERT_TRUE(WaitForFrame(texture.GetClip()));
    texture.Update(16);
    EXPECT_TRUE(texture.IsFrameReady());
    EXPECT_FALSE(texture.IsPlaying());
    ASSERT_TRUE(WaitForFrame(texture.GetClip()));
    texture.Update(16);
    ASSERT_TRUE(texture.IsPlaying());
    const s32 expected[] = {16, 32, 15, 31, 14, 30, 13, 29, 12};
    for (s32 elapsed : expected)
    {
        game::CVideoTexture::AdvanceAll(16);
        texture.Update(16);
        EXPECT_EQ(elapsed, texture.GetElapsed());
    }
}

TEST_F(Video, TextureFollowsTheSizeOfTheClipReopened)
{
    Kavu::CRenderInterface ri;
    auto textures = std::make_unique<KavuDx9::CTextureManager>();
    auto texture = std::make_unique<game::CVideoTexture>();
    auto size = [&texture]
    {
        Kavu::TTextureHandle handle = texture->GetTexture();
        Kavu::CTexture* t = handle.GetDescriptor() != nullptr ? handle.GetDescriptor()->GetOwnedTexture() : nullptr;
        return t != nullptr ? std::make_pair(t->GetWidth(), t->GetHeight()) : std::make_pair(0u, 0u);
    };
    ASSERT_TRUE(texture->Open("short.ogv", false));
    EXPECT_EQ(std::make_pair(32u, 32u), size());
    // Played to its end, the clip is done; the texture is still there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!texture->GetClip()->IsDone() && std::chrono::steady_clock::now() < deadline)
    {
        game::CVideoTexture::AdvanceAll(100);
        texture->Update(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(texture->GetClip()->IsDone());
    EXPECT_EQ(std::make_pair(32u, 32u), size());
    ASSERT_TRUE(texture->Open("odd.ogv", false));
    EXPECT_EQ(std::make_pair(77u, 53u), size());
    ASSERT_TRUE(WaitForFrame(texture->GetClip()));
    const u32 uploads = texture->GetUploadCount();
    texture->Update(16); // the first frame fits the new texture
    EXPECT_EQ(uploads + 1, texture->GetUploadCount());
    // Released objects wait in the render interface's deferred frees.
    texture.reset();
    textures.reset();
    ri.FlushGPU(true);
}

TEST_F(Video, ClipShorterThanThePrerollStillStartsAndEnds)
{
    m_Player->Play("short.ogv", false); // 5 frames, under the 10 of the pre-roll
    ASSERT_TRUE(m_Player->IsPlaying());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool started = false;
    while (m_Player->IsPlaying() && std::chrono::steady_clock::now() < deadline)
    {
        m_Player->Update(16);
        started = started || m_Player->IsStarted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(started);
    EXPECT_FALSE(m_Player->IsPlaying());
}

TEST_F(Video, PlayerStopsWhenTheClipIsDoneThoughFramesWereDropped)
{
    m_Player->Play("p420.ogv", false);
    ASSERT_TRUE(m_Player->IsPlaying());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    s32 dropped = 0;
    while (m_Player->IsPlaying() && std::chrono::steady_clock::now() < deadline)
    {
        if (JxHost::Video::Clip* clip = m_Player->GetClip())
            dropped = clip->Dropped();
        m_Player->Update(250); // far slower than the film's 30 frames a second
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(dropped, 0);
    EXPECT_FALSE(m_Player->IsPlaying());
    // Playing while it plays does nothing; stopping while stopped neither.
    m_Player->Stop();
    EXPECT_FALSE(m_Player->IsPlaying());
}

TEST(VideoPlayer, FullScreenRectangleKeepsTheAspect)
{
    struct SCase
    {
        f32 m_W, m_H, m_ScreenW, m_ScreenH, m_X, m_Y, m_DrawnW, m_DrawnH;
    } cases[] = {
        {1280, 720, 640, 480, 0, 60, 640, 360},   // bars above and below
        {640, 480, 1280, 720, 160, 0, 960, 720},  // bars left and right
        {1920, 1080, 1280, 720, 0, 0, 1280, 720}, // same shape: fills
    };
    for (const SCase& c : cases)
    {
        CKVector2 at, size;
        game::CFMVPlayer::FitRect(c.m_W, c.m_H, c.m_ScreenW, c.m_ScreenH, &at, &size);
        EXPECT_FLOAT_EQ(c.m_X, at.x);
        EXPECT_FLOAT_EQ(c.m_Y, at.y);
        EXPECT_FLOAT_EQ(c.m_DrawnW, size.x);
        EXPECT_FLOAT_EQ(c.m_DrawnH, size.y);
    }
}

class VideoAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_World.SetMixerOptions(options);
        m_World.SetSoundThreadEnabled(false);
        ASSERT_TRUE(m_World.Init());
    }
    void TearDown() override { m_World.Shutdown(); }
    CKSoundWorldXA2 m_World;
};

TEST_F(VideoAudio, SoundGoesOutInBlocksOfTenMilliseconds)
{
    struct SCase
    {
        s32 m_Channels, m_Rate;
        u32 m_Block;
    } cases[] = {{2, 48000, 960}, {1, 44100, 441}};
    for (const SCase& c : cases)
    {
        game::CQuorlanAudioInterface sound(nullptr, c.m_Channels, c.m_Rate);
        EXPECT_EQ(c.m_Block, sound.GetBlockSamples());
        std::vector<float> samples(c.m_Block * 3 + 10, 0.25f);
        sound.Insert(samples.data(), int(samples.size()));
        EXPECT_EQ(s32(c.m_Block * 3) / c.m_Channels, sound.GetPending()) << c.m_Block;
        EXPECT_EQ(10, sound.GetBuffered());
        ASSERT_NE(nullptr, sound.GetSoundData());
        EXPECT_EQ(u32(sound.GetPending()), sound.GetSoundData()->GetQueuedSampleCount());
    }
}

TEST_F(VideoAudio, BlocksTheQueueRefusesAreNotCountedAsPlayed)
{
    game::CQuorlanAudioInterface sound(nullptr, 2, 48000);
    // Far more than the queue holds: nothing plays the sound meanwhile.
    constexpr u32 BLOCKS = 3000; // 5.8 MB of sound
    std::vector<float> samples(960 * BLOCKS, -0.5f);
    sound.Insert(samples.data(), int(samples.size()));
    ASSERT_NE(nullptr, sound.GetSoundData());
    EXPECT_GT(sound.GetSoundData()->GetDroppedPushes(), 0u);
    EXPECT_EQ(u32(sound.GetPending()), sound.GetSoundData()->GetQueuedSampleCount());
    EXPECT_LT(sound.GetPending(), s32(BLOCKS * 480));
}

} // namespace
