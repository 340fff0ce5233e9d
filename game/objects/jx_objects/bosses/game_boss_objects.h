// The bosses as the level sees them: the memory-sequence and kung-fu
// bosses' pulse-tick hooks, the kung-fu boss's pop-up, and the disco boss's
// phases that restart the level's beat clock. Their fights come with the
// bosses' own library.
#pragma once

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level_hooks.h"

namespace game
{

class CAssetBossSimon : public CAssetActivable, public ILevelPulseTickHook
{
public:
    JX_ASSET_CLASS(CAssetBossSimon, CAssetActivable)

public:
    // After each pulse tick; the boss acts only while its battle runs.
    void OnLevelPulseTicked() override;

    bool m_BattleRunning = false;
    // Pulse ticks seen during the battle.
    u32 m_BattleTicks = 0;
};

class CAssetBossKungfu : public CAssetActivable, public ILevelPulseTickHook
{
public:
    JX_ASSET_CLASS(CAssetBossKungfu, CAssetActivable)

public:
    void OnLevelPulseTicked() override { ++m_PulseTicks; }
    // While a pop-up shows, the level's pop-up-complete flag is cleared.
    void ShowPopup();

    u32 m_PulseTicks = 0;
    bool m_PopupShown = false;
};

class CAssetBossDisco : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetBossDisco, CAssetRhythmic)

public:
    enum EPhase : u32
    {
        ePhaseIntro,
        ePhaseOne,
        ePhaseTwo,
    };

    void OnLevelLoaded() override;
    // The intro and both phases restart the level's beat clock; the first
    // phase takes slam and air control from the player.
    void EnterPhase(EPhase phase);

    EPhase m_Phase = ePhaseIntro;
    CAssetPlayer* m_Player = nullptr;
};

} // namespace game
