// Lua-script objects in the gates' test level with the game's classes bound
// and a "script.lua" that keeps a log: the snippets on activation,
// deactivation and update, run once and never for a repeated switch;
// thisScript and "TimeIncrement" in each; the update list only while active
// with an update script; errors; a pair of snippets that switch each other
// back and forth, stopped at the nesting bound; the Lua class and the
// level's "GetThisScript", which forgets a deleted object.
#include "jx_objects/remaining/game_lua_script.h"

#include "tests/support/game_gate_level.h"

#include "jx_assets/manager/game_asset_manager.h"

#include "jx_script_classes/registry/script_classes.h"

#include "jx_script/binding/jx_script_binding.h"
#include "jx_script/state/jx_script_state.h"

#include <gtest/gtest.h>

namespace test_objects
{
namespace
{

using namespace game;

// The log every snippet writes to, and the level's activables by reference.
const char* const kLuaLogScript = "log = {}\n"
                                  "function Note(text) log[#log + 1] = tostring(text) end\n"
                                  "function Obj(id) return game.CActivableManager.GetInstance():GetActivable(id) end\n";

// The three snippet texts of one object. An empty text means the key is left out of the asset
// altogether, so the object is built as if the level designer had never filled that field.
struct SLuaSnippets
{
    std::string m_Activate;
    std::string m_Deactivate;
    std::string m_Update;
};

// Builds the asset text from the caller's extra settings first and then each snippet that isn't
// empty. All objects made here share one position, since these tests switch them by call and not
// by touch.
std::string LuaScriptAsset(const char* id, const SLuaSnippets& snippets, const std::string& more = "")
{
    std::string settings = more;
    const std::pair<const char*, const std::string*> keys[] = {{"activate_script", &snippets.m_Activate},
                                                               {"deactivate_script", &snippets.m_Deactivate},
                                                               {"update_script", &snippets.m_Update}};
    for (const auto& key : keys)
    {
        if (!key.second->empty())
        {
            settings += ClubSetting(key.first, "script", *key.second);
        }
    }
    return ClubAsset("CAssetLuaScript", id, -60.0f, 5.0f, settings);
}

// Prepares the script side before a level exists: the class registrars are installed and sorted,
// and the log script is written into the test world, so the Load in each test finds both.
class LuaScriptObjects : public GateLevel
{
protected:
    LuaScriptObjects()
    {
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        m_World.WriteText(test_assets::CLevelWorld::MapFile('A', "electro", "script.lua"), kLuaLogScript);
    }
    ~LuaScriptObjects() override
    {
        // The level goes first because its script state was built with the registered classes.
        // Left to the base class, the level would be destroyed only after the registrars had been
        // released.
        m_Level.reset();
        KScript::ReleaseClassRegistrars();
    }

    // Runs the text as a chunk of its own in the level's script state, the same state the snippets
    // use. Globals such as log and seen therefore last from call to call, while a local ends with
    // its chunk.
    KScript::CScriptValue Lua(const std::string& text) const
    {
        KScript::CScriptValue value;
        KScript::RunScriptString(text.c_str(), m_Level->GetScript(), value);
        return value;
    }
    // The log as one text, entries separated by blanks, emptied.
    std::string TakeLog() const
    {
        // Concatenation works on whatever was noted because Note stores text only. An empty log
        // gives an empty string, which is how the tests show that nothing ran.
        const std::string log = Lua("return table.concat(log, ' ')").GetString();
        Lua("log = {}");
        return log;
    }
    CAssetLuaScript& Script(const char* id) const { return Get<CAssetLuaScript>(id); }
    bool OnUpdateList(const CAsset& asset) const
    {
        // Looks in the manager's real list and not at the object's m_OnUpdateList flag. Find gives
        // an index below the count only for an entry that is there; the cast merely matches the
        // list's element type.
        const CKArray<CAsset*>& list = m_Level->GetAssetManager()->GetUpdateList();
        return list.Find(const_cast<CAsset*>(&asset)) < list.GetCount();
    }
    static std::string Id(const CAsset& asset) { return std::to_string(asset.GetAssetId()); }
};

TEST_F(LuaScriptObjects, EachSwitchRunsItsSnippetOnceAndTheBackupTextsNever)
{
    Load(LuaScriptAsset("40:1",
                        {"Note('on ' .. thisScript:GetAssetID())", "Note('off ' .. thisScript:GetAssetID())", ""},
                        ClubSetting("backup_script", "script", "Note('backup')") +
                            ClubSetting("restore_script", "script", "Note('restore')")));
    CAssetLuaScript& script = Script("40:1");
    EXPECT_EQ(script.m_BackupScript, "Note('backup')");
    EXPECT_EQ(script.m_RestoreScript, "Note('restore')");
    EXPECT_FALSE(script.IsActive());
    Frames(3);
    EXPECT_EQ(TakeLog(), "") << "nothing runs before an activation";

    const std::string id = Id(script);
    script.Deactivate();
    EXPECT_EQ(TakeLog(), "") << "an inactive object runs nothing when deactivated";
    // Two ways in, one switch: ActivatedBy with no activator already makes the object active, so
    // the plain Activate after it finds nothing to change and the log holds a single "on".
    script.ActivatedBy(nullptr);
    script.Activate();
    EXPECT_TRUE(script.IsActive());
    EXPECT_EQ(TakeLog(), "on " + id) << "a second activation runs nothing";
    script.Deactivate();
    script.Deactivate();
    EXPECT_EQ(TakeLog(), "off " + id);
    // Once means once per switch, not once per lifetime: after a deactivation the activation
    // snippet runs again, and the three frames that follow add nothing.
    script.Activate();
    Frames(3);
    EXPECT_EQ(TakeLog(), "on " + id);
    EXPECT_EQ(CAssetLuaScript::GetSnippetDepth(), 0u);
}

TEST_F(LuaScriptObjects, OnlyAnActiveObjectWithAnUpdateScriptIsUpdated)
{
    // The two objects are opposites: the first has only an activation snippet, the second only an
    // update snippet. That separates being active from having something to update.
    Load(LuaScriptAsset("40:1", {"Note('on')", "", ""}) +
         LuaScriptAsset("40:2", {"", "", "Note('tick ' .. TimeIncrement)"}));
    CAssetLuaScript& plain = Script("40:1");
    CAssetLuaScript& ticking = Script("40:2");
    EXPECT_FALSE(OnUpdateList(plain));
    EXPECT_FALSE(OnUpdateList(ticking)) << "inactive";
    plain.Activate();
    Frames(2);
    EXPECT_FALSE(plain.m_OnUpdateList);
    EXPECT_FALSE(OnUpdateList(plain)) << "no update script, no update";
    EXPECT_EQ(TakeLog(), "on");
    // Activation runs don't provide TimeIncrement. No update snippet has run up to here, so the
    // global is still nil.
    EXPECT_TRUE(Lua("return TimeIncrement == nil").GetBoolean());

    ticking.Activate();
    EXPECT_TRUE(OnUpdateList(ticking));
    // Two frames of 20 ms and one of 7 must be logged as 20, 20 and 7: TimeIncrement is the length
    // of the current frame in milliseconds, set anew for each run.
    m_FrameMs = 20;
    Frames(2);
    m_FrameMs = 7;
    Frame();
    EXPECT_EQ(TakeLog(), "tick 20 tick 20 tick 7");
    ticking.Deactivate();
    EXPECT_FALSE(OnUpdateList(ticking));
    Frames(3);
    EXPECT_EQ(TakeLog(), "");
    // The second activation must not enter the object in the list again. Were it there twice, the
    // one 7 ms frame would log "tick 7 tick 7".
    ticking.Activate();
    ticking.Activate();
    Frame();
    EXPECT_EQ(TakeLog(), "tick 7") << "joined the list once";
}

TEST_F(LuaScriptObjects, ThisScriptNamesTheObjectThatRunsEvenWhenOneSwitchesAnother)
{
    const std::string note = "Note(thisScript:GetAssetID() .. '/' .. TimeIncrement)";
    // Objects 40:1 to 40:3 tick in the same frame, while 41:4 activates 41:5 in the middle of its
    // own snippet. It notes its id before and after that call, so an inner run that failed to put
    // thisScript back would show in the second note.
    Load(LuaScriptAsset("40:1", {"", "", note}) + LuaScriptAsset("40:2", {"", "", note}) +
         LuaScriptAsset("40:3", {"", "", note}) +
         LuaScriptAsset("41:4", {"Note('outer ' .. thisScript:GetAssetID()) Obj('41:5'):Activate() "
                                 "Note('outer ' .. thisScript:GetAssetID())",
                                 "", ""}) +
         LuaScriptAsset("41:5", {"Note('inner ' .. thisScript:GetAssetID())", "", ""}));
    std::vector<std::string> expected;
    for (const char* id : {"40:1", "40:2", "40:3"})
    {
        Script(id).Activate();
        expected.push_back(Id(Script(id)) + "/16");
    }
    Frame();
    std::string log = TakeLog();
    // Each entry is searched for by itself because the order of updates within a frame is not part
    // of the rule. The count of slashes below then proves that there were exactly three runs, so
    // no object ran twice.
    for (const std::string& entry : expected)
    {
        EXPECT_NE(log.find(entry), std::string::npos) << entry << " in " << log;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '/'), 3) << log;

    const std::string outer = Id(Script("41:4"));
    Script("41:4").Activate();
    EXPECT_EQ(TakeLog(), "outer " + outer + " inner " + Id(Script("41:5")) + " outer " + outer);
    EXPECT_TRUE(Script("41:5").IsActive());
    EXPECT_EQ(m_Level->GetThisScript(), &Script("41:4")) << "the outermost run stays current";
}

TEST_F(LuaScriptObjects, AFailingSnippetChangesNothingTheObjectDoesNext)
{
    // Two kinds of failure: the activation text compiles and then raises an error, the update text
    // doesn't compile at all. The deactivation text is valid and must still run.
    Load(LuaScriptAsset("40:1", {"error('boom')", "Note('off')", "this is no Lua"}) +
         LuaScriptAsset("40:2", {"Note('second')", "", ""}));
    lua_State* L = m_Level->GetScript()->GetLuaState();
    // The stack height is compared at the end, because an error message left on the Lua stack by a
    // failed run would add up over many frames.
    const int top = lua_gettop(L);
    CAssetLuaScript& failing = Script("40:1");
    failing.Activate();
    EXPECT_TRUE(failing.IsActive());
    // A broken update script still counts as an update script, so the object joins the list, and
    // both frames fail without touching the log or the other object.
    EXPECT_TRUE(OnUpdateList(failing));
    Frames(2);
    Script("40:2").Activate();
    failing.Deactivate();
    EXPECT_EQ(TakeLog(), "second off");
    EXPECT_FALSE(failing.IsActive());
    EXPECT_FALSE(OnUpdateList(failing));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(CAssetLuaScript::GetSnippetDepth(), 0u);
}

TEST_F(LuaScriptObjects, SnippetsThatSwitchEachOtherStopAtTheNestingBound)
{
    // Each snippet switches the other object, so a+ leads to b+, then a-, b-, and a+ again without
    // end. This works only because an object's flag changes before its snippet runs: b's call to
    // deactivate a would otherwise find a still inactive and the chain would end there.
    Load(LuaScriptAsset("40:1", {"Note('a+') Obj('40:2'):Activate()", "Note('a-') Obj('40:2'):Deactivate()", ""}) +
         LuaScriptAsset("40:2", {"Note('b+') Obj('40:1'):Deactivate()", "Note('b-') Obj('40:1'):Activate()", ""}) +
         LuaScriptAsset("40:3", {"Note('third ' .. thisScript:GetAssetID())", "", ""}));
    CAssetLuaScript& a = Script("40:1");
    CAssetLuaScript& b = Script("40:2");
    // The counter is shared by all objects and may have been raised before, so only the difference
    // is checked.
    const u32 refused = CAssetLuaScript::GetRefusedRuns();
    lua_State* L = m_Level->GetScript()->GetLuaState();
    const int top = lua_gettop(L);
    a.Activate();
    EXPECT_EQ(TakeLog(), "a+ b+ a- b- a+ b+ a- b-") << "eight nested runs";
    EXPECT_EQ(CAssetLuaScript::GetRefusedRuns(), refused + 1);
    // The ninth switch (b's deactivation snippet activating a) still set the flag.
    EXPECT_TRUE(a.IsActive());
    // The last switch of b in the chain was the eighth run, its deactivation, so b ends inactive
    // while a ends active.
    EXPECT_FALSE(b.IsActive());
    EXPECT_EQ(CAssetLuaScript::GetSnippetDepth(), 0u);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(m_Level->GetThisScript(), &a);
    EXPECT_EQ(Lua("return thisScript:GetAssetID()").GetNumber(), f64(a.GetAssetId()));

    // Nothing else is harmed: another object runs, the pair runs again.
    Script("40:3").Activate();
    EXPECT_EQ(TakeLog(), "third " + Id(Script("40:3")));
    // Started from b, the same circle begins one step on, as a is still active: b+ a- b- a+ twice
    // makes eight runs, and the ninth, b's activation, is refused. That brings the refusals to
    // two.
    b.Activate();
    EXPECT_EQ(TakeLog(), "b+ a- b- a+ b+ a- b- a+");
    EXPECT_EQ(CAssetLuaScript::GetRefusedRuns(), refused + 2);
    Frames(2);
    EXPECT_EQ(CAssetLuaScript::GetSnippetDepth(), 0u);
}

TEST_F(LuaScriptObjects, TheLuaClassAndGetThisScriptAsScriptsSeeThem)
{
    // The snippet keeps its thisScript in a global, so the checks below can compare that kept
    // instance with the ones handed out later.
    Load(LuaScriptAsset("40:1", {"seen = thisScript", "", ""}));
    CAssetLuaScript& script = Script("40:1");
    EXPECT_TRUE(Lua("return game.CLevel.GetInstance():GetThisScript() == nil").GetBoolean()) << "none ran yet";
    script.Activate();
    const struct
    {
        const char* m_Check;
    } rows[] = {
        {"return game.CAssetLuaScript == game__CAssetLuaScript"},
        {"return game__CAssetLuaScript.__ParentName == 'game__CAssetActivable'"},
        {"return game.CAssetLuaScript.__dummy == nil"},
        {"return seen.__dummy == '__dummy'"},
        {"seen.__dummy = 5 return seen.__dummy == '__dummy' and rawget(seen, '__dummy') == nil"},
        {"local l = game.CLevel.GetInstance() return not rawequal(l:GetThisScript(), l:GetThisScript())"},
        {"return getmetatable(seen) == game__CAssetLuaScript.__instmetatable"},
        {"return seen:IsActive() and thisScript:IsActive()"},
        {"return not pcall(function() return seen:__dummy() end)"},
    };
    // Each row is a chunk that must return true. Among them: GetThisScript makes a new Lua
    // instance per call, and a write to __dummy neither changes what is read nor leaves a raw
    // field on the instance.
    for (const auto& row : rows)
    {
        EXPECT_TRUE(Lua(row.m_Check).GetBoolean()) << row.m_Check;
    }
    EXPECT_EQ(Lua("return game.CLevel.GetInstance():GetThisScript():GetAssetID()").GetNumber(),
              f64(script.GetAssetId()));
    Lua("seen:Deactivate()");
    EXPECT_FALSE(script.IsActive()) << "through game.CAssetActivable";
}

TEST_F(LuaScriptObjects, ADeletedObjectIsNoLongerTheLevelsScript)
{
    Load(LuaScriptAsset("40:1", {"seen = thisScript", "", "Note('tick')"}));
    CAssetLuaScript& script = Script("40:1");
    script.Activate();
    // The id is read now because the reference to the object is no longer valid once the destroy
    // request has been carried out.
    const f64 id = f64(script.GetAssetId());
    EXPECT_EQ(Lua("return game.CLevel.GetInstance():GetThisScript():GetAssetID()").GetNumber(), id);
    m_Level->GetAssetManager()->RequestDestroy(&script);
    Frame();
    // The object was active and may still have ticked before it was destroyed, so the log is
    // emptied here to make the last check count only later runs.
    TakeLog();
    EXPECT_EQ(m_Level->GetThisScript(), nullptr);
    EXPECT_TRUE(Lua("return game.CLevel.GetInstance():GetThisScript() == nil").GetBoolean());
    EXPECT_TRUE(Lua("return seen:GetAssetID() == nil and thisScript:IsActive() == false").GetBoolean())
        << "kept instances reach nothing";
    // Calls through instances kept after the deletion must be without effect: no error, and no
    // tick in the two frames that follow.
    Lua("seen:Deactivate() thisScript:Activate()");
    Frames(2);
    EXPECT_EQ(TakeLog(), "");
}

} // namespace
} // namespace test_objects
