// Scripted runs through the electro demo level A1, headless: its lists
// compiled from the game's data texts, the objects' descriptions, an input
// recording replayed over scripted pads at fixed 16 ms frames. One runs
// right through the spiders and the hazards, the other left through the
// pulse objects.
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/electro/game_elevator.h"
#include "jx_objects/electro/game_lvl12_props.h"
#include "jx_objects/electro/game_lvl13_props.h"
#include "jx_objects/electro/game_metronome.h"
#include "jx_objects/electro/game_music_box.h"
#include "jx_objects/electro/game_rtc_end.h"
#include "jx_objects/electro/game_spider_objects.h"
#include "jx_objects/electro/game_spider_web.h"
#include "jx_objects/electro/game_stem_box.h"
#include "jx_objects/remaining/game_fx_activable.h"
#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/remaining/game_remaining_triggers.h"

#include "jx_player/actions/game_player_actions.h"

#include "jx_player/movement/game_player_movement.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/rtc/game_rtc_player.h"
#include "jx_assets/rtc/game_rtc_sequence.h"

#include "jx_core/names/jx_crc32.h"

#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/registry/script_classes.h"

#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"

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
using test_objects::CRunInput;
using test_objects::SInputEvent;
using test_objects::SRunEvent;
using test_objects::SRunFrame;

// Three chained fixtures replay input recordings through one compiled level and check what its
// objects did, and when. Each constructor adds its own descriptions, scripts or models to the test
// world before the test body enters the level, since the level is built from what is there by
// then. Play then advances input and level frame by frame while a list of named conditions watches
// the objects. The conditions' beats are compared with a table first, and the state left at the
// end is checked after that. The counter source and the player's action host are set through
// global setters, so the destructors put them back to null.
constexpr u32 ELECTRO_FRAME_MS = 16;

// The counter the objects draw from (spider speeds, hunter waits), fixed so
// that the run plays the same every time.
u64 ElectroRunCounter()
{
    // One value for every call, so the draws do not depend on when or how often an object asks.
    // The expected beats and positions below rest on it: another value changes the spiders' speeds
    // and the hunters' waits, and the recordings would then have to be aimed again.
    return 0x0001000200030004ull;
}

// Base fixture: the world on disk, the scripted controls and the fixed counter. The levels are
// locals of the test bodies, so they are gone before any of the fixture destructors undo the
// hooks.
class ElectroRun : public ::testing::Test
{
protected:
    // The steps build on each other: classes linked, level files written, level selected, and only
    // then the controls started on that world. Entering the level is left to the test body, so
    // that derived fixtures can still add files and descriptions.
    ElectroRun()
    {
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'A', "demo_electro", JX_ELECTRO_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "spider_objects.xml", "hazard_objects.xml"});
        // The second argument counts from 0 in the list given to m_World: 0 is "demo_beat", 1 is
        // "demo_electro". Reordering that list would select the wrong level here.
        m_World.Select('A', 1);
        m_Input = test_objects::StartRunControls(m_World, ELECTRO_FRAME_MS, m_Devices);
        game::SetPlayerCounterSource(&ElectroRunCounter);
    }
    // Runs before the members are destroyed, so the world is still alive when its frame source is
    // taken away. The counter source is process-wide, and left set it would give the fixed value
    // to tests that run later.
    ~ElectroRun() override
    {
        m_World.m_Services.m_FrameSource = nullptr;
        game::SetPlayerCounterSource(nullptr);
    }

    // Needs the input manager and the devices the constructor started, as both are dereferenced.
    // The conditions are passed by reference because the caller hands the same list to
    // ExpectRunBeats after the run.
    std::vector<SRunFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs,
                                std::vector<SRunEvent>& events)
    {
        return test_objects::PlayRunRecording(level, recording, tailMs, ELECTRO_FRAME_MS, *m_Input, *m_Devices, events,
                                              "JX_ELECTRO_RUN_DUMP", 16 * 16);
    }

    // Declared first and so destroyed last: the input manager, which was started on this world,
    // goes before it.
    CLevelWorld m_World{{{'A', {"demo_beat", "demo_electro"}}}};
    // Set by StartRunControls and never deleted here. It is null until the constructor reaches
    // that call.
    CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

TEST_F(ElectroRun, ThroughTheSpidersTheCameraTheHuntersAndTheHazards)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    // The pool is full once the level is entered, before any frame has run.
    ASSERT_EQ(level.GetSpiderElectricPool().GetCount(), game::CLevel::kSpiderPoolCount);
    // Two managers of the same class are watched under different ids: "10:10" for the first room
    // and "10:11" for the corridor. Their live spider counts are separate, so each has its own
    // condition below.
    auto* manager = test_objects::FindRunAsset<game::CAssetSpidersManager>(level, "10:10");
    auto* camera = test_objects::FindRunAsset<game::CAssetSpiderCamera>(level, "50:1");
    auto* hunter = test_objects::FindRunAsset<game::CAssetSpiderHunter>(level, "30:1");
    auto* nested = test_objects::FindRunAsset<game::CAssetSpiderHunter>(level, "31:1");
    auto* nest = test_objects::FindRunAsset<game::CAssetSpiderHunterNest>(level, "40:1");
    auto* corridor = test_objects::FindRunAsset<game::CAssetSpidersManager>(level, "10:11");
    auto* ground = test_objects::FindRunAsset<game::CAssetFallingGround>(level, "62:1");
    auto* quake = test_objects::FindRunAsset<game::CAssetQuake>(level, "64:1");
    auto* platform = test_objects::FindRunAsset<game::CAssetBreakable>(level, "65:1");
    auto* wall = test_objects::FindRunAsset<game::CAssetBreakableWall>(level, "66:1");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(quake, nullptr);
    ASSERT_NE(platform, nullptr);
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(corridor, nullptr);
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(hunter, nullptr);
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nest, nullptr);
    // The nest already holds its hunter at the start. The release is therefore seen on the nest,
    // while the hunter's end is checked on this same object later.
    EXPECT_EQ(nest->m_Hunter, nested);
    // The quake's hand-overs of the player up to the frame before, for the
    // ride: the player carried while the quake runs.
    u32 carriesBefore = 0;
    // The order here is by object and not by time: the camera's sighting on beat 24 stands before
    // the hunter's alert on beat 13. The lambdas hold references to the locals above, so the list
    // must not outlive this body.
    std::vector<SRunEvent> events = {
        {"spiders woken", [&] { return manager->IsActive(); }},
        {"first spider", [&] { return manager->m_LiveSpiders > 0; }},
        {"first death", [&] { return player->m_FailCount > 0; }},
        {"seen by the camera", [&] { return camera->m_State == game::CAssetSpiderCamera::STATE_LOCKED; }},
        {"hunter alerted", [&] { return hunter->m_State == game::CAssetSpiderHunter::STATE_ALERTED; }},
        {"hunter stunned", [&] { return hunter->m_State == game::CAssetSpiderHunter::STATE_STUNNED; }},
        {"hunter killed", [&] { return hunter->m_State == game::CAssetSpiderHunter::STATE_DYING; }},
        {"corridor spider", [&] { return corridor->m_LiveSpiders > 0; }},
        {"nest released", [&] { return nest->m_Released; }},
        {"second death", [&] { return player->m_FailCount > 1; }},
        {"ground fallen", [&] { return ground->HasFallen(); }},
        {"quake started", [&] { return quake->m_Stage > 0; }},
        {"quake ride", [&] { return quake->m_Stage > 0 && quake->m_Carries > carriesBefore; }},
        {"platform cracked", [&] { return platform->m_HitsLeft == 1; }},
        {"platform broken", [&] { return !platform->IsIntact(); }},
        {"wall broken", [&] { return !wall->m_Intact; }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a1_spiders.rec");
    ASSERT_FALSE(recording.empty());
    // The camera's state each frame, to see the player hidden behind the
    // wall, and the quake's hand-overs of the player, to see him ridden.
    std::vector<s32> cameraStates;
    std::vector<u32> carries;
    // A condition that returns false on purpose: it never fires, so it is asked again on each
    // frame and serves as a sampler. It is added last so that "quake ride" still compares with the
    // previous frame's count before carriesBefore moves on.
    events.push_back({"sample", [&]
                      {
                          cameraStates.push_back(camera->m_State);
                          carries.push_back(quake->m_Carries);
                          carriesBefore = quake->m_Carries;
                          return false;
                      }});
    const std::vector<SRunFrame> frames = Play(level, recording, 2000, events);
    // The sampler has no beat of its own, so it leaves the list before the list is compared with
    // the table.
    events.pop_back();
    // Pins the length of the run: 45024 ms is frame 2814 of 16 ms. The later lookups by time, up
    // to 43776 ms, depend on a run at least that long, so a changed recording stops the test here.
    ASSERT_EQ(frames.back().m_Ms, 45024u);

    // Each change on the beat the recording aims at.
    test_objects::ExpectRunBeats(events, {
                                             {"spiders woken", 4},
                                             {"first spider", 4},
                                             {"first death", 4},
                                             {"seen by the camera", 24},
                                             {"hunter alerted", 13},
                                             {"hunter stunned", 14},
                                             {"hunter killed", 16},
                                             {"corridor spider", 24},
                                             {"nest released", 32},
                                             {"second death", 32},
                                             {"ground fallen", 67},
                                             {"quake started", 72},
                                             {"quake ride", 72},
                                             {"platform cracked", 78},
                                             {"platform broken", 80},
                                             {"wall broken", 86},
                                             {"exit", 88},
                                         });
    // Respawned at the start and running again.
    const SRunFrame& back = test_objects::RunFrameAt(frames, 3072, ELECTRO_FRAME_MS);
    // 3072 ms is frame 192. The state and an x under 1 together tell a respawned player from one
    // who is still running on from where he died.
    EXPECT_EQ(back.m_State, game::PlayerState::Run);
    EXPECT_LT(back.m_X, 1.0f);
    // Behind the wall from 8.7 s to the jump: the camera never locks on.
    const SRunFrame& hidden = test_objects::RunFrameAt(frames, 9728, ELECTRO_FRAME_MS);
    EXPECT_NEAR(hidden.m_X, 65.585f, 0.05f);
    // Guards the indexing in the loop below. The last time visited is 10992 ms, which is entry
    // 687, and 11000 / 16 also gives 687 in whole numbers, so the size must be at least 688.
    ASSERT_GT(cameraStates.size(), 11000u / ELECTRO_FRAME_MS);
    // 8704 is 544 * 16, so the loop walks whole frames from entry 544 on. The bounds matter,
    // because the camera does lock on at another time in this run.
    for (u32 ms = 8704; ms < 11000; ms += ELECTRO_FRAME_MS)
    {
        ASSERT_NE(cameraStates[ms / ELECTRO_FRAME_MS], game::CAssetSpiderCamera::STATE_LOCKED) << ms;
    }
    EXPECT_EQ(hunter->m_State, game::CAssetSpiderHunter::STATE_DYING);
    // The nest's hunter, let out onto the player, kills him and is killed
    // with him (a hunter that meets a dead player dies).
    EXPECT_EQ(nested->m_State, game::CAssetSpiderHunter::STATE_DYING);
    // Both hunters count as killed: the free one on beat 16 and the nest's one, which dies with
    // the player.
    EXPECT_EQ(level.m_Mode.m_KilledHunters, 2u);
    EXPECT_EQ(nested->m_Home.x, nest->GetWorldPosition().x) << "let out of the nest";

    // Respawned once more: the spiders' room spent, over the wall, past the
    // nest; the falling ground falls behind the player, who stops on the
    // quake's top before it starts and is carried every frame of its first
    // stage until he runs on. Its body follows its model, which the run does
    // not load: the ride holds him where he stands.
    EXPECT_EQ(player->m_FailCount, 2u) << "the third run reaches the exit";
    // Still in the first stage at the end, so all the hand-overs counted below belong to that one
    // stage.
    EXPECT_EQ(quake->m_Stage, 1u);
    // Compares each frame with its predecessor, from entry 2250 against 2249 up to 2312 against
    // 2311. The count must rise strictly, so a single frame without a hand-over fails and names
    // its time.
    for (u32 ms = 36000; ms < 37000; ms += ELECTRO_FRAME_MS)
    {
        const size_t at = ms / ELECTRO_FRAME_MS;
        ASSERT_GT(carries[at], carries[at - 1]) << ms;
    }
    // 38000 / 16 is entry 2375. If the count there equals the last one, no hand-over took place in
    // the remaining seven seconds.
    EXPECT_EQ(carries[38000 / ELECTRO_FRAME_MS], carries.back()) << "not carried once off the top";

    // The tolerance is wide enough for small shifts in the movement but far below the steps
    // between the samples. The fall through the platform, for instance, goes from z 0.915 to
    // -7.075 at the same x, a drop of 7.99.
    constexpr f32 AT = 0.3f;
    const struct
    {
        u32 m_Ms;
        game::PlayerState m_State;
        f32 m_X, m_Z;
        const char* m_What;
    } samples[] = {
        {35072, game::PlayerState::Idle, 211.37f, 0.935f, "stopped on the quake's top"},
        {36608, game::PlayerState::Idle, 211.37f, 0.935f, "riding the running quake"},
        {39168, game::PlayerState::Idle, 226.57f, 0.915f, "back on the cracked platform"},
        {40192, game::PlayerState::Idle, 226.57f, -7.075f, "through the broken platform onto the lower floor"},
        {43008, game::PlayerState::Dash, 236.74f, -7.075f, "dashing at the wall on beat 86"},
        {43776, game::PlayerState::Run, 246.35f, -7.075f, "past the broken wall"},
    };
    // The times in the table are multiples of 16, so each names a whole frame: 35072 is frame 2192
    // and 43776 is frame 2736.
    for (const auto& sample : samples)
    {
        // Puts the row's text into a failure message, since all the rows share the same three
        // checks.
        SCOPED_TRACE(sample.m_What);
        const SRunFrame& frame = test_objects::RunFrameAt(frames, sample.m_Ms, ELECTRO_FRAME_MS);
        EXPECT_EQ(sample.m_State, frame.m_State);
        EXPECT_NEAR(sample.m_X, frame.m_X, AT);
        EXPECT_NEAR(sample.m_Z, frame.m_Z, AT);
    }
}

// The sounds the objects play through the player's host, by code; the rest
// is the default host's.
class CElectroRunHost : public game::IPlayerActionHost
{
public:
    // Notes the code first and then lets the default host answer, so the objects get the same
    // return value they would have had without the recording.
    u32 PlaySound(u32 code, f32 volume) override
    {
        m_Played.push_back(game::FourCCToString(code));
        return game::IPlayerActionHost::PlaySound(code, volume);
    }
    // Answered from this run's own unlocks, so an object that asks before it unlocks sees the
    // result of its earlier call, and nothing is unlocked when a test begins.
    bool IsAchievementUnlocked(s32 number) override
    {
        return std::count(m_Unlocks.begin(), m_Unlocks.end(), number) > 0;
    }
    // Keeps duplicates. A second unlock of the same number would show as a count of 2 in the
    // checks.
    void UnlockAchievement(s32 number) override { m_Unlocks.push_back(number); }
    // rfind with position 0 can match only at the very start, so this is a prefix test. "WR"
    // counts all codes that begin with those letters, while a full code such as "FX06" counts just
    // that sound. The list is never cleared, so the counts cover the whole run.
    size_t CountPlayed(const char* prefix) const
    {
        return size_t(std::count_if(m_Played.begin(), m_Played.end(),
                                    [prefix](const std::string& code) { return code.rfind(prefix, 0) == 0; }));
    }

    std::vector<std::string> m_Played;
    std::vector<s32> m_Unlocks;
};

// The pulse objects' run also loads their descriptions and the level's
// script, which reaches the elevator through the game's classes.
class ElectroPulseRun : public ElectroRun
{
protected:
    // The base constructor has already written and selected the level, and this one adds to the
    // same world. The script's classes are installed before they are sorted, and the host is set
    // last, when everything it may serve is in place.
    ElectroPulseRun()
    {
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        for (const char* file : {"objects.xml", "stem_box_objects.xml", "music_box_objects.xml", "level_props.xml"})
        {
            const std::string text = test_objects::ReadRunFile(std::string(JX_DESCRIPTIONS_DIR) + "/" + file);
            // An EXPECT does not stop the constructor, so with a missing file the run still goes
            // on, and this message is the first hint of why later lookups fail.
            EXPECT_FALSE(text.empty()) << file;
            m_World.m_Data.AddDescriptions(text);
        }
        m_World.WriteText(CLevelWorld::MapFile('A', "demo_electro", "script.lua"),
                          test_objects::ReadRunFile(std::string(JX_ELECTRO_LEVEL_DIR) + "/script.lua"));
        game::SetPlayerActionHost(&m_Host);
    }
    // The host is a member of this fixture, so the global pointer to it is cleared here, before
    // the member is destroyed. The class registrars installed by the constructor are released to
    // leave the next test a clean start.
    ~ElectroPulseRun() override
    {
        game::SetPlayerActionHost(nullptr);
        KScript::ReleaseClassRegistrars();
    }

    // Lives exactly as long as the fixture, which covers the level inside the test body.
    CElectroRunHost m_Host;
};

TEST_F(ElectroPulseRun, MetronomesStemBoxesMusicBoxWebAndTheElevatorSentBackByTheScript)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    auto* metronome = test_objects::FindRunAsset<game::CAssetMetronome>(level, "70:1");
    auto* drained = test_objects::FindRunAsset<game::CAssetMetronome>(level, "70:2");
    auto* ground = test_objects::FindRunAsset<game::CAssetFallingGround>(level, "62:1");
    game::CAssetStemBox* boxes[6] = {};
    // Position i holds the box with id "80:" followed by i + 1, so boxes[2] is box 3. The notes
    // below follow the same pattern.
    for (u32 i = 0; i < 6; ++i)
    {
        boxes[i] = test_objects::FindRunAsset<game::CAssetStemBox>(level, ("80:" + std::to_string(i + 1)).c_str());
        ASSERT_NE(boxes[i], nullptr) << i;
    }
    auto* display = test_objects::FindRunAsset<game::CAssetStemBoxDisplay>(level, "81:1");
    auto* fxA = test_objects::FindRunAsset<game::CAssetFxActivable>(level, "82:1");
    auto* fxB = test_objects::FindRunAsset<game::CAssetFxActivable>(level, "82:2");
    auto* musicBox = test_objects::FindRunAsset<game::CAssetMusicBoxNote>(level, "84:1");
    auto* wave = test_objects::FindRunAsset<game::CAssetFxActivable>(level, "82:3");
    auto* web = test_objects::FindRunAsset<game::CAssetSpiderWeb>(level, "85:1");
    auto* elevator = test_objects::FindRunAsset<game::CAssetElevator>(level, "87:1");
    auto* ledge = test_objects::FindRunAsset<game::CAssetGenericTrigger>(level, "88:1");
    auto* script = test_objects::FindRunAsset<game::CAssetLuaScript>(level, "89:1");
    ASSERT_NE(metronome, nullptr);
    ASSERT_NE(drained, nullptr);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(fxA, nullptr);
    ASSERT_NE(fxB, nullptr);
    ASSERT_NE(musicBox, nullptr);
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(web, nullptr);
    ASSERT_NE(elevator, nullptr);
    ASSERT_NE(ledge, nullptr);
    ASSERT_NE(script, nullptr);
    game::CAssetMusicNote* notes[4] = {};
    for (u32 i = 0; i < 4; ++i)
    {
        notes[i] = test_objects::FindRunAsset<game::CAssetMusicNote>(level, ("83:" + std::to_string(i + 1)).c_str());
        ASSERT_NE(notes[i], nullptr) << i;
    }
    EXPECT_EQ(metronome->m_ToActivate.GetCount(), 1u);
    EXPECT_EQ(metronome->m_ToActivate[0], ground);
    EXPECT_FLOAT_EQ(elevator->m_Top.z - elevator->m_Start.z, 6.0f);
    // The combinations are static and so shared by all the boxes. They must be empty at the start
    // for the count at the end to belong to this run alone.
    EXPECT_EQ(game::CAssetStemBox::CountCombinations(), 0u);

    // The stems the level plays, by the boxes' order.
    game::CLevelAmbientSounds& ambient = level.GetRuntime()->GetAmbient();
    // Reads what the level really plays and not what the boxes say about themselves. One digit
    // stands for each stem in order: "001100" means that stems 3 and 4 play. The two can differ,
    // since the music box stops the loops while the boxes stay on.
    const auto playingStems = [&]
    {
        std::string playing;
        for (const char* code : {"STM1", "STM2", "STM3", "STM4", "STM5", "STM6"})
        {
            playing += ambient.FindAmbient(game::StringToFourCC(code)) != 0 ? '1' : '0';
        }
        return playing;
    };
    std::vector<std::string> stemsByBox;
    // The second metronome passes 25 on its way up to 50 as well as on its way down. The flag
    // remembers that 50 was reached, so that only the falling charge satisfies the two drained
    // conditions.
    bool drainedFull = false;
    // Before the ride the elevator also stands at its start and can be pulsed. Without this flag
    // "elevator back" would hold from the first frame on.
    bool snippetRun = false;
    // Starts well below the heights of this run so that the first sampled z replaces it.
    f32 highest = -100.0f;
    // "stems stopped" asks for four recorded stem states first, because the level is just as
    // silent before any box is on. The elevator's heights are compared with a margin of 1e-4 to
    // allow for rounding in the movement.
    std::vector<test_objects::SRunEvent> events = {
        {"metronome charged", [&] { return metronome->m_Charge == 25; }},
        {"metronome full", [&] { return metronome->IsActivated(); }},
        {"ground fallen", [&] { return ground->HasFallen(); }},
        {"second charged", [&] { return drained->m_Charge == 50; }},
        {"second drained once", [&] { return drainedFull && drained->m_Charge == 25; }},
        {"second drained", [&] { return drainedFull && drained->m_Charge == 0; }},
        {"stem 1 on", [&] { return boxes[0]->IsOn(); }},
        {"stem 3 on", [&] { return boxes[2]->IsOn(); }},
        {"stem 4 on, display open", [&] { return boxes[3]->IsOn() && display->IsOpened(); }},
        {"stem 6 on", [&] { return boxes[5]->IsOn(); }},
        {"stems stopped", [&] { return stemsByBox.size() == 4 && playingStems() == "000000"; }},
        {"four notes", [&] { return musicBox->m_NotesCollected == 4; }},
        {"music box done", [&] { return musicBox->IsDone(); }},
        {"box's list switched", [&] { return wave->IsActive(); }},
        {"red note", [&] { return m_Host.CountPlayed("WR") > 0; }},
        {"green note", [&] { return m_Host.CountPlayed("WG") > 0; }},
        {"yellow note", [&] { return m_Host.CountPlayed("WY") > 0; }},
        {"elevator rising", [&] { return elevator->m_Moving; }},
        {"elevator at the top", [&] { return elevator->GetWorldPosition().z >= elevator->m_Top.z - 1e-4f; }},
        {"ledge trigger", [&] { return script->IsActive(); }},
        {"elevator back",
         [&] {
             return snippetRun && elevator->m_Pulsable && elevator->GetWorldPosition().z <= elevator->m_Start.z + 1e-4f;
         }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a1_pulse_objects.rec");
    ASSERT_FALSE(recording.empty());
    // The sampler comes last, so the flags it sets are seen by the conditions from the next frame
    // on.
    events.push_back(
        {"sample", [&]
         {
             drainedFull = drainedFull || drained->m_Charge == 50;
             const size_t on = size_t(std::count_if(std::begin(boxes), std::end(boxes),
                                                    [](const game::CAssetStemBox* b) { return b->IsOn(); }));
             // Records a stem state only when it differs from the last one, so a state held over
             // many frames gives one entry. The limit of four matters: when the music box stops
             // the loops, the boxes are still on and "000000" would otherwise follow as a fifth
             // entry.
             if (on > 0 && stemsByBox.size() < 4 && (stemsByBox.empty() || playingStems() != stemsByBox.back()))
             {
                 stemsByBox.push_back(playingStems());
             }
             highest = std::max(highest, player->GetWorldPosition().z);
             snippetRun = snippetRun || script->IsActive();
             return false;
         }});
    const std::vector<SRunFrame> frames = Play(level, recording, 2000, events);
    events.pop_back();

    // Each change on the beat the recording aims at. The box's music
    // transition counts four beats in at beat 0 and its new music, which
    // stops the level's loops and so the stems, starts the count over; so
    // does the elevator's pulse.
    test_objects::ExpectRunBeats(
        events, {
                    {"metronome charged", 2},   {"metronome full", 5},       {"ground fallen", 6},
                    {"second charged", 9},      {"second drained once", 11}, {"second drained", 12},
                    {"stem 1 on", 16},          {"stem 3 on", 19},           {"stem 4 on, display open", 21},
                    {"stem 6 on", 24},          {"stems stopped", 0},        {"four notes", 27},
                    {"music box done", 29},     {"box's list switched", 30}, {"red note", 4},
                    {"green note", 1},          {"yellow note", 3},          {"elevator rising", 0},
                    {"elevator at the top", 1}, {"ledge trigger", 3},        {"elevator back", 4},
                });

    // The full metronome switched its list once and left its loop for the
    // full one; the achievement once.
    EXPECT_EQ(metronome->m_Charge, game::CAssetMetronome::FULL);
    // A full metronome no longer takes pulses, whereas the second one, which was left to drain,
    // ends at 0 without having been activated.
    EXPECT_FALSE(metronome->m_Pulsable);
    EXPECT_EQ(std::count(m_Host.m_Unlocks.begin(), m_Host.m_Unlocks.end(), game::CAssetMetronome::ACHIEVEMENT), 1);
    EXPECT_EQ(drained->m_Charge, 0u);
    EXPECT_FALSE(drained->IsActivated());

    // The stem boxes: one on in each group, the pairs across the groups
    // recorded, the display with shape and colour, its effects retargeted.
    std::string on;
    // Here the boxes' own state is read. It still shows boxes 3 and 6 on although their stems were
    // silenced by the music box's music.
    for (const game::CAssetStemBox* box : boxes)
    {
        on += box->IsOn() ? '1' : '0';
    }
    EXPECT_EQ(on, "001001");
    EXPECT_EQ(game::CAssetStemBox::CountCombinations(), 4u);
    // Turns positions in the array into the boxes' own indices, which the combinations are stored
    // by. pair(2, 3) therefore asks about box 3 together with box 4.
    const auto pair = [&](u32 a, u32 b)
    { return game::CAssetStemBox::GetCombination(u32(boxes[a]->GetIndex()), u32(boxes[b]->GetIndex())); };
    EXPECT_EQ(pair(2, 3), 1);
    EXPECT_EQ(pair(2, 5), 1);
    EXPECT_EQ(pair(0, 2), 0) << "a pair inside a group is never recorded";
    EXPECT_EQ(pair(0, 3), 0) << "box 1 was off again before box 4 came on";
    EXPECT_EQ(display->GetShape(), 3);
    EXPECT_EQ(display->GetVariant(), 3);
    EXPECT_EQ(display->GetFlashes(), 1u) << "the door opens once";
    for (const game::CAssetFxActivable* fx : {fxA, fxB})
    {
        EXPECT_TRUE(fx->IsActive());
        EXPECT_EQ(fx->GetEffectName(), "fx_dodecahedron_particles_3");
    }
    // Box 3 stops stem 1, giving "001000"; box 4 belongs to the other group and adds its stem,
    // giving "001100"; box 6 then replaces only box 4, giving "001001".
    EXPECT_EQ(stemsByBox, (std::vector<std::string>{"100000", "001000", "001100", "001001"}))
        << "each box's stem, its group's other stems stopped";

    // The notes collected on the way, the box done and the web fed by the
    // three modifiers: one note a colour walking its threads.
    for (const game::CAssetMusicNote* note : notes)
    {
        EXPECT_TRUE(note->m_Collected);
    }
    EXPECT_FALSE(musicBox->m_Pulsable);
    // Stops the test on a wrong count, so the loop below gathers exactly three kinds.
    ASSERT_EQ(web->GetTravellerCount(), 3u);
    std::vector<u32> kinds;
    for (u32 i = 0; i < web->GetTravellerCount(); ++i)
    {
        kinds.push_back(web->GetTraveller(i).m_Kind);
    }
    // The order in which the notes were sent does not matter here, so the kinds are sorted first.
    // The expected list must then stand in ascending order of the KIND_ values.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<u32>{game::CAssetSpiderWeb::KIND_RED, game::CAssetSpiderWeb::KIND_GREEN,
                                       game::CAssetSpiderWeb::KIND_YELLOW}));

    // Ridden up to the ledge, then sent back by the script: down again and
    // pulsable, the player left on the ledge.
    EXPECT_TRUE(ledge->m_Fired);
    EXPECT_FALSE(elevator->m_Moving);
    EXPECT_TRUE(elevator->m_Pulsable);
    EXPECT_FLOAT_EQ(elevator->GetWorldPosition().z, elevator->m_Start.z);
    // The player's end position alone would not show how high he was carried, so the greatest z of
    // the whole run is checked as well.
    EXPECT_GT(highest, 6.5f) << "carried to the ledge's height";
    const SRunFrame& last = frames.back();
    EXPECT_NEAR(last.m_Z, 6.935f, 0.3f) << "on the ledge";
    EXPECT_GT(last.m_X, -102.0f);
}

// The level 1-2 shaft lies apart from the course, round the generator's
// fixed landing point: the run starts with the player set down on its
// floor, as a level starting there would. The set pieces' models are
// written as the packages' build writes them, so that their animations
// time the generator's phases; the other objects stand in empty.
class ElectroShaftRun : public ElectroPulseRun
{
protected:
    // Runs after both base constructors, so the level, the script and the host are already set up.
    // The resources are made only after both folders have been written.
    ElectroShaftRun()
    {
        for (const char* file : {"rtc_end_objects.xml", "electro_props.xml"})
        {
            const std::string text = test_objects::ReadRunFile(std::string(JX_DESCRIPTIONS_DIR) + "/" + file);
            EXPECT_FALSE(text.empty()) << file;
            m_World.m_Data.AddDescriptions(text);
        }
        for (const char* folder : {"lvl1_rtc_end", "lvl1_2_rtc_power"})
        {
            WriteModel(folder);
        }
        m_Models.MakeResources();
    }
    // Releases the models before the base destructors run and before the world they were written
    // to is destroyed.
    ~ElectroShaftRun() override { m_Models.Release(); }

    // Writes one folder's scene, its compiled table and each animation the table names. It is a
    // void method because the ASSERT macros return from the function they stand in, which a
    // constructor does not allow. A fatal failure here keeps the test body from running.
    void WriteModel(const std::string& folder)
    {
        const std::string dir = std::string(JX_PROPS_SCENES_DIR) + "/" + folder;
        const std::string out = "common/assets/" + folder + "/";
        WriteScene(test_objects::ReadObjectTestFile(dir + "/" + folder + ".xml"), out + folder);
        const std::string table =
            test_objects::ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + out + folder + ".xml");
        ASSERT_FALSE(table.empty()) << folder;
        m_World.WriteCompiled(out + folder + ".xmc", table);
        const std::string tag = "<anim name=\"";
        // Finds each animation by the exact text of the tag, so name must stay its first
        // attribute. The tag has 12 characters: in a table with <anim name="idle" at position 10,
        // the name starts at 22, the closing quote is at 26 and substr takes the 4 characters
        // between. A table without such tags writes no animations.
        for (size_t at = table.find(tag); at != std::string::npos; at = table.find(tag, at + 1))
        {
            const size_t from = at + tag.size();
            const std::string anim = table.substr(from, table.find('"', from) - from);
            WriteScene(test_objects::ReadObjectTestFile(dir + "/anims/" + anim + ".xml"), out + "anims/" + anim);
        }
    }
    // A failed ASSERT leaves only this method. WriteModel goes on with the next animation, so one
    // run reports all the scenes that could not be written.
    void WriteScene(const std::string& text, const std::string& out)
    {
        ASSERT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, text, out));
    }

    test_objects::CRunScene m_Models;

    static constexpr f32 SHAFT_START_X = 1402.0f;
    static constexpr f32 SHAFT_FLOOR_Z = -82.5f;
};

TEST_F(ElectroShaftRun, PowerStationLevelOnePropsTheLevelOneEndAndTheGeneratorMashedToTheSuperPower)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    // Must follow the entry into the level, which puts the player at the course's start. He is set
    // down one unit above the floor, at z -81.5, and comes to rest at about -81.575.
    player->SetPosition(CKVector3(SHAFT_START_X, 0.0f, SHAFT_FLOOR_Z + 1.0f));
    auto* station = test_objects::FindRunAsset<game::CAssetLvl12PowerStation>(level, "91:1");
    auto* stationFx = test_objects::FindRunAsset<game::CAssetFxActivable>(level, "91:2");
    auto* lowCheckpoint = test_objects::FindRunAsset<game::CAssetCheckpointL12>(level, "94:1");
    auto* sunkCheckpoint = test_objects::FindRunAsset<game::CAssetCheckpointL12>(level, "94:2");
    auto* egg = test_objects::FindRunAsset<game::CAssetLvl12EggGlow>(level, "95:1");
    auto* fixWeb = test_objects::FindRunAsset<game::CAssetLvl12FixWeb>(level, "95:2");
    auto* songWeb = test_objects::FindRunAsset<game::CAssetLvl12SongWeb>(level, "95:3");
    auto* intro = test_objects::FindRunAsset<game::CAssetLvl13Intro>(level, "93:1");
    auto* destruct = test_objects::FindRunAsset<game::CAssetLvl13Destruct>(level, "93:2");
    auto* levelEnd = test_objects::FindRunAsset<game::CAssetLvl1RtcEnd>(level, "97:1");
    auto* generator = test_objects::FindRunAsset<game::CAssetLvl1_2RtcPower>(level, "92:1");
    auto* flash = test_objects::FindRunAsset<game::CAssetFxActivable>(level, "92:2");
    auto* machine = test_objects::FindRunAsset<game::CAssetLvl1_2RtcEnd>(level, "99:1");
    // The objects have different classes, so their pointers are gathered as the common base to
    // share one check. It stops the test before any of them is dereferenced.
    for (const game::CAsset* asset :
         std::initializer_list<const game::CAsset*>{station, stationFx, lowCheckpoint, sunkCheckpoint, egg, fixWeb,
                                                    songWeb, intro, destruct, levelEnd, generator, flash, machine})
    {
        ASSERT_NE(asset, nullptr);
    }
    EXPECT_EQ(station->m_ToActivate.GetCount(), 1u);
    EXPECT_EQ(station->m_ToActivate.Get(0), stationFx);
    EXPECT_EQ(game::FindAssetAs<game::CAssetFxActivable>(generator->m_FlashAsset), flash);
    EXPECT_EQ(songWeb->m_SoundCode, game::StringToFourCC("WG01"));
    EXPECT_EQ(songWeb->m_ModelNumber, 2u);
    EXPECT_FALSE(machine->IsActive()) << "the ending machine waits for its trigger";

    // Gives an empty name while no cut scene is running, so the comparison in "end_level started"
    // is simply false then and no null sequence is touched.
    const auto cutScene = [&]
    {
        game::CRTCSequence* sequence = level.GetCutScenePlayer()->GetCurrentSequence();
        return sequence != nullptr ? sequence->GetName() : std::string();
    };
    // The station's tick count at each moment its progress rose, which shows on which ticks it
    // accepts a charge.
    std::vector<u32> pulseTicksAtCharge;
    u32 lastProgress = 0;
    // Latched during the run, because the checkpoint held at the end would not show one that was
    // taken for a while and then replaced.
    bool tookSunk = false;
    bool heldByWeb = false;
    bool flashOnForTheMash = false;
    bool mashedOnce = false;
    bool ranBack = false;
    std::vector<test_objects::SRunEvent> events = {
        {"station diode 1", [&] { return station->m_Progress == 1; }},
        {"station diode 2", [&] { return station->m_Progress == 2; }},
        {"station diode 3", [&] { return station->m_Progress == 3; }},
        {"station done", [&] { return station->m_Done; }},
        {"station's list switched", [&] { return stationFx->IsActive(); }},
        {"first checkpoint", [&] { return level.m_Checkpoint == lowCheckpoint; }},
        {"egg glowing", [&] { return egg->m_Glowing; }},
        {"fix web glowing", [&] { return fixWeb->m_Glowing; }},
        {"intro fallen", [&] { return intro->IsActive(); }},
        {"destruct broken", [&] { return destruct->IsActive(); }},
        {"level end pulse 1", [&] { return levelEnd->m_PulseCount == 1; }},
        {"level end pulse 3", [&] { return levelEnd->m_PulseCount == 3; }},
        {"end_level started", [&] { return levelEnd->m_Started && cutScene() == game::RtcEnd::CUT_SCENE; }},
        {"generator activated", [&] { return generator->IsActive(); }},
        {"generator mashed", [&] { return generator->m_Mash.m_Mashing; }},
        {"mash run back",
         [&]
         {
             // The phase is eMash with nobody mashing before the first mash too, so mashedOnce is
             // needed to tell the run back from that wait. The result is kept in ranBack because
             // "mash restarted" needs it after mashing has begun again.
             ranBack = ranBack || (mashedOnce && !generator->m_Mash.m_Mashing &&
                                   generator->m_Phase == game::CAssetLvl1_2RtcPower::eMash);
             return ranBack;
         }},
        {"mash restarted", [&] { return ranBack && generator->m_Mash.m_Mashing; }},
        {"generator powered", [&] { return generator->m_Phase >= game::CAssetLvl1_2RtcPower::eRtc; }},
        {"video wait", [&] { return generator->m_Phase == game::CAssetLvl1_2RtcPower::eVideo; }},
        {"super power", [&] { return player->HasSuperPower(); }},
    };
    events.push_back({"sample", [&]
                      {
                          // Compares with the progress of the frame before and notes the ticks
                          // only on a rise. With progress going from 0 to 1 at tick 2, for
                          // example, a 2 is stored, and nothing more until the next diode.
                          if (station->m_Progress > lastProgress)
                          {
                              pulseTicksAtCharge.push_back(station->m_PulseTicks);
                          }
                          lastProgress = station->m_Progress;
                          tookSunk = tookSunk || level.m_Checkpoint == sunkCheckpoint;
                          mashedOnce = mashedOnce || generator->m_Mash.m_Mashing;
                          heldByWeb = heldByWeb || player->m_WebCount > 0;
                          // The flash is off again by the end, so its time on during the mash
                          // phase has to be remembered here.
                          flashOnForTheMash =
                              flashOnForTheMash ||
                              (generator->m_Phase == game::CAssetLvl1_2RtcPower::eMash && flash->IsActive());
                          return false;
                      }});
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a1_shaft.rec");
    ASSERT_FALSE(recording.empty());
    const std::vector<SRunFrame> frames = Play(level, recording, 2000, events);
    events.pop_back();

    // Each change on the beat the recording aims at. The generator's intro
    // plays out before presses count; the fourth press starts the mash, the
    // pause runs it back, four presses start it again and the rest hold it
    // to the end of its crank; the outro, then the video, which the video
    // double plays for a few frames, then the super power.
    test_objects::ExpectRunBeats(events, {
                                             {"station diode 1", 3},
                                             {"station diode 2", 5},
                                             {"station diode 3", 7},
                                             {"station done", 9},
                                             {"station's list switched", 9},
                                             {"first checkpoint", 10},
                                             {"egg glowing", 12},
                                             {"fix web glowing", 12},
                                             {"intro fallen", 16},
                                             {"destruct broken", 17},
                                             {"level end pulse 1", 20},
                                             {"level end pulse 3", 22},
                                             {"end_level started", 23},
                                             {"generator activated", 25},
                                             {"generator mashed", 29},
                                             {"mash run back", 30},
                                             {"mash restarted", 32},
                                             {"generator powered", 34},
                                             {"video wait", 36},
                                             {"super power", 36},
                                         });

    // The station charged only on even ticks, kept its fourth diode and
    // switched its list once.
    EXPECT_EQ(pulseTicksAtCharge, (std::vector<u32>{2, 4, 6, 8}));
    // The conditions above follow the diodes only up to the third. The fourth is checked here, and
    // matches the fourth entry in the list of ticks.
    EXPECT_EQ(station->m_Progress, game::CAssetLvl12PowerStation::DIODES);
    EXPECT_FALSE(station->m_Pulsable);
    // The checkpoint half a unit lower, touched after the first, not taken.
    EXPECT_FALSE(tookSunk);
    EXPECT_EQ(level.m_Checkpoint, lowCheckpoint);
    EXPECT_TRUE(heldByWeb) << "counted in the fixed web while crossing it";
    // The count must return to 0 once the player has left the web, or he would still be held as if
    // inside it.
    EXPECT_EQ(player->m_WebCount, 0);

    // The level-1 character: four pulses, each with its sound (the fifth is
    // the mash's run back), the player set down 6.5 to its left facing right
    // for the ending.
    EXPECT_EQ(levelEnd->m_PulseCount, 4u);
    EXPECT_EQ(m_Host.CountPlayed("FX06"), 5u);
    EXPECT_EQ(player->m_Facing, 1);
    // 11520 ms is frame 720. The position is taken from that moment because the player is moved
    // again by the generator, so the last frame would not show it.
    const SRunFrame& ending = test_objects::RunFrameAt(frames, 11520, ELECTRO_FRAME_MS);
    EXPECT_NEAR(ending.m_X, 1454.0f + game::CAssetLvl1RtcEnd::PLAYER_OFFSET_X, 0.05f);

    // The generator: its flash on for the mash and off after it, the mash
    // sound once per start, the power-up and done sounds, the super power
    // and the player at the fixed point.
    EXPECT_TRUE(flashOnForTheMash);
    EXPECT_FALSE(flash->IsActive());
    EXPECT_EQ(generator->m_Phase, u32(game::CAssetLvl1_2RtcPower::eDone));
    // Two starts, on beats 29 and 32, with the run back between them.
    EXPECT_EQ(m_Host.CountPlayed("FX05"), 2u);
    EXPECT_EQ(m_Host.CountPlayed("CUT1"), 1u);
    EXPECT_EQ(m_Host.CountPlayed("FX07"), 1u);
    EXPECT_EQ(player->m_SuperPowerFactor, game::CAssetLvl1_2RtcPower::SUPER_POWER);
    const SRunFrame& last = frames.back();
    // The x is compared as an exact float because the generator puts the player at a fixed point,
    // while z gets a margin because he settles on the floor there.
    EXPECT_FLOAT_EQ(last.m_X, game::CAssetLvl1_2RtcPower::PLAYER_AT[0]);
    EXPECT_NEAR(last.m_Z, SHAFT_FLOOR_Z + 0.925f, 0.05f) << "on the shaft's floor";
    // The second ending machine stayed untouched: the super power came from the generator alone.
    EXPECT_FALSE(machine->IsActive());
}

} // namespace
