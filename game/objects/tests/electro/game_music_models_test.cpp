// The music box, its notes and the spider web with their own models: the
// scenes of data/packages/scenes/props written into the level's data root
// by the tools' writers as the build writes them, with the layer tables of
// the packages' data compiled beside them, so that the frames, the "boom"
// the box waits for, the "wave" that carries "dummy_fx" outwards and the
// web's egg layers run as the classes expect. The effects they ask for
// compile, and the sounds they play are in theme A's bank.
#include "jx_objects/electro/game_music_box.h"
#include "jx_objects/electro/game_spider_web.h"
#include "tests/support/game_spider_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "pyro/pyro_writer.h"
#include "test_common/data_root.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{

using namespace game;
using namespace test_objects;

// Fixture whose tests run on real model files. The constructor writes scenes and layer tables into
// the level's data root, so a test only has to call Load afterwards. The engine's managers are
// members of the fixture and therefore exist before the constructor's body runs.
class MusicModels : public SpiderLevel
{
protected:
    MusicModels()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("music_box_objects.xml"));
        const struct
        {
            const char* m_Folder;
            std::vector<std::string> m_Anims;
        } models[] = {
            {"music_box", {"frame0", "frame1", "frame2", "frame3", "full", "boom", "wave"}},
            {"music_note", {"scale"}},
            {"spider_web", {"egg01", "egg02", "egg03", "egg04", "egg05", "egg06", "egg07", "egg08", "egg09", "egg10"}},
            {"spider_web_modifier", {}},
        };
        const std::string scenes = JX_PROPS_SCENES_DIR;
        for (const auto& model : models)
        {
            const std::string folder = model.m_Folder;
            const std::string out = "common/assets/" + folder + "/";
            WriteScene(ReadObjectTestFile(scenes + "/" + folder + "/" + folder + ".xml"), out + folder);
            for (const std::string& anim : model.m_Anims)
            {
                WriteScene(ReadObjectTestFile(scenes + "/" + folder + "/anims/" + anim + ".xml"),
                           out + "anims/" + anim);
            }
            // A model with no animations listed gets no layer table: "spider_web_modifier" is
            // written as a bare scene.
            if (!model.m_Anims.empty())
            {
                m_World.WriteCompiled(out + folder + ".xmc", ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" +
                                                                                out + folder + ".xml"));
            }
        }
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~MusicModels() override
    {
        // The level belongs to the base class and would otherwise be destroyed after this class's
        // members. Resetting it here lets its assets go while the resource manager and the
        // engine's managers still exist.
        m_Level.reset();
        m_Resources.reset();
    }
    void WriteScene(const std::string& text, const std::string& out)
    {
        // A fatal assertion returns from its function, which a constructor does not allow, hence
        // this void helper. A failure ends this call only; the constructor goes on with the next
        // scene.
        ASSERT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, text, out));
    }
    // The box 50:1 at x 10 and its four notes 51:1 .. 51:4.
    CAssetMusicBoxNote& LoadBox()
    {
        std::string notes;
        for (u32 i = 1; i <= 4; ++i)
        {
            // The notes stand at x 25, 30, 35 and 40, and their "music_box_note" setting ties them
            // to the box.
            notes += ClubAsset("CAssetMusicNote", ("51:" + std::to_string(i)).c_str(), 20.0f + 5.0f * f32(i), 1.0f,
                               ClubSetting("music_box_note", "asset", "50:1"));
        }
        Load(ClubAsset("CAssetMusicBoxNote", "50:1", 10.0f, 1.0f) + notes);
        return Get<CAssetMusicBoxNote>("50:1");
    }
    void Collect(u32 i)
    {
        CContactInfo contact{};
        contact.m_Kind = eContactBegin;
        contact.m_OtherAsset = m_Level->GetPlayer();
        // The contact is handed straight to the note, so the player need not walk there and no
        // physics step is involved.
        Get<CAssetMusicNote>(("51:" + std::to_string(i)).c_str()).OnTriggerEnter(contact);
    }
    static u32 Layer(const CAsset& asset, u32 layer) { return asset.GetActor()->GetLayerAnimation(layer); }

    // What the animation files fill: key buffers and animation data.
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 256};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

// The notes go in from the fourth to the first, which shows that the box's frame follows the
// number collected and not which note it was.
TEST_F(MusicModels, TheBoxShowsAFrameANoteAndLoopsItsFullGaugeOnceAllFourAreIn)
{
    auto& box = LoadBox();
    ASSERT_TRUE(HasLayer0(box));
    EXPECT_EQ(Layer(box, 0), KCRC32::Hash("frame0"));
    EXPECT_GT(box.GetActor()->GetAnimationLength(KCRC32::Hash("full")), 0);
    auto& note = Get<CAssetMusicNote>("51:1");
    ASSERT_TRUE(HasLayer0(note));
    EXPECT_EQ(Layer(note, 0), KCRC32::Hash("scale"));
    const char* frames[] = {"frame1", "frame2", "frame3", "full"};
    for (u32 i = 0; i < 4; ++i)
    {
        Collect(4 - i);
        // The gauge is read after a frame has run, not directly after the contact.
        Frame();
        EXPECT_EQ(Layer(box, 0), KCRC32::Hash(frames[i])) << i;
    }
    EXPECT_TRUE(box.GetActor()->GetLayer(0)->IsLooping());
    // The box keeps its gauge in phase with the music: the layer's time is
    // the level clock's.
    Frames(40);
    const s32 full = box.GetActor()->GetAnimationLength(KCRC32::Hash("full"));
    // Whole loops cancel out in the remainder. With a loop of 500 ms, a clock at 1234 and a layer
    // at 230 give 1004 % 500 = 4 ms. The sign depends on which of the two is ahead, so the
    // absolute value is compared with one frame.
    const s32 behind = (s32(m_Level->GetClock().GetClockMs()) - box.GetActor()->GetAnimationTime(0)) % full;
    EXPECT_LE(std::abs(behind), s32(m_FrameMs));
}

TEST_F(MusicModels, ThePulsedBoxWaitsForItsBoomThenItsWaveCarriesDummyFxOutwardsAndEnds)
{
    m_World.m_Services.m_SceneCamera = true;
    auto& box = LoadBox();
    for (u32 i = 1; i <= 4; ++i)
    {
        Collect(i);
    }
    EXPECT_EQ(box.GetWaveX(), 0.0f) << "dummy_fx rests at the box's centre";
    box.OnPulse();
    // The pulse changes the layer inside the call; no frame is needed.
    EXPECT_EQ(Layer(box, 0), KCRC32::Hash("boom"));
    // Short frames keep the measured times below within about 10 ms of the real ones.
    m_FrameMs = 10;
    // "boom" lasts 1000 ms at 1.43 times its speed: about 700 ms of frames.
    u32 boomMs = 0;
    // 1000 / 1.43 is about 699 ms, or 70 frames. The limit of 3000 ms turns a "boom" that does not
    // end into a failed check instead of an endless loop.
    while (box.m_TransitionPending && boomMs < 3000)
    {
        Frame();
        boomMs += m_FrameMs;
    }
    EXPECT_GE(boomMs, 650u);
    EXPECT_LE(boomMs, 760u);
    EXPECT_EQ(std::count(m_Effects.m_Created.begin(), m_Effects.m_Created.end(), CAssetMusicBoxNote::EFFECT), 1);
    EXPECT_FALSE(box.GetActor()->IsVisible());
    // The wave comes 600 ms after the effect, about 60 of these frames, so 100 leave room.
    ASSERT_TRUE(FramesUntil([&] { return !box.m_WavePending; }, 100));
    EXPECT_TRUE(box.m_WavePlaying);
    EXPECT_EQ(Layer(box, 0), KCRC32::Hash("wave"));
    EXPECT_EQ(m_Level->m_MusicBoxNote, &box);
    // The radius grows from 0 to the wave's 60 units over its 1.5 s.
    f32 last = box.GetWaveX();
    u32 waveMs = 0;
    while (box.m_WavePlaying && waveMs < 3000)
    {
        Frame();
        waveMs += m_FrameMs;
        // The frame that ends the wave also leaves this loop. Its radius is not read, so "last"
        // keeps the value of the last frame in which the wave was still playing.
        if (box.m_WavePlaying)
        {
            EXPECT_GE(box.GetWaveX(), last);
            last = box.GetWaveX();
        }
    }
    EXPECT_GT(last, 50.0f);
    EXPECT_LE(last, 60.0f);
    // 1.5 s are 150 frames of 10 ms; the margins allow for a few frames at either end.
    EXPECT_GE(waveMs, 1450u);
    EXPECT_LE(waveMs, 1560u);
    EXPECT_EQ(m_Level->m_MusicBoxNote, nullptr) << "the level forgets the wave source once it has run";
}

TEST_F(MusicModels, EachHopPlaysTheEggOfTheNodeItReachesOnThatNodesLayer)
{
    Load(ClubAsset("CAssetSpiderWeb", "60:1", 0.0f, 20.0f));
    auto& web = Get<CAssetSpiderWeb>("60:1");
    ASSERT_TRUE(web.GetActor()->IsModelLoaded());
    // A node's number is used as its layer's number, so the model needs exactly one layer for a
    // node.
    ASSERT_EQ(web.GetActor()->GetLayerCount(), CAssetSpiderWeb::NODE_COUNT);
    const struct
    {
        // Forward, skipping and backward hops. Eggs count from 1 and nodes from 0, so reaching
        // node 1 plays "egg02", node 9 "egg10" and, going back from 4, node 3 "egg04".
        u8 m_From;
        u8 m_To;
    } hops[] = {{0, 1}, {1, 2}, {7, 9}, {4, 3}};
    for (const auto& hop : hops)
    {
        SCOPED_TRACE(u32(hop.m_To));
        // Switching the web off and on gives the row an activation of its own before its traveller
        // is added.
        web.Deactivate();
        web.Activate();
        web.AddTraveller(CAssetSpiderWeb::COLOUR_YELLOW, hop.m_From, hop.m_To);
        // The beat is delivered by hand, so the hop does not depend on the level's clock.
        web.OnBeat(1);
        char egg[8];
        std::snprintf(egg, sizeof egg, "egg%02u", u32(hop.m_To) + 1);
        EXPECT_EQ(Layer(web, hop.m_To), KCRC32::Hash(egg));
        EXPECT_FALSE(web.GetActor()->GetLayer(hop.m_To)->IsLooping());
    }
}

TEST(MusicObjectsData, TheirEffectsCompileAndEverySoundTheyPlayIsInThemeAsBank)
{
    TestCommon::CDataRoot root("jx_music_effects");
    for (const char* effect : {CAssetMusicBoxNote::EFFECT, CAssetSpiderWeb::EFFECT})
    {
        SCOPED_TRACE(effect);
        // Keeps what follows the last slash. Without a slash rfind gives npos, and npos + 1 wraps
        // to 0, which keeps the whole name.
        const std::string name = std::string(effect).substr(std::string(effect).rfind('/') + 1);
        std::vector<u8> bytes;
        std::string error;
        EXPECT_TRUE(JxPyro::Compile(ReadObjectTestFile(std::string(JX_VFX_DIR) + "/" + name + ".xml"), root.GetFolder(),
                                    JxPyro::EOutput::File, &bytes, &error))
            << error;
        EXPECT_FALSE(bytes.empty());
    }

    const std::string audio = std::string(JX_PACKAGE_DATA_DIR) + "/common/audio/";
    const std::string table = ReadObjectTestFile(audio + "sfx.xml");
    const std::set<std::string> bank = BuiltBankSounds("THEMEA");
    const size_t themeA = table.find("<hdbank name=\"THEMEA\">");
    ASSERT_NE(themeA, std::string::npos);
    // Only theme A's own block is cut out, so a category listed by another bank cannot satisfy the
    // check below.
    const std::string themeCategories = table.substr(themeA, table.find("</hdbank>", themeA) - themeA);
    std::vector<u32> codes(std::begin(CAssetMusicBoxNote::NOTE_SOUNDS), std::end(CAssetMusicBoxNote::NOTE_SOUNDS));
    codes.push_back(CAssetMusicBoxNote::DOOR_SOUND);
    for (u32 kind : {0u, 1u, 2u, 4u, 5u})
    {
        for (u32 node = 0; node < CAssetSpiderWeb::NODE_COUNT; ++node)
        {
            codes.push_back(CAssetSpiderWeb::NoteCode(kind, node));
        }
    }
    for (u32 code : codes)
    {
        const std::string id = ClubCode(code);
        SCOPED_TRACE(id);
        // The data tag must follow the sound tag directly, which ties the file name read next to
        // this id.
        const size_t sound = table.find("<sound id=\"" + id + "\"><data file=\"");
        ASSERT_NE(sound, std::string::npos);
        const size_t file = table.find("file=\"", sound) + 6;
        const std::string name = table.substr(file, table.find('"', file) - file);
        EXPECT_EQ(1u, bank.count(name)) << name;
        // Searching backwards from the sound finds the category it stands in. 14 is the length of
        // the searched text, and the id after it is four characters long.
        const size_t category = table.rfind("<category id=\"", sound) + 14;
        const std::string categoryId = table.substr(category, 4);
        EXPECT_NE(themeCategories.find("<category id=\"" + categoryId + "\"/>"), std::string::npos) << categoryId;
    }
}

} // namespace
