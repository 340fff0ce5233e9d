// Reading SWF data: the file header (inflating compressed movies) and a
// bounds-checked reader of tags, bytes and bit fields.
#pragma once

#include "host/base/host_types.h"
#include "host/swf/swf_types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace JxHost
{
namespace Swf
{

constexpr u32 kMaxMovieBytes = 64u << 20;
constexpr int kMaxSwfVersion = 9;

// Reads inside [begin, end) of a byte range. Any read past the end sets the
// error flag and yields zeros, so callers check Failed() once per record.
class TagReader
{
public:
    TagReader(const u8* data, std::size_t size) : m_Data(data), m_End(size) {}

    u8 ReadU8();
    u16 ReadU16();
    u32 ReadU32();
    s16 ReadS16() { return s16(ReadU16()); }
    float ReadFixed8();  // 8.8
    float ReadFixed16(); // 16.16
    float ReadFloat();
    double ReadActionDouble(); // the two 32-bit halves swapped
    u32 ReadUBits(int bits);
    s32 ReadSBits(int bits);
    float ReadFBits(int bits) { return float(ReadSBits(bits)) / 65536.0f; }
    void Align() { m_BitCount = 0; }
    // Up to the terminating zero, which must lie before the end.
    std::string ReadString();
    bool ReadBytes(void* out, std::size_t n);
    bool Skip(std::size_t n);

    Rect ReadRect();
    Matrix ReadMatrix();
    ColorTransform ReadColorTransform(bool withAlpha);
    Rgba ReadRgb();
    Rgba ReadRgba();

    std::size_t Tell() const { return m_Pos; }
    std::size_t End() const { return m_End; }
    std::size_t Remaining() const { return m_End - m_Pos; }
    bool Failed() const { return m_Failed; }
    void Fail() { m_Failed = true; }
    const u8* Data() const { return m_Data; }

    // A reader over [Tell(), Tell() + n) that leaves this one after it.
    bool Sub(std::size_t n, TagReader* out);

private:
    bool Need(std::size_t n);

    const u8* m_Data;
    std::size_t m_Pos = 0;
    std::size_t m_End;
    u32 m_BitBuffer = 0;
    int m_BitCount = 0;
    bool m_Failed = false;
};

struct TagHeader
{
    int m_Code = 0;
    u32 m_Length = 0;
    std::size_t m_BodyOffset = 0; // in the reader's data
};

// Reads one record header; false (and the reader failed) when the header
// or the body it declares runs past the end.
bool ReadTagHeader(TagReader& reader, TagHeader* out);

struct MovieHeader
{
    int m_Version = 0;
    bool m_Compressed = false;
    u32 m_DeclaredLength = 0;
    Rect m_FrameRect;
    float m_FrameRate = 0;
    int m_DeclaredFrames = 0;
};

// Checks the signature and version, inflates a compressed body, reads the
// frame rectangle, rate and count. `body` receives the whole movie as it is
// uncompressed (header included) and `tagsOffset` where the tags start.
bool DecodeMovie(const u8* data, std::size_t size, MovieHeader* header, std::vector<u8>* body, std::size_t* tagsOffset,
                 std::string* error);

} // namespace Swf
} // namespace JxHost
