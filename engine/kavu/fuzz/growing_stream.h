// A save target for the fuzz targets that grows with what is written (up to
// a cap), instead of a memory file of the cap made for every save: a 4 MiB
// block a save was most of the time of an input.
#pragma once

#include "jx_core/file/jx_file.h"
#include "jx_core/stream/jx_stream.h"

#include <vector>

class CFuzzGrowingStream : public CKStream
{
public:
    // The byte order of a file opened with flags.
    CFuzzGrowingStream(u32 flags, size_t cap)
        : CKStream((flags & KFILE_FLAG_NATIVE) != 0 || (flags & KFILE_FLAG_SWAPPED) == 0), m_Cap(cap)
    {
    }
    bool Write(const void* data, u32 size) override
    {
        if (m_Bytes.size() + size > m_Cap)
            return false;
        const u8* bytes = static_cast<const u8*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
        return true;
    }
    bool IsOpen() override { return true; }

    std::vector<u8> m_Bytes;

private:
    size_t m_Cap;
};
