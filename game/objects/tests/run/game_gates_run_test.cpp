// A scripted run through the gates demo A3 in time attack, headless, as the
// runs through A1 and A2: the level's lists and its script from the game's
// data texts with the game's descriptions of the objects, the universe
// changer's and the indicator's models written by the scene writer as the
// build writes them, and an input recording replayed through the input
// manager at fixed 10 ms frames.
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/gates/game_gate_objects.h"
#include "jx_objects/remaining/game_activable_dae.h"
#include "jx_objects/remaining/game_activable_physic.h"
#include "jx_objects/remaining/game_collectable.h"
#include "jx_objects/remaining/game_door.h"
#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/remaining/game_remaining_triggers.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script_classes/registry/script_classes.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_assets::CLevelWorld;
using test_objects::SRunEvent;
using test_objects::SRunFrame;

// Every conversion between run time and frame index divides or multiplies by this step. The spans
// checked below, 500, 1000 and 1500 ms, are whole multiples of it, so they turn into 50, 100 and
// 150 frames with no remainder.
constexpr u32 GATES_RUN_FRAME_MS = 10;

using GatesRunColour = std::array<f32, 4>;

// "DiffuseColor" of the first material of the model's first entity (all -1
// without one).
GatesRunColour GatesRunDiffuseOf(const game::CAsset* asset)
{
    // The sentinel cannot pass for a real match: every colour expected below has 1 as its fourth
    // component, so a lookup that fails anywhere on the way fails the comparison instead of
    // slipping through.
    GatesRunColour colour{-1.0f, -1.0f, -1.0f, -1.0f};
    const Kavu::CActor* model =
        asset != nullptr && asset->GetActor() != nullptr ? asset->GetActor()->GetModel() : nullptr;
    // Each pointer of the chain from asset to parameter is tested before the next step uses it, so
    // a missing link leaves the following ones null and the sentinel is returned.
    Kavu::CEntity* entity = model != nullptr ? model->GetEntity(0) : nullptr;
    Kavu::IMaterial* material =
        entity != nullptr && entity->GetMaterialCount() > 0 ? Kavu::FindMaterial(entity->GetMaterial(0)) : nullptr;
    const Kavu::CParameter* parameter =
        material != nullptr ? material->GetSettings().FindByHash(KCRC32::Hash("DiffuseColor")) : nullptr;
    if (parameter != nullptr)
    {
        // Copies sizeof colour, four floats or 16 bytes, so the parameter found has to hold at
        // least that much.
        std::memcpy(colour.data(), material->GetSettings().GetValue(*parameter), sizeof colour);
    }
    return colour;
}

// The colour the marker should have for a universe, in the layout GatesRunDiffuseOf returns, with
// alpha fixed at 1. The universe indexes the game's table directly, with no range check, so pass
// only a valid one.
GatesRunColour GatesRunUniverseColour(u32 universe)
{
    return {game::UNIVERSE_COLOURS[universe][0], game::UNIVERSE_COLOURS[universe][1],
            game::UNIVERSE_COLOURS[universe][2], 1.0f};
}

// What the run watches besides the player, one entry a frame.
struct SGatesRunSample
{
    u8 m_Universe;
    // Diffuse colour of the indicator raised by the universe changer, read afresh each frame so
    // that the blend can be checked at chosen frames.
    GatesRunColour m_Marker;
    // Kept for each frame so that a penalty or a bonus shows as the difference between two
    // neighbouring samples.
    s32 m_TimeLeftMs;
    f32 m_Tuner;
    f32 m_ActivableTuner;
};

// Fixture that prepares the level's files, the script classes, the models and the input devices
// before the test body enters the level, and takes down what needs an explicit release afterwards.
// The members' declaration order matters, since it sets the order in which they are destroyed.
class GatesRun : public ::testing::Test
{
protected:
    GatesRun()
    {
        // The level's script reaches the doors through the game's classes.
        KScript::InstallGameClasses();
        // The registrars are installed and sorted once per fixture, and the destructor releases
        // them, so a further test in this fixture would start from a fresh set.
        KScript::SortClassRegistrars();
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(
            m_World, 'A', "demo_gates", JX_GATES_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
            {"common.xml", "beat_objects.xml", "gate_objects.xml", "passage_objects.xml", "level_props.xml"});
        const std::string map = JX_GATES_LEVEL_DIR;
        // The additional time goes in as compiled data, from an .xml source to an .xmc file, while
        // the script is written as the plain text it is read as.
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "demo_gates", "additional_time.xmc"),
                              test_objects::ReadRunFile(map + "/additional_time.xml"));
        m_World.WriteText(CLevelWorld::MapFile('A', "demo_gates", "script.lua"),
                          test_objects::ReadRunFile(map + "/script.lua"));
        WriteMarkerModels();
        m_Models.MakeResources();
        // The 3 matches the place of "demo_gates" in the list m_World is built with, counting from
        // 0.
        m_World.Select('A', 3, 2, game::eGameModeTimeAttack);
        // Play dereferences both m_Input and m_Devices, so the controls have to be started here,
        // before any recording is played.
        m_Input = test_objects::StartRunControls(m_World, GATES_RUN_FRAME_MS, m_Devices);
    }
    ~GatesRun() override
    {
        // The destructor's body runs before any member is destroyed, so the frame source is
        // detached while the input manager, the models and the world all still exist. The members
        // then go in reverse order of declaration, m_Input first and m_World last.
        m_World.m_Services.m_FrameSource = nullptr;
        m_Models.Release();
        KScript::ReleaseClassRegistrars();
    }

    // The changer's pedestal with its "dummy_activable" node and the
    // indicator it raises there, with the indicator's animations.
    void WriteMarkerModels()
    {
        // A new model needs only a row here. The animation names select both the source scene and
        // the target file, and an empty list means that neither .ani files nor an .xmc are
        // written.
        const struct
        {
            const char* m_Model;
            std::vector<const char*> m_Animations;
        } models[] = {
            {"obj_activable_indicator", {"loop", "downscale"}},
            {"obj_universe_changer", {}},
        };
        const std::string data = JX_DATA_DIR;
        for (const auto& m : models)
        {
            const std::string model = m.m_Model;
            const std::string out = "common/assets/objects/" + model + "/";
            const JxScene::SScene scene = Scene(data + "/packages/scenes/objects/" + model + ".xml");
            // Both files come from the one parsed scene, so the .kwo and the .geo of a model
            // cannot disagree about their source.
            m_World.m_Root.Write(out + model + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + model + ".geo", JxScene::WriteGeo(scene));
            for (const char* animation : m.m_Animations)
            {
                // The model's name is a prefix in the source only:
                // "obj_activable_indicator_loop.xml" becomes "anims/loop.ani" in the model's own
                // folder.
                const JxScene::SScene bank =
                    Scene(data + "/packages/scenes/objects/anims/" + model + "_" + animation + ".xml");
                m_World.m_Root.Write(out + "anims/" + animation + ".ani", JxScene::WriteAni(bank));
            }
            // Of the two models only the indicator has animations, so only its description is
            // compiled; the pedestal gets its .kwo and .geo alone.
            if (!m.m_Animations.empty())
            {
                m_World.WriteCompiled(out + model + ".xmc",
                                      test_objects::ReadRunFile(data + "/packages/data/" + out + model + ".xml"));
            }
        }
    }
    // Reads and parses one scene text. The check is an EXPECT because an ASSERT returns without a
    // value and so cannot be used in a function that returns one. After a parse error the test is
    // marked as failed, but the caller still goes on with whatever the scene holds.
    static JxScene::SScene Scene(const std::string& path)
    {
        JxScene::SScene scene;
        std::string error;
        EXPECT_TRUE(JxScene::ParseScene(test_objects::ReadRunFile(path), &scene, &error)) << path << ": " << error;
        return scene;
    }

    // Binds the fixture's frame step, devices and dump variable to the shared player of
    // recordings, which fills in when each event happened and returns the frames. The caller's
    // event checks run during this call, so everything they capture by reference has to outlive
    // it.
    std::vector<SRunFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs,
                                std::vector<SRunEvent>& events)
    {
        return test_objects::PlayRunRecording(level, recording, tailMs, GATES_RUN_FRAME_MS, *m_Input, *m_Devices,
                                              events, "JX_GATES_RUN_DUMP", 100);
    }

    CLevelWorld m_World{{{'A', {"demo_beat", "demo_electro", "demo_mixing", "demo_gates"}}}};
    test_objects::CRunScene m_Models{{false, false}};
    test_objects::CRunInput* m_Devices = nullptr;
    // Declared last, so it is destroyed before the devices' pointer, the models and the world it
    // was started with.
    std::unique_ptr<game::CInputManager> m_Input;
};

// Plays the whole recording once, collecting events and a sample per frame, and only then checks:
// first the beats, then colours, times and values at frames found through those events. Values
// read straight from the objects after the run therefore describe its end, not the moment an event
// happened.
TEST_F(GatesRun, CheckpointChangerTunersDoorsBonusesAndTheExit)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    auto* checkpointA = test_objects::FindRunAsset<game::CAssetCheckpoint>(level, "50:50");
    auto* checkpointB = test_objects::FindRunAsset<game::CAssetCheckpoint>(level, "50:51");
    auto* relayed1 = test_objects::FindRunAsset<game::CAssetActivableCheckpoint>(level, "51:50");
    auto* relayed2 = test_objects::FindRunAsset<game::CAssetActivableCheckpoint>(level, "51:51");
    auto* changer = test_objects::FindRunAsset<game::CAssetUniverseChanger>(level, "40:40");
    auto* tuner = test_objects::FindRunAsset<game::CAssetTuner>(level, "90:90");
    auto* activableTuner = test_objects::FindRunAsset<game::CAssetActivableTuner>(level, "91:91");
    auto* door1 = test_objects::FindRunAsset<game::CAssetDoor>(level, "60:60");
    auto* door2 = test_objects::FindRunAsset<game::CAssetDoor>(level, "61:61");
    auto* door3 = test_objects::FindRunAsset<game::CAssetDoor>(level, "62:62");
    auto* bridge = test_objects::FindRunAsset<game::CAssetActivablePhysic>(level, "100:100");
    auto* gate = test_objects::FindRunAsset<game::CAssetActivableDae>(level, "110:110");
    auto* timerTrigger = test_objects::FindRunAsset<game::CAssetGenericTrigger>(level, "72:72");
    auto* propsTrigger = test_objects::FindRunAsset<game::CAssetGenericTrigger>(level, "74:74");
    auto* bonus1 = test_objects::FindRunAsset<game::CAssetCollectable>(level, "120:120");
    auto* bonus2 = test_objects::FindRunAsset<game::CAssetCollectable>(level, "121:121");
    // The assets are of different classes, so the casts to const void* give the list one element
    // type. This has to come before the events are built, since their checks dereference these
    // pointers without testing them.
    for (const void* asset :
         {(const void*)checkpointA, (const void*)checkpointB, (const void*)relayed1, (const void*)relayed2,
          (const void*)changer, (const void*)tuner, (const void*)activableTuner, (const void*)door1, (const void*)door2,
          (const void*)door3, (const void*)bridge, (const void*)gate, (const void*)timerTrigger,
          (const void*)propsTrigger, (const void*)bonus1, (const void*)bonus2})
    {
        ASSERT_NE(asset, nullptr);
    }
    ASSERT_NE(changer->m_Indicator, nullptr) << "raised at the pedestal's node";
    const s32 startMs = level.GetTimeAttackMs();
    EXPECT_EQ(startMs, 60000);
    // The script opened the third door through the activable registry.
    EXPECT_TRUE(door3->IsActive());
    // The first two doors have to start inactive, or their "open" events would be true from the
    // first frame and say nothing about the triggers.
    EXPECT_FALSE(door1->IsActive());
    EXPECT_FALSE(door2->IsActive());

    std::vector<SGatesRunSample> samples;
    // Shared by two events: the one named "respawned" sets it, and "universe 1 again" waits for
    // it, since the level has already been in universe 1 before the death.
    bool respawned = false;
    std::vector<SRunEvent> events = {
        {"checkpoint A", [&] { return level.m_Checkpoint == checkpointA; }},
        {"universe 1", [&] { return level.m_Universe == 1; }},
        {"death on step 0", [&] { return player->m_FailCount > 0; }},
        {"back in universe 0", [&] { return player->m_FailCount > 0 && level.m_Universe == 0; }},
        {"respawned",
         [&]
         {
             // Leaving the Dead state counts only after a failure, as the player is not dead at
             // the start either. Once set, the flag stays set whatever state he takes later.
             respawned = respawned || (player->m_FailCount > 0 && player->GetState() != game::PlayerState::Dead);
             return respawned;
         }},
        {"universe 1 again", [&] { return respawned && level.m_Universe == 1; }},
        {"tuner held", [&] { return tuner->m_Held; }},
        {"activable tuner held", [&] { return activableTuner->m_Held; }},
        {"door 1 open", [&] { return door1->IsActive(); }},
        {"relayed checkpoint 1", [&] { return level.m_Checkpoint == relayed1; }},
        {"timer started", [&] { return timerTrigger->m_Fired; }},
        {"door 2 open", [&] { return door2->IsActive(); }},
        {"relayed checkpoint 2", [&] { return level.m_Checkpoint == relayed2; }},
        {"bridge on", [&] { return bridge->GetPhysic() != nullptr && bridge->GetPhysic()->IsEnabled(); }},
        {"first bonus", [&] { return bonus1->IsCollected(); }},
        {"second bonus", [&] { return bonus2->IsCollected(); }},
        {"checkpoint B", [&] { return level.m_Checkpoint == checkpointB; }},
        {"gate's trigger", [&] { return propsTrigger->m_Fired; }},
        {"gate risen", [&] { return gate->IsShown(); }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a3_gates.rec");
    // Without this check an empty recording would show up only as a long list of missed events.
    ASSERT_FALSE(recording.empty());
    // A sampler in the guise of an event: its check is run each frame and returns false, so it
    // never counts as having happened. It is added last so that one pop_back removes it before the
    // beats are checked, as it has no beat of its own.
    events.push_back({"sample", [&]
                      {
                          samples.push_back({level.m_Universe, GatesRunDiffuseOf(changer->m_Indicator),
                                             level.GetTimeAttackMs(), tuner->m_Value, activableTuner->m_Value});
                          return false;
                      }});
    const std::vector<SRunFrame> frames = Play(level, recording, 500, events);
    ASSERT_FALSE(level.IsUnloaded()) << "the run ends before the level leaves";
    events.pop_back();
    // From here on one index serves both lists: samples[i] and frames[i] describe the same frame.
    // The checks below rely on it when they use an event's frame in either.
    ASSERT_EQ(samples.size(), frames.size());
    if (std::getenv("JX_GATES_RUN_DUMP") != nullptr)
    {
        // Every tenth frame is printed, one line for each 100 ms of the run.
        for (size_t i = 0; i < samples.size(); i += 10)
            std::printf("%5u u %u marker %.3f %.3f %.3f time %d tune %.4f %.4f\n", frames[i].m_Ms,
                        samples[i].m_Universe, samples[i].m_Marker[0], samples[i].m_Marker[1], samples[i].m_Marker[2],
                        samples[i].m_TimeLeftMs, samples[i].m_Tuner, samples[i].m_ActivableTuner);
    }

    // Each change on the beat the recording aims at.
    test_objects::ExpectRunBeats(events, {
                                             {"checkpoint A", 1},
                                             {"universe 1", 4},
                                             {"death on step 0", 16},
                                             {"back in universe 0", 16},
                                             {"respawned", 17},
                                             {"universe 1 again", 24},
                                             {"tuner held", 28},
                                             {"activable tuner held", 34},
                                             {"door 1 open", 37},
                                             {"relayed checkpoint 1", 37},
                                             {"timer started", 39},
                                             {"door 2 open", 42},
                                             {"relayed checkpoint 2", 42},
                                             {"bridge on", 44},
                                             {"first bonus", 49},
                                             {"second bonus", 50},
                                             {"checkpoint B", 51},
                                             {"gate's trigger", 52},
                                             {"gate risen", 54},
                                             {"exit", 56},
                                         });
    for (const SRunEvent& e : events)
    {
        // Many checks read the frame before an event. Index 0 minus 1 would wrap round to a huge
        // size_t, so the test stops here if an event has no time after 0.
        ASSERT_GT(e.m_Ms, 0) << e.m_Name << ": the frames before it are read";
    }
    // Turns an event's time into its index in samples and frames: 420 ms gives 42. A negative time
    // is raised to 0 before the conversion to an unsigned type, and a name that is not in the list
    // also gives 0, so a misspelt name reads the first frame.
    auto at = [&](const char* name) -> size_t
    {
        for (const SRunEvent& e : events)
            if (std::string(e.m_Name) == name)
                return size_t(std::max(e.m_Ms, 0)) / GATES_RUN_FRAME_MS;
        return 0;
    };
    constexpr f32 EPS = 1e-5f;
    auto expectColour = [&](const GatesRunColour& want, size_t frame, const char* what)
    {
        SCOPED_TRACE(what);
        // Guards the indexing below. Inside a lambda a failed ASSERT leaves only the lambda, so
        // the test goes on with its next check.
        ASSERT_LT(frame, samples.size());
        for (u32 i = 0; i < 4; ++i)
            EXPECT_NEAR(want[i], samples[frame].m_Marker[i], EPS) << i;
    };

    // The marker shows the changer's universe until the pulse, then blends
    // over 1000 ms to the universe the level left.
    const size_t pulse = at("universe 1");
    expectColour(GatesRunUniverseColour(1), pulse - 1, "before the pulse");
    GatesRunColour half;
    // The blend is taken as linear, so half-way through each colour component is the mean of the
    // two universes'; alpha is 1 at both ends and stays there.
    for (u32 i = 0; i < 3; ++i)
        half[i] = 0.5f * (GatesRunUniverseColour(1)[i] + GatesRunUniverseColour(0)[i]);
    half[3] = 1.0f;
    // The pulse's own frame already counts as the first 10 ms of the blend, hence the minus 1:
    // from pulse to pulse + 49 are 50 frames, or 500 ms, and pulse + 99 in the next check
    // completes 1000 ms.
    expectColour(half, pulse + 500 / GATES_RUN_FRAME_MS - 1, "half-way");
    expectColour(GatesRunUniverseColour(0), pulse + 1000 / GATES_RUN_FRAME_MS - 1, "at 1000 ms");
    // Half a second past the end, to show that the marker stays at the final colour rather than
    // running on or turning back.
    expectColour(GatesRunUniverseColour(0), pulse + 1500 / GATES_RUN_FRAME_MS, "after the blend");

    // Killed in the zone on step 0, not while waiting in it on the beats
    // before; back at checkpoint A in the universe it was taken in, the
    // changer reset to its own.
    const size_t death = at("death on step 0");
    // 100 frames of 10 ms are the second before the death. The index is valid only if the death
    // comes at least 100 frames into the run.
    const SRunFrame& waiting = frames[death - 100];
    EXPECT_EQ(waiting.m_State, game::PlayerState::Idle);
    EXPECT_NEAR(waiting.m_X, 28.0f, 1.5f) << "in the zone a second before";
    EXPECT_EQ(samples[death - 1].m_Universe, 1);
    const size_t respawn = at("respawned");
    // The universe may change back in the same frame as the respawn or earlier, but not after it,
    // so the player never stands at the checkpoint in the wrong universe.
    EXPECT_LE(at("back in universe 0"), respawn);
    EXPECT_EQ(samples[respawn].m_Universe, 0);
    EXPECT_NEAR(frames[respawn].m_X, 10.0f, 0.3f);
    EXPECT_EQ(changer->m_Current, 1);
    // The sample just before the second use shows the changer's own colour again, although the
    // first use had blended the marker to universe 0.
    expectColour(GatesRunUniverseColour(1), at("universe 1 again") - 1, "reset to the changer's own");
    // The clock also loses its ordinary 10 ms in that frame, so the difference is -5010 and not
    // -5000.
    EXPECT_EQ(samples[death].m_TimeLeftMs - samples[death - 1].m_TimeLeftMs, -5000 - s32(GATES_RUN_FRAME_MS))
        << "the time a death costs";

    // Each tuner tuned while held, by its speed a second.
    const f32 tuned = samples[at("activable tuner held")].m_Tuner;
    // 0.22 a second for 2 s gives 0.44. The tolerance is just over what one frame adds, 0.0022, so
    // the hold may be off by one frame but not by two.
    EXPECT_NEAR(tuned, 0.22f * 2.0f, 0.0023f) << "held 2 s";
    // The sample dates from when the second tuner was taken, the value here from the end of the
    // run: equal values mean that a released tuner neither moves on nor falls back.
    EXPECT_FLOAT_EQ(tuner->m_Value, tuned) << "released";
    // Again one frame of slack: 0.5 a second adds 0.005 in 10 ms, within the 0.006 allowed.
    EXPECT_NEAR(activableTuner->m_Value, 0.5f * 1.0f, 0.006f) << "held 1 s";
    EXPECT_FALSE(tuner->m_Held);
    EXPECT_FALSE(activableTuner->m_Held);

    // The timer opens door 2 and takes the second relayed checkpoint once
    // 1500 ms have passed since its trigger, the gate rises once 1000 ms
    // have: the triggers fire in the physics step, after that frame's
    // updates, so the first counted frame is the next one. The triggers
    // deactivate what they opened as the player leaves them: the doors stay
    // open while in view, the bridge is gone behind him.
    EXPECT_EQ(at("door 2 open") - at("timer started"), 1500 / GATES_RUN_FRAME_MS + 1);
    // The same timer does both, so the two events have to fall in one frame.
    EXPECT_EQ(at("relayed checkpoint 2"), at("door 2 open"));
    // 1000 ms are 100 frames, and the extra one is the trigger's own frame, which is not counted:
    // the difference is 101.
    EXPECT_EQ(at("gate risen") - at("gate's trigger"), 1000 / GATES_RUN_FRAME_MS + 1);
    EXPECT_FALSE(door1->IsActive()) << "deactivated on leaving its trigger";
    EXPECT_TRUE(door3->IsActive());
    // An open door is passable because its physics are off. That has to hold for all three,
    // including door 1, which is no longer active by the end.
    for (game::CAssetDoor* door : {door1, door2, door3})
    {
        EXPECT_FALSE(door->GetPhysic()->IsEnabled()) << door->GetClassName();
    }
    EXPECT_FALSE(bridge->GetPhysic()->IsEnabled());
    // RunFrameAt takes a time, so the index is turned back into milliseconds before the 400 ms are
    // added: an event at frame 2200 would be looked up at 22400 ms.
    const SRunFrame& overPit =
        test_objects::RunFrameAt(frames, at("bridge on") * GATES_RUN_FRAME_MS + 400, GATES_RUN_FRAME_MS);
    EXPECT_GT(overPit.m_X, 80.5f);
    EXPECT_LT(overPit.m_X, 87.5f);
    // The range of m_X above places him over the pit at that moment, and the height shows that the
    // bridge holds him there rather than letting him drop.
    EXPECT_NEAR(overPit.m_Z, 0.935f, 0.05f) << "carried over the pit";

    // The bonuses add their time once each, on the frame they are taken.
    for (const auto& bonus : {std::make_pair("first bonus", 3000), std::make_pair("second bonus", 1000)})
    {
        SCOPED_TRACE(bonus.first);
        const size_t taken = at(bonus.first);
        // The frame's own 10 ms are taken off as well, so the clock gains 2990 ms with the first
        // bonus and 990 ms with the second.
        EXPECT_EQ(samples[taken].m_TimeLeftMs - samples[taken - 1].m_TimeLeftMs,
                  bonus.second - s32(GATES_RUN_FRAME_MS));
    }
    // The death event records only that a failure happened; the count shows that the one on step 0
    // was the only one in the run.
    EXPECT_EQ(player->m_FailCount, 1u);
    EXPECT_EQ(level.m_Checkpoint, checkpointB);
    // The last frame lies in the 500 ms played on after the recording, so this is where he comes
    // to rest.
    EXPECT_GT(frames.back().m_X, 148.5f) << "stopped at the exit";
}

} // namespace
