// game.CAssetMetronome over a stand-in metronome: the class table, the
// registry handing metronomes out as its instances, "IsActivated" with and
// without arguments, and its refusals of other classes and of a metronome
// gone with its level.
#include "jx_script_classes/asset/script_metronome.h"
#include "jx_script_classes/asset/script_registries.h"
#include "tests/support/script_asset_fixture.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/registry/game_class_registry.h"

namespace
{

using namespace game;
using ScriptClassesTest::ScriptAssets;

// A metronome under the class's name whose flag the test sets: the class
// binding knows metronomes by their class id and level role only.
class CStandInMetronome : public CAsset, public ILevelMetronome
{
public:
    static CAsset* Create() { return new CStandInMetronome(); }
    u32 GetClassId() const override { return AssetClass::kMetronome; }
    const char* GetClassName() const override { return "CAssetMetronome"; }
    bool IsA(u32 id) const override { return id == AssetClass::kMetronome || CAsset::IsA(id); }
    bool IsActivated() const override { return m_Full; }

    bool m_Full = false;
};

class MetronomeClass : public ScriptAssets
{
protected:
    void SetUp() override
    {
        ScriptAssets::SetUp();
        static const u32 registered = CClassRegistry::Register("CAssetMetronome", &CStandInMetronome::Create);
        (void)registered;
        m_Metronome = Create<CStandInMetronome>("CAssetMetronome", 31);
        m_Metronome->SetNetworkId(ParseAssetId("12:1"), 0);
        m_Registry.Add(m_Metronome);
        Create<CAsset>("CAssetActivable", 32)->SetNetworkId(ParseAssetId("12:2"), 0);
        Run("m = game.CMetronomeManager.GetInstance():GetMetronome(0)");
    }
    void TearDown() override
    {
        m_Registry.Remove(m_Metronome);
        ScriptAssets::TearDown();
    }

    CMetronomeManager m_Registry;
    CStandInMetronome* m_Metronome = nullptr;
};

TEST_F(MetronomeClass, TheClassTableHasItsOneMethodItsPlaceholderAndThePulseObjectAsParent)
{
    EXPECT_EQ((std::vector<std::string>{"IsActivated"}), MethodNames<KScript::SMetronomeBinding>());
    EXPECT_TRUE(EachMethodHasOneOverload<KScript::SMetronomeBinding>());
    EXPECT_EQ("game__CAssetPulse", Text("game__CAssetMetronome.__ParentName"));
    EXPECT_TRUE(Bool("game.CAssetMetronome == game__CAssetMetronome and "
                     "type(rawget(game__CAssetMetronome, 'IsActivated')) == 'function'"));
    EXPECT_TRUE(Bool("getmetatable(m) == game__CAssetMetronome.__instmetatable"));
    EXPECT_EQ(31.0, Number("m:GetAssetID()")) << "through the parent chain";
    EXPECT_EQ("__dummy", Text("(function() m.__dummy = 5 return m.__dummy end)()"));
}

TEST_F(MetronomeClass, IsActivatedReadsTheFlagWhateverTheArguments)
{
    const char* calls[] = {"m:IsActivated()", "m:IsActivated(1, 'x')", "m:IsActivated(nil)",
                           "game.CMetronomeManager.GetInstance():GetMetronome('12:1'):IsActivated({})"};
    for (bool full : {false, true})
    {
        m_Metronome->m_Full = full;
        for (const char* call : calls)
        {
            EXPECT_EQ(full, Bool(call)) << call;
        }
    }
}

TEST_F(MetronomeClass, AnotherClassOrAMetronomeGoneAnswersFalse)
{
    m_Metronome->m_Full = true;
    // The registry's reference getter hands out any asset as a metronome.
    EXPECT_FALSE(Bool("game.CMetronomeManager.GetInstance():GetMetronome('12:2'):IsActivated()"));
    EXPECT_FALSE(Bool("game.CAssetMetronome.IsActivated(game.CMetronomeManager.GetInstance())"));
    m_Registry.Remove(m_Metronome);
    m_Manager.reset();
    EXPECT_FALSE(Bool("m:IsActivated()")) << "a kept instance outlives its level";
}

} // namespace
