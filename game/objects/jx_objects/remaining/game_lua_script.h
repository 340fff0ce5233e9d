// A level object that carries Lua snippets: one runs when it is activated,
// one when it is deactivated and one every frame while it is active. They
// run in the level's own Lua state, each after the global thisScript has
// been set to the object that runs it. Snippets that switch other script
// objects nest; a run nested deeper than MAX_SNIPPET_DEPTH is refused (the
// object's flags still change), so snippets that switch each other back
// and forth end.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

#include <string>

namespace game
{

class CAssetLuaScript : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetLuaScript, CAssetActivable)

public:
    static constexpr u32 MAX_SNIPPET_DEPTH = 8;

    CAssetLuaScript();

    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;
    void Deactivate() override;

    // The level's current script object while a snippet runs: BeginSnippet
    // makes this object current (and answers the one it replaced),
    // EndSnippet hands a nested run's outer object back. The outermost run
    // leaves its object current, as "GetThisScript" reads it afterwards.
    CAsset* BeginSnippet();
    void EndSnippet(CAsset* outer);

    bool HasUpdateScript() const { return !m_UpdateScript.empty(); }
    // Snippet runs under way (0 outside any).
    static u32 GetSnippetDepth();
    // Runs refused for their depth since the program started.
    static u32 GetRefusedRuns();

    std::string m_ActivateScript;
    std::string m_DeactivateScript;
    std::string m_UpdateScript;
    // Read and kept; nothing runs them.
    std::string m_BackupScript;
    std::string m_RestoreScript;

private:
    // Sets thisScript and runs the snippet (none when it is empty); false
    // when nothing ran: outside a level or past the depth.
    bool RunSnippet(const std::string& snippet, u32 dtMs = 0, bool timed = false);
};

u32 LinkLuaScriptClass();

} // namespace game
