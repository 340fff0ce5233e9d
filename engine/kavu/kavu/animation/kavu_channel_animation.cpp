/*
 * Samples a key buffer at a channel's time and writes the value into a node's transform, a
 * material or node parameter, or an event's on/off state. Time and weights are set first; Apply
 * then finds the buffer through a cached lookup, samples it and hands the value on, doing nothing
 * while there are no keys. Node channels share running weight totals kept on the node, so those
 * must be reset before the first channel of a pass. Event channels collect steps and seeks until
 * the next Apply uses them up. Records are a common head followed by the part of the kind, and a
 * channel set builds the objects of all kinds inside one memory block.
 */
#include "kavu/animation/kavu_channel_animation.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/scene/kavu_transformer_keys.h"

#include <cstring>
#include <new>

namespace Kavu
{

namespace
{

// A string field of at most CHANNEL_NAME_MAX bytes that the stream holds.
bool ReadName(CKStream* stream, CKStr* out)
{
    u32 length;
    // The length is checked before any byte is read: at most 255 bytes plus the terminator fit the
    // 256-byte buffer, and a length beyond what the stream holds fails here.
    if (!KStreamReadU32(stream, &length) || length > CHANNEL_NAME_MAX || length > KStreamKnownRemaining(stream))
    {
        return false;
    }
    char text[CHANNEL_NAME_MAX + 1];
    if (length != 0 && !stream->Read(text, length))
    {
        return false;
    }
    text[length] = '\0';
    if (out != nullptr)
    {
        out->Assign(text);
    }
    return true;
}

bool IsFloatValued(u32 type)
{
    // A range test on the enum: it relies on the types from PARAM_FLOAT to PARAM_VECTOR4 being
    // neighbours, so a type inserted between them would count as float valued.
    return (type >= PARAM_FLOAT && type <= PARAM_VECTOR4) || type == PARAM_MATRIX4;
}

} // namespace

// ---- CChannelAnimation -----------------------------------------------------------

u32 CChannelAnimation::MinimumRecordSize(u32 classTag)
{
    // The head's 18 bytes are four u32 (tag, target, name length, key) and two u8, with the name
    // empty. A material record adds two keys and an empty name's length, 12 bytes, for 30 in all;
    // a parameter record comes to 26, node and event records to 22. An unknown tag also gets 22.
    switch (classTag)
    {
    case CLASS_TAG_NODE_ANIMATION:
        return HEAD_SIZE + 4;
    case CLASS_TAG_MATERIAL_ANIMATION:
        return HEAD_SIZE + 12;
    case CLASS_TAG_ANIMATION_PARAM:
        return HEAD_SIZE + 8;
    default:
        return HEAD_SIZE + 4;
    }
}

bool CChannelAnimation::Save(CKStream* stream)
{
    return KStreamWriteU32(stream, GetClassTag()) && KStreamWriteU32(stream, m_Target) &&
           KStreamWriteString(stream, "") && KStreamWriteU32(stream, m_KeyBuffer) &&
           KStreamWriteU8(stream, m_NonInterpolated) && KStreamWriteU8(stream, m_Additive) && SaveKind(stream);
}

bool CChannelAnimation::Load(CKStream* stream)
{
    u32 tag, target, keyBuffer;
    u8 nonInterpolated, additive;
    // The head goes into locals first, so a short head leaves the channel as it was.
    if (!KStreamReadU32(stream, &tag) || !KStreamReadU32(stream, &target) || !ReadName(stream, nullptr) ||
        !KStreamReadU32(stream, &keyBuffer) || !KStreamReadU8(stream, &nonInterpolated) ||
        !KStreamReadU8(stream, &additive))
    {
        return false;
    }
    m_Target = target;
    m_KeyBuffer = keyBuffer;
    m_NonInterpolated = nonInterpolated != 0 ? 1 : 0;
    m_Additive = additive != 0 ? 1 : 0;
    return LoadKind(stream);
}

CAnimationKeyBufferBase* CChannelAnimation::FindKeyBuffer() const
{
    if (m_KeyBuffer == 0)
    {
        return nullptr;
    }
    const u32 generation = GetKeyBufferGeneration();
    // The found pointer holds only for one key and one generation, so the generation has to change
    // whenever a buffer comes or goes. A failed search is remembered too and not repeated until
    // then. m_FoundKey starts at 0 and the key here is not 0, so the first call searches whatever
    // the generation is.
    if (m_FoundGeneration != generation || m_FoundKey != m_KeyBuffer)
    {
        m_FoundBuffer = FindAnimationKeyBuffer(m_KeyBuffer);
        m_FoundKey = m_KeyBuffer;
        m_FoundGeneration = generation;
    }
    return m_FoundBuffer;
}

bool CChannelAnimation::HasKeys() const
{
    CAnimationKeyBufferBase* buffer = FindKeyBuffer();
    return buffer != nullptr && buffer->GetCount() != 0;
}

s32 CChannelAnimation::GetStartTime() const
{
    CAnimationKeyBufferBase* buffer = FindKeyBuffer();
    return buffer != nullptr ? buffer->GetStartTime() : 0;
}

s32 CChannelAnimation::GetEndTime() const
{
    CAnimationKeyBufferBase* buffer = FindKeyBuffer();
    return buffer != nullptr ? buffer->GetEndTime() : 0;
}

s32 CChannelAnimation::GetKeyDuration() const
{
    CAnimationKeyBufferBase* buffer = FindKeyBuffer();
    return buffer != nullptr ? buffer->GetDuration() : 0;
}

void CChannelAnimation::CopyFrom(const CChannelAnimation& other)
{
    // The found buffer is left out: the copy searches for its own on first use.
    m_Target = other.m_Target;
    m_KeyBuffer = other.m_KeyBuffer;
    m_Time = other.m_Time;
    m_Weight = other.m_Weight;
    m_WeightFactor = other.m_WeightFactor;
    m_CachedKeyIndex = other.m_CachedKeyIndex;
    m_NonInterpolated = other.m_NonInterpolated;
    m_Additive = other.m_Additive;
    m_Excluded = other.m_Excluded;
}

bool CChannelAnimation::IsValid() const
{
    return FindKeyBuffer() != nullptr;
}

void CChannelAnimation::SetTargetName(const char* name)
{
    m_Target = KCRC32StringNoCase(name);
}

CTransformerBase* CChannelAnimation::SampleChannel()
{
    return SampleAt(m_Time);
}

CTransformerBase* CChannelAnimation::SampleAt(s32 time)
{
    CAnimationKeyBufferBase* buffer = FindKeyBuffer();
    return buffer != nullptr ? buffer->Sample(time, m_CachedKeyIndex, m_NonInterpolated == 0) : nullptr;
}

// ---- CNodeAnimation --------------------------------------------------------------------

bool CNodeAnimation::IsReady() const
{
    return m_Node != nullptr && HasKeys();
}

void CNodeAnimation::Touch(s32)
{
    // Tests the same things as Apply (weight, node, keys), so the node's count matches the
    // channels that will blend into it, provided nothing changes in between.
    if (GetEffectiveWeight() >= ANIMATION_EPSILON && IsReady())
    {
        ++m_Node->m_TouchCount;
    }
}

void CNodeAnimation::Apply()
{
    const f32 w = GetEffectiveWeight();
    // The threshold also keeps the divisions below away from zero, since the total includes this
    // weight by then.
    if (m_Node == nullptr || w < ANIMATION_EPSILON)
    {
        return;
    }
    CAnimationKeyBufferBase* buffer = FindKeyBuffer();
    if (buffer == nullptr || buffer->GetCount() == 0)
    {
        return;
    }
    CTransformerBase* sample = buffer->Sample(m_Time, m_CachedKeyIndex, m_NonInterpolated == 0);
    if (m_Additive == 0)
    {
        m_Node->m_BlendWeightTotal += w;
        CTransformer& base = m_Node->GetBaseTransformer();
        // Dividing by the total so far gives a weighted average without knowing the other
        // channels. With weights 0.5, 0.25 and 0.25 the factors are 1, 1/3 and 1/4; the first
        // sample ends with 1 * 2/3 * 3/4 = 0.5, its own weight. A total left over from an earlier
        // pass would make the first factor less than 1 and mix the old transform in.
        base.Interpolate(base, *sample, w / m_Node->m_BlendWeightTotal);
        return;
    }
    // Additive channels have their own total, so they do not thin out the base blend.
    m_Node->m_AdditiveWeightTotal += w;
    CTransformer& additive = m_Node->GetAdditiveTransformer();
    additive.Interpolate(additive, *sample, w / m_Node->m_AdditiveWeightTotal);
    m_Node->SetAdditivePending();
}

void CNodeAnimation::CopyFrom(const CChannelAnimation& other)
{
    CChannelAnimation::CopyFrom(other);
    // The kind check guards the cast: a channel of another kind passes on only the common fields.
    // The copy drives the same node until SetNode binds another.
    if (other.IsKindOf(ClassType))
    {
        m_Node = static_cast<const CNodeAnimation&>(other).m_Node;
    }
}

bool CNodeAnimation::SaveKind(CKStream* stream)
{
    return KStreamWriteU32(stream, m_Node != nullptr ? u32(m_Node->GetNodeId()) : 0);
}

bool CNodeAnimation::LoadKind(CKStream* stream)
{
    u32 nodeId;
    // The value is dropped, but reading it leaves the stream at the end of the record.
    return KStreamReadU32(stream, &nodeId);
}

// ---- CMaterialAnimation -------------------------------------------------------------

void CMaterialAnimation::SetParameterName(const char* name)
{
    m_ParameterName.Assign(name != nullptr ? name : "");
    // Apply finds the parameter by this hash alone, so the name must change only together with it.
    // The hash is not in the record; LoadKind comes through here to rebuild it.
    m_ParameterHash = KCRC32String(m_ParameterName.GetText());
}

bool CMaterialAnimation::IsReady() const
{
    return HasKeys() && FindMaterial(m_MaterialKey) != nullptr;
}

void CMaterialAnimation::Apply()
{
    if (!IsReady())
    {
        return;
    }
    CMaterialSettings& settings = FindMaterial(m_MaterialKey)->GetSettings();
    CParameter* parameter = settings.FindByHash(m_ParameterHash);
    // The weight is only a switch here: a channel at 0.2 writes its whole sample, just as one at 1
    // does.
    if (parameter == nullptr || GetEffectiveWeight() < ANIMATION_EPSILON || !IsFloatValued(parameter->m_Type))
    {
        return;
    }
    CTransformerBase* sample = SampleChannel();
    // The size test keeps the 16-byte write inside the parameter. A four-float sample for a
    // smaller parameter falls through and writes only one float.
    if (sample->IsKindOf(CLASS_TAG_TRANSFORMER_FLOAT4) && parameter->m_ByteSize >= 16)
    {
        settings.SetValue(*parameter, static_cast<CTransformerFloat4*>(sample)->GetFloat4(), 16);
        return;
    }
    const f32 value = sample->GetTime();
    settings.SetValue(*parameter, &value, 4);
}

void CMaterialAnimation::CopyFrom(const CChannelAnimation& other)
{
    CChannelAnimation::CopyFrom(other);
    if (other.IsKindOf(ClassType))
    {
        const auto& o = static_cast<const CMaterialAnimation&>(other);
        m_MaterialKey = o.m_MaterialKey;
        m_ParameterName = o.m_ParameterName;
        m_ParameterHash = o.m_ParameterHash;
        m_MaterialNameCrc = o.m_MaterialNameCrc;
    }
}

bool CMaterialAnimation::SaveKind(CKStream* stream)
{
    return KStreamWriteU32(stream, m_MaterialKey) && KStreamWriteString(stream, m_ParameterName.GetText()) &&
           KStreamWriteU32(stream, m_MaterialNameCrc);
}

bool CMaterialAnimation::LoadKind(CKStream* stream)
{
    u32 materialKey, nameCrc;
    CKStr parameter;
    // All fields are read before the first is stored, so a short record leaves the old binding
    // whole.
    if (!KStreamReadU32(stream, &materialKey) || !ReadName(stream, &parameter) || !KStreamReadU32(stream, &nameCrc))
    {
        return false;
    }
    m_MaterialKey = materialKey;
    SetParameterName(parameter.GetText());
    m_MaterialNameCrc = nameCrc;
    return true;
}

// ---- CAnimationParam ---------------------------------------------------------------------

void CAnimationParam::Apply()
{
    if (m_TargetNode == nullptr || GetEffectiveWeight() < ANIMATION_EPSILON || !IsReady())
    {
        return;
    }
    // The name is hashed on each call, so SetParameterName has no stored hash to keep in step,
    // unlike in the material channel.
    const SParameter* parameter = m_TargetNode->GetSettings().Find(KCRC32String(m_ParameterName.GetText()));
    if (parameter != nullptr && parameter->m_Type == PARAMETER_FLOAT && parameter->m_Value != nullptr)
    {
        CTransformerBase* sample = SampleChannel();
        f32* value = static_cast<f32*>(parameter->m_Value);
        // m_Count counts floats here: the copy takes 16 bytes, so fewer than four elements get the
        // single value instead.
        if (sample->IsKindOf(CLASS_TAG_TRANSFORMER_FLOAT4) && parameter->m_Count >= 4)
        {
            std::memcpy(value, static_cast<CTransformerFloat4*>(sample)->GetFloat4(), 16);
        }
        else
        {
            *value = sample->GetTime();
        }
    }
    // Runs for any bound, weighted and ready channel, even when no float parameter matched the
    // name.
    m_TargetNode->UpdateRenderData();
}

void CAnimationParam::CopyFrom(const CChannelAnimation& other)
{
    CChannelAnimation::CopyFrom(other);
    if (other.IsKindOf(ClassType))
    {
        const auto& o = static_cast<const CAnimationParam&>(other);
        m_ParameterName = o.m_ParameterName;
        m_TargetKey = o.m_TargetKey;
        m_TargetNode = o.m_TargetNode;
    }
}

bool CAnimationParam::SaveKind(CKStream* stream)
{
    return KStreamWriteU32(stream, m_TargetKey) && KStreamWriteString(stream, m_ParameterName.GetText());
}

bool CAnimationParam::LoadKind(CKStream* stream)
{
    u32 targetKey;
    CKStr parameter;
    if (!KStreamReadU32(stream, &targetKey) || !ReadName(stream, &parameter))
    {
        return false;
    }
    // Only the key comes from the stream; m_TargetNode stays as it was until SetTargetNode binds
    // it, and Apply does nothing while it is null.
    m_TargetKey = targetKey;
    m_ParameterName = parameter;
    return true;
}

// ---- CAnimationEvent ------------------------------------------------------------------------

void CAnimationEvent::SetWrap(u32 wraps, bool backward, s32 passStart, s32 passEnd)
{
    // Two stands for two or more: Apply walks one full pass between the partial ones however many
    // were skipped. Clamping before the cast also matters, as 256 wraps would otherwise become 0
    // in a u8.
    m_Wraps = u8(wraps > 2 ? 2 : wraps);
    m_Backward = backward ? 1 : 0;
    m_Stepped = 1;
    m_PassStart = passStart;
    m_PassEnd = passEnd;
}

void CAnimationEvent::Seek(s32 time)
{
    // A seek replaces the step before it, so its wraps no longer count.
    m_Wraps = 0;
    m_Seeked = 1;
    // Kept apart from m_Time, which a playback step may move on before the next Apply.
    m_SeekTime = time;
    SetTime(time);
}

void CAnimationEvent::Evaluate(CAnimationKeyBufferBase& buffer, s32 time)
{
    const bool on = buffer.Sample(time, m_CachedKeyIndex, m_NonInterpolated == 0)->GetTime() > ANIMATION_EPSILON;
    // The last state lives in the listener, not in the channel, so channels sharing a listener
    // also share its state. Without a listener there is nothing to compare or notify.
    if (m_Listener == nullptr || (m_Listener->m_State != 0) == on)
    {
        return;
    }
    // Stored before the call, so OnAnimationEvent sees the new state. It is also stored while the
    // listener is not armed, so arming it later does not report an old change.
    m_Listener->m_State = on ? 1 : 0;
    if (m_Listener->m_Armed != 0)
    {
        m_Listener->OnAnimationEvent();
    }
}

void CAnimationEvent::Walk(CAnimationKeyBufferBase& buffer, s32 from, s32 to)
{
    // The ends are evaluated on their own and the key tests are strict, so no time is evaluated
    // twice. With keys at 0, 100 and 200, a walk from 50 to 200 evaluates 50, 100 and 200; back
    // from 200 to 50 it evaluates 200, 100 and 50. Changes come out in playing order only if the
    // keys are sorted by time.
    Evaluate(buffer, from);
    const u32 count = buffer.GetCount();
    if (from < to)
    {
        for (u32 i = 0; i < count; ++i)
        {
            const s64 key = buffer.GetKeyTime(i);
            if (key > from && key < to)
            {
                // The key lies strictly between two s32 times, so the cast loses nothing.
                Evaluate(buffer, s32(key));
            }
        }
    }
    else if (from > to)
    {
        for (u32 i = count; i-- > 0;)
        {
            const s64 key = buffer.GetKeyTime(i);
            if (key < from && key > to)
            {
                Evaluate(buffer, s32(key));
            }
        }
    }
    if (from != to)
    {
        Evaluate(buffer, to);
    }
}

void CAnimationEvent::Apply()
{
    CAnimationKeyBufferBase* buffer = FindKeyBuffer();
    // Returns with the pending step and m_LastTime untouched, so a later Apply with keys starts
    // from the last time really evaluated.
    if (buffer == nullptr || buffer->GetCount() == 0)
    {
        return;
    }
    const s32 to = m_Time;
    u32 wraps = m_Wraps;
    s32 from = m_LastTime;
    // A seek goes straight to its time, the step after it on from there.
    if (m_Seeked != 0)
    {
        Walk(*buffer, from, m_SeekTime);
        from = m_SeekTime;
    }
    // A playback step against its direction crossed the pass boundary (the
    // first backward step from the pass start counts no loop).
    if (m_Stepped != 0 && wraps == 0 && (m_Backward != 0 ? to > from : to < from))
    {
        wraps = 1;
    }
    if (wraps == 0)
    {
        Walk(*buffer, from, to);
    }
    else
    {
        // end is the boundary playback runs into and start the one it re-enters at; they swap when
        // playing backward. For the pass of 0 to 1000, two wraps from 900 to 100 walk 900 to 1000,
        // 0 to 1000, then 0 to 100.
        const s32 end = m_Backward != 0 ? m_PassStart : m_PassEnd;
        const s32 start = m_Backward != 0 ? m_PassEnd : m_PassStart;
        Walk(*buffer, from, end);
        if (wraps > 1)
        {
            Walk(*buffer, start, end);
        }
        Walk(*buffer, start, to);
    }
    // The step and the seek are used up, so another Apply without a new one evaluates just the
    // current time.
    m_Wraps = 0;
    m_Stepped = 0;
    m_Seeked = 0;
    m_LastTime = to;
}

void CAnimationEvent::CopyFrom(const CChannelAnimation& other)
{
    CChannelAnimation::CopyFrom(other);
    if (other.IsKindOf(ClassType))
    {
        const auto& o = static_cast<const CAnimationEvent&>(other);
        m_EventName = o.m_EventName;
        // The listener and any pending step or seek are not copied: the copy notifies nobody until
        // SetListener is called on it.
        m_LastTime = o.m_LastTime;
    }
}

bool CAnimationEvent::SaveKind(CKStream* stream)
{
    return KStreamWriteString(stream, m_EventName.IsEmpty() ? "unknown" : m_EventName.GetText());
}

bool CAnimationEvent::LoadKind(CKStream* stream)
{
    CKStr name;
    if (!ReadName(stream, &name))
    {
        return false;
    }
    m_EventName = name;
    return true;
}

// ---- CChannelSet --------------------------------------------------------------------------

static_assert(alignof(CNodeAnimation) <= 16 && alignof(CMaterialAnimation) <= 16 && alignof(CAnimationParam) <= 16 &&
                  alignof(CAnimationEvent) <= 16,
              "the block is 16-byte aligned");
// Create puts no padding between the runs, so the size of each kind must suit the alignment of the
// kind after it.
static_assert(sizeof(CNodeAnimation) % alignof(CMaterialAnimation) == 0 &&
                  sizeof(CMaterialAnimation) % alignof(CAnimationParam) == 0 &&
                  sizeof(CAnimationParam) % alignof(CAnimationEvent) == 0,
              "each run starts aligned right after the one before");

bool CChannelSet::Create(u32 nodes, u32 materials, u32 parameters, u32 events)
{
    // Ends the old channels first, so pointers taken from an earlier Create are no longer valid,
    // even when this one fails.
    Destroy();
    // Summed in 64 bits so that huge counts cannot wrap around and pass the limit test; below the
    // limit, the 32-bit offsets cannot overflow either.
    const u64 size = u64(nodes) * sizeof(CNodeAnimation) + u64(materials) * sizeof(CMaterialAnimation) +
                     u64(parameters) * sizeof(CAnimationParam) + u64(events) * sizeof(CAnimationEvent);
    const u64 total = u64(nodes) + materials + parameters + events;
    if (size > 0x7FFFFFFFu || total > 0xFFFFFFu)
    {
        return false;
    }
    m_NodeOffset = 0;
    m_MaterialOffset = m_NodeOffset + nodes * u32(sizeof(CNodeAnimation));
    m_ParameterOffset = m_MaterialOffset + materials * u32(sizeof(CMaterialAnimation));
    m_EventOffset = m_ParameterOffset + parameters * u32(sizeof(CAnimationParam));
    // A set with no channels needs no block and still counts as created.
    if (size != 0)
    {
        m_Block = KMemory::Alloc(uptr(size), 16);
        if (m_Block == nullptr)
        {
            return false;
        }
    }
    m_BlockSize = u32(size);
    m_ChannelAnimations.Reset(u32(total), u32(total));
    m_NodeCount = nodes;
    m_MaterialCount = materials;
    m_ParameterCount = parameters;
    m_EventCount = events;
    for (u32 i = 0; i < nodes; ++i)
    {
        // Each object is built in place in the block, and its pointer is stored in the same order,
        // so the list runs through nodes, materials, parameters and events.
        m_ChannelAnimations.PushBack(new (At<CNodeAnimation>(m_NodeOffset, i)) CNodeAnimation());
    }
    for (u32 i = 0; i < materials; ++i)
    {
        m_ChannelAnimations.PushBack(new (At<CMaterialAnimation>(m_MaterialOffset, i)) CMaterialAnimation());
    }
    for (u32 i = 0; i < parameters; ++i)
    {
        m_ChannelAnimations.PushBack(new (At<CAnimationParam>(m_ParameterOffset, i)) CAnimationParam());
    }
    for (u32 i = 0; i < events; ++i)
    {
        m_ChannelAnimations.PushBack(new (At<CAnimationEvent>(m_EventOffset, i)) CAnimationEvent());
    }
    return true;
}

void CChannelSet::Destroy()
{
    for (u32 i = 0; i < m_ChannelAnimations.GetCount(); ++i)
    {
        // Objects made by placement new need their destructors called by hand, and before the
        // block they live in is freed.
        m_ChannelAnimations[i]->~CChannelAnimation();
    }
    m_ChannelAnimations.Free();
    KMemory::Free(m_Block);
    m_Block = nullptr;
    m_BlockSize = 0;
    // Zero counts make the indexed getters return null, so none computes an address from the freed
    // block.
    m_NodeCount = m_MaterialCount = m_ParameterCount = m_EventCount = 0;
    m_NodeOffset = m_MaterialOffset = m_ParameterOffset = m_EventOffset = 0;
}

CNodeAnimation* CChannelSet::GetNode(u32 i) const
{
    return i < m_NodeCount ? At<CNodeAnimation>(m_NodeOffset, i) : nullptr;
}

CMaterialAnimation* CChannelSet::GetMaterial(u32 i) const
{
    return i < m_MaterialCount ? At<CMaterialAnimation>(m_MaterialOffset, i) : nullptr;
}

CAnimationParam* CChannelSet::GetParameter(u32 i) const
{
    return i < m_ParameterCount ? At<CAnimationParam>(m_ParameterOffset, i) : nullptr;
}

CAnimationEvent* CChannelSet::GetEvent(u32 i) const
{
    return i < m_EventCount ? At<CAnimationEvent>(m_EventOffset, i) : nullptr;
}

} // namespace Kavu
