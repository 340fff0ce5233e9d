// Clips decoded from jxogvgen movies: frame order and numbers, the BGRX
// layout, the ring, due-gating and drops, the end, automatic restart, seeks
// and broken input.
#include "host/video/tests/support/video_test_util.h"

#include "host/video/video_decoder.h"

#include <ogg/ogg.h>

#include <chrono>
#include <cstring>
#include <memory>

using namespace JxHost::Video;
using VideoTest::MoviePath;
using VideoTest::PlayAll;
using VideoTest::ReadMovie;

namespace
{

// Sets the ring size and the drop rule; the other options keep their defaults.
ClipOptions Options(int precache, bool dropLate)
{
    ClipOptions o;
    o.m_Precache = precache;
    o.m_DropLateFrames = dropLate;
    return o;
}

// Destroys through the manager, which takes the clip off its list and waits until the worker has
// left it. A plain delete would leave a dangling pointer in that list.
struct ClipDeleter
{
    Manager* m_Manager;
    void operator()(Clip* c) const { m_Manager->DestroyClip(c); }
};
using ClipPtr = std::unique_ptr<Clip, ClipDeleter>;

class VideoClipTest : public ::testing::Test
{
protected:
    ClipPtr Open(const char* movie, const ClipOptions& options = Options(16, false))
    {
        // A failed open gives an empty ClipPtr, for which unique_ptr does not call the deleter, so
        // tests can check it as a plain truth value.
        return ClipPtr(m_Manager.CreateClip(MoviePath(movie).c_str(), options), ClipDeleter{&m_Manager});
    }
    // The source keeps a pointer to the bytes, not a copy, so the vector passed in has to outlive
    // the returned clip.
    ClipPtr OpenMemory(const std::vector<u8>& bytes, const ClipOptions& options = Options(8, false))
    {
        m_Sources.push_back(std::make_unique<MemorySource>(bytes.data(), bytes.size(), "memory.ogv"));
        return ClipPtr(m_Manager.CreateClip(*m_Sources.back(), options), ClipDeleter{&m_Manager});
    }

    // Declared before the manager and so destroyed after it: clips still left to the manager's
    // destructor can read from their sources to the end.
    std::vector<std::unique_ptr<MemorySource>> m_Sources;
    // Each test gets its own fixture, and with it a fresh manager, worker thread and setup cache.
    Manager m_Manager{1};
};

// One movie with the picture size and frame count it must report; block is handed on to PlayAll.
struct OrderCase
{
    const char* movie;
    int width, height, frames, block;
};

TEST_F(VideoClipTest, FramesComeInOrderWithTheirNumbersForEveryPixelFormatAndAnOddSize)
{
    // The last case, 77 by 53, has two odd sides, so rounding a size up or down to an even one
    // would show in Width() or Height().
    const OrderCase cases[] = {
        {"p420", 64, 64, 40, 8}, {"p422", 64, 64, 24, 8}, {"p444", 64, 64, 24, 8}, {"odd", 77, 53, 20, 8}};
    for (const OrderCase& c : cases)
    {
        SCOPED_TRACE(c.movie);
        ClipPtr clip = Open(c.movie);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->Width(), c.width);
        EXPECT_EQ(clip->Height(), c.height);
        EXPECT_DOUBLE_EQ(clip->Fps(), 30.0);
        EXPECT_EQ(clip->TotalFrames(), c.frames);
        EXPECT_DOUBLE_EQ(clip->Duration(), c.frames / 30.0);
        const std::vector<VideoTest::Shown> shown = PlayAll(clip.get(), c.block);
        ASSERT_EQ(int(shown.size()), c.frames);
        for (int i = 0; i < c.frames; ++i)
        {
            EXPECT_EQ(shown[i].number, i);
            EXPECT_EQ(shown[i].barcode, i);
            EXPECT_DOUBLE_EQ(shown[i].time, i / 30.0);
        }
        EXPECT_TRUE(clip->IsDone());
        // Dropping is off here, so every frame leaves the ring through PopFrame and counts as
        // displayed.
        EXPECT_EQ(clip->Displayed(), c.frames);
        EXPECT_EQ(clip->Dropped(), 0);
    }
}

TEST_F(VideoClipTest, PixelsAreBlueGreenRedThenOpaqueInPackedRows)
{
    ClipPtr clip = Open("p444");
    ASSERT_TRUE(clip && VideoTest::WaitForFrameOrEnd(clip.get()));
    Frame* f = clip->NextFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->BytesPerPixel(), 4);
    EXPECT_EQ(f->Width(), 64);
    // Frame 0's background is pure red (the barcode holds the top 16 rows).
    for (int y : {20, 40, 63})
    {
        // Column 63 is the last one of the 64-wide picture, so a wrong row length would read from
        // a neighbouring row. The limits of 16 and 235 leave room for lossy coding and colour
        // conversion.
        const VideoTest::Bgrx p = VideoTest::PixelAt(*f, 63, y);
        EXPECT_LE(p.b, 16);
        EXPECT_LE(p.g, 16);
        EXPECT_GE(p.r, 235);
        EXPECT_EQ(p.x, 255);
    }
}

TEST_F(VideoClipTest, TheRingHoldsAtMostThePrecacheCountAndRefillsAfterPops)
{
    ClipPtr clip = Open("p420", Options(5, false));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(VideoTest::WaitUntil([&] { return clip->ReadyCount() == 5; }));
    EXPECT_EQ(clip->ReadyCount(), 5);
    // Moving the clock alone leaves the ring as it is, unlike SeekToFrame, which flushes it. At 10
    // s the waiting frames are all due.
    clip->GetClock()->Seek(10.0);
    clip->PopFrame();
    clip->PopFrame();
    ASSERT_TRUE(VideoTest::WaitUntil([&] { return clip->ReadyCount() == 5; }));
    // The two pops took frames 0 and 1, so frame 2 is at the head although the worker has since
    // filled the two freed slots.
    EXPECT_EQ(clip->NextFrame()->Number(), 2);
    EXPECT_LE(clip->ReadyCount(), 5);
}

TEST_F(VideoClipTest, FramesAreDueAtTheirTimeAndLateOnesAreDropped)
{
    ClipPtr clip = Open("p420", Options(16, true));
    ASSERT_TRUE(clip);
    // With frames 0 to 15 in the ring before the clock moves, the drop count below does not depend
    // on how fast the worker decodes.
    ASSERT_TRUE(VideoTest::WaitUntil([&] { return clip->ReadyCount() == 16; }));
    // Paused clocks do not move.
    clip->Pause();
    clip->Update(1.0f);
    EXPECT_DOUBLE_EQ(clip->GetClock()->Time(), 0.0);
    ASSERT_TRUE(clip->NextFrame());
    EXPECT_EQ(clip->NextFrame()->Number(), 0);
    clip->PopFrame();
    // Frame 1 is due at 1/30 s, 1 ms early at the most.
    clip->Play();
    // The clock stands at about 0.0313 s; with 1 ms of slack that is 0.0323, still short of frame
    // 1 at 0.0333.
    clip->Update(float(1.0 / 30.0 - 0.002));
    EXPECT_EQ(clip->NextFrame(), nullptr);
    // Now the clock is at about 0.0328 s, and with the slack 0.0338, which is past 0.0333.
    clip->Update(0.0015f);
    ASSERT_TRUE(clip->NextFrame());
    EXPECT_EQ(clip->NextFrame()->Number(), 1);
    clip->PopFrame();
    // At 0.2 s frames 2..5 are late: 6 is shown, four are dropped.
    clip->GetClock()->Seek(0.2);
    // NextFrame does the dropping itself: it skips the head as long as the frame behind it is due
    // too. Frame 6 is due at 6/30 = 0.2 s and frame 7 only at 0.233 s, so it stops at 6.
    Frame* f = clip->NextFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Number(), 6);
    EXPECT_EQ(clip->Dropped(), 4);
    clip->PopFrame();
    // Frames 0 and 1 were popped before the jump and frame 6 after it; the four dropped frames are
    // not counted.
    EXPECT_EQ(clip->Displayed(), 2 + 1);
}

TEST_F(VideoClipTest, WithoutDroppingEveryFrameIsShownInTurn)
{
    ClipPtr clip = Open("p420", Options(16, false));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(VideoTest::WaitUntil([&] { return clip->ReadyCount() == 16; }));
    // At 0.3 s frames 1 to 9 are due as well, yet frame 0 stays at the head because the drop loop
    // is switched off.
    clip->GetClock()->Seek(0.3);
    ASSERT_TRUE(clip->NextFrame());
    EXPECT_EQ(clip->NextFrame()->Number(), 0);
    EXPECT_EQ(clip->Dropped(), 0);
}

TEST_F(VideoClipTest, AClipWithDroppedFramesEndsWithDisplayedPlusDroppedAtTheTotal)
{
    ClipPtr clip = Open("p420", Options(16, true));
    ASSERT_TRUE(clip);
    clip->Play();
    while (!clip->IsDone())
    {
        // Waiting first keeps the loop from spinning through clock steps while the ring is empty.
        ASSERT_TRUE(VideoTest::WaitForFrameOrEnd(clip.get()));
        clip->Update(0.1f); // three frames per step: two of them late
        if (clip->NextFrame())
            clip->PopFrame();
    }
    EXPECT_GT(clip->Dropped(), 0);
    EXPECT_LT(clip->Displayed(), clip->TotalFrames());
    // A frame leaves the ring either by a drop or by a pop, and each is counted once. This sum
    // holds because nothing seeks here: a flush empties the ring without counting.
    EXPECT_EQ(clip->Displayed() + clip->Dropped(), clip->TotalFrames());
}

TEST_F(VideoClipTest, AClipShorterThanThePrecacheCountEndsItsDecoding)
{
    ClipPtr clip = Open("short", Options(16, false));
    ASSERT_TRUE(clip);
    // Five frames never fill a ring of 16, so the worker reaches the end of the movie without a
    // single pop.
    ASSERT_TRUE(VideoTest::WaitUntil([&] { return clip->DecodingEnded(); }));
    EXPECT_EQ(clip->ReadyCount(), 5);
    // Decoding has ended, but a clip is done only once its ring is empty too.
    EXPECT_FALSE(clip->IsDone());
    EXPECT_EQ(clip->TotalFrames(), 5);
    EXPECT_EQ(PlayAll(clip.get(), 8).size(), 5u);
    EXPECT_TRUE(clip->IsDone());
}

TEST_F(VideoClipTest, WaitForFrameWakesOnEachPublishedFrameAndOnTheEnd)
{
    // A one-frame ring: every wait blocks until the worker has decoded the
    // next frame. Were a frame or the end not signalled, a wait would last
    // its whole 30 s.
    ClipPtr clip = Open("short", Options(1, false));
    ASSERT_TRUE(clip);
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    // WaitForFrame returns false for an ended clip with an empty ring, which is what leaves this
    // loop.
    while (clip->WaitForFrame(30.0))
    {
        ASSERT_GT(clip->ReadyCount(), 0);
        // Makes any frame due, whatever its number, so that only the waits can hold the loop up.
        clip->GetClock()->Seek(1e30);
        ASSERT_TRUE(clip->NextFrame());
        EXPECT_EQ(clip->NextFrame()->Number(), frames);
        clip->PopFrame();
        // Stops the test if the clip hands out more than its five frames instead of ending.
        ASSERT_LE(++frames, 5);
    }
    EXPECT_TRUE(clip->DecodingEnded());
    EXPECT_TRUE(clip->IsDone());
    EXPECT_EQ(frames, 5);
    // A missed signal would not make a wait fail, since the wait looks at the ring once more when
    // its time is up. Only the elapsed time shows it, and 25 s is less than one full wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    // Once ended, a wait answers at once.
    EXPECT_FALSE(clip->WaitForFrame(30.0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
}

TEST_F(VideoClipTest, ClipsOfOneMovieShareItsParsedSetupHeaderAndDecodeAlike)
{
    // Through the manager's cache: the second clip's setup comes from the
    // first one's parse, and its pictures are still right.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        // The clip is destroyed at the end of each pass while the cache lives on in the manager,
        // so the second pass meets the entry left by the first.
        ClipPtr clip = Open("p420");
        ASSERT_TRUE(clip);
        const std::vector<VideoTest::Shown> shown = PlayAll(clip.get(), 8);
        ASSERT_EQ(shown.size(), 40u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(shown[i].barcode, i);
    }
    // One entry per distinct setup packet, however many decoders open it,
    // and no more than the cache's bound.
    const std::vector<u8> bytes = ReadMovie("p420");
    // A cache of the test's own, so that its entries can be counted apart from the manager's.
    SetupCache cache;
    for (int i = 0; i < 3; ++i)
    {
        // Declared before the decoder, which holds a pointer to it and must go first.
        MemorySource source(bytes.data(), bytes.size(), "p420");
        Decoder decoder(&source);
        ASSERT_TRUE(decoder.Open(&cache));
        EXPECT_EQ(cache.Size(), 1u);
    }
    // Each packet differs in its second byte and is therefore a new key. Together with the real
    // header that makes kEntries + 3 keys for kEntries places. The u8 counter needs kEntries + 2
    // to stay below 256, or the loop would not end.
    for (u8 i = 0; i < SetupCache::kEntries + 2; ++i)
    {
        u8 packetBytes[] = {0x82, i};
        ogg_packet op{};
        op.packet = packetBytes;
        op.bytes = sizeof(packetBytes);
        EXPECT_EQ(cache.Find(op), nullptr);
        // An entry with a null setup takes up a place as well, which is enough for testing the
        // bound.
        cache.Keep(op, nullptr);
    }
    EXPECT_EQ(cache.Size(), SetupCache::kEntries);
}

// The first pictures of a movie with sound, read by a decoder whose streams
// come from the pool (or are made afresh without one).
static std::vector<u8> FirstPictures(const std::vector<u8>& bytes, StreamPool* streams)
{
    MemorySource source(bytes.data(), bytes.size(), "stereo48");
    Decoder decoder(&source);
    // No setup cache is passed, so the streams are the one thing that can be shared between two
    // runs.
    EXPECT_TRUE(decoder.Open(nullptr, streams));
    EXPECT_TRUE(decoder.m_HasAudio);
    const double fps = double(decoder.m_Info.fps_numerator) / double(decoder.m_Info.fps_denominator);
    const std::size_t size = std::size_t(decoder.m_Info.pic_width) * decoder.m_Info.pic_height * 4;
    std::vector<u8> pictures;
    Frame frame;
    for (int i = 0; i < 3; ++i)
    {
        int number = 0;
        double time = 0.0;
        // A failure leaves the result short, and the caller's comparison with the other run then
        // shows it.
        if (decoder.DecodeFrame(frame, fps, &number, &time) != Decoder::Result::Frame)
            break;
        pictures.insert(pictures.end(), frame.Pixels(), frame.Pixels() + size);
        // The number goes in with the pixels, so comparing two results checks the frame order too.
        pictures.push_back(u8(number));
    }
    // The decoder is destroyed on return, before its source, and it is then that its streams go
    // back to the pool.
    return pictures;
}

TEST(VideoStreamPoolTest, ClosedDecodersHandTheirStreamsOnAndTheNextDecodesAsWithNewOnes)
{
    const std::vector<u8> bytes = ReadMovie("stereo48");
    const std::vector<u8> fresh = FirstPictures(bytes, nullptr);
    // Two empty results would compare equal and prove nothing.
    ASSERT_FALSE(fresh.empty());
    StreamPool pool;
    // The pool is still empty on this run, so the decoder makes its streams afresh; the next run
    // is the one that takes used ones.
    EXPECT_EQ(FirstPictures(bytes, &pool), fresh);
    EXPECT_EQ(pool.Size(), 2u); // the picture and the sound stream
    EXPECT_EQ(FirstPictures(bytes, &pool), fresh);
    // Had the second decoder made new streams, four would be in the pool by now.
    EXPECT_EQ(pool.Size(), 2u);
}

TEST_F(VideoClipTest, AutoRestartGoesOnFromFrameZeroWithIncreasingTimes)
{
    ClipPtr clip = Open("short", Options(4, false));
    ASSERT_TRUE(clip);
    clip->SetAutoRestart(true);
    const std::vector<VideoTest::Shown> shown = PlayAll(clip.get(), 8, 12);
    ASSERT_EQ(shown.size(), 12u);
    for (int i = 0; i < 12; ++i)
    {
        // The number starts over while the time goes on: the eighth frame shown, i = 7, is frame 2
        // of the second pass and is due at 7/30 s.
        EXPECT_EQ(shown[i].number, i % 5);
        EXPECT_EQ(shown[i].barcode, i % 5);
        EXPECT_DOUBLE_EQ(shown[i].time, i / 30.0);
    }
    EXPECT_FALSE(clip->IsDone());
    // The flag is read when a pass reaches its end, so the pass the worker is in now becomes the
    // last one.
    clip->SetAutoRestart(false);
    EXPECT_FALSE(PlayAll(clip.get(), 8).empty());
    EXPECT_TRUE(clip->IsDone());
}

TEST_F(VideoClipTest, SeekToFrameProducesThatFrameNextAndMovesTheClock)
{
    // p420: 40 frames, a keyframe at least every 8.
    struct Case
    {
        int target, expected;
    };
    // The order makes the seeks go forward and backward. Target 13 lies between multiples of 8;
    // 200 is clamped to the last frame, 39, and -5 to 0.
    const Case cases[] = {{0, 0}, {16, 16}, {13, 13}, {39, 39}, {200, 39}, {-5, 0}, {3, 3}};
    ClipPtr clip = Open("p420", Options(6, false));
    ASSERT_TRUE(clip);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        clip->SeekToFrame(c.target);
        // The clock is moved by the calling thread inside SeekToFrame, so it can be checked at
        // once, before the worker has served the request.
        EXPECT_DOUBLE_EQ(clip->GetClock()->Time(), c.expected / 30.0);
        const std::vector<VideoTest::Shown> shown = PlayAll(clip.get(), 8, 2);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].number, c.expected);
        EXPECT_EQ(shown[0].barcode, c.expected);
        EXPECT_DOUBLE_EQ(shown[0].time, c.expected / 30.0);
        // Frame 39 is the last, so no second frame follows it.
        if (c.expected < 39)
        {
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown[1].barcode, c.expected + 1);
        }
    }
}

TEST_F(VideoClipTest, StopAndRestartGoBackToFrameZero)
{
    ClipPtr clip = Open("p420", Options(6, false));
    ASSERT_TRUE(clip);
    clip->Play();
    PlayAll(clip.get(), 8, 10);
    clip->Stop();
    EXPECT_TRUE(clip->IsPaused());
    EXPECT_DOUBLE_EQ(clip->GetClock()->Time(), 0.0);
    // Stop pauses the clock but not the worker: frame 0 is decoded again and can be read while the
    // clip is paused.
    std::vector<VideoTest::Shown> shown = PlayAll(clip.get(), 8, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].barcode, 0);
    PlayAll(clip.get(), 8, 5);
    // Restart does the same flush to frame 0 without pausing.
    clip->Restart();
    shown = PlayAll(clip.get(), 8, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].barcode, 0);
}

TEST_F(VideoClipTest, MissingOrUnreadableSourcesMakeNoClip)
{
    EXPECT_EQ(m_Manager.CreateClip("no/such/movie.ogv"), nullptr);
    EXPECT_FALSE(OpenMemory({}));
    const std::vector<u8> text = {'n', 'o', 't', ' ', 'o', 'g', 'g'};
    EXPECT_FALSE(OpenMemory(text));
}

TEST_F(VideoClipTest, TheFileOpenerDecidesWhereAPathClipComesFrom)
{
    std::vector<std::string> asked;
    const std::vector<u8> bytes = ReadMovie("short");
    // The opener captures two locals by reference and stays in the fixture's manager, so no clip
    // may be opened by path once they are gone. The clip below is declared after bytes and is
    // destroyed before them.
    m_Manager.SetFileOpener(
        [&](const char* path) -> std::unique_ptr<DataSource>
        {
            asked.push_back(path);
            return std::make_unique<MemorySource>(bytes.data(), bytes.size(), path);
        });
    // The opener serves the bytes of "short" for any path: five frames under the name of "intro"
    // show that nothing else was asked for the file.
    ClipPtr clip = Open("intro");
    ASSERT_TRUE(clip);
    EXPECT_EQ(asked, std::vector<std::string>{MoviePath("intro")});
    EXPECT_EQ(clip->Name(), MoviePath("intro"));
    EXPECT_EQ(clip->TotalFrames(), 5);
}

// Where a page starts and its granule position, which is -1 when no packet ends on that page.
struct PageInfo
{
    std::size_t offset;
    s64 granule;
};

std::vector<PageInfo> Pages(const std::vector<u8>& bytes)
{
    std::vector<PageInfo> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes in with one write, so the loop below never has to feed in more data.
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_page page;
    std::size_t at = 0;
    // ogg_sync_pageseek gives the page's length, 0 when no full page is left, and a negative count
    // when it skips bytes. Stopping on the last two keeps the offsets exact: pages of 58 and 4000
    // bytes start at 0 and 58, and the next at 4058.
    for (long r; (r = ogg_sync_pageseek(&sync, &page)) > 0; at += std::size_t(r))
        pages.push_back({at, ogg_page_granulepos(&page)});
    ogg_sync_clear(&sync);
    return pages;
}

// Where the first page holding data (not headers) starts.
std::size_t DataStart(const std::vector<u8>& bytes)
{
    // Header pages carry granule 0, and pages on which no packet ends carry -1, so the test is for
    // more than 0.
    for (const PageInfo& p : Pages(bytes))
        if (p.granule > 0)
            return p.offset;
    return bytes.size();
}

// Rewrites bytes of the Theora identification packet (the first page) and
// mends the page CRC.
template <typename Patch> std::vector<u8> WithIdent(std::vector<u8> bytes, Patch patch)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_page page;
    EXPECT_EQ(ogg_sync_pageout(&sync, &page), 1);
    // The packet starts with its type byte, 0x80, followed by the codec's name.
    EXPECT_EQ(std::memcmp(page.body, "\x80theora", 7), 0);
    // The patch may change bytes but not the length, because the page is copied back to the place
    // it came from.
    patch(page.body);
    // Without a new checksum libogg would discard the page, and the test would meet a missing
    // header instead of a changed one.
    ogg_page_checksum_set(&page);
    // The page points into the buffer of the sync state, not into bytes, so header and body have
    // to be copied back.
    std::memcpy(bytes.data(), page.header, std::size_t(page.header_len));
    std::memcpy(bytes.data() + page.header_len, page.body, std::size_t(page.body_len));
    ogg_sync_clear(&sync);
    return bytes;
}

std::vector<u8> WithPictureSize(const std::vector<u8>& bytes, u32 w, u32 h)
{
    return WithIdent(bytes,
                     [=](u8* packet)
                     {
                         // The frame size is stored as 16-bit counts of 16-pixel macroblocks,
                         // rounded up: 4097 gives 257, stored as 1, 1. A size of 1 << 20 gives
                         // 65536, whose low 16 bits are 0.
                         const u32 fw = (w + 15) / 16, fh = (h + 15) / 16;
                         packet[10] = u8(fw >> 8), packet[11] = u8(fw);
                         packet[12] = u8(fh >> 8), packet[13] = u8(fh);
                         // The picture size itself is 24 bits wide, high byte first: 4097 is
                         // stored as 0, 16, 1.
                         packet[14] = u8(w >> 16), packet[15] = u8(w >> 8), packet[16] = u8(w);
                         packet[17] = u8(h >> 16), packet[18] = u8(h >> 8), packet[19] = u8(h);
                         packet[20] = packet[21] = 0; // picture offsets
                     });
}

TEST_F(VideoClipTest, AbsurdFrameRatesPlayWithoutOverflowingTimesOrSamplePositions)
{
    const std::vector<u8> bytes = ReadMovie("stereo48");
    // 1 / 0xffffffff and 0xffffffff / 1 frames per second.
    for (bool slow : {true, false})
    {
        SCOPED_TRACE(slow);
        const std::vector<u8> patched = WithIdent(bytes,
                                                  [=](u8* packet)
                                                  {
                                                      // Bytes 22 to 25 hold the numerator of the frame
                                                      // rate and 26 to 29 its denominator, high byte
                                                      // first. The slow case sets byte 25 to 1 and fills
                                                      // 26 to 29 with 0xff; the fast case sets byte 29 and
                                                      // fills 22 to 25.
                                                      for (int i = 22; i < 30; ++i)
                                                          packet[i] = 0;
                                                      packet[slow ? 25 : 29] = 1;
                                                      for (int i = slow ? 26 : 22; i < (slow ? 30 : 26); ++i)
                                                          packet[i] = 0xff;
                                                  });
        ClipPtr clip = OpenMemory(patched);
        ASSERT_TRUE(clip);
        // In the slow case frame 20 is due at about 8.6e10 seconds, already beyond 32 bits before
        // it is turned into a sample position.
        clip->SeekToFrame(20);
        clip->Update(1.0f);
        EXPECT_FALSE(PlayAll(clip.get(), 8, 5).empty());
    }
}

TEST_F(VideoClipTest, APictureOver4096InEitherDirectionMakesNoClip)
{
    const std::vector<u8> bytes = ReadMovie("short");
    EXPECT_TRUE(OpenMemory(WithPictureSize(bytes, 32, 32))); // the patch itself keeps the file good
    EXPECT_FALSE(OpenMemory(WithPictureSize(bytes, 4097, 32)));
    EXPECT_FALSE(OpenMemory(WithPictureSize(bytes, 32, 4097)));
    EXPECT_FALSE(OpenMemory(WithPictureSize(bytes, 1 << 20, 1 << 20)));
}

TEST_F(VideoClipTest, ATruncatedFileEndsEarlyWithTheTotalItReallyHad)
{
    const std::vector<u8> full = ReadMovie("odd");
    const std::vector<PageInfo> pages = Pages(full);
    ASSERT_GT(pages.size(), 10u);
    const std::size_t middle = pages[pages.size() / 2].offset;
    // One cut falls on a page border, the other 30 bytes further on, so that the file ends in a
    // piece of a page.
    for (std::size_t keep : {middle, middle + 30})
    {
        SCOPED_TRACE(keep);
        const std::vector<u8> cut(full.begin(), full.begin() + std::ptrdiff_t(keep));
        ClipPtr clip = OpenMemory(cut);
        ASSERT_TRUE(clip);
        EXPECT_LT(clip->TotalFrames(), 20); // from the last granule left
        const std::vector<VideoTest::Shown> shown = PlayAll(clip.get(), 8);
        ASSERT_FALSE(shown.empty());
        EXPECT_LT(int(shown.size()), 20);
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].barcode, int(i));
        EXPECT_TRUE(clip->IsDone());
        // When a pass produces fewer frames than the scan had promised, the total is lowered to
        // that number, which is why the sum still matches.
        EXPECT_EQ(clip->Displayed() + clip->Dropped(), clip->TotalFrames());
    }
    // Cut inside the headers: no clip.
    EXPECT_FALSE(OpenMemory(std::vector<u8>(full.begin(), full.begin() + 200)));
}

// A page's sequence number set and its CRC mended.
void Renumber(ogg_page& page, u32 number)
{
    // The sequence number is stored low byte first: 258 becomes 2, 1, 0, 0. The checksum covers
    // the header and so is set after it.
    for (int i = 0; i < 4; ++i)
        page.header[18 + i] = u8(number >> (8 * i));
    ogg_page_checksum_set(&page);
}

void Append(std::vector<u8>& bytes, const ogg_page& page)
{
    bytes.insert(bytes.end(), page.header, page.header + page.header_len);
    bytes.insert(bytes.end(), page.body, page.body + page.body_len);
}

// The first page of a stream the player does not know, numbered as given.
std::vector<u8> ForeignFirstPage(int serial, u32 number)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    unsigned char body[] = "\x01unknown stream";
    // The length leaves out the string's closing zero. The 1 after it marks the beginning of a
    // stream, which makes this a first page.
    ogg_packet packet{body, long(sizeof body - 1), 1, 0, 0, 0};
    ogg_stream_packetin(&stream, &packet);
    std::vector<u8> bytes;
    ogg_page page;
    // Flushing puts the small packet on a page at once. The page points into the stream's memory,
    // so it is copied before the stream is cleared.
    if (ogg_stream_flush(&stream, &page) != 0)
    {
        Renumber(page, number);
        Append(bytes, page);
    }
    ogg_stream_clear(&stream);
    return bytes;
}

// The movie with its first (Theora) page numbered as given.
std::vector<u8> WithFirstPageNumber(const std::vector<u8>& movie, u32 number)
{
    std::vector<u8> bytes = movie;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_page page;
    EXPECT_EQ(ogg_sync_pageout(&sync, &page), 1);
    Renumber(page, number);
    // The number and the checksum both lie in the header; the body has not changed and need not be
    // copied.
    std::memcpy(bytes.data(), page.header, std::size_t(page.header_len));
    ogg_sync_clear(&sync);
    return bytes;
}

TEST_F(VideoClipTest, FirstPagesOfUnknownStreamsBeforeTheVideoAreSkipped)
{
    const std::vector<u8> movie = ReadMovie("stereo48");
    ClipPtr plain = OpenMemory(movie);
    ASSERT_TRUE(plain);
    // Each unknown first page is read and dropped (some numbered as if
    // pages had gone before); a Theora first page numbered after a gap is
    // no video, as without the pages before it.
    const struct
    {
        u32 theoraNumber;
        bool opens;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.theoraNumber);
        std::vector<u8> bytes;
        for (int i = 0; i < 40; ++i)
        {
            // Each page has a serial number of its own, and the page numbers run 0, 1, 2 in turn.
            const std::vector<u8> page = ForeignFirstPage(0x5A000000 + i, u32(i % 3));
            bytes.insert(bytes.end(), page.begin(), page.end());
        }
        const std::vector<u8> renumbered = WithFirstPageNumber(movie, c.theoraNumber);
        bytes.insert(bytes.end(), renumbered.begin(), renumbered.end());
        ClipPtr clip = OpenMemory(bytes);
        ASSERT_EQ(clip != nullptr, c.opens);
        // The same movie without the unknown pages must open or fail alike, so the result depends
        // on the Theora page's number alone.
        EXPECT_EQ(OpenMemory(renumbered) != nullptr, c.opens);
        if (!clip)
            continue;
        EXPECT_EQ(clip->Width(), plain->Width());
        EXPECT_EQ(clip->TotalFrames(), plain->TotalFrames());
        clip->Play();
        ASSERT_TRUE(VideoTest::WaitForFrameOrEnd(clip.get()));
        // The wait above also ends when decoding does, so a frame in the ring is checked for
        // separately.
        EXPECT_GT(clip->ReadyCount(), 0);
    }
}

TEST_F(VideoClipTest, CorruptDataEndsTheClipWithoutACrash)
{
    const std::vector<u8> full = ReadMovie("stereo48");
    // A fixed start makes every run damage the same bytes, so a failure can be repeated.
    u32 state = 12345;
    for (int round = 0; round < 12; ++round)
    {
        std::vector<u8> bytes = full;
        for (int i = 0; i < 40; ++i)
        {
            state = state * 1103515245u + 12345u;
            const std::size_t from = DataStart(full);
            // The low bits of such a generator repeat after short periods, hence the shift.
            // Offsets start at the first data page, which leaves the headers whole.
            const std::size_t at = from + (state >> 8) % (bytes.size() - from);
            // The mask lies between 1 and 128 and is never 0, so each step really changes its
            // byte.
            bytes[at] ^= u8(1 + (state & 0x7f));
        }
        ClipPtr clip = OpenMemory(bytes);
        ASSERT_TRUE(clip); // the headers are intact
        clip->SetAutoRestart(round % 2 == 1);
        // The limit of 200 frames keeps the rounds with automatic restart from playing on without
        // end.
        PlayAll(clip.get(), 8, 200);
        // A clip that has ended on bad data must still take a seek and answer.
        clip->SeekToFrame(30);
        PlayAll(clip.get(), 8, 5);
    }
}

} // namespace
