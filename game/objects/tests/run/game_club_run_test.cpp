// A scripted run through the club C1, headless, as the runs through A0 and
// B0: the level's lists compiled from the game's data texts with the game's
// descriptions of the objects, the player given a body, and an input
// recording replayed through the input manager at fixed 10 ms frames. The
// club objects' models, animations and animation descriptions are written
// into the level's data root by the tools' writers, as the build writes
// them. The run keeps the first frame on which each object's change shows.
#include "jx_objects/club/game_club_objects.h"
#include "jx_objects/club_rock/game_club_rock_objects.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_player/actions/game_player_actions.h"
#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/registry/game_class_registry.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using test_assets::CLevelWorld;

// At this step the times used below are whole frames: 71510 ms in the second run is the frame just
// before the death at 71520 ms.
constexpr u32 CLUB_RUN_FRAME_MS = 10;
// The action that confirms dialogues and the mini game's results.
constexpr u32 CLUB_RUN_CONFIRM = 2;

using SClubRunEvent = test_objects::SRunEvent;

// Both tests share this setup but not its state, as gtest makes a new fixture for each. The second
// run therefore starts with the girls, the rooms and the gate untouched by the first.
class ClubRun : public ::testing::Test
{
protected:
    // The level lists and both groups of models are written before the resources are made and the
    // level is selected; the controls come last because they are started on the finished world.
    ClubRun()
    {
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'C', "demo_club", JX_CLUB_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "spots.xml", "club_objects.xml", "club_rock_objects.xml"});
        WriteClubModels();
        // This function uses ASSERT, which on a failure returns from the function alone. The
        // constructor then carries on with the scenes written so far, and the test is still marked
        // as failed.
        WriteClubRockModels();
        m_Models.MakeResources();
        // Zero-based place in the list given to m_World: demo_end is 0 and demo_club is 1. It has
        // to point at the name passed to WriteRunLevel.
        m_World.Select('C', 1);
        // Sets m_Devices as well as returning the input manager; Play needs both.
        m_Input = test_objects::StartRunControls(m_World, CLUB_RUN_FRAME_MS, m_Devices);
    }
    ~ClubRun() override
    {
        // Done in the destructor's body, before any member is destroyed, so that the services keep
        // no frame source while the input manager and the models go.
        m_World.m_Services.m_FrameSource = nullptr;
        m_Models.Release();
    }

    // Takes a path relative to JX_DATA_DIR. A parse error is reported without stopping, as a
    // function with a return value cannot use ASSERT; the caller then writes whatever the scene
    // holds.
    JxScene::SScene ClubScene(const std::string& path) const
    {
        JxScene::SScene scene;
        std::string error;
        EXPECT_TRUE(
            JxScene::ParseScene(test_objects::ReadRunFile(std::string(JX_DATA_DIR) + "/" + path), &scene, &error))
            << path << ": " << error;
        return scene;
    }
    // Each model as .kwo and .geo, its animations as .ani and its animation
    // description compiled, where the descriptions name them.
    void WriteClubModels()
    {
        // One entry per model. An empty animation list means that the model gets neither .ani
        // files nor a compiled description, as with obj_green_screen_note and
        // obj_interactive_background.
        const struct
        {
            const char* m_Model;
            std::vector<const char*> m_Animations;
        } models[] = {
            {"obj_green_screen",
             {"hit_akaaemgkgaee", "hit_eiomagcgkiee", "hit_ggeeemcgmoae", "hit_cekiaggkagaa", "hit_akaaemgkgaea",
              "arrow"}},
            {"obj_green_screen_note", {}},
            {"obj_vip_room", {"off", "open", "close"}},
            {"obj_disco_girl", {"idle", "happy", "walk"}},
            {"obj_lvl32_bailer", {"bailer_idle", "bailer_keimoimmimea", "bailer_iomcmeackoae", "bailer_gmgkmgocemea"}},
            {"obj_interactive_ground", {"base", "on", "off"}},
            {"obj_interactive_background", {}},
            {"obj_crowd", {"crowd"}},
        };
        for (const auto& m : models)
        {
            const std::string model = m.m_Model;
            const std::string out = "common/assets/objects/" + model + "/";
            const JxScene::SScene scene = ClubScene("packages/scenes/objects/" + model + ".xml");
            m_World.m_Root.Write(out + model + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + model + ".geo", JxScene::WriteGeo(scene));
            for (const char* animation : m.m_Animations)
            {
                // The source files carry the model's name in front and the written ones do not:
                // for obj_vip_room and open, anims/obj_vip_room_open.xml becomes
                // obj_vip_room/anims/open.ani.
                const JxScene::SScene bank =
                    ClubScene("packages/scenes/objects/anims/" + model + "_" + animation + ".xml");
                m_World.m_Root.Write(out + "anims/" + animation + ".ani", JxScene::WriteAni(bank));
            }
            // Only models with animations have their description read, so adding a first animation
            // to an entry above also requires its XML under packages/data.
            if (!m.m_Animations.empty())
            {
                m_World.WriteCompiled(out + model + ".xmc",
                                      test_objects::ReadRunFile(std::string(JX_DATA_DIR) +
                                                                "/packages/data/common/assets/objects/" + model + "/" +
                                                                model + ".xml"));
            }
        }
    }

    // The rock corner's scenes as the packages' build writes them: a scene
    // with an actor as .kwo and .geo (and .ani when it animates), the others
    // as .ani only; the guitarist's animation description compiled.
    void WriteClubRockModels()
    {
        // Walks the folder tree and not a fixed table, so a scene added there is written without a
        // change here. The output keeps the tree's layout below common/assets.
        const std::filesystem::path root = std::filesystem::path(JX_DATA_DIR) / "packages/scenes/club_rock";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        {
            // Skips directories too, which the recursive iterator also returns, as long as their
            // names do not end in .xml.
            if (entry.path().extension() != ".xml")
                continue;
            // generic_string gives forward slashes on every platform, matching the asset paths
            // used elsewhere; a/b.xml stays a/b.xml on Windows as well.
            std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
            // Cuts the four characters of ".xml", which the extension check above has made sure
            // are there, so the size cannot wrap below zero.
            rel.resize(rel.size() - 4);
            const std::string text = test_objects::ReadRunFile(entry.path().string());
            JxScene::SScene scene;
            std::string error;
            ASSERT_TRUE(JxScene::ParseScene(text, &scene, &error)) << rel << ": " << error;
            const std::string out = "common/assets/" + rel;
            // Looks in the raw text for the opening tag. The space at the end of the pattern keeps
            // longer tag names from matching, but it also means that an actor element has to carry
            // an attribute on the same line to be found.
            if (text.find("<actor ") != std::string::npos)
            {
                m_World.m_Root.Write(out + ".kwo", JxScene::WriteKwo(scene));
                m_World.m_Root.Write(out + ".geo", JxScene::WriteGeo(scene));
                // An actor without animation is finished after two files. An actor with animation
                // falls through and gets the .ani as a third; a scene without an actor skips this
                // test and is always written as .ani.
                if (text.find("<animation ") == std::string::npos)
                    continue;
            }
            m_World.m_Root.Write(out + ".ani", JxScene::WriteAni(scene));
        }
        // The same relative path serves for the source below packages/data and for the target in
        // the data root; only the extension changes from .xml to .xmc.
        const char* guitarist = "common/assets/rock_propulsor/guitarist";
        m_World.WriteCompiled(
            std::string(guitarist) + ".xmc",
            test_objects::ReadRunFile(std::string(JX_DATA_DIR) + "/packages/data/" + guitarist + ".xml"));
    }

    // Plays the recording to its end plus tailMs; the first frame of each
    // event, and the player's positions a frame.
    std::vector<test_objects::SRunFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs,
                                              std::vector<SClubRunEvent>& events)
    {
        // JX_CLUB_RUN_DUMP=<ms>: the player every ms (100 when empty).
        const char* dumpEvery = std::getenv("JX_CLUB_RUN_DUMP");
        // With the variable unset the value is 0. Set to 250 it gives 250; empty, not a number,
        // zero or negative gives 100, because atoi returns 0 for text it cannot read.
        const u32 dumpMs = dumpEvery == nullptr ? 0 : (std::atoi(dumpEvery) > 0 ? u32(std::atoi(dumpEvery)) : 100);
        // Handles CONFIRM here and hands every other event to the shared helper. The lambda refers
        // to this fixture and is used only while PlayRun is running.
        auto apply = [this](const test_objects::SInputEvent& e)
        {
            // The action is translated to a pad button through the input manager, so the recording
            // does not depend on the button layout. A value above 0 holds the button down until a
            // later CONFIRM event with 0 lets it go.
            if (e.m_What == "CONFIRM")
                m_Devices->m_Pad.m_Held[m_Input->GetPadButton(CLUB_RUN_CONFIRM)] = e.m_Value > 0.0f;
            else
                test_objects::ApplyRunInput(e, *m_Devices, *m_Input);
        };
        // Uses PlayRun with its own input function, after parsing the recording, so that CONFIRM
        // can be handled on the way.
        return test_objects::PlayRun(level, test_objects::ParseRecording(recording), tailMs, CLUB_RUN_FRAME_MS,
                                     *m_Input, apply, events, dumpMs);
    }

    // Declared before the models and the input manager, so it is destroyed after both.
    CLevelWorld m_World{{{'C', {"demo_end", "demo_club"}}}};
    test_objects::CRunScene m_Models{{false, false}};
    // Borrowed pointer, filled in by the constructor and not deleted here.
    test_objects::CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

// One long replay crosses the whole level. Its checks come in three layers: the beat on which each
// change first showed, the player's state and position at chosen times, and the state the objects
// are left in at the end.
TEST_F(ClubRun, CourseThroughTheClubObjects)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    // The run depends on the player's physics: without a main body the positions and contacts
    // checked below would mean nothing, so the test stops here.
    ASSERT_NE(player->GetPhysic()->GetMainBody(), nullptr);
    // A beat of 500 ms is 50 frames. The recording's times and the beats expected below only fit
    // each other at this tempo.
    ASSERT_FLOAT_EQ(level.GetClock().GetBeatPeriodMs(), 500.0f);
    game::CAssetDiscoGirl* girls[3] = {test_objects::FindRunAsset<game::CAssetDiscoGirl>(level, "3:1"),
                                       test_objects::FindRunAsset<game::CAssetDiscoGirl>(level, "4:1"),
                                       test_objects::FindRunAsset<game::CAssetDiscoGirl>(level, "5:1")};
    auto* bailer = test_objects::FindRunAsset<game::CAssetLvl32Bailer>(level, "6:1");
    game::CAssetVipRoomBase* rooms[3] = {test_objects::FindRunAsset<game::CAssetVipRoomBase>(level, "7:1"),
                                         test_objects::FindRunAsset<game::CAssetVipRoomBase>(level, "8:1"),
                                         test_objects::FindRunAsset<game::CAssetVipRoomBase>(level, "9:1")};
    auto* groundA = test_objects::FindRunAsset<game::CAssetInteractiveGround>(level, "13:1");
    auto* groundB = test_objects::FindRunAsset<game::CAssetInteractiveGround>(level, "14:1");
    auto* background = test_objects::FindRunAsset<game::CAssetInteractiveBackground>(level, "17:1");
    auto* crowd = test_objects::FindRunAsset<game::CAssetCrowd>(level, "18:1");
    auto* miniGame = test_objects::FindRunAsset<game::CAssetGreenScreenMiniGame>(level, "20:1");
    // The casts give the braced list one element type, which the range-for needs to deduce it.
    // ASSERT ends the test on a missing object, before the event conditions dereference it.
    for (game::CAsset* asset : {static_cast<game::CAsset*>(girls[0]), static_cast<game::CAsset*>(girls[1]),
                                static_cast<game::CAsset*>(girls[2]), static_cast<game::CAsset*>(bailer),
                                static_cast<game::CAsset*>(rooms[0]), static_cast<game::CAsset*>(rooms[1]),
                                static_cast<game::CAsset*>(rooms[2]), static_cast<game::CAsset*>(groundA),
                                static_cast<game::CAsset*>(groundB), static_cast<game::CAsset*>(background),
                                static_cast<game::CAsset*>(crowd), static_cast<game::CAsset*>(miniGame)})
    {
        ASSERT_NE(asset, nullptr);
    }
    // The figures by group (1-2, 3-6, 7-14), as their gatekeeper counts them.
    game::CAssetStepSequencer* figures[14] = {};
    // The ids count from 1 and the array from 0: figures[0] is 50:1 and figures[13] is 50:14.
    for (u32 i = 0; i < 14; ++i)
    {
        // Kept in a named string so that the pointer from c_str stays valid for the lookup and the
        // id can be shown on a failure.
        const std::string id = "50:" + std::to_string(i + 1);
        figures[i] = test_objects::FindRunAsset<game::CAssetStepSequencer>(level, id.c_str());
        ASSERT_NE(figures[i], nullptr) << id;
    }
    // Takes the figures' own numbers, counted from 1 with both ends included: groupOn(3, 6) reads
    // figures[2] to figures[5] and is true as soon as one of them is on.
    auto groupOn = [&figures](u32 first, u32 last)
    {
        for (u32 i = first; i <= last; ++i)
            if (figures[i - 1]->m_On)
                return true;
        return false;
    };
    auto* gate = test_objects::FindRunAsset<game::CAssetBailerStepSequencer>(level, "50:15");
    auto* snake = test_objects::FindRunAsset<game::CAssetSnakeSystem>(level, "50:16");
    // Three different classes held through their common base, which has the activity and burst
    // count the events read. The index is one less than the number of rockers.
    game::CRockerOneshotCommon* oneShots[3] = {
        test_objects::FindRunAsset<game::CAssetRockerOneshot>(level, "50:22"),
        test_objects::FindRunAsset<game::CAssetTwoRockersOneshot>(level, "50:24"),
        test_objects::FindRunAsset<game::CAssetThreeRockersOneshot>(level, "50:26")};
    auto* guitarist = test_objects::FindRunAsset<game::CAssetRockPropulsorGuitarist>(level, "50:27");
    for (game::CAsset* asset : {static_cast<game::CAsset*>(gate), static_cast<game::CAsset*>(snake),
                                static_cast<game::CAsset*>(oneShots[0]), static_cast<game::CAsset*>(oneShots[1]),
                                static_cast<game::CAsset*>(oneShots[2]), static_cast<game::CAsset*>(guitarist)})
    {
        ASSERT_NE(asset, nullptr);
    }
    // Lives outside the list of events because its condition stores its result here between
    // frames.
    bool blockedWhileCheering = false;
    // Each condition is polled during the replay and only its first hit counts, so a state that
    // ends again, such as a lit ground or an open room, is still caught. The conditions only read
    // the objects, apart from the one that sets blockedWhileCheering.
    std::vector<SClubRunEvent> events = {
        {"girl 1", [&] { return girls[0]->GetState() != game::CAssetDiscoGirl::eWaiting; }},
        {"girl 2", [&] { return girls[1]->GetState() != game::CAssetDiscoGirl::eWaiting; }},
        {"girl 3", [&] { return girls[2]->GetState() != game::CAssetDiscoGirl::eWaiting; }},
        {"girls blocked the player",
         [&]
         {
             // All three girls are looked at on each check, since any of them may be the one
             // holding the player.
             for (game::CAssetDiscoGirl* girl : girls)
             {
                 // From the pulse until she arrives (her cheer may end on the
                 // frame it starts, with models whose animations are short).
                 const bool won = girl->GetState() == game::CAssetDiscoGirl::eCheering ||
                                  girl->GetState() == game::CAssetDiscoGirl::eWalking;
                 // Once set, the flag stays set. The girl's state and the blocked input have to
                 // meet in the same check, so input blocked for another reason while no girl is
                 // cheering or walking does not count.
                 blockedWhileCheering = blockedWhileCheering || (won && player->m_InputBlocked);
             }
             return blockedWhileCheering;
         }},
        {"bailer ready", [&] { return bailer->IsReady(); }},
        {"bailer opened", [&] { return bailer->IsOpened(); }},
        {"room 1 open", [&] { return rooms[0]->IsOpen(); }},
        {"room 3 open", [&] { return rooms[2]->IsOpen(); }},
        {"ground A lit", [&] { return groundA->IsLit(); }},
        {"ground B lit", [&] { return groundB->IsLit(); }},
        {"crowd ride", [&] { return crowd->IsPlayerInside(); }},
        {"mini game waiting", [&] { return miniGame->GetState() == 1; }},
        {"mini game playing", [&] { return miniGame->GetState() == 3; }},
        {"mini game results", [&] { return miniGame->GetState() == 4; }},
        {"mini game left", [&] { return miniGame->GetState() == 5; }},
        {"a figure of group 1 on", [&] { return groupOn(1, 2); }},
        {"a figure of group 2 on", [&] { return groupOn(3, 6); }},
        {"a figure of group 3 on", [&] { return groupOn(7, 14); }},
        {"gate open", [&] { return gate->m_Open; }},
        {"snake running", [&] { return snake->GetSnakeCount() > 0; }},
        {"one rocker triggered", [&] { return oneShots[0]->IsActive(); }},
        {"one rocker burst", [&] { return oneShots[0]->m_Bursts > 0; }},
        {"two rockers triggered", [&] { return oneShots[1]->IsActive(); }},
        {"three rockers triggered", [&] { return oneShots[2]->IsActive(); }},
        {"three rockers burst", [&] { return oneShots[2]->m_Bursts == 3; }},
        {"guitarist stunned", [&] { return guitarist->IsStunned(); }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/c1_course.rec");
    ASSERT_FALSE(recording.empty());
    // The tail of 200 ms adds 20 frames after the recording. The level has to be still loaded
    // then, because the final checks read its objects.
    const std::vector<test_objects::SRunFrame> frames = Play(level, recording, 200, events);
    ASSERT_FALSE(level.IsUnloaded());
    ASSERT_FALSE(frames.empty());

    // Each change on the beat the recording aims at (the beat counter of the
    // frame it showed on: a pulse pressed just before beat n counts n - 1;
    // the bailer's music transition restarts the counter).
    test_objects::ExpectRunBeats(events, {
                                             {"girl 1", 3},
                                             {"girl 2", 5},
                                             {"girl 3", 7},
                                             {"girls blocked the player", 3},
                                             {"bailer ready", 8},
                                             {"bailer opened", 12},
                                             {"room 1 open", 17},
                                             {"room 3 open", 0},
                                             {"ground A lit", 1},
                                             {"ground B lit", 3},
                                             {"crowd ride", 9},
                                             {"mini game waiting", 25},
                                             {"mini game playing", 0},
                                             {"mini game results", 60},
                                             {"mini game left", 66},
                                             {"a figure of group 1 on", 79},
                                             {"a figure of group 2 on", 80},
                                             {"a figure of group 3 on", 81},
                                             {"gate open", 81},
                                             {"snake running", 88},
                                             {"one rocker triggered", 114},
                                             {"one rocker burst", 115},
                                             {"two rockers triggered", 121},
                                             {"three rockers triggered", 128},
                                             {"three rockers burst", 131},
                                             {"guitarist stunned", 160},
                                             {"exit", 169},
                                         });

    // The player at given moments: state, x and z (within AT units).
    constexpr f32 AT = 0.3f;
    // Fixed points along the course that show where a changed run first goes astray: the beats
    // above may still be met while the player has drifted. Times are in ms from the start of the
    // run.
    const struct
    {
        u32 m_Ms;
        game::PlayerState m_State;
        f32 m_X, m_Z;
        // Used only as the trace text of a failure.
        const char* m_What;
    } samples[] = {
        {6600, game::PlayerState::Idle, 75.23f, -1.575f, "let in by the bailer, held by its cut-scene"},
        {12400, game::PlayerState::Jump, 141.42f, 4.41f, "jumping onto the first ground"},
        {14000, game::PlayerState::Run, 158.98f, -0.565f, "on the second ground"},
        {17000, game::PlayerState::Fall, 195.1f, 0.3f, "thrown over the crowd"},
        {40000, game::PlayerState::Idle, 328.56f, -1.571f, "waiting on the stage while the game plays"},
        {72000, game::PlayerState::Run, 455.89f, -1.571f, "past the gate, beside the snake's track"},
        {75900, game::PlayerState::Jump, 502.3f, 4.385f, "over the first looping rocker"},
        {107600, game::PlayerState::Dash, 878.585f, 4.484f, "dashed into the guitarist's glasses"},
        {108400, game::PlayerState::Run, 878.585f, 0.925f, "on the guitarist's stage, held by its body"},
        {112000, game::PlayerState::Run, 917.87f, -1.575f, "at the exit past the rock corner"},
    };
    for (const auto& sample : samples)
    {
        // Adds the description to each failure inside this pass of the loop, so the two
        // coordinates need no message of their own.
        SCOPED_TRACE(sample.m_What);
        // Finds the record by time and frame length; 6600 ms at 10 ms a frame is 660 frames into
        // the run.
        const test_objects::SRunFrame& frame = test_objects::RunFrameAt(frames, sample.m_Ms, CLUB_RUN_FRAME_MS);
        EXPECT_EQ(sample.m_State, frame.m_State);
        // The tolerance is 0.3, so for the first sample an x from 74.93 to 75.53 passes. The state
        // is compared exactly.
        EXPECT_NEAR(sample.m_X, frame.m_X, AT);
        EXPECT_NEAR(sample.m_Z, frame.m_Z, AT);
    }

    // As the run left them: the girls gone, the way open, the last room
    // open and the others closed, both grounds off, nobody in the crowd.
    for (game::CAssetDiscoGirl* girl : girls)
        EXPECT_EQ(game::CAssetDiscoGirl::eLeaving, girl->GetState());
    // All three girls have to have reached the bailer; the disabled physics below is what leaves
    // the way open.
    EXPECT_EQ(3u, bailer->GetGirlCount());
    EXPECT_FALSE(bailer->GetPhysic()->IsEnabled());
    // Room 1 was seen open on beat 17, so finding it closed here shows that it shut again. Room 2
    // has no event of its own and is covered only by these checks and the visited flags.
    EXPECT_FALSE(rooms[0]->IsOpen());
    EXPECT_FALSE(rooms[1]->IsOpen());
    EXPECT_TRUE(rooms[2]->IsOpen());
    for (game::CAssetVipRoomBase* room : rooms)
        EXPECT_TRUE(room->IsVisited());
    EXPECT_FALSE(groundA->IsLit());
    EXPECT_FALSE(groundB->IsLit());
    // The player must hold no pointer to a ground after leaving the second one.
    EXPECT_EQ(nullptr, player->m_InteractiveGround);
    EXPECT_EQ(2u, background->GetPicture()) << "the second ground chose the picture last";
    EXPECT_FALSE(crowd->IsPlayerInside());
    // The game was played through its two passes, left, and switched off
    // past the stage, which gave the player its actions back.
    EXPECT_FALSE(miniGame->IsActive());
    // The states are plain numbers here, the same as in the events: 1 waiting, 3 playing, 4
    // results and 5 left.
    EXPECT_EQ(5, miniGame->GetState());
    EXPECT_EQ(2u, miniGame->GetPassCount());
    // Compared with the full mask, so a single action still withheld after the mini game fails the
    // check.
    EXPECT_EQ(game::ActionMask::ALL, player->m_ActionMask);
    // The rock corner: the gate open and the snake running, the one-shot
    // rockers burst figure by figure, the guitarist stunned once; no death
    // on the way.
    EXPECT_TRUE(gate->m_Open);
    EXPECT_TRUE(snake->IsActive());
    EXPECT_EQ(1u, oneShots[0]->m_Bursts);
    // The burst count equals the number of figures in each object: one, two and three. The two
    // rockers' bursts are checked only here, as their event covers the trigger alone.
    EXPECT_EQ(2u, oneShots[1]->m_Bursts);
    EXPECT_EQ(3u, oneShots[2]->m_Bursts);
    EXPECT_TRUE(guitarist->IsStunned());
    // Goes through every recorded frame, because a death followed by a return to the start would
    // not show in the final state. It stops at the first dead frame and prints its time.
    for (const test_objects::SRunFrame& frame : frames)
        ASSERT_NE(game::PlayerState::Dead, frame.m_State) << frame.m_Ms;
    EXPECT_TRUE(level.IsExitActive());
}

// The second run: as the first up to the rock corner's open gate, then the
// player stops on the snake's track; the head that comes along kills it.
TEST_F(ClubRun, SecondRunDiesOnTheSnakesHead)
{
    // The level is local to the test and so is destroyed before the fixture releases the models.
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    // The event conditions keep using this pointer up to the last frame, past the death.
    auto* player = game::AsPlayer(level.GetPlayer());
    auto* gate = test_objects::FindRunAsset<game::CAssetBailerStepSequencer>(level, "50:15");
    auto* snake = test_objects::FindRunAsset<game::CAssetSnakeSystem>(level, "50:16");
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(snake, nullptr);
    // The first two conditions are the same as in the full course, which lets their beats, 81 and
    // 88, be compared between the two runs.
    std::vector<SClubRunEvent> events = {
        {"gate open", [&] { return gate->m_Open; }},
        {"snake running", [&] { return snake->GetSnakeCount() > 0; }},
        {"player dead", [&] { return player->GetState() == game::PlayerState::Dead; }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/c1_snake_death.rec");
    ASSERT_FALSE(recording.empty());
    // No tail: the replay ends with the recording, so the recording itself has to run on long
    // enough after the death for the player to be back at the start.
    const std::vector<test_objects::SRunFrame> frames = Play(level, recording, 0, events);
    ASSERT_FALSE(frames.empty());
    // The third number is the time in ms, which is finer than the beat. It puts the snake's start
    // and the death on the same frame, 71520 ms, where beat 88 alone would allow any of about 50
    // frames.
    test_objects::ExpectRunBeats(events, {
                                             {"gate open", 81, 68500},
                                             {"snake running", 88, 71520},
                                             {"player dead", 88, 71520},
                                         });
    // Standing at the track's start when the first snake came out of it;
    // then back at the level's start.
    const test_objects::SRunFrame& before = test_objects::RunFrameAt(frames, 71510, CLUB_RUN_FRAME_MS);
    // Idle one frame before the death shows that the player was standing still and did not run
    // into the head.
    EXPECT_EQ(game::PlayerState::Idle, before.m_State);
    EXPECT_NEAR(440.385f, before.m_X, 0.3f);
    // The player was near x 440 when it died, so a last position near 0 shows that it was moved
    // back and not just left lying on the track.
    EXPECT_NEAR(0.0f, frames.back().m_X, 0.3f);
}
} // namespace
