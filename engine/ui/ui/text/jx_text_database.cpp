/*
 * Parses localised text files into three heap blocks (records, kept variants, text pool) and
 * answers lookups by text id. Loading derives an id from the path, then either adds a reference or
 * reads the bytes, which are validated in one pass and stored in a second. A lookup asks the
 * loaded files in turn until one has the id and an accepted variant, then expands variables where
 * the variant is marked for it. Parsing and expansion also use CKTextManager's charset, filter and
 * callback, and no lock is taken here, so threads sharing a database depend on the manager's
 * mutex.
 */
#include "ui/text/jx_text_database.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/math/jx_rand.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "ui/text/jx_text_manager.h"

#include <cstring>
#include <memory>

namespace
{

// Sequential little-endian (or swapped) reader that fails once the bytes run
// out; every count is checked against what is left before anything is sized.
class CReader
{
public:
    CReader(const u8* bytes, u32 size, bool swapped) : m_Bytes(bytes), m_Size(size), m_Swapped(swapped) {}

    // On failure neither the position nor the value changes, so callers initialise their variables
    // before reading.
    bool U32(u32* value)
    {
        // The subtraction cannot wrap as long as the position stays within the size, which is why
        // Take must follow a successful Has.
        if (m_Size - m_Position < 4)
        {
            return false;
        }
        // The word is built from single bytes, so it needs no alignment and does not depend on the
        // host's byte order. Bytes 05 00 00 00 give 5 unswapped, and 00 00 00 05 give 5 swapped.
        const u8* p = m_Bytes + m_Position;
        m_Position += 4;
        *value = m_Swapped ? u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]
                           : u32(p[3]) << 24 | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
        return true;
    }
    // True when count items of itemSize bytes can still be read.
    bool Has(u32 count, u32 itemSize) const { return u64(count) * itemSize <= u64(m_Size - m_Position); }
    // Does no check of its own: the caller must have asked Has for the same number of bytes.
    const u8* Take(u32 size)
    {
        const u8* p = m_Bytes + m_Position;
        m_Position += size;
        return p;
    }
    u32 GetPosition() const { return m_Position; }
    // Lets ReadBuffer go back to a position saved earlier and walk the same bytes again.
    void SetPosition(u32 position) { m_Position = position; }

private:
    const u8* m_Bytes;
    u32 m_Size;
    u32 m_Position = 0;
    bool m_Swapped;
};

// A count of 0 gives null, which FreeBlock accepts, so an empty array needs no special case on
// release.
template <class T> T* AllocArray(u32 count)
{
    return count == 0 ? nullptr : static_cast<T*>(KMemory::Alloc(uptr(count) * sizeof(T), 16));
}

void FreeBlock(void* block)
{
    if (block != nullptr)
    {
        KMemory::Free(block);
    }
}

// Deleter that makes a unique_ptr return its block to KMemory, where it was allocated, instead of
// using delete.
struct SBlockFree
{
    void operator()(u8* block) const { FreeBlock(block); }
};

} // namespace

// ---- CKTextFile ---------------------------------------------------------------------------------

void CKTextFile::Clear()
{
    FreeBlock(m_Texts);
    FreeBlock(m_Variants);
    FreeBlock(m_Pool);
    m_Texts = nullptr;
    m_Variants = nullptr;
    m_Pool = nullptr;
    m_IdMask = 0;
    m_TextCount = 0;
    m_VariantCount = 0;
    m_PoolSize = 0;
}

bool CKTextFile::Read(CKStream* stream)
{
    Clear();
    if (stream == nullptr)
    {
        return false;
    }
    const u32 size = stream->GetRemainingSize();
    // An empty stream still gets a one-byte block; ReadBuffer then fails on its first word.
    std::unique_ptr<u8, SBlockFree> bytes(static_cast<u8*>(KMemory::Alloc(size != 0 ? size : 1, 16)));
    if (size != 0 && !stream->Read(bytes.get(), size))
    {
        return false;
    }
    return ReadBuffer(bytes.get(), size, !stream->IsNativeByteOrder());
}

bool CKTextFile::ReadBuffer(const u8* bytes, u32 size, bool swapped)
{
    // Old contents go first, so a failure further down leaves the file empty rather than holding
    // the previous texts.
    Clear();
    CReader in(bytes, size, swapped);
    u32 flags = 0, mask = 0, kept = 0, count = 0, codePoints = 0;
    if (!in.U32(&flags) || !in.U32(&mask) || !in.U32(&kept) || !in.U32(&count) || !in.U32(&codePoints))
    {
        return false;
    }
    // A record takes at least 8 bytes, a code point 4, a kept variant 8.
    if (kept > MAX_VARIANTS || !in.Has(codePoints, 4))
    {
        return false;
    }
    const u32 codeStart = in.GetPosition();
    in.Take(codePoints * 4);
    // Lower bounds only: a count of 1000 needs at least 8000 bytes left, which limits both the
    // loop and the allocations below before the records themselves are looked at.
    if (!in.Has(count, 8) || !in.Has(kept, 8))
    {
        return false;
    }

    // First pass over the records: counts, order and offsets, nothing stored.
    const u32 recordStart = in.GetPosition();
    u32 seen = 0;
    u32 previousId = 0;
    for (u32 i = 0; i < count; ++i)
    {
        u32 id = 0, variants = 0;
        // Ids must rise strictly because FindText searches by halving, which also rules out
        // duplicates. Having checked room for all pairs here, the inner loop can ignore the
        // results of its reads.
        if (!in.U32(&id) || !in.U32(&variants) || !in.Has(variants, 8) || (i != 0 && id <= previousId))
        {
            return false;
        }
        previousId = id;
        for (u32 v = 0; v < variants; ++v)
        {
            u32 g = 0, key = 0;
            in.U32(&g);
            in.U32(&key);
            // Keeping seen within kept guarantees that the second pass cannot write past the
            // variants array, which has exactly kept entries.
            if ((g & VARIANT_KEPT) != 0 && ++seen > kept)
            {
                return false;
            }
        }
    }
    u32 poolSize = 0;
    if (!in.U32(&poolSize) || !in.Has(poolSize, 1))
    {
        return false;
    }
    const u8* pool = in.Take(poolSize);
    // Every text ends inside the pool when its last byte is a terminator.
    if (seen != 0 && (poolSize == 0 || pool[poolSize - 1] != 0))
    {
        return false;
    }

    SText* texts = AllocArray<SText>(count);
    SVariant* variants = AllocArray<SVariant>(kept);
    char* poolCopy = static_cast<char*>(KMemory::Alloc(poolSize != 0 ? poolSize : 1, 16));
    in.SetPosition(recordStart);
    u32 stored = 0;
    bool valid = true;
    for (u32 i = 0; i < count && valid; ++i)
    {
        u32 id = 0, n = 0;
        in.U32(&id);
        in.U32(&n);
        texts[i].m_Id = id;
        // With all 65,536 variants stored, a later text without any gets 0 here through
        // truncation. That does no harm, since its count is 0 and GetText stops before using the
        // index.
        texts[i].m_First = u16(stored);
        u32 mine = 0;
        for (u32 v = 0; v < n; ++v)
        {
            u32 g = 0, key = 0;
            in.U32(&g);
            in.U32(&key);
            if ((g & VARIANT_KEPT) == 0)
            {
                continue;
            }
            const u32 offset = g & VARIANT_OFFSET_MASK;
            // The count of a text has 16 bits, so one that already has 65,535 kept variants
            // rejects the file instead of wrapping to 0.
            if (offset >= poolSize || mine == 0xFFFF)
            {
                valid = false;
                break;
            }
            variants[stored].m_Offset = offset;
            variants[stored].m_Key = key;
            // Expansion needs both the file's flag and the variant's bit. A word of 0x01800010 is
            // kept, marked for variables and has its text at pool offset 16.
            variants[stored].m_Expand = u8((g & VARIANT_VARIABLES) != 0 && (flags & 1) != 0);
            ++stored;
            ++mine;
        }
        texts[i].m_Count = u16(mine);
        // The first index of a text whose variants begin at 65,536 no longer
        // fits: such a text may only have none.
        if (mine != 0 && stored - mine > 0xFFFF)
        {
            valid = false;
        }
    }
    if (!valid)
    {
        FreeBlock(texts);
        FreeBlock(variants);
        FreeBlock(poolCopy);
        return false;
    }
    if (poolSize != 0)
    {
        std::memcpy(poolCopy, pool, poolSize);
    }

    // Only a sound file reaches the charset.
    CKTextManager* manager = CKTextManager::GetInstance();
    if (manager != nullptr)
    {
        in.SetPosition(codeStart);
        for (u32 i = 0; i < codePoints; ++i)
        {
            u32 c = 0;
            in.U32(&c);
            manager->AddCodePoint(c);
        }
    }
    // The members are set only after the last possible failure; from here the object owns the
    // three blocks and Clear frees them.
    m_IdMask = mask;
    m_TextCount = count;
    m_VariantCount = kept;
    m_PoolSize = poolSize;
    m_Texts = texts;
    m_Variants = variants;
    m_Pool = poolCopy;
    return true;
}

// Returns the record's index or -1. An id sharing no bit with the mask is refused at once, so id 0
// is never found; the range test then guarantees that the id lies between the first and last
// records.
s32 CKTextFile::FindText(u32 id) const
{
    if ((id & m_IdMask) == 0 || m_TextCount == 0 || id < m_Texts[0].m_Id || id > m_Texts[m_TextCount - 1].m_Id)
    {
        return -1;
    }
    // With 10 records the search starts at lo 0, hi 9, mid 5. An id between records 3 and 5 moves
    // hi to 5 and mid to 3, then lo to 3 and mid to 4; the span is now 2, so records 3, 5 and 4
    // are compared.
    u32 lo = 0, hi = m_TextCount - 1, mid = m_TextCount / 2;
    for (;;)
    {
        if (m_Texts[mid].m_Id == id)
        {
            return s32(mid);
        }
        // Halve toward the id; once the interval was 2 or less, lo..hi holds
        // at most three records and they are compared directly.
        u32 span = 0;
        if (id < m_Texts[mid].m_Id)
        {
            span = mid - lo;
            hi = mid;
            mid -= span / 2;
        }
        else
        {
            span = hi - mid;
            lo = mid;
            mid += span / 2;
        }
        if (span <= 2)
        {
            for (u32 candidate : {lo, hi, mid})
            {
                if (m_Texts[candidate].m_Id == id)
                {
                    return s32(candidate);
                }
            }
            return -1;
        }
    }
}

// Leaves out untouched whenever it returns false, so the database can go on to the next file with
// the same string.
bool CKTextFile::GetText(CKStrUTF8& out, u32 id, s32 context) const
{
    const s32 index = FindText(id);
    if (index < 0 || m_Texts[index].m_Count == 0)
    {
        return false;
    }
    const SText& text = m_Texts[index];
    CKTextManager* manager = CKTextManager::GetInstance();
    CKTextManager::VariantFilter filter =
        manager != nullptr ? manager->GetVariantFilter() : CKTextManager::DefaultVariantFilter;
    u32 chosen[MAX_CHOICES];
    u32 accepted = 0;
    // Only the first MAX_CHOICES accepted variants can be chosen; the filter is not asked about
    // any after them.
    for (u32 v = 0; v < text.m_Count && accepted < MAX_CHOICES; ++v)
    {
        const u32 variant = text.m_First + v;
        if (filter(id, context, m_Variants[variant].m_Key))
        {
            chosen[accepted++] = variant;
        }
    }
    if (accepted == 0)
    {
        return false;
    }
    // A single accepted variant is used without drawing a random number. The unsigned cast keeps
    // the remainder below accepted even if the random value is negative.
    const SVariant& variant = m_Variants[chosen[accepted == 1 ? 0 : u32(KRand()) % accepted]];
    const char* pooled = m_Pool + variant.m_Offset;
    if (!variant.m_Expand)
    {
        out.Attach(pooled);
        return true;
    }
    CKStrUTF8 source;
    source.Attach(pooled);
    Expand(source, id, context, out, 0);
    return true;
}

// Copies literal runs and replaces each marker with its value, itself expanded one level deeper.
// In "Hi %(who)!" the percent sign at 3 flushes "Hi ", the name is bytes 5 to 7, and the run
// restarts at 9 so that the end appends "!".
void CKTextFile::Expand(const CKStrUTF8& source, u32 id, s32 context, CKStrUTF8& out, u32 depth) const
{
    const char* text = source.GetText();
    const u32 length = source.GetByteCount();
    out.Allocate(length + 256);
    CKTextManager* manager = CKTextManager::GetInstance();
    CKStrUTF8 name;
    CKStrUTF8 value;
    bool valueReserved = false;
    enum
    {
        NORMAL,
        PERCENT,
        NAME
    } state = NORMAL;
    // The markers are ASCII, so the text is walked by bytes: a multi-byte
    // sequence never holds one.
    u32 run = 0;
    for (u32 i = 0; i < length; ++i)
    {
        const char c = text[i];
        switch (state)
        {
        case NORMAL:
            if (c == '%')
            {
                out.AppendUTF8(text + run, i - run);
                state = PERCENT;
            }
            break;
        case PERCENT:
            if (c == '(')
            {
                name.Allocate(64);
                state = NAME;
                run = i + 1;
            }
            else
            {
                // A percent sign not followed by a bracket is ordinary text: it is put back, and
                // the run restarts at the current byte.
                out.AppendUTF8("%", 1);
                run = i;
                state = NORMAL;
            }
            break;
        case NAME:
            if (c == ')')
            {
                name.AppendUTF8(text + run, i - run);
                // The depth limit ends the recursion when a value names its own variable: the
                // callback runs at depths 0 to 7, and at depth 8 the marker is dropped. The
                // callback is tested for null because the game can write that member directly.
                if (depth < MAX_EXPANSION_DEPTH && manager != nullptr && manager->m_VariableCallback != nullptr)
                {
                    if (!valueReserved)
                    {
                        value.Allocate(1024);
                        valueReserved = true;
                    }
                    manager->m_VariableCallback(id, context, name, value);
                    CKStrUTF8 expanded;
                    Expand(value, id, context, expanded, depth + 1);
                    out.Append(expanded);
                }
                run = i + 1;
                state = NORMAL;
            }
            break;
        }
    }
    if (state == NORMAL)
    {
        out.AppendUTF8(text + run, length - run);
    }
}

// ---- CKTextDatabase -----------------------------------------------------------------------------

CKTextDatabase::CKTextDatabase() : m_Files(MAX_FILES, MAX_FILES) {}

CKTextDatabase::~CKTextDatabase()
{
    Clear();
}

// Hashes the path relative to the data root, so the id does not depend on where that root lies. A
// null path gives 0, the value LoadFile also uses for failure.
u32 CKTextDatabase::GetFileId(const char* path)
{
    if (path == nullptr)
    {
        return 0;
    }
    char relative[KPATH_LONG];
    CKFilePath root(KGetDataRoot());
    root.GetRelativePath(path, relative, sizeof relative);
    return KCRC32String(relative);
}

u32 CKTextDatabase::LoadFile(const char* path)
{
    const u32 id = GetFileId(path);
    // A file already loaded only gains a reference, without being opened again, and this works
    // even when the table is full.
    if (CKTextFile** present = m_Files.FindValue(id))
    {
        ++(*present)->m_RefCount;
        return id;
    }
    if (m_Files.GetCount() >= MAX_FILES)
    {
        return 0;
    }
    std::unique_ptr<CKFile> file(KFileOpen(path, eRead, KFILE_FLAG_NATIVE | KFILE_FLAG_QUIET));
    if (file == nullptr)
    {
        return 0;
    }
    std::unique_ptr<CKTextFile> text(new CKTextFile());
    if (!text->Read(file.get()))
    {
        return 0;
    }
    file.reset();
    // The unique_ptr keeps ownership until a slot exists, so a failed insertion frees the parsed
    // file.
    CKTextFile** slot = m_Files.Insert(id);
    if (slot == nullptr)
    {
        return 0;
    }
    text->m_RefCount = 1;
    *slot = text.release();
    return id;
}

// Each successful LoadFile needs one matching call; the last one frees the file. An unknown id
// does nothing.
void CKTextDatabase::UnloadFile(u32 fileId)
{
    CKTextFile** present = m_Files.FindValue(fileId);
    if (present == nullptr || --(*present)->m_RefCount != 0)
    {
        return;
    }
    // The pointer is copied out first because present points into the map entry that Remove takes
    // away.
    CKTextFile* file = *present;
    m_Files.Remove(fileId);
    delete file;
}

bool CKTextDatabase::GetText(CKStrUTF8& out, u32 id, s32 context) const
{
    // If several files can answer for the same id, the map's iteration order decides. A file that
    // has the id but no accepted variant does not end the search.
    for (auto it = m_Files.begin(); it != m_Files.end(); ++it)
    {
        if (it->m_Value->GetText(out, id, context))
        {
            return true;
        }
    }
    return false;
}

void CKTextDatabase::Clear()
{
    m_Files.ForEach([](u32, CKTextFile* file) { delete file; });
    m_Files.Clear();
}

// The database keeps ownership: the pointer is valid until the file's last reference is unloaded
// or Clear is called.
const CKTextFile* CKTextDatabase::GetFile(u32 fileId) const
{
    CKTextFile* const* present = m_Files.FindValue(fileId);
    return present != nullptr ? *present : nullptr;
}
