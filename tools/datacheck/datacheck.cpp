// The check's frame: its sections in order, the report, the contexts and
// the lookups of one name of each kind.
#include "datacheck/datacheck_private.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace JxDataCheck
{

namespace
{

// Textures the program makes itself at start-up (the video configuration's
// shared render targets); materials and movies may name them.
const char* const kProgramTextures[] = {"_FlashRenderTarget", "_PingHalfSize", "_PongHalfSize"};

// The name must be longer than the extension, so a file called just ".png" does not count.
bool IsTextureFile(const std::string& name)
{
    const std::string lower = LowerText(name);
    for (const char* extension : {".bmp", ".png", ".tga", ".jxt", ".dds"})
    {
        const size_t n = std::strlen(extension);
        if (lower.size() > n && lower.compare(lower.size() - n, n, extension) == 0)
        {
            return true;
        }
    }
    return false;
}

std::string JoinFolders(const std::vector<std::string>& folders)
{
    std::string text;
    for (const std::string& f : folders)
    {
        text += (text.empty() ? "" : ", ") + f;
    }
    return text;
}

// The words of a text source that may be names: runs of letters, digits and
// the characters file names use.
void HarvestWords(const std::string& text, std::map<u32, std::string>* names)
{
    // A character outside the set ends the word. The text <tex name="common/a.png"/> gives tex,
    // name, common/a.png and a lone slash.
    std::string word;
    auto flush = [&]()
    {
        // Runs of 128 characters and more are dropped. emplace keeps the first name found for a
        // hash, so later words with the same hash change nothing.
        if (!word.empty() && word.size() < 128)
        {
            names->emplace(KCRC32StringNoCase(KeyBaseName(word).c_str()), KeyBaseName(word));
        }
        word.clear();
    };
    for (char c : text)
    {
        const bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.' || c == '/';
        if (part)
        {
            word += c;
        }
        else
        {
            flush();
        }
    }
    // A word that reaches the end of the text has no separator behind it. File names passed in by
    // ReadNames depend on this.
    flush();
}

} // namespace

std::string FormatProblem(const SProblem& problem)
{
    return problem.m_File + ": " + problem.m_Reference + ": " + problem.m_Why;
}

// Returns true once the check has run, even if names are missing; callers have to look at *result
// for those. False means that the run folder could not be used.
bool RunDataCheck(const SOptions& options, SResult* result, std::string* error)
{
    *result = SResult();
    std::error_code failure;
    if (!std::filesystem::is_directory(options.m_RunFolder, failure))
    {
        *error = "the run folder " + options.m_RunFolder + " is not a folder";
        return false;
    }
    // The check runs in the run folder: the other folders are taken from here.
    SOptions absolute = options;
    for (std::string& folder : absolute.m_NameSources)
    {
        folder = std::filesystem::absolute(folder, failure).string();
    }
    CFiles files;
    if (!files.Open(options.m_RunFolder, error))
    {
        return false;
    }
    CCheck check(files, absolute, *result);
    check.Run();
    return true;
}

CCheck::CCheck(CFiles& files, const SOptions& options, SResult& result)
    : m_Files(files), m_Options(options), m_Result(result)
{
}

// The reading steps come first because the checks use what they collect: ReadNames fills the table
// behind NameOf, and ReadAudio fills the banks, categories and streams that CheckAudio, CheckSound
// and CheckMusic consult.
void CCheck::Run()
{
    ReadNames();
    ReadAudio();
    ReadTexts();
    ReadFonts();
    ReadDescriptions();
    CheckAudio();
    CheckCatalogue();
    CheckDescriptions();
    CheckMenus();
}

// ---- the report ------------------------------------------------------------------------------

void CCheck::Missing(const std::string& file, const std::string& reference, const std::string& why)
{
    SProblem problem{file, reference, why};
    const std::string line = FormatProblem(problem);
    // The whole formatted line is the key, so the same name missing at two places in a file is
    // listed twice, but a place checked repeatedly only once. This happens before sorting into
    // pending and missing, so it holds for both lists.
    if (!m_Reported.insert(line).second)
    {
        return;
    }
    for (const std::string& pending : m_Options.m_Pending)
    {
        // A pending name may stand anywhere in the line, in the file, the reference or the reason.
        // An empty entry is skipped since it would be found in every line and hide all problems.
        if (!pending.empty() && line.find(pending) != std::string::npos)
        {
            m_Result.m_Pending.push_back(problem);
            return;
        }
    }
    m_Result.m_Missing.push_back(problem);
}

void CCheck::ReadNames()
{
    for (const std::string& folder : m_Options.m_NameSources)
    {
        std::error_code failure;
        // Errors go to the code and do not throw. A folder that cannot be opened is passed over,
        // and an error on the way ends this folder only; the next one starts with a fresh code.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, failure);
             !failure && it != std::filesystem::recursive_directory_iterator(); it.increment(failure))
        {
            const std::string extension = it->path().extension().string();
            if (!it->is_regular_file() ||
                (extension != ".xml" && extension != ".in" && extension != ".svg" && extension != ".txt"))
            {
                continue;
            }
            std::ifstream in(it->path());
            std::stringstream text;
            text << in.rdbuf();
            HarvestWords(text.str(), &m_Names);
            // The file's own name is harvested as well, as a built file may refer to a source by
            // its name.
            HarvestWords(it->path().filename().string(), &m_Names);
        }
    }
}

// For messages: the quoted source name if the hash was harvested, otherwise the hash itself as a
// key.
std::string CCheck::NameOf(u32 hash) const
{
    auto found = m_Names.find(hash);
    return found != m_Names.end() ? "\"" + found->second + "\"" : "key " + HexText(hash);
}

// ---- contexts --------------------------------------------------------------------------------

SContext CCheck::MenuContext() const
{
    // The places where names given by the menus are looked up. No theme or map is set.
    SContext context;
    context.m_Label = "menus";
    context.m_TextureFolders = {"common/textures", "common/vfx/textures", "menus/flash/textures"};
    context.m_EffectFolders = {"common/vfx/pyro"};
    context.m_Banks = {"MENU"};
    return context;
}

// The shared folders come first, then those of the theme, then those of the map. Theme 'A' with
// level "01" searches themes/theme_A/textures and themes/theme_A/maps/01/textures, and uses the
// banks MENU and THEMEA.
SContext CCheck::LevelContext(char theme, const std::string& level) const
{
    SContext context;
    const std::string themeRoot = std::string("themes/theme_") + theme + "/";
    context.m_Label = std::string("level ") + theme + " " + level;
    context.m_Theme = theme;
    context.m_Map = themeRoot + "maps/" + level + "/";
    context.m_TextureFolders = {"common/textures", "common/vfx/textures", themeRoot + "textures",
                                context.m_Map + "textures"};
    context.m_EffectFolders = {"common/vfx/pyro", themeRoot + "vfx", context.m_Map + "vfx"};
    context.m_Banks = {"MENU", std::string("THEME") + theme};
    return context;
}

// ---- textures --------------------------------------------------------------------------------

const std::set<u32>& CCheck::TextureKeys(const std::string& folder)
{
    // Each folder is listed once and its keys are kept, as many references search the same
    // folders.
    auto found = m_FolderTextures.find(folder);
    if (found != m_FolderTextures.end())
    {
        return found->second;
    }
    // This creates the entry even if the folder holds no textures, so an empty folder is not
    // listed again either.
    std::set<u32>& keys = m_FolderTextures[folder];
    for (const std::string& file : m_Files.ListFiles(folder))
    {
        if (IsTextureFile(file))
        {
            keys.insert(KCRC32String(KeyBaseName(file).c_str()));
        }
    }
    return keys;
}

// Takes a hash and not a name, so it also serves references that hold only the key.
bool CCheck::TextureKeyResolves(const SContext& context, u32 key)
{
    for (const char* name : kProgramTextures)
    {
        if (key == KCRC32String(KeyBaseName(name).c_str()))
        {
            return true;
        }
    }
    for (const std::string& folder : context.m_TextureFolders)
    {
        if (TextureKeys(folder).count(key) != 0)
        {
            return true;
        }
    }
    return false;
}

void CCheck::CheckTexture(const SContext& context, const std::string& file, const std::string& reference,
                          const std::string& name)
{
    Counted();
    // An empty name means that no texture is given. It counts as a reference but is no problem.
    if (name.empty() || TextureKeyResolves(context, KCRC32String(KeyBaseName(name).c_str())))
    {
        return;
    }
    Missing(file, reference,
            "texture \"" + name + "\" is in none of " + JoinFolders(context.m_TextureFolders) + " (" + context.m_Label +
                ")");
}

// ---- effects ---------------------------------------------------------------------------------

void CCheck::CheckEffect(const SContext& context, const std::string& file, const std::string& reference,
                         const std::string& name)
{
    Counted();
    if (name.empty())
    {
        return;
    }
    const u32 key = KCRC32String(KeyBaseName(name).c_str());
    for (const std::string& folder : context.m_EffectFolders)
    {
        // Cached per folder like the texture keys, but every listed file counts here, whatever its
        // extension.
        auto found = m_FolderEffects.find(folder);
        if (found == m_FolderEffects.end())
        {
            std::set<u32>& keys = m_FolderEffects[folder];
            for (const std::string& f : m_Files.ListFiles(folder))
            {
                keys.insert(KCRC32String(KeyBaseName(f).c_str()));
            }
            // The iterator still points at the end from the failed search, so it is looked up
            // again after the insertion.
            found = m_FolderEffects.find(folder);
        }
        if (found->second.count(key) != 0)
        {
            return;
        }
    }
    Missing(file, reference,
            "effect \"" + name + "\" is in none of " + JoinFolders(context.m_EffectFolders) + " (" + context.m_Label +
                ")");
}

// ---- files -----------------------------------------------------------------------------------

void CCheck::CheckFile(const std::string& file, const std::string& reference, const std::string& what,
                       const std::string& path)
{
    // The path is taken as it stands, without the folders of a context, and is counted whether or
    // not it exists.
    Counted();
    if (!m_Files.Exists(path))
    {
        Missing(file, reference, what + " " + path + " not found");
    }
}

} // namespace JxDataCheck
