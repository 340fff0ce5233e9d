/*
 * Picks fade times from the description, starts and stops the engine's animations with them, and
 * reports the events the current one passes. PlayOnLayer records the animation's hash, loop flag
 * and fade-out, which IsLayerFinished and SendLayerEvents read later. Events need SendLayerEvents
 * to run before MarkEventTime in each frame, because the mark is the start of the next event
 * window.
 */
#include "jx_assets/actor/game_animation_layer.h"

#include "jx_assets/actor/game_component_actor.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/animation/kavu_animation.h"

namespace game
{

namespace
{

const SAnimationEntry* LayerEntry(const SAnimationDescription* description, u32 hash)
{
    if (description == nullptr || hash == 0)
    {
        return nullptr;
    }
    auto found = description->m_Entries.find(hash);
    return found != description->m_Entries.end() ? &found->second : nullptr;
}

} // namespace

// At speed 2 a 100 ms fade becomes 200; at 0.05 it is 5 and is raised to 10. A negative speed
// makes the product negative, so it also gives 10.
s32 CAnimationLayer::ScaleFade(s32 fadeMs, f32 speed)
{
    if (fadeMs == 0)
    {
        return 0;
    }
    const s32 scaled = s32(speed * f32(fadeMs));
    return scaled < MIN_FADE ? MIN_FADE : scaled;
}

Kavu::CAnimation* CAnimationLayer::FindInstance(u32 nameHash) const
{
    if (nameHash == 0)
    {
        return nullptr;
    }
    auto found = m_Instances.find(nameHash);
    return found != m_Instances.end() ? found->second : nullptr;
}

void CAnimationLayer::PlayOnLayer(const SAnimationDescription* description, u32 nameHash, bool loop, f32 speed,
                                  s32 startTime)
{
    Kavu::CAnimation* current = GetCurrentInstance();
    // Loop flag and start time are not compared, so a call that differs only in those changes
    // nothing.
    if (current != nullptr && nameHash == m_Current && current->GetSpeed() == speed)
    {
        return;
    }
    s32 fadeIn = DEFAULT_FADE;
    s32 fadeOut = DEFAULT_FADE;
    s32 stopFade = DEFAULT_FADE;
    const SAnimationEntry* next = LayerEntry(description, nameHash);
    const SAnimationEntry* previous = LayerEntry(description, m_Current);
    if (next != nullptr)
    {
        fadeIn = next->m_FadeIn;
        fadeOut = next->m_FadeOut;
    }
    if (previous != nullptr)
    {
        stopFade = previous->m_FadeOut;
        // Transitions are keyed by the target's name in any letter case.
        const u32 target = next != nullptr ? KCRC32StringNoCase(next->m_Name.c_str()) : nameHash;
        auto transition = previous->m_Transitions.find(target);
        if (transition != previous->m_Transitions.end())
        {
            fadeIn = transition->second.m_FadeIn;
            stopFade = transition->second.m_FadeOut;
        }
    }
    // The strongest source comes last: this override beats the transition, which beats the
    // previous entry's own fade-out. -1 means no override.
    if (next != nullptr && next->m_PreviousFadeOut != -1)
    {
        stopFade = next->m_PreviousFadeOut;
    }
    if (current != nullptr)
    {
        current->Stop(ScaleFade(stopFade, current->GetSpeed()));
    }
    // Without an instance the old animation still fades out and the new hash is recorded below, so
    // a non-looping layer then counts as finished.
    if (Kavu::CAnimation* animation = FindInstance(nameHash))
    {
        animation->SetSpeed(speed);
        animation->SetLoopCount(loop ? 0 : 1);
        animation->SetTime(startTime);
        animation->PlayWithFade(startTime, loop ? 0 : 1, 1.0f, true, fadeIn, stopFade);
    }
    m_Speed = speed;
    m_Current = nameHash;
    m_Loop = loop;
    m_FadeOut = fadeOut;
}

void CAnimationLayer::StopLayer(s32 fadeMs)
{
    if (Kavu::CAnimation* current = GetCurrentInstance())
    {
        current->Stop(ScaleFade(fadeMs, current->GetSpeed()));
    }
    m_Speed = 1.0f;
    m_Current = 0;
    m_Loop = false;
}

bool CAnimationLayer::IsLayerFinished() const
{
    if (m_Loop)
    {
        return false;
    }
    const Kavu::CAnimation* current = GetCurrentInstance();
    if (current == nullptr)
    {
        return true;
    }
    // Finished means the closing fade could begin: 1000 ms with a fade-out of 100 finishes at 900.
    // Played backwards, it finishes once the position falls to 100.
    if (current->GetSpeed() >= 0.0f)
    {
        return current->GetRunningTime() >= current->GetDuration() - m_FadeOut;
    }
    return current->GetLocalTime() <= m_FadeOut;
}

void CAnimationLayer::SendLayerEvents(const SAnimationDescription* description)
{
    const Kavu::CAnimation* current = GetCurrentInstance();
    const SAnimationEntry* entry = LayerEntry(description, m_Current);
    if (current == nullptr || entry == nullptr || m_Actor == nullptr)
    {
        return;
    }
    const u32 position = u32(current->GetLocalTime());
    for (const SAnimationEvent& event : entry->m_Events)
    {
        const u32 t = u32(event.m_Time);
        // The window includes its start but not its end: from 100 to 116, an event at 100 is sent
        // and one at 116 waits for the next window.
        if (m_LastEventTime <= t && t < position)
        {
            m_Actor->SendAnimationEvent(m_Current, t, event.m_Value1, event.m_Value2);
        }
    }
}

void CAnimationLayer::MarkEventTime()
{
    if (const Kavu::CAnimation* current = GetCurrentInstance())
    {
        m_LastEventTime = u32(current->GetLocalTime());
    }
}

} // namespace game
