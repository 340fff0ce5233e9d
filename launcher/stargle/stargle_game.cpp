/*
 * Tries the two program names in order through a replaceable start function and reports the
 * outcome as a name or a message.
 */
#include "stargle/stargle_game.h"

#include <cstring>
#include <initializer_list>

namespace Stargle
{

SGameStart StartGame(const std::string& folder, FStartProgram start)
{
    SGameStart result;
    for (const char* program : {GAME_PROGRAM, GAME_PROGRAM_SHORT})
    {
        int error = 0;
        JxHost::StartResult r = start(folder.c_str(), program, folder.c_str(), nullptr, &error);
        if (r == JxHost::StartResult::Started)
        {
            result.m_Started = true;
            result.m_Program = program;
            return result;
        }
        // A failed start ends the search, so the short name is tried only when the first result is
        // neither Started nor Failed.
        if (r == JxHost::StartResult::Failed)
        {
            result.m_Message = std::string(program) + " could not be started: " + std::strerror(error);
            return result;
        }
    }
    result.m_Message = std::string(GAME_PROGRAM) + " not found in " + (folder.empty() ? "the working folder" : folder) +
                       " (nor " + GAME_PROGRAM_SHORT + ")";
    return result;
}

} // namespace Stargle
