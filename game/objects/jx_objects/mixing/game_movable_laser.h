// A laser emitter that slides between two points or swings through an
// angle on the beat mask, its beam music, an obstacle of light or death by
// the level's colour universe.
//
// What the data may leave out or get wrong is skipped where it is used: a
// "cd" that names no sound CD, a universe type outside 0..2 (a physic
// beam), a level without a light manager or the death effect's model.
#pragma once

#include "jx_objects/mixing/game_beat_travel.h"
#include "jx_objects/mixing/game_laser_beam.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAssetCD;
class CShadow2DBeamLight;

class CAssetMovableLaser : public CAssetUniverse
{
public:
    JX_ASSET_CLASS(CAssetMovableLaser, CAssetUniverse)

public:
    static constexpr u8 PHASE_A = 1;
    static constexpr u8 PHASE_B = 2;

    CAssetMovableLaser();
    ~CAssetMovableLaser() override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;
    void PreUpdate(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void SetUniverse(u8 universe) override;
    void ResetUniverse() override;

    // The beam kind of a universe: a type outside 0..2, and any universe
    // outside 0..2, count as a physic beam.
    u8 TypeOf(u8 universe) const { return universe < 3 ? m_Types[universe] : u8(eLaserPhysic); }
    u8 CurrentType() const { return TypeOf(m_Universe); }
    bool IsWhole() const { return m_VisibleLength == m_Length; }
    const CShadow2DBeamLight* GetLight() const { return m_Light; }
    const char* GetTextureName() const { return m_TextureName; }
    const CLaserDeathEffect& GetDeathEffect() const { return m_Death; }

    CShadow2DBeamLight* m_Light = nullptr;
    f32 m_VisibleLength = 0.0f;
    f32 m_Length = 20.0f;
    u32 m_HitSound = 0;
    u8 m_DeathFacing = 0;
    CKVector3 m_BeamEnd;
    CAssetCD* m_CD = nullptr;
    bool m_Translating = false;
    CKVector3 m_PointA;
    CKVector3 m_PointB;
    u8 m_Phase = PHASE_A;
    f32 m_OffsetX = 0.0f;
    f32 m_OffsetZ = 0.0f;
    STravelTrip m_Trip;
    bool m_Rotating = false;
    f32 m_AngleStart = 0.0f;
    f32 m_AngleToDo = 0.0f;
    f32 m_SwingSpeed = 0.0f;
    f32 m_SwingAngle = 0.0f;
    bool m_SwingBack = false;
    bool m_Swinging = false;
    f32 m_CurrentAngle = 0.0f;
    bool m_StartFirstPosition = true;
    u8 m_Types[3] = {eLaserPhysic, eLaserPhysic, eLaserPhysic};
    u8 m_PendingUniverse = 0;
    CKVector3 m_Position;
    f32 m_Yaw = 0.0f;

private:
    void ShowType(u8 type);
    void SwitchStems(u8 from, u8 to);
    void Swing(u32 dtMs);
    void HitPlayer(CAsset* hit);
    void TurnDeathEffect();

    const char* m_TextureName = "";
    CLaserDeathEffect m_Death;
    CLaserBeamHit m_Hit;
};

} // namespace game
