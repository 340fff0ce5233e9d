// The command-token matcher and the plug-in helper registry.
#include "jx_diagnostics/plugin/jx_debug_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Overrides just the menu hook, so what the registry test sees from its other methods is the base
// class's default behaviour.
struct CPluginA : CKDebugPlugin
{
    void BuildMenu(CKDebugUIMenuItem*) override {}
};

// Constructing the helper enters it in the registry under a name and a group. CreatePlugin hands a
// new plug-in to the caller, who deletes it.
struct CHelperA : CKDebugPlugin::CKDebugPluginHelper
{
    CHelperA() : CKDebugPluginHelper("RegistryTestA", "Tests") {}
    CKDebugPlugin* CreatePlugin() override { return new CPluginA(); }
};

// Registered by static construction, in this order.
CHelperA sHelperA;
// A plain helper without an override, used to show that the base CreatePlugin gives null.
CKDebugPlugin::CKDebugPluginHelper sHelperB("RegistryTestB", "Tests");
// Both strings are temporaries that die at the end of this declaration, so the checks further down
// also prove that the helper keeps its own copy. The lengths 70 and 64 both lie above the 63
// characters that are kept, the second by just one.
CKDebugPlugin::CKDebugPluginHelper sLongHelper(std::string(70, 'n').c_str(), std::string(64, 'g').c_str());

TEST(CommandMatcher, MatchesWordsWithoutRegardToCase)
{
    struct
    {
        const char* m_Line;
        std::vector<const char*> m_Tokens; // matched in order
        size_t m_Matched;                  // how many of them match
        const char* m_Rest;                // the cursor afterwards
    } cases[] = {
        {"  show   fps", {"SHOW", "FPS"}, 2, ""},
        {"MEMORY VIEW ALLOCATOR GLAL", {"MEMORY", "VIEW", "ALLOCATOR"}, 3, "GLAL"},
        {"SHO", {"SHOW"}, 0, "SHO"},
        {"SHOWFPS", {"SHOW"}, 0, "SHOWFPS"},
        {"\tTracer\ttype 1", {"TRACER", "TYPE"}, 2, "1"},
        {"SHOW,FPS", {"SHOW", "FPS"}, 1, ",FPS"},
        {"", {"SHOW"}, 0, ""},
        {"show fps now", {"SHOW", "FPS"}, 2, "now"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Line);
        const char* cursor = c.m_Line;
        size_t matched = 0;
        // Stops at the first token that fails and leaves the cursor where that attempt found it.
        // For "SHOW,FPS" the first token matches and moves the cursor to ",FPS"; "FPS" then fails
        // against the comma, so one match and ",FPS" remain.
        while (matched < c.m_Tokens.size() && MatchCommandToken(&cursor, c.m_Tokens[matched]))
            ++matched;
        EXPECT_EQ(matched, c.m_Matched);
        EXPECT_STREQ(cursor, c.m_Rest);
    }
    const char* none = nullptr;
    EXPECT_FALSE(MatchCommandToken(&none, "SHOW"));
    EXPECT_FALSE(MatchCommandToken(nullptr, "SHOW"));
}

TEST(PluginRegistry, HelpersAreFoundInRegistrationOrderWithTheirTextsCut)
{
    CKDebugPlugin::CKDebugPluginHelper* root = CKDebugPlugin::CKDebugPluginHelper::GetRoot();
    EXPECT_STREQ(root->GetName(), "");
    EXPECT_STREQ(root->GetGroup(), "");
    EXPECT_EQ(root->CreatePlugin(), nullptr);
    std::vector<std::string> names;
    // The root is a nameless list head and no real helper, so the walk starts at its successor.
    for (auto* h = root->GetNext(); h != nullptr; h = h->GetNext())
        names.push_back(h->GetName());
    // Gives the position of a name, or names.size() when it is absent. A comparison with the size
    // is therefore a test for presence, and a missing "RegistryTestA" would also fail the order
    // check.
    auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // The core plug-in is carried by every program that links the library.
    ASSERT_LT(size_t(at("CCorePlugin")), names.size());
    ASSERT_LT(size_t(at("RegistryTestB")), names.size());
    EXPECT_LT(at("RegistryTestA"), at("RegistryTestB"));
    EXPECT_EQ(sLongHelper.GetName(), std::string(63, 'n'));
    EXPECT_EQ(sLongHelper.GetGroup(), std::string(63, 'g'));

    CKDebugPlugin* a = sHelperA.CreatePlugin();
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->ExecuteCommand("ANYTHING"));
    EXPECT_STREQ(a->GetGroupName(), "");
    EXPECT_TRUE(a->OnItemExecuted(nullptr));
    EXPECT_EQ(sHelperB.CreatePlugin(), nullptr);
    delete a;
}

} // namespace
