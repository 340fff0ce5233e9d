// The electro boss: it stands in the background, cannot be hurt and bombs
// the arena from its script (the bombing phase). Phases: 0 intro, 1 bombing,
// 2 finished (the last egg has landed; "idle02"), 3 exit opened four beat
// periods later. The phase components start active; the boss's description
// disables them at load and SetPhase alone switches them afterwards.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/component/game_component.h"

namespace game
{

class CAssetBossElectro;
class CElectroBossPhase1;

class CElectroBossIntro : public CComponentBehaviorTemplate<CAssetBossElectro>
{
    JX_COMPONENT_CLASS(CElectroBossIntro, CComponentBehavior)

public:
    explicit CElectroBossIntro(CAsset* owner);

    // The first update hands over to the bombing.
    void Update(u32 dtMs) override;
    void OnEnter() override;
    void OnExit() override {}
};

class CAssetBossElectro : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetBossElectro, CAssetRhythmic)

public:
    enum EPhase : s32
    {
        ePhaseIntro = 0,
        ePhaseBombing = 1,
        ePhaseFinished = 2,
        ePhaseExitOpened = 3,
    };
    static constexpr u32 IDLE01 = KCRC32::Hash("idle01");
    static constexpr u32 IDLE02 = KCRC32::Hash("idle02");
    static constexpr u32 EGG_LAUNCH = KCRC32::Hash("egg_launch");
    static constexpr f32 MODEL_OFFSET_Y = 10.0f;
    static constexpr f32 PARALLAX_FACTOR = 1.5f;
    static constexpr f32 CAMERA_HALF_RANGE = 6.0f;
    // Beat periods between the end of the bombing and the exit.
    static constexpr u32 END_BEATS = 4;

    CAssetBossElectro();
    ~CAssetBossElectro() override;

    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    void SetPhase(s32 phase);

    s32 GetPhase() const { return m_Phase; }
    u32 GetEndTimer() const { return m_EndTimer; }
    CElectroBossIntro* GetIntro() const { return m_Intro; }
    CElectroBossPhase1* GetPhase1() const { return m_Phase1; }

private:
    CComponentBehavior* PhaseComponent(s32 phase) const;
    void LeavePhase();
    static void OpenExit();

    s32 m_Phase = ePhaseIntro;
    CElectroBossIntro* m_Intro = nullptr;
    CElectroBossPhase1* m_Phase1 = nullptr;
    u32 m_EndTimer = 0;
};

// Keeps the electro boss's classes (and their registration) in programs that
// link the bosses.
u32 LinkElectroBossClasses();

} // namespace game
