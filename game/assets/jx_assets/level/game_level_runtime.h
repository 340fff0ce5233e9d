// What the running level keeps for its objects: the beat clock with its two
// registries, the ambient list the clock plays through, the camera rig's
// target stack and the three level-wide registries. While one lives it is
// the instance the level's objects reach (the background asset sets the
// tempo and starts the music through it). It listens to the asset manager:
// a deleted asset leaves every list at once.
#pragma once

#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/camera/game_camera_rig.h"
#include "jx_assets/level/game_level_ambient.h"
#include "jx_assets/level/game_level_registries.h"
#include "jx_assets/manager/game_asset_manager.h"

#include <memory>

namespace game
{

class CAssetRhythmic;
class CAssetPulse;

class CLevelRuntime : public IAssetDeletionListener
{
public:
    // out: the sound world as the level uses it (null: silent); host: what
    // the clock asks of the level (null: the ambient list alone).
    CLevelRuntime(CAssetManager* manager, ILevelSoundOut* out, IBeatClockHost* host = nullptr);
    ~CLevelRuntime() override;
    CLevelRuntime(const CLevelRuntime&) = delete;
    CLevelRuntime& operator=(const CLevelRuntime&) = delete;

    static CLevelRuntime* GetInstance() { return s_Instance; }

    // The beat and pulse registries and the three level-wide registries from
    // the manager's assets, in its order (IsA); extras past a maximum are
    // refused. Answers how many assets were refused.
    u32 CollectAssets();
    // The registries of the activables, metronomes and video-sprite actors.
    void CreateRegistries();
    void DeleteRegistries();

    void OnAssetDeleted(CAsset* asset) override;
    // The manager is gone (its deletion notices came first): nothing is
    // unsubscribed any more.
    void ForgetManager() { m_Manager = nullptr; }

    CBeatClock& GetClock() { return m_Clock; }
    CLevelAmbientSounds& GetAmbient() { return m_Ambient; }
    CCameraRig& GetCameraRig() { return m_CameraRig; }
    CActivableManager* GetActivables() const { return m_Activables.get(); }
    CMetronomeManager* GetMetronomes() const { return m_Metronomes.get(); }
    CVideoSpriteActorManager* GetVideoSpriteActors() const { return m_VideoSpriteActors.get(); }

    // Set by the background asset's "use_multi_universe".
    bool m_MultiUniverse = false;

private:
    CAssetManager* m_Manager;
    CLevelAmbientSounds m_Ambient;
    CBeatClock m_Clock;
    CCameraRig m_CameraRig;
    std::unique_ptr<CActivableManager> m_Activables;
    std::unique_ptr<CMetronomeManager> m_Metronomes;
    std::unique_ptr<CVideoSpriteActorManager> m_VideoSpriteActors;
    static CLevelRuntime* s_Instance;
};

// An asset as the camera stack holds it (null when it is no camera object).
ICameraTarget* CameraTargetOf(CAsset* asset);

} // namespace game
