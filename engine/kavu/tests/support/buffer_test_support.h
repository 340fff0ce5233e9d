// Buffers filled with repeatable contents, and the records the hardware
// buffer manager writes for them (shared by the buffer tests and the seeds
// of the scene fuzz target).
#pragma once

#include "tests/support/stream_test_support.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"

#include <cstring>
#include <vector>

namespace KavuTest
{

using Bytes = std::vector<u8>;

// count elements whose bytes follow from seed.
inline void FillBuffer(Kavu::CHardwareBufferBase* buffer, u32 count, u32 seed)
{
    buffer->SetSize(count);
    u8* data = buffer->GetData();
    const u32 bytes = buffer->GetElementSize() * count;
    for (u32 i = 0; i < bytes; ++i)
        data[i] = u8((i * 131u + seed * 17u + 7u) & 0xFF);
}

// A flexible buffer of every element kind that has a stream form.
inline Kavu::CVertexBufferFlexible* MakeFlexible(u32 count, u32 seed)
{
    auto* buffer = new Kavu::CVertexBufferFlexible;
    buffer->SetLayout(0, 0x1 | 0x8000 | 0x10000 | 0x4 | 0x8 | 0x80000 | 0x20 | 0x1000, 0x1000000, true);
    FillBuffer(buffer, count, seed);
    return buffer;
}

// The buffer made by the factory for tag, filled.
inline Kavu::CHardwareBufferBase* MakeBuffer(u32 tag, u32 count, u32 seed)
{
    if (tag == Kavu::CLASS_TAG_VERTEX_BUFFER_FLEXIBLE)
        return MakeFlexible(count, seed);
    auto* buffer = dynamic_cast<Kavu::CHardwareBufferBase*>(Kavu::CFactory::CreateObject(tag));
    if (buffer != nullptr)
        FillBuffer(buffer, count, seed);
    return buffer;
}

inline const u32 kBufferTags[] = {0x37, 0x1817, 0x6037, 0x7837, 0x35, 0x15, 'VBFL', 'KFBU', 'KSEQ'};

} // namespace KavuTest
