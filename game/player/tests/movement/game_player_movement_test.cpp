// The player's movement over a real body in a Box2D world and the running
// level's beat clock: the beat-relative jump and dash, the durations that
// are divided by, run and over-speed, landings, carriers, webs, the
// wall-slide window, attachment, pin and knock-back, and the stand box kept
// out of the world.
#include "jx_player/movement/game_player_movement.h"
#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/game/game.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/xml/jx_xml_raw.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/scene/kavu_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::CPlayerTuning;
using game::PlayerState;

// A physics component read from its text (single quotes for double) given
// to the player, then the player's own post-load.
void GiveMovingPlayerBody(CAssetPlayer& player, std::string text)
{
    game::CComponentPhysic* physic = player.AddComponent<game::CComponentPhysic>();
    player.SetPhysic(physic);
    std::replace(text.begin(), text.end(), '\'', '"');
    CKXmlNodeRaw root;
    EXPECT_TRUE(root.Parse(CKStrUTF8(text.c_str())));
    physic->Load(&root);
    physic->PostLoad();
    player.PostLoad();
}

// The player as a variant builds it: a body, and animations that become
// the current kind.
class CMovingPlayer final : public CAssetPlayer
{
public:
    CMovingPlayer()
    {
        GiveMovingPlayerBody(*this,
                             "<component><mode name='m'><shape name='stand_box' type='box'/></mode></component>");
    }
    void PlayAnimation(s32 kind) override
    {
        m_CurrentAnim = kind;
        m_Played.push_back(kind);
    }
    // An empty model with one animation layer.
    game::CComponentActor& GiveModel()
    {
        game::CComponentActor* actor = AddComponent<game::CComponentActor>();
        SetActor(actor);
        actor->SetModel(Kavu::CreateEmptyActor("body"));
        actor->AddAnimationLayer({});
        return *actor;
    }
    std::vector<s32> m_Played;
};

// The player with the variants' two bodies: the "player" shape and a
// "stand_box" of its own under the feet.
class CStandBoxPlayer final : public CAssetPlayer
{
public:
    CStandBoxPlayer()
    {
        GiveMovingPlayerBody(*this, "<component group='Player'><mode name='player'>"
                                    "<shape name='player' type='player' size_x='0.8' size_z='1.8' offset_3D_z='0.9'/>"
                                    "<shape name='stand_box' type='box' size_x='0.6' size_y='0.2' size_z='0.2'"
                                    " offset_3D_z='0.1'/></mode></component>");
        InitPlayer();
    }
};

struct SCarrier final : game::IPlayerCarrier
{
    CKVector3 GetCarryDelta() const override { return m_Delta; }
    f32 GetCarryHeight() const override { return m_Height; }
    CKVector3 m_Delta;
    f32 m_Height = 0.0f;
};

class PlayerMovement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Physics.Init());
        CPlayerTuning::Get().ResetToProgramStart();
        m_Player = std::make_unique<CMovingPlayer>();
        m_Player->m_SavedBeatWindow = s32(Clock().GetBeatWindow());
        // Input comes from the player's own record, as while held.
        m_Player->m_Hold.m_ScriptedControl = true;
    }
    void TearDown() override
    {
        m_Player.reset();
        CPlayerTuning::Get().ResetToProgramStart();
    }
    game::CBeatClock& Clock() { return m_Runtime.GetClock(); }
    game::CComponentPhysic& Physic() { return *m_Player->GetPhysic(); }
    b2Body& Body() { return *Physic().GetMainBody(); }
    // A floor contact through the physics component, as the step reports it.
    void Ground()
    {
        game::CContactInfo contact{};
        contact.m_Kind = game::eContactStay;
        contact.m_PointCount = 1;
        contact.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, -1.0f);
        Physic().OnCollision(contact);
    }
    void Hold(u32 action, bool down) { m_Player->GetInputRecord().SetDown(action, down); }
    void Frame(u32 ms, bool grounded)
    {
        if (grounded)
        {
            Ground();
        }
        m_Player->Update(ms);
    }
    void StartJump()
    {
        m_Player->m_State = PlayerState::Jump;
        m_Player->m_JumpPhase = 1;
        m_Player->UpdateJump(0);
    }

    game::CPhysicManager m_Physics;
    game::CAssetManager m_Manager;
    game::CLevelRuntime m_Runtime{&m_Manager, nullptr};
    std::unique_ptr<CMovingPlayer> m_Player;
};

TEST_F(PlayerMovement, JumpRisesItsHeightInTheStartCoefficientOfTheBeat)
{
    const struct
    {
        s32 m_Bpm;
        f32 m_Speed;
        u32 m_RiseMs;
    } rows[] = {
        {120, 26.25f, 200}, // 500 ms beat: 5.25 / 0.2
        {240, 52.5f, 100},  // 250 ms beat: the same height, twice as fast
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Bpm);
        ASSERT_TRUE(Clock().SetBeatsPerMinute(row.m_Bpm));
        StartJump();
        EXPECT_FLOAT_EQ(m_Player->m_Velocity.z, row.m_Speed);
        f32 risen = 0.0f;
        for (u32 t = 10; t < row.m_RiseMs; t += 10)
        {
            Frame(10, false);
            ASSERT_EQ(m_Player->m_JumpPhase, 2u) << t;
            EXPECT_FLOAT_EQ(Body().GetLinearVelocity().y, row.m_Speed) << t;
            risen += m_Player->m_Velocity.z * 0.01f;
        }
        // The first frame's rise came with the start.
        EXPECT_NEAR(risen + row.m_Speed * 0.01f, 5.25f, 1e-3f);
        Frame(10, false);
        EXPECT_EQ(m_Player->m_JumpPhase, 3u);
        EXPECT_NEAR(m_Player->m_Velocity.z, std::sqrt(5.25f * 0.3f * 15.0f), 1e-4f);
        // The top part lasts "jump_high_duration_coeff" beats more, then Fall.
        const u32 beat = Clock().GetBeatPeriod();
        for (u32 t = row.m_RiseMs; t + 10 < row.m_RiseMs + beat; t += 10)
        {
            Frame(10, false);
        }
        EXPECT_EQ(m_Player->m_State, PlayerState::Jump);
        Frame(10, false);
        EXPECT_EQ(m_Player->m_State, PlayerState::Fall);
    }
}

TEST_F(PlayerMovement, DashCoversItsLengthInOneBeatThenFalls)
{
    m_Player->m_State = PlayerState::Dash;
    m_Player->m_DashTime = 0;
    m_Player->m_Facing = -1;
    f32 covered = 0.0f;
    for (u32 t = 10; t <= 500; t += 10)
    {
        Frame(10, false);
        ASSERT_EQ(m_Player->m_State, PlayerState::Dash) << t;
        EXPECT_FLOAT_EQ(m_Player->m_Velocity.x, -16.0f);
        EXPECT_FLOAT_EQ(m_Player->m_Velocity.z, 0.0f);
        covered += Body().GetLinearVelocity().x * 0.01f;
    }
    EXPECT_NEAR(covered, -8.0f, 1e-3f);
    Frame(10, false);
    EXPECT_EQ(m_Player->m_State, PlayerState::Fall);
    EXPECT_FLOAT_EQ(m_Player->m_Velocity.x, 0.0f);
}

TEST_F(PlayerMovement, DividedDurationsAndTheTopRootStayFinite)
{
    EXPECT_FLOAT_EQ(game::PlayerDivisorMs(0, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(game::PlayerDivisorMs(500, -2.0f), 1.0f);
    EXPECT_FLOAT_EQ(game::PlayerDivisorMs(500, std::nanf("")), 1.0f);
    EXPECT_FLOAT_EQ(game::PlayerDivisorMs(500, 0.4f), 200.0f);
    const struct
    {
        const char* m_What;
        f32 m_Start, m_Dash, m_Height;
        f32 m_StartSpeed, m_TopSpeed, m_DashSpeed;
    } rows[] = {
        // Each duration at least 1 ms: 5.25 units in 1 ms, 8 in 1 ms; the top
        // part starts at the first frame (10 ms past the start's end).
        {"start coefficient 0", 0.0f, 0.0f, 5.25f, 5250.0f, std::sqrt(5.25f * 0.3f * 15.0f) - 0.15f, 8000.0f},
        // A negative dash lasts nothing: it ends at once.
        {"negative coefficients", -0.5f, -1.0f, 5.25f, 5250.0f, std::sqrt(5.25f * 0.3f * 15.0f) - 3.9f, 0.0f},
        // A negative height gives no root: the top part starts at 0.
        {"negative height", 0.4f, 1.0f, -5.25f, -26.25f, 0.0f, 16.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_What);
        CPlayerTuning& tuning = CPlayerTuning::Get();
        tuning.m_Base.m_JumpStartDurationCoeff = row.m_Start;
        tuning.m_DashDurationCoeff = row.m_Dash;
        tuning.m_Base.m_JumpHeight = row.m_Height;
        StartJump();
        EXPECT_FLOAT_EQ(m_Player->m_Velocity.z, row.m_StartSpeed);
        // Rows whose start is over at once reach the top on the next frame.
        for (u32 i = 0; i < 21 && m_Player->m_JumpPhase == 2; ++i)
        {
            Frame(10, false);
        }
        EXPECT_TRUE(std::isfinite(m_Player->m_Velocity.z));
        EXPECT_NEAR(m_Player->m_Velocity.z, row.m_TopSpeed, 1e-3f);
        // The record keeps the values it was given.
        EXPECT_FLOAT_EQ(tuning.m_Base.m_JumpStartDurationCoeff, row.m_Start);
        m_Player->m_State = PlayerState::Dash;
        m_Player->m_DashTime = 0;
        m_Player->m_Facing = 1;
        m_Player->UpdateDash(0);
        EXPECT_FLOAT_EQ(m_Player->m_Velocity.x, row.m_DashSpeed);
    }
}

TEST_F(PlayerMovement, RunReachesTopSpeedTurnsAndShedsOverSpeed)
{
    Hold(game::eActionMoveRight, true);
    Frame(10, true);
    EXPECT_EQ(m_Player->m_State, PlayerState::Run);
    EXPECT_EQ(m_Player->m_Played.back(), 8);
    for (u32 t = 0; t < 300; t += 10)
    {
        Frame(10, true);
    }
    EXPECT_FLOAT_EQ(m_Player->m_Velocity.x, 12.0f);
    EXPECT_FLOAT_EQ(Body().GetLinearVelocity().x, 12.0f);
    // Turning: the turn acceleration first (110 units/s2).
    Hold(game::eActionMoveRight, false);
    Hold(game::eActionMoveLeft, true);
    Frame(100, true);
    EXPECT_EQ(m_Player->m_Facing, -1);
    EXPECT_NEAR(m_Player->m_Velocity.x, 12.0f - 11.0f - 6.4f, 1e-4f);
    // Over the top speed (after a launch) it decays at 64 units/s2.
    m_Player->m_Velocity.x = -20.0f;
    Frame(100, true);
    EXPECT_NEAR(m_Player->m_Velocity.x, -20.0f + 6.4f, 1e-4f);
    // Letting go stops the run; Idle then decelerates to 0, not past it.
    Hold(game::eActionMoveLeft, false);
    Frame(10, true);
    EXPECT_EQ(m_Player->m_State, PlayerState::Idle);
    for (u32 t = 0; t < 1000; t += 10)
    {
        Frame(10, true);
    }
    EXPECT_FLOAT_EQ(m_Player->m_Velocity.x, 0.0f);
    // Without ground under it the player falls.
    Frame(10, false);
    EXPECT_EQ(m_Player->m_State, PlayerState::Fall);
}

TEST_F(PlayerMovement, LandingRunsInEitherHeldDirectionElseStands)
{
    const struct
    {
        u32 m_Held;
        s8 m_Facing;
        PlayerState m_From, m_To;
        s32 m_Kind;
    } rows[] = {
        {game::eActionMoveLeft, -1, PlayerState::Fall, PlayerState::Run, -1},
        {game::eActionMoveRight, 1, PlayerState::Fall, PlayerState::Run, -1},
        {0, 1, PlayerState::Fall, PlayerState::Idle, 0},
        {0, -1, PlayerState::Fall, PlayerState::Idle, 1},
        // A pound lands with its impact kind, then stands.
        {0, -1, PlayerState::GroundPound, PlayerState::Idle, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(int(row.m_From) * 100 + int(row.m_Held));
        Hold(game::eActionMoveLeft, false);
        Hold(game::eActionMoveRight, false);
        if (row.m_Held != 0)
        {
            Hold(row.m_Held, true);
        }
        m_Player->m_Played.clear();
        m_Player->m_State = row.m_From;
        m_Player->m_PoundPhase = 2;
        m_Player->m_Facing = row.m_Facing;
        m_Player->m_Velocity = CKVector3(0.0f, 0.0f, -5.0f);
        m_Player->m_JumpCount = 2;
        Ground();
        m_Player->CheckLanding();
        EXPECT_EQ(m_Player->m_State, row.m_To);
        EXPECT_EQ(m_Player->m_JumpCount, 1);
        if (row.m_Kind >= 0)
        {
            EXPECT_EQ(m_Player->m_Played.back(), row.m_Kind);
        }
        if (row.m_From == PlayerState::GroundPound)
        {
            EXPECT_EQ(m_Player->m_Played.front(), 5);
            EXPECT_FLOAT_EQ(m_Player->m_Velocity.z, 0.0f);
        }
        Physic().ClearGroundContact();
    }
    // Rising or still in the start of a jump: no landing.
    m_Player->m_State = PlayerState::Jump;
    m_Player->m_JumpPhase = 2;
    m_Player->m_Velocity.z = -1.0f;
    Ground();
    m_Player->CheckLanding();
    EXPECT_EQ(m_Player->m_State, PlayerState::Jump);
}

TEST_F(PlayerMovement, PlatformCarriesOnTheGroundButNeverAJump)
{
    SCarrier platform;
    platform.m_Delta = CKVector3(0.5f, 0.0f, 0.0f);
    platform.m_Height = 2.0f;
    Physic().SetPosition2D(CKVector2(1.0f, 3.0f));
    m_Player->SetCarrierPlatform(&platform);
    Frame(10, true);
    EXPECT_NEAR(Body().GetPosition().x, 1.5f, 1e-5f);
    EXPECT_NEAR(Body().GetPosition().y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(Body().GetLinearVelocity().y, 0.0f);
    EXPECT_EQ(m_Player->m_CarrierPlatform, nullptr);
    // Jumping, a platform moving only sideways does not take the player.
    StartJump();
    m_Player->SetCarrierPlatform(&platform);
    EXPECT_EQ(m_Player->m_CarrierPlatform, nullptr);
    Frame(10, false);
    EXPECT_NEAR(Body().GetPosition().x, 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(Body().GetLinearVelocity().y, 26.25f);
    // A carrier that stopped moving is dropped; the body keeps its velocity.
    m_Player->m_State = PlayerState::Idle;
    platform.m_Delta = CKVector3();
    m_Player->SetCarrierPlatform(&platform);
    Frame(10, true);
    EXPECT_EQ(m_Player->m_CarrierPlatform, nullptr);
    EXPECT_NEAR(Body().GetPosition().x, 1.5f, 1e-5f);
}

TEST_F(PlayerMovement, WebLimitsTheFallAndHoldsTheBodyBack)
{
    m_Player->m_WebCount = 1;
    const struct
    {
        PlayerState m_State;
        f32 m_Fall, m_Limited;
    } rows[] = {
        {PlayerState::Fall, -40.0f, -30.0f},
        {PlayerState::GroundPound, -180.0f, -84.0f},
        {PlayerState::Fall, -20.0f, -20.0f},
    };
    for (const auto& row : rows)
    {
        m_Player->m_State = row.m_State;
        m_Player->m_PoundPhase = 0;
        m_Player->m_Velocity = CKVector3(5.0f, 0.0f, row.m_Fall);
        m_Player->m_ActionMask = 0;
        // A frame of 0 ms: only the limit changes the speed.
        Frame(0, false);
        EXPECT_FLOAT_EQ(m_Player->m_Velocity.z, row.m_Limited);
        EXPECT_FLOAT_EQ(Body().GetLinearVelocity().y, 0.4f * row.m_Limited);
        EXPECT_FLOAT_EQ(Body().GetLinearVelocity().x, 2.0f);
    }
}

TEST_F(PlayerMovement, WallSlideWidensTheWindowOnceAndHidingRestoresIt)
{
    Kavu::CActor wall;
    auto* face = new Kavu::CRenderable();
    wall.AddNode(face);
    m_Player->m_WallModelRight = &wall;
    const u32 saved = Clock().GetBeatWindow();
    for (u32 i = 0; i < 5; ++i)
    {
        Frame(10, true);
        EXPECT_EQ(Clock().GetBeatWindow(), u32(f32(saved) * 1.4f)) << i;
    }
    face->SetVisible(false, false);
    Frame(10, true);
    EXPECT_EQ(Clock().GetBeatWindow(), saved);
    m_Player->m_WallModelRight = nullptr;
}

TEST_F(PlayerMovement, AttachedMovesToItsNodeAndStaysPutWithoutOne)
{
    m_Player->SetPosition(CKVector3(0.0f, 0.0f, 1.0f));
    // A road without its node: the player stays where it is.
    m_Player->AttachTo(static_cast<Kavu::CNode*>(nullptr));
    ASSERT_EQ(m_Player->m_State, PlayerState::Attached);
    Frame(100, false);
    EXPECT_EQ(m_Player->m_State, PlayerState::Attached);
    EXPECT_FLOAT_EQ(m_Player->GetWorldPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(m_Player->GetWorldPosition().z, 1.0f);
    // With one it moves there at 36 units/s and never past it.
    Kavu::CNode target;
    target.SetPosition(CKVector3(5.0f, 0.0f, 1.0f));
    target.UpdateWorldMatrix();
    m_Player->AttachTo(&target);
    Frame(100, false);
    EXPECT_NEAR(m_Player->GetWorldPosition().x, 3.6f, 1e-4f);
    EXPECT_NEAR(Body().GetLinearVelocity().x, 36.0f, 1e-4f);
    Frame(100, false);
    EXPECT_NEAR(m_Player->GetWorldPosition().x, 5.0f, 1e-4f);
    m_Player->m_AttachTarget = nullptr;
}

TEST_F(PlayerMovement, AttachedModelLeansAgainstItsTargetsTurn)
{
    Kavu::CNode& root = *m_Player->GiveModel().GetModelRoot();
    Kavu::CNode target;
    target.SetPosition(CKVector3(5.0f, 0.0f, 1.0f));
    CKQuaternion turned;
    turned.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), 0.5f);
    target.GetLocalTransformer().SetRotation(turned);
    target.UpdateWorldMatrix();
    CKQuaternion targetWorld;
    targetWorld.FromMatrix4x3(target.GetWorldMatrix());
    m_Player->AttachTo(&target);
    Frame(50, false);
    // A turn about the depth axis alone, by minus the target's second Euler angle.
    CKQuaternion model;
    root.GetLocalTransformer().GetRotation(model);
    EXPECT_NEAR(model.x, 0.0f, 1e-6f);
    EXPECT_NEAR(model.z, 0.0f, 1e-6f);
    const f32 targetAngle = game::QuaternionToEuler(targetWorld).y;
    EXPECT_NEAR(std::fabs(targetAngle), 0.5f, 1e-5f);
    EXPECT_NEAR(2.0f * std::atan2(model.y, model.w), -targetAngle, 1e-5f);
    m_Player->m_AttachTarget = nullptr;
}

TEST_F(PlayerMovement, PoweredHoverSpeedsItsAnimationUpUntilTheDrop)
{
    game::CAnimationLayer& layer = *m_Player->GiveModel().GetLayer(0);
    m_Player->m_State = PlayerState::GroundPound;
    m_Player->m_PoundPhase = 1;
    m_Player->m_SuperPower = true;
    Frame(300, false);
    EXPECT_FLOAT_EQ(layer.GetSpeed(), 5.5f);
    Frame(300, false);
    EXPECT_FLOAT_EQ(layer.GetSpeed(), 10.0f);
    EXPECT_EQ(m_Player->m_PoundPhase, 1);
    Frame(16, false);
    EXPECT_EQ(m_Player->m_PoundPhase, 2);
    // Without the power the speed is left alone (and the finished layer drops).
    layer.SetSpeed(1.0f);
    m_Player->m_SuperPower = false;
    m_Player->m_PoundPhase = 1;
    m_Player->m_HoverTime = 0;
    Frame(300, false);
    EXPECT_FLOAT_EQ(layer.GetSpeed(), 1.0f);
    EXPECT_EQ(m_Player->m_PoundPhase, 2);
}

TEST_F(PlayerMovement, DeathRespawnsStandingAfterHalfASecond)
{
    m_Player->m_State = PlayerState::Dead;
    m_Player->m_Facing = -1;
    Frame(250, false);
    EXPECT_EQ(m_Player->m_State, PlayerState::Dead);
    Frame(250, false);
    EXPECT_EQ(m_Player->m_State, PlayerState::Idle);
    EXPECT_EQ(m_Player->m_Played.back(), 0);
}

TEST_F(PlayerMovement, LaunchThrowsIntoFallAndPinHoldsTheBody)
{
    Body().SetLinearVelocity(b2Vec2(3.0f, 3.0f));
    m_Player->m_State = PlayerState::Dash;
    m_Player->Launch(-7.0f, 9.0f);
    EXPECT_EQ(m_Player->m_State, PlayerState::Fall);
    EXPECT_FLOAT_EQ(Body().GetLinearVelocity().x, 0.0f);
    Frame(10, false);
    EXPECT_FLOAT_EQ(Body().GetLinearVelocity().x, m_Player->m_Velocity.x);
    EXPECT_NEAR(m_Player->m_Velocity.z, 9.0f - 1.1f, 1e-4f);
    m_Player->m_Pinned = true;
    m_Player->m_PinPosition = CKVector3(4.0f, 0.0f, 2.0f);
    Frame(10, false);
    EXPECT_NEAR(Body().GetPosition().x, 4.0f, 1e-5f);
    EXPECT_NEAR(Body().GetPosition().y, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(Body().GetLinearVelocity().Length(), 0.0f);
}

// The stand box is never moved with the body: a stand box of its own is left
// out of the world, so that nothing where the player was placed (a pursuer
// passing the start) takes it for him; one that is the body stays in.
TEST_F(PlayerMovement, StandBoxApartFromTheBodyLeavesNothingBehindForTheTriggers)
{
    CStandBoxPlayer player;
    game::CComponentPhysic& physic = *player.GetPhysic();
    ASSERT_NE(nullptr, player.m_StandBox);
    ASSERT_NE(physic.GetMainBody(), player.m_StandBox->m_Body);
    b2World& world = *m_Physics.GetWorld();
    b2BodyDef def;
    def.position.Set(0.0f, 1.0f);
    b2Body* sensor = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(2.0f, 2.0f);
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.isSensor = true;
    sensor->CreateFixture(&fixture);
    physic.SetPosition2D(CKVector2(20.0f, 0.0f));
    m_Physics.Step(16);
    for (const b2ContactEdge* edge = sensor->GetContactList(); edge != nullptr; edge = edge->next)
    {
        const game::SBodyRecord* record = game::GetBodyRecord(edge->other);
        const bool players = record != nullptr && record->m_Component == &physic;
        EXPECT_FALSE(players && edge->contact->IsTouching()) << "a body of the player left at the start";
    }
    for (u32 i = 0; i < physic.GetBodyCount(); ++i)
    {
        const b2Body* body = physic.GetPhysicBody(i)->m_Body;
        EXPECT_TRUE(!body->IsEnabled() || body->GetPosition().x > 19.0f) << physic.GetPhysicBody(i)->m_Name;
    }
    world.DestroyBody(sensor);
}

} // namespace

// On the game's fixed frame time (a replayed test run) the player's counter,
// which seeds the objects' draws and picks the idle variants, follows the
// game's time: a replay draws alike, and frames draw apart.
TEST(PlayerCounterTime, FixedFrameTimeOfTheGameMakesTheCounterFollowTheGamesTime)
{
    game::CGame owner;
    owner.SetFixedFrameTime(16);
    const u64 first = game::PlayerCounter();
    EXPECT_EQ(first, game::PlayerCounter());
    EXPECT_NE(0u, u32(first));
    EXPECT_NE(0u, u32(first >> 32));
    owner.Update(16);
    const u64 next = game::PlayerCounter();
    EXPECT_NE(first, next);
    EXPECT_EQ(next, game::PlayerCounter());
    owner.SetFixedFrameTime(0);
    EXPECT_NE(game::PlayerCounter(), game::PlayerCounter());
}
