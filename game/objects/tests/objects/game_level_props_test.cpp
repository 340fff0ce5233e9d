// The props every level uses, each in a level list the test writes and
// loads through the level's own loading, on 10 ms frames at 120 bpm: the
// time bonus, the activable model, the fx activable with a real effect, the
// bloom settings and the ground tile. The models and layer tables are the
// packages' texts written into the level's data root as the build does; the
// effect is compiled from text by the effects writer.
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/remaining/game_activable_dae.h"
#include "jx_objects/remaining/game_collectable.h"
#include "jx_objects/remaining/game_fx_activable.h"
#include "jx_objects/remaining/game_level_configurators.h"
#include "tests/support/game_club_rock_fixture.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_assets/level/game_level_modes.h"

#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/display/kavu_display.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"
#include "pyro/base/jx_pyro_random.h"
#include "pyro/pyro_writer.h"

#include <cstring>
#include <fstream>

namespace
{

using namespace game;
using namespace test_objects;

// One emitter that emits without end until stopped.
const char* const kPropEffect =
    "<pyro version=\"0x28000\"><emitter name=\"e\" properties=\"InfiniteEmission\"><curve of=\"LifeFactor\" "
    "value=\"1\"/><curve of=\"EmissionFactor\" value=\"1\"/><curve of=\"VisibilityFactor\" value=\"1\"/><curve "
    "of=\"VelocityFactor\" value=\"1\"/><curve of=\"SizeFactor\" value=\"1\"/><curve of=\"Zoom\" value=\"1\"/><layer "
    "flags=\"0x24\"><curve of=\"Life\" value=\"30\"/><curve of=\"Number\" value=\"40\"/><curve of=\"SizeX\" "
    "value=\"1\"/><curve of=\"Visibility\" value=\"1\"/><curve of=\"VisibilityOverLife\" value=\"1\"/><curve "
    "of=\"SizeXOverLife\" value=\"1\"/></layer></emitter></pyro>";

// Registers itself as the level mode services for as long as it lives, so at most one can be in
// use at a time. Copying is deleted because the registration holds this object's address, and a
// dying copy would clear it for the original.
class CPropNotices : public CLevelModeServices
{
public:
    CPropNotices() { SetLevelModeServices(this); }
    ~CPropNotices() override { SetLevelModeServices(nullptr); }
    CPropNotices(const CPropNotices&) = delete;
    CPropNotices& operator=(const CPropNotices&) = delete;
    // Keeps the text alone, as its own string, so a test can compare the whole list in the order
    // the notices came.
    void ShowNotice(const char* text, u32, u32, const CKVector3&) override { m_Notices.push_back(text); }
    std::vector<std::string> m_Notices;
};

class LevelProps : public ClubRockLevel
{
protected:
    LevelProps()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("level_props.xml"));
        const std::string scenes = JX_PROPS_SCENES_DIR;
        // The same relative name serves as source under the scenes folder and as target under
        // common/assets, so a scene added here needs just one entry. Settings such as
        // activable/gate_rise.dae refer to these targets.
        for (const char* rel : {"collectable/collectable", "activable/gate_rise", "fx_activable/geyser",
                                "dummy/dummy_prop", "collectable/anims/scale"})
        {
            WriteScene(ReadObjectTestFile(scenes + "/" + rel + ".xml"), std::string("common/assets/") + rel);
        }
        m_World.WriteCompiled(
            "common/assets/collectable/collectable.xmc",
            ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/common/assets/collectable/collectable.xml"));
        // A fixed seed makes the particles' random values repeat from run to run.
        PyroParticles::GetGlobalRandom()->Init(7);
        m_Binding.Initialize();
        std::vector<u8> bytes;
        std::string error;
        // A failed compile prints the writer's own message. EXPECT is used since the ASSERT macros
        // return from a void function, which a constructor is not; WriteScene is a method for the
        // same reason.
        EXPECT_TRUE(JxPyro::Compile(kPropEffect, m_World.m_Root.GetFolder(), JxPyro::EOutput::File, &bytes, &error))
            << error;
        m_World.m_Root.Write("vfx/spark.pyro", bytes);
        // The count of one shows that the effect really was read. Tests then ask for it as
        // "spark", the file's name without folder or extension.
        EXPECT_EQ(1u, m_Particles.LoadFolder("vfx"));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~LevelProps() override
    {
        // The level belongs to the base class, which C++ destroys after this class's members.
        // Without this reset the assets would outlive the scene, the particle system and the
        // resource manager they were loaded with. The resources go next, while the managers
        // declared before them still exist.
        m_Level.reset();
        m_Resources.reset();
    }
    void WriteScene(const std::string& text, const std::string& out)
    {
        // A failure here returns from this helper alone; the fixture goes on and the test reports
        // whatever follows from the missing scene.
        ASSERT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, text, out));
    }
    // Counts exact matches in the host's log since it was last cleared, so tests that go through
    // several rows on one level clear the log between rows.
    u32 Sounds(const char* code) const
    {
        u32 n = 0;
        for (const std::string& s : m_Host.m_Sounds)
        {
            n += s == code ? 1 : 0;
        }
        return n;
    }
    // Frames are 10 ms long, so Frames(137) advances the level by 1370 ms.
    void Frames(u32 n)
    {
        for (u32 i = 0; i < n; ++i)
        {
            Frame();
        }
    }
    // The fx activable's own model is a scene actor: its animation steps as
    // the scene steps it.
    void StepSideAnimation(CAssetFxActivable& fx) const
    {
        // An activable without a model animation returns null here and is left alone. Call this
        // once per frame, or the animation and the level drift apart.
        if (Kavu::CAnimation* animation = fx.GetAnimation())
        {
            animation->Update(s32(m_FrameMs));
        }
    }
    // The condition is tested before each frame, so one that already holds costs no frame, and
    // once more for the result. A condition with side effects therefore runs one extra time after
    // it first holds. With n = 3 there are at most three frames and four tests; the default of
    // 1000 frames gives up after 10 s.
    template <class F> bool FramesUntil(F&& done, u32 n = 1000)
    {
        for (u32 i = 0; i < n && !done(); ++i)
        {
            Frame();
        }
        return done();
    }

    // Models loaded twice are clones of the scene's first, animations and all.
    Kavu::CScene m_Scene;
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    Kavu::CEntityParticlePyroManager m_Binding;
    Kavu::CParticleSystemManager m_Particles;
    // Held by pointer so that the destructor can drop it right after the level, ahead of the other
    // members.
    std::unique_ptr<C3DResourceManager> m_Resources;
    CPropNotices m_Notices;
};

// ---- the time bonus -------------------------------------------------------------------

TEST_F(LevelProps, CollectableAddsItsTimeOnceAndShowsWholeSeconds)
{
    // The clock gets the full milliseconds while the notice shows whole seconds, cut and not
    // rounded: 1999 adds 1999 ms but reads "+1 sec", and 2500 reads "+2 sec". The null setting is
    // left out of the level list and so checks the default of 1000.
    const struct
    {
        const char* m_Id;
        const char* m_Setting;
        s32 m_Added;
        const char* m_Notice;
    } rows[] = {{"10:1", nullptr, 1000, "+1 sec"}, {"10:2", "1999", 1999, "+1 sec"}, {"10:3", "2500", 2500, "+2 sec"}};
    std::string list;
    for (const auto& row : rows)
    {
        list += ClubAsset("CAssetCollectable", row.m_Id, 20.0f, 2.0f,
                          row.m_Setting != nullptr ? ClubSetting("additional_time", "int", row.m_Setting) : "");
    }
    Load(list);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Added);
        // The rows share one level, so both logs are emptied first; the exact counts below would
        // otherwise include the row before.
        m_Notices.m_Notices.clear();
        m_Host.m_Sounds.clear();
        auto& bonus = Get<CAssetCollectable>(row.m_Id);
        ASSERT_NE(nullptr, bonus.GetActor()->GetModel());
        EXPECT_EQ(CAssetCollectable::SCALE_ANIMATION, Layer0Animation(bonus));
        CKVector3 scale;
        bonus.GetActor()->GetModelRoot()->GetLocalTransformer().GetScale(scale);
        EXPECT_FLOAT_EQ(1.5f, scale.x);
        // Read afresh for each row, because the time added by earlier rows stays on the level.
        const s32 before = m_Level->GetTimeAttackMs();

        CContactInfo other{};
        // Comparing the pointers is enough, as row refers into this same array. The first bonus is
        // touched by the second, and the others by the first, so no bonus touches itself.
        other.m_OtherAsset = &Get<CAssetCollectable>(row.m_Id == rows[0].m_Id ? rows[1].m_Id : rows[0].m_Id);
        bonus.OnTriggerEnter(other);
        EXPECT_FALSE(bonus.IsCollected()) << "only the player collects";
        // Two player contacts arrive with no frame between them. The second must add no time,
        // notice or sound, so the bonus has to mark itself collected during the first call.
        CContactInfo first = PlayerContact();
        CContactInfo second = PlayerContact();
        bonus.OnTriggerEnter(first);
        bonus.OnTriggerEnter(second);

        EXPECT_TRUE(bonus.IsCollected());
        EXPECT_EQ(before + row.m_Added, m_Level->GetTimeAttackMs());
        EXPECT_EQ(std::vector<std::string>{row.m_Notice}, m_Notices.m_Notices);
        EXPECT_EQ(1u, Sounds("TACO"));
        EXPECT_FALSE(Shown(bonus));
        // Used up: culling never shows it again.
        bonus.Disable(CAssetManager::CATEGORY_NEAR);
        bonus.Enable(CAssetManager::CATEGORY_NEAR);
        EXPECT_FALSE(Shown(bonus));
    }
}

TEST_F(LevelProps, CollectableBackInViewPulsesInPhaseWithTheMusic)
{
    Load(ClubAsset("CAssetCollectable", "10:1", 20.0f, 2.0f));
    auto& bonus = Get<CAssetCollectable>("10:1");
    // 1370 ms falls between beats, which are 500 ms apart at 120 bpm, so the music is not at the
    // start of a beat when the bonus leaves view.
    Frames(137);
    bonus.Disable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(Shown(bonus));
    EXPECT_EQ(0u, Layer0Animation(bonus));
    // The music moves on 30 ms while the bonus is hidden. An animation that merely resumed where
    // it had stopped would now lag behind it.
    Frames(3);
    bonus.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(Shown(bonus));
    EXPECT_EQ(CAssetCollectable::SCALE_ANIMATION, Layer0Animation(bonus));
    const s32 music = s32(Clock().GetClockMs());
    ASSERT_GT(music, 0);
    const s32 length = bonus.GetActor()->GetLayerAnimationLength(0);
    // Must hold before going on, since the length is the divisor below.
    ASSERT_GT(length, 0);
    // Both sides are reduced by the length, so a position at the very end of the loop counts the
    // same as its start.
    EXPECT_EQ(music % length, bonus.GetActor()->GetAnimationPosition(0) % length);
}

// ---- the activable model --------------------------------------------------------------

std::string PropModel(const char* id, const std::string& extra)
{
    return ClubAsset("CAssetActivableDae", id, 30.0f, 0.0f,
                     ClubSetting("dae_path", "string", "activable/gate_rise.dae") + extra);
}

TEST_F(LevelProps, ActivableModelDelayAndTheMetronomesHaste)
{
    // A metronome takes 1000 ms off the delay, down to zero at the least: 500 becomes 0 and 2500
    // becomes 1500. The last row has the same 500 without a metronome and waits it out in full.
    const struct
    {
        const char* m_Id;
        const char* m_Delay;
        bool m_ByMetronome;
        u32 m_ReactsAfterMs;
    } rows[] = {
        {"11:1", "0", false, 0}, {"11:2", "500", true, 0}, {"11:3", "2500", true, 1500}, {"11:4", "500", false, 500}};
    std::string list = ClubAsset("CAssetMetronome", "12:1", 40.0f, 0.0f);
    for (const auto& row : rows)
    {
        list +=
            PropModel(row.m_Id, ClubSetting("delay", "int", row.m_Delay) + ClubSetting("id_sfx", "string", row.m_Id));
    }
    Load(list);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.m_Delay) + (row.m_ByMetronome ? " by a metronome" : ""));
        // The asset's id doubles as its sound code, so each row hears its own model. An id like
        // "11:1" is four characters long, so the cut keeps it whole.
        const std::string sound = std::string(row.m_Id).substr(0, 4);
        auto& model = Get<CAssetActivableDae>(row.m_Id);
        ASSERT_NE(nullptr, model.GetFirstAnimation());
        // Taken before activation, to show that a model reacting at once does not sign up for
        // beats.
        const u32 beats = m_Level->GetClock().GetRhythmicCount();
        model.ActivatedBy(row.m_ByMetronome ? static_cast<CAsset*>(&Get<CAssetMetronome>("12:1")) : nullptr);
        // With no delay left the reaction happens inside ActivatedBy, so it is checked before any
        // frame has run.
        if (row.m_ReactsAfterMs == 0)
        {
            EXPECT_EQ(1u, Sounds(sound.c_str()));
            EXPECT_FALSE(model.m_OnUpdateList) << "no delay and no second animation: no update";
            EXPECT_EQ(beats, m_Level->GetClock().GetRhythmicCount()) << "nor beats";
        }
        else
        {
            // The reaction comes on the first frame past the delay.
            Frames(row.m_ReactsAfterMs / kFrameMs);
            EXPECT_EQ(0u, Sounds(sound.c_str()));
            EXPECT_FALSE(model.IsShown());
            Frame();
            EXPECT_EQ(1u, Sounds(sound.c_str()));
            EXPECT_FALSE(model.m_OnUpdateList);
        }
        EXPECT_TRUE(model.IsShown());
        EXPECT_TRUE(IsModelAnimationRunning(model.GetFirstAnimation()));
        m_Host.m_Sounds.clear();
    }
}

TEST_F(LevelProps, ActivableModelVisibilityWithAndWithoutADelay)
{
    // With change_visibility on, activation flips the starting visibility and deactivation flips
    // it back. With it off and no delay, visibility stays as it was. With it off but a delay of
    // 300, the reaction still flips it, and deactivation leaves the flipped state in place.
    const struct
    {
        bool m_Change;
        bool m_VisibleAtStart;
        const char* m_Delay;
        bool m_ShownAfter;
        bool m_ShownAfterDeactivate;
    } rows[] = {
        {true, false, "0", true, false},   {true, true, "0", false, true},     {false, false, "0", false, false},
        {false, false, "300", true, true}, {false, true, "300", false, false},
    };
    std::string list;
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const auto& row = rows[i];
        list += PropModel(("11:" + std::to_string(i + 1)).c_str(),
                          ClubSetting("delay", "int", row.m_Delay) +
                              ClubSetting("change_visibility", "bool", row.m_Change ? "true" : "false") +
                              ClubSetting("visible_at_start", "bool", row.m_VisibleAtStart ? "true" : "false"));
    }
    Load(list);
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE(std::string("change ") + (row.m_Change ? "on" : "off") + ", visible " +
                     (row.m_VisibleAtStart ? "on" : "off") + ", delay " + row.m_Delay);
        auto& model = Get<CAssetActivableDae>(("11:" + std::to_string(i + 1)).c_str());
        EXPECT_EQ(row.m_VisibleAtStart, Shown(model));
        model.Activate();
        // 400 ms, enough to pass the longest delay in the table, 300 ms.
        Frames(40);
        EXPECT_EQ(row.m_ShownAfter, Shown(model));
        model.Deactivate();
        EXPECT_EQ(row.m_ShownAfterDeactivate, Shown(model));
    }
}

TEST_F(LevelProps, ActivableModelEnableShowsOnlyWhatActivationShows)
{
    // With change_visibility on, a model coming back into view is shown only if it was activated
    // and started hidden. One that starts visible stays hidden on its return even when it was not
    // activated, as the second row has it. With the setting off, visible_at_start alone decides
    // and activation does not matter.
    const struct
    {
        bool m_Change;
        bool m_VisibleAtStart;
        bool m_Activate;
        bool m_Shown;
    } rows[] = {{true, true, true, false},   {true, true, false, false}, {true, false, true, true},
                {true, false, false, false}, {false, true, false, true}, {false, false, true, false}};
    std::string list;
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const auto& row = rows[i];
        list += PropModel(("11:" + std::to_string(i + 1)).c_str(),
                          ClubSetting("change_visibility", "bool", row.m_Change ? "true" : "false") +
                              ClubSetting("visible_at_start", "bool", row.m_VisibleAtStart ? "true" : "false"));
    }
    Load(list);
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE(std::string("change ") + (row.m_Change ? "on" : "off") + ", visible " +
                     (row.m_VisibleAtStart ? "on" : "off") + (row.m_Activate ? ", activated" : ""));
        auto& model = Get<CAssetActivableDae>(("11:" + std::to_string(i + 1)).c_str());
        if (row.m_Activate)
        {
            model.Activate();
        }
        // Leaving view hides the model whatever its settings, so what is shown after Enable is
        // decided by Enable itself.
        model.Disable(CAssetManager::CATEGORY_MIDDLE);
        EXPECT_FALSE(Shown(model));
        model.Enable(CAssetManager::CATEGORY_MIDDLE);
        EXPECT_EQ(row.m_Shown, Shown(model));
    }
}

TEST_F(LevelProps, ActivableModelSecondAnimationLoopsFromTheBeatAfterTheFirstEnds)
{
    // Looping is off so that the first animation can end, which is what starts the second. The
    // setting does not reach the second one, which loops anyway.
    Load(PropModel("11:1",
                   ClubSetting("loop", "bool", "false") + ClubSetting("second_anim_name", "string", "gate_idle")));
    auto& model = Get<CAssetActivableDae>("11:1");
    ASSERT_NE(nullptr, model.GetSecondAnimation());
    // Activation is placed 100 ms after a beat at the start of a bar, so the run does not depend
    // on where loading left the clock.
    ToBarStart();
    ToBeatPosition(100.0f);
    model.Activate();
    EXPECT_TRUE(model.m_OnUpdateList) << "it watches the first animation";
    ASSERT_TRUE(FramesUntil([&] { return !IsModelAnimationRunning(model.GetFirstAnimation()); }));
    // The model notices the end in its own update, which may come a frame or so later, hence the
    // small allowance.
    ASSERT_TRUE(FramesUntil([&] { return model.IsSecondPending(); }, 3));
    // Once the second animation is pending the model needs no more frame updates; the next beat
    // starts it.
    EXPECT_FALSE(model.m_OnUpdateList);
    const s32 pendingBeat = Clock().GetBeatCounter();
    EXPECT_FALSE(IsModelAnimationRunning(model.GetSecondAnimation()));
    ASSERT_TRUE(FramesUntil([&] { return model.IsSecondPlaying(); }));
    EXPECT_EQ(pendingBeat + 1, Clock().GetBeatCounter()) << "on the next beat";
    EXPECT_FALSE(model.IsSecondPending());
    // Two seconds, or four beats at 120 bpm.
    Frames(200);
    EXPECT_TRUE(IsModelAnimationRunning(model.GetSecondAnimation())) << "and it loops";
}

// ---- the fx activable -----------------------------------------------------------------

std::string PropFx(const char* id, const std::string& extra)
{
    // The extra settings come last, so one that repeats a name given here takes over. The asset
    // 13:2 relies on this to replace "spark" with "Spark".
    return ClubAsset("CAssetFxActivable", id, 50.0f, 0.0f,
                     ClubSetting("fx_name", "string", "spark") +
                         ClubSetting("dae_anim_path", "string", "fx_activable/geyser.dae") +
                         ClubSetting("id_sfx", "string", "GEYS") + extra);
}

// The name is what lies between the last slash and ".dae". A path with another ending, such as
// "x.da", or with nothing before the extension gives an empty name. No level is needed, as the
// function is static.
TEST(FxActivableNames, AnimationIsTheFileNameWithoutItsExtension)
{
    const struct
    {
        const char* m_Path;
        const char* m_Animation;
    } rows[] = {{"fx_activable/geyser.dae", "geyser"},
                {"a/b/x.dae", "x"},
                {"vent.dae", "vent"},
                {"fx/.dae", ""},
                {"x.da", ""},
                {"fx/", ""},
                {"", ""}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.m_Animation, CAssetFxActivable::AnimationNameOf(row.m_Path)) << row.m_Path;
    }
}

TEST_F(LevelProps, FxActivableEmitsAtItsInactiveMultiplierThenFully)
{
    Load(PropFx("13:1", ClubSetting("visible_at_start", "bool", "true") +
                            ClubSetting("number_multiplier_when_not_active", "float", "0.25") +
                            ClubSetting("loop", "bool", "true")));
    auto& fx = Get<CAssetFxActivable>("13:1");
    ASSERT_NE(nullptr, fx.GetModel());
    ASSERT_NE(nullptr, fx.GetAnimation());
    ASSERT_NE(nullptr, fx.GetEffect());
    // The effect hangs from the model's dummy_fx node, so it follows that node when the animation
    // moves it.
    EXPECT_EQ(fx.GetModel()->FindNodeByCrc(KCRC32StringNoCase("dummy_fx")), fx.GetEffect()->GetRoot()->GetParent());
    EXPECT_FLOAT_EQ(0.25f, fx.GetEmission());
    fx.Activate();
    EXPECT_FLOAT_EQ(1.0f, fx.GetEmission());
    EXPECT_EQ(1u, Sounds("GEYS"));
    EXPECT_TRUE(IsModelAnimationRunning(fx.GetAnimation()));
    Frames(200);
    EXPECT_NE(nullptr, fx.GetEffect()) << "a looping activation keeps its effect";
    // Deactivation does not bring back the multiplier of 0.25: that applies before the first
    // activation, and the emission stays at 1.
    fx.Deactivate();
    EXPECT_FLOAT_EQ(1.0f, fx.GetEmission()) << "visible at start: it keeps emitting";
    EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, fx.GetAnimation()->GetState()) << "at its first frame";
}

TEST_F(LevelProps, FxActivableOnceLetsItsEffectDieOut)
{
    Load(PropFx("13:1", ""));
    auto& fx = Get<CAssetFxActivable>("13:1");
    ASSERT_NE(nullptr, fx.GetEffect());
    EXPECT_FLOAT_EQ(0.0f, fx.GetEmission()) << "silent before activation";
    fx.Activate();
    EXPECT_TRUE(fx.m_OnUpdateList);
    // The effect's own emission is infinite, so it can end only because the activable stops it
    // once its animation is over. The animation is stepped inside the condition, which runs before
    // each frame; without that step it would not reach its end.
    ASSERT_TRUE(FramesUntil(
        [&]
        {
            StepSideAnimation(fx);
            return fx.GetEffectId() == 0;
        }));
    EXPECT_FALSE(IsModelAnimationRunning(fx.GetAnimation()));
    EXPECT_FALSE(fx.m_OnUpdateList);
    // A second activation plays the sound and the animation again but does not make a new effect.
    // The count of two covers both activations.
    fx.Deactivate();
    fx.Activate();
    EXPECT_EQ(2u, Sounds("GEYS"));
    EXPECT_TRUE(IsModelAnimationRunning(fx.GetAnimation()));
    EXPECT_EQ(nullptr, fx.GetEffect()) << "no effect any more";
}

TEST_F(LevelProps, FxActivableActiveAtStartDeactivatedLeavesItsAnimation)
{
    Load(PropFx("13:1", ClubSetting("active_at_start", "bool", "true") + ClubSetting("loop", "bool", "true")));
    auto& fx = Get<CAssetFxActivable>("13:1");
    EXPECT_TRUE(fx.IsActive());
    EXPECT_FLOAT_EQ(1.0f, fx.GetEmission());
    Frames(20);
    // Unlike an activable started by Activate, whose animation is paused at its first frame, one
    // active from the start keeps its animation running; just the emission drops to 0.
    fx.Deactivate();
    EXPECT_FALSE(fx.IsActive());
    EXPECT_TRUE(IsModelAnimationRunning(fx.GetAnimation()));
    EXPECT_FLOAT_EQ(0.0f, fx.GetEmission());
}

TEST_F(LevelProps, FxActivableWithoutModelOrNodeStillCarriesItsEffect)
{
    // Three ways to lack something: no model at all, an effect name that differs in case, and a
    // model with neither a matching animation nor a dummy_fx node.
    Load(ClubAsset("CAssetFxActivable", "13:1", 50.0f, 0.0f,
                   ClubSetting("fx_name", "string", "spark") + ClubSetting("offset_y", "float", "2")) +
         PropFx("13:2", ClubSetting("fx_name", "string", "Spark")) +
         ClubAsset("CAssetFxActivable", "13:3", 50.0f, 0.0f,
                   ClubSetting("fx_name", "string", "spark") +
                       ClubSetting("dae_anim_path", "string", "dummy/dummy_prop.dae")));
    auto& bare = Get<CAssetFxActivable>("13:1");
    ASSERT_NE(nullptr, bare.GetEffect());
    // With no node to hang from, the effect stands at the asset's own position plus the offset: x
    // is 50 from the level list and y is 0 + 2.
    const CKVector3 at = bare.GetEffect()->GetRoot()->GetPosition();
    EXPECT_FLOAT_EQ(50.0f, at.x);
    EXPECT_FLOAT_EQ(2.0f, at.y);
    bare.Activate();
    Frames(50);
    EXPECT_NE(nullptr, bare.GetEffect()) << "without an animation it emits until deactivated";
    EXPECT_FLOAT_EQ(1.0f, bare.GetEmission());
    EXPECT_EQ(nullptr, Get<CAssetFxActivable>("13:2").GetEffect()) << "the key is the name as written";
    auto& noNode = Get<CAssetFxActivable>("13:3");
    ASSERT_NE(nullptr, noNode.GetModel());
    EXPECT_EQ(nullptr, noNode.GetAnimation());
    ASSERT_NE(nullptr, noNode.GetEffect());
    // An unknown name drops the current effect and leaves none, and a later known name creates one
    // again. ChangeFx thus works from the empty state, where Activate does not bring an effect
    // back.
    noNode.ChangeFx("missing");
    EXPECT_EQ(nullptr, noNode.GetEffect());
    noNode.ChangeFx("spark");
    EXPECT_NE(nullptr, noNode.GetEffect());
}

// ---- the configurators ----------------------------------------------------------------

class LevelBloom : public LevelProps
{
protected:
    // Init waits for the constructor's body, when the render interface, display and engine below
    // have been built. On the way out these members go before the LevelProps destructor resets the
    // level, so a bloom asset is destroyed with no post process manager left.
    LevelBloom() { m_Post.Init(); }

    // Reads the index-th float of a named bloom value: index 2 takes bytes 8 to 11, the blue
    // channel of BloomColor. The bytes are copied, as a u8 pointer promises no float alignment. An
    // unknown name fails the test and gives 0 instead of reading through null.
    f32 Bloom(const char* name, u32 index = 0) const
    {
        const u8* value = m_Post.GetBloom()->GetRenderValue(KCRC32String(name));
        EXPECT_NE(nullptr, value) << name;
        f32 out = 0.0f;
        if (value != nullptr)
        {
            std::memcpy(&out, value + 4 * index, 4);
        }
        return out;
    }

    Kavu::CRenderInterface m_Ri;
    Kavu::CDisplay m_Display;
    KavuHD::CPostProcessManager m_Engine;
    CPostProcessManager m_Post;
};

TEST_F(LevelBloom, BloomWithoutSettingsSetsTheDefaults)
{
    // Zeroed first so that the intensity, threshold and colour expected below, none of them zero,
    // must come from the asset and not from what Init left behind.
    m_Post.SetBloomIntensity(0.0f);
    m_Post.SetBloomThreshold(0.0f);
    m_Post.SetBloomColor(0.0f, 0.0f, 0.0f, 0.0f);
    Load(ClubAsset("CAssetFxBloom", "14:1", 0.0f, 0.0f));
    // The settings reach the render values that Bloom reads through this upload, so it has to come
    // after loading and before the checks.
    m_Engine.UploadAll();
    const struct
    {
        const char* m_Name;
        u32 m_Index;
        f32 m_Value;
    } rows[] = {{"BloomIntensity", 0, 6.0f},  {"BaseIntensity", 0, 1.0f},  {"BaseSaturation", 0, 1.0f},
                {"BloomSaturation", 0, 1.0f}, {"BloomThreshold", 0, 0.6f}, {"BloomColor", 0, 1.0f},
                {"BloomColor", 1, 1.0f},      {"BloomColor", 2, 1.0f},     {"BloomColor", 3, 1.0f}};
    for (const auto& row : rows)
    {
        EXPECT_FLOAT_EQ(row.m_Value, Bloom(row.m_Name, row.m_Index)) << row.m_Name << " " << row.m_Index;
    }
}

TEST_F(LevelBloom, BloomChannelsAreOutOf255)
{
    // Green is left out to show that a missing channel keeps its default of 255, which is 1.0,
    // beside channels that are set.
    Load(ClubAsset("CAssetFxBloom", "14:1", 0.0f, 0.0f,
                   ClubSetting("color_r", "int", "128") + ClubSetting("color_b", "int", "0") +
                       ClubSetting("intensity", "float", "2") + ClubSetting("threshold", "float", "0.25")));
    m_Engine.UploadAll();
    EXPECT_FLOAT_EQ(2.0f, Bloom("BloomIntensity"));
    EXPECT_FLOAT_EQ(0.25f, Bloom("BloomThreshold"));
    // 128 / 255 is 0.50196, hence the tolerance instead of an exact comparison.
    EXPECT_NEAR(0.502f, Bloom("BloomColor", 0), 5e-4f);
    EXPECT_FLOAT_EQ(1.0f, Bloom("BloomColor", 1));
    EXPECT_FLOAT_EQ(0.0f, Bloom("BloomColor", 2));
}

TEST_F(LevelProps, BloomWithoutThePostProcessesAndTheDummyActorsModel)
{
    // This fixture creates no post process manager, so loading the bloom asset has to get by with
    // a null instance. The dummy actor takes its path from the data root, with common/assets in
    // front, where the activables leave that part out.
    Load(ClubAsset("CAssetFxBloom", "14:1", 0.0f, 0.0f, ClubSetting("intensity", "float", "3")) +
         ClubAsset("CAssetDummyActor", "15:1", 5.0f, 0.0f,
                   ClubSetting("dae_path", "string", "common/assets/dummy/dummy_prop.dae")) +
         ClubAsset("CAssetDummyActor", "15:2", 6.0f, 0.0f));
    EXPECT_EQ(nullptr, CPostProcessManager::GetInstance());
    auto& dummy = Get<CAssetDummyActor>("15:1");
    ASSERT_NE(nullptr, dummy.GetActor()->GetModel());
    EXPECT_NE(nullptr, dummy.GetActor()->GetModel()->FindEntity("crate"));
    // A dummy actor without a path is still created and has an actor, just no model.
    EXPECT_EQ(nullptr, Get<CAssetDummyActor>("15:2").GetActor()->GetModel());
}

} // namespace
