/*
 * Plays one animation: it turns elapsed milliseconds into a running time, a loop index and a local
 * time, and feeds the resulting sample time and weight to the channels. Channels are created from
 * the data and do nothing useful for an actor until they are bound to its nodes and materials. In
 * a frame, Update sets the channels up, then ResetBoundNodes, ApplyChannels and CommitBoundNodes
 * must follow in that order, since the last one clears the mark that lets a weightless animation
 * through. Running time moves with the sign of the speed and drives fades, while played time grows
 * in both directions and counts passes. The owner is told whenever the animation changes between
 * stopped and active.
 */
#include "kavu/animation/kavu_animation.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/animation/kavu_animation_manager.h"
#include "kavu/material/kavu_material.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_node.h"

#include <cstring>
#include <vector>

namespace Kavu
{

namespace
{

s32 Trunc(f32 v)
{
    if (!(v == v))
    {
        return 0;
    }
    // As a float this constant rounds to 2147483648, the first value that no longer fits, so the
    // comparison has to include equality.
    if (v >= 2147483647.0f)
    {
        return INT_MAX;
    }
    if (v <= -2147483648.0f)
    {
        return INT_MIN;
    }
    return s32(v);
}

// Callers add in 64 bits and saturate here, so a clock that runs very long sticks at the limit and
// does not wrap to the other sign.
s32 ClampToS32(s64 v)
{
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : s32(v));
}

// Position of s between a and b, for example 0.25 for 1.5 between 1 and 3. A span of zero counts
// as complete, which also avoids dividing by zero.
f32 Ramp(f32 s, f32 a, f32 b)
{
    const f32 span = b - a;
    return span != 0.0f ? (s - a) / span : 1.0f;
}

// Every node under root, each before its children.
void ListNodes(CNode* root, std::vector<CNode*>& out)
{
    if (root == nullptr)
    {
        return;
    }
    std::vector<CNode*> stack{root};
    while (!stack.empty())
    {
        CNode* node = stack.back();
        stack.pop_back();
        out.push_back(node);
        // Children are pushed last to first so that the first is popped first. A root with
        // children arm and leg, where arm has a child hand, lists as root, arm, hand, leg. Clone
        // pairs nodes of two trees by this position, so the order must stay the same for both.
        for (u32 i = node->GetChildCount(); i-- > 0;)
        {
            stack.push_back(node->GetChild(i));
        }
    }
}

void AddKeyBuffer(CResourceBank* bank, u32 key)
{
    if (CAnimationKeyBufferBase* buffer = FindAnimationKeyBuffer(key))
    {
        bank->Add(buffer);
    }
}

} // namespace

// ---- SAnimationFade -------------------------------------------------------------

void SAnimationFade::SetFadeIn(f32 startSeconds, f32 endSeconds)
{
    // Assigned, not or-ed: starting one fade ends the other. The bounds of the other fade keep
    // their old values, but GetFadeFactor no longer reads them.
    m_Flags = FADE_IN;
    m_InStart = startSeconds;
    m_InEnd = endSeconds;
}

void SAnimationFade::SetFadeOut(f32 startSeconds, f32 endSeconds)
{
    m_Flags = FADE_OUT;
    m_OutStart = startSeconds;
    m_OutEnd = endSeconds;
}

f32 SAnimationFade::GetFadeInFactor(s32 runningMs) const
{
    const f32 s = f32(runningMs) / 1000.0f;
    const f32 a = m_InStart, b = m_InEnd;
    // A start later than the end is a fade for reverse playback, where running time falls. From 2
    // s down to 1 s, a running time of 1500 ms gives (1.5 - 2) / (1 - 2) = 0.5.
    if (a <= b)
    {
        return s < a ? 0.0f : (s > b ? 1.0f : Ramp(s, a, b));
    }
    return s > a ? 0.0f : (s < b ? 1.0f : Ramp(s, a, b));
}

f32 SAnimationFade::GetFadeOutFactor(s32 runningMs) const
{
    const f32 s = f32(runningMs) / 1000.0f;
    const f32 a = m_OutStart, b = m_OutEnd;
    // Mirror of the fade-in: 1 before the start, 0 past the end, in whichever direction the bounds
    // run.
    if (a <= b)
    {
        return s < a ? 1.0f : (s > b ? 0.0f : 1.0f - Ramp(s, a, b));
    }
    return s > a ? 1.0f : (s < b ? 0.0f : 1.0f - Ramp(s, a, b));
}

f32 SAnimationFade::GetFadeFactor(s32 runningMs) const
{
    if ((m_Flags & FADE_IN) != 0)
    {
        return GetFadeInFactor(runningMs);
    }
    if ((m_Flags & FADE_OUT) != 0)
    {
        return GetFadeOutFactor(runningMs);
    }
    return 1.0f;
}

// ---- CAnimation ---------------------------------------------------------------------

CAnimation::CAnimation(CAnimationManager* owner)
    : m_Data(nullptr), m_LocalTime(0), m_RunningTime(0), m_PlayedTime(0), m_EffectiveWeight(1.0f), m_Weight(0.0f),
      m_Speed(1.0f), m_LoopCount(1), m_LoopIndex(0), m_RangeStart(INT_MIN), m_RangeEnd(INT_MAX), m_State(STATE_STOPPED),
      m_StopTime(INT_MAX), m_AutomaticFadeOut(0), m_RootNode(nullptr), m_ApplyOnce(1), m_UseEffectiveWeight(1),
      m_HoldAtEnd(0), m_Layer(0), m_Owner(owner)
{
    m_Channels.Reset(0, KCollection::NO_MAXIMUM);
}

CAnimation::~CAnimation()
{
    DeleteChannels();
}

// Channels are not seeked, and the layer and second-group marks are kept along with data and
// bindings.
void CAnimation::ResetPlayback()
{
    const bool wasStopped = m_State == STATE_STOPPED;
    m_LocalTime = m_RunningTime = m_PlayedTime = 0;
    m_EffectiveWeight = 1.0f;
    m_Weight = 0.0f;
    m_Speed = 1.0f;
    m_LoopCount = 1;
    m_LoopIndex = 0;
    m_Fade.Clear();
    m_RangeStart = INT_MIN;
    m_RangeEnd = INT_MAX;
    m_State = STATE_STOPPED;
    m_StopTime = INT_MAX;
    m_AutomaticFadeOut = 0;
    m_ApplyOnce = 1;
    m_UseEffectiveWeight = 1;
    m_HoldAtEnd = 0;
    // The owner is called last, so it sees the finished state, and only if the animation was
    // active before.
    if (!wasStopped && m_Owner != nullptr)
    {
        m_Owner->OnAnimationStateChanged(this);
    }
}

const char* CAnimation::GetStateName(EState state)
{
    switch (state)
    {
    case STATE_STOPPED:
        return "Stopped";
    case STATE_PLAYING:
        return "Playing";
    case STATE_PAUSED:
        return "Paused";
    case STATE_STARTING:
        return "Starting";
    case STATE_STOPPING:
        return "Stopping";
    }
    return "Stopped";
}

// Only a change between stopped and any other state reaches the owner; playing to paused, for
// instance, is silent. The new state is stored before the call so that the owner can read it.
void CAnimation::SetState(EState state)
{
    const bool wasStopped = m_State == STATE_STOPPED;
    m_State = state;
    if (wasStopped != (state == STATE_STOPPED) && m_Owner != nullptr)
    {
        m_Owner->OnAnimationStateChanged(this);
    }
}

// A loopCount of 0 repeats without end. The speed is left as it was, so a negative speed set
// earlier still plays backwards.
void CAnimation::Play(u32 loopCount, bool holdAtEnd)
{
    m_Weight = 1.0f;
    SetTime(0);
    m_LoopCount = loopCount;
    m_HoldAtEnd = holdAtEnd ? 1 : 0;
    m_AutomaticFadeOut = 0;
    m_PlayedTime = 0;
    m_Fade.Clear();
    SetState(STATE_PLAYING);
}

void CAnimation::PlayWithFade(s32 startTime, u32 loopCount, f32 weight, bool holdAtEnd, s32 fadeInMs, s32 autoFadeOutMs)
{
    // A fade-in that interrupts a fade continues from its current factor:
    // the factor is read before the seek clears the fade.
    const bool fading = m_Fade.m_Flags != 0;
    const f32 factor = m_Fade.GetFadeFactor(m_RunningTime);
    m_Weight = weight;
    SetTime(startTime);
    m_HoldAtEnd = holdAtEnd ? 1 : 0;
    m_LoopCount = loopCount;
    m_AutomaticFadeOut = autoFadeOutMs;
    // Replaces the |startTime| that SetTime stored, so passes are counted from this call on.
    m_PlayedTime = 0;
    if (fadeInMs == 0)
    {
        m_Fade.Clear();
        SetState(STATE_PLAYING);
        return;
    }
    // The start of the fade is moved back so that its ramp yields the old factor right now.
    // Interrupted at 0.5 with a 400 ms fade and a running time of 0, d is 200 and the fade spans
    // -200 to 200 ms, which gives 0.5 at 0. With negative speed the offsets change sign and the
    // bounds run downwards.
    const s32 dir = m_Speed >= 0.0f ? 1 : -1;
    const s32 d = fading ? Trunc(factor * f32(fadeInMs) * f32(dir)) : 0;
    const s32 start = m_RunningTime - d;
    m_Fade.SetFadeIn(f32(start) / 1000.0f, f32(start + dir * fadeInMs) / 1000.0f);
    m_StopTime = INT_MAX;
    SetState(STATE_STARTING);
}

// Does nothing when already stopped; a fade of 0 stops at once.
void CAnimation::Stop(s32 fadeMs)
{
    if (m_State == STATE_STOPPED)
    {
        return;
    }
    if (fadeMs == 0)
    {
        StopNow();
        return;
    }
    const s32 dir = m_Speed >= 0.0f ? 1 : -1;
    // Continues from the current fade factor, like PlayWithFade. At factor 0.25 with an 800 ms
    // fade, d is 600: the fade starts 600 ms in the past, gives 1 - 600 / 800 = 0.25 now, and ends
    // in 200 ms.
    const s32 d =
        m_Fade.m_Flags != 0 ? Trunc((1.0f - m_Fade.GetFadeFactor(m_RunningTime)) * f32(fadeMs) * f32(dir)) : 0;
    const s32 start = m_RunningTime - d;
    m_Fade.SetFadeOut(f32(start) / 1000.0f, f32(start + dir * fadeMs) / 1000.0f);
    // Same moment as the end of the fade but in whole milliseconds; Update compares it with the
    // running time to finish the stop.
    m_StopTime = start + dir * fadeMs;
    SetState(STATE_STOPPING);
}

void CAnimation::StopNow()
{
    if (m_State != STATE_STOPPED)
    {
        SetState(STATE_STOPPED);
        // Lets the animation through the reset, apply and commit calls once more although its
        // weight is gone; CommitBoundNodes then clears the mark.
        m_ApplyOnce = 1;
    }
    m_StopTime = INT_MAX;
    m_Weight = 0.0f;
}

// Takes an unwrapped time and leaves m_LoopIndex for the next Update to derive. Any running fade
// is lost, so callers that need its factor must read it first.
void CAnimation::SetTime(s32 time)
{
    m_LocalTime = time;
    m_RunningTime = time;
    // INT_MIN has no positive counterpart in 32 bits, so it becomes INT_MAX.
    m_PlayedTime = time >= 0 ? time : (time == INT_MIN ? INT_MAX : -time);
    const s32 start = GetDataStart();
    for (u32 i = 0; i < m_Channels.GetCount(); ++i)
    {
        m_Channels[i]->Seek(ClampToS32(s64(time) + start));
    }
    m_Fade.Clear();
}

s32 CAnimation::GetRangeEnd() const
{
    const s32 length = GetDataLength();
    return length < m_RangeEnd ? length : m_RangeEnd;
}

// A range of 200 to 5000 on data of length 1000 gives 800. A range that starts behind the data's
// end gives a negative value, which is why callers test for <= 0 and not just 0.
s32 CAnimation::GetDuration() const
{
    const s64 duration = s64(GetRangeEnd()) - GetRangeStart();
    return ClampToS32(duration);
}

s32 CAnimation::GetDataStart() const
{
    return m_Data != nullptr ? m_Data->GetStart() : 0;
}

s32 CAnimation::GetDataEnd() const
{
    return m_Data != nullptr ? m_Data->GetEnd() : 0;
}

s32 CAnimation::GetDataLength() const
{
    return m_Data != nullptr ? m_Data->GetLength() : 0;
}

u32 CAnimation::GetFrameRate() const
{
    return m_Data != nullptr ? m_Data->GetFrameRate() : 0;
}

bool CAnimation::IsAdditive() const
{
    return m_Data != nullptr && m_Data->IsAdditive();
}

u32 CAnimation::GetCurrentFrame() const
{
    const s32 duration = GetDuration();
    if (duration <= 0 || m_Data == nullptr)
    {
        return 0;
    }
    s64 r = s64(m_RunningTime) % duration;
    r = r < 0 ? r + duration : r;
    // The exact end of a pass reports its last frame, not frame 0. With a duration of 1000 at 30
    // frames per second, running time 1000 gives frame 30, 1500 gives 15, and -250 counts as 750
    // and gives 22.
    if (r == 0 && m_RunningTime > 0)
    {
        r = duration;
    }
    return u32(u64(r) * GetFrameRate() / 1000u);
}

s32 CAnimation::WrapTime(s32 time) const
{
    const s32 duration = GetDuration();
    if (duration <= 0)
    {
        return 0;
    }
    if (time >= 0)
    {
        return time;
    }
    // In C++ the remainder keeps the sign of the dividend: -1250 with a duration of 1000 leaves
    // -250 and returns 750, while -1000 leaves 0.
    const s32 r = time % duration;
    return r < 0 ? r + duration : 0;
}

// With a loop count of 3 and index 1, one further pass is left but two are not. A loop count of 0
// has no limit. The sum is made in 64 bits so that a large passes value cannot wrap.
bool CAnimation::HasPassesLeft(u32 passes) const
{
    return !(m_LoopCount != 0 && u64(m_LoopIndex) + passes >= m_LoopCount);
}

bool CAnimation::ComputeLocalTime()
{
    const s32 duration = GetDuration();
    // Without a duration the animation never reports its end, so it stays active until something
    // stops it.
    if (duration <= 0)
    {
        m_LocalTime = 0;
        return false;
    }
    const u32 loops = u32(m_PlayedTime) / u32(duration);
    // Both 0 and 0xFFFFFFFF mean endless. With 2 loops of 1000 ms and 2000 ms played, the index
    // stays at 1 and the local time rests on the final pose: 1000 forwards, 0 backwards.
    if (m_LoopCount != 0 && m_LoopCount != 0xFFFFFFFFu && loops >= m_LoopCount)
    {
        m_LoopIndex = m_LoopCount - 1;
        m_LocalTime = m_Speed < 0.0f ? 0 : duration;
        return true;
    }
    m_LoopIndex = loops;
    // Backwards, one extra duration brings the time back into the pass. With a duration of 1000
    // and 2 loops done, running time 2300 gives 300 and -2300 gives 700.
    const s64 local = m_RunningTime >= 0 ? s64(m_RunningTime) - s64(duration) * loops
                                         : s64(m_RunningTime) + s64(duration) * (s64(loops) + 1);
    m_LocalTime = ClampToS32(local);
    return false;
}

void CAnimation::Update(s32 dtMs)
{
    const bool running = m_State == STATE_PLAYING || m_State == STATE_STARTING || m_State == STATE_STOPPING;
    // While stopping, running time still moves to drive the fade-out, but played time stands
    // still, so no further passes are counted.
    const bool counting = m_State == STATE_PLAYING || m_State == STATE_STARTING;
    if (running)
    {
        m_RunningTime = ClampToS32(s64(m_RunningTime) + Trunc(m_Speed * f32(dtMs)));
    }
    if (counting)
    {
        // Truncated like the step of the running time so that both clocks move by the same amount:
        // 5 ms at speed -0.5 gives -2 there and 2 here.
        m_PlayedTime = ClampToS32(s64(m_PlayedTime) + Trunc(KMath::Fabs(m_Speed) * f32(dtMs)));
    }
    const u32 loopBefore = m_LoopIndex;
    const bool ended = ComputeLocalTime();
    // Pass boundaries crossed in this step, for the event channels; a long step from loop 1 to
    // loop 3 gives 2. The comparison keeps the unsigned difference from wrapping when the index
    // went down after a restart.
    const u32 wraps = !ended && m_LoopIndex > loopBefore ? m_LoopIndex - loopBefore : 0;
    // Played time stands still during the fade-out after the last pass, so ended remains true;
    // testing counting keeps that fade from being started again at each step.
    if (ended && counting)
    {
        if (m_HoldAtEnd != 0)
        {
            SetState(STATE_PAUSED);
        }
        else
        {
            Stop(m_AutomaticFadeOut);
        }
    }
    // Reads m_State anew because the Stop just above may have changed it. The comparison turns
    // round with the speed, since running time falls when playing backwards.
    if (m_State == STATE_STOPPING &&
        ((m_Speed >= 0.0f && m_StopTime <= m_RunningTime) || (m_Speed < 0.0f && m_StopTime >= m_RunningTime)))
    {
        StopNow();
    }
    if (m_State == STATE_STARTING)
    {
        const f32 end = m_Fade.m_InEnd * 1000.0f;
        if ((m_Speed >= 0.0f && end <= f32(m_RunningTime)) || (m_Speed < 0.0f && end >= f32(m_RunningTime)))
        {
            m_Fade.Clear();
            SetState(STATE_PLAYING);
        }
    }
    // Comes after the clocks and state changes, so an animation blended down to nothing still
    // advances, loops and ends on time; only its channels are skipped.
    if (m_ApplyOnce == 0 && m_EffectiveWeight < ANIMATION_EPSILON)
    {
        return;
    }
    const s32 start = GetDataStart();
    const s32 sample = ClampToS32(s64(start) + WrapTime(m_LocalTime));
    // One missing key buffer holds back all channels, so the pose is not updated in part.
    if (!AreKeyBuffersResident())
    {
        return;
    }
    const s32 passEnd = ClampToS32(s64(start) + GetDuration());
    const f32 w = m_UseEffectiveWeight != 0 ? m_EffectiveWeight : GetWeight();
    for (u32 i = 0; i < m_Channels.GetCount(); ++i)
    {
        CChannelAnimation* channel = m_Channels[i];
        // Set even when it is zero, so channels do not keep the weight of an earlier step.
        // Seeking, touching and event handling are left out at negligible weight.
        channel->SetWeight(w);
        if (w > ANIMATION_EPSILON)
        {
            channel->SetTime(sample);
            channel->Touch(0);
        }
    }
    if (w > ANIMATION_EPSILON)
    {
        for (u32 i = 0; i < m_ChannelAnimationsByType.GetEventCount(); ++i)
        {
            m_ChannelAnimationsByType.GetEvent(i)->SetWrap(wraps, m_Speed < 0.0f, start, passEnd);
        }
    }
}

// Has to run before channels are applied. Where animations share a node, each must be reset before
// the first of them applies, or the reset wipes what was already written.
void CAnimation::ResetBoundNodes()
{
    if (!Contributes())
    {
        return;
    }
    for (u32 i = 0; i < m_ChannelAnimationsByType.GetNodeCount(); ++i)
    {
        CNode* node = m_ChannelAnimationsByType.GetNode(i)->GetNode();
        if (node == nullptr)
        {
            continue;
        }
        node->GetBaseTransformer().Reset();
        node->m_BlendWeightTotal = 0.0f;
        node->m_AdditiveWeightTotal = 0.0f;
        node->m_TouchCount = 0;
    }
}

void CAnimation::CommitBoundNodes()
{
    if (!Contributes())
    {
        return;
    }
    for (u32 i = 0; i < m_ChannelAnimationsByType.GetNodeCount(); ++i)
    {
        CNode* node = m_ChannelAnimationsByType.GetNode(i)->GetNode();
        // The count was zeroed by ResetBoundNodes, so nodes that nothing touched since then are
        // left alone.
        if (node != nullptr && node->m_TouchCount != 0)
        {
            node->BakeAdditiveTransform();
        }
    }
    // Must come last in the bracket: Contributes reads this mark, and clearing it earlier would
    // make ApplyChannels skip an animation of zero weight.
    m_ApplyOnce = 0;
}

void CAnimation::ApplyChannels()
{
    if (!Contributes())
    {
        return;
    }
    for (u32 i = 0; i < m_Channels.GetCount(); ++i)
    {
        m_Channels[i]->Apply();
    }
}

bool CAnimation::AreChannelsValid() const
{
    for (u32 i = 0; i < m_Channels.GetCount(); ++i)
    {
        if (!m_Channels[i]->IsValid())
        {
            return false;
        }
    }
    return true;
}

// An animation without channels counts as resident.
bool CAnimation::AreKeyBuffersResident() const
{
    for (u32 i = 0; i < m_Channels.GetCount(); ++i)
    {
        if (m_Channels[i]->FindKeyBuffer() == nullptr)
        {
            return false;
        }
    }
    return true;
}

void CAnimation::DeleteChannels()
{
    // Update walks this list while binding walks the set by type; both hold the same channels, so
    // they are emptied together.
    m_Channels.Clear();
    m_ChannelAnimationsByType.Destroy();
}

void CAnimation::CreateChannelsFromData()
{
    DeleteChannels();
    if (m_Data == nullptr)
    {
        return;
    }
    m_Channels.Reset(m_Data->GetChannelCount(), KCollection::NO_MAXIMUM);
    if (!m_Data->CreateChannels(m_ChannelAnimationsByType, m_Channels))
    {
        // Drops whatever was created before the failure, so the animation has a complete set of
        // channels or none.
        DeleteChannels();
    }
}

void CAnimation::SetAnimationData(u32 dataKey)
{
    if (dataKey == 0)
    {
        m_Data = nullptr;
        return;
    }
    CAnimationDataManager* manager = CAnimationDataManager::Instance();
    m_Data = manager != nullptr ? manager->Find(dataKey) : nullptr;
    CreateChannelsFromData();
}

// Fresh channels carry no bindings, so BindTargets has to be called again afterwards.
void CAnimation::RebuildChannels()
{
    CreateChannelsFromData();
}

void CAnimation::BindMaterials(CResourceBank* bank)
{
    for (u32 i = 0; i < m_ChannelAnimationsByType.GetMaterialCount(); ++i)
    {
        CMaterialAnimation* channel = m_ChannelAnimationsByType.GetMaterial(i);
        CMaterial* found = nullptr;
        for (u32 r = 0; bank != nullptr && r < bank->GetCount() && found == nullptr; ++r)
        {
            CResourceBase* resource = bank->GetAt(r);
            if (resource->GetClassTag() != CLASS_TAG_MATERIAL)
            {
                continue;
            }
            auto* material = static_cast<CMaterial*>(resource);
            // Compares the name of the material's clone root, so a cloned material still matches
            // the name in the data. The first match in bank order wins, and its newest clone is
            // what gets bound.
            if (CMaterial::ComputeMaterialKey(material->GetCloneRoot()->GetName()) == channel->GetMaterialNameCrc())
            {
                found = material;
            }
        }
        // A material the actor lacks leaves this channel unbound; the next
        // ones still bind.
        channel->BindMaterial(found != nullptr ? found->GetNewestClone()->GetKey() : 0);
    }
}

void CAnimation::BindTargets(IAnimationTargets& targets)
{
    m_RootNode = targets.GetRootNode();
    for (u32 i = 0; i < m_ChannelAnimationsByType.GetNodeCount(); ++i)
    {
        CNodeAnimation* channel = m_ChannelAnimationsByType.GetNode(i);
        channel->SetNode(targets.FindNode(channel->GetTarget()));
    }
    BindMaterials(targets.GetResourceBank());
    for (u32 i = 0; i < m_ChannelAnimationsByType.GetParameterCount(); ++i)
    {
        CAnimationParam* channel = m_ChannelAnimationsByType.GetParameter(i);
        CNode* node = targets.FindNode(channel->GetTargetKey());
        // Overwrites the key the channel came with; 0 marks a missing node, and Clone reads it
        // that way.
        channel->SetTargetKey(node != nullptr ? node->GetNameHash() : 0);
        channel->SetTargetNode(node);
    }
}

CAnimation* CAnimation::Clone(CAnimationManager* targetManager, CNode* newRoot, CResourceBank* bank, u32 flags) const
{
    if (m_Data == nullptr)
    {
        return nullptr;
    }
    auto* clone = new CAnimation(targetManager);
    clone->m_Data = m_Data;
    clone->CreateChannelsFromData();
    CNamed::SetupClone(const_cast<CAnimation*>(this), clone);
    std::vector<CNode*> sourceNodes, newNodes;
    // The two listings match only if both trees have the same shape. A node at position 7 maps to
    // position 7 of the new tree; one outside the source tree, or past the end of the new listing,
    // leaves the channel unbound.
    ListNodes(m_RootNode, sourceNodes);
    ListNodes(newRoot, newNodes);
    CChannelSet& set = clone->m_ChannelAnimationsByType;
    for (u32 i = 0; i < set.GetNodeCount() && i < m_ChannelAnimationsByType.GetNodeCount(); ++i)
    {
        CNode* node = m_ChannelAnimationsByType.GetNode(i)->GetNode();
        CNode* mapped = nullptr;
        for (size_t p = 0; node != nullptr && p < sourceNodes.size(); ++p)
        {
            if (sourceNodes[p] == node)
            {
                mapped = p < newNodes.size() ? newNodes[p] : nullptr;
                break;
            }
        }
        set.GetNode(i)->SetNode(mapped);
    }
    for (u32 i = 0; i < set.GetMaterialCount() && i < m_ChannelAnimationsByType.GetMaterialCount(); ++i)
    {
        // The clone uses the same material key as its source; nothing is looked up in the new
        // actor's bank.
        set.GetMaterial(i)->BindMaterial(m_ChannelAnimationsByType.GetMaterial(i)->GetMaterialKey());
    }
    for (u32 i = 0; i < set.GetParameterCount() && i < m_ChannelAnimationsByType.GetParameterCount(); ++i)
    {
        CAnimationParam* channel = set.GetParameter(i);
        const u32 key = m_ChannelAnimationsByType.GetParameter(i)->GetTargetKey();
        CNode* node = newRoot != nullptr && key != 0 ? newRoot->FindByNameCrc(key) : nullptr;
        channel->SetTargetKey(node != nullptr ? node->GetNameHash() : 0);
        channel->SetTargetNode(node);
    }
    if (bank != nullptr)
    {
        for (u32 i = 0; i < set.GetTotalCount(); ++i)
        {
            CChannelAnimation* channel = set.GetChannels()[i];
            if (!channel->IsKindOf(CLASS_TAG_MATERIAL_ANIMATION) || (flags & 1u) != 0)
            {
                AddKeyBuffer(bank, channel->GetKeyBuffer());
            }
        }
    }
    // The clone goes on at the same time, fade and state. The fields are copied directly, not
    // through SetState, so no state change is reported from here, and adding the clone to
    // targetManager is left to the caller.
    clone->m_LocalTime = m_LocalTime;
    clone->m_RunningTime = m_RunningTime;
    clone->m_PlayedTime = m_PlayedTime;
    clone->m_EffectiveWeight = m_EffectiveWeight;
    clone->m_Weight = m_Weight;
    clone->m_Speed = m_Speed;
    clone->m_LoopCount = m_LoopCount;
    clone->m_LoopIndex = m_LoopIndex;
    clone->m_Fade = m_Fade;
    clone->m_RangeStart = m_RangeStart;
    clone->m_RangeEnd = m_RangeEnd;
    clone->m_State = m_State;
    clone->m_StopTime = m_StopTime;
    clone->m_AutomaticFadeOut = m_AutomaticFadeOut;
    clone->m_ApplyOnce = m_ApplyOnce;
    clone->m_UseEffectiveWeight = m_UseEffectiveWeight;
    clone->m_HoldAtEnd = m_HoldAtEnd;
    clone->m_Layer = m_Layer;
    clone->m_SecondGroup = m_SecondGroup;
    clone->m_RootNode = newRoot;
    return clone;
}

CKVector3 CAnimation::GetMotionTranslation(s32 dtMs) const
{
    if (!IsPlaying() || m_Data == nullptr)
    {
        return CKVector3();
    }
    // The step is scaled by the signed speed: 20 ms at speed -2 asks for the motion over -40 ms
    // from the local time. Paused and stopped animations yield no motion.
    return m_Data->GetMotionTranslationDelta(m_LocalTime, Trunc(m_Speed * f32(dtMs)));
}

CKQuaternion CAnimation::GetMotionRotation(s32 dtMs) const
{
    if (!IsPlaying() || m_Data == nullptr)
    {
        return CKQuaternion();
    }
    return m_Data->GetMotionRotationDelta(m_LocalTime, Trunc(m_Speed * f32(dtMs)));
}

bool CAnimation::SetEventListener(const char* eventName, CAnimationEventListener* listener)
{
    const char* wanted = eventName != nullptr ? eventName : "";
    for (u32 i = 0; i < m_ChannelAnimationsByType.GetEventCount(); ++i)
    {
        CAnimationEvent* channel = m_ChannelAnimationsByType.GetEvent(i);
        const char* name = channel->GetEventName()[0] != '\0' ? channel->GetEventName() : "unknown";
        if (KStrEqualsNoCase(name, wanted))
        {
            channel->SetListener(listener);
            // A null listener is passed on as well and the call still succeeds; there is just
            // nothing to arm.
            if (listener != nullptr)
            {
                listener->m_Armed = 1;
            }
            return true;
        }
    }
    return false;
}

// The setting lives in the channels, so it is lost when they are rebuilt.
void CAnimation::SetNonInterpolated(bool on)
{
    for (u32 i = 0; i < m_Channels.GetCount(); ++i)
    {
        m_Channels[i]->SetNonInterpolated(on);
    }
}

// True as soon as one channel has the setting, not only when all do.
bool CAnimation::IsNonInterpolated() const
{
    for (u32 i = 0; i < m_Channels.GetCount(); ++i)
    {
        if (m_Channels[i]->IsNonInterpolated())
        {
            return true;
        }
    }
    return false;
}

} // namespace Kavu
