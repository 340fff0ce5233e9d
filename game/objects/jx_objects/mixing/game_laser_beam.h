// What the mixing world's lasers share: the three beam textures, the beam's
// far end from the emitter's yaw, the beam light, the death effect burning
// where a death beam ends, and the beam's hit checked against the level's
// deletion notices.
#pragma once

#include "jx_assets/manager/game_asset_manager.h"

#include "jx_core/math/jx_math_vector.h"

namespace Kavu
{
class CActor;
class CAnimation;
} // namespace Kavu

namespace game
{

class CAsset;
class CShadow2DBeamLight;

enum ELaserType : u8
{
    eLaserMusic = 0,
    eLaserPhysic = 1,
    eLaserDeath = 2,
};

enum ELaserDirection : u8
{
    eLaserPlusX,
    eLaserMinusZ,
    eLaserPlusZ,
    eLaserMinusX,
    eLaserNoDirection,
};

constexpr const char* LASER_TEXTURES[3] = {"laser_music", "laser_physic", "laser_death"};
constexpr f32 LASER_BEAM_WIDTH = 0.5f;

// The direction of a beam from the y Euler angle of its emitter (within
// 0.1 rad of 0, -pi/2, +pi/2 or +-pi; none otherwise).
u8 LaserDirection(f32 yaw);
// The unit vector of a direction in the play plane (x, z); zero for none.
CKVector2 LaserDirectionVector(u8 direction);
// The far end of a beam of that length leaving `at` in that direction
// (y = 0); a beam in no direction ends where it starts.
CKVector3 LaserBeamEnd(const CKVector3& at, u8 direction, f32 length);

// A white beam light at (x, z) reporting to `owner`, enabled; null without
// the renderer's light manager.
CShadow2DBeamLight* CreateLaserLight(const CAsset& owner, f32 length, f32 x, f32 z, f32 angle);

// The burn shown where a death beam ends: its own actor under the scene
// root, with its endless animation, parked far away when unused.
class CLaserDeathEffect
{
public:
    static constexpr const char* MODEL = "common/assets/killzone/laser/fx_death.dae";
    static constexpr const char* ANIMATION = "fx_death";
    static constexpr f32 PARKED = -3500.0f;

    CLaserDeathEffect() = default;
    CLaserDeathEffect(const CLaserDeathEffect&) = delete;
    CLaserDeathEffect& operator=(const CLaserDeathEffect&) = delete;
    ~CLaserDeathEffect();

    // Loads the actor once and starts its animation looping; nothing when
    // the model is missing.
    void Load();
    void Show(bool shown);
    void Place(const CKVector3& at);
    void Park() { Place(CKVector3(PARKED, PARKED, PARKED)); }
    // Turned about the up axis of its root.
    void Turn(f32 radians);
    void Play();
    void Stop();
    void Pause();
    // Playing again when something stopped or paused it.
    void KeepPlaying();

    Kavu::CActor* GetActor() const { return m_Actor; }
    Kavu::CAnimation* GetAnimation() const { return m_Animation; }
    CKVector3 GetPosition() const;

private:
    Kavu::CActor* m_Actor = nullptr;
    Kavu::CAnimation* m_Animation = nullptr;
};

// The asset a beam light found, unless the level deleted it after the rays
// that found it: compared with the deletion notices, never read.
class CLaserBeamHit : public IAssetDeletionListener
{
public:
    CLaserBeamHit() = default;
    CLaserBeamHit(const CLaserBeamHit&) = delete;
    CLaserBeamHit& operator=(const CLaserBeamHit&) = delete;
    ~CLaserBeamHit() override;

    // Hears the running level's notices (once) for that light's hits.
    void Watch(const CShadow2DBeamLight* light);
    void OnAssetDeleted(CAsset* asset) override;
    // The hit of the light's last pass; null without one, without notices
    // to check it against, or when it was deleted since.
    CAsset* Nearest() const;

private:
    const CShadow2DBeamLight* m_Light = nullptr;
    CAssetManager* m_Notices = nullptr;
    // The light's ray pass whose hit was deleted (-1: none).
    s32 m_DeletedInPass = -1;
};

} // namespace game
