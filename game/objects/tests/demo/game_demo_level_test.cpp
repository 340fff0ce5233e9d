// The demo level A0 and the small level C0 after it, compiled from the
// game's data texts and played headless with the real player and level
// objects: a story run that ends through the exit and asks for C0 (which
// then loads), and a time-attack run that ends with its combo, multiplier
// and final score; the tutorial a first launch plays, from its first step
// to its exit; and the intro, whose camera follows the pendulum of the
// metronome model the build writes.
//
// The demo data gives the player no body yet, so the test places the
// player on the exit's trigger and delivers the trigger notification the
// physics contact report sends for that overlap.
#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/remaining/game_remaining_triggers.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_modes.h"
#include "jx_assets/level/game_level_tutorial.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "tests/support/game_level_doubles.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/rtc/game_rtc_player.h"

#include "jx_app/frontend/game_front_states.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/world/kavu_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using game::CLevel;
using test_assets::CLevelWorld;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadThemeFile(const std::string& path)
{
    return ReadFile(std::string(JX_THEMES_DIR) + "/" + path);
}

class CDemoModeServices : public game::CLevelModeServices
{
public:
    CDemoModeServices() { game::SetLevelModeServices(this); }
    ~CDemoModeServices() override { game::SetLevelModeServices(nullptr); }
    u32 PlayOnce(u32, f32) override { return 0; }
    u32 PlayLoop(u32, f32) override { return 0; }
    void StopSound(u32, u32) override {}
    bool IsPlaying(u32) override { return false; }
    void FadeOutAllEffects(u32) override {}
    void ShowNotice(const char* text, u32, u32, const CKVector3&) override { m_Notices.push_back(text); }
    void UnlockAchievement(const char* id) override { m_Achievements.push_back(id); }
    void UnlockAchievementNumber(s32 number) override { m_Achievements.push_back(std::to_string(number)); }
    bool IsLevelFinished() override { return false; }
    void SetMenuPage(const char* page) override { m_Page = page; }
    void RequestState(game::FStateFactory factory, u32 tip, bool nextIsLevel) override
    {
        m_Factory = factory;
        m_Tip = tip;
        m_NextIsLevel = nextIsLevel;
    }
    void SaveProgression() override { ++m_Saves; }
    void ClearLevelSoundContext() override {}

    std::vector<std::string> m_Notices;
    std::vector<std::string> m_Achievements;
    std::string m_Page = "(none)";
    game::FStateFactory m_Factory = nullptr;
    u32 m_Tip = 0;
    bool m_NextIsLevel = false;
    int m_Saves = 0;
};

class DemoLevelRun : public ::testing::Test
{
protected:
    DemoLevelRun()
    {
        game::LinkPlayerClass();
        game::LinkObjectClasses();
        CompileMap('A', "demo_beat", {"level", "cameras", "sound", "additional_time"});
        CompileMap('C', "demo_end", {"level"});
    }
    void CompileMap(char theme, const std::string& map, const std::vector<std::string>& lists)
    {
        const std::string folder = std::string("theme_") + theme + "/maps/" + map + "/";
        for (const std::string& list : lists)
        {
            const std::string text = ReadThemeFile(folder + list + ".xml");
            ASSERT_FALSE(text.empty()) << folder << list;
            m_World.WriteCompiled(CLevelWorld::MapFile(theme, map, list + ".xmc"), text);
        }
    }
    CLevel& Enter(char theme, game::EGameMode mode)
    {
        m_World.Select(theme, 0, 2, mode);
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    game::CAsset* Find(const char* reference) const
    {
        return m_Level->GetAssetManager()->FindByNetworkId(game::ParseAssetId(reference), 0);
    }
    void Frames(int count)
    {
        for (int i = 0; i < count && !m_Level->IsUnloaded(); ++i)
        {
            m_Level->Update(50);
            m_Level->PostUpdate(50);
        }
    }
    // The player stands on the trigger: its overlap as the contact report
    // delivers it.
    void PlayerEnters(game::CAsset& trigger)
    {
        game::CAsset* player = m_Level->GetPlayer();
        player->SetPosition(trigger.GetWorldPosition());
        game::CContactInfo contact{};
        contact.m_Kind = game::eContactBegin;
        contact.m_OtherAsset = player;
        trigger.NotifyTriggerEnter(contact);
    }

    CLevelWorld m_World{{{'A', {"demo_beat"}}, {'C', {"demo_end"}}, {'Z', {"tutorial", "tutorial"}}}};
    CDemoModeServices m_Modes;
    std::unique_ptr<CLevel> m_Level;
};

TEST_F(DemoLevelRun, StoryRunEndsThroughTheExitAndAsksForC0)
{
    CLevel& level = Enter('A', game::eGameModeStory);
    ASSERT_NE(level.GetExit(), nullptr);
    auto* camera = static_cast<game::CAssetActivable*>(Find("11:11"));
    auto* cameraTrigger = static_cast<game::CAssetGenericTrigger*>(Find("12:12"));
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(cameraTrigger, nullptr);
    Frames(20);
    PlayerEnters(*cameraTrigger);
    EXPECT_TRUE(camera->IsActive());
    Frames(20);
    EXPECT_FALSE(level.IsExitActive());
    PlayerEnters(*Find("13:13"));
    EXPECT_TRUE(level.IsExitActive());
    EXPECT_EQ(level.GetNextPlayState(), CLevel::eFinishing);
    Frames(1);
    EXPECT_TRUE(static_cast<game::CAssetPlayer*>(level.GetPlayer())->IsHeld());
    Frames(100);
    ASSERT_TRUE(level.IsUnloaded());
    EXPECT_EQ(m_Modes.m_Factory, &game::CreateLevelState);
    EXPECT_EQ(m_Modes.m_Tip, 42053653u);
    EXPECT_FALSE(m_Modes.m_NextIsLevel);
    EXPECT_EQ(m_World.m_Save->GetStoryProgress(), 1);
    EXPECT_EQ(m_World.m_Settings->GetThemeLetter(), 'C');
    EXPECT_EQ(m_World.m_Settings->m_CurrentLevel, 0);
    m_Level.reset();

    // The level asked for loads: its player, its exit and the trigger to it.
    m_Level = std::make_unique<CLevel>();
    m_Level->Enter();
    ASSERT_TRUE(m_Level->IsLoaded());
    EXPECT_EQ(m_Level->GetLevelName(), "demo_end");
    EXPECT_NE(m_Level->GetPlayer(), nullptr);
    EXPECT_NE(m_Level->GetExit(), nullptr);
}

TEST_F(DemoLevelRun, TimeAttackRunEndsWithComboMultiplierAndScore)
{
    CLevel& level = Enter('A', game::eGameModeTimeAttack);
    auto* rules = static_cast<game::CAssetTimeAttackSettings*>(level.GetTimeAttackSettings());
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(level.GetTimeAttackMs(), 90000);
    Frames(200); // 10 s
    EXPECT_EQ(level.GetTimeAttackMs(), 80000);
    // Five jumps on the beat (20 points each, twice from the 4th), a death,
    // then two more jumps.
    for (int i = 0; i < 5; ++i)
    {
        level.AddComboScore(rules->m_JumpPoints);
    }
    EXPECT_EQ(level.GetMultiplier(), 2);
    level.AddTimeAttackTime(-rules->m_KilledTime);
    EXPECT_EQ(level.GetMultiplier(), 1);
    level.AddComboScore(rules->m_JumpPoints);
    level.AddComboScore(rules->m_JumpPoints);
    EXPECT_EQ(level.GetScore(), 3 * 20 + 2 * 40 + 2 * 20);
    EXPECT_EQ(level.GetComboMax(), 5);
    EXPECT_EQ(m_Modes.m_Notices.back(), "20");
    PlayerEnters(*Find("13:13"));
    Frames(100);
    ASSERT_TRUE(level.IsUnloaded());
    // 75 s were left at the exit; one more frame counts down, then the
    // level holds the player (scripted control) and the clock stops:
    // 74.95 s, 74 whole seconds.
    EXPECT_EQ(m_World.m_Settings->GetInt("SecRemaining"), 74);
    EXPECT_EQ(m_World.m_Settings->GetInt("ComboMax"), 5);
    EXPECT_EQ(m_World.m_Settings->GetInt("Score"), 180);
    EXPECT_EQ(level.GetScore(), (180 + 5 * 1000) * 74 * 74);
    EXPECT_EQ(m_World.m_Save->GetBestScore(0), level.GetScore());
    EXPECT_EQ(m_Modes.m_Page, "main_result_time_attack");
    EXPECT_EQ(m_Modes.m_Factory, &game::CreateMenuState);
}

// A first launch asks for A0 and plays the tutorial level from the game's
// data in its place. The player's link keeps the tutorial's controller in a
// program that names none of its classes (as the game's own does), so the
// level starts with its intro step. The walljump workshop's next-step
// trigger is on the ledge at the top of its walls, where a player who
// climbed them stands; the outro's door opens onto the trigger of the
// level's exit, which ends the tutorial: the first launch is done and the
// story's intro follows.
TEST_F(DemoLevelRun, FirstLaunchTutorialStartsItsStepsAndEndsThroughTheExitBehindTheOutroDoor)
{
    CompileMap('Z', "tutorial", {"level"});
    m_World.m_Save->SetFirstLaunch(true);
    CLevel& level = Enter('A', game::eGameModeStory);
    EXPECT_EQ(level.GetLevelName(), "tutorial");
    EXPECT_EQ(m_World.m_Settings->GetThemeLetter(), 'Z');
    const auto* tutorial = dynamic_cast<const game::ITutorialState*>(game::FindTutoSystem(*level.GetAssetManager()));
    ASSERT_NE(tutorial, nullptr) << "the tutorial's controller is not registered";
    Frames(1);
    EXPECT_EQ(tutorial->GetCurrentStep(), 1);

    // The ledge of the walljump workshop: floor at height 14 from x 268 to
    // 290; a standing player's body centre is 0.9 above it.
    game::CAsset* walljumpEnd = Find("20:1");
    ASSERT_NE(walljumpEnd, nullptr);
    const CKVector3 at = walljumpEnd->GetWorldPosition();
    const CKVector3 half = walljumpEnd->m_BoxHalfExtents;
    EXPECT_GE(at.x - half.x, 268.0f);
    EXPECT_LE(at.x + half.x, 290.0f);
    EXPECT_LT(std::fabs(at.z - (14.0f + 0.9f)), half.z + 0.9f) << "trigger height " << at.z;

    // Behind the outro's door (x 760) and before the workshop's end wall
    // (x 868): the trigger that reaches the exit.
    ASSERT_NE(level.GetExit(), nullptr);
    game::CAsset* exitTrigger = Find("30:2");
    ASSERT_NE(exitTrigger, nullptr);
    EXPECT_GT(exitTrigger->GetWorldPosition().x - exitTrigger->m_BoxHalfExtents.x, 760.0f);
    EXPECT_LT(exitTrigger->GetWorldPosition().x + exitTrigger->m_BoxHalfExtents.x, 868.0f);
    EXPECT_LT(std::fabs(exitTrigger->GetWorldPosition().z - 0.9f), exitTrigger->m_BoxHalfExtents.z + 0.9f);
    EXPECT_FALSE(level.IsExitActive());
    PlayerEnters(*exitTrigger);
    EXPECT_TRUE(level.IsExitActive());
    EXPECT_TRUE(level.IsTutorialOutro());
    Frames(100);
    ASSERT_TRUE(level.IsUnloaded());
    EXPECT_EQ(m_Modes.m_Factory, &game::CreateIntroState);
    EXPECT_FALSE(m_Modes.m_NextIsLevel);
    EXPECT_FALSE(m_World.m_Save->IsFirstLaunch());
    EXPECT_EQ(m_World.m_Save->GetStoryProgress(), 0);
    EXPECT_EQ(m_World.m_Settings->GetThemeLetter(), 'A');
    EXPECT_EQ(m_World.m_Settings->m_CurrentLevel, 0);
    EXPECT_GE(m_Modes.m_Saves, 1);
}

// What loading the metronome's model needs: the scene, the factory and the
// animation stores; made before the level's world and gone after it.
struct SModelEngine
{
    Kavu::CFactory m_Factory;
    Kavu::CScene m_Scene;
    Kavu::CAnimationKeyBufferManager m_Buffers{256, 64};
    Kavu::CAnimationDataManager m_AnimationData{64, 16};
    game::C3DResourceManager m_Resources;
};

// The intro of A0 over the metronome's model as the build writes it: the
// animation action swings the pendulum and the level camera follows the
// node "cam_target" at its tip until the swing ends.
class DemoIntroCamera : public ::testing::Test
{
protected:
    DemoIntroCamera()
    {
        game::LinkPlayerClass();
        game::LinkObjectClasses();
        const std::string map = "theme_A/maps/demo_beat/";
        for (const char* list : {"level", "cameras", "sound", "rtc_sequences"})
        {
            m_World.WriteCompiled(CLevelWorld::MapFile('A', "demo_beat", std::string(list) + ".xmc"),
                                  ReadThemeFile(map + list + ".xml"));
        }
        m_World.WriteCompiled("themes/common/rtc_sequences.xmc", ReadThemeFile("common/rtc_sequences.xml"));
        m_World.m_Data.AddDescriptions(ReadFile(JX_DESCRIPTIONS_DIR "/objects.xml"));
        const std::string model = "common/assets/objects/metronome/";
        for (const char* built : {"metronome.kwo", "metronome.geo", "anims/swing.ani", "anims/electric_loader_0.ani",
                                  "anims/electric_loader_1.ani", "anims/electric_loader_2.ani",
                                  "anims/electric_loader_3.ani", "anims/electric_loader_4.ani"})
        {
            const std::string bytes = ReadFile(std::string(JX_PACKAGE_STAGE_DIR) + "/" + model + built);
            EXPECT_FALSE(bytes.empty()) << built;
            m_World.WriteText(model + built, bytes);
        }
        m_World.WriteCompiled(model + "metronome.xmc", ReadFile(JX_PACKAGE_DATA_DIR "/" + model + "metronome.xml"));
        m_World.Select('A', 0);
    }

    SModelEngine m_Engine;
    CLevelWorld m_World{{{'A', {"demo_beat"}}}};
    CDemoModeServices m_Modes;
};

TEST_F(DemoIntroCamera, TheCameraFollowsThePendulumTipWhileItSwings)
{
    CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    game::CAsset* metronome = level.GetAssetManager()->FindByNetworkId(game::ParseAssetId("5:5"), 0);
    ASSERT_NE(metronome, nullptr);
    ASSERT_NE(metronome->GetActor(), nullptr);
    Kavu::CNode* tip = metronome->GetActor()->FindModelNode(KCRC32StringNoCase("cam_target"));
    ASSERT_NE(tip, nullptr);
    auto* camera = dynamic_cast<game::CAssetCamera*>(level.GetCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_FollowNode, nullptr);

    game::CRTCPlayer* rtc = level.GetCutScenePlayer();
    ASSERT_NE(rtc, nullptr);
    rtc->Play("intro");
    EXPECT_EQ(camera->m_FollowNode, tip);
    EXPECT_EQ(camera->GetRig().m_Mode, game::CameraFollowNode);
    // 20 ms frames: the camera stands on the tip every frame while the tip
    // swings right and left of the metronome.
    f32 lowestX = 1e9f, highestX = -1e9f;
    u32 followedFor = 0;
    for (u32 ms = 20; ms <= 3000 && camera->m_FollowNode == tip; ms += 20)
    {
        level.Update(20);
        level.PostUpdate(20);
        if (camera->m_FollowNode != tip)
        {
            break;
        }
        followedFor = ms;
        tip->UpdateWorldMatrix();
        const CKVector3 at = tip->GetWorldPosition();
        const CKVector3 view = camera->GetWorldPosition();
        EXPECT_NEAR(view.x, at.x, 1e-4f) << ms;
        EXPECT_NEAR(view.z, at.z, 1e-4f) << ms;
        lowestX = std::min(lowestX, at.x);
        highestX = std::max(highestX, at.x);
    }
    EXPECT_LT(lowestX, 6.0f - 1.5f);
    EXPECT_GT(highestX, 6.0f + 1.5f);
    // The swing lasts 2 s; then the camera is back in its own mode.
    EXPECT_GE(followedFor, 1900u);
    EXPECT_LE(followedFor, 2100u);
    EXPECT_EQ(camera->m_FollowNode, nullptr);
    EXPECT_NE(camera->GetRig().m_Mode, game::CameraFollowNode);
}

} // namespace
