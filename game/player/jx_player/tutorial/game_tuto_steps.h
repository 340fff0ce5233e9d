// The nine workshop steps of the tutorial, behaviours of its controller. A
// step places the player at its workshop, narrows the player's action mask
// to the moves it teaches, shows its instructions, watches the player's
// per-frame move flags until the exercise is done, then fades out, enters
// the next step and fades back in. Only the controller's SetStep enables
// one; they are made disabled.
#pragma once

#include "jx_assets/component/game_component.h"

#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAssetPlayer;
class CAssetTutoSystemV2;

// What every step shares: the phase, the millisecond counters, the common
// entry, the text helpers and the common end.
class CTutoSystemV2Step : public CComponentBehaviorTemplate<CAssetTutoSystemV2>
{
public:
    // owner: the tutorial controller that creates the step.
    explicit CTutoSystemV2Step(CAsset* owner);

    // The common exit: every move back.
    void OnExit() override;

    s32 GetPhase() const { return m_Phase; }

    s32 m_Phase = 0;
    u32 m_LeftTime = 0;
    u32 m_RightTime = 0;
    bool m_Turned = false;

protected:
    // Player to the start position, afterimage path empty, facing right in
    // the standing animation, the camera snapped (unless told not to) and
    // the action mask.
    void EnterWorkshop(const CKVector3& start, u32 actionMask, bool snapCamera = true);
    // The text of keyboardOffset when the keyboard was used last, else of
    // padOffset.
    static u32 ByDevice(u32 keyboardOffset, u32 padOffset);
    void Hud(u32 offset);
    void Popup(u32 offset, u32 durationMs);
    void PopupList(std::initializer_list<u32> offsets);
    bool Dismissed() const;
    bool PopupPending() const;
    bool FadedOut() const;
    // Mask 0 and the fade-out: the common end's first half.
    void Leave();
    static bool RightInput();
    static bool LeftInput();
    static CAssetPlayer* Player();
    static bool PlayerIdle();
};

#define JX_TUTO_STEP_CLASS(Name)                                                                                       \
    class Name final : public CTutoSystemV2Step                                                                        \
    {                                                                                                                  \
        JX_COMPONENT_CLASS(Name, CComponentBehavior)                                                                   \
    public:                                                                                                            \
        explicit Name(CAsset* owner) : CTutoSystemV2Step(owner) {}                                                     \
        void OnEnter() override;                                                                                       \
        void Update(u32 dtMs) override;                                                                                \
    };

JX_TUTO_STEP_CLASS(CTutoSystemV2Intro)
JX_TUTO_STEP_CLASS(CTutoSystemV2Move)
JX_TUTO_STEP_CLASS(CTutoSystemV2Jump)
JX_TUTO_STEP_CLASS(CTutoSystemV2Walljump)
JX_TUTO_STEP_CLASS(CTutoSystemV2Dash)
JX_TUTO_STEP_CLASS(CTutoSystemV2JumpDash)
JX_TUTO_STEP_CLASS(CTutoSystemV2JumpSlam)
JX_TUTO_STEP_CLASS(CTutoSystemV2Enigma)

class CTutoSystemV2Outro final : public CTutoSystemV2Step
{
    JX_COMPONENT_CLASS(CTutoSystemV2Outro, CComponentBehavior)
public:
    explicit CTutoSystemV2Outro(CAsset* owner) : CTutoSystemV2Step(owner) {}
    void OnEnter() override;
    void Update(u32 dtMs) override;
    void OnExit() override {}
};

#undef JX_TUTO_STEP_CLASS

} // namespace game
