/*
 * Turns config.xml into launcher settings and back while keeping what else the document holds.
 * Reading loads the file into an XML tree, from which ApplyConfig copies the video and language
 * values. Writing loads the file again, merges the settings into that tree, saves it to memory and
 * parses the result back; config.xml is overwritten only after that check passes. If the existing
 * document fails it, a fresh one takes its place and the old bytes go to a ".bad" copy.
 */
#include "stargle/stargle_config.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"

#include "host/paths/host_paths.h"

#include <memory>
#include <vector>

namespace Stargle
{
namespace
{

// The position in this table is the language number held in m_Language, so reordering the entries
// changes what a stored number means: FindLanguageCode("DE") gives 3 and GetLanguageCode(3) gives
// "de".
const char* const kLanguageCodes[LANGUAGE_COUNT] = {"en", "fr", "it", "de", "es", "ru", "po", "pt", "br", "sv",
                                                    "da", "nl", "cz", "fi", "no", "hu", "gr", "tu", "ar"};

struct SDefaultKey
{
    const char* m_Name;
    s32 m_Id, m_Code, m_SecondCode;
};
// Used only when the document has no keyboard element; an existing one is left as it is, even if
// it lacks some of these keys.
const SDefaultKey kDefaultKeys[] = {
    {"jump", 7, 105, 51},        {"dash", 8, 87, 0},        {"slam", 9, 106, 47}, {"move_left", 10, 107, 29},
    {"move_right", 11, 108, 32}, {"pulse", 12, 95, 90},     {"help", 13, 97, 0},  {"absorb", 14, 87, 0},
    {"tune_up", 16, 33, 67},     {"tune_down", 15, 45, 66},
};

// A configuration file is a few hundred bytes; anything far larger is not one.
constexpr u32 kMaxConfigSize = 4u << 20;
constexpr u32 kFileFlags = KFILE_FLAG_RAW_PATH | KFILE_FLAG_QUIET | KFILE_FLAG_NO_RETRY;

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The loop ends at the first terminator, and the last comparison holds only if both texts end
// there: "en" against "eng" compares 0 with 'g' and fails.
bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b))
            return false;
    return *a == *b;
}

CKXmlNodeRaw* Child(const CKXmlNodeRaw& root, const char* name)
{
    return static_cast<CKXmlNodeRaw*>(root.GetChild(name));
}

// Width and height count only as a pair: 1920 by 0 writes both defaults, not a mix. ReadsBack
// repeats this rule and must change with it.
void SetVideo(CKXmlNodeRaw& video, const SLauncherSettings& settings)
{
    bool chosen = settings.m_Width > 0 && settings.m_Height > 0;
    video.SetAttributeInt("width", chosen ? settings.m_Width : DEFAULT_WIDTH);
    video.SetAttributeInt("height", chosen ? settings.m_Height : DEFAULT_HEIGHT);
    video.SetAttribute("vsync", settings.m_VSync ? "true" : "false");
    video.SetAttribute("fullscreen", settings.m_Fullscreen ? "true" : "false");
}

// A language number outside the table leaves the attribute as it was, so an unknown code already
// in the file survives.
void SetLanguage(CKXmlNodeRaw& lng, s32 language)
{
    if (const char* code = GetLanguageCode(language))
        lng.SetAttribute("value", code);
}

CKXmlNodeRaw* MakeKeyboard()
{
    CKXmlNodeRaw* keyboard = new CKXmlNodeRaw("keyboard");
    for (const SDefaultKey& k : kDefaultKeys)
    {
        CKXmlNodeRaw* key = new CKXmlNodeRaw("key");
        key->SetAttribute("name", k.m_Name);
        key->SetAttributeInt("id", k.m_Id);
        key->SetAttributeInt("code", k.m_Code);
        key->SetAttributeInt("sec_code", k.m_SecondCode);
        keyboard->AddChild(key);
    }
    return keyboard;
}

// False covers a file that cannot be opened, one above 4194304 bytes and a failed read. An empty
// file succeeds with no bytes.
bool ReadWholeFile(const std::string& path, std::vector<u8>& bytes)
{
    std::unique_ptr<CKFile> file(KFileOpen(path.c_str(), eRead, kFileFlags));
    if (!file)
        return false;
    u32 size = file->GetFileSize();
    if (size > kMaxConfigSize)
        return false;
    bytes.resize(size);
    return size == 0 || file->Read(bytes.data(), size);
}

bool WriteWholeFile(const std::string& path, const void* data, u32 size)
{
    std::unique_ptr<CKFile> file(KFileOpen(path.c_str(), eWrite, kFileFlags));
    if (!file)
        return false;
    bool written = size == 0 || file->Write(data, size);
    // CloseChecked stands first so that it runs even after a failed write, and an error reported
    // only on closing still makes the result false.
    return file->CloseChecked() && written;
}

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

void KeepBadCopy(const std::string& path, const std::vector<u8>& bytes)
{
    WriteWholeFile(path + ".bad", bytes.data(), u32(bytes.size()));
}

bool ReadsBack(const std::string& text, const SLauncherSettings& settings)
{
    CKStrUTF8 utf8;
    utf8.AssignUTF8(text.data(), u32(text.size()));
    CKXmlNodeRaw again;
    if (!again.Parse(utf8) || Child(again, "video") == nullptr || Child(again, "keyboard") == nullptr)
        return false;
    SLauncherSettings read;
    // ApplyConfig changes the language only for a known code, so the expected number is set
    // beforehand. The last condition below skips the language when its number has no code, since
    // SetLanguage then wrote nothing.
    read.m_Language = settings.m_Language;
    ApplyConfig(again, read);
    bool chosen = settings.m_Width > 0 && settings.m_Height > 0;
    return read.m_Width == (chosen ? settings.m_Width : DEFAULT_WIDTH) &&
           read.m_Height == (chosen ? settings.m_Height : DEFAULT_HEIGHT) && read.m_VSync == settings.m_VSync &&
           read.m_Fullscreen == settings.m_Fullscreen &&
           (GetLanguageCode(settings.m_Language) == nullptr || read.m_Language == settings.m_Language);
}

} // namespace

const char* GetLanguageCode(s32 index)
{
    return index >= 0 && index < LANGUAGE_COUNT ? kLanguageCodes[index] : nullptr;
}

s32 FindLanguageCode(const char* code)
{
    for (s32 i = 0; code != nullptr && i < LANGUAGE_COUNT; ++i)
        if (EqualNoCase(code, kLanguageCodes[i]))
            return i;
    return -1;
}

// Z:\home\me becomes /home/me. Other drive letters stay, with only the backslashes turned.
std::string SystemPath(const std::string& enginePath)
{
    std::string path = enginePath;
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':')
        path.erase(0, 2);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string GetConfigPath()
{
    char folder[KFILE_MAX_PATH];
    if (!JxHost::GetDocumentsFolderPath(folder, sizeof folder))
        return std::string();
    // Nothing is put between the two parts, so the folder must already end in a separator.
    std::string path = std::string(folder) + "QuorlanStudio/Sonderwave/config.xml";
    return path.size() < KFILE_MAX_PATH ? path : std::string();
}

// A video element overwrites all four of its values, with defaults for absent attributes; without
// the element the caller's values stay. Sizes are not range-checked here, but SetVideo replaces
// unusable ones on writing.
void ApplyConfig(const CKXmlNodeRaw& root, SLauncherSettings& settings)
{
    if (const CKXmlNodeRaw* video = Child(root, "video"))
    {
        settings.m_Width = video->GetAttributeInt("width", DEFAULT_WIDTH);
        settings.m_Height = video->GetAttributeInt("height", DEFAULT_HEIGHT);
        settings.m_VSync = video->GetAttributeBool("vsync", true);
        settings.m_Fullscreen = video->GetAttributeBool("fullscreen", true);
    }
    if (const CKXmlNodeRaw* lng = Child(root, "lng"))
    {
        char code[256];
        if (lng->GetAttributeText("value", code, sizeof code))
        {
            s32 language = FindLanguageCode(code);
            if (language >= 0)
                settings.m_Language = language;
        }
    }
}

void MergeConfig(CKXmlNodeRaw& root, const SLauncherSettings& settings)
{
    if (CKXmlNodeRaw* video = Child(root, "video"))
        SetVideo(*video, settings);
    else
    {
        CKXmlNodeRaw* added = new CKXmlNodeRaw("video");
        SetVideo(*added, settings);
        root.AddChild(added);
    }
    if (CKXmlNodeRaw* lng = Child(root, "lng"))
        SetLanguage(*lng, settings.m_Language);
    else
    {
        CKXmlNodeRaw* added = new CKXmlNodeRaw("lng");
        SetLanguage(*added, settings.m_Language);
        root.AddChild(added);
    }
    if (Child(root, "keyboard") == nullptr)
        root.AddChild(MakeKeyboard());
}

EConfigFile LoadConfigDocument(const std::string& path, CKXmlNodeRaw& root)
{
    // Read, written and kept as ".bad" through one resolution of the path
    // (used as given), never under the game's data root.
    std::vector<u8> bytes;
    if (path.empty() || !ReadWholeFile(path, bytes))
        return EConfigFile::Missing;
    CKMemoryFile memory;
    if (memory.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "config.xml") &&
        root.Load(&memory))
        return EConfigFile::Loaded;
    root.Clear();
    KeepBadCopy(path, bytes);
    return EConfigFile::Unparsable;
}

EConfigFile ReadLauncherConfig(const std::string& path, SLauncherSettings& settings)
{
    CKXmlNodeRaw root;
    EConfigFile state = LoadConfigDocument(path, root);
    if (state == EConfigFile::Loaded)
        ApplyConfig(root, settings);
    return state;
}

// root is changed even when this fails, and text may already hold the rejected document, so text
// is to be used only after true.
bool SaveMergedConfig(CKXmlNodeRaw& root, const SLauncherSettings& settings, std::string& text)
{
    MergeConfig(root, settings);
    CTextStream stream;
    if (!root.Save(&stream))
        return false;
    text.swap(stream.m_Text);
    return ReadsBack(text, settings);
}

bool WriteLauncherConfig(const std::string& path, const SLauncherSettings& settings)
{
    if (path.empty())
        return false;
    // Loaded again instead of being passed on from the first read, so other elements changed on
    // disk while the dialog was open are kept.
    CKXmlNodeRaw root;
    EConfigFile state = LoadConfigDocument(path, root);
    std::string text;
    if (state != EConfigFile::Loaded || !SaveMergedConfig(root, settings, text))
    {
        std::vector<u8> bytes;
        // LoadConfigDocument has already copied an unparsable file, so this copies only one that
        // parsed but failed the merge or its check.
        if (state == EConfigFile::Loaded && ReadWholeFile(path, bytes))
            KeepBadCopy(path, bytes);
        // Drops the nodes of a rejected merge; the user's settings are then merged into the empty
        // document, so they are not lost with it.
        root.Clear();
        root.SetName("config");
        if (!SaveMergedConfig(root, settings, text))
            return false;
    }
    if (!KFileCreateParentPath(path.c_str()))
        return false;
    return WriteWholeFile(path, text.data(), u32(text.size()));
}

} // namespace Stargle
