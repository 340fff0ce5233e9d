// What the scene asks of the layers above it (the renderer and lighting,
// the animation and the lens-flare layers), each through a seam the layer
// installs. Without one the scene keeps working: the defaults do nothing,
// make nothing and answer null, 0 or false.
//
// The renderer is an object the game hands the scene (SetRenderer); the
// scene owns it and deletes it on the render thread.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/scene/kavu_aabb.h"

class CKStream;

namespace Kavu
{

class CActor;
class CEntityRenderData;
class CLightRenderData;
class CNode;
class CRenderStage;
class CResourceBank;

// The display's highlighted actor and entity as the game thread measured
// them for one frame: the boxes the scene outlines and the bound and
// channels the lights display gathers the entity's lights for.
struct SSceneHighlight
{
    bool m_HasActor = false;
    CAabb m_ActorBox;
    bool m_HasEntity = false;
    CAabb m_EntityBox;
    u32 m_LightChannels = 0xFFFFFFFFu;
    u32 m_RenderFlags = 0;
};

// The engine renderer. AddEntity, RemoveEntity, Render and the destructor
// run on the render thread; the stages are reached from the game thread
// for their preparation (Upload) before each frame and their release
// (ReleaseResources) before the renderer is destroyed.
class ISceneRenderer
{
public:
    virtual ~ISceneRenderer() = default;
    // Removing a render data the renderer does not hold changes nothing.
    virtual void AddEntity(CEntityRenderData* renderData) = 0;
    virtual void RemoveEntity(CEntityRenderData* renderData) = 0;
    virtual void Render() = 0;
    virtual u32 GetStageCount() const = 0;
    virtual CRenderStage* GetStage(u32 index) = 0;
    // Debug switch: the culling keeps the frustum of the moment it was set.
    virtual void SetFreezeCamera(bool on) { (void)on; }
    virtual bool IsFreezeCamera() const { return false; }
    // Render thread, before Render: the frame's highlight.
    virtual void SetHighlight(const SSceneHighlight& highlight) { (void)highlight; }
};

// Lights, light boxes and the light manager. The node operations run on
// the game thread, the manager's on the render thread.
class ISceneLighting
{
public:
    virtual ~ISceneLighting() = default;
    // A light node's render-side object (null: none).
    virtual CLightRenderData* GetLightRenderData(CNode* light)
    {
        (void)light;
        return nullptr;
    }
    // Queues a copy of the light's properties to its render data.
    virtual void UpdateLight(CNode* light, u32 flags)
    {
        (void)light;
        (void)flags;
    }
    // The name hash of the reference node as stored in the light's record.
    virtual u32 GetReferenceHash(CNode* light)
    {
        (void)light;
        return 0;
    }
    virtual void SetReferenceNode(CNode* light, CNode* node, u32 hash)
    {
        (void)light;
        (void)node;
        (void)hash;
    }
    // Word 19 of the light's property block.
    virtual void SetLightsValue(CNode* light, u32 value)
    {
        (void)light;
        (void)value;
    }

    virtual void AddLight(CLightRenderData* light) { (void)light; }
    virtual void RemoveLight(CLightRenderData* light) { (void)light; }
    virtual void AddAmbientBox(CNode* box) { (void)box; }
    // The box with its world matrix as the game thread had it when the
    // command was queued: the render side never reads the node's own.
    virtual void AddAmbientBoxAt(CNode* box, const CKMatrix4x3& world)
    {
        (void)world;
        AddAmbientBox(box);
    }
    virtual void MoveAmbientBox(CNode* box, const CKMatrix4x3& world)
    {
        (void)box;
        (void)world;
    }
    virtual void RemoveAmbientBox(CNode* box) { (void)box; }
    virtual void BuildLightOctree(const CAabb& bounds) { (void)bounds; }
    virtual void TearDownLightOctree() {}
};

// The counts an actor record reserves for its animations.
struct SActorAnimationCounts
{
    u32 m_NodeAnimations = 0;
    u32 m_MaterialAnimations = 0;
    u32 m_Animations = 0;
    u32 m_Parameters = 0;
    u32 m_Events = 0;
};

// One actor's animation manager and its four channel managers.
class IActorAnimations
{
public:
    virtual ~IActorAnimations() = default;
    // The animations advance by dt, then the material animations.
    virtual void Update(f32 dt) = 0;
    // Sums of the root-motion animations' deltas for dt (weighted); false
    // when none carries root motion.
    virtual bool GetRootMotion(f32 dt, CKVector3* translation, CKQuaternion* rotation) = 0;
    // Nothing when an animation of that name exists.
    virtual void AddAnimation(u32 dataKey, const char* name) = 0;
    virtual u32 GetAnimationCount() const = 0;
    // The animations of source bound to clone's nodes (material channels
    // retargeted to the clone's materials).
    virtual IActorAnimations* CloneFor(CActor* source, CActor* clone) = 0;
    // Moves every animation and channel of source into this one.
    virtual void MergeFrom(IActorAnimations* source) = 0;
    // Every animation back to its initial playback state.
    virtual void Reset() = 0;
};

class ISceneAnimation
{
public:
    virtual ~ISceneAnimation() = default;
    virtual IActorAnimations* CreateActorAnimations(CActor* actor, const SActorAnimationCounts& counts)
    {
        (void)actor;
        (void)counts;
        return nullptr;
    }
    // The animation companion of name (or the open stream) read into the
    // animation managers, resources recorded in bank; false when nothing
    // was read.
    virtual bool LoadAnimationData(const char* name, CKStream* stream, CResourceBank* bank)
    {
        (void)name;
        (void)stream;
        (void)bank;
        return false;
    }
    // The animation data the last load produced, in order.
    virtual u32 GetLoadedDataCount() const { return 0; }
    virtual bool GetLoadedData(u32 index, u32* key, const char** name) const
    {
        (void)index;
        (void)key;
        (void)name;
        return false;
    }
};

// Lens-flare containers ('KLFC'), registered while they are in the scene.
class ISceneLensFlares
{
public:
    virtual ~ISceneLensFlares() = default;
    virtual void RegisterContainer(CNode* container) { (void)container; }
    // Only a registered container is unregistered.
    virtual void UnregisterContainer(CNode* container) { (void)container; }
};

// The installed seams (never null). Null restores the default; each setter
// answers the previous one.
ISceneLighting* SetSceneLighting(ISceneLighting* lighting);
ISceneLighting& GetSceneLighting();
// The seam that does nothing, in place while no layer installed its own.
ISceneLighting* GetDefaultSceneLighting();
ISceneAnimation* SetSceneAnimation(ISceneAnimation* animation);
ISceneAnimation& GetSceneAnimation();
ISceneLensFlares* SetSceneLensFlares(ISceneLensFlares* flares);
ISceneLensFlares& GetSceneLensFlares();

} // namespace Kavu
