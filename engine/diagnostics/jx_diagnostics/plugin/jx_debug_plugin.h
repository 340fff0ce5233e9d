// Debug plug-ins: diagnostic features that reach the debug UI through menus
// and command lines.
//
// Each plug-in class registers itself at start-up through one static helper
// that carries its class name and group and creates the plug-in. A host walks
// the registry (in the order of static construction), creates the plug-ins,
// lets each build its menu, tells them of opened sub-menus and offers them
// every command line until one answers true.
//
// Command lines are words separated by blanks; every handler takes them
// apart with MatchCommandToken, one expected word at a time.
#pragma once

#include "jx_diagnostics/ui/jx_debug_controls.h"

class CKDebugPlugin : public CKDebugUIEventListener
{
public:
    static constexpr u32 HELPER_TEXT_SIZE = 64;

    class CKDebugPluginHelper
    {
    public:
        // Copies both texts (cut to 63 characters) and appends the helper to
        // the registry.
        CKDebugPluginHelper(const char* name, const char* group);
        virtual ~CKDebugPluginHelper() = default;
        CKDebugPluginHelper(const CKDebugPluginHelper&) = delete;
        CKDebugPluginHelper& operator=(const CKDebugPluginHelper&) = delete;

        // The base creates nothing.
        virtual CKDebugPlugin* CreatePlugin() { return nullptr; }

        const char* GetName() const { return m_Name; }
        const char* GetGroup() const { return m_Group; }
        CKDebugPluginHelper* GetNext() const { return m_Next; }

        // The root of the registry (empty name and group), made on first use;
        // its next helper is the first registered one.
        static CKDebugPluginHelper* GetRoot();

    private:
        struct SRoot
        {
        };
        explicit CKDebugPluginHelper(SRoot);

        char m_Name[HELPER_TEXT_SIZE];
        char m_Group[HELPER_TEXT_SIZE];
        CKDebugPluginHelper* m_Next;
    };

    ~CKDebugPlugin() override = default;

    // Adds the plug-in's entries to the host's menu root and keeps the root.
    virtual void BuildMenu(CKDebugUIMenuItem* root) = 0;
    // True when the line was the plug-in's own (also when malformed).
    virtual bool ExecuteCommand(const char* line);
    virtual const char* GetGroupName() const { return ""; }
    virtual void PluginHookA(u32 value) { (void)value; }
    virtual void PluginHookB(u32 value) { (void)value; }
    virtual const char* GetName() const { return ""; }
};

// Skips blanks, then matches the token without regard to case; it must end at
// a blank, a comma or the end of the text. On success the cursor moves past
// the token and the blanks after it; otherwise it stays. False for a null
// cursor.
bool MatchCommandToken(const char** cursor, const char* token);
