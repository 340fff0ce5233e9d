// The three content managers of the sound world on a pulled mixer, with the
// test running the channel passes: effects found by id and context, their
// random variants, banks mounted as packages; music streams started, faded
// and paused; voice lines prepared, played, paused and missing.
#include "tests/support/sound_world_fixture.h"

#include "jx_core/file/jx_file_async.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/math/jx_random.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_sound_channel_xa2.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_stream.h"
#include "jx_platform/sound/jx_sound_voice.h"
#include "msb/msb_writer.h"
#include "xmlc/xmlc.h"

#include <chrono>
#include <functional>
#include <set>

using namespace JxSoundTest;

namespace
{
// Reads exactly four characters, so shorter names are padded with spaces, as in "UI  " or "ONE ".
// The ids in the XML carry the same padding and would not match without it.
constexpr u32 Id(const char* s)
{
    return JxFourCC(s[0], s[1], s[2], s[3]);
}

// Builds a complete WAV image in memory at 48000 Hz, the rate SetUp opens the mixer with. Frame
// counts therefore convert directly to time: 4800 frames last 100 ms and 96000 last two seconds.
std::vector<u8> Wav(u32 frames, s16 value)
{
    SWavSpec spec;
    spec.m_Rate = 48000;
    std::vector<u8> bytes;
    WavWrite(spec, Constant(frames, value), bytes);
    return bytes;
}

// Tests advance this world by hand: Settle runs the channel passes, Tick moves game time, and
// Frames combines them in steps of 20 ms. A check made right after a call sees the state before
// any further pass or tick.
class SoundManagers : public CSoundWorldFixture
{
protected:
    // The old data root is copied before it is replaced, because TearDown has to put it back. The
    // new root is in place before the world opens, so paths such as common/audio resolve inside
    // the test folder.
    void SetUp() override
    {
        CSoundWorldFixture::SetUp();
        m_OldRoot = KGetDataRoot();
        KSetDataRoot(m_Folder.c_str());
        ASSERT_TRUE(Open(2, 48000, false, false));
    }

    // The base teardown runs while the data root still names the test folder; the old root comes
    // back last so that later tests do not inherit this one's.
    void TearDown() override
    {
        CSoundWorldFixture::TearDown();
        KSetDataRoot(m_OldRoot.c_str());
    }

    // Compiles the text to the binary XML form and loads it through a memory file. The node lives
    // on the heap and m_Roots owns it, so the returned reference stays valid when later calls make
    // the vector grow. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    CKXmlNodeLite& Xml(const std::string& text)
    {
        std::vector<u8> bytes;
        std::string error;
        EXPECT_TRUE(XmlcCompile(text.data(), text.size(), bytes, error)) << error;
        CKMemoryFile file;
        EXPECT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "x.xmc"));
        m_Roots.emplace_back(new CKXmlNodeLite());
        EXPECT_TRUE(m_Roots.back()->Load(&file));
        return *m_Roots.back();
    }

    // Writes a file under the data root.
    void Put(const std::string& path, const std::vector<u8>& bytes)
    {
        std::string full = m_Folder + path;
        KFileCreateParentPath(full.c_str());
        Write(path, bytes);
    }

    // Each listed sound gets the same 100 ms wave. Tests tell sounds apart by their data object or
    // their count, not by what is heard.
    void Bank(const std::string& name, const std::vector<std::string>& files)
    {
        std::vector<SMsbSound> sounds;
        for (const std::string& f : files)
            sounds.push_back({f, Wav(4800, 1000)});
        std::vector<u8> bank;
        std::string error;
        ASSERT_TRUE(WriteMsb(sounds, &bank, &error)) << error;
        Put("common/audio/sfx/" + name + ".msb", bank);
    }

    // Game frames of 20 ms, the channel passes run until no channel is
    // still opening or buffering.
    void Frames(u32 count)
    {
        // Settling before the tick lets an opening stream become ready before time moves on. The
        // extra Settle after the loop lets the channels react to the last tick before the caller
        // checks anything.
        for (u32 i = 0; i < count; ++i)
        {
            Settle();
            Tick(20);
        }
        Settle();
    }

    // Runs at least one pass, then repeats while a channel still reports buffering, yielding so
    // that other threads can get on with their work. After 20 seconds it returns without an error,
    // so a stuck channel shows up as a failed check in the test instead of a hang.
    void Settle()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;)
        {
            m_World->RunChannelPass();
            bool busy = false;
            for (u32 c = 0; c < KSOUND_STREAM_CHANNELS; ++c)
            {
                s32 state = m_World->GetChannel(c)->GetReportedState();
                busy = busy || state == eChannelBuffering;
            }
            if (!busy || std::chrono::steady_clock::now() > deadline)
                return;
            KSystem::YieldThread();
        }
    }

    // Calls done before each frame and once more after the last, so a callback can also record one
    // sample per frame, as the cross-fade test does. The default limit of 500 frames is ten
    // seconds of game time.
    bool FramesUntil(const std::function<bool()>& done, u32 limit = 500)
    {
        for (u32 i = 0; i < limit; ++i)
        {
            if (done())
                return true;
            Frames(1);
        }
        return done();
    }

    // A handle that names no instance gives -1, which cannot be mistaken for the 0 of a silent
    // sound that still exists.
    f32 VolumeOf(u32 handle)
    {
        CKSoundInstance* instance = m_World->GetInstance(handle);
        return instance != nullptr ? instance->GetVolume() : -1.0f;
    }

    CKSoundFXManager* FX() { return m_World->GetFXManager(); }
    CKSoundStreamManager* Streams() { return m_World->GetStreamManager(); }
    CKSoundVoiceManager* Voices() { return m_World->GetVoiceManager(); }

    std::string m_OldRoot;
    // Owns the trees returned by Xml. Members are destroyed after TearDown, so the trees outlast
    // the base class's teardown.
    std::vector<std::unique_ptr<CKXmlNodeLite>> m_Roots;
};

// JUMP appears in two categories and under different contexts to exercise the lookup order. RAND,
// PAIR and ONE have three, two and one variants for the random draw. ThemeA and ThemeB share the
// UI category, and no file exists for Gone until a test writes one.
const char* kSfx = R"(<sfx master='0.8'>
  <category id='UI  ' volume='0.5' reverb='1' att_min='2' att_scale='20'>
    <sound id='JUMP' context='LEV1'><data file='jump_a'/></sound>
    <sound id='JUMP'><data file='jump_b' volume='0.5'/></sound>
    <sound id='RAND' volume='0.5'><data file='r1'/><data file='r2'/><data file='r3'/></sound>
    <sound id='PAIR'><data file='r1'/><data file='r2'/></sound>
    <sound id='ONE '><data file='r3'/></sound>
    <sound id='FORC' force_reverb='true' reverb_slot='7'><data file='r1'/></sound>
  </category>
  <category id='OTHR' platform='XB'><sound id='XBOX'><data file='r1'/></sound></category>
  <category id='WORL'><sound id='JUMP' context='LEV2'><data file='world'/></sound></category>
  <hdbank name='ThemeA'><category id='UI  '/></hdbank>
  <hdbank name='ThemeB'><category id='UI  '/><category id='WORL'/></hdbank>
  <hdbank name='Gone'><category id='WORL'/></hdbank>
</sfx>)";
} // namespace

TEST_F(SoundManagers, EffectsAreFoundByIdAndContextOnceTheirBankIsLoaded)
{
    ASSERT_TRUE(FX()->Load(&Xml(kSfx)));
    EXPECT_FLOAT_EQ(FX()->GetFileVolume(), 0.8f);
    // The category of another platform is not loaded; none without a platform is lost.
    EXPECT_EQ(FX()->GetCategoryCount(), 2u);
    EXPECT_EQ(FX()->FindCategory(Id("OTHR")), nullptr);
    // JUMP is already defined by the XML, but an effect cannot be found until a bank has loaded
    // its category.
    EXPECT_EQ(FX()->FindFX(Id("JUMP"), 0), nullptr);
    Bank("ThemeA", {"jump_a", "jump_b", "r1", "r2", "r3"});
    Bank("ThemeB", {"jump_a", "jump_b", "r1", "r2", "r3", "world"});
    const u32 before = m_World->GetSoundDataCount();
    // The name differs in case from the XML's ThemeA, so this also checks that bank names match
    // regardless of case.
    ASSERT_TRUE(FX()->LoadBank("themea"));
    // The UI category names r1 and r3 in more than one effect, yet the count rises by five, one
    // for each distinct file.
    EXPECT_EQ(m_World->GetSoundDataCount(), before + 5);
    struct SCase
    {
        u32 m_Context;
        u32 m_Context0Expected; // context of the effect found
    } cases[] = {{Id("LEV1"), Id("LEV1")}, {Id("LEV2"), 0}, {0, 0}, {Id("ANY "), 0}};
    // LEV1 has an exact entry. LEV2 exists only in WORL, which is not loaded yet, so it falls back
    // to the entry without a context, as the unknown context does.
    for (const SCase& c : cases)
    {
        CKSoundFX* fx = FX()->FindFX(Id("JUMP"), c.m_Context);
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->GetContext(), c.m_Context0Expected);
    }
    // ThemeB adds WORL: the exact match of the first category that yields one wins.
    ASSERT_TRUE(FX()->LoadBank("ThemeB"));
    // WORL now holds an exact LEV2 entry, but UI comes first and its fallback already counts as a
    // find. The result is therefore context 0, not LEV2.
    EXPECT_EQ(FX()->FindFX(Id("JUMP"), Id("LEV2"))->GetContext(), 0u);
    // Both loaded banks list the UI category, hence a count of two. It is this count that lets the
    // category survive the first release below.
    EXPECT_EQ(FX()->GetCategory(0).m_DataCount, 2);
    // Releasing one bank keeps the shared category; releasing both unloads.
    FX()->ReleaseBank("ThemeA", false);
    EXPECT_NE(FX()->FindFX(Id("RAND"), 0), nullptr);
    FX()->ReleaseBank("ThemeB", false);
    EXPECT_EQ(FX()->FindFX(Id("RAND"), 0), nullptr);
    EXPECT_EQ(m_World->GetSoundDataCount(), before);
    // Playing an effect whose category is unloaded returns handle 0 and starts nothing.
    EXPECT_EQ(FX()->PlayFX(Id("RAND"), 0, nullptr, 1.0f, false, 1.0f), 0u);
}

TEST_F(SoundManagers, AMissingBankAnswersFalseAndIsNotCounted)
{
    ASSERT_TRUE(FX()->Load(&Xml(kSfx)));
    const s32 gone = FX()->FindBank("GONE");
    ASSERT_GE(gone, 0);
    EXPECT_FALSE(FX()->LoadBank(gone));
    EXPECT_EQ(FX()->GetBank(gone)->m_ReferenceCount, 0);
    // Trying again must fail in the same way; the first failure must not leave the bank looking
    // loaded.
    EXPECT_FALSE(FX()->LoadBank(gone));
    EXPECT_EQ(FX()->FindCategory(Id("WORL"))->m_Loaded, false);
    EXPECT_FALSE(FX()->LoadBank("nothing"));
    // Releasing a bank that holds no reference must not push its count below zero. The successful
    // load below has to bring it to exactly 1.
    FX()->ReleaseBank(gone, false);
    // Once the file is there, the bank loads.
    Bank("Gone", {"world"});
    EXPECT_TRUE(FX()->LoadBank(gone));
    EXPECT_EQ(FX()->GetBank(gone)->m_ReferenceCount, 1);
}

TEST_F(SoundManagers, VariantsAreDrawnFromTheEngineGenerator)
{
    ASSERT_TRUE(FX()->Load(&Xml(kSfx)));
    Bank("ThemeA", {"jump_a", "jump_b", "r1", "r2", "r3"});
    ASSERT_TRUE(FX()->LoadBank("ThemeA"));
    struct SCase
    {
        const char* m_Id;
        u32 m_Variants;
        bool m_MayRepeat;
    } cases[] = {{"RAND", 3, false}, {"PAIR", 2, true}, {"ONE ", 1, true}};
    for (const SCase& c : cases)
    {
        CKSoundFX* fx = FX()->FindFX(Id(c.m_Id), 0);
        ASSERT_NE(fx, nullptr);
        // Seeds the generator, plays the effect 200 times and turns each instance's data pointer
        // back into a variant index. Each sound is stopped at once so that the draws do not fill
        // the instance slots.
        auto draw = [&](u32 seed)
        {
            KRandomSeed(seed);
            std::vector<u32> picks;
            for (u32 i = 0; i < 200; ++i)
            {
                u32 handle = FX()->PlayFX(Id(c.m_Id), 0, nullptr, 1.0f, false, 1.0f);
                EXPECT_NE(handle, 0u);
                CKSoundData* data = m_World->GetInstance(handle)->GetData();
                for (u32 v = 0; v < fx->GetVariantCount(); ++v)
                    if (fx->GetVariant(v).m_Data == data)
                        picks.push_back(v);
                m_World->StopSound(handle, 0);
            }
            return picks;
        };
        std::vector<u32> first = draw(1234);
        // Exactly 200 picks means that each played sound matched one variant of the effect.
        ASSERT_EQ(first.size(), 200u);
        EXPECT_EQ(std::set<u32>(first.begin(), first.end()).size(), c.m_Variants) << c.m_Id;
        bool repeated = false;
        for (size_t i = 1; i < first.size(); ++i)
            repeated = repeated || first[i] == first[i - 1];
        // With three variants the same one never comes twice in a row. With two, repeats are
        // allowed and do occur in 200 draws, and a single variant can do nothing but repeat.
        EXPECT_EQ(repeated, c.m_MayRepeat && c.m_Variants > 1 ? true : c.m_Variants == 1) << c.m_Id;
        // The same seed must give the same sequence, which shows that the choice depends on the
        // engine generator alone.
        EXPECT_EQ(draw(1234), first) << c.m_Id;
    }
}

TEST_F(SoundManagers, PlayParametersComeFromTheCallerTheCategoryAndTheEffect)
{
    ASSERT_TRUE(FX()->Load(&Xml(kSfx)));
    Bank("ThemeA", {"jump_a", "jump_b", "r1", "r2", "r3"});
    ASSERT_TRUE(FX()->LoadBank("ThemeA"));
    CKVector3 at(3, 0, 0);
    struct SCase
    {
        const char* m_Id;
        f32 m_Min, m_Max; // the caller's
        s32 m_Override;   // -1: none
        f32 m_ExpectMin, m_ExpectMax;
        s32 m_ExpectReverb;
    } cases[] = {
        {"ONE ", -1, -1, -1, 2, 20, 1}, // the category's distances and slot
        {"ONE ", 5, 10, -1, 2, 10, 1},  // a caller's maximum keeps the category's minimum
        {"ONE ", -1, -1, 2, 2, 20, 2},  // the zone override wins over the category
        {"FORC", -1, -1, 2, 2, 20, 3},  // a forced slot wins over both, mapped
    };
    for (const SCase& c : cases)
    {
        if (c.m_Override >= 0)
            FX()->SetReverbOverride(c.m_Override);
        else
            FX()->ClearReverbOverride();
        CKSoundPlayParams params;
        params.m_MinDistance = c.m_Min;
        params.m_MaxDistance = c.m_Max;
        params.m_Volume = 0.5f;
        u32 handle = FX()->PlayFXWith(params, Id(c.m_Id), 0, &at);
        ASSERT_NE(handle, 0u);
        CKSoundInstance* instance = m_World->GetInstance(handle);
        EXPECT_FLOAT_EQ(instance->GetParams().m_MinDistance, c.m_ExpectMin) << c.m_Id;
        EXPECT_FLOAT_EQ(instance->GetParams().m_MaxDistance, c.m_ExpectMax) << c.m_Id;
        EXPECT_EQ(instance->GetParams().m_ReverbSlot, c.m_ExpectReverb) << c.m_Id;
        // 0.5 (caller) × 0.5 (category)
        EXPECT_FLOAT_EQ(instance->GetVolume(), 0.25f);
        // The requested volume stays the caller's 0.5, apart from the category's factor. The
        // file's master volume of 0.8 does not enter the instance volume of 0.25 either.
        EXPECT_FLOAT_EQ(instance->GetRequestedVolume(), 0.5f);
        m_World->StopSound(handle, 0);
    }
    FX()->ClearReverbOverride();
    // The user volume: the same value changes nothing, a new one moves every effect.
    u32 handle = FX()->PlayFX(Id("ONE "), 0, nullptr, 1.0f, true, 1.0f);
    FX()->SetVolume(1.0f);
    EXPECT_FLOAT_EQ(VolumeOf(handle), 0.5f);
    FX()->SetVolume(0.5f);
    EXPECT_FLOAT_EQ(VolumeOf(handle), 0.25f);
    EXPECT_TRUE(FX()->SetFXVolume(handle, 0.5f, 0));
    EXPECT_FLOAT_EQ(VolumeOf(handle), 0.125f);
    // Handles grow with each play, so this one has not been given out and the call must refuse it.
    EXPECT_FALSE(FX()->SetFXVolume(handle + 64, 0.5f, 0));
}

TEST_F(SoundManagers, StreamsLoadByIdAndSkipWhatTheyCannotTake)
{
    Put("common/audio/streams/menu.wav", Wav(48000, 8000));
    CKXmlNodeLite& root = Xml("<streams volume='1.5'>"
                              "<stream filename='menu' id='MENU' volume='2' loop='true' bg_music='true'/>"
                              "<stream filename='missing' id='GONE' volume='0.5'/>"
                              "<stream filename='menu' id='MENU'/></streams>");
    // A false result does not mean that nothing was loaded: two streams remain, and the second
    // MENU entry is dropped as a duplicate id.
    EXPECT_FALSE(Streams()->Load(&root));
    // Volumes above 1 are limited to 1, both the file's 1.5 here and the stream's 2 below.
    EXPECT_FLOAT_EQ(Streams()->GetFileVolume(), 1.0f);
    EXPECT_EQ(Streams()->GetStreamCount(), 2u);
    CKSoundStream* menu = Streams()->FindStream(Id("MENU"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsLooping());
    EXPECT_FLOAT_EQ(menu->GetBaseVolume(), 1.0f);
    EXPECT_TRUE(menu->GetData()->GetFlags() & KSOUND_DATA_BACKGROUND_MUSIC);
    // A stream whose file does not exist is still registered with its settings.
    EXPECT_FLOAT_EQ(Streams()->FindStream(Id("GONE"))->GetBaseVolume(), 0.5f);
}

TEST_F(SoundManagers, MusicCrossFadesPausesAndFollowsTheVolume)
{
    Put("common/audio/streams/a.wav", Wav(96000, 8000));
    Put("common/audio/streams/b.wav", Wav(96000, -8000));
    ASSERT_TRUE(Streams()->Load(&Xml("<streams><stream filename='a' id='AAAA' loop='true'/>"
                                     "<stream filename='b' id='BBBB' loop='true'/></streams>")));
    CKSoundStream* a = Streams()->FindStream(Id("AAAA"));
    CKSoundStream* b = Streams()->FindStream(Id("BBBB"));
    Streams()->PlayStream(Id("AAAA"), 1.0f, 0);
    ASSERT_TRUE(a->IsPlaying());
    Frames(2);
    ASSERT_TRUE(m_World->IsSoundRunning(a->GetHandle()));
    EXPECT_FLOAT_EQ(VolumeOf(a->GetHandle()), 1.0f);
    // B waits while A fades out over 200 ms, then fades in over 400 ms.
    Streams()->PlayStream(Id("BBBB"), 1.0f, 400);
    // The new stream is only queued at this point; it starts once the current one has finished
    // fading out.
    EXPECT_FALSE(b->IsPlaying());
    std::vector<f32> fadeOut;
    ASSERT_TRUE(FramesUntil(
        [&]
        {
            if (a->IsPlaying())
                fadeOut.push_back(VolumeOf(a->GetHandle()));
            return b->IsPlaying();
        }));
    EXPECT_FALSE(a->IsPlaying());
    // 200 ms at 20 ms a frame is ten samples. The range of 9 to 13 leaves room for the frames at
    // which the fade starts and the streams change over.
    ASSERT_GE(fadeOut.size(), 9u);
    EXPECT_LE(fadeOut.size(), 13u);
    for (size_t i = 1; i < fadeOut.size(); ++i)
        EXPECT_LE(fadeOut[i], fadeOut[i - 1]);
    std::vector<f32> fadeIn;
    ASSERT_TRUE(FramesUntil(
        [&]
        {
            fadeIn.push_back(VolumeOf(b->GetHandle()));
            return fadeIn.back() >= 1.0f;
        }));
    // 400 ms is twenty frames, with the same kind of margin at both ends.
    EXPECT_GE(fadeIn.size(), 19u);
    EXPECT_LE(fadeIn.size(), 24u);
    // The music volume halves the level on the next update, same instance.
    const u32 handle = b->GetHandle();
    Streams()->SetVolume(0.5f);
    Frames(1);
    EXPECT_EQ(b->GetHandle(), handle);
    EXPECT_FLOAT_EQ(VolumeOf(handle), 0.5f);
    // Pause at once, resume over one second from silence.
    Streams()->Pause(0);
    EXPECT_TRUE(m_World->IsSoundPaused(handle));
    Frames(3);
    Streams()->Resume(1000);
    EXPECT_EQ(b->GetHandle(), handle);
    // 25 frames are 500 ms, half of the resume fade, so the level is half of the 0.5 target. Each
    // frame adds 0.01, and the tolerance allows about three frames of drift.
    Frames(25);
    EXPECT_NEAR(VolumeOf(handle), 0.25f, 0.03f);
    Frames(30);
    EXPECT_FLOAT_EQ(VolumeOf(handle), 0.5f);
    // Playing the current stream again does not restart it.
    Streams()->PlayStream(Id("BBBB"), 1.0f, 0);
    EXPECT_EQ(b->GetHandle(), handle);
    // A stop of 50 ms fades over 200 ms.
    Streams()->StopMusic(50);
    // Five frames are 100 ms, halfway through the 200 ms fade, so 0.5 has dropped to about 0.25. A
    // 50 ms fade would already be over.
    Frames(5);
    EXPECT_NEAR(VolumeOf(handle), 0.25f, 0.03f);
    ASSERT_TRUE(FramesUntil([&] { return !b->IsPlaying(); }, 20));
    EXPECT_EQ(m_World->GetInstance(handle), nullptr);
}

TEST_F(SoundManagers, OneVoiceLineAtATime)
{
    Voices()->Init();
    // Both lines last two seconds, so neither should run out by itself during the short waits
    // below.
    Put("common/audio/voices/en/hello.wav", Wav(96000, 4000));
    Put("common/audio/voices/en/bye.wav", Wav(96000, 4000));
    CKXmlNodeLite& config = Xml("<audio><volume voice='0.4'/></audio>");
    ASSERT_TRUE(m_World->LoadConfig(&config));
    EXPECT_FLOAT_EQ(Voices()->GetVolume(), 0.4f);

    const u32 first = Voices()->PrepareVoice("hello");
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(FramesUntil([&] { return Voices()->IsVoiceReady(first); }));
    ASSERT_TRUE(Voices()->PlayPreparedVoice(first, KSOUND_SLOT_NONE));
    ASSERT_TRUE(FramesUntil([&] { return Voices()->IsVoicePlaying(first); }));
    const u32 handle = Voices()->GetEntry(first)->m_Handle;
    EXPECT_FLOAT_EQ(VolumeOf(handle), 0.4f);
    EXPECT_EQ(m_World->GetInstance(handle)->GetSpeakerMode(), eSpeakerCentre);
    // While the first line holds the entry, another request is refused with id 0; it is not
    // queued.
    EXPECT_EQ(Voices()->PlayVoice("bye"), 0u);

    EXPECT_TRUE(Voices()->PauseVoice(first));
    // Pausing a line that is already paused, or on its way there, reports false.
    EXPECT_FALSE(Voices()->PauseVoice(first));
    // The pause fades the line out first, so the instance reports paused only some frames later.
    // Resuming below lifts the pause at once.
    ASSERT_TRUE(FramesUntil([&] { return m_World->IsSoundPaused(handle); }, 30));
    EXPECT_LT(VolumeOf(handle), KSOUND_SILENCE);
    Voices()->ResumeVoice(first);
    EXPECT_FALSE(m_World->IsSoundPaused(handle));

    Voices()->StopVoice(first);
    Frames(1);
    EXPECT_FALSE(Voices()->IsVoiceValid(first));
    const u32 second = Voices()->PlayVoice("bye");
    // Ids grow from line to line, so the old id stays invalid and cannot name the new line by
    // accident.
    EXPECT_GT(second, first);
    EXPECT_FALSE(Voices()->IsVoiceValid(first));
    Voices()->StopAllVoices();
    Frames(1);
    EXPECT_FALSE(Voices()->IsVoiceValid(second));
}

TEST_F(SoundManagers, AMissingVoiceFileFreesTheEntry)
{
    // The manager is shared beyond this test. The low limit keeps the retries for the missing file
    // short, and the normal limit is put back at the end.
    CKAsyncFileManager::GetRealTime()->SetRetryDelayLimit(4);
    Voices()->Init();
    Put("common/audio/voices/en/there.wav", Wav(4800, 4000));
    for (bool prepared : {false, true})
    {
        const u32 id = prepared ? Voices()->PrepareVoice("nobody") : Voices()->PlayVoice("nobody");
        ASSERT_NE(id, 0u);
        // The line with no file still occupies the single voice entry until its failure is
        // noticed, so even a good file is refused here.
        EXPECT_EQ(Voices()->PlayVoice("there"), 0u);
        EXPECT_TRUE(FramesUntil([&] { return !Voices()->IsVoiceValid(id); })) << prepared;
        EXPECT_FALSE(Voices()->IsVoiceReady(id));
        const u32 next = Voices()->PlayVoice("there");
        EXPECT_GT(next, id);
        // Stopping the line and running one frame frees the entry, which the second round of the
        // loop needs.
        Voices()->StopVoice(next);
        Frames(1);
    }
    CKAsyncFileManager::GetRealTime()->SetRetryDelayLimit(KFILE_RETRY_DELAY_LIMIT);
}
