/*
 * Keeps one actor's animations running and loads animation data for a scene. An added animation
 * first gets its data, which creates its channels, then joins the manager, and is then bound to
 * the actor's nodes and materials through a small adapter. Each step converts the time to whole
 * milliseconds once and hands the same value to the animation manager and then the material
 * manager. Loading fills a resource bank and records the key and name of each animation data set
 * that arrived, for the caller to fetch by index.
 */
#include "kavu/animation/kavu_actor_animations.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <climits>

namespace Kavu
{

namespace
{

// A count of zero in the actor record selects the default pool size, not an empty pool.
u32 PoolOf(u32 count)
{
    return count != 0 ? count : CManager<CAnimation>::DEFAULT_POOL_COUNT;
}

// Casting a float outside the range of s32 is undefined in C++, so large steps saturate and NaN,
// the one value unequal to itself, gives 0. 16.9 becomes 16.
s32 ToMs(f32 dt)
{
    if (!(dt == dt))
    {
        return 0;
    }
    return dt >= 2147483647.0f ? INT_MAX : (dt <= -2147483648.0f ? INT_MIN : s32(dt));
}

// The actor's nodes by name hash, its bank for materials.
class CActorTargets final : public IAnimationTargets
{
public:
    explicit CActorTargets(CActor& actor) : m_Actor(actor) {}
    CNode* GetRootNode() override { return m_Actor.GetRoot(); }
    CNode* FindNode(u32 nameHash) override { return m_Actor.FindNodeByCrc(nameHash); }
    CResourceBank* GetResourceBank() override { return &m_Actor.GetBank(); }

private:
    CActor& m_Actor;
};

} // namespace

CActorAnimations::CActorAnimations(CActor* actor, const SActorAnimationCounts& counts)
    : m_Actor(actor), m_Counts(counts), m_Nodes(PoolOf(counts.m_NodeAnimations)),
      m_Materials(PoolOf(counts.m_MaterialAnimations)), m_Parameters(PoolOf(counts.m_Parameters)),
      m_Events(PoolOf(counts.m_Events)), m_Animations(&m_Nodes, PoolOf(counts.m_Animations))
{
}

CActorAnimations::~CActorAnimations() = default;

void CActorAnimations::Update(f32 dt)
{
    const s32 ms = ToMs(dt);
    m_Animations.Update(ms);
    m_Materials.Update(ms);
}

// Each delta starts at the animation's current local time, so calling this before or after Update
// for the same step gives different motion. Weights are not normalised: two animations at weight 1
// that each move 2 units yield 4. Both outputs are optional and are written even when the result
// is false.
bool CActorAnimations::GetRootMotion(f32 dt, CKVector3* translation, CKQuaternion* rotation)
{
    const s32 ms = ToMs(dt);
    CKVector3 moved;
    CKQuaternion turned;
    bool any = false;
    for (u32 i = 0; i < m_Animations.GetCount(); ++i)
    {
        const CAnimation& a = *m_Animations.Get(i);
        const CAnimationData* data = a.GetData();
        if (!a.IsPlaying() || data == nullptr || data->GetRootMotionKeyBuffer() == 0)
        {
            continue;
        }
        any = true;
        const f32 w = a.GetEffectiveWeight();
        moved = moved + a.GetMotionTranslation(ms) * w;
        // Rotation products depend on order: each later animation is multiplied on the left of
        // those before it.
        turned = CKQuaternion::Multiply(CKQuaternion::Slerp(CKQuaternion(), a.GetMotionRotation(ms), w), turned);
    }
    if (translation != nullptr)
    {
        *translation = moved;
    }
    if (rotation != nullptr)
    {
        *rotation = turned;
    }
    return any;
}

// The first animation of a name wins; a second one is ignored, and a null name counts as the empty
// one.
void CActorAnimations::AddAnimation(u32 dataKey, const char* name)
{
    const char* n = name != nullptr ? name : "";
    if (m_Animations.Find(n) != nullptr)
    {
        return;
    }
    auto* animation = new CAnimation(&m_Animations);
    animation->SetName(n);
    animation->SetAnimationData(dataKey);
    // A result of 0 means the manager did not take the animation, so it still belongs to this
    // method.
    if (m_Animations.Add(animation) == 0)
    {
        delete animation;
        return;
    }
    if (m_Actor != nullptr)
    {
        CActorTargets targets(*m_Actor);
        animation->BindTargets(targets);
    }
}

IActorAnimations* CActorAnimations::CloneFor(CActor* source, CActor* clone)
{
    (void)source;
    auto* copy = new CActorAnimations(clone, m_Counts);
    CNode* root = clone != nullptr ? clone->GetRoot() : nullptr;
    CResourceBank* bank = clone != nullptr ? &clone->GetBank() : nullptr;
    for (u32 i = 0; i < m_Animations.GetCount(); ++i)
    {
        copy->m_Animations.CloneAnimation(*m_Animations.Get(i), root, bank, 0);
    }
    return copy;
}

void CActorAnimations::MergeFrom(IActorAnimations* source)
{
    // The cast is unchecked, so source must be a CActorAnimations. Merging with itself is refused
    // because the final Clear would empty its own node list.
    auto* other = static_cast<CActorAnimations*>(source);
    if (other == nullptr || other == this)
    {
        return;
    }
    m_Animations.TakeAnimations(other->m_Animations);
    // The node channels made from nodes move with their animations' owner.
    for (u32 i = 0; i < other->m_Nodes.GetCount(); ++i)
    {
        m_Nodes.Add(other->m_Nodes.Get(i));
    }
    other->m_Nodes.Clear();
}

// Data, channels and bindings stay; only the playback state of each animation goes back to its
// defaults.
void CActorAnimations::Reset()
{
    for (u32 i = 0; i < m_Animations.GetCount(); ++i)
    {
        m_Animations.Get(i)->ResetPlayback();
    }
}

// ---- CSceneAnimation ----------------------------------------------------------------------

IActorAnimations* CSceneAnimation::CreateActorAnimations(CActor* actor, const SActorAnimationCounts& counts)
{
    return new CActorAnimations(actor, counts);
}

bool CSceneAnimation::LoadAnimationData(const char* name, CKStream* stream, CResourceBank* bank)
{
    // Cleared first, so a load that brings nothing leaves an empty list and returns false.
    m_Loaded.clear();
    CResourceBank scratch;
    CResourceBank* target = bank != nullptr ? bank : &scratch;
    // The scan below relies on new resources landing behind the existing ones: a bank growing from
    // 5 to 8 entries has indices 5 to 7 examined.
    const u32 before = target->GetCount();
    if (stream != nullptr)
    {
        LoadAnimationResourcesFromStream(stream, target);
    }
    else if (name != nullptr)
    {
        LoadAnimationResources(name, nullptr, 0, target);
    }
    CAnimationDataManager* data = CAnimationDataManager::Instance();
    for (u32 i = before; data != nullptr && i < target->GetCount(); ++i)
    {
        CResourceBase* resource = target->GetAt(i);
        if (resource->GetClassTag() != CLASS_TAG_ANIMATION_DATA)
        {
            continue;
        }
        const char* dataName = static_cast<CAnimationData*>(resource)->GetName();
        // The name is copied into the list, so the pointer from GetLoadedData stays good until the
        // next load or the end of this object.
        m_Loaded.emplace_back(data->GetKey(dataName, CLASS_TAG_ANIMATION_DATA), dataName);
    }
    return !m_Loaded.empty();
}

bool CSceneAnimation::GetLoadedData(u32 index, u32* key, const char** name) const
{
    if (index >= m_Loaded.size())
    {
        return false;
    }
    if (key != nullptr)
    {
        *key = m_Loaded[index].first;
    }
    if (name != nullptr)
    {
        *name = m_Loaded[index].second.c_str();
    }
    return true;
}

} // namespace Kavu
