// The particle library's string: a pointer to reference-counted,
// copy-on-write characters with a 12-byte header in front of them
// (reference count, length, capacity). Copies share the block; a writer makes
// its copy unique first. Every empty string points at one static block whose
// count is -1 and which is never counted, copied or freed.
#pragma once

#include "jx_core/base/jx_types.h"

#include <atomic>
#include <cstdarg>

namespace Engine
{

class CString
{
public:
    struct SHeader
    {
        std::atomic<s32> m_RefCount;
        s32 m_Length;
        s32 m_Capacity;
    };

    CString() { InitEmpty(); }
    CString(const char* text) { FromCString(text); }
    CString(const CString& other)
    {
        InitEmpty();
        Copy(other);
    }
    CString(CString&& other) noexcept : m_Data(other.m_Data) { other.InitEmpty(); }
    ~CString() { Release(); }
    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text)
    {
        AssignCString(text);
        return *this;
    }

    void InitEmpty();
    bool IsSharedEmpty() const;
    bool IsEmpty() const { return GetLength() == 0; }
    const char* CStr() const { return m_Data; }
    const char* CStrOrNull() const { return IsSharedEmpty() ? nullptr : m_Data; }
    char* GetBuffer() { return m_Data; }

    s32 GetLength() const { return Header()->m_Length; }
    s32 GetCapacity() const { return Header()->m_Capacity; }
    s32 GetRefCount() const { return Header()->m_RefCount.load(std::memory_order_relaxed); }
    // Writes the header only: the caller keeps the terminator in place.
    void SetLength(s32 length) { Header()->m_Length = length; }

    // n = 0 gives the shared empty string; a negative capacity means n. The
    // characters are left for the caller (the terminator is written).
    void Allocate(s32 capacity, s32 length);
    // Shares the source's block, or copies the characters of a block that is
    // not counted.
    void Copy(const CString& source);
    // Drops this string's reference; the string is empty afterwards.
    void Release();
    void MakeUnique();
    // Room for n characters with length n; a shared or too small block is
    // replaced and its characters are not carried over.
    void Reserve(s32 n);
    void AssignCString(const char* text);
    void FromCString(const char* text);

    // printf formatting into this string; answers the length, or -1 (and the
    // empty string) when the format cannot be formatted.
    s32 VFormat(const char* format, va_list args);
    s32 FormatInPlace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static CString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static CString Concat(const CString& a, const CString& b);
    static CString AppendSlash(const CString& s);

    bool operator==(const char* text) const;

private:
    SHeader* Header() const { return reinterpret_cast<SHeader*>(m_Data) - 1; }
    static void FreeBlock(SHeader* header);
    // Capacity reads as the text's length again, terminator rewritten.
    void FinishAssign();

    char* m_Data;
};

} // namespace Engine
