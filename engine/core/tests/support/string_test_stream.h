// A byte-vector stream for the string tests: reads what was written (or what
// a test put in), in native or swapped byte order, and can be told to fail.
#pragma once

#include "jx_core/stream/jx_stream.h"

#include <cstring>
#include <vector>

class CTestByteStream : public CKStream
{
public:
    explicit CTestByteStream(bool native = true) : CKStream(native) {}
    CTestByteStream(const std::vector<u8>& bytes, bool native = true) : CKStream(native), m_Bytes(bytes) {}

    bool Write(const void* data, u32 size) override
    {
        if (m_FailWrites)
        {
            return false;
        }
        const u8* p = static_cast<const u8*>(data);
        m_Bytes.insert(m_Bytes.end(), p, p + size);
        return true;
    }
    bool Read(void* data, u32 size) override
    {
        ++m_Reads;
        if (m_FailReads || size > m_Bytes.size() - m_Position)
        {
            return false;
        }
        std::memcpy(data, m_Bytes.data() + m_Position, size);
        m_Position += size;
        return true;
    }
    u32 GetRemainingSize() override { return u32(m_Bytes.size() - m_Position); }
    bool IsOpen() override { return true; }

    std::vector<u8> m_Bytes;
    size_t m_Position = 0;
    bool m_FailReads = false;
    bool m_FailWrites = false;
    u32 m_Reads = 0;
};
