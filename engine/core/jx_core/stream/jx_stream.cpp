/*
 * Supplies the failing defaults of the stream interface and the helpers that move values through a
 * stream in its byte order. The typed readers and writers only choose a width and go through
 * ReadOrdered or WriteOrdered, which reverse the bytes when the stream is not native. Arrays take
 * their own path, with one read or write for many elements where possible. The last two helpers
 * ask IsOpen first to decide whether the stream can report its size or skip by itself.
 */
#include "jx_core/stream/jx_stream.h"

#include <cstring>

bool CKStream::Write(const void*, u32)
{
    return false;
}

bool CKStream::Read(void*, u32)
{
    return false;
}

u32 CKStream::GetRemainingSize()
{
    return 0;
}

bool CKStream::Skip(u32)
{
    return false;
}

void CKStream::Close() {}

// False by default, which makes KStreamKnownRemaining answer 0xFFFFFFFF and KStreamSkipOrRead read
// the bytes away instead of calling Skip.
bool CKStream::IsOpen()
{
    return false;
}

void CKStream::Flush() {}

namespace
{

// Swaps from both ends towards the middle: 11 22 33 44 becomes 44 33 22 11. count must be at least
// 1, because count - 1 is unsigned; a count of 1 changes nothing.
void Reverse(u8* bytes, u32 count)
{
    for (u32 i = 0, j = count - 1; i < j; ++i, --j)
    {
        u8 t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

// Reads count bytes and puts them in machine order; zero on failure.
bool ReadOrdered(CKStream* stream, void* out, u32 count)
{
    if (!stream || !stream->Read(out, count))
    {
        // Also wipes bytes that a failed read may already have stored.
        std::memset(out, 0, count);
        return false;
    }
    if (!stream->IsNativeByteOrder())
        Reverse(static_cast<u8*>(out), count);
    return true;
}

bool WriteOrdered(CKStream* stream, const void* in, u32 count)
{
    if (!stream)
        return false;
    // Room for the widest value, so count must not exceed 8. The reversal works on this copy and
    // leaves the caller's value as it was.
    u8 bytes[8];
    std::memcpy(bytes, in, count);
    if (!stream->IsNativeByteOrder())
        Reverse(bytes, count);
    return stream->Write(bytes, count);
}

} // namespace

bool KStreamReadU8(CKStream* stream, u8* value)
{
    return ReadOrdered(stream, value, 1);
}
// Despite the untyped pointer this is no raw read: the two bytes are reversed on a stream that is
// not native.
bool KStreamRead2Bytes(CKStream* stream, void* bytes)
{
    return ReadOrdered(stream, bytes, 2);
}
bool KStreamReadU16(CKStream* stream, u16* value)
{
    return ReadOrdered(stream, value, 2);
}
bool KStreamReadS16(CKStream* stream, s16* value)
{
    return ReadOrdered(stream, value, 2);
}
bool KStreamRead4Bytes(CKStream* stream, void* bytes)
{
    return ReadOrdered(stream, bytes, 4);
}
bool KStreamReadU32(CKStream* stream, u32* value)
{
    return ReadOrdered(stream, value, 4);
}
bool KStreamReadS32(CKStream* stream, s32* value)
{
    return ReadOrdered(stream, value, 4);
}
bool KStreamRead8Bytes(CKStream* stream, void* bytes)
{
    return ReadOrdered(stream, bytes, 8);
}
bool KStreamReadU64(CKStream* stream, u64* value)
{
    return ReadOrdered(stream, value, 8);
}
bool KStreamReadS64(CKStream* stream, s64* value)
{
    return ReadOrdered(stream, value, 8);
}
bool KStreamReadFloat(CKStream* stream, f32* value)
{
    return ReadOrdered(stream, value, 4);
}
bool KStreamReadDouble(CKStream* stream, f64* value)
{
    return ReadOrdered(stream, value, 8);
}

bool KStreamWriteU8(CKStream* stream, u8 value)
{
    return WriteOrdered(stream, &value, 1);
}
bool KStreamWrite2Bytes(CKStream* stream, const void* bytes)
{
    return WriteOrdered(stream, bytes, 2);
}
// For example, 0x1234 goes out as 34 12 on a native stream and as 12 34 otherwise.
bool KStreamWriteU16(CKStream* stream, u16 value)
{
    return WriteOrdered(stream, &value, 2);
}
bool KStreamWriteS16(CKStream* stream, s16 value)
{
    return WriteOrdered(stream, &value, 2);
}
bool KStreamWrite4Bytes(CKStream* stream, const void* bytes)
{
    return WriteOrdered(stream, bytes, 4);
}
bool KStreamWriteU32(CKStream* stream, u32 value)
{
    return WriteOrdered(stream, &value, 4);
}
bool KStreamWriteS32(CKStream* stream, s32 value)
{
    return WriteOrdered(stream, &value, 4);
}
bool KStreamWrite8Bytes(CKStream* stream, const void* bytes)
{
    return WriteOrdered(stream, bytes, 8);
}
bool KStreamWriteU64(CKStream* stream, u64 value)
{
    return WriteOrdered(stream, &value, 8);
}
bool KStreamWriteS64(CKStream* stream, s64 value)
{
    return WriteOrdered(stream, &value, 8);
}
// The reversal is done on a byte copy, so the swapped pattern is never held as a float.
bool KStreamWriteFloat(CKStream* stream, f32 value)
{
    return WriteOrdered(stream, &value, 4);
}
bool KStreamWriteDouble(CKStream* stream, f64 value)
{
    return WriteOrdered(stream, &value, 8);
}

bool KStreamReadArray(CKStream* stream, void* data, u32 elementSize, u32 count)
{
    if (!stream || (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8))
        return false;
    // Keeps the byte total within 32 bits. With 8-byte elements the limit is 536,870,911; one more
    // would make the product wrap to 0. The size check above rules out a division by zero.
    if (count > 0xFFFFFFFFu / elementSize)
        return false;
    u8* bytes = static_cast<u8*>(data);
    // One read for the whole array. On failure the data are not zeroed, unlike with the
    // single-value readers.
    if (!stream->Read(bytes, elementSize * count))
        return false;
    if (!stream->IsNativeByteOrder() && elementSize > 1)
        for (u32 i = 0; i < count; ++i)
            Reverse(bytes + size_t(i) * elementSize, elementSize);
    return true;
}

bool KStreamWriteArray(CKStream* stream, const void* data, u32 elementSize, u32 count)
{
    if (!stream || (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8))
        return false;
    if (count > 0xFFFFFFFFu / elementSize)
        return false;
    // Nothing to reverse, so the caller's memory goes out in a single write.
    if (stream->IsNativeByteOrder() || elementSize == 1)
        return stream->Write(data, elementSize * count);
    // Swap through a small block so the caller's data stay untouched.
    const u8* bytes = static_cast<const u8*>(data);
    u8 block[512];
    // 256, 128 or 64 elements; 512 divides evenly by each size, so no element is split. 200
    // elements of 4 bytes go out as 128 and then 72.
    const u32 perBlock = sizeof(block) / elementSize;
    while (count)
    {
        u32 n = count < perBlock ? count : perBlock;
        std::memcpy(block, bytes, size_t(n) * elementSize);
        for (u32 i = 0; i < n; ++i)
            Reverse(block + size_t(i) * elementSize, elementSize);
        // Blocks written before a failure stay in the stream.
        if (!stream->Write(block, n * elementSize))
            return false;
        bytes += size_t(n) * elementSize;
        count -= n;
    }
    return true;
}

u32 KStreamKnownRemaining(CKStream* stream)
{
    // Only an open file knows its size; a plain stream answers 0 there.
    return stream->IsOpen() ? stream->GetRemainingSize() : 0xFFFFFFFFu;
}

bool KStreamSkipOrRead(CKStream* stream, u32 size)
{
    // Answered before the stream is touched; for other sizes it must not be null.
    if (size == 0)
    {
        return true;
    }
    // For an open stream the result of Skip is final, with no fallback to reading.
    if (stream->IsOpen())
    {
        return stream->Skip(size);
    }
    u8 buffer[256];
    while (size > 0)
    {
        // 600 bytes are read as 256, 256 and 88. If a read fails, the blocks before it stay
        // consumed.
        u32 n = size < sizeof buffer ? size : u32(sizeof buffer);
        if (!stream->Read(buffer, n))
        {
            return false;
        }
        size -= n;
    }
    return true;
}
