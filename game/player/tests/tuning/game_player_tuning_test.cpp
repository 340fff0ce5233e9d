// The movement tuning: program-start values, the readers' defaults, the one
// key read twice, the keyless value, and values kept from one reader to the
// next.
#include "jx_player/tuning/game_player_tuning.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

// A settings chain: the keys it holds, else the caller's default.
struct SFakeSettings
{
    std::map<u32, float> m_Values;
    float GetSettingFloat(u32 key, float fallback) const
    {
        // A missing key hands back the caller's own fallback, so an empty map shows exactly the
        // defaults that a reader passes in.
        auto it = m_Values.find(key);
        return it == m_Values.end() ? fallback : it->second;
    }
};

class PlayerTuning : public ::testing::Test
{
protected:
    // The tuning is one object shared by the whole process, so it goes back to its program-start
    // values before each test. Without this, values read by an earlier test would still be there.
    void SetUp() override { Tuning().ResetToProgramStart(); }
    static game::CPlayerTuning& Tuning() { return game::CPlayerTuning::Get(); }
};

TEST_F(PlayerTuning, EmptyChainGivesReaderDefaultsWhereTheyDifferFromProgramStart)
{
    game::CPlayerTuning& t = Tuning();
    // These are checked before any read, so the changes below are known to come from the readers'
    // defaults: the wall jump speed goes from 16 to 5.25 and the base air acceleration from 32 to
    // 30.
    EXPECT_FLOAT_EQ(t.m_WallJumpSpeed, 16.0f);
    EXPECT_FLOAT_EQ(t.m_Base.m_AirAcceleration, 32.0f);
    EXPECT_FLOAT_EQ(t.m_Base.m_TopJumpAcceleration, 60.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_TopJumpTurnAcceleration, 60.0f);

    SFakeSettings none;
    t.ReadBaseSet(none);
    t.ReadPowerSet(none);
    EXPECT_FLOAT_EQ(t.m_WallJumpSpeed, 5.25f);
    EXPECT_FLOAT_EQ(t.m_Base.m_AirAcceleration, 30.0f);
    EXPECT_FLOAT_EQ(t.m_Base.m_AirTurnAcceleration, 112.0f);
    EXPECT_FLOAT_EQ(t.m_Base.m_TopJumpAcceleration, 62.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_TopJumpTurnAcceleration, 34.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_AirAcceleration, 30.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_AirTurnAcceleration, 112.0f);
    // Untouched by either default.
    EXPECT_FLOAT_EQ(t.m_Base.m_RunSpeed, 12.0f);
    EXPECT_FLOAT_EQ(t.m_GroundPoundSpeed, 180.0f);
    EXPECT_FLOAT_EQ(t.m_Base.m_JumpStartDurationCoeff, 0.4f);
}

TEST_F(PlayerTuning, AirAccelerationKeyFeedsBothAccelerations)
{
    SFakeSettings s;
    // 40 and 55 differ from each other and from the defaults 30 and 112, so a field that missed
    // its key or took the other set's key would show.
    s.m_Values[KCRC32String("air_acceleration")] = 40.0f;
    s.m_Values[KCRC32String("power_air_acceleration")] = 55.0f;
    game::CPlayerTuning& t = Tuning();
    t.ReadBaseSet(s);
    t.ReadPowerSet(s);
    EXPECT_FLOAT_EQ(t.m_Base.m_AirAcceleration, 40.0f);
    EXPECT_FLOAT_EQ(t.m_Base.m_AirTurnAcceleration, 40.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_AirAcceleration, 55.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_AirTurnAcceleration, 55.0f);
}

TEST_F(PlayerTuning, TopJumpTurnAccelerationHasNoKey)
{
    SFakeSettings s;
    // The base value ignores both 1 and 2 and keeps its program-start 60, while the power value
    // does have a key and takes 3.
    s.m_Values[KCRC32String("top_jump_turn_acceleration")] = 1.0f;
    s.m_Values[KCRC32String("top_jump_air_turn_acceleration")] = 2.0f;
    s.m_Values[KCRC32String("power_top_jump_air_turn_acceleration")] = 3.0f;
    game::CPlayerTuning& t = Tuning();
    t.ReadBaseSet(s);
    t.ReadPowerSet(s);
    EXPECT_FLOAT_EQ(t.m_Base.m_TopJumpTurnAcceleration, 60.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_TopJumpTurnAcceleration, 3.0f);
}

TEST_F(PlayerTuning, ValuesAreStoredUnclampedAndKeptUntilTheNextReader)
{
    // An electro 1-2 player writes both sets; a disco player afterwards writes
    // only the base set and its rebound: the power values stay.
    SFakeSettings electro;
    electro.m_Values[KCRC32String("power_speed_run")] = 20.0f;
    // A negative length and a huge speed would expose any clamping.
    electro.m_Values[KCRC32String("power_dash_length")] = -3.5f;
    electro.m_Values[KCRC32String("speed_run")] = 1e9f;
    game::CPlayerTuning& t = Tuning();
    t.ReadBaseSet(electro);
    t.ReadPowerSet(electro);
    EXPECT_FLOAT_EQ(t.m_Base.m_RunSpeed, 1e9f);

    SFakeSettings disco;
    disco.m_Values[KCRC32String("rebound_disco_ground")] = 50.0f;
    // This chain has no speed_run, and the read still writes the field: 1e9 becomes the default
    // 12. A missing key therefore resets a value. The power fields keep 20 and -3.5 only because
    // ReadPowerSet is not called again.
    t.ReadBaseSet(disco);
    t.ReadDiscoValue(disco);
    EXPECT_FLOAT_EQ(t.m_Base.m_RunSpeed, 12.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_RunSpeed, 20.0f);
    EXPECT_FLOAT_EQ(t.m_Power.m_DashLength, -3.5f);
    EXPECT_FLOAT_EQ(t.m_ReboundDiscoGround, 50.0f);
    EXPECT_EQ(&t, &game::CPlayerTuning::Get());
}

} // namespace
