// game::CAssetBossBackground: the moving scenery of a boss arena. Layer 0
// plays "step0" then the transition "step0to1"; layers 1..6 hold "quake01"
// .. "quake06" whose times a quake cycle moves through five one-second
// steps (four towards random poses, the fifth towards the pose the name of
// the part the player last stood on picks) while the camera shakes. The
// object carries the player standing on one of its parts. Nothing in the
// game calls Advance yet: without a caller it stays in phase 0.
#pragma once

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/base/jx_types.h"

namespace game
{

class CPhysicBody;

class CAssetBossBackground : public CAssetNeedToFollow
{
public:
    JX_ASSET_CLASS(CAssetBossBackground, CAssetNeedToFollow)

public:
    static constexpr u32 kQuakeLayers = 6;
    static constexpr u32 kStepMs = 1000;
    static constexpr u32 kStepsPerCycle = 5;
    static constexpr u32 kNameBytes = 128;
    static constexpr f32 kCarryHeight = 15.1f;

    CAssetBossBackground();

    bool OnCollision(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    void Advance();
    bool IsStepDone() const;

    // What the player follows: the follow delta and height.
    CFollowCarrier m_Carrier{*this};

    // Records a contact with this body record of the object (its name at
    // most 127 characters) at the body's position.
    void RecordContact(const CPhysicBody* body, const char* name, f32 x, f32 y);

    u32 m_StepTime = kStepMs;
    u32 m_StepCount = 0;
    f32 m_FromTimes[kQuakeLayers] = {};
    f32 m_ToTimes[kQuakeLayers] = {};
    s32 m_Phase = 0;
    const CPhysicBody* m_Contact = nullptr;
    char m_ContactName[kNameBytes] = {};
    f32 m_ContactX = 0.0f;
    f32 m_ContactY = 0.0f;

private:
    void StartStep(u32 count);
    void RandomTargets();
    f32 LayerSeconds(u32 layer) const;
    void SetQuakeTimes(s32 ms);
    void Carry();
};

// The fifth step's targets of layers 1..5 for the number a contact name
// gives ("quake%d" at its start; other names take the row of the random
// value's parity).
void BackgroundFinalPose(const char* contactName, s32 random, f32 (&targets)[5]);

} // namespace game
