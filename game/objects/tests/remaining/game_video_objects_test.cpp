// The video objects in the gates' test level with the game's video player
// kit, a video-sprite manager whose quads a recording drawer takes, the
// theme's videos written by jxogvgen's generator and the actor sheet's
// ranges from the data: the screen's three stages and its restart after
// culling, the quad of the box, the sprite's end that activates its object
// once, a model's entity or the quad, the list after the alpha layer, the
// actor's ranges from a script, and objects without video names, which open
// nothing.
#include "jx_objects/remaining/game_video_objects.h"
#include "tests/support/game_gate_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_assets/level/game_level_runtime.h"

#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/video/game_fmv_player.h"
#include "jx_app/video_sprite/game_video_sprite.h"

#include "jx_script_classes/registry/script_classes.h"

#include "jx_script/binding/jx_script_binding.h"
#include "jx_script/state/jx_script_state.h"

#include "host/video/video.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_factory.h"
#include "ogvgen/ogvgen.h"

#include <map>

namespace
{

using namespace game;
using namespace test_objects;

// Stands in for the renderer's drawer: it keeps a copy of what it is handed instead of drawing, in
// draw order. The list grows until someone clears it, which the fixture's Drawn does before it
// renders.
class CVideoQuadRecord : public IVideoSpriteDrawer
{
public:
    void DrawQuad(const SVideoSpriteDraw& quad) override { m_Quads.push_back(quad); }
    std::vector<SVideoSpriteDraw> m_Quads;
};

// The generator's bytes of a silent 64 x 32 clip at 25 fps, made once per
// program for each length.
const std::vector<u8>& VideoClipBytes(int frames)
{
    // Keyed by the frame count, so a second request for 25 frames reuses the bytes. Adding another
    // length to a std::map does not move the entries already there, so a reference returned
    // earlier stays good until the program ends.
    static std::map<int, std::vector<u8>> s_Clips;
    std::vector<u8>& bytes = s_Clips[frames];
    if (bytes.empty())
    {
        JxOgvgen::SOgvOptions options;
        options.m_Width = 64;
        options.m_Height = 32;
        // 25 pictures a second is one every 40 ms, which is the level frame the fixture sets, so a
        // level frame and a picture are the same length. Change the two together.
        options.m_Fps = 25;
        options.m_Frames = frames;
        options.m_KeyframeInterval = 10;
        options.m_Block = 8;
        std::vector<std::uint8_t> out;
        std::string error;
        // An EXPECT, because an ASSERT needs a function that returns void. A failed generation is
        // therefore reported and the code goes on with whatever bytes came out.
        EXPECT_TRUE(JxOgvgen::OgvGenerate(options, &out, &error)) << error;
        bytes.assign(out.begin(), out.end());
    }
    return bytes;
}

// The box takes half sizes: the defaults 2 and 1.5 belong to a quad 4 wide in x and 3 deep in z.
// The position is fixed at y 0 and z 3, and the settings go in as they are, so they must already
// be finished markup.
std::string VideoAsset(const char* type, const char* id, f32 x, const std::string& settings, f32 halfX = 2.0f,
                       f32 halfZ = 1.5f)
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x
        << "\" pos_y=\"0\" pos_z=\"3\" rot_w=\"1\"><box x=\"" << halfX << "\" y=\"1\" z=\"" << halfZ << "\"/><settings>"
        << settings << "</settings></asset>";
    return out.str();
}

std::string VideoText(const char* name, const std::string& value)
{
    return ClubSetting(name, "string", value);
}

std::string VideoFlag(const char* name, bool on)
{
    return ClubSetting(name, "bool", on ? "true" : "false");
}

// The order is that of the screen's stages: first loop, transition, second loop. An empty name is
// still passed on as a setting, which is how the tests make a stage without a video.
std::string ScreenSettings(const std::string& first, const std::string& transition, const std::string& second)
{
    return VideoText("first_loop_video_file_name", first) + VideoText("transition_video_file_name", transition) +
           VideoText("second_loop_video_file_name", second);
}

class VideoObjects : public GateLevel
{
protected:
    // The player, the sprite manager with its drawer and the clips are in place before a test
    // calls Load, since loading a level with a named first loop already opens its video.
    VideoObjects()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("video_objects.xml"));
        m_World.m_Data.AddDescriptions(ReadDescriptions("level_props.xml"));
        m_FrameMs = 40;
        m_Player = std::make_unique<CFMVPlayerWin>();
        m_Sprites = std::make_unique<CVideoSprite3dManager>();
        m_Sprites->SetDrawer(&m_Drawer);
        m_Resources = std::make_unique<C3DResourceManager>();
        // Theme D is needed as well as A because the path test loads its level under both. At 25
        // fps the loops last 1 s, the transition 0.6 s and the sprite's clip 0.8 s.
        for (char theme : {'A', 'D'})
        {
            WriteVideo(theme, "screen_first", 25);
            WriteVideo(theme, "screen_transition", 15);
            WriteVideo(theme, "screen_second", 25);
            WriteVideo(theme, "sprite_clip", 20);
        }
    }
    ~VideoObjects() override
    {
        // The level is held by the base class, whose members are destroyed after this class's own.
        // It has to be let go here by hand, so that its objects end while the managers they use
        // still exist; the managers then follow in the reverse of the order they were made.
        m_Level.reset();
        m_Resources.reset();
        m_Sprites.reset();
        m_Player.reset();
    }
    void WriteVideo(char theme, const std::string& name, int frames)
    {
        // The extension is appended to whatever name comes in, so "screen_first" becomes
        // "screen_first.ogv" and a name that already ends in .ogv gets a second one.
        m_World.m_Root.Write(std::string("themes/theme_") + theme + "/video/" + name + ".ogv", VideoClipBytes(frames));
    }
    // The actor's sheet: 30 frames with the data's ranges beside it.
    void WriteActorSheet()
    {
        // The tests expect three ranges from this sheet, starting at frames 1, 11 and 21. Both
        // files have to be written before the Load that opens the sheet.
        WriteVideo('A', "actor_sheet", 30);
        m_World.WriteCompiled("themes/theme_A/video/actor_sheet.xmc",
                              ReadObjectTestFile(std::string(JX_LOOSE_DIR) + "/themes/theme_A/video/actor_sheet.xml"));
    }
    void WriteDummyModel()
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the test checks
        // for the model itself after loading.
        ASSERT_TRUE(WriteObjectTestScene(m_World.m_Root,
                                         ReadObjectTestFile(std::string(JX_PROPS_SCENES_DIR) + "/dummy/dummy_prop.xml"),
                                         "common/assets/dummy/dummy_prop"));
    }

    // One level frame once every open clip has a picture for it (or has
    // none left): the decoder runs on the kit's own thread.
    void VideoFrame()
    {
        for (CVideoTexture* video : m_Watched)
        {
            // The clip is asked for again on each frame because it comes and goes: culling closes
            // it and a later stage opens its own. A video without a clip is not waited for.
            if (JxHost::Video::Clip* clip = video->GetClip())
            {
                clip->WaitForFrame(10.0);
            }
        }
        Frame();
    }
    // The condition is tested before each frame, so one that already holds runs no frame, and once
    // more at the end, so one met by the last frame still counts. It is called many times and must
    // not change anything. The default of 400 frames is 16 s of level time, far more than the
    // longest clip here, so a hang ends as a failed test.
    template <class F> bool VideoFramesUntil(F&& done, u32 n = 400)
    {
        for (u32 i = 0; i < n && !done(); ++i)
        {
            VideoFrame();
        }
        return done();
    }
    // Takes the sprite's video after Load and keeps a bare pointer to it, so the level that owns
    // the sprite must stay loaded for as long as VideoFrame is called.
    void Watch(const CVideoSprite3dBase& sprite) { m_Watched.push_back(sprite.GetVideo()); }
    // The quads the render side draws from the last frame published: the
    // list before the alpha layer (first) or after it.
    size_t Drawn(bool first)
    {
        // Publishing does not run a level frame, so the result shows the sprites as they stand
        // now. The record is cleared before rendering, which makes the size, and index 0 of the
        // list, belong to this call alone.
        m_Sprites->PublishFrame();
        m_Drawer.m_Quads.clear();
        m_Sprites->Render(first);
        return m_Drawer.m_Quads.size();
    }
    static bool Playing(const CVideoSprite3dBase& sprite) { return !sprite.IsStopped(); }

    // What reading the dummy actor's model takes.
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    // The sprite manager holds the address of this member, so it must outlive the manager.
    CVideoQuadRecord m_Drawer;
    std::unique_ptr<CFMVPlayerWin> m_Player;
    std::unique_ptr<CVideoSprite3dManager> m_Sprites;
    std::unique_ptr<C3DResourceManager> m_Resources;
    std::vector<CVideoTexture*> m_Watched;
};

using Screen = CAssetVideoSpriteActivableLoopTransitionLoop;

TEST_F(VideoObjects, TheScreenLoopsPlaysItsTransitionOnceAndLoopsTheSecondVideoForGood)
{
    Load(VideoAsset("CAssetVideoSpriteActivableLoopTransitionLoop", "40:1", 0.0f,
                    ScreenSettings("screen_first", "screen_transition", "screen_second")));
    auto& screen = Get<Screen>("40:1");
    // Sprites 0, 1 and 2 belong to the first loop, the transition and the second loop. They are
    // watched up front although later clips may not be open yet, because VideoFrame picks a clip
    // up once it exists.
    for (u8 stage = 0; stage < 3; ++stage)
    {
        Watch(screen.GetSprite(stage));
    }
    EXPECT_EQ(Screen::eFirstLoop, screen.GetStage());
    EXPECT_TRUE(Playing(screen.GetSprite(0)));
    EXPECT_TRUE(screen.GetSprite(0).IsDrawnAsQuad());
    EXPECT_TRUE(screen.GetSprite(0).GetVideo()->GetClip()->AutoRestart());
    EXPECT_FALSE(screen.GetSprite(1).IsDrawnAsQuad());
    EXPECT_FALSE(screen.GetSprite(2).IsDrawnAsQuad());
    EXPECT_EQ(1u, Drawn(true));
    // The first loop plays past its 25 frames.
    EXPECT_TRUE(VideoFramesUntil([&] { return screen.GetSprite(0).GetVideo()->GetClip()->Displayed() > 30; }));
    // The displayed count runs on across a restart: more than 30 pictures from a clip of 25 means
    // it came round at least once, and that must not move the stage.
    EXPECT_EQ(Screen::eFirstLoop, screen.GetStage());
    EXPECT_TRUE(Playing(screen.GetSprite(0)));

    // The checks that follow run without a frame in between, so Activate itself has to stop the
    // first loop, show the transition and open the second loop's clip.
    screen.Activate();
    EXPECT_EQ(Screen::eTransition, screen.GetStage());
    EXPECT_TRUE(screen.GetSprite(0).IsStopped());
    EXPECT_FALSE(screen.GetSprite(0).IsDrawnAsQuad());
    EXPECT_TRUE(screen.GetSprite(1).IsDrawnAsQuad());
    // The transition must not restart by itself, since reaching its end is what brings in the
    // second loop.
    EXPECT_FALSE(screen.GetSprite(1).GetVideo()->GetClip()->AutoRestart());
    EXPECT_FALSE(screen.GetSprite(2).IsDrawnAsQuad());
    ASSERT_NE(nullptr, screen.GetSprite(2).GetVideo()->GetClip()) << "opened, waiting";
    screen.Deactivate();
    EXPECT_EQ(Screen::eTransition, screen.GetStage()) << "deactivation changes nothing";

    // The change of stage comes from the level's update, not from a call: the 15 pictures play out
    // and a later frame finds the transition ended.
    EXPECT_TRUE(VideoFramesUntil([&] { return screen.GetStage() == Screen::eSecondLoop; }));
    EXPECT_FALSE(screen.GetSprite(1).IsDrawnAsQuad());
    EXPECT_TRUE(screen.GetSprite(2).IsDrawnAsQuad());
    EXPECT_TRUE(Playing(screen.GetSprite(2)));
    EXPECT_TRUE(screen.GetSprite(2).GetVideo()->GetClip()->AutoRestart());
    EXPECT_EQ(1u, Drawn(true));
    EXPECT_TRUE(VideoFramesUntil([&] { return screen.GetSprite(2).GetVideo()->GetClip()->Displayed() > 30; }));
    EXPECT_EQ(Screen::eSecondLoop, screen.GetStage()) << "for good";
    EXPECT_TRUE(Playing(screen.GetSprite(2)));
}

TEST_F(VideoObjects, TheVideoPathTakesTheThemeOfTheLevelAndANameAsWritten)
{
    // The theme picks the folder and the name is used as written. In the third row the name
    // already has its extension, so the path ends in ".ogv.ogv"; that file has to be written first
    // because a named video that is missing is fatal.
    struct SRow
    {
        char m_Theme;
        const char* m_Name;
        const char* m_Path;
    };
    const SRow rows[] = {
        {'A', "screen_first", "themes/theme_A/video/screen_first.ogv"},
        {'D', "screen_first", "themes/theme_D/video/screen_first.ogv"},
        {'A', "screen_first.ogv", "themes/theme_A/video/screen_first.ogv.ogv"},
    };
    WriteVideo('A', "screen_first.ogv", 25);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        // All three stages get the same name, so one expected path serves for them and for the
        // sprite.
        Load(VideoAsset("CAssetVideoSpriteActivableLoopTransitionLoop", "40:1", 0.0f,
                        ScreenSettings(row.m_Name, row.m_Name, row.m_Name)) +
                 VideoAsset("CAssetVideoSprite", "41:1", 10.0f, VideoText("video_file_name", row.m_Name)),
             row.m_Theme);
        for (u8 stage = 0; stage < 3; ++stage)
        {
            EXPECT_STREQ(row.m_Path, Get<Screen>("40:1").GetSprite(stage).GetPath());
        }
        EXPECT_STREQ(row.m_Path, Get<CAssetVideoSprite>("41:1").GetSprite().GetPath());
        // Shows that the path was really opened and not just put together.
        EXPECT_NE(nullptr, Get<Screen>("40:1").GetSprite(0).GetVideo()->GetClip());
    }
}

TEST_F(VideoObjects, ACulledTransitionRestartsFromItsStartWhenEnabledAgain)
{
    Load(VideoAsset("CAssetVideoSpriteActivableLoopTransitionLoop", "40:1", 0.0f,
                    ScreenSettings("screen_first", "screen_transition", "screen_second")));
    auto& screen = Get<Screen>("40:1");
    Watch(screen.GetSprite(1));
    screen.Activate();
    // The video texture stays the same object through culling while the clip inside it is closed
    // and opened again, so this reference can be held but the clip has to be fetched each time.
    const CVideoTexture& transition = *screen.GetSprite(1).GetVideo();
    // Five of the 15 pictures puts the transition clearly past its start and short of its end, so
    // a count of 0 later can only come from a restart.
    ASSERT_TRUE(VideoFramesUntil([&] { return transition.GetClip()->Displayed() >= 5; }));
    ASSERT_EQ(Screen::eTransition, screen.GetStage());

    screen.Disable(CAssetManager::CATEGORY_NEAR);
    for (u8 stage = 0; stage < 3; ++stage)
    {
        EXPECT_TRUE(screen.GetSprite(stage).IsStopped()) << int(stage);
    }
    EXPECT_FALSE(screen.m_OnUpdateList);
    EXPECT_EQ(nullptr, transition.GetClip());

    screen.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(screen.m_OnUpdateList);
    // Culling drops the clips but not the stage, so Enable knows which video to open again.
    EXPECT_EQ(Screen::eTransition, screen.GetStage());
    ASSERT_NE(nullptr, transition.GetClip());
    EXPECT_EQ(0, transition.GetClip()->Displayed()) << "from its start";
    EXPECT_TRUE(transition.IsWaitingToStart());
    EXPECT_FALSE(transition.GetClip()->AutoRestart());
    EXPECT_TRUE(Playing(screen.GetSprite(1)));
    EXPECT_TRUE(screen.GetSprite(1).IsDrawnAsQuad());
    // The second loop, stopped with the others, still takes over.
    Watch(screen.GetSprite(2));
    EXPECT_TRUE(VideoFramesUntil([&] { return screen.GetStage() == Screen::eSecondLoop; }));
    EXPECT_TRUE(screen.GetSprite(2).IsDrawnAsQuad());
    ASSERT_NE(nullptr, screen.GetSprite(2).GetVideo()->GetClip());
    EXPECT_TRUE(VideoFramesUntil([&] { return screen.GetSprite(2).GetVideo()->GetClip()->Displayed() > 3; }));
    EXPECT_TRUE(Playing(screen.GetSprite(2)));
}

TEST_F(VideoObjects, EachQuadIsTwiceTheBoxAtThePositionRaisedByTheOffset)
{
    WriteActorSheet();
    const std::string offset = ClubSetting("y_offset", "float", "0.5");
    Load(VideoAsset("CAssetVideoSpriteActivableLoopTransitionLoop", "40:1", 10.0f,
                    ScreenSettings("screen_first", "", "") + offset, 2.0f, 1.5f) +
         VideoAsset("CAssetVideoSprite", "41:1", 10.0f, VideoText("video_file_name", "sprite_clip") + offset, 2.0f,
                    1.5f) +
         VideoAsset("CAssetVideoSpriteActor", "42:1", 10.0f, VideoText("video_file_name", "actor_sheet") + offset, 2.0f,
                    1.5f));
    // The screen's third sprite has no video name and is placed like the others, so the geometry
    // does not depend on an open clip.
    const CVideoSprite3dBase* sprites[] = {&Get<Screen>("40:1").GetSprite(0), &Get<Screen>("40:1").GetSprite(2),
                                           &Get<CAssetVideoSprite>("41:1").GetSprite(),
                                           &Get<CAssetVideoSpriteActor>("42:1").GetSprite()};
    Frame(); // a move takes effect at the sprites' update
    for (const CVideoSprite3dBase* sprite : sprites)
    {
        const SVideoSpriteVertex* v = sprite->GetVertices();
        EXPECT_FLOAT_EQ(4.0f, v[2].x - v[0].x);
        EXPECT_FLOAT_EQ(3.0f, v[0].z - v[1].z);
        EXPECT_FLOAT_EQ(10.0f, (v[0].x + v[2].x) / 2);
        EXPECT_FLOAT_EQ(3.0f, (v[0].z + v[1].z) / 2);
        EXPECT_FLOAT_EQ(0.5f, v[0].y);
    }
}

TEST_F(VideoObjects, ASpriteThatEndsActivatesItsActivableObjectOnceAndNothingElse)
{
    // Four sprites: 41:1 points at 41:9, a plain target without a video; 41:2 points at the
    // player, which cannot be activated; 41:3 points at an ID that is not in the level. The last
    // two must resolve to null and not fail the load.
    Load(VideoAsset("CAssetVideoSprite", "41:1", 0.0f,
                    VideoText("video_file_name", "sprite_clip") + VideoFlag("loop", false) +
                        ClubSetting("lua_to_activate", "asset", "41:9")) +
         VideoAsset("CAssetVideoSprite", "41:9", 10.0f, "") +
         VideoAsset("CAssetVideoSprite", "41:2", 20.0f,
                    VideoText("video_file_name", "sprite_clip") + VideoFlag("loop", false) +
                        ClubSetting("lua_to_activate", "asset", "2:2")) +
         VideoAsset("CAssetVideoSprite", "41:3", 30.0f,
                    VideoText("video_file_name", "sprite_clip") + ClubSetting("lua_to_activate", "asset", "99:9")));
    auto& sprite = Get<CAssetVideoSprite>("41:1");
    auto& target = Get<CAssetVideoSprite>("41:9");
    EXPECT_EQ(&target, sprite.GetToActivate());
    EXPECT_EQ(nullptr, Get<CAssetVideoSprite>("41:2").GetToActivate()) << "the player is no activable object";
    EXPECT_EQ(nullptr, Get<CAssetVideoSprite>("41:3").GetToActivate()) << "no such asset";
    EXPECT_FALSE(sprite.m_OnUpdateList);
    Watch(sprite.GetSprite());
    Watch(Get<CAssetVideoSprite>("41:2").GetSprite());

    sprite.Activate();
    Get<CAssetVideoSprite>("41:2").Activate();
    EXPECT_TRUE(sprite.m_OnUpdateList);
    EXPECT_TRUE(sprite.GetSprite().IsDrawnAsQuad());
    EXPECT_FALSE(target.IsActive());
    EXPECT_TRUE(VideoFramesUntil([&] { return sprite.IsFinished(); }));
    EXPECT_TRUE(target.IsActive()) << "at the video's end";
    EXPECT_FALSE(sprite.IsActive());
    EXPECT_FALSE(sprite.GetSprite().IsDrawnAsQuad());
    EXPECT_FALSE(sprite.m_OnUpdateList);
    // A sprite whose target resolved to null still has to reach its end normally.
    EXPECT_TRUE(VideoFramesUntil([&] { return Get<CAssetVideoSprite>("41:2").IsFinished(); }));

    // The target is switched off by hand so that a second activation would show: if the finished
    // sprite fired again in the next two frames, the target would be active once more.
    target.Deactivate();
    VideoFrame();
    VideoFrame();
    EXPECT_FALSE(target.IsActive()) << "once";
    // Culled and back, the finished sprite stays off the update list.
    sprite.Disable(CAssetManager::CATEGORY_MIDDLE);
    sprite.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_FALSE(sprite.m_OnUpdateList);
    VideoFrame();
    EXPECT_FALSE(target.IsActive());
}

TEST_F(VideoObjects, AModelsEntityShowsTheVideoAndAMissingOneFallsBackToTheQuad)
{
    WriteDummyModel();
    struct SRow
    {
        const char* m_Id;
        const char* m_Target;
        const char* m_Entity;
        bool m_OnEntity;
    };
    // One row that works and three ways to miss: an entity name the model does not have, an actor
    // without a model, and an actor that is not in the level. Each miss must leave the entity node
    // null and use the quad.
    const SRow rows[] = {
        {"41:1", "15:1", "crate", true},
        {"41:2", "15:1", "screen", false},
        {"41:3", "15:2", "crate", false},
        {"41:4", "77:7", "crate", false},
    };
    std::string objects = ClubAsset("CAssetDummyActor", "15:1", 5.0f, 0.0f,
                                    ClubSetting("dae_path", "string", "common/assets/dummy/dummy_prop.dae")) +
                          ClubAsset("CAssetDummyActor", "15:2", 6.0f, 0.0f);
    for (const SRow& row : rows)
    {
        objects += VideoAsset("CAssetVideoSprite", row.m_Id, 10.0f,
                              VideoText("video_file_name", "sprite_clip") +
                                  ClubSetting("asset_to_modify", "asset", row.m_Target) +
                                  VideoText("entity_to_modify", row.m_Entity));
    }
    Load(objects);
    ASSERT_NE(nullptr, Get<CAssetDummyActor>("15:1").GetActor()->GetModel());
    size_t quads = 0;
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_Id);
        auto& sprite = Get<CAssetVideoSprite>(row.m_Id);
        EXPECT_EQ(row.m_OnEntity, sprite.GetEntityNode() != nullptr);
        // The fallback quad counts as drawn right after loading, before any Activate, whereas
        // after a Deactivate it does not. A fresh sprite and a switched-off one are therefore
        // different states.
        EXPECT_EQ(!row.m_OnEntity, sprite.GetSprite().IsDrawnAsQuad()) << "after Start";
        sprite.Activate();
        EXPECT_EQ(!row.m_OnEntity, sprite.GetSprite().IsDrawnAsQuad());
        EXPECT_FALSE(sprite.GetSprite().IsStopped());
        sprite.Deactivate();
        EXPECT_FALSE(sprite.GetSprite().IsDrawnAsQuad());
        sprite.Activate();
        // The sprites are left active, so the three fallback rows add up to 3 quads. A model's
        // sprite that also drew a quad would make it 4.
        quads += row.m_OnEntity ? 0 : 1;
    }
    EXPECT_EQ(quads, Drawn(true));
}

TEST_F(VideoObjects, AfterTheAlphaLayerTheQuadIsDrawnInTheSecondList)
{
    // The two sprites differ in the flag and in x, so the list a quad lands in and its first
    // corner tell which sprite it came from.
    Load(VideoAsset("CAssetVideoSprite", "41:1", 0.0f,
                    VideoText("video_file_name", "sprite_clip") + VideoFlag("after_alpha_layer", true) +
                        VideoFlag("active_at_start", true)) +
         VideoAsset("CAssetVideoSprite", "41:2", 10.0f,
                    VideoText("video_file_name", "sprite_clip") + VideoFlag("active_at_start", true)));
    EXPECT_TRUE(Get<CAssetVideoSprite>("41:1").IsActive());
    Frame(); // the quads take their places
    EXPECT_EQ(1u, m_Sprites->GetCount(false));
    EXPECT_EQ(1u, m_Sprites->GetCount(true));
    ASSERT_EQ(1u, Drawn(false));
    // The game renderer's default stage draws the second list at the bucket
    // after the alpha layer's, over what is transparent there.
    const SVideoSpriteVertex* v = Get<CAssetVideoSprite>("41:1").GetSprite().GetVertices();
    EXPECT_FLOAT_EQ(v[0].x, m_Drawer.m_Quads[0].m_Vertices[0].x);
    ASSERT_EQ(1u, Drawn(true));
    // The sprite at x 10 with half width 2 starts at 10 - 2 = 8, which proves that the first list
    // holds the sprite without the flag.
    EXPECT_FLOAT_EQ(8.0f, m_Drawer.m_Quads[0].m_Vertices[0].x);
}

TEST_F(VideoObjects, ObjectsWithoutVideoNamesOpenNothingAndAnUnopenedTransitionCountsAsEnded)
{
    WriteActorSheet();
    Load(VideoAsset("CAssetVideoSpriteActivableLoopTransitionLoop", "40:1", 0.0f, ScreenSettings("", "", "")) +
         VideoAsset("CAssetVideoSpriteActivableLoopTransitionLoop", "40:2", 10.0f,
                    ScreenSettings("screen_first", "", "screen_second")) +
         VideoAsset("CAssetVideoSprite", "41:1", 20.0f, VideoFlag("loop", false)) +
         VideoAsset("CAssetVideoSpriteActor", "42:1", 30.0f, VideoText("start_with_anim", "idle")));
    auto& empty = Get<Screen>("40:1");
    auto& noTransition = Get<Screen>("40:2");
    auto& sprite = Get<CAssetVideoSprite>("41:1");
    auto& actor = Get<CAssetVideoSpriteActor>("42:1");
    // A name-less stage neither opens (".../video/.ogv" would be a fatal
    // missing file) nor shows.
    EXPECT_FALSE(empty.GetSprite(0).IsDrawnAsQuad());
    EXPECT_EQ(nullptr, empty.GetSprite(0).GetVideo()->GetClip());
    // Each screen is activated, culled and enabled again, because both Activate and Enable can
    // open a clip and neither may do so for an empty name.
    for (Screen* screen : {&empty, &noTransition})
    {
        screen->Activate();
        screen->Disable(CAssetManager::CATEGORY_NEAR);
        screen->Enable(CAssetManager::CATEGORY_NEAR);
        EXPECT_EQ(nullptr, screen->GetSprite(1).GetVideo()->GetClip());
        EXPECT_FALSE(screen->GetSprite(1).IsDrawnAsQuad());
    }
    Watch(noTransition.GetSprite(2));
    VideoFrame();
    // One frame is enough: with no clip to play, the transition counts as ended at the first
    // update. The stage moves on even when the second loop has no video either, and then nothing
    // is shown.
    EXPECT_EQ(Screen::eSecondLoop, empty.GetStage());
    EXPECT_EQ(Screen::eSecondLoop, noTransition.GetStage());
    EXPECT_FALSE(empty.GetSprite(2).IsDrawnAsQuad());
    EXPECT_TRUE(noTransition.GetSprite(2).IsDrawnAsQuad());
    EXPECT_NE(nullptr, noTransition.GetSprite(2).GetVideo()->GetClip());

    sprite.Activate();
    sprite.Disable(CAssetManager::CATEGORY_MIDDLE);
    sprite.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_EQ(nullptr, sprite.GetSprite().GetVideo()->GetClip());
    VideoFrame();
    EXPECT_TRUE(sprite.IsFinished()) << "nothing to wait for";

    // The sheet's files exist, but this actor does not name them, so it has no ranges. Its
    // start_with_anim setting and the StartAnimation call below must both pass without effect.
    EXPECT_FALSE(actor.GetSprite().GetVideo()->IsAnimated());
    actor.StartAnimation("idle", true);
    actor.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_TRUE(actor.GetSprite().IsStopped());
    EXPECT_FALSE(actor.GetSprite().IsDrawnAsQuad());
}

// ---- the actor and its Lua class ------------------------------------------------------

class VideoActorScript : public VideoObjects
{
protected:
    VideoActorScript()
    {
        // The game's classes are installed and then sorted before a test loads its level, whose
        // script state needs them. The map's script defines Actor(i), which the strings given to
        // Run rely on.
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        WriteActorSheet();
        m_World.WriteText(test_assets::CLevelWorld::MapFile('A', "electro", "script.lua"),
                          "function Actor(i) return game.CVideoSpriteActorManager.GetInstance():"
                          "GetVideoSpriteActor(i) end\n");
    }
    ~VideoActorScript() override
    {
        // The level, and the script state with it, has to end before the class registrars are
        // released. The base destructor would let it go too late, as it runs after this one.
        m_Level.reset();
        KScript::ReleaseClassRegistrars();
    }
    void Run(const std::string& text)
    {
        KScript::CScriptValue value;
        KScript::RunScriptString(text.c_str(), m_Level->GetScript(), value);
    }
    CAssetVideoSpriteActor& LoadActor(const std::string& settings = "")
    {
        Load(
            VideoAsset("CAssetVideoSpriteActor", "42:1", 0.0f, VideoText("video_file_name", "actor_sheet") + settings));
        auto& actor = Get<CAssetVideoSpriteActor>("42:1");
        Watch(actor.GetSprite());
        return actor;
    }
    static const CVideoTexture& Sheet(const CAssetVideoSpriteActor& actor) { return *actor.GetSprite().GetVideo(); }
};

TEST_F(VideoActorScript, StartWithAnimPlaysItsRangeFromInitAndTheSheetIsShown)
{
    auto& actor = LoadActor(VideoText("start_with_anim", "wave") + VideoFlag("loop", false));
    EXPECT_TRUE(Sheet(actor).IsAnimated());
    EXPECT_EQ(3u, Sheet(actor).GetRangeCount());
    EXPECT_TRUE(Sheet(actor).IsRangePlaying());
    // The range stands on its first frame straight after loading, with no StartAnimation call and
    // no frame run.
    EXPECT_EQ(11, Sheet(actor).GetCurrentFrame());
    EXPECT_TRUE(actor.GetSprite().IsDrawnAsQuad());
    // Once: the range ends and the sprite stops.
    EXPECT_TRUE(VideoFramesUntil([&] { return actor.GetSprite().IsStopped(); }));
    EXPECT_FALSE(Sheet(actor).IsRangePlaying());
    // The wave range starts at 11 and the stop is noticed once its end is reached, so the check
    // asks for at least 20 and not for one exact frame.
    EXPECT_GE(Sheet(actor).GetCurrentFrame(), 20);
}

TEST_F(VideoActorScript, TheScriptStartsRangesByNameOrNumberAndStopsThem)
{
    auto& actor = LoadActor();
    ASSERT_NE(nullptr, m_Level->GetScript());
    ASSERT_EQ(1u, CLevelRuntime::GetInstance()->GetVideoSpriteActors()->GetCount());
    KScript::CScriptValue id;
    KScript::RunScriptString("return Actor(0):GetAssetID()", m_Level->GetScript(), id);
    EXPECT_EQ(f64(actor.GetAssetId()), id.GetNumber()) << "through the parent class";
    struct SRow
    {
        const char* m_Call;
        bool m_Plays;
        s32 m_Start;
    };
    // The number 1 reaches the range that starts at 21, not the wave at 11. The loop argument may
    // be a number or nil. A table, an unknown name or no argument at all starts nothing and raises
    // no failure, and Actor also accepts the asset's ID as a string.
    const SRow rows[] = {
        {"Actor(0):StartAnimation('idle', true)", true, 1},
        {"Actor(0):StartAnimation(1, false)", true, 21},
        {"Actor(0):StartAnimation('wave', 1)", true, 11},
        {"Actor(0):StartAnimation('wave', nil)", true, 11},
        {"Actor(0):StartAnimation('nothing', true)", false, 0},
        {"Actor(0):StartAnimation({}, true)", false, 0},
        {"Actor(0):StartAnimation()", false, 0},
        {"Actor('42:1'):StartAnimation('idle', false)", true, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_Call);
        // Stopping first gives each row a clean start; otherwise a call that does nothing would
        // seem to play the range left by the row before.
        Run("Actor(0):StopAnimation()");
        EXPECT_TRUE(actor.GetSprite().IsStopped());
        EXPECT_FALSE(Sheet(actor).IsRangePlaying());
        Run(row.m_Call);
        EXPECT_EQ(row.m_Plays, Sheet(actor).IsRangePlaying());
        EXPECT_EQ(row.m_Plays, !actor.GetSprite().IsStopped());
        if (row.m_Plays)
        {
            EXPECT_EQ(row.m_Start, Sheet(actor).GetCurrentFrame());
        }
    }
    // A name the ranges do not hold leaves the playing range alone.
    Run("Actor(0):StartAnimation('idle', true)");
    Run("Actor(0):StartAnimation('nothing', false)");
    EXPECT_TRUE(Sheet(actor).IsRangePlaying());
    EXPECT_EQ(1, Sheet(actor).GetCurrentFrame());
    Run("Actor(0):StopAnimation(1, 2)");
    EXPECT_TRUE(actor.GetSprite().IsStopped()) << "arguments are not looked at";
    Run("Actor(0):StopAnimation()");
    EXPECT_TRUE(actor.GetSprite().IsStopped()) << "nothing playing stays stopped";
}

TEST_F(VideoActorScript, ALoopingRangeComesRoundAndCullingOrPausePausesIt)
{
    auto& actor = LoadActor();
    actor.StartAnimation("1", true);
    ASSERT_TRUE(VideoFramesUntil([&] { return Sheet(actor).GetCurrentFrame() >= 25; }));
    // Frame numbers only rise within a range, so dropping below 25 after reaching it shows the
    // jump back to the start.
    EXPECT_TRUE(VideoFramesUntil([&] { return Sheet(actor).GetCurrentFrame() < 25; })) << "back to 21";
    EXPECT_TRUE(Sheet(actor).IsRangePlaying());

    // The flag is set by hand because the test calls Disable directly. Resume looks at it, so a
    // pause that ends while the actor is culled does not start the sheet again.
    actor.m_Culled = true;
    actor.Disable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_TRUE(actor.GetSprite().IsStopped());
    actor.Resume();
    EXPECT_TRUE(actor.GetSprite().IsStopped()) << "not while culled";
    const s32 frame = Sheet(actor).GetCurrentFrame();
    Frames(5);
    EXPECT_EQ(frame, Sheet(actor).GetCurrentFrame());
    // The flag is cleared before Enable, and the range then plays on without a new StartAnimation
    // call.
    actor.m_Culled = false;
    actor.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_FALSE(actor.GetSprite().IsStopped());
    actor.Pause();
    EXPECT_TRUE(actor.GetSprite().IsStopped());
    actor.Resume();
    EXPECT_FALSE(actor.GetSprite().IsStopped());
}

} // namespace
