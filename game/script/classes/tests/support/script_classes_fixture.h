// Helpers of the script-class tests: a script state with the game's class
// table installed and sorted, the Lua runners, and a save manager that
// records the save tasks asked of it (its busy flag set by the test).
#pragma once

#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script/state/jx_script_state.h"
#include "jx_script_classes/registry/script_classes.h"

#include "jx_platform/save/jx_save_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ScriptClassesTest
{

class CRecordingSaves : public KPlatformUtility::CSaveManager
{
public:
    s32 SaveObject(KPlatformUtility::CSaveObject*, s32, s32 part, bool) override
    {
        m_Saves.push_back(part);
        return 0;
    }
    s32 LoadOrCreate(KPlatformUtility::CSaveObject*, s32, s32, bool) override
    {
        ++m_Loads;
        return 0;
    }
    std::vector<s32> m_Saves;
    u32 m_Loads = 0;
};

class ScriptClasses : public ::testing::Test
{
protected:
    // The class table the state gets (the game's unless a test adds its own).
    virtual void InstallClasses() { KScript::InstallGameClasses(); }
    void SetUp() override
    {
        InstallClasses();
        KScript::SortClassRegistrars();
        m_State = std::make_unique<KScript::CScriptState>(KMemory::GetCurrentAllocator());
    }
    void TearDown() override
    {
        m_State.reset();
        KScript::ReleaseClassRegistrars();
    }

    KScript::CScriptValue Run(const std::string& text)
    {
        KScript::CScriptValue v;
        KScript::RunScriptString(text.c_str(), m_State.get(), v);
        return v;
    }
    // The value of a Lua expression.
    KScript::CScriptValue Eval(const std::string& expression) { return Run("return " + expression); }
    bool Bool(const std::string& expression)
    {
        KScript::CScriptValue v = Eval(expression);
        EXPECT_EQ(KScript::CScriptValue::eBoolean, v.GetType()) << expression;
        return v.GetBoolean();
    }
    f64 Number(const std::string& expression)
    {
        KScript::CScriptValue v = Eval(expression);
        EXPECT_EQ(KScript::CScriptValue::eNumber, v.GetType()) << expression;
        return v.GetNumber();
    }
    std::string Text(const std::string& expression)
    {
        KScript::CScriptValue v = Eval(expression);
        EXPECT_EQ(KScript::CScriptValue::eString, v.GetType()) << expression;
        return v.GetString();
    }
    bool IsNil(const std::string& expression) { return Eval(expression).IsNil(); }

    // The names of a binding's instance methods in registration order, and
    // whether each has exactly one overload.
    template <class T> static std::vector<std::string> MethodNames()
    {
        std::vector<std::string> names;
        const auto& list = KScript::LuaBinding<T>::GetMethodList();
        for (u32 i = 0; i < list.GetCount(); ++i)
        {
            names.push_back(list[i].m_Name);
        }
        return names;
    }
    template <class T> static bool EachMethodHasOneOverload()
    {
        bool single = true;
        KScript::LuaBinding<T>::GetMethods().ForEach([&](u32, const CKArray<KScript::LuaMethodEntry>& overloads)
                                                     { single = single && overloads.GetCount() == 1; });
        return single;
    }
    template <class T> static std::vector<std::string> StaticNames()
    {
        std::vector<std::string> names;
        KScript::LuaBinding<T>::GetStaticMethods().ForEach(
            [&](u32, const CKArray<KScript::LuaMethodEntry>& overloads)
            {
                for (u32 i = 0; i < overloads.GetCount(); ++i)
                {
                    names.push_back(overloads[i].m_Name);
                }
            });
        return names;
    }

    std::unique_ptr<KScript::CScriptState> m_State;
};

} // namespace ScriptClassesTest
