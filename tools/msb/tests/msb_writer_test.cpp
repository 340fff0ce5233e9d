// A sound bank's text as the data build reads it: tones, synthesised sounds,
// WAV files and music renderings, the sets it includes, and the texts it
// refuses with the reason.
#include "msb/msb_writer.h"

#include "jxp/jxp.h"
#include "wav/wav.h"

#include "test_common/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Gives each test its own temporary folder with a library and a music folder, and sources that
// point to them.
class MsbText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = JxTestSupport::MakeTempFolder("jx_msb_text");
        // With an empty root the paths below would start at "/", so the set-up stops here.
        ASSERT_FALSE(m_Root.empty());
        fs::create_directories(m_Root + "/library");
        fs::create_directories(m_Root + "/music");
        m_Sources.m_Library = m_Root + "/library";
        m_Sources.m_Music = m_Root + "/music";
    }
    void TearDown() override
    {
        std::error_code ignored;
        // This overload reports a failed removal in the error code instead of throwing, so
        // leftovers do not fail a test.
        fs::remove_all(m_Root, ignored);
    }
    void Put(const std::string& path, const std::string& text) const
    {
        // Binary mode keeps line ends and the bytes of a bank as given. The temporary stream
        // closes at the end of the statement, so the file is complete when the code under test
        // opens it. The folder has to exist already.
        std::ofstream(m_Root + "/" + path, std::ios::binary) << text;
    }
    // Samples are interleaved: four values with two channels make two frames.
    static std::string Wave(u16 channels, const std::vector<s16>& samples)
    {
        SWavSpec spec;
        spec.m_Channels = channels;
        spec.m_Rate = 48000;
        std::vector<u8> bytes;
        // An ASSERT would not compile here, because it returns without a value and this function
        // returns a string.
        EXPECT_TRUE(WavWrite(spec, samples, bytes));
        return std::string(bytes.begin(), bytes.end());
    }

    std::string m_Root;
    SMsbSources m_Sources;
};

TEST_F(MsbText, EveryKindOfLineAndTheSetsItIncludes)
{
    // This set holds a comment, an empty line and an include of its own, so skipping and nesting
    // are both covered; the text below adds blanks around its include.
    Put("library/hits.txt", "# the hits\nkick | sine f=90>40 a=0 d=200\n\ninclude more\n");
    Put("library/more.txt", "snare | noise a=0 d=120 hp=1000\n");
    Put("music/stem_red.wav", Wave(2, {100, -100, 200, -200}));
    Put("click.wav", Wave(1, {1, 2, 3}));
    const std::string text = "beep:440:10\n  include hits  \nred @stem_red\nclick=" + m_Root + "/click.wav\n";
    std::vector<SMsbSound> sounds;
    std::string error;
    ASSERT_TRUE(ReadMsbText(text, m_Sources, &sounds, &error)) << error;
    ASSERT_EQ(5u, sounds.size());
    // The order of the text with the include replaced by its sounds: kick from "hits" and snare
    // from the nested "more" stand between beep and red.
    const char* names[] = {"beep", "kick", "snare", "red", "click"};
    for (size_t i = 0; i < sounds.size(); ++i)
        EXPECT_EQ(names[i], sounds[i].m_Name);

    SWavAudio audio;
    ASSERT_TRUE(WavRead(sounds[0].m_Wave, &audio, &error)) << error;
    // 10 ms at 48 frames a millisecond.
    EXPECT_EQ(480u, audio.m_Samples.size());
    // A synthesised sound: mono at 48 kHz, as long as its envelope.
    ASSERT_TRUE(WavRead(sounds[1].m_Wave, &audio, &error)) << error;
    EXPECT_EQ(48000u, audio.m_Rate);
    EXPECT_EQ(1, audio.m_Channels);
    EXPECT_EQ(size_t(48000 * 0.205), audio.m_Samples.size());
    // A rendering and a WAV file are taken as they are.
    EXPECT_EQ(Wave(2, {100, -100, 200, -200}), std::string(sounds[3].m_Wave.begin(), sounds[3].m_Wave.end()));
    EXPECT_EQ(Wave(1, {1, 2, 3}), std::string(sounds[4].m_Wave.begin(), sounds[4].m_Wave.end()));

    // The bank: a package of "<name>.wav" files.
    std::vector<u8> bank;
    // Starts again from the text, since this call does the reading and the packing in one.
    ASSERT_TRUE(WriteMsbFromText(text, m_Sources, &bank, &error)) << error;
    Put("bank.msb", std::string(bank.begin(), bank.end()));
    std::vector<JxJxp::SListedEntry> entries;
    ASSERT_TRUE(JxJxp::ListPackage(m_Root + "/bank.msb", false, &entries, &error)) << error;
    std::vector<std::string> paths;
    for (const JxJxp::SListedEntry& e : entries)
        paths.push_back(e.m_Path);
    // Looks each path up instead of comparing whole lists, so the order of entries in the package
    // is left open.
    for (const char* name : names)
        EXPECT_NE(std::find(paths.begin(), paths.end(), std::string(name) + ".wav"), paths.end()) << name;
}

TEST_F(MsbText, TextsThatCannotMakeABankAreRefusedWithTheReason)
{
    // The two sets open each other in turn until the include at depth 8 is refused, which leaves
    // eight "in set" prefixes in front of the reason.
    Put("library/loop_a.txt", "include loop_b\n");
    Put("library/loop_b.txt", "include loop_a\n");
    Put("library/twice.txt", "beep:440:10\n");
    // Each reason is a fragment to search for, since names of sets and sounds may stand before it.
    // The doubled beep and "a/b" read well and are refused only by WriteMsb; the other cases fail
    // while the text is read.
    const struct
    {
        const char* m_Text;
        const char* m_Reason;
    } cases[] = {
        {"include missing", "in set 'missing'"},
        {"include loop_a", "sets include each other"},
        {"beep:440:10\ninclude twice", "two sounds of the bank are named 'beep'"},
        {"red @none", "no rendering 'none' in the music folder"},
        {"buzz | sine", "sound 'buzz': layer 1 needs a pitch"},
        {"beep:440", "a sound is name:hz:milliseconds"},
        {"beep:440:0", "bad tone"},
        {"a/b:440:10", "plain file name"},
    };
    for (const auto& c : cases)
    {
        // Adds the text of the case to a failure message, as the loop runs the same checks for all
        // of them.
        SCOPED_TRACE(c.m_Text);
        std::vector<u8> bank;
        std::string error;
        EXPECT_FALSE(WriteMsbFromText(c.m_Text, m_Sources, &bank, &error));
        EXPECT_NE(error.find(c.m_Reason), std::string::npos) << error;
    }
    // Without a music folder a rendering cannot be found.
    std::vector<SMsbSound> sounds;
    std::string error;
    // Reading is enough here, since the line is refused before a bank would be built. The ending
    // "(none given)" tells an unset folder from a rendering that is missing in a given one.
    EXPECT_FALSE(ReadMsbText("red @stem", SMsbSources{m_Sources.m_Library, ""}, &sounds, &error));
    EXPECT_NE(error.find("(none given)"), std::string::npos) << error;
}

} // namespace
