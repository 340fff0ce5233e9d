// Kavu::CAnimationData: the shared, loaded description of one animation (a
// channel set over key buffers), a resource of the animation-data manager,
// which serves the first section of ".ani" banks. Every playing animation
// gets its own copy of the channels (they carry per-instance state).
//
// Animation-data record (the stream's byte order): u32 frame rate, three
// reserved u32 (kept as read), u8 additive, i32 start, i32 end, i32 length,
// u32 root-motion key buffer, u32 kind count (4), per kind u32 class tag and
// u32 channel count ('NOAN', 'MAAN', 'ANPA', 'ANEV'; the counts are taken in
// that order, the tags not compared), u32 total (not compared), then every
// channel record in block order. Counts the stream cannot hold (each
// channel record has its least size) are refused: the data stays without
// channels.
#pragma once

#include "jx_core/math/jx_math_vector.h"
#include "kavu/animation/kavu_channel_animation.h"
#include "kavu/resource/kavu_resource_manager.h"

#include <memory>

namespace Kavu
{

class CNode;
class CNodeAnimationManager;
class CSceneAnimation;
class ISceneAnimation;

enum : u32
{
    CLASS_TAG_ANIMATION_DATA = 'KAND',
};

class CAnimationData : public CResource<CAnimationData>
{
public:
    static constexpr u32 ClassType = CLASS_TAG_ANIMATION_DATA;
    static constexpr u32 DEFAULT_FRAME_RATE = 30;

    CAnimationData();
    // Releases the root-motion key buffer, then the channels.
    ~CAnimationData() override;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CResource<CAnimationData>::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CAnimationData"; }

    // Channels for one animation: a set of the same counts, every channel
    // copied (an instance starts with the data's unbound nodes), each
    // pointer appended to list.
    bool CreateChannels(CChannelSet& instanceSet, CKArray<CChannelAnimation*>& list) const;
    // Makes the data's own set (the channels default-constructed).
    bool CreateChannelSet(u32 nodes, u32 materials, u32 parameters, u32 events);

    // The root motion between time and time + delta: the translation
    // difference, or q1 x q0^-1; zero and identity without a resident
    // root-motion buffer.
    CKVector3 GetMotionTranslationDelta(s32 time, s32 delta) const;
    CKQuaternion GetMotionRotationDelta(s32 time, s32 delta) const;
    // The first node channel on that node gives its components of copyMask
    // to a root-motion buffer (ExtractChannels); nothing without one.
    void SetRootMotionChannel(const char* nodeName, u32 copyMask, u32 clearMask);

    // From the channels (0 without channels).
    void ComputeStart();
    void ComputeEnd();
    void ComputeLength() { m_Length = m_End - m_Start; }
    void ComputeAdditive();
    void ComputeAll();

    // The non-excluded node channels of manager bound inside node's subtree
    // move into a new data's channels (they leave manager). Null when none.
    static CAnimationData* CreateFromNodeChannels(CNodeAnimationManager& manager, CNode* node);

    const CChannelSet& GetChannelSet() const { return m_ChannelAnimationsByType; }
    CChannelSet& GetChannelSet() { return m_ChannelAnimationsByType; }
    u32 GetChannelCount() const { return m_ChannelAnimationsByType.GetTotalCount(); }
    CChannelAnimation* GetChannel(u32 i) const { return m_ChannelAnimationsByType.GetChannels()[i]; }
    u32 GetRootMotionKeyBuffer() const { return m_RootMotion; }
    void SetRootMotionKeyBuffer(u32 key) { m_RootMotion = key; }
    s32 GetStart() const { return m_Start; }
    s32 GetEnd() const { return m_End; }
    s32 GetLength() const { return m_Length; }
    void SetTimes(s32 start, s32 end)
    {
        m_Start = start;
        m_End = end;
        m_Length = end - start;
    }
    bool IsAdditive() const { return m_Additive != 0; }
    void SetAdditive(bool on) { m_Additive = on ? 1 : 0; }
    u32 GetFrameRate() const { return m_FrameRate; }
    void SetFrameRate(u32 rate) { m_FrameRate = rate; }

private:
    CChannelSet m_ChannelAnimationsByType;
    u32 m_RootMotion;
    s32 m_Start;
    s32 m_End;
    u8 m_Additive;
    u32 m_FrameRate;
    u32 m_Reserved1;
    s32 m_Length;
    u32 m_Reserved2;
    u32 m_Reserved3;
};

class CAnimationDataManager : public CResourceManager<CAnimationData>
{
public:
    CAnimationDataManager(u32 poolSize, u32 listSize);
    // Destroys every data still registered.
    ~CAnimationDataManager() override;

    // A new data whatever the tag.
    CAnimationData* Create(const char* path, u32 classTag) override;
    void InitializeResources() override {}
    // Null for keys it does not hold.
    CAnimationData* Get(u32 key) override;
    CAnimationData* Find(u32 key) const;
    // A new, empty data registered under name (null when the name is taken).
    CAnimationData* CreateData(const char* name);

    static CAnimationDataManager* Instance() { return static_cast<CAnimationDataManager*>(GetInstance()); }

private:
    // The scene's animation seam while the manager exists: actors get their
    // animation managers and read their ".ani" companions through it.
    std::unique_ptr<CSceneAnimation> m_SceneAnimation;
    ISceneAnimation* m_PreviousSceneAnimation;
};

} // namespace Kavu
