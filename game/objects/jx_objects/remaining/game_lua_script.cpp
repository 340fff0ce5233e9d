/*
 * Runs an object's Lua texts in the level's script state. Activate, Deactivate and Update all go
 * through RunSnippet, which makes the object current in the level, points the Lua global at it,
 * runs the text and then hands control back to the outer object. A depth counter shared by all
 * script objects limits nesting and tells EndSnippet whether a run was nested.
 */
#include "jx_objects/remaining/game_lua_script.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/level/game_level.h"

#include "jx_script/state/jx_script_state.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetLuaScript);

u32 LinkLuaScriptClass()
{
    return s_RegisteredCAssetLuaScript;
}

namespace
{

const char* const kThisScriptLine = "thisScript = game.CLevel.GetInstance():GetThisScript()";

// Snippets run on the main thread only; every run is balanced by its guard.
u32 s_LuaSnippetDepth = 0;
u32 s_LuaRefusedRuns = 0;

// Counts one run for the length of a scope, so that each way out of the scope lowers the depth
// again.
struct SLuaSnippetDepth
{
    SLuaSnippetDepth() { ++s_LuaSnippetDepth; }
    ~SLuaSnippetDepth() { --s_LuaSnippetDepth; }
    SLuaSnippetDepth(const SLuaSnippetDepth&) = delete;
    SLuaSnippetDepth& operator=(const SLuaSnippetDepth&) = delete;
};

void RunLuaText(const char* text, KScript::CScriptState* state)
{
    KScript::CScriptValue ignored;
    KScript::RunScriptString(text, state, ignored);
}

std::string LuaScriptSetting(const CAsset& asset, const char* key)
{
    return asset.GetSettingString(KCRC32::Hash(key), "");
}

} // namespace

CAssetLuaScript::CAssetLuaScript()
{
    // On the update list only while active with an update script.
    m_OnUpdateList = false;
}

u32 CAssetLuaScript::GetSnippetDepth()
{
    return s_LuaSnippetDepth;
}

u32 CAssetLuaScript::GetRefusedRuns()
{
    return s_LuaRefusedRuns;
}

void CAssetLuaScript::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
    m_ActivateScript = LuaScriptSetting(*this, "activate_script");
    m_DeactivateScript = LuaScriptSetting(*this, "deactivate_script");
    m_UpdateScript = LuaScriptSetting(*this, "update_script");
    m_BackupScript = LuaScriptSetting(*this, "backup_script");
    m_RestoreScript = LuaScriptSetting(*this, "restore_script");
}

void CAssetLuaScript::Activate()
{
    if (m_Active)
    {
        return;
    }
    // The flag and the update list are settled before the snippet runs. A snippet that deactivates
    // its own object therefore really takes it off the list; joining afterwards would leave an
    // inactive object updating.
    m_Active = true;
    if (HasUpdateScript())
    {
        JoinUpdateList(*this);
    }
    RunSnippet(m_ActivateScript);
}

void CAssetLuaScript::Deactivate()
{
    if (!m_Active)
    {
        return;
    }
    m_Active = false;
    LeaveUpdateList(*this);
    RunSnippet(m_DeactivateScript);
}

void CAssetLuaScript::Update(u32 dtMs)
{
    RunSnippet(m_UpdateScript, dtMs, true);
}

CAsset* CAssetLuaScript::BeginSnippet()
{
    CLevel* level = CLevel::GetInstance();
    if (level == nullptr)
    {
        return nullptr;
    }
    CAsset* outer = level->GetThisScript();
    level->SetThisScript(this);
    return outer;
}

void CAssetLuaScript::EndSnippet(CAsset* outer)
{
    CLevel* level = CLevel::GetInstance();
    // RunSnippet has already lowered the depth here, so 0 means the outermost run. If A's snippet
    // activates B, B ends at depth 1 and A is restored; when A ends at depth 0, A stays current.
    if (level == nullptr || s_LuaSnippetDepth == 0 || outer == this)
    {
        return;
    }
    // Back in the outer object's snippet: thisScript names it again.
    level->SetThisScript(outer);
    RunLuaText(kThisScriptLine, level->GetScript());
}

bool CAssetLuaScript::RunSnippet(const std::string& snippet, u32 dtMs, bool timed)
{
    CLevel* level = CLevel::GetInstance();
    KScript::CScriptState* state = level != nullptr ? level->GetScript() : nullptr;
    if (state == nullptr)
    {
        return false;
    }
    // Tested before BeginSnippet, so a refused run leaves the current script object untouched.
    // Depths 0 to 7 pass; a ninth nested run is refused.
    if (s_LuaSnippetDepth >= MAX_SNIPPET_DEPTH)
    {
        ++s_LuaRefusedRuns;
        return false;
    }
    CAsset* outer = nullptr;
    {
        SLuaSnippetDepth depth;
        // Must come before the Lua line below, which reads the object back from the level.
        outer = BeginSnippet();
        RunLuaText(kThisScriptLine, state);
        if (timed)
        {
            char line[48];
            KStrFormatN(line, sizeof(line), "TimeIncrement = %u;", dtMs);
            RunLuaText(line, state);
        }
        if (!snippet.empty())
        {
            RunLuaText(snippet.c_str(), state);
        }
    }
    EndSnippet(outer);
    return true;
}

} // namespace game
