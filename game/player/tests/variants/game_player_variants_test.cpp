// The seven player variants created by name (identity, components, the
// afterimages Init leaves shown, SetHidden with and without the power, two
// players in one level, the dub's mask radius) and the looks of an
// animation request (a fail not interrupted, the wall fails, wall kinds,
// power textures, the mirror's names, slams that loop).
#include "jx_player/effects/game_player_particles.h"
#include "jx_player/tuning/game_player_tuning.h"
#include "jx_player/variants/game_player_variants.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/settings/game_settings.h"

#include "jx_core/names/jx_crc32.h"

#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::EPlayerLookFamily;

// Each afterimage has one bit in the shown mask: 0xF is bits 0 to 3, and (1u << 30) - 1 is bits 0
// to 29.
constexpr u32 FIRST_FOUR = 0xFu;
constexpr u32 ALL_THIRTY = (1u << 30) - 1u;

// Hands out ids and forgets them.
class CQuietParticles final : public game::IPlayerParticles
{
public:
    // The object registers itself as the particle sink for all players and takes itself out when
    // destroyed, so no pointer to it is left behind after a test.
    CQuietParticles() { game::SetPlayerParticles(this); }
    ~CQuietParticles() override { game::SetPlayerParticles(nullptr); }
    // The increment comes before the return, so the first id is 1 and a spawned effect does not
    // start out with the id 0. Both spawn calls share the counter, so their ids do not collide.
    u32 SpawnAt(u32, const CKVector3&, f32) override { return ++m_Next; }
    u32 SpawnUnder(u32, Kavu::CNode*, f32) override { return ++m_Next; }
    void SetEmission(u32, f32, f32) override {}
    void SetPaused(u32, bool) override {}
    void Stop(u32) override { ++m_Stopped; }
    u32 m_Next = 0;
    u32 m_Stopped = 0;
};

std::string ReadVariantTestFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an
    // empty string and no error, which is why callers check the descriptions for being empty.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The path is kept next to the text so that a failed check can say which level it was.
struct SDataLevel
{
    std::filesystem::path m_Path;
    std::string m_Text;
};

// Every level list of the game's data with its text.
std::vector<SDataLevel> ReadDataLevels()
{
    std::vector<SDataLevel> levels;
    // The walk goes through all subfolders and throws if the root folder does not exist. The order
    // of the entries is unspecified, so the tests treat each level by itself.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(JX_THEMES_DIR))
        if (entry.path().filename() == "level.xml")
            levels.push_back({entry.path(), ReadVariantTestFile(entry.path())});
    return levels;
}

// Builds a level runtime over real asset data, with particles that do nothing, and makes players
// by class name through the manager.
class PlayerVariants : public ::testing::Test
{
protected:
    CAssetPlayer* Create(const char* name)
    {
        return game::AsPlayer(m_Manager.CreateAsset(name, CKVector3(), CKQuaternion(), true));
    }

    // Members are destroyed in reverse order, so the particle sink is still registered while the
    // manager and the players it holds go away.
    test_assets::CAssetDataScope m_Data;
    CQuietParticles m_Particles;
    game::CAssetManager m_Manager;
    game::CLevelRuntime m_Runtime{&m_Manager, nullptr};
    game::CGameSettings m_Settings;
};

TEST_F(PlayerVariants, EachIsMadeByNameWithItsBaseComponentsAndAfterimages)
{
    struct SCase
    {
        const char* m_Name;
        u32 m_Base;
        // The afterimages visible straight after creation, before any PostUpdate has run.
        u32 m_ShownAfterInit;
        // 255 has bits 0 to 7 set. The dub's 63 has bits 0 to 5, so it starts without the two
        // highest.
        u32 m_ActionMask;
    };
    // The two boss variants name their own family's class as base and the others the plain player,
    // so IsA is checked through the middle class too.
    const SCase cases[] = {
        {"CAssetPlayerTutoV2", CAssetPlayer::CLASS_ID, FIRST_FOUR, 255},
        {"CAssetPlayerDisco", CAssetPlayer::CLASS_ID, ALL_THIRTY, 255},
        {"CAssetPlayerDiscoBoss", game::CAssetPlayerDisco::CLASS_ID, ALL_THIRTY, 255},
        {"CAssetPlayerElectro", CAssetPlayer::CLASS_ID, FIRST_FOUR, 255},
        {"CAssetPlayerElectroBoss", game::CAssetPlayerElectro::CLASS_ID, FIRST_FOUR, 255},
        {"CAssetPlayerElectroL12", CAssetPlayer::CLASS_ID, FIRST_FOUR, 255},
        {"CAssetPlayerDub", CAssetPlayer::CLASS_ID, ALL_THIRTY, 63},
    };
    for (const SCase& c : cases)
    {
        CAssetPlayer* player = Create(c.m_Name);
        ASSERT_NE(nullptr, player) << c.m_Name;
        EXPECT_STREQ(c.m_Name, player->GetClassName());
        EXPECT_EQ(KCRC32String(c.m_Name), player->GetClassId());
        EXPECT_TRUE(player->IsA(c.m_Base)) << c.m_Name;
        EXPECT_TRUE(player->IsA(game::CAsset::CLASS_ID));
        // The second half is true only for the two boss rows, so this says that neither boss
        // counts as a dub. For the other rows it holds whatever the class.
        EXPECT_FALSE(player->IsA(game::CAssetPlayerDub::CLASS_ID) && c.m_Base != CAssetPlayer::CLASS_ID);
        EXPECT_NE(nullptr, player->GetActor());
        EXPECT_NE(nullptr, player->m_MirrorActor);
        // The mirror needs an actor of its own: it plays other animation names than the body, as
        // the tests of the looks show.
        EXPECT_NE(player->GetActor(), player->m_MirrorActor);
        EXPECT_NE(nullptr, player->GetPhysic());
        EXPECT_EQ(CAssetPlayer::AFTERIMAGE_POINTS, player->m_AfterimageActors.GetCount());
        EXPECT_EQ(c.m_ShownAfterInit, player->m_Look.m_AfterimagesShown) << c.m_Name;
        EXPECT_EQ(c.m_ActionMask, player->m_ActionMask) << c.m_Name;
        EXPECT_NE(nullptr, player->m_WallModelLeft);
        EXPECT_NE(nullptr, player->m_MirrorWallRight);
        // From the first PostUpdate on, the path decides (none yet).
        player->PostUpdate(16);
        EXPECT_EQ(0u, player->m_Look.m_AfterimagesShown) << c.m_Name;
    }
}

TEST_F(PlayerVariants, SetHiddenTakesFourAfterimagesWithoutThePowerInTheElectroFamily)
{
    struct SCase
    {
        const char* m_Name;
        bool m_Power;
        // ALL_THIRTY & ~FIRST_FOUR is 0x3FFFFFF0: the first four afterimages are gone and bits 4
        // to 29 are still shown. 0 means that all were hidden.
        u32 m_ShownAfterHiding;
    };
    const SCase cases[] = {
        {"CAssetPlayerElectro", false, ALL_THIRTY & ~FIRST_FOUR},
        {"CAssetPlayerElectroL12", false, ALL_THIRTY & ~FIRST_FOUR},
        {"CAssetPlayerTutoV2", false, ALL_THIRTY & ~FIRST_FOUR},
        {"CAssetPlayerElectroBoss", true, 0},
        {"CAssetPlayerDisco", false, 0},
        {"CAssetPlayerDub", false, 0},
    };
    for (const SCase& c : cases)
    {
        CAssetPlayer* player = Create(c.m_Name);
        ASSERT_NE(nullptr, player);
        // The power has to be set before SetHidden, which takes it into account. All afterimages
        // are switched on first, so the bits that are left tell exactly how many the call took
        // away.
        player->m_SuperPower = c.m_Power;
        player->ShowAfterimages(true, CAssetPlayer::AFTERIMAGE_POINTS);
        player->SetHidden(true);
        EXPECT_FALSE(player->m_Shown);
        EXPECT_EQ(c.m_ShownAfterHiding, player->m_Look.m_AfterimagesShown) << c.m_Name;
    }
}

TEST_F(PlayerVariants, TwoPlayersKeepTheirOwnModelsAndSoundsAndTheLaterTuning)
{
    // The descriptions are added before the players are created, because the settings are already
    // in the tuning when Create returns.
    m_Data.AddDescriptions("<root>"
                           "<asset type=\"CAssetPlayerElectro\"><settings>"
                           "<setting name=\"speed_run\" type=\"float\" value=\"9\"/></settings></asset>"
                           "<asset type=\"CAssetPlayerDub\"><settings>"
                           "<setting name=\"speed_run\" type=\"float\" value=\"14\"/>"
                           "<setting name=\"power_speed_run\" type=\"float\" value=\"20\"/></settings></asset>"
                           "</root>");
    CAssetPlayer* electro = Create("CAssetPlayerElectro");
    CAssetPlayer* dub = Create("CAssetPlayerDub");
    ASSERT_NE(nullptr, electro);
    ASSERT_NE(nullptr, dub);
    // The tuning is shared by all players, so the dub, created second, replaces the electro
    // player's 9 with its own 14. From then on both players run with the later value.
    EXPECT_FLOAT_EQ(14.0f, game::CPlayerTuning::Get().m_Base.m_RunSpeed);
    EXPECT_FLOAT_EQ(20.0f, game::CPlayerTuning::Get().m_Power.m_RunSpeed);
    // Unlike the tuning, models belong to one player: creating the dub must not replace or share
    // those of the electro player.
    EXPECT_NE(electro->m_AfterimageActors[0], dub->m_AfterimageActors[0]);
    EXPECT_NE(electro->m_WallModelLeft, dub->m_WallModelLeft);
    using game::SPlayerSoundSet;
    // The extra loops are filled by the dub alone. An electro player's slot stays 0 even with a
    // dub in the same level.
    EXPECT_EQ(0u, electro->m_Sounds.m_Loops[SPlayerSoundSet::eLoopExtra1]);
    // A character literal of four letters has type int and packs the letters into one number, so
    // it is cast to u32 to match the stored sound id.
    EXPECT_EQ(u32('PML0'), dub->m_Sounds.m_Loops[SPlayerSoundSet::eLoopExtra1]);
    EXPECT_EQ(u32('PML2'), dub->m_StoredSounds.m_Loops[SPlayerSoundSet::eLoopExtra3]);
    EXPECT_EQ(u32('WALK'), electro->m_Sounds.m_Loops[SPlayerSoundSet::eLoopRun]);
    EXPECT_EQ(u32('GPIM'), electro->m_Sounds.m_PoundImpact);
    EXPECT_EQ(u32('DAS2'), electro->m_Sounds.m_ChainedDash);
    // The tuning outlives the fixture, so it is put back here. Otherwise the run speed of 14 would
    // still be in force for whatever test comes next.
    game::CPlayerTuning::Get().ResetToProgramStart();
}

TEST_F(PlayerVariants, DubMaskStaysClosedUntilSeeThroughThenOpensAndReversesMidway)
{
    m_Settings.SetThemeLetter('A');
    auto* dub = static_cast<game::CAssetPlayerDub*>(Create("CAssetPlayerDub"));
    ASSERT_NE(nullptr, dub);
    EXPECT_EQ(0u, dub->m_MaskedEntities.GetCount());
    // The three calls add up to 600 ms, longer than the 500 ms a full opening takes, and the
    // radius stays 0. A new dub therefore starts fully closed, not in the middle of a movement.
    for (u32 i = 0; i < 3; ++i)
    {
        dub->PostUpdate(200);
        EXPECT_FLOAT_EQ(0.0f, dub->GetMaskRadius());
    }
    dub->SetSeeThrough(true);
    EXPECT_EQ(0u, dub->m_SeeThroughTimer);
    // The radius grows in a straight line to 10 over 500 ms: 250 ms gives 10 * 250 / 500 = 5, and
    // at 350 ms it is 7.
    dub->PostUpdate(250);
    EXPECT_FLOAT_EQ(5.0f, dub->GetMaskRadius());
    dub->PostUpdate(100);
    EXPECT_FLOAT_EQ(7.0f, dub->GetMaskRadius());
    // Back at 350 ms: it closes from where it stands.
    dub->SetSeeThrough(false);
    // Reversing turns the timer into the time still missing, 500 - 350 = 150. Closing from there
    // gives 10 * (500 - 150) / 500 = 7, the same radius as before, so the mask does not jump.
    EXPECT_EQ(150u, dub->m_SeeThroughTimer);
    // An update of 0 ms works out the radius again without moving the timer, which shows the value
    // at the very moment of reversal.
    dub->PostUpdate(0);
    EXPECT_FLOAT_EQ(7.0f, dub->GetMaskRadius());
    // Times beyond the 500 ms are cut off at both ends: 1000 ms of closing stops at 0, and 600 ms
    // of opening stops at 10.
    dub->PostUpdate(1000);
    EXPECT_FLOAT_EQ(0.0f, dub->GetMaskRadius());
    dub->SetSeeThrough(true);
    dub->PostUpdate(600);
    EXPECT_FLOAT_EQ(10.0f, dub->GetMaskRadius());
}

TEST_F(PlayerVariants, TheGameDataDescribesEveryVariantsBodyShapesAndTuning)
{
    const std::string descriptions = ReadVariantTestFile(JX_PLAYER_DESCRIPTIONS);
    // An unreadable file comes back as empty text, so this stops the test before every later check
    // fails for that one reason.
    ASSERT_FALSE(descriptions.empty());
    m_Data.AddDescriptions(descriptions);
    for (const char* name : {"CAssetPlayerTutoV2", "CAssetPlayerDisco", "CAssetPlayerDiscoBoss", "CAssetPlayerElectro",
                             "CAssetPlayerElectroBoss", "CAssetPlayerElectroL12", "CAssetPlayerDub"})
    {
        CAssetPlayer* player = Create(name);
        ASSERT_NE(nullptr, player) << name;
        EXPECT_EQ(1u, player->GetPhysic()->GetModeCount()) << name;
        EXPECT_NE(std::string::npos, player->GetActor()->GetFileName().find("common/assets/characters/pj")) << name;
        EXPECT_FLOAT_EQ(0.07f, player->m_FailActionPercent) << name;
    }
    // The tuning is read after all seven players were created, so these are the values left by the
    // last reads and not those of one chosen variant.
    EXPECT_FLOAT_EQ(12.0f, game::CPlayerTuning::Get().m_Power.m_RunSpeed);
    EXPECT_FLOAT_EQ(5.25f, game::CPlayerTuning::Get().m_Base.m_JumpHeight);
    game::CPlayerTuning::Get().ResetToProgramStart();
}

// A level never holds the plain player, which the descriptions give no body:
// each level of the game's data names one variant that they describe.
TEST_F(PlayerVariants, EveryLevelOfTheGameDataPlaysADescribedVariant)
{
    const std::string descriptions = ReadVariantTestFile(JX_PLAYER_DESCRIPTIONS);
    ASSERT_FALSE(descriptions.empty());
    m_Data.AddDescriptions(descriptions);
    // The closing quote belongs to the pattern, so the group holds the whole class name. The part
    // after CAssetPlayer may be empty, which lets the plain player match too and be rejected
    // below.
    const std::regex playerAsset("<asset type=\"(CAssetPlayer[A-Za-z0-9]*)\"");
    const std::vector<SDataLevel> levels = ReadDataLevels();
    // Without a lower bound, a wrong or nearly empty data folder would let the loop pass with
    // little or nothing checked.
    ASSERT_GT(levels.size(), 10u);
    for (const auto& [path, level] : levels)
    {
        // All matches are collected instead of stopping at the first, so a level with two players
        // fails just like a level with none.
        std::vector<std::string> players;
        for (auto it = std::sregex_iterator(level.begin(), level.end(), playerAsset); it != std::sregex_iterator();
             ++it)
            players.push_back((*it)[1].str());
        ASSERT_EQ(1u, players.size()) << path;
        EXPECT_NE("CAssetPlayer", players[0]) << path;
        CAssetPlayer* player = Create(players[0].c_str());
        ASSERT_NE(nullptr, player) << path;
        // A variant without a description would have no physics component. The check has to stop
        // the test here because the next line uses the pointer.
        ASSERT_NE(nullptr, player->GetPhysic()) << path << " " << players[0];
        EXPECT_EQ(1u, player->GetPhysic()->GetModeCount()) << path;
    }
    game::CPlayerTuning::Get().ResetToProgramStart();
}

// The background carries a level's floor as static shapes of its physics
// component: a "path" there is read as points only and makes no body, so the
// player of such a level falls forever (C0, the tutorial and map4_1 had it).
TEST(LevelData, EveryBackgroundHoldsItsFloorInItsPhysics)
{
    // The text stops before the closing bracket of the tag, so it matches whether or not more
    // attributes follow the type.
    const std::string open = "<asset type=\"CAssetBackgroundPhysic\"";
    const std::vector<SDataLevel> levels = ReadDataLevels();
    ASSERT_GT(levels.size(), 10u);
    for (const auto& [path, level] : levels)
    {
        const size_t at = level.find(open);
        ASSERT_NE(std::string::npos, at) << path;
        // The search starts at the background's own tag and ends at the first </asset> after it.
        // The checks then look at this asset alone, and a static shape elsewhere in the level
        // cannot satisfy them.
        const size_t end = level.find("</asset>", at);
        ASSERT_NE(std::string::npos, end) << path;
        const std::string background = level.substr(at, end - at);
        EXPECT_EQ(std::string::npos, background.find("<path>")) << path;
        EXPECT_NE(std::string::npos, background.find("<component type=\"CComponentPhysic\">")) << path;
        EXPECT_NE(std::string::npos, background.find("is_static=\"true\"")) << path;
    }
}

// An electro player whose fail animation is still running while asked.
class CHeldElectro final : public game::CAssetPlayerElectro
{
public:
    // Overriding this query lets the test decide when an animation counts as finished, with no
    // real actor having to play one.
    bool IsAnimationLayerFinished() const override { return !m_FailRunning; }
    bool m_FailRunning = false;
};

TEST_F(PlayerVariants, AFailIsNotInterruptedAndAWallFailFollowsTheWall)
{
    // The player is made directly and not through the manager. PlayAnimation records its decisions
    // in m_Look, and those records are what the test reads.
    CHeldElectro player;
    // Request 20 replaces the body with the left wall model and starts no animation, so the played
    // id stays 0.
    player.PlayAnimation(20);
    EXPECT_FALSE(player.m_Look.m_BodyShown);
    EXPECT_TRUE(player.m_Look.m_WallLeftShown);
    EXPECT_FALSE(player.m_Look.m_WallRightShown);
    EXPECT_EQ(0u, player.m_Look.m_PlayedAnim);
    // What a fail plays depends on the request before it: coming from 20, request 12 plays the
    // wall version and brings the body back.
    player.PlayAnimation(12);
    EXPECT_EQ(KCRC32String("fail_wall_L"), player.m_Look.m_PlayedAnim);
    EXPECT_EQ(20, player.m_QueuedAnim);
    EXPECT_TRUE(player.m_Look.m_BodyShown);

    player.m_FailRunning = true;
    // While the fail runs, request 8 only goes into the queue and 12 stays current. Request 13,
    // another fail, then changes neither of them, so the queue still holds 8.
    player.PlayAnimation(8);
    EXPECT_EQ(12, player.m_CurrentAnim);
    EXPECT_EQ(8, player.m_QueuedAnim);
    player.PlayAnimation(13);
    EXPECT_EQ(12, player.m_CurrentAnim);
    EXPECT_EQ(8, player.m_QueuedAnim);
    EXPECT_EQ(KCRC32String("fail_wall_L"), player.m_Look.m_PlayedAnim);

    player.m_FailRunning = false;
    // With the fail finished, requests are carried out again: 21 swaps the left wall model for the
    // right one, and the 13 that follows it plays fail_wall.
    player.PlayAnimation(21);
    EXPECT_FALSE(player.m_Look.m_WallLeftShown);
    EXPECT_TRUE(player.m_Look.m_WallRightShown);
    player.PlayAnimation(13);
    EXPECT_EQ(KCRC32String("fail_wall"), player.m_Look.m_PlayedAnim);
    // The same request gives another name this time, because the one before it is now 13 and no
    // longer the wall, so the ordinary fail_L is played.
    player.PlayAnimation(13);
    EXPECT_EQ(KCRC32String("fail_L"), player.m_Look.m_PlayedAnim);

    // Nothing while dead.
    player.m_State = game::PlayerState::Dead;
    player.PlayAnimation(8);
    EXPECT_EQ(13, player.m_CurrentAnim);
}

TEST(PlayerLooks, PowerTexturesByVariant)
{
    struct SCase
    {
        EPlayerLookFamily m_Family;
        s32 m_Kind;
        bool m_Power;
        const char* m_Body;
    };
    // The family decides whether the power changes a texture. Kind 18 with the power gives three
    // different names for electro, dub and tuto, and the dub, which keeps its plain texture there,
    // does have a power texture for 16.
    const SCase cases[] = {
        {EPlayerLookFamily::Electro, 18, true, "pl_power_idle03"},
        {EPlayerLookFamily::Dub, 18, true, "pl_idle03"},
        {EPlayerLookFamily::Tuto, 18, true, "pl_dash_idle02"},
        {EPlayerLookFamily::Dub, 16, true, "pl_power_dash_idle02"},
        {EPlayerLookFamily::Tuto, 9, true, "pl_power_walk_jump"},
        {EPlayerLookFamily::Disco, 4, true, "pl_idle01_slam_impact"},
        {EPlayerLookFamily::Electro, 13, false, "pl_walk_jump"},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(KCRC32String(c.m_Body), game::PlayerTextures(c.m_Family, c.m_Kind, c.m_Power).m_Body) << c.m_Body;
    }
    // Request 20 hides the body behind the wall model, as the test above shows, so there is no
    // body texture to name and the id is 0.
    EXPECT_EQ(0u, game::PlayerTextures(EPlayerLookFamily::Electro, 20, true).m_Body);
    EXPECT_EQ(0u, game::PlayerTextures(EPlayerLookFamily::Electro, 0, false).m_Hair);
    EXPECT_EQ(KCRC32String("pl_hair_walk_jump"), game::PlayerTextures(EPlayerLookFamily::Disco, 10, true).m_Hair);
    EXPECT_EQ(0xD41EA544u, game::PlayerTextures(EPlayerLookFamily::Disco, 19, false).m_Hair);
}

TEST(PlayerLooks, MirrorNamesAndLoops)
{
    struct SCase
    {
        EPlayerLookFamily m_Family;
        s32 m_Kind;
        // The animation current when the request is made. It matters for the fails: kind 12 gives
        // "fail" after 0 but "fail_wall_L" after 20 or 21.
        s32 m_Current;
        // Chooses how the mirror's name is formed. For disco, 0 turns "walk" into "walk_mirror",
        // while 1 gives the name for the other side, so "walk" becomes "walk_L" and "fail_wall_L"
        // becomes "fail_wall".
        s32 m_Axis;
        bool m_Power;
        const char* m_Player;
        // The player and the mirror have separate loop flags because a slam can differ: with the
        // power it loops for the electro and tuto player, while the mirror's slam does not loop.
        bool m_PlayerLoops;
        const char* m_Mirror;
        bool m_MirrorLoops;
    };
    const SCase cases[] = {
        {EPlayerLookFamily::Disco, 8, 0, 0, false, "walk", true, "walk_mirror", true},
        {EPlayerLookFamily::Disco, 8, 0, 1, false, "walk", true, "walk_L", true},
        {EPlayerLookFamily::Disco, 9, 0, 0, false, "walk_L", true, "walk_mirror_L", true},
        {EPlayerLookFamily::Disco, 12, 0, 0, false, "fail", false, "fail_mirror", false},
        {EPlayerLookFamily::Disco, 12, 20, 0, false, "fail_wall_L", false, "fail_wall_L", false},
        {EPlayerLookFamily::Disco, 12, 21, 1, false, "fail_wall_L", false, "fail_wall", false},
        {EPlayerLookFamily::Electro, 8, 0, 1, false, "walk", true, "walk", true},
        {EPlayerLookFamily::Electro, 17, 0, 0, false, "idle02_L", false, "idle02_mirror_L", false},
        {EPlayerLookFamily::Dub, 18, 0, 1, false, "idle03", false, "idle03_L", false},
        {EPlayerLookFamily::Tuto, 16, 0, 0, false, "idle01", false, "idle01_mirror", false},
        {EPlayerLookFamily::Electro, 6, 0, 0, true, "slam", true, "slam", false},
        {EPlayerLookFamily::Tuto, 7, 0, 0, true, "slam_L", true, "slam_L", false},
        {EPlayerLookFamily::Dub, 6, 0, 0, true, "slam", false, "slam", false},
        {EPlayerLookFamily::Disco, 6, 0, 1, true, "slam", false, "slam_L", false},
        {EPlayerLookFamily::Electro, 1, 0, 0, false, "base_L", true, "base_L", true},
    };
    for (const SCase& c : cases)
    {
        const game::SPlayerAnimName player = game::PlayerAnimName(c.m_Family, c.m_Kind, c.m_Current, c.m_Power);
        // The mirror's name is derived from the player's result, so the player's has to be worked
        // out first.
        const game::SPlayerAnimName mirror = game::MirrorAnimName(c.m_Family, c.m_Kind, player, c.m_Axis);
        // Wrapping the expected name in std::string compares the letters. Two plain character
        // pointers would be compared by address.
        EXPECT_EQ(std::string(c.m_Player), player.m_Name) << c.m_Kind;
        EXPECT_EQ(c.m_PlayerLoops, player.m_Loop) << c.m_Player;
        EXPECT_EQ(std::string(c.m_Mirror), mirror.m_Name) << c.m_Kind;
        EXPECT_EQ(c.m_MirrorLoops, mirror.m_Loop) << c.m_Mirror;
    }
    // For kinds with no animation, such as 22 or a negative number, the result says that it does
    // not play, so a caller can test Plays() before using the name.
    EXPECT_FALSE(game::PlayerAnimName(EPlayerLookFamily::Dub, 22, 0, false).Plays());
    EXPECT_FALSE(game::PlayerAnimName(EPlayerLookFamily::Dub, -1, 0, false).Plays());
}

} // namespace
