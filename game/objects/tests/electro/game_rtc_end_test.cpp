// The level ends' set pieces in the spiders' test level with their own
// descriptions and models (written into the level's data root as the
// packages' build writes them) and the map's "end_level" cut-scene: the
// level-1 character's pulse table, the level 1-2 ending machine's and the
// generator's button mash (presses every 200 ms hold it, a pause of more
// than 300 ms runs it back), the cut-scene and the video they wait for, the
// super power, the level's end, and what they skip when the model, the
// camera node or the "smash_flash" asset is missing.
#include "jx_objects/electro/game_rtc_end.h"
#include "tests/support/game_spider_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/rtc/game_rtc_player.h"
#include "jx_assets/rtc/game_rtc_sequence.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"
#include "pyro/pyro_writer.h"
#include "test_common/data_root.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{

using namespace game;
using namespace test_objects;

// The objects' own sounds and the pulse action as the test presses it:
// "play CODE" (handles from 1) and "stop HANDLE FADE".
class CRtcEndHost final : public IPlayerActionHost
{
public:
    // The host registers itself for the whole process and clears the registration when it goes, so
    // one may exist at a time. Copying is ruled out because a copy's destructor would unregister
    // the host still in use.
    CRtcEndHost() { SetPlayerActionHost(this); }
    ~CRtcEndHost() override { SetPlayerActionHost(nullptr); }
    CRtcEndHost(const CRtcEndHost&) = delete;
    CRtcEndHost& operator=(const CRtcEndHost&) = delete;

    u32 PlaySound(u32 code, f32 volume) override
    {
        (void)volume;
        const std::string text = ClubCode(code);
        ++m_NextHandle;
        // Sounds outside the own codes also use up a handle but leave no entry. If a footstep
        // takes handle 1 and FX08 comes next, the log reads "play FX08" and its stop "stop 2 100".
        if (IsOwnCode(text))
        {
            m_Log.push_back("play " + text);
            // A repeated code overwrites its handle, so StopOf speaks of the latest play.
            m_Handles[text] = m_NextHandle;
        }
        return m_NextHandle;
    }
    void StopSound(u32 handle, u32 fadeMs) override
    {
        // Stops are logged whatever sound the handle belongs to; tests that compare the whole log
        // see those too.
        m_Log.push_back("stop " + std::to_string(handle) + " " + std::to_string(fadeMs));
    }
    // Reading the press does not use it up: all objects that ask within the frame get the same
    // answer. Press() is what limits it to one frame.
    bool WasActionPressed(u32 action) override { return m_Pressed && action == RtcEnd::PULSE_ACTION; }

    size_t Count(const std::string& entry) const { return size_t(std::count(m_Log.begin(), m_Log.end(), entry)); }
    // The stop of the last sound of that code with the fade.
    std::string StopOf(const std::string& code, u32 fadeMs) const
    {
        auto found = m_Handles.find(code);
        // A code not played yet gives handle 0, which PlaySound does not hand out since it counts
        // up before returning.
        return "stop " + std::to_string(found != m_Handles.end() ? found->second : 0) + " " + std::to_string(fadeMs);
    }
    static bool IsOwnCode(const std::string& code)
    {
        // The filter keeps the player's and the level's other sounds out of the log, so tests can
        // compare it entry by entry.
        for (const char* own : {"FX05", "FX06", "FX07", "FX08", "CUT1"})
        {
            if (code == own)
            {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> m_Log;
    std::map<std::string, u32> m_Handles;
    u32 m_NextHandle = 0;
    bool m_Pressed = false;
};

// The names serve both as folder and as file name of the scene and its table.
constexpr const char* kRtcEndModels[] = {"lvl1_rtc_end", "lvl1_2_rtc_end", "lvl1_2_rtc_power"};

// Fixture for the three set pieces. The constructor supplies descriptions and the cut-scene; the
// models are written only by tests that call WriteModels, which has to come before Load. Without
// that call the objects load with empty actors, as one test wants.
class RtcEndLevel : public SpiderLevel
{
protected:
    RtcEndLevel()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("rtc_end_objects.xml"));
        m_World.m_Data.AddDescriptions(ReadDescriptions("beat_objects.xml"));
        // The cut-scene is a single wait of 500 ms, 50 frames here: long enough to be seen running
        // and short enough to wait for.
        m_World.WriteCompiled(test_assets::CLevelWorld::MapFile('A', "electro", "rtc_sequences.xmc"),
                              "<rtc_sequences><sequence name=\"end_level\"><track>"
                              "<action type=\"wait\" duration=\"500\"/></track></sequence></rtc_sequences>");
        // Press, Mash and MashUntil count in frames, and their times in the comments hold only for
        // this frame length.
        m_FrameMs = 10;
    }
    ~RtcEndLevel() override
    {
        // The level goes first, while the sound host, the resource manager and the engine's
        // managers, members of this class, still exist. The resource pointer is null in a test
        // that wrote no models, and resetting it then does nothing.
        m_Level.reset();
        m_Resources.reset();
    }

    // The player starts beside the objects, which the camera then keeps in
    // view.
    CLevel& Load(const std::string& objects) { return SpiderLevel::Load(objects, 35.0f); }

    // The three models as the packages' build writes them.
    void WriteModels()
    {
        const std::string scenes = JX_PROPS_SCENES_DIR;
        for (const char* folder : kRtcEndModels)
        {
            const std::string dir = scenes + "/" + folder;
            const std::string out = std::string("common/assets/") + folder + "/";
            WriteScene(ReadObjectTestFile(dir + "/" + folder + ".xml"), out + folder);
            const std::string table =
                ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + out + folder + ".xml");
            m_World.WriteCompiled(out + folder + ".xmc", table);
            // The layer table names the animations, so it decides which animation scenes are
            // written. Searching again from one character further on steps past the tag just
            // found.
            for (size_t at = table.find("<anim name=\""); at != std::string::npos;
                 at = table.find("<anim name=\"", at + 1))
            {
                // 12 is the length of the searched text, which puts "from" on the first letter of
                // the name.
                const size_t from = at + 12;
                const std::string anim = table.substr(from, table.find('"', from) - from);
                WriteScene(ReadObjectTestFile(dir + "/anims/" + anim + ".xml"), out + "anims/" + anim);
            }
        }
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    void WriteScene(const std::string& text, const std::string& out)
    {
        // A failed write ends this helper only; WriteModels carries on with the remaining scenes.
        ASSERT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, text, out));
    }

    // One frame with the pulse button pressed in it.
    void Press()
    {
        m_Sounds.m_Pressed = true;
        Frame();
        m_Sounds.m_Pressed = false;
    }
    // A press every 200 ms for that long.
    void Mash(u32 ms)
    {
        // One round is the press's frame and 19 more, 200 ms. The time is rounded up to whole
        // rounds: Mash(500) makes three, starting at 0, 200 and 400, and so runs 600 ms.
        for (u32 t = 0; t < ms; t += 200)
        {
            Press();
            Frames(19);
        }
    }
    // Presses every 200 ms until the test holds (at most 20 s).
    template <class F> bool MashUntil(F&& done)
    {
        // The condition is asked before a frame and once more on return. One that counts time
        // therefore counts two calls more than there were frames, 20 ms here.
        for (u32 i = 0; i < 2000 && !done(); ++i)
        {
            if (i % 20 == 0)
            {
                Press();
                continue;
            }
            Frame();
        }
        return done();
    }

    static u32 Layer(const CAsset& asset) { return asset.GetActor()->GetLayerAnimation(0); }
    static s32 LayerTime(const CAsset& asset) { return asset.GetActor()->GetAnimationTime(0); }
    static Kavu::CNode* Node(const CAsset& asset, const char* name)
    {
        return asset.GetActor()->FindModelNode(KCRC32StringNoCase(name));
    }
    CAssetCamera& Camera() const
    {
        CAssetCamera* camera = AssetAs<CAssetCamera>(m_Level->GetCamera());
        EXPECT_NE(camera, nullptr);
        return *camera;
    }
    std::string CutScene() const
    {
        // No running sequence gives an empty name, so tests can compare the result in both cases.
        CRTCSequence* sequence = m_Level->GetCutScenePlayer()->GetCurrentSequence();
        return sequence != nullptr ? sequence->GetName() : "";
    }
    size_t Effects(const char* path) const
    {
        // Effects add up over the whole test, across several loaded levels too.
        return size_t(std::count(m_Effects.m_Created.begin(), m_Effects.m_Created.end(), path));
    }
    // Where it was put; a placement inside a frame may have fallen a frame's
    // worth since.
    static void ExpectAt(CAsset& asset, f32 x, f32 y, f32 z)
    {
        const CKVector3 at = asset.GetWorldPosition();
        EXPECT_NEAR(at.x, x, 0.01f);
        EXPECT_NEAR(at.y, y, 0.01f);
        EXPECT_NEAR(at.z, z, 0.1f);
    }
    // True for whatever state follows playing; a test that needs a particular one compares it
    // itself.
    bool Ended() const { return m_Level->GetPlayState() != CLevel::ePlaying; }

    CRtcEndHost m_Sounds;
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 256};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

// ---- the level-1 character ------------------------------------------------------------

TEST_F(RtcEndLevel, FourPulsesWalkTheLevelOneCharacterThroughItsIdlesAndStartTheEnding)
{
    WriteModels();
    Load(ClubAsset("CAssetLvl1RtcEnd", "80:1", 40.0f, 2.0f));
    auto& end = Get<CAssetLvl1RtcEnd>("80:1");
    ASSERT_TRUE(HasLayer0(end));
    EXPECT_EQ(Layer(end), KCRC32::Hash("idle00"));
    EXPECT_NE(end.m_Indicator, nullptr) << "the model's dummy_activable carries the indicator";
    // Facing away from the character first, so that the turn to 1 at the fourth pulse can be seen.
    Player().m_Facing = -1;
    const struct
    {
        // The row's number is the pulse's. The fourth starts the ending; the fifth repeats its
        // row, since later pulses are still counted and answered but start nothing.
        const char* m_Layer;
        bool m_Started;
    } pulses[] = {{"idle01", false}, {"idle02", false}, {"idle03", false}, {"idle_text", true}, {"idle_text", true}};
    for (u32 i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i + 1);
        end.OnPulse();
        EXPECT_EQ(end.m_PulseCount, i + 1);
        EXPECT_EQ(Layer(end), KCRC32::Hash(pulses[i].m_Layer));
        EXPECT_EQ(end.m_Started, pulses[i].m_Started);
        EXPECT_EQ(m_Sounds.Count("play FX06"), i + 1u) << "every pulse answers";
        EXPECT_EQ(CutScene(), pulses[i].m_Started ? "end_level" : "");
        if (i == 3)
        {
            EXPECT_TRUE(end.GetActor()->GetLayer(0)->IsLooping());
            EXPECT_EQ(Player().m_Facing, 1);
            // The player is placed relative to the character at 40 and 2: x 40 - 6.5 = 33.5 and z
            // 2 + 1.5 = 3.5.
            ExpectAt(Player(), 40.0f - 6.5f, 0.0f, 2.0f + 1.5f);
            EXPECT_TRUE(m_Level->m_ScreenOverlay);
            EXPECT_EQ(m_Level->m_ScreenOverlayMs, 150u);
            EXPECT_EQ(Camera().m_FollowNode, Node(end, "dummy_camera"));
            EXPECT_EQ(Camera().GetRig().m_Mode, CameraFollowNode);
            // The fifth pulse below must not start anything again.
            m_Level->m_ScreenOverlay = false;
            // Moved away from 33.5, with the cover taken off, so that a second start would show in
            // the position and the overlay checked after the loop.
            Player().SetPosition(CKVector3(0.0f, 0.0f, 0.1f));
        }
    }
    EXPECT_FALSE(m_Level->m_ScreenOverlay);
    ExpectAt(Player(), 0.0f, 0.0f, 0.1f);
    // The log also holds stops, so five entries for five pulses mean that nothing was stopped
    // either.
    EXPECT_EQ(m_Sounds.m_Log.size(), 5u) << "only FX06";
}

TEST_F(RtcEndLevel, TheLevelOneCharacterWithItsDialogFromTheStartHoldsTheCameraEveryFrame)
{
    WriteModels();
    Load(ClubAsset("CAssetLvl1RtcEnd", "80:1", 40.0f, 2.0f, ClubSetting("start_with_dialog", "int", "1")));
    auto& end = Get<CAssetLvl1RtcEnd>("80:1");
    // Here loading alone starts the ending, without a pulse.
    EXPECT_TRUE(end.m_Started);
    EXPECT_EQ(CutScene(), "end_level");
    EXPECT_EQ(Layer(end), RtcEnd::IDLE_TEXT);
    // The followed node is removed by hand; finding it again one frame later shows that the update
    // sets it anew and not just the start.
    Camera().m_FollowNode = nullptr;
    Frame();
    EXPECT_EQ(Camera().m_FollowNode, Node(end, "dummy_camera"));
}

// ---- the level 1-2 ending machine -----------------------------------------------------

TEST_F(RtcEndLevel, TheEndingMachineHeldByPressesPlaysItsMashupThenTheCutSceneAndEndsTheLevel)
{
    WriteModels();
    // No setting names the two panels, yet both must be off after the mash: the machine finds them
    // without being given their ids.
    Load(ClubAsset("CAssetLvl1_2RtcEnd", "81:1", 40.0f, 2.0f) + ClubAsset("CAssetFlashPanel", "70:1", 60.0f, 2.0f) +
         ClubAsset("CAssetFlashPanel", "70:2", 70.0f, 2.0f));
    auto& end = Get<CAssetLvl1_2RtcEnd>("81:1");
    auto& panel = Get<CAssetFlashPanel>("70:1");
    panel.Activate();
    Get<CAssetFlashPanel>("70:2").Activate();
    EXPECT_EQ(Layer(end), CAssetLvl1_2RtcEnd::IDLE);
    Frames(10);
    EXPECT_EQ(Layer(end), CAssetLvl1_2RtcEnd::IDLE) << "nothing until activated";

    end.Activate();
    EXPECT_TRUE(m_Level->m_ScreenOverlay);
    // A fixed place in the level, not one measured from the machine at 40 and 2.
    ExpectAt(Player(), 2177.0f, -125.0f, 243.5f);
    EXPECT_FALSE(Player().m_Shown);
    EXPECT_TRUE(Player().m_InputBlocked);
    EXPECT_EQ(Player().m_InputBlockTimer, 0) << "no end of its own";
    EXPECT_EQ(Camera().m_FollowNode, Node(end, "dummy_camera"));
    EXPECT_EQ(Layer(end), RtcEnd::REVERSE_MASHUP);
    // The machine waits inside the reverse animation with its layer paused. A second of frames
    // leaves the time where it is until presses start the mash.
    EXPECT_EQ(LayerTime(end), CAssetLvl1_2RtcEnd::REVERSE_WAIT_MS);
    Frames(100);
    EXPECT_EQ(LayerTime(end), CAssetLvl1_2RtcEnd::REVERSE_WAIT_MS) << "paused";
    EXPECT_TRUE(Player().m_InputBlocked);

    // Presses add up their frames: the sixth 10 ms press passes 50 ms.
    for (u32 i = 1; i <= 5; ++i)
    {
        // The presses come in successive frames here, 10 ms apiece: five make 50, which is not yet
        // past the limit, and the sixth makes 60.
        Press();
        EXPECT_FALSE(end.m_Mash.m_Mashing) << i;
    }
    EXPECT_EQ(Effects(CAssetLvl1_2RtcEnd::PULSE_EFFECT), 5u) << "each press makes its pulse effect";
    Press();
    EXPECT_TRUE(end.m_Mash.m_Mashing);
    EXPECT_EQ(Layer(end), RtcEnd::MASHUP);
    EXPECT_EQ(m_Sounds.Count("play FX08"), 1u);
    // A press every 200 ms keeps it going to the end of "mashup".
    u32 mashedMs = 0;
    ASSERT_TRUE(MashUntil(
        [&]
        {
            // Counted per call of the condition, so the total is 20 ms above the frames that ran;
            // the bounds below are wide enough for that.
            mashedMs += m_FrameMs;
            return end.m_Phase != CAssetLvl1_2RtcEnd::eMash;
        }));
    EXPECT_GE(mashedMs, 3900u);
    EXPECT_LE(mashedMs, 4100u);
    // A release would stop the sound, play FX06 and need a second FX08 to go on, so one FX08 and
    // no FX06 show an unbroken mash.
    EXPECT_EQ(m_Sounds.Count("play FX08"), 1u) << "never released";
    EXPECT_EQ(m_Sounds.Count("play FX06"), 0u);
    EXPECT_EQ(Layer(end), CAssetLvl1_2RtcEnd::RTC);
    EXPECT_EQ(m_Sounds.Count("play FX07"), 1u);
    EXPECT_EQ(m_Sounds.Count(m_Sounds.StopOf("FX08", 100)), 1u) << "the mash sound faded";
    EXPECT_FALSE(panel.IsActive());
    EXPECT_FALSE(Get<CAssetFlashPanel>("70:2").IsActive());

    ASSERT_TRUE(FramesUntil([&] { return end.m_Phase == CAssetLvl1_2RtcEnd::eCutScene; }, 300));
    EXPECT_EQ(CutScene(), "end_level");
    EXPECT_EQ(Layer(end), RtcEnd::IDLE_TEXT);
    // The level ends once the cut-scene's 500 ms have run.
    u32 waitedMs = 0;
    // The cut-scene was started within the frame that changed the phase, before this count begins,
    // so a little less than its 500 ms may be measured.
    ASSERT_TRUE(FramesUntil(
        [&]
        {
            waitedMs += m_FrameMs;
            return Ended();
        },
        200));
    EXPECT_GE(waitedMs, 490u);
    EXPECT_LE(waitedMs, 530u);
    EXPECT_EQ(m_Level->GetPlayState(), CLevel::eFinishing);
}

TEST_F(RtcEndLevel, TheEndingMachineWithItsDialogSkipsTheMashOnceActivated)
{
    WriteModels();
    Load(ClubAsset("CAssetLvl1_2RtcEnd", "81:1", 40.0f, 2.0f, ClubSetting("start_with_dialog", "int", "1")));
    auto& end = Get<CAssetLvl1_2RtcEnd>("81:1");
    Frames(5);
    // Unlike the level-1 character, the machine does not start its dialog on loading but waits for
    // its activation.
    EXPECT_EQ(CutScene(), "");
    end.Activate();
    Frame();
    EXPECT_EQ(end.m_Phase, u32(CAssetLvl1_2RtcEnd::eCutScene));
    // The setting is used up by the start.
    EXPECT_FALSE(end.m_StartWithDialog);
    // On this path the layer stays on the "rtc" animation; after a mash the cut-scene runs over
    // the idle with text.
    EXPECT_EQ(Layer(end), CAssetLvl1_2RtcEnd::RTC);
    EXPECT_EQ(CutScene(), "end_level");
    EXPECT_TRUE(FramesUntil([&] { return Ended(); }, 100));
    // With the mash skipped there is neither a play nor a stop among the own sounds.
    EXPECT_TRUE(m_Sounds.m_Log.empty());
}

// ---- both mashes released -------------------------------------------------------------

TEST_F(RtcEndLevel, AReleaseOfMoreThan300MsRunsTheMashBackAndAPressRestartsIt)
{
    WriteModels();
    const struct
    {
        // Both objects go through the same steps; the row supplies the class, its timing table,
        // its mash sound and how long to hold it before letting go.
        const char* m_Class;
        const RtcEnd::SMashTable& m_Table;
        const char* m_Sound;
        u32 m_MashMs;
    } cases[] = {{"CAssetLvl1_2RtcEnd", RtcEnd::END_MASH, "FX08", 2000},
                 {"CAssetLvl1_2RtcPower", RtcEnd::POWER_MASH, "FX05", 500}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Class);
        m_Sounds.m_Log.clear();
        Load(ClubAsset(c.m_Class, "82:1", 40.0f, 2.0f));
        // The class differs by row, so the object is fetched by its id and handled through the
        // base they share.
        auto& object =
            static_cast<CAssetActivable&>(*m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId("82:1"), 0));
        // Only the ending machine's table waits paused, so that flag tells which class the object
        // is and where its mash lives. A further row has to keep this true, or the cast goes to
        // the wrong class.
        RtcEnd::SButtonMash& mash = c.m_Table.m_WaitPaused ? static_cast<CAssetLvl1_2RtcEnd&>(object).m_Mash
                                                           : static_cast<CAssetLvl1_2RtcPower&>(object).m_Mash;
        object.Activate();
        // The generator's "rtc01" first.
        ASSERT_TRUE(FramesUntil([&] { return IsLayer0Finished(object) || Layer(object) == RtcEnd::REVERSE_MASHUP; }));
        // The machine is in its reverse animation straight after activation. The generator's intro
        // has only just ended, and this frame lets it move on to the mash.
        Frame();
        ASSERT_TRUE(MashUntil([&] { return mash.m_Mashing; }));
        Mash(c.m_MashMs);
        // A last press directly before the time is read makes "t" the moment from which the pause
        // is counted.
        Press();
        ASSERT_TRUE(mash.m_Mashing);
        const s32 t = LayerTime(object);
        EXPECT_EQ(m_Sounds.Count(std::string("play ") + c.m_Sound), 1u);
        // 300 ms without a press hold, the next frame lets go: "mashup" has
        // run 310 ms further by then.
        Frames(30);
        EXPECT_TRUE(mash.m_Mashing);
        Frame();
        EXPECT_FALSE(mash.m_Mashing);
        EXPECT_TRUE(mash.m_CanRestart);
        EXPECT_EQ(Layer(object), RtcEnd::REVERSE_MASHUP);
        EXPECT_EQ(object.GetActor()->GetAnimationSpeed(0), c.m_Table.m_ReverseSpeed);
        // The two animations mirror each other: the further "mashup" got, the earlier the reverse
        // one starts. If the base were 4000 and t 2200, the mash would have reached 2510 and the
        // run back would start at 1490. A mash beyond the base starts it at 0.
        EXPECT_NEAR(LayerTime(object), std::max(c.m_Table.m_ReverseBase - (t + 310), 0), 2.0f);
        EXPECT_EQ(m_Sounds.Count(m_Sounds.StopOf(c.m_Sound, 100)), 1u);
        EXPECT_EQ(m_Sounds.Count("play FX06"), 1u);
        // Pressing again: the presses add up anew, then "mashup" starts over
        // from the restart time, read one reverse frame after "before".
        for (u32 i = 0; i < 5; ++i)
        {
            // Five presses add up to 50 ms, not past the limit, and the run back continues under
            // them.
            Press();
        }
        EXPECT_FALSE(mash.m_Mashing);
        const s32 before = LayerTime(object);
        Press();
        EXPECT_TRUE(mash.m_Mashing);
        EXPECT_EQ(Layer(object), RtcEnd::MASHUP);
        // A negative restart base means that "mashup" begins at its start whatever the run back
        // had reached.
        if (c.m_Table.m_RestartBase < 0)
        {
            EXPECT_EQ(LayerTime(object), 0);
        }
        else
        {
            // How far the run back moves in one frame. The object may read its time before or
            // after that move, hence a range: with a base of 1000, "before" at 600 and a step of
            // 20, the restart lies between 380 and 400.
            const s32 step = s32(c.m_Table.m_ReverseSpeed * f32(m_FrameMs));
            EXPECT_GT(LayerTime(object), 0) << "the run back had not ended";
            EXPECT_GE(LayerTime(object), std::max(c.m_Table.m_RestartBase - (before + step), 0));
            EXPECT_LE(LayerTime(object), std::max(c.m_Table.m_RestartBase - before, 0));
        }
        EXPECT_EQ(m_Sounds.Count(std::string("play ") + c.m_Sound), 2u);
        // The level is dropped before the next row loads its own; "object" and "mash" refer into
        // it and must not be used after this.
        m_Level.reset();
    }
}

// ---- the generator --------------------------------------------------------------------

TEST_F(RtcEndLevel, TheGeneratorMashedPlaysItsVideoAndOnlyThenGivesTheSuperPower)
{
    WriteModels();
    m_World.m_Services.m_VideoLength = 20;
    Load(ClubAsset("CAssetLvl1_2RtcPower", "83:1", 40.0f, 2.0f, ClubSetting("smash_flash", "asset", "70:1")) +
         ClubAsset("CAssetFlashPanel", "70:1", 60.0f, 2.0f));
    auto& power = Get<CAssetLvl1_2RtcPower>("83:1");
    auto& flash = Get<CAssetFlashPanel>("70:1");
    EXPECT_EQ(Layer(power), CAssetLvl1_2RtcPower::IDLE);
    // The generator's effect is made on loading, before any activation.
    EXPECT_EQ(Effects(CAssetLvl1_2RtcPower::GENERATOR_EFFECT), 1u);
    EXPECT_NE(power.m_GeneratorEffect, 0u);
    EXPECT_TRUE(power.m_Generator.IsFound());

    power.Activate();
    EXPECT_EQ(Layer(power), CAssetLvl1_2RtcPower::INTRO);
    EXPECT_FALSE(Player().m_Shown);
    EXPECT_TRUE(Player().m_InputBlocked);
    EXPECT_EQ(Camera().m_FollowNode, Node(power, "dummy_camera"));
    EXPECT_FALSE(m_Level->m_ScreenOverlay) << "no cover for the generator's start";
    ASSERT_TRUE(FramesUntil([&] { return power.m_Phase == CAssetLvl1_2RtcPower::eMash; }, 200));
    // The panel named by "smash_flash" comes on with the mash and goes off again when it is done.
    EXPECT_TRUE(flash.IsActive());

    ASSERT_TRUE(MashUntil([&] { return power.m_Phase != CAssetLvl1_2RtcPower::eMash; }));
    // Six presses are needed to start the mash; those that hold it afterwards make pulses too.
    EXPECT_GE(Effects(CAssetLvl1_2RtcPower::PULSE_EFFECT), 6u) << "a pulse at dummy_fx_offset for each press";
    // The whole log in order: the mash sound, then the two sounds of its completion, and the fade
    // of the mash sound last. FX06 is absent because the button was not let go for too long.
    EXPECT_EQ(m_Sounds.m_Log,
              (std::vector<std::string>{"play FX05", "play CUT1", "play FX07", m_Sounds.StopOf("FX05", 100)}));
    EXPECT_EQ(Layer(power), CAssetLvl1_2RtcPower::OUTRO);
    EXPECT_FALSE(flash.IsActive());

    ASSERT_TRUE(FramesUntil([&] { return power.m_Phase == CAssetLvl1_2RtcPower::eVideo; }, 200));
    EXPECT_TRUE(m_Level->m_ScreenOverlay);
    EXPECT_EQ(m_Level->m_ScreenOverlayMs, 150u);
    EXPECT_EQ(m_World.m_Services.Of("video_play"),
              (std::vector<std::string>{"video_play themes/theme_A/video/lvl12_power.ogv"}));
    // The 20 updates of the video: the player waits.
    for (u32 i = 0; i < 15; ++i)
    {
        // Five updates short of the video's end, so the check does not hang on the exact frame in
        // which it finishes.
        Frame();
        ASSERT_EQ(power.m_Phase, u32(CAssetLvl1_2RtcPower::eVideo)) << i;
    }
    EXPECT_FALSE(Player().HasSuperPower());
    ASSERT_TRUE(FramesUntil([&] { return power.m_Phase == CAssetLvl1_2RtcPower::eDone; }, 20));
    EXPECT_TRUE(Player().HasSuperPower());
    // The power, the idle state and the new place are given together once the video is over, and
    // not at the end of the mash.
    EXPECT_EQ(Player().m_SuperPowerFactor, 3.0f);
    EXPECT_EQ(Player().GetState(), PlayerState::Idle);
    // A fixed place in the level, not one relative to the generator.
    ExpectAt(Player(), 1450.0f, 0.0f, -81.5f);
    EXPECT_TRUE(m_Level->m_ScreenOverlay);
    // The cover before the video had 150 ms, so 100 shows that a new one was put up for the
    // return.
    EXPECT_EQ(m_Level->m_ScreenOverlayMs, 100u);
    EXPECT_EQ(Layer(power), CAssetLvl1_2RtcPower::IDLE);
    EXPECT_FALSE(power.GetActor()->GetLayer(0)->IsLooping());
    EXPECT_STREQ(power.m_Generator.GetShown(), "generator_broken");
    // A further second changes nothing: the done phase is the last one.
    Frames(100);
    EXPECT_EQ(power.m_Phase, u32(CAssetLvl1_2RtcPower::eDone));
    EXPECT_FALSE(Ended()) << "the generator leaves the level running";
}

TEST_F(RtcEndLevel, ASmashFlashIdOfNothingOrOfNoActivableIsLeftAlone)
{
    WriteModels();
    // An id that no asset has, one of an asset that cannot be activated, and zero. The panel 70:1
    // is in the level but not named, so it has to stay off while the mash still runs to its end.
    for (const char* id : {"99:9", "2:2", "0"})
    {
        SCOPED_TRACE(id);
        Load(ClubAsset("CAssetLvl1_2RtcPower", "83:1", 40.0f, 2.0f, ClubSetting("smash_flash", "asset", id)) +
             ClubAsset("CAssetFlashPanel", "70:1", 60.0f, 2.0f));
        auto& power = Get<CAssetLvl1_2RtcPower>("83:1");
        power.Activate();
        ASSERT_TRUE(FramesUntil([&] { return power.m_Phase == CAssetLvl1_2RtcPower::eMash; }, 200));
        ASSERT_TRUE(MashUntil([&] { return power.m_Phase != CAssetLvl1_2RtcPower::eMash; }));
        EXPECT_FALSE(Get<CAssetFlashPanel>("70:1").IsActive());
        // The next id needs a level of its own with a fresh generator.
        m_Level.reset();
    }
}

// ---- what the models may lack ---------------------------------------------------------

TEST_F(RtcEndLevel, WithoutTheirModelsTheObjectsSkipTheCameraAndTheEffectsAtNodes)
{
    // No models written: empty actors, no layers, no nodes.
    Load(ClubAsset("CAssetLvl1RtcEnd", "80:1", 40.0f, 2.0f) + ClubAsset("CAssetLvl1_2RtcEnd", "81:1", 80.0f, 2.0f) +
         ClubAsset("CAssetLvl1_2RtcPower", "83:1", 120.0f, 2.0f));
    auto& power = Get<CAssetLvl1_2RtcPower>("83:1");
    EXPECT_EQ(power.m_GeneratorEffect, 0u);
    EXPECT_EQ(Effects(CAssetLvl1_2RtcPower::GENERATOR_EFFECT), 0u);
    CAssetCamera& camera = Camera();
    const CameraMode mode = camera.GetRig().m_Mode;
    // The camera must not be following a node beforehand, or the comparison after the activations
    // would prove nothing.
    ASSERT_NE(mode, CameraFollowNode);
    Kavu::CNode* followed = camera.m_FollowNode;

    auto& first = Get<CAssetLvl1RtcEnd>("80:1");
    for (u32 i = 0; i < 4; ++i)
    {
        first.OnPulse();
    }
    // The ending and its cut-scene start from the count of pulses, so they do not need the model.
    EXPECT_TRUE(first.m_Started);
    EXPECT_EQ(CutScene(), "end_level");
    auto& end = Get<CAssetLvl1_2RtcEnd>("81:1");
    end.Activate();
    // Both are active at once, so the presses below reach the two of them in the same frames.
    power.Activate();
    EXPECT_EQ(camera.GetRig().m_Mode, mode) << "no take-over without dummy_camera";
    EXPECT_EQ(camera.m_FollowNode, followed);

    // Without layers every animation counts as ended: the mash completes at
    // the press that starts it (the generator's a press later: its first
    // frame leaves its intro), and the generator's pulses have no node.
    for (u32 i = 0; i < 8; ++i)
    {
        // The machine is through at the sixth press. The generator spends the first frame on its
        // intro and is through at the seventh, so eight presses cover both.
        Press();
    }
    // Not an exact phase: with animations counting as ended, the frames after the mash may already
    // have moved the object further.
    EXPECT_GE(end.m_Phase, u32(CAssetLvl1_2RtcEnd::eRtc));
    // Six, although eight were pressed: once the mash is over a press makes no effect.
    EXPECT_EQ(Effects(CAssetLvl1_2RtcEnd::PULSE_EFFECT), 6u);
    EXPECT_GE(power.m_Phase, u32(CAssetLvl1_2RtcPower::eRtc));
    EXPECT_EQ(Effects(CAssetLvl1_2RtcPower::PULSE_EFFECT), 0u);
    // Without the "generator" entity only the look is remembered.
    ASSERT_TRUE(FramesUntil([&] { return power.m_Phase == CAssetLvl1_2RtcPower::eDone; }, 20));
    EXPECT_FALSE(power.m_Generator.IsFound());
    EXPECT_STREQ(power.m_Generator.GetShown(), "generator_broken");
    EXPECT_TRUE(Player().HasSuperPower());
}

// ---- their data -----------------------------------------------------------------------

TEST(RtcEndData, TheirEffectsCompileTheirSoundsAreInThemeAsBankAndTheVideoHasItsRecipe)
{
    TestCommon::CDataRoot root("jx_rtc_end_effects");
    for (const char* effect :
         {CAssetLvl1_2RtcPower::GENERATOR_EFFECT, CAssetLvl1_2RtcPower::PULSE_EFFECT, CAssetLvl1_2RtcEnd::PULSE_EFFECT})
    {
        SCOPED_TRACE(effect);
        // The recipe is looked up by the part after the last slash; a path without one is used
        // whole.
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
    // Limited to theme A's block, so that the categories of other banks do not count.
    const std::string themeCategories = table.substr(themeA, table.find("</hdbank>", themeA) - themeA);
    for (u32 code : {RtcEnd::PULSE_SOUND, RtcEnd::DONE_SOUND, RtcEnd::END_MASH_SOUND, RtcEnd::POWER_MASH_SOUND,
                     RtcEnd::POWER_CUT_SOUND})
    {
        const std::string id = ClubCode(code);
        SCOPED_TRACE(id);
        // The code may be another theme's too: one of its entries is theme A's.
        bool found = false;
        // Goes through the entries that share the code and stops at the first that belongs to
        // theme A.
        for (size_t sound = table.find("<sound id=\"" + id + "\">"); sound != std::string::npos && !found;
             sound = table.find("<sound id=\"" + id + "\">", sound + 1))
        {
            const size_t category = table.rfind("<category id=\"", sound) + 14;
            // The category is the nearest one opened before the sound. If theme A does not list
            // it, the entry is another theme's and the search moves on to the next.
            if (themeCategories.find("<category id=\"" + table.substr(category, 4) + "\"/>") == std::string::npos)
            {
                continue;
            }
            const size_t file = table.find("file=\"", sound) + 6;
            const std::string name = table.substr(file, table.find('"', file) - file);
            EXPECT_EQ(1u, bank.count(name)) << name;
            // Set even if the bank lacks the file, which the check above reports; the check after
            // the loop fails only for a code without an entry in theme A.
            found = true;
        }
        EXPECT_TRUE(found);
    }
    // The video's recipe is a text file beside its place among the loose files, and has to state
    // its frames.
    EXPECT_NE(
        ReadObjectTestFile(std::string(JX_LOOSE_DIR) + "/" + CAssetLvl1_2RtcPower::VIDEO + ".ogv.txt").find("--frames"),
        std::string::npos);
    // The texture of the broken generator is likewise checked through its recipe, which has to
    // give a size.
    EXPECT_NE(ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/common/textures/" +
                                 CAssetLvl1_2RtcPower::BROKEN_TEXTURE + ".jxt.txt")
                  .find("size "),
              std::string::npos);
}

} // namespace
