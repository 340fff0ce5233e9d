// C1's rock corner as its level list holds it, loaded into the test level: every reference names an asset of the class
// it expects, and the figures open the gate and start the snake.
#include "tests/support/game_club_rock_fixture.h"

#include "jx_objects/remaining/game_remaining_triggers.h"

#include <fstream>

namespace
{

using namespace game;
using namespace test_objects;

// The rock corner's elements of C1's level list (ids 50:n), each whole.
std::string ClubRockCornerAssets()
{
    std::ifstream in(std::string(JX_THEMES_DIR) + "/theme_C/maps/demo_club/level.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::string corner;
    // The corner is cut out by plain text search, not an XML parser. A missing file leaves the
    // text empty, so the loop body never runs.
    for (size_t open = all.find("<asset "); open != std::string::npos; open = all.find("<asset ", open + 1))
    {
        const size_t tagEnd = all.find('>', open);
        if (tagEnd == std::string::npos)
            break;
        // A self-closing element ends just past its '>'; otherwise the end is 8 characters past
        // the start of "</asset>", the length of that closing tag.
        const bool empty = all[tagEnd - 1] == '/';
        const size_t close = empty ? tagEnd + 1 : all.find("</asset>", tagEnd);
        if (close == std::string::npos)
            break;
        const size_t end = empty ? close : close + 8;
        // Only the opening tag is searched, so an element that merely refers to a 50:n id in its
        // body is not picked up. The quote before 50 keeps out ids such as 150:3.
        if (all.substr(open, tagEnd - open).find(" ID=\"50:") != std::string::npos)
            corner += all.substr(open, end - open);
    }
    EXPECT_FALSE(corner.empty());
    return corner;
}

class ClubRockDemo : public ClubRockLevel
{
};

TEST_F(ClubRockDemo, TheFragmentsReferencesNameTheirClassesAndTheFiguresOpenTheGate)
{
    Load(ClubRockCornerAssets());
    auto& gate = Get<CAssetBailerStepSequencer>("50:15");
    // Fatal, because the snake is dereferenced at the end of the test.
    ASSERT_NE(gate.m_Snake, nullptr);
    EXPECT_EQ(gate.m_Snake, &Get<CAssetSnakeSystem>("50:16"));
    for (u32 i = 1; i <= 14; ++i)
    {
        const std::string id = "50:" + std::to_string(i);
        auto& figure = Get<CAssetStepSequencer>(id.c_str());
        EXPECT_EQ(figure.m_Index, i);
        EXPECT_EQ(figure.m_Bailer, &gate) << id;
    }
    u32 triggers = 0;
    u32 propulsors = 0;
    for (CAsset* asset : m_Level->GetAssetManager()->GetAssets())
    {
        if (auto* trigger = AssetAs<CAssetGenericTrigger>(asset))
        {
            ++triggers;
            // Must stop the test on an empty list, since the next line reads element 0.
            ASSERT_EQ(trigger->m_ToActivate.m_Assets.GetCount(), 1u);
            EXPECT_TRUE(trigger->m_ToActivate.m_Assets[0]->IsA(CAssetActivable::CLASS_ID));
        }
        if (auto* propulsor = AssetAs<CAssetRockPropulsor>(asset))
        {
            ++propulsors;
            EXPECT_NE(propulsor->m_Guitarist, nullptr);
        }
    }
    // The exact counts keep the checks in the loop from passing merely because no such asset was
    // loaded.
    EXPECT_EQ(triggers, 3u);
    EXPECT_EQ(propulsors, 2u);

    // Pulsing figures 1, 3 and 7 is enough to open the gate and activate the snake, before the
    // level is moved on to a bar start.
    for (const char* id : {"50:1", "50:3", "50:7"})
    {
        Get<CAssetStepSequencer>(id).OnPulse();
    }
    EXPECT_TRUE(gate.m_Open);
    EXPECT_TRUE(gate.m_Snake->IsActive());
    ToBarStart();
    EXPECT_GE(gate.m_Snake->GetSnakeCount(), 1u) << "snakes start on its mask once it is on";
}

} // namespace
