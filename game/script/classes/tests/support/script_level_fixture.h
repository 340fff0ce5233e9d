// Script-class tests over a running level: the game's classes, a level
// written as text into a data root and entered by the level's own loading
// (stand-ins for the player and the level camera), its recorded sounds
// tagged with the beat step they played on.
#pragma once

#include "tests/support/game_level_doubles.h"
#include "tests/support/script_classes_fixture.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/level/game_level_runtime.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ScriptClassesTest
{

class ScriptLevel : public ScriptClasses
{
protected:
    ScriptLevel() : m_World({{'A', {"map0"}}, {'B', {"b0"}}}) {}
    void TearDown() override
    {
        m_Level.reset();
        ScriptClasses::TearDown();
    }

    static std::string Asset(const std::string& type, const std::string& id = "")
    {
        return "<asset type=\"" + type + "\"" + (id.empty() ? "" : " ID=\"" + id + "\"") + "/>";
    }
    // Enters and starts the level of theme A (or the given one): its list
    // holds the assets, its "script.lua" the script (none when empty).
    game::CLevel& EnterLevel(const std::string& assets, const std::string& script = "", char theme = 'A')
    {
        const std::string map = theme == 'A' ? "map0" : "b0";
        m_World.WriteCompiled(test_assets::CLevelWorld::MapFile(theme, map, "level.xmc"),
                              "<level>" + Asset("CAssetPlayer", "1:1") + assets + "</level>");
        if (!script.empty())
        {
            m_World.WriteText(test_assets::CLevelWorld::MapFile(theme, map, "script.lua"), script);
        }
        m_World.Select(theme, 0);
        m_Level = std::make_unique<game::CLevel>();
        m_Level->Enter();
        m_Level->OnLoaded();
        m_Logged = m_World.m_Services.m_Log.size();
        return *m_Level;
    }
    game::CBeatClock& Clock() { return m_Level->GetClock(); }
    s32 Step() { return Clock().GetBeatCounter() % 16; }

    // Runs 60 Hz frames over the given number of beats; every sound entry
    // ("sfx X", "loop X") logged meanwhile, with the step of the beat it
    // came on.
    std::vector<std::pair<s32, std::string>> PlayBeats(s32 beats)
    {
        std::vector<std::pair<s32, std::string>> sounds;
        const s32 end = Clock().GetBeatCounter() + beats;
        for (u32 frame = 0; frame < 100000 && Clock().GetBeatCounter() < end; ++frame)
        {
            m_Level->Update(17);
            m_Level->PostUpdate(17);
            const std::vector<std::string>& log = m_World.m_Services.m_Log;
            for (; m_Logged < log.size(); ++m_Logged)
            {
                if (log[m_Logged].rfind("sfx ", 0) == 0 || log[m_Logged].rfind("loop ", 0) == 0)
                {
                    sounds.emplace_back(Step(), log[m_Logged]);
                }
            }
        }
        return sounds;
    }
    // The steps on which the entry was logged.
    static std::vector<s32> StepsOf(const std::vector<std::pair<s32, std::string>>& sounds, const std::string& entry)
    {
        std::vector<s32> steps;
        for (const auto& s : sounds)
        {
            if (s.second == entry)
            {
                steps.push_back(s.first);
            }
        }
        return steps;
    }
    // Plays until the beat step is the given one.
    void PlayToStep(s32 step)
    {
        for (int i = 0; i < 32 && Step() != step; ++i)
        {
            PlayBeats(1);
        }
    }

    test_assets::CLevelWorld m_World;
    std::unique_ptr<game::CLevel> m_Level;
    size_t m_Logged = 0;
};

} // namespace ScriptClassesTest
