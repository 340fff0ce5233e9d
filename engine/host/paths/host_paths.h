// The user's folders and temporary names, in the engine's form.
//
// An OS-absolute path reaches the engine with the drive root "Z:" in front
// of the Linux path ("Z:/home/ana/Documents/"), so the engine's path rules
// (a drive root is a root, one leading separator is not) hold unchanged;
// the file layer strips "Z:" again at the OS boundary (ToOsPath in
// host/file). Folders are answered with a trailing '/'.
#pragma once

#include <cstddef>

namespace JxHost
{

// "/x/y" -> "Z:/x/y". False for a relative path or when it does not fit.
bool ToEngineAbsolutePath(const char* osPath, char* out, std::size_t outSize);

// The temporary folder: $TMPDIR when it names an existing folder, else
// "/tmp". Engine form with a trailing '/'.
bool GetTempFolderPath(char* out, std::size_t outSize);

// prefix followed by 8 random characters [a-z0-9] (no folder).
bool MakeUniqueName(const char* prefix, char* out, std::size_t outSize);

// Creates a new empty file named prefix + 6 unique characters in the
// temporary folder (never replacing an existing file) and answers its path
// in engine form.
bool CreateTempFile(const char* prefix, char* out, std::size_t outSize);

// The user's documents folder: $XDG_DOCUMENTS_DIR, else the
// XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (or
// ~/.config/user-dirs.dirs), else $HOME/Documents; created when missing.
// Engine form with a trailing '/'.
bool GetDocumentsFolderPath(char* out, std::size_t outSize);

} // namespace JxHost
