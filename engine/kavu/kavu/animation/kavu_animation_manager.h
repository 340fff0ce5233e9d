// The animation managers of an actor: Kavu::CAnimationManager holds (and
// owns) its animations and runs them once per frame; four pointer-list
// managers hold its channel kinds (the node one, CNodeAnimationManager,
// owns its channels).
//
// The main pass keeps the animations that are not stopped (and not layer
// animations) in a list rebuilt whenever one enters or leaves Stopped,
// normalises their weights per group (additive data, the rest) to a total
// of 1, resets the nodes they drive, advances them, blends their channels
// in and commits the nodes. The layer pass does the same for the layer
// animations with the weights of the last main pass. Game thread only.
#pragma once

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_channel_animation.h"
#include "kavu/animation/kavu_manager.h"

namespace Kavu
{

class CAnimationData;
class CNode;
class CResourceBank;

template <> struct SManagerItemOps<CAnimation>
{
    static u32 NameHash(const CAnimation& item) { return item.GetNameHash(); }
    static void Update(CAnimation& item, s32 dtMs) { item.Update(dtMs); }
    static void Tick(CAnimation&) {}
};

// Channels are found by their target and stepped by Touch.
template <class T> struct SChannelManagerOps
{
    static u32 NameHash(const T& item) { return item.GetNameHash(); }
    static void Update(T& item, s32 dtMs) { item.Touch(dtMs); }
    static void Tick(T& item) { item.Tick(); }
};
template <> struct SManagerItemOps<CNodeAnimation> : SChannelManagerOps<CNodeAnimation>
{
};
template <> struct SManagerItemOps<CMaterialAnimation> : SChannelManagerOps<CMaterialAnimation>
{
};
template <> struct SManagerItemOps<CAnimationParam> : SChannelManagerOps<CAnimationParam>
{
};
template <> struct SManagerItemOps<CAnimationEvent> : SChannelManagerOps<CAnimationEvent>
{
};

class CNodeAnimationManager : public CManager<CNodeAnimation>
{
public:
    explicit CNodeAnimationManager(u32 poolCount = DEFAULT_POOL_COUNT) : CManager<CNodeAnimation>(poolCount) {}
    ~CNodeAnimationManager() override { DeleteAll(); }
    // A u32 0.
    bool Save(CKStream* stream) override;
    // Reads (and drops) a u32.
    bool Load(CKStream* stream) override;
    // Deletes every channel and frees the list.
    void DeleteAll();
    // The non-excluded channels bound inside node's subtree.
    u32 CountBoundTo(const CNode* node) const;
};

using CMaterialAnimationManager = CManager<CMaterialAnimation>;
using CAnimationParamManager = CManager<CAnimationParam>;
using CAnimationEventManager = CManager<CAnimationEvent>;

class CAnimationManager : public CManager<CAnimation>
{
public:
    explicit CAnimationManager(CNodeAnimationManager* nodeAnimations, u32 poolCount = DEFAULT_POOL_COUNT);
    // Deletes every animation.
    ~CAnimationManager() override;

    // Also empties the two lists (same maximum) and asks for their rebuild.
    void Reserve(u32 count) override;
    u32 Add(CAnimation* animation) override;
    void Clear() override;
    void Remove(CAnimation* animation) override;
    // The main pass.
    void Update(s32 dtMs) override;
    bool Save(CKStream*) override { return true; }
    bool Load(CKStream*) override { return true; }
    void RemoveAndDelete(CAnimation* animation);

    // The layer pass (the game calls it after placing the actor).
    void UpdateLayer(s32 dtMs);
    // Every animation of other joins this one in order (their lists too);
    // other is emptied.
    void TakeAnimations(CAnimationManager& other);
    // A clone of source bound under newRoot, added here.
    CAnimation* CloneAnimation(const CAnimation& source, CNode* newRoot, CResourceBank* bank, u32 flags);
    // A new data from the node channels bound under node (they leave the
    // node-animation manager), named name and registered with the
    // animation-data manager when there is one. Null when none is bound.
    CAnimationData* CreateAnimationDataFromNode(CNode* node, const char* name);
    // One text line per animation with a positive effective weight.
    void DrawDebug();
    // An animation entered or left Stopped: the lists are rebuilt before
    // the next pass.
    void OnAnimationStateChanged(CAnimation* animation);
    // The normalisation of the main pass.
    void ComputeEffectiveWeights(s32 dtMs);

    CNodeAnimationManager* GetNodeAnimationManager() const { return m_NodeAnimations; }
    const CKArray<CAnimation*>& GetPlayingList() const { return m_Playing; }
    const CKArray<CAnimation*>& GetLayerList() const { return m_Layers; }

private:
    void RunPass(CKArray<CAnimation*>& list, u8& rebuild, bool layers, s32 dtMs);

    CNodeAnimationManager* m_NodeAnimations;
    CKArray<CAnimation*> m_Playing;
    CKArray<CAnimation*> m_Layers;
    u8 m_RebuildPlaying;
    u8 m_RebuildLayers;
};

} // namespace Kavu
