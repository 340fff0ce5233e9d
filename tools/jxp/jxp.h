// The package writer and inspector: builds .jxp packages (version 4 or 5)
// from a folder or a list of entries, each entry stored plain, zlib- or
// LZO1X-compressed; lists and extracts packages by mounting them with the
// engine's package manager and reading through its entry files.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxJxp
{

enum EStorage : u32
{
    eStorePlain = 0,
    eStoreLzo = 1,  // the LZO1X flag of an entry
    eStoreZlib = 2, // the zlib flag of an entry
};

// "plain", "zlib" or "lzo".
bool ParseStorage(const std::string& text, EStorage* out);
const char* StorageName(EStorage storage);

struct SInputEntry
{
    std::string m_Path; // inside the package, '/' or '\\' separated
    std::string m_Data;
    EStorage m_Storage = eStorePlain;
    bool m_IsFolder = false; // an empty folder (folders of files come by themselves)
};

// Builds the package bytes. Names keep their case in the name pool (version
// 5) and are hashed lower-cased. Fails (with a message) on an unknown
// version, two entries with the same path, a name that is a file and a
// folder, two siblings whose hashes collide, or sizes past 32 bits.
bool BuildPackage(const std::vector<SInputEntry>& entries, u32 version, std::string* out, std::string* error);

// Adds every file (and empty folder) below an OS folder, in name order,
// with one storage for all.
bool AddFolder(const std::string& osFolder, EStorage storage, std::vector<SInputEntry>* entries, std::string* error);
// Reads an entry list: one entry a line, "<storage> <package path> <source
// file>" separated by tabs or spaces; empty lines and lines starting with
// '#' are skipped. Relative source files are taken from the list's folder.
bool ReadEntryList(const std::string& osListFile, std::vector<SInputEntry>* entries, std::string* error);

// On failure *error (when given) says what failed and the system's reason.
bool ReadOsFile(const std::string& osPath, std::string* out, std::string* error = nullptr);
bool WriteOsFile(const std::string& osPath, const std::string& bytes, std::string* error = nullptr);
// The engine's form of an OS path ("Z:" and the absolute path).
std::string EnginePath(const std::string& osPath);

// One entry as the engine sees it.
struct SListedEntry
{
    std::string m_Path; // '/' separated; "#xxxxxxxx" (the hash) for a nameless entry
    bool m_IsFolder = false;
    u32 m_Flags = 0;
    u32 m_Size = 0;
    u32 m_StoredSize = 0;
};

// Mounts the package (streamed, or whole with whole = true) and lists its
// tree depth first. False when the file cannot be opened (with the
// system's reason) or the engine does not mount it.
bool ListPackage(const std::string& osPackage, bool whole, std::vector<SListedEntry>* out, std::string* error);
// Text form of a listing: one line per entry, "<kind> <storage> <size>
// <stored> <path>".
std::string FormatListing(const std::vector<SListedEntry>& entries);
// Extracts every file entry into an OS folder through the engine's entry
// files. Names that are not plain file names (empty, "." or "..", holding a
// separator, ':' or control characters) are written under their hash
// instead. False when the package does not mount, the folder cannot be
// made, or an entry fails to read or write (the others are still written);
// *error then holds one line per failure, with the system's reason.
bool ExtractPackage(const std::string& osPackage, const std::string& osFolder, u32* written, std::string* error);

} // namespace JxJxp
