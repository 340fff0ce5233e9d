// Byte order of the stream value readers and writers, over memory and null
// files, for every value type the engine streams.
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/file/jx_file_null.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/string/jx_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{

// Test data for one value type. Both callbacks take the stream as a parameter, so the same case
// runs over a native and a swapped stream; size is the number of bytes the value must occupy in
// the file.
struct ByteOrderCase
{
    const char* name;
    u32 size;
    std::function<bool(CKStream*)> write;
    // Reads the value back and answers whether it equals what was written.
    std::function<bool(CKStream*)> readBack;
    // The value as the machine holds it (little-endian bytes).
    std::vector<u8> littleEndian;
};

// Copies the value's bytes as they lie in memory, so the result is in the machine's own order and
// is little-endian only on a little-endian host.
template <class T> std::vector<u8> Bytes(T v)
{
    std::vector<u8> b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

// The returned lambdas outlive this function's locals, so they capture by value; captured by
// reference, the constants would be gone by the time a case runs.
std::vector<ByteOrderCase> Cases()
{
    const u8 b8 = 0xA5;
    // None of the multi-byte values here has bytes that read the same backwards, so a missing swap
    // shows: 0x1122 is 22 11 natively and 11 22 swapped. The single byte above has no order and
    // must come out the same in both.
    const u16 b16 = 0x1122;
    const s16 bs16 = -12345;
    const u32 b32 = 0x11223344u;
    const s32 bs32 = -123456789;
    const u64 b64 = 0x1122334455667788ull;
    const s64 bs64 = -1234567890123456789ll;
    const f32 bf = -1.5e-7f;
    const f64 bd = 3.141592653589793;
    return {
        {"u8", 1, [=](CKStream* s) { return KStreamWriteU8(s, b8); },
         [=](CKStream* s)
         {
             u8 v;
             return KStreamReadU8(s, &v) && v == b8;
         },
         Bytes(b8)},
        {"u16", 2, [=](CKStream* s) { return KStreamWriteU16(s, b16); },
         [=](CKStream* s)
         {
             u16 v;
             return KStreamReadU16(s, &v) && v == b16;
         },
         Bytes(b16)},
        {"s16", 2, [=](CKStream* s) { return KStreamWriteS16(s, bs16); },
         [=](CKStream* s)
         {
             s16 v;
             return KStreamReadS16(s, &v) && v == bs16;
         },
         Bytes(bs16)},
        {"u32", 4, [=](CKStream* s) { return KStreamWriteU32(s, b32); },
         [=](CKStream* s)
         {
             u32 v;
             return KStreamReadU32(s, &v) && v == b32;
         },
         Bytes(b32)},
        {"4 bytes", 4, [=](CKStream* s) { return KStreamWrite4Bytes(s, &b32); },
         [=](CKStream* s)
         {
             // The value is passed by address here, yet it must be stored just like the u32 case:
             // swapped as one unit of four bytes, not copied raw.
             u32 v;
             return KStreamRead4Bytes(s, &v) && v == b32;
         },
         Bytes(b32)},
        {"s32", 4, [=](CKStream* s) { return KStreamWriteS32(s, bs32); },
         [=](CKStream* s)
         {
             s32 v;
             return KStreamReadS32(s, &v) && v == bs32;
         },
         Bytes(bs32)},
        {"u64", 8, [=](CKStream* s) { return KStreamWriteU64(s, b64); },
         [=](CKStream* s)
         {
             u64 v;
             return KStreamReadU64(s, &v) && v == b64;
         },
         Bytes(b64)},
        {"s64", 8, [=](CKStream* s) { return KStreamWriteS64(s, bs64); },
         [=](CKStream* s)
         {
             s64 v;
             return KStreamReadS64(s, &v) && v == bs64;
         },
         Bytes(bs64)},
        {"float", 4, [=](CKStream* s) { return KStreamWriteFloat(s, bf); },
         [=](CKStream* s)
         {
             f32 v;
             // Compares the bits, so the reader has to return the exact pattern that was written.
             return KStreamReadFloat(s, &v) && std::memcmp(&v, &bf, 4) == 0;
         },
         Bytes(bf)},
        {"double", 8, [=](CKStream* s) { return KStreamWriteDouble(s, bd); },
         [=](CKStream* s)
         {
             f64 v;
             return KStreamReadDouble(s, &v) && std::memcmp(&v, &bd, 8) == 0;
         },
         Bytes(bd)},
    };
}

} // namespace

// Checks the stored bytes as well as the value read back, because a writer and a reader that make
// the same mistake would still round-trip.
TEST(StreamByteOrder, EveryValueTypeInBothOrders)
{
    for (bool native : {true, false})
    {
        for (const ByteOrderCase& c : Cases())
        {
            SCOPED_TRACE(std::string(c.name) + (native ? " native" : " swapped"));
            CKMemoryFile file;
            ASSERT_TRUE(file.Create(64, eReadWrite, native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED, "mem"));
            ASSERT_EQ(file.IsNativeByteOrder(), native);
            ASSERT_TRUE(c.write(&file));
            // The 64 given to Create does not count as content; the file size is what has been
            // written, so it also proves the width of the value.
            ASSERT_EQ(file.GetFileSize(), c.size);
            std::vector<u8> expected = c.littleEndian;
            // Reversing the whole buffer is right only because a case holds a single scalar;
            // several values would have to be reversed one at a time.
            if (!native)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(std::memcmp(file.GetData(), expected.data(), c.size), 0);
            // Writing moved the position to the end of the value, so reading needs a seek back
            // first.
            ASSERT_TRUE(file.Seek(0));
            EXPECT_TRUE(c.readBack(&file));
            // Nothing may be left over: the reader consumes as many bytes as the writer produced.
            EXPECT_EQ(file.GetRemainingSize(), 0u);
        }
    }
}

TEST(StreamByteOrder, U32StoredAsThePartSays)
{
    // 0x11223344 is 44 33 22 11 in a native stream, 11 22 33 44 in a swapped one.
    const u8 nativeBytes[] = {0x44, 0x33, 0x22, 0x11};
    const u8 swappedBytes[] = {0x11, 0x22, 0x33, 0x44};
    for (u32 flags : {0u, u32(KFILE_FLAG_NATIVE), u32(KFILE_FLAG_SWAPPED), u32(KFILE_FLAG_NATIVE | KFILE_FLAG_SWAPPED)})
    {
        SCOPED_TRACE(flags);
        // Native wins when both flags are set and is the default when neither is; only
        // KFILE_FLAG_SWAPPED on its own gives a swapped stream.
        bool native = (flags & KFILE_FLAG_NATIVE) || !(flags & KFILE_FLAG_SWAPPED);
        u8 buffer[4] = {};
        CKMemoryFile file;
        // The file works directly on buffer, so the stored bytes can be compared there without
        // going through the stream again.
        ASSERT_TRUE(file.OpenMemory(buffer, 0, sizeof(buffer), eReadWrite, flags, "mem"));
        ASSERT_TRUE(KStreamWriteU32(&file, 0x11223344u));
        EXPECT_EQ(std::memcmp(buffer, native ? nativeBytes : swappedBytes, 4), 0);
        ASSERT_TRUE(file.Seek(0));
        u32 v = 0;
        ASSERT_TRUE(KStreamReadU32(&file, &v));
        EXPECT_EQ(v, 0x11223344u);
    }
}

TEST(StreamByteOrder, ShortReadFailsZeroesAndKeepsPosition)
{
    u8 buffer[3] = {1, 2, 3};
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(buffer, 3, 3, eRead, 0, "mem"));
    // Starts non-zero so that the check below proves the failed read cleared it.
    u32 v = 0xDEADBEEF;
    EXPECT_FALSE(KStreamReadU32(&file, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(file.GetPosition(), 0u);
    // The failed read consumed nothing, so this one still starts at the first byte: 01 02 in
    // native order gives 0x0201.
    u16 w = 0;
    EXPECT_TRUE(KStreamReadU16(&file, &w));
    EXPECT_EQ(w, 0x0201);
    // Writers fail on a read-only stream and report it.
    EXPECT_FALSE(KStreamWriteU32(&file, 1));
    // A null stream is reported as a failure too, so callers may pass one without a check of their
    // own.
    EXPECT_FALSE(KStreamWriteU8(nullptr, 1));
}

TEST(StreamByteOrder, ArraysSwapEachElementAndLeaveTheSourceAlone)
{
    std::vector<u32> values(300);
    // The product wraps modulo 2^32 from i = 254 on, which is well defined for unsigned values and
    // does no harm, as the test only needs varied data.
    for (u32 i = 0; i < values.size(); ++i)
        values[i] = 0x01020304u * (i + 1);
    const std::vector<u32> original = values;
    CKMemoryFile file;
    ASSERT_TRUE(file.Create(4096, eReadWrite, KFILE_FLAG_SWAPPED, "mem"));
    ASSERT_TRUE(KStreamWriteArray(&file, values.data(), 4, u32(values.size())));
    // The swap must not happen in place: the caller's array has to be unchanged after the write.
    EXPECT_EQ(values, original);
    u32 first;
    std::memcpy(&first, file.GetData(), 4);
    // Loaded in machine order, the swapped bytes of 0x01020304 read as 0x04030201.
    EXPECT_EQ(first, KByteSwap32(values[0]));
    ASSERT_TRUE(file.Seek(0));
    std::vector<u32> back(values.size());
    ASSERT_TRUE(KStreamReadArray(&file, back.data(), 4, u32(back.size())));
    EXPECT_EQ(back, original);
    // An element size of 3 is refused, although the file has plenty of room left.
    EXPECT_FALSE(KStreamWriteArray(&file, values.data(), 3, 1));
}

TEST(StreamByteOrder, MatricesAndVectorsRoundTripInBothOrders)
{
    CKMatrix3 m3;
    CKMatrix4x3 m43;
    CKMatrix4 m4;
    // The elements within each matrix all differ, so one stored or read at the wrong index cannot
    // go unnoticed.
    for (int i = 0; i < 9; ++i)
        m3.m[i] = 1.25f * (i + 1);
    for (int i = 0; i < 12; ++i)
        m43.m[i] = -0.5f * (i + 1);
    for (int i = 0; i < 16; ++i)
        m4.m[i] = 100.0f + i;
    const CKVector3 v(1.0f, -2.0f, 3.5f);
    const CKQuaternion q(0.5f, 0.5f, -0.5f, 0.5f);
    for (bool native : {true, false})
    {
        SCOPED_TRACE(native);
        CKMemoryFile file;
        ASSERT_TRUE(file.Create(1024, eReadWrite, native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED, "mem"));
        ASSERT_TRUE(CKMatrix4x3::Write(&file, m43));
        // A 4x3 matrix is stored column by column: m0, m3, m6, m9 first.
        f32 head[4];
        ASSERT_TRUE(file.Seek(0));
        for (f32& f : head)
            ASSERT_TRUE(KStreamReadFloat(&file, &f));
        EXPECT_EQ(head[0], m43.m[0]);
        EXPECT_EQ(head[1], m43.m[3]);
        EXPECT_EQ(head[2], m43.m[6]);
        EXPECT_EQ(head[3], m43.m[9]);
        // Reading the head left the position at byte 16; without this seek the next matrix would
        // overwrite the rest of the first one.
        ASSERT_TRUE(file.Seek(file.GetFileSize()));
        ASSERT_TRUE(CKMatrix3::Write(&file, m3));
        ASSERT_TRUE(CKMatrix4::Write(&file, m4));
        ASSERT_TRUE(CKVector3::Write(&file, v));
        ASSERT_TRUE(CKQuaternion::Write(&file, q));
        // Only the floats are stored, with no header or padding: 44 * 4 = 176 bytes.
        EXPECT_EQ(file.GetFileSize(), u32((12 + 9 + 16 + 3 + 4) * 4));

        ASSERT_TRUE(file.Seek(0));
        CKMatrix4x3 r43;
        CKMatrix3 r3;
        CKMatrix4 r4;
        CKVector3 rv;
        CKQuaternion rq;
        // The stream carries no type marks, so the reads must follow the order of the writes. This
        // also shows that the column order used in the file is undone on reading.
        ASSERT_TRUE(CKMatrix4x3::Read(r43, &file));
        ASSERT_TRUE(CKMatrix3::Read(r3, &file));
        ASSERT_TRUE(CKMatrix4::Read(r4, &file));
        ASSERT_TRUE(CKVector3::Read(rv, &file));
        ASSERT_TRUE(CKQuaternion::Read(rq, &file));
        EXPECT_EQ(std::memcmp(r43.m, m43.m, sizeof(m43.m)), 0);
        EXPECT_EQ(std::memcmp(r3.m, m3.m, sizeof(m3.m)), 0);
        EXPECT_EQ(std::memcmp(r4.m, m4.m, sizeof(m4.m)), 0);
        EXPECT_EQ(rv.x, v.x);
        EXPECT_EQ(rv.z, v.z);
        EXPECT_EQ(rq.x, q.x);
        EXPECT_EQ(rq.w, q.w);
        // Nothing left to read: a further matrix read fails.
        EXPECT_FALSE(CKMatrix3::Read(r3, &file));
    }
}

TEST(StreamByteOrder, NullFileMeasuresWhatAWriterProduces)
{
    CKNullFile measure;
    // The second argument selects the byte order; false gives a swapped stream, as the next check
    // shows.
    ASSERT_TRUE(measure.Open(0, false));
    EXPECT_FALSE(measure.IsNativeByteOrder());
    ASSERT_TRUE(KStreamWriteU32(&measure, 7));
    ASSERT_TRUE(KStreamWriteU64(&measure, 7));
    ASSERT_TRUE(KStreamWriteU8(&measure, 7));
    // 4 + 8 + 1 = 13: the file keeps count of the sizes written.
    EXPECT_EQ(measure.GetFileSize(), 13u);
    EXPECT_EQ(measure.GetPosition(), 13u);
    // Reads count too and fail past the end without moving.
    ASSERT_TRUE(measure.Seek(10));
    u32 v;
    // Only 13 - 10 = 3 bytes are left, one too few for a u32.
    EXPECT_FALSE(KStreamReadU32(&measure, &v));
    EXPECT_EQ(measure.GetPosition(), 10u);
    // No destination is needed, since the read only advances the position, here from 10 to 13.
    EXPECT_TRUE(measure.Read(nullptr, 3));
    // One past the end is refused; the size of 13 is the limit for seeking.
    EXPECT_FALSE(measure.Seek(14));
}

TEST(StreamByteOrder, StringsCarryTheirLengthInTheStreamsOrder)
{
    const char* text = "common/audio/config.xmc";
    const u32 length = u32(std::strlen(text));
    for (bool native : {true, false})
    {
        SCOPED_TRACE(native);
        CKMemoryFile file;
        ASSERT_TRUE(file.Create(256, eReadWrite, native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED, "mem"));
        // The text is 23 bytes long and takes 4 + 23 = 27 in the file; the empty string after it
        // adds just its zero count, which makes 31.
        ASSERT_TRUE(KStreamWriteString(&file, text));
        ASSERT_TRUE(KStreamWriteString(&file, ""));
        // u32 byte count, then the bytes without a terminator.
        EXPECT_EQ(file.GetFileSize(), 4 + length + 4);
        u32 stored;
        std::memcpy(&stored, file.GetData(), 4);
        // Only the count depends on the byte order. The characters are single bytes and stay as
        // they are in both streams.
        EXPECT_EQ(stored, native ? length : KByteSwap32(length));
        EXPECT_EQ(std::memcmp(file.GetData() + 4, text, length), 0);
        ASSERT_TRUE(file.Seek(0));
        char back[64];
        ASSERT_TRUE(KStreamReadString(&file, back));
        EXPECT_STREQ(back, text);
        // Reading the empty string into the same buffer must terminate it at once, or the earlier
        // text would still be there.
        ASSERT_TRUE(KStreamReadString(&file, back));
        EXPECT_STREQ(back, "");
        // A destination too small for the stored text fails.
        ASSERT_TRUE(file.Seek(0));
        // Eight bytes cannot hold the 23 characters, and the read must fail instead of cutting the
        // text short.
        char small[8];
        EXPECT_FALSE(KStreamReadString(&file, small));
    }
}
