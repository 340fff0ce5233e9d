// The sound of clips: totals, channel order, the lead over the clock, the
// thread that inserts, and seeks.
#include "host/video/tests/support/video_test_util.h"

#include <cmath>
#include <thread>

using namespace JxHost::Video;
using VideoTest::MoviePath;

namespace
{

// Lives in the factory and is written by the sink through a pointer, so a test can replace its
// contents halfway while the sink goes on recording into it.
struct Record
{
    std::vector<float> m_Samples;
    s64 m_Frames = 0;
    int m_Inserts = 0;
    int m_WrongThread = 0;
    // Starts far below any real lead, so the first insert replaces it.
    double m_WorstLead = -1e9;
};

class RecordingSink : public AudioSink
{
public:
    RecordingSink(Clip* clip, int channels, int rate, Record* record, std::thread::id owner)
        : AudioSink(clip, channels, rate), m_Record(record), m_Owner(owner)
    {
    }
    void Insert(const float* interleaved, int count) override
    {
        Record& r = *m_Record;
        ++r.m_Inserts;
        // The owner is the thread that ran Create. Inserts from another thread are counted, not
        // asserted here, and the test checks the count at the end.
        if (std::this_thread::get_id() != m_Owner)
            ++r.m_WrongThread;
        r.m_Samples.insert(r.m_Samples.end(), interleaved, interleaved + count);
        // count is in floats over all channels: 2048 floats of stereo are 1024 frames.
        r.m_Frames += count / m_Channels;
        // The lead is where the delivered sound ends, this block included, less the clock's time.
        // With a base of 48000 and 24000 frames delivered at 48000 Hz the sound reaches 1.5 s; a
        // clock at 1.2 s makes the lead 0.3 s.
        r.m_WorstLead = std::max(r.m_WorstLead, double(m_Base + r.m_Frames) / m_Rate - m_Clip->GetClock()->Time());
    }
    s64 m_Base = 0; // frame the delivery started from (after a seek)

private:
    Record* m_Record;
    std::thread::id m_Owner;
};

class RecordingFactory : public AudioSinkFactory
{
public:
    AudioSink* Create(Clip* clip, int channels, int rate) override
    {
        m_Channels = channels;
        m_Rate = rate;
        // The sink is deleted along with its clip, so m_Sink may be used only while the clip
        // exists.
        m_Sink = new RecordingSink(clip, channels, rate, &m_Record, std::this_thread::get_id());
        return m_Sink;
    }
    Record m_Record;
    RecordingSink* m_Sink = nullptr;
    int m_Channels = 0;
    int m_Rate = 0;
};

// Power of one frequency in one channel (Goertzel).
double ToneLevel(const std::vector<float>& s, int channels, int channel, double hz, int rate)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double a = 0, b = 0;
    // Steps through one channel of the interleaved data: channel 1 of stereo reads samples 1, 3, 5
    // and so on.
    for (std::size_t i = std::size_t(channel); i < s.size(); i += std::size_t(channels))
    {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    // Squared magnitude from the last two states, not divided by the length. Levels are therefore
    // comparable only over equal numbers of samples, as in the ratios taken below.
    return a * a + b * b - k * a * b;
}

class VideoAudioTest : public ::testing::Test
{
protected:
    // The factory has to be in place before a test creates its clip, because the sink is made
    // through it.
    VideoAudioTest() { m_Manager.SetAudioFactory(&m_Factory); }
    ~VideoAudioTest() override
    {
        if (m_Clip)
            m_Manager.DestroyClip(m_Clip);
    }

    // Plays a path clip through the manager at 60 updates per second until
    // all its sound has gone out.
    void PlayToTheEnd()
    {
        m_Clip->Play();
        // The condition does the playing: each poll moves the clip on by a 60th of a second and
        // takes out every frame that is due. The 30 s limit of WaitUntil counts real time, not
        // clip time.
        ASSERT_TRUE(VideoTest::WaitUntil(
            [&]
            {
                VideoTest::WaitForFrameOrEnd(m_Clip);
                m_Manager.Update(1.0f / 60.0f);
                while (m_Clip->NextFrame())
                    m_Clip->PopFrame();
                return m_Clip->AudioDrained();
            }));
    }

    // Declared before the manager and so destroyed after it, as the manager is given a pointer to
    // it. The clip goes first, in the destructor's body.
    RecordingFactory m_Factory;
    Manager m_Manager{1};
    Clip* m_Clip = nullptr;
};

// Vorbis long blocks of these streams are 2048 samples.
constexpr int kBlock = 2048;

TEST_F(VideoAudioTest, StereoSoundArrivesWholeInChannelOrderOnTheUpdatingThreadWithinTheLead)
{
    m_Clip = m_Manager.CreateClip(MoviePath("stereo48").c_str());
    ASSERT_TRUE(m_Clip);
    EXPECT_TRUE(m_Clip->HasAudio());
    EXPECT_EQ(m_Factory.m_Channels, 2);
    EXPECT_EQ(m_Factory.m_Rate, 48000);
    EXPECT_EQ(m_Factory.m_Record.m_Inserts, 0); // nothing before the first update
    PlayToTheEnd();
    const Record& r = m_Factory.m_Record;
    // Two seconds at 48000 Hz are 96000 frames, give or take one long block.
    EXPECT_NEAR(double(r.m_Frames), 2.0 * 48000, kBlock);
    EXPECT_EQ(r.m_WrongThread, 0);
    EXPECT_GT(r.m_Inserts, 1);
    EXPECT_LE(r.m_WorstLead, kAudioLead + 1e-9);
    EXPECT_GT(r.m_WorstLead, kAudioLead - 0.05); // the queue is kept that far ahead
    const double l440 = ToneLevel(r.m_Samples, 2, 0, 440, 48000), l880 = ToneLevel(r.m_Samples, 2, 0, 880, 48000);
    const double r440 = ToneLevel(r.m_Samples, 2, 1, 440, 48000), r880 = ToneLevel(r.m_Samples, 2, 1, 880, 48000);
    // The left channel carries 440 Hz and the right 880 Hz, so swapped or mixed channels fail. A
    // factor of 100 in power is 10 in amplitude.
    EXPECT_GT(l440, 100 * l880);
    EXPECT_GT(r880, 100 * r440);
}

TEST_F(VideoAudioTest, MonoSoundAt44100HasItsToneAndTotal)
{
    m_Clip = m_Manager.CreateClip(MoviePath("mono44").c_str());
    ASSERT_TRUE(m_Clip);
    EXPECT_EQ(m_Factory.m_Channels, 1);
    EXPECT_EQ(m_Factory.m_Rate, 44100);
    PlayToTheEnd();
    const Record& r = m_Factory.m_Record;
    // 45 frames at 25 per second last 1.8 s, which is 79380 samples.
    EXPECT_NEAR(double(r.m_Frames), 45.0 / 25.0 * 44100, kBlock);
    EXPECT_GT(ToneLevel(r.m_Samples, 1, 0, 440, 44100), 100 * ToneLevel(r.m_Samples, 1, 0, 880, 44100));
}

TEST_F(VideoAudioTest, ASeekDeliversTheSoundFromTheTargetOn)
{
    m_Clip = m_Manager.CreateClip(MoviePath("stereo48").c_str());
    ASSERT_TRUE(m_Clip);
    m_Manager.Update(0.0f);
    m_Clip->SeekToFrame(30);
    // Drops anything inserted before the seek, so the totals below cover only the sound from the
    // target on.
    m_Factory.m_Record = Record();
    // Without this base the lead would come out one second too small, as the record counts from
    // zero again.
    m_Factory.m_Sink->m_Base = 48000; // frame 30 of 30 per second
    PlayToTheEnd();
    const Record& r = m_Factory.m_Record;
    EXPECT_NEAR(double(r.m_Frames), 1.0 * 48000, kBlock);
    EXPECT_LE(r.m_WorstLead, kAudioLead + 1e-9);
    // The sound picks up the tone where it was: its phase matches the target.
    const std::size_t at = std::size_t(kBlock) * 2 * 2;
    // at counts floats: 8192 of them are 4096 stereo frames, two long blocks past the target. The
    // 100 frames compared take up the next 200 floats.
    ASSERT_GT(r.m_Samples.size(), at + 200);
    double error = 0;
    for (std::size_t i = 0; i < 100; ++i)
    {
        const std::size_t frame = at / 2 + i;
        // The phase is taken from the position in the whole stream: the first frame compared is
        // 48000 + 4096 = 52096.
        const double expected = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(48000 + frame) / 48000);
        error = std::max(error, std::fabs(r.m_Samples[frame * 2] - expected));
    }
    EXPECT_LT(error, 0.1);
}

TEST_F(VideoAudioTest, DataSourceClipsAreAdvancedByThemselvesAndNotByTheManager)
{
    const std::vector<u8> bytes = VideoTest::ReadMovie("stereo48");
    MemorySource source(bytes.data(), bytes.size(), "anim.ogv");
    m_Clip = m_Manager.CreateClip(source);
    ASSERT_TRUE(m_Clip);
    m_Clip->Play();
    ASSERT_TRUE(VideoTest::WaitUntil([&] { return m_Clip->ReadyCount() > 4; }));
    m_Manager.Update(0.5f);
    // The manager's half second must not reach this clip, so its clock has not moved at all.
    EXPECT_DOUBLE_EQ(m_Clip->GetClock()->Time(), 0.0);
    EXPECT_EQ(m_Factory.m_Record.m_Inserts, 0);
    // Its own update delivers its sound (the first page ends near 1 s, past a full ring).
    ASSERT_TRUE(VideoTest::WaitUntil(
        [&]
        {
            // A step of zero lets sound go out while the clock stays at 0, which is why the half
            // second below lands on exactly 0.5.
            m_Clip->Update(0.0f);
            return m_Factory.m_Record.m_Frames > 0;
        }));
    m_Clip->Update(0.5f);
    EXPECT_DOUBLE_EQ(m_Clip->GetClock()->Time(), 0.5);
    EXPECT_LE(m_Factory.m_Record.m_WorstLead, kAudioLead + 1e-9);
}

TEST_F(VideoAudioTest, ASinkThatIsTheClipsClockDrivesTheFrames)
{
    struct ClockSink : AudioSink, Clock
    {
        // Makes itself the clip's clock while it is being built, so the clip runs on it from
        // creation.
        ClockSink(Clip* clip, int channels, int rate) : AudioSink(clip, channels, rate) { clip->SetClock(this); }
        void Insert(const float*, int count) override { m_Inserted += count / m_Channels; }
        // Plays in real time what it was given, like a sound device.
        void Update(float dt) override { m_Time = std::min(m_Time + dt, double(m_Inserted) / m_Rate); }
        s64 m_Inserted = 0;
    };
    struct Factory : AudioSinkFactory
    {
        AudioSink* Create(Clip* clip, int channels, int rate) override { return new ClockSink(clip, channels, rate); }
    } factory;
    m_Manager.SetAudioFactory(&factory);
    m_Clip = m_Manager.CreateClip(MoviePath("stereo48").c_str());
    ASSERT_TRUE(m_Clip);
    ASSERT_NE(m_Clip->GetClock(), nullptr);
    m_Clip->Play();
    int shown = 0;
    ASSERT_TRUE(VideoTest::WaitUntil(
        [&]
        {
            VideoTest::WaitForFrameOrEnd(m_Clip);
            m_Manager.Update(1.0f / 60.0f);
            // Takes at most one frame per update, so frames may fall behind the clock and be
            // dropped.
            if (m_Clip->NextFrame())
            {
                m_Clip->PopFrame();
                ++shown;
            }
            return m_Clip->IsDone();
        }));
    // Shown and dropped frames together must make up the whole movie, 2 s at 30 per second; how
    // they divide depends on timing.
    EXPECT_EQ(shown + m_Clip->Dropped(), 60);
    m_Manager.DestroyClip(m_Clip); // deletes the sink that was its clock
    // Keeps the fixture's destructor from destroying the clip a second time.
    m_Clip = nullptr;
}

} // namespace
