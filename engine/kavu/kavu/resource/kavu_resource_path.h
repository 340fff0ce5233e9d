// Canonical resource paths, the one key every form of a resource's name maps
// to, and byte arrays moved whole through files and streams.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"

class CKStream;

namespace Kavu
{

// Longest name (without its extension) a canonical path is made from.
constexpr u32 CANONICAL_PATH_SOURCE_MAX = 259;

// The name without its extension, relative to the data root when it begins
// with it, in lower case with '/' separators. The empty string when the
// result does not fit in size bytes (terminator included) or the name
// without extension exceeds CANONICAL_PATH_SOURCE_MAX bytes. Answers out.
char* CanonicalResourcePath(const char* name, char* out, u32 size);

// The whole file in bytes; false when it cannot be opened or read.
bool ReadFileToArray(const char* path, CKArray<u8>& bytes);
// u32 count in the stream's byte order, then the bytes.
bool WriteByteArray(CKStream* stream, const CKArray<u8>& bytes);
// The form above; false (the array emptied) for a short stream or a count
// beyond what the stream holds.
bool ReadByteArray(CKStream* stream, CKArray<u8>& bytes);

} // namespace Kavu
