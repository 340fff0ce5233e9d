// jxdatacheck: every name a shipped file gives (textures, models,
// animations, sounds, music streams, voices, effects, videos, movies,
// fonts, text keys) looked up in a run folder the way the game's loaders
// look it up, with the packages mounted as the game mounts them. A name that
// does not resolve is reported with the file that gives it and where in that
// file it stands.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxDataCheck
{

struct SOptions
{
    // The run folder: the game's data root, its packages and loose files.
    std::string m_RunFolder;
    // The effects the program carries itself (the materials' "<name>.fx").
    std::vector<std::string> m_BuiltinEffects;
    // Folders of text sources; names found there name the hashes that the
    // built files keep instead of names (a material's texture key).
    std::vector<std::string> m_NameSources;
    // Names another change is still to provide: a reference that holds one
    // of them is listed as pending and does not fail the check.
    std::vector<std::string> m_Pending;
};

struct SProblem
{
    std::string m_File;      // the file that gives the name, as the game opens it
    std::string m_Reference; // where in that file ("asset 3:1 CAssetRhythmic, setting id_sfx")
    std::string m_Why;       // what was looked for and where
};

struct SResult
{
    std::vector<SProblem> m_Missing;
    std::vector<SProblem> m_Pending;
    u32 m_Files = 0;      // files read
    u32 m_References = 0; // names looked up
};

// False (with *error) when the run folder cannot be used at all; otherwise
// the problems are in *result.
bool RunDataCheck(const SOptions& options, SResult* result, std::string* error);

// "<file>: <reference>: <why>"
std::string FormatProblem(const SProblem& problem);

} // namespace JxDataCheck
