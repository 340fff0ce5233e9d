/*
 * Ties the level's assets to the lists that work with them. The constructor publishes the
 * instance, links the asset classes and subscribes to the manager; CollectAssets then fills the
 * clock and CreateRegistries the three registries. OnAssetDeleted takes an asset out of all of
 * these again. The manager has to outlive this object unless ForgetManager is called first.
 */
#include "jx_assets/level/game_level_runtime.h"

#include "jx_assets/background/game_asset_background_physic.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/camera/game_asset_camera_objects.h"

namespace game
{

CLevelRuntime* CLevelRuntime::s_Instance = nullptr;

namespace
{

const u32 kMetronomeId = KCRC32::Hash("CAssetMetronome");
const u32 kVideoSpriteActorId = KCRC32::Hash("CAssetVideoSpriteActor");

} // namespace

ICameraTarget* CameraTargetOf(CAsset* asset)
{
    return dynamic_cast<ICameraTarget*>(asset);
}

// The clock falls back on m_Ambient as its host, so m_Ambient must stay declared ahead of m_Clock
// in the class.
CLevelRuntime::CLevelRuntime(CAssetManager* manager, ILevelSoundOut* out, IBeatClockHost* host)
    : m_Manager(manager), m_Ambient(out), m_Clock(host != nullptr ? host : &m_Ambient)
{
    s_Instance = this;
    // The level's own classes must be registered before its lists load.
    (void)LinkRhythmicClasses();
    (void)LinkBackgroundPhysicClass();
    (void)LinkCameraObjectClasses();
    if (m_Manager != nullptr)
    {
        m_Manager->Subscribe(this);
    }
}

CLevelRuntime::~CLevelRuntime()
{
    if (m_Manager != nullptr)
    {
        m_Manager->Unsubscribe(this);
    }
    if (s_Instance == this)
    {
        s_Instance = nullptr;
    }
}

u32 CLevelRuntime::CollectAssets()
{
    u32 refused = 0;
    if (m_Manager == nullptr)
    {
        return 0;
    }
    for (CAsset* asset : m_Manager->GetAssets())
    {
        // The two checks are independent: an asset of both classes is registered twice and can be
        // refused twice.
        if (asset->IsA(CAssetRhythmic::CLASS_ID) && !m_Clock.RegisterRhythmic(static_cast<CAssetRhythmic*>(asset)))
        {
            ++refused;
        }
        if (asset->IsA(CAssetPulse::CLASS_ID) && !m_Clock.RegisterPulse(static_cast<CAssetPulse*>(asset)))
        {
            ++refused;
        }
    }
    return refused;
}

void CLevelRuntime::CreateRegistries()
{
    m_VideoSpriteActors = std::make_unique<CVideoSpriteActorManager>();
    m_Metronomes = std::make_unique<CMetronomeManager>();
    m_Activables = std::make_unique<CActivableManager>();
    // Without a manager the three registries still exist, just empty.
    if (m_Manager == nullptr)
    {
        return;
    }
    for (CAsset* asset : m_Manager->GetAssets())
    {
        if (asset->IsA(kVideoSpriteActorId))
        {
            m_VideoSpriteActors->Add(asset);
        }
        if (asset->IsA(kMetronomeId))
        {
            // The answer of Add is dropped: a 51st metronome is silently left out.
            m_Metronomes->Add(asset);
        }
        if (asset->IsA(CAssetActivable::CLASS_ID))
        {
            m_Activables->Add(asset);
        }
    }
}

void CLevelRuntime::DeleteRegistries()
{
    m_Metronomes.reset();
    m_VideoSpriteActors.reset();
    m_Activables.reset();
}

void CLevelRuntime::OnAssetDeleted(CAsset* asset)
{
    if (asset == nullptr)
    {
        return;
    }
    // The class checks and casts need an asset that is still whole, so the notice must come before
    // its destruction.
    if (asset->IsA(CAssetRhythmic::CLASS_ID))
    {
        m_Clock.ForgetRhythmic(static_cast<CAssetRhythmic*>(asset));
    }
    if (asset->IsA(CAssetPulse::CLASS_ID))
    {
        m_Clock.ForgetPulse(static_cast<CAssetPulse*>(asset));
    }
    if (ICameraTarget* target = CameraTargetOf(asset))
    {
        m_CameraRig.Forget(target);
    }
    if (m_Activables)
    {
        m_Activables->Remove(asset);
    }
    if (m_Metronomes)
    {
        m_Metronomes->Remove(asset);
    }
    if (m_VideoSpriteActors)
    {
        m_VideoSpriteActors->Remove(asset);
    }
}

} // namespace game
