// game::CAssetBossSimon: the call-and-response boss. Each bar of 16 beats
// its battle phase demonstrates an eight-step pattern and the player repeats
// it; the boss plays the sounds, animations and colour the battle asks for.
// Its phases are behaviour components (intro, battle, outro), built active
// and disabled by the boss's description at load; SetPhase leaves one and
// enters another. When the outro's cut-scene ends the boss hides and
// activates the kung-fu boss its "boss_kung_fu" setting names.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/component/game_component.h"
#include "jx_assets/level/game_level_hooks.h"

namespace game
{

class CAssetBossSimon;
class CSimonBossBattle;

class CSimonBossIntro : public CComponentBehaviorTemplate<CAssetBossSimon>
{
    JX_COMPONENT_CLASS(CSimonBossIntro, CComponentBehavior)

public:
    explicit CSimonBossIntro(CAsset* owner);
    void Update(u32 dtMs) override;
    void OnEnter() override;
    void OnExit() override {}

    u32 m_Timer = 0;
    u32 m_QuakeSound = 0;
};

class CSimonBossOutro : public CComponentBehaviorTemplate<CAssetBossSimon>
{
    JX_COMPONENT_CLASS(CSimonBossOutro, CComponentBehavior)

public:
    explicit CSimonBossOutro(CAsset* owner);
    void Update(u32 dtMs) override;
    void OnEnter() override;
    void OnExit() override {}
};

class CAssetBossSimon : public CAssetActivable, public ILevelPulseTickHook
{
public:
    JX_ASSET_CLASS(CAssetBossSimon, CAssetActivable)

public:
    enum EPhase : s32
    {
        ePhaseNone = 0,
        ePhaseIntro = 1,
        ePhaseBattle = 2,
        ePhaseOutro = 6,
    };
    enum EKind : u32
    {
        eRest = 0,
        eJump = 1,
        eDash = 2,
        eDashOnRest = 3,
        eSlam = 4,
        ePulse = 5,
        eFailure = 6,
    };

    CAssetBossSimon();

    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void DrawHud() override;
    void DrawOverlay() override;
    void OnBeat(u32 step) override;
    void Activate() override;
    // The level's window end of each beat: the battle judges it while active.
    void OnLevelPulseTicked() override;

    void SetPhase(s32 phase);
    void SetRedness(f32 x);
    void PlayPatternSound(u32 pattern, u32 stage);
    void PlayActionSound(u32 kind);
    void Demonstrate(u32 kind);
    void React(u32 kind);
    void EndFight();

    CSimonBossIntro* m_Intro = nullptr;
    CSimonBossBattle* m_Battle = nullptr;
    CSimonBossOutro* m_Outro = nullptr;
    s32 m_Phase = ePhaseNone;
    CAssetActivable* m_NextBoss = nullptr;
    CObjectMaterial m_BodyMaterial;
    u32 m_SequenceSound = 0;
    u32 m_ActionSound = 0;
    s32 m_SoundCooldown = 0;
    // What the boss last showed: the redness asked for (-1: none yet) and
    // the face pair (false normal, true slam).
    f32 m_Redness = -1.0f;
    bool m_SlamFace = false;

private:
    void ShowFace(bool slam);
};

} // namespace game
