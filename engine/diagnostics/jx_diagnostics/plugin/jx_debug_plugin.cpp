/*
 * Keeps the process-wide list of plug-in helpers and supplies the word matcher that command
 * handlers share. Each named helper appends itself to the list while it is constructed, behind a
 * root entry with empty names.
 */
#include "jx_diagnostics/plugin/jx_debug_plugin.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Does not register itself: calling GetRoot from here would re-enter the initialisation of its own
// static object.
CKDebugPlugin::CKDebugPluginHelper::CKDebugPluginHelper(SRoot) : m_Name{}, m_Group{}, m_Next(nullptr) {}

CKDebugPlugin::CKDebugPluginHelper* CKDebugPlugin::CKDebugPluginHelper::GetRoot()
{
    // Built by the first registration, during static construction, and kept
    // for the whole process.
    static CKDebugPluginHelper root{SRoot{}};
    return &root;
}

CKDebugPlugin::CKDebugPluginHelper::CKDebugPluginHelper(const char* name, const char* group) : m_Next(nullptr)
{
    std::snprintf(m_Name, sizeof m_Name, "%s", name != nullptr ? name : "");
    std::snprintf(m_Group, sizeof m_Group, "%s", group != nullptr ? group : "");
    // Walks to the tail, so the list keeps the order of construction.
    CKDebugPluginHelper* last = GetRoot();
    while (last->m_Next != nullptr)
        last = last->m_Next;
    last->m_Next = this;
}

bool CKDebugPlugin::ExecuteCommand(const char*)
{
    return false;
}

// Matches one whole word, ignoring case. "show fps" against SHOW leaves the cursor at "fps";
// "SHOWFPS" fails. A failed match leaves the cursor alone, so the caller can try another word.
bool MatchCommandToken(const char** cursor, const char* token)
{
    if (cursor == nullptr || *cursor == nullptr || token == nullptr)
        return false;
    const char* at = *cursor;
    while (*at == ' ' || *at == '\t')
        ++at;
    const std::size_t length = std::strlen(token);
    for (std::size_t i = 0; i < length; ++i)
    {
        if (at[i] == 0 ||
            std::toupper(static_cast<unsigned char>(at[i])) != std::toupper(static_cast<unsigned char>(token[i])))
            return false;
    }
    const char end = at[length];
    if (end != 0 && end != ' ' && end != '\t' && end != ',')
        return false;
    at += length;
    while (*at == ' ' || *at == '\t')
        ++at;
    *cursor = at;
    return true;
}
