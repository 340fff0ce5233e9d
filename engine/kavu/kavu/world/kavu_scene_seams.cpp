/*
 * Keeps one atomic pointer per seam, null while nothing is installed. The setters go through Swap
 * and the getters through Load, and both answer a shared do-nothing object in place of null, so
 * callers need no null test. The slots own nothing: an installed object has to stay alive until it
 * is replaced and no thread still uses it.
 */
#include "kavu/world/kavu_scene_seams.h"

#include <atomic>

namespace Kavu
{

namespace
{
ISceneLighting g_NoLighting;
ISceneAnimation g_NoAnimation;
ISceneLensFlares g_NoLensFlares;
std::atomic<ISceneLighting*> g_Lighting{nullptr};
std::atomic<ISceneAnimation*> g_Animation{nullptr};
std::atomic<ISceneLensFlares*> g_LensFlares{nullptr};

template <class T> T* Swap(std::atomic<T*>& slot, T* value, T* fallback)
{
    T* old = slot.exchange(value, std::memory_order_acq_rel);
    // Handing this result back to the setter restores the earlier behaviour: the slot then holds
    // the default's address, not null, and Load answers the same object.
    return old != nullptr ? old : fallback;
}

template <class T> T& Load(const std::atomic<T*>& slot, T& fallback)
{
    T* value = slot.load(std::memory_order_acquire);
    return value != nullptr ? *value : fallback;
}
} // namespace

ISceneLighting* SetSceneLighting(ISceneLighting* lighting)
{
    return Swap(g_Lighting, lighting, &g_NoLighting);
}

ISceneLighting& GetSceneLighting()
{
    return Load(g_Lighting, g_NoLighting);
}

ISceneLighting* GetDefaultSceneLighting()
{
    return &g_NoLighting;
}

ISceneAnimation* SetSceneAnimation(ISceneAnimation* animation)
{
    return Swap(g_Animation, animation, &g_NoAnimation);
}

ISceneAnimation& GetSceneAnimation()
{
    return Load(g_Animation, g_NoAnimation);
}

ISceneLensFlares* SetSceneLensFlares(ISceneLensFlares* flares)
{
    return Swap(g_LensFlares, flares, &g_NoLensFlares);
}

ISceneLensFlares& GetSceneLensFlares()
{
    return Load(g_LensFlares, g_NoLensFlares);
}

} // namespace Kavu
