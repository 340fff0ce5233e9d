// Starting another program of the system: the program beside the running
// one, started in a given folder with none of our descriptors beyond 0-2
// and a clean signal state. A start that fails is reported as such.
//
// Paths here are OS paths.
#pragma once

#include <cstddef>

namespace JxHost
{

enum class StartResult
{
    Started,
    NotFound, // no such file
    Failed,   // exists but could not be run (see *error)
};

// The folder of the running program, without a trailing '/'.
bool GetExecutableFolder(char* out, std::size_t outSize);

// Starts folder/file with argv {file}, the environment inherited, in workdir
// (null or empty: the caller's working folder). The child is not waited
// for; *pid (when given) receives its id, *error the errno of a failure.
StartResult StartProgram(const char* folder, const char* file, const char* workdir, int* pid, int* error);

// Opens a web page in the user's browser through "xdg-open" (found on PATH),
// never through a shell, so the address cannot change the command. Only
// "https://" and "http://" addresses without control characters are taken;
// an empty one does nothing. False when nothing was started. The helper is
// not waited for here: ReapChildren collects it once it has ended.
bool OpenWebPage(const char* url);
// Whether OpenWebPage takes the address.
bool IsWebAddress(const char* url);
// Collects every helper started by OpenWebPage that has ended (never
// blocks). The window's event pump calls it once per turn.
void ReapChildren();
// Helpers started and not yet collected.
int GetUnreapedChildCount();

} // namespace JxHost
