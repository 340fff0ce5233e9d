// The player's scripted hold and its ground test of contacts.
#include "jx_player/record/game_player_contact.h"
#include "jx_player/record/game_player_hold.h"

#include <gtest/gtest.h>

namespace
{

TEST(PlayerHold, HelpIsOffWhileHeldAndComesBackOnce)
{
    const struct
    {
        const char* m_Ops; // H held, F free
        bool m_HelpBefore;
        bool m_HelpAfter;
    } rows[] = {
        {"H", true, false},   {"HF", true, true},  {"HHF", true, true}, // a second hold keeps the setting
        {"HF", false, false}, {"F", false, false}, {"HFF", true, true},
    };
    for (const auto& row : rows)
    {
        game::SPlayerHold hold;
        bool help = row.m_HelpBefore;
        for (const char* op = row.m_Ops; *op != 0; ++op)
        {
            hold.SetHeld(*op == 'H', help);
        }
        EXPECT_EQ(help, row.m_HelpAfter) << row.m_Ops << " from " << row.m_HelpBefore;
        EXPECT_EQ(hold.m_ScriptedControl, row.m_Ops[std::char_traits<char>::length(row.m_Ops) - 1] == 'H');
    }
    // The help the player switches on while free is what a later hold saves.
    game::SPlayerHold hold;
    bool help = false;
    hold.SetHeld(true, help);
    hold.SetHeld(false, help);
    help = true;
    hold.SetHeld(true, help);
    hold.SetHeld(false, help);
    EXPECT_TRUE(help);
}

TEST(PlayerContact, GroundWhenANormalPointsUpAtThePlayer)
{
    const struct
    {
        CKVector3 m_Normal; // from the player towards the other body
        bool m_Ground;
    } rows[] = {
        {CKVector3(0, 0, -1), true},  {CKVector3(0, 0, 1), false},        {CKVector3(1, 0, 0), false},
        {CKVector3(-1, 0, -1), true}, {CKVector3(0.9f, 0, -0.4f), false}, {CKVector3(0, 0, 0), false},
        {CKVector3(0, 0, -5), true},
    };
    for (const auto& row : rows)
    {
        game::CContactInfo contact{};
        contact.m_PointCount = 1;
        contact.m_Points[0].m_Normal = row.m_Normal;
        EXPECT_EQ(game::PlayerContactIsGround(contact), row.m_Ground)
            << row.m_Normal.x << " " << row.m_Normal.y << " " << row.m_Normal.z;
    }
    // Any point of the contact may make it ground; a bad count reads nothing past the points.
    game::CContactInfo contact{};
    contact.m_PointCount = 2;
    contact.m_Points[0].m_Normal = CKVector3(1, 0, 0);
    contact.m_Points[1].m_Normal = CKVector3(0, 0, -1);
    EXPECT_TRUE(game::PlayerContactIsGround(contact));
    contact.m_PointCount = 1000;
    EXPECT_TRUE(game::PlayerContactIsGround(contact));
    contact.m_PointCount = -3;
    EXPECT_FALSE(game::PlayerContactIsGround(contact));
}

} // namespace
