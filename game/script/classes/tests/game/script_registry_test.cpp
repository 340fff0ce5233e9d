// The program's class table: the bound classes at their places of the fixed
// order, unchanged by the sort (none has a Lua parent), and each class made
// in every new state.
#include "tests/support/script_classes_fixture.h"

namespace
{

using ScriptClassesTest::ScriptClasses;

class ClassTable : public ScriptClasses
{
};

TEST_F(ClassTable, BoundClassesKeepTheirPlacesAfterTheSort)
{
    std::vector<std::string> names;
    for (KScript::LuaClassRegistrar* r = KScript::GetClassRegistrarList()->m_Next; r != nullptr; r = r->m_Next)
    {
        names.push_back(r->m_LuaName);
        EXPECT_STREQ("", r->m_ParentName) << r->m_LuaName;
    }
    EXPECT_EQ((std::vector<std::string>{"game__CGame", "game__CMenuState", "game__CDefaultLuaInterface",
                                        "game__COutroVideoState", "game__COutroState"}),
              names);
    for (const std::string& name : names)
        EXPECT_TRUE(Bool(name + " == game." + name.substr(6) + " and " + name + ".__instmetatable[2][1] == 1")) << name;
}

} // namespace
