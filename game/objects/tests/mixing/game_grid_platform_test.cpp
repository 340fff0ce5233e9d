// The grid platform in the mixing carriers' level (500 ms beats, 10 ms
// frames) with the game's description of it: its hops over a 4 x 2
// rectangle by the level's universe, a forbidden corner, the pulse that
// swaps the level's universe and its own, the respawn back to its start
// corner, and a hop of no length away from its corner.
#include "jx_objects/mixing/game_movable_platforms.h"
#include "tests/support/game_mixing_level.h"

#include "jx_player/actions/game_player_actions.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

constexpr f32 kGridX = 10.0f;
constexpr f32 kGridZ = 5.0f;

class GridPlatforms : public MixingCarrierLevel
{
protected:
    // A 4 x 2 grid platform "40:1" at (10, 0, 5), patterns (0, 1, 2), of
    // universe 0 unless more settings say otherwise.
    CAssetMovablePlatformAbs& LoadGrid(const std::string& more = "", bool activated = true)
    {
        Load(ClubAsset("CAssetMovablePlatformAbs", "40:1", kGridX, kGridZ,
                       ClubSetting("width", "float", "4") + ClubSetting("height", "float", "2") +
                           ClubSetting("movement_universe_0", "int", "0") +
                           ClubSetting("movement_universe_1", "int", "1") +
                           ClubSetting("movement_universe_2", "int", "2") + more));
        auto& grid = Get<CAssetMovablePlatformAbs>("40:1");
        if (activated)
        {
            grid.Activate();
        }
        return grid;
    }
    // The corner the platform stands on, 4 when between corners.
    static u32 CornerAt(CAssetMovablePlatformAbs& grid)
    {
        const CKVector3 at = grid.GetLocalPosition();
        for (u32 i = 0; i < CAssetMovablePlatformAbs::CORNERS; ++i)
        {
            if ((grid.m_Corners[i] - at).Length() < 1e-4f)
            {
                return i;
            }
        }
        return CAssetMovablePlatformAbs::CORNERS;
    }
};

TEST_F(GridPlatforms, APlatformHopsEveryFourBeatsAlongItsUniversesPattern)
{
    const struct
    {
        const char* m_Name;
        u8 m_Universe;
        const char* m_More;
        bool m_Activated;
        u32 m_Corners[4];
        f32 m_HopLength;
    } rows[] = {
        {"universe 0, horizontal", 0, "", true, {1, 0, 1, 0}, 4.0f},
        {"universe 1, vertical", 1, "", true, {3, 0, 3, 0}, 2.0f},
        {"universe 2, diagonal", 2, "", true, {2, 0, 2, 0}, std::sqrt(20.0f)},
        {"corner 1 forbidden",
         0,
         "<setting name=\"pos_bad_1\" type=\"bool\" value=\"true\"/>",
         true,
         {0, 0, 0, 0},
         0.0f},
        {"not activated", 0, "", false, {0, 0, 0, 0}, 0.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        auto& grid = LoadGrid(row.m_More, false);
        m_Level->ChangeUniverse(nullptr, row.m_Universe);
        EXPECT_EQ(grid.m_Universe, row.m_Universe) << "the level announces its universe";
        EXPECT_FLOAT_EQ(grid.m_Corners[2].x, kGridX + 4.0f);
        EXPECT_FLOAT_EQ(grid.m_Corners[2].z, kGridZ + 2.0f);
        ASSERT_TRUE(ToStep(15));
        EXPECT_EQ(CornerAt(grid), 0u) << "still while not activated";
        if (row.m_Activated)
        {
            grid.Activate();
        }
        for (u32 hop = 0; hop < 4; ++hop)
        {
            ASSERT_TRUE(ToStep(hop * 4));
            if (hop == 0)
            {
                // A hop lasts two beats.
                EXPECT_NEAR(grid.m_Speed, row.m_HopLength, 1e-3f);
            }
            ASSERT_TRUE(ToStep(hop * 4 + 3));
            EXPECT_EQ(CornerAt(grid), row.m_Corners[hop]) << "hop " << hop;
        }
        m_Level.reset();
    }
}

TEST_F(GridPlatforms, APulseOnThePlatformSwapsTheLevelsUniverseWithItsOwnOnlyWhileActivated)
{
    for (const bool activated : {false, true})
    {
        SCOPED_TRACE(activated ? "activated" : "not activated");
        auto& grid = LoadGrid("", activated);
        m_Level->ChangeUniverse(nullptr, 1);
        CContactInfo top = PlayerReport({CKVector3(0.0f, 0.0f, 1.0f)});
        grid.NotifyCollision(top);
        ASSERT_EQ(Player().m_UniverseChanger, &grid) << "standing on it";
        PlayerUniverseChangerOf(Player().m_UniverseChanger)->SwitchUniverseFrom(m_Level->m_Universe);
        EXPECT_EQ(m_Level->m_Universe, activated ? 0 : 1);
        EXPECT_EQ(grid.m_Current, activated ? 1 : 0);
        EXPECT_EQ(grid.GetPattern(), activated ? 0 : 1) << "the pattern of the level's universe";
        Frame();
        Frame();
        if (activated)
        {
            EXPECT_EQ(Player().m_UniverseChanger, nullptr) << "stepped off: no longer its changer";
        }
        m_Level.reset();
    }
}

TEST_F(GridPlatforms, ARespawnPutsThePlatformBackOnItsStartCornerInItsFirstUniverse)
{
    auto& grid =
        LoadGrid(ClubSetting("pos_start_index", "int", "2") + ClubSetting("universe_changer", "int", "2"), false);
    EXPECT_EQ(CornerAt(grid), 2u);
    EXPECT_FLOAT_EQ(grid.GetLocalPosition().x, kGridX + 4.0f) << "placed on its start corner at Init";
    ASSERT_TRUE(ToStep(15));
    grid.Activate();
    ASSERT_TRUE(ToStep(3));
    ASSERT_EQ(CornerAt(grid), 3u) << "one hop along universe 0's pattern";
    m_Level->ChangeUniverse(nullptr, 1);
    grid.SwitchTo(1);
    ASSERT_EQ(grid.m_Current, 1);
    ASSERT_TRUE(ToStep(5));
    grid.OnLevelCheckpointRestore();
    EXPECT_EQ(grid.m_Corner, 2u);
    EXPECT_EQ(grid.m_Current, 2);
    Frame();
    EXPECT_EQ(CornerAt(grid), 2u);
    EXPECT_TRUE(grid.IsAtRest(grid.GetLocalPosition()));
}

// A beat that comes while a hop is under way (the tempo changed) and whose
// next corner is forbidden starts a hop of no length from the corner the
// platform is heading to: it ends there, with no NaN in position or body.
TEST_F(GridPlatforms, AHopOfNoLengthAwayFromItsCornerEndsOnTheCorner)
{
    auto& grid = LoadGrid("<setting name=\"pos_bad_0\" type=\"bool\" value=\"true\"/>", false);
    ASSERT_TRUE(ToStep(15));
    grid.Activate();
    ASSERT_TRUE(ToStep(0));
    Frames(20);
    ASSERT_EQ(CornerAt(grid), CAssetMovablePlatformAbs::CORNERS) << "half way to corner 1";
    grid.OnBeat(4);
    EXPECT_FLOAT_EQ(grid.m_Speed, 0.0f);
    Frame();
    const CKVector3 at = grid.GetLocalPosition();
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.z));
    EXPECT_EQ(CornerAt(grid), 1u);
    const CKVector2 velocity = grid.GetPhysic()->GetLinearVelocity();
    EXPECT_TRUE(std::isfinite(velocity.x) && std::isfinite(velocity.y));
    EXPECT_TRUE(std::isfinite(grid.m_FollowDelta.x) && std::isfinite(grid.m_FollowDelta.z));
}

} // namespace
