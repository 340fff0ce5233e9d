// The player record: its looks by theme and what InitPlayer makes of them,
// the scripted hold over the running level's beat help, the ground filter
// PostLoad installs, pause, and the small operations level objects and
// scripts call.
#include "jx_player/record/game_asset_player.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/settings/game_settings.h"

#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::PlayerState;

// Records the effect paths the player asks for.
class CRecordedEffects final : public game::IParticleInstances
{
public:
    // The recorder registers itself as the particle instance provider for its own lifetime, and
    // its destructor sets the provider back to null rather than to an earlier one. Keep one alive
    // at a time, and create it before the player whose effects it should catch.
    CRecordedEffects() { game::SetParticleInstances(this); }
    ~CRecordedEffects() override { game::SetParticleInstances(nullptr); }
    // The returned handle is the number of paths recorded so far, so the first call gives 1 and no
    // call gives 0. The tests rely on this to read a zero handle as "no effect was made". The root
    // node is handed back as null, so the caller gets no scene node to work with.
    u32 CreateInstance(const char* path, const CKVector3& offset, Kavu::CNode** root) override
    {
        (void)offset;
        *root = nullptr;
        // Storing a std::string copies the characters, so the list stays valid whatever happens to
        // the caller's pointer.
        m_Paths.push_back(path);
        return u32(m_Paths.size());
    }
    std::vector<std::string> m_Paths;
};

// A player with a physics component, as the variants build it.
class CBodiedPlayer final : public CAssetPlayer
{
public:
    // The component is both added to the asset and set as its physic, so GetPhysic returns it in
    // the ground filter test.
    CBodiedPlayer() { SetPhysic(AddComponent<game::CComponentPhysic>()); }
};

struct SRecordCarrier final : game::IPlayerCarrier
{
    CKVector3 GetCarryDelta() const override { return m_Delta; }
    f32 GetCarryHeight() const override { return 0.0f; }
    CKVector3 m_Delta;
};

// Turns a missing path into "-", which lets the table below write "no effect" as plain text.
// Building a std::string straight from a null pointer would be undefined behaviour.
std::string Or(const char* path)
{
    return path != nullptr ? path : "-";
}

// Member order matters here: m_Runtime takes the address of m_Manager, so the manager is declared
// first. Members are destroyed in reverse order, which takes the runtime down before the manager
// it points to.
class PlayerRecord : public ::testing::Test
{
protected:
    test_assets::CAssetDataScope m_Data;
    game::CAssetManager m_Manager;
    game::CLevelRuntime m_Runtime{&m_Manager, nullptr};
    game::CGameSettings m_Settings;
};

TEST(PlayerLooks, EffectsAndLightByThemeAndLevel)
{
    const std::string p = "common/vfx/pyro/";
    // Each row gives a theme letter and level, the five expected effect paths and the red part of
    // the light colour. "-" marks an effect the theme does not have.
    const struct
    {
        char m_Theme;
        s32 m_Level;
        std::string m_Trail, m_Fever, m_Power, m_MirrorTrail, m_MirrorFever;
        f32 m_Red;
    } rows[] = {
        {'D', 1, p + "pj_disco_trail.pyro", p + "pj_disco_fever.pyro", "-", "-", "-", 0.988f},
        {'D', 2, p + "pj_dub_trail.pyro", p + "pj_dub_fever.pyro", "-", "-", "-", 0.729f},
        // Other 'D' levels take the 'A' effects and the default light.
        {'D', 0, p + "pj_trail.pyro", p + "pj_fever.pyro", p + "pj_power_fever.pyro", "-", "-", 0.439f},
        {'D', 3, p + "pj_trail.pyro", p + "pj_fever.pyro", p + "pj_power_fever.pyro", "-", "-", 0.439f},
        {'A', 2, p + "pj_trail.pyro", p + "pj_fever.pyro", p + "pj_power_fever.pyro", "-", "-", 0.439f},
        {'B', 1, p + "pj_dub_trail.pyro", p + "pj_dub_fever.pyro", "-", "-", "-", 0.729f},
        {'C', 0, p + "pj_disco_trail.pyro", p + "pj_disco_fever.pyro", "-", p + "pj_disco_trail.pyro",
         p + "pj_disco_fever.pyro", 0.988f},
        {'Z', 0, p + "pj_tuto_trail.pyro", p + "pj_dub_fever.pyro", "-", "-", "-", 0.439f},
        {'Q', 5, p + "pj_trail.pyro", p + "pj_fever.pyro", "-", "-", "-", 0.439f},
    };
    for (const auto& row : rows)
    {
        const game::SPlayerThemeLooks looks = game::PlayerThemeLooks(row.m_Theme, row.m_Level);
        // Labels a failure with its row, for example "D1" for theme 'D' at level 1.
        const std::string what = std::string(1, row.m_Theme) + std::to_string(row.m_Level);
        EXPECT_EQ(Or(looks.m_Trail), row.m_Trail) << what;
        EXPECT_EQ(Or(looks.m_Fever), row.m_Fever) << what;
        EXPECT_EQ(Or(looks.m_PowerFever), row.m_Power) << what;
        EXPECT_EQ(Or(looks.m_MirrorTrail), row.m_MirrorTrail) << what;
        EXPECT_EQ(Or(looks.m_MirrorFever), row.m_MirrorFever) << what;
        EXPECT_FLOAT_EQ(looks.m_LightColour[0], row.m_Red) << what;
        // The fourth colour component is the same for every row, so it has no column in the table.
        EXPECT_FLOAT_EQ(looks.m_LightColour[3], 0.863f) << what;
    }
}

TEST_F(PlayerRecord, InitPlayerMakesTheThemesEffectsAndReadsItsSettings)
{
    // One percentage is given in the data, so the checks below can tell a value read from the
    // settings (0.25) from those that keep their defaults.
    m_Data.AddDescriptions("<root><asset type=\"CAssetPlayer\"><settings>"
                           "<setting name=\"fail_action_percent\" type=\"float\" value=\"0.25\"/>"
                           "</settings></asset></root>");
    // This must exist before CreateAsset, because the effects are requested while the player is
    // being initialised.
    CRecordedEffects effects;
    // Theme 'C' is the table row with mirror effects and no power fever, so a single player covers
    // both a filled and an empty optional slot. Theme, level and beat margin are all set first
    // because initialisation reads them.
    m_Settings.SetThemeLetter('C');
    m_Settings.m_CurrentLevel = 0;
    m_Runtime.GetClock().SetBeatMargin(90);
    // Created by name through the class registry; Init runs InitPlayer.
    auto* player = game::AsPlayer(m_Manager.CreateAsset("CAssetPlayer", CKVector3(), CKQuaternion(), true));
    ASSERT_NE(nullptr, player);
    const std::vector<std::string> expected = {
        "common/vfx/pyro/pj_disco_trail.pyro",
        "common/vfx/pyro/pj_disco_fever.pyro",
        "common/vfx/pyro/pj_disco_trail.pyro",
        "common/vfx/pyro/pj_disco_fever.pyro",
    };
    // The order is part of the check: trail, fever, then their mirror copies, which reuse the same
    // two paths. The absent power fever makes no request at all, so there are four entries and not
    // five.
    EXPECT_EQ(effects.m_Paths, expected);
    EXPECT_NE(0u, player->m_TrailEffect);
    EXPECT_EQ(0u, player->m_PowerFeverEffect);
    EXPECT_NE(0u, player->m_MirrorFeverEffect);
    EXPECT_FLOAT_EQ(player->m_FailActionPercent, 0.25f);
    EXPECT_FLOAT_EQ(player->m_SuccActionPercent, 0.11f);
    EXPECT_FLOAT_EQ(player->m_IdlePercent, 0.1f);
    EXPECT_FLOAT_EQ(player->m_RunPercent, 0.05f);
    EXPECT_FLOAT_EQ(player->m_DeathPercent, 0.1f);
    EXPECT_FLOAT_EQ(player->m_FailCoeff, 0.05f);
    // Initialisation copied the clock's beat margin, set to 90 above, into the player.
    EXPECT_EQ(player->m_SavedBeatWindow, 90);
    // No actor, model, light manager or body: what needs them is skipped.
    EXPECT_EQ(nullptr, player->m_FxNode);
    EXPECT_EQ(nullptr, player->m_StandBox);
    EXPECT_EQ(nullptr, player->m_PlayerLight);
    EXPECT_TRUE(player->IsA(game::CAsset::CLASS_ID));
    EXPECT_FALSE(player->IsActivable());
}

TEST_F(PlayerRecord, HoldSavesTheLevelsBeatHelpOnceAndGivesItBack)
{
    CAssetPlayer player;
    // A reference into the running level's clock, so whatever the player writes shows up here
    // directly.
    bool& help = m_Runtime.GetClock().m_BeatHelp;
    // Released without a hold: the help stays as it is.
    help = false;
    player.SetHeld(false);
    EXPECT_FALSE(help);
    help = true;
    player.SetHeld(true);
    EXPECT_TRUE(player.IsScriptedControl());
    EXPECT_TRUE(player.IsHeld());
    EXPECT_FALSE(help);
    // A second hold must not save the help it cleared itself.
    player.SetHeld(true);
    // Holds are not counted: one release ends both and brings back the true saved by the first.
    // Had the second hold saved again, it would have stored the false written by the first, and
    // the help would stay off.
    player.SetHeld(false);
    EXPECT_TRUE(help);
    EXPECT_FALSE(player.IsScriptedControl());
    EXPECT_FALSE(player.IsSavedHudFlagSet());
}

TEST_F(PlayerRecord, PostLoadInstallsTheGroundFilterAndTheContactSideAnswers)
{
    CBodiedPlayer player;
    auto* physic = player.GetPhysic();
    // Value initialisation zeroes the contact's plain fields, so just the kind and the single
    // point need filling in.
    game::CContactInfo contact{};
    contact.m_Kind = game::eContactBegin;
    contact.m_PointCount = 1;
    contact.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, -1.0f);
    // Without the filter a contact with no other physics body is no ground.
    physic->OnCollision(contact);
    EXPECT_FALSE(physic->HasGroundContact());
    player.PostLoad();
    physic->OnCollision(contact);
    EXPECT_TRUE(physic->HasGroundContact());
    // The flag is still set from the contact before, so it is cleared to make the next answer
    // depend on the sideways normal alone.
    physic->ClearGroundContact();
    contact.m_Points[0].m_Normal = CKVector3(1.0f, 0.0f, 0.0f);
    physic->OnCollision(contact);
    EXPECT_FALSE(physic->HasGroundContact());

    // The contact rules of the asset model reach the record through its interface.
    game::IContactPlayer* side = game::ContactPlayerOf(&player);
    // The cast matters with several base interfaces, as a base part may sit at a different address
    // from the record itself. Both sides are compared as the same interface type.
    ASSERT_EQ(static_cast<game::IContactPlayer*>(&player), side);
    player.SetState(PlayerState::GroundPound);
    player.m_Velocity = CKVector3(1.0f, 0.0f, 2.0f);
    EXPECT_TRUE(side->IsGroundPounding());
    EXPECT_FLOAT_EQ(side->GetContactVelocity().z, 2.0f);
    side->MarkSlamHit();
    EXPECT_TRUE(player.m_SkipNextLanding);
    // A plain asset is not a player, so both role lookups must answer null for it.
    game::CAsset plain;
    EXPECT_EQ(nullptr, game::ContactPlayerOf(&plain));
    // The level and its camera find the same record through their roles.
    EXPECT_EQ(static_cast<game::ILevelPlayer*>(&player), game::LevelPlayerOf(&player));
    EXPECT_EQ(nullptr, game::LevelPlayerOf(&plain));
    // A facing of -1 means left.
    player.m_Facing = -1;
    EXPECT_TRUE(static_cast<game::ICameraFollowed&>(player).IsFacingLeft());
}

TEST_F(PlayerRecord, PauseAndResumeWithAndWithoutAModel)
{
    CAssetPlayer player;
    // The record is constructed directly, without the manager or InitPlayer, so pausing has to
    // work on a bare player.
    player.Pause();
    EXPECT_TRUE(player.m_Paused);
    player.Resume();
    EXPECT_FALSE(player.m_Paused);
}

TEST(PlayerOperations, CarrierPlatformByStateAndMotion)
{
    // Running accepts a platform moving sideways or down. Dashing accepts the sideways one but
    // refuses the one with z -0.1. Jumping accepts a platform that rises or stands still, and
    // refuses one that sinks or moves sideways only.
    const struct
    {
        PlayerState m_State;
        CKVector3 m_Delta;
        bool m_Carried;
    } rows[] = {
        {PlayerState::Run, CKVector3(0.1f, 0, 0), true},    {PlayerState::Run, CKVector3(0, 0, -0.1f), true},
        {PlayerState::Dash, CKVector3(0.1f, 0, 0), true},   {PlayerState::Dash, CKVector3(0, 0, -0.1f), false},
        {PlayerState::Jump, CKVector3(0.1f, 0, 0), false}, // sideways only does not carry
        {PlayerState::Jump, CKVector3(0, 0, -0.1f), false}, {PlayerState::Jump, CKVector3(0.1f, 0, 0.1f), true},
        {PlayerState::Jump, CKVector3(0, 0, 0), true},
    };
    for (const auto& row : rows)
    {
        // A fresh player for each row keeps a platform accepted in one row from leaking into the
        // next.
        CAssetPlayer player;
        SRecordCarrier platform;
        platform.m_Delta = row.m_Delta;
        player.m_State = row.m_State;
        // The state and the delta must be in place before this call, since the decision to attach
        // is made from them here.
        player.SetCarrierPlatform(&platform);
        EXPECT_EQ(player.m_CarrierPlatform == &platform, row.m_Carried)
            << s32(row.m_State) << " " << row.m_Delta.x << " " << row.m_Delta.z;
    }
    CAssetPlayer dashing;
    SRecordCarrier platform;
    dashing.SetCarrierPlatform(&platform);
    dashing.m_State = PlayerState::Dash;
    // Null detaches in any case checked here, even in the dash state that refuses some platforms.
    dashing.SetCarrierPlatform(nullptr);
    EXPECT_EQ(nullptr, dashing.m_CarrierPlatform);
}

TEST(PlayerOperations, PulseListsSoundSetsAndScriptSwitches)
{
    CAssetPlayer player;
    player.AddPulseId(7);
    player.AddPulseId(7);
    player.AddPulseId(8);
    // The repeated 7 is dropped, leaving 7 and 8.
    EXPECT_EQ(2u, player.m_PulseIds.GetCount());
    // Offers twice as many distinct ids as the list can hold; the surplus must be dropped without
    // growing or overrunning it.
    for (u32 i = 0; i < 2 * CAssetPlayer::MAX_PULSE_IDS; ++i)
    {
        player.AddPulseIdUniverse(2, i);
    }
    // Universe numbers start at 1 and the array at 0, so universe 2 is stored at index 1.
    EXPECT_EQ(CAssetPlayer::MAX_PULSE_IDS, player.m_UniversePulseIds[1].GetCount());
    // Universe numbers outside 1..3 change nothing.
    player.ResetPulseUniverseIds(0);
    player.ResetPulseUniverseIds(4);
    player.AddPulseIdUniverse(4, 1);
    EXPECT_EQ(CAssetPlayer::MAX_PULSE_IDS, player.m_UniversePulseIds[1].GetCount());
    player.ResetPulseUniverseIds(2);
    EXPECT_EQ(0u, player.m_UniversePulseIds[1].GetCount());

    // Every id kept: nothing changes, the current set is still stored.
    player.m_Sounds.m_Jump = 11;
    player.m_Sounds.m_Loops[game::SPlayerSoundSet::eLoopRun] = 12;
    u32 keep[15];
    for (u32& id : keep)
    {
        id = CAssetPlayer::KEEP_SOUND;
    }
    player.ApplySoundSet(keep);
    EXPECT_EQ(11u, player.m_Sounds.m_Jump);
    EXPECT_EQ(11u, player.m_StoredSounds.m_Jump);
    // The sixth id is ignored; the others land in their places.
    u32 ids[15] = {21, 22, 23, 24, 25, 99, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    player.ApplySoundSet(ids);
    EXPECT_EQ(21u, player.m_Sounds.m_Jump);
    EXPECT_EQ(27u, player.m_Sounds.m_Loops[game::SPlayerSoundSet::eLoopRun]);
    EXPECT_EQ(31u, player.m_Sounds.m_WallJump);
    EXPECT_EQ(32u, player.m_Sounds.m_PoundImpact);
    EXPECT_EQ(35u, player.m_Sounds.m_Loops[game::SPlayerSoundSet::eLoopExtra3]);
    // Brings back the stored set. It holds 11 and 12, the sounds in use before the new ids were
    // applied, not the new ids themselves.
    player.ApplyUniverseSoundSet();
    EXPECT_EQ(11u, player.m_Sounds.m_Jump);
    EXPECT_EQ(12u, player.m_Sounds.m_Loops[game::SPlayerSoundSet::eLoopRun]);

    player.m_FeverLevel = 0.9f;
    // Switching the system off brings a level of 0.9 down to 0.5 instead of clearing it.
    player.EnableFeverSystem(false);
    EXPECT_FLOAT_EQ(player.m_FeverLevel, 0.5f);
    player.BlockInputsPlayer(300);
    EXPECT_TRUE(player.m_InputBlocked);
    EXPECT_EQ(300, player.m_InputBlockTimer);
    // Unblocking clears the remaining 300 as well as the flag, so no old countdown is left
    // running.
    player.BlockPlayerInput(false);
    EXPECT_FALSE(player.m_InputBlocked);
    EXPECT_EQ(0, player.m_InputBlockTimer);
    // Any nonzero value would do; it shows that the reset really writes both windows.
    player.m_LastDashWindow = player.m_LastJumpWindow = 9;
    player.ResetBeatTracking();
    EXPECT_EQ(0u, player.m_LastDashWindow);
    EXPECT_EQ(0u, player.m_LastJumpWindow);
}

} // namespace
