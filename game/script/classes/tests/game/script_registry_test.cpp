// The program's class table: the bound classes at their places of the fixed
// order, parents before their children after the sort, and each class made
// in every new state.
#include "tests/support/script_classes_fixture.h"

namespace
{

using ScriptClassesTest::ScriptClasses;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class ClassTable : public ScriptClasses
{
};

TEST_F(ClassTable, BoundClassesKeepTheirPlacesWithParentsFirst)
{
    // Filled in step, so that entry i of parents belongs to entry i of names.
    std::vector<std::string> names;
    std::vector<std::string> parents;
    // The walk starts at m_Next because the list head itself stands for no class.
    for (KScript::LuaClassRegistrar* r = KScript::GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        names.push_back(r->m_LuaName);
        parents.push_back(r->m_ParentName);
    }
    // game__CAssetBossDisco, game__CAssetBossDub, game__CAssetBossElectro, game__CAssetMetronome
    // and game__CAssetPulse are listed before their parents: game__CAssetActivable moves ahead of
    // the bosses, game__CAssetRhythmic ahead of the cut-scene player, and the metronome behind the
    // pulse object.
    EXPECT_EQ((std::vector<std::string>{"game__CGame",
                                        "game__CAsset",
                                        "game__CMenuState",
                                        "game__CDefaultLuaInterface",
                                        "game__COutroVideoState",
                                        "game__COutroState",
                                        "game__CLevel",
                                        "game__CAssetActivable",
                                        "game__CAssetBossDub",
                                        "game__CAssetBossElectro",
                                        "game__CAssetRhythmic",
                                        "game__CRTCPlayer",
                                        "game__CAssetBossDisco",
                                        "game__CAssetPulse",
                                        "game__CAssetMetronome",
                                        "game__CAssetTunable",
                                        "game__CActivableManager",
                                        "game__CAssetLuaScript",
                                        "game__CMetronomeManager",
                                        "game__CVideoSpriteActorManager",
                                        "game__CAssetPlayer"}),
              names);
    // Parents are recorded in the C++ spelling with "::", while the names use "__". Read by
    // position: entry 13, counted from 0, is game__CAssetPulse with parent game::CAssetRhythmic,
    // found earlier at entry 10, and entry 14, the metronome, names the pulse class just before
    // it. A class added to the table needs a row in both lists at the same position, or every
    // later pair shifts.
    EXPECT_EQ((std::vector<std::string>{"",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "game::CAsset",
                                        "game::CAssetActivable",
                                        "game::CAssetActivable",
                                        "game::CAsset",
                                        "",
                                        "game::CAssetActivable",
                                        "game::CAssetRhythmic",
                                        "game::CAssetPulse",
                                        "game::CAsset",
                                        "",
                                        "game::CAssetActivable",
                                        "",
                                        "",
                                        "game::CAsset"}),
              parents);
    // substr(6) cuts the six characters of "game__", so "game__CLevel" is compared with
    // game.CLevel: both names must lead to the same Lua table. The loop uses the names collected
    // above, so a newly registered class is checked here without further edits.
    for (const std::string& name : names)
        EXPECT_TRUE(Bool(name + " == game." + name.substr(6) + " and " + name + ".__instmetatable[2][1] == 1")) << name;
}

} // namespace
