// A model of its own that reacts to activation, at once or after a delay:
// its visibility switches, a sound plays and the animation named after the
// model file starts; a second animation then loops from the next beat.
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"

#include <string>

namespace Kavu
{
class CAnimation;
} // namespace Kavu

namespace game
{

class CAssetActivableDae : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetActivableDae, CAssetActivable)

public:
    // A metronome's activation comes this much sooner.
    static constexpr u32 METRONOME_HASTE_MS = 1000;

    CAssetActivableDae();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void PostLoad() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void ActivatedBy(CAsset* by) override;
    void Activate() override;
    void Deactivate() override;

    // The animation a model file names: its base name up to the first '.'.
    static std::string AnimationNameOf(const char* path);

    u32 GetDelay() const { return m_DelayMs; }
    bool IsWaiting() const { return m_Waiting; }
    bool IsSecondPending() const { return m_SecondPending; }
    bool IsSecondPlaying() const { return m_SecondPlaying; }
    Kavu::CAnimation* GetFirstAnimation() const { return m_FirstAnimation; }
    Kavu::CAnimation* GetSecondAnimation() const { return m_SecondAnimation; }
    // The visibility the object asks of its model (kept without a model).
    bool IsShown() const { return m_Shown; }

private:
    void React();
    void Show(bool shown);
    void StartFirstAnimation();

    bool m_VisibleAtStart = false;
    bool m_ChangeVisibility = true;
    u32 m_DelayMs = 0;
    u32 m_ElapsedMs = 0;
    bool m_Waiting = false;
    Kavu::CAnimation* m_FirstAnimation = nullptr;
    Kavu::CAnimation* m_SecondAnimation = nullptr;
    bool m_Loop = true;
    bool m_FirstStarted = false;
    u32 m_SoundCode = 0;
    u32 m_SoundHandle = 0;
    std::string m_SecondAnimationName;
    bool m_FirstLooping = false;
    bool m_SecondPlaying = false;
    bool m_SecondPending = false;
    bool m_Shown = false;
};

u32 LinkActivableDaeClass();

} // namespace game
