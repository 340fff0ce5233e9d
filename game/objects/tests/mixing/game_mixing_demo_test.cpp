// The demo levels' beat hazards as their level lists hold them, loaded into
// the test level with the game's own descriptions of their classes: every
// class and setting arrives, A1's triggers set off the ground and the quake,
// and a few bars of beats run A2's reels and lasers and A1's grid.
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/mixing/game_mixing_objects.h"
#include "jx_objects/remaining/game_remaining_triggers.h"
#include "tests/support/game_club_rock_fixture.h"

#include <fstream>

namespace
{

using namespace game;
using namespace test_objects;

std::string ReadMixingText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// A demo level list's elements, each whole: those the filter keeps of all
// but the background and the player.
template <class F> std::string DemoObjects(const char* map, F&& keep)
{
    const std::string all = ReadMixingText(std::string(JX_THEMES_DIR) + "/theme_A/maps/" + map + "/level.xml");
    std::string objects;
    for (size_t open = all.find("<asset "); open != std::string::npos; open = all.find("<asset ", open + 1))
    {
        const size_t tagEnd = all.find('>', open);
        if (tagEnd == std::string::npos)
        {
            break;
        }
        const bool empty = all[tagEnd - 1] == '/';
        const size_t close = empty ? tagEnd + 1 : all.find("</asset>", tagEnd);
        if (close == std::string::npos)
        {
            break;
        }
        const std::string tag = all.substr(open, tagEnd - open);
        if (tag.find("CAssetBackgroundPhysic") == std::string::npos && tag.find("CAssetPlayer") == std::string::npos &&
            keep(tag))
        {
            objects += all.substr(open, (empty ? close : close + 8) - open);
        }
    }
    return objects;
}

std::string MixingDemoObjects()
{
    return DemoObjects("demo_mixing", [](const std::string&) { return true; });
}

// A1's electro hazards and their triggers (ids 60:1 to 66:1), without the
// spiders, which only A1's own pool runs.
std::string ElectroDemoHazards()
{
    return DemoObjects("demo_electro", [](const std::string& tag) { return tag.find("ID=\"6") != std::string::npos; });
}

class MixingDemo : public ClubRockLevel
{
};

TEST_F(MixingDemo, TheMixingDemosReelsAndLasersArriveWithTheirSettingsAndRunOnTheBeat)
{
    Load(MixingDemoObjects(), ReadMixingText(std::string(JX_DESCRIPTIONS_DIR) + "/hazard_objects.xml"));
    auto& reel = Get<CAssetBobine>("20:20");
    Get<CAssetBobineLong>("21:21");
    auto& corrupt = Get<CAssetBobineCorrupt15x5>("22:22");
    EXPECT_FLOAT_EQ(reel.m_OffsetZ, -5.0f);
    EXPECT_EQ(corrupt.m_EffectName, "yolo");
    auto& laserA = Get<CAssetParasiteSpeakerTypeA>("30:30");
    auto& laserC = Get<CAssetParasiteSpeakerTypeC>("32:32");
    Get<CAssetParasiteSpeakerTypeB>("31:31");
    for (CAsset* asset : {static_cast<CAsset*>(&reel), static_cast<CAsset*>(&laserA)})
    {
        EXPECT_NE(asset->GetTrigger(), nullptr);
    }
    ToBarStart();
    EXPECT_TRUE(laserA.IsLaserOn());
    EXPECT_FALSE(laserC.IsLaserOn());
    const u32 arrivals = corrupt.m_Arrivals;
    for (u32 beat = 0; beat < 16; ++beat)
    {
        NextBeat();
    }
    EXPECT_EQ(corrupt.m_Arrivals, arrivals + 2) << "steps 0 and 8 start its runs of set steps";
}

TEST_F(MixingDemo, TheElectroDemosHazardsArriveWithTheirSettingsAndTheTriggersSetThemOff)
{
    Load(ElectroDemoHazards(), ReadMixingText(std::string(JX_DESCRIPTIONS_DIR) + "/hazard_objects.xml"));
    auto& grid = Get<CAssetElectricGrid>("60:1");
    auto& ground = Get<CAssetFallingGround>("62:1");
    auto& quake = Get<CAssetQuake>("64:1");
    auto& platform = Get<CAssetBreakable>("65:1");
    auto& wall = Get<CAssetBreakableWall>("66:1");
    EXPECT_EQ(ground.m_Delay, 500u);
    EXPECT_EQ(platform.m_HitsLeft, 2u);
    EXPECT_EQ(wall.m_SoundCode, 0x57414C4Cu);
    for (CAsset* asset : {static_cast<CAsset*>(&ground), static_cast<CAsset*>(&quake), static_cast<CAsset*>(&platform),
                          static_cast<CAsset*>(&wall)})
    {
        ASSERT_NE(asset->GetPhysic(), nullptr);
        EXPECT_TRUE(BodyOn(*asset)) << asset->GetClassName();
    }
    // The player entering the two triggers.
    for (const char* id : {"61:1", "63:1"})
    {
        const STriggerTargets& targets = Get<CAssetGenericTrigger>(id).m_ToActivate;
        ASSERT_EQ(targets.m_Assets.GetCount(), 1u) << id;
        targets.ActivateAll();
    }
    EXPECT_EQ(Get<CAssetGenericTrigger>("61:1").m_ToActivate.m_Assets[0], &ground);
    EXPECT_TRUE(quake.m_Pending);
    ToBarStart();
    EXPECT_EQ(quake.m_Stage, 1u);
    EXPECT_FALSE(BodyOn(ground)) << "500 ms after its trigger";
    for (u32 beat = 0; beat < 16; ++beat)
    {
        NextBeat();
    }
    EXPECT_EQ(grid.m_Look, CAssetElectricGrid::ON) << "step 0 is set";
}

} // namespace
