// game.CAssetTunable over a stand-in tunable object viewed through Cast: the
// class table and its parent, "ChangeLevel" with every kind of argument and
// what the call hands back, "GetCurrentLevel" with and without arguments,
// the placeholder, and the refusals of other classes and of an object gone
// with its level.
#include "jx_script_classes/asset/script_tunable.h"
#include "tests/support/script_asset_fixture.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/registry/game_class_registry.h"

#include <cmath>
#include <limits>

namespace
{

using namespace game;
using ScriptClassesTest::ScriptAssets;

// A tunable object under the class's name: the class binding knows tunable
// objects by their class id and level role only.
class CStandInTunable : public CAssetRhythmic, public ILevelTunable
{
public:
    // Returns the base pointer, as the class registry's factory needs; Create by name ends up
    // here.
    static CAsset* Create() { return new CStandInTunable(); }
    u32 GetClassId() const override { return AssetClass::kTunable; }
    const char* GetClassName() const override { return "CAssetTunable"; }
    // Accepts its own id and passes other ids up to CAssetRhythmic, so checks for the parent
    // classes still succeed.
    bool IsA(u32 id) const override { return id == AssetClass::kTunable || CAssetRhythmic::IsA(id); }
    void ChangeLevel(f32 level) override
    {
        m_Level = level;
        // Counting the calls shows that a change ran even where the stored level alone would not
        // prove it.
        ++m_Changes;
    }
    f32 GetCurrentLevel() const override { return m_Level; }

    f32 m_Level = 0.0f;
    u32 m_Changes = 0;
};

class TunableClass : public ScriptAssets
{
protected:
    void SetUp() override
    {
        ScriptAssets::SetUp();
        // The static local registers the name once for the whole process, although SetUp runs
        // again for every test. It must come before Create, which finds the class by this name.
        static const u32 registered = CClassRegistry::Register("CAssetTunable", &CStandInTunable::Create);
        (void)registered;
        m_Tunable = Create<CStandInTunable>("CAssetTunable", 41);
        // The object goes in as a plain CAsset and reaches its own class through Cast, so the
        // tests also cover that path.
        Push<CAsset>("seen", m_Tunable);
        Run("t = Cast(seen, 'game__CAssetTunable')");
    }

    // Not owned here: the object goes with m_Manager, and the pointer must not be used after that.
    CStandInTunable* m_Tunable = nullptr;
};

TEST_F(TunableClass, TheClassTableHasItsTwoMethodsItsPlaceholderAndTheAssetAsParent)
{
    EXPECT_EQ((std::vector<std::string>{"ChangeLevel", "GetCurrentLevel"}), MethodNames<KScript::STunableBinding>());
    EXPECT_TRUE(EachMethodHasOneOverload<KScript::STunableBinding>());
    // The parents have no methods of their own, so the two names can't have come from them.
    EXPECT_TRUE(MethodNames<CAssetRhythmic>().empty());
    EXPECT_TRUE(MethodNames<CAssetPulse>().empty());
    EXPECT_EQ("game__CAsset", Text("game__CAssetTunable.__ParentName"));
    // rawget skips the parent chain and proves that both functions sit in the class's own table.
    EXPECT_TRUE(Bool("game.CAssetTunable == game__CAssetTunable and "
                     "type(rawget(game__CAssetTunable, 'ChangeLevel')) == 'function' and "
                     "type(rawget(game__CAssetTunable, 'GetCurrentLevel')) == 'function'"));
    EXPECT_TRUE(Bool("getmetatable(t) == game__CAssetTunable.__instmetatable"));
    EXPECT_EQ(41.0, Number("t:GetAssetID()")) << "through the parent chain";
    EXPECT_EQ(0.0, Number("t:GetCurrentLevel()")) << "no one changed it";
}

TEST_F(TunableClass, ChangeLevelStoresTheFirstArgumentAsAFloatAndZeroForAnythingElse)
{
    // Numeric text converts, so '0.25' stores 0.25, while 'loud', true, nil and a missing argument
    // store 0. Just the first argument counts: (nil, 0.5) stores 0. There is no clamping, as -2
    // and 7 show, and 1e39 is beyond the float range and becomes infinity.
    const struct
    {
        const char* m_Call;
        f32 m_Level;
    } calls[] = {
        {"t:ChangeLevel(0.1)", 0.1f},
        {"t:ChangeLevel(0.5)", 0.5f},
        {"t:ChangeLevel('0.25')", 0.25f},
        {"t:ChangeLevel(0.75, 3)", 0.75f},
        {"t:ChangeLevel(-2)", -2.0f},
        {"t:ChangeLevel(7)", 7.0f},
        {"t:ChangeLevel('loud')", 0.0f},
        {"t:ChangeLevel(true)", 0.0f},
        {"t:ChangeLevel()", 0.0f},
        {"t:ChangeLevel(nil, 0.5)", 0.0f},
        {"t:ChangeLevel(1e39)", std::numeric_limits<f32>::infinity()},
    };
    for (const auto& c : calls)
    {
        SCOPED_TRACE(c.m_Call);
        // No row expects 9, so a row that expects 0 passes only if the call really stored it.
        m_Tunable->m_Level = 9.0f;
        const u32 changes = m_Tunable->m_Changes;
        Run(c.m_Call);
        EXPECT_EQ(changes + 1, m_Tunable->m_Changes) << "the object's own change runs";
        EXPECT_EQ(c.m_Level, m_Tunable->m_Level);
        // The 32-bit level widened, not the number passed.
        EXPECT_EQ(f64(c.m_Level), Number("t:GetCurrentLevel()"));
    }
    // Confirms that the 0.1 row can tell the two apart: the nearest float, widened, is about
    // 0.1000000015, not the double 0.1.
    EXPECT_NE(0.1, f64(0.1f));
}

TEST_F(TunableClass, ChangeLevelHandsBackTheArgumentAndGetCurrentLevelIgnoresArguments)
{
    EXPECT_EQ(0.5, Number("t:ChangeLevel(0.5)"));
    // The argument comes back unconverted: it is still the string '0.25', although the object
    // stored the number 0.25.
    EXPECT_TRUE(Bool("(function() local r = t:ChangeLevel('0.25') return type(r) == 'string' and r == '0.25' end)()"));
    EXPECT_EQ(0.25, Number("t:GetCurrentLevel(1, 'x')"));
    EXPECT_EQ(0.25, Number("game.CAssetTunable.GetCurrentLevel(t, {})"));
}

TEST_F(TunableClass, ThePlaceholderBelongsToInstancesOnly)
{
    EXPECT_EQ("__dummy", Text("t.__dummy"));
    Run("t.__dummy = 5");
    EXPECT_EQ("__dummy", Text("t.__dummy"));
    // The assignment leaves no raw field in the instance, which is why the next read still gives
    // the name.
    EXPECT_TRUE(IsNil("rawget(t, '__dummy')"));
    EXPECT_TRUE(IsNil("game__CAssetTunable.__dummy"));
    EXPECT_TRUE(IsNil("t:__dummy()")) << "a string called: the chunk fails";
}

TEST_F(TunableClass, AnotherClassOrAnObjectGoneIsLeftAloneAndReadsNil)
{
    // A known level set from C++, checked again below to show that the refused calls did not land
    // on this object.
    m_Tunable->m_Level = 0.5f;
    Push<CAsset>("other", Create<CAssetRhythmic>("CAssetRhythmic", 42));
    // Cast changes the Lua class but not the object, so the guard must look at the object itself:
    // ChangeLevel does nothing and the level reads nil, not 0.
    Run("o = Cast(other, 'game__CAssetTunable') o:ChangeLevel(1)");
    EXPECT_TRUE(IsNil("o:GetCurrentLevel()"));
    EXPECT_EQ(42.0, Number("o:GetAssetID()"));
    int stranger = 0;
    Push<KScript::STunableBinding>("stranger", &stranger);
    Run("stranger:ChangeLevel(1)");
    EXPECT_TRUE(IsNil("stranger:GetCurrentLevel()"));
    EXPECT_EQ(0.5f, m_Tunable->m_Level);
    // Destroys the object while t still holds its address; both calls below must be refused
    // without touching it.
    m_Manager.reset();
    Run("t:ChangeLevel(1)");
    EXPECT_TRUE(IsNil("t:GetCurrentLevel()")) << "a kept instance outlives its level";
}

} // namespace
