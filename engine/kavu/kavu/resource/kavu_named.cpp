/*
 * Keeps an object's name, hash and lower-case path consistent, stores and restores them, and
 * maintains the doubly linked chain of clones. Load and prefix replacement go through SetName and
 * SetFileName, which hold the hash and case rules. SetupClone appends a copy to its source's chain
 * and numbers its file name from a process-wide atomic counter; the chain links themselves have no
 * lock.
 */
#include "kavu/resource/kavu_named.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/string/jx_string_format.h"

#include <atomic>
#include <cstring>

namespace Kavu
{

namespace
{
std::atomic<s32> g_CloneCounter{0};
constexpr u32 kBufferSize = CNamed::MAX_NAME_LENGTH + 1;
} // namespace

CNamed::CNamed() : m_NameHash(0), m_Clone(nullptr), m_Source(nullptr) {}

CNamed::~CNamed()
{
    Unlink();
}

void CNamed::Unlink()
{
    // Closes the gap from both sides: taking B out of A, B, C makes A point forward to C and C
    // back to A.
    if (m_Clone != nullptr)
    {
        m_Clone->m_Source = m_Source;
    }
    if (m_Source != nullptr)
    {
        m_Source->m_Clone = m_Clone;
    }
    m_Clone = nullptr;
    m_Source = nullptr;
}

void CNamed::SetName(const char* name)
{
    m_Name.Assign(name);
    // Hashes the stored text rather than the argument, so the hash always belongs to what GetName
    // returns.
    m_NameHash = KCRC32StringNoCase(m_Name.GetText());
}

void CNamed::SetFileName(const char* fileName)
{
    m_FileName.Assign(fileName);
    m_FileName.ToLower();
}

bool CNamed::Save(CKStream* stream)
{
    return KStreamWriteU32(stream, GetClassTag()) && KStreamWriteString(stream, GetName()) &&
           KStreamWriteString(stream, GetFileName());
}

bool CNamed::Load(CKStream* stream)
{
    u32 tag;
    if (!KStreamReadU32(stream, &tag))
    {
        return false;
    }
    char buffer[kBufferSize];
    bool ok = StreamReadStringCut(stream, buffer, sizeof buffer);
    SetName(buffer);
    if (!ok)
    {
        return false;
    }
    ok = StreamReadStringCut(stream, buffer, sizeof buffer);
    if (buffer[0] != 0)
    {
        SetFileName(buffer);
    }
    return ok;
}

bool CNamed::ReplaceFileNamePrefix(const char* prefix, const char* replacement)
{
    if (prefix == nullptr || replacement == nullptr)
    {
        return false;
    }
    size_t n = std::strlen(prefix);
    // The comparison respects case while stored paths are lower case, so a prefix with capitals
    // does not match. An empty prefix matches and puts the replacement in front.
    if (std::strncmp(GetFileName(), prefix, n) != 0)
    {
        return false;
    }
    const char* rest = GetFileName() + n;
    if (std::strlen(replacement) + std::strlen(rest) > MAX_NAME_LENGTH)
    {
        return false; // would not fit: keep the old name rather than a cut one
    }
    char buffer[kBufferSize];
    KStrFormatN(buffer, sizeof buffer, "%s%s", replacement, rest);
    SetFileName(buffer);
    return true;
}

void CNamed::SetupClone(CNamed* source, CNamed* clone)
{
    if (source == nullptr || clone == nullptr || source == clone)
    {
        return;
    }
    if (clone->m_Name.IsEmpty())
    {
        clone->m_Name.AssignCopy(source->m_Name);
        clone->m_NameHash = source->m_NameHash;
    }
    // An object is in at most one chain: a clone that was linked leaves first.
    clone->Unlink();
    // The source may sit anywhere in its chain: cloning A in A, B, C places the new object after
    // C.
    CNamed* last = source;
    while (last->m_Clone != nullptr)
    {
        last = last->m_Clone;
    }
    last->m_Clone = clone;
    clone->m_Source = last;

    if (source->m_FileName.IsEmpty())
    {
        return;
    }
    // The counter goes up even if the name turns out too long, so numbers can have gaps.
    s32 counter = g_CloneCounter.fetch_add(1) + 1;
    const char* file = source->GetFileName();
    const char* underscore = std::strrchr(file, '_');
    // Only the last underscore counts: "box_clone3_lod" is not numbered and gets a further
    // "_clone", while anything after "_clone" in a numbered name is dropped.
    bool numbered = underscore != nullptr && std::strncmp(underscore, "_clone", 6) == 0;
    // "box_clone3" keeps "box_clone" and takes the new digits; "box" gets
    // "_clone" and the digits.
    size_t keep = numbered ? size_t(underscore - file) + 6 : std::strlen(file);
    char digits[16];
    KStrFormatN(digits, sizeof digits, "%d", counter);
    // For "box" and counter 12 this is 3 + 6 + 2 = 11 characters, terminator not included.
    size_t total = keep + (numbered ? 0 : 6) + std::strlen(digits);
    if (total > MAX_NAME_LENGTH)
    {
        return; // would not fit: the clone keeps its file name
    }
    char buffer[kBufferSize];
    std::memcpy(buffer, file, keep);
    // The copy brought no terminator, and strcat needs one to find the end.
    buffer[keep] = 0;
    if (!numbered)
    {
        std::strcat(buffer, "_clone");
    }
    std::strcat(buffer, digits);
    clone->SetFileName(buffer);
}

s32 CNamed::GetCloneCounter()
{
    return g_CloneCounter.load();
}

void CNamed::ResetCloneCounter()
{
    g_CloneCounter.store(0);
}

} // namespace Kavu
