// One thread mixes while another creates, feeds and destroys voices. The
// buffers are freed right after Destroy, so the sanitizers catch any pass
// that still reads a destroyed voice or its data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/audio/tests/support/audio_test_util.h"

using namespace JxHost::Audio;
using namespace JxHost::Audio::TestSupport;

TEST(Concurrency, RenderWhileVoicesComeAndGo)
{
    auto m = PullMixer(6);
    Voice* main = m->CreateSubmix(MakeSubmix(6, 0));
    Voice* rev = m->CreateSubmix(MakeReverb());
    ASSERT_TRUE(main && rev);

    std::atomic<bool> stop{false};
    std::atomic<long> rendered{0};
    std::thread renderer(
        [&]
        {
            std::vector<float> out(6 * 256);
            while (!stop.load())
            {
                m->Render(out.data(), 256);
                rendered.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(100)); // a device callback leaves gaps too
            }
        });

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    long made = 0;
    std::vector<std::pair<SourceVoice*, std::vector<u8>*>> live;
    while (std::chrono::steady_clock::now() < until)
    {
        auto* data = new std::vector<u8>(Ramp16(200 + made % 700));
        SourceVoice* s =
            m->CreateSource(Pcm16(1 + made % 2, made % 3 ? 48000 : 22050), 2, {{main, false}, {rev, true}}, false);
        ASSERT_TRUE(s);
        Buffer b = Whole(*data, made % 4 != 0);
        b.m_Bytes -= b.m_Bytes % (2 * (1 + made % 2));
        if (made % 5 == 0)
            b.m_LoopCount = kLoopForever;
        s->Submit(b);
        s->SetFrequencyRatio(0.5f + (made % 7) * 0.25f);
        s->Start();
        live.push_back({s, data});
        ++made;
        if (live.size() > 12)
        {
            auto [v, d] = live.front();
            live.erase(live.begin());
            v->GetState();
            m->Destroy(v);
            std::fill(d->begin(), d->end(), 0xEE);
            delete d;
        }
        if (made % 50 == 0)
            std::this_thread::yield();
    }
    stop = true;
    renderer.join();
    for (auto& [v, d] : live)
    {
        m->Destroy(v);
        delete d;
    }
    // Sanitizer builds are slow; enough turnover to cross passes many times.
    EXPECT_GT(made, 20);
    EXPECT_GT(rendered.load(), 20);
}
