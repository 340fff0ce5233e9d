// The level's pause and resume, its four render passes and HUD on the
// recording services, and its services: cross-fades, universes, volume
// codes, checkpoints and the respawn restore, the colour stems of A2, the
// full-screen video. The player and the level objects are test classes
// under the real class names, with the roles the level calls.
#include "jx_app/ops/game_ops.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/level/game_level_render.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_tutorial.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "tests/support/game_level_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CLevel;
using game::StringToFourCC;
using test_assets::CLevelWorld;
using SDrawn = test_assets::CRecordingLevelServices::SDrawn;

constexpr f32 kPi = 3.14159265358979f;

std::vector<std::string>& HudCalls()
{
    static std::vector<std::string> s_Calls;
    return s_Calls;
}

class CAssetPlayer : public game::CAsset, public game::ILevelPlayer
{
    JX_ASSET_CLASS(CAssetPlayer, game::CAsset)

public:
    void SetLevelCamera(game::CAsset*) override {}
    void ResetBeatTracking() override {}
    void EnableSpecialMoves() override {}
    void CreateActionSounds() override {}
    void FadeOutRunLoop() override {}
    void SelectUniverseSoundSet(u8 universe) override
    {
        HudCalls().push_back("player.sound_set " + std::to_string(universe));
    }
    void ApplySoundSet() override {}
    void StartSquash() override {}
    bool IsScriptedControl() const override { return false; }
    bool IsInputBlocked() const override { return m_Blocked; }
    f32 GetSquashScale() const override { return 1.5f; }
    void SetRespawnPosition(const CKVector3& p) override { m_Respawn = p; }
    void SetVideoInputBlock(bool blocked) override { m_Blocked = blocked; }
    void SetHidden(bool hidden) override { HudCalls().push_back(hidden ? "player.hide" : "player.show"); }

    bool m_Blocked = false;
    CKVector3 m_Respawn{-1.0f, -1.0f, -1.0f};
};

// The mixing volume's loops and their factors, as the "M" codes read them.
class CAssetMixingVolume : public game::CAsset, public game::ILevelMixingVolume
{
    JX_ASSET_CLASS(CAssetMixingVolume, game::CAsset)

public:
    f32 GetMixingLevel() const override { return m_Level; }
    f32 GetFaderValue() const override { return 0.25f; }
    u32 GetLoopHandle(bool right) const override { return right ? 902 : 901; }
    f32 GetLoopVolume(bool right) const override { return right ? 0.8f : 0.5f; }
    bool HasAllTargets() const override { return true; }

    f32 m_Level = 0.05f;
};

// Universe assets, cursors, rockers and obstacles all come back with the
// checkpoint; universe assets also switch.
class CAssetUniverse : public game::CAsset, public game::ILevelUniverseSwitch, public game::ILevelCheckpointRestore
{
    JX_ASSET_CLASS(CAssetUniverse, game::CAsset)

public:
    void OnLevelUniverseSwitch(u8 universe) override
    {
        HudCalls().push_back("universe.switch " + std::to_string(universe));
    }
    void OnLevelCheckpointRestore() override { HudCalls().push_back("universe.reset"); }
};

class CAssetCursorPulsable : public game::CAsset, public game::ILevelCheckpointRestore
{
    JX_ASSET_CLASS(CAssetCursorPulsable, game::CAsset)

public:
    void OnLevelCheckpointRestore() override { HudCalls().push_back("cursor.reset"); }
};

class CAssetObstacleDestroyable : public game::CAsset, public game::ILevelCheckpointRestore
{
    JX_ASSET_CLASS(CAssetObstacleDestroyable, game::CAsset)

public:
    void OnLevelCheckpointRestore() override { HudCalls().push_back("obstacle.restore"); }
};

class CAssetCheckpoint : public game::CAsset, public game::ILevelCheckpoint
{
    JX_ASSET_CLASS(CAssetCheckpoint, game::CAsset)

public:
    void OnCheckpointReplaced() override
    {
        HudCalls().push_back("checkpoint.replaced " + std::to_string(GetNetworkIdLow()));
    }
};

class CAssetBossScroller : public game::CAsset
{
    JX_ASSET_CLASS(CAssetBossScroller, game::CAsset)
};

class CAssetTimeAttackSettings : public game::CAsset
{
    JX_ASSET_CLASS(CAssetTimeAttackSettings, game::CAsset)
};

// The tutorial controller as the level reads it: its current step.
class CAssetTutoSystemV2 : public game::CAsset, public game::ITutorialState
{
    JX_ASSET_CLASS(CAssetTutoSystemV2, game::CAsset)

public:
    s32 GetCurrentStep() const override { return m_Step; }
    s32 m_Step = 9;
};

void RegisterHudTestClasses()
{
    static const bool s_Registered = []
    {
        game::CClassRegistry& registry = game::CClassRegistry::Get();
        registry.Insert(CAssetPlayer::CLASS_ID, &CAssetPlayer::Create);
        registry.Insert(CAssetMixingVolume::CLASS_ID, &CAssetMixingVolume::Create);
        registry.Insert(CAssetUniverse::CLASS_ID, &CAssetUniverse::Create);
        registry.Insert(CAssetCursorPulsable::CLASS_ID, &CAssetCursorPulsable::Create);
        registry.Insert(CAssetObstacleDestroyable::CLASS_ID, &CAssetObstacleDestroyable::Create);
        registry.Insert(CAssetCheckpoint::CLASS_ID, &CAssetCheckpoint::Create);
        registry.Insert(CAssetBossScroller::CLASS_ID, &CAssetBossScroller::Create);
        registry.Insert(CAssetTimeAttackSettings::CLASS_ID, &CAssetTimeAttackSettings::Create);
        registry.Insert(CAssetTutoSystemV2::CLASS_ID, &CAssetTutoSystemV2::Create);
        return true;
    }();
    (void)s_Registered;
}

std::string Asset(const std::string& type, const std::string& id = "", const std::string& settings = "")
{
    return "<asset type=\"" + type + "\"" + (id.empty() ? "" : " ID=\"" + id + "\"") + ">" +
           (settings.empty() ? "" : "<settings>" + settings + "</settings>") + "</asset>";
}

u32 Alpha(u32 colour)
{
    return colour >> 24;
}

class LevelHud : public ::testing::Test
{
protected:
    LevelHud() : m_World({{'A', {"map0", "map1", "a2"}}})
    {
        RegisterHudTestClasses();
        HudCalls().clear();
        // The level's frame timer reads the simulated time.
        m_World.m_Services.m_FrameSource = [this]
        {
            const double seconds = m_Now - m_Read;
            m_Read = m_Now;
            return seconds;
        };
    }
    CLevel& Load(const std::string& assets, s32 index = 0, game::EGameMode mode = game::eGameModeStory)
    {
        static const char* const kMaps[3] = {"map0", "map1", "a2"};
        m_World.WriteCompiled(CLevelWorld::MapFile('A', kMaps[index], "level.xmc"),
                              "<level>" + Asset("CAssetPlayer", "1:1") + assets + "</level>");
        m_World.m_Services.m_Animations = {"default_level"};
        m_World.Select('A', index, 2, mode);
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        m_Level->OnLoaded();
        return *m_Level;
    }
    void Frame(u32 ms)
    {
        m_Now += ms / 1000.0;
        m_Level->Update(ms);
        m_Level->PostUpdate(ms);
    }
    // Frames of 10 ms until the next beat; the time they took.
    u32 MsToNextBeat()
    {
        const u32 beats = m_World.m_Services.m_Beats;
        u32 ms = 0;
        while (m_World.m_Services.m_Beats == beats && ms < 5000)
        {
            Frame(10);
            ms += 10;
        }
        return ms;
    }
    // What the passes drew, cleared before.
    std::vector<SDrawn> Draw(u32 firstPass = 0, u32 lastPass = 3)
    {
        m_World.m_Services.m_Draws.clear();
        for (u32 pass = firstPass; pass <= lastPass; ++pass)
        {
            m_Level->Render(pass);
        }
        return m_World.m_Services.m_Draws;
    }
    static const SDrawn* Find(const std::vector<SDrawn>& draws, const std::string& name)
    {
        auto it = std::find_if(draws.begin(), draws.end(), [&](const SDrawn& d) { return d.m_Name == name; });
        return it != draws.end() ? &*it : nullptr;
    }
    static bool Drew(const std::vector<SDrawn>& draws, const std::string& name) { return Find(draws, name) != nullptr; }
    std::vector<std::string>& Log() { return m_World.m_Services.m_Log; }
    CAssetPlayer& Player() { return *static_cast<CAssetPlayer*>(m_Level->GetPlayer()); }
    game::CLevelAmbientSounds& Ambient() { return m_Level->GetRuntime()->GetAmbient(); }

    CLevelWorld m_World;
    std::unique_ptr<CLevel> m_Level;
    double m_Now = 0.0;
    double m_Read = 0.0;
};

// ---- pause and resume ---------------------------------------------------------------

TEST_F(LevelHud, PauseStopsTheWorldAndATenSecondPauseKeepsTheBeat)
{
    CLevel& level = Load("");
    ASSERT_EQ(level.GetPlayState(), CLevel::ePlaying);
    EXPECT_EQ(m_World.m_Services.Count("pause_menu"), 1u);
    m_World.m_Services.m_AnimationStates[level.GetLevelAnimation()] = 1;
    MsToNextBeat();
    for (int i = 0; i < 30; ++i)
    {
        Frame(10);
    }
    const f32 position = level.GetClock().GetBeatPositionMs();
    ASSERT_NEAR(position, 300.0f, 20.0f);
    Log().clear();
    level.Pause();
    EXPECT_EQ(Log(), (std::vector<std::string>{"animation_state 2", "sounds_pause", "vibration pause"}));
    EXPECT_TRUE(level.IsLevelPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::ePaused);
    EXPECT_EQ(level.GetNextPlayState(), CLevel::ePaused);
    EXPECT_TRUE(level.GetAssetManager()->IsPaused());
    EXPECT_FLOAT_EQ(level.m_ScriptState.m_Device0PauseValues[3], 0.8f);
    // Paused already: nothing more.
    Log().clear();
    level.Pause();
    EXPECT_TRUE(Log().empty());

    // Ten seconds in the pause menu: no beat, the menu moves.
    const u32 beats = m_World.m_Services.m_Beats;
    for (int i = 0; i < 1000; ++i)
    {
        Frame(10);
    }
    EXPECT_EQ(m_World.m_Services.m_Beats, beats);
    EXPECT_EQ(m_World.m_Services.Count("pause_menu_update 10"), 1000u);
    EXPECT_FLOAT_EQ(level.GetClock().GetBeatPositionMs(), position);

    Log().clear();
    level.Resume();
    EXPECT_EQ(Log(), (std::vector<std::string>{"animation_state 1", "sounds_resume", "vibration resume"}));
    EXPECT_FALSE(level.GetAssetManager()->IsPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::ePlaying);
    // The interrupted beat completes after what was left of it.
    EXPECT_NEAR(f32(MsToNextBeat()), 500.0f - position, 20.0f);
}

TEST_F(LevelHud, PauseOnlyWhilePlayingAndEndingResumesFirst)
{
    CLevel& level = Load("");
    // The pause action pauses the level and skips the rest of that update.
    m_World.m_Services.m_PausePressed = true;
    Frame(10);
    EXPECT_TRUE(level.IsLevelPaused());
    // A resume while not paused changes nothing (nor does a second resume).
    level.Resume();
    Log().clear();
    level.Resume();
    EXPECT_TRUE(Log().empty());

    // Ending from the pause menu: the level resumes, then ends.
    level.Pause();
    Log().clear();
    level.Quit();
    level.BeginEnding();
    EXPECT_EQ(m_World.m_Services.Count("sounds_resume"), 1u);
    EXPECT_FALSE(level.IsLevelPaused());
    EXPECT_FALSE(level.GetAssetManager()->IsPaused());
    EXPECT_EQ(level.GetPlayState(), CLevel::eEnding);
    // While ending neither Pause nor the pause action pause.
    Log().clear();
    level.Pause();
    m_World.m_Services.m_PausePressed = true;
    Frame(10);
    EXPECT_FALSE(level.IsLevelPaused());
    EXPECT_EQ(m_World.m_Services.Count("sounds_pause"), 0u);
    level.Resume();
    EXPECT_EQ(level.GetPlayState(), CLevel::eEnding);
}

TEST_F(LevelHud, TheHelpKeyFlipsTheBeatHelpExceptInTheTutorialOutro)
{
    CLevel& level = Load("");
    const bool atStart = level.GetClock().m_BeatHelp;
    m_World.m_Services.m_HelpPressed = true;
    Frame(10);
    EXPECT_EQ(level.GetClock().m_BeatHelp, !atStart);
    // No press, no change; a second press flips it back.
    Frame(10);
    EXPECT_EQ(level.GetClock().m_BeatHelp, !atStart);
    m_World.m_Services.m_HelpPressed = true;
    Frame(10);
    EXPECT_EQ(level.GetClock().m_BeatHelp, atStart);
    // Not while paused.
    level.Pause();
    m_World.m_Services.m_HelpPressed = true;
    Frame(10);
    EXPECT_EQ(level.GetClock().m_BeatHelp, atStart);

    // In the tutorial's outro (step 9) the key does nothing; before it, it flips.
    CLevel& tutorial = Load(Asset("CAssetTutoSystemV2", "9:9"));
    const bool before = tutorial.GetClock().m_BeatHelp;
    m_World.m_Services.m_HelpPressed = true;
    Frame(10);
    EXPECT_EQ(tutorial.GetClock().m_BeatHelp, before);
    auto* controller = dynamic_cast<CAssetTutoSystemV2*>(game::FindTutoSystem(*tutorial.GetAssetManager()));
    ASSERT_NE(controller, nullptr);
    controller->m_Step = 8;
    m_World.m_Services.m_HelpPressed = true;
    Frame(10);
    EXPECT_EQ(tutorial.GetClock().m_BeatHelp, !before);
}

// ---- passes --------------------------------------------------------------------------

TEST_F(LevelHud, PassesDrawInOrderAndThePauseMenuOnlyWhilePaused)
{
    CLevel& level = Load("");
    level.GetClock().m_BeatHelp = true;
    Frame(10);
    Log().clear();
    Draw();
    const std::vector<std::string> playing = {
        "world_centre 0.500 0.500", "sprite layer0",           "scene_pass",    "sprite beat_help",
        "sprite beat_help",         "sprite beat_help_player", "notifications", "sprite level_fade"};
    EXPECT_EQ(Log(), playing);
    level.Pause();
    Log().clear();
    const std::vector<SDrawn> paused = Draw();
    // Paused: no metronome, and the menu over a half-transparent cover.
    const std::vector<std::string> expected = {
        "world_centre 0.500 0.500", "sprite layer0",         "scene_pass",     "notifications",
        "sprite level_fade",        "sprite pause_backdrop", "pause_menu_draw"};
    EXPECT_EQ(Log(), expected);
    ASSERT_NE(Find(paused, "pause_backdrop"), nullptr);
    EXPECT_EQ(Find(paused, "pause_backdrop")->m_Colour, 0x80FFFFFFu);
    // An unloaded level draws nothing.
    level.Resume();
    level.UnloadLevel();
    Log().clear();
    Draw();
    EXPECT_TRUE(m_World.m_Services.m_Draws.empty());
}

// The first layer of a level that switches universes goes through the
// background effect: the transition mask, the current universe's texture,
// the blend's progress, the layer's texture offset and the change's centre.
TEST_F(LevelHud, BackgroundEffectTakesTheUniverseTransitionOnTheFirstLayer)
{
    CLevel& level = Load(Asset("CAssetUniverse"));
    auto layer0 = [this]() -> SDrawn
    {
        const std::vector<SDrawn> draws = Draw(0, 0);
        const SDrawn* layer = Find(draws, "layer0");
        return layer != nullptr ? *layer : SDrawn();
    };
    // In a level that does not switch universes, or without the effect, the
    // layer is plain.
    m_World.m_Services.m_BackgroundEffect = true;
    EXPECT_FALSE(layer0().m_Effect);
    level.m_MultiUniverse = true;
    m_World.m_Services.m_BackgroundEffect = false;
    EXPECT_FALSE(layer0().m_Effect);
    m_World.m_Services.m_BackgroundEffect = true;

    for (int i = 0; i < 25; ++i)
    {
        Frame(10);
    }
    SDrawn drawn = layer0();
    ASSERT_TRUE(drawn.m_Effect);
    EXPECT_EQ(drawn.m_EffectValues.m_MaskTexture, &level.GetTransitionMask());
    EXPECT_EQ(drawn.m_EffectValues.m_SecondTexture, &level.GetUniverseBackground(0));
    EXPECT_FLOAT_EQ(drawn.m_EffectValues.m_Fade, 0.5f);
    EXPECT_NEAR(drawn.m_EffectValues.m_OffsetUV.x, 0.25f, 1e-3f);
    EXPECT_FLOAT_EQ(drawn.m_EffectValues.m_OffsetUV.x, drawn.m_UVMin.x);
    EXPECT_FLOAT_EQ(drawn.m_EffectValues.m_OffsetUV.y, drawn.m_UVMin.y);
    EXPECT_FLOAT_EQ(drawn.m_EffectValues.m_CrystalPos.x, 0.5f);
    EXPECT_FLOAT_EQ(drawn.m_EffectValues.m_CrystalPos.y, 0.5f);
    // The other layers never take it.
    for (const SDrawn& d : Draw(0, 0))
    {
        EXPECT_EQ(d.m_Effect, d.m_Name == "layer0") << d.m_Name;
    }

    // A switch to universe 2 from (3, 0, 2): its texture, the blend turned
    // around (250 ms back to 250) and running on, centred on the origin.
    level.GetPlayer()->SetPosition(CKVector3(3.0f, 0.0f, 2.0f));
    level.ChangeUniverse(level.GetPlayer(), 2);
    for (int i = 0; i < 10; ++i)
    {
        Frame(10);
    }
    drawn = layer0();
    ASSERT_TRUE(drawn.m_Effect);
    EXPECT_EQ(drawn.m_EffectValues.m_SecondTexture, &level.GetUniverseBackground(2));
    EXPECT_FLOAT_EQ(drawn.m_EffectValues.m_Fade, 350.0f / 500.0f);
    EXPECT_NEAR(drawn.m_EffectValues.m_CrystalPos.x, (640.0f + 30.0f) / 1280.0f, 1e-5f);
    EXPECT_NEAR(drawn.m_EffectValues.m_CrystalPos.y, (360.0f - 20.0f) / 720.0f, 1e-5f);
    // Once the blend is over: full strength, back at the screen's centre.
    for (int i = 0; i < 30; ++i)
    {
        Frame(10);
    }
    drawn = layer0();
    EXPECT_FLOAT_EQ(drawn.m_EffectValues.m_Fade, 1.0f);
    EXPECT_FLOAT_EQ(drawn.m_EffectValues.m_CrystalPos.x, 0.5f);
}

TEST_F(LevelHud, BeatHelpMarksMeetAboveThePlayerOnOneBeatAndBelowOnTheNext)
{
    struct SCase
    {
        f32 m_Position;
        bool m_Parity;
        f32 m_Angle;
    };
    const SCase cases[] = {{0, false, kPi}, {250, false, kPi / 2}, {500, false, 0},
                           {0, true, 0},    {125, true, kPi / 4},  {500, true, kPi}};
    for (const SCase& c : cases)
    {
        EXPECT_NEAR(game::BeatHelpAngle(c.m_Position, 500.0f, c.m_Parity), c.m_Angle, 1e-5f)
            << c.m_Position << " " << c.m_Parity;
    }
    CLevel& level = Load("");
    level.GetClock().m_BeatHelp = true;
    for (int i = 0; i < 12; ++i)
    {
        Frame(10);
    }
    const std::vector<SDrawn> draws = Draw(2, 2);
    std::vector<SDrawn> marks;
    std::copy_if(draws.begin(), draws.end(), std::back_inserter(marks),
                 [](const SDrawn& d) { return d.m_Name == "beat_help"; });
    ASSERT_EQ(marks.size(), 2u);
    const f32 theta = game::BeatHelpAngle(level.GetClock().GetBeatPositionMs(), level.GetClock().GetBeatPeriodMs(),
                                          level.GetClock().GetBeatParity());
    EXPECT_FLOAT_EQ(marks[0].m_Angle, theta);
    EXPECT_FLOAT_EQ(marks[1].m_Angle, -theta);
    // (0, 0, -2) turned by +theta and -theta about the depth axis: mirrored
    // left and right of the player, at the same height.
    const CKVector3 player = level.GetPlayer()->GetWorldPosition();
    EXPECT_NEAR(marks[0].m_Centre.x, 640.0f + 10.0f * (player.x - 2.0f * std::sin(theta)), 1e-3f);
    EXPECT_NEAR(marks[0].m_Centre.x + marks[1].m_Centre.x, 2.0f * (640.0f + 10.0f * player.x), 1e-3f);
    EXPECT_NEAR(marks[0].m_Centre.y, 360.0f - 10.0f * (player.z - 2.0f * std::cos(theta)), 1e-3f);
    EXPECT_FLOAT_EQ(marks[0].m_Centre.y, marks[1].m_Centre.y);
    // Scaled by the player's squash.
    EXPECT_FLOAT_EQ(marks[0].m_Size.x, 31.68f * 1.5f);
    // An input-blocked player gets no metronome.
    Player().m_Blocked = true;
    EXPECT_FALSE(Drew(Draw(2, 2), "beat_help"));
}

TEST_F(LevelHud, LevelAndScriptFadesOverTime)
{
    CLevel& level = Load("");
    auto fadeAlpha = [this](const char* name) -> s32
    {
        const std::vector<SDrawn> draws = Draw(2, 2);
        const SDrawn* fade = Find(draws, name);
        return fade != nullptr ? s32(Alpha(fade->m_Colour)) : -1;
    };
    EXPECT_EQ(fadeAlpha("level_fade"), 255);
    for (int i = 0; i < 150; ++i)
    {
        Frame(10);
    }
    EXPECT_EQ(fadeAlpha("level_fade"), 255 - 255 * 1500 / 3000);
    for (int i = 0; i < 150; ++i)
    {
        Frame(10);
    }
    EXPECT_EQ(fadeAlpha("level_fade"), -1);

    // The script fade: clear to black over the first half, back after.
    level.StartFadeToBlack(1000);
    const s32 expected[] = {128, 255, 128, 0};
    for (s32 alpha : expected)
    {
        Frame(250);
        EXPECT_EQ(fadeAlpha("script_fade"), alpha);
    }
    Frame(10);
    EXPECT_EQ(fadeAlpha("script_fade"), -1);
    // 0 and 1 ms have no half: over at once, nothing divides by zero.
    for (u32 ms : {0u, 1u})
    {
        level.StartFadeToBlack(ms);
        EXPECT_FALSE(level.m_ScriptState.m_FadeRunning);
        Frame(10);
        EXPECT_EQ(fadeAlpha("script_fade"), -1);
    }

    // Ending starts the closing cover from clear.
    level.BeginEnding();
    EXPECT_EQ(fadeAlpha("level_fade"), 0);
}

TEST_F(LevelHud, ScreenOverlayCoversTheHudPassForItsTimeThenClears)
{
    CLevel& level = Load("");
    auto covered = [this]
    {
        const std::vector<SDrawn> draws = Draw(2, 2);
        const SDrawn* overlay = Find(draws, "screen_overlay");
        if (overlay == nullptr)
        {
            return false;
        }
        EXPECT_EQ(overlay->m_Colour, 0xFFFFFFFFu) << "opaque white";
        EXPECT_EQ(overlay->m_Size.x, 1280.0f);
        EXPECT_EQ(overlay->m_Size.y, 720.0f);
        EXPECT_EQ(draws.back().m_Name, "screen_overlay") << "over the rest of the HUD";
        return true;
    };
    EXPECT_FALSE(covered());
    level.StartScreenOverlay(150);
    EXPECT_TRUE(covered());
    // Frames of the running level: ms, whether it still covers after them.
    const struct
    {
        u32 m_Ms;
        bool m_Covered;
    } frames[] = {{100, true}, {50, true}, {10, false}, {10, false}};
    for (const auto& f : frames)
    {
        Frame(f.m_Ms);
        EXPECT_EQ(covered(), f.m_Covered) << level.m_ScreenOverlayElapsedMs;
    }
    // A second start while one runs starts the time over.
    level.StartScreenOverlay(100);
    Frame(80);
    level.StartScreenOverlay(100);
    Frame(80);
    EXPECT_TRUE(covered());
    // The pause holds its time.
    m_World.m_Services.m_PausePressed = true;
    Frame(10);
    ASSERT_TRUE(level.IsLevelPaused());
    Frame(500);
    EXPECT_EQ(level.m_ScreenOverlayElapsedMs, 90u) << "the frame that paused counted";
    EXPECT_TRUE(covered());
    level.Resume();
    Frame(30);
    EXPECT_FALSE(covered());
    // No time at all: drawn until the next frame.
    level.StartScreenOverlay(0);
    EXPECT_TRUE(covered());
    Frame(10);
    EXPECT_FALSE(level.m_ScreenOverlay);
}

TEST(LevelHudArithmetic, LevelFadeAlphaAndTimeTexts)
{
    struct SCase
    {
        bool m_Ending;
        u32 m_Ms;
        s32 m_Alpha;
    };
    const SCase cases[] = {{false, 0, 255}, {false, 1500, 128}, {false, 2999, 1},  {false, 3000, -1},
                           {true, 0, 0},    {true, 500, 127},   {true, 1000, 255}, {true, 60000, 255}};
    for (const SCase& c : cases)
    {
        EXPECT_EQ(game::LevelFadeAlpha(c.m_Ending, c.m_Ms), c.m_Alpha) << c.m_Ending << " " << c.m_Ms;
    }
    EXPECT_EQ(game::TimeAttackTimeText(61234), "Time: 01:01'234 ");
    EXPECT_EQ(game::TimeAttackTimeText(180000), "Time: 03:00'000 ");
    EXPECT_EQ(game::TimeAttackTimeText(-5), "Time: 00:00'000 ");
}

TEST_F(LevelHud, TimeAttackTextsInThreeLayersWithTheTimeFlashingBelowTenSeconds)
{
    Load(Asset("CAssetTimeAttackSettings", "", "<setting name=\"start_time\" type=\"int\" value=\"9000\"/>"), 0,
         game::eGameModeTimeAttack);
    ASSERT_EQ(m_Level->GetTimeAttackMs(), 9000);
    std::vector<SDrawn> texts;
    for (const SDrawn& d : Draw(2, 2))
    {
        if (d.m_Text)
        {
            texts.push_back(d);
        }
    }
    ASSERT_EQ(texts.size(), 12u);
    struct SLine
    {
        const char* m_Text;
        f32 m_X;
        f32 m_Y;
    };
    const SLine lines[4] = {{"Score: 000000000000", 90, 80},
                            {"Time: 00:09'000 ", 90, 120},
                            {"Combo: 0", 1000, 80},
                            {"Combo X1", 1000, 120}};
    const f32 f = std::fabs(std::sin(9000.0f / 500.0f));
    const u32 flashing[3] = {0xFFFF0606u, 0xFF000000u | (245u << 16) | (u32(115.0f * f) << 8) | u32(34.0f * f),
                             0xFF000000u | (255u << 16) | (u32(210.0f * f) << 8) | u32(18.0f * f)};
    const u32 steady[3] = {0xFFFF0606u, 0xFFF57322u, 0xFFFFD200u};
    for (u32 l = 0; l < 4; ++l)
    {
        for (u32 layer = 0; layer < 3; ++layer)
        {
            const SDrawn& t = texts[l * 3 + layer];
            EXPECT_EQ(t.m_Name, lines[l].m_Text);
            EXPECT_EQ(t.m_Centre.x, lines[l].m_X);
            EXPECT_EQ(t.m_Centre.y, lines[l].m_Y - 2.0f * f32(layer));
            EXPECT_EQ(t.m_Colour, (l == 1 ? flashing : steady)[layer]) << l << " " << layer;
        }
    }
}

// ---- services --------------------------------------------------------------------------

TEST_F(LevelHud, CrossFadesIncludingZeroMilliseconds)
{
    CLevel& level = Load("");
    level.StartFadeToBlack(0);
    ASSERT_TRUE(Ambient().AddAmbient(StringToFourCC("OLD1"), 0, 1.0f));
    const u32 old = Ambient().GetHandle(0);
    level.StartCrossFade(StringToFourCC("NEW1"), 1000);
    const u32 fresh = level.m_ScriptState.m_CrossFadeHandle;
    ASSERT_NE(fresh, 0u);
    m_World.m_Services.m_VolumeLog.clear();
    Frame(500);
    EXPECT_EQ(m_World.m_Services.m_VolumeLog,
              (std::vector<std::string>{std::to_string(old) + " 0.500 0", std::to_string(fresh) + " 0.500 0"}));
    EXPECT_EQ(Ambient().GetCount(), 1u);
    Frame(600);
    // Over: the old loop stops, the new one is the list's only entry.
    EXPECT_EQ(m_World.m_Services.Count("stop " + std::to_string(old) + " 0"), 1u);
    ASSERT_EQ(Ambient().GetCount(), 1u);
    EXPECT_EQ(Ambient().GetHandle(0), fresh);
    EXPECT_EQ(Ambient().GetCode(0), StringToFourCC("NEW1"));
    EXPECT_FALSE(level.m_ScriptState.m_CrossFading);

    // 0 ms: nothing until the next update, which ends it (t = 1).
    level.StartCrossFade(StringToFourCC("NEW2"), 0);
    EXPECT_EQ(Ambient().GetCode(0), StringToFourCC("NEW1"));
    m_World.m_Services.m_VolumeLog.clear();
    Frame(10);
    EXPECT_EQ(m_World.m_Services.m_VolumeLog.back(),
              std::to_string(level.m_ScriptState.m_CrossFadeHandle) + " 1.000 0");
    ASSERT_EQ(Ambient().GetCount(), 1u);
    EXPECT_EQ(Ambient().GetCode(0), StringToFourCC("NEW2"));

    // A cross-fade over a running one stops the loop that was coming in
    // (nothing else would ever stop it).
    level.StartCrossFade(StringToFourCC("NEW3"), 1000);
    const u32 dropped = level.m_ScriptState.m_CrossFadeHandle;
    level.StartCrossFade(StringToFourCC("NEW4"), 1000);
    EXPECT_EQ(m_World.m_Services.Count("stop " + std::to_string(dropped) + " 0"), 1u);
}

TEST_F(LevelHud, ChangeUniverseFadesByRecordsAndCountsSwitches)
{
    CLevel& level = Load(Asset("CAssetUniverse"));
    ASSERT_TRUE(game::LevelAddAmbientUniverse(level, 0, StringToFourCC("UNI0"), 100, 200));
    ASSERT_TRUE(game::LevelAddAmbientUniverse(level, 1, StringToFourCC("UNI1"), 300, 400));
    const u32 uni0 = Ambient().FindAmbient(StringToFourCC("UNI0"));
    const u32 uni1 = Ambient().FindAmbient(StringToFourCC("UNI1"));
    // The universes 3 and up do not exist: nothing recorded, nothing started.
    EXPECT_FALSE(game::LevelAddAmbientUniverse(level, 3, StringToFourCC("UNI3"), 1, 1));
    EXPECT_EQ(Ambient().FindAmbient(StringToFourCC("UNI3")), 0u);

    // The current universe: no "SWAP", no switch counted.
    level.ChangeUniverse(level.GetPlayer(), 0);
    level.ChangeUniverse(level.GetPlayer(), 7);
    EXPECT_EQ(m_World.m_Services.Count("sfx SWAP"), 0u);
    EXPECT_EQ(level.m_ScriptState.m_UniverseSwitches, 0u);
    EXPECT_EQ(level.m_Universe, 0);

    level.GetPlayer()->SetPosition(CKVector3(3.0f, 0.0f, 2.0f));
    for (int i = 0; i < 40; ++i)
    {
        Frame(10);
    }
    m_World.m_Services.m_VolumeLog.clear();
    Log().clear();
    HudCalls().clear();
    level.m_MultiUniverse = true;
    level.ChangeUniverse(level.GetPlayer(), 1);
    EXPECT_EQ(level.m_Universe, 1);
    EXPECT_EQ(level.m_PreviousUniverse, 0);
    EXPECT_EQ(level.GetBackgroundKind(), 2);
    // The 400 ms the blend had run are turned around.
    EXPECT_EQ(level.GetBackgroundBlendMs(), 100u);
    EXPECT_EQ(Log(), (std::vector<std::string>{"shockwave 3.0 0.0 2.0 5.00 0.40 0.05", "sfx SWAP"}));
    EXPECT_EQ(m_World.m_Services.m_VolumeLog,
              (std::vector<std::string>{std::to_string(uni0) + " 0.000 200", std::to_string(uni1) + " 1.000 300"}));
    EXPECT_EQ(HudCalls(), (std::vector<std::string>{"universe.switch 1", "player.sound_set 1"}));
    // The render pass centres the effect on the origin while the blend runs.
    Draw(0, 0);
    EXPECT_EQ(m_World.m_Services.Of("world_centre").back(), "world_centre 0.523 0.472");

    // From the 20th switch on: the music swapper.
    for (u32 i = 1; i < 19; ++i)
    {
        level.ChangeUniverse(nullptr, u8(i % 2 == 1 ? 2 : 1));
    }
    EXPECT_EQ(level.m_ScriptState.m_UniverseSwitches, 19u);
    EXPECT_EQ(m_World.m_Services.Count("achievement 6"), 0u);
    level.ChangeUniverse(nullptr, 0);
    EXPECT_EQ(m_World.m_Services.Count("achievement 6"), 1u);
}

TEST_F(LevelHud, VolumeCodesOfMixingVolumesAndTheAmbientList)
{
    CLevel& level = Load(Asset("CAssetMixingVolume"));
    ASSERT_EQ(level.GetList(CLevel::eMixingVolumes).GetCount(), 1u);
    ASSERT_TRUE(Ambient().AddAmbient(StringToFourCC("AMB1"), 0, 1.0f));
    const u32 amb = Ambient().GetHandle(0);
    struct SCase
    {
        const char* m_Code;
        const char* m_Volume; // the volume log entry, "" for none
    };
    const std::string ambient = std::to_string(amb) + " 0.600 40";
    const SCase cases[] = {
        {"M1_1", "901 0.225 40"}, // 0.6 x 0.5 x (1 - 0.25)
        {"M1_2", "902 0.120 40"}, // 0.6 x 0.8 x 0.25
        {"M2_1", ""},             // the level has one mixing volume only
        {"M4_2", ""},
        {"AMB1", ambient.c_str()},
        {"NONE", ""},
        {"M5_1", ""}, // no such mixing code, no such ambient
    };
    for (const SCase& c : cases)
    {
        m_World.m_Services.m_VolumeLog.clear();
        level.ChangeAmbientVolume(c.m_Code, 0.6f, 40);
        const std::string got = m_World.m_Services.m_VolumeLog.empty() ? "" : m_World.m_Services.m_VolumeLog[0];
        EXPECT_EQ(got, c.m_Volume) << c.m_Code;
    }
    // A mixing volume at level 0.1 or above keeps its loops.
    static_cast<CAssetMixingVolume*>(level.GetList(CLevel::eMixingVolumes)[0])->m_Level = 0.1f;
    m_World.m_Services.m_VolumeLog.clear();
    level.ChangeAmbientVolume("M1_1", 1.0f, 0);
    EXPECT_TRUE(m_World.m_Services.m_VolumeLog.empty());
    // Every mixing volume at its four targets: the sound engineer.
    EXPECT_FLOAT_EQ(game::LevelGetMixingTableCumulatedVolume(level), 0.1f);
    EXPECT_EQ(m_World.m_Services.Count("achievement 5"), 1u);
    // The bar-of-eight queue holds 64 requests.
    u32 queued = 0;
    for (u32 i = 0; i < 70; ++i)
    {
        queued += level.GetClock().QueueAmbientStart(StringToFourCC("Q"), 0, 1.0f) ? 1 : 0;
    }
    EXPECT_EQ(queued, 64u);
}

TEST_F(LevelHud, CheckpointAndRespawnRestore)
{
    CLevel& level = Load(Asset("CAssetCheckpoint", "4:1") + Asset("CAssetCheckpoint", "4:2") + Asset("CAssetUniverse") +
                         Asset("CAssetCursorPulsable") + Asset("CAssetObstacleDestroyable"));
    game::CAsset* first = level.GetAssetManager()->FindByNetworkId(game::ParseAssetId("4:1"), 0);
    game::CAsset* second = level.GetAssetManager()->FindByNetworkId(game::ParseAssetId("4:2"), 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->SetPosition(CKVector3(10.0f, 0.0f, 1.0f));
    second->SetPosition(CKVector3(20.0f, 0.0f, 3.0f));
    level.SetCheckpoint(first);
    level.ChangeUniverse(nullptr, 2);
    HudCalls().clear();
    level.SetCheckpoint(second);
    EXPECT_EQ(HudCalls(),
              (std::vector<std::string>{"checkpoint.replaced " + std::to_string(first->GetNetworkIdLow())}));
    EXPECT_EQ(level.m_Checkpoint, second);
    EXPECT_EQ(level.m_CheckpointUniverse, 2);
    EXPECT_FLOAT_EQ(Player().m_Respawn.x, 20.0f);
    EXPECT_FLOAT_EQ(Player().m_Respawn.z, 3.5f);
    level.SetRespawnPosition(1.0f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(Player().m_Respawn.y, 2.0f);

    // The respawn restore: cursors, the checkpoint's universe with the player
    // as origin, then the universes and the obstacles come back.
    level.ChangeUniverse(nullptr, 1);
    HudCalls().clear();
    Log().clear();
    level.RestoreCheckpointState();
    EXPECT_EQ(level.m_Universe, 2);
    EXPECT_EQ(HudCalls(),
              (std::vector<std::string>{"cursor.reset", "universe.switch 2", "universe.reset", "obstacle.restore"}));
    EXPECT_EQ(m_World.m_Services.Count("sfx SWAP"), 1u);
    EXPECT_FALSE(level.IsRestartRequested());
    // Already in the checkpoint's universe: no switch, and no boss scroller.
    HudCalls().clear();
    level.RestoreCheckpointState();
    EXPECT_EQ(HudCalls(), (std::vector<std::string>{"cursor.reset", "universe.reset", "obstacle.restore"}));
}

TEST_F(LevelHud, RespawnRestoreWithABossScrollerRestartsTheLevel)
{
    CLevel& level = Load(Asset("CAssetBossScroller"));
    level.RestoreCheckpointState();
    EXPECT_TRUE(level.IsRestartRequested());
}

TEST_F(LevelHud, ColourStemsOfA2UnlockOnceAllThreePlay)
{
    struct SCase
    {
        s32 m_Level;
        const char* m_Codes[4];
        size_t m_Unlocks;
    };
    const SCase cases[] = {
        {2, {"COL1", "COL1", "COL3", nullptr}, 0},
        {2, {"COL1", "COL1", "COL3", "COL2"}, 1},
        {0, {"COL1", "COL2", "COL3", nullptr}, 0}, // only in A2
    };
    for (const SCase& c : cases)
    {
        CLevel& level = Load("", c.m_Level);
        for (const char* code : c.m_Codes)
        {
            if (code != nullptr)
            {
                game::LevelAddAmbientSound(level, StringToFourCC(code), 0, 1.0f, false);
            }
        }
        EXPECT_EQ(m_World.m_Services.Count("achievement 4"), c.m_Unlocks) << c.m_Level;
        m_Level.reset();
        Log().clear();
    }
}

TEST_F(LevelHud, FullScreenVideoBlocksThePlayerUntilItEnds)
{
    CLevel& level = Load("");
    level.GetClock().m_BeatHelp = true;
    for (int i = 0; i < 310; ++i)
    {
        Frame(10); // past the level's own fade-in
    }
    m_World.m_Services.m_VideoLength = 5;
    level.PlayVideoFullScreen("themes/theme_A/video/noise_fx");
    EXPECT_EQ(m_World.m_Services.Of("video_play"),
              (std::vector<std::string>{"video_play themes/theme_A/video/noise_fx.ogv"}));
    EXPECT_TRUE(Player().m_Blocked);
    EXPECT_FALSE(level.GetClock().m_BeatHelp);
    // The start is covered for 150 ms, the video drawn in the scene pass.
    std::vector<SDrawn> draws = Draw(1, 2);
    EXPECT_NE(Find(draws, "video_fade"), nullptr);
    EXPECT_EQ(m_World.m_Services.Count("video_draw"), 1u);
    Frame(100);
    Frame(100);
    EXPECT_FALSE(Drew(Draw(1, 2), "video_fade"));
    EXPECT_TRUE(level.m_ScriptState.m_PlayingVideo);
    HudCalls().clear();
    // Its end: stopped, covered for 200 ms, the player back.
    for (int i = 0; i < 4; ++i)
    {
        Frame(10);
    }
    EXPECT_FALSE(level.m_ScriptState.m_PlayingVideo);
    EXPECT_EQ(m_World.m_Services.Count("video_stop"), 1u);
    EXPECT_FALSE(Player().m_Blocked);
    EXPECT_EQ(HudCalls(), (std::vector<std::string>{"player.show"}));
    EXPECT_EQ(level.m_ScriptState.m_VideoFadeMs, 200u);
    EXPECT_TRUE(Drew(Draw(1, 2), "video_fade"));
    Frame(210);
    EXPECT_FALSE(Drew(Draw(1, 2), "video_fade"));
    // One-shot effects go to the particles at their point.
    level.PlayFxOneShot("sparks", 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(m_World.m_Services.Of("fx_one_shot"), (std::vector<std::string>{"fx_one_shot sparks 1.0 2.0 3.0"}));
}

} // namespace
