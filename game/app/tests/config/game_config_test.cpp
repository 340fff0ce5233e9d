// "config.xml" as the game reads it (present and missing attributes, no
// video element, language values), the default file's language by locale,
// and the rewrite of the video element that keeps the rest of the file.
#include "jx_app/config/game_config.h"

#include "jx_core/file/jx_file.h"
#include "test_common/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// Runs the configuration code at two levels: parsing from strings in memory, and writing or
// rewriting a real file in a temporary folder. Parsing fills a structure the caller has already
// set up, so a test chooses the starting values to tell a default set by the parser from a value
// it left alone. The file tests write through the game's functions, read the text back with the
// standard library and pass it through this same helper.
game::SUserConfig Read(const std::string& text, game::SUserConfig start = game::SUserConfig())
{
    // EXPECT is used because the fatal ASSERT macros only compile in functions that return void.
    EXPECT_TRUE(game::ParseUserConfig(text.data(), u32(text.size()), &start)) << text;
    return start;
}

TEST(UserConfig, VideoAttributesTakeTheirDefaultsWhenMissing)
{
    // A missing attribute falls back to 1280, 720, true, true or 2. A width that is no number
    // ("wide") does the same, but a negative height becomes 0. Flags are read both as words and as
    // 0 or 1.
    struct SCase
    {
        const char* m_Video;
        u32 m_Width, m_Height;
        bool m_FullScreen, m_VSync;
        s32 m_Quality;
    } cases[] = {
        {"<video width=\"640\" height=\"480\" vsync=\"false\" fullscreen=\"false\" level_of_detail=\"0\"/>", 640, 480,
         false, false, 0},
        {"<video height=\"600\"/>", 1280, 600, true, true, 2},
        {"<video width=\"800\"/>", 800, 720, true, true, 2},
        {"<video vsync=\"0\" fullscreen=\"1\" level_of_detail=\"1\"/>", 1280, 720, true, false, 1},
        {"<video width=\"wide\" height=\"-5\"/>", 1280, 0, true, true, 2},
    };
    for (const SCase& c : cases)
    {
        game::SUserConfig start;
        // Each flag starts as the opposite of the expected result, and the quality at 7, which no
        // row expects. A field the parser skipped therefore fails, proving that missing attributes
        // are set to defaults and do not keep the caller's values.
        start.m_FullScreen = !c.m_FullScreen;
        start.m_VSync = !c.m_VSync;
        start.m_ImageQuality = 7;
        const game::SUserConfig read = Read(std::string("<config>") + c.m_Video + "</config>", start);
        EXPECT_EQ(c.m_Width, read.m_Width) << c.m_Video;
        EXPECT_EQ(c.m_Height, read.m_Height) << c.m_Video;
        EXPECT_EQ(c.m_FullScreen, read.m_FullScreen) << c.m_Video;
        EXPECT_EQ(c.m_VSync, read.m_VSync) << c.m_Video;
        EXPECT_EQ(c.m_Quality, read.m_ImageQuality) << c.m_Video;
    }
}

TEST(UserConfig, FileWithoutVideoKeepsTheFlagsAndHasNoResolution)
{
    game::SUserConfig start;
    start.m_FullScreen = false;
    start.m_VSync = false;
    start.m_ImageQuality = 1;
    // Without a video element the flags stay as the caller set them, but the resolution is
    // cleared: 999 must become 0, not stay and not turn into the 1280 used for a missing
    // attribute.
    start.m_Width = 999;
    const game::SUserConfig read = Read("<config><lng value=\"fr\"/></config>", start);
    EXPECT_FALSE(read.m_FullScreen);
    EXPECT_FALSE(read.m_VSync);
    EXPECT_EQ(1, read.m_ImageQuality);
    EXPECT_EQ(0u, read.m_Width);
    EXPECT_EQ(0u, read.m_Height);
    EXPECT_STREQ("fr", read.m_Language);
}

TEST(UserConfig, OnlyATwoLetterLanguageIsTaken)
{
    struct SCase
    {
        // The value must be exactly two ASCII letters, and their case is kept. "f/" and ".." have
        // the right length but are not letters; the last row is two characters but three bytes in
        // UTF-8.
        const char* m_Lng;
        const char* m_Code;
    } cases[] = {
        {"<lng value=\"de\"/>", "de"},        {"<lng value=\"PL\"/>", "PL"},
        {"<lng value=\"\"/>", "en"},          {"<lng/>", "en"},
        {"<lng value=\"12\"/>", "en"},        {"<lng value=\"f/\"/>", "en"},
        {"<lng value=\"..\"/>", "en"},        {"<lng value=\"fra\"/>", "en"},
        {"<lng value=\"e\"/>", "en"},         {"", "en"},
        {"<lng value=\"\xC3\xA9t\"/>", "en"},
    };
    for (const SCase& c : cases)
        EXPECT_STREQ(c.m_Code, Read(std::string("<config>") + c.m_Lng + "</config>").m_Language) << c.m_Lng;
}

TEST(UserConfig, TextThatIsNotXmlIsNotRead)
{
    game::SUserConfig config;
    // The text breaks off inside a tag. Only the result is checked, not what the structure holds
    // after the failure.
    const std::string text = "<config><video width=\"640\"";
    EXPECT_FALSE(game::ParseUserConfig(text.data(), u32(text.size()), &config));
}

TEST(UserConfig, DefaultLanguageFollowsTheLocaleIdentifier)
{
    struct SCase
    {
        // The low ten bits of a Windows locale identifier are the language: 1025 and 16385 both
        // leave 1, Arabic. Portuguese needs the upper bits too, since 2070 and 1046 both leave 22
        // but give "pt" and "br". Languages without a code here, such as 1041, and invalid numbers
        // give "en".
        s32 m_Locale;
        const char* m_Code;
    } cases[] = {{1025, "ar"}, {16385, "ar"}, {1033, "en"}, {3084, "fr"}, {20490, "es"}, {1045, "po"},
                 {2070, "pt"}, {1046, "br"},  {1055, "tu"}, {0, "en"},    {1041, "en"},  {-1, "en"}};
    for (const SCase& c : cases)
        EXPECT_STREQ(c.m_Code, game::LanguageOfLocaleNumber(c.m_Locale)) << c.m_Locale;
}

class ConfigFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = JxTestSupport::MakeTempFolder("jx_game_config");
        // Only the temporary folder exists at this point; the two folders below it are left for
        // the write to create.
        m_Path = m_Folder + "/QuorlanStudio/Sonderwave/config.xml";
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }
    // The game's file functions get the path with a drive in front, while the standard library
    // calls in these tests use the bare path.
    std::string Engine() const { return "Z:" + m_Path; }
    std::string Text() const
    {
        std::ifstream in(m_Path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_Folder, m_Path;
};

TEST_F(ConfigFile, DefaultFileIsWrittenWithItsFolderAndReadsBack)
{
    ASSERT_TRUE(game::WriteConfigText(Engine().c_str(), game::FormatDefaultConfig(1024, 768, "ar")));
    const std::string text = Text();
    const game::SUserConfig read = Read(text);
    EXPECT_EQ(1024u, read.m_Width);
    EXPECT_EQ(768u, read.m_Height);
    EXPECT_TRUE(read.m_FullScreen);
    EXPECT_STREQ("ar", read.m_Language);
    // The default file leaves the quality out, so reading it back relies on the parser's default
    // for a missing attribute.
    EXPECT_EQ(std::string::npos, text.find("level_of_detail"));
    // Nothing is left beside the file.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(std::filesystem::path(m_Path).parent_path()),
                               std::filesystem::directory_iterator()));
}

TEST_F(ConfigFile, VideoRewriteKeepsLanguageAndKeys)
{
    // There is no video element here, so the rewrite has to add one and not merely change
    // attributes.
    const std::string original = "<config>\n\t<lng value=\"fr\"/>\n\t<keyboard>\n\t\t<key name=\"jump\" id=\"7\" "
                                 "code=\"1\" sec_code=\"2\"/>\n\t</keyboard>\n</config>\n";
    ASSERT_TRUE(game::WriteConfigText(Engine().c_str(), original));
    // The two flags are vsync, then full screen. They differ here so that swapping them would show
    // in the checks below.
    ASSERT_TRUE(game::SaveVideoConfig(Engine().c_str(), 800, 600, false, true, 1));
    const std::string text = Text();
    const game::SUserConfig read = Read(text);
    EXPECT_EQ(800u, read.m_Width);
    EXPECT_EQ(600u, read.m_Height);
    EXPECT_FALSE(read.m_VSync);
    EXPECT_TRUE(read.m_FullScreen);
    EXPECT_EQ(1, read.m_ImageQuality);
    EXPECT_STREQ("fr", read.m_Language);
    // The key element must survive character for character, including the order of its attributes.
    EXPECT_NE(std::string::npos, text.find("<key name=\"jump\" id=\"7\" code=\"1\" sec_code=\"2\"/>")) << text;
}

TEST_F(ConfigFile, VideoRewriteOfAMissingOrBrokenFileWritesNothing)
{
    // A rewrite needs an existing file to start from; it must fail without creating one.
    EXPECT_FALSE(game::SaveVideoConfig(Engine().c_str(), 800, 600, true, true, 2));
    EXPECT_FALSE(std::filesystem::exists(m_Path));
    // The write does not check that its text is XML, which lets the test set up a broken file. The
    // rewrite must then fail and leave those bytes as they were.
    ASSERT_TRUE(game::WriteConfigText(Engine().c_str(), "<config><video"));
    EXPECT_FALSE(game::SaveVideoConfig(Engine().c_str(), 800, 600, true, true, 2));
    EXPECT_EQ("<config><video", Text());
}

} // namespace
