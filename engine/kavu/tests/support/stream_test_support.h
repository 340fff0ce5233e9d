// A read-write memory stream of either byte order for record tests, and the
// bytes of a stream written by hand (little- or big-endian) for readers.
#pragma once

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace KavuTest
{

using Bytes = std::vector<u8>;

struct SMemoryStream
{
    explicit SMemoryStream(bool swapped = false, u32 capacity = 1 << 20)
    {
        EXPECT_TRUE(m_File.Create(capacity, eReadWrite, swapped ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE, "mem"));
    }
    Bytes GetBytes() { return Bytes(m_File.GetData(), m_File.GetData() + m_File.GetFileSize()); }
    CKMemoryFile* Rewind()
    {
        EXPECT_TRUE(m_File.Seek(0));
        return &m_File;
    }
    CKMemoryFile* Get() { return &m_File; }
    CKMemoryFile m_File;
};

// Bytes opened read-only (a terminator past the end), in either order.
struct SReadStream
{
    explicit SReadStream(Bytes bytes, bool swapped = false) : m_Bytes(std::move(bytes))
    {
        m_Bytes.push_back(0);
        m_Opened = m_File.OpenMemory(m_Bytes.data(), u32(m_Bytes.size() - 1), u32(m_Bytes.size()), eRead,
                                     swapped ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE, "in");
    }
    CKMemoryFile* Get() { return &m_File; }
    Bytes m_Bytes;
    CKMemoryFile m_File;
    bool m_Opened = false;
};

// Values in a chosen byte order.
struct SByteWriter
{
    explicit SByteWriter(bool big = false) : m_Big(big) {}
    void U8(u8 v) { m_Bytes.push_back(v); }
    void Raw(const void* data, size_t size)
    {
        const u8* p = static_cast<const u8*>(data);
        m_Bytes.insert(m_Bytes.end(), p, p + size);
    }
    void Word(u64 v, u32 size)
    {
        for (u32 i = 0; i < size; ++i)
        {
            const u32 shift = 8 * (m_Big ? size - 1 - i : i);
            m_Bytes.push_back(u8(v >> shift));
        }
    }
    void U16(u16 v) { Word(v, 2); }
    void U32(u32 v) { Word(v, 4); }
    void S32(s32 v) { Word(u32(v), 4); }
    void F32(f32 f)
    {
        u32 v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Str(const std::string& s)
    {
        U32(u32(s.size()));
        Raw(s.data(), s.size());
    }
    // The named record: class tag, name, file name.
    void Named(u32 tag, const std::string& name, const std::string& file = "")
    {
        U32(tag);
        Str(name);
        Str(file);
    }
    bool m_Big;
    Bytes m_Bytes;
};

} // namespace KavuTest
