// Animation channels: each animates one target from one key buffer (looked
// up by key every time, so a buffer that is not resident makes its channel
// inactive): a node's transform ('NOAN'), a material parameter ('MAAN'), a
// float parameter of a node's settings ('ANPA') or an event ('ANEV').
// Channels live in a channel set: one block holding every channel object
// of an animation, nodes first, then materials, parameters and events.
//
// Channel record (the stream's byte order; strings are a u32 length and at
// most 255 bytes): u32 class tag (ignored on load), u32 target, name
// (written empty, read and dropped), u32 key-buffer key, u8 non-
// interpolated, u8 additive, then per kind: node u32 node id (ignored on
// load: the node is bound later by target); material u32 material key,
// parameter name, u32 material name key; parameter u32 target key,
// parameter name; event the event name ("unknown" for an empty one).
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/string/jx_string.h"
#include "kavu/resource/kavu_base.h"

namespace Kavu
{

class CAnimationKeyBufferBase;
class CNode;
class CTransformerBase;

enum : u32
{
    CLASS_TAG_CHANNEL = 'CHAN',
    CLASS_TAG_NODE_ANIMATION = 'NOAN',
    CLASS_TAG_MATERIAL_ANIMATION = 'MAAN',
    CLASS_TAG_ANIMATION_PARAM = 'ANPA',
    CLASS_TAG_ANIMATION_EVENT = 'ANEV',
};

// Weights, ranges and thresholds below this count as nothing.
constexpr f32 ANIMATION_EPSILON = 0.00001f;
// Longest channel, parameter and event name a record holds.
constexpr u32 CHANNEL_NAME_MAX = 255;

class CChannelAnimation : public CBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_CHANNEL;
    // Bytes of the common record head.
    static constexpr u32 HEAD_SIZE = 18;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CBase::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    // False on a short stream or a name over 255 bytes.
    bool Load(CKStream* stream) override;
    virtual const char* GetClassName() const { return "CChannelAnimation"; }
    virtual void Tick() {}
    // The per-frame step of the channel-kind managers (the animation calls
    // it with 0 after seeking the channel).
    virtual void Touch(s32 dtMs) { (void)dtMs; }
    virtual void Apply() {}
    // The key buffer's first and last key times (0 when not resident).
    virtual s32 GetStartTime() const;
    virtual s32 GetEndTime() const;
    virtual s32 GetKeyDuration() const;
    virtual void SetTime(s32 time) { m_Time = time; }
    // A seek of the animation (not a step of its playback).
    virtual void Seek(s32 time) { SetTime(time); }
    virtual void CopyFrom(const CChannelAnimation& other);
    // A key buffer named and resident.
    virtual bool IsValid() const;
    virtual bool IsReady() const { return IsValid(); }

    // Smallest record of the kind (for the readers' count checks).
    static u32 MinimumRecordSize(u32 classTag);

    void SetTargetName(const char* name);
    u32 GetTarget() const { return m_Target; }
    void SetTarget(u32 target) { m_Target = target; }
    u32 GetNameHash() const { return m_Target; }
    u32 GetKeyBuffer() const { return m_KeyBuffer; }
    void SetKeyBuffer(u32 key) { m_KeyBuffer = key; }
    s32 GetTime() const { return m_Time; }
    f32 GetWeight() const { return m_Weight; }
    void SetWeight(f32 weight) { m_Weight = weight; }
    f32 GetWeightFactor() const { return m_WeightFactor; }
    void SetWeightFactor(f32 factor) { m_WeightFactor = factor; }
    f32 GetEffectiveWeight() const { return m_Weight * m_WeightFactor; }
    u32 GetCachedKeyIndex() const { return m_CachedKeyIndex; }
    bool IsNonInterpolated() const { return m_NonInterpolated != 0; }
    void SetNonInterpolated(bool on) { m_NonInterpolated = on ? 1 : 0; }
    bool IsAdditive() const { return m_Additive != 0; }
    void SetAdditive(bool on) { m_Additive = on ? 1 : 0; }
    bool IsExcluded() const { return m_Excluded != 0; }
    void SetExcluded(bool on) { m_Excluded = on ? 1 : 0; }

    // The resident key buffer, null when none.
    CAnimationKeyBufferBase* FindKeyBuffer() const;
    // The buffer's value at the channel's time (null when not resident).
    CTransformerBase* SampleChannel();
    CTransformerBase* SampleAt(s32 time);

protected:
    bool HasKeys() const;
    virtual bool SaveKind(CKStream* stream) = 0;
    virtual bool LoadKind(CKStream* stream) = 0;

    u32 m_Target = 0;
    u32 m_KeyBuffer = 0;
    s32 m_Time = 0;
    f32 m_Weight = 1.0f;
    f32 m_WeightFactor = 1.0f;
    u32 m_CachedKeyIndex = 0;
    u8 m_NonInterpolated = 0;
    u8 m_Additive = 0;
    u8 m_Excluded = 0;
    // The buffer last found, for its key and the key-buffer generation of
    // the search (channels look their buffer up several times a frame).
    mutable CAnimationKeyBufferBase* m_FoundBuffer = nullptr;
    mutable u32 m_FoundKey = 0;
    mutable u32 m_FoundGeneration = 0;
};

class CNodeAnimation final : public CChannelAnimation
{
public:
    static constexpr u32 ClassType = CLASS_TAG_NODE_ANIMATION;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CChannelAnimation::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CNodeAnimation"; }
    // Counts a use on the bound node (weight at least 0.00001, ready).
    void Touch(s32 dtMs) override;
    // Blends the sample into the node: the base transformer by the running
    // weighted average of its non-additive channels, the additive one by
    // that of its additive channels.
    void Apply() override;
    void CopyFrom(const CChannelAnimation& other) override;
    bool IsReady() const override;

    CNode* GetNode() const { return m_Node; }
    void SetNode(CNode* node) { m_Node = node; }

protected:
    bool SaveKind(CKStream* stream) override;
    bool LoadKind(CKStream* stream) override;

private:
    CNode* m_Node = nullptr;
};

class CMaterialAnimation final : public CChannelAnimation
{
public:
    static constexpr u32 ClassType = CLASS_TAG_MATERIAL_ANIMATION;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CChannelAnimation::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CMaterialAnimation"; }
    // Writes the sample into the material's parameter (four floats only
    // into a four-float parameter, else the first float of a float-valued
    // one) and marks the material dirty. The last channel applied wins.
    void Apply() override;
    void CopyFrom(const CChannelAnimation& other) override;
    // Keys resident and the material found.
    bool IsReady() const override;

    // The material the channel writes (its key in the material manager).
    u32 GetMaterialKey() const { return m_MaterialKey; }
    void BindMaterial(u32 key) { m_MaterialKey = key; }
    const char* GetParameterName() const { return m_ParameterName.GetText(); }
    void SetParameterName(const char* name);
    u32 GetParameterHash() const { return m_ParameterHash; }
    // KCRC32StringNoCase of the material's name without folder and extension.
    u32 GetMaterialNameCrc() const { return m_MaterialNameCrc; }
    void SetMaterialNameCrc(u32 crc) { m_MaterialNameCrc = crc; }

protected:
    bool SaveKind(CKStream* stream) override;
    bool LoadKind(CKStream* stream) override;

private:
    u32 m_MaterialKey = 0;
    CKStr m_ParameterName;
    u32 m_ParameterHash = 0;
    u32 m_MaterialNameCrc = 0;
};

class CAnimationParam final : public CChannelAnimation
{
public:
    static constexpr u32 ClassType = CLASS_TAG_ANIMATION_PARAM;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CChannelAnimation::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CAnimationParam"; }
    // The sample into the target node's float parameter (four floats only
    // into one of four or more), then the node's render data update.
    void Apply() override;
    void CopyFrom(const CChannelAnimation& other) override;
    bool IsReady() const override { return HasKeys(); }

    const char* GetParameterName() const { return m_ParameterName.GetText(); }
    void SetParameterName(const char* name) { m_ParameterName.Assign(name != nullptr ? name : ""); }
    u32 GetTargetKey() const { return m_TargetKey; }
    void SetTargetKey(u32 key) { m_TargetKey = key; }
    CNode* GetTargetNode() const { return m_TargetNode; }
    void SetTargetNode(CNode* node) { m_TargetNode = node; }

protected:
    bool SaveKind(CKStream* stream) override;
    bool LoadKind(CKStream* stream) override;

private:
    CKStr m_ParameterName;
    u32 m_TargetKey = 0;
    CNode* m_TargetNode = nullptr;
};

// What an event channel notifies: OnAnimationEvent when the event's on/off
// state changes while the listener is armed.
class CAnimationEventListener
{
public:
    virtual ~CAnimationEventListener() = default;
    virtual void OnAnimationEvent() = 0;

    u8 m_State = 0;
    u8 m_Armed = 0;
};

class CAnimationEvent final : public CChannelAnimation
{
public:
    static constexpr u32 ClassType = CLASS_TAG_ANIMATION_EVENT;
    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CChannelAnimation::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CAnimationEvent"; }
    // Evaluates the event (on above 0.00001) from the last evaluated time
    // to the channel's time, at the keys crossed on the way (a state changes
    // at most once between two keys): each change notifies the listener
    // once. After a loop wrap the walk goes to the end of the pass, then on
    // from its start, in the playing direction.
    void Apply() override;
    void Seek(s32 time) override;
    void CopyFrom(const CChannelAnimation& other) override;
    bool IsReady() const override { return HasKeys(); }

    // The playback step since the last Apply: the passes it wrapped (at most
    // two count) and its direction. A step against the direction without a
    // counted wrap crossed the pass boundary once.
    void SetWrap(u32 wraps, bool backward, s32 passStart, s32 passEnd);
    const char* GetEventName() const { return m_EventName.GetText(); }
    void SetEventName(const char* name) { m_EventName.Assign(name != nullptr ? name : ""); }
    CAnimationEventListener* GetListener() const { return m_Listener; }
    void SetListener(CAnimationEventListener* listener) { m_Listener = listener; }
    s32 GetLastEvaluatedTime() const { return m_LastTime; }

protected:
    bool SaveKind(CKStream* stream) override;
    bool LoadKind(CKStream* stream) override;

private:
    // Evaluates at from, at every key time strictly between, and at to.
    void Walk(CAnimationKeyBufferBase& buffer, s32 from, s32 to);
    void Evaluate(CAnimationKeyBufferBase& buffer, s32 time);

    CAnimationEventListener* m_Listener = nullptr;
    s32 m_LastTime = 0;
    CKStr m_EventName;
    s32 m_PassStart = 0;
    s32 m_PassEnd = 0;
    u8 m_Wraps = 0;
    u8 m_Backward = 0;
    u8 m_Stepped = 0;
    u8 m_Seeked = 0;
    s32 m_SeekTime = 0;
};

// Every channel object of one animation in one 16-byte aligned block from
// the current thread's allocator: node channels at its start, then the
// material, parameter and event channels, each run right after the one
// before; and the pointers to all of them in block order.
class CChannelSet
{
public:
    CChannelSet() = default;
    ~CChannelSet() { Destroy(); }
    CChannelSet(const CChannelSet&) = delete;
    CChannelSet& operator=(const CChannelSet&) = delete;

    // False (the set empty) when the block cannot be had.
    bool Create(u32 nodes, u32 materials, u32 parameters, u32 events);
    void Destroy();

    u32 GetNodeCount() const { return m_NodeCount; }
    u32 GetMaterialCount() const { return m_MaterialCount; }
    u32 GetParameterCount() const { return m_ParameterCount; }
    u32 GetEventCount() const { return m_EventCount; }
    u32 GetTotalCount() const { return m_NodeCount + m_MaterialCount + m_ParameterCount + m_EventCount; }
    u32 GetNodeOffset() const { return m_NodeOffset; }
    u32 GetMaterialOffset() const { return m_MaterialOffset; }
    u32 GetParameterOffset() const { return m_ParameterOffset; }
    u32 GetEventOffset() const { return m_EventOffset; }
    u32 GetBlockSize() const { return m_BlockSize; }
    const void* GetBlock() const { return m_Block; }

    CNodeAnimation* GetNode(u32 i) const;
    CMaterialAnimation* GetMaterial(u32 i) const;
    CAnimationParam* GetParameter(u32 i) const;
    CAnimationEvent* GetEvent(u32 i) const;
    const CKArray<CChannelAnimation*>& GetChannels() const { return m_ChannelAnimations; }

private:
    template <class T> T* At(u32 offset, u32 i) const
    {
        return reinterpret_cast<T*>(static_cast<u8*>(m_Block) + offset + sizeof(T) * i);
    }

    u32 m_NodeOffset = 0;
    u32 m_NodeCount = 0;
    u32 m_MaterialOffset = 0;
    u32 m_MaterialCount = 0;
    u32 m_ParameterOffset = 0;
    u32 m_ParameterCount = 0;
    u32 m_EventOffset = 0;
    u32 m_EventCount = 0;
    void* m_Block = nullptr;
    u32 m_BlockSize = 0;
    CKArray<CChannelAnimation*> m_ChannelAnimations;
};

} // namespace Kavu
