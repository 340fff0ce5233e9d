// The spotlight chain in a level the test writes and the level loads: 120
// bpm (500 ms beats) driven by 10 ms frames of an injected frame source,
// beat by beat over two bars. Stage spots light on their pattern, the
// machine switches its spots on once, the loader lights its spots on three
// timely pulses and sends the cameraman away, or resets on a wrong one; the
// registries hold each object once after load, culling and a second cycle.
#include "jx_objects/first/game_first_objects.h"
#include "jx_objects/first/game_spot_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/rtc/game_rtc_player.h"
#include "jx_assets/rtc/game_rtc_sequence.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/render/game_renderer.h"

#include "kavu/render/kavu_render_interface.h"

#include "scene/scene.h"

#include "jx_core/names/jx_crc32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_assets::CLevelWorld;

// At 120 bpm, 50 of these frames make one beat.
constexpr u32 SPOT_FRAME_MS = 10;
// Sixteen entries, one per step from step 0, true on the even ones.
const char* const SPOT_EVEN_STEPS =
    "true;false;true;false;true;false;true;false;true;false;true;false;true;false;true;false";
// Eight entries, so the pattern repeats twice in the 16 steps that NextBeat counts: steps 0, 2 and
// 4 are true, and so are 8, 10 and 12.
const char* const SPOT_LOADER_STEPS = "true;false;true;false;true;false;false;false";

// A file that cannot be opened gives an empty string and no error here, so a wrong path shows up
// later, in whatever uses the text.
std::string ReadSpotSource(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parts are pasted in without escaping, so they must hold no quotes, ampersands or angle
// brackets.
std::string SpotSetting(const std::string& name, const std::string& type, const std::string& value)
{
    return "<setting name=\"" + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// The assets built here share height 0 and depth 2 and differ in x, which std::to_string writes
// with six decimals: 10 becomes "10.000000".
std::string SpotAsset(const std::string& type, const std::string& id, f32 x, const std::string& settings = "")
{
    return "<asset type=\"" + type + "\" ID=\"" + id + "\" pos_x=\"" + std::to_string(x) +
           "\" pos_y=\"0\" pos_z=\"2\" rot_w=\"1\"><settings>" + settings + "</settings></asset>";
}

// The spots' level: two stage spots on even steps, a machine with one spot,
// a missing id and a non-activable asset in its list, and a loader with
// three spots, its cameraman and the same two bad entries.
std::string SpotLevelText()
{
    std::string level = "<level>";
    level += SpotAsset("CAssetBackgroundPhysic", "1", 0, SpotSetting("bpm", "int", "120"));
    level += "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"0\" pos_y=\"0\" pos_z=\"1\" rot_w=\"1\"/>";
    level += SpotAsset("CAssetActivatingSpot", "10:1", 10,
                       SpotSetting("tempo", "rythm", SPOT_EVEN_STEPS) + SpotSetting("active_at_start", "bool", "true"));
    level += SpotAsset("CAssetActivatingSpot", "10:2", 12, SpotSetting("tempo", "rythm", SPOT_EVEN_STEPS));
    // Of the three references, 10:2 is a spot, 99:9 belongs to no asset of this level and 2:2 is
    // the player, which cannot be activated.
    level += SpotAsset("CAssetSpotMachine", "20:1", 14, SpotSetting("activable_asset", "asset_list", "10:2;99:9;2:2"));
    for (int i = 1; i <= 3; ++i)
    {
        // These three get no tempo and no active_at_start: they begin dark and wait for the
        // loader.
        level += SpotAsset("CAssetActivatingSpot", "31:" + std::to_string(i), 40.0f + f32(i));
    }
    level += SpotAsset("CAssetCameraman", "32:1", 50);
    // The list mixes spots, the cameraman, a missing id and the player, so the loader has to sort
    // its entries by what they are. The short sound name "AB" checks how a name of fewer than four
    // letters is packed.
    level += SpotAsset("CAssetLoaderActivatingSpot", "30:1", 45,
                       SpotSetting("tempo", "rythm", SPOT_LOADER_STEPS) +
                           SpotSetting("activable_asset", "asset_list", "31:1;31:2;99:9;31:3;32:1;2:2") +
                           SpotSetting("id_sfx", "string", "AB"));
    return level + "</level>";
}

// Loads the written level through the real loading path and then steps it by hand. Tests move time
// with Frame, NextBeat, NextTick and BeatOnStep, and call OnPulse or OnBeat directly where the
// input itself is not under test. Cull stands in for the culling pass, and the two entry counters
// look into the clock's registries.
class SpotObjects : public ::testing::Test
{
protected:
    // The order matters: classes, renderer and light managers, descriptions and map files must all
    // be in place before Enter loads the level. A spot initialised without a renderer has no
    // light, as the last test shows.
    SpotObjects()
    {
        LinkPlayerClass();
        LinkObjectClasses();
        m_Renderer.Init(nullptr);
        m_Renderer.CreateLightManagers();
        // The game's descriptions: the models are missing from the test's
        // data, so an empty actor stands in for each.
        m_World.m_Data.AddDescriptions(ReadSpotSource(JX_DESCRIPTIONS_DIR "/common.xml"));
        m_World.m_Data.AddDescriptions(ReadSpotSource(JX_DESCRIPTIONS_DIR "/spots.xml"));
        // The map's cut-scene of the cameraman's refusal: the player steps back.
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "spots", "rtc_sequences.xmc"),
                              "<rtc_sequences><sequence name=\"cameraman_noway\"><asset id=\"2:2\" name=\"hero\"/>"
                              "<track><action type=\"control\" id=\"1\" asset=\"hero\" left_stick_x=\"-1\""
                              " duration=\"300\"/></track></sequence></rtc_sequences>");
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "spots", "level.xmc"), SpotLevelText());
        // The source answers in seconds, 0.01 per frame, and matches the milliseconds that Frame
        // passes on.
        m_World.m_Services.m_FrameSource = [] { return SPOT_FRAME_MS / 1000.0; };
        m_World.Select('A', 0);
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        // ASSERT returns from the function and cannot be used in a constructor, so a failed load
        // is reported while the constructor goes on.
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
    }
    ~SpotObjects() override
    {
        // The level goes first, while the world, input and renderer it was built on still exist.
        // The GPU is flushed after that, before the members themselves are destroyed.
        m_Level.reset();
        m_World.m_Services.m_FrameSource = nullptr;
        m_Ri.FlushGPU(true);
    }

    // Finds an asset by its reference from the level text, such as "10:1", and checks its class
    // before the cast. The function returns a reference, so it reports with EXPECT, and the
    // message names the reference that failed.
    template <class T> T& Get(const char* reference)
    {
        CAsset* asset = m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(reference), 0);
        EXPECT_NE(nullptr, asset) << reference;
        EXPECT_TRUE(asset != nullptr && asset->IsA(T::CLASS_ID)) << reference;
        return *static_cast<T*>(asset);
    }
    CBeatClock& Clock() { return m_Level->GetClock(); }
    void Frame()
    {
        m_Level->Update(SPOT_FRAME_MS);
        m_Level->PostUpdate(SPOT_FRAME_MS);
    }
    // Frames up to the next beat's dispatch; its step.
    u32 NextBeat()
    {
        // The counter is compared with its value on entry, so the loop ends in the frame that
        // dispatches the beat. A beat takes 50 frames; the limit of 100 ends the loop if the clock
        // stands still. The mask wraps the counter to 16 steps: beat 17 is step 1.
        const s32 before = Clock().GetBeatCounter();
        for (int i = 0; i < 100 && Clock().GetBeatCounter() == before; ++i)
        {
            Frame();
        }
        return u32(Clock().GetBeatCounter()) & 15;
    }
    // Frames up to the pulse tick of the current beat.
    void NextTick()
    {
        // Returns at once if the tick of this beat has already run. The loader settles the result
        // of a pulse on this tick, so tests check the outcome after it.
        for (int i = 0; i < 100 && Clock().IsPulseTickPending(); ++i)
        {
            Frame();
        }
    }
    // Frames up to the beat whose step is `step`, then its tick (when asked).
    void BeatOnStep(u32 step, bool tick = false)
    {
        // The condition does the work, so the body is empty. At least one beat passes: asking for
        // the current step runs a whole bar of 16 beats. The limit of 40 beats covers two and a
        // half bars.
        for (int i = 0; i < 40 && NextBeat() != step; ++i)
        {
        }
        if (tick)
        {
            NextTick();
        }
    }
    // What the culling pass does to an asset that leaves or enters its list.
    static void Cull(CAsset& asset, bool culled)
    {
        // The flags are set before Disable or Enable is called, so the asset already sees its new
        // culling state inside those calls. All its culling categories change together; partial
        // culling is not covered.
        asset.m_CulledCategories = culled ? asset.m_CullingCategories : 0;
        asset.m_Culled = culled;
        if (culled)
        {
            asset.Disable(asset.m_CullingCategories);
        }
        else
        {
            asset.Enable(asset.m_CullingCategories);
        }
    }
    // Counts how often the asset is registered for beats, so a double registration shows as 2 and
    // a lost one as 0. The cast gives the address of the interface part of the object, which is
    // what the registry holds and may differ from the asset's own address.
    u32 BeatEntries(CAssetRhythmic& asset)
    {
        u32 n = 0;
        for (u32 i = 0; i < Clock().GetRhythmicCount(); ++i)
        {
            n += Clock().GetRhythmic(i) == static_cast<IBeatReceiver*>(&asset) ? 1 : 0;
        }
        return n;
    }
    // The same count for the pulse registry, which is separate: an asset can receive beats without
    // receiving pulses.
    u32 PulseEntries(CAssetPulse& asset)
    {
        u32 n = 0;
        for (u32 i = 0; i < Clock().GetPulseCount(); ++i)
        {
            n += Clock().GetPulse(i) == static_cast<IPulseReceiver*>(&asset) ? 1 : 0;
        }
        return n;
    }
    // A spot without a light counts as dark. This is the state of the light itself, which may
    // differ from the spot's IsLit flag.
    static bool LightOn(const CAssetActivatingSpot& spot)
    {
        return spot.GetLight() != nullptr && spot.GetLight()->IsEnabled();
    }

    // Members are destroyed in reverse order, so the render interface, which comes first, outlives
    // the renderer, the input and the world.
    Kavu::CRenderInterface m_Ri;
    CRenderer m_Renderer;
    CInputManager m_Input{nullptr};
    // One group 'A' with the single map "spots". The names must match those given to MapFile, and
    // Select('A', 0) picks this map by its index.
    CLevelWorld m_World{{{'A', {"spots"}}}};
    std::unique_ptr<CLevel> m_Level;
};

TEST_F(SpotObjects, StageSpotLightsOnItsEvenStepsAndOnlyItsFlagMovesWhileCulled)
{
    auto& spot = Get<CAssetActivatingSpot>("10:1");
    ASSERT_NE(nullptr, spot.GetLight());
    // The defaults: a white cone of 26 degrees, range 45.
    auto* cone = static_cast<CShadow2DConeLight*>(spot.GetLight());
    EXPECT_FLOAT_EQ(26.0f, cone->GetConeAngle());
    EXPECT_FLOAT_EQ(45.0f, cone->GetRadius());
    for (u32 k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(1.0f, cone->GetColor()[k]);
    }
    EXPECT_TRUE(spot.IsActive());
    EXPECT_TRUE(LightOn(spot)) << "active at start: on until a beat switches it";
    // Two bars; beats 20 to 23 culled (out of the beat registry, dark).
    for (int beat = 1; beat <= 32; ++beat)
    {
        // Culled before beat 20 is dispatched and brought back before beat 24, so the spot misses
        // beats 20 to 23. Beat 19 was odd and left it unlit, which is why its flag stays false all
        // through the gap.
        if (beat == 20)
        {
            Cull(spot, true);
        }
        if (beat == 24)
        {
            Cull(spot, false);
        }
        const u32 step = NextBeat();
        // Guards the count itself: the first beat after loading must be beat 1 on step 1, and beat
        // 16 is step 0. If one beat were skipped, every later expectation would be off.
        ASSERT_EQ(u32(beat) & 15, step);
        const bool even = step % 2 == 0;
        const bool culled = beat >= 20 && beat < 24;
        // Beat 1 is odd but finds the spot unlit: nothing to switch off.
        EXPECT_EQ(even && !culled, spot.IsLit()) << "beat " << beat;
        EXPECT_EQ(!culled && (even || beat == 1), LightOn(spot)) << "beat " << beat;
    }
    // A beat that reaches a culled spot moves only its flag.
    Cull(spot, true);
    for (u32 step : {1u, 2u, 3u})
    {
        // Called directly, because a culled spot is out of the registry and the clock would not
        // reach it. On step 2 the flag turns true while the light stays off.
        spot.OnBeat(step);
        EXPECT_EQ(step == 2, spot.IsLit()) << step;
        EXPECT_FALSE(LightOn(spot)) << step;
    }
}

TEST_F(SpotObjects, SpotCulledWhileDarkStaysDarkUntilABeatLightsIt)
{
    auto& spot = Get<CAssetActivatingSpot>("10:1");
    // Step 1 is odd, so the flag is false, although the light itself is still on from the start of
    // the level.
    ASSERT_EQ(1u, NextBeat());
    ASSERT_FALSE(spot.IsLit());
    Cull(spot, true);
    // Coming back restores the light from the flag and not from its state before the cull: it was
    // on, the flag is false, so it stays dark.
    Cull(spot, false);
    EXPECT_FALSE(LightOn(spot));
    // Beat 2 is an even step and lights the spot again.
    NextBeat();
    EXPECT_TRUE(LightOn(spot));
}

TEST_F(SpotObjects, ActivateTwiceChangesNothingAndColoursPastTheFourAreIgnored)
{
    // This spot has no tempo, so no pattern interferes with the calls below.
    auto& spot = Get<CAssetActivatingSpot>("31:1");
    EXPECT_FALSE(spot.IsActive());
    EXPECT_FALSE(LightOn(spot));
    spot.AttachSpotlightEffect();
    spot.Activate();
    EXPECT_TRUE(spot.IsActive());
    EXPECT_TRUE(LightOn(spot));
    spot.Activate();
    EXPECT_TRUE(LightOn(spot));
    spot.Deactivate();
    spot.Deactivate();
    EXPECT_FALSE(spot.IsActive());
    EXPECT_FALSE(LightOn(spot));

    const f32 before = spot.GetLight()->GetColor()[0];
    // 4 is the first index past the end and 255 the largest that fits in a byte. Such an index
    // must leave the light's colour as it was.
    for (u32 index : {4u, 200u, 255u})
    {
        spot.SetColorIndex(index);
        EXPECT_FLOAT_EQ(before, spot.GetLight()->GetColor()[0]) << index;
    }
    // 3 is the last valid index, the other side of the same limit.
    spot.SetColorIndex(3);
    EXPECT_FLOAT_EQ(1.0f, spot.GetLight()->GetColor()[0]);
}

TEST_F(SpotObjects, MachineActivatesItsTargetsOnceAndKeepsOneLoopThroughCulling)
{
    auto& machine = Get<CAssetSpotMachine>("20:1");
    // The list keeps its length and order. A reference that cannot be used still takes its place
    // as null, so whoever walks the targets must test each one.
    auto& spot = Get<CAssetActivatingSpot>("10:2");
    // A missing id and a non-activable asset leave null entries.
    ASSERT_EQ(3u, machine.GetTargets().GetCount());
    EXPECT_EQ(&spot, machine.GetTargets()[0]);
    EXPECT_EQ(nullptr, machine.GetTargets()[1]);
    EXPECT_EQ(nullptr, machine.GetTargets()[2]);
    EXPECT_EQ(CAssetSpotMachine::LOOP_SOUND, machine.GetLoop().m_Code);
    EXPECT_EQ(0x46583038u, CAssetSpotMachine::LOOP_SOUND);

    machine.OnPulse();
    EXPECT_TRUE(machine.IsStarted());
    EXPECT_TRUE(spot.IsActive());
    EXPECT_EQ(1u, machine.GetLoop().m_Restarts);
    // Switched off by hand, so that a second activation by the machine would show.
    spot.Deactivate();
    machine.OnPulse();
    EXPECT_FALSE(spot.IsActive()) << "a second pulse activates nothing";
    EXPECT_EQ(1u, machine.GetLoop().m_Restarts);

    // Culling drops the loop's handle without counting a restart. Coming back starts the sound
    // once more, which makes two restarts in total: one from the first pulse and one from here.
    Cull(machine, true);
    EXPECT_EQ(0u, machine.GetLoop().m_Handle);
    EXPECT_EQ(1u, machine.GetLoop().m_Restarts);
    Cull(machine, false);
    EXPECT_EQ(2u, machine.GetLoop().m_Restarts) << "one loop again, not two";
    EXPECT_EQ(1u, PulseEntries(machine));
    EXPECT_EQ(1u, BeatEntries(machine));
}

TEST_F(SpotObjects, LoaderLightsItsSpotsOnThreeTimelyPulsesAndSendsTheCameramanAway)
{
    auto& loader = Get<CAssetLoaderActivatingSpot>("30:1");
    auto& cameraman = Get<CAssetCameraman>("32:1");
    CAssetActivatingSpot* spots[3] = {&Get<CAssetActivatingSpot>("31:1"), &Get<CAssetActivatingSpot>("31:2"),
                                      &Get<CAssetActivatingSpot>("31:3")};
    // Of the six references the loader keeps the three spots here and the cameraman apart. The
    // missing id and the player leave no gap, unlike in the machine's list, where they stay as
    // null.
    ASSERT_EQ(3u, loader.GetSpots().GetCount());
    EXPECT_EQ(&cameraman, loader.GetCameraman());
    // "AB": the two high bytes, the low ones 0.
    EXPECT_EQ(0x41420000u, loader.GetSound());
    // The empty actor has no animation layer of its own; without one, the check of layer 0 below
    // would have nothing to read.
    cameraman.GetActor()->AddAnimationLayer({0, 0});

    // Cycle steps 0, 2 and 4 of the second bar of eight: beats 8, 10, 12.
    const struct
    {
        u32 m_Step;
        u32 m_Lit;
    } pulses[] = {{8, 1}, {10, 2}, {12, 3}};
    // Runs through the first bar of eight up to the tick of step 7, so no earlier tick is pending
    // when the first pulse comes on step 8.
    BeatOnStep(7, true);
    for (const auto& p : pulses)
    {
        BeatOnStep(p.m_Step);
        // The pulse comes right on the beat and lights one more spot at once. Completion waits for
        // the tick: after the third pulse all three spots are active, yet IsDone is still false
        // until NextTick has run.
        loader.OnPulse();
        for (u32 i = 0; i < 3; ++i)
        {
            EXPECT_EQ(i < p.m_Lit, spots[i]->IsActive()) << "step " << p.m_Step << " spot " << i;
        }
        EXPECT_FALSE(loader.IsDone());
        NextTick();
    }
    EXPECT_TRUE(loader.IsDone()) << "done on the tick after the third pulse";
    EXPECT_FALSE(loader.m_Pulsable);
    EXPECT_FLOAT_EQ(0.603f, loader.GetNeonColor()[0]);
    EXPECT_TRUE(cameraman.HasMoved());
    // The empty model's "descent" ends at once: he idles down there.
    EXPECT_EQ(KCRC32StringNoCase("descent_idle"), cameraman.GetActor()->GetLayerAnimation(0));
    for (CAssetActivatingSpot* spot : spots)
    {
        // Once the loader is done, the spots follow the beat, though the level text gave them no
        // tempo.
        EXPECT_TRUE(spot->IsBeatDriven());
    }
    // Done: later pulses and beats change nothing.
    BeatOnStep(1);
    loader.OnPulse();
    NextTick();
    EXPECT_TRUE(spots[0]->IsActive());
    EXPECT_FALSE(loader.IsFlashPending());
}

TEST_F(SpotObjects, LoaderPulseOnAWrongStepSwitchesAllOffAndFlashesRed)
{
    auto& loader = Get<CAssetLoaderActivatingSpot>("30:1");
    auto& cameraman = Get<CAssetCameraman>("32:1");
    auto& first = Get<CAssetActivatingSpot>("31:1");
    cameraman.GetActor()->AddAnimationLayer({0, 0});
    // Kept off the update list: the empty model's one-shots would give way
    // to the idle in the same frame.
    m_Level->GetAssetManager()->UnregisterFromUpdate(&cameraman);
    BeatOnStep(7, true);
    // A correct pulse first: one spot must be on, or the reset below would have nothing to switch
    // off.
    BeatOnStep(8);
    loader.OnPulse();
    NextTick();
    ASSERT_TRUE(first.IsActive());

    // The player was refused first: the first failure only clears that.
    cameraman.GetTrigger()->SetEnabled(true);
    CContactInfo contact{};
    contact.m_Kind = eContactBegin;
    contact.m_OtherAsset = m_Level->GetPlayer();
    cameraman.NotifyTriggerEnter(contact);
    EXPECT_TRUE(cameraman.HasJustRefused());
    EXPECT_EQ(KCRC32StringNoCase("noway"), cameraman.GetActor()->GetLayerAnimation(0));
    CRTCPlayer* cutScenes = m_Level->GetCutScenePlayer();
    ASSERT_NE(nullptr, cutScenes);
    // The refusal starts the cut-scene that the fixture wrote into the map's sequence file.
    ASSERT_NE(nullptr, cutScenes->GetCurrentSequence());
    EXPECT_EQ(CAssetCameraman::NOWAY_SEQUENCE, cutScenes->GetCurrentSequence()->GetName());

    // Step 9 is step 1 of the loader's cycle of eight, which is false in its pattern, so this
    // pulse is a mistake.
    BeatOnStep(9);
    loader.OnPulse();
    NextTick();
    EXPECT_FALSE(first.IsActive());
    // The first mistake after a refusal just clears that mark. The "fail" animation comes with the
    // next one, on step 11.
    EXPECT_FALSE(cameraman.HasJustRefused());
    // The green part drops to 0.247 while the neon is red and returns to 1 when the flash is over.
    EXPECT_FLOAT_EQ(0.247f, loader.GetNeonColor()[1]);
    EXPECT_TRUE(loader.IsFlashPending());
    // Red for a little over 200 ms.
    u32 red = 0;
    // Steps frame by frame and adds 10 ms each time, so the result is exact to one frame; the
    // range up to 220 leaves room for two. The limit of 1000 ms keeps a flash that does not end
    // from hanging the test.
    while (loader.IsFlashPending() && red < 1000)
    {
        Frame();
        red += SPOT_FRAME_MS;
    }
    EXPECT_GE(red, 200u);
    EXPECT_LE(red, 220u);
    EXPECT_FLOAT_EQ(1.0f, loader.GetNeonColor()[1]);

    // The next failure plays "fail".
    BeatOnStep(11);
    loader.OnPulse();
    NextTick();
    EXPECT_EQ(KCRC32StringNoCase("fail"), cameraman.GetActor()->GetLayerAnimation(0));
    EXPECT_FALSE(loader.IsDone());
}

TEST_F(SpotObjects, LoaderRumblesNearThePlayerOnItsPatternBeats)
{
    auto& loader = Get<CAssetLoaderActivatingSpot>("30:1");
    CAsset& player = *m_Level->GetPlayer();
    const CKVector3 at = loader.GetWorldPosition();
    // Offsets of the player from the loader. At 25 there is no rumble, at 10 there is, so the
    // reach ends somewhere between. At distance 10 the two motors add up to 0.5 in both rows:
    // shared equally straight along z, and 0.375 to 0.125 when the player stands to the side along
    // x.
    const struct
    {
        CKVector3 m_Offset;
        bool m_Rumbles;
        f32 m_Motor0;
        f32 m_Motor1;
    } rows[] = {
        {CKVector3(25.0f, 0.0f, 0.0f), false, 0.0f, 0.0f},
        {CKVector3(0.0f, 0.0f, 10.0f), true, 0.25f, 0.25f},
        {CKVector3(10.0f, 0.0f, 0.0f), true, 0.375f, 0.125f},
    };
    for (const auto& row : rows)
    {
        // Clears what the last row left, so the new rumble lands in slot 0 again. StopVibration
        // takes ids that start at 1, while GetRumbleSlot counts from 0.
        for (u32 s = 0; s < CInputManager::RUMBLE_SLOTS; ++s)
        {
            m_Input.StopVibration(0, s + 1);
        }
        player.SetPosition(at + row.m_Offset);
        // Step 2 is true in the loader's pattern. The beat is sent directly, so neither the clock
        // nor the player's own movement changes the distance just set.
        loader.OnBeat(2);
        const SRumbleSlot& slot = m_Input.GetRumbleSlot(0, 0);
        // A slot that is not in use has duration 0, which is how the row out of reach is
        // recognised.
        EXPECT_EQ(row.m_Rumbles ? CAssetLoaderActivatingSpot::RUMBLE_MS : 0u, slot.m_Duration) << row.m_Offset.x;
        EXPECT_NEAR(row.m_Motor0, slot.m_Motor0, 1e-5f) << row.m_Offset.x;
        EXPECT_NEAR(row.m_Motor1, slot.m_Motor1, 1e-5f) << row.m_Offset.x;
    }
    // Off the pattern: no rumble.
    m_Input.StopVibration(0, 1);
    // The player still stands within reach from the last row, so the silence comes from step 3
    // being false in the pattern.
    loader.OnBeat(3);
    EXPECT_EQ(0u, m_Input.GetRumbleSlot(0, 0).m_Duration);
}

TEST_F(SpotObjects, CameramanAfterMovingAwayNeitherStopsThePlayerNorResumesIdle)
{
    auto& cameraman = Get<CAssetCameraman>("32:1");
    cameraman.GetActor()->AddAnimationLayer({0, 0});
    CContactInfo contact{};
    contact.m_Kind = eContactBegin;
    contact.m_OtherAsset = m_Level->GetPlayer();
    auto* player = static_cast<CAssetPlayer*>(m_Level->GetPlayer());
    // Speed and the jump state are set first, so that being stopped is visible: the refusal puts
    // the player into Run and takes away the speed along x.
    player->m_Velocity = CKVector3(5.0f, 0.0f, 1.0f);
    player->SetState(PlayerState::Jump);
    cameraman.NotifyTriggerEnter(contact);
    EXPECT_EQ(PlayerState::Run, player->GetState());
    EXPECT_FLOAT_EQ(0.0f, player->m_Velocity.x);

    cameraman.MoveAway();
    // The same speed, state and contact as before, so the different result comes from MoveAway
    // alone.
    player->m_Velocity = CKVector3(5.0f, 0.0f, 1.0f);
    player->SetState(PlayerState::Jump);
    cameraman.NotifyTriggerEnter(contact);
    EXPECT_EQ(PlayerState::Jump, player->GetState());
    EXPECT_FLOAT_EQ(5.0f, player->m_Velocity.x);
    // One update must not bring back the idle of the upper position, and neither must the culling
    // round trip below, which runs Disable and Enable.
    Frame();
    EXPECT_EQ(KCRC32StringNoCase("descent_idle"), cameraman.GetActor()->GetLayerAnimation(0));
    Cull(cameraman, true);
    Cull(cameraman, false);
    EXPECT_EQ(KCRC32StringNoCase("descent_idle"), cameraman.GetActor()->GetLayerAnimation(0));
}

TEST_F(SpotObjects, EachClassIsItsBasesAndInItsRegistriesOnceThroughCulling)
{
    struct SRow
    {
        const char* m_Reference;
        u32 m_Class;
        std::vector<u32> m_Bases;
        bool m_Beats;
        bool m_Pulses;
    };
    const u32 asset = CAsset::CLASS_ID;
    const u32 follow = CAssetNeedToFollow::CLASS_ID;
    const u32 rhythmic = CAssetRhythmic::CLASS_ID;
    // The cameraman derives from the rhythmic class and yet expects no beat entry: being of that
    // class does not by itself mean being registered with the clock.
    const SRow rows[] = {
        {"10:1", CAssetActivatingSpot::CLASS_ID, {CAssetActivable::CLASS_ID, rhythmic, follow, asset}, true, false},
        {"20:1", CAssetSpotMachine::CLASS_ID, {CAssetPulse::CLASS_ID, rhythmic, follow, asset}, true, true},
        {"30:1", CAssetLoaderActivatingSpot::CLASS_ID, {CAssetPulse::CLASS_ID, rhythmic, follow, asset}, true, true},
        {"32:1", CAssetCameraman::CLASS_ID, {CAssetActivable::CLASS_ID, rhythmic, follow, asset}, false, false},
    };
    // Classes that none of the four may claim to be, so an IsA that answered yes to everything
    // would fail.
    const u32 unrelated[] = {KCRC32::Hash("CGameObject"), CAssetBumper::CLASS_ID, CAssetPlayer::CLASS_ID};
    for (const SRow& row : rows)
    {
        CAsset& a = Get<CAsset>(row.m_Reference);
        EXPECT_EQ(row.m_Class, a.GetClassId()) << row.m_Reference;
        EXPECT_TRUE(a.IsA(row.m_Class));
        for (u32 base : row.m_Bases)
        {
            EXPECT_TRUE(a.IsA(base)) << row.m_Reference;
        }
        for (u32 other : unrelated)
        {
            EXPECT_FALSE(a.IsA(other)) << row.m_Reference;
        }
        // The cast holds for every row, as each lists the rhythmic class among its bases.
        auto& r = static_cast<CAssetRhythmic&>(a);
        // Expects exactly one entry where the row says so and none otherwise. The pulse registry
        // is asked for pulse assets alone, since the cast to CAssetPulse would be wrong for the
        // spot and the cameraman.
        const auto check = [&](const char* when)
        {
            EXPECT_EQ(row.m_Beats ? 1u : 0u, BeatEntries(r)) << row.m_Reference << " " << when;
            if (a.IsA(CAssetPulse::CLASS_ID))
            {
                EXPECT_EQ(row.m_Pulses ? 1u : 0u, PulseEntries(static_cast<CAssetPulse&>(a)))
                    << row.m_Reference << " " << when;
            }
        };
        check("after load");
        // The second round catches what the first may hide, such as an entry that is added again
        // each time the asset returns.
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            Cull(a, true);
            EXPECT_EQ(0u, BeatEntries(r)) << row.m_Reference << " culled";
            Cull(a, false);
            check(cycle == 0 ? "uncull" : "second cycle");
        }
    }
}

// Searches the node tree depth first and stops at the first match. A kind of 0 accepts a node of
// any class; otherwise name and class must both fit on the same node.
bool HasNode(const std::vector<JxScene::SNodeDesc>& nodes, const std::string& name, u32 kind)
{
    for (const JxScene::SNodeDesc& node : nodes)
    {
        if ((node.m_Name == name && (kind == 0 || node.m_Class == kind)) || HasNode(node.m_Children, name, kind))
        {
            return true;
        }
    }
    return false;
}

TEST(SpotModels, EachModelHoldsTheNodesEntitiesAndAnimationsItsClassNames)
{
    // A constant of four characters, whose value the compiler defines. It is compared with the
    // class number stored in each scene node.
    const u32 entity = 'KENT';
    const struct
    {
        const char* m_File;
        std::vector<std::pair<std::string, u32>> m_Nodes;
        std::vector<std::string> m_Animations;
    } rows[] = {
        {"spot_activating.xml", {{"dummy_fx", 0}}, {}},
        {"spot_machine.xml", {{"dummy_activable", 0}}, {"off", "on"}},
        {"spot_loader.xml", {{"dummy_activable", 0}, {"neon", entity}}, {"pulse", "off"}},
        {"cameraman.xml", {}, {"idle", "noway", "fail", "up", "descent", "up_idle", "descent_idle"}},
    };
    for (const auto& row : rows)
    {
        JxScene::SScene scene;
        std::string error;
        // A scene that does not parse ends the whole test, so the rows after it are not checked.
        // Missing nodes and animations are reported one by one and the loop goes on.
        ASSERT_TRUE(JxScene::ParseScene(ReadSpotSource(std::string(JX_SCENES_DIR "/") + row.m_File), &scene, &error))
            << row.m_File << ": " << error;
        for (const auto& node : row.m_Nodes)
        {
            EXPECT_TRUE(HasNode(scene.m_Actor.m_Nodes, node.first, node.second)) << row.m_File << " " << node.first;
        }
        for (const std::string& name : row.m_Animations)
        {
            bool found = false;
            for (const JxScene::SAnimation& animation : scene.m_Animations)
            {
                found = found || animation.m_Name == name;
            }
            EXPECT_TRUE(found) << row.m_File << " " << name;
        }
    }
}

// Runs the four classes without a loaded level. Most calls have no result to check: the test is
// that they return at all with no light, model or targets behind them.
TEST(SpotObjectsAlone, EveryOperationSkipsWhatIsMissing)
{
    LinkObjectClasses();
    CAssetManager manager;
    CLevelRuntime runtime{&manager, nullptr};
    // No renderer: the spot has no light; no model, nodes, material or actor layers.
    CAssetActivatingSpot spot;
    spot.Init();
    EXPECT_EQ(nullptr, spot.GetLight());
    spot.Activate();
    spot.OnBeat(0);
    spot.SetColorIndex(2);
    // An index past the four colours, here on a spot that has no light either.
    spot.SetColorIndex(9);
    spot.AttachSpotlightEffect();
    spot.Pause();
    spot.Resume();
    spot.ComputeBounds();
    spot.Disable(1);
    spot.Enable(1);
    spot.Deactivate();
    EXPECT_FALSE(spot.IsActive());

    // A loader without spots completes on its first pulse tick.
    CAssetLoaderActivatingSpot loader;
    loader.Init();
    EXPECT_EQ(0u, loader.GetSpots().GetCount());
    // The same order as in a level: the beat, the pulse, an update, then the tick. With no spots
    // left to light, one pulse is enough, where the loader of the level needs three.
    loader.OnBeat(0);
    loader.OnPulse();
    loader.Update(300);
    loader.OnPulseTick();
    EXPECT_TRUE(loader.IsDone());

    CAssetSpotMachine machine;
    machine.Init();
    machine.OnPulse();
    EXPECT_TRUE(machine.IsStarted()) << "an empty list still starts the machine";

    CAssetCameraman cameraman;
    cameraman.Init();
    // A failure reported to a cameraman without a model, then the move and an update. The moved
    // state must be set even though no animation can play.
    cameraman.OnLoaderFailed();
    cameraman.MoveAway();
    cameraman.Update(16);
    EXPECT_TRUE(cameraman.HasMoved());
}

} // namespace
