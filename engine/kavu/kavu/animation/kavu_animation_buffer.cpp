/*
 * Holds animation keys in several layouts, from plain floats to packed rotations and translations,
 * and samples, edits, loads, saves and compresses them. The buffer template is written once. What
 * differs between layouts sits in SKeyTraits, whose Decode turns a key into a common
 * SAnimationKeyValue, after which Map applies the buffer's translation box and Store fills a
 * transformer. Sample and GetKey hand back pointers to results shared by all buffers of one key
 * type, so a result holds until the next such call. The manager files buffers under keys made from
 * name and class tag, and raises a global generation number whenever that set may change. Replaced
 * buffers are kept in a retired list until they are destroyed.
 */
#include "kavu/animation/kavu_animation_buffer.h"

#include "jx_core/stream/jx_stream.h"

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{

// Most keys one buffer record may announce; anything beyond is refused
// before memory is taken for it.
constexpr u32 MAX_KEYS = 1u << 24;

// Three floats in x, y, z order; the array parameter is a plain pointer here, so the caller must
// supply three elements.
CKVector3 Vec(const f32 v[3])
{
    return CKVector3(v[0], v[1], v[2]);
}

void Put(const CKVector3& v, f32 out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Stored rotations keep the order x, y, z, w, the same order in which the matching Put writes
// them.
CKQuaternion Quat(const f32 v[4])
{
    return CKQuaternion(v[0], v[1], v[2], v[3]);
}

void Put(const CKQuaternion& q, f32 out[4])
{
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

// Axis 0 is x and 1 is y; every other value selects z, so callers loop over 0 to 2.
f32 Component(const CKVector3& v, u32 axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

void SetComponent(CKVector3& v, u32 axis, f32 value)
{
    (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value;
}

// The weight x is not clamped: 0 gives a, and values outside 0 to 1 extrapolate.
CKVector3 Lerp(const CKVector3& a, const CKVector3& b, f32 x)
{
    return CKVector3(a.x + (b.x - a.x) * x, a.y + (b.y - a.y) * x, a.z + (b.z - a.z) * x);
}

// Takes a normalised position to a real one, axis by axis. With minimum 2 and extent 4, a stored
// 0.75 becomes 4 * 0.75 + 2 = 5.
CKVector3 MapBox(const CKVector3& v, const CKVector3& minimum, const CKVector3& extent)
{
    return CKVector3(extent.x * v.x + minimum.x, extent.y * v.y + minimum.y, extent.z * v.z + minimum.z);
}

// Inverse of MapBox: with minimum 2 and extent 4, a value of 5 gives (5 - 2) / 4 = 0.75. An axis
// of zero size would divide by zero, so it gives 0, which MapBox takes back to the minimum.
CKVector3 UnmapBox(const CKVector3& v, const CKVector3& minimum, const CKVector3& extent)
{
    auto axis = [](f32 value, f32 lo, f32 size) { return size != 0.0f ? (value - lo) / size : 0.0f; };
    return CKVector3(axis(v.x, minimum.x, extent.x), axis(v.y, minimum.y, extent.y), axis(v.z, minimum.z, extent.z));
}

// Identity in the four-part s16 rotation form: x, y and z are zero and w is the largest s16. Clear
// copies it straight into compressed keys, without a call to CompressRotation.
const s16 IDENTITY_ROTATION[4] = {0, 0, 0, 32767};

// ---- per kind ------------------------------------------------------------------
//
// Decode gives the stored value (a 'KTCT' translation still normalised,
// a 'KTCN' one zero); Map takes it into the buffer's box.

enum EKeyKind
{
    KIND_FLOAT,
    KIND_FLOAT4,
    KIND_TRANSFORM,
};

// How a buffer's translation box acts on decoded keys. BOX_NONE leaves the translation alone,
// BOX_MINIMUM adds the minimum, and BOX_FULL scales by the extent and then adds the minimum. Map
// reads it on the way out, AppendKey on the way in.
enum EBox
{
    BOX_NONE,
    BOX_MINIMUM,
    BOX_FULL,
};

// Left undefined on purpose of the language rule: a key type without its own specialisation fails
// to compile. Each specialisation must offer the same set of names, because the buffer template
// uses them without knowing the layout.
template <class K> struct SKeyTraits;

// Zeroes the axes whose bits (1, 2, 4 for x, y, z) the mask holds.
template <typename T> void ClearAxes(T (&axes)[3], u32 mask)
{
    for (u32 a = 0; a < 3; ++a)
    {
        if ((mask & (1u << a)) != 0)
        {
            axes[a] = T(0);
        }
    }
}

template <> struct SKeyTraits<TAnimationKeyFloat>
{
    static constexpr u32 TAG = CLASS_TAG_KEY_FLOAT;
    static constexpr EKeyKind KIND = KIND_FLOAT;
    static constexpr EBox BOX = BOX_NONE;
    using Result = CTransformerFloat;
    // One value is written; the other three keep what SAnimationKeyValue starts with. Interpolate
    // blends all four, but Store for this result type reads the first alone.
    static void Decode(const TAnimationKeyFloat& k, SAnimationKeyValue& v) { v.m_Values[0] = k.m_Value; }
    static void Encode(const SAnimationKeyValue& v, TAnimationKeyFloat& k) { k.m_Value = v.m_Values[0]; }
    // Has no channels to clear. ExtractChannels leaves early for this kind, yet its loop is still
    // compiled for every key type, so the function must exist.
    static void Clear(TAnimationKeyFloat&, u32) {}
};

template <> struct SKeyTraits<TAnimationKeyFloat4>
{
    static constexpr u32 TAG = CLASS_TAG_KEY_FLOAT4;
    static constexpr EKeyKind KIND = KIND_FLOAT4;
    static constexpr EBox BOX = BOX_NONE;
    using Result = CTransformerFloat4;
    static void Decode(const TAnimationKeyFloat4& k, SAnimationKeyValue& v)
    {
        std::memcpy(v.m_Values, k.m_Value, sizeof k.m_Value);
    }
    static void Encode(const SAnimationKeyValue& v, TAnimationKeyFloat4& k)
    {
        std::memcpy(k.m_Value, v.m_Values, sizeof k.m_Value);
    }
    static void Clear(TAnimationKeyFloat4&, u32) {}
};

template <> struct SKeyTraits<TAnimationKeyFullTransformer>
{
    static constexpr u32 TAG = CLASS_TAG_KEY_FULL;
    static constexpr EKeyKind KIND = KIND_TRANSFORM;
    static constexpr EBox BOX = BOX_NONE;
    using Result = CTransformer;
    static void Decode(const TAnimationKeyFullTransformer& k, SAnimationKeyValue& v)
    {
        v.m_Rotation = Quat(k.m_Rotation);
        v.m_Translation = Vec(k.m_Translation);
        v.m_Scale = Vec(k.m_Scale);
    }
    static void Encode(const SAnimationKeyValue& v, TAnimationKeyFullTransformer& k)
    {
        Put(v.m_Rotation, k.m_Rotation);
        Put(v.m_Translation, k.m_Translation);
        Put(v.m_Scale, k.m_Scale);
    }
    // Mask bits 1, 2 and 4 stand for the translation axes and the three bits of 0x38 for rotation.
    // A quaternion cannot be cleared one axis at a time here, so any one of those bits resets the
    // whole rotation. Scale is untouched.
    static void Clear(TAnimationKeyFullTransformer& k, u32 mask)
    {
        ClearAxes(k.m_Translation, mask);
        if ((mask & 0x38u) != 0)
        {
            Put(CKQuaternion(), k.m_Rotation);
        }
    }
};

template <> struct SKeyTraits<TAnimationKeyTiny>
{
    static constexpr u32 TAG = CLASS_TAG_KEY_TINY;
    static constexpr EKeyKind KIND = KIND_TRANSFORM;
    static constexpr EBox BOX = BOX_NONE;
    using Result = CTransformer;
    // This layout has no scale, so m_Scale keeps the value the caller's SAnimationKeyValue came
    // with. Encode likewise drops the scale it is given.
    static void Decode(const TAnimationKeyTiny& k, SAnimationKeyValue& v)
    {
        v.m_Rotation = Quat(k.m_Rotation);
        v.m_Translation = Vec(k.m_Translation);
    }
    static void Encode(const SAnimationKeyValue& v, TAnimationKeyTiny& k)
    {
        Put(v.m_Rotation, k.m_Rotation);
        Put(v.m_Translation, k.m_Translation);
    }
    static void Clear(TAnimationKeyTiny& k, u32 mask)
    {
        ClearAxes(k.m_Translation, mask);
        if ((mask & 0x38u) != 0)
        {
            Put(CKQuaternion(), k.m_Rotation);
        }
    }
};

template <> struct SKeyTraits<TAnimationKeyTinyComp>
{
    static constexpr u32 TAG = CLASS_TAG_KEY_TINY_COMP;
    static constexpr EKeyKind KIND = KIND_TRANSFORM;
    static constexpr EBox BOX = BOX_NONE;
    using Result = CTransformer;
    static void Decode(const TAnimationKeyTinyComp& k, SAnimationKeyValue& v)
    {
        v.m_Rotation = DecompressRotation(k.m_Rotation);
        v.m_Translation = Vec(k.m_Translation);
    }
    static void Encode(const SAnimationKeyValue& v, TAnimationKeyTinyComp& k)
    {
        CompressRotation(v.m_Rotation, k.m_Rotation);
        Put(v.m_Translation, k.m_Translation);
    }
    static void Clear(TAnimationKeyTinyComp& k, u32 mask)
    {
        ClearAxes(k.m_Translation, mask);
        if ((mask & 0x38u) != 0)
        {
            std::memcpy(k.m_Rotation, IDENTITY_ROTATION, sizeof k.m_Rotation);
        }
    }
};

template <> struct SKeyTraits<TAnimationKeyTinyCompNoTrans>
{
    static constexpr u32 TAG = CLASS_TAG_KEY_TINY_COMP_NO_TRANS;
    static constexpr EKeyKind KIND = KIND_TRANSFORM;
    // The keys carry no translation; the one position shared by the whole buffer is the box
    // minimum.
    static constexpr EBox BOX = BOX_MINIMUM;
    using Result = CTransformer;
    static void Decode(const TAnimationKeyTinyCompNoTrans& k, SAnimationKeyValue& v)
    {
        v.m_Rotation = DecompressRotation(k.m_Rotation);
        // Zero is needed because Map adds the minimum afterwards. Blending two such keys also
        // stays at zero, so the shared position is added once.
        v.m_Translation = CKVector3();
    }
    static void Encode(const SAnimationKeyValue& v, TAnimationKeyTinyCompNoTrans& k)
    {
        CompressRotation(v.m_Rotation, k.m_Rotation);
    }
    // Translation bits have nothing to act on in the key. For this layout the position goes away
    // when ExtractChannels sets the box minimum to 0.
    static void Clear(TAnimationKeyTinyCompNoTrans& k, u32 mask)
    {
        if ((mask & 0x38u) != 0)
        {
            std::memcpy(k.m_Rotation, IDENTITY_ROTATION, sizeof k.m_Rotation);
        }
    }
};

template <> struct SKeyTraits<TAnimationKeyTinyCompTransComp>
{
    static constexpr u32 TAG = CLASS_TAG_KEY_TINY_COMP_TRANS_COMP;
    static constexpr EKeyKind KIND = KIND_TRANSFORM;
    static constexpr EBox BOX = BOX_FULL;
    using Result = CTransformer;
    static void Decode(const TAnimationKeyTinyCompTransComp& k, SAnimationKeyValue& v)
    {
        v.m_Rotation = DecompressRotation(k.m_Rotation);
        // The unpacked value is still relative to the box; Map has to run before it is a real
        // position.
        v.m_Translation = UnpackTranslation(k.m_Translation);
    }
    static void Encode(const SAnimationKeyValue& v, TAnimationKeyTinyCompTransComp& k)
    {
        CompressRotation(v.m_Rotation, k.m_Rotation);
        k.m_Translation = PackTranslation(v.m_Translation);
    }
    static void Clear(TAnimationKeyTinyCompTransComp& k, u32 mask)
    {
        // Bit fields of the packed u32: x in the low 11 bits, y in the next 11, z in the top 10. A
        // mask of 2 clears y, bits 11 to 21, and leaves its neighbours as they were.
        static const u32 fields[3] = {0x7FFu, 0x7FFu << 11, 0x3FFu << 22};
        for (u32 a = 0; a < 3; ++a)
        {
            if ((mask & (1u << a)) != 0)
            {
                k.m_Translation &= ~fields[a];
            }
        }
        if ((mask & 0x38u) != 0)
        {
            std::memcpy(k.m_Rotation, IDENTITY_ROTATION, sizeof k.m_Rotation);
        }
    }
};

// The shared results of a kind: one for single keys, one for
// interpolations.
template <class K> typename SKeyTraits<K>::Result& SingleResult()
{
    // One object per key type, not per buffer or per Result type: two layouts that both yield a
    // CTransformer do not overwrite each other, while two buffers of the same layout do.
    static typename SKeyTraits<K>::Result result;
    return result;
}

// Kept apart from SingleResult so that a pointer from GetKey, or from a Sample that hit one key,
// survives a later blended Sample of the same key type.
template <class K> typename SKeyTraits<K>::Result& BlendResult()
{
    static typename SKeyTraits<K>::Result result;
    return result;
}

// Must run exactly once on a decoded value, since a second pass would add the minimum again.
template <class K> void Map(SAnimationKeyValue& v, const CKVector3& minimum, const CKVector3& extent)
{
    if (SKeyTraits<K>::BOX == BOX_FULL)
    {
        v.m_Translation = MapBox(v.m_Translation, minimum, extent);
    }
    else if (SKeyTraits<K>::BOX == BOX_MINIMUM)
    {
        v.m_Translation = v.m_Translation + minimum;
    }
}

// The Store overloads let Sample and GetKey stay free of layout checks: the Result type in the
// traits picks the overload. Set takes scale before translation.
void Store(const SAnimationKeyValue& v, CTransformer& out)
{
    out.Set(v.m_Rotation, v.m_Scale, v.m_Translation);
}

void Store(const SAnimationKeyValue& v, CTransformerFloat& out)
{
    out.SetFloat(v.m_Values[0]);
}

void Store(const SAnimationKeyValue& v, CTransformerFloat4& out)
{
    out.SetFloat4(v.m_Values);
}

// Blends stored values, before the box is applied. The box only scales and shifts, so mapping the
// blend equals blending the mapped keys, and the work is done once. Rotations go through Slerp,
// the rest is linear. Callers that need real positions must call Map afterwards.
template <class K> void Interpolate(const K& a, const K& b, f32 x, SAnimationKeyValue& out)
{
    SAnimationKeyValue va, vb;
    SKeyTraits<K>::Decode(a, va);
    SKeyTraits<K>::Decode(b, vb);
    if (SKeyTraits<K>::KIND == KIND_TRANSFORM)
    {
        out.m_Translation = Lerp(va.m_Translation, vb.m_Translation, x);
        out.m_Scale = Lerp(va.m_Scale, vb.m_Scale, x);
        out.m_Rotation = CKQuaternion::Slerp(va.m_Rotation, vb.m_Rotation, x);
        return;
    }
    for (u32 i = 0; i < 4; ++i)
    {
        out.m_Values[i] = (1.0f - x) * va.m_Values[i] + x * vb.m_Values[i];
    }
}

// The key search over count keys whose times time(i) gives.
template <class TimeOf> u32 FindIndex(u32 count, TimeOf time, s64 t, u32& cachedIndex)
{
    // Also keeps the remainder below from dividing by zero.
    if (count == 0)
    {
        return 0;
    }
    // The caller's index may come from a longer buffer or an earlier state of this one; the
    // remainder brings it back into range.
    const u32 i = cachedIndex % count;
    if (s64(time(i)) < t)
    {
        const u32 last = count - 1;
        // Comparing last - i, which cannot go below zero, avoids overflow in i + FORWARD_SCAN and
        // keeps the walk inside the array.
        const u32 end =
            last - i > CAnimationKeyBufferBase::FORWARD_SCAN ? i + CAnimationKeyBufferBase::FORWARD_SCAN : last;
        for (u32 j = i + 1; j <= end; ++j)
        {
            // A key exactly at t ends the walk with the key before it, so a blend from that index
            // reaches key j with weight 1.
            if (s64(time(j)) >= t)
            {
                cachedIndex = j - 1;
                return j - 1;
            }
            // Moves the cache along even if the walk runs out, though the full scan then sets it
            // anew.
            cachedIndex = j;
        }
    }
    if (t <= s64(time(0)))
    {
        return 0;
    }
    u32 found = 0;
    // Runs over all keys without an early exit, so among keys with equal times the last one wins.
    for (u32 j = 0; j < count; ++j)
    {
        if (s64(time(j)) <= t)
        {
            found = j;
        }
    }
    cachedIndex = found;
    return found;
}

// Each axis is tested by itself. A NaN fails its comparison, so such a scale does not count as
// unit.
bool NearUnitScale(const CKVector3& s)
{
    return KMath::Fabs(s.x - 1.0f) <= KMATH_EPSILON && KMath::Fabs(s.y - 1.0f) <= KMATH_EPSILON &&
           KMath::Fabs(s.z - 1.0f) <= KMATH_EPSILON;
}

// All three pairs are tested, because x close to y and y close to z would still let x and z differ
// by up to twice the tolerance.
bool UniformScale(const CKVector3& s)
{
    return KMath::Fabs(s.x - s.y) <= KMATH_EPSILON && KMath::Fabs(s.y - s.z) <= KMATH_EPSILON &&
           KMath::Fabs(s.x - s.z) <= KMATH_EPSILON;
}

// A 30-frames-per-second time on its exact third.
f64 SnapTime(u32 time)
{
    // Whole milliseconds cannot hold a thirtieth of a second. Times 0, 33 and 67 become 0, 33.33
    // and 66.67, which puts the middle key at weight 0.5 where the raw numbers give 33 / 67, about
    // 0.493. Both roundings of each third are accepted; other times pass unchanged.
    const u32 r = time % 100;
    const f64 hundreds = f64(time - r);
    if (r == 33 || r == 34)
    {
        return hundreds + 100.0 / 3.0;
    }
    if (r == 66 || r == 67)
    {
        return hundreds + 200.0 / 3.0;
    }
    return f64(time);
}

CTransformer ToTransformer(const SAnimationKeyValue& v)
{
    CTransformer t;
    t.Set(v.m_Rotation, v.m_Scale, v.m_Translation);
    return t;
}

} // namespace

// ---- CAnimationKeyBufferBase -------------------------------------------------------

u32 CAnimationKeyBufferBase::FindKeyIndex(s32 time, u32& cachedIndex) const
{
    // Signed 64-bit comparison holds both the s32 request and the u32 key times, so a negative
    // time sorts before key time 0 instead of wrapping to a huge one.
    return FindIndex(
        GetCount(), [this](u32 i) { return GetKeyTime(i); }, s64(time), cachedIndex);
}

bool CAnimationKeyBufferBase::ReduceKeys(f32, f32, f32)
{
    return false;
}

// Reads what SaveHead writes: name, extent, minimum, key count. On failure the count is 0 and the
// box keeps its old values, though the name may already have been read.
bool CAnimationKeyBufferBase::LoadHead(CKStream* stream, u32* count)
{
    *count = 0;
    f32 box[6];
    if (!CNamed::Load(stream))
    {
        return false;
    }
    for (f32& v : box)
    {
        if (!KStreamReadFloat(stream, &v))
        {
            return false;
        }
    }
    u32 n;
    // The count comes from the stream, so it is checked against the limit and the bytes left
    // before Load sizes a vector by it. The product is taken in 64 bits, where it cannot wrap to a
    // small number and pass.
    if (!KStreamReadU32(stream, &n) || n > MAX_KEYS || u64(n) * GetKeySize() > KStreamKnownRemaining(stream))
    {
        return false;
    }
    m_TranslationExtent = CKVector3(box[0], box[1], box[2]);
    m_TranslationMinimum = CKVector3(box[3], box[4], box[5]);
    *count = n;
    return true;
}

bool CAnimationKeyBufferBase::SaveHead(CKStream* stream, u32 count)
{
    // Extent goes before minimum; LoadHead relies on this order.
    const f32 box[6] = {m_TranslationExtent.x,  m_TranslationExtent.y,  m_TranslationExtent.z,
                        m_TranslationMinimum.x, m_TranslationMinimum.y, m_TranslationMinimum.z};
    bool ok = CNamed::Save(stream);
    for (u32 i = 0; ok && i < 6; ++i)
    {
        ok = KStreamWriteFloat(stream, box[i]);
    }
    return ok && KStreamWriteU32(stream, count);
}

// ---- CAnimationKeyBuffer<K> ---------------------------------------------------------

template <class K> const u32 CAnimationKeyBuffer<K>::ClassType = SKeyTraits<K>::TAG;

// Keys are little-endian in every file: this machine's order.
template <class K> bool CAnimationKeyBuffer<K>::Save(CKStream* stream)
{
    const u32 count = GetCount();
    return SaveHead(stream, count) && (count == 0 || stream->Write(m_Keys.data(), u32(u64(count) * sizeof(K))));
}

template <class K> bool CAnimationKeyBuffer<K>::Load(CKStream* stream)
{
    // The old keys go first, so a failed load leaves the buffer without keys. The new ones are
    // read into a local vector and swapped in only once complete, so a partial read is not kept.
    FreeKeys();
    u32 count;
    if (!LoadHead(stream, &count))
    {
        return false;
    }
    std::vector<K> keys(count);
    if (count != 0 && !stream->Read(keys.data(), u32(u64(count) * sizeof(K))))
    {
        return false;
    }
    m_Keys.swap(keys);
    return true;
}

// CompressKeyBuffer asks this before moving to layouts that cannot hold scale. Only the full
// layout stores one, so the others answer true at once, as does an empty full buffer.
template <class K> bool CAnimationKeyBuffer<K>::HasUnitScale() const
{
    if (SKeyTraits<K>::TAG != CLASS_TAG_KEY_FULL)
    {
        return true;
    }
    for (u32 i = 0; i < GetCount(); ++i)
    {
        SAnimationKeyValue v;
        SKeyTraits<K>::Decode(m_Keys[i], v);
        if (!NearUnitScale(v.m_Scale))
        {
            return false;
        }
    }
    return true;
}

// One uniform key is enough; this does not ask that every key be uniform. Transform layouts
// without a scale field need just one key to answer true, and value layouts answer true even when
// empty.
template <class K> bool CAnimationKeyBuffer<K>::HasUniformScaleKey() const
{
    if (SKeyTraits<K>::KIND != KIND_TRANSFORM)
    {
        return true;
    }
    if (SKeyTraits<K>::TAG != CLASS_TAG_KEY_FULL)
    {
        return GetCount() != 0;
    }
    for (u32 i = 0; i < GetCount(); ++i)
    {
        SAnimationKeyValue v;
        SKeyTraits<K>::Decode(m_Keys[i], v);
        if (UniformScale(v.m_Scale))
        {
            return true;
        }
    }
    return false;
}

// At or outside the ends the first or last key is returned without blending or extrapolation, and
// the cached index stays as it was. In between, FindIndex picks the key and, if asked for, the
// result is blended with the next. An empty buffer yields a default value.
template <class K> CTransformerBase* CAnimationKeyBuffer<K>::Sample(s32 time, u32& cachedIndex, bool interpolate)
{
    using Traits = SKeyTraits<K>;
    const u32 count = GetCount();
    SAnimationKeyValue v;
    if (count == 0)
    {
        Store(v, SingleResult<K>());
        return &SingleResult<K>();
    }
    const s64 t = time;
    const K* keys = m_Keys.data();
    u32 k;
    if (t <= s64(keys[0].m_Time))
    {
        k = 0;
    }
    else if (t >= s64(keys[count - 1].m_Time))
    {
        k = count - 1;
    }
    else
    {
        k = FindIndex(
            count, [keys](u32 i) { return keys[i].m_Time; }, t, cachedIndex);
        if (interpolate && k + 1 < count)
        {
            const s64 t0 = keys[k].m_Time;
            const s64 t1 = keys[k + 1].m_Time;
            // Neighbours with equal or descending times would give a zero or negative divisor, so
            // the found key is used alone.
            if (t1 - t0 >= 1 && t >= t0 && t <= t1)
            {
                // The differences are taken in s64 before the conversion to float, which keeps
                // small steps exact at large times. Keys at 1000 and 1100 sampled at 1025 give 25
                // / 100 = 0.25.
                Interpolate(keys[k], keys[k + 1], f32(t - t0) / f32(t1 - t0), v);
            }
            else
            {
                Traits::Decode(keys[k], v);
            }
            Map<K>(v, m_TranslationMinimum, m_TranslationExtent);
            Store(v, BlendResult<K>());
            return &BlendResult<K>();
        }
    }
    Traits::Decode(keys[k], v);
    Map<K>(v, m_TranslationMinimum, m_TranslationExtent);
    Store(v, SingleResult<K>());
    return &SingleResult<K>();
}

// Gives the value as stored, without the box, unlike Sample and DecodeKey: a packed translation
// comes out normalised. An index past the end gives a default value and time 0. The result object
// is the one Sample uses for single keys.
template <class K> CTransformerBase* CAnimationKeyBuffer<K>::GetKey(u32 index, s32* time)
{
    SAnimationKeyValue v;
    if (index < GetCount())
    {
        SKeyTraits<K>::Decode(m_Keys[index], v);
    }
    if (time != nullptr)
    {
        *time = index < GetCount() ? ClampTime(m_Keys[index].m_Time) : 0;
    }
    Store(v, SingleResult<K>());
    return &SingleResult<K>();
}

// Writes to the caller's object rather than a shared result, so several keys can be held at once,
// as ReduceKeys does. The reset first clears leftovers in fields the layout does not store; a bad
// index leaves just that default.
template <class K> void CAnimationKeyBuffer<K>::DecodeKey(u32 index, SAnimationKeyValue& out) const
{
    out = SAnimationKeyValue();
    if (index < GetCount())
    {
        SKeyTraits<K>::Decode(m_Keys[index], out);
        Map<K>(out, m_TranslationMinimum, m_TranslationExtent);
    }
}

// Adds at the end without sorting, so the caller must append in ascending time. For a packed
// translation the box must already be set, since the value is normalised against it here.
template <class K> bool CAnimationKeyBuffer<K>::AppendKey(u32 time, const SAnimationKeyValue& value)
{
    // Stops at the same limit LoadHead accepts, so a saved buffer is not refused for its count.
    if (GetCount() >= MAX_KEYS)
    {
        return false;
    }
    SAnimationKeyValue stored = value;
    if (SKeyTraits<K>::BOX == BOX_FULL)
    {
        stored.m_Translation = UnmapBox(value.m_Translation, m_TranslationMinimum, m_TranslationExtent);
    }
    K key{};
    key.m_Time = time;
    SKeyTraits<K>::Encode(stored, key);
    m_Keys.push_back(key);
    return true;
}

// Copies the channels in copyMask to a companion buffer, then clears those in clearMask here. Bits
// 0 to 2 are translation axes and 3 to 5 rotation: 0x0A means y plus the whole rotation. Returns
// the companion's key, or 0 if none was made. Copying must come first, because clearing changes
// both the keys and the box that DecodeKey reads.
template <class K> u32 CAnimationKeyBuffer<K>::ExtractChannels(u32 copyMask, u32 clearMask)
{
    if (SKeyTraits<K>::KIND != KIND_TRANSFORM)
    {
        return 0;
    }
    u32 companionKey = 0;
    CAnimationKeyBufferManager* manager = CAnimationKeyBufferManager::Instance();
    if (copyMask != 0 && manager != nullptr)
    {
        char name[RESOURCE_NAME_MAX + 1];
        // A name already at the length limit loses the suffix and can lead back to this very
        // buffer; the companion == this test below stops it from appending to itself while it is
        // being read.
        std::snprintf(name, sizeof name, "%s_ext", GetName());
        companionKey = manager->GetOrCreateBuffer(name);
        CAnimationKeyBufferBase* companion = manager->Find(companionKey);
        if (companion == nullptr || companion == this || companion->GetClassTag() != CLASS_TAG_KEY_FULL)
        {
            // Leaves before anything is cleared, so channels are not lost when there is nowhere to
            // copy them.
            return 0;
        }
        companion->ReserveKeys(GetCount());
        // Companion times start at zero: keys at 500, 533 and 567 are copied as 0, 33 and 67.
        const u32 t0 = GetCount() != 0 ? m_Keys[0].m_Time : 0;
        for (u32 i = 0; i < GetCount(); ++i)
        {
            SAnimationKeyValue v, c;
            DecodeKey(i, v);
            if ((copyMask & 0x38u) != 0)
            {
                c.m_Rotation = v.m_Rotation;
            }
            for (u32 a = 0; a < 3; ++a)
            {
                SetComponent(c.m_Translation, a, (copyMask & (1u << a)) != 0 ? Component(v.m_Translation, a) : 0.0f);
            }
            companion->AppendKey(m_Keys[i].m_Time - t0, c);
        }
    }
    for (K& key : m_Keys)
    {
        SKeyTraits<K>::Clear(key, clearMask);
    }
    for (u32 a = 0; a < 3; ++a)
    {
        if ((clearMask & (1u << a)) != 0)
        {
            // A cleared axis must decode to 0, but the minimum would still be added to it. Minimum
            // 0 with extent 1 makes the box neutral on that axis.
            SetComponent(m_TranslationMinimum, a, 0.0f);
            SetComponent(m_TranslationExtent, a, 1.0f);
        }
    }
    return companionKey;
}

template <class K>
bool CAnimationKeyBuffer<K>::ReduceKeys(f32 scaleTolerance, f32 translationTolerance, f32 rotationTolerance)
{
    if (SKeyTraits<K>::TAG != CLASS_TAG_KEY_FULL || m_Keys.empty())
    {
        return false;
    }
    SAnimationKeyValue first;
    DecodeKey(0, first);
    const CTransformer head = ToTransformer(first);
    bool allEqual = true;
    for (u32 i = 1; i < GetCount() && allEqual; ++i)
    {
        SAnimationKeyValue v;
        DecodeKey(i, v);
        allEqual = CompareTransformers(head, ToTransformer(v), 1e-10f, 1e-10f, 1e-10f);
    }
    if (allEqual)
    {
        m_Keys.resize(1);
    }
    if (GetCount() < 3)
    {
        return false;
    }
    // The count is read anew each round because erasing shrinks it, and the test for three keys
    // keeps the unsigned subtraction from wrapping.
    for (u32 i = 0; GetCount() >= 3 && i < GetCount() - 2;)
    {
        const f64 s0 = SnapTime(m_Keys[i].m_Time);
        const f64 s1 = SnapTime(m_Keys[i + 1].m_Time);
        const f64 s2 = SnapTime(m_Keys[i + 2].m_Time);
        // Outer keys less than one unit apart would make the division useless or undefined, so the
        // left key stands in for the blend.
        const f32 x = s2 - s0 >= 1.0 ? f32((s1 - s0) / (s2 - s0)) : 0.0f;
        SAnimationKeyValue middle, between;
        // Blending the raw keys matches DecodeKey here, since the full layout has no box to apply.
        Interpolate(m_Keys[i], m_Keys[i + 2], x, between);
        DecodeKey(i + 1, middle);
        if (CompareTransformers(ToTransformer(between), ToTransformer(middle), scaleTolerance, translationTolerance,
                                rotationTolerance))
        {
            // The index stays put after a removal, so the same left key is next tried against the
            // following pair. It advances only when the middle key has to stay.
            m_Keys.erase(m_Keys.begin() + (i + 1));
        }
        else
        {
            ++i;
        }
    }
    return true;
}

// The member definitions live in this source file, so each key type must be instantiated here. A
// new layout also needs an SKeyTraits specialisation and a case in CreateAnimationKeyBuffer.
template class CAnimationKeyBuffer<TAnimationKeyFloat>;
template class CAnimationKeyBuffer<TAnimationKeyFloat4>;
template class CAnimationKeyBuffer<TAnimationKeyFullTransformer>;
template class CAnimationKeyBuffer<TAnimationKeyTiny>;
template class CAnimationKeyBuffer<TAnimationKeyTinyComp>;
template class CAnimationKeyBuffer<TAnimationKeyTinyCompNoTrans>;
template class CAnimationKeyBuffer<TAnimationKeyTinyCompTransComp>;

// Returns a new empty buffer that the caller owns, or null for a tag that names no key layout.
CAnimationKeyBufferBase* CreateAnimationKeyBuffer(u32 classTag)
{
    switch (classTag)
    {
    case CLASS_TAG_KEY_FLOAT:
        return new CAnimationKeyBufferFloat();
    case CLASS_TAG_KEY_FLOAT4:
        return new CAnimationKeyBufferFloat4();
    case CLASS_TAG_KEY_FULL:
        return new CAnimationKeyBufferFull();
    case CLASS_TAG_KEY_TINY:
        return new CAnimationKeyBufferTiny();
    case CLASS_TAG_KEY_TINY_COMP:
        return new CAnimationKeyBufferTinyComp();
    case CLASS_TAG_KEY_TINY_COMP_NO_TRANS:
        return new CAnimationKeyBufferTinyCompNoTrans();
    case CLASS_TAG_KEY_TINY_COMP_TRANS_COMP:
        return new CAnimationKeyBufferTinyCompTransComp();
    default:
        return nullptr;
    }
}

// ---- CAnimationKeyBufferManager -------------------------------------------------------

namespace
{
// Lets code that holds on to a buffer pointer notice that the set of buffers may have changed. It
// is also raised when an insertion then fails, so a new number means "look again", not "something
// was added".
std::atomic<u32> g_KeyBufferGeneration{1};

void RaiseKeyBufferGeneration()
{
    // fetch_add returns the old value, so adding 1 gives the new one. After 0xFFFFFFFF that is 0,
    // which is replaced by 1, the starting value.
    if (g_KeyBufferGeneration.fetch_add(1, std::memory_order_acq_rel) + 1 == 0)
    {
        g_KeyBufferGeneration.store(1, std::memory_order_release);
    }
}
} // namespace

u32 GetKeyBufferGeneration()
{
    return g_KeyBufferGeneration.load(std::memory_order_acquire);
}

CAnimationKeyBufferManager::CAnimationKeyBufferManager(u32 poolSize, u32 listSize)
    : CResourceManager<CAnimationKeyBufferBase>(poolSize, listSize)
{
    RaiseKeyBufferGeneration();
    SetBankSectionManager(eBankSectionAnimationKeyBuffer, this);
}

CAnimationKeyBufferManager::~CAnimationKeyBufferManager()
{
    RaiseKeyBufferGeneration();
    ForgetBankSectionManager(this);
    std::vector<CAnimationKeyBufferBase*> all;
    // Pointers are gathered first so that Destroy does not run while ForEach is walking the table.
    m_Resources.ForEach([&](u32, CAnimationKeyBufferBase* buffer) { all.push_back(buffer); });
    for (CAnimationKeyBufferBase* buffer : all)
    {
        Destroy(buffer);
    }
    // Retired buffers were taken out of the table when they were replaced, so the pass above does
    // not reach them.
    for (CAnimationKeyBufferBase* buffer : m_Retired)
    {
        delete buffer;
    }
    m_Retired.clear();
}

CAnimationKeyBufferBase* CAnimationKeyBufferManager::Get(u32 key)
{
    return Find(key);
}

CAnimationKeyBufferBase* CAnimationKeyBufferManager::Find(u32 key) const
{
    // Key 0 stands for "no buffer" and is answered without a lookup.
    CAnimationKeyBufferBase** found = key != 0 ? m_Resources.FindValue(key) : nullptr;
    return found != nullptr ? *found : nullptr;
}

CAnimationKeyBufferBase* CAnimationKeyBufferManager::Create(const char* path, u32 classTag)
{
    (void)path;
    RaiseKeyBufferGeneration(); // the caller files it
    return CreateAnimationKeyBuffer(classTag);
}

void CAnimationKeyBufferManager::Destroy(CResourceBase* resource)
{
    RaiseKeyBufferGeneration();
    // A retired buffer is no longer in the table and its old key may now name its replacement, so
    // it is deleted here instead of going through the base class.
    for (auto it = m_Retired.begin(); it != m_Retired.end(); ++it)
    {
        if (*it == resource)
        {
            m_Retired.erase(it);
            // The buffer may be listed more than once, and each removal shifts the rest, so the
            // search starts over until Find reports an index past the end. This has to finish
            // before the delete, or the list would keep a dangling pointer.
            for (u32 i = m_LastLoaded.Find(static_cast<CAnimationKeyBufferBase*>(resource));
                 i < m_LastLoaded.GetCount(); i = m_LastLoaded.Find(static_cast<CAnimationKeyBufferBase*>(resource)))
            {
                m_LastLoaded.RemoveAt(i);
            }
            delete static_cast<CAnimationKeyBufferBase*>(resource);
            return;
        }
    }
    CResourceManager<CAnimationKeyBufferBase>::Destroy(resource);
}

// Returns the key of the full-layout buffer with this name, making an empty one if there is none.
// A result of 0 means that no key could be formed or the table took no entry.
u32 CAnimationKeyBufferManager::GetOrCreateBuffer(const char* name)
{
    char path[RESOURCE_NAME_MAX + 1];
    CanonicalPath(name != nullptr ? name : "", path, sizeof path);
    const u32 key = GetKey(path, CLASS_TAG_KEY_FULL);
    if (key == 0 || Find(key) != nullptr)
    {
        return key;
    }
    CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FULL);
    buffer->SetName(name);
    RaiseKeyBufferGeneration();
    CAnimationKeyBufferBase** slot = m_Resources.Insert(key);
    if (slot == nullptr)
    {
        delete buffer;
        return 0;
    }
    *slot = buffer;
    return key;
}

// On success the manager owns the buffer and destroys it with the rest. On 0 it is not deleted, so
// it still belongs to the caller.
u32 CAnimationKeyBufferManager::RegisterBuffer(CAnimationKeyBufferBase* buffer)
{
    if (buffer == nullptr)
    {
        return 0;
    }
    const u32 key = GetKey(buffer->GetName(), buffer->GetClassTag());
    RaiseKeyBufferGeneration();
    CAnimationKeyBufferBase** slot = m_Resources.Insert(key);
    if (slot == nullptr)
    {
        return 0;
    }
    *slot = buffer;
    return key;
}

// Replaces a full buffer by a smaller layout under the same key, chosen by how far the translation
// travels. Buffers that are empty, not full or not of unit scale are left alone, as the compact
// layouts have no scale field.
bool CAnimationKeyBufferManager::CompressKeyBuffer(u32 key)
{
    CAnimationKeyBufferBase* old = Find(key);
    if (old == nullptr || old->GetClassTag() != CLASS_TAG_KEY_FULL || old->GetCount() == 0 || !old->HasUnitScale())
    {
        return false;
    }
    // Inverted limits, so the first key replaces both on every axis.
    CKVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (u32 i = 0; i < old->GetCount(); ++i)
    {
        SAnimationKeyValue v;
        old->DecodeKey(i, v);
        for (u32 a = 0; a < 3; ++a)
        {
            const f32 c = Component(v.m_Translation, a);
            SetComponent(lo, a, c < Component(lo, a) ? c : Component(lo, a));
            SetComponent(hi, a, c > Component(hi, a) ? c : Component(hi, a));
        }
    }
    CKVector3 extent = hi - lo;
    const f32 diagonal = extent.Length();
    CAnimationKeyBufferBase* fresh;
    // The translation hardly moves, so the keys drop it and the box minimum holds it for all.
    if (diagonal < KMATH_EPSILON)
    {
        fresh = CreateAnimationKeyBuffer(CLASS_TAG_KEY_TINY_COMP_NO_TRANS);
        fresh->SetTranslationBox(lo, CKVector3());
    }
    else if (diagonal < 10.0f)
    {
        fresh = CreateAnimationKeyBuffer(CLASS_TAG_KEY_TINY_COMP_TRANS_COMP);
        for (u32 a = 0; a < 3; ++a)
        {
            if (Component(extent, a) < KMATH_EPSILON)
            {
                // A flat axis gets size 1, so its tiny offsets are not blown up to the full 0 to 1
                // range; they stay close to 0 and decode close to the minimum.
                SetComponent(extent, a, 1.0f);
            }
        }
        // The box must be in place before the keys are appended, because AppendKey normalises
        // against it.
        fresh->SetTranslationBox(lo, extent);
    }
    else
    {
        fresh = CreateAnimationKeyBuffer(CLASS_TAG_KEY_TINY_COMP);
        fresh->SetTranslationBox(CKVector3(), CKVector3(1.0f, 1.0f, 1.0f));
    }
    fresh->SetName("temp");
    fresh->ReserveKeys(old->GetCount());
    for (u32 i = 0; i < old->GetCount(); ++i)
    {
        SAnimationKeyValue v;
        old->DecodeKey(i, v);
        fresh->AppendKey(old->GetKeyTime(i), v);
    }
    fresh->SetName(old->GetName());
    m_Resources.Remove(key);
    // Kept alive rather than deleted, since others may still hold a pointer to it; Destroy or the
    // manager's destructor frees it later.
    m_Retired.push_back(old);
    RaiseKeyBufferGeneration();
    CAnimationKeyBufferBase** slot = m_Resources.Insert(key);
    if (slot == nullptr)
    {
        delete fresh;
        return false;
    }
    *slot = fresh;
    return true;
}

// Keys are collected first because each compression removes and inserts entries in the table that
// ForEach walks. Buffers that do not qualify are passed over.
void CAnimationKeyBufferManager::CompressAllKeyBuffers()
{
    std::vector<u32> keys;
    m_Resources.ForEach([&](u32 key, CAnimationKeyBufferBase*) { keys.push_back(key); });
    for (u32 key : keys)
    {
        CompressKeyBuffer(key);
    }
}

// Can be called without a manager: the result is then null, the same as for an unknown key.
CAnimationKeyBufferBase* FindAnimationKeyBuffer(u32 key)
{
    CAnimationKeyBufferManager* manager = CAnimationKeyBufferManager::Instance();
    return manager != nullptr ? manager->Find(key) : nullptr;
}

} // namespace Kavu
