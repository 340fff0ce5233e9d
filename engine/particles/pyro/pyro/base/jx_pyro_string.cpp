/*
 * Implements a copy-on-write string whose m_Data points just past a counted header in the same
 * allocation. Copy, Release and MakeUnique manage the count, while Allocate and Reserve supply
 * blocks for the assigning, formatting and joining functions. Allocate and InitEmpty overwrite
 * m_Data without dropping a reference, so a block already held must be released or moved out
 * first. GetBuffer and SetLength do not unshare, so a caller that writes through them needs
 * MakeUnique beforehand.
 */
#include "pyro/base/jx_pyro_string.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Engine
{

namespace
{

// m_Text must directly follow m_Header, because Header() steps back exactly one SHeader from the
// characters.
struct SEmptyBlock
{
    CString::SHeader m_Header;
    char m_Text[4];
};

// Constant-initialised, so it is in place before any static constructor that
// makes a string runs.
SEmptyBlock sEmpty = {{{-1}, 0, 0}, {0, 0, 0, 0}};

char* EmptyData()
{
    return sEmpty.m_Text;
}

} // namespace

static_assert(sizeof(CString::SHeader) == 12, "the string header is three 32-bit integers");

void CString::InitEmpty()
{
    m_Data = EmptyData();
}

bool CString::IsSharedEmpty() const
{
    return m_Data == EmptyData();
}

CString& CString::operator=(const CString& other)
{
    if (this != &other && m_Data != other.m_Data)
    {
        // Copy does not drop the old block, so that has to happen first.
        Release();
        Copy(other);
    }
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_Data = other.m_Data;
        other.InitEmpty();
    }
    return *this;
}

void CString::FreeBlock(SHeader* header)
{
    header->~SHeader();
    delete[] reinterpret_cast<char*>(header);
}

void CString::Allocate(s32 capacity, s32 length)
{
    if (length <= 0)
    {
        InitEmpty();
        return;
    }
    if (capacity < length)
    {
        capacity = length;
    }
    // For "abc" with capacity 3 this is 3 + 12 + 1 = 16 bytes.
    char* block = new char[size_t(capacity) + sizeof(SHeader) + 1];
    SHeader* header = new (block) SHeader;
    header->m_RefCount.store(1, std::memory_order_relaxed);
    header->m_Length = length;
    header->m_Capacity = capacity;
    m_Data = block + sizeof(SHeader);
    m_Data[length] = 0;
}

void CString::Copy(const CString& source)
{
    // A negative count marks the static empty block; assigning its text ends at that same block.
    if (source.Header()->m_RefCount.load(std::memory_order_relaxed) < 0)
    {
        AssignCString(source.m_Data);
        return;
    }
    source.Header()->m_RefCount.fetch_add(1, std::memory_order_relaxed);
    m_Data = source.m_Data;
}

void CString::Release()
{
    if (IsSharedEmpty())
    {
        return;
    }
    SHeader* header = Header();
    InitEmpty();
    // A previous count of 1 means this was the last owner. Acquire-release ordering makes the
    // other owners' writes visible before the block is freed.
    if (header->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) <= 1)
    {
        FreeBlock(header);
    }
}

void CString::MakeUnique()
{
    if (GetRefCount() < 2)
    {
        return;
    }
    // old keeps the shared block alive during the copy and gives up its reference at the end of
    // the scope.
    CString old(std::move(*this));
    s32 length = old.GetLength();
    Allocate(length, length);
    if (length > 0)
    {
        std::memcpy(m_Data, old.m_Data, size_t(length) + 1);
    }
}

void CString::Reserve(s32 n)
{
    // A kept block also keeps its old length, so callers set the length afterwards.
    if (!IsSharedEmpty() && GetRefCount() <= 1 && GetCapacity() >= n && n > 0)
    {
        return;
    }
    Release();
    Allocate(n, n);
}

void CString::FinishAssign()
{
    if (IsSharedEmpty())
    {
        return;
    }
    s32 length = s32(std::strlen(m_Data));
    // Spare room is forgotten: after "ab" goes into a block of capacity 8, a later three-character
    // text gets a new block.
    Header()->m_Capacity = length;
    Header()->m_Length = length;
    m_Data[length] = 0;
}

void CString::AssignCString(const char* text)
{
    s32 n = text != nullptr ? s32(std::strlen(text)) : 0;
    if (text != nullptr && !IsSharedEmpty() && text >= m_Data && text <= m_Data + GetCapacity())
    {
        // Assigning a string's own characters: keep them.
        CString copy(text);
        *this = std::move(copy);
        return;
    }
    Reserve(n);
    if (n > 0)
    {
        std::memcpy(m_Data, text, size_t(n) + 1);
        SetLength(n);
    }
    MakeUnique();
    FinishAssign();
}

void CString::FromCString(const char* text)
{
    InitEmpty();
    if (text == nullptr || text[0] == 0)
    {
        return;
    }
    s32 n = s32(std::strlen(text));
    Allocate(n, n);
    std::memcpy(m_Data, text, size_t(n) + 1);
    FinishAssign();
}

s32 CString::VFormat(const char* format, va_list args)
{
    MakeUnique();
    // The first guess is the format's length plus one. For "%s" with ten characters, an empty
    // string first gets capacity 3, vsnprintf answers 10, and the second pass reserves 11.
    s32 size = s32(std::strlen(format)) + 1;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        Reserve(size);
        va_list copy;
        // vsnprintf uses up its argument list, so each attempt works on a copy.
        va_copy(copy, args);
        // The block holds capacity + 1 bytes, so the whole capacity is offered.
        int r = std::vsnprintf(m_Data, size_t(GetCapacity()) + 1, format, copy);
        va_end(copy);
        if (r < 0)
        {
            Release();
            return -1;
        }
        if (r <= GetCapacity())
        {
            if (r == 0)
            {
                Release();
                return 0;
            }
            SetLength(r);
            m_Data[r] = 0;
            return r;
        }
        // C99 answers the whole length: grow once to hold it.
        size = r + 1;
    }
    Release();
    return -1;
}

s32 CString::FormatInPlace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    s32 r = VFormat(format, args);
    va_end(args);
    return r;
}

CString CString::Format(const char* format, ...)
{
    CString result;
    va_list args;
    va_start(args, format);
    result.VFormat(format, args);
    va_end(args);
    return result;
}

CString CString::Concat(const CString& a, const CString& b)
{
    CString result;
    s32 la = a.GetLength();
    s32 lb = b.GetLength();
    s32 total = la + lb;
    if (total == 0)
    {
        return result;
    }
    // Blocks are powers of two with a capacity above the total: 6 characters get capacity 7, and 7
    // get 15. In s64 the doubling can reach 2^31, where block - 1 still fits s32.
    s64 block = 8;
    while (block - 1 <= total)
    {
        block *= 2;
    }
    result.Allocate(s32(block - 1), total);
    std::memcpy(result.m_Data, a.m_Data, size_t(la));
    std::memcpy(result.m_Data + la, b.m_Data, size_t(lb));
    return result;
}

CString CString::AppendSlash(const CString& s)
{
    return Concat(s, CString("/"));
}

bool CString::operator==(const char* text) const
{
    return std::strcmp(m_Data, text != nullptr ? text : "") == 0;
}

} // namespace Engine
