// The user's "config.xml" in the documents folder: the game's reading of it,
// the complete default file it writes when there is none it can read, and
// the rewrite of its video part. The launcher writes the same file.
//
//   <config>
//     <video width="1280" height="720" vsync="true" fullscreen="true" level_of_detail="2"/>
//     <lng value="en"/>
//     <keyboard> <key name="jump" id="7" code="105" sec_code="51"/> ... </keyboard>
//   </config>
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>

class CKXmlNodeRaw;

namespace game
{

// What the game takes from the file, on top of the values it already has.
struct SUserConfig
{
    bool m_FullScreen = true;
    s32 m_ImageQuality = 2;
    bool m_VSync = true;
    u32 m_Width = 0;
    u32 m_Height = 0;
    char m_Language[3] = {'e', 'n', 0};
};

constexpr const char* CONFIG_FOLDER = "QuorlanStudio/Sonderwave/";
constexpr const char* CONFIG_FILE = "QuorlanStudio/Sonderwave/config.xml";
constexpr u32 DEFAULT_WIDTH = 1280;
constexpr u32 DEFAULT_HEIGHT = 720;
constexpr u32 DEFAULT_FILE_MIN_WIDTH = 1024;
constexpr u32 DEFAULT_FILE_MIN_HEIGHT = 768;

// "<documents>QuorlanStudio/Sonderwave/config.xml" in engine form; empty when
// the user has no documents folder (or the path does not fit).
std::string GetUserConfigPath();

// A present `video` element gives every attribute (its default when
// missing); without one the resolution is 0 x 0 and the rest is kept. The
// language is taken only when `lng`'s value is two ASCII letters.
void ReadUserConfig(const CKXmlNodeRaw& root, SUserConfig* config);
// The same from the file's text; false when it does not parse.
bool ParseUserConfig(const char* text, u32 size, SUserConfig* config);

// The language code of a locale identifier ("en" for any not listed).
const char* LanguageOfLocaleNumber(s32 localeNumber);

// The default file's exact text.
std::string FormatDefaultConfig(u32 width, u32 height, const char* language);

// Writes text to path through a temporary file in the same folder renamed
// over it (the folder is made when missing); false when it was not written.
bool WriteConfigText(const char* path, const std::string& text);

// The parsed text (false when it does not parse).
bool ParseConfigDocument(const char* text, u32 size, CKXmlNodeRaw* root);
// The parsed file (false when it is missing, too large or does not parse),
// and the document written back through WriteConfigText.
bool LoadConfigDocument(const char* path, CKXmlNodeRaw* root);
bool SaveConfigDocument(const char* path, const CKXmlNodeRaw& root);

// Rewrites the `video` element of an existing file (made when absent),
// keeping every other element; false when the file is missing or unreadable.
bool SaveVideoConfig(const char* path, u32 width, u32 height, bool vsync, bool fullScreen, s32 imageQuality);

} // namespace game
