// Clips made, played a little and destroyed while the worker decodes others.
#include "host/video/tests/support/video_test_util.h"

#include <dirent.h>

using namespace JxHost::Video;

namespace
{

// Takes the samples and throws them away, so that the sound queues drain and the worker keeps
// refilling them. The count is in floats over all channels.
class NullSink : public AudioSink
{
public:
    using AudioSink::AudioSink;
    void Insert(const float*, int count) override { m_Count += count; }
    long m_Count = 0;
};

class NullFactory : public AudioSinkFactory
{
public:
    // The clip takes ownership of the sink returned here.
    AudioSink* Create(Clip* clip, int channels, int rate) override { return new NullSink(clip, channels, rate); }
};

TEST(VideoStress, CreateAndDestroyWhileTheWorkerDecodes)
{
    // Declared before the manager, which asks it for sinks, and so destroyed after it.
    NullFactory factory;
    Manager manager(1);
    EXPECT_EQ(Manager::Instance(), &manager);
    manager.SetAudioFactory(&factory);
    const char* movies[] = {"p420", "stereo48", "short", "odd"};
    std::vector<Clip*> live;
    int decoded = 0;
    for (int round = 0; round < 60; ++round)
    {
        ClipOptions options;
        // Ring sizes run from 2 to 8.
        options.m_Precache = 2 + round % 7;
        Clip* clip = manager.CreateClip(VideoTest::MoviePath(movies[round % 4]).c_str(), options);
        ASSERT_TRUE(clip);
        clip->SetAutoRestart(round % 3 == 0);
        clip->Play();
        live.push_back(clip);
        manager.Update(0.02f);
        for (Clip* c : live)
            if (c->NextFrame())
            {
                ++decoded;
                c->PopFrame();
            }
        if (round % 5 == 2)
            live.front()->SeekToFrame(round);
        // Each round adds one clip and removes one at most, and the first removal finds two, so
        // the list is never empty and live.back() below is valid.
        if (live.size() > 3 || round % 4 == 1)
        {
            manager.DestroyClip(live.front()); // often while the worker is inside it
            live.erase(live.begin());
        }
    }
    // The last clip still decodes after all that.
    Clip* last = live.back();
    ASSERT_TRUE(VideoTest::WaitForFrameOrEnd(last));
    EXPECT_TRUE(last->ReadyCount() > 0 || last->DecodingEnded());
    for (Clip* c : live)
        manager.DestroyClip(c);
    EXPECT_GT(decoded, 0);
}

// Names of this process's threads.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return names;
    while (dirent* e = readdir(dir))
    {
        // A thread that ends between the listing and this read gives no line and is left out.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

TEST(VideoStress, OneNamedWorkerServesTheManager)
{
    const auto count = []
    {
        const std::vector<std::string> names = ThreadNames();
        return std::count(names.begin(), names.end(), "VideoDecode");
    };
    // A joined worker of an earlier manager can still be listed for a moment
    // while the kernel reaps it: start from none.
    ASSERT_TRUE(VideoTest::WaitUntil([&] { return count() == 0; }));
    {
        // Asks for four workers, yet one thread must appear: the constructor ignores the number.
        Manager manager(4);
        // The worker names itself after it has started, so the name can take a moment to show.
        EXPECT_TRUE(VideoTest::WaitUntil([&] { return count() == 1; }));
    }
    EXPECT_TRUE(VideoTest::WaitUntil([&] { return count() == 0; }));
}

TEST(VideoStress, TheManagerDestroysTheClipsLeftToIt)
{
    NullFactory factory;
    auto manager = std::make_unique<Manager>(1);
    manager->SetAudioFactory(&factory);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(manager->CreateClip(VideoTest::MoviePath("stereo48").c_str()));
    // The factory is still alive here, while the manager destroys the four clips and their sinks.
    manager.reset();
    EXPECT_EQ(Manager::Instance(), nullptr);
}

} // namespace
