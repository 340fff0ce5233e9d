// Key buffers: the time-stamped keys of one animated value (a float, four
// floats, or a transform in one of five storage forms), named resources of
// the key-buffer manager, which serves the second section of ".ani" banks.
//
// Key-buffer record: the named record, translation extent (3 floats),
// translation minimum (3 floats), u32 key count, then the keys as one block
// of count x key size bytes. The named part, the six floats and the count
// are in the stream's byte order; the keys are always little-endian, both
// read and written. A count the stream cannot hold is refused (the buffer
// stays without keys).
//
// Keys (times are u32 milliseconds, ascending):
//   'KFL1' time, value                                   8 bytes
//   'KFL4' time, 4 values                                20
//   'KFTR' time, rotation x y z w, translation, scale    44
//   'KTIN' time, translation, rotation                   32
//   'KTCO' time, translation, rotation as 4 x i16        24
//   'KTCN' time, rotation as 4 x i16 (translation: the
//          buffer's minimum)                             12
//   'KTCT' time, packed translation (normalised to the
//          buffer's box), rotation as 4 x i16           16
//
// Sampling writes into result transformers shared by every buffer of a
// kind (one for single keys, one for interpolations), valid until the next
// sample of that kind: it never allocates. A buffer without keys samples as
// the identity (0 for the float kinds).
#pragma once

#include "kavu/resource/kavu_resource_manager.h"
#include "kavu/scene/kavu_transformer_keys.h"

#include <vector>

namespace Kavu
{

enum : u32
{
    CLASS_TAG_KEY_FLOAT = 'KFL1',
    CLASS_TAG_KEY_FLOAT4 = 'KFL4',
    CLASS_TAG_KEY_FULL = 'KFTR',
    CLASS_TAG_KEY_TINY = 'KTIN',
    CLASS_TAG_KEY_TINY_COMP = 'KTCO',
    CLASS_TAG_KEY_TINY_COMP_NO_TRANS = 'KTCN',
    CLASS_TAG_KEY_TINY_COMP_TRANS_COMP = 'KTCT',
};

struct TAnimationKeyFloat
{
    u32 m_Time;
    f32 m_Value;
};
struct TAnimationKeyFloat4
{
    u32 m_Time;
    f32 m_Value[4];
};
struct TAnimationKeyFullTransformer
{
    u32 m_Time;
    f32 m_Rotation[4];
    f32 m_Translation[3];
    f32 m_Scale[3];
};
struct TAnimationKeyTiny
{
    u32 m_Time;
    f32 m_Translation[3];
    f32 m_Rotation[4];
};
struct TAnimationKeyTinyComp
{
    u32 m_Time;
    f32 m_Translation[3];
    s16 m_Rotation[4];
};
struct TAnimationKeyTinyCompNoTrans
{
    u32 m_Time;
    s16 m_Rotation[4];
};
struct TAnimationKeyTinyCompTransComp
{
    u32 m_Time;
    u32 m_Translation;
    s16 m_Rotation[4];
};

static_assert(sizeof(TAnimationKeyFloat) == 8 && sizeof(TAnimationKeyFloat4) == 20, "float keys");
static_assert(sizeof(TAnimationKeyFullTransformer) == 44 && sizeof(TAnimationKeyTiny) == 32, "float transforms");
static_assert(sizeof(TAnimationKeyTinyComp) == 24 && sizeof(TAnimationKeyTinyCompNoTrans) == 12 &&
                  sizeof(TAnimationKeyTinyCompTransComp) == 16,
              "compressed transforms");

// A decoded key: what interpolation works on.
struct SAnimationKeyValue
{
    CKVector3 m_Translation;
    CKQuaternion m_Rotation;
    CKVector3 m_Scale = CKVector3(1.0f, 1.0f, 1.0f);
    f32 m_Values[4] = {0, 0, 0, 0};
};

class CAnimationKeyBufferBase : public CResource<CAnimationKeyBufferBase>
{
public:
    // The forward scan of FindKeyIndex gives up after this many keys.
    static constexpr u32 FORWARD_SCAN = 30;

    bool IsKindOf(u32 classType) const override
    {
        return classType == GetClassTag() || CResource<CAnimationKeyBufferBase>::IsKindOf(classType);
    }
    const char* GetClassName() const override { return "CAnimationKeyBuffer<T>"; }
    u32 GetMemorySize() const override { return GetCount() * GetKeySize(); }

    virtual void FreeKeys() = 0;
    virtual void ClearKeys() = 0;
    virtual u32 GetCount() const = 0;
    // Last key time - first key time (times above INT_MAX read as INT_MAX).
    s32 GetDuration() const { return GetEndTime() - GetStartTime(); }
    s32 GetStartTime() const { return GetCount() != 0 ? ClampTime(GetKeyTime(0)) : 0; }
    s32 GetEndTime() const { return GetCount() != 0 ? ClampTime(GetKeyTime(GetCount() - 1)) : 0; }
    // Every key's scale is 1 within 0.00001 (true without keys and for
    // kinds without a stored scale).
    virtual bool HasUnitScale() const = 0;
    // Some key's scale is uniform within 0.00001 (kinds without a scale:
    // whether there are keys; the float kinds: always).
    virtual bool HasUniformScaleKey() const = 0;
    // Frees the keys and makes room for count of them.
    virtual void ReserveKeys(u32 count) = 0;
    // The value at time: the first key at or before the first key's time,
    // the last at or after the last's, else the key found by FindKeyIndex,
    // interpolated towards the next one when asked.
    virtual CTransformerBase* Sample(s32 time, u32& cachedIndex, bool interpolate) = 0;
    // One key as stored (no box mapping), its time into *time when given.
    virtual CTransformerBase* GetKey(u32 index, s32* time) = 0;
    // Moves the components of copyMask (bits 0-2 translation x y z, 3-5
    // rotation) into the companion 'KFTR' buffer "<name>_ext" (its key
    // times start at 0) and clears those of clearMask here. Answers the
    // companion's key (0 when copyMask is 0 and for the float kinds).
    virtual u32 ExtractChannels(u32 copyMask, u32 clearMask) = 0;
    // Removes the keys that interpolation between their neighbours gives
    // back within the tolerances ('KFTR' only); false with fewer than three
    // keys left.
    virtual bool ReduceKeys(f32 scaleTolerance, f32 translationTolerance, f32 rotationTolerance);

    virtual u32 GetKeySize() const = 0;
    virtual u32 GetKeyTime(u32 index) const = 0;
    // A decoded key, the translation mapped through the box.
    virtual void DecodeKey(u32 index, SAnimationKeyValue& out) const = 0;
    // Appends a key from a decoded value (the translation given in world
    // units; kinds with a box store it relative to it).
    virtual bool AppendKey(u32 time, const SAnimationKeyValue& value) = 0;

    // The index of the key to interpolate from; see the key search rules in
    // the source. Updates cachedIndex.
    u32 FindKeyIndex(s32 time, u32& cachedIndex) const;

    const CKVector3& GetTranslationMinimum() const { return m_TranslationMinimum; }
    const CKVector3& GetTranslationExtent() const { return m_TranslationExtent; }
    void SetTranslationBox(const CKVector3& minimum, const CKVector3& extent)
    {
        m_TranslationMinimum = minimum;
        m_TranslationExtent = extent;
    }

protected:
    static s32 ClampTime(u32 time) { return time > 0x7FFFFFFFu ? 0x7FFFFFFF : s32(time); }
    bool LoadHead(CKStream* stream, u32* count);
    bool SaveHead(CKStream* stream, u32 count);

    CKVector3 m_TranslationMinimum;
    CKVector3 m_TranslationExtent = CKVector3(1.0f, 1.0f, 1.0f);
};

template <class K> class CAnimationKeyBuffer final : public CAnimationKeyBufferBase
{
public:
    static const u32 ClassType;

    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;

    void FreeKeys() override { std::vector<K>().swap(m_Keys); }
    void ClearKeys() override { m_Keys.clear(); }
    u32 GetCount() const override { return u32(m_Keys.size()); }
    bool HasUnitScale() const override;
    bool HasUniformScaleKey() const override;
    void ReserveKeys(u32 count) override
    {
        FreeKeys();
        m_Keys.reserve(count);
    }
    CTransformerBase* Sample(s32 time, u32& cachedIndex, bool interpolate) override;
    CTransformerBase* GetKey(u32 index, s32* time) override;
    u32 ExtractChannels(u32 copyMask, u32 clearMask) override;
    bool ReduceKeys(f32 scaleTolerance, f32 translationTolerance, f32 rotationTolerance) override;
    u32 GetKeySize() const override { return u32(sizeof(K)); }
    u32 GetKeyTime(u32 index) const override { return m_Keys[index].m_Time; }
    void DecodeKey(u32 index, SAnimationKeyValue& out) const override;
    bool AppendKey(u32 time, const SAnimationKeyValue& value) override;

    std::vector<K>& GetKeys() { return m_Keys; }
    const std::vector<K>& GetKeys() const { return m_Keys; }

private:
    std::vector<K> m_Keys;
};

using CAnimationKeyBufferFloat = CAnimationKeyBuffer<TAnimationKeyFloat>;
using CAnimationKeyBufferFloat4 = CAnimationKeyBuffer<TAnimationKeyFloat4>;
using CAnimationKeyBufferFull = CAnimationKeyBuffer<TAnimationKeyFullTransformer>;
using CAnimationKeyBufferTiny = CAnimationKeyBuffer<TAnimationKeyTiny>;
using CAnimationKeyBufferTinyComp = CAnimationKeyBuffer<TAnimationKeyTinyComp>;
using CAnimationKeyBufferTinyCompNoTrans = CAnimationKeyBuffer<TAnimationKeyTinyCompNoTrans>;
using CAnimationKeyBufferTinyCompTransComp = CAnimationKeyBuffer<TAnimationKeyTinyCompTransComp>;

// A new buffer of the kind of tag, null for any other tag.
CAnimationKeyBufferBase* CreateAnimationKeyBuffer(u32 classTag);

class CAnimationKeyBufferManager : public CResourceManager<CAnimationKeyBufferBase>
{
public:
    CAnimationKeyBufferManager(u32 poolSize, u32 listSize);
    // Destroys every buffer still registered or retired by compression.
    ~CAnimationKeyBufferManager() override;

    // Null for keys it does not hold.
    CAnimationKeyBufferBase* Get(u32 key) override;
    CAnimationKeyBufferBase* Create(const char* path, u32 classTag) override;
    void InitializeResources() override {}
    void Destroy(CResourceBase* resource) override;

    CAnimationKeyBufferBase* Find(u32 key) const;
    // The key of the buffer of that name; a new 'KFTR' buffer when none.
    u32 GetOrCreateBuffer(const char* name);
    // Files the buffer under the key of its canonical name (found before
    // any older entry of that key). Answers the key.
    u32 RegisterBuffer(CAnimationKeyBufferBase* buffer);
    // A 'KFTR' buffer with keys and unit scales becomes the smallest kind
    // that keeps its translations: 'KTCN' (box diagonal below 0.00001),
    // 'KTCT' (below 10), else 'KTCO'; the new buffer takes its name and key.
    // Anything else is left as it is. True when it was converted.
    bool CompressKeyBuffer(u32 key);
    void CompressAllKeyBuffers();

    static CAnimationKeyBufferManager* Instance() { return static_cast<CAnimationKeyBufferManager*>(GetInstance()); }

private:
    // Buffers replaced by compression: no longer found, still alive for
    // whoever holds them.
    std::vector<CAnimationKeyBufferBase*> m_Retired;
};

// The registered buffer of a key, null when not resident.
CAnimationKeyBufferBase* FindAnimationKeyBuffer(u32 key);
// Raised whenever a key-buffer manager files, refiles or drops a buffer and
// when a manager comes or goes: a buffer found under an older value may
// have gone. Never 0.
u32 GetKeyBufferGeneration();

} // namespace Kavu
