// A scripted run through the sounds demo A4, headless, as the runs through
// A2 and A5: the level's lists and script from the game's data texts with
// the game's descriptions of the objects, the gate's, the crate's, the pads'
// and the road's models written by the scene writer as the build writes
// them, theme A's videos from the generator, a sound world holding theme
// A's bank and the audio configuration, and an input recording replayed
// through the input manager at fixed 10 ms frames: past the gate and the
// sound triggers, a dash into the holding pad, the three pads on their
// beats, through the door they open, along the music road, past the timed
// Lua object to the exit. The level's sounds are the recorded level and
// action-host calls, the reverb the sound world's own state.
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_door.h"
#include "jx_objects/remaining/game_flash_panel.h"
#include "jx_objects/remaining/game_lua_script.h"
#include "jx_objects/remaining/game_music_road.h"
#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/remaining/game_stick_player_sound.h"
#include "jx_objects/remaining/game_video_objects.h"
#include "jx_objects/sound/game_sound_objects.h"
#include "jx_script_classes/registry/script_classes.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/video/game_fmv_player.h"
#include "jx_app/video_sprite/game_video_sprite.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "ogvgen/ogvgen.h"
#include "xmlc/xmlc.h"

#include "tests/support/game_club_rock_fixture.h"
#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"
#include "tests/support/game_test_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_assets::CLevelWorld;
using test_objects::SRunEvent;
using test_objects::SRunFrame;

// Also the divisor that turns an event's time into an index into the recorded frames: an event at
// 3200 ms belongs to frame 320.
constexpr u32 SOUNDS_RUN_FRAME_MS = 10;

// An empty text is reported with its path but still returned, so the caller goes on with it and
// may fail a second time further down.
std::string SoundsRunData(const std::string& path)
{
    const std::string text = test_objects::ReadRunFile(std::string(JX_DATA_DIR) + "/" + path);
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

// A silent 64 x 32 clip at 25 fps of that many frames.
std::vector<u8> SoundsRunClip(int frames)
{
    JxOgvgen::SOgvOptions options;
    options.m_Width = 64;
    options.m_Height = 32;
    options.m_Fps = 25;
    // The length follows from the rate: 25 frames last one second and 15 last 600 ms.
    options.m_Frames = frames;
    options.m_KeyframeInterval = 10;
    options.m_Block = 8;
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_TRUE(JxOgvgen::OgvGenerate(options, &out, &error)) << error;
    // The generator fills a vector of std::uint8_t, so the bytes are copied into the element type
    // that the world's Write is given.
    return std::vector<u8>(out.begin(), out.end());
}

// A compiled data document read back as the sound world reads it.
bool SoundsRunDocument(const std::string& text, std::vector<u8>& table, CKXmlNodeLite& out)
{
    std::string error;
    CKMemoryFile file;
    // The steps depend on each other, and the chain stops at the first that fails. The file is
    // opened over the bytes in table, which belongs to the caller and so outlives this function
    // along with the node read from it.
    return XmlcCompile(text.data(), text.size(), table, error) &&
           file.OpenMemory(table.data(), u32(table.size()), u32(table.size()), eRead, 0, "audio.xmc") &&
           out.Load(&file);
}

// The constructor builds the data first, then the sound world, the model resources, the video
// player and the sprites, and the input last. The destructor takes these services down in the
// opposite order.
class SoundsRun : public ::testing::Test
{
protected:
    SoundsRun()
    {
        // The level's script reaches the video actor through the game's
        // classes.
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'A', "demo_sounds", JX_SOUNDS_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "level_props.xml", "passage_objects.xml", "sound_objects.xml",
                                     "stick_player_sound_objects.xml", "video_objects.xml", "flash_panels.xml",
                                     "chase_objects.xml"});
        m_World.WriteText(CLevelWorld::MapFile('A', "demo_sounds", "script.lua"),
                          test_objects::ReadRunFile(std::string(JX_SOUNDS_LEVEL_DIR) + "/script.lua"));
        WriteModels();
        WriteVideos();
        // The assertions in this function return from it alone. After a failure there the
        // constructor carries on, with the failure recorded and the rest of the sound setup left
        // out.
        StartSoundWorld();
        m_Models.MakeResources();
        m_VideoPlayer = std::make_unique<game::CFMVPlayerWin>();
        m_Sprites = std::make_unique<game::CVideoSprite3dManager>();
        // The index counts from 0 in the list m_World is made with: demo_beat is 0 and
        // demo_sounds, the fifth, is 4.
        m_World.Select('A', 4);
        // m_Devices is null before this call and set by it. Play needs both it and m_Input.
        m_Input = test_objects::StartRunControls(m_World, SOUNDS_RUN_FRAME_MS, m_Devices);
    }
    ~SoundsRun() override
    {
        m_World.m_Services.m_FrameSource = nullptr;
        // The resets are written out because members are otherwise destroyed only after this body,
        // which would be after the models' resources and the class registrars are released. The
        // sprites go before the video player, as they were made after it.
        m_Sprites.reset();
        m_VideoPlayer.reset();
        m_Models.Release();
        m_Audio.reset();
        KScript::ReleaseClassRegistrars();
    }

    void WriteModel(const std::string& scene, const std::string& out) const
    {
        EXPECT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, SoundsRunData("packages/scenes/" + scene),
                                                       "common/assets/" + out));
    }
    // The gate, the crate, the road and the pads with their animations and
    // layer table, where the level and the descriptions name them.
    void WriteModels() const
    {
        WriteModel("props/activable/gate_rise.xml", "activable/gate_rise");
        WriteModel("props/dummy/dummy_prop.xml", "dummy/dummy_prop");
        WriteModel("props/music_road/music_road.xml", "music_road/music_road");
        // The name serves as both folder and file, so the model ends up at
        // objects/obj_stick_player_sound/obj_stick_player_sound.
        const std::string pad = "obj_stick_player_sound";
        WriteModel("objects/" + pad + ".xml", "objects/" + pad + "/" + pad);
        for (const char* anim : {"warmup", "play", "glow", "glow_off"})
        {
            // The sources lie in one folder with the pad's name in front, the results in the pad's
            // own folder without it: obj_stick_player_sound_play.xml becomes anims/play.
            WriteModel("objects/anims/" + pad + "_" + anim + ".xml", "objects/" + pad + "/anims/" + anim);
        }
        // Source and result share this path below their roots and differ in the ending, .xml for
        // the text and .xmc for the compiled table.
        const std::string table = "common/assets/objects/" + pad + "/" + pad;
        m_World.WriteCompiled(table + ".xmc", SoundsRunData("packages/data/" + table + ".xml"));
    }
    // Every video the level names, and the actor sheet's ranges.
    void WriteVideos() const
    {
        // The clips are short so that the run can get through them: at 25 fps the first loop lasts
        // a second and the transition 600 ms. A video newly named by the level needs an entry
        // here, or the search for failed files at the end of the test may report it.
        const struct
        {
            const char* m_Name;
            int m_Frames;
        } videos[] = {{"screen_first", 25},
                      {"screen_transition", 15},
                      {"screen_second", 25},
                      {"sprite_clip", 20},
                      {"actor_sheet", 30}};
        for (const auto& v : videos)
        {
            m_World.m_Root.Write(std::string("themes/theme_A/video/") + v.m_Name + ".ogv", SoundsRunClip(v.m_Frames));
        }
        // Stands beside the clip of the same name. The test expects the three ranges described
        // here on the actor's video.
        m_World.WriteCompiled("themes/theme_A/video/actor_sheet.xmc",
                              SoundsRunData("loose/themes/theme_A/video/actor_sheet.xml"));
    }
    // Theme A's bank, the effect table and the audio configuration as the
    // data build writes them, mixed on the test's pull.
    void StartSoundWorld()
    {
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_Audio = std::make_unique<game::CAudioManager>(&options);
        const std::vector<u8> bank = BuiltBank("THEMEA");
        ASSERT_FALSE(bank.empty());
        // The bank has to be in place before LoadBank asks for it by the same name below.
        m_World.m_Root.Write("common/audio/sfx/THEMEA.msb", bank);
        CKSoundWorldXA2& world = *m_Audio->GetWorld();
        CKXmlNodeLite effects;
        // The compiled bytes go into a member and so stay alive after this function, longer than
        // the local node that is read from them.
        ASSERT_TRUE(SoundsRunDocument(SoundsRunData("packages/data/common/audio/sfx.xml"), m_EffectsTable, effects));
        ASSERT_TRUE(world.GetFXManager()->Load(&effects));
        ASSERT_TRUE(world.GetFXManager()->LoadBank("THEMEA"));
        CKXmlNodeLite config;
        ASSERT_TRUE(SoundsRunDocument(SoundsRunData("packages/data/common/audio/config.xml"), m_ConfigTable, config));
        ASSERT_TRUE(world.LoadConfig(&config));
    }

    std::vector<SRunFrame> Play(game::CLevel& level, const char* file, u32 tailMs, std::vector<SRunEvent>& events)
    {
        // An empty recording is reported and then still replayed, so the beats fail as well. The
        // message with the file's name is the one to look at first.
        const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/" + file);
        EXPECT_FALSE(recording.empty()) << file;
        return test_objects::PlayRunRecording(level, recording, tailMs, SOUNDS_RUN_FRAME_MS, *m_Input, *m_Devices,
                                              events, "JX_SOUNDS_RUN_DUMP", 100);
    }

    // Counts entries that match as a whole, so the handle and the fade time have to be part of the
    // text that is asked for.
    size_t Logged(const std::string& entry) const { return m_World.m_Services.Count(entry); }
    size_t Played(const char* code) const
    {
        // The codes are compared as text. Asking for exactly 1 therefore also catches a sound that
        // was played twice.
        return size_t(std::count(m_Host.m_Sounds.begin(), m_Host.m_Sounds.end(), code));
    }

    // The order is what Select relies on. A level put in front of demo_sounds would move it away
    // from index 4.
    CLevelWorld m_World{
        {{'A', {"demo_beat", "demo_electro", "demo_mixing", "demo_gates", "demo_sounds", "demo_chase"}}}};
    test_objects::CClubRockHost m_Host;
    test_objects::CRunScene m_Models;
    std::vector<u8> m_EffectsTable;
    std::vector<u8> m_ConfigTable;
    std::unique_ptr<game::CAudioManager> m_Audio;
    std::unique_ptr<game::CFMVPlayerWin> m_VideoPlayer;
    std::unique_ptr<game::CVideoSprite3dManager> m_Sprites;
    test_objects::CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

// A single replay covers the whole course. Conditions that need a memory keep it in local flags,
// and the checks after the replay work on the recorded frames, the event times and the logged
// calls.
TEST_F(SoundsRun, PastTheSoundTriggersThroughTheStickPuzzleAlongTheRoadToTheExit)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    using test_objects::FindRunAsset;
    auto* hum = FindRunAsset<game::CAssetAmbientSound>(level, "11:1");
    auto* universes = FindRunAsset<game::CAssetAmbientSoundUniverse>(level, "12:1");
    auto* wind = FindRunAsset<game::CAssetAmbientSoundTrigger>(level, "13:1");
    auto* changer = FindRunAsset<game::CAssetSoundsPlayerChanger>(level, "13:2");
    auto* chime = FindRunAsset<game::CAssetSoundFx>(level, "15:1");
    auto* system = FindRunAsset<game::CAssetStickPlayerSoundSystem>(level, "20:1");
    auto* holding = FindRunAsset<game::CAssetStickPlayerSoundTrigger>(level, "20:2");
    auto* middle = FindRunAsset<game::CAssetStickPlayerSoundTrigger>(level, "20:3");
    auto* resetter = FindRunAsset<game::CAssetStickPlayerSoundTrigger>(level, "20:4");
    auto* door = FindRunAsset<game::CAssetDoor>(level, "20:9");
    auto* panel = FindRunAsset<game::CAssetFlashPanel>(level, "21:1");
    auto* road = FindRunAsset<game::CAssetMusicRoad>(level, "30:1");
    auto* timer = FindRunAsset<game::CAssetLuaScript>(level, "41:2");
    auto* crateVideo = FindRunAsset<game::CAssetVideoSprite>(level, "40:2");
    auto* screen = FindRunAsset<game::CAssetVideoSpriteActivableLoopTransitionLoop>(level, "40:4");
    // All lookups are checked before the first one is dereferenced, split over two assertions.
    ASSERT_TRUE(hum != nullptr && universes != nullptr && wind != nullptr && changer != nullptr && chime != nullptr);
    ASSERT_TRUE(system != nullptr && holding != nullptr && middle != nullptr && resetter != nullptr &&
                door != nullptr && panel != nullptr && road != nullptr && timer != nullptr && crateVideo != nullptr &&
                screen != nullptr);
    // The changer found by its own id must be the very asset the wind trigger links to, or the
    // events below would watch the wrong one.
    EXPECT_EQ(changer, wind->m_PlayerSoundAsset);
    // The three pads fetched above. The same number has to come back as the validated count after
    // the run.
    EXPECT_EQ(3u, system->m_Triggers.GetCount());
    EXPECT_TRUE(holding->m_FirstStick);
    EXPECT_TRUE(resetter->m_NeedReset);
    ASSERT_NE(road->GetAnimation(), nullptr);
    ASSERT_NE(hum->m_FollowedNode, nullptr) << "the gate's node";
    CKSoundWorldXA2& world = *m_Audio->GetWorld();
    EXPECT_NE(nullptr, crateVideo->GetEntityNode()) << "on the crate's entity";
    EXPECT_EQ(FindRunAsset<game::CAssetLuaScript>(level, "41:1"), crateVideo->GetToActivate());
    // The starting stage is checked because the event for the transition only asks for any stage
    // other than this one.
    EXPECT_EQ(game::CAssetVideoSpriteActivableLoopTransitionLoop::eFirstLoop, screen->GetStage());
    auto* actor = FindRunAsset<game::CAssetVideoSpriteActor>(level, "40:5");
    ASSERT_NE(nullptr, actor);
    EXPECT_EQ(3u, actor->GetSprite().GetVideo()->GetRangeCount()) << "the sheet's ranges for the script";
    EXPECT_EQ(panel->GetMovieFile(game::CAssetFlashPanel::DEVICE_PAD), "panel_dash_xbox.swf");
    EXPECT_EQ(panel->GetMovieFile(game::CAssetFlashPanel::DEVICE_KEYBOARD), "panel_dash_pc.swf");
    // Taken before the run, while the player still has the default sounds. One event needs the
    // jump sound to differ from it, the next needs it to be the same again.
    const u32 defaultJump = player->m_Sounds.m_Jump;
    CKSoundFXManager& effects = *m_Audio->GetWorld()->GetFXManager();

    // The gate starts below the floor and rises: the hum goes up with it.
    bool humLow = false;
    // Starts far below the floor, so if no playing loop is ever found the height check at the end
    // fails instead of passing on a default.
    CKVector3 humHeard(0.0f, 0.0f, -9.0f);
    // The three flags remember that something was on. Changer, road and timer are all off before
    // they start as well as after they end, so "off" alone would be true from the first frame.
    // Each flag is set in the condition that has to hold first.
    bool changerOn = false;
    bool wasRiding = false;
    bool timerRan = false;
    // The checks after the replay pick events by position, 7, 13, 14 and 17 counted from 0, so a
    // new entry in the middle shifts them. The end of the reverb also asks for x over 24, because
    // there is no override before the reverb starts either.
    std::vector<SRunEvent> events = {
        {"the first universe's loop", [&] { return world.GetInstance(universes->m_Loops[0].m_Handle) != nullptr; }},
        {"the gate raises the hum",
         [&]
         {
             // The hum must first have been under -3 and only then counts as raised above -0.5. A
             // gate that stood open from the start would not pass.
             humLow = humLow || hum->GetWorldPosition().z < -3.0f;
             const CKSoundInstance* loop = world.GetInstance(hum->m_Loop.m_Handle);
             // The handle may have no instance behind it in a given frame. The last position heard
             // is then kept.
             if (loop != nullptr)
             {
                 humHeard = loop->GetPosition();
             }
             return humLow && hum->GetWorldPosition().z > -0.5f;
         }},
        {"wind and own sounds",
         [&]
         {
             changerOn = changerOn || changer->IsActive();
             // Three effects of the triggers have to be present in the same frame: the wind's loop
             // started exactly once, the level's own player sounds in force, and a changed jump
             // sound on the player.
             return Logged("loop AMB2") == 1 && level.HasOwnPlayerSounds() && player->m_Sounds.m_Jump != defaultJump;
         }},
        {"wind stopped, sounds restored",
         [&] {
             // The entry names the wind's handle, 1, and a fade of 400 ms. The flag keeps this
             // from holding before the changer has ever been active.
             return changerOn && !changer->IsActive() && Logged("stop 1 400") == 1 &&
                    player->m_Sounds.m_Jump == defaultJump;
         }},
        {"reverb on", [&] { return effects.HasReverbOverride(); }},
        {"reverb off", [&] { return player->GetWorldPosition().x > 24.0f && !effects.HasReverbOverride(); }},
        {"chime", [&] { return chime->m_Handle != 0; }},
        {"held in the first pad", [&] { return holding->m_Inside && player->m_SpeedFactor < 0.5f; }},
        {"first pad", [&] { return holding->m_Validated && Played("STV1") == 1; }},
        {"second pad", [&] { return middle->m_Validated && Played("STV2") == 1; }},
        {"third pad", [&] { return resetter->m_Validated && Played("STV3") == 1; }},
        {"door open", [&] { return system->m_Done && door->IsActive(); }},
        {"set chord", [&] { return Played("STOK") == 1; }},
        {"timer script",
         [&]
         {
             timerRan = timerRan || timer->IsActive();
             return timer->IsActive();
         }},
        {"timer over", [&] { return timerRan && !timer->IsActive(); }},
        {"screen to its transition",
         [&] { return screen->GetStage() != game::CAssetVideoSpriteActivableLoopTransitionLoop::eFirstLoop; }},
        {"on the road",
         [&]
         {
             wasRiding = wasRiding || road->IsRiding();
             return road->IsRiding() && player->GetState() == game::PlayerState::Attached;
         }},
        {"off the road", [&] { return wasRiding && !road->IsRiding(); }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    const std::vector<SRunFrame> frames = Play(level, "a4_sounds.rec", 300, events);
    // The checks below still go through the level's assets, so an unloaded level ends the test
    // here.
    ASSERT_FALSE(level.IsUnloaded()) << "the run ends before the level leaves";
    // The order follows the events above and not time: "timer over" on beat 15 stands before the
    // screen's change on beat 13. The third pad and the door share beat 12, and the set chord
    // follows on 13.
    test_objects::ExpectRunBeats(events, {
                                             {"the first universe's loop", 0},
                                             {"the gate raises the hum", 3},
                                             {"wind and own sounds", 4},
                                             {"wind stopped, sounds restored", 5},
                                             {"reverb on", 5},
                                             {"reverb off", 6},
                                             {"chime", 6},
                                             {"held in the first pad", 6},
                                             {"first pad", 8},
                                             {"second pad", 10},
                                             {"third pad", 12},
                                             {"door open", 12},
                                             {"set chord", 13},
                                             {"timer script", 13},
                                             {"timer over", 15},
                                             {"screen to its transition", 13},
                                             {"on the road", 14},
                                             {"off the road", 18},
                                             {"exit", 19},
                                         });

    // The dash into the holding pad off its beat is cancelled as it enters.
    const size_t held = size_t(events[7].m_Ms) / SOUNDS_RUN_FRAME_MS;
    // Index 7 is "held in the first pad". The bound is checked before the frames are read at that
    // index.
    ASSERT_LT(held, frames.size());
    // Three frames are 30 ms before the hold, when the dash is still running. The index is
    // unsigned, so this relies on the hold coming later than the third frame, as its place on beat
    // 6 ensures.
    EXPECT_EQ(game::PlayerState::Dash, frames[held - 3].m_State);
    EXPECT_NE(game::PlayerState::Dash, frames[held].m_State);
    // A sound once each, every pad counted, the set done in the same beat as
    // the third and no reset asked for after it.
    EXPECT_EQ((std::vector<std::string>{"STV1", "STV2", "STV3", "STOK"}), m_Host.m_Sounds);
    EXPECT_EQ(3u, system->m_ValidatedCount);
    // The override must still be off at the end, not just at the moment the event saw it go.
    EXPECT_FALSE(effects.HasReverbOverride());
    // The timer counted a second of frames; the road set the player down at
    // its far end.
    EXPECT_GT(frames[size_t(events[17].m_Ms) / SOUNDS_RUN_FRAME_MS].m_X, 59.0f);
    // The times are unsigned, but the end cannot come before the start, as its condition needs the
    // flag set by the first event. The 20 ms allow two frames either way, so 980 to 1020 pass.
    EXPECT_NEAR(1000, events[14].m_Ms - events[13].m_Ms, 20);
    // The hum played where the gate had raised it.
    EXPECT_NEAR(8.0f, humHeard.x, 0.01f);
    // A little looser than the event's limit of -0.5, which leaves the sound 0.1 units of lag
    // behind the asset it follows.
    EXPECT_GT(humHeard.z, -0.6f);
    for (const std::string& entry : m_World.m_Services.m_Log)
    {
        // rfind from position 0 returns 0 only for an entry that begins with this text. Without a
        // match it returns npos, which passes.
        EXPECT_NE(0u, entry.rfind("fatal7", 0)) << entry << ": every file the level names is there";
    }
}

} // namespace
