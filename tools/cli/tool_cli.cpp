/*
 * Gives the command-line tools strict number parsing, whole-file reading and writing, and uniform
 * messages with exit codes. The parsers check the text around the C library's conversion and store
 * a result only when all of it is valid and within range. The file functions return false on
 * failure and put the action, the path and the system's reason into the optional error string, in
 * a form that CTool::Fail can print behind the tool's name.
 */
#include "cli/tool_cli.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace JxToolCli
{
namespace
{

struct SFileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, SFileCloser>;

// Returns false so that a caller can report and leave in one statement. errno is read into code at
// the call, before building the text can change it.
bool Failed(std::string* error, const char* what, const std::string& path, int code)
{
    if (error != nullptr)
        *error = std::string(what) + " " + path + ": " + SystemError(code);
    return false;
}

// Digits only (hex digits after "0x" with base 0): strtoul alone takes
// blanks, signs and stops at junk.
bool IsPlainNumber(const char* text, int base)
{
    if (text == nullptr || *text == 0)
        return false;
    if (base == 0 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        text += 2;
        if (*text == 0)
            return false;
        for (; *text; ++text)
            if (!std::isxdigit(static_cast<unsigned char>(*text)))
                return false;
        return true;
    }
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// out keeps its old content when the file cannot be opened, but holds the part read so far after a
// read error.
template <typename Data> bool ReadWhole(const std::string& path, Data& out, std::string* error)
{
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return Failed(error, "cannot read", path, errno);
    out.clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        out.insert(out.end(), buffer, buffer + got);
    // fread returns 0 at the end and on error alike; ferror tells them apart.
    if (std::ferror(file.get()))
        return Failed(error, "cannot read", path, errno ? errno : EIO);
    return true;
}

} // namespace

bool IsHelp(const char* arg)
{
    return arg != nullptr && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0);
}

bool WantsHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (IsHelp(argv[i]))
            return true;
    return false;
}

bool ParseU32(const char* text, u32 min, u32 max, u32* out, int base)
{
    if (!IsPlainNumber(text, base))
        return false;
    errno = 0;
    char* end = nullptr;
    // The type is wider than u32, so 4294967296 is compared with max instead of wrapping to 0.
    // With base 0 a leading zero means octal: "010" gives 8, and "08" stops at the 8 and is
    // refused.
    const unsigned long long value = std::strtoull(text, &end, base);
    if (errno != 0 || *end != 0 || value < min || value > max)
        return false;
    *out = u32(value);
    return true;
}

bool ParseS32(const char* text, s32 min, s32 max, s32* out)
{
    if (text == nullptr)
        return false;
    const bool negative = text[0] == '-';
    // Steps over one minus at most: "--1" leaves "-1" and "-" leaves nothing, and both fail.
    // strtoll then gets the text with its sign.
    if (!IsPlainNumber(text + (negative ? 1 : 0), 10))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != 0 || value < min || value > max)
        return false;
    *out = s32(value);
    return true;
}

bool ParseDouble(const char* text, double min, double max, double* out)
{
    if (text == nullptr || *text == 0 || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // isfinite is needed because NaN compares false with both bounds.
    if (errno != 0 || *end != 0 || !std::isfinite(value) || value < min || value > max)
        return false;
    *out = value;
    return true;
}

int CTool::Help() const
{
    std::fputs(m_Usage, stdout);
    return EXIT_OK;
}

int CTool::BadArgument(const std::string& arg, const std::string& why) const
{
    std::fprintf(stderr, "%s: bad argument '%s': %s (%s --help shows the usage)\n", m_Name, arg.c_str(), why.c_str(),
                 m_Name);
    return EXIT_BAD_ARGUMENT;
}

int CTool::Fail(const std::string& what) const
{
    std::fprintf(stderr, "%s: %s\n", m_Name, what.c_str());
    return EXIT_FAILED;
}

std::string SystemError(int error)
{
    // A failure that left errno at 0 would otherwise read as success.
    return std::strerror(error != 0 ? error : EIO);
}

bool ReadFile(const std::string& path, std::vector<u8>& bytes, std::string* error)
{
    return ReadWhole(path, bytes, error);
}

bool ReadFile(const std::string& path, std::string& text, std::string* error)
{
    return ReadWhole(path, text, error);
}

bool WriteFile(const std::string& path, const void* data, size_t size, std::string* error)
{
    errno = 0;
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return Failed(error, "cannot write", path, errno);
    // With size 0 data is not touched, yet "wb" has already created or emptied the file.
    if (size > 0 && std::fwrite(data, 1, size, file.get()) != size)
        return Failed(error, "cannot write", path, errno);
    // Buffered bytes may be written out only at the close, so its result counts as part of the
    // write. release() comes first, or the pointer would close the file a second time.
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0)
        return Failed(error, "cannot write", path, errno);
    return true;
}

bool MakeFolders(const std::string& path, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The second test catches a path that exists but is no folder when ec stays clear; ENOTDIR
    // then supplies the reason.
    if (!ec && std::filesystem::is_directory(path, ec))
        return true;
    if (error != nullptr)
        *error = "cannot create the folder " + path + ": " + (ec ? ec.message() : SystemError(ENOTDIR));
    return false;
}

} // namespace JxToolCli
