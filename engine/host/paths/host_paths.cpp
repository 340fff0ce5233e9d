/*
 * Builds the paths the engine is given for temporary files and the documents folder, and makes
 * random names. Each public function assembles its answer as a std::string and hands it to
 * CopyPathOut, which copies the whole text or fails, so a path is never cut short. Environment
 * variables are used only when they hold an absolute path; otherwise a fallback is taken. Nothing
 * is cached: the environment is read afresh on each call.
 */
#include "host/paths/host_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JxHost
{
namespace
{

// The + 1 counts the terminating zero: "Z:/x/y" has six characters and needs an outSize of at
// least 7. When the text is too long, out becomes an empty string.
bool CopyPathOut(const std::string& text, char* out, std::size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    if (text.size() + 1 > outSize)
    {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// stat follows symbolic links, so a link to a folder counts as one; a stat error of whatever kind
// reads as "no folder".
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and its missing parents.
bool MakeFolders(const std::string& path)
{
    if (path.empty() || IsFolder(path))
        return true;
    // For "/a/b/c" with only "/a" present, the recursion makes "/a/b" first and the mkdir below
    // then adds "c". The slash > 0 test stops "/a" from asking for an empty parent.
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    // EEXIST counts as success because another process may create the folder between the check
    // above and this call.
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string WithSlash(std::string path)
{
    // The size test keeps the root: "/tmp//" shrinks to "/tmp" and ends as "/tmp/", while "/"
    // stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    // pw_dir points into buffer, so it has to be copied into the returned string before this
    // function ends.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file ("$HOME/..." or
// an absolute path, in double quotes), or empty.
std::string ReadUserDirs(const std::string& file, const std::string& home)
{
    FILE* f = std::fopen(file.c_str(), "r");
    if (!f)
        return "";
    std::string result;
    char line[4096];
    while (std::fgets(line, sizeof line, f))
    {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        const char key[] = "XDG_DOCUMENTS_DIR=";
        if (std::strncmp(p, key, sizeof key - 1) != 0)
            continue;
        p += sizeof key - 1;
        if (*p != '"')
            continue;
        ++p;
        const char* end = std::strchr(p, '"');
        if (!end)
            continue;
        std::string value(p, end);
        // With home "/home/ana", "$HOME/Papiers" becomes "/home/ana/Papiers". Looking at character
        // five leaves "$HOMEX/y" alone, and the next test then drops it as not absolute.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            value = home + value.substr(5);
        // There is no break, so a later valid line replaces an earlier one.
        if (!value.empty() && value[0] == '/')
            result = value;
    }
    std::fclose(f);
    return result;
}

} // namespace

bool ToEngineAbsolutePath(const char* osPath, char* out, std::size_t outSize)
{
    if (!osPath || osPath[0] != '/')
    {
        if (out && outSize)
            out[0] = 0;
        return false;
    }
    return CopyPathOut(std::string("Z:") + osPath, out, outSize);
}

bool GetTempFolderPath(char* out, std::size_t outSize)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp && tmp[0] == '/' && IsFolder(tmp)) ? tmp : "/tmp";
    return CopyPathOut("Z:" + WithSlash(folder), out, outSize);
}

bool MakeUniqueName(const char* prefix, char* out, std::size_t outSize)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes)
    {
        // getrandom may be interrupted or deliver fewer bytes than asked, so the loop continues
        // from got until all eight are there.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += std::size_t(n);
    }
    std::string name = prefix ? prefix : "";
    // The - 1 leaves out the terminating zero, giving 36 characters: a byte of 40 picks index 4,
    // 'e'.
    for (unsigned char b : bytes)
        name += kChars[b % (sizeof kChars - 1)];
    return CopyPathOut(name, out, outSize);
}

bool CreateTempFile(const char* prefix, char* out, std::size_t outSize)
{
    char folder[4096];
    if (!GetTempFolderPath(folder, sizeof folder))
        return false;
    // folder + 2 skips "Z:", because mkostemp works on the OS path. It replaces the six X
    // characters inside buffer with the name it chose.
    std::string templ = std::string(folder + 2) + (prefix ? prefix : "") + "XXXXXX";
    std::string buffer = templ;
    int fd = mkostemp(&buffer[0], O_CLOEXEC);
    if (fd < 0)
    {
        if (out && outSize)
            out[0] = 0;
        return false;
    }
    close(fd);
    if (!CopyPathOut("Z:" + buffer, out, outSize))
    {
        // The caller never learns the name in this case, so the new file would be left behind
        // without this.
        unlink(buffer.c_str());
        return false;
    }
    return true;
}

bool GetDocumentsFolderPath(char* out, std::size_t outSize)
{
    std::string home = HomeFolder();
    std::string folder;
    const char* env = std::getenv("XDG_DOCUMENTS_DIR");
    if (env && env[0] == '/')
        folder = env;
    if (folder.empty())
    {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        std::string dirs = (config && config[0] == '/') ? std::string(config) : home + "/.config";
        // Without a home folder the file is read only when XDG_CONFIG_HOME is absolute; dirs would
        // otherwise be "/.config" at the root.
        if (!home.empty() || (config && config[0] == '/'))
            folder = ReadUserDirs(dirs + "/user-dirs.dirs", home);
    }
    if (folder.empty())
    {
        // The copy only empties out; "&& false" makes the answer a failure even though the copy
        // succeeds.
        if (home.empty())
            return CopyPathOut("", out, outSize) && false;
        folder = home + "/Documents";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!MakeFolders(folder))
    {
        if (out && outSize)
            out[0] = 0;
        return false;
    }
    return CopyPathOut("Z:" + WithSlash(folder), out, outSize);
}

} // namespace JxHost
