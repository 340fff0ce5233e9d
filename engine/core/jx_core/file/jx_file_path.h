// Path text: roots, normalisation, taking paths apart, extensions, the
// folder object CKFilePath, and temporary names.
//
// Paths are zero-terminated 8-bit strings in caller buffers (260 bytes with
// the terminator unless a size is given). '/' and '\\' both separate; output
// uses '\\' unless a function is told otherwise. A function that writes into
// a caller buffer writes an empty string, never a truncated one, when its
// result does not fit.
//
// Roots: a drive (a Latin letter in either case and ':', followed by the end
// of the text or a separator: "C:" or "C:\\") or a network root (two
// separators and a name up to and including the next separator). One leading
// separator is no root: "/common/audio/config.xmc" is relative and resolves
// under the data root "./" like "common/audio/config.xmc". Three leading
// separators are no root either.
//
// OS-absolute paths on this platform (the user's documents folder, the
// temporary folder, anything outside the data root) are written with the
// drive root "Z:" in front of the Linux path: "Z:/home/ana/Documents/x.sav".
// Being rooted, they pass CKFilePath::GetFullPath unchanged except for
// normalisation ("Z:\\home\\ana\\Documents\\x.sav"), and the file layer
// strips "Z:" and turns '\\' into '/' at the OS boundary. Other drive
// letters and network roots name nothing on this platform.
#pragma once

#include "jx_core/base/jx_types.h"

constexpr u32 KPATH_MAX = 260;
// Size of the comparison and joining buffers.
constexpr u32 KPATH_LONG = 1024;
constexpr u32 KPATH_JOIN = 4096;

// Root tests.
const char* KPathSkipRoot(const char* path); // after the root, or null
bool KPathHasRoot(const char* path);
bool KPathIsRootOnly(const char* path);
inline bool KPathIsSeparator(char ch)
{
    return ch == '/' || ch == '\\';
}

// Normalises separators (runs become one, each made `separator`) and "." and
// ".." components. False, with an empty result, when it does not fit in
// outSize (terminator included) or climbs above its root. path and out may
// be the same buffer.
bool KPathNormalize(const char* path, char* out, u32 outSize, char separator = '\\');
bool KPathNormalizeInPlace(char* path);
// Every '/' and '\\' replaced, in place.
void KPathSetSeparators(char* path, char separator);
// A copy with separators replaced; empty (false) when it does not fit.
bool KPathCopySeparators(char* out, const char* path, u32 outSize, char separator);
// Both normalised with '\\' (1024-byte buffers) and compared without case.
bool KPathEqual(const char* a, const char* b);

// Taking paths apart. The extension is the text after the last '.' of the
// last component.
void KPathGetDirectory(const char* path, char* out, u32 outSize);
void KPathCutToDirectory(char* path);
void KPathGetFileName(const char* path, char* out); // out: KPATH_MAX bytes
void KPathToFileName(char* path);
void KPathGetLastComponent(const char* path, char* out, u32 outSize);
void KPathToLastComponent(char* path);
void KPathGetBaseName(const char* path, char* out, u32 outSize);
void KPathToBaseName(char* path);
void KPathGetExtension(const char* path, char* out, u32 outSize);
void KPathToExtension(char* path);
void KPathStripExtension(const char* path, char* out, u32 outSize);
void KPathRemoveExtension(char* path);
// The path up to and including its last dot, then the extension (given
// without dot); a path without extension is copied unchanged.
void KPathSetExtension(const char* extension, const char* path, char* out, u32 outSize);
// In place, only when the path has an extension and the result fits in
// capacity bytes; answers whether it changed.
bool KPathSetExtensionInPlace(char* path, u32 capacity, const char* extension);
void KPathTrimSeparators(char* path);
void KPathCopyTrimmed(const char* path, char* out); // out: KPATH_MAX bytes
// Trailing separators trimmed and one '\\' appended, when it fits in
// KPATH_MAX bytes; answers whether it did.
bool KPathAddSeparator(char* path);
bool KPathCopyWithSeparator(char* out, const char* path); // out: KPATH_MAX bytes
// Index of the last separator before `length` (-1 when none; length - 1 for
// a root-only path); with skipRuns, moved back to the start of its run.
s32 KPathFindLastSeparator(const char* path, s32 length, bool skipRuns);
// Index of the extension's dot, or -1.
s32 KPathFindExtensionDot(const char* path, s32 length);

// Temporary names, beginning with "jx_", in the system's temporary folder
// (engine form, "Z:/tmp/..."). KGetTempFileName creates the empty file.
bool KGetTempFileName(u32 outSize, char* out);
// The temporary folder, a fresh name and a '\\'; the folder is not created.
bool KGetTempFolderName(char* out, u32 outSize);

// A folder against which relative paths are joined. The data root of the
// file layer is one.
class CKFilePath
{
public:
    CKFilePath();
    explicit CKFilePath(const char* path);

    // Normalised with '\\'; a separator is appended when the result is not
    // empty and does not end in one. A path that does not fit leaves the
    // object empty.
    void Set(const char* path);
    // A rooted path is only normalised; any other is joined to the folder
    // and normalised, both with the object's separator.
    void GetFullPath(const char* path, char* out, u32 outSize) const;
    // The normalised path with the folder removed when it begins with it
    // (compared without case); empty when the rest does not fit.
    void GetRelativePath(const char* path, char* out, u32 outSize) const;

    const char* GetPath() const { return m_Path; }
    u32 GetLength() const { return m_Length; }
    char GetSeparator() const { return m_Separator; }
    void SetSeparator(char separator) { m_Separator = separator; }

private:
    char m_Path[KPATH_MAX];
    u32 m_Length;
    char m_Separator;
};
