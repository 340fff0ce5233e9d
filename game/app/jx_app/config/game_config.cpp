/*
 * Turns the user's XML configuration into settings and back, and generates a default document with
 * video mode, language and key bindings. ParseUserConfig parses text into a node tree and
 * ReadUserConfig copies values from it into an SUserConfig; LoadConfigDocument starts from a path
 * and leaves the tree to the caller. On the way out, SaveConfigDocument serialises a tree to text
 * and WriteConfigText puts it on disk. SaveVideoConfig chains both directions. Apart from constant
 * tables the functions share no state, and failures come back as false or an empty path.
 */
#include "jx_app/config/game_config.h"

#include "host/paths/host_paths.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace game
{
namespace
{

// Full identifiers are listed because the low ten bits alone are ambiguous: 1046 (1024 + 22) is
// "br" while 2070 (2048 + 22) is "pt".
struct SLocaleLanguage
{
    const char* m_Code;
    // The list does not own its numbers. Their array lives as long as the table only because the
    // entries are aggregate-initialised in place; a constructor copying a list argument would
    // leave it dangling.
    std::initializer_list<s32> m_Numbers;
};

// Locale identifiers of the default file's language; any other is "en".
const SLocaleLanguage kLocaleLanguages[] = {
    {"ar", {1025, 2049, 3073, 4097, 5121, 6145, 7169, 8193, 9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385}},
    {"cz", {1029}},
    {"da", {1030}},
    {"de", {1031, 2055, 3079, 4103, 5127}},
    {"gr", {1032}},
    {"en", {1033, 2057, 3081, 4105, 5129, 6153, 7177, 8201, 9225, 10249, 11273}},
    {"es", {1034,  2058,  3082,  4106,  5130,  6154,  7178,  8202,  9226,  10250,
            11274, 12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490}},
    {"fi", {1035}},
    {"fr", {1036, 2060, 3084, 4108, 5132}},
    {"hu", {1038}},
    {"it", {1040, 2064}},
    {"nl", {1043, 2067}},
    {"no", {1044, 2068}},
    {"po", {1045}},
    {"br", {1046}},
    {"pt", {2070}},
    {"ru", {1049}},
    {"sv", {1053, 2077}},
    {"tu", {1055}},
};

struct SDefaultKey
{
    const char* m_Name;
    s32 m_Id, m_Code, m_SecondCode;
};

// Written out in this order by FormatDefaultConfig. The id is stored explicitly, not taken from
// the position: 16 comes before 15.
const SDefaultKey kDefaultKeys[] = {
    {"jump", 7, 105, 51},        {"dash", 8, 87, 0},        {"slam", 9, 106, 47}, {"move_left", 10, 107, 29},
    {"move_right", 11, 108, 32}, {"pulse", 12, 95, 90},     {"help", 13, 97, 0},  {"absorb", 14, 87, 0},
    {"tune_up", 16, 33, 67},     {"tune_down", 15, 45, 66},
};

constexpr u32 FILE_FLAGS = KFILE_FLAG_RAW_PATH | KFILE_FLAG_QUIET | KFILE_FLAG_NO_RETRY;
// 4 MiB; a file of exactly 4194304 bytes is still accepted.
constexpr u32 MAX_CONFIG_SIZE = 4u << 20;

// The document as tab-indented text.
class CTextStream : public CKStream
{
public:
    bool Write(const void* data, u32 size) override
    {
        m_Text.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string m_Text;
};

// Explicit ranges keep the test independent of the C locale and valid for negative char values.
bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The cast is unchecked and relies on a raw node's children being raw nodes too; a missing child
// stays null.
const CKXmlNodeRaw* ChildOf(const CKXmlNodeRaw& root, const char* name)
{
    return static_cast<const CKXmlNodeRaw*>(root.GetChild(name));
}

// An empty file succeeds with an empty vector. After a failed read the vector is already resized,
// so its contents must not be used.
bool ReadFile(const char* path, std::vector<char>* out)
{
    std::unique_ptr<CKFile> file(KFileOpen(path, eRead, FILE_FLAGS));
    if (!file)
    {
        return false;
    }
    const u32 size = file->GetFileSize();
    if (size > MAX_CONFIG_SIZE)
    {
        return false;
    }
    out->resize(size);
    return size == 0 || file->Read(out->data(), size);
}

bool ParseDocument(const char* text, u32 size, CKXmlNodeRaw* root)
{
    CKMemoryFile memory;
    return memory.OpenMemory(const_cast<char*>(text), size, size, eRead, 0, "config.xml") && root->Load(&memory);
}

} // namespace

// The folder and CONFIG_FILE are joined without adding a separator. The strict length test leaves
// room for the terminator, and the empty result is refused by the load and write functions below.
std::string GetUserConfigPath()
{
    char folder[KFILE_MAX_PATH];
    if (!JxHost::GetDocumentsFolderPath(folder, sizeof folder))
    {
        return std::string();
    }
    std::string path = std::string(folder) + CONFIG_FILE;
    return path.size() < KFILE_MAX_PATH ? path : std::string();
}

// Without a video node only the size is reset to 0 and the other video fields keep the caller's
// values; with one, each missing attribute gets its default. The dimensions are clamped
// separately, so 1280 by -1 becomes 1280 by 0.
void ReadUserConfig(const CKXmlNodeRaw& root, SUserConfig* config)
{
    if (const CKXmlNodeRaw* video = ChildOf(root, "video"))
    {
        config->m_FullScreen = video->GetAttributeBool("fullscreen", true);
        config->m_ImageQuality = video->GetAttributeInt("level_of_detail", 2);
        config->m_VSync = video->GetAttributeBool("vsync", true);
        const s32 width = video->GetAttributeInt("width", s32(DEFAULT_WIDTH));
        const s32 height = video->GetAttributeInt("height", s32(DEFAULT_HEIGHT));
        config->m_Width = width > 0 ? u32(width) : 0;
        config->m_Height = height > 0 ? u32(height) : 0;
    }
    else
    {
        config->m_Width = 0;
        config->m_Height = 0;
    }
    if (const CKXmlNodeRaw* lng = ChildOf(root, "lng"))
    {
        // Only a code of two letters can name a localisation file.
        char code[3] = {};
        if (lng->GetAttributeText("value", code, sizeof code) && IsAsciiLetter(code[0]) && IsAsciiLetter(code[1]) &&
            code[2] == 0)
        {
            // Copies the terminator as well, so m_Language needs at least three bytes. The case is
            // kept, and a rejected code leaves the previous language.
            std::memcpy(config->m_Language, code, sizeof code);
        }
    }
}

bool ParseUserConfig(const char* text, u32 size, SUserConfig* config)
{
    CKXmlNodeRaw root;
    if (!ParseDocument(text, size, &root))
    {
        return false;
    }
    ReadUserConfig(root, config);
    return true;
}

// Scans for an exact match: 3079 gives "de", an unlisted 1050 gives "en". The result is a string
// literal, so the caller must not free it.
const char* LanguageOfLocaleNumber(s32 localeNumber)
{
    for (const SLocaleLanguage& entry : kLocaleLanguages)
    {
        for (s32 number : entry.m_Numbers)
        {
            if (number == localeNumber)
            {
                return entry.m_Code;
            }
        }
    }
    return "en";
}

// The language goes in unescaped, so it must not contain quotes or XML special characters. No
// level_of_detail is written; ReadUserConfig then supplies 2.
std::string FormatDefaultConfig(u32 width, u32 height, const char* language)
{
    char line[256];
    std::string text = "<config>\n";
    KStrFormatN(line, sizeof line, "\t<video width=\"%d\" height=\"%d\" vsync=\"true\" fullscreen=\"true\"/>\n",
                s32(width), s32(height));
    text += line;
    KStrFormatN(line, sizeof line, "\t<lng value=\"%s\"/>\n", language);
    text += line;
    text += "\t<keyboard>\n";
    for (const SDefaultKey& key : kDefaultKeys)
    {
        KStrFormatN(line, sizeof line, "\t\t<key name=\"%s\" id=\"%d\" code=\"%d\" sec_code=\"%d\"/>\n", key.m_Name,
                    key.m_Id, key.m_Code, key.m_SecondCode);
        text += line;
    }
    text += "\t</keyboard>\n</config>\n";
    return text;
}

bool WriteConfigText(const char* path, const std::string& text)
{
    if (path == nullptr || path[0] == 0 || !KFileCreateParentPath(path))
    {
        return false;
    }
    std::unique_ptr<CKFile> file(KFileOpen(path, eWrite, FILE_FLAGS));
    if (!file)
    {
        return false;
    }
    // The result is held back so that the file is closed explicitly even after a failed write;
    // success needs both.
    const bool written = text.empty() || file->Write(text.data(), u32(text.size()));
    // Closing renames the temporary file over the old one, and only when
    // every byte was written.
    return file->CloseChecked() && written;
}

bool ParseConfigDocument(const char* text, u32 size, CKXmlNodeRaw* root)
{
    return ParseDocument(text, size, root);
}

bool LoadConfigDocument(const char* path, CKXmlNodeRaw* root)
{
    std::vector<char> bytes;
    return path != nullptr && path[0] != 0 && ReadFile(path, &bytes) &&
           ParseDocument(bytes.data(), u32(bytes.size()), root);
}

// Serialising to memory first means a failed Save never touches the file on disk.
bool SaveConfigDocument(const char* path, const CKXmlNodeRaw& root)
{
    CTextStream stream;
    return root.Save(&stream) && WriteConfigText(path, stream.m_Text);
}

// Edits the existing document so that its other nodes, such as the key bindings, are carried over.
// A file that cannot be loaded makes this fail; no new one is created.
bool SaveVideoConfig(const char* path, u32 width, u32 height, bool vsync, bool fullScreen, s32 imageQuality)
{
    CKXmlNodeRaw root;
    if (!LoadConfigDocument(path, &root))
    {
        return false;
    }
    CKXmlNodeRaw* video = static_cast<CKXmlNodeRaw*>(root.GetChild("video"));
    if (video == nullptr)
    {
        video = root.AddChild(new CKXmlNodeRaw("video"));
    }
    video->SetAttributeInt("width", s32(width));
    video->SetAttributeInt("height", s32(height));
    video->SetAttribute("vsync", vsync ? "true" : "false");
    video->SetAttribute("fullscreen", fullScreen ? "true" : "false");
    video->SetAttributeInt("level_of_detail", imageQuality);
    return SaveConfigDocument(path, root);
}

} // namespace game
