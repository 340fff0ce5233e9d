/*
 * Edits, splits and compares path texts; only the two temporary-name functions call the host.
 * RootLength decides what counts as a drive or network root, and the splitting functions use it to
 * avoid taking a root for a file name. In-place variants pass one buffer as both input and output,
 * limited to its current length, which works because the result is never longer and the copies
 * allow overlap. CKFilePath builds on KPathNormalize: it stores a base folder once and then joins
 * paths to it or strips it from them.
 */
#include "jx_core/file/jx_file_path.h"
#include "jx_core/string/jx_string_text_private.h"

#include "host/paths/host_paths.h"

#include <cstring>

namespace
{

inline bool IsSep(char c)
{
    return c == '/' || c == '\\';
}

inline bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the root at the start of p[0, length), 0 when there is none.
u32 RootLength(const char* p, u32 length)
{
    // "C:" has a root of 2 and "C:\x" one of 3, but "C:x" has none, since a separator must follow
    // the colon.
    if (length >= 2 && IsLetter(p[0]) && p[1] == ':')
    {
        if (length == 2)
            return 2;
        return IsSep(p[2]) ? 3 : 0;
    }
    if (length >= 3 && IsSep(p[0]) && IsSep(p[1]) && !IsSep(p[2]))
    {
        // For "\\srv\share" the loop stops at the separator at index 5, so the root is the 6
        // characters "\\srv\".
        u32 i = 2;
        while (i < length && !IsSep(p[i]))
            ++i;
        return i < length ? i + 1 : i; // the separator after the name belongs to it
    }
    return 0;
}

// The same for a whole zero-terminated text, without measuring it first.
u32 RootLength(const char* p)
{
    // Each character is tested before the next one is read, so a short text such as "C" stops the
    // checks at its terminator.
    if (IsLetter(p[0]) && p[1] == ':')
    {
        if (p[2] == 0)
            return 2;
        return IsSep(p[2]) ? 3 : 0;
    }
    if (IsSep(p[0]) && IsSep(p[1]) && p[2] != 0 && !IsSep(p[2]))
    {
        u32 i = 2;
        while (p[i] != 0 && !IsSep(p[i]))
            ++i;
        return p[i] != 0 ? i + 1 : i;
    }
    return 0;
}

inline bool IsRootOnly(const char* p, u32 length)
{
    return length > 0 && RootLength(p, length) == length;
}

inline u32 Length(const char* p)
{
    return p ? u32(std::strlen(p)) : 0;
}

// Copies p[start, start + count) into out (which may overlap p); empty when
// it does not fit.
void CopyRange(const char* p, u32 start, u32 count, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return;
    // A result that does not fit becomes empty rather than cut, because a cut path could name
    // something else.
    if (count + 1 > outSize)
    {
        out[0] = 0;
        return;
    }
    std::memmove(out, p + start, count);
    out[count] = 0;
}

// Start of the last component's file name: after the last separator.
u32 FileNameStart(const char* path, u32 length)
{
    // Gives length itself when the text ends in a separator, which makes the file name empty.
    for (u32 k = length; k > 0; --k)
        if (IsSep(path[k - 1]))
            return k;
    return 0;
}

bool EqualNoCaseSeparators(const char* a, const char* b, u32 length)
{
    // Reads length characters from both texts without looking for a terminator, so the caller must
    // know that both are that long.
    for (u32 i = 0; i < length; ++i)
    {
        char x = a[i], y = b[i];
        if (IsSep(x) && IsSep(y))
            continue;
        if (JxStrText::LowerASCII(x) != JxStrText::LowerASCII(y))
            return false;
    }
    return true;
}

} // namespace

const char* KPathSkipRoot(const char* path)
{
    if (!path)
        return nullptr;
    // A root alone gives a pointer to the terminator, not null; KPathIsRootOnly depends on that
    // difference.
    u32 n = RootLength(path);
    return n ? path + n : nullptr;
}

bool KPathHasRoot(const char* path)
{
    return KPathSkipRoot(path) != nullptr;
}

bool KPathIsRootOnly(const char* path)
{
    const char* rest = KPathSkipRoot(path);
    return rest && *rest == 0;
}

bool KPathNormalize(const char* path, char* out, u32 outSize, char separator)
{
    if (!out || outSize == 0)
        return false;
    if (!path)
    {
        out[0] = 0;
        return false;
    }

    // Every write stays at or before the character being read, so path and
    // out may be the same buffer; lookahead is read before anything is
    // written.
    u32 o = 0;
    u32 i = 0;
    bool fits = true;
    auto put = [&](char c)
    {
        if (o + 1 >= outSize) // room for this character and the terminator
        {
            fits = false;
            return;
        }
        out[o++] = c;
    };

    // A network root keeps its two leading separators.
    if (RootLength(path) > 2 && IsSep(path[0]))
    {
        put(separator);
        put(separator);
        i = 2;
    }

    while (fits && path[i])
    {
        const char c = path[i];
        if (!IsSep(c))
        {
            put(c);
            ++i;
            continue;
        }
        // Each lookahead character is read only after the one before it proved not to be the
        // terminator. A "." or ".." is folded only when a separator follows it, so one at the very
        // end of the path is copied like a name.
        const char n1 = path[i + 1];
        if (IsSep(n1))
        {
            ++i; // a run of separators becomes one
            continue;
        }
        if (n1 == '.' && IsSep(path[i + 2]))
        {
            i += 2; // "/./": the next separator is handled by these rules
            continue;
        }
        if (n1 == '.' && path[i + 2] == '.' && IsSep(path[i + 3]))
        {
            if (IsRootOnly(out, o))
            {
                out[0] = 0; // climbs above the root
                return false;
            }
            // The path starts with a separator and no component precedes the "..", so it is kept:
            // "\..\a" stays as it is.
            if (o == 0)
            {
                put(separator);
                put('.');
                put('.');
                i += 3;
                continue;
            }
            // Finds the component that ".." cancels. For "a\b\..\c" out holds "a\b" and start is
            // 2; o drops to 1 and i goes from 3 to 6, where the separator is written next, giving
            // "a\c".
            u32 start = o;
            while (start > 0 && !IsSep(out[start - 1]))
                --start;
            const u32 n = o - start;
            // A kept "." or ".." cannot be cancelled by the next "..", so "..\..\a" keeps both
            // steps up.
            const bool dots = (n == 1 && out[start] == '.') || (n == 2 && out[start] == '.' && out[start + 1] == '.');
            if (dots)
            {
                put(separator);
                put('.');
                put('.');
                i += 3;
                continue;
            }
            if (start > 0)
            {
                // Back to the separator before the removed component; the
                // separator after ".." is handled next, from there.
                o = start - 1;
                i += 3;
            }
            else
            {
                // The first component of a relative path: nothing remains,
                // and the separator after ".." is skipped (with the rest of
                // its run, which would otherwise leave a leading separator:
                // "a/..//b" is "b", like "a/../b").
                o = 0;
                i += 4;
                while (IsSep(path[i]))
                    ++i;
            }
            continue;
        }
        put(separator);
        ++i;
    }
    if (!fits)
    {
        out[0] = 0;
        return false;
    }
    out[o] = 0;
    return true;
}

bool KPathNormalizeInPlace(char* path)
{
    // The text's own size is enough as the limit, since normalising does not lengthen it.
    return path && KPathNormalize(path, path, Length(path) + 1, '\\');
}

void KPathSetSeparators(char* path, char separator)
{
    if (!path)
        return;
    for (; *path; ++path)
        if (IsSep(*path))
            *path = separator;
}

bool KPathCopySeparators(char* out, const char* path, u32 outSize, char separator)
{
    if (!out || outSize == 0)
        return false;
    u32 n = Length(path);
    if (n + 1 > outSize)
    {
        out[0] = 0;
        return false;
    }
    std::memmove(out, path, n + 1);
    KPathSetSeparators(out, separator);
    return true;
}

bool KPathEqual(const char* a, const char* b)
{
    char x[KPATH_LONG], y[KPATH_LONG];
    // A path that cannot be normalised (too long, or climbing above its
    // root) has an empty result; two such paths are not the same path
    // unless their texts are.
    const bool okA = KPathNormalize(a, x, sizeof x, '\\');
    const bool okB = KPathNormalize(b, y, sizeof y, '\\');
    // Two null paths are not equal either.
    if (!okA || !okB)
        return !okA && !okB && a && b && std::strcmp(a, b) == 0;
    u32 i = 0;
    for (; x[i] && y[i]; ++i)
        if (JxStrText::LowerASCII(x[i]) != JxStrText::LowerASCII(y[i]))
            return false;
    // Equal only when both texts ended here; if one is a prefix of the other, a terminator meets a
    // character.
    return x[i] == y[i];
}

s32 KPathFindLastSeparator(const char* path, s32 length, bool skipRuns)
{
    if (!path || length <= 0)
        return -1;
    // For a root alone the answer is its last character, even where that is no separator: "C:"
    // gives 1.
    if (IsRootOnly(path, u32(length)))
        return length - 1;
    for (s32 k = length - 1; k >= 0; --k)
        if (IsSep(path[k]))
        {
            // Moves to the first separator of the run, so a directory cut there ends in a single
            // one.
            if (skipRuns)
                while (k > 0 && IsSep(path[k - 1]))
                    --k;
            return k;
        }
    return -1;
}

s32 KPathFindExtensionDot(const char* path, s32 length)
{
    if (!path)
        return -1;
    for (s32 k = length - 1; k >= 0; --k)
    {
        // A dot in a folder name is no extension: "a.b\c" gives -1. A leading dot does count, so
        // ".cfg" gives 0.
        if (IsSep(path[k]))
            return -1;
        if (path[k] == '.')
            return k;
    }
    return -1;
}

void KPathGetDirectory(const char* path, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return;
    const u32 n = Length(path);
    // A root is its own directory and is copied whole.
    if (n == 0 || IsRootOnly(path, n))
    {
        CopyRange(path ? path : "", 0, n, out, outSize);
        return;
    }
    s32 k = KPathFindLastSeparator(path, s32(n), true);
    // The separator is kept: "a\b\c.txt" has k = 3 and gives "a\b\". A path without a separator is
    // copied whole.
    CopyRange(path, 0, k < 0 ? n : u32(k) + 1, out, outSize);
}

void KPathCutToDirectory(char* path)
{
    KPathGetDirectory(path, path, Length(path) + 1);
}

void KPathGetFileName(const char* path, char* out)
{
    if (!out)
        return;
    const u32 n = Length(path);
    if (n == 0 || IsRootOnly(path, n))
    {
        out[0] = 0;
        return;
    }
    const u32 start = FileNameStart(path, n);
    // The limit is KPATH_MAX whatever the caller's buffer holds, so out must have that many bytes;
    // a longer name gives an empty text.
    CopyRange(path, start, n - start, out, KPATH_MAX);
}

void KPathToFileName(char* path)
{
    if (!path)
        return;
    const u32 n = Length(path);
    if (IsRootOnly(path, n))
    {
        path[0] = 0;
        return;
    }
    const u32 start = FileNameStart(path, n);
    // The extra 1 moves the terminator along with the name.
    std::memmove(path, path + start, n - start + 1);
}

void KPathGetLastComponent(const char* path, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return;
    u32 end = Length(path);
    // Unlike KPathGetFileName, trailing separators are ignored: "a\b\" gives "b". "C:\" shrinks to
    // "C:", which is still a root and gives an empty text.
    while (end > 0 && IsSep(path[end - 1]))
        --end;
    if (end == 0 || IsRootOnly(path, end))
    {
        out[0] = 0;
        return;
    }
    const u32 start = FileNameStart(path, end);
    CopyRange(path, start, end - start, out, outSize);
}

void KPathToLastComponent(char* path)
{
    KPathGetLastComponent(path, path, Length(path) + 1);
}

void KPathGetBaseName(const char* path, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return;
    const u32 n = Length(path);
    if (n == 0 || IsRootOnly(path, n))
    {
        out[0] = 0;
        return;
    }
    const u32 start = FileNameStart(path, n);
    const s32 dot = KPathFindExtensionDot(path, s32(n));
    // Only the last extension goes: "b.tar.gz" gives "b.tar", and ".cfg" gives an empty text.
    const u32 end = (dot >= 0 && u32(dot) >= start) ? u32(dot) : n;
    CopyRange(path, start, end - start, out, outSize);
}

void KPathToBaseName(char* path)
{
    KPathGetBaseName(path, path, Length(path) + 1);
}

void KPathGetExtension(const char* path, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return;
    const u32 n = Length(path);
    const s32 dot = KPathFindExtensionDot(path, s32(n));
    if (dot < 0)
    {
        out[0] = 0;
        return;
    }
    // The dot itself is left out: "a.txt" gives "txt".
    CopyRange(path, u32(dot) + 1, n - u32(dot) - 1, out, outSize);
}

void KPathToExtension(char* path)
{
    KPathGetExtension(path, path, Length(path) + 1);
}

void KPathStripExtension(const char* path, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return;
    const u32 n = Length(path);
    const s32 dot = KPathFindExtensionDot(path, s32(n));
    CopyRange(path ? path : "", 0, dot < 0 ? n : u32(dot), out, outSize);
}

void KPathRemoveExtension(char* path)
{
    if (!path)
        return;
    const s32 dot = KPathFindExtensionDot(path, s32(Length(path)));
    if (dot >= 0)
        path[dot] = 0;
}

void KPathSetExtension(const char* extension, const char* path, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return;
    const u32 n = Length(path);
    const s32 dot = KPathFindExtensionDot(path, s32(n));
    // Only an existing extension is replaced; a path without one is copied unchanged.
    if (dot < 0)
    {
        CopyRange(path ? path : "", 0, n, out, outSize);
        return;
    }
    const u32 keep = u32(dot) + 1;
    const u32 e = Length(extension);
    // keep includes the dot, so the extension is passed without one: "a.txt" with "dds" keeps 2,
    // adds 3 and needs 6 bytes.
    if (keep + e + 1 > outSize)
    {
        out[0] = 0;
        return;
    }
    // The extension is copied from a separate text, so the order of the two
    // copies matters only when out is path itself (keep stays in place).
    std::memmove(out, path, keep);
    std::memmove(out + keep, extension, e);
    out[keep + e] = 0;
}

bool KPathSetExtensionInPlace(char* path, u32 capacity, const char* extension)
{
    if (!path)
        return false;
    const s32 dot = KPathFindExtensionDot(path, s32(Length(path)));
    if (dot < 0)
        return false;
    const u32 keep = u32(dot) + 1;
    const u32 e = Length(extension);
    // A failure here leaves path as it was, whereas KPathSetExtension empties its output.
    if (keep + e + 1 > capacity)
        return false;
    std::memmove(path + keep, extension, e);
    path[keep + e] = 0;
    return true;
}

void KPathTrimSeparators(char* path)
{
    if (!path)
        return;
    u32 n = Length(path);
    // Roots are not spared: "C:\" becomes "C:", and a text made of separators alone becomes empty.
    while (n > 0 && IsSep(path[n - 1]))
        path[--n] = 0;
}

void KPathCopyTrimmed(const char* path, char* out)
{
    if (!out)
        return;
    u32 n = Length(path);
    while (n > 0 && IsSep(path[n - 1]))
        --n;
    CopyRange(path ? path : "", 0, n, out, KPATH_MAX);
}

bool KPathAddSeparator(char* path)
{
    if (!path)
        return false;
    u32 n = Length(path);
    while (n > 0 && IsSep(path[n - 1]))
        --n;
    // The text may grow by one character, and the check knows only KPATH_MAX, not the real buffer:
    // the caller must provide room for the separator and the terminator. On failure path is
    // unchanged.
    if (n + 2 > KPATH_MAX)
        return false;
    path[n] = '\\';
    path[n + 1] = 0;
    return true;
}

bool KPathCopyWithSeparator(char* out, const char* path)
{
    if (!out)
        return false;
    u32 n = Length(path);
    while (n > 0 && IsSep(path[n - 1]))
        --n;
    // Here a failure empties out, which must hold KPATH_MAX bytes.
    if (n + 2 > KPATH_MAX)
    {
        out[0] = 0;
        return false;
    }
    std::memmove(out, path, n);
    out[n] = '\\';
    out[n + 1] = 0;
    return true;
}

bool KGetTempFileName(u32 outSize, char* out)
{
    if (!out || outSize == 0)
        return false;
    return JxHost::CreateTempFile("jx_", out, outSize);
}

bool KGetTempFolderName(char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return false;
    // Emptied first, so each later failure leaves an empty text behind.
    out[0] = 0;
    char folder[KPATH_JOIN];
    char name[64];
    if (!JxHost::GetTempFolderPath(folder, sizeof folder) || !JxHost::MakeUniqueName("jx_", name, sizeof name))
        return false;
    const u32 f = Length(folder), n = Length(name);
    // Folder and name are joined with nothing between them, so the folder has to end in a
    // separator already; the 2 covers the closing separator and the terminator.
    if (f + n + 2 > outSize)
        return false;
    std::memcpy(out, folder, f);
    std::memcpy(out + f, name, n);
    out[f + n] = '\\';
    out[f + n + 1] = 0;
    return true;
}

CKFilePath::CKFilePath() : m_Length(0), m_Separator('\\')
{
    m_Path[0] = 0;
}

CKFilePath::CKFilePath(const char* path) : CKFilePath()
{
    Set(path);
}

void CKFilePath::Set(const char* path)
{
    // A failed normalisation leaves m_Path empty, so a null or unusable path unsets the base.
    // Otherwise m_Path ends in a separator afterwards and m_Length counts it: "data" is stored as
    // "data\" with length 5.
    KPathNormalize(path, m_Path, sizeof m_Path, '\\');
    u32 n = Length(m_Path);
    if (n > 0 && !IsSep(m_Path[n - 1]))
    {
        if (n + 2 > sizeof m_Path)
            n = 0; // no room for the separator: unset
        else
            m_Path[n++] = m_Separator;
        m_Path[n] = 0;
    }
    m_Length = n;
}

void CKFilePath::GetFullPath(const char* path, char* out, u32 outSize) const
{
    if (!out || outSize == 0)
        return;
    if (!path)
    {
        out[0] = 0;
        return;
    }
    // A path with a root of its own ignores the base. A single leading separator is no root: with
    // base "C:\data\", "\x" is joined and the doubled separator folds, giving "C:\data\x".
    if (KPathHasRoot(path))
    {
        KPathNormalize(path, out, outSize, m_Separator);
        return;
    }
    char joined[KPATH_JOIN];
    u32 n = m_Length < sizeof joined - 1 ? m_Length : sizeof joined - 1;
    std::memcpy(joined, m_Path, n);
    u32 p = Length(path);
    if (p > sizeof joined - 1 - n)
        p = sizeof joined - 1 - n; // the longer text is cut at 4095
    std::memcpy(joined + n, path, p);
    joined[n + p] = 0;
    // Normalising after the join lets ".." climb out of the base: "..\x" under "C:\data\" gives
    // "C:\x". Climbing above the root leaves out empty.
    KPathNormalize(joined, out, outSize, m_Separator);
}

void CKFilePath::GetRelativePath(const char* path, char* out, u32 outSize) const
{
    if (!out || outSize == 0)
        return;
    char normal[KPATH_JOIN];
    KPathNormalize(path, normal, sizeof normal, m_Separator);
    u32 n = Length(normal);
    u32 skip = 0;
    // The base's closing separator takes part in the match, so "C:\data2\a" is not under
    // "C:\data\". "c:/Data/a.txt" is: 8 characters are skipped and "a.txt" remains. A path outside
    // the base is returned whole, in normalised form.
    if (m_Length > 0 && n >= m_Length && EqualNoCaseSeparators(normal, m_Path, m_Length))
        skip = m_Length;
    CopyRange(normal, skip, n - skip, out, outSize);
}
