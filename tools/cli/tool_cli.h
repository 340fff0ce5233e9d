// Command lines of the tools: strict number parsing, the usage text on
// "--help" (standard output, exit 0), bad arguments named on standard error
// (exit 2), and file errors with the system's reason (exit 1).
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxToolCli
{

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_ARGUMENT = 2;

// "--help" or "-h".
bool IsHelp(const char* arg);
// True when any argument asks for help.
bool WantsHelp(int argc, char** argv);

// Whole-text numbers within [min, max]: no sign on unsigned values, no
// leading blanks, no trailing characters. base 0 also takes "0x..." hex.
bool ParseU32(const char* text, u32 min, u32 max, u32* out, int base = 10);
bool ParseS32(const char* text, s32 min, s32 max, s32* out);
// A finite decimal number within [min, max].
bool ParseDouble(const char* text, double min, double max, double* out);

// One tool's messages.
class CTool
{
public:
    CTool(const char* name, const char* usage) : m_Name(name), m_Usage(usage) {}

    const char* Name() const { return m_Name; }
    // The usage text on standard output; EXIT_OK.
    int Help() const;
    // "<tool>: bad argument '<arg>': <why>" on standard error, with a hint
    // to "--help"; EXIT_BAD_ARGUMENT.
    int BadArgument(const std::string& arg, const std::string& why) const;
    // "<tool>: <what>" on standard error; EXIT_FAILED.
    int Fail(const std::string& what) const;

private:
    const char* m_Name;
    const char* m_Usage;
};

// The system's text for an errno value.
std::string SystemError(int error);

// Whole files on OS paths. On failure *error holds what failed and why
// ("cannot write out/a.bin: No such file or directory").
bool ReadFile(const std::string& path, std::vector<u8>& bytes, std::string* error);
bool ReadFile(const std::string& path, std::string& text, std::string* error);
bool WriteFile(const std::string& path, const void* data, size_t size, std::string* error);
// Creates a folder and every missing parent; false with the reason.
bool MakeFolders(const std::string& path, std::string* error);

} // namespace JxToolCli
