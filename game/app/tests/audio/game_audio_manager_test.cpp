// The audio manager on a pulled mixer: the minimum distance of 3-D sounds,
// the voice table read from its document, the priority rule between voice
// lines, the debug list's limit and the theme banks.
#include "jx_app/audio/game_audio_manager.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_sound_voice.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "msb/msb_writer.h"
#include "test_common/program_run.h"
#include "xmlc/xmlc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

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

    std::string m_Folder, m_PreviousRoot;
    std::unique_ptr<game::CAudioManager> m_Audio;
};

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
    m_Audio->LoadThemeBank('D');
    EXPECT_EQ('D', m_Audio->GetThemeBankLetter());
    m_Audio->ReleaseThemeBank();
    EXPECT_EQ('Z', m_Audio->GetThemeBankLetter());
}

TEST_F(AudioManager, UnknownEffectPlaysNothing)
{
    EXPECT_EQ(0u, m_Audio->PlaySfx(Id("NOPE"), 1.0f));
    EXPECT_EQ(0u, m_Audio->PlayLoop3D(Id("NOPE"), CKVector3(0, 0, 0), 10));
}

} // namespace
