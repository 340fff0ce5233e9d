// The launcher's settings and the user's "config.xml": read, merged into the
// existing document and written back.
//
// Merging keeps everything of an existing file (other elements, other
// attributes of `video`, the order of children); new elements go after the
// existing ones in the order `video`, `lng`, `keyboard`. An existing
// `keyboard` block is never touched; a file without one gains the default
// keys.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>

class CKXmlNodeRaw;

namespace Stargle
{

struct SLauncherSettings
{
    s32 m_Width = 0;
    s32 m_Height = 0;
    bool m_VSync = true;
    bool m_Fullscreen = true;
    s32 m_Language = -1; // index into the language codes, -1: not set
};

constexpr s32 LANGUAGE_COUNT = 19;
// The code written to `lng` for an index, null outside 0..18.
const char* GetLanguageCode(s32 index);
// The index of a code (ASCII case ignored), -1 when it names none.
s32 FindLanguageCode(const char* code);

// Used for a `video` element that lacks a size, and for a size never chosen.
constexpr s32 DEFAULT_WIDTH = 1280;
constexpr s32 DEFAULT_HEIGHT = 720;

// "<documents>QuorlanStudio/Sonderwave/config.xml" in engine form; empty when
// the user has no documents folder.
std::string GetConfigPath();

// A path as the user knows it: the engine's drive form "Z:/..." without
// "Z:", '\\' as '/'.
std::string SystemPath(const std::string& enginePath);

// Settings from a parsed document (the root element).
void ApplyConfig(const CKXmlNodeRaw& root, SLauncherSettings& settings);
// Writes the settings into a document (the root element).
void MergeConfig(CKXmlNodeRaw& root, const SLauncherSettings& settings);

// Merges the settings into the document and saves it as indented text.
// False when the saved text does not read back as the settings (a document
// whose names the text form cannot carry): the caller then starts afresh.
bool SaveMergedConfig(CKXmlNodeRaw& root, const SLauncherSettings& settings, std::string& text);

enum class EConfigFile
{
    Missing, // no file, or it cannot be opened
    Loaded,
    Unparsable, // kept as "<path>.bad"; the settings keep their values
};

// Loads the document at path; an unparsable file is copied to "<path>.bad"
// and the document is left empty.
EConfigFile LoadConfigDocument(const std::string& path, CKXmlNodeRaw& root);
EConfigFile ReadLauncherConfig(const std::string& path, SLauncherSettings& settings);
// Merges into the existing document (or a new "config" root when there is
// none, or it does not parse or write back; the old file is then kept as
// "<path>.bad") and replaces the file only once every byte is written.
// False when nothing could be written.
bool WriteLauncherConfig(const std::string& path, const SLauncherSettings& settings);

} // namespace Stargle
