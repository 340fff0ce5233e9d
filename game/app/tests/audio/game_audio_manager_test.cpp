// The audio manager on a pulled mixer: the minimum distance of 3-D sounds,
// the voice table read from its document, the priority rule between voice
// lines, the debug list's limit, the theme banks, ids that play music
// streams on the stream manager's channels, and ids that name nothing.
#include "jx_app/audio/game_audio_manager.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_stream.h"
#include "jx_platform/sound/jx_sound_voice.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "msb/msb_writer.h"
#include "test_common/program_run.h"
#include "xmlc/xmlc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::unique_ptr<CKXmlNodeLite> Compile(const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(XmlcCompile(text.data(), text.size(), bytes, error)) << error;
    CKMemoryFile file;
    EXPECT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "doc.xmc"));
    std::unique_ptr<CKXmlNodeLite> root(new CKXmlNodeLite());
    EXPECT_TRUE(root->Load(&file));
    return root;
}

constexpr u32 Id(const char* s)
{
    return (u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u32(u8(s[3]));
}

TEST(AudioDistance, MinimumDistanceOfARange)
{
    struct SCase
    {
        f32 m_Range, m_Min, m_Scale, m_Height, m_Expected;
    } cases[] = {
        {10, 1, 2, 2, 6.0f},  // y + (r - y) h = 2 + 8 x 0.5
        {1, 1, 2, 2, 0.5f},   // below the listener height: r h
        {10, 1, 2, -2, 6.0f}, // the height's sign does not matter
        {4, 2, 0, 1, 4.0f},   // a scale of 0 gives no attenuation step: h = 1
        {4, 2, -3, 1, 4.0f},  {3, 4, 40, 8, 0.3f},
    };
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(c.m_Expected,
                        game::CAudioManager::DerivedMinDistance(c.m_Range, c.m_Min, c.m_Scale, c.m_Height))
            << c.m_Range << " " << c.m_Scale << " " << c.m_Height;
}

class AudioManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = JxTestSupport::MakeTempFolder("jx_game_audio");
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot(("Z:" + m_Folder + "/").c_str());
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_Audio.reset(new game::CAudioManager(&options));
    }
    void TearDown() override
    {
        m_Audio.reset();
        KSetDataRoot(m_PreviousRoot.c_str());
        std::filesystem::remove_all(m_Folder);
    }
    void Put(const std::string& path, const std::vector<u8>& bytes)
    {
        const std::string full = m_Folder + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // One voice file per name id, 2 s long.
    void Voices(const std::string& document, const std::vector<const char*>& names)
    {
        for (const char* name : names)
            Put(std::string("common/audio/voices/en/") + name + ".wav", MsbTone(96000, 48000, 300, 0.3));
        m_Audio->LoadVoices(Compile(document).get());
    }

    void LoadStreams(const std::string& document) { ASSERT_TRUE(Streams()->Load(Compile(document).get())); }
    // Effects from their document, each bank of (name, its sounds' files)
    // written as the data build writes it.
    void LoadEffects(const std::string& document,
                     const std::vector<std::pair<std::string, std::vector<std::string>>>& banks)
    {
        for (const auto& bank : banks)
        {
            std::vector<SMsbSound> sounds;
            for (const std::string& file : bank.second)
                sounds.push_back({file, MsbTone(4800, 48000, 0, 0.25)});
            std::vector<u8> bytes;
            std::string error;
            ASSERT_TRUE(WriteMsb(sounds, &bytes, &error)) << error;
            Put("common/audio/sfx/" + bank.first + ".msb", bytes);
        }
        ASSERT_TRUE(m_Audio->GetWorld()->GetFXManager()->Load(Compile(document).get()));
    }
    CKSoundStreamManager* Streams() { return m_Audio->GetWorld()->GetStreamManager(); }
    // The RMS of the left output over one 16 ms frame after an update.
    double Frame()
    {
        m_Audio->Update(16);
        std::vector<f32> out(768 * 2);
        EXPECT_TRUE(m_Audio->GetWorld()->RenderOutput(out.data(), 768));
        double sum = 0;
        for (size_t i = 0; i < out.size(); i += 2)
            sum += double(out[i]) * out[i];
        return std::sqrt(sum / 768);
    }
    // Frames until one is within 0.005 of the level, its last: the stream
    // channels fill and take their levels on the sound thread, in real time.
    double SettleAt(double level)
    {
        return FramesUntil([&](double rms) { return std::fabs(rms - level) < 0.005; });
    }
    double FramesUntil(const std::function<bool(double)>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        double rms = Frame();
        while (!done(rms) && std::chrono::steady_clock::now() < deadline)
        {
            KSystem::Sleep(1);
            rms = Frame();
        }
        return rms;
    }

    std::string m_Folder, m_PreviousRoot;
    std::unique_ptr<game::CAudioManager> m_Audio;
};

// The warnings of the default channel while it lives.
class CWarnings : public CKStream
{
public:
    CWarnings() { KDebug::GetTracer().SetOutput(0, KDebug::eTypeWarning, this); }
    ~CWarnings() override { KDebug::GetTracer().SetOutput(0, KDebug::eTypeWarning, &KDebug::GetTracer()); }
    bool Write(const void* data, u32 size) override
    {
        m_Text.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string m_Text;
};

// The configuration's documents set the channels' defaults: the music at its
// file's volume, the effects at their file's master under the options' 0.8,
// and the options' volumes scale those.
TEST_F(AudioManager, FileVolumesAreTheChannelsDefaults)
{
    const auto put = [this](const std::string& path, const std::string& text)
    {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(XmlcCompile(text.data(), text.size(), bytes, error)) << error;
        Put(path, bytes);
    };
    put("common/audio/config.xmc", "<audio><volume master='1' voice='0.6'/></audio>");
    put("common/audio/streams.xmc", "<streams volume='0.5'/>");
    put("common/audio/sfx.xmc", "<sfx master='0.5'/>");
    m_Audio->LoadConfig();
    EXPECT_FLOAT_EQ(0.5f, m_Audio->GetBaseVolume(game::CAudioManager::eChannelMusic));
    EXPECT_FLOAT_EQ(0.5f, Streams()->GetVolume());
    EXPECT_FLOAT_EQ(0.4f, m_Audio->GetWorld()->GetFXManager()->GetVolume());
    EXPECT_FLOAT_EQ(0.6f, m_Audio->GetWorld()->GetVoiceManager()->GetVolume());
    m_Audio->SetMusicVolume(0.5f);
    EXPECT_FLOAT_EQ(0.25f, Streams()->GetVolume());
    m_Audio->SetFxVolume(1.0f);
    EXPECT_FLOAT_EQ(0.5f, m_Audio->GetWorld()->GetFXManager()->GetVolume());
}

TEST_F(AudioManager, VoiceTableKeepsEachLinesNamesAndPriority)
{
    Voices("<v><voice id='HIGH' name='0000000A' priority='300'><variant name='0000000B'/><variant name='0'/></voice>"
           "<voice id='NONE' priority='-300'/><voice id='LOW ' name='c'/></v>",
           {});
    const game::SVoiceEntry* high = m_Audio->FindVoice(Id("HIGH"));
    ASSERT_NE(nullptr, high);
    EXPECT_EQ(2, high->m_Count);
    EXPECT_EQ(127, high->m_Priority);
    EXPECT_EQ(0xAu, m_Audio->GetVoiceName(high->m_First));
    EXPECT_EQ(0xBu, m_Audio->GetVoiceName(high->m_First + 1));
    ASSERT_NE(nullptr, m_Audio->FindVoice(Id("NONE")));
    EXPECT_EQ(0, m_Audio->FindVoice(Id("NONE"))->m_Count);
    EXPECT_EQ(-128, m_Audio->FindVoice(Id("NONE"))->m_Priority);
    EXPECT_EQ(3u, m_Audio->GetVoiceNameCount());
    EXPECT_FALSE(m_Audio->PlayVoice(Id("NONE")));
    EXPECT_FALSE(m_Audio->PlayVoice(Id("GONE")));
}

TEST_F(AudioManager, VoicePriorityDecidesWhoSpeaks)
{
    struct SCase
    {
        s32 m_Playing, m_Next;
        bool m_Interrupts;
    } cases[] = {{5, 3, false}, {5, 5, true}, {5, 7, true}, {-1, 100, false}, {0, -1, false}, {0, 0, true}};
    for (const SCase& c : cases)
    {
        const std::string document = "<v><voice id='PLAY' name='00000001' priority='" + std::to_string(c.m_Playing) +
                                     "'/><voice id='NEXT' name='00000002' priority='" + std::to_string(c.m_Next) +
                                     "'/></v>";
        Voices(document, {"00000001", "00000002"});
        ASSERT_TRUE(m_Audio->PlayVoice(Id("PLAY")));
        EXPECT_STREQ("00000001", m_Audio->GetVoiceFileName());
        EXPECT_EQ(c.m_Interrupts, m_Audio->PlayVoice(Id("NEXT"))) << c.m_Playing << " " << c.m_Next;
        EXPECT_EQ(c.m_Interrupts ? c.m_Next : c.m_Playing, m_Audio->GetCurrentVoicePriority());
        EXPECT_STREQ(c.m_Interrupts ? "00000002" : "00000001", m_Audio->GetVoiceFileName());
        m_Audio->GetWorld()->GetVoiceManager()->StopAllVoices();
        m_Audio->Update(16);
    }
}

TEST_F(AudioManager, DebugListStopsAtItsMaximum)
{
    std::string document = "<d>";
    for (u32 i = 0; i < game::CAudioManager::MAX_DEBUG_SOUNDS + 20; ++i)
        document += "<sound id='D" + std::to_string(100 + i) + "'/>";
    m_Audio->LoadDebugSounds(Compile(document + "</d>").get());
    EXPECT_EQ(game::CAudioManager::MAX_DEBUG_SOUNDS, m_Audio->GetDebugSoundCount());
    EXPECT_EQ(Id("D100"), m_Audio->GetDebugSound(0).m_Id);
    EXPECT_EQ(1, m_Audio->GetDebugSound(0).m_Enabled);
}

TEST_F(AudioManager, ReleasingAThemeWithoutABankUnloadsNothing)
{
    m_Audio->LoadThemeBank('Q');
    EXPECT_EQ('Q', m_Audio->GetThemeBankLetter());
    m_Audio->ReleaseThemeBank();
    EXPECT_EQ('Z', m_Audio->GetThemeBankLetter());
}

// Every theme whose bank the effects name loads it, theme D's "THEMED" among
// them; the release gives back only the reference the load took, so a theme
// without a bank leaves another owner's reference alone.
TEST_F(AudioManager, ThemeBanksLoadForEveryThemeThatHasOne)
{
    LoadEffects("<sfx><category id='PLAY'><sound id='JUMP'><data file='jump'/></sound></category>"
                "<hdbank name='THEMED'><category id='PLAY'/></hdbank></sfx>",
                {{"THEMED", {"jump"}}});
    CKSoundFXManager* effects = m_Audio->GetWorld()->GetFXManager();
    const s32 bank = effects->FindBank("THEMED");
    EXPECT_EQ(0u, m_Audio->PlaySfx(Id("JUMP"), 1.0f));
    m_Audio->LoadThemeBank('D');
    EXPECT_EQ(1, effects->GetBank(bank)->m_ReferenceCount);
    const u32 jump = m_Audio->PlaySfx(Id("JUMP"), 1.0f);
    EXPECT_NE(0u, jump);
    m_Audio->GetWorld()->StopSound(jump, 0);
    m_Audio->ReleaseThemeBank();
    EXPECT_EQ(0, effects->GetBank(bank)->m_ReferenceCount);
    EXPECT_EQ(0u, m_Audio->PlaySfx(Id("JUMP"), 1.0f));

    ASSERT_TRUE(effects->LoadBank(bank));
    m_Audio->LoadThemeBank('B');
    m_Audio->ReleaseThemeBank();
    EXPECT_EQ(1, effects->GetBank(bank)->m_ReferenceCount);
    // The bank of an effect whose data are missing, loaded once.
    effects->ReleaseBank(bank, true);
    EXPECT_EQ(bank, m_Audio->LoadBankOf(Id("JUMP")));
    EXPECT_EQ(-1, m_Audio->LoadBankOf(Id("JUMP")));
    EXPECT_EQ(-1, m_Audio->LoadBankOf(Id("NOPE")));
    EXPECT_EQ(1, effects->GetBank(bank)->m_ReferenceCount);
}

// An id that no effect has plays the stream of that id on a free music
// channel: its handle names the stream, whose volume, fade and stop go
// through the stream; a second id takes the next channel; the same id again
// keeps its channel and handle; a stop with a fade keeps the channel busy
// until the stream is silent.
TEST_F(AudioManager, StreamIdsPlayTheirStreamsOnTheMusicChannels)
{
    Put("common/audio/streams/a.wav", MsbTone(96000, 48000, 0, 0.5));
    Put("common/audio/streams/b.wav", MsbTone(96000, 48000, 0, 0.25));
    LoadStreams("<streams><stream filename='a' id='MUSA' volume='0.5' loop='true' bg_music='true'/>"
                "<stream filename='b' id='MUSB' loop='true'/></streams>");
    const u32 a = m_Audio->PlayLoop(Id("MUSA"));
    ASSERT_NE(0u, a);
    CKSoundStream* stream = m_Audio->FindMusic(a);
    ASSERT_EQ(Streams()->FindStream(Id("MUSA")), stream);
    EXPECT_EQ(0, Streams()->FindChannelOf(stream));
    EXPECT_FLOAT_EQ(0.5f, m_Audio->GetSoundBaseVolume(a));
    EXPECT_FALSE(m_Audio->IsSoundStopped(a));
    EXPECT_NEAR(0.25, SettleAt(0.25), 0.005); // 0.5 at the stream's base volume 0.5
    EXPECT_EQ(a, m_Audio->PlayLoop(Id("MUSA")));

    const u32 b = m_Audio->PlayLoopAtVolume(Id("MUSB"), 0.0f);
    ASSERT_NE(0u, b);
    EXPECT_EQ(1, Streams()->FindChannelOf(m_Audio->FindMusic(b)));
    m_Audio->SetSoundVolume(a, 0.0f, 0);
    m_Audio->SetSoundVolume(b, 1.0f, 0);
    EXPECT_NEAR(0.25, SettleAt(0.25), 0.005);
    m_Audio->SetSoundVolume(b, 0.5f, 0);
    EXPECT_NEAR(0.125, SettleAt(0.125), 0.005);

    m_Audio->StopSound(b, 300);
    EXPECT_FALSE(m_Audio->IsSoundStopped(b));
    EXPECT_EQ(2, Streams()->FindFreeChannel());
    FramesUntil([&](double) { return m_Audio->IsSoundStopped(b); });
    EXPECT_TRUE(m_Audio->IsSoundStopped(b));
    EXPECT_LT(SettleAt(0.0), 0.005);
    EXPECT_EQ(1, Streams()->FindFreeChannel());
    m_Audio->StopAllMusic(0);
    EXPECT_TRUE(m_Audio->IsSoundStopped(a));
    EXPECT_EQ(0, Streams()->FindFreeChannel());
}

// An id that names neither an effect nor a stream plays nothing and is
// reported once, with the function that asked; so is an effect whose bank
// is not loaded.
TEST_F(AudioManager, AnIdOfNothingIsReportedOnceWithItsCaller)
{
    LoadEffects("<sfx><category id='PLAY'><sound id='JUMP'><data file='jump'/></sound></category>"
                "<hdbank name='THEMEA'><category id='PLAY'/></hdbank></sfx>",
                {{"THEMEA", {"jump"}}});
    CWarnings warnings;
    EXPECT_EQ(0u, m_Audio->PlaySfx(Id("NOPE"), 1.0f));
    EXPECT_EQ(0u, m_Audio->PlayLoop(Id("NOPE"), "CSomewhere::Else"));
    EXPECT_EQ(0u, m_Audio->PlayLoop3D(Id("GONE"), CKVector3(0, 0, 0), 10, "CLevel::Start"));
    EXPECT_EQ(0u, m_Audio->PlaySfx(Id("JUMP"), 1.0f, "CPlayer::Jump"));
    EXPECT_EQ(0u, m_Audio->PlaySfx(Id("JUMP"), 1.0f, "CPlayer::Jump"));
    EXPECT_EQ(3u, m_Audio->GetUnresolvedCount());
    const std::string& text = warnings.m_Text;
    EXPECT_NE(std::string::npos, text.find("sound NOPE (asked by TestBody): neither an effect nor a stream")) << text;
    EXPECT_EQ(std::string::npos, text.find("CSomewhere::Else")) << text;
    EXPECT_NE(std::string::npos, text.find("sound GONE (asked by CLevel::Start)")) << text;
    EXPECT_NE(std::string::npos, text.find("sound JUMP (asked by CPlayer::Jump): an effect whose bank is not loaded"))
        << text;
    EXPECT_EQ(text.find("JUMP"), text.rfind("JUMP")) << text;
}

} // namespace
