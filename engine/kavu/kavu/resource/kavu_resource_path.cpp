/*
 * Builds the canonical text that resource keys are hashed from, and moves byte arrays through
 * files and streams. Names that differ only in ASCII case, slash direction or extension are meant
 * to end as the same text, so a change to these steps changes the keys.
 */
#include "kavu/resource/kavu_resource_path.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/stream/jx_stream.h"

#include <cstring>

namespace Kavu
{

char* CanonicalResourcePath(const char* name, char* out, u32 size)
{
    if (out == nullptr || size == 0)
    {
        return out;
    }
    // Set first, so that each later early return leaves an empty string and not stale or partial
    // text.
    out[0] = 0;
    if (name == nullptr || name[0] == 0)
    {
        return out;
    }
    char stripped[KPATH_JOIN];
    KPathStripExtension(name, stripped, sizeof stripped);
    if (std::strlen(stripped) > CANONICAL_PATH_SOURCE_MAX)
    {
        return out;
    }
    char relative[KPATH_JOIN];
    relative[0] = 0;
    CKFilePath root(KGetDataRoot());
    root.GetRelativePath(stripped, relative, sizeof relative);
    // A name the path rules cannot take (one climbing above its root) keeps
    // its own text.
    const char* text = relative[0] != 0 ? relative : stripped;
    u32 length = u32(std::strlen(text));
    // Equality is refused too, since the terminator needs a byte: a size of 256 takes at most 255
    // characters.
    if (length >= size)
    {
        return out;
    }
    for (u32 n = 0; n < length; ++n)
    {
        char c = text[n];
        // Folds ASCII letters only, whatever the locale; other bytes pass unchanged. "Actors\Hero"
        // becomes "actors/hero".
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
        out[n] = c;
    }
    out[length] = 0;
    return out;
}

bool ReadFileToArray(const char* path, CKArray<u8>& bytes)
{
    CKFile* file = KFileOpen(path, eRead);
    if (file == nullptr)
    {
        return false;
    }
    u32 size = file->GetFileSize();
    bytes.AllocateZeroed(size);
    // An empty file counts as success and gives an empty array without a read.
    bool ok = size == 0 || file->Read(bytes.GetData(), size);
    if (!ok)
    {
        bytes.Clear();
    }
    file->Close();
    delete file;
    return ok;
}

bool WriteByteArray(CKStream* stream, const CKArray<u8>& bytes)
{
    u32 count = bytes.GetCount();
    return KStreamWriteU32(stream, count) && (count == 0 || stream->Write(bytes.GetData(), count));
}

bool ReadByteArray(CKStream* stream, CKArray<u8>& bytes)
{
    bytes.Clear();
    u32 count;
    // Checked before the allocation, so a damaged count beyond what the stream is known to hold
    // cannot request a huge array.
    if (!KStreamReadU32(stream, &count) || count > KStreamKnownRemaining(stream))
    {
        return false;
    }
    bytes.AllocateZeroed(count);
    if (count != 0 && !stream->Read(bytes.GetData(), count))
    {
        bytes.Clear();
        return false;
    }
    return true;
}

} // namespace Kavu
