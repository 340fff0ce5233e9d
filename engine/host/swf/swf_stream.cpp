/*
 * Walks one cursor over bytes the reader points to but does not own, building values from
 * little-endian bytes and from bit fields that start at the high bit. Lengths are tested before
 * the cursor moves, so m_Pos stays within m_End, and a failure stays set while later byte reads
 * give zero. Bit reads load a whole byte that already counts as consumed, so leftover bits must be
 * dropped before byte data follow. DecodeMovie first builds a flat copy of the movie, then reads
 * its header through the same reader.
 */
#include "host/swf/swf_stream.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace JxHost
{
namespace Swf
{

bool TagReader::Need(std::size_t n)
{
    // Byte data start on a whole byte, so the unread bits of a preceding bit field are dropped
    // here.
    m_BitCount = 0;
    // Comparing n with the remaining length avoids the overflow that m_Pos + n could have for a
    // huge n.
    if (m_Failed || n > m_End - m_Pos)
    {
        m_Failed = true;
        return false;
    }
    return true;
}

u8 TagReader::ReadU8()
{
    if (!Need(1))
        return 0;
    return m_Data[m_Pos++];
}

u16 TagReader::ReadU16()
{
    if (!Need(2))
        return 0;
    u16 v = u16(m_Data[m_Pos] | (m_Data[m_Pos + 1] << 8));
    m_Pos += 2;
    return v;
}

u32 TagReader::ReadU32()
{
    if (!Need(4))
        return 0;
    u32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | m_Data[m_Pos + i];
    m_Pos += 4;
    return v;
}

float TagReader::ReadFixed8()
{
    return float(ReadS16()) / 256.0f;
}

float TagReader::ReadFixed16()
{
    return float(s32(ReadU32())) / 65536.0f;
}

float TagReader::ReadFloat()
{
    u32 bits = ReadU32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double TagReader::ReadActionDouble()
{
    // The high word comes first although each word is little-endian, so copying the 8 bytes
    // straight would swap the halves.
    u64 high = ReadU32();
    u64 low = ReadU32();
    u64 bits = (high << 32) | low;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Bits may span bytes. With 0xB4 (1011 0100) next, reading 5 bits gives 10110 = 22 and leaves 3
// bits for the next call. A width of 0 reads nothing and gives 0; running out midway gives 0, not
// a partial value.
u32 TagReader::ReadUBits(int bits)
{
    u32 v = 0;
    for (int i = 0; i < bits; ++i)
    {
        if (m_BitCount == 0)
        {
            if (m_Failed || m_Pos >= m_End)
            {
                m_Failed = true;
                return 0;
            }
            m_BitBuffer = m_Data[m_Pos++];
            m_BitCount = 8;
        }
        --m_BitCount;
        v = (v << 1) | ((m_BitBuffer >> m_BitCount) & 1);
    }
    return v;
}

s32 TagReader::ReadSBits(int bits)
{
    u32 v = ReadUBits(bits);
    // Sign extension: the 5-bit value 10110 (22) has its top bit set and becomes -10. Widths 0 and
    // 32 are left out because their shifts would be undefined, and 32 bits already fill the
    // result.
    if (bits > 0 && bits < 32 && (v & (1u << (bits - 1))))
        v |= ~0u << bits;
    return s32(v);
}

std::string TagReader::ReadString()
{
    m_BitCount = 0;
    if (m_Failed)
        return std::string();
    const void* zero = std::memchr(m_Data + m_Pos, 0, m_End - m_Pos);
    if (!zero)
    {
        m_Failed = true;
        return std::string();
    }
    std::size_t n = static_cast<const u8*>(zero) - (m_Data + m_Pos);
    std::string s(reinterpret_cast<const char*>(m_Data + m_Pos), n);
    m_Pos += n + 1;
    return s;
}

bool TagReader::ReadBytes(void* out, std::size_t n)
{
    if (!Need(n))
        return false;
    if (n)
        std::memcpy(out, m_Data + m_Pos, n);
    m_Pos += n;
    return true;
}

bool TagReader::Skip(std::size_t n)
{
    if (!Need(n))
        return false;
    m_Pos += n;
    return true;
}

bool TagReader::Sub(std::size_t n, TagReader* out)
{
    if (!Need(n))
        return false;
    *out = TagReader(m_Data, m_Pos + n);
    // The child shares the data pointer and keeps absolute positions, so its Tell() compares with
    // the parent's. Its later failures do not mark the parent, which has already moved past the
    // range.
    out->m_Pos = m_Pos;
    m_Pos += n;
    return true;
}

Rect TagReader::ReadRect()
{
    Align();
    // A 5-bit width is at most 31, so the signed reads below stay under 32 bits.
    int bits = int(ReadUBits(5));
    Rect r;
    r.m_XMin = float(ReadSBits(bits));
    r.m_XMax = float(ReadSBits(bits));
    r.m_YMin = float(ReadSBits(bits));
    r.m_YMax = float(ReadSBits(bits));
    Align();
    return r;
}

Matrix TagReader::ReadMatrix()
{
    Align();
    Matrix mx;
    if (ReadUBits(1))
    {
        int bits = int(ReadUBits(5));
        mx.m_M[0][0] = ReadFBits(bits);
        mx.m_M[1][1] = ReadFBits(bits);
    }
    if (ReadUBits(1))
    {
        int bits = int(ReadUBits(5));
        mx.m_M[1][0] = ReadFBits(bits);
        mx.m_M[0][1] = ReadFBits(bits);
    }
    // The translation has no presence flag and is always read; scale and skew keep Matrix's
    // initial values when their flags are clear.
    int bits = int(ReadUBits(5));
    mx.m_M[0][2] = float(ReadSBits(bits));
    mx.m_M[1][2] = float(ReadSBits(bits));
    Align();
    return mx;
}

ColorTransform TagReader::ReadColorTransform(bool withAlpha)
{
    Align();
    ColorTransform cx;
    // The add flag precedes the multiply flag, but the multiply values precede the add values. A
    // stored multiplier of 256 means 1.0.
    bool hasAdd = ReadUBits(1) != 0;
    bool hasMult = ReadUBits(1) != 0;
    int bits = int(ReadUBits(4));
    int channels = withAlpha ? 4 : 3;
    if (hasMult)
        for (int i = 0; i < channels; ++i)
            cx.m_Mult[i] = float(ReadSBits(bits)) / 256.0f;
    if (hasAdd)
        for (int i = 0; i < channels; ++i)
            cx.m_Add[i] = float(ReadSBits(bits));
    Align();
    return cx;
}

Rgba TagReader::ReadRgb()
{
    Rgba c;
    c.r = ReadU8();
    c.g = ReadU8();
    c.b = ReadU8();
    return c;
}

Rgba TagReader::ReadRgba()
{
    Rgba c = ReadRgb();
    c.a = ReadU8();
    return c;
}

bool ReadTagHeader(TagReader& reader, TagHeader* out)
{
    u16 word = reader.ReadU16();
    // The word packs a 10-bit code over a 6-bit length: 0x0045 is code 1 with 5 bytes. A length of
    // 0x3f says that the real one follows in 32 bits.
    out->m_Code = word >> 6;
    out->m_Length = word & 0x3f;
    if (out->m_Length == 0x3f)
        out->m_Length = reader.ReadU32();
    out->m_BodyOffset = reader.Tell();
    if (reader.Failed())
        return false;
    if (out->m_Length > reader.Remaining())
    {
        reader.Fail();
        return false;
    }
    return true;
}

namespace
{

// Appends exactly `want` inflated bytes to *out, or fails. The buffer grows
// with what the stream gives (from a few times the compressed size, doubling),
// so a stream that claims much and holds little costs only what it holds.
bool Inflate(const u8* data, std::size_t size, std::size_t want, std::vector<u8>* out)
{
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    if (inflateInit(&z) != Z_OK)
        return false;
    const std::size_t base = out->size();
    std::size_t inDone = 0, outDone = 0;
    std::size_t step = std::max<std::size_t>(std::size_t(64) << 10, size * 4);
    int rc = Z_OK;
    while (rc == Z_OK && outDone < want)
    {
        // zlib counts in uInt; slices of at most 1 GiB keep any length safe.
        const std::size_t outSlice = std::min<std::size_t>({want - outDone, step, std::size_t(1) << 30});
        const std::size_t inSlice = std::min<std::size_t>(size - inDone, std::size_t(1) << 30);
        // Resizing may move the buffer, so the output pointer is set again on each round.
        out->resize(base + outDone + outSlice);
        z.next_in = const_cast<Bytef*>(data + inDone);
        z.avail_in = uInt(inSlice);
        z.next_out = out->data() + base + outDone;
        z.avail_out = uInt(outSlice);
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t used = inSlice - z.avail_in, made = outSlice - z.avail_out;
        inDone += used;
        outDone += made;
        // Z_BUF_ERROR ends the loop only when the call made no progress, which is how a stream cut
        // short stops instead of looping forever.
        if (rc == Z_BUF_ERROR && (used || made))
            rc = Z_OK;
        if (z.avail_out == 0)
            step *= 2;
    }
    inflateEnd(&z);
    out->resize(base + outDone);
    // Reaching `want` is enough even if the stream has not ended; a stream that ends earlier
    // fails, with *out trimmed to what was made.
    return outDone == want && (rc == Z_OK || rc == Z_STREAM_END);
}

} // namespace

bool DecodeMovie(const u8* data, std::size_t size, MovieHeader* header, std::vector<u8>* body, std::size_t* tagsOffset,
                 std::string* error)
{
    auto fail = [error](const char* why)
    {
        *error = why;
        return false;
    };
    if (size < 8 || (data[0] != 'F' && data[0] != 'C') || data[1] != 'W' || data[2] != 'S')
        return fail("not a SWF movie");
    header->m_Version = data[3];
    header->m_Compressed = data[0] == 'C';
    // The top byte is widened to u32 first, since shifting it by 24 as an int could overflow.
    header->m_DeclaredLength = u32(data[4] | (data[5] << 8) | (data[6] << 16)) | (u32(data[7]) << 24);
    if (header->m_Version > kMaxSwfVersion)
        return fail("SWF version above 9");
    // The declared length includes these 8 bytes; a smaller value would wrap in the subtraction
    // below.
    if (header->m_DeclaredLength < 8)
        return fail("bad file length");
    if (header->m_DeclaredLength > kMaxMovieBytes)
        return fail("movie larger than 64 MiB");
    if (header->m_Compressed)
    {
        // The 8 header bytes are copied unchanged, so offsets in the body count from the start of
        // the uncompressed movie.
        body->assign(data, data + 8);
        if (!Inflate(data + 8, size - 8, header->m_DeclaredLength - 8, body))
            return fail("compressed body short or corrupt");
    }
    else
    {
        // A truncated movie keeps what it has; its tags end where the data do.
        body->assign(data, data + std::min<std::size_t>(size, header->m_DeclaredLength));
    }
    TagReader r(body->data(), body->size());
    r.Skip(8);
    header->m_FrameRect = r.ReadRect();
    u16 rate = r.ReadU16();
    // The rate is unsigned 8.8 fixed point: 0x1800 gives 24.
    header->m_FrameRate = float(rate) / 256.0f;
    header->m_DeclaredFrames = r.ReadU16();
    // One check covers all the header reads above, as the failure flag persists.
    if (r.Failed())
        return fail("header truncated");
    *tagsOffset = r.Tell();
    return true;
}

} // namespace Swf
} // namespace JxHost
