/*
 * Creates a native circle from Lua and reads its radius back, registering the classes before the
 * state.
 */
#include "support/script_test_classes.h"

#include <gtest/gtest.h>

using namespace KScript;
using namespace ScriptTest;

TEST(ScriptBinding, Smoke)
{
    RegisterTestClasses();
    CScriptState state(KMemory::GetCurrentAllocator());
    CScriptValue v;
    EXPECT_EQ(RunScriptString("return game.CTestCircle(4):GetRadius()", &state, v).GetNumber(), 4.0);
}
