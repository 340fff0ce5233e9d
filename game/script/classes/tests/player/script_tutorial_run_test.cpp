// A headless run through the tutorial level, intro to outro: the level's
// own object list from the game data, the pop-up movie tuto.swf built from
// its text source and played in the script state that holds the game's
// classes, so the movie itself closes each pop-up through game.CLevel's
// SetFlashPopupComplete. The player's moves of a frame are its per-frame
// move flags (what the movement sets); the stick is a scripted pad.
#include "jx_script_classes/player/script_player.h"
#include "tests/support/script_level_fixture.h"

#include "jx_player/tutorial/game_tuto_steps.h"
#include "jx_player/tutorial/game_tuto_system.h"

#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_platform/input/jx_controller.h"
#include "ui/flash/jx_flash_player.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

using game::CAssetPlayer;
using game::CAssetTutoSystemV2;

class CRunPad : public CKPadController
{
public:
    CRunPad() { InitKeys(32, 32); }
    u32 GetPadKind() const override { return 2; }
    void Update(u32 elapsed) override { (void)elapsed; }
    void SetStickX(f32 x) { m_Left = {x, 0.0f}; }
};

class CRunInput : public CKInput
{
public:
    CRunInput()
    {
        for (CRunPad& pad : m_Pads)
        {
            pad.SetConnected(true);
        }
    }
    CKController* GetController(u32 index, u32 kind) const override
    {
        auto* self = const_cast<CRunInput*>(this);
        return kind == KCONTROLLER_PAD && index < 8 ? &self->m_Pads[index] : nullptr;
    }
    void Update(u32 elapsed) override { (void)elapsed; }
    CRunPad m_Pads[8];
};

class TutorialRun : public ScriptClassesTest::ScriptLevel
{
protected:
    void SetUp() override
    {
        ScriptLevel::SetUp();
        auto input = std::make_unique<CRunInput>();
        m_Pad = &input->m_Pads[0];
        m_Input = std::make_unique<game::CInputManager>(std::move(input));
        CAssetTutoSystemV2::SetMovieLuaState(m_State.get());
    }
    void TearDown() override
    {
        m_Level.reset();
        CAssetTutoSystemV2::SetMovieLuaState(nullptr);
        m_Input.reset();
        ScriptLevel::TearDown();
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The tutorial level's list and movie in the world's data root.
    bool EnterTutorial()
    {
        const char* level = std::getenv("JX_TUTORIAL_LEVEL");
        const char* movies = std::getenv("JX_SCRIPT_MOVIES");
        if (level == nullptr || movies == nullptr)
        {
            return false;
        }
        m_World.WriteCompiled(test_assets::CLevelWorld::MapFile('A', "map0", "level.xmc"), ReadFile(level));
        m_World.m_Root.Copy(std::string(movies) + "/tuto.swf", "menus/flash/tuto.swf");
        m_World.Select('A', 0);
        m_Level = std::make_unique<game::CLevel>();
        m_Level->Enter();
        m_Level->OnLoaded();
        m_Tuto = static_cast<CAssetTutoSystemV2*>(game::FindTutoSystem(*m_Level->GetAssetManager()));
        m_Player = game::AsPlayer(m_Level->GetPlayer());
        return m_Tuto != nullptr && m_Player != nullptr;
    }
    void Frame(bool* flag = nullptr)
    {
        if (flag != nullptr)
        {
            *flag = true;
        }
        m_Level->Update(20);
        if (flag != nullptr)
        {
            *flag = false;
        }
        m_Level->PostUpdate(20);
        m_Time += 20;
    }
    void Play(u32 ms)
    {
        for (u32 t = 0; t < ms; t += 20)
        {
            Frame();
        }
    }
    // The validate key of a pad, as the movie's key bindings send it.
    void Validate()
    {
        CKFlashPlayer* flash = m_Tuto->GetFlashPlayer();
        ASSERT_NE(flash, nullptr);
        flash->KeyDown(13);
        Play(40);
        flash->KeyUp(13);
        Play(40);
    }
    // Presses validate until the movie reports the pop-up closed (at most
    // ten texts).
    u32 CloseThroughTheMovie()
    {
        u32 presses = 0;
        while (!Clock().m_FlashPopupComplete && presses < 10)
        {
            Validate();
            ++presses;
        }
        Play(60);
        return presses;
    }
    void Idle(u32 ms)
    {
        m_Player->SetState(game::PlayerState::Idle);
        Play(ms);
    }
    void ExpectStep(s32 step, u32 mask, const char* when)
    {
        EXPECT_EQ(m_Tuto->GetCurrentStep(), step) << when << " at " << m_Time << " ms";
        EXPECT_EQ(m_Player->m_ActionMask, mask) << when << " at " << m_Time << " ms";
    }

    std::unique_ptr<game::CInputManager> m_Input;
    CRunPad* m_Pad = nullptr;
    CAssetTutoSystemV2* m_Tuto = nullptr;
    CAssetPlayer* m_Player = nullptr;
    u32 m_Time = 0;
};

TEST_F(TutorialRun, FromTheIntroThroughEveryWorkshopToTheOutro)
{
    ASSERT_TRUE(EnterTutorial());
    ASSERT_NE(m_Tuto->GetFlashPlayer()->GetRoot(), nullptr) << "tuto.swf did not load";
    // Intro: three texts in one pop-up, the beat help on, no move allowed.
    ExpectStep(1, 0, "intro");
    EXPECT_TRUE(Clock().m_BeatHelp);
    Play(3000);
    ExpectStep(1, 0, "intro waits for its pop-up");
    EXPECT_EQ(CloseThroughTheMovie(), 3u);
    EXPECT_TRUE(Clock().m_FlashPopupComplete);

    // Move: right and left for more than half a second each, then stand.
    ExpectStep(2, game::ActionMask::MOVE, "move");
    m_Player->SetState(game::PlayerState::Run);
    m_Pad->SetStickX(1.0f);
    Play(600);
    m_Pad->SetStickX(-1.0f);
    Play(600);
    m_Pad->SetStickX(0.0f);
    ExpectStep(2, game::ActionMask::MOVE, "move while running");
    Idle(20);
    EXPECT_TRUE(m_Tuto->IsFadingOut());
    EXPECT_EQ(m_Player->m_ActionMask, 0u);
    Play(520);

    // Jump: its pop-up, then one jump, a rest and four more.
    ExpectStep(3, 0, "jump");
    EXPECT_TRUE(m_Tuto->IsFadingIn());
    EXPECT_EQ(m_Player->GetWorldPosition().x, 98.5f);
    EXPECT_EQ(CloseThroughTheMovie(), 1u);
    ExpectStep(3, game::ActionMask::JUMP, "jump allowed");
    Frame(&m_Player->m_Jumped);
    Idle(40);
    ExpectStep(3, 35, "jumps with air control");
    for (int i = 0; i < 4; ++i)
    {
        Frame(&m_Player->m_Jumped);
        Play(200);
    }
    Idle(540);

    // Walljump: two texts, then the trigger on top of the walls moves on.
    ExpectStep(4, 0, "walljump");
    EXPECT_EQ(CloseThroughTheMovie(), 2u);
    ExpectStep(4, 35, "walljump allowed");
    Play(2000);
    ExpectStep(4, 35, "walljump has no end of its own");
    game::CAsset* next = m_Level->GetAssetManager()->FindByNetworkId(game::ParseAssetId("21:1"), 0);
    ASSERT_TRUE(game::IsAssetA(next, game::CAssetActivable::CLASS_ID));
    static_cast<game::CAssetActivable*>(next)->Activate();
    Play(520);

    // Dash: a dash, a turn to the left, a dash, a pop-up, four dashes.
    ExpectStep(5, 0, "dash");
    EXPECT_EQ(CloseThroughTheMovie(), 1u);
    ExpectStep(5, game::ActionMask::DASH, "dash allowed");
    Frame(&m_Player->m_Dashed);
    Idle(40);
    ExpectStep(5, game::ActionMask::MOVE, "turn");
    m_Pad->SetStickX(-1.0f);
    Play(100);
    m_Pad->SetStickX(0.0f);
    Play(40);
    ExpectStep(5, game::ActionMask::DASH, "dash to the left");
    Frame(&m_Player->m_Dashed);
    Idle(40);
    EXPECT_EQ(CloseThroughTheMovie(), 1u);
    ExpectStep(5, game::ActionMask::MOVE | game::ActionMask::DASH, "dashes");
    for (int i = 0; i < 4; ++i)
    {
        Frame(&m_Player->m_Dashed);
        Play(100);
    }
    Idle(540);

    // Jump and dash: chained dashes only.
    ExpectStep(6, 0, "jump-and-dash");
    EXPECT_EQ(CloseThroughTheMovie(), 1u);
    ExpectStep(6, game::ActionMask::JUMP | game::ActionMask::DASH, "jump-and-dash allowed");
    Frame(&m_Player->m_Dashed);
    Idle(40);
    ExpectStep(6, game::ActionMask::JUMP | game::ActionMask::DASH, "a plain dash does not count");
    Frame(&m_Player->m_ChainedDash);
    Idle(40);
    for (int i = 0; i < 4; ++i)
    {
        Frame(&m_Player->m_ChainedDash);
        Play(100);
    }
    Idle(540);

    // Jump and slam, with its second pop-up; the outro follows at once.
    ExpectStep(7, 0, "jump-and-slam");
    EXPECT_EQ(CloseThroughTheMovie(), 1u);
    Frame(&m_Player->m_Slammed);
    Idle(40);
    EXPECT_EQ(CloseThroughTheMovie(), 1u);
    ExpectStep(7, 43, "slams");
    for (int i = 0; i < 4; ++i)
    {
        Frame(&m_Player->m_Slammed);
        Play(100);
    }
    EXPECT_TRUE(Clock().m_BeatHelp);
    Idle(540);

    // Outro: the beat help off, four texts, then every move back.
    ExpectStep(9, 0, "outro");
    EXPECT_FALSE(Clock().m_BeatHelp);
    EXPECT_EQ(CloseThroughTheMovie(), 4u);
    ExpectStep(9, game::ActionMask::ALL, "after the outro");
    EXPECT_EQ(m_Player->GetWorldPosition().x, 756.27f);
}

} // namespace
