// The animation side of actors: Kavu::CActorAnimations is one actor's
// animation manager and its four channel managers (sized from the counts
// of the actor record), Kavu::CSceneAnimation the scene seam that makes
// them and reads ".ani" companions into the animation managers.
//
// Update takes the actor's time step in milliseconds (fractions dropped).
// Root motion sums the deltas of the playing animations whose data has a
// root-motion buffer, each scaled by its effective weight (rotations
// blended from identity by it).
#pragma once

#include "kavu/animation/kavu_animation_manager.h"
#include "kavu/world/kavu_scene_seams.h"

#include <string>
#include <utility>
#include <vector>

namespace Kavu
{

class CActor;

class CActorAnimations final : public IActorAnimations
{
public:
    CActorAnimations(CActor* actor, const SActorAnimationCounts& counts);
    ~CActorAnimations() override;

    void Update(f32 dt) override;
    bool GetRootMotion(f32 dt, CKVector3* translation, CKQuaternion* rotation) override;
    void AddAnimation(u32 dataKey, const char* name) override;
    u32 GetAnimationCount() const override { return m_Animations.GetCount(); }
    IActorAnimations* CloneFor(CActor* source, CActor* clone) override;
    void MergeFrom(IActorAnimations* source) override;
    void Reset() override;

    CAnimationManager& GetAnimationManager() { return m_Animations; }
    CNodeAnimationManager& GetNodeAnimationManager() { return m_Nodes; }
    CMaterialAnimationManager& GetMaterialAnimationManager() { return m_Materials; }
    CAnimationParamManager& GetParameterManager() { return m_Parameters; }
    CAnimationEventManager& GetEventManager() { return m_Events; }
    // The animation of that name (any case), null when none.
    CAnimation* Find(const char* name) const { return m_Animations.Find(name); }
    const SActorAnimationCounts& GetCounts() const { return m_Counts; }

private:
    CActor* m_Actor;
    SActorAnimationCounts m_Counts;
    CNodeAnimationManager m_Nodes;
    CMaterialAnimationManager m_Materials;
    CAnimationParamManager m_Parameters;
    CAnimationEventManager m_Events;
    CAnimationManager m_Animations;
};

class CSceneAnimation final : public ISceneAnimation
{
public:
    IActorAnimations* CreateActorAnimations(CActor* actor, const SActorAnimationCounts& counts) override;
    // Both sections of the bank; the animation data that joined bank are
    // the loaded data. True when any was loaded.
    bool LoadAnimationData(const char* name, CKStream* stream, CResourceBank* bank) override;
    u32 GetLoadedDataCount() const override { return u32(m_Loaded.size()); }
    bool GetLoadedData(u32 index, u32* key, const char** name) const override;

private:
    std::vector<std::pair<u32, std::string>> m_Loaded;
};

} // namespace Kavu
