// The data check over a small run folder made here as the data build makes
// one (compiled lists, a package, a sound bank, a model, texts, a movie):
// whole, every name resolves; with one name broken, the check names the file
// and the place that give it; a pending name is listed, not failed; and the
// program's exit code and messages.
#include "datacheck/datacheck.h"
#include "jxp/jxp.h"
#include "lng/lng.h"
#include "msb/msb_writer.h"
#include "scene/scene.h"
#include "swfmake/swfmake.h"
#include "xmlc/xmlc.h"

#include "test_common/program_run.h"
#include "test_common/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The run folder's files: text XML compiled to .xmc where the name says so,
// everything else written as given. Lists go into data.jxp, the rest stays
// loose, as in the game's run folder.
struct SFixture
{
    // Keys are paths in the run folder, optionally followed by '@' and a kind that tells Build how
    // to turn the text into bytes. The suffix is not part of the written path, but erase and
    // operator[] in the tests need the full key.
    std::map<std::string, std::string> m_Packaged;
    std::map<std::string, std::string> m_Loose;
};

// Serves both as the level's scene and as the box model. Its material needs the effect "standard",
// which Check passes as built in, and the texture case_skin, which the fixture packages.
const char* const kModelScene = R"(<scene>
  <material name="case" effect="standard.fx"><param name="DiffuseTexture" type="texture" value="case_skin"/></material>
  <mesh name="case_mesh"><box size="1 1 1"/><sequence material="case" first="0" count="12"/></mesh>
  <actor name="box"><node name="box_root" id="1"><node class="KENT" name="case" mesh="case_mesh" id="2"/></node></actor>
</scene>)";

// The animation is stored under a path ending in "lift", while the cut-scene in WholeFixture asks
// for plain "lift". Its target box_root is the root node of kModelScene.
const char* const kAnimationScene = R"(<scene>
  <keys name="lift_keys" kind="KTCT"><key t="0" p="0 0 0"/><key t="500" p="0 0 1"/></keys>
  <animation name="common/assets/box/lift" framerate="30"><node target="box_root" keys="lift_keys" id="1"/></animation>
</scene>)";

// Every name given here has its counterpart in the same fixture, so a test can break one link by
// erasing or changing a single entry. When adding a reference, add what it resolves to as well, or
// the whole-folder test fails.
SFixture WholeFixture()
{
    SFixture f;
    // The id A leads to the folder themes/theme_A, and the title is a text id that both language
    // files below must hold.
    f.m_Packaged["themes/theme_list.xml"] = R"(<theme_list><theme id="A" title="2A7F0001"/></theme_list>)";
    f.m_Packaged["themes/theme_A/level_list.xml"] = R"(<level_list><level name="map" title="2A7F0101"/></level_list>)";
    // Four kinds of reference start here: MUS1 leads to streams.xml, sky to the theme's textures,
    // BOOM to sfx.xml and sparks to the .pyro file. The asset ids 1:1 and 2:2 reappear in the
    // expected messages.
    f.m_Packaged["themes/theme_A/maps/map/level.xml"] = R"(<level>
  <asset type="CAssetBackgroundPhysic" ID="1:1"><settings>
    <setting name="music_id" type="string" value="MUS1"/>
    <setting name="background" type="string" value="sky"/>
  </settings></asset>
  <asset type="CAssetBox" ID="2:2"><settings>
    <setting name="id_sfx" type="string" value="BOOM"/>
    <setting name="fx_name" type="string" value="sparks"/>
  </settings></asset>
</level>)";
    // Asset 2:2 is the CAssetBox of level.xml. Its description gives the box model, and the
    // animation "lift" lies in box.ani beside that model.
    f.m_Packaged["themes/theme_A/maps/map/rtc_sequences.xml"] = R"(<rtc_sequences><sequence name="intro">
  <asset id="2:2" name="box"/>
  <track><action type="animation" asset="box" anim_name="lift"/></track>
</sequence></rtc_sequences>)";
    // The script's Play call names the sequence "intro" declared just above; one case replaces it
    // with a name that no sequence has.
    f.m_Packaged["themes/theme_A/maps/map/script.lua"] = "game.CRTCPlayer.GetInstance():Play(\"intro\")\n";
    f.m_Packaged["themes/theme_A/maps/map/level.kwo@scene"] = kModelScene;
    // The bytes are no real picture. The tests on textures depend on the path being present, not
    // on its content.
    f.m_Packaged["themes/theme_A/textures/sky.png"] = "picture";
    f.m_Packaged["common/textures/case_skin.jxt"] = "picture";
    // Two links in one entry: the id MUS1 answers the level's music_id, and the filename "music"
    // needs streams/music.wav.
    f.m_Packaged["common/audio/streams.xml"] = R"(<streams><stream filename="music" id="MUS1"/></streams>)";
    f.m_Packaged["common/audio/streams/music.wav"] = "RIFF";
    // BOOM belongs to the category HITS, and the bank THEMEA takes in that category. The sound
    // thus needs both this listing and an entry "boom" in THEMEA.msb.
    f.m_Packaged["common/audio/sfx.xml"] = R"(<sfx>
  <category id="HITS"><sound id="BOOM"><data file="boom"/></sound></category>
  <hdbank name="THEMEA"><category id="HITS"/></hdbank>
</sfx>)";
    f.m_Packaged["common/audio/sfx/THEMEA.msb@bank"] = "boom";
    // An empty text makes Build write a bank without sounds, so the MENU bank exists but supplies
    // nothing.
    f.m_Packaged["common/audio/sfx/MENU.msb@bank"] = "";
    // The description gives the source name box.dae while the packaged file is box.kwo; the
    // message expected for a missing model names the .kwo path.
    f.m_Loose["common/assets/descriptions/objects.xml"] = R"(<descriptions>
  <asset type="CAssetBox"><component type="CComponentActor" filename="common/assets/box/box.dae"/></asset>
</descriptions>)";
    f.m_Packaged["common/assets/box/box.kwo@scene"] = kModelScene;
    f.m_Packaged["common/assets/box/box.ani@scene"] = kAnimationScene;
    f.m_Loose["common/vfx/pyro/sparks.pyro"] = "effect";
    // The ids are the theme title, the level title and the movie's text. Both languages carry all
    // three, so dropping one id from one file breaks that language alone.
    f.m_Loose["common/localization/en.lng@lng"] = "0x2A7F0001 0x2A7F0101 0x01037040";
    f.m_Loose["common/localization/fr.lng@lng"] = "0x2A7F0001 0x2A7F0101 0x01037040";
    f.m_Loose["common/fonts/buttons.xml"] = R"(<font><settings name="buttons" size="30"/></font>)";
    // Font 1 is named "buttons" like the settings in buttons.xml, and field 10 starts with
    // x01037040, the key that the language files hold as 0x01037040.
    f.m_Loose["menus/flash/pause.swf@movie"] = "movie 64x64\nfont 1 \"buttons\" chars \"AB\"\n"
                                               "edittext 10 font 1 size 20 rect 0 0 60 20 \"x01037040\"\n"
                                               "frame\n  place 10 depth 1\nshow\n";
    return f;
}

class DataCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = JxTestSupport::MakeTempFolder("jx_datacheck");
        ASSERT_FALSE(m_Root.empty());
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_Root, ignored);
    }

    // One file's bytes from its fixture text, by the kind after '@' or the
    // extension; the output path without the kind.
    static bool Build(const std::string& key, const std::string& text, std::string* path, std::string* bytes)
    {
        const size_t at = key.find('@');
        const std::string kind = at == std::string::npos ? "" : key.substr(at + 1);
        *path = key.substr(0, at);
        std::string error;
        if (kind == "scene")
        {
            JxScene::SScene scene;
            if (!JxScene::ParseScene(text, &scene, &error))
                return false;
            // The extension decides between the two scene writers. The size test comes first
            // because size() - 4 would wrap around on a shorter path.
            const bool actor = path->size() > 4 && path->compare(path->size() - 4, 4, ".kwo") == 0;
            const std::vector<u8> data = actor ? JxScene::WriteKwo(scene) : JxScene::WriteAni(scene);
            bytes->assign(data.begin(), data.end());
            if (actor)
            {
                // A model's geometry goes into a second file, so box.kwo also yields box.geo. It
                // is handed to Write through m_Extra, since Build returns just one path and its
                // bytes.
                const std::vector<u8> geo = JxScene::WriteGeo(scene);
                m_Extra[path->substr(0, path->size() - 4) + ".geo"] = std::string(geo.begin(), geo.end());
            }
            return true;
        }
        if (kind == "bank")
        {
            std::vector<SMsbSound> sounds;
            // Sound names are separated by single spaces. After the last name space is npos,
            // substr clamps the oversized length to the end of the text, and from is set to
            // text.size() to end the loop.
            for (size_t from = 0; from < text.size();)
            {
                const size_t space = text.find(' ', from);
                sounds.push_back({text.substr(from, space - from), MsbTone(480, 48000, 440, 0.5)});
                from = space == std::string::npos ? text.size() : space + 1;
            }
            std::vector<u8> data;
            if (!WriteMsb(sounds, &data, &error))
                return false;
            bytes->assign(data.begin(), data.end());
            return true;
        }
        if (kind == "lng")
        {
            JxLng::SSource source;
            for (size_t from = 0; from < text.size();)
            {
                const size_t space = text.find(' ', from);
                JxLng::SText t;
                // Base 16 accepts the "0x" prefix used in the fixture. Text that is not a number
                // would make stoul throw rather than make Build return false.
                t.m_Id = u32(std::stoul(text.substr(from, space - from), nullptr, 16));
                t.m_Variants.push_back({"text", 0, false, true});
                source.m_Texts.push_back(t);
                from = space == std::string::npos ? text.size() : space + 1;
            }
            const std::vector<u8> data = JxLng::Build(source);
            bytes->assign(data.begin(), data.end());
            return true;
        }
        if (kind == "movie")
        {
            return JxSwfMake::BuildMovie(text, JxSwfMake::SOptions(), bytes, &error);
        }
        // XML becomes .xmc here, which is why the expected messages say level.xmc for the
        // fixture's level.xml. Font settings are excluded and stay plain .xml.
        if (path->size() > 4 && path->compare(path->size() - 4, 4, ".xml") == 0 &&
            path->find("common/fonts/") == std::string::npos)
        {
            std::vector<u8> xmc;
            if (!XmlcCompile(text.data(), text.size(), xmc, error))
                return false;
            *path = path->substr(0, path->size() - 4) + ".xmc";
            bytes->assign(xmc.begin(), xmc.end());
            return true;
        }
        *bytes = text;
        // What remains, such as the script, the pictures, the .wav and the .pyro file, is written
        // byte for byte.
        return true;
    }

    // Writes the fixture as a run folder: data.jxp of the packaged files, the
    // loose ones beside it.
    bool Write(const SFixture& fixture)
    {
        // Each call takes a new folder, run1, run2 and so on. A file erased from the fixture
        // therefore cannot survive from an earlier Write in the same test.
        m_Run = m_Root + "/run" + std::to_string(++m_Runs);
        // Build may have stored a geometry file and then have been abandoned by a failure. m_Extra
        // is static, so leftovers would otherwise reach the next fixture, even in another test.
        m_Extra.clear();
        std::vector<JxJxp::SInputEntry> entries;
        // Stops at the first file that Build cannot make and returns false, which the tests catch
        // with ASSERT_TRUE before checking anything.
        auto add = [&](const std::map<std::string, std::string>& files, bool packaged)
        {
            for (const auto& file : files)
            {
                std::string path, bytes;
                if (!Build(file.first, file.second, &path, &bytes))
                    return false;
                // Puts the built file together with any companion from m_Extra, so a model's .geo
                // goes to the same place as its .kwo, packaged or loose. m_Extra is emptied at
                // once so that the next file does not receive it again.
                std::map<std::string, std::string> all{{path, bytes}};
                all.insert(m_Extra.begin(), m_Extra.end());
                m_Extra.clear();
                for (const auto& one : all)
                {
                    if (packaged)
                    {
                        entries.push_back({one.first, one.second, JxJxp::eStoreZlib, false});
                        continue;
                    }
                    // An ofstream does not create folders, so the parents must exist before the
                    // loose file is opened.
                    fs::create_directories(fs::path(m_Run + "/" + one.first).parent_path());
                    std::ofstream(m_Run + "/" + one.first, std::ios::binary) << one.second;
                }
            }
            return true;
        };
        // Made before anything else because data.jxp is written straight into it, even if a
        // fixture has no loose files.
        fs::create_directories(m_Run);
        if (!add(fixture.m_Packaged, true) || !add(fixture.m_Loose, false))
            return false;
        std::string package, error;
        return JxJxp::BuildPackage(entries, 5, &package, &error) &&
               JxJxp::WriteOsFile(m_Run + "/data.jxp", package, &error);
    }

    // Runs the check on the folder of the latest Write, so Write must come first. Missing names
    // are part of the result; the expectation inside covers just the run itself.
    JxDataCheck::SResult Check(const std::vector<std::string>& pending = {})
    {
        JxDataCheck::SOptions options;
        options.m_RunFolder = m_Run;
        // Given without ".fx", although the material in kModelScene says "standard.fx".
        options.m_BuiltinEffects = {"standard"};
        options.m_Pending = pending;
        JxDataCheck::SResult result;
        std::string error;
        EXPECT_TRUE(JxDataCheck::RunDataCheck(options, &result, &error)) << error;
        return result;
    }

    // Joins the formatted problems into one text, so the tests can search for fragments without
    // depending on the order of the problems.
    static std::string Lines(const std::vector<JxDataCheck::SProblem>& problems)
    {
        std::string text;
        for (const JxDataCheck::SProblem& p : problems)
            text += JxDataCheck::FormatProblem(p) + "\n";
        return text;
    }

    std::string m_Root;
    std::string m_Run;
    int m_Runs = 0;
    // Static because the static Build fills it. It carries companion files from Build to Write and
    // is empty between files.
    static std::map<std::string, std::string> m_Extra;
};

std::map<std::string, std::string> DataCheck::m_Extra;

TEST_F(DataCheck, EveryNameOfAWholeRunFolderResolves)
{
    ASSERT_TRUE(Write(WholeFixture()));
    const JxDataCheck::SResult result = Check();
    EXPECT_TRUE(result.m_Missing.empty()) << Lines(result.m_Missing);
    // Titles, background, music, sound, effect, model and its material's
    // texture, the scene, the animation, the script's cut-scene, the bank's
    // sound, the movie's font and text.
    EXPECT_GE(result.m_References, 20u);
    // These lower bounds matter because an empty m_Missing would also come from a check that
    // looked at nothing.
    EXPECT_GE(result.m_Files, 10u);
}

// Each case breaks one name of the whole fixture; the check names the file
// that gives it, the place in that file and the name.
TEST_F(DataCheck, AMissingNameIsReportedWithItsFileAndPlace)
{
    struct SCase
    {
        const char* m_What;
        // Edits a fresh copy of the whole fixture, so the cases do not affect one another.
        std::function<void(SFixture&)> m_Break;
        // Each fragment must occur somewhere in the joined lines. They may come from different
        // lines, as in the music stream case, where both streams.xmc and level.xmc are expected.
        std::vector<std::string> m_Expected;
    } cases[] = {
        {"background texture",
         [](SFixture& f) { f.m_Packaged.erase("themes/theme_A/textures/sky.png"); },
         {"themes/theme_A/maps/map/level.xmc", "asset 1:1 CAssetBackgroundPhysic, setting background",
          "texture \"sky\""}},
        {"a texture of another theme does not count",
         [](SFixture& f)
         {
             // The picture is moved, not just removed: a sky.png exists in theme_B, yet the level
             // of theme_A must still report it and name its own textures folder.
             f.m_Packaged.erase("themes/theme_A/textures/sky.png");
             f.m_Packaged["themes/theme_B/textures/sky.png"] = "picture";
         },
         {"level.xmc", "setting background", "themes/theme_A/textures"}},
        {"music stream",
         [](SFixture& f) { f.m_Packaged.erase("common/audio/streams/music.wav"); },
         {"common/audio/streams.xmc", "stream MUS1", "level.xmc", "setting music_id", "\"MUS1\""}},
        {"sound code",
         [](SFixture& f) { f.m_Packaged["common/audio/sfx/THEMEA.msb@bank"] = "other"; },
         {"common/audio/sfx.xmc", "bank themea, category HITS, sound BOOM", "common/audio/sfx/boom.wav"}},
        {"sound outside the theme's bank",
         [](SFixture& f)
         {
             // BOOM is still declared and THEMEA.msb still holds "boom", but the listing now ties
             // HITS to THEMEB. The level is therefore expected to fail on the sound and to name
             // the banks searched, MENU and THEMEA.
             f.m_Packaged["common/audio/sfx.xml"] =
                 R"(<sfx><category id="HITS"><sound id="BOOM"><data file="boom"/></sound></category>
                    <hdbank name="THEMEB"><category id="HITS"/></hdbank></sfx>)";
         },
         {"level.xmc", "asset 2:2 CAssetBox, setting id_sfx", "sound \"BOOM\"", "MENU, THEMEA"}},
        {"effect",
         [](SFixture& f) { f.m_Loose.erase("common/vfx/pyro/sparks.pyro"); },
         {"level.xmc", "setting fx_name", "effect \"sparks\""}},
        {"model of a description",
         [](SFixture& f) { f.m_Packaged.erase("common/assets/box/box.kwo@scene"); },
         {"level.xmc", "asset 2:2 CAssetBox, its actor component", "common/assets/box/box.kwo"}},
        {"texture of a model's material",
         [](SFixture& f) { f.m_Packaged.erase("common/textures/case_skin.jxt"); },
         {"common/assets/box/box.geo", "material case, DiffuseTexture", "(level A map)"}},
        {"the level's scene",
         [](SFixture& f) { f.m_Packaged.erase("themes/theme_A/maps/map/level.kwo@scene"); },
         {"level.xmc", "the level's scene", "themes/default_level.kwo"}},
        {"animation of a cut-scene",
         [](SFixture& f) { f.m_Packaged.erase("common/assets/box/box.ani@scene"); },
         {"rtc_sequences.xmc", "sequence intro, animation action", "animation \"lift\""}},
        {"cut-scene of the script",
         [](SFixture& f) { f.m_Packaged["themes/theme_A/maps/map/script.lua"] = "rtc:Play(\"outro\")"; },
         {"script.lua", "Play(\"outro\")", "cut-scene \"outro\""}},
        {"text of a title in one language",
         [](SFixture& f) { f.m_Loose["common/localization/fr.lng@lng"] = "0x2A7F0001 0x01037040"; },
         {"themes/theme_A/level_list.xmc", "level map title", "0x2A7F0101", "fr.lng"}},
        {"font of a movie",
         [](SFixture& f) { f.m_Loose.erase("common/fonts/buttons.xml"); },
         {"menus/flash/pause.swf", "font 1", "font \"buttons\""}},
        {"text of a movie's field",
         [](SFixture& f) { f.m_Loose["common/localization/en.lng@lng"] = "0x2A7F0001 0x2A7F0101"; },
         {"menus/flash/pause.swf", "text field 10", "0x01037040", "en.lng"}},
        {"level list of a theme",
         [](SFixture& f) { f.m_Packaged.erase("themes/theme_A/level_list.xml"); },
         {"themes/theme_list.xmc", "theme A", "themes/theme_A/level_list.xmc"}},
    };
    for (const SCase& c : cases)
    {
        // Adds the case's name to a failure message, which would otherwise show just the shared
        // lines of this loop.
        SCOPED_TRACE(c.m_What);
        SFixture fixture = WholeFixture();
        c.m_Break(fixture);
        // A fixture that cannot be built ends the whole test, while a missing fragment below is
        // recorded and the loop goes on.
        ASSERT_TRUE(Write(fixture));
        const std::string lines = Lines(Check().m_Missing);
        for (const std::string& expected : c.m_Expected)
            EXPECT_NE(lines.find(expected), std::string::npos) << "no \"" << expected << "\" in:\n" << lines;
    }
}

// The game plays an id as an effect of the loaded banks, else as a stream: a
// level's music may be an effect of its banks and a transition a stream.
TEST_F(DataCheck, MusicAndTransitionsResolveAsEffectsOrStreams)
{
    SFixture fixture = WholeFixture();
    // A copy of the unchanged level, taken before the entry is overwritten. withMusic starts from
    // it on both calls, so "MUS1" is still there to be replaced the second time.
    const std::string level = fixture.m_Packaged["themes/theme_A/maps/map/level.xml"];
    auto withMusic = [&](const std::string& id)
    {
        std::string text = level;
        // The length 6 covers the four letters and both quotes.
        text.replace(text.find("\"MUS1\""), 6, "\"" + id + "\"");
        return text;
    };
    fixture.m_Packaged["themes/theme_A/maps/map/level.xml"] = withMusic("BOOM");
    // The transition names BOOM, an effect of the bank, and MUS1, a stream, so one line tries both
    // ways of resolving. The music set above is an effect as well.
    fixture.m_Packaged["themes/theme_A/maps/map/script.lua"] +=
        "game.CLevel.GetInstance():StartTransitionWithTempoLua(\"BOOM\", \"MUS1\", 0)\n";
    ASSERT_TRUE(Write(fixture));
    JxDataCheck::SResult result = Check();
    EXPECT_TRUE(result.m_Missing.empty()) << Lines(result.m_Missing);

    fixture.m_Packaged["themes/theme_A/maps/map/level.xml"] = withMusic("NONE");
    // Appended after the first transition, which stays in the script and still resolves. NONE and
    // GONE are the two names newly broken.
    fixture.m_Packaged["themes/theme_A/maps/map/script.lua"] +=
        "game.CLevel.GetInstance():StartTransitionWithTempoLua(\"MUS1\", \"GONE\", 0)\n";
    ASSERT_TRUE(Write(fixture));
    const std::string lines = Lines(Check().m_Missing);
    // The two messages differ in wording: an unresolved music_id is reported as a music stream, an
    // unresolved transition as a sound.
    for (const char* expected : {"setting music_id: music stream \"NONE\"", "transition: sound \"GONE\""})
        EXPECT_NE(lines.find(expected), std::string::npos) << "no \"" << expected << "\" in:\n" << lines;
}

TEST_F(DataCheck, APendingNameIsListedAndDoesNotFail)
{
    SFixture fixture = WholeFixture();
    fixture.m_Packaged.erase("themes/theme_A/textures/sky.png");
    ASSERT_TRUE(Write(fixture));
    // The pending entry includes the quote marks, just as the messages print the name in texture
    // "sky".
    const JxDataCheck::SResult result = Check({"\"sky\""});
    EXPECT_TRUE(result.m_Missing.empty()) << Lines(result.m_Missing);
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(1u, result.m_Pending.size());
    EXPECT_NE(JxDataCheck::FormatProblem(result.m_Pending[0]).find("setting background"), std::string::npos);
}

TEST_F(DataCheck, TheProgramFailsOnAMissingNameAndPassesOnAWholeFolder)
{
    // Runs the built program itself, so jxdatacheck must be in JX_TOOLS_BIN_DIR before this test
    // starts.
    const std::string tool = std::string(JX_TOOLS_BIN_DIR) + "/jxdatacheck";
    ASSERT_TRUE(Write(WholeFixture()));
    JxTest::SProgramRun run = JxTest::RunProgram(JxTest::ShellWords({tool, m_Run, "--builtin-effects", "standard"}));
    EXPECT_EQ(0, run.m_Exit) << run.m_Err;
    EXPECT_NE(run.m_Out.find("resolve"), std::string::npos) << run.m_Out;
    SFixture fixture = WholeFixture();
    fixture.m_Loose.erase("common/vfx/pyro/sparks.pyro");
    ASSERT_TRUE(Write(fixture));
    // With --quiet the missing name and the total must still reach stderr.
    run = JxTest::RunProgram(JxTest::ShellWords({tool, m_Run, "--builtin-effects", "standard", "--quiet"}));
    EXPECT_EQ(1, run.m_Exit);
    EXPECT_NE(run.m_Err.find("themes/theme_A/maps/map/level.xmc: asset 2:2 CAssetBox, setting fx_name: effect "
                             "\"sparks\""),
              std::string::npos)
        << run.m_Err;
    EXPECT_NE(run.m_Err.find("1 name(s)"), std::string::npos) << run.m_Err;
    // A folder that does not exist also exits with 1, the same code as a missing name, so the
    // message is what tells the two apart.
    run = JxTest::RunProgram(JxTest::ShellWords({tool, m_Root + "/none"}));
    EXPECT_EQ(1, run.m_Exit);
    EXPECT_NE(run.m_Err.find("is not a folder"), std::string::npos) << run.m_Err;
}

} // namespace
