/*
 * Stores, loads and blends the compact animation keys and the animated scalars, and holds the
 * packing rules for rotations and translations. Small stream helpers write and read runs of floats
 * or shorts and stop at the first failure; the key classes chain them in record order. Compressed
 * kinds keep the packed integers as their state, so saving and loading moves those bits unchanged,
 * while the setters and getters convert. Blending of scalars reads its operands through GetTime or
 * GetTransformerFloat4, so operands of different kinds can be mixed.
 */
#include "kavu/scene/kavu_transformer_keys.h"

#include "jx_core/stream/jx_stream.h"

namespace Kavu
{

namespace
{

// NaN counts as 0; the rest is held to [lo, hi] before the conversion.
f32 Clamp(f32 v, f32 lo, f32 hi)
{
    // NaN is the one value that differs from itself. It has to be caught here because both
    // comparisons below would let it through, and converting NaN to an integer is undefined.
    if (!(v == v))
    {
        return 0.0f;
    }
    return v < lo ? lo : (v > hi ? hi : v);
}

bool WriteKeyFloats(CKStream* stream, const f32* values, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!KStreamWriteFloat(stream, values[i]))
        {
            return false;
        }
    }
    return true;
}

// A failure part way leaves the earlier elements already written, so callers pass a local array
// and copy it only on success.
bool ReadKeyFloats(CKStream* stream, f32* values, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!KStreamReadFloat(stream, &values[i]))
        {
            return false;
        }
    }
    return true;
}

bool WriteShorts(CKStream* stream, const s16 values[4])
{
    for (u32 i = 0; i < 4; ++i)
    {
        if (!KStreamWriteS16(stream, values[i]))
        {
            return false;
        }
    }
    return true;
}

bool ReadShorts(CKStream* stream, s16 values[4])
{
    // Collected locally because callers pass their m_Rotation directly; a short read must not
    // leave it half old and half new.
    s16 read[4];
    for (u32 i = 0; i < 4; ++i)
    {
        if (!KStreamReadS16(stream, &read[i]))
        {
            return false;
        }
    }
    for (u32 i = 0; i < 4; ++i)
    {
        values[i] = read[i];
    }
    return true;
}

bool WriteVector(CKStream* stream, const CKVector3& v)
{
    const f32 values[3] = {v.x, v.y, v.z};
    return WriteKeyFloats(stream, values, 3);
}

bool ReadVector(CKStream* stream, CKVector3& v)
{
    f32 values[3];
    if (!ReadKeyFloats(stream, values, 3))
    {
        return false;
    }
    v = CKVector3(values[0], values[1], values[2]);
    return true;
}

bool WriteQuaternion(CKStream* stream, const CKQuaternion& q)
{
    const f32 values[4] = {q.x, q.y, q.z, q.w};
    return WriteKeyFloats(stream, values, 4);
}

bool ReadQuaternion(CKStream* stream, CKQuaternion& q)
{
    f32 values[4];
    if (!ReadKeyFloats(stream, values, 4))
    {
        return false;
    }
    q = CKQuaternion(values[0], values[1], values[2], values[3]);
    return true;
}

} // namespace

// 0.5 gives 16383.5, stored as 16383 and read back as about 0.49998. The clamp keeps results
// within -32767 to 32767, so -32768 is not produced.
s16 CompressRotationComponent(f32 c)
{
    return s16(Clamp(c, -1.0f, 1.0f) * 32767.0f);
}

void CompressRotation(const CKQuaternion& q, s16 out[4])
{
    out[0] = CompressRotationComponent(q.x);
    out[1] = CompressRotationComponent(q.y);
    out[2] = CompressRotationComponent(q.z);
    out[3] = CompressRotationComponent(q.w);
}

// (0.5, 0.5, 1) becomes x 1023, y 1023 and z 1023, packed as 0xFFDFFBFF. After the clamp each
// value already fits its field, so the masks change nothing. The z axis has one bit less and so
// about twice the step of x and y.
u32 PackTranslation(const CKVector3& normalised)
{
    const u32 x = u32(Clamp(normalised.x, 0.0f, 1.0f) * 2047.0f) & 0x7FFu;
    const u32 y = u32(Clamp(normalised.y, 0.0f, 1.0f) * 2047.0f) & 0x7FFu;
    const u32 z = u32(Clamp(normalised.z, 0.0f, 1.0f) * 1023.0f) & 0x3FFu;
    return x | (y << 11) | (z << 22);
}

// One matrix is shared by every key that does not override this. To get a real matrix from a key,
// copy it into a CTransformer with CopyTransform and ask that.
const CKMatrix4x3& CTransformerKeyBase::GetMatrix()
{
    static const CKMatrix4x3 identity;
    return identity;
}

bool CTransformerKey::Save(CKStream* stream)
{
    return WriteVector(stream, m_Position) && WriteQuaternion(stream, m_Rotation) && WriteVector(stream, m_Scale);
}

// The stream order is position, rotation, scale, while Set takes rotation, scale, position.
// Nothing is stored until all three are read.
bool CTransformerKey::Load(CKStream* stream)
{
    CKVector3 position, scale;
    CKQuaternion rotation;
    if (!ReadVector(stream, position) || !ReadQuaternion(stream, rotation) || !ReadVector(stream, scale))
    {
        return false;
    }
    Set(rotation, scale, position);
    return true;
}

// Scale is not written; after loading, GetScale still answers 1 on each axis from the base class.
bool CTransformerKeyTiny::Save(CKStream* stream)
{
    return WriteVector(stream, m_Position) && WriteQuaternion(stream, m_Rotation);
}

bool CTransformerKeyTiny::Load(CKStream* stream)
{
    CKVector3 position;
    CKQuaternion rotation;
    if (!ReadVector(stream, position) || !ReadQuaternion(stream, rotation))
    {
        return false;
    }
    m_Position = position;
    m_Rotation = rotation;
    return true;
}

bool CTransformerKeyTinyComp::Save(CKStream* stream)
{
    return WriteVector(stream, m_Position) && WriteShorts(stream, m_Rotation);
}

bool CTransformerKeyTinyComp::Load(CKStream* stream)
{
    CKVector3 position;
    // ReadShorts changes m_Rotation only when all four values arrive, and it runs last, so a
    // failure at either step leaves the key unchanged.
    if (!ReadVector(stream, position) || !ReadShorts(stream, m_Rotation))
    {
        return false;
    }
    m_Position = position;
    return true;
}

bool CTransformerKeyTinyCompNoTrans::Save(CKStream* stream)
{
    return WriteShorts(stream, m_Rotation);
}

bool CTransformerKeyTinyCompNoTrans::Load(CKStream* stream)
{
    return ReadShorts(stream, m_Rotation);
}

bool CTransformerKeyTinyCompTransComp::Save(CKStream* stream)
{
    return KStreamWriteU32(stream, m_Packed) && WriteShorts(stream, m_Rotation);
}

bool CTransformerKeyTinyCompTransComp::Load(CKStream* stream)
{
    // Held back until the rotation is read as well, so that the two parts change together or not
    // at all.
    u32 packed;
    if (!KStreamReadU32(stream, &packed) || !ReadShorts(stream, m_Rotation))
    {
        return false;
    }
    m_Packed = packed;
    return true;
}

void CTransformerKeyTinyCompTransComp::Hook(const CKVector3& minimum, const CKVector3& extent)
{
    const CKVector3 p = UnpackTranslation(m_Packed);
    SetPosition(CKVector3(extent.x * p.x + minimum.x, extent.y * p.y + minimum.y, extent.z * p.z + minimum.z));
}

bool CTransformerFloat::Save(CKStream* stream)
{
    return KStreamWriteFloat(stream, m_Value);
}

bool CTransformerFloat::Load(CKStream* stream)
{
    return KStreamReadFloat(stream, &m_Value);
}

// Needs no end cases, as the weights reach 1 and 0 by themselves: values 2 and 6 at t = 0.25 give
// 1.5 + 1.5 = 3. A four-float operand contributes its first component, a plain transform 0.
void CTransformerFloat::Interpolate(CTransformerBase& a, CTransformerBase& b, f32 t)
{
    m_Value = (1.0f - t) * a.GetTime() + t * b.GetTime();
}

bool CTransformerFloat4::Save(CKStream* stream)
{
    return WriteKeyFloats(stream, m_Values, 4);
}

bool CTransformerFloat4::Load(CKStream* stream)
{
    f32 values[4];
    if (!ReadKeyFloats(stream, values, 4))
    {
        return false;
    }
    SetFloat4(values);
    return true;
}

void CTransformerFloat4::SetFloat4(const f32 values[4])
{
    for (u32 i = 0; i < 4; ++i)
    {
        m_Values[i] = values[i];
    }
}

void CTransformerFloat4::SetFloat4(f32 x, f32 y, f32 z, f32 w)
{
    const f32 values[4] = {x, y, z, w};
    SetFloat4(values);
}

// Both operands are copied out first, so either may be this object. Blending (1, 2, 3, 4) with a
// scalar 0 at t = 0.5 gives (0.5, 1, 1.5, 2).
void CTransformerFloat4::Interpolate(CTransformerBase& a, CTransformerBase& b, f32 t)
{
    f32 va[4], vb[4];
    GetTransformerFloat4(a, va);
    GetTransformerFloat4(b, vb);
    for (u32 i = 0; i < 4; ++i)
    {
        m_Values[i] = (1.0f - t) * va[i] + t * vb[i];
    }
}

void GetTransformerFloat4(const CTransformerBase& transformer, f32 out[4])
{
    // The kind test is what makes the static_cast below valid; the scalar path must stay the
    // fallback for all other kinds.
    if (transformer.IsKindOf(CLASS_TAG_TRANSFORMER_FLOAT4))
    {
        const f32* values = static_cast<const CTransformerFloat4&>(transformer).GetFloat4();
        for (u32 i = 0; i < 4; ++i)
        {
            out[i] = values[i];
        }
        return;
    }
    const f32 v = transformer.GetTime();
    for (u32 i = 0; i < 4; ++i)
    {
        out[i] = v;
    }
}

} // namespace Kavu
