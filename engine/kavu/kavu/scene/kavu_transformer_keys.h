// The transformers whose storage is one animation key (its time left out),
// the animated scalars, and the quantisation rules they share with the key
// buffers of the animations.
//
// Compressed rotation: each component c (clamped to -1..1 first) is the i16
// trunc(c x 32767) and reads back as value / 32767, not renormalised.
// Packed translation (a position normalised to 0..1 per axis, clamped
// first): x in bits 0-10 as trunc(x x 2047), y in bits 11-21 as
// trunc(y x 2047), z in bits 22-31 as trunc(z x 1023).
//
// Records (object stream, the stream's byte order): 'TRAK' position,
// rotation, scale; 'TRKL' position, rotation; 'TRKC' position, four i16;
// 'TRKT' four i16; 'TRCT' u32 packed translation, four i16; 'TRAF' one
// float; 'TRF4' four floats.
//
// The key kinds have no matrix of their own: GetMatrix gives the identity.
#pragma once

#include "kavu/scene/kavu_transformer.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_TRANSFORMER_KEY = 'TRAK',
    CLASS_TAG_TRANSFORMER_KEY_TINY = 'TRKL',
    CLASS_TAG_TRANSFORMER_KEY_TINY_COMP = 'TRKC',
    CLASS_TAG_TRANSFORMER_KEY_TINY_COMP_NO_TRANS = 'TRKT',
    CLASS_TAG_TRANSFORMER_KEY_TINY_COMP_TRANS_COMP = 'TRCT',
    CLASS_TAG_TRANSFORMER_FLOAT = 'TRAF',
    CLASS_TAG_TRANSFORMER_FLOAT4 = 'TRF4',
};

// Quantisation.
s16 CompressRotationComponent(f32 c);
inline f32 DecompressRotationComponent(s16 v)
{
    return f32(v) / 32767.0f;
}
void CompressRotation(const CKQuaternion& q, s16 out[4]);
inline CKQuaternion DecompressRotation(const s16 v[4])
{
    return CKQuaternion(DecompressRotationComponent(v[0]), DecompressRotationComponent(v[1]),
                        DecompressRotationComponent(v[2]), DecompressRotationComponent(v[3]));
}
u32 PackTranslation(const CKVector3& normalised);
inline CKVector3 UnpackTranslation(u32 packed)
{
    return CKVector3(f32(packed & 0x7FFu) / 2047.0f, f32((packed >> 11) & 0x7FFu) / 2047.0f,
                     f32(packed >> 22) / 1023.0f);
}

// The parts every key kind shares: no matrix, the base record.
class CTransformerKeyBase : public CTransformerBase
{
public:
    const CKMatrix4x3& GetMatrix() override;
    void SetPosition(const CKVector3&) override {}
    void SetScale(const CKVector3&) override {}
    void SetRotation(const CKQuaternion&) override {}
    void GetPosition(CKVector3& out) const override { out = CKVector3(); }
    void GetScale(CKVector3& out) const override { out = CKVector3(1.0f, 1.0f, 1.0f); }
    void GetRotation(CKQuaternion& out) const override { out = CKQuaternion(); }
};

class CTransformerKey : public CTransformerKeyBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER_KEY;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CTransformerBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CTransformerKey"; }
    void GetPosition(CKVector3& out) const override { out = m_Position; }
    void GetScale(CKVector3& out) const override { out = m_Scale; }
    void GetRotation(CKQuaternion& out) const override { out = m_Rotation; }
    void SetPosition(const CKVector3& position) override { m_Position = position; }
    void SetScale(const CKVector3& scale) override { m_Scale = scale; }
    void SetRotation(const CKQuaternion& rotation) override { m_Rotation = rotation; }

private:
    CKVector3 m_Position;
    CKVector3 m_Scale = CKVector3(1.0f, 1.0f, 1.0f);
    CKQuaternion m_Rotation;
};

class CTransformerKeyTiny : public CTransformerKeyBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER_KEY_TINY;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CTransformerBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CTransformerKeyTiny"; }
    void GetPosition(CKVector3& out) const override { out = m_Position; }
    void GetRotation(CKQuaternion& out) const override { out = m_Rotation; }
    void SetPosition(const CKVector3& position) override { m_Position = position; }
    void SetRotation(const CKQuaternion& rotation) override { m_Rotation = rotation; }

private:
    CKVector3 m_Position;
    CKQuaternion m_Rotation;
};

class CTransformerKeyTinyComp : public CTransformerKeyBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER_KEY_TINY_COMP;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CTransformerBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CTransformerKeyTinyComp"; }
    void GetPosition(CKVector3& out) const override { out = m_Position; }
    void GetRotation(CKQuaternion& out) const override { out = DecompressRotation(m_Rotation); }
    void SetPosition(const CKVector3& position) override { m_Position = position; }
    void SetRotation(const CKQuaternion& rotation) override { CompressRotation(rotation, m_Rotation); }
    const s16* GetStoredRotation() const { return m_Rotation; }

private:
    CKVector3 m_Position;
    s16 m_Rotation[4] = {0, 0, 0, 32767};
};

class CTransformerKeyTinyCompNoTrans : public CTransformerKeyBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER_KEY_TINY_COMP_NO_TRANS;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CTransformerBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CTransformerKeyTinyCompNoTrans"; }
    void GetRotation(CKQuaternion& out) const override { out = DecompressRotation(m_Rotation); }
    void SetRotation(const CKQuaternion& rotation) override { CompressRotation(rotation, m_Rotation); }
    // The position stays (0, 0, 0): the box has nothing to map.
    void Hook(const CKVector3& minimum, const CKVector3&) override { SetPosition(minimum); }

private:
    s16 m_Rotation[4] = {0, 0, 0, 32767};
};

class CTransformerKeyTinyCompTransComp : public CTransformerKeyBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER_KEY_TINY_COMP_TRANS_COMP;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CTransformerBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CTransformerKeyTinyCompTransComp"; }
    // The normalised position the packed bits hold.
    void GetPosition(CKVector3& out) const override { out = UnpackTranslation(m_Packed); }
    void GetRotation(CKQuaternion& out) const override { out = DecompressRotation(m_Rotation); }
    void SetPosition(const CKVector3& normalised) override { m_Packed = PackTranslation(normalised); }
    void SetRotation(const CKQuaternion& rotation) override { CompressRotation(rotation, m_Rotation); }
    // extent x position + minimum, packed again.
    void Hook(const CKVector3& minimum, const CKVector3& extent) override;
    u32 GetPacked() const { return m_Packed; }

private:
    u32 m_Packed = 0;
    s16 m_Rotation[4] = {0, 0, 0, 32767};
};

// An animated scalar; Interpolate is linear on the value.
class CTransformerFloat : public CTransformerKeyBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER_FLOAT;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CTransformerBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CTransformerFloat"; }
    void Interpolate(CTransformerBase& a, CTransformerBase& b, f32 t) override;
    f32 GetTime() const override { return m_Value; }
    void SetTime(f32 value) override { m_Value = value; }
    f32 GetFloat() const { return m_Value; }
    void SetFloat(f32 value) { m_Value = value; }

private:
    f32 m_Value = 0.0f;
};

// Four animated scalars (a colour, a vector); GetTime gives the first,
// SetTime changes nothing.
class CTransformerFloat4 : public CTransformerKeyBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER_FLOAT4;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CTransformerBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CTransformerFloat4"; }
    // Linear per component between two four-float values (a scalar operand
    // counts as its value in every component).
    void Interpolate(CTransformerBase& a, CTransformerBase& b, f32 t) override;
    f32 GetTime() const override { return m_Values[0]; }
    void SetTime(f32) override {}
    const f32* GetFloat4() const { return m_Values; }
    void SetFloat4(const f32 values[4]);
    void SetFloat4(f32 x, f32 y, f32 z, f32 w);

private:
    f32 m_Values[4] = {0, 0, 0, 0};
};

// The four values of any transformer: a 'TRF4' gives its own, any other
// its scalar four times.
void GetTransformerFloat4(const CTransformerBase& transformer, f32 out[4]);

} // namespace Kavu
