// The rhythmic, activable and pulse bases: every base can be named by a
// level list, the "tempo" words from the list or the description, an
// override reached through ActivatedBy, and a pulse without a model has no
// indicator.
#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace game;

// Counts how often its override runs and then calls the base, so the active state still changes as
// it does for a plain activable.
class CTestSwitch : public CAssetActivable
{
    JX_ASSET_CLASS(CTestSwitch, CAssetActivable)

public:
    void Activate() override
    {
        ++m_Overridden;
        CAssetActivable::Activate();
    }
    int m_Overridden = 0;
};
// Makes the class known by name, which is how the second test creates it.
JX_REGISTER_ASSET_CLASS(CTestSwitch);

// Writes one character for each mask entry, so a whole mask can be compared as one readable
// string.
std::string MaskText(const CAssetRhythmic& r)
{
    std::string s;
    for (bool b : r.m_BeatMask)
        s += b ? 'x' : '.';
    return s;
}

class RhythmicBases : public ::testing::Test
{
protected:
    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
};

TEST_F(RhythmicBases, ListsNameEveryBaseAndTheTempoComesThroughTheChain)
{
    // The pulse in the level below has no "tempo" of its own, so its mask has to come from this
    // class description.
    m_Data.AddDescriptions("<root><asset type=\"CAssetPulse\"><settings>"
                           "<setting name=\"tempo\" type=\"rythm\" value=\"false;true\"/></settings></asset></root>");
    // The value has 13 entries in mixed case, three of them empty. Entries 0, 4, 8 and 12 are true
    // in any case of letters; empty entries and the missing 13 to 15 count as false.
    const std::string text = "<level>"
                             "<asset type=\"CAssetNeedToFollow\"/>"
                             "<asset type=\"CAssetRhythmic\"><settings><setting name=\"tempo\" type=\"rythm\" "
                             "value=\"true;false;false;false;TRUE;false;false;false;true;;;;True\"/></settings></asset>"
                             "<asset type=\"CAssetActivable\"/>"
                             "<asset type=\"CAssetPulse\"/>"
                             "</level>";
    test_assets::SDocument list = test_assets::Compile(text);
    m_Manager.LoadAssets(list.Root());
    m_Manager.InitAllAssets();
    // Fatal on failure, because the checks below index the four assets in the order of the list.
    ASSERT_EQ(m_Manager.GetAssets().GetCount(), 4u);
    const CKArray<CAsset*>& assets = m_Manager.GetAssets();
    EXPECT_EQ(assets[0]->GetClassId(), CAssetNeedToFollow::CLASS_ID);
    EXPECT_FALSE(assets[0]->IsA(CAssetRhythmic::CLASS_ID));
    ASSERT_TRUE(assets[1]->IsA(CAssetRhythmic::CLASS_ID));
    EXPECT_EQ(MaskText(*static_cast<CAssetRhythmic*>(assets[1])), "x...x...x...x...");
    EXPECT_TRUE(assets[2]->IsActivable());
    // Being activable is separate from being a pulse: this object is a follower and activable,
    // while the pulse below is not activable.
    EXPECT_TRUE(assets[2]->IsA(CAssetNeedToFollow::CLASS_ID));
    EXPECT_FALSE(assets[2]->IsA(CAssetPulse::CLASS_ID));
    // Checked before the static_cast, which would not notice a wrong class.
    ASSERT_TRUE(assets[3]->IsA(CAssetPulse::CLASS_ID));
    auto* pulse = static_cast<CAssetPulse*>(assets[3]);
    // Two words fill the first two steps; the other fourteen stay off.
    EXPECT_EQ(MaskText(*pulse), ".x..............");
    EXPECT_FALSE(pulse->IsActivable());
    EXPECT_TRUE(pulse->m_Pulsable);
    EXPECT_EQ(pulse->m_Indicator, nullptr); // no model, no anchor node
    // A rhythmic object is what the level's beat clock calls.
    IBeatReceiver* receiver = static_cast<CAssetRhythmic*>(assets[1]);
    // Step 3 is off in this object's mask, and no clock or level exists here: the call only has to
    // work through the interface.
    receiver->OnBeat(3);
}

TEST_F(RhythmicBases, ActivatedByRunsTheOverride)
{
    auto* s = static_cast<CTestSwitch*>(m_Manager.CreateAsset("CTestSwitch", CKVector3(), CKQuaternion(), true));
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsActive());
    // Called through the base type on purpose: ActivatedBy has to reach Activate by virtual
    // dispatch, and it has to accept a null activator.
    CAssetActivable* base = s;
    base->ActivatedBy(nullptr);
    EXPECT_EQ(s->m_Overridden, 1);
    EXPECT_TRUE(s->IsActive());
    base->Deactivate();
    EXPECT_FALSE(s->IsActive());
}

} // namespace
