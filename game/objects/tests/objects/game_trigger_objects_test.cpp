// The exit and the two triggers as a level list gives them: what entering
// and leaving does to the objects of their lists, the use-once and
// switched-off cases, the overlap count of the trigger mesh, and the exit's
// once-only achievement.
#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/remaining/game_remaining_triggers.h"

#include "jx_assets/level/game_level_modes.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/settings/game_settings.h"

#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace game;

// The braces zero every field that is not set here. The kind stays eContactBegin even where a test
// hands the contact to OnTriggerExit, so it is the method called that tells entry from exit.
CContactInfo TouchBy(CAsset& other)
{
    CContactInfo contact{};
    contact.m_Kind = eContactBegin;
    contact.m_OtherAsset = &other;
    return contact;
}

// Registers itself as the level mode services in its constructor and passes nullptr in its
// destructor, so it has to be alive before an exit is activated, and one at a time is enough. The
// numbers are kept in the order of the calls, duplicates included.
class CAchievementLog : public CLevelModeServices
{
public:
    CAchievementLog() { SetLevelModeServices(this); }
    ~CAchievementLog() override { SetLevelModeServices(nullptr); }
    void UnlockAchievementNumber(s32 number) override { m_Numbers.push_back(number); }
    std::vector<s32> m_Numbers;
};

// The ID is the number written twice, so 1 gives "1:1". Find builds the same form to look the
// target up, and the two must stay in step.
std::string Target(int id)
{
    return "<asset type=\"CAssetActivable\" ID=\"" + std::to_string(id) + ":" + std::to_string(id) + "\"/>";
}

class TriggerObjects : public ::testing::Test
{
protected:
    void SetUp() override { LinkObjectClasses(); }

    // Targets 1..3 and the trigger (ID 9) with its settings.
    template <class T> T& Load(const char* type, const std::string& settings)
    {
        // The compiled list goes into a member, so the tree handed to LoadAssets outlives this
        // call and the references into the trigger.
        m_List = test_assets::Compile("<level>" + Target(1) + Target(2) + Target(3) + "<asset type=\"" + type +
                                      "\" ID=\"9:9\"><settings>" + settings + "</settings></asset></level>");
        m_Manager.LoadAssets(m_List.Root());
        m_Manager.InitAllAssets();
        // The cast is not checked: T has to be the class that the type string names, and has to
        // derive from CAssetActivable.
        return *static_cast<T*>(Find(9));
    }
    CAssetActivable* Find(int id) const
    {
        const std::string reference = std::to_string(id) + ":" + std::to_string(id);
        return static_cast<CAssetActivable*>(m_Manager.FindByNetworkId(ParseAssetId(reference.c_str()), 0));
    }
    // Calls through the result of Find without a check, so ask only for an ID that Load has put
    // into the level.
    bool IsOn(int id) const { return Find(id)->IsActive(); }
    static std::string Setting(const char* name, const char* type, const std::string& value)
    {
        return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
    }

    // Members are destroyed in reverse order, so the asset data, declared first, outlasts the
    // manager and the assets that were loaded with it.
    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
    CGameSettings m_Settings;
    CAssetPlayer m_Player;
    CAsset m_Other;
    test_assets::SDocument m_List;
};

TEST_F(TriggerObjects, GenericTriggerActivatesOnEntryAndUndoesTheFirstListOnExit)
{
    auto& trigger =
        Load<CAssetGenericTrigger>("CAssetGenericTrigger", Setting("activable_asset", "string", "1:1;7:7;2:2") +
                                                               Setting("assets_to_deactivate", "string", "3:3"));
    // The reference to 7 names no asset: left out, the others still act.
    EXPECT_EQ(trigger.m_ToActivate.m_Assets.GetCount(), 2u);
    // Targets start switched off; 3 is switched on by hand so that its deactivation on entry can
    // be seen.
    Find(3)->Activate();
    CContactInfo other = TouchBy(m_Other);
    trigger.OnTriggerEnter(other);
    EXPECT_FALSE(IsOn(1)) << "only the player counts";
    CContactInfo player = TouchBy(m_Player);
    trigger.OnTriggerEnter(player);
    EXPECT_TRUE(IsOn(1));
    EXPECT_TRUE(IsOn(2));
    EXPECT_FALSE(IsOn(3));
    // On again before the exit, so that an exit which switched off the second list as well would
    // fail the last check on 3.
    Find(3)->Activate();
    trigger.OnTriggerExit(player);
    EXPECT_FALSE(IsOn(1));
    EXPECT_FALSE(IsOn(2));
    EXPECT_TRUE(IsOn(3)) << "the deactivate list is not touched on exit";
    // Contacts are delivered at once unless the trigger asks for them later.
    EXPECT_EQ(trigger.m_ImmediateContact, 1);
}

TEST_F(TriggerObjects, UseOnceFiresAgainOnlyAfterASwitch)
{
    auto& trigger = Load<CAssetGenericTrigger>("CAssetGenericTrigger", Setting("activable_asset", "string", "1:1") +
                                                                           Setting("use_once", "bool", "true") +
                                                                           Setting("delay_callback", "bool", "true"));
    // The delay_callback setting turns the flag from the 1 of the test above to 0.
    EXPECT_EQ(trigger.m_ImmediateContact, 0);
    auto& target = *Find(1);
    CContactInfo player = TouchBy(m_Player);
    trigger.OnTriggerEnter(player);
    EXPECT_TRUE(target.IsActive());
    // Switched off by hand: if the target were left on, an ignored entry and a repeated one would
    // look the same.
    target.Deactivate();
    trigger.OnTriggerEnter(player);
    EXPECT_FALSE(target.IsActive()) << "a later entry is ignored";
    // Switching the trigger off and on is what arms it again. Its use is spent by the first entry,
    // and the second entry did not renew it.
    trigger.Deactivate();
    trigger.Activate();
    trigger.OnTriggerEnter(player);
    EXPECT_TRUE(target.IsActive());
}

TEST_F(TriggerObjects, SwitchedOffTriggerWaitsForItsActivation)
{
    auto& trigger = Load<CAssetGenericTrigger>("CAssetGenericTrigger", Setting("activable_asset", "string", "1:1") +
                                                                           Setting("is_active", "bool", "false"));
    CContactInfo player = TouchBy(m_Player);
    trigger.OnTriggerEnter(player);
    EXPECT_FALSE(IsOn(1));
    // The entry made while the trigger was off had no effect on the target, so a new one is sent
    // after the activation.
    trigger.Activate();
    trigger.OnTriggerEnter(player);
    EXPECT_TRUE(IsOn(1));
}

TEST_F(TriggerObjects, TriggerMeshReactsToTheFirstEntryAndTheLastExit)
{
    auto& mesh = Load<CAssetTriggerMesh>("CAssetTriggerMesh", Setting("activable_asset", "string", "1:1;2:2"));
    auto& target = *Find(1);
    CContactInfo player = TouchBy(m_Player);
    // Across two touching shapes: in, in, out, out.
    mesh.OnTriggerEnter(player);
    EXPECT_TRUE(target.IsActive());
    // The count is 1 here. With the target switched off by hand, a second entry that acted again,
    // going from 1 to 2, would show.
    target.Deactivate();
    mesh.OnTriggerEnter(player);
    EXPECT_FALSE(target.IsActive()) << "the second shape changes nothing";
    // Switched on by hand for the opposite reason: the first exit takes the count from 2 to 1 and
    // must leave the target on; the second reaches 0 and switches it off.
    target.Activate();
    mesh.OnTriggerExit(player);
    EXPECT_TRUE(target.IsActive());
    mesh.OnTriggerExit(player);
    EXPECT_FALSE(target.IsActive());
    EXPECT_EQ(mesh.m_Overlaps, 0);
    // Something else already inside holds the count: the player's entry does nothing.
    CContactInfo other = TouchBy(m_Other);
    // Unlike the generic trigger, the mesh counts an asset that is not the player. This entry
    // takes the count from 0 to 1, so the player's entry takes it from 1 to 2 and is not the
    // first.
    mesh.OnTriggerEnter(other);
    mesh.OnTriggerEnter(player);
    EXPECT_FALSE(target.IsActive());
    EXPECT_EQ(mesh.m_Overlaps, 2);
    // Its own switch is only a flag.
    mesh.Deactivate();
    // Both exits bring the count from 2 back to 0 while the mesh is switched off. The entry after
    // them is a first one again and activates the target in spite of the switch.
    mesh.OnTriggerExit(other);
    mesh.OnTriggerExit(player);
    mesh.OnTriggerEnter(player);
    EXPECT_TRUE(target.IsActive());
}

TEST_F(TriggerObjects, ExitFiresOnceWithTheAchievementOfItsLevel)
{
    CAchievementLog achievements;
    auto& exit = Load<CAssetExit>("CAssetExit", "");
    m_Settings.SetThemeLetter('A');
    m_Settings.m_CurrentLevel = 2;
    exit.Activate();
    exit.Deactivate();
    EXPECT_TRUE(exit.IsActive()) << "deactivating an exit changes nothing";
    exit.Activate();
    // Comparing the whole list also catches a second unlock: the exit was activated twice, and 15
    // may stand in it once.
    EXPECT_EQ(achievements.m_Numbers, (std::vector<s32>{15}));
    // The first level of the theme has none.
    EXPECT_EQ(CAssetExit::AchievementOf('A', 0), 0);
}

} // namespace
