// game::CAnimationLayer: one layer group of a model's animation
// description. It holds the model's animation instances of that group and
// cross-fades from the animation it plays to the next one, with the fade
// times of the description (per animation, per transition, and the next
// animation's override of the previous one's fade-out).
#pragma once

#include "jx_core/base/jx_types.h"

#include <unordered_map>

namespace Kavu
{
class CAnimation;
}

namespace game
{

class CComponentActor;
struct SAnimationDescription;

class CAnimationLayer
{
public:
    static constexpr s32 DEFAULT_FADE = 100;
    static constexpr s32 MIN_FADE = 10;

    explicit CAnimationLayer(CComponentActor* actor) : m_Actor(actor) {}

    // Cross-fades to the animation (nothing when it already plays at that
    // speed). description: the model's table, or null.
    void PlayOnLayer(const SAnimationDescription* description, u32 nameHash, bool loop, f32 speed, s32 startTime);
    void StopLayer(s32 fadeMs);
    bool IsLayerFinished() const;
    // The description's events of the current animation between the last
    // late pass and the current position go to the owner.
    void SendLayerEvents(const SAnimationDescription* description);
    // The late pass: events from here on.
    void MarkEventTime();

    Kavu::CAnimation* GetCurrentInstance() const { return FindInstance(m_Current); }
    Kavu::CAnimation* FindInstance(u32 nameHash) const;
    void SetInstance(u32 nameHash, Kavu::CAnimation* animation) { m_Instances[nameHash] = animation; }
    u32 GetInstanceCount() const { return u32(m_Instances.size()); }

    u32 GetCurrent() const { return m_Current; }
    bool IsLooping() const { return m_Loop; }
    f32 GetSpeed() const { return m_Speed; }
    s32 GetFadeOut() const { return m_FadeOut; }
    void SetSpeed(f32 speed) { m_Speed = speed; }
    u32 GetLastEventTime() const { return m_LastEventTime; }

    // A fade of ms at the speed: trunc(speed x ms), at least 10 ms, 0
    // meaning at once.
    static s32 ScaleFade(s32 fadeMs, f32 speed);

private:
    u32 m_Current = 0;
    bool m_Loop = false;
    f32 m_Speed = 1.0f;
    s32 m_FadeOut = DEFAULT_FADE;
    CComponentActor* m_Actor;
    std::unordered_map<u32, Kavu::CAnimation*> m_Instances;
    u32 m_LastEventTime = 0;
};

} // namespace game
