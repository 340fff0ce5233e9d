// Transform values: a position, a scale and a rotation, with the matrix they
// make (scale, then rotation, then translation) cached until a value changes.
//
// Kavu::CBaseNoRef is the root of the values that are streamed but not
// shared; Kavu::CTransformerBase is the interface every transform value
// (the plain one and the key-frame ones of the animations) answers.
#pragma once

#include "jx_core/math/jx_math_vector.h"
#include "kavu/resource/kavu_base.h"

namespace Kavu
{

enum : u32
{
    CLASS_TAG_BASE_NO_REF = 'KNBA',
    CLASS_TAG_TRANSFORMER_BASE = 'TBAS',
    CLASS_TAG_TRANSFORMER = 'TRAN',
};

class CBaseNoRef : public CBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_BASE_NO_REF;

    bool IsKindOf(u32 classType) const override { return classType == ClassType; }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream*) override { return true; }
    bool Load(CKStream*) override { return true; }
};

class CTransformerBase : public CBaseNoRef
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER_BASE;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CBaseNoRef::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    // Position, rotation, scale and the time value (11 floats).
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    virtual const char* GetClassName() const { return "CTransformerBase"; }
    virtual const CKMatrix4x3& GetMatrix() = 0;
    virtual void GetPosition(CKVector3& out) const = 0;
    virtual void GetScale(CKVector3& out) const = 0;
    virtual void GetRotation(CKQuaternion& out) const = 0;
    virtual void SetPosition(const CKVector3& position) = 0;
    virtual void SetScale(const CKVector3& scale) = 0;
    virtual void SetRotation(const CKQuaternion& rotation) = 0;
    virtual void Set(const CKQuaternion& rotation, const CKVector3& scale, const CKVector3& position);
    // t within 0.00001 of 0 takes a, of 1 takes b; else linear position and
    // scale and the spherical rotation between them. The result may be a.
    virtual void Interpolate(CTransformerBase& a, CTransformerBase& b, f32 t);
    // The scalar an animated value carries (0 for transforms).
    virtual f32 GetTime() const { return 0.0f; }
    virtual void SetTime(f32) {}
    // A key whose translation is stored normalised to a box maps it back
    // (extent x value + minimum); nothing for the other kinds.
    virtual void Hook(const CKVector3& minimum, const CKVector3& extent)
    {
        (void)minimum;
        (void)extent;
    }
};

class CTransformer : public CTransformerBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_TRANSFORMER;
    // The transformer record.
    static constexpr u32 RECORD_SIZE = 40;

    CTransformer() { Reset(); }
    // a's values followed by b's: positions added, rotations composed (a
    // first), scales multiplied.
    CTransformer(const CTransformer& a, const CTransformer& b);
    CTransformer(const CTransformer& other) = default;
    CTransformer& operator=(const CTransformer& other) = default;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CTransformerBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    // Position, rotation x y z w, scale (10 floats, no time).
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CTransformer"; }
    const CKMatrix4x3& GetMatrix() override;
    void GetPosition(CKVector3& out) const override { out = m_Position; }
    void GetScale(CKVector3& out) const override { out = m_Scale; }
    void GetRotation(CKQuaternion& out) const override { out = m_Rotation; }
    void SetPosition(const CKVector3& position) override;
    void SetScale(const CKVector3& scale) override;
    void SetRotation(const CKQuaternion& rotation) override;
    void Set(const CKQuaternion& rotation, const CKVector3& scale, const CKVector3& position) override;

    // Identity: position 0, scale 1, rotation (0, 0, 0, 1), matrix identity.
    void Reset();
    // Position 0, scale 0, identity rotation, the matrix rebuilt.
    void SetZero();
    // Kinds 0 and 2 reset, kind 1 zeroes.
    void InitTransformer(u32 kind);
    // Rows: the rotation's rows scaled by scale x, y, z; then the position.
    void RebuildMatrix();
    void CopyFrom(const CTransformer& other) { *this = other; }
    // Any transformer's position, rotation and scale (matrix stale).
    void CopyTransform(const CTransformerBase& source);
    const CKVector3& Position() const { return m_Position; }
    const CKVector3& Scale() const { return m_Scale; }
    const CKQuaternion& Rotation() const { return m_Rotation; }
    bool IsIdentity() const;
    bool IsMatrixStale() const { return m_MatrixStale != 0; }

private:
    CKVector3 m_Position;
    CKVector3 m_Scale;
    CKQuaternion m_Rotation;
    CKMatrix4x3 m_Matrix;
    u8 m_MatrixStale;
};

// Cofactor inverse of a 3x3 matrix into out; out is left untouched (false)
// when |determinant| is not above 0.00001.
bool InvertMatrix3(const CKMatrix3& m, CKMatrix3& out);
// The plain four-component dot product (q and -q differ).
f32 QuaternionDot(const CKQuaternion& a, const CKQuaternion& b);
// Scales and positions closer than their tolerances (Euclidean distance)
// and |1 - a.b| of the rotations below rotationTolerance.
bool CompareTransformers(const CTransformerBase& a, const CTransformerBase& b, f32 scaleTolerance,
                         f32 positionTolerance, f32 rotationTolerance);

} // namespace Kavu
