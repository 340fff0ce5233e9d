// The chase of a boss level: the scroller is the pursuer whose touch kills.
// It plays "anim_start" with the player locked and the level camera on its
// "dummy_cam", then "anim_run" with the player free, the camera quaking,
// its background collapsing and a camera follower activated, then
// "anim_end", after which it activates the level's exit. The fix web holds
// the player that runs into it: one web more while inside, pinned where it
// left the web. The level restarts after a death in a chase (its respawn
// restore sees the scroller).
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/names/jx_crc32.h"

namespace Kavu
{
class CAnimation;
} // namespace Kavu

namespace game
{

// The backdrop the scroller brings down: "background_destruction" once.
class CAssetBossScrollerBackground : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetBossScrollerBackground, CAsset)

public:
    static constexpr const char* ANIMATION = "background_destruction";

    CAssetBossScrollerBackground();
    void Pause() override;
    void Resume() override;
    void Init() override;

    // The collapse starts (the scroller's run).
    void StartDestruction();
    bool IsStarted() const { return m_Started; }
    Kavu::CAnimation* GetAnimation() const { return m_Animation; }

private:
    Kavu::CAnimation* m_Animation = nullptr;
    bool m_Started = false;
};

class CAssetBossScroller : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetBossScroller, CAsset)

public:
    static constexpr u32 START_ANIMATION = KCRC32::Hash("anim_start");
    static constexpr u32 RUN_ANIMATION = KCRC32::Hash("anim_run");
    static constexpr u32 END_ANIMATION = KCRC32::Hash("anim_end");
    static constexpr s32 START_FADE_OUT_MS = 700;
    static constexpr f32 QUAKE_FACTOR = 0.25f;

    enum EPhase : s32
    {
        ePhaseStart = 1,
        ePhaseRun = 2,
        ePhaseEnd = 3,
    };

    CAssetBossScroller();
    void OnTriggerEnter(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    s32 GetPhase() const { return m_Phase; }
    // "scroller_background" and "follow_camera" when they are of the classes
    // used, else null.
    CAssetBossScrollerBackground* GetBackground() const { return m_Background; }
    CAssetActivable* GetFollower() const { return m_Follower; }

private:
    void StartRun();
    void StartEnd();

    s32 m_Phase = ePhaseStart;
    CAssetBossScrollerBackground* m_Background = nullptr;
    CAssetActivable* m_Follower = nullptr;
};

// Replays "lvl12_fix_web" as long as the level lasts once the player has
// touched it.
class CAssetBossScrollerFixWeb : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetBossScrollerFixWeb, CAsset)

public:
    static constexpr const char* ANIMATION = "lvl12_fix_web";

    CAssetBossScrollerFixWeb();
    // The player entering it is held by one web more (never fewer again).
    void OnTriggerEnter(CContactInfo& contact) override;
    // The player leaving it is pinned where it left.
    void OnTriggerExit(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    bool IsActive() const { return m_Active; }
    Kavu::CAnimation* GetAnimation() const { return m_Animation; }

private:
    Kavu::CAnimation* m_Animation = nullptr;
    bool m_Active = false;
};

u32 LinkBossScrollerClasses();

} // namespace game
