/*
 * Runs the animations of one owner each frame and blends them by weight. CAnimationManager keeps
 * all of them in m_Items and sorts the unstopped ones into a playing list and a layer list, which
 * are rebuilt lazily when a flag is raised. Update and UpdateLayer send their list through
 * RunPass, which resets the bound nodes, advances time, applies the channels and commits. The
 * effective weights of both lists are computed in the playing pass, so Update should come before
 * UpdateLayer. CNodeAnimationManager holds single node channels, which can be gathered into
 * animation data.
 */
#include "kavu/animation/kavu_animation_manager.h"

#include "jx_core/stream/jx_stream.h"
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/display/kavu_display.h"
#include "kavu/scene/kavu_node.h"

#include <cmath>

namespace Kavu
{

namespace
{

// Converting NaN or an out-of-range float to an integer is undefined in C++, so those cases are
// settled first. The rest truncates towards zero: 25.5 gives 25 and -25.5 gives -25.
s32 TruncatedMs(f32 v)
{
    if (!(v == v))
    {
        return 0;
    }
    return v >= 2147483647.0f ? INT_MAX : (v <= -2147483648.0f ? INT_MIN : s32(v));
}

bool IsBelowNode(const CNode* node, const CNode* root)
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

// Removes every occurrence, not just the first. The loop relies on Find answering an index no
// smaller than the count when nothing is left.
void RemoveFrom(CKArray<CAnimation*>& list, CAnimation* animation)
{
    for (u32 i = list.Find(animation); i < list.GetCount(); i = list.Find(animation))
    {
        list.RemoveAt(i);
    }
}

} // namespace

// ---- CNodeAnimationManager ----------------------------------------------------------

bool CNodeAnimationManager::Save(CKStream* stream)
{
    // The channels themselves are not stored; the single zero keeps the stream in step with Load,
    // which reads one value and drops it.
    return KStreamWriteU32(stream, 0);
}

bool CNodeAnimationManager::Load(CKStream* stream)
{
    u32 ignored;
    return KStreamReadU32(stream, &ignored);
}

void CNodeAnimationManager::DeleteAll()
{
    for (u32 i = 0; i < m_Items.GetCount(); ++i)
    {
        delete m_Items[i];
    }
    m_Items.Free();
}

// Applies the same conditions as CAnimationData::CreateFromNodeChannels, so the count tells how
// many channels that call would take. Unbound channels are not counted.
u32 CNodeAnimationManager::CountBoundTo(const CNode* node) const
{
    u32 count = 0;
    for (u32 i = 0; i < m_Items.GetCount(); ++i)
    {
        const CNodeAnimation* channel = m_Items[i];
        count += !channel->IsExcluded() && IsBelowNode(channel->GetNode(), node) ? 1 : 0;
    }
    return count;
}

// ---- CAnimationManager ---------------------------------------------------------------

CAnimationManager::CAnimationManager(CNodeAnimationManager* nodeAnimations, u32 poolCount)
    : CManager<CAnimation>(poolCount), m_NodeAnimations(nodeAnimations), m_RebuildPlaying(1), m_RebuildLayers(1)
{
    m_Playing.Reset(16, poolCount);
    m_Layers.Reset(16, poolCount);
}

CAnimationManager::~CAnimationManager()
{
    for (u32 i = 0; i < m_Items.GetCount(); ++i)
    {
        // The owner is cleared first, so a dying animation no longer points to the manager whose
        // array is being walked.
        m_Items[i]->SetOwner(nullptr);
        delete m_Items[i];
    }
    m_Items.Free();
    m_Playing.Free();
    m_Layers.Free();
}

void CAnimationManager::Reserve(u32 count)
{
    CManager<CAnimation>::Reserve(count);
    m_Playing.Reset(16, m_Items.GetMaximum());
    m_Layers.Reset(16, m_Items.GetMaximum());
    m_RebuildPlaying = m_RebuildLayers = 1;
}

// Success is read from the base class answer differing from the earlier count. Only then does the
// animation get this owner, and the raised flags let the next passes pick it up.
u32 CAnimationManager::Add(CAnimation* animation)
{
    const u32 before = GetCount();
    if (CManager<CAnimation>::Add(animation) != before)
    {
        animation->SetOwner(this);
        m_RebuildPlaying = m_RebuildLayers = 1;
        return 1;
    }
    return 0;
}

// Forgets the animations without deleting them or touching their owner. TakeAnimations depends on
// this, because by then they belong to another manager.
void CAnimationManager::Clear()
{
    m_Items.Clear();
    m_Playing.Clear();
    m_Layers.Clear();
}

// Takes the animation out of all three lists at once, so no pass can meet a stale pointer before
// the next rebuild. It is not deleted here.
void CAnimationManager::Remove(CAnimation* animation)
{
    CManager<CAnimation>::Remove(animation);
    RemoveFrom(m_Playing, animation);
    RemoveFrom(m_Layers, animation);
}

void CAnimationManager::RemoveAndDelete(CAnimation* animation)
{
    if (animation == nullptr)
    {
        return;
    }
    Remove(animation);
    delete animation;
}

void CAnimationManager::OnAnimationStateChanged(CAnimation*)
{
    m_RebuildPlaying = m_RebuildLayers = 1;
}

// Shares out the weight within each of the two groups separately, over playing animations and
// layers together. With full fades, raw weights 3 and 1 in one group become 0.75 and 0.25. A lone
// playing animation without layers gets 1 whatever its own weight or fade.
void CAnimationManager::ComputeEffectiveWeights(s32 dtMs)
{
    const u32 playing = m_Playing.GetCount();
    const u32 layers = m_Layers.GetCount();
    if (playing == 1 && layers == 0)
    {
        m_Playing[0]->SetEffectiveWeight(1.0f);
        return;
    }
    if (playing == 0 && layers == 0)
    {
        return;
    }
    f32 sums[2] = {0.0f, 0.0f};
    u32 counts[2] = {0, 0};
    auto contribution = [dtMs](const CAnimation& a)
    {
        // The weights are computed before the animations advance, so the fade is taken at the time
        // they are about to reach: 100 ms at speed 1.5 with a step of 17 gives 100 + 25 = 125.
        s32 predicted = a.GetRunningTime();
        if (a.IsPlaying())
        {
            predicted += TruncatedMs(a.GetSpeed() * f32(dtMs));
        }
        // The raw weight, whatever the state.
        return a.GetFadeFactor(predicted) * a.GetWeightRaw();
    };
    for (const CKArray<CAnimation*>* list : {&m_Playing, &m_Layers})
    {
        for (u32 i = 0; i < list->GetCount(); ++i)
        {
            const CAnimation& a = *(*list)[i];
            const u32 group = a.IsInSecondGroup() ? 1 : 0;
            sums[group] += contribution(a);
            ++counts[group];
        }
    }
    for (const CKArray<CAnimation*>* list : {&m_Playing, &m_Layers})
    {
        for (u32 i = 0; i < list->GetCount(); ++i)
        {
            CAnimation& a = *(*list)[i];
            const u32 group = a.IsInSecondGroup() ? 1 : 0;
            // When a group's sum is nearly zero, its members share equally instead of dividing by
            // it. The count is at least 1 here, as this animation was counted above.
            a.SetEffectiveWeight(sums[group] > ANIMATION_EPSILON ? contribution(a) / sums[group]
                                                                 : 1.0f / f32(counts[group]));
        }
    }
}

// Each stage finishes for the whole list before the next begins. Nodes shared by several
// animations are thus reset before any channel is applied and committed only after all have been.
void CAnimationManager::RunPass(CKArray<CAnimation*>& list, u8& rebuild, bool layers, s32 dtMs)
{
    if (GetCount() == 0)
    {
        return;
    }
    if (rebuild != 0)
    {
        // An animation that has just stopped gives its nodes back first.
        for (u32 i = 0; i < list.GetCount(); ++i)
        {
            list[i]->ResetBoundNodes();
        }
        list.Clear();
        for (u32 i = 0; i < m_Items.GetCount(); ++i)
        {
            CAnimation* a = m_Items[i];
            if (a->GetState() != CAnimation::STATE_STOPPED && a->IsLayer() == layers)
            {
                list.PushBack(a);
            }
        }
        // Cleared before the updates below, so a state change during them raises the flag again
        // and it survives until the next pass.
        rebuild = 0;
    }
    if (list.GetCount() == 0)
    {
        return;
    }
    if (!layers)
    {
        ComputeEffectiveWeights(dtMs);
    }
    for (u32 i = 0; i < list.GetCount(); ++i)
    {
        list[i]->ResetBoundNodes();
    }
    // An update may stop an animation: the pass works on the list it began
    // with and the next one rebuilds it.
    for (u32 i = 0; i < list.GetCount(); ++i)
    {
        list[i]->Update(dtMs);
    }
    for (u32 i = 0; i < list.GetCount(); ++i)
    {
        list[i]->ApplyChannels();
    }
    for (u32 i = 0; i < list.GetCount(); ++i)
    {
        list[i]->CommitBoundNodes();
    }
}

void CAnimationManager::Update(s32 dtMs)
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_UPDATE_ANIMATION);
    RunPass(m_Playing, m_RebuildPlaying, false, dtMs);
}

void CAnimationManager::UpdateLayer(s32 dtMs)
{
    RunPass(m_Layers, m_RebuildLayers, true, dtMs);
}

void CAnimationManager::TakeAnimations(CAnimationManager& other)
{
    // Taking from itself would end in Clear and lose every animation.
    if (&other == this)
    {
        return;
    }
    for (u32 i = 0; i < other.m_Items.GetCount(); ++i)
    {
        Add(other.m_Items[i]);
    }
    // The active lists come along so that the rebuild requested by Add can first reset the nodes
    // those animations have bound.
    for (u32 i = 0; i < other.m_Playing.GetCount(); ++i)
    {
        m_Playing.PushBack(other.m_Playing[i]);
    }
    for (u32 i = 0; i < other.m_Layers.GetCount(); ++i)
    {
        m_Layers.PushBack(other.m_Layers[i]);
    }
    other.Clear();
}

CAnimation* CAnimationManager::CloneAnimation(const CAnimation& source, CNode* newRoot, CResourceBank* bank, u32 flags)
{
    CAnimation* clone = source.Clone(this, newRoot, bank, flags);
    // A clone the manager refuses has no other holder, so it is deleted here.
    if (clone != nullptr && Add(clone) == 0)
    {
        delete clone;
        return nullptr;
    }
    return clone;
}

CAnimationData* CAnimationManager::CreateAnimationDataFromNode(CNode* node, const char* name)
{
    if (m_NodeAnimations == nullptr)
    {
        return nullptr;
    }
    // The channels move out of m_NodeAnimations, so a second call for the same node finds only
    // those bound since. The data is named but not registered here.
    CAnimationData* data = CAnimationData::CreateFromNodeChannels(*m_NodeAnimations, node);
    if (data == nullptr)
    {
        return nullptr;
    }
    data->SetName(name);
    return data;
}

void CAnimationManager::DrawDebug()
{
    CDisplay* display = CDisplay::GetInstance();
    if (display == nullptr)
    {
        return;
    }
    f32 y = 10.0f;
    for (u32 i = 0; i < m_Items.GetCount(); ++i)
    {
        const CAnimation& a = *m_Items[i];
        // Written as a negated test so that a NaN weight is skipped too. Skipped animations take
        // no line: the drawn ones stand at y 10, 30, 50.
        if (!(a.GetEffectiveWeight() > 0.0f))
        {
            continue;
        }
        display->Begin2D();
        display->Printf(10.0f, y, 0xFFFFFFFFu, " %s : w %f  eW %f  pat %d  pct %d  state %s add %d", a.GetName(),
                        f64(a.GetWeight()), f64(a.GetEffectiveWeight()), a.GetRunningTime(), a.GetLocalTime(),
                        CAnimation::GetStateName(a.GetState()), a.IsAdditive() ? 1 : 0);
        display->End2D();
        y += 20.0f;
    }
}

} // namespace Kavu
