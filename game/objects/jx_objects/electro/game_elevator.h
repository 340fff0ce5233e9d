// A lift that a pulse sends straight up by "distance" at "speed" while the
// level's music cycle restarts and "ASS9" plays; a level script (or the
// player's death) sends it back down at "speed_reset", after which it can be
// pulsed again. A player standing on it while it moves is carried.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAssetElevator : public CAssetPulse, public ILevelPlayerDeath, public ILevelElevator, public IPlayerCarrier
{
public:
    JX_ASSET_CLASS(CAssetElevator, CAssetPulse)

public:
    static constexpr u32 OFF = KCRC32::Hash("off");
    static constexpr u32 START_FADE_MS = 200;
    static constexpr u32 RESET_FADE_MS = 250;
    static constexpr u32 ARRIVAL_FADE_MS = 2000;
    static constexpr f32 EPSILON = 0.00001f;

    CAssetElevator();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void PreUpdate(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override { (void)dtMs; }
    void OnPulse() override;

    // Moving and the player's mark cleared, "ASS9" faded out: it returns on
    // the following frames.
    void Reset();
    void ResetElevator() override { Reset(); }
    void OnLevelPlayerDeath() override { Reset(); }
    CKVector3 GetCarryDelta() const override { return m_Movement; }
    f32 GetCarryHeight() const override { return m_Start.z; }
    // While the player touched its top during a move it is its elevator.
    void CarryPlayer(CAssetPlayer& player);

    CKVector3 m_Start;
    CKVector3 m_Top;
    f32 m_Speed = 10.0f;
    f32 m_ReturnSpeed = 40.0f;
    CKVector3 m_Movement;
    bool m_PlayerOnTop = false;
    bool m_Moving = false;
    // The body's velocity as last written.
    CKVector2 m_Velocity;

private:
    CKVector3 Step(const CKVector3& from, const CKVector3& to, f32 speed, u32 dtMs);
};

u32 LinkElevatorClass();

} // namespace game
