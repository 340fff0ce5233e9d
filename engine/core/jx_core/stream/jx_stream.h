// The abstract byte stream every engine reader and writer goes through, and
// the value readers and writers that honour a stream's byte order.
//
// A stream is "native" when its multi-byte values are in the machine's own
// order (little-endian); a stream whose native flag is clear holds them
// big-endian, and every reader and writer below reverses their bytes. Raw
// blocks (Read/Write) are never swapped.
#pragma once

#include "jx_core/base/jx_types.h"

#include "jx_core/base/jx_ref_object.h"

class CKStream : public CRefObject
{
public:
    explicit CKStream(bool nativeByteOrder = true) : m_NativeByteOrder(nativeByteOrder) {}
    ~CKStream() override {}

    CKStream(const CKStream&) = delete;
    CKStream& operator=(const CKStream&) = delete;

    // Slot order of the stream interface. The defaults fail or do nothing, so
    // a write-only stream (a console) only overrides what it supports.
    virtual bool Write(const void* data, u32 size);
    // True only when all size bytes were read.
    virtual bool Read(void* data, u32 size);
    virtual u32 GetRemainingSize();
    virtual bool Skip(u32 size);
    virtual void Close();
    virtual bool IsOpen();
    virtual void Flush();

    bool IsNativeByteOrder() const { return m_NativeByteOrder; }
    void SetNativeByteOrder(bool native) { m_NativeByteOrder = native; }

protected:
    bool m_NativeByteOrder;
};

// Byte reversal.
inline u16 KByteSwap16(u16 v)
{
    return u16((v >> 8) | (v << 8));
}
inline u32 KByteSwap32(u32 v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
inline u64 KByteSwap64(u64 v)
{
    return (u64(KByteSwap32(u32(v))) << 32) | KByteSwap32(u32(v >> 32));
}

// Readers: true when the whole value was read. On failure the output is set
// to zero, so a caller that ignores the result never sees stale bytes.
bool KStreamReadU8(CKStream* stream, u8* value);
bool KStreamRead2Bytes(CKStream* stream, void* bytes);
bool KStreamReadU16(CKStream* stream, u16* value);
bool KStreamReadS16(CKStream* stream, s16* value);
bool KStreamRead4Bytes(CKStream* stream, void* bytes);
bool KStreamReadU32(CKStream* stream, u32* value);
bool KStreamReadS32(CKStream* stream, s32* value);
bool KStreamRead8Bytes(CKStream* stream, void* bytes);
bool KStreamReadU64(CKStream* stream, u64* value);
bool KStreamReadS64(CKStream* stream, s64* value);
bool KStreamReadFloat(CKStream* stream, f32* value);
bool KStreamReadDouble(CKStream* stream, f64* value);

// Writers: little-endian on a native stream, big-endian otherwise; each
// answers the stream's Write result.
bool KStreamWriteU8(CKStream* stream, u8 value);
bool KStreamWrite2Bytes(CKStream* stream, const void* bytes);
bool KStreamWriteU16(CKStream* stream, u16 value);
bool KStreamWriteS16(CKStream* stream, s16 value);
bool KStreamWrite4Bytes(CKStream* stream, const void* bytes);
bool KStreamWriteU32(CKStream* stream, u32 value);
bool KStreamWriteS32(CKStream* stream, s32 value);
bool KStreamWrite8Bytes(CKStream* stream, const void* bytes);
bool KStreamWriteU64(CKStream* stream, u64 value);
bool KStreamWriteS64(CKStream* stream, s64 value);
bool KStreamWriteFloat(CKStream* stream, f32 value);
bool KStreamWriteDouble(CKStream* stream, f64 value);

// Arrays of 2-, 4- or 8-byte elements, each element in the stream's order.
bool KStreamReadArray(CKStream* stream, void* data, u32 elementSize, u32 count);
bool KStreamWriteArray(CKStream* stream, const void* data, u32 elementSize, u32 count);

// Bytes left when the stream can tell (an open file), else 0xFFFFFFFF: a
// reader refuses sizes the stream cannot hold before it allocates.
u32 KStreamKnownRemaining(CKStream* stream);
// Skips size bytes (0 succeeds); a stream that cannot skip by itself is read
// through a small buffer.
bool KStreamSkipOrRead(CKStream* stream, u32 size);
