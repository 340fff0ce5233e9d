// Starting the game from the launcher's folder: "sonderwave", else the
// short name "sdw", each started in that folder. Only a program that really
// started counts as started.
#pragma once

#include "host/process/host_process.h"

#include <string>

namespace Stargle
{

typedef JxHost::StartResult (*FStartProgram)(const char* folder, const char* file, const char* workdir, int* pid,
                                             int* error);

constexpr const char* GAME_PROGRAM = "sonderwave";
constexpr const char* GAME_PROGRAM_SHORT = "sdw";

struct SGameStart
{
    bool m_Started = false;
    std::string m_Program; // the name that started
    std::string m_Message; // for the user, when nothing started
};

SGameStart StartGame(const std::string& folder, FStartProgram start = &JxHost::StartProgram);

} // namespace Stargle
