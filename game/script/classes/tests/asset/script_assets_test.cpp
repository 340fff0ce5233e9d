// game.CAsset, game.CAssetActivable, game.CAssetRhythmic and game.CAssetPulse:
// their class tables, the asset id as an unsigned number, activation on the
// base and on an overriding class, the placeholder field, and the guard that
// refuses an address of another class, of a deleted asset or of no asset.
#include "jx_script_classes/asset/script_assets.h"
#include "jx_script_classes/asset/script_bosses.h"
#include "tests/support/script_asset_fixture.h"

namespace
{

using namespace game;
using ScriptClassesTest::ScriptAssets;

// Activation that keeps its own flag: Activate counts and leaves m_Active.
class CScriptTestLatch : public CAssetActivable
{
    JX_ASSET_CLASS(CScriptTestLatch, CAssetActivable)

public:
    void Activate() override { ++m_Activations; }
    int m_Activations = 0;
};
JX_REGISTER_ASSET_CLASS(CScriptTestLatch);

class AssetClasses : public ScriptAssets
{
};

TEST_F(AssetClasses, ClassTablesHoldTheirMethodsParentsAndPlaceholder)
{
    EXPECT_EQ(std::vector<std::string>{"GetAssetID"}, MethodNames<CAsset>());
    EXPECT_EQ((std::vector<std::string>{"Activate", "Deactivate", "IsActive"}), MethodNames<CAssetActivable>());
    EXPECT_TRUE(MethodNames<CAssetRhythmic>().empty());
    EXPECT_TRUE(MethodNames<CAssetPulse>().empty());
    EXPECT_TRUE(EachMethodHasOneOverload<CAssetActivable>());
    EXPECT_TRUE(KScript::LuaBinding<CAsset>::GetProperties().IsEmpty());
    EXPECT_EQ(KScript::LuaBinding<CAssetActivable>::GetProperties().GetCount(), 1u);
    EXPECT_EQ(KScript::LuaBinding<CAssetRhythmic>::GetProperties().GetCount(), 1u);
    EXPECT_EQ(KScript::LuaBinding<CAssetPulse>::GetProperties().GetCount(), 1u);
    EXPECT_NE(KScript::LuaBinding<CAssetPulse>::FindProperty("__dummy"), nullptr);

    struct SRow
    {
        const char* m_Class;
        const char* m_Parent;
    };
    const SRow rows[] = {{"CAsset", ""},
                         {"CAssetActivable", "game__CAsset"},
                         {"CAssetRhythmic", "game__CAsset"},
                         {"CAssetPulse", "game__CAssetRhythmic"}};
    for (const SRow& row : rows)
    {
        const std::string table = std::string("game__") + row.m_Class;
        EXPECT_TRUE(Bool(table + " == game." + row.m_Class)) << row.m_Class;
        EXPECT_EQ(Text(table + ".__ParentName"), row.m_Parent) << row.m_Class;
        EXPECT_TRUE(IsNil(table + ".__dummy")) << row.m_Class;
        EXPECT_TRUE(IsNil(table + "()")) << row.m_Class;
    }
    EXPECT_TRUE(Bool("game__CAssetPulse.GetAssetID == game__CAsset.GetAssetID"));
}

TEST_F(AssetClasses, AssetIdIsUnsignedAndFoundThroughEveryParent)
{
    Push<CAsset>("plain", Create<CAsset>("CAsset", 0x80000001u));
    Push<CAssetActivable>("activable", Create<CAsset>("CAssetActivable", 7));
    Push<CAssetRhythmic>("rhythmic", Create<CAsset>("CAssetRhythmic", 0xFFFFFFFFu));
    Push<CAssetPulse>("pulse", Create<CAsset>("CAssetPulse", 9));
    EXPECT_EQ(Number("plain:GetAssetID()"), 2147483649.0);
    EXPECT_EQ(Number("activable:GetAssetID()"), 7.0);
    EXPECT_EQ(Number("rhythmic:GetAssetID()"), 4294967295.0);
    EXPECT_EQ(Number("pulse:GetAssetID()"), 9.0);
}

TEST_F(AssetClasses, ActivationOnTheBaseAndOnAnOverridingClass)
{
    auto* base = Create<CAssetActivable>("CAssetActivable");
    auto* latch = Create<CScriptTestLatch>("CScriptTestLatch");
    Push<CAssetActivable>("base", base);
    Push<CAssetActivable>("latch", latch);
    EXPECT_FALSE(Bool("base:IsActive()"));
    Run("base:Activate()");
    EXPECT_TRUE(base->m_Active);
    EXPECT_TRUE(Bool("base:IsActive()"));
    Run("base:Deactivate()");
    EXPECT_FALSE(Bool("base:IsActive()"));
    // An argument fails every check; the method's own thunk still runs.
    Run("base:Activate(5)");
    EXPECT_TRUE(Bool("base:IsActive(1)"));

    Run("latch:Activate()");
    EXPECT_EQ(latch->m_Activations, 1);
    EXPECT_FALSE(Bool("latch:IsActive()"));
    latch->m_Active = true;
    Run("latch:Deactivate()");
    EXPECT_FALSE(latch->m_Active);
}

TEST_F(AssetClasses, PlaceholderReadsAsItsNameOnInstancesOnly)
{
    Push<CAssetActivable>("a", Create<CAsset>("CAssetActivable"));
    Push<CAssetRhythmic>("r", Create<CAsset>("CAssetRhythmic"));
    Push<CAssetPulse>("p", Create<CAsset>("CAssetPulse"));
    for (const char* v : {"a", "r", "p"})
    {
        const std::string name = v;
        EXPECT_EQ(Text(name + ".__dummy"), "__dummy") << v;
        Run(name + ".__dummy = 5");
        EXPECT_EQ(Text(name + ".__dummy"), "__dummy") << v;
        EXPECT_TRUE(IsNil("rawget(" + name + ", '__dummy')")) << v;
        // Called as a method it is a string: the calling chunk fails.
        EXPECT_TRUE(IsNil(name + ":__dummy()")) << v;
    }
}

TEST_F(AssetClasses, GuardRefusesOtherClassesDeletedAssetsAndStrangers)
{
    // A rhythmic object is no activable, whatever Lua class it is seen as.
    auto* rhythmic = Create<CAssetRhythmic>("CAssetRhythmic", 3);
    Push<CAssetActivable>("wrong", rhythmic);
    Run("wrong:Activate()");
    EXPECT_FALSE(Bool("wrong:IsActive()"));
    EXPECT_EQ(Number("wrong:GetAssetID()"), 3.0);

    // Cast gives another view of the same address: still refused.
    Push<CAsset>("seen", rhythmic);
    EXPECT_FALSE(Bool("Cast(seen, 'game__CAssetActivable'):IsActive()"));

    // An address that is no asset at all.
    int stranger = 0;
    Push<CAssetActivable>("stranger", &stranger);
    Run("stranger:Activate()");
    EXPECT_FALSE(Bool("stranger:IsActive()"));
    EXPECT_TRUE(IsNil("stranger:GetAssetID()"));

    // The level goes; an instance kept in the state is refused.
    auto* kept = Create<CAssetActivable>("CAssetActivable", 11);
    Push<CAssetActivable>("kept", kept);
    Run("kept:Activate()");
    EXPECT_TRUE(Bool("kept:IsActive()"));
    m_Manager.reset();
    EXPECT_FALSE(Bool("kept:IsActive()"));
    EXPECT_TRUE(IsNil("kept:GetAssetID()"));
    Run("kept:Deactivate() kept:Activate()");
}

TEST_F(AssetClasses, DubBossComesByCastAndTheActivableMethodsChangeNothing)
{
    LinkDubBossClasses();
    EXPECT_TRUE(Bool("game.CAssetBossDub == game__CAssetBossDub"));
    EXPECT_EQ(Text("game__CAssetBossDub.__ParentName"), "game__CAssetActivable");
    auto* boss = Create<CAssetBossDub>("CAssetBossDub", 9);
    ASSERT_NE(boss, nullptr);
    Push<CAsset>("seen", boss);
    Run("boss = Cast(seen, 'game__CAssetBossDub')");
    EXPECT_TRUE(Bool("boss ~= nil"));
    EXPECT_EQ(Number("boss:GetAssetID()"), 9.0);
    EXPECT_EQ(Text("boss.__dummy"), "__dummy");
    // A rhythmic object: the guard refuses the activable methods.
    const s32 phase = boss->GetPhase();
    const bool intro = boss->GetIntro()->IsEnabled();
    Run("boss:Activate() boss:Deactivate()");
    EXPECT_FALSE(Bool("boss:IsActive()"));
    EXPECT_EQ(boss->GetPhase(), phase);
    EXPECT_EQ(boss->GetIntro()->IsEnabled(), intro);
}

} // namespace
