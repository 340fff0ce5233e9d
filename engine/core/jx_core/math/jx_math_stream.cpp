// Binary stream forms of the math types. Each float goes through the stream's
// byte order; matrices are stored column by column of their in-memory form.
// A failed read leaves the output untouched.
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/stream/jx_stream.h"

#include <cstring>

namespace
{
// out and in are whole records of `count` floats (trivially copyable).
bool ReadFloats(CKStream* stream, void* out, const int* order, int count)
{
    if (!stream)
        return false;
    f32 tmp[16];
    for (int i = 0; i < count; ++i)
        if (!KStreamReadFloat(stream, &tmp[order ? order[i] : i]))
            return false;
    std::memcpy(out, tmp, sizeof(f32) * count);
    return true;
}

bool WriteFloats(CKStream* stream, const void* data, const int* order, int count)
{
    if (!stream)
        return false;
    f32 in[16];
    std::memcpy(in, data, sizeof(f32) * count);
    for (int i = 0; i < count; ++i)
        if (!KStreamWriteFloat(stream, in[order ? order[i] : i]))
            return false;
    return true;
}

// Element index stored at each stream position.
const int kOrder3[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
const int kOrder4x3[12] = {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11};
const int kOrder4[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
} // namespace

bool CKVector2::Read(CKVector2& out, CKStream* stream)
{
    return ReadFloats(stream, &out, nullptr, 2);
}
bool CKVector2::Write(CKStream* stream, const CKVector2& v)
{
    return WriteFloats(stream, &v, nullptr, 2);
}
bool CKVector3::Read(CKVector3& out, CKStream* stream)
{
    return ReadFloats(stream, &out, nullptr, 3);
}
bool CKVector3::Write(CKStream* stream, const CKVector3& v)
{
    return WriteFloats(stream, &v, nullptr, 3);
}
bool CKVector4::Read(CKVector4& out, CKStream* stream)
{
    return ReadFloats(stream, &out, nullptr, 4);
}
bool CKVector4::Write(CKStream* stream, const CKVector4& v)
{
    return WriteFloats(stream, &v, nullptr, 4);
}
bool CKQuaternion::Read(CKQuaternion& out, CKStream* stream)
{
    return ReadFloats(stream, &out, nullptr, 4);
}
bool CKQuaternion::Write(CKStream* stream, const CKQuaternion& q)
{
    return WriteFloats(stream, &q, nullptr, 4);
}

bool CKMatrix3::Read(CKMatrix3& out, CKStream* stream)
{
    return ReadFloats(stream, &out, kOrder3, 9);
}
bool CKMatrix3::Write(CKStream* stream, const CKMatrix3& mat)
{
    return WriteFloats(stream, &mat, kOrder3, 9);
}
bool CKMatrix4x3::Read(CKMatrix4x3& out, CKStream* stream)
{
    return ReadFloats(stream, &out, kOrder4x3, 12);
}
bool CKMatrix4x3::Write(CKStream* stream, const CKMatrix4x3& mat)
{
    return WriteFloats(stream, &mat, kOrder4x3, 12);
}
bool CKMatrix4::Read(CKMatrix4& out, CKStream* stream)
{
    return ReadFloats(stream, &out, kOrder4, 16);
}
bool CKMatrix4::Write(CKStream* stream, const CKMatrix4& mat)
{
    return WriteFloats(stream, &mat, kOrder4, 16);
}
