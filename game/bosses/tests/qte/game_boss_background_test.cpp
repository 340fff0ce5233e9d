// The boss arena background in the bosses' test level: its transition and
// quake cycles, the fifth step's pose by the part the player stood on, and
// the carrying of the player.
#include "jx_bosses/qte/game_boss_background.h"

#include "tests/support/game_qte_level.h"

#include "jx_assets/physic/game_component_physic_base.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_core/math/jx_rand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using namespace game;
using test_bosses::QteLevel;
using test_bosses::QteObject;

class BossBackground : public QteLevel
{
protected:
    CAssetBossBackground& LoadBackground()
    {
        Load(QteObject("CAssetBossBackground", "30:30"));
        return *Find<CAssetBossBackground>("30:30");
    }
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    // A contact of the player with the part, its normal given.
    bool Touch(CAssetBossBackground& background, CPhysicBody& part, f32 normalZ, s32 kind = eContactBegin)
    {
        CContactInfo contact{};
        contact.m_Kind = kind;
        contact.m_SelfBody = &part;
        contact.m_OtherAsset = m_Level->GetPlayer();
        contact.m_PointCount = 1;
        contact.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, normalZ);
        return background.OnCollision(contact);
    }
};

TEST_F(BossBackground, TheFifthPoseFollowsThePartsName)
{
    const struct
    {
        const char* m_Name;
        s32 m_Random;
        f32 m_First;
        f32 m_Fifth;
    } rows[] = {
        {"quake2", 0, 0.6f, 0.25f},  {"quake3", 0, 0.25f, 0.15f}, {"quake4", 1, 0.3f, 0.1f},
        {"quake5", 0, 0.25f, 0.2f},  {"quake6", 1, 0.4f, 0.2f},   {"quake7", 1, 0.6f, 0.4f},
        {"quake7", 2, 0.65f, 0.45f}, {"plate", 3, 0.6f, 0.4f},    {"xquake3", 4, 0.65f, 0.45f},
        {"", 5, 0.6f, 0.4f},
    };
    for (const auto& row : rows)
    {
        f32 targets[5] = {};
        BackgroundFinalPose(row.m_Name, row.m_Random, targets);
        EXPECT_FLOAT_EQ(row.m_First, targets[0]) << row.m_Name;
        EXPECT_FLOAT_EQ(row.m_Fifth, targets[4]) << row.m_Name;
    }
}

TEST_F(BossBackground, AQuakeCycleRunsFiveStepsOfASecond)
{
    CAssetBossBackground& background = LoadBackground();
    EXPECT_EQ(0, background.m_Phase);
    // Nothing calls Advance in the level: it waits in phase 0.
    RunMs(3000);
    EXPECT_EQ(0, background.m_Phase);
    background.Advance();
    EXPECT_EQ(1, background.m_Phase);
    Frame();
    EXPECT_EQ(2, background.m_Phase);

    KSRand(7);
    background.RecordContact(nullptr, "quake3", 0.0f, 0.0f);
    background.Advance();
    EXPECT_EQ(0u, background.m_StepTime);
    // The game thread's run-time generator, seeded by the test.
    CKCrtRand expected(7);
    for (u32 i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(f32(expected.Next() % 50) / 100.0f + 0.25f, background.m_ToTimes[i]);
    }
    EXPECT_EQ(0.0f, background.m_ToTimes[5]);
    EXPECT_FALSE(background.IsStepDone());
    const struct
    {
        u32 m_Ms, m_Count;
    } timeline[] = {{990, 0}, {1000, 1}, {3990, 3}, {4000, 4}, {5000, 5}, {6000, 5}};
    u32 at = 0;
    for (const auto& row : timeline)
    {
        for (; at < row.m_Ms; at += 10)
        {
            background.Update(10);
        }
        EXPECT_EQ(row.m_Count, background.m_StepCount) << row.m_Ms;
        if (row.m_Count == 4)
        {
            // The fifth step aims at the row of the part last stood on.
            EXPECT_FLOAT_EQ(0.25f, background.m_ToTimes[0]);
            EXPECT_FLOAT_EQ(0.15f, background.m_ToTimes[4]);
        }
    }
    EXPECT_TRUE(background.IsStepDone());
    // An Advance during or after a cycle starts it again.
    background.Advance();
    EXPECT_EQ(0u, background.m_StepCount);
    // Long frames still take one step a frame.
    for (u32 i = 0; i < 3; ++i)
    {
        background.Update(5000);
    }
    EXPECT_EQ(3u, background.m_StepCount);
}

TEST_F(BossBackground, ThePlayerOnTopIsCarried)
{
    CAssetBossBackground& background = LoadBackground();
    CPhysicBody part;
    part.m_Name = "quake4";
    // A wall, the end of a contact and a dead player are not recorded.
    EXPECT_TRUE(Touch(background, part, 0.0f));
    EXPECT_TRUE(Touch(background, part, 1.0f, eContactEnd));
    const PlayerState alive = Player().m_State;
    Player().m_State = PlayerState::Dead;
    EXPECT_TRUE(Touch(background, part, 1.0f));
    Player().m_State = alive;
    EXPECT_EQ(nullptr, background.m_Contact);

    EXPECT_TRUE(Touch(background, part, 1.0f));
    ASSERT_EQ(&part, background.m_Contact);
    EXPECT_STREQ("quake4", background.m_ContactName);
    Player().m_CarrierPlatform = nullptr;
    background.Update(10);
    EXPECT_EQ(nullptr, background.m_Contact);
    EXPECT_STREQ("quake4", background.m_ContactName);
    EXPECT_EQ(&background.m_Carrier, Player().m_CarrierPlatform);
    // A part that does not move: no offset, the height of its y + 15.1.
    EXPECT_EQ(CKVector3(0.0f, 0.0f, 0.0f), background.m_Carrier.GetCarryDelta());
    EXPECT_FLOAT_EQ(15.1f, background.m_Carrier.GetCarryHeight());
}

TEST_F(BossBackground, ALongPartNameIsCutTo127Characters)
{
    CAssetBossBackground background;
    const std::string name(300, 'q');
    background.RecordContact(nullptr, name.c_str(), 1.0f, 2.0f);
    EXPECT_EQ(127u, std::strlen(background.m_ContactName));
    EXPECT_FLOAT_EQ(2.0f, background.m_ContactY);
}

} // namespace
