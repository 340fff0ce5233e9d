// Settings blocks and their encodings, the global settings and their chains,
// the getters of game objects (own settings, description, default) and the
// instance settings of a level-list element.
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_global_settings.h"
#include "jx_assets/settings/game_instance_settings.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/ops/game_ops.h"

#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

using game::CSettingsBlock;

// Setting getters take the hash of a name rather than its text, so each lookup below goes through
// this one helper. Block names and component class names are hashed the same way when they are
// looked up.
u32 Key(const char* name)
{
    return KCRC32String(name);
}

// The three texts go into the element unescaped. A value holding a quote, an ampersand or an angle
// bracket would break the XML and fail the fixture's compile.
std::string Setting(const char* name, const char* type, const char* value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// Keeps every document and block it reads until the test ends, so a test can hold several
// references from Read at once and compare them.
class Settings : public ::testing::Test
{
protected:
    // A block read from <settings ...>body</settings>.
    const CSettingsBlock& Read(const std::string& body, const char* attributes = "")
    {
        m_Documents.push_back(
            test_assets::Compile(std::string("<settings ") + attributes + ">" + body + "</settings>"));
        // Each block has its own heap allocation, so the reference returned here stays valid when
        // a later Read makes the vector grow. The document is stored first because the block is
        // read from its root.
        m_Blocks.emplace_back(new CSettingsBlock());
        m_Blocks.back()->Read(m_Documents.back().Root());
        return *m_Blocks.back();
    }

    // Members are destroyed in reverse order: the blocks go first, then the documents they were
    // read from, and the global settings and factory contents last.
    test_assets::CAssetDataScope m_Data;
    std::vector<test_assets::SDocument> m_Documents;
    std::vector<std::unique_ptr<CSettingsBlock>> m_Blocks;
};

// A setting that is present without a value counts as set: the float reads 0 instead of the
// default 9, and the string reads empty instead of "default".
TEST_F(Settings, EachTypeStoresItsEncodingInTheLowWord)
{
    const CSettingsBlock& b =
        Read(Setting("f", "float", "2.5") + Setting("i", "int", "-12") + Setting("id", "id", "SWAP") +
             Setting("id2", "id", "AB") + Setting("asset", "asset", "3:17") + Setting("s", "string", "text") +
             Setting("list", "asset_list", "1:2;3:4") + Setting("script", "script", "a.lua") +
             "<setting name=\"nofloat\" type=\"float\"/><setting name=\"nostring\" type=\"string\"/>");
    EXPECT_EQ(2.5f, b.GetFloat(Key("f"), 0.0f));
    EXPECT_EQ(-12, b.GetInt(Key("i"), 0));
    // An id packs its characters from the highest of four bytes down: S, W, A, P are 0x53, 0x57,
    // 0x41, 0x50. The shorter "AB" fills the top two bytes and leaves the lower two zero, giving
    // 0x41420000.
    EXPECT_EQ(0x53574150ull, b.GetId(Key("id"), 0, 0));
    EXPECT_EQ(0x41420000ull, b.GetId(Key("id2"), 0, 0));
    EXPECT_EQ(u64(game::ParseAssetId("3:17")), b.GetId(Key("asset"), 0, 0));
    EXPECT_STREQ("text", b.GetString(Key("s"), "default"));
    EXPECT_STREQ("1:2;3:4", b.GetString(Key("list"), "default"));
    EXPECT_STREQ("a.lua", b.GetString(Key("script"), "default"));
    EXPECT_EQ(0.0f, b.GetFloat(Key("nofloat"), 9.0f));
    EXPECT_STREQ("", b.GetString(Key("nostring"), "default"));
    // The typed entries are f, i, id, id2, asset and nofloat. The other four, s, list, script and
    // nostring, are kept as strings, so an asset list stays text until GetSettingList parses it.
    EXPECT_EQ(6u, b.GetTypedCount());
    EXPECT_EQ(4u, b.GetStringCount());
}

// Only the word "true" and numbers above zero count. "yes" is as false as "no" or an empty value.
TEST_F(Settings, BoolsAreTrueForTheWordInAnyCaseOrANumberAboveZero)
{
    const struct
    {
        const char* m_Text;
        bool m_Want;
    } cases[] = {{"TRUE", true}, {"true", true}, {"tRuE", true}, {"2", true}, {"1", true},
                 {"0", false},   {"no", false},  {"yes", false}, {"", false}};
    for (const auto& c : cases)
    {
        const CSettingsBlock& b = Read(Setting("b", "bool", c.m_Text));
        // The default passed in is the opposite of the wanted answer, so a setting that was not
        // found or not stored fails the check instead of passing by luck.
        EXPECT_EQ(c.m_Want, b.GetBool(Key("b"), !c.m_Want)) << "'" << c.m_Text << "'";
    }
}

// Entries carry no type check on reading: the getter that is called decides how the stored bits
// are interpreted.
TEST_F(Settings, TheLaterOfTwoNamesWinsAndAFloatGetterReadsAnIntsBits)
{
    const CSettingsBlock& b = Read(Setting("x", "int", "1") + Setting("x", "int", "2") + Setting("one", "int", "1"));
    EXPECT_EQ(2, b.GetInt(Key("x"), 0));
    const f32 bits = b.GetFloat(Key("one"), 0.0f);
    u32 raw;
    // The int 1 read as a float is a tiny denormal, not 1.0f. Copying its bytes back into an
    // integer compares the exact bits without a numeric conversion.
    std::memcpy(&raw, &bits, sizeof raw);
    EXPECT_EQ(1u, raw);
    // A copy keeps the order of duplicates.
    CSettingsBlock copy;
    // Lookup picks the later duplicate, so a copy that reordered equal names could answer 1 here
    // instead of 2.
    copy.CopyFrom(b);
    EXPECT_EQ(2, copy.GetInt(Key("x"), 0));
}

// A setting of an unknown type is dropped while reading, so it adds nothing to the count and its
// name answers the caller's default.
TEST_F(Settings, AnEmptyTableAndUnknownOrOverLongTypesAnswerTheDefault)
{
    const CSettingsBlock& empty = Read("");
    EXPECT_EQ(0u, empty.GetTypedCount());
    EXPECT_EQ(7, empty.GetInt(Key("anything"), 7));
    EXPECT_STREQ("d", empty.GetString(Key("anything"), "d"));
    const CSettingsBlock& odd = Read(Setting("v", "vector", "1") + Setting("w", "a_very_long_type_name", "1"));
    EXPECT_EQ(0u, odd.GetTypedCount());
    EXPECT_EQ(5, odd.GetInt(Key("v"), 5));
}

// The nearest block wins. The child links to middle and middle to base, so "shared" is 2.5 from
// middle although base says 1.5, and "deep" is 9 from two links up.
TEST_F(Settings, AChainAnswersFromItsParentsAndStopsAtALoop)
{
    m_Data.AddDescriptions("<root>"
                           "<settings name=\"base\">" +
                           Setting("shared", "float", "1.5") + Setting("deep", "int", "9") +
                           "</settings>"
                           "<settings name=\"middle\" default_settings=\"base\">" +
                           Setting("shared", "float", "2.5") +
                           "</settings>"
                           "<settings name=\"loopA\" default_settings=\"loopB\"/>"
                           "<settings name=\"loopB\" default_settings=\"loopA\"/>"
                           "<settings name=\"self\" default_settings=\"self\"/>"
                           "</root>");
    const CSettingsBlock& child = Read(Setting("own", "int", "3"), "default_settings=\"middle\"");
    EXPECT_EQ(3, child.GetInt(Key("own"), 0));
    EXPECT_EQ(2.5f, child.GetFloat(Key("shared"), 0.0f));
    EXPECT_EQ(9, child.GetInt(Key("deep"), 0));
    EXPECT_EQ(-1, child.GetInt(Key("missing"), -1));
    const game::CGlobalSettings& global = *game::CGlobalSettings::GetInstance();
    // loopA and loopB name each other and "self" names itself. A lookup that followed the links
    // without a stop would never return; here it ends with the default.
    EXPECT_EQ(11, global.GetInt(Key("loopA"), Key("missing"), 11));
    EXPECT_EQ(12, global.GetInt(Key("self"), Key("missing"), 12));
    // "deep" exists in the block base, but a lookup that starts from an unregistered block name
    // does not search the other blocks.
    EXPECT_EQ(13, global.GetInt(Key("no block"), Key("deep"), 13));
}

// Builds blocks b0, b1 and so on, each naming the next as its parent. Only the last one holds
// "end", so the starting block sets how many links a lookup has to follow.
TEST_F(Settings, ALongChainStopsAtItsLimit)
{
    std::string text = "<root>";
    const u32 length = CSettingsBlock::MAX_CHAIN + 4;
    for (u32 i = 0; i < length; ++i)
    {
        text += "<settings name=\"b" + std::to_string(i) + "\"";
        if (i + 1 < length)
            text += " default_settings=\"b" + std::to_string(i + 1) + "\"";
        // The last block closes with a body holding the setting, the others close themselves. This
        // has to come after the optional parent attribute, since it ends the opening tag.
        text += i + 1 == length ? ">" + Setting("end", "int", "1") + "</settings>" : "/>";
    }
    m_Data.AddDescriptions(text + "</root>");
    const game::CGlobalSettings& global = *game::CGlobalSettings::GetInstance();
    // Two links lead from this block to the last one, well within the limit. From b0 it would take
    // MAX_CHAIN + 3 links, so that lookup gives up and returns the default 0.
    EXPECT_EQ(1, global.GetInt(Key(("b" + std::to_string(length - 3)).c_str()), Key("end"), 0));
    EXPECT_EQ(0, global.GetInt(Key("b0"), Key("end"), 0));
}

// The second argument of AddBlock is the block's name key, so one element can fill the table under
// many different keys.
TEST_F(Settings, TheGlobalTableRefusesBlocksBeyondItsSize)
{
    test_assets::SDocument element = test_assets::Compile("<settings>" + Setting("v", "int", "4") + "</settings>");
    game::CGlobalSettings& global = *game::CGlobalSettings::GetInstance();
    // Starts at the present count because the table need not be empty. The last key added is
    // 100000 + MAX_BLOCKS - 1, the one looked up at the end to show that a refused block leaves
    // the stored ones intact.
    for (u32 i = global.GetBlockCount(); i < game::CGlobalSettings::MAX_BLOCKS; ++i)
        ASSERT_TRUE(global.AddBlock(element.Root(), 100000 + i));
    EXPECT_FALSE(global.AddBlock(element.Root(), 1));
    EXPECT_EQ(0, global.GetInt(1, Key("v"), 0));
    EXPECT_EQ(4, global.GetInt(100000 + game::CGlobalSettings::MAX_BLOCKS - 1, Key("v"), 0));
}

// Adds no behaviour of its own. It gives the descriptions a component class name that they can
// attach settings to.
class CTunedComponent final : public game::CComponent
{
    JX_COMPONENT_CLASS(CTunedComponent, game::CComponent)

public:
    using CComponent::CComponent;
};

// An asset with one component, so that a test can read settings at both levels. It derives from
// CAsset, which has a description of its own in the test below.
class CAssetTuned final : public game::CAsset
{
    JX_ASSET_CLASS(CAssetTuned, game::CAsset)

public:
    CAssetTuned() { m_Tuned = AddComponent<CTunedComponent>(); }
    CTunedComponent* m_Tuned;
};
// The level list names this class only by its text, so it has to be registered before LoadAssets
// can create objects of it.
JX_REGISTER_ASSET_CLASS(CAssetTuned);

// "speed" and "gain" are given both in the description and on the first list element, while the
// second element is bare. Comparing the two objects shows which source answers.
TEST_F(Settings, ObjectsReadTheirOwnSettingsThenTheirDescriptionThenTheDefault)
{
    m_Data.AddDescriptions("<root>"
                           "<settings name=\"tuning\">" +
                           Setting("inherited", "int", "8") +
                           "</settings>"
                           "<asset type=\"CAssetTuned\">"
                           "<settings default_settings=\"tuning\">" +
                           Setting("speed", "float", "2.5") + Setting("inherited", "int", "6") +
                           "</settings>"
                           "<component type=\"CTunedComponent\"><settings>" +
                           Setting("gain", "int", "3") +
                           "</settings></component>"
                           "</asset>"
                           "<asset type=\"CAsset\"><settings>" +
                           Setting("speed", "float", "7") +
                           "</settings></asset>"
                           "</root>");
    test_assets::SDocument list =
        test_assets::Compile("<level><asset type=\"CAssetTuned\"><settings>" + Setting("speed", "float", "4") +
                             Setting("refs", "asset_list", "1:2;3:4") + Setting("none", "asset_list", "") +
                             "</settings><component type=\"CTunedComponent\"><settings>" + Setting("gain", "int", "5") +
                             "</settings></component></asset>"
                             "<asset type=\"CAssetTuned\"/></level>");
    game::CAssetManager manager;
    manager.LoadAssets(list.Root());
    ASSERT_EQ(2u, manager.GetAssets().GetCount());
    // The manager keeps the order of the list, so index 0 is the element with its own settings.
    // The casts hold because both elements are of type CAssetTuned, and the count is asserted
    // before indexing.
    auto* overridden = static_cast<CAssetTuned*>(manager.GetAssets()[0]);
    auto* plain = static_cast<CAssetTuned*>(manager.GetAssets()[1]);
    EXPECT_EQ(4.0f, overridden->GetSettingFloat(Key("speed"), 0.0f));
    EXPECT_EQ(2.5f, plain->GetSettingFloat(Key("speed"), 0.0f));
    // The description's own 6 hides the 8 of the "tuning" block it links to.
    EXPECT_EQ(6, plain->GetSettingInt(Key("inherited"), 0));
    EXPECT_EQ(-3, plain->GetSettingInt(Key("absent"), -3));
    // Components follow the same order as assets: 5 comes from the component element in the level
    // list, 3 from the one in the class description.
    EXPECT_EQ(5, overridden->m_Tuned->GetSettingInt(Key("gain"), 0));
    EXPECT_EQ(3, plain->m_Tuned->GetSettingInt(Key("gain"), 0));
    // Another class reads its own description, and no description the
    // caller's default.
    std::unique_ptr<game::CAsset> other(game::CreateObject(game::CAsset::CLASS_ID, 0, 0, true));
    // CAssetTuned derives from CAsset, yet it answered 2.5 above and the base class answers 7
    // here. Each class is matched to the description of its own name.
    EXPECT_EQ(7.0f, other->GetSettingFloat(Key("speed"), 0.0f));
    EXPECT_EQ(9, other->GetSettingInt(Key("inherited"), 9));

    CKArray<u64> ids;
    overridden->GetSettingList(Key("refs"), ids);
    ASSERT_EQ(2u, ids.GetCount());
    EXPECT_EQ(u64(game::ParseAssetId("1:2")), ids[0]);
    EXPECT_EQ(u64(game::ParseAssetId("3:4")), ids[1]);
    // Neither an empty list nor an absent one clears or extends the array, so the two ids from
    // "refs" are still counted. A caller that reuses an array must empty it itself.
    overridden->GetSettingList(Key("none"), ids);
    plain->GetSettingList(Key("refs"), ids);
    EXPECT_EQ(2u, ids.GetCount());
}

// Writes three components more than fit. They are kept in document order, so C0 to C31 stay and
// C32 onwards are dropped; the literal names rely on the limit being 32.
TEST_F(Settings, InstanceSettingsKeepAtMost32ComponentBlocks)
{
    std::string text = "<asset><settings>" + Setting("own", "int", "1") + "</settings>";
    for (u32 i = 0; i < game::CInstanceSettings::MAX_COMPONENT_BLOCKS + 3; ++i)
        text += "<component type=\"C" + std::to_string(i) + "\"><settings>" +
                Setting("n", "int", std::to_string(i).c_str()) + "</settings></component>";
    text += "<component type=\"CWithout\"/></asset>";
    test_assets::SDocument element = test_assets::Compile(text);
    game::CInstanceSettings instance;
    game::ReadInstanceSettings(element.Root(), instance);
    // An assertion rather than an expectation, because the next line dereferences the pointer and
    // the test must stop if it is null.
    ASSERT_NE(nullptr, instance.GetOwnBlock());
    EXPECT_EQ(1, instance.GetOwnBlock()->GetInt(Key("own"), 0));
    EXPECT_EQ(game::CInstanceSettings::MAX_COMPONENT_BLOCKS, instance.GetComponentBlockCount());
    ASSERT_NE(nullptr, instance.FindComponentBlock(Key("C31")));
    EXPECT_EQ(31, instance.FindComponentBlock(Key("C31"))->GetInt(Key("n"), 0));
    EXPECT_EQ(nullptr, instance.FindComponentBlock(Key("C32")));
    EXPECT_EQ(nullptr, instance.FindComponentBlock(Key("CWithout")));
}

} // namespace
