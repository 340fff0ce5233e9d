// The registry family over a test registry: the choice between the getter by
// reference and by position, positions outside the list, the count, the live
// registry; and the three registries of the level.
#include "jx_script_classes/asset/script_registries.h"
#include "tests/support/script_asset_fixture.h"

#include "jx_app/ops/game_ops.h"

namespace game
{
// Runs Lua snippets against one registry binding, first over a small registry made for the test
// and then over the level's three registries. The LuaClass specialization gives the test registry
// its Lua name and forwards the rest to RegistryBinding. The fixture appends its registrar to the
// game's table, so the test class and the game classes live in the same Lua state. FillFour puts
// known assets at known positions, and the tests compare what a Lua call hands back with those
// asset ids. A registry must be alive before GetInstance answers anything but nil.
class CScriptTestRegistry : public CAssetRegistry<CScriptTestRegistry, 8>
{
};
} // namespace game

// The element class given to Family, CAssetActivable, decides the Lua class in which the getter
// hands its results out, whatever the asset really is.
template <> struct KScript::LuaClass<game::CScriptTestRegistry>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CScriptTestRegistry";
    static constexpr const char* kParent = "";
    using Family = RegistryBinding<game::CScriptTestRegistry, game::CAssetActivable>;
    static game::CScriptTestRegistry* LiveObject() { return Family::LiveObject(); }
    // The getter's Lua name is passed in as an argument; GetCount needs no name here.
    static void Declare(LuaDeclarer<game::CScriptTestRegistry>& d) { Family::Declare(d, "GetThing"); }
};

namespace
{

using namespace game;
using ScriptClassesTest::ScriptAssets;

class RegistryClasses : public ScriptAssets
{
protected:
    // Extends the game's own table instead of replacing it, because the tests also need CAsset and
    // CAssetActivable for the elements the getter returns.
    void InstallClasses() override
    {
        u32 count = 0;
        KScript::LuaClassRegistrar* const* table = KScript::GetGameClassRegistrars(&count);
        m_Table.assign(table, table + count);
        m_Table.push_back(KScript::LuaBinding<CScriptTestRegistry>::GetRegistrar());
        // The pointer is taken after the last push_back, since growing the vector may move its
        // array. The vector is a member, so the array handed over stays in place as long as the
        // fixture.
        KScript::SetClassRegistrars(m_Table.data(), u32(m_Table.size()));
    }
    // Four activables with asset ids 100 .. 103 at positions 0 .. 3; the one
    // at position 1 is named "3:1".
    void FillFour()
    {
        m_Registry = std::make_unique<CScriptTestRegistry>();
        for (u32 i = 0; i < 4; ++i)
        {
            CAsset* a = Create<CAsset>("CAssetActivable", 100 + i);
            // The ids differ from the positions, so a lookup of one kind can't pass for the other:
            // position 1 has the id parsed from "3:1", the rest have 0x7000, 0x7002 and 0x7003.
            a->SetNetworkId(i == 1 ? ParseAssetId("3:1") : 0x7000 + i, 0);
            m_Registry->Add(a);
        }
    }

    std::vector<KScript::LuaClassRegistrar*> m_Table;
    // Null until a test makes one, which is how the tests get a level without a registry.
    std::unique_ptr<CScriptTestRegistry> m_Registry;
};

TEST_F(RegistryClasses, TheGetterReadsNumbersAsPositionsAndOtherTextsAsReferences)
{
    FillFour();
    Run("r = game.CScriptTestRegistry.GetInstance()");
    struct SRow
    {
        const char* m_Call;
        f64 m_AssetId; // -1: nil
    };
    // Numbers, and texts that read as numbers, lose their fraction and become positions: '3' gives
    // 103, '0x2' gives 102, 2.9 gives position 2 and -0.7 gives position 0. A missing argument or
    // a boolean counts as position 0. '3:1' is no number and is looked up as a reference, giving
    // 101. Positions 4, -1 and 1e30 lie outside the four entries and give nil.
    const SRow rows[] = {
        {"r:GetThing('3')", 103},   {"r:GetThing('3:1')", 101}, {"r:GetThing(2.9)", 102},  {"r:GetThing(-0.7)", 100},
        {"r:GetThing()", 100},      {"r:GetThing(1, 2)", 101},  {"r:GetThing(true)", 100}, {"r:GetThing('0x2')", 102},
        {"r:GetThing(4)", -1},      {"r:GetThing(-1)", -1},     {"r:GetThing(1e30)", -1},  {"r:GetThing('9:9')", -1},
        {"r:GetThing('none')", -1},
    };
    for (const SRow& row : rows)
    {
        const std::string call = row.m_Call;
        if (row.m_AssetId < 0)
        {
            EXPECT_TRUE(IsNil(call)) << call;
            continue;
        }
        EXPECT_EQ(Number(call + ":GetAssetID()"), row.m_AssetId) << call;
    }
    EXPECT_EQ(Number("r:GetCount()"), 4.0);
    EXPECT_EQ(Number("r:GetCount(1, 2)"), 4.0);
}

TEST_F(RegistryClasses, EmptyAndAbsentRegistries)
{
    EXPECT_TRUE(IsNil("game.CScriptTestRegistry.GetInstance()"));
    // The colon passes the class table as an extra argument, which must not change the answer.
    Run("r = game.CScriptTestRegistry:GetInstance()");
    EXPECT_TRUE(IsNil("r"));
    m_Registry = std::make_unique<CScriptTestRegistry>();
    // Two calls make two separate Lua instances, so scripts can't compare registries by raw
    // identity.
    EXPECT_TRUE(Bool("not rawequal(game.CScriptTestRegistry:GetInstance(), game.CScriptTestRegistry.GetInstance())"));
    Run("r = game.CScriptTestRegistry.GetInstance()");
    EXPECT_EQ(Number("r:GetCount()"), 0.0);
    EXPECT_TRUE(IsNil("r:GetThing()"));
    EXPECT_TRUE(IsNil("r:GetThing(0)"));
    // The registry goes with its level: a kept instance is refused.
    m_Registry.reset();
    // A refused call gives nil, which a script can tell from the 0 of an empty registry.
    EXPECT_TRUE(IsNil("r:GetCount()"));
    EXPECT_TRUE(IsNil("r:GetThing(0)"));
}

// The rhythmic asset is not added to the registry, yet '4:2' finds it: a reference is not limited
// to the registry's own list. The result wears the activable's metatable, so GetAssetID works,
// while the guard makes IsActive false.
TEST_F(RegistryClasses, AReferenceToAnotherClassComesAsTheElementClass)
{
    m_Registry = std::make_unique<CScriptTestRegistry>();
    CAsset* rhythmic = Create<CAsset>("CAssetRhythmic", 55);
    rhythmic->SetNetworkId(ParseAssetId("4:2"), 0);
    Run("e = game.CScriptTestRegistry.GetInstance():GetThing('4:2')");
    EXPECT_TRUE(Bool("getmetatable(e) == game__CAssetActivable.__instmetatable"));
    EXPECT_EQ(Number("e:GetAssetID()"), 55.0);
    EXPECT_FALSE(Bool("e:IsActive()"));
}

TEST_F(RegistryClasses, TheLevelsThreeRegistries)
{
    struct SRow
    {
        const char* m_Class;
        const char* m_Getter;
    };
    const SRow rows[] = {{"CActivableManager", "GetActivable"},
                         {"CMetronomeManager", "GetMetronome"},
                         {"CVideoSpriteActorManager", "GetVideoSpriteActor"}};
    for (const SRow& row : rows)
    {
        const std::string table = std::string("game.") + row.m_Class;
        EXPECT_TRUE(Bool(table + " == game__" + row.m_Class + " and " + table + ".__ParentName == ''")) << row.m_Class;
        EXPECT_TRUE(Bool("type(" + table + "." + row.m_Getter + ") == 'function'")) << row.m_Class;
        // No manager has been constructed at this point, so the class tables exist but have no
        // live object.
        EXPECT_TRUE(IsNil(table + ".GetInstance()")) << row.m_Class;
    }
    // The getter's name appears twice because it has two overloads, by reference and by position.
    EXPECT_EQ((std::vector<std::string>{"GetActivable", "GetActivable", "GetCount"}), MethodNames<CActivableManager>());
    EXPECT_EQ((std::vector<std::string>{"GetMetronome", "GetMetronome", "GetCount"}), MethodNames<CMetronomeManager>());

    // Constructing the managers as locals is enough to make them the live instances that
    // GetInstance answers from here on.
    CActivableManager activables;
    CMetronomeManager metronomes;
    activables.Add(Create<CAsset>("CAssetActivable", 21));
    EXPECT_EQ(Number("game.CActivableManager.GetInstance():GetCount()"), 1.0);
    EXPECT_EQ(Number("game.CActivableManager.GetInstance():GetActivable(0):GetAssetID()"), 21.0);
    EXPECT_EQ(Number("game.CMetronomeManager.GetInstance():GetCount(1, 2)"), 0.0);
    EXPECT_TRUE(IsNil("game.CMetronomeManager.GetInstance():GetMetronome()"));
}

} // namespace
