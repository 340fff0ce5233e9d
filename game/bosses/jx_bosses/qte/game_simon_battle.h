// game::CSimonBossBattle: the call-and-response boss's fight. Bars of 16
// beats: beats 0-7 demonstrate a pattern of eight steps (rest, jump, dash,
// slam, pulse) on a timeline of eight slots; beats 8-15 the player repeats
// it on the beat. A clean bar adds 10 to the progress, a faulty one takes 10
// (never below its stage's floor); stages change at 33 and 67, and at 100
// the outro follows. Patterns come from the level objects' generator.
#pragma once

#include "jx_objects/common/game_object_random.h"

#include "jx_assets/component/game_component.h"

#include "jx_core/math/jx_math_vector.h"

#include "kavu/texture/kavu_texture_manager.h"

namespace game
{

class CAssetBossSimon;

class CSimonBossBattle : public CComponentBehaviorTemplate<CAssetBossSimon>
{
    JX_COMPONENT_CLASS(CSimonBossBattle, CComponentBehavior)

public:
    static constexpr u32 kStages = 3;
    static constexpr u32 kPatterns = 7;
    static constexpr u32 kSteps = 8;
    static constexpr u32 kSeedMask = 0x5174A3C9u;
    static constexpr s32 kCrossMs = 1000;

    explicit CSimonBossBattle(CAsset* owner);

    void Update(u32 dtMs) override;
    void Init() override;
    void OnEnter() override;
    void OnExit() override {}

    void OnBeat(u8 step);
    void OnBeatWindowEnd();
    void DrawHud();
    void Layout();
    void NextPattern();
    bool CheckProgress();
    u32 NextRandom() { return m_Random.Next(); }
    void RecordStep(u32 kind, u32 slot);

    // The pattern's step (0 outside the eight steps).
    s32 PatternStep(u32 step) const;

    s32 m_PlayerTurn = 0;
    s32 m_Patterns[kStages][kPatterns][kSteps] = {};
    CObjectRandom m_Random;
    s32 m_Shown[kSteps] = {};
    Kavu::TTextureHandle m_CrossTexture;
    Kavu::TTextureHandle m_DiscoStatTexture;
    Kavu::TTextureHandle m_RockStatTexture;
    Kavu::TTextureHandle m_TimelineTexture;
    CKVector2 m_TimelineCentre;
    CKVector2 m_TimelineSize;
    CKVector2 m_CrossSize;
    CKVector2 m_SlotPositions[kSteps];
    u32 m_BeatCursor7 = 0;
    u32 m_BeatCursor15 = 0;
    s32 m_CrossTimers[kSteps] = {};
    f32 m_NineBeats = 4500.0f;
    s32 m_Stage = 0;
    s32 m_Pattern = 0;
    s32 m_Progress = 0;
    bool m_Demonstrating = false;
    bool m_Pressed = false;
    bool m_CleanBar = false;

private:
    void JudgeBar();
    void HandlePress(u32 action, s32 expected, u32 slot);
};

} // namespace game
