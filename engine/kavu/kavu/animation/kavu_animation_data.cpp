/*
 * Keeps one animation's times, flags and channel set, moves them to and from a stream, and derives
 * timing and root motion from the channels. CAnimationData is filled by Load or by
 * CreateFromNodeChannels, which takes over live node channels; CreateChannels then copies the set
 * for a playing instance, so per-instance state stays out of the shared data. Root motion lives in
 * a separate key buffer known only by its key, which is looked up again at each use because the
 * buffer may have gone. CAnimationDataManager finds the data by key and installs the scene's
 * animation interface while it exists.
 */
#include "kavu/animation/kavu_animation_data.h"

#include "kavu/animation/kavu_actor_animations.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_manager.h"
#include "kavu/scene/kavu_node.h"

#include <climits>
#include <new>
#include <vector>

namespace Kavu
{

namespace
{

constexpr u32 KIND_COUNT = 4;
// The order is part of the record. Save pairs entry k with the k-th count and Load takes the least
// record size from the same entry, so reordering this table alone would attach tags and sizes to
// the wrong counts.
const u32 KIND_TAGS[KIND_COUNT] = {CLASS_TAG_NODE_ANIMATION, CLASS_TAG_MATERIAL_ANIMATION, CLASS_TAG_ANIMATION_PARAM,
                                   CLASS_TAG_ANIMATION_EVENT};

// Climbs from node through its parents. The root itself counts as inside; a null node does not.
// The guard ends the climb after 65536 steps, so a looped parent chain that misses root answers
// false instead of hanging.
bool IsInSubtree(const CNode* node, const CNode* root)
{
    for (u32 guard = 0; node != nullptr && guard < (1u << 16); ++guard, node = node->GetParent())
    {
        if (node == root)
        {
            return true;
        }
    }
    return false;
}

} // namespace

CAnimationData::CAnimationData()
    : m_RootMotion(0), m_Start(0), m_End(0), m_Additive(0), m_FrameRate(DEFAULT_FRAME_RATE), m_Reserved1(0),
      m_Length(0), m_Reserved2(0), m_Reserved3(0)
{
}

CAnimationData::~CAnimationData()
{
    // A root-motion buffer no bank holds goes with the data.
    CAnimationKeyBufferManager* keys = CAnimationKeyBufferManager::Instance();
    // The key-buffer manager may already be gone when data is destroyed, hence the null test. The
    // data keeps a key and no reference, so a reference count of 0 is what shows that nobody else
    // holds the buffer.
    CAnimationKeyBufferBase* root = keys != nullptr ? keys->Find(m_RootMotion) : nullptr;
    if (root != nullptr && root->GetRefCount() == 0)
    {
        keys->Destroy(root);
    }
    m_ChannelAnimationsByType.Destroy();
}

bool CAnimationData::CreateChannelSet(u32 nodes, u32 materials, u32 parameters, u32 events)
{
    return m_ChannelAnimationsByType.Create(nodes, materials, parameters, events);
}

// The && chains stop at the first failed write, so a false answer can leave a partial record in
// the stream. The field order must stay in step with Load, as the leading fields carry no tags to
// recognise them by.
bool CAnimationData::Save(CKStream* stream)
{
    const CChannelSet& set = m_ChannelAnimationsByType;
    const u32 counts[KIND_COUNT] = {set.GetNodeCount(), set.GetMaterialCount(), set.GetParameterCount(),
                                    set.GetEventCount()};
    bool ok = KStreamWriteU32(stream, m_FrameRate) && KStreamWriteU32(stream, m_Reserved1) &&
              KStreamWriteU32(stream, m_Reserved2) && KStreamWriteU32(stream, m_Reserved3) &&
              KStreamWriteU8(stream, m_Additive) && KStreamWriteS32(stream, m_Start) &&
              KStreamWriteS32(stream, m_End) && KStreamWriteS32(stream, m_Length) &&
              KStreamWriteU32(stream, m_RootMotion) && KStreamWriteU32(stream, KIND_COUNT);
    for (u32 k = 0; ok && k < KIND_COUNT; ++k)
    {
        ok = KStreamWriteU32(stream, KIND_TAGS[k]) && KStreamWriteU32(stream, counts[k]);
    }
    ok = ok && KStreamWriteU32(stream, set.GetTotalCount());
    for (u32 i = 0; ok && i < set.GetTotalCount(); ++i)
    {
        ok = set.GetChannels()[i]->Save(stream);
    }
    return ok;
}

// Drops the current channels at once but assigns the plain fields only after every channel has
// been read. A failed load therefore keeps the earlier times, frame rate and root-motion key.
bool CAnimationData::Load(CKStream* stream)
{
    m_ChannelAnimationsByType.Destroy();
    u32 frameRate, reserved[3], root, kinds, total;
    u8 additive;
    s32 start, end, length;
    if (!KStreamReadU32(stream, &frameRate) || !KStreamReadU32(stream, &reserved[0]) ||
        !KStreamReadU32(stream, &reserved[1]) || !KStreamReadU32(stream, &reserved[2]) ||
        !KStreamReadU8(stream, &additive) || !KStreamReadS32(stream, &start) || !KStreamReadS32(stream, &end) ||
        !KStreamReadS32(stream, &length) || !KStreamReadU32(stream, &root) || !KStreamReadU32(stream, &kinds))
    {
        return false;
    }
    // The writer always gives the four kinds; the counts come in that order.
    if (kinds != KIND_COUNT)
    {
        return false;
    }
    u32 counts[KIND_COUNT];
    for (u32 k = 0; k < KIND_COUNT; ++k)
    {
        u32 tag;
        if (!KStreamReadU32(stream, &tag) || !KStreamReadU32(stream, &counts[k]))
        {
            return false;
        }
    }
    if (!KStreamReadU32(stream, &total))
    {
        return false;
    }
    // Summed in 64 bits because the counts come from the stream: 0x10000000 records of 16 bytes
    // would wrap to 0 in 32 bits and pass the test. Checking before Create keeps a damaged count
    // from causing a huge allocation.
    u64 least = 0;
    for (u32 k = 0; k < KIND_COUNT; ++k)
    {
        least += u64(counts[k]) * CChannelAnimation::MinimumRecordSize(KIND_TAGS[k]);
    }
    if (least > KStreamKnownRemaining(stream) ||
        !m_ChannelAnimationsByType.Create(counts[0], counts[1], counts[2], counts[3]))
    {
        return false;
    }
    const CKArray<CChannelAnimation*>& channels = m_ChannelAnimationsByType.GetChannels();
    for (u32 i = 0; i < channels.GetCount(); ++i)
    {
        if (!channels[i]->Load(stream))
        {
            m_ChannelAnimationsByType.Destroy();
            return false;
        }
    }
    m_FrameRate = frameRate;
    m_Reserved1 = reserved[0];
    m_Reserved2 = reserved[1];
    m_Reserved3 = reserved[2];
    // Any non-zero byte becomes 1, so saving again need not reproduce the byte that was read.
    m_Additive = additive != 0 ? 1 : 0;
    m_Start = start;
    m_End = end;
    m_Length = length;
    m_RootMotion = root;
    return true;
}

// Equal counts give both sets the same layout, so index i is the same kind of channel in each. The
// list receives plain pointers to channels of instanceSet, which must outlive their use; it is
// left untouched when the set cannot be made.
bool CAnimationData::CreateChannels(CChannelSet& instanceSet, CKArray<CChannelAnimation*>& list) const
{
    const CChannelSet& set = m_ChannelAnimationsByType;
    if (!instanceSet.Create(set.GetNodeCount(), set.GetMaterialCount(), set.GetParameterCount(), set.GetEventCount()))
    {
        return false;
    }
    const CKArray<CChannelAnimation*>& from = set.GetChannels();
    const CKArray<CChannelAnimation*>& to = instanceSet.GetChannels();
    for (u32 i = 0; i < from.GetCount(); ++i)
    {
        to[i]->CopyFrom(*from[i]);
        list.PushBack(to[i]);
    }
    return true;
}

// Both times are sampled as they stand, without wrapping at the end of a loop. With x moving
// evenly from 0 to 10 over 1000 ms, time 900 and delta 200 give 10 - 9 = 1, since the second
// sample stops at the last key.
CKVector3 CAnimationData::GetMotionTranslationDelta(s32 time, s32 delta) const
{
    CAnimationKeyBufferBase* buffer = FindAnimationKeyBuffer(m_RootMotion);
    if (buffer == nullptr)
    {
        return CKVector3();
    }
    u32 cached = 0;
    CKVector3 p0, p1;
    // The position is copied out before the next Sample, which writes into the same shared
    // transformer. The cached index carries over, so the second search can start near the first
    // key.
    buffer->Sample(time, cached, true)->GetPosition(p0);
    buffer->Sample(time + delta, cached, true)->GetPosition(p1);
    return p1 - p0;
}

CKQuaternion CAnimationData::GetMotionRotationDelta(s32 time, s32 delta) const
{
    CAnimationKeyBufferBase* buffer = FindAnimationKeyBuffer(m_RootMotion);
    if (buffer == nullptr)
    {
        return CKQuaternion();
    }
    u32 cached = 0;
    CKQuaternion q0, q1;
    buffer->Sample(time, cached, true)->GetRotation(q0);
    buffer->Sample(time + delta, cached, true)->GetRotation(q1);
    // q1 x q0^-1 (the conjugate, for unit rotations), as the Hamilton product.
    const CKQuaternion inverse(-q0.x, -q0.y, -q0.z, q0.w);
    // Undoes the first rotation before applying the second: 30 degrees followed by 50 about the
    // same axis leaves 20.
    return CKQuaternion::Multiply(inverse, q1);
}

// Node names are matched by their case-insensitive CRC against the channel's target. The search
// ends at the first match even if it has no key buffer, and then the old root-motion key stays.
// ExtractChannels clears components in the channel's own buffer, so everything that samples that
// buffer sees the change.
void CAnimationData::SetRootMotionChannel(const char* nodeName, u32 copyMask, u32 clearMask)
{
    const u32 target = KCRC32StringNoCase(nodeName);
    for (u32 i = 0; i < m_ChannelAnimationsByType.GetNodeCount(); ++i)
    {
        CNodeAnimation* channel = m_ChannelAnimationsByType.GetNode(i);
        if (channel->GetTarget() != target)
        {
            continue;
        }
        if (CAnimationKeyBufferBase* buffer = channel->FindKeyBuffer())
        {
            m_RootMotion = buffer->ExtractChannels(copyMask, clearMask);
        }
        return;
    }
}

void CAnimationData::ComputeStart()
{
    const CKArray<CChannelAnimation*>& channels = m_ChannelAnimationsByType.GetChannels();
    // INT_MAX lets the first channel's time replace the seed, whatever it is; starts of 200 and 50
    // give 50. ComputeEnd mirrors this with INT_MIN.
    s32 start = channels.GetCount() != 0 ? INT_MAX : 0;
    for (u32 i = 0; i < channels.GetCount(); ++i)
    {
        const s32 t = channels[i]->GetStartTime();
        start = t < start ? t : start;
    }
    m_Start = start;
}

void CAnimationData::ComputeEnd()
{
    const CKArray<CChannelAnimation*>& channels = m_ChannelAnimationsByType.GetChannels();
    s32 end = channels.GetCount() != 0 ? INT_MIN : 0;
    for (u32 i = 0; i < channels.GetCount(); ++i)
    {
        const s32 t = channels[i]->GetEndTime();
        end = t > end ? t : end;
    }
    m_End = end;
}

void CAnimationData::ComputeAdditive()
{
    const CKArray<CChannelAnimation*>& channels = m_ChannelAnimationsByType.GetChannels();
    m_Additive = 0;
    for (u32 i = 0; i < channels.GetCount(); ++i)
    {
        // One additive channel is enough to mark the whole animation; later ones cannot take the
        // mark back.
        m_Additive = channels[i]->IsAdditive() ? 1 : m_Additive;
    }
}

// The length is the difference of the stored end and start, so it must be computed after both.
void CAnimationData::ComputeAll()
{
    ComputeStart();
    ComputeEnd();
    ComputeLength();
    ComputeAdditive();
}

// Works in two passes: the channels are collected first because removing them while walking
// manager would disturb its indices. The new data is not registered here and belongs to the
// caller.
CAnimationData* CAnimationData::CreateFromNodeChannels(CNodeAnimationManager& manager, CNode* node)
{
    std::vector<CNodeAnimation*> taken;
    for (u32 i = 0; i < manager.GetCount(); ++i)
    {
        CNodeAnimation* channel = manager.Get(i);
        if (!channel->IsExcluded() && channel->GetNode() != nullptr && IsInSubtree(channel->GetNode(), node))
        {
            taken.push_back(channel);
        }
    }
    if (taken.empty())
    {
        return nullptr;
    }
    auto* data = new CAnimationData();
    // Made before anything leaves manager, so a failure here returns null with the live channels
    // intact.
    if (!data->CreateChannelSet(u32(taken.size()), 0, 0, 0))
    {
        delete data;
        return nullptr;
    }
    for (u32 i = 0; i < taken.size(); ++i)
    {
        // The copy must come first, as the original is then removed and deleted; pointers to it
        // held elsewhere end here.
        data->m_ChannelAnimationsByType.GetNode(i)->CopyFrom(*taken[i]);
        manager.Remove(taken[i]);
        delete taken[i];
    }
    data->ComputeAll();
    return data;
}

// ---- CAnimationDataManager ----------------------------------------------------------

CAnimationDataManager::CAnimationDataManager(u32 poolSize, u32 listSize)
    : CResourceManager<CAnimationData>(poolSize, listSize), m_SceneAnimation(new CSceneAnimation()),
      m_PreviousSceneAnimation(nullptr)
{
    SetBankSectionManager(eBankSectionAnimationData, this);
    // The replaced interface is kept so that the destructor can put it back.
    m_PreviousSceneAnimation = SetSceneAnimation(m_SceneAnimation.get());
}

CAnimationDataManager::~CAnimationDataManager()
{
    // Restores the earlier interface only while this manager's own is still current; one installed
    // later by someone else is left in place.
    if (&GetSceneAnimation() == m_SceneAnimation.get())
    {
        SetSceneAnimation(m_PreviousSceneAnimation);
    }
    ForgetBankSectionManager(this);
    // Collected first because Destroy may change the table that ForEach is walking.
    std::vector<CAnimationData*> all;
    m_Resources.ForEach([&](u32, CAnimationData* data) { all.push_back(data); });
    for (CAnimationData* data : all)
    {
        Destroy(data);
    }
}

CAnimationData* CAnimationDataManager::Create(const char* path, u32 classTag)
{
    (void)path;
    (void)classTag;
    return new (std::nothrow) CAnimationData();
}

CAnimationData* CAnimationDataManager::Get(u32 key)
{
    return Find(key);
}

CAnimationData* CAnimationDataManager::Find(u32 key) const
{
    // Key 0 means no resource and is never looked up. FindValue answers the address of the stored
    // pointer, hence the second step.
    CAnimationData** found = key != 0 ? m_Resources.FindValue(key) : nullptr;
    return found != nullptr ? *found : nullptr;
}

CAnimationData* CAnimationDataManager::CreateData(const char* name)
{
    // Tested before LoadResource so that an existing animation is not handed out as a new one. A
    // null answer can thus mean a taken name or a failed creation.
    if (Find(GetKey(name != nullptr ? name : "", CLASS_TAG_ANIMATION_DATA)) != nullptr)
    {
        return nullptr;
    }
    u32 key = 0;
    CAnimationData* data = LoadResource(name, CLASS_TAG_ANIMATION_DATA, nullptr, &key);
    if (data != nullptr)
    {
        data->SetName(name);
    }
    return data;
}

} // namespace Kavu
